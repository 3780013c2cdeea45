#pragma once
// The few places where Winsock and POSIX sockets differ, kept out of the endpoints.

#include "net/NativeSocket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include <type_traits>

static_assert(std::is_same_v<NativeSocket, SOCKET>);
using SocketLength = int;
inline constexpr NativeSocket InvalidNativeSocket = INVALID_SOCKET;
inline int LastSocketErrorNumber() { return WSAGetLastError(); }
inline void CloseNativeSocket(NativeSocket s) { closesocket(s); }
// Winsock must be started, once per process, before any socket or host-name call.
void StartSockets();
#else
#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using SocketLength = socklen_t;
inline constexpr NativeSocket InvalidNativeSocket = -1;
inline int LastSocketErrorNumber() { return errno; }
inline void CloseNativeSocket(NativeSocket s) { ::close(s); }
inline void StartSockets() {}
#endif

#include "net/Ipv4.h"

#include <cstdint>

inline sockaddr_in ToSockaddr(Ipv4 address, std::uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address.value);
    return sa;
}

inline Ipv4 FromSockaddr(const sockaddr_in& sa) { return Ipv4{ntohl(sa.sin_addr.s_addr)}; }
