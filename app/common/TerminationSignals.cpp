/*
 * Routes SIGINT, SIGTERM and SIGHUP through a socket pair. The handler writes the signal number as
 * one byte into one end, and a QSocketNotifier on the other end wakes readSignal in the event
 * loop, which emits received with the signal's name.
 */
#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};
constexpr int handled[] = {SIGINT, SIGTERM, SIGHUP};

void writeToPipe(int number)
{
    // Only async-signal-safe work here; the event loop does the rest.
    const char byte = char(number);
    [[maybe_unused]] ssize_t written = ::write(signalPipe[0], &byte, 1);
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    // If no socket pair can be made, no handler is installed and the signals keep their default
    // handling.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
    struct sigaction action = {};
    action.sa_handler = writeToPipe;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume rather than fail.
    action.sa_flags = SA_RESTART;
    for (const int number : handled)
        sigaction(number, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    for (const int number : handled)
        signal(number, SIG_DFL);
    if (signalPipe[0] >= 0) {
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
    }
}

void TerminationSignals::readSignal()
{
    char byte = 0;
    if (::read(signalPipe[1], &byte, 1) != 1)
        return;
    const int number = byte;
    emit received(number == SIGINT    ? QStringLiteral("SIGINT")
                  : number == SIGTERM ? QStringLiteral("SIGTERM")
                                      : QStringLiteral("SIGHUP"));
}
