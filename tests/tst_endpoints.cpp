// Runs alone in a network namespace with loopback only.
#include "net/SocketError.h"
#include "net/UdpClient.h"
#include "net/UdpServer.h"
#include "loopback.h"

#include <QTest>

#include <future>
#include <set>
#include <thread>

namespace {


// Reads the exception's text as UTF-8, so that it compares with a QString and prints legibly when
// a check fails.
QString Message(const std::exception& e) { return QString::fromUtf8(e.what()); }

} // namespace

// A test data column needs a type the metatype system knows. The macro has to stand outside any
// namespace and ahead of the first use in addColumn and QFETCH.
Q_DECLARE_METATYPE(std::vector<UdpClient::Broadcast>)

class TestEndpoints : public QObject {
    Q_OBJECT
private slots:
    void errorMessages_data();
    void errorMessages();
    void listenerBindsAndReadsBack();
    void secondListenerCannotBind();
    void clientStartsWithoutBroadcast();
    void permissionIsOffAfterEveryBroadcast_data();
    void permissionIsOffAfterEveryBroadcast();
    void datagramSizes_data();
    void datagramSizes();
    void oversizedSendIsRefused();
    void wakeReleasesBlockedReader();
    void twoThreadsShareTheSender();
};

void TestEndpoints::errorMessages_data()
{
    QTest::addColumn<int>("systemError"); // as the system's sockets report it
    QTest::addColumn<QString>("message");
#ifdef _WIN32
// Each row names both codes and the preprocessor keeps one, so the name dropped need not exist on
// the platform being built.
#define SYSTEM_ERROR(posix, winsock) winsock
#else
#define SYSTEM_ERROR(posix, winsock) posix
#endif
    QTest::newRow("address in use") << SYSTEM_ERROR(EADDRINUSE, WSAEADDRINUSE) << "Socket Error # 10048\r\nAddress already in use.";
    QTest::newRow("network unreachable") << SYSTEM_ERROR(ENETUNREACH, WSAENETUNREACH) << "Socket Error # 10051\r\nNetwork is unreachable.";
    QTest::newRow("host unreachable") << SYSTEM_ERROR(EHOSTUNREACH, WSAEHOSTUNREACH) << "Socket Error # 10065\r\nNo route to host.";
    // EPERM takes the code and text of WSAEACCES, so a refused permission reads the same on either
    // system.
    QTest::newRow("permission reads as access") << SYSTEM_ERROR(EPERM, WSAEACCES) << "Socket Error # 10013\r\nAccess denied.";
    QTest::newRow("message too long") << SYSTEM_ERROR(EMSGSIZE, WSAEMSGSIZE) << "Socket Error # 10040\r\nMessage too long.";
    // A code without a counterpart passes through with its number unchanged (ENOENT is 2) and no
    // text, but the line break after the number stays.
    QTest::newRow("no Winsock counterpart") << SYSTEM_ERROR(ENOENT, 2) << "Socket Error # 2\r\n";
#undef SYSTEM_ERROR
}

void TestEndpoints::errorMessages()
{
    QFETCH(int, systemError);
    QFETCH(QString, message);
    // Two steps are tested as one: the system's code becomes a Winsock number, then the number
    // becomes the text. On Linux ENETUNREACH turns into 10051 and gives "Network is unreachable."
    QCOMPARE(Message(SocketError(WsaCodeFromSystemError(systemError))), message);
}

void TestEndpoints::listenerBindsAndReadsBack()
{
    UdpServer server;
    server.activate(AnyAddress, DiscoveryPort);
    QCOMPARE(QString::fromStdString(server.boundAddress().toString()), QStringLiteral("0.0.0.0"));
    QCOMPARE(server.boundPort(), DiscoveryPort);
}

void TestEndpoints::secondListenerCannotBind()
{
    UdpServer first;
    first.activate(AnyAddress, DiscoveryPort);
    UdpServer second;
    try {
        // The first server still holds the port here, which is what makes this bind fail. The
        // message is the endpoint's own, not a "Socket Error #" text.
        second.activate(AnyAddress, DiscoveryPort);
        QFAIL("the second bind succeeded");
    } catch (const NetError& e) {
        QCOMPARE(Message(e), QStringLiteral("Could not bind socket. Address and port are already in use."));
    }
    // A failed activate leaves the server inactive, not half open.
    QVERIFY(!second.active());
}

void TestEndpoints::clientStartsWithoutBroadcast()
{
    UdpClient client;
    client.activate();
    QVERIFY(!client.broadcastPermitted());
}

void TestEndpoints::permissionIsOffAfterEveryBroadcast_data()
{
    // Loopback carries the limited broadcast only where an interface is named for it.
    const InterfaceAddress loopback{.address = LoopbackAddress, .netmask = Ipv4::fromOctets(255, 0, 0, 0), .loopback = true,
                                    .index = 1, .broadcast = false, .running = true};
    const InterfaceAddress missing{.address = LoopbackAddress, .netmask = Ipv4::fromOctets(255, 0, 0, 0), .loopback = false,
                                   .index = 9999, .broadcast = true, .running = true};
    QTest::addColumn<std::vector<UdpClient::Broadcast>>("broadcasts");
    QTest::addColumn<bool>("fails");
    QTest::newRow("no route") << std::vector<UdpClient::Broadcast>{{":ipplz", {}}} << true;
    if constexpr (CanSendViaInterface) {
        QTest::newRow("sent") << std::vector<UdpClient::Broadcast>{{"127.0.0.1:ipplz", loopback}} << false;
        QTest::newRow("one of two sent") << std::vector<UdpClient::Broadcast>{{"127.0.0.1:ipplz", loopback},
                                                                                 {":ipplz", missing}} << false;
        QTest::newRow("every one failed") << std::vector<UdpClient::Broadcast>{{":ipplz", missing}} << true;
    }
}

