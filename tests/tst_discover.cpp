// quorvel --discover on the LAN: alone on a host, and through the copy that already runs
// there (headless or a window); what hostile peers answer stays in its place; a channel
// under abuse costs the running copy nothing it needs.
#include "lanpeers.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>

namespace {

// One run of the command and what it printed.
struct LookedRound {
    int status = -1;
    QByteArray out;
    QString errors;
    qint64 ms = 0;
};

LookedRound LookRoundFrom(int host, const QStringList& options = {})
{
    HostProcess command;
    QElapsedTimer clock;
    clock.start();
    StartCopyOnHost(command, host, QStringLiteral(QUORVEL_BINARY), QStringList{"--discover"} + options,
                    QProcess::SeparateChannels);
    LookedRound result;
    if (!command.waitForFinished(Deadline(70000)))
        return result;
    result.ms = clock.elapsed();
    result.status = command.exitStatus() == QProcess::NormalExit ? command.exitCode() : -1;
    result.out = command.readAllStandardOutput();
    result.errors = QString::fromUtf8(command.readAllStandardError());
    return result;
}

// Address -> whether marked as this machine, from either form of output; empty on a
// line or a document that does not parse.
std::map<QString, bool> Listed(const QByteArray& out, bool json)
{
    std::map<QString, bool> listed;
    if (json) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(out, &error);
        if (error.error != QJsonParseError::NoError || !document.isArray())
            return {};
        for (const QJsonValue& value : document.array())
            listed[value[QLatin1String("address")].toString()] = value[QLatin1String("own")].toBool();
        return listed;
    }
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 3 || !fields[2].endsWith(" ms"))
            return {};
        listed[QString::fromLatin1(fields[0])] = fields.contains("this machine");
    }
    return listed;
}

std::map<QString, bool> Expected(std::initializer_list<int> others, int own)
{
    std::map<QString, bool> expected{{HostAddress(own), true}};
    for (int host : others)
        expected[HostAddress(host)] = false;
    return expected;
}

// Rows for the two forms of output.
void BothForms()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("plain") << false;
    QTest::newRow("json") << true;
}

void WaitActive(HeadlessCopy& copy)
{
    QVERIFY2(copy.until(QStringLiteral("Active on host: 0.0.0.0:34567")).size() > 0, "a copy did not start");
}

} // namespace

class TestDiscover : public QObject {
    Q_OBJECT
private slots:
    void listsEveryCopy_data();
    void listsEveryCopy();
    void aloneFindsOnlyItself();
    void throughTheRunningCopy_data();
    void throughTheRunningCopy();
    void hostileAnswersStayInTheirPlace_data();
    void hostileAnswersStayInTheirPlace();
    void channelIsItsUsersOnly_data();
    void channelIsItsUsersOnly();
    void channelLooksRoundOnceASecond();
    void channelUnderAbuse();
};

void TestDiscover::listsEveryCopy_data()
{
    BothForms();
}

void TestDiscover::listsEveryCopy()
{
    QFETCH(bool, json);
    HeadlessCopy one(1), two(2), three(3);
    for (HeadlessCopy* copy : {&one, &two, &three})
        WaitActive(*copy);
    const LookedRound looked = LookRoundFrom(4, json ? QStringList{"--json"} : QStringList{});
    QVERIFY2(looked.errors.isEmpty(), qPrintable(looked.errors));
    QCOMPARE(looked.status, 0);
    QCOMPARE(Listed(looked.out, json), Expected({1, 2, 3}, 4));
    qInfo("--wait 2: %lld ms from start to exit", looked.ms);
}

void TestDiscover::aloneFindsOnlyItself()
{
    const LookedRound looked = LookRoundFrom(4, {"--wait", "0.5"});
    QCOMPARE(looked.status, 1);
    QCOMPARE(Listed(looked.out, false), Expected({}, 4));
    QVERIFY2(looked.ms >= 500, "it did not wait for answers");
    qInfo("--wait 0.5 alone: %lld ms from start to exit", looked.ms);
}

