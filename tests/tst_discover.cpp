// quorvel --discover on the LAN: alone on a host, and through the copy that already runs
// there (headless or a window); whom it believes on a channel, and what it shows of what
// a channel says; what hostile peers answer stays in its place; a channel under abuse
// costs the running copy nothing it needs.
#include "channel/ChannelTurns.h"
#include "lanpeers.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>

namespace {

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

// The copies `others` and, where a copy runs on the asking host, `own` as this machine.
std::map<QString, bool> Expected(std::initializer_list<int> others, int own = 0)
{
    std::map<QString, bool> expected;
    if (own > 0)
        expected[HostAddress(own)] = true;
    for (int host : others)
        expected[HostAddress(host)] = false;
    return expected;
}

// Someone who holds a channel's name on a host as user `uid` and answers every
// terminal as channel_abuse's pose does: "forged", "controls", "endless", "bad-time".
class Impostor {
public:
    Impostor(int host, unsigned uid, const QString& name, const char* how)
    {
        const QStringList command = AsUser(uid) + QStringList{Tool("channel_abuse"), name, "pose", how};
        StartOnHost(process_, host, command.front(), command.mid(1), QProcess::SeparateChannels);
        said_ = ReadUntil(process_, [](const QString& l) { return l == "posing" || l == "taken"; });
    }
    bool posing() const { return said_.contains(QStringLiteral("posing")); }

private:
    HostProcess process_;
    QStringList said_;
};

// Terminal controls, bidirectional overrides and C1 controls as UTF-8 bytes.
bool DrivesATerminal(const QByteArray& text)
{
    for (const QChar c : QString::fromUtf8(text)) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\n' && u != '\t') || (u >= 0x7F && u < 0xA0) || (u >= 0x202A && u <= 0x202E) ||
            (u >= 0x2066 && u <= 0x2069))
            return true;
    }
    return false;
}

// The users of the trust table: the one who asks, a stranger, the service's account.
constexpr unsigned Asker = 1234;
constexpr unsigned Stranger = 4321;
constexpr unsigned ServiceUid = 64990;
const QString AskersChannel = QStringLiteral("quorvel-%1").arg(Asker);

// Rows for the two forms of output.
void BothForms()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("plain") << false;
    QTest::newRow("json") << true;
}

} // namespace

class TestDiscover : public QObject {
    Q_OBJECT
private slots:
    void listsEveryCopy_data();
    void listsEveryCopy();
    void aloneFindsOnlyItself();
    void aPersonIsToldWhatWentWrong_data();
    void aPersonIsToldWhatWentWrong();
    void throughTheRunningCopy_data();
    void throughTheRunningCopy();
    void hostileAnswersStayInTheirPlace_data();
    void hostileAnswersStayInTheirPlace();
    void believesOnlyTrustedHolders_data();
    void believesOnlyTrustedHolders();
    void copyWhoseNameIsHeldSaysWho_data();
    void copyWhoseNameIsHeldSaysWho();
    void whatATrustedHolderSaysIsBounded_data();
    void whatATrustedHolderSaysIsBounded();
    void lookRoundAloneWhileDatagramsArrive();
    void channelIsItsUsersOnly_data();
    void channelIsItsUsersOnly();
    void channelLooksRoundOnceASecond();
    void channelUnderAbuse();
    void placesAreKeptForRoot();
    void aUsersOwnIdsAreThatUser();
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
    // No copy runs on host 4: the command looked round alone and is not listed.
    QCOMPARE(Listed(looked.out, json), Expected({1, 2, 3}));
    qInfo("--wait 2: %lld ms from start to exit", looked.ms);
}

void TestDiscover::aloneFindsOnlyItself()
{
    // Alone, with no copy anywhere: the command answers nobody, itself included.
    const LookedRound looked = LookRoundFrom(4, {"--wait", "0.5"});
    QCOMPARE(looked.status, 1);
    QCOMPARE(looked.out, QByteArray());
    QVERIFY2(looked.ms >= 500, "it did not wait for answers");
    QCOMPARE(looked.errors, QString()); // not a terminal: the status says it
    qInfo("--wait 0.5 alone: %lld ms from start to exit", looked.ms);
}

