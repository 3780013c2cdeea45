/* How soon a new subnet is used in answers. Listens on PORT, then sends a request naming
 * NAMED to TARGET:PORT every millisecond until the answer "EXPECTED:myip" arrives, for at
 * most 10 s. Requests that name an address on no subnet of the copy go unanswered and
 * cost no answer budget, so the first answer comes as soon as the copy knows the subnet.
 * Prints the answer's arrival as nanoseconds of CLOCK_REALTIME, to set beside the time
 * the address was added; prints "none" when no answer came. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>

int main(int argc, char **argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: first_answer TARGET PORT NAMED EXPECTED\n");
        return 2;
    }
    const unsigned short port = (unsigned short)atoi(argv[2]);
    struct sockaddr_in target = {.sin_family = AF_INET, .sin_port = htons(port)};
    inet_pton(AF_INET, argv[1], &target.sin_addr);
    struct sockaddr_in local = {.sin_family = AF_INET, .sin_port = htons(port)};
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(s, (struct sockaddr *)&local, sizeof local) != 0) {
        perror("bind");
        return 1;
    }
    char request[64], expected[64], got[256];
    snprintf(request, sizeof request, "%s:ipplz", argv[3]);
    snprintf(expected, sizeof expected, "%s:myip", argv[4]);
    printf("ready\n");
    fflush(stdout);
    for (int i = 0; i < 10000; ++i) {
        sendto(s, request, strlen(request), 0, (struct sockaddr *)&target, sizeof target);
        struct pollfd p = {.fd = s, .events = POLLIN};
        while (poll(&p, 1, 1) > 0) {
            const ssize_t n = recv(s, got, sizeof got - 1, 0);
            if (n < 0)
                break;
            got[n] = 0;
            if (strcmp(got, expected) == 0) {
                struct timespec t;
                clock_gettime(CLOCK_REALTIME, &t);
                printf("%lld\n", (long long)t.tv_sec * 1000000000LL + t.tv_nsec);
                return 0;
            }
        }
    }
    printf("none\n");
    return 1;
}