void TestDiscover::throughTheRunningCopy_data()
{
    QTest::addColumn<bool>("window");
    QTest::newRow("headless") << false;
    QTest::newRow("window") << true;
}

void TestDiscover::throughTheRunningCopy()
{
    QFETCH(bool, window);
    HeadlessCopy two(2), three(3);
    WaitActive(two);
    WaitActive(three);
    std::unique_ptr<HeadlessCopy> headless;
    std::unique_ptr<Copy> windowed;
    if (window) {
        windowed = std::make_unique<Copy>(1);
        QCOMPARE(windowed->errors(), QStringList());
    } else {
        headless = std::make_unique<HeadlessCopy>(1);
        WaitActive(*headless);
    }
    // Host 1's port is taken: only the running copy can look round for it.
    const LookedRound looked = LookRoundFrom(1, {"--json"});
    QVERIFY2(looked.errors.isEmpty(), qPrintable(looked.errors));
    QCOMPARE(looked.status, 0);
    QCOMPARE(Listed(looked.out, true), Expected({2, 3}, 1));

    // Its log reads as after a press: the request, then every answer.
    const QStringList wanted{"10.77.0.11:ipplz", "10.77.0.11:myip", "10.77.0.12:myip", "10.77.0.13:myip"};
    QStringList logged;
    if (window) {
        QTRY_VERIFY_SCALED(windowed->received().size() >= wanted.size(), 10000);
        logged = windowed->received();
    } else {
        ReadUntil(headless->process(), [&](const QString& line) {
            if (const qsizetype at = line.indexOf(QLatin1String("] Received: ")); at > 0)
                logged.append(line.mid(at + 12));
            return std::all_of(wanted.begin(), wanted.end(), [&](const QString& w) { return logged.contains(w); });
        });
    }
    for (const QString& payload : wanted)
        QVERIFY2(logged.contains(payload), qPrintable(payload + " is not in the log: " + logged.join(" | ")));
    QVERIFY2(logged.first() == QStringLiteral("10.77.0.11:ipplz"), qPrintable(logged.join(" | ")));
}

void TestDiscover::hostileAnswersStayInTheirPlace_data()
{
    BothForms();
}

void TestDiscover::hostileAnswersStayInTheirPlace()
{
    QFETCH(bool, json);
    // Hosts 2 and 3 answer the request as no copy would: quotes, escapes, terminal
    // controls, line breaks, a zero byte, bytes above 0x7f; one of them 8 KB long.
    Listener two(2, DiscoveryPort), three(3, DiscoveryPort);
    HostProcess command;
    StartCopyOnHost(command, 4, QStringLiteral(QUORVEL_BINARY),
                    QStringList{"--discover", "--wait", "1.5"} + (json ? QStringList{"--json"} : QStringList{}),
                    QProcess::SeparateChannels);
    QVERIFY(!two.until(QStringLiteral(":ipplz")).isEmpty());
    QVERIFY(!three.until(QStringLiteral(":ipplz")).isEmpty());
    SendFrom(2, HostAddress(4), QStringLiteral("\"},{\\\\\"own\\\\\":true\x1b[2J\\x07\\t\\r\\n\\0\\xff\\xc3:myip"));
    SendFrom(3, HostAddress(4), QStringLiteral("\\n\\n\\x1b]0;pwned\\x07\"<>&:myip"), {"--size", "8192"});
    QVERIFY(command.waitForFinished(Deadline(30000)));
    QCOMPARE(command.exitCode(), 0);
    const QByteArray out = command.readAllStandardOutput();
    QCOMPARE(Listed(out, json), Expected({2, 3}, 4));
    if (!json) {
        QCOMPARE(out.count('\n'), 3);
        QVERIFY2(!out.contains('\x1b') && !out.contains('\x07') && !out.contains('\r') && !out.contains('\0'),
                 out.toPercentEncoding().constData());
    }
}

void TestDiscover::channelIsItsUsersOnly_data()
{
    QTest::addColumn<QStringList>("as"); // a command that runs the rest as some user
    QTest::addColumn<bool>("served");
    QTest::newRow("its own user") << QStringList{} << true;
    QTest::newRow("another user")
        << QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"} << false;
}

