/*
 * Builds socket error messages with Windows Sockets numbers and texts on every platform.
 * ThrowLastSocketError reads the system's last error, WsaCodeFromSystemError translates it, and
 * the SocketError constructor joins the number with the text that SocketErrorText finds. The texts
 * sit in an array indexed by distance from its first code, so a lookup is a range check and a
 * subtraction. OneLine is a separate step for output that needs the message without its line
 * break.
 */
#include "net/SocketError.h"

#include "net/SocketApi.h"

#include <array>
#include <cstdio>
#include <utility>

namespace {

constexpr int FirstTableCode = 10004;
// Indexed by code - 10004; empty where Windows Sockets defines no error.
constexpr std::array<const char*, 10066 - FirstTableCode + 1> Texts = {
    "Interrupted system call.", "", "", "", "",                           // 10004-10008
    "Bad file number.", "", "", "",                                       // 10009-10012
    "Access denied.", "Bad address.", "", "", "", "", "", "",             // 10013-10020
    "", "Invalid argument.", "", "Too many open files.",                  // 10021-10024
    "", "", "", "", "", "", "", "", "", "",                               // 10025-10034
    "Operation would block.", "Operation now in progress.",               // 10035-10036
    "Operation already in progress.", "Socket operation on non-socket.",  // 10037-10038
    "Destination address required.", "Message too long.",                 // 10039-10040
    "Protocol wrong type for socket.", "Bad protocol option.",            // 10041-10042
    "Protocol not supported.", "Socket type not supported.",              // 10043-10044
    "Operation not supported on socket.", "Protocol family not supported.", // 10045-10046
    "Address family not supported by protocol family.",                   // 10047
    "Address already in use.", "Cannot assign requested address.",        // 10048-10049
    "Network is down.", "Network is unreachable.",                        // 10050-10051
    "Net dropped connection or reset.", "Software caused connection abort.", // 10052-10053
    "Connection reset by peer.", "No buffer space available.",            // 10054-10055
    "Socket is already connected.", "Socket is not connected.",           // 10056-10057
    "Cannot send or receive after socket is closed.",                     // 10058
    "Too many references, cannot splice.", "Connection timed out.",       // 10059-10060
    "Connection refused.", "Too many levels of symbolic links.",          // 10061-10062
    "File name too long.", "Host is down.", "No route to host.",          // 10063-10065
    "Directory not empty.",                                               // 10066
};

// The code range fixes the array's size. Too many texts would not compile, while too few would
// leave a null at the end, which this catches. It cannot notice two texts that have changed
// places.
static_assert(Texts.back() != nullptr, "one text per code from 10004 to 10066");

std::string FormatMessage(int code)
{
    char head[40];
    // The fixed part takes 15 characters, an int at most 11, the line break two and the
    // terminating zero one: 29 of the 40.
    std::snprintf(head, sizeof head, "Socket Error # %d\r\n", code);
    return head + SocketErrorText(code);
}

} // namespace

SocketError::SocketError(int wsaCode)
    : NetError(FormatMessage(wsaCode))
    , code_(wsaCode)
{
}

std::string SocketErrorText(int wsaCode)
{
    // This number lies far beyond the table's end, so it is answered before the range check.
    if (wsaCode == WsaHostNotFound)
        return "Host not found.";
    if (wsaCode < FirstTableCode || wsaCode >= FirstTableCode + static_cast<int>(Texts.size()))
        return {};
    // 10051 gives index 47, "Network is unreachable."; a gap such as 10005 gives an empty string.
    return Texts[static_cast<std::size_t>(wsaCode - FirstTableCode)];
}

int WsaCodeFromSystemError(int systemError)
{
#ifdef _WIN32
    return systemError;
#else
    static constexpr std::pair<int, int> Map[] = {
        {EINTR, 10004}, {EBADF, 10009}, {EACCES, 10013}, {EPERM, 10013}, {EFAULT, 10014},
        {EINVAL, 10022}, {EMFILE, 10024}, {ENFILE, 10024}, {EWOULDBLOCK, 10035},
        {EINPROGRESS, 10036}, {EALREADY, 10037}, {ENOTSOCK, 10038}, {EDESTADDRREQ, 10039},
        {EMSGSIZE, 10040}, {EPROTOTYPE, 10041}, {ENOPROTOOPT, 10042},
        {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},
        {EPFNOSUPPORT, 10046}, {EAFNOSUPPORT, 10047}, {EADDRINUSE, 10048},
        {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050}, {ENETUNREACH, 10051},
        {ENETRESET, 10052}, {ECONNABORTED, 10053}, {ECONNRESET, 10054}, {ENOBUFS, 10055},
        {EISCONN, 10056}, {ENOTCONN, 10057}, {ESHUTDOWN, 10058}, {ETOOMANYREFS, 10059},
        {ETIMEDOUT, 10060}, {ECONNREFUSED, 10061}, {ELOOP, 10062}, {ENAMETOOLONG, 10063},
        {EHOSTDOWN, 10064}, {EHOSTUNREACH, 10065}, {ENOTEMPTY, 10066},
    };
    // Several system errors may share one number, as EACCES and EPERM share 10013, so the mapping
    // cannot be reversed.
    for (const auto& [system, wsa] : Map)
        if (system == systemError)
            return wsa;
    return systemError; // outside the table: shown with an empty description
#endif
}

void ThrowLastSocketError()
{
    // Call this straight after the failure, since a later system call may replace the stored error
    // number.
    throw SocketError(WsaCodeFromSystemError(LastSocketErrorNumber()));
}

std::string OneLine(std::string message)
{
    // Both strings have two characters and the replacement cannot form a new break, so searching
    // on from the same position is enough.
    for (auto at = message.find("\r\n"); at != std::string::npos; at = message.find("\r\n", at))
        message.replace(at, 2, ": ");
    return message;
}
