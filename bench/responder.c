/* The latency floor: receive a datagram on PORT and, when it holds "ipplz", send
 * OWN_ADDRESS ":myip" to port PORT of the address before its first ':'. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

/* Runs one blocking loop over two UDP sockets: the bound one receives, while the other is never
   bound and sends, so answers leave from a port the system picks. The answer text is built once
   before the loop, as it is the same for each asker. */
int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: responder PORT OWN_ADDRESS\n");
        return 2;
    }
    const unsigned short port = (unsigned short)atoi(argv[1]);
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in at = {.sin_family = AF_INET, .sin_port = htons(port)};
    if (bind(s, (struct sockaddr *)&at, sizeof at) != 0) {
        perror("bind");
        return 1;
    }
    const int out = socket(AF_INET, SOCK_DGRAM, 0);
    char answer[64];
    const int answerLength = snprintf(answer, sizeof answer, "%s:myip", argv[2]);
    printf("listening\n");
    fflush(stdout);
    /* One byte more than recv may fill, so the terminator at buffer[n] fits even when n is 8192. */
    char buffer[8193];
    for (;;) {
        const ssize_t n = recv(s, buffer, 8192, 0);
        if (n <= 0)
            continue;
        buffer[n] = '\0';
        if (!memmem(buffer, (size_t)n, "ipplz", 5))
            continue;
        char *colon = memchr(buffer, ':', (size_t)n);
        if (colon)
            *colon = '\0';
        struct sockaddr_in to = {.sin_family = AF_INET, .sin_port = htons(port)};
        if (inet_pton(AF_INET, buffer, &to.sin_addr) == 1)
            sendto(out, answer, (size_t)answerLength, 0, (struct sockaddr *)&to, sizeof to);
    }
}
