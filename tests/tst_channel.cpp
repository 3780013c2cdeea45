// The channel a terminal asks a running copy through, on real local sockets, on host 1
// of a LAN: each of its limits (places, the request line, the time to ask, one look
// round at a time), a look round that fails, and a stop with conversations open.
#include "channel/ChannelProtocol.h"
#include "channel/ChannelServer.h"
#include "deadlines.h"
#include "session/DiscoverySession.h"
#include "log/LogSink.h"

#include <QLocalSocket>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds Never = std::chrono::hours(1);

// The lines the copy logs, to count the requests it sent.
class RecordedLog : public LogSink {
public:
    void append(QStringView line) override
    {
        const std::lock_guard lock(mutex_);
        lines_.append(line.toString());
    }
    qsizetype requests() const
    {
        const std::lock_guard lock(mutex_);
        return lines_.filter(QStringLiteral(":ipplz")).size();
    }

private:
    mutable std::mutex mutex_;
    QStringList lines_;
};

// A copy on this host: its session, receiving, and its channel, with `limits`.
class Copy {
public:
    explicit Copy(ChannelServer::Limits limits)
    {
        session_.open();
        session_.startReceiving(log_);
        channel_ = std::make_unique<ChannelServer>(session_, address(), limits);
    }
    static ChannelAddress address() { return {QStringLiteral("quorvel-test-channel"), false}; }
    DiscoverySession& session() { return session_; }
    const RecordedLog& log() const { return log_; }
    bool offered() const { return channel_->offered(); }
    void stopChannel() { channel_.reset(); }

private:
    RecordedLog log_; // outlives the receive loop
    DiscoverySession session_;
    std::unique_ptr<ChannelServer> channel_;
};

// One terminal on the copy's channel, as the test drives it.
class Terminal {
public:
    Terminal()
    {
        socket_.setSocketOptions(SocketOptions());
        socket_.connectToServer(Copy::address().name);
        connected_ = socket_.waitForConnected(Deadline(5000));
    }
    bool connected() const { return connected_; }
    bool open() const { return socket_.state() == QLocalSocket::ConnectedState; }
    void send(const QByteArray& bytes)
    {
        socket_.write(bytes);
        socket_.waitForBytesWritten(Deadline(5000));
    }
    // What the copy says until it ends the conversation; the deadline only ends a wait
    // for what does not come.
    QByteArray untilClosed()
    {
        QByteArray reply;
        const QDeadlineTimer deadline(Deadline(30000));
        while (socket_.state() == QLocalSocket::ConnectedState && !deadline.hasExpired()) {
            socket_.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
            reply += socket_.readAll();
        }
        return reply + socket_.readAll();
    }
    // Asks to look round for 100 ms and returns the whole reply.
    QByteArray ask()
    {
        send(channel::DiscoverRequest(100ms));
        return untilClosed();
    }

private:
    QLocalSocket socket_;
    bool connected_ = false;
};

// Whether the session sees an interface that hears broadcasts.
bool CanBroadcast(DiscoverySession& session)
{
    const auto host = session.addresses();
    return std::any_of(host->interfaces.begin(), host->interfaces.end(),
                       [](const InterfaceAddress& i) { return i.carriesBroadcasts(); });
}

// Through the shell, not QProcess: its start in a process that runs threads is more than
// ThreadSanitizer lets a forked child do.
void SetEth0(const char* state)
{
    QCOMPARE(std::system(qPrintable(QStringLiteral("ip link set eth0 %1").arg(QLatin1String(state)))), 0);
}

} // namespace

class TestChannel : public QObject {
    Q_OBJECT
private slots:
    void placesOfOneUser();
    void aTerminalOfAnotherVersionIsToldWhatToDo_data();
    void aTerminalOfAnotherVersionIsToldWhatToDo();
    void requestLineIsBounded();
    void timeToAskIsBounded();
    void oneLookRoundAtATime();
    void waitingTerminalsAreServedInTurn();
    void failedLookRoundIsNoTurn();
    void stopsWithConversationsOpen();
};

void TestChannel::placesOfOneUser()
{
    ChannelServer::Limits limits;
    limits.clientGrace = Never; // nobody is let go for being slow: only the places count
    Copy copy(limits);
    QVERIFY(copy.offered());
    std::vector<std::unique_ptr<Terminal>> held;
    for (int i = 0; i < limits.turns.clientsPerUser; ++i) {
        held.push_back(std::make_unique<Terminal>());
        QVERIFY(held.back()->connected());
    }
    Terminal extra;
    QVERIFY(extra.connected()); // the system takes it; the copy then lets it go, saying why
    QCOMPARE(extra.untilClosed(), QByteArray("error every place on this channel is taken, most of them by user id ") +
                                      QByteArray::number(::geteuid()) + "; try again in a moment\n");
    QVERIFY2(!extra.open(), "a user's terminal past its places was kept");
    for (const auto& terminal : held)
        QVERIFY(terminal->open());

    // A place given back is another terminal's, once the copy has seen it go.
    held.pop_back();
    QByteArray reply;
    QTRY_VERIFY_WITH_TIMEOUT((reply = Terminal().ask()).endsWith("end\n"), Deadline(10000));
}

