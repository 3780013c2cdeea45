#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

// The system's own word that an interface, an IPv4 address or a route changed, so that
// the interfaces are read again only then and a thread waiting for it sleeps in between.
// Where the notices cannot be heard (a sandbox that forbids the socket), heard() is false,
// failure() says why, and wait() only ends when woken or timed out.
class InterfaceNotices {
public:
    enum class Wait { Changed, Woken, TimedOut };

    // Throws std::system_error only when not even a wake-up can be set up.
    InterfaceNotices();
    ~InterfaceNotices();
    InterfaceNotices(const InterfaceNotices&) = delete;
    InterfaceNotices& operator=(const InterfaceNotices&) = delete;

    bool heard() const;
    const std::string& failure() const;

    // Until notices come (all those waiting are taken together), wake() is called, or
    // `timeout` passes; without one, for as long as it takes. A wake-up wins over notices.
    Wait wait(std::optional<std::chrono::milliseconds> timeout);
    // From any thread: ends the wait under way, or else the next one.
    void wake();

private:
    struct Native;
    std::unique_ptr<Native> native_;
};
