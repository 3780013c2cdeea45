// Who is there, told well: quorvel --discover names each copy by reverse look-up, gives
// the link-layer address its answer came from and that address's maker, whatever a name
// server or a hosts file holds; no look-up holds the exit up; --watch says who came and
// went. Host 1 asks (and serves names on 127.0.0.1:53 where a test wants); hosts 2 and 3
// run copies, host 2 on an interface of a known maker.
#include "session/FoundCopies.h"
#include "found/ReverseNameCache.h"
#include "lanpeers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Host 2's interface: a block the IEEE assigned (to Cisco); host 3 keeps the LAN's
// locally administered one.
const QString KnownMakersMac = QStringLiteral("00:00:0c:12:34:56");
const QString KnownMaker = QStringLiteral("Cisco Systems, Inc");
const QString HostThreesMac = QStringLiteral("02:4d:00:00:00:03");

// The objects of a --json document by address; empty when it does not parse.
std::map<QString, QJsonObject> ByAddress(const QByteArray& out)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(out, &error);
    std::map<QString, QJsonObject> copies;
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return copies;
    for (const QJsonValue& value : document.array())
        copies[value[QLatin1String("address")].toString()] = value.toObject();
    return copies;
}

// Host 1 asks its name server first, and only it.
void NamesFromTheNameServer(const char* options = "timeout:1 attempts:1")
{
    WriteHostFile(1, "hosts", "127.0.0.1 localhost\n");
    WriteHostFile(1, "nsswitch", "hosts: dns\npasswd: files\ngroup: files\n");
    WriteHostFile(1, "resolv", QByteArray("nameserver 127.0.0.1\noptions ") + options + "\n");
}

// Answers for the name server that leave every reverse name (they start with a digit)
// unanswered.
const QByteArray NoReverseAnswers = "0 -\n1 -\n2 -\n3 -\n4 -\n5 -\n6 -\n7 -\n8 -\n9 -\n";

// Rows for a look round made alone and one made through host 1's running copy.
void AloneOrThroughACopy()
{
    QTest::addColumn<bool>("throughACopy");
    QTest::newRow("alone") << false;
    QTest::newRow("through a copy") << true;
}

// A headless copy on `host`, once it listens; null if it did not start.
std::unique_ptr<HeadlessCopy> RunningCopyOn(int host)
{
    auto copy = std::make_unique<HeadlessCopy>(host);
    if (copy->until(QStringLiteral("Active on host: 0.0.0.0:34567")).isEmpty())
        return nullptr;
    return copy;
}

// A copy run through --watch on host 1, its lines read as they come.
class Watcher {
public:
    explicit Watcher(const QStringList& options = {})
    {
        StartCopyOnHost(process_, 1, QStringLiteral(QUORVEL_BINARY),
                        QStringList{"--discover", "--watch", "--every", "5", "--wait", "0.5", "--json"} + options,
                        QProcess::SeparateChannels);
    }
    // The next line with `event` for `address` (or, with `prefix`, an address that
    // starts with it), as an object; empty if none came in time.
    QJsonObject next(const QString& event, const QString& address, bool prefix = false)
    {
        QJsonObject found;
        const QStringList lines = ReadUntil(process_, [&](const QString& line) {
            const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
            const QString told = object[QLatin1String("address")].toString();
            if (object[QLatin1String("event")].toString() != event || (prefix ? !told.startsWith(address) : told != address))
                return false;
            found = object;
            return true;
        }, Deadline(60000));
        seen_ += lines;
        return found;
    }
    QStringList seen() const { return seen_; }
    QProcess& process() { return process_; }

private:
    HostProcess process_;
    QStringList seen_;
};

} // namespace

