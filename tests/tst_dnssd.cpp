// Copies in the LAN's own service discovery: seen by avahi-browse, found by --discover
// across a router whose responder reflects mDNS, asked there on purpose, and following
// their responder. Host 1 is on subnet 10.78.0.0/24 behind host 2, the router; hosts 3
// and 4 are on 10.77.0.0/24. Every host but 4 has a real dbus-daemon and avahi-daemon
// of its own; no copy reaches the machine's.
#include "dnssd/ServiceDiscovery.h"
#include "lanpeers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

namespace {

const QString BehindTheRouter = QStringLiteral("10.78.0.11");

// What avahi-browse, a client nobody here wrote, resolves on `host`: one line a record.
QStringList Browsed(int host)
{
    QProcess browse;
    browse.start(QStringLiteral(QUORVEL_LAN),
                 {"exec", QString::number(host), "avahi-browse", "--resolve", "--terminate", "--parsable", "_quorvel._udp"});
    browse.waitForFinished(Deadline(30000));
    QStringList resolved;
    for (const QString& line : QString::fromUtf8(browse.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("=;")))
            resolved << line;
    return resolved;
}

// Host `host`'s mDNS responder, stopped whichever way the test ends: one left running
// would turn the next test's start into a second daemon that refuses to run.
class Responder {
public:
    explicit Responder(int host) : host_(host) { start(); }
    ~Responder() { stop(); }
    bool start()
    {
        running_ = QProcess::execute(QStringLiteral(QUORVEL_LAN), {"responder", QString::number(host_)}) == 0;
        return running_;
    }
    void stop()
    {
        if (running_)
            QProcess::execute(QStringLiteral(QUORVEL_LAN), {"responder-stop", QString::number(host_)});
        running_ = false;
    }
    bool running() const { return running_; }

private:
    int host_;
    bool running_ = false;
};

// Waits until a record on `host` holds `text`; the records then. A responder on a loaded
// machine can miss a resolve's 5 s more than once.
QStringList BrowsedUntil(int host, const QString& text)
{
    QStringList records;
    for (QDeadlineTimer deadline(Deadline(90000)); !deadline.hasExpired(); QTest::qWait(100)) {
        records = Browsed(host);
        if (records.join(QLatin1Char('\n')).contains(text))
            break;
    }
    return records;
}

QJsonObject RowOf(const QByteArray& json, const QString& address)
{
    for (const QJsonValue& row : QJsonDocument::fromJson(json).array())
        if (row.toObject().value("address").toString() == address)
            return row.toObject();
    return {};
}

} // namespace

class TestDnsSd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void seenAcrossARouter_data();
    void seenAcrossARouter();
    void followsItsResponder();
    void namesTakenAndNamesWithheld();
    void hostileRecordsStayInTheirPlace();
    void askedOnPurpose();
    void theWindowsListHasTheRecords();
    void aFloodOfRecordsIsBounded();
};

void TestDnsSd::initTestCase()
{
    // The copies say on their debug output what they refused and what the responder did.
    qputenv("QT_LOGGING_RULES", "quorvel.discovery.debug=true\nquorvel.dnssd.debug=true");
    RunLan({"router", "2", "1"});
    RunLan({"behind", "1", "1", "2"});
    RunLan({"responder", "2", "reflect"});
    RunLan({"responder", "1"});
    RunLan({"responder", "3"});
    // The suite checks that nothing here reaches the machine's bus.
    QProcess env;
    env.start(QStringLiteral(QUORVEL_LAN), {"exec", "3", "printenv", "DBUS_SYSTEM_BUS_ADDRESS"});
    env.waitForFinished();
    const QString bus = QString::fromUtf8(env.readAllStandardOutput()).trimmed();
    QVERIFY2(bus.startsWith(QLatin1String("unix:path=")) && !bus.contains(QLatin1String("/run/dbus/")), qPrintable(bus));
}

void TestDnsSd::seenAcrossARouter_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("answers");
    QTest::newRow("by default") << QStringList{} << false;
    QTest::newRow("answering the other subnet") << QStringList{"--answer-from", "10.77.0.0/24"} << true;
}

void TestDnsSd::seenAcrossARouter()
{
    QFETCH(QStringList, options);
    QFETCH(bool, answers);
    HeadlessCopy copy(1, options);
    WaitActive(copy);
    const QStringList records = BrowsedUntil(3, BehindTheRouter);
    QVERIFY2(records.join('\n').contains(QStringLiteral("Quorvel\\032on\\032host1;_quorvel._udp;local;host1.local;%1;34567")
                                             .arg(BehindTheRouter)),
             qPrintable(records.join('\n')));
    QVERIFY2(records.join('\n').contains(QLatin1String("\"txtvers=1\"")), qPrintable(records.join('\n')));

    const LookedRound looked = LookRoundFrom(3, {"--wait", "1", "--json"});
    const QJsonObject row = RowOf(looked.out, BehindTheRouter);
    QVERIFY2(!row.isEmpty(), looked.out.constData());
    QCOMPARE(row.value("announced").toString(), QStringLiteral("Quorvel on host1"));
    QCOMPARE(row.value("interface").toString(), QString());
    QCOMPARE(row.value("via").toString(), answers ? QStringLiteral("ask,dns-sd") : QStringLiteral("dns-sd"));
    QCOMPARE(row.value("ms").isDouble(), answers);
    if (answers)
        return;
    // Asked from the other subnet, it sent nothing: it says why, and nothing came.
    Listener listener(3, DiscoveryPort);
    SendFrom(3, BehindTheRouter, HostAddress(3) + ":ipplz");
    QVERIFY(!copy.errorsUntil(QStringLiteral("the request came from off the local network")).isEmpty());
    QCOMPARE(FreshUpToFence(listener, 1, HostAddress(3)), QStringList());
}