void TestDiscover::aPersonIsToldWhatWentWrong_data()
{
    // A command line on host 4, where no copy runs, and what a person sees.
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");
    // script gives the command a terminal.
    QTest::newRow("nobody answered, at a terminal")
        << "script -qec \"" + CopyCommandLine() + " --discover --wait 0.3\" /dev/null" << 1
        << "quorvel: no copy answered within 0.3 s on eth0";
    QTest::newRow("no network at all") << "unshare --net " + CopyCommandLine() + " --discover --wait 0.3 2>&1" << 2
                                       << "quorvel: no network to look round on: no interface here that carries "
                                          "broadcasts is up (only loopback, or every link is down)";
}

void TestDiscover::aPersonIsToldWhatWentWrong()
{
    QFETCH(QString, line);
    QFETCH(int, status);
    QFETCH(QString, said);
    HostProcess shell;
    StartOnHost(shell, 4, QStringLiteral("bash"), {"-c", line}, QProcess::SeparateChannels);
    QVERIFY2(shell.waitForFinished(Deadline(30000)), "the command did not end");
    QCOMPARE(shell.exitCode(), status);
    const QString out = QString::fromUtf8(shell.readAllStandardOutput()).remove(QLatin1Char('\r'));
    QCOMPARE(out, said + '\n');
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
    AnsweredLookRound round(4, 1500, json ? QStringList{"--json"} : QStringList{});
    HostProcess& command = round.command();
    QVERIFY(!two.until(QStringLiteral(":ipplz")).isEmpty());
    round.requestHeard();
    QVERIFY(!three.until(QStringLiteral(":ipplz")).isEmpty());
    SendFrom(2, HostAddress(4), QStringLiteral("\"},{\\\\\"own\\\\\":true\x1b[2J\\x07\\t\\r\\n\\0\\xff\\xc3:myip"));
    SendFrom(3, HostAddress(4), QStringLiteral("\\n\\n\\x1b]0;pwned\\x07\"<>&:myip"), {"--size", "8192"});
    const qint64 dropped = DrainedDropsOn(4);
    const QString late = round.late(round.elapsed());
    QVERIFY2(late.isEmpty(), qPrintable(late));
    QCOMPARE(dropped, 0);
    QVERIFY(command.waitForFinished(Deadline(30000)));
    QCOMPARE(command.exitCode(), 0);
    const QByteArray out = command.readAllStandardOutput();
    QCOMPARE(Listed(out, json), Expected({2, 3}));
    if (!json) {
        QCOMPARE(out.count('\n'), 2);
        QVERIFY2(!out.contains('\x1b') && !out.contains('\x07') && !out.contains('\r') && !out.contains('\0'),
                 out.toPercentEncoding().constData());
    }
}

void TestDiscover::believesOnlyTrustedHolders_data()
{
    // Who holds which name on host 1 when a user there asks; a copy runs on host 2.
    QTest::addColumn<QString>("holder");   // "copy", "service" (--open-channel) or an impostor's pose
    QTest::addColumn<unsigned>("uid");
    QTest::addColumn<QString>("name");     // the impostor's; a copy takes its own
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("ownListed");   // host 1 listed as this machine
    QTest::addColumn<QString>("said");     // what standard error says, in part

    QTest::newRow("the asker's own copy") << "copy" << Asker << "" << 0 << true << "";
    QTest::newRow("root's service") << "service" << 0u << "" << 0 << true << "";
    QTest::newRow("the service's account") << "service" << ServiceUid << "" << 0 << true << "";
    QTest::newRow("the asker's own service") << "service" << Asker << "" << 0 << true << "";
    QTest::newRow("another user's service") << "service" << Stranger << "" << 2 << false
                                            << "the channel quorvel is held by user id 4321, neither root";
    QTest::newRow("another user on the service's name") << "forged" << Stranger << "quorvel" << 2 << false
                                                        << "the channel quorvel is held by user id 4321";
    QTest::newRow("another user on the asker's name") << "forged" << Stranger << AskersChannel << 2 << false
                                                      << "the channel quorvel-1234 is held by user id 4321, not this user";
    QTest::newRow("root on the asker's name") << "forged" << 0u << AskersChannel << 2 << false
                                              << "the channel quorvel-1234 is held by user id 0, not this user";
    QTest::newRow("another user's copy, the port its") << "copy" << Stranger << "" << 2 << false
                                                       << "UDP port 34567 is held by a program of user id 4321";
    QTest::newRow("nobody: the asker looks round alone") << "" << 0u << "" << 0 << false << "";
}

