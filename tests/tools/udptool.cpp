// A raw UDP peer for tests and benchmarks.
//   udptool send ADDRESS PORT [--count N] [--size N] [--broadcast] [--sequence] [--sources FIRST] [PAYLOAD]
//       PAYLOAD takes \r \n \0 \\ and \xHH; --size pads it with 'x' (or cuts it) to N bytes;
//       --sequence puts each datagram's number (0, 1, ...) where PAYLOAD has "#";
//       --sources sends datagram i from address FIRST + i, whether the host has it or not.
//   udptool listen PORT [--destination]
//       prints "SOURCE PAYLOAD" per datagram (payload escaped as above), flushed, until killed;
//       with --destination, "SOURCE DESTINATION PAYLOAD", the address the datagram was sent to.
//   udptool dns PORT ANSWERS
//       a name server for A and PTR queries: ANSWERS, read at every query, holds lines
//       "PREFIX ADDRESS", "PREFIX ptr=NAME" (a reverse name, \xHH escapes taken) or "PREFIX -"
//       (no answer at all, as a hung server), any answer after "after=MS," sent that late; the first whose PREFIX starts the name, in any
//       case, gives the answer; other names are not found. Prints "query NAME" per query,
//       flushed.
#include "net/Ipv4.h"
#include "net/SocketApi.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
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
    std::fprintf(stderr, "usage: udptool send ADDRESS PORT [--count N] [--size N] [--broadcast] [--sequence] [--sources FIRST] [PAYLOAD]\n"
                         "       udptool listen PORT [--destination]\n"
                         "       udptool dns PORT ANSWERS\n");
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
    std::optional<Ipv4> sources;
    std::string payload;
    for (int i = 4; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--count" && i + 1 < argc) count = std::atol(argv[++i]);
        else if (arg == "--size" && i + 1 < argc) size = std::atol(argv[++i]);
        else if (arg == "--broadcast") broadcast = true;
        else if (arg == "--sequence") sequence = true;
        else if (arg == "--sources" && i + 1 < argc) sources = Ipv4::parse(argv[++i]);
        else payload = Unescape(arg);
    }
    if (size >= 0)
        payload.resize(static_cast<std::size_t>(size), 'x');
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    if (broadcast)
        ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    const sockaddr_in to = ToSockaddr(*address, port);
    if (sources) {
        // One socket a source, each bound where the host has no address (needs the
        // namespace's own CAP_NET_ADMIN).
        for (long i = 0; i < count; ++i) {
            const int from = ::socket(AF_INET, SOCK_DGRAM, 0);
            const sockaddr_in at = ToSockaddr(Ipv4{sources->value + std::uint32_t(i)}, 0);
            if (::setsockopt(from, SOL_IP, IP_TRANSPARENT, &on, sizeof on) != 0 ||
                ::bind(from, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
                ::sendto(from, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
                std::perror("a datagram from a source of its own");
                return 1;
            }
            ::close(from);
        }
        return 0;
    }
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

// A socket bound to PORT on every address, or -1 (said on standard error); prints
// "listening" once it is.
int ListeningSocket(const char* port, bool destinations)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    if (destinations)
        ::setsockopt(s, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    const sockaddr_in at = ToSockaddr(AnyAddress, static_cast<std::uint16_t>(std::atoi(port)));
    if (::bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        std::perror("bind");
        return -1;
    }
    std::printf("listening\n");
    std::fflush(stdout);
    return s;
}

int Listen(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    const bool showDestination = argc > 3 && std::strcmp(argv[3], "--destination") == 0;
    const int s = ListeningSocket(argv[2], true);
    if (s < 0)
        return 1;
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

// The answer ANSWERS gives for `name`: an address, "-" for none at all, or empty: not found.
std::string AnswerFor(const char* file, std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    std::ifstream answers(file);
    std::string prefix, answer;
    while (answers >> prefix >> answer)
        if (name.starts_with(prefix))
            return answer;
    return {};
}

int NameServer(int argc, char** argv)
{
    if (argc < 4)
        return Usage();
    const int s = ListeningSocket(argv[2], false);
    if (s < 0)
        return 1;
    unsigned char query[512];
    for (;;) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const auto n = ::recvfrom(s, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 17)
            continue;
        // The question: labels from byte 12, then its type and class.
        std::string name;
        std::size_t at = 12;
        while (at < std::size_t(n) && query[at] != 0 && at + query[at] < std::size_t(n)) {
            if (!name.empty())
                name += '.';
            name.append(reinterpret_cast<const char*>(query + at + 1), query[at]);
            at += query[at] + 1u;
        }
        const std::size_t questionEnd = at + 5;
        if (questionEnd > std::size_t(n))
            continue;
        const bool typeA = query[at + 1] == 0 && query[at + 2] == 1;
        const bool typePtr = query[at + 1] == 0 && query[at + 2] == 12;
        std::printf("query %s\n", name.c_str());
        std::fflush(stdout);
        std::string answer = AnswerFor(argv[3], name);
        if (answer.starts_with("after=")) {
            const std::size_t comma = answer.find(',');
            ::usleep(static_cast<useconds_t>(std::atol(answer.c_str() + 6)) * 1000);
            answer.erase(0, comma == std::string::npos ? answer.size() : comma + 1);
        }
        if (answer == "-")
            continue;
        const auto address = Ipv4::parse(answer);
        const bool reverse = answer.starts_with("ptr=");
        std::string reply(reinterpret_cast<const char*>(query), questionEnd);
        reply[2] = char(0x81);
        reply[3] = char(address || reverse ? 0x80 : 0x83); // found, or no such name
        reply[6] = 0;
        reply[7] = char((address && typeA) || (reverse && typePtr) ? 1 : 0);
        std::fill(reply.begin() + 8, reply.begin() + 12, '\0');
        if (address && typeA) {
            const unsigned char record[] = {0xc0, 0x0c, 0, 1, 0, 1, 0, 0, 0, 1, 0, 4,
                                            static_cast<unsigned char>(address->value >> 24),
                                            static_cast<unsigned char>(address->value >> 16),
                                            static_cast<unsigned char>(address->value >> 8),
                                            static_cast<unsigned char>(address->value)};
            reply.append(reinterpret_cast<const char*>(record), sizeof record);
        }
        if (reverse && typePtr) {
            // The name as labels; a label longer than DNS allows is cut to 63 bytes.
            std::string labels;
            const std::string name = Unescape(answer.substr(4));
            for (std::size_t from = 0; from <= name.size();) {
                std::size_t dot = name.find('.', from);
                if (dot == std::string::npos)
                    dot = name.size();
                const std::string label = name.substr(from, std::min<std::size_t>(dot - from, 63));
                if (!label.empty())
                    labels += char(label.size()) + label;
                from = dot + 1;
            }
            labels += '\0';
            const unsigned char head[] = {0xc0, 0x0c, 0, 12, 0, 1, 0, 0, 0, 1,
                                          static_cast<unsigned char>(labels.size() >> 8),
                                          static_cast<unsigned char>(labels.size())};
            reply.append(reinterpret_cast<const char*>(head), sizeof head);
            reply += labels;
        }
        ::sendto(s, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from), length);
    }
}

} // namespace


int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "send") == 0)
        return Send(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "listen") == 0)
        return Listen(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "dns") == 0)
        return NameServer(argc, argv);
    return Usage();
}