class TestWhoIsThere : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void namesMacsAndMakers_data();
    void namesMacsAndMakers();
    void namesAreAskedForAsAnswersArrive_data();
    void namesAreAskedForAsAnswersArrive();
    void hostileNamesStayInTheirPlace_data();
    void hostileNamesStayInTheirPlace();
    void aNameServerThatNeverAnswersHoldsUpNoExit_data();
    void aNameServerThatNeverAnswersHoldsUpNoExit();
    void moreSourcesThanTheListHolds();
    void theWindowsListShowsTheSameRows();
    void theListMarksACopyThatStopped();
    void aFloodOfForgedAnswersCostsTheNameServerLittle();
    void aNameServerBackFromAFailureNamesTheCopy();
    void watchSaysWhoCameAndWent_data();
    void watchSaysWhoCameAndWent();
    void watchEnds_data();
    void watchEnds();
    void watchEndsWhenNobodyReads();
    void watchEndsWithItsOutputBlocked_data();
    void watchEndsWithItsOutputBlocked();
    void watchHoldsBoundedThreadsForAHungNameServer();
};

void TestWhoIsThere::initTestCase()
{
    // Before any datagram: nobody has the old address in a cache.
    RunLan({"exec", "2", "ip", "link", "set", "eth0", "address", KnownMakersMac});
}

void TestWhoIsThere::init()
{
    WriteHostFile(1, "hosts", "127.0.0.1 localhost\n");
    WriteHostFile(1, "nsswitch", "hosts: files\npasswd: files\ngroup: files\n");
}

void TestWhoIsThere::namesMacsAndMakers_data()
{
    QTest::addColumn<bool>("throughACopy");
    QTest::addColumn<bool>("json");
    QTest::newRow("alone, plain") << false << false;
    QTest::newRow("alone, json") << false << true;
    QTest::newRow("through a copy, plain") << true << false;
    QTest::newRow("through a copy, json") << true << true;
}

void TestWhoIsThere::namesMacsAndMakers()
{
    QFETCH(bool, throughACopy);
    QFETCH(bool, json);
    NamesFromTheNameServer();
    NameServer server("12.0.77.10.in-addr.arpa ptr=pi.attic.lan\n11.0.77.10.in-addr.arpa ptr=asker.lan\n");
    HeadlessCopy two(2), three(3);
    WaitActive(two);
    WaitActive(three);
    const auto own = throughACopy ? RunningCopyOn(1) : nullptr;
    QVERIFY2(own || !throughACopy, "host 1's copy did not start");
    const LookedRound looked = LookRoundFrom(1, json ? QStringList{"--json"} : QStringList{});
    QVERIFY2(looked.errors.isEmpty(), qPrintable(looked.errors));
    QCOMPARE(looked.status, 0);

    // Host 3 has no reverse record and a locally administered address: no name, and no
    // maker but that.
    struct Row {
        QString address, name, mac, maker;
        bool own;
    };
    std::vector<Row> wanted{{HostAddress(2), "pi.attic.lan", KnownMakersMac, KnownMaker, false},
                            {HostAddress(3), "", HostThreesMac, "locally administered", false}};
    if (throughACopy)
        wanted.push_back({HostAddress(1), "asker.lan", "", "", true});
    if (json) {
        const auto copies = ByAddress(looked.out);
        QCOMPARE(copies.size(), wanted.size());
        for (const Row& row : wanted) {
            QVERIFY2(copies.contains(row.address), qPrintable(row.address));
            const QJsonObject copy = copies.at(row.address);
            for (const auto& [member, value] : {std::pair{"name", row.name}, {"mac", row.mac}, {"maker", row.maker}}) {
                const QJsonValue told = copy[QLatin1String(member)];
                QVERIFY2(value.isEmpty() ? told.isNull() : told.toString() == value,
                         qPrintable(row.address + ' ' + member + ": " + QJsonDocument(copy).toJson()));
            }
        }
        return;
    }
    QStringList lines;
    for (const QByteArray& line : looked.out.split('\n'))
        if (!line.isEmpty())
            lines << QString::fromUtf8(line);
    lines.sort();
    QStringList expected;
    for (const Row& row : wanted) {
        auto dash = [](const QString& s) { return s.isEmpty() ? QStringLiteral("-") : s; };
        expected << QStringLiteral("%1\teth0\t(ms)\t%2\t%3\t%4\tbroadcast%5")
                        .arg(row.address, dash(row.name), dash(row.mac), dash(row.maker),
                             row.own ? QStringLiteral("\tthis machine") : QString());
    }
    expected.sort();
    static const QRegularExpression time(QStringLiteral("\\t\\d+ ms\\t"));
    for (QString& line : lines)
        line.replace(time, QStringLiteral("\t(ms)\t"));
    QCOMPARE(lines, expected);
}