void TestDiscover::believesOnlyTrustedHolders()
{
    SKIP_UNLESS_ROOT();
    QFETCH(QString, holder);
    QFETCH(unsigned, uid);
    QFETCH(QString, name);
    QFETCH(int, status);
    QFETCH(bool, ownListed);
    QFETCH(QString, said);

    // Host 1 knows the service's account by name, as the package makes it.
    const QString passwd = qEnvironmentVariable("LAN_DIR") + QStringLiteral("/host1.passwd");
    QFile accounts(passwd);
    QVERIFY(accounts.open(QIODevice::ReadOnly));
    const QByteArray before = accounts.readAll();
    accounts.close();
    struct Restore {
        QString path;
        QByteArray text;
        ~Restore()
        {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(text);
        }
    } restore{passwd, before};
    QVERIFY(accounts.open(QIODevice::Append));
    accounts.write(QStringLiteral("quorvel:x:%1:%1:Quorvel:/nonexistent:/usr/sbin/nologin\n").arg(ServiceUid).toLatin1());
    accounts.close();

    HeadlessCopy two(2);
    WaitActive(two);
    std::unique_ptr<HeadlessCopy> copy;
    std::unique_ptr<Impostor> impostor;
    if (holder == QLatin1String("copy") || holder == QLatin1String("service")) {
        copy = std::make_unique<HeadlessCopy>(1, holder == QLatin1String("service") ? QStringList{"--open-channel"}
                                                                                    : QStringList{},
                                              AsUser(uid));
        WaitActive(*copy);
    } else if (!holder.isEmpty()) {
        impostor = std::make_unique<Impostor>(1, uid, name, qPrintable(holder));
        QVERIFY(impostor->posing());
    }
    const LookedRound looked = LookRoundFrom(1, {"--wait", "0.5"}, AsUser(Asker));
    QCOMPARE(looked.status, status);
    if (said.isEmpty()) {
        QVERIFY2(looked.errors.isEmpty(), qPrintable(looked.errors));
        QCOMPARE(Listed(looked.out, false), Expected({2}, ownListed ? 1 : 0));
    } else {
        // One line, and nothing of what the holder says; the port's holder, which is
        // no peer, in three short sentences.
        QVERIFY2(looked.errors.startsWith(QStringLiteral("quorvel: ") + said), qPrintable(looked.errors));
        const QStringList lines = looked.errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), said.startsWith(QLatin1String("UDP port")) ? 3 : 1);
        for (const QString& line : lines)
            QVERIFY2(line.startsWith(QLatin1String("quorvel: ")) && line.size() <= 160, qPrintable(line));
        QCOMPARE(looked.out, QByteArray());
    }
}

void TestDiscover::copyWhoseNameIsHeldSaysWho_data()
{
    // Whose copy, its channel's name, and its options.
    QTest::addColumn<unsigned>("uid");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("a user's copy") << Asker << AskersChannel << QStringList{};
    QTest::newRow("the service, run by root") << 0u << QStringLiteral("quorvel") << QStringList{"--open-channel"};
}

