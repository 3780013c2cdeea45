#include "command/OutputReader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

bool OutputReadUntil(std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        // No events asked: only an error or a hang-up wakes it (a file never does).
        pollfd output{STDOUT_FILENO, 0, 0};
        const int ready = ::poll(&output, 1, int(std::min<long long>(left.count(), 60000)));
        if (ready > 0 && (output.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return false;
        if (ready < 0 && errno != EINTR)
            return true;
    }
}
