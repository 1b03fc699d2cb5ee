/*
 * Turns a signal into a quit through a socket pair. The handler only writes a byte into one end,
 * and a QSocketNotifier on the other end wakes the event loop, which reads the byte and calls
 * quit.
 */
#include "QuitOnTermination.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void writeToPipe(int)
{
    // Only async-signal-safe work here; the event loop does the rest.
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(signalPipe[0], &byte, 1);
}

} // namespace

QuitOnTermination::QuitOnTermination(QObject* parent) : QObject(parent)
{
    // On failure no handler is installed, and the signals keep their default action.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &QuitOnTermination::handleSignal);

    struct sigaction action = {};
    action.sa_handler = writeToPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

QuitOnTermination::~QuitOnTermination()
{
    // Default actions come back before the sockets close, so a late signal cannot write to a
    // closed end.
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    if (signalPipe[0] >= 0) {
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
    }
}

void QuitOnTermination::handleSignal()
{
    char byte = 0;
    [[maybe_unused]] ssize_t got = ::read(signalPipe[1], &byte, 1);
    QCoreApplication::quit();
}
