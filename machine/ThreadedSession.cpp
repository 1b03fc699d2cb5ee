/*
 * Runs a JobSession and its SerialLink on a thread of their own and mirrors the session's state on
 * the caller's thread. Each control slot queues a lambda into the worker's thread. Each session
 * signal is connected with this object as context, so it arrives here, updates the cached fields
 * and is then emitted again. Construction wires the signals before starting the thread, and
 * destruction quits the thread and waits for it.
 */
#include "ThreadedSession.h"

#include "SerialLink.h"

ThreadedSession::ThreadedSession(QObject* parent) : QObject(parent)
{
    // Every timer, file and port inside them is their child, so all of it moves with them.
    link = new SerialLink;
    worker = new JobSession(link);
    link->setParent(worker);
    worker->moveToThread(&thread);
    // The worker and, as its child, the link are deleted once the thread finishes.
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    thread.setObjectName(QStringLiteral("job session"));
    // Connections are made before the thread starts, so nothing the session emits once running
    // goes unseen here.
    passOn();
    thread.start();
}

ThreadedSession::~ThreadedSession()
{
    // The session goes with its thread; the link's destructor closes the port.
    thread.quit();
    // Blocks until the thread has finished, so the session's thread no longer runs once this
    // object is gone.
    thread.wait();
}

bool ThreadedSession::jobUnderWay() const
{
    return current == SessionState::Running || current == SessionState::Paused ||
           current == SessionState::Stopping;
}

void ThreadedSession::passOn()
{
    JobSession* s = worker;
    connect(s, &JobSession::stateChanged, this, [this](SessionState state) {
        // The cached field is set before the signal is passed on, so a receiver that calls state()
        // sees the new value.
        current = state;
        emit stateChanged(state);
    });
    connect(s, &JobSession::dialectChanged, this, [this](Firmware dialect) {
        spoken = dialect;
        emit dialectChanged(dialect);
    });
    connect(s, &JobSession::portOpened, this, [this](const QString& name) {
        open = true;
        port = name;
        emit portOpened(name);
    });
    connect(s, &JobSession::portOpenFailed, this, &ThreadedSession::portOpenFailed);
    connect(s, &JobSession::portClosed, this, [this] {
        open = false;
        // A closed port also forgets the last status, so hasStatus() stays false until a new
        // report arrives.
        statusSeen = false;
        emit portClosed();
    });
    connect(s, &JobSession::bytesReceived, this, &ThreadedSession::bytesReceived);
    connect(s, &JobSession::commandSent, this, &ThreadedSession::commandSent);
    connect(s, &JobSession::replyReceived, this, &ThreadedSession::replyReceived);
    connect(s, &JobSession::commandAcknowledged, this, &ThreadedSession::commandAcknowledged);
    connect(s, &JobSession::jobProgress, this, [this](int at, int of) {
        line = at;
        lines = of;
        emit jobProgress(at, of);
    });
    connect(s, &JobSession::statusReported, this, [this](const MachineStatus& status) {
        lastStatus = status;
        statusSeen = true;
        emit statusReported(status);
    });
    connect(s, &JobSession::errorOccurred, this, &ThreadedSession::errorOccurred);
    connect(s, &JobSession::noticed, this, &ThreadedSession::noticed);
    connect(s, &JobSession::startRefused, this, &ThreadedSession::startRefused);
    connect(s, &JobSession::jobFinished, this, [this](const JobSummary& s) {
        summary = s;
        emit jobFinished(s);
    });
}

void ThreadedSession::setSettings(const LinkSettings& settings)
{
    config = settings;
    // The lambda captures settings by value for the worker; config keeps this thread's copy for
    // settings() and profile().
    QMetaObject::invokeMethod(
        worker, [s = worker, settings] { s->setSettings(settings); }, Qt::QueuedConnection);
}

void ThreadedSession::openPort(const QString& name)
{
    QMetaObject::invokeMethod(
        worker, [s = worker, name] { s->openPort(name); }, Qt::QueuedConnection);
}

void ThreadedSession::closePort()
{
    QMetaObject::invokeMethod(
        worker, [s = worker] { s->closePort(); }, Qt::QueuedConnection);
}

void ThreadedSession::start(const QString& path, int fromLine)
{
    file = path;
    // line is reset here at once, before the session reports progress; lines keeps its old value
    // until the first jobProgress.
    line = 0;
    QMetaObject::invokeMethod(
        worker, [s = worker, path, fromLine] { s->start(path, fromLine); }, Qt::QueuedConnection);
}

void ThreadedSession::startGrowing(const GrowingFilePtr& growing)
{
    // A null growing file leaves the previous file name in place; the call is still queued.
    if (growing)
        file = growing->path();
    line = lines = 0;
    QMetaObject::invokeMethod(
        worker, [s = worker, growing] { s->startGrowing(growing); }, Qt::QueuedConnection);
}

void ThreadedSession::pause()
{
    QMetaObject::invokeMethod(
        worker, [s = worker] { s->pause(); }, Qt::QueuedConnection);
}

void ThreadedSession::resume()
{
    QMetaObject::invokeMethod(
        worker, [s = worker] { s->resume(); }, Qt::QueuedConnection);
}

void ThreadedSession::cancel()
{
    QMetaObject::invokeMethod(
        worker, [s = worker] { s->cancel(); }, Qt::QueuedConnection);
}

void ThreadedSession::stopSafely(const QString& why)
{
    QMetaObject::invokeMethod(
        worker, [s = worker, why] { s->stopSafely(why); }, Qt::QueuedConnection);
}

void ThreadedSession::sendManual(const QString& command)
{
    QMetaObject::invokeMethod(
        worker, [s = worker, command] { s->sendManual(command); }, Qt::QueuedConnection);
}