void TestDiscover::copyWhoseNameIsHeldSaysWho()
{
    SKIP_UNLESS_ROOT();
    QFETCH(unsigned, uid);
    QFETCH(QString, name);
    QFETCH(QStringList, options);
    auto impostor = std::make_unique<Impostor>(1, Stranger, name, "forged");
    QVERIFY(impostor->posing());
    HeadlessCopy copy(1, options, AsUser(uid));
    WaitActive(copy);
    // It runs on, answering as ever, and says once who holds its name.
    Listener two(2, DiscoveryPort);
    SendFrom(2, HostAddress(1), QStringLiteral("10.77.0.12:ipplz"));
    QVERIFY(!two.until(QStringLiteral("10.77.0.11:myip")).isEmpty());
    const QString errors = QString::fromUtf8(copy.process().readAllStandardError());
    QCOMPARE(errors, QStringLiteral("quorvel: user id 4321 holds the name %1 of this copy's channel for "
                                    "terminals; quorvel --discover cannot ask this copy until it is free\n")
                         .arg(name));
    // The holder lets go: within seconds the copy takes its name, says so once, and is
    // asked through it.
    impostor.reset();
    const QStringList said = copy.errorsUntil(QStringLiteral("is free again"));
    QVERIFY2(!said.isEmpty() && said.back() == QStringLiteral("quorvel: the name %1 is free again: this copy's "
                                                               "channel for terminals is open")
                                                    .arg(name),
             qPrintable(said.join(" | ")));
    const LookedRound looked = LookRoundFrom(1, {"--wait", "0.5"}, AsUser(Asker));
    QVERIFY2(looked.errors.isEmpty(), qPrintable(looked.errors));
    QCOMPARE(looked.status, 1); // no other machine runs a copy
    // This machine's copy is listed: only a copy asked through its channel lists itself.
    QCOMPARE(Listed(looked.out, false), Expected({}, 1));
}

void TestDiscover::whatATrustedHolderSaysIsBounded_data()
{
    // A holder that is believed (the asker's own user) and says what no copy would.
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("said");
    QTest::newRow("a line that never ends") << "endless" << "the running copy sent a line longer than 4096 bytes";
    QTest::newRow("terminal controls") << "controls" << "the running copy could not look round: ";
    QTest::newRow("a time out of range") << "bad-time" << "the running copy sent a record this version does not take";
    // 4,096 bytes is the longest line taken, so this one is read, and is no reply.
    QTest::newRow("a line of the longest length") << "longest-line"
                                                   << "the running copy replied in a way this version does not know";
    QTest::newRow("a copy of version 1") << "version-1"
                                         << "the running copy speaks version 1 of the channel and this terminal "
                                            "version 3: restart the running copy, which is older than the terminal";
    // However often it says so, the whole ask ends within the wait and its grace.
    QTest::newRow("busy, late, every time") << "late-busy" << "the running copy is busy looking round for others";
}

void TestDiscover::whatATrustedHolderSaysIsBounded()
{
    SKIP_UNLESS_ROOT();
    QFETCH(QString, how);
    QFETCH(QString, said);
    const Impostor holder(1, Asker, AskersChannel, qPrintable(how));
    QVERIFY(holder.posing());
    const LookedRound looked = LookRoundFrom(1, {"--wait", "0.5"}, AsUser(Asker));
    QCOMPARE(looked.status, 2);
    QCOMPARE(looked.out, QByteArray());
    const QByteArray errors = looked.errors.toUtf8();
    QVERIFY2(errors.startsWith("quorvel: " + said.toUtf8()), errors.constData());
    QCOMPARE(errors.count('\n'), 1);
    QVERIFY2(!DrivesATerminal(errors), errors.toPercentEncoding().constData());
    // One bounded ask: the wait and 5 s, with as much again for a slow start; asked six
    // times it took 36 s.
    QVERIFY2(looked.ms < 500 + 5000 + 5000, qPrintable(QStringLiteral("%1 ms").arg(looked.ms)));
}

