/* The kernel's limit for watching a port: a recvmmsg loop with the default socket
 * buffer that only counts datagrams. Exits after IDLE_MS without one and prints the
 * count. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: bare_receiver PORT IDLE_MS\n");
        return 2;
    }
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in at = {.sin_family = AF_INET, .sin_port = htons((unsigned short)atoi(argv[1]))};
    if (bind(s, (struct sockaddr *)&at, sizeof at) != 0) {
        perror("bind");
        return 1;
    }
    const int idle = atoi(argv[2]);
    struct timeval timeout = {.tv_sec = idle / 1000, .tv_usec = (idle % 1000) * 1000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    printf("listening\n");
    fflush(stdout);

    enum { Batch = 32 };
    static char buffers[Batch][8192];
    struct iovec iov[Batch];
    struct mmsghdr msgs[Batch];
    long received = 0;
    int started = 0;
    for (;;) {
        for (int i = 0; i < Batch; ++i) {
            iov[i].iov_base = buffers[i];
            iov[i].iov_len = sizeof buffers[i];
            msgs[i].msg_hdr = (struct msghdr){.msg_iov = &iov[i], .msg_iovlen = 1};
        }
        /* Blocks for the first datagram without limit, then counts until idle. */
        const int n = recvmmsg(s, msgs, Batch, MSG_WAITFORONE, NULL);
        if (n < 0) {
            if (started)
                break;
            continue;
        }
        started = 1;
        for (int i = 0; i < n; ++i)
            received += msgs[i].msg_len > 0;
    }
    printf("%ld\n", received);
    return 0;
}
