// Runs alone in a network namespace with loopback only.
#include "session/ReceiveLoop.h"
#include "thread/StoppableThread.h"
#include "net/UdpServer.h"
#include "loopback.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTest>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Collects what the loop logs and passes on, for the test thread to wait on.
class Recorder : public LogSink {
public:
    // Called from the loop's thread. The line is copied because a view does not keep its text
    // alive after the call.
    void append(QStringView line) override
    {
        std::lock_guard lock(mutex_);
        lines_.append(line.toString());
        changed_.notify_all();
    }
    // Records what the loop passed on, and as what.
    void passedOn(const char* kind, std::string_view payload)
    {
        std::lock_guard lock(mutex_);
        passed_.append(kind + QByteArray(" ") + QByteArray(payload.data(), qsizetype(payload.size())));
    }
    // Waits for a line ending in `marker`; returns what was logged before it.
    QStringList linesBefore(const QString& marker)
    {
        // The condition looks at the last line only, so the marker has to be the last datagram
        // logged, or be sent over and over as in the flood test. The wait lets go of the mutex, or
        // append() could not add the line.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(30),
                          [&] { return !lines_.isEmpty() && lines_.back().endsWith(marker); });
        return lines_.mid(0, lines_.size() - 1);
    }
    QList<QByteArray> passed()
    {
        std::lock_guard lock(mutex_);
        return passed_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    QStringList lines_;
    QList<QByteArray> passed_;
};

// The view does not own the bytes, so the payload has to live until the call that uses the view is
// over.
std::string_view Bytes(const QByteArray& payload) { return {payload.constData(), std::size_t(payload.size())}; }

} // namespace

class TestReceiveLoop : public QObject {
    Q_OBJECT
private slots:
    void datagram_data();
    void datagram();
    void cutDatagramIsSaidOnDebug();
    void stopsWhileFlooded();
};

void TestReceiveLoop::datagram_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("logged"); // the text after "Received: "
    QTest::addColumn<QByteArray>("passed"); // as what the loop passed it on, if it did

    const QByteArray full(8192, 'f');
    QTest::newRow("empty: neither logged nor passed on") << QByteArray() << QStringList() << QByteArray();
    QTest::newRow("one byte") << QByteArray("x") << QStringList{"x"} << QByteArray();
    QTest::newRow("exactly the buffer, whole") << full << QStringList{QString::fromLatin1(full)} << QByteArray();
    QTest::newRow("one byte over: the first 8192") << full + "g" << QStringList{QString::fromLatin1(full)} << QByteArray();
    // The length 8 is spelled out because the constructor would otherwise stop at the zero byte.
    // The log shows "ab", while the keyword behind that byte still makes the datagram a request.
    QTest::newRow("zero byte inside ends the shown text") << QByteArray("ab\0ipplz", 8) << QStringList{"ab"} << QByteArray("request");
    QTest::newRow("CR LF inside starts a new line") << QByteArray("one\r\ntwo") << QStringList{"one\n  two"} << QByteArray();
    QTest::newRow("bytes above 0x7f") << QByteArray("caf\xe9") << QStringList{QString::fromLatin1("caf\xe9")} << QByteArray();
    QTest::newRow("answer") << QByteArray("10.0.0.7:myip") << QStringList{"10.0.0.7:myip"} << QByteArray("answer");
    // The ending ":myip" is enough for an answer; the loop passes it on without a valid address
    // before it.
    QTest::newRow("answer naming no address") << QByteArray("\"<\x01:myip") << QStringList{"\"<\x01:myip"} << QByteArray("answer");
    QTest::newRow("myip without its colon") << QByteArray("10.0.0.7myip") << QStringList{"10.0.0.7myip"} << QByteArray();
    QTest::newRow("answer holding the keyword is a request") << QByteArray("10.0.0.7:myip ipplz") << QStringList{"10.0.0.7:myip ipplz"} << QByteArray("request");
    QTest::newRow("keyword in capitals") << QByteArray("IPPLZ") << QStringList{"IPPLZ"} << QByteArray();
    QTest::newRow("keyword inside other text") << QByteArray("xyzipplzxyz") << QStringList{"xyzipplzxyz"} << QByteArray("request");
    QTest::newRow("request") << QByteArray("10.0.0.5:ipplz") << QStringList{"10.0.0.5:ipplz"} << QByteArray("request");
}