void TestDiscover::lookRoundAloneWhileDatagramsArrive()
{
    // Looks round alone, again and again, while datagrams keep arriving: each ends
    // cleanly, its receive loop stopped before what it writes to is gone.
    HostProcess flood;
    StartOnHost(flood, 2, Tool("flood"), {HostAddress(4), Port, "1000000000", "20000", "64"});
    for (int round = 0; round < 12; ++round) {
        const LookedRound looked = LookRoundFrom(4, {"--wait", "0.1"});
        QVERIFY2(looked.status == 1 && looked.errors.isEmpty(), qPrintable(QStringLiteral("round %1: status %2, %3")
                                                    .arg(round)
                                                    .arg(looked.status)
                                                    .arg(looked.errors)));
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
    // As many terminals at once as a user has places: the copy sends at most one request
    // a second, and each terminal waits its turn or is told to come back.
    HeadlessCopy one(1);
    WaitActive(one);
    Listener two(2, DiscoveryPort);
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<HostProcess>> clients;
    for (int i = 0; i < ChannelTurns::Limits{}.clientsPerUser; ++i) {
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
    QCOMPARE(served + busy, int(clients.size()));
    QVERIFY(served >= 1);
    const qsizetype requests = FreshUpToFence(two, 1, HostAddress(2)).filter(QStringLiteral("10.77.0.11:ipplz")).size();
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

// Users `first` to `last` each keep four places on host 1's service channel taken for
// 20 s, opening another as soon as one goes.
std::vector<std::unique_ptr<HostProcess>> PlacesHeld(unsigned first, unsigned last)
{
    std::vector<std::unique_ptr<HostProcess>> holders;
    for (unsigned uid = first; uid <= last; ++uid) {
        holders.push_back(std::make_unique<HostProcess>());
        const QStringList command = AsUser(uid) + QStringList{Tool("channel_abuse"), "quorvel", "churn", "4", "20"};
        StartOnHost(*holders.back(), 1, command.front(), command.mid(1), QProcess::SeparateChannels);
    }
    return holders;
}

void TestDiscover::placesAreKeptForRoot()
{
    // The service, run by root; four other users keep all their places on it taken,
    // each its share, opening another as soon as one goes. Root still gets a place and
    // its look round; another user is served in a gap, or told in words why not.
    SKIP_UNLESS_ROOT();
    HeadlessCopy service(1, {"--open-channel"});
    WaitActive(service);
    const auto holders = PlacesHeld(5001, 5004);
    // Every other's place taken: a fifth user is refused, and told.
    LookedRound other;
    for (QDeadlineTimer deadline(Deadline(15000)); !deadline.hasExpired();) {
        other = LookRoundFrom(1, {"--wait", "0.5"}, AsUser(5005));
        if (other.status == 2)
            break;
    }
    QCOMPARE(other.status, 2);
    QVERIFY2(other.errors.startsWith(QStringLiteral("quorvel: the running copy could not look round: every place on "
                                                    "this channel is taken, most of them by user id 500")),
             qPrintable(other.errors));
    QVERIFY2(other.errors.endsWith(QStringLiteral("; try again in a moment\n")), qPrintable(other.errors));
    const LookedRound root = LookRoundFrom(1, {"--wait", "0.5"});
    QVERIFY2(root.errors.isEmpty(), qPrintable(root.errors));
    QCOMPARE(Listed(root.out, false), Expected({}, 1));
}

void TestDiscover::aUsersOwnIdsAreThatUser()
{
    // User 5001 holds places from four ids of its own range, as its own namespace would
    // map them; they are 5001's share, and another user is served every time.
    SKIP_UNLESS_ROOT();
    const QString subuid = qEnvironmentVariable("LAN_DIR") + QStringLiteral("/host1.subuid");
    if (!QFile::exists(subuid))
        QSKIP("this machine has no /etc/subuid for the LAN's hosts to have one of their own");
    WriteHostFile(1, "subuid", "5001:200000:65536\n");
    HeadlessCopy service(1, {"--open-channel"});
    WaitActive(service);
    const auto holders = PlacesHeld(200000, 200003);
    for (int round = 0; round < 5; ++round) {
        const LookedRound other = LookRoundFrom(1, {"--wait", "0.5"}, AsUser(5005));
        QVERIFY2(other.errors.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(other.errors)));
    }
}

QTEST_GUILESS_MAIN(TestDiscover)
#include "tst_discover.moc"