void TestWhoIsThere::namesAreAskedForAsAnswersArrive_data()
{
    AloneOrThroughACopy();
}

void TestWhoIsThere::namesAreAskedForAsAnswersArrive()
{
    // A name that takes 600 ms comes within a wait of 1.5 s only if it was asked for
    // when its copy answered, not once the wait was over.
    QFETCH(bool, throughACopy);
    NamesFromTheNameServer();
    NameServer server("12.0.77.10.in-addr.arpa after=600,ptr=slow.lan\n");
    HeadlessCopy two(2);
    WaitActive(two);
    const auto own = throughACopy ? RunningCopyOn(1) : nullptr;
    QVERIFY2(own || !throughACopy, "host 1's copy did not start");
    const LookedRound looked = LookRoundFrom(1, {"--wait", "1.5", "--json"});
    QCOMPARE(looked.status, 0);
    const auto copies = ByAddress(looked.out);
    QVERIFY2(copies.contains(HostAddress(2)), looked.out.constData());
    QCOMPARE(copies.at(HostAddress(2))[QLatin1String("name")].toString(), QStringLiteral("slow.lan"));
}

void TestWhoIsThere::hostileNamesStayInTheirPlace_data()
{
    // Host 1's hosts file names host 2 as follows; the name the JSON gives (UTF-8, cut).
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("told");

    QTest::newRow("control bytes and quotes") << QByteArray("\"q\x01uo'te\x1b[2J\x07\x7f\"") << QString::fromUtf8("\"q\x01uo'te\x1b[2J\x07\x7f\"");
    QTest::newRow("a 1,000-byte label, cut") << QByteArray(1000, 'l') + ".lan" << QString(253, QLatin1Char('l'));
    QTest::newRow("a mark that reorders text") << QByteArray("\xe2\x80\xae" "nal.evil") << QString::fromUtf8("\xe2\x80\xae" "nal.evil");
    QTest::newRow("bytes that are no UTF-8") << QByteArray("\xff\xfe.lan") << QString::fromUtf8("\xff\xfe.lan");
    QTest::newRow("a 400-byte name of é, cut at a character")
        << QByteArray("\xc3\xa9").repeated(200) << QString::fromUtf8(QByteArray("\xc3\xa9").repeated(126));
    QTest::newRow("a 2,000-byte name, cut, not dropped") << QByteArray(2000, 'l') << QString(253, QLatin1Char('l'));
    QTest::newRow("line separators") << QByteArray("one\xe2\x80\xa8two\xe2\x80\xa9three\xc2\x85.lan")
                                     << QString::fromUtf8("one\xe2\x80\xa8two\xe2\x80\xa9three\xc2\x85.lan");
}

