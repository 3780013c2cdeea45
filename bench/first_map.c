// Starts a program and times it, inside the host it runs on, from the start to the
// first window it maps on the X display; then stops it. Prints the microseconds, or
// says what went wrong: the program ended before it mapped a window (with its status),
// or nothing was mapped within the deadline.
//   first_map DEADLINE_MS PROGRAM [ARGUMENT...]
#include <X11/Xlib.h>

#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long now_us(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: first_map DEADLINE_MS PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const long long deadline_us = atoll(argv[1]) * 1000;
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "first_map: cannot open the display\n");
        return 2;
    }
    // Every window made a child of the root and mapped is told here before it shows.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    const long long started = now_us();
    const pid_t child = fork();
    if (child == 0) {
        close(ConnectionNumber(display));
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify) {
                const long long took = now_us() - started;
                kill(child, SIGTERM);
                waitpid(child, &status, 0);
                printf("%lld\n", took);
                return 0;
            }
        }
        if (waitpid(child, &status, WNOHANG) == child) {
            fprintf(stderr, "first_map: %s ended before it mapped a window (status %d)\n", argv[2],
                    WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
            return 1;
        }
        const long long left = deadline_us - (now_us() - started);
        if (left <= 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            fprintf(stderr, "first_map: %s mapped no window within %s ms\n", argv[2], argv[1]);
            return 1;
        }
        // Woken by the display; the child's end is looked for at least every 5 ms.
        struct pollfd x = {.fd = ConnectionNumber(display), .events = POLLIN};
        poll(&x, 1, left < 5000 ? (int)(left / 1000) + 1 : 5);
    }
}
