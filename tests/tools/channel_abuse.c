// A running copy's channel as others use it, for tests:
//   channel_abuse NAME CONNECTIONS
// opens CONNECTIONS connections to the abstract local socket NAME, one after another:
// every third sends 64 KB without a line break, every third asks for the longest look
// round and never reads, the rest say nothing. Prints "holding N" (how many it could
// open) and keeps them all until its standard input closes.
//   channel_abuse NAME ask
// asks for a look round of 100 ms and prints the reply as it comes, then "closed";
// "refused" when it cannot connect.
#include <fcntl.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static int Open(const char* name)
{
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const size_t length = strlen(name);
    if (length + 1 > sizeof address.sun_path)
        return -1;
    memcpy(address.sun_path + 1, name, length); // sun_path[0] == 0: abstract
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, (struct sockaddr*)&address, (socklen_t)(offsetof(struct sockaddr_un, sun_path) + 1 + length)) != 0) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, O_NONBLOCK); // a full buffer must not stop the next
    return fd;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: channel_abuse NAME CONNECTIONS\n");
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
        static const char request[] = "discover 100\n";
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
            static const char request[] = "discover 60000\n";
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