void TestWhoIsThere::hostileNamesStayInTheirPlace()
{
    QFETCH(QByteArray, written);
    QFETCH(QString, told);
    WriteHostFile(1, "hosts", "127.0.0.1 localhost\n" + HostAddress(2).toLatin1() + ' ' + written + '\n');
    HeadlessCopy two(2);
    WaitActive(two);

    const LookedRound plain = LookRoundFrom(1, {"--wait", "1"});
    QCOMPARE(plain.status, 0);
    QCOMPARE(plain.out.count('\n'), 1);
    QVERIFY2(SafeForATerminal(plain.out), plain.out.toPercentEncoding().constData());
    const QList<QByteArray> fields = plain.out.chopped(1).split('\t');
    QCOMPARE(fields.size(), 7);
    QCOMPARE(fields[4], KnownMakersMac.toLatin1());

    const LookedRound json = LookRoundFrom(1, {"--wait", "1", "--json"});
    QCOMPARE(json.status, 0);
    QVERIFY2(SafeForATerminal(json.out), json.out.toPercentEncoding().constData());
    const auto copies = ByAddress(json.out);
    QCOMPARE(copies.size(), 1u);
    QCOMPARE(copies.at(HostAddress(2))[QLatin1String("name")].toString(), told);
}

void TestWhoIsThere::aNameServerThatNeverAnswersHoldsUpNoExit_data()
{
    AloneOrThroughACopy();
}

void TestWhoIsThere::aNameServerThatNeverAnswersHoldsUpNoExit()
{
    QFETCH(bool, throughACopy);
    // The resolver would wait 30 s for it; the command does not.
    NamesFromTheNameServer("timeout:30 attempts:1");
    NameServer server(NoReverseAnswers);
    HeadlessCopy two(2);
    WaitActive(two);
    const auto own = throughACopy ? RunningCopyOn(1) : nullptr;
    QVERIFY2(own || !throughACopy, "host 1's copy did not start");
    const LookedRound looked = LookRoundFrom(1, {"--wait", "1", "--json"});
    QCOMPARE(looked.status, 0);
    QVERIFY2(looked.ms < 30000, "the command waited for the name server");
    const auto copies = ByAddress(looked.out);
    QVERIFY2(copies.contains(HostAddress(2)), looked.out.constData());
    QVERIFY(copies.at(HostAddress(2))[QLatin1String("name")].isNull());
    QCOMPARE(copies.at(HostAddress(2))[QLatin1String("mac")].toString(), KnownMakersMac);
    QVERIFY2(server.queries(QStringLiteral("12.0.77.10.in-addr.arpa")) > 0, "the name was never asked for");
    qInfo("--wait 1, a name server that never answers: %lld ms from start to exit", looked.ms);
}

void TestWhoIsThere::moreSourcesThanTheListHolds()
{
    // 1,100 answers from as many addresses (10.80.0.1 on, no neighbours of host 1's),
    // each a name to look up: the list holds 1,024 of those heard and the command ends
    // as usual.
    constexpr qint64 Sent = 1100;
    constexpr qint64 ListHolds = 1024;
    NamesFromTheNameServer("timeout:30 attempts:1");
    NameServer server(NoReverseAnswers);
    Listener two(2, DiscoveryPort);
    const int fencePort = DiscoveryPort + 1;
    Listener fence(1, fencePort);
    // Room to hear every answer; whether the machine kept inside it is checked.
    AnsweredLookRound round(1, 5000);
    HostProcess& command = round.command();
    QVERIFY(!two.until(QStringLiteral(":ipplz")).isEmpty());
    round.requestHeard();
    const KernelDrops drops(2, 1);
    SendInOrderFrom(2, HostAddress(1), DiscoveryPort, QStringLiteral("10.80.0.1:myip"),
                    {"--count", QString::number(Sent), "--sources", "10.80.0.1"});
    SendInOrderFrom(2, HostAddress(1), fencePort, QStringLiteral("fence"));
    QVERIFY2(!fence.until(QStringLiteral("fence")).isEmpty(), "the datagram sent behind the answers never came");
    const KernelDrops::Count dropped = drops.now();
    const qint64 settledAfter = round.elapsed();
    const QString late = round.late(settledAfter);
    QVERIFY2(late.isEmpty(), qPrintable(late));
    QVERIFY2(dropped.known(), "what the kernel dropped of the answers is not known");
    QVERIFY(command.waitForFinished(Deadline(60000)));
    QCOMPARE(command.exitCode(), 0);
    const QByteArray out = command.readAllStandardOutput();
    const qint64 heard = Sent - dropped.total();
    QVERIFY2(out.count('\n') == std::min(ListHolds, heard),
             qPrintable(QStringLiteral("%1 lines; of %2 answers sent, %3 were dropped at the command's socket and %4 "
                                       "on the way")
                            .arg(out.count('\n'))
                            .arg(Sent)
                            .arg(dropped.socket)
                            .arg(dropped.path)));
    QVERIFY(out.startsWith("10.80.0.1\t"));
    qInfo("%lld answers read or dropped %lld ms after the command started, its wait %d ms; %lld dropped", Sent,
          settledAfter, round.waitMs(), dropped.total());
}

