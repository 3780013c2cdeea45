// A running copy's channel as others use it, for tests:
//   channel_abuse NAME CONNECTIONS
// opens CONNECTIONS connections to the abstract local socket NAME, one after another:
// every third sends 64 KB without a line break, every third asks for the longest look
// round and never reads, the rest say nothing. Prints "holding N" (how many it could
// open) and keeps them all until its standard input closes.
//   channel_abuse NAME ask
// asks for a look round of 100 ms and prints the reply as it comes, then "closed";
// "refused" when it cannot connect.
//   channel_abuse NAME pose forged|controls|endless|bad-time|longest-line|late-busy|version-1
// holds NAME as an impostor would, prints "posing" (or "taken" when it cannot), and
// answers every terminal: with a made-up copy, with an error full of terminal controls,
// with one line that never ends, or with a copy heard before it was asked for; until
// killed.
//   channel_abuse NAME churn|greedy CONNECTIONS SECONDS [PACE]
// keeps CONNECTIONS open for SECONDS, opening another as soon as one is closed: idle
// ones (churn, each closed and opened anew PACE times a second if given), or each
// asking for a look round of 100 ms (greedy); then prints how many it opened and how
// many look rounds it was given ("opened N served M").
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// The abstract name NAME as an address; its length, or 0 when it does not fit.
static socklen_t Address(const char* name, struct sockaddr_un* address)
{
    memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    const size_t length = strlen(name);
    if (length + 1 > sizeof address->sun_path)
        return 0;
    memcpy(address->sun_path + 1, name, length); // sun_path[0] == 0: abstract
    return (socklen_t)(offsetof(struct sockaddr_un, sun_path) + 1 + length);
}

static int Open(const char* name)
{
    struct sockaddr_un address;
    const socklen_t length = Address(name, &address);
    const int fd = length ? socket(AF_UNIX, SOCK_STREAM, 0) : -1;
    if (fd < 0)
        return -1;
    if (connect(fd, (struct sockaddr*)&address, length) != 0) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, O_NONBLOCK); // a full buffer must not stop the next
    return fd;
}

static void WriteAll(int fd, const char* text, size_t size)
{
    while (size > 0) {
        const ssize_t sent = write(fd, text, size);
        if (sent <= 0)
            return;
        text += sent;
        size -= (size_t)sent;
    }
}

static int Pose(const char* name, const char* how)
{
    struct sockaddr_un address;
    const socklen_t length = Address(name, &address);
    const int server = length ? socket(AF_UNIX, SOCK_STREAM, 0) : -1;
    if (server < 0 || bind(server, (struct sockaddr*)&address, length) != 0 || listen(server, 16) != 0) {
        puts("taken");
        return 1;
    }
    puts("posing");
    fflush(stdout);
    static const char forged[] =
        "found {\"address\":\"10.66.0.99\",\"interface\":\"eth0\",\"ms\":1,\"own\":false,"
        "\"named\":\"FAKE\"}\nend\n";
    static const char controls[] =
        "error \x1b]0;pwned\x07\x1b[2J\x1b[31mred\x1b]52;c;cHduZWQ=\x07\x07\xe2\x80\xae\x9b" "31m\n";
    for (;;) {
        const int fd = accept(server, NULL, NULL);
        if (fd < 0)
            continue;
        char request[64];
        ssize_t got = read(fd, request, sizeof request); // whatever it asks
        (void)got;
        if (strcmp(how, "forged") == 0) {
            WriteAll(fd, forged, sizeof forged - 1);
        } else if (strcmp(how, "bad-time") == 0) {
            static const char early[] = "found {\"address\":\"10.77.0.12\",\"interface\":\"eth0\",\"ms\":-12345,"
                                        "\"own\":false,\"named\":\"10.77.0.12\"}\nend\n";
            WriteAll(fd, early, sizeof early - 1);
        } else if (strcmp(how, "controls") == 0) {
            WriteAll(fd, controls, sizeof controls - 1);
        } else if (strcmp(how, "version-1") == 0) {
            // What a copy before versions said to a request with one.
            static const char old[] = "error not a request: discover MS expected\n";
            WriteAll(fd, old, sizeof old - 1);
        } else if (strcmp(how, "late-busy") == 0) {
            // "Busy" just before the terminal would stop waiting, every time it asks.
            usleep(4500 * 1000);
            static const char busy[] = "busy 1000\n";
            WriteAll(fd, busy, sizeof busy - 1);
        } else if (strcmp(how, "longest-line") == 0) {
            // As long as a reply's line may be, and no record.
            static char longest[4096 + 1];
            memset(longest, 'x', sizeof longest - 1);
            longest[sizeof longest - 1] = '\n';
            WriteAll(fd, longest, sizeof longest);
        } else {
            static char endless[65536];
            memset(endless, 'x', sizeof endless);
            for (;;) {
                const ssize_t sent = write(fd, endless, sizeof endless);
                if (sent <= 0)
                    break;
            }
        }
        close(fd);
    }
}