void TestDnsSd::followsItsResponder()
{
    // Host 4 has no bus and no responder yet: the copy runs on and says so once.
    HeadlessCopy copy(4);
    WaitActive(copy);
    QVERIFY(!copy.errorsUntil(QStringLiteral("the system bus cannot be reached")).isEmpty());
    Responder responder(4);
    QVERIFY(responder.running());
    QVERIFY2(BrowsedUntil(3, QStringLiteral("Quorvel\\032on\\032host4")).join('\n').contains("10.77.0.14"),
             qPrintable("not announced once the responder came; the copy said:\n" + copy.process().readAllStandardError()));
    responder.stop();
    QVERIFY(!copy.errorsUntil(QStringLiteral("the mDNS responder is not running")).isEmpty());
    QVERIFY(responder.start());
    QVERIFY(!copy.errorsUntil(QStringLiteral("announced as \"Quorvel on host4\"")).isEmpty());
    QVERIFY2(BrowsedUntil(3, QStringLiteral("Quorvel\\032on\\032host4")).join('\n').contains("10.77.0.14"),
             "not announced again once the responder was back");
    // Nothing else changed: it still answers.
    const LookedRound looked = LookRoundFrom(3, {"--wait", "1", "--json"});
    QCOMPARE(RowOf(looked.out, HostAddress(4)).value("via").toString(), QStringLiteral("broadcast,dns-sd"));
}

void TestDnsSd::namesTakenAndNamesWithheld()
{
    // Host 4 takes host 3's name: its copy is announced under the responder's other name.
    Responder responder(4);
    QVERIFY(responder.running());
    const auto renamed = qScopeGuard([] { QProcess::execute(QStringLiteral(QUORVEL_LAN), {"exec", "4", "hostname", "host4"}); });
    RunLan({"exec", "4", "hostname", "host3"});
    HeadlessCopy three(3), four(4), quiet(1, {"--no-announce"});
    for (HeadlessCopy* copy : {&three, &four, &quiet})
        WaitActive(*copy);
    QVERIFY(!four.errorsUntil(QStringLiteral("announced as")).isEmpty());
    const QStringList records = BrowsedUntil(3, QStringLiteral("Quorvel\\032on\\032host3\\032\\0352"));
    const QString all = records.join('\n');
    QVERIFY2(all.contains(QLatin1String("Quorvel\\032on\\032host3;")) && all.contains(QLatin1String("Quorvel\\032on\\032host3\\032\\0352;")),
             qPrintable(all));
    // The copy with --no-announce on host 1 is nowhere, though its responder runs.
    QVERIFY2(!all.contains(QLatin1String("host1")), qPrintable(all));
}

void TestDnsSd::hostileRecordsStayInTheirPlace()
{
    // Records published on host 3 by avahi-publish: a name with controls and a mark that
    // reorders text, a huge TXT, and one naming a broadcast address.
    const QString evil = QStringLiteral("Quorvel \u202e\x1b]0;owned\x07 on x");
    HostProcess named, huge, broadcast, address;
    StartOnHost(named, 3, QStringLiteral("avahi-publish"), {"-s", evil, "_quorvel._udp", Port});
    StartOnHost(huge, 3, QStringLiteral("avahi-publish"), {"-s", "huge", "_quorvel._udp", Port, QString(200, 'x'), QString(250, 'y'), QString(250, 'z')});
    StartOnHost(address, 3, QStringLiteral("avahi-publish"), {"-a", "-R", "edge.local", "10.77.0.255"});
    StartOnHost(broadcast, 3, QStringLiteral("avahi-publish"), {"-s", "-H", "edge.local", "edge", "_quorvel._udp", Port});
    BrowsedUntil(3, QStringLiteral("edge"));
    const LookedRound plain = LookRoundFrom(3, {"--wait", "1"});
    const LookedRound json = LookRoundFrom(3, {"--wait", "1", "--json"});
    for (HostProcess* p : {&named, &huge, &broadcast, &address}) {
        p->kill();
        p->waitForFinished();
    }
    QVERIFY2(SafeForATerminal(plain.out), plain.out.toPercentEncoding().constData());
    QVERIFY2(!plain.out.contains("10.77.0.255"), plain.out.constData());
    // This machine's records are its own row, named by the last of them resolved.
    const QJsonObject own = RowOf(json.out, HostAddress(3));
    QVERIFY2(own.value("own").toBool() && own.value("via").toString() == QLatin1String("dns-sd"), json.out.constData());
    QCOMPARE(QJsonDocument::fromJson(json.out).array().size(), 1);
}