// Lines as --discover prints them, the round trip of each left out.
QStringList WithoutRoundTrips(QStringList lines)
{
    static const QRegularExpression roundTrip(QStringLiteral("^([^\\t]*\\t[^\\t]*\\t)\\d+ ms\\t"));
    for (QString& line : lines)
        line.replace(roundTrip, QStringLiteral("\\1MS\t"));
    return lines;
}

void TestWhoIsThere::theWindowsListShowsTheSameRows()
{
    // The window's list after a press: every copy that answered, this one included, by
    // address, copied as the lines --discover prints, names, MACs and makers included.
    NamesFromTheNameServer();
    NameServer server("12.0.77.10.in-addr.arpa ptr=pi.attic.lan\n11.0.77.10.in-addr.arpa ptr=asker.lan\n");
    HeadlessCopy two(2), three(3);
    WaitActive(two);
    WaitActive(three);
    Copy window(1);
    QCOMPARE(window.errors(), QStringList());
    window.press();
    // Names come in while the list is open.
    QStringList rows;
    const QStringList wanted{
        HostAddress(1) + "\teth0\tMS\tasker.lan\t-\t-\tbroadcast\tthis machine",
        HostAddress(2) + "\teth0\tMS\tpi.attic.lan\t" + KnownMakersMac + '\t' + KnownMaker + "\tbroadcast",
        HostAddress(3) + "\teth0\tMS\t-\t" + HostThreesMac + "\tlocally administered\tbroadcast",
    };
    for (QDeadlineTimer deadline(Deadline(30000)); !deadline.hasExpired(); QTest::qWait(50)) {
        rows = WithoutRoundTrips(window.foundCopies());
        if (rows == wanted)
            break;
    }
    QCOMPARE(rows, wanted);
    // --discover on the same host, through the window's channel, prints the same lines.
    const LookedRound looked = LookRoundFrom(1);
    QCOMPARE(looked.status, 0);
    QStringList discovered = WithoutRoundTrips(QString::fromUtf8(looked.out).split('\n', Qt::SkipEmptyParts));
    discovered.sort();
    QCOMPARE(discovered, wanted);
    QCOMPARE(window.ask("listed"), QStringList{"listed: 3 copies"});
}

void TestWhoIsThere::theListMarksACopyThatStopped()
{
    // Two copies answer a press; one stops, and at the next press it is marked as not
    // answering, with no round trip, and counted apart; the rest as they were.
    HeadlessCopy two(2);
    auto three = std::make_unique<HeadlessCopy>(3);
    WaitActive(two);
    WaitActive(*three);
    Copy window(1);
    window.press();
    const auto notes = [&] { return window.askUntilEnd("notes"); };
    const QStringList answered{"note: " + HostAddress(1) + "\tthis machine", "note: " + HostAddress(2) + '\t',
                               "note: " + HostAddress(3) + '\t'};
    QStringList seen;
    for (QDeadlineTimer deadline(Deadline(30000)); seen != answered && !deadline.hasExpired(); QTest::qWait(50))
        seen = notes();
    QCOMPARE(seen, answered);
    three.reset();
    window.press();
    const QStringList marked{"note: " + HostAddress(1) + "\tthis machine", "note: " + HostAddress(2) + '\t',
                             "note: " + HostAddress(3) + "\tno answer to the last look round"};
    for (QDeadlineTimer deadline(Deadline(30000)); seen != marked && !deadline.hasExpired(); QTest::qWait(100))
        seen = notes();
    QCOMPARE(seen, marked);
    QCOMPARE(window.ask("listed"), QStringList{"listed: 3 copies, 1 of them not answering the last look round"});
    QCOMPARE(window.foundCopies().filter(QRegularExpression("^" + QRegularExpression::escape(HostAddress(3)) + "\teth0\t-\t")).size(), 1);
}

