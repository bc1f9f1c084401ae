/*
 * Ties SIGTERM and SIGINT to the Qt event loop and keeps exceptions from leaving event delivery.
 * InstallTerminationHandler opens a socket pair, watches one end with a QSocketNotifier and
 * installs OnSignal for both signals. OnSignal writes one byte to the other end, and HandleSignal
 * drains that byte on the user-interface thread before it runs the stored callback. The destructor
 * restores the default signal handling before it closes the pair.
 */
#include "app/Application.h"

#include <QSocketNotifier>
#include <csignal>
#include <exception>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {
// The signal handler may only write to a descriptor; the notifier reads the
// other end on the user-interface thread.
int GSignalFds[2] = {-1, -1};

#ifdef Q_OS_UNIX
void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(GSignalFds[0], &byte, 1);
}
#endif
} // namespace

TApplication::TApplication(int &AArgc, char **AArgv)
    : QApplication(AArgc, AArgv)
{
}

TApplication::~TApplication()
{
#ifdef Q_OS_UNIX
    if (FSignalNotifier) {
        // Default handlers go back first, so a signal that arrives during teardown never writes to
        // a closed descriptor.
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        delete FSignalNotifier;
        ::close(GSignalFds[0]);
        ::close(GSignalFds[1]);
        GSignalFds[0] = GSignalFds[1] = -1;
    }
#endif
}

bool TApplication::notify(QObject *AReceiver, QEvent *AEvent)
{
    try {
        return QApplication::notify(AReceiver, AEvent);
    } catch (...) {
        // Dropped without a message: the program keeps running.
        return false;
    }
}

void TApplication::InstallTerminationHandler(std::function<void()> AOnTerminate)
{
    FOnTerminate = std::move(AOnTerminate);
#ifdef Q_OS_UNIX
    // A second call only replaces the callback. If socketpair fails, the signals keep their
    // default handling.
    if (FSignalNotifier || ::socketpair(AF_UNIX, SOCK_STREAM, 0, GSignalFds) != 0)
        return;
    FSignalNotifier = new QSocketNotifier(GSignalFds[1], QSocketNotifier::Read, this);
    connect(FSignalNotifier, &QSocketNotifier::activated, this, &TApplication::HandleSignal);
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets a system call that the signal interrupts resume instead of failing.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
#endif
}

void TApplication::HandleSignal()
{
#ifdef Q_OS_UNIX
    char byte = 0;
    // Takes one byte per activation. A byte left by a second signal makes the notifier fire again.
    [[maybe_unused]] const ssize_t n = ::read(GSignalFds[1], &byte, 1);
#endif
    if (FOnTerminate)
        FOnTerminate();
}
