#include "command/StandardStreams.h"

#include <algorithm>
#include <cstdio>

#ifdef _WIN32
#include <cstdio>
#include <io.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

void OpenStandardStreams()
{
#ifndef _WIN32
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is the one just found closed.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened > 2)
            ::close(opened);
    }
#endif
}

bool StandardErrorIsTerminal()
{
#ifdef _WIN32
    return ::_isatty(::_fileno(stderr)) != 0;
#else
    return ::isatty(STDERR_FILENO) == 1;
#endif
}

void SayOnStandardError(const std::string& message)
{
    std::size_t from = 0;
    do {
        const std::size_t end = std::min(message.find('\n', from), message.size());
        std::fprintf(stderr, "quorvel: %.*s\n", int(end - from), message.data() + from);
        from = end + 1;
    } while (from < message.size());
}