void TestChannel::aTerminalOfAnotherVersionIsToldWhatToDo_data()
{
    // A request as a terminal of another version writes it, and the copy's one line.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("version 1, before versions") << QByteArray("discover 100\n")
                                                << "error " + channel::OtherVersionText(1) + '\n';
    QTest::newRow("an earlier version") << QByteArray("discover 100 v2\n")
                                        << "error " + channel::OtherVersionText(2) + '\n';
    QTest::newRow("a later version") << QByteArray("discover 100 v4\n")
                                     << "error " + channel::OtherVersionText(4) + '\n';
}

void TestChannel::aTerminalOfAnotherVersionIsToldWhatToDo()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    Copy copy{ChannelServer::Limits{}};
    Terminal terminal;
    QVERIFY(terminal.connected());
    terminal.send(request);
    QCOMPARE(terminal.untilClosed(), reply);
}

void TestChannel::requestLineIsBounded()
{
    ChannelServer::Limits limits;
    limits.clientGrace = Never;
    Copy copy(limits);
    Terminal terminal;
    QVERIFY(terminal.connected());
    terminal.send(QByteArray(64 * 1024, 'g'));
    QCOMPARE(terminal.untilClosed(), QByteArray("error not a request: discover MS vN expected\n"));
}

void TestChannel::timeToAskIsBounded()
{
    ChannelServer::Limits limits;
    limits.clientGrace = 200ms;
    Copy copy(limits);
    Terminal silent;
    QVERIFY(silent.connected());
    QCOMPARE(silent.untilClosed(), QByteArray());
    QVERIFY2(!silent.open(), "a terminal that never asked was kept");
}

void TestChannel::oneLookRoundAtATime()
{
    // However many ask, the copy looks round once a spacing: here, once in the test.
    ChannelServer::Limits limits;
    limits.turns.spacing = Never;
    limits.turnWait = 300ms;
    Copy copy(limits);
    QVERIFY(Terminal().ask().endsWith("end\n"));
    QCOMPARE(Terminal().ask(), QByteArray("busy 1000\n"));
    QCOMPARE(copy.log().requests(), 1);
}

void TestChannel::waitingTerminalsAreServedInTurn()
{
    // Terminals that ask at once are each served in turn, none told "busy".
    ChannelServer::Limits limits;
    limits.turns.spacing = 100ms;
    limits.turnWait = Never;
    Copy copy(limits);
    std::vector<std::unique_ptr<Terminal>> terminals;
    for (int i = 0; i < 3; ++i) {
        terminals.push_back(std::make_unique<Terminal>());
        terminals.back()->send(channel::DiscoverRequest(100ms));
    }
    for (const auto& terminal : terminals)
        QVERIFY(terminal->untilClosed().endsWith("end\n"));
    QTRY_COMPARE_SCALED(copy.log().requests(), 3, 5000);
}

void TestChannel::failedLookRoundIsNoTurn()
{
    ChannelServer::Limits limits;
    limits.turns.spacing = Never;
    limits.turnWait = 300ms;
    Copy copy(limits);
    SetEth0("down");
    struct Restore {
        ~Restore() { [[maybe_unused]] const int status = std::system("ip link set eth0 up"); }
    } restore;
    QTRY_VERIFY_SCALED(!CanBroadcast(copy.session()), 10000);
    const QByteArray failed = Terminal().ask();
    QVERIFY2(failed.startsWith("error Socket Error # 10051"), failed.constData());

    SetEth0("up");
    QTRY_VERIFY_SCALED(CanBroadcast(copy.session()), 10000);
    const QByteArray served = Terminal().ask();
    QVERIFY2(served.endsWith("end\n"), served.constData());
}

void TestChannel::stopsWithConversationsOpen()
{
    // Stopped while one terminal is served, two wait their turn and one has not asked:
    // every conversation ends, and gives back what it held, before the channel's state.
    ChannelServer::Limits limits;
    limits.turns.spacing = Never;
    limits.clientGrace = Never;
    limits.turnWait = Never;
    Copy copy(limits);
    Terminal looking, waiting1, waiting2, idle;
    looking.send(channel::DiscoverRequest(60000ms));
    QTRY_COMPARE_SCALED(copy.log().requests(), 1, 5000);
    waiting1.send(channel::DiscoverRequest(100ms));
    waiting2.send(channel::DiscoverRequest(100ms));
    copy.stopChannel();
    for (Terminal* terminal : {&looking, &waiting1, &waiting2, &idle}) {
        terminal->untilClosed();
        QVERIFY(!terminal->open());
    }
}

QTEST_GUILESS_MAIN(TestChannel)
#include "tst_channel.moc"
