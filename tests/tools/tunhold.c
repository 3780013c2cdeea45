/* Creates tun interface NAME and holds it open, so that it has a carrier as a running
 * VPN's has; packets routed into it are read and dropped. Prints "ready" once it exists.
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
    char packet[65536];
    for (;;)
        if (read(fd, packet, sizeof packet) < 0)
            return 0;
}