void TestDiscover::channelIsItsUsersOnly()
{
    QFETCH(QStringList, as);
    QFETCH(bool, served);
    HeadlessCopy one(1);
    WaitActive(one);
    const QStringList ask = as + QStringList{Tool("channel_abuse"), QStringLiteral("quorvel-%1").arg(::geteuid()), "ask"};
    HostProcess client;
    StartOnHost(client, 1, ask.front(), ask.mid(1), QProcess::SeparateChannels);
    const QStringList reply = ReadUntil(client, [](const QString& l) { return l == QLatin1String("closed"); });
    QVERIFY2(!reply.isEmpty() && reply.back() == QLatin1String("closed"), qPrintable(reply.join(" | ")));
    QCOMPARE(reply.contains(QStringLiteral("end")), served);
    if (!served)
        QCOMPARE(reply, QStringList{"closed"});
}

void TestDiscover::channelLooksRoundOnceASecond()
{
    // Many terminals at once: the copy sends at most one request a second, and tells
    // the others to come back.
    HeadlessCopy one(1);
    WaitActive(one);
    Listener two(2, DiscoveryPort);
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<HostProcess>> clients;
    for (int i = 0; i < 6; ++i) {
        clients.push_back(std::make_unique<HostProcess>());
        StartOnHost(*clients.back(), 1, Tool("channel_abuse"), {QStringLiteral("quorvel-%1").arg(::geteuid()), "ask"},
                    QProcess::SeparateChannels);
    }
    int served = 0;
    int busy = 0;
    for (auto& client : clients) {
        const QStringList reply = ReadUntil(*client, [](const QString& l) { return l == QLatin1String("closed"); });
        served += reply.contains(QStringLiteral("end"));
        busy += !reply.filter(QRegularExpression(QStringLiteral("^busy \\d+$"))).isEmpty();
    }
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(served + busy, 6);
    QVERIFY(served >= 1);
    const qsizetype requests = two.drain(300).filter(QStringLiteral("10.77.0.11:ipplz")).size();
    qInfo("%d served, %d told to come back, %lld requests sent in %lld ms", served, busy, qint64(requests), elapsed);
    QCOMPARE(requests, qsizetype(served));
    QVERIFY2(requests <= 1 + elapsed / 1000, "more than one request a second");
}

void TestDiscover::channelUnderAbuse()
{
    HeadlessCopy one(1);
    WaitActive(one);
    const qint64 pid = one.process().processId();
    const qint64 before = ResidentKilobytes(pid);

    HostProcess abuser;
    StartOnHost(abuser, 1, Tool("channel_abuse"), {QStringLiteral("quorvel-%1").arg(::geteuid()), "200"},
                QProcess::SeparateChannels);
    const QStringList held = ReadUntil(abuser, [](const QString& l) { return l.startsWith(QLatin1String("holding ")); });
    QVERIFY2(!held.isEmpty(), "the abuser did not say how many it holds");
    qInfo("%s of 200 connections", qPrintable(held.back()));

    // Meanwhile a request from the LAN is answered as ever.
    Listener two(2, DiscoveryPort);
    SendFrom(2, HostAddress(1), QStringLiteral("10.77.0.12:ipplz"));
    QVERIFY(!two.until(QStringLiteral("10.77.0.11:myip")).isEmpty());
    qInfo("resident memory: %lld KB before the abuse, %lld KB during it", before, ResidentKilobytes(pid));

    // Once it has gone, a terminal is served again.
    abuser.endGroup();
    const LookedRound looked = LookRoundFrom(1, {"--wait", "0.5"});
    QVERIFY2(looked.errors.isEmpty(), qPrintable(looked.errors));
    QCOMPARE(looked.status, 1);
    QCOMPARE(Listed(looked.out, false), Expected({}, 1));
    qInfo("resident memory after: %lld KB", ResidentKilobytes(pid));
}

QTEST_GUILESS_MAIN(TestDiscover)
#include "tst_discover.moc"
