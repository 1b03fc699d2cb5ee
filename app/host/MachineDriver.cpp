#include "MachineDriver.h"

#include "JobSession.h"
#include "SerialLink.h"

#include <QCoreApplication>
#include <QSemaphore>

// The link and the session, made on the machine's thread so that their timers and the port
// belong to it.
class MachineDriver::Worker : public QObject
{
public:
    explicit Worker(MachineDriver* driver) : session(&link)
    {
        connect(&session, &JobSession::stateChanged, driver, &MachineDriver::stateChanged);
        connect(&session, &JobSession::dialectChanged, driver, &MachineDriver::dialectChanged);
        connect(&session, &JobSession::commandSent, driver, &MachineDriver::commandSent);
        connect(&session, &JobSession::replyReceived, driver, &MachineDriver::replyReceived);
        connect(&session, &JobSession::jobProgress, driver, &MachineDriver::jobProgress);
        connect(&session, &JobSession::statusReported, driver, &MachineDriver::statusReported);
        connect(&session, &JobSession::errorOccurred, driver, &MachineDriver::errorOccurred);
        connect(&session, &JobSession::jobFinished, driver, &MachineDriver::jobFinished);
    }

    SerialLink link;
    JobSession session;
};

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("MachineDriver", text);
}

QString notNow(const JobSession& session)
{
    return tr("the machine is %1").arg(sessionStateName(session.state()));
}

} // namespace

MachineDriver::MachineDriver(QObject* parent) : QObject(parent)
{
    thread.setObjectName(QStringLiteral("machine"));
    // Made by the new thread itself as it starts, so the worker and its members belong to it.
    QSemaphore made;
    const QMetaObject::Connection making = connect(
        &thread, &QThread::started, this,
        [this, &made] {
            worker = new Worker(this);
            made.release();
        },
        Qt::DirectConnection);
    thread.start();
    made.acquire();
    disconnect(making);
}

MachineDriver::~MachineDriver()
{
    Worker* target = worker;
    QMetaObject::invokeMethod(
        target, [target] { target->link.close(); }, Qt::BlockingQueuedConnection);
    target->deleteLater();
    thread.quit();
    thread.wait();
}

void MachineDriver::onMachineThread(std::function<void(Worker&)> work)
{
    Worker* target = worker;
    QMetaObject::invokeMethod(
        target, [target, work = std::move(work)] { work(*target); }, Qt::QueuedConnection);
}

void MachineDriver::setSettings(const LinkSettings& settings)
{
    onMachineThread([settings](Worker& w) { w.session.setSettings(settings); });
}

void MachineDriver::open(const QString& device)
{
    onMachineThread([this, device](Worker& w) {
        if (w.link.isOpen() && w.link.portName() == device)
            return;
        if (!w.link.open(device)) {
            emit refused(QStringLiteral("connect"),
                         tr("cannot open %1: %2").arg(device, w.link.errorString()));
            return;
        }
        emit portChanged(device);
    });
}

void MachineDriver::close()
{
    onMachineThread([this](Worker& w) {
        if (w.session.state() == SessionState::Running || w.session.state() == SessionState::Paused ||
            w.session.state() == SessionState::Stopping) {
            emit refused(QStringLiteral("disconnect"), tr("a job is being sent to the machine"));
            return;
        }
        w.link.close();
    });
}

void MachineDriver::start(const QString& file)
{
    onMachineThread([this, file](Worker& w) {
        // The session says why a file it cannot stream is refused.
        const SessionState before = w.session.state();
        if (!w.session.start(file))
            emit refused(QStringLiteral("start"),
                         before == SessionState::Idle ? QString() : notNow(w.session));
    });
}

void MachineDriver::pause()
{
    onMachineThread([this](Worker& w) {
        if (!w.session.pause())
            emit refused(QStringLiteral("pause"), notNow(w.session));
    });
}

void MachineDriver::resume()
{
    onMachineThread([this](Worker& w) {
        if (!w.session.resume())
            emit refused(QStringLiteral("resume"), notNow(w.session));
    });
}

void MachineDriver::cancel()
{
    onMachineThread([this](Worker& w) {
        if (!w.session.cancel())
            emit refused(QStringLiteral("cancel"), notNow(w.session));
    });
}

void MachineDriver::sendManual(const QStringList& commands)
{
    onMachineThread([this, commands](Worker& w) {
        for (const QString& command : commands) {
            if (!w.session.sendManual(command)) {
                emit refused(QStringLiteral("manual"), notNow(w.session));
                return;
            }
        }
    });
}
