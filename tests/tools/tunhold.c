/* Creates tun interface NAME and holds it open, so that it has a carrier as a running
 * VPN's has; packets routed into it are read and dropped. Prints "ready" once it exists,
 * then "udp DESTINATION:PORT" for each UDP datagram that went into the tunnel.
 *   tunhold NAME */
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: tunhold NAME\n");
        return 2;
    }
    const int fd = open("/dev/net/tun", O_RDWR);
    if (fd < 0) {
        perror("/dev/net/tun");
        return 1;
    }
    struct ifreq request;
    memset(&request, 0, sizeof request);
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    strncpy(request.ifr_name, argv[1], IFNAMSIZ - 1);
    if (ioctl(fd, TUNSETIFF, &request) < 0) {
        perror("TUNSETIFF");
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    unsigned char packet[65536];
    for (;;) {
        const ssize_t size = read(fd, packet, sizeof packet);
        if (size < 0)
            return 0;
        const size_t header = (size_t)(packet[0] & 0x0f) * 4;
        if (size >= 20 && (packet[0] >> 4) == 4 && packet[9] == 17 && (size_t)size >= header + 4) {
            printf("udp %u.%u.%u.%u:%u\n", packet[16], packet[17], packet[18], packet[19],
                   (unsigned)(packet[header + 2] << 8 | packet[header + 3]));
            fflush(stdout);
        }
    }
}