void TestReceiveLoop::datagram()
{
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, logged);
    QFETCH(QByteArray, passed);

    UdpServer server;
    // Comes before anything is sent, as a datagram to a port that nobody has bound is lost.
    server.activate(AnyAddress, DiscoveryPort);
    Recorder recorder;
    // The flag, the server and the recorder are declared before the thread object whose lambdas
    // refer to them, so they outlive it, also when a failed check returns early.
    std::atomic<bool> stopping{false};
    StoppableThread loop(
        [&] {
            ReceiveLoop(
                server, recorder, [&](std::string_view p, Ipv4) { recorder.passedOn("request", p); },
                [&](std::string_view p, Ipv4) { recorder.passedOn("answer", p); }, stopping);
        },
        [&] {
            // The flag is set before the wake: a loop woken while it is still false could go back
            // to waiting, with nothing more to wake it.
            stopping = true;
            server.wake();
        });

    SendRaw(Bytes(payload));
    // Sent second, so once it is logged the loop is done with the payload, even with the empty
    // one, which logs no line. It holds no keyword and so adds nothing to passed().
    SendRaw("end of case");
    const QStringList lines = recorder.linesBefore(QStringLiteral("end of case"));
    loop.stop();

    const QRegularExpression& prefix = ReceivedPrefix();
    QStringList shown;
    for (const QString& line : lines) {
        // Cut to 60 characters, as a failure could otherwise print more than 8192.
        QVERIFY2(prefix.match(line).hasMatch(), qPrintable(line.left(60)));
        shown.append(QString(line).remove(prefix));
    }
    QCOMPARE(shown, logged);
    QCOMPARE(recorder.passed(), passed.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{passed + ' ' + payload.left(8192)});
}

void TestReceiveLoop::cutDatagramIsSaidOnDebug()
{
    QLoggingCategory::setFilterRules(QStringLiteral("quorvel.net.debug=true"));
    // Has to be set up before the message is written; Qt Test then fails the test if it does not
    // come. The filter rule above switches the debug category on for it.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^a datagram from 127\\.0\\.0\\.1 was longer than 8192 bytes")));
    UdpServer server;
    server.activate(AnyAddress, DiscoveryPort);
    Recorder recorder;
    std::atomic<bool> stopping{false};
    StoppableThread loop([&] { ReceiveLoop(server, recorder, {}, {}, stopping); },
                         [&] {
                             stopping = true;
                             server.wake();
                         });
    // Longer than the buffer of 8192 bytes but still within what one UDP datagram can carry.
    // Neither this nor the marker holds a keyword, so the loop can do without handlers.
    SendRaw(Bytes(QByteArray(9000, 'c')));
    SendRaw("end of case");
    recorder.linesBefore(QStringLiteral("end of case"));
    loop.stop();
    // Back to the default rules, or the tests after this one would run with the debug category on.
    QLoggingCategory::setFilterRules(QString());
}

void TestReceiveLoop::stopsWhileFlooded()
{
    UdpServer server;
    server.activate(AnyAddress, DiscoveryPort);
    Recorder recorder;
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        UdpSocket sender;
        while (flooding)
            SendRaw(sender, "flood");
    });
    std::atomic<bool> stopping{false};
    StoppableThread loop([&] { ReceiveLoop(server, recorder, {}, {}, stopping); },
                         [&] {
                             stopping = true;
                             server.wake();
                         });
    // One line shows that the loop is at work in the flood. The stop has to come while the sender
    // is still busy; with flooding cleared first, the queue could run dry and the test would prove
    // little.
    recorder.linesBefore(QStringLiteral("flood"));
    loop.stop(); // a hang here is caught by the test's time-out
    // Cleared before the join, or the sender would not end. The join itself is needed because
    // destroying a std::thread that is still joinable ends the program.
    flooding = false;
    flood.join();
}

QTEST_APPLESS_MAIN(TestReceiveLoop)
#include "tst_receiveloop.moc"
