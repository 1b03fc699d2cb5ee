/*
 * Blocks SIGINT, SIGTERM and SIGHUP in the constructing thread and reads them from a nonblocking
 * signalfd watched by a QSocketNotifier. Each signal read is re-emitted as terminationRequested,
 * and the destructor undoes both the descriptor and the block.
 */
#include "TerminationWatch.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

sigset_t watched()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

TerminationWatch::TerminationWatch(QObject* parent) : QObject(parent)
{
    const sigset_t set = watched();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        return;
    descriptor = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    // On failure descriptor stays -1, so isWatching reports false and no notifier is made.
    if (descriptor < 0)
        return;
    notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminationWatch::readSignal);
}

TerminationWatch::~TerminationWatch()
{
    // The notifier goes before its descriptor is closed, so it never watches a closed descriptor.
    delete notifier;
    if (descriptor >= 0)
        ::close(descriptor);
    const sigset_t set = watched();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void TerminationWatch::readSignal()
{
    signalfd_siginfo info = {};
    // Drains every queued signal; the nonblocking read ends the loop once none is left.
    while (::read(descriptor, &info, sizeof info) == ssize_t(sizeof info))
        emit terminationRequested(int(info.ssi_signo));
}