void TestEndpoints::permissionIsOffAfterEveryBroadcast()
{
    QFETCH(std::vector<UdpClient::Broadcast>, broadcasts);
    QFETCH(bool, fails);
    UdpClient client;
    client.activate();
    bool failed = false;
    try {
        // It throws only when none of the broadcasts went out. The exception is noted instead of
        // ending the test, so the check on the permission below runs after failure as well as
        // success.
        client.broadcastEach(broadcasts, DiscoveryPort);
    } catch (const NetError&) {
        failed = true;
    }
    QCOMPARE(failed, fails);
    // Left on, it would let a later answer leave as a broadcast.
    QVERIFY(!client.broadcastPermitted());
}

// The reader keeps at most 8192 bytes of a datagram and marks a longer one as truncated: 8193
// loses one byte, while exactly 8192 is still whole.
void TestEndpoints::datagramSizes_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("read");
    QTest::addColumn<bool>("truncated");
    QTest::newRow("empty") << 0 << 0 << false;
    QTest::newRow("one byte") << 1 << 1 << false;
    QTest::newRow("buffer size") << 8192 << 8192 << false;
    QTest::newRow("one past the buffer") << 8193 << 8192 << true;
    QTest::newRow("largest UDP payload") << 65507 << 8192 << true;
}

void TestEndpoints::datagramSizes()
{
    QFETCH(int, size);
    QFETCH(int, read);
    QFETCH(bool, truncated);

    UdpServer server;
    server.activate(LoopbackAddress, DiscoveryPort);
    UdpSocket sender; // bypasses the endpoint's own size limit
    std::string payload(std::size_t(size), 'x');
    // The repeating alphabet makes content that is shifted or out of order show up, which a run of
    // one letter would hide.
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = char('a' + i % 26);
    // The whole datagram has to leave, or the cut seen below could be the sender's doing and not
    // the reader's.
    QCOMPARE(SendRaw(sender, payload), (long long)size);

    ReceiveBatch batch;
    server.receive(batch);
    // An empty datagram counts as one received, with a payload of length zero.
    QCOMPARE(batch.datagrams().size(), std::size_t(1));
    const Datagram& d = batch.datagrams()[0];
    QCOMPARE(int(d.payload.size()), read);
    QCOMPARE(d.truncated, truncated);
    QVERIFY(d.payload == std::string_view(payload).substr(0, std::size_t(read)));
    QVERIFY(d.source.isLoopback());
}

void TestEndpoints::oversizedSendIsRefused()
{
    UdpClient client;
    client.activate();
    try {
        // One byte over the limit is enough for the client to refuse with its own message.
        client.send(std::string(8193, 'x'), LoopbackAddress, DiscoveryPort);
        QFAIL("an oversized datagram was sent");
    } catch (const NetError& e) {
        QCOMPARE(Message(e), QStringLiteral("Package Size Too Big."));
    }
}

void TestEndpoints::wakeReleasesBlockedReader()
{
    UdpServer server;
    server.activate(AnyAddress, DiscoveryPort);
    // The future is declared after the server and so destroyed first; its destructor waits for the
    // task, which keeps the server alive while the reader uses it.
    auto reader = std::async(std::launch::async, [&] {
        ReceiveBatch batch;
        server.receive(batch);
    });
    // A timeout is the wanted result: nothing was sent, so the reader must still be blocked when
    // wake is called.
    QVERIFY(reader.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout);
    server.wake();
    QVERIFY(reader.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
}

void TestEndpoints::twoThreadsShareTheSender()
{
    UdpServer server;
    server.activate(LoopbackAddress, DiscoveryPort);
    UdpClient client;
    client.activate();
    constexpr int PerThread = 500;
    // The tag keeps the payloads of the two threads apart, "a0" to "a499" and "b0" to "b499", so
    // all 1000 are distinct.
    auto sendAll = [&](char tag) {
        for (int i = 0; i < PerThread; ++i)
            client.send(tag + std::to_string(i), LoopbackAddress, DiscoveryPort);
    };
    std::thread a(sendAll, 'a');
    std::thread b(sendAll, 'b');
    a.join();
    b.join();

    std::set<std::string> seen;
    ReceiveBatch batch;
    // One receive may bring several datagrams, so the loop counts distinct payloads, not calls.
    while (seen.size() < 2 * PerThread) {
        server.receive(batch);
        for (const Datagram& d : batch.datagrams())
            seen.emplace(d.payload);
    }
    // The last batch can take the set past 1000 if a payload arrived garbled or mixed, and this
    // catches it.
    QCOMPARE(seen.size(), std::size_t(2 * PerThread));
}

QTEST_APPLESS_MAIN(TestEndpoints)
#include "tst_endpoints.moc"
