/* Request -> answer latency. Listens on PORT, then sends COUNT requests to TARGET:PORT at
 * RATE a second, each naming the next of this host's addresses FIRST..FIRST+SPREAD-1
 * (so that no destination is asked more than RATE/SPREAD times a second). An answer is
 * matched to its request by the local address it arrived at. Prints p50 and p99 in µs
 * and how many were answered. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int compare(const void *a, const void *b)
{
    const double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv)
{
    if (argc < 7) {
        fprintf(stderr, "usage: latency TARGET PORT COUNT RATE FIRST_ADDRESS SPREAD\n");
        return 2;
    }
    const unsigned short port = (unsigned short)atoi(argv[2]);
    const int count = atoi(argv[3]);
    const double rate = atof(argv[4]);
    struct in_addr first;
    inet_pton(AF_INET, argv[5], &first);
    const int spread = atoi(argv[6]);

    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    setsockopt(s, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    struct sockaddr_in at = {.sin_family = AF_INET, .sin_port = htons(port)};
    if (bind(s, (struct sockaddr *)&at, sizeof at) != 0) {
        perror("bind");
        return 1;
    }
    struct sockaddr_in to = {.sin_family = AF_INET, .sin_port = htons(port)};
    inet_pton(AF_INET, argv[1], &to.sin_addr);

    double *sentAt = calloc((size_t)spread, sizeof *sentAt);
    double *samples = calloc((size_t)count, sizeof *samples);
    int answered = 0;
    const double start = now();
    for (int i = 0; i <= count; ++i) {
        const double due = i < count ? start + i / rate : now() + 0.5;
        /* Collect answers until the next request is due (or, at the end, for 0.5 s). */
        for (;;) {
            const double wait = due - now();
            if (wait <= 0)
                break;
            struct pollfd p = {.fd = s, .events = POLLIN};
            if (poll(&p, 1, (int)(wait * 1000) + 1) <= 0)
                continue;
            char buffer[128], control[256];
            struct iovec iov = {buffer, sizeof buffer};
            struct msghdr m = {.msg_iov = &iov, .msg_iovlen = 1, .msg_control = control,
                               .msg_controllen = sizeof control};
            if (recvmsg(s, &m, 0) <= 0)
                continue;
            const double arrived = now();
            for (struct cmsghdr *c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
                if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO)
                    continue;
                const struct in_pktinfo *info = (const struct in_pktinfo *)CMSG_DATA(c);
                const long slot = (long)ntohl(info->ipi_addr.s_addr) - (long)ntohl(first.s_addr);
                if (slot >= 0 && slot < spread && sentAt[slot] > 0) {
                    samples[answered++] = (arrived - sentAt[slot]) * 1e6;
                    sentAt[slot] = 0;
                }
            }
        }
        if (i == count)
            break;
        const int slot = i % spread;
        struct in_addr named = {htonl(ntohl(first.s_addr) + (unsigned)slot)};
        char request[64];
        const int length = snprintf(request, sizeof request, "%s:ipplz", inet_ntoa(named));
        sentAt[slot] = now();
        sendto(s, request, (size_t)length, 0, (struct sockaddr *)&to, sizeof to);
    }
    qsort(samples, (size_t)answered, sizeof *samples, compare);
    if (answered == 0) {
        printf("0 0 0\n");
        return 1;
    }
    printf("%.1f %.1f %d\n", samples[answered / 2], samples[answered * 99 / 100], answered);
    return 0;
}