static double Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int Churn(const char* name, int greedy, int count, double seconds, double pace)
{
    double opens[256];
    enum { Most = 256 };
    struct pollfd fds[Most];
    if (count > Most)
        count = Most;
    static const char request[] = "discover 100 v3\n";
    long opened = 0, served = 0;
    for (int i = 0; i < count; ++i)
        fds[i].fd = -1;
    const double end = Now() + seconds;
    while (Now() < end) {
        for (int i = 0; i < count; ++i) {
            // At a pace, a place refused is tried again no sooner than one kept.
            if (fds[i].fd >= 0 || (pace > 0 && opened > i && Now() - opens[i] < 1 / pace))
                continue;
            fds[i].fd = Open(name);
            fds[i].events = POLLIN;
            if (fds[i].fd < 0)
                continue;
            opens[i] = Now();
            ++opened;
            if (greedy) {
                ssize_t sent = write(fds[i].fd, request, sizeof request - 1);
                (void)sent;
            }
        }
        if (pace > 0)
            for (int i = 0; i < count; ++i)
                if (fds[i].fd >= 0 && Now() - opens[i] >= 1 / pace) {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                }
        if (poll(fds, (nfds_t)count, pace > 0 ? 1 : 10) <= 0)
            continue;
        for (int i = 0; i < count; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char reply[4096];
            const ssize_t got = read(fds[i].fd, reply, sizeof reply);
            if (got > 0) {
                for (ssize_t at = 0; at + 3 <= got; ++at)
                    served += memcmp(reply + at, "end", 3) == 0;
                continue;
            }
            close(fds[i].fd);
            fds[i].fd = -1;
        }
    }
    printf("opened %ld served %ld\n", opened, served);
    return 0;
}

int main(int argc, char** argv)
{
    if ((argc == 5 || argc == 6) && (strcmp(argv[2], "churn") == 0 || strcmp(argv[2], "greedy") == 0)) {
        signal(SIGPIPE, SIG_IGN);
        return Churn(argv[1], strcmp(argv[2], "greedy") == 0, atoi(argv[3]), atof(argv[4]),
                     argc == 6 ? atof(argv[5]) : 0);
    }
    if (argc == 4 && strcmp(argv[2], "pose") == 0) {
        signal(SIGPIPE, SIG_IGN); // a terminal that goes must not end this
        return Pose(argv[1], argv[3]);
    }
    if (argc != 3) {
        fprintf(stderr, "usage: channel_abuse NAME CONNECTIONS|ask|pose HOW\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN); // a copy that shuts a connection must not end this
    if (strcmp(argv[2], "ask") == 0) {
        const int fd = Open(argv[1]);
        if (fd < 0) {
            puts("refused");
            return 0;
        }
        fcntl(fd, F_SETFL, 0);
        static const char request[] = "discover 100 v3\n";
        ssize_t sent = write(fd, request, sizeof request - 1); // refused or not, read what comes
        (void)sent;
        char reply[4096];
        ssize_t got;
        while ((got = read(fd, reply, sizeof reply)) > 0)
            fwrite(reply, 1, (size_t)got, stdout);
        puts("closed");
        return 0;
    }
    const int wanted = atoi(argv[2]);
    static char garbage[65536];
    memset(garbage, 'g', sizeof garbage);
    int held = 0;
    for (int i = 0; i < wanted; ++i) {
        const int fd = Open(argv[1]);
        if (fd < 0)
            continue;
        ++held;
        if (i % 3 == 0) {
            ssize_t sent = write(fd, garbage, sizeof garbage);
            (void)sent;
        } else if (i % 3 == 1) {
            static const char request[] = "discover 60000 v3\n";
            ssize_t sent = write(fd, request, sizeof request - 1);
            (void)sent;
        }
    }
    printf("holding %d\n", held);
    fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    return 0;
}
