// The socket layer on Windows, without Qt, so that it can be built and run under Wine in
// a minute on any machine: bind and read back, the port in use, no route, datagram
// sizes, waking a blocked reader, the interfaces. Prints each check; exits 1 if any failed.
#include "net/Interfaces.h"
#include "net/SocketApi.h"
#include "net/SocketError.h"
#include "net/UdpClient.h"
#include "net/UdpServer.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <string>

namespace {

// The server in main holds this port to the end, so the datagram checks bind Port + 1 instead.
constexpr std::uint16_t Port = 34567;
int failures = 0;

void Check(bool ok, const char* what, const std::string& detail = {})
{
    std::printf("%s: %s%s%s\n", ok ? "ok" : "FAILED", what, detail.empty() ? "" : " - ", detail.c_str());
    if (!ok)
        ++failures;
}

// A call that does not throw gives "(no failure)", which matches none of the expected messages, so
// the check fails and its printed detail says why.
template <typename F>
std::string MessageOf(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no failure)";
}

} // namespace

int main()
{
    UdpServer server;
    server.activate(AnyAddress, Port);
    Check(server.boundAddress() == AnyAddress && server.boundPort() == Port, "bind 0.0.0.0:34567 and read it back");

    UdpServer second;
    // This can only fail as expected while the first server still holds the port.
    const std::string inUse = MessageOf([&] { second.activate(AnyAddress, Port); });
    Check(inUse == "Could not bind socket. Address and port are already in use.", "second bind", inUse);

    UdpClient client;
    client.activate();
    Check(!client.broadcastPermitted(), "sender starts without broadcast permission");
    const UdpClient::Broadcast broadcast{":ipplz", {}};
    // The text is compared whole, so the check needs a machine with no route but loopback; 10051
    // is Winsock's WSAENETUNREACH.
    const std::string noRoute = MessageOf([&] { client.broadcastEach({&broadcast, 1}, Port); });
    Check(noRoute == "Socket Error # 10051\r\nNetwork is unreachable.", "broadcast with loopback only", noRoute);
    Check(!client.broadcastPermitted(), "permission off again after the failed broadcast");

    // The sizes sit around the 8192 bytes a read keeps: 8192 arrives whole, 8193 is cut to 8192,
    // and 65507 is the most UDP over IPv4 carries (65535 - 20 - 8).
    for (const std::size_t size : {std::size_t{0}, std::size_t{8192}, std::size_t{8193}, std::size_t{65507}}) {
        UdpServer listener;
        listener.activate(LoopbackAddress, Port + 1);
        UdpSocket sender;
        const std::string payload(size, 'q');
        const sockaddr_in to = ToSockaddr(LoopbackAddress, Port + 1);
        ::sendto(sender.native(), payload.data(), static_cast<int>(payload.size()), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to);
        ReceiveBatch batch;
        listener.receive(batch);
        // An empty batch becomes 99999, a size no datagram has, so it cannot pass for the datagram
        // of 0 bytes.
        const std::size_t read = batch.datagrams().empty() ? 99999 : batch.datagrams()[0].payload.size();
        Check(read == (size < 8192 ? size : 8192), ("datagram of " + std::to_string(size) + " bytes").c_str(),
              "read " + std::to_string(read));
    }

    // The future's destructor waits for this task, and it runs before that of the server declared
    // above, so the reader never outlives its socket.
    auto reader = std::async(std::launch::async, [&] {
        ReceiveBatch batch;
        server.receive(batch);
    });
    // Still waiting after 100 ms shows that the reader was blocked; without this, a receive that
    // returned at once would pass as woken.
    const bool blocked = reader.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout;
    server.wake();
    Check(blocked && reader.wait_for(std::chrono::seconds(10)) == std::future_status::ready, "wake releases the reader");

    bool loopback = false;
    for (const InterfaceAddress& i : UpInterfaceAddresses())
        loopback = loopback || (i.loopback && i.address == LoopbackAddress);
    Check(loopback, "the interfaces include loopback");

    return failures == 0 ? 0 : 1;
}
