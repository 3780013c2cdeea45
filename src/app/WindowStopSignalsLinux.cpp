#include "app/WindowStopSignals.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// A signal handler may only write; the window's thread reads and quits.
int Wake[2] = {-1, -1};
bool Came = false;

void OnStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(Wake[1], &byte, 1);
}

} // namespace

void CloseOnStopSignals()
{
    if (::pipe2(Wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(Wake[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char byte;
        while (::read(Wake[0], &byte, 1) > 0) {
        }
        Came = true;
        // A box's own loop ignores the quit; closing it lets start-up go on to its end.
        while (QWidget* modal = QApplication::activeModalWidget())
            if (!modal->close())
                break;
        // Not quit(), which a window may refuse: the user asked the process to stop.
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigset_t stop;
    sigemptyset(&stop);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
        sigaddset(&stop, signal);
    }
    // Whoever started the window may have held them; the threads to come inherit this.
    ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
}

bool StopSignalCame()
{
    return Came;
}
