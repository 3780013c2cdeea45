#pragma once

#include <stdexcept>
#include <string>

// Failure of a network operation, carrying the text the user is shown.
class NetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure reported by the sockets API, numbered as Windows Sockets numbers it so
// that the message reads the same on every system.
class SocketError : public NetError {
public:
    explicit SocketError(int wsaCode);
    int code() const noexcept { return code_; }

private:
    int code_;
};

inline constexpr const char* CouldNotBindMessage = "Could not bind socket. Address and port are already in use.";
inline constexpr const char* CannotAllocateMessage = "Cannot allocate socket.";
inline constexpr const char* PackageTooBigMessage = "Package Size Too Big.";
inline constexpr const char* NotAllBytesSentMessage = "Not all bytes sent.";

inline constexpr int WsaAddressInUse = 10048;
inline constexpr int WsaNetworkUnreachable = 10051;
inline constexpr int WsaHostNotFound = 11001;

// A message as one line, for a terminal or a reply: the line break that Windows Sockets
// messages carry ("Socket Error # 10051\r\nNetwork is unreachable.") as ": ". An error
// box shows the break as it is.
std::string OneLine(std::string message);

// One-line description of a Windows Sockets error number; empty outside the table.
std::string SocketErrorText(int wsaCode);

// The Windows Sockets number for a system error number (identity on Windows).
int WsaCodeFromSystemError(int systemError);

// The error of the last failed sockets call, as a SocketError.
[[noreturn]] void ThrowLastSocketError();