void TestDnsSd::askedOnPurpose()
{
    // A /22 around segment 0: each address asked once, host 4's listener among them.
    Listener listener(4, DiscoveryPort, true);
    const LookedRound looked = LookRoundFrom(3, {"--wait", "0.5", "--ask", "10.77.0.0/22"});
    QCOMPARE(looked.status, 1);
    // Besides the broadcast, one request sent to it alone.
    const QStringList heard = FreshUpToFence(listener, 3, HostAddress(4));
    QCOMPARE(heard.filter(QStringLiteral("10.77.0.13 10.77.0.14 10.77.0.13:ipplz")).size(), 1);
    QCOMPARE(heard.size(), 2);

    // A name that has no address: said, and nothing asked.
    const LookedRound unknown = LookRoundFrom(3, {"--wait", "0.5", "--ask", "10.77.0.14,nosuch.invalid"});
    QCOMPARE(unknown.status, 2);
    QVERIFY2(unknown.errors.startsWith("quorvel: --ask: no IPv4 address is known for nosuch.invalid"), qPrintable(unknown.errors));
    QCOMPARE(FreshUpToFence(listener, 3, HostAddress(4)), QStringList());
}

void TestDnsSd::theWindowsListHasTheRecords()
{
    // The window on host 3 browses from its start: the copy past the router is a row by
    // its record; a press asks it alone, and its answer gives the row its round trip.
    HeadlessCopy behind(1, {"--answer-from", "10.77.0.0/24"});
    WaitActive(behind);
    Copy window(3);
    QCOMPARE(window.errors(), QStringList());
    const auto rowOf = [&](const QStringList& rows) {
        const QStringList found = rows.filter(QRegularExpression(QStringLiteral("^10\\.78\\.0\\.11\\t")));
        return found.isEmpty() ? QString() : found.front();
    };
    QString row;
    for (QDeadlineTimer deadline(Deadline(30000)); !deadline.hasExpired() && row.isEmpty(); QTest::qWait(100))
        row = rowOf(window.foundCopies());
    QCOMPARE(row, QStringLiteral("10.78.0.11\t-\t-\t-\t-\t-\tdns-sd\tannounced \"Quorvel on host1\""));
    window.press();
    for (QDeadlineTimer deadline(Deadline(30000)); !deadline.hasExpired() && !row.contains(" ms\t"); QTest::qWait(100))
        row = rowOf(window.foundCopies());
    QVERIFY2(QRegularExpression(QStringLiteral("^10\\.78\\.0\\.11\\t-\\t\\d+ ms\\t-\\t-\\t-\\task,dns-sd\\tannounced \"Quorvel on host1\"$"))
                 .match(row)
                 .hasMatch(),
             qPrintable(row));
}

void TestDnsSd::aFloodOfRecordsIsBounded()
{
    // Host 4's responder publishes 2,000 records of copies, each at an address of its
    // own past the routers, and one at 0.0.0.0.
    const int records = 2000;
    Responder responder(4);
    QVERIFY(responder.running());
    HostProcess flood;
    StartOnHost(flood, 4, Tool("many_records"), {QString::number(records)});
    // Each record is probed for on the LAN before it is published: slow on a loaded machine.
    QVERIFY2(!ReadUntil(flood, [](const QString& l) { return l == QLatin1String("published"); }, Deadline(180000)).isEmpty(),
             "the records were not published");
    // Until host 3's responder has heard of them all (browsed, not resolved).
    int heard = 0;
    for (QDeadlineTimer deadline(Deadline(120000)); !deadline.hasExpired() && heard < records; QTest::qWait(500)) {
        QProcess browse;
        browse.start(QStringLiteral(QUORVEL_LAN), {"exec", "3", "avahi-browse", "--terminate", "--parsable", "_quorvel._udp"});
        browse.waitForFinished(Deadline(30000));
        heard = int(QString::fromUtf8(browse.readAllStandardOutput()).count(QStringLiteral("+;eth0;IPv4;flood")));
    }
    QCOMPARE(heard, records);
    const LookedRound looked = LookRoundFrom(3, {"--wait", "2", "--json"});
    flood.kill();
    flood.waitForFinished();
    responder.stop();
    QCOMPARE(looked.status, 1);
    // As many as it takes, each a copy's possible address: never 0.0.0.0.
    const QJsonArray rows = QJsonDocument::fromJson(looked.out).array();
    QVERIFY2(!rows.isEmpty() && std::size_t(rows.size()) <= ServiceDiscovery::MaxRecords, qPrintable(QString::number(rows.size())));
    for (const QJsonValue& row : rows) {
        QCOMPARE(row.toObject().value("via").toString(), QStringLiteral("dns-sd"));
        QVERIFY2(row.toObject().value("address").toString().startsWith(QLatin1String("10.200.")),
                 qPrintable(row.toObject().value("address").toString()));
    }
}

QTEST_GUILESS_MAIN(TestDnsSd)
#include "tst_dnssd.moc"
