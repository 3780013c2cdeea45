// A raw UDP peer for tests and benchmarks.
//   udptool send ADDRESS PORT [--count N] [--size N] [--broadcast] [--sequence] [PAYLOAD]
//       PAYLOAD takes \r \n \0 \\ and \xHH; --size pads it with 'x' (or cuts it) to N bytes;
//       --sequence puts each datagram's number (0, 1, ...) where PAYLOAD has "#".
//   udptool listen PORT [--destination]
//       prints "SOURCE PAYLOAD" per datagram (payload escaped as above), flushed, until killed;
//       with --destination, "SOURCE DESTINATION PAYLOAD", the address the datagram was sent to.
#include "Ipv4.h"
#include "SocketApi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

std::string Unescape(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'r') out += '\r';
        else if (c == 'n') out += '\n';
        else if (c == '0') out += '\0';
        else if (c == 'x' && i + 2 < text.size() + 1) {
            out += static_cast<char>(std::strtol(std::string(text.substr(i + 1, 2)).c_str(), nullptr, 16));
            i += 2;
        } else out += c;
    }
    return out;
}

std::string Escape(std::string_view bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\\') out += "\\\\";
        else if (c >= 0x20 && c < 0x7f) out += static_cast<char>(c);
        else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

int Usage()
{
    std::fprintf(stderr, "usage: udptool send ADDRESS PORT [--count N] [--size N] [--broadcast] [--sequence] [PAYLOAD]\n"
                         "       udptool listen PORT [--destination]\n");
    return 2;
}

int Send(int argc, char** argv)
{
    if (argc < 4)
        return Usage();
    const auto address = Ipv4::parse(argv[2]);
    if (!address)
        return Usage();
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[3]));
    long count = 1;
    long size = -1;
    bool broadcast = false;
    bool sequence = false;
    std::string payload;
    for (int i = 4; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--count" && i + 1 < argc) count = std::atol(argv[++i]);
        else if (arg == "--size" && i + 1 < argc) size = std::atol(argv[++i]);
        else if (arg == "--broadcast") broadcast = true;
        else if (arg == "--sequence") sequence = true;
        else payload = Unescape(arg);
    }
    if (size >= 0)
        payload.resize(static_cast<std::size_t>(size), 'x');
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    if (broadcast)
        ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    const sockaddr_in to = ToSockaddr(*address, port);
    const std::size_t mark = payload.find('#');
    for (long i = 0; i < count; ++i) {
        std::string numbered = payload;
        if (sequence && mark != std::string::npos)
            numbered.replace(mark, 1, std::to_string(i));
        if (::sendto(s, numbered.data(), numbered.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
            if (errno == ENOBUFS || errno == EAGAIN) { --i; continue; }
            std::perror("sendto");
            return 1;
        }
    }
    return 0;
}

int Listen(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    const bool showDestination = argc > 3 && std::strcmp(argv[3], "--destination") == 0;
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    ::setsockopt(s, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    const sockaddr_in at = ToSockaddr(AnyAddress, static_cast<std::uint16_t>(std::atoi(argv[2])));
    if (::bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        std::perror("bind");
        return 1;
    }
    std::printf("listening\n");
    std::fflush(stdout);
    static char buffer[65536];
    for (;;) {
        sockaddr_in from{};
        iovec data{buffer, sizeof buffer};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const auto n = ::recvmsg(s, &message, 0);
        if (n < 0)
            continue;
        std::string destination;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                destination = Ipv4{ntohl(info.ipi_addr.s_addr)}.toString() + " ";
            }
        }
        std::printf("%s %s%s\n", FromSockaddr(from).toString().c_str(), showDestination ? destination.c_str() : "",
                    Escape(std::string_view(buffer, static_cast<std::size_t>(n))).c_str());
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "send") == 0)
        return Send(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "listen") == 0)
        return Listen(argc, argv);
    return Usage();
}
