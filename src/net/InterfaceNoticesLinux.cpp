#include "net/InterfaceNotices.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

// Linux: a routing netlink socket that joins the link, IPv4 address and IPv4 route
// groups, and an eventfd to be woken by.
struct InterfaceNotices::Native {
    int notices = -1;
    int wakeup = -1;
    std::string failure;

    ~Native()
    {
        if (notices >= 0)
            ::close(notices);
        if (wakeup >= 0)
            ::close(wakeup);
    }

    void open()
    {
        const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (fd < 0) {
            failure = std::string("no routing netlink socket: ") + std::strerror(errno);
            return;
        }
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            failure = std::string("the routing netlink groups cannot be joined: ") + std::strerror(errno);
            ::close(fd);
            return;
        }
        notices = fd;
    }

    // Every notice waiting is read and dropped: what changed is read from the system
    // afterwards anyway. An overrun (ENOBUFS) lost some, which is a change too.
    void takeNotices() const
    {
        char buffer[8192];
        for (;;) {
            const auto got = ::recv(notices, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got < 0 && errno != ENOBUFS && errno != EINTR)
                return; // EAGAIN: all taken
            if (got == 0)
                return;
        }
    }
};

InterfaceNotices::InterfaceNotices()
    : native_(std::make_unique<Native>())
{
    native_->wakeup = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (native_->wakeup < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    native_->open();
}

InterfaceNotices::~InterfaceNotices() = default;

bool InterfaceNotices::heard() const { return native_->notices >= 0; }
const std::string& InterfaceNotices::failure() const { return native_->failure; }

InterfaceNotices::Wait InterfaceNotices::wait(std::optional<std::chrono::milliseconds> timeout)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
    // Without notices their descriptor is -1, which poll() passes over.
    pollfd fds[2] = {{native_->wakeup, POLLIN, 0}, {native_->notices, POLLIN, 0}};
    for (;;) {
        int ms = -1;
        if (timeout) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            ms = int(std::max<std::chrono::milliseconds::rep>(0, left.count()));
        }
        const int ready = ::poll(fds, 2, ms);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) // cannot happen with valid descriptors; a change is the safe guess
            return Wait::Changed;
        if (fds[0].revents != 0) {
            eventfd_t count;
            ::eventfd_read(native_->wakeup, &count);
            return Wait::Woken;
        }
        if (fds[1].revents != 0) {
            native_->takeNotices();
            return Wait::Changed;
        }
        if (ready == 0)
            return Wait::TimedOut;
    }
}

void InterfaceNotices::wake() { ::eventfd_write(native_->wakeup, 1); }