// The window's list rows, each cut to its address and name.
QStringList AddressesAndNames(Copy& window)
{
    QStringList rows = window.foundCopies();
    for (QString& row : rows)
        row = row.section('\t', 0, 0) + '\t' + row.section('\t', 3, 3);
    return rows;
}

void TestWhoIsThere::aFloodOfForgedAnswersCostsTheNameServerLittle()
{
    // Answers from three times as many sources as the list holds, as fast as host 3
    // sends them, each a name the name server says at once it does not know: the list
    // asks about them no faster than its rate allows, and this machine's row and the
    // copy that answered its press stay listed and named.
    NamesFromTheNameServer();
    NameServer server("12.0.77.10.in-addr.arpa ptr=pi.attic.lan\n11.0.77.10.in-addr.arpa ptr=asker.lan\n");
    HeadlessCopy two(2);
    WaitActive(two);
    Copy window(1);
    QCOMPARE(window.errors(), QStringList());
    window.press();
    const QStringList answered{HostAddress(1) + "\tasker.lan", HostAddress(2) + "\tpi.attic.lan"};
    QStringList rows;
    for (QDeadlineTimer deadline(Deadline(30000)); rows != answered && !deadline.hasExpired(); QTest::qWait(50))
        rows = AddressesAndNames(window);
    QCOMPARE(rows, answered);

    const ReverseNameLimits limits;
    QElapsedTimer flooding;
    flooding.start();
    SendInOrderFrom(3, HostAddress(1), DiscoveryPort, QStringLiteral("10.80.0.1:myip"),
                    {"--count", QString::number(3 * FoundCopies::MaxCopies), "--sources", "10.80.0.1"});
    static const QRegularExpression forged(QStringLiteral("^query \\d+\\.\\d+\\.80\\.10\\.in-addr\\.arpa$"));
    // The burst spent and two seconds of the steady rate, while the list is shown.
    const qsizetype some = qsizetype(limits.burst + 2 * limits.perSecond);
    for (QDeadlineTimer deadline(Deadline(60000)); server.queries(forged) < some && !deadline.hasExpired();)
        QTest::qWait(100);
    const qsizetype asked = server.queries(forged);
    const double seconds = double(flooding.elapsed()) / 1000;
    QVERIFY2(asked >= some, qPrintable(QStringLiteral("only %1 forged sources asked about").arg(asked)));
    QVERIFY2(double(asked) <= limits.burst + limits.perSecond * seconds + 1,
             qPrintable(QStringLiteral("%1 queries for forged sources in %2 s").arg(asked).arg(seconds)));
    rows = AddressesAndNames(window);
    QCOMPARE(rows.size(), qsizetype(FoundCopies::MaxCopies));
    QCOMPARE(rows.mid(0, 2), answered);
    qInfo("%lld queries for forged sources in %.1f s", qlonglong(asked), seconds);
}

void TestWhoIsThere::aNameServerBackFromAFailureNamesTheCopy()
{
    // The name server gives no answer to the first query, so that the resolver gives up
    // on it; then it answers. The list names the copy once its back-off is over.
    NamesFromTheNameServer();
    NameServer server("12.0.77.10.in-addr.arpa -\n");
    HeadlessCopy two(2);
    WaitActive(two);
    Copy window(1);
    QCOMPARE(window.errors(), QStringList());
    window.press();
    QStringList rows;
    for (QDeadlineTimer deadline(Deadline(30000)); server.queries(QStringLiteral("12.0.77.10")) == 0 && !deadline.hasExpired();
         QTest::qWait(50))
        rows = AddressesAndNames(window);
    QVERIFY2(server.queries(QStringLiteral("12.0.77.10")) > 0, "the name was never asked for");
    server.answer("12.0.77.10.in-addr.arpa ptr=pi.attic.lan\n");
    const QString named = HostAddress(2) + "\tpi.attic.lan";
    for (QDeadlineTimer deadline(Deadline(60000)); !rows.contains(named) && !deadline.hasExpired(); QTest::qWait(100))
        rows = AddressesAndNames(window);
    QVERIFY2(rows.contains(named), qPrintable(rows.join('\n')));
    QCOMPARE(server.queries(QStringLiteral("12.0.77.10")), 2);
}

void TestWhoIsThere::watchSaysWhoCameAndWent_data()
{
    AloneOrThroughACopy();
}

void TestWhoIsThere::watchSaysWhoCameAndWent()
{
    QFETCH(bool, throughACopy);
    auto two = std::make_unique<HeadlessCopy>(2);
    WaitActive(*two);
    const auto own = throughACopy ? RunningCopyOn(1) : nullptr;
    QVERIFY2(own || !throughACopy, "host 1's copy did not start");
    Watcher watcher;
    const QJsonObject appeared = watcher.next(QStringLiteral("appeared"), HostAddress(2));
    QVERIFY2(!appeared.isEmpty(), qPrintable(watcher.seen().join('\n')));
    QCOMPARE(appeared[QLatin1String("mac")].toString(), KnownMakersMac);
    QCOMPARE(appeared[QLatin1String("maker")].toString(), KnownMaker);

    // A copy that starts is told within a round; one that stops, after two rounds missed.
    HeadlessCopy three(3);
    WaitActive(three);
    QVERIFY2(!watcher.next(QStringLiteral("appeared"), HostAddress(3)).isEmpty(), qPrintable(watcher.seen().join('\n')));
    two.reset();
    const QJsonObject gone = watcher.next(QStringLiteral("gone"), HostAddress(2));
    QVERIFY2(!gone.isEmpty(), qPrintable(watcher.seen().join('\n')));
    QCOMPARE(gone[QLatin1String("mac")].toString(), KnownMakersMac);
    // Nothing else changed: each line is one change, told once (this machine's copy
    // appears once too).
    QCOMPARE(watcher.seen().filter(QStringLiteral("\"event\"")).size(), throughACopy ? 4 : 3);
}

void TestWhoIsThere::watchEnds_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void TestWhoIsThere::watchEnds()
{
    QFETCH(int, signal);
    HeadlessCopy two(2);
    WaitActive(two);
    Watcher watcher;
    QVERIFY(!watcher.next(QStringLiteral("appeared"), HostAddress(2)).isEmpty());
    // Between rounds, where it spends its time.
    ::kill(pid_t(watcher.process().processId()), signal);
    QVERIFY2(watcher.process().waitForFinished(Deadline(30000)), "the watcher did not end");
    QCOMPARE(watcher.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(watcher.process().exitCode(), 0);
}

void TestWhoIsThere::watchEndsWhenNobodyReads()
{
    // Its reader takes one line and goes; the watcher ends with 0 before its next round
    // would print anything.
    HeadlessCopy two(2);
    WaitActive(two);
    HostProcess shell;
    StartOnHost(shell, 1, QStringLiteral("bash"),
                {"-c", CopyCommandLine() + " --discover --watch --every 5 --wait 0.5 | head -n 1; exit ${PIPESTATUS[0]}"},
                QProcess::SeparateChannels);
    QVERIFY2(shell.waitForFinished(Deadline(60000)), "the watcher did not end");
    QVERIFY2(shell.readAllStandardOutput().startsWith("appeared\t" + HostAddress(2).toLatin1() + '\t'), "no line came");
    QCOMPARE(shell.exitCode(), 0);
}

void TestWhoIsThere::watchEndsWithItsOutputBlocked_data()
{
    watchEnds_data();
}

void TestWhoIsThere::watchEndsWithItsOutputBlocked()
{
    // Its output a pipe of one page that nobody reads, and a round with more appearances
    // than fit: a stop signal still ends it, with 0, the line it was writing given up.
    QFETCH(int, signal);
    int out[2];
    QVERIFY(::pipe2(out, O_CLOEXEC) == 0);
    const auto closeBoth = qScopeGuard([&] {
        ::close(out[0]);
        ::close(out[1]);
    });
    QVERIFY(::fcntl(out[1], F_SETPIPE_SZ, 4096) > 0);
    Listener two(2, DiscoveryPort);
    HostProcess watcher;
    const int writeEnd = out[1];
    watcher.setChildProcessModifier([writeEnd] {
        ::setpgid(0, 0);
        ::dup2(writeEnd, STDOUT_FILENO);
    });
    StartCopyOnHost(watcher, 1, QStringLiteral(QUORVEL_BINARY), {"--discover", "--watch", "--every", "5", "--wait", "1"},
                    QProcess::ForwardedOutputChannel);
    QVERIFY(!two.until(QStringLiteral(":ipplz")).isEmpty());
    SendInOrderFrom(2, HostAddress(1), DiscoveryPort, QStringLiteral("10.80.0.1:myip"),
                    {"--count", "1000", "--sources", "10.80.0.1"});
    // Full: the watcher is held in its write.
    int queued = 0;
    for (QDeadlineTimer deadline(Deadline(30000)); queued < 4096 - 256 && !deadline.hasExpired(); QTest::qWait(20))
        QVERIFY(::ioctl(out[0], FIONREAD, &queued) == 0);
    QVERIFY2(queued >= 4096 - 256, qPrintable(QStringLiteral("only %1 bytes written").arg(queued)));
    ::kill(pid_t(watcher.processId()), signal);
    QVERIFY2(watcher.waitForFinished(Deadline(10000)), "the watcher did not end with its output blocked");
    QCOMPARE(watcher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(watcher.exitCode(), 0);
}

void TestWhoIsThere::watchHoldsBoundedThreadsForAHungNameServer()
{
    // A name server that never answers and new forged sources every round: the look-ups
    // stuck in it hold no more threads than may look up at once, round after round.
    NamesFromTheNameServer("timeout:30 attempts:1");
    NameServer server(NoReverseAnswers);
    Listener two(2, DiscoveryPort);
    Watcher watcher;
    const qint64 pid = watcher.process().processId();
    qint64 most = 0;
    for (int round = 0; round < 3; ++round) {
        QVERIFY(!two.until(QStringLiteral(":ipplz")).isEmpty());
        const QString first = QStringLiteral("10.%1.0.1").arg(80 + round);
        const QString range = QStringLiteral("10.%1.").arg(80 + round);
        SendInOrderFrom(2, HostAddress(1), DiscoveryPort, first + ":myip", {"--count", "300", "--sources", first});
        // Its round over (what it heard of them within its wait listed), its look-ups
        // still stuck.
        QVERIFY2(!watcher.next(QStringLiteral("appeared"), range, true).isEmpty(),
                 qPrintable("none of " + range + "* appeared"));
        most = std::max(most, ProcessStatus(pid, "Threads"));
    }
    // Those that may look up at once, and the program's own few.
    QVERIFY2(most > qint64(ReverseNameLimits{}.inFlight) / 2, qPrintable(QString::number(most)));
    QVERIFY2(most <= qint64(ReverseNameLimits{}.inFlight) + 16, qPrintable(QStringLiteral("%1 threads").arg(most)));
}

QTEST_GUILESS_MAIN(TestWhoIsThere)
#include "tst_whoisthere.moc"
