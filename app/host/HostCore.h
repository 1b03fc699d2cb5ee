#pragma once

#include "ApiReply.h"
#include "BackgroundWork.h"
#include "HostSettings.h"
#include "JobReview.h"
#include "LinkSettings.h"
#include "SessionTypes.h"
#include "UploadJobMaker.h"
#include "UploadStore.h"

#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class EventHub;
class MachineDriver;
class MachineMonitor;

// What the host does for its clients, on the host's own thread: the uploads, the job made from
// them, and the machine's controls, each allowed only in the states where the window allows it.
// Every operation answers at once with an ApiReply; the machine and the making of a job go on
// without any client, and their progress reaches the clients through the hub. It knows the
// machine and the job pipeline only through MachineDriver and UploadJobMaker.
class HostCore : public QObject
{
    Q_OBJECT

public:
    // workFolder: the program's work folder (settings, header and footer); the host keeps its
    // own files in a folder "host" inside it.
    HostCore(const HostSettings& settings, const QString& workFolder, const LinkSettings& link, EventHub* hub,
             QObject* parent = nullptr);
    ~HostCore() override;

    UploadStore& uploads() { return store; }

    ApiReply connectMachine();
    ApiReply disconnectMachine();
    ApiReply adoptUpload(const UploadedFile& received);
    ApiReply makeJob(const QJsonObject& request);
    ApiReply cancelMaking();
    ApiReply preview() const;
    ApiReply start(const QJsonObject& request);
    ApiReply pause();
    ApiReply resume();
    ApiReply cancel();
    ApiReply frame(const QJsonObject& request);
    ApiReply manual(const QJsonObject& request);
    ApiReply settingsShown() const;
    ApiReply changeSettings(const QJsonObject& request);

    // Ends the host the safe way: the making is stopped, a running job is cancelled, and done
    // runs once the machine stands with the tool off (or after the settings' stop limit).
    void stop(std::function<void()> done);

private:
    struct MadeJob
    {
        QString file;
        QString name;
        UploadJobMaker::Reading reading;
        JobReview review;
    };

    void madeOrFailed(bool ok, const QString& errorText);
    void jobFinished(const JobSummary& summary);
    void stateChanged(SessionState state);
    void refused(const QString& action, const QString& reason);
    void discardJob();
    void publishJob();
    void publishUpload();
    void advanceStop();
    void finishStopping();
    bool jobGoing() const;
    std::optional<ApiReply> refuseUnless(bool allowed, const QString& what) const;
    MachineProfile machineProfile() const;

    HostSettings settings;
    QString workFolder;
    QString hostFolder;
    LinkSettings link;
    EventHub* hub = nullptr;
    MachineDriver* driver = nullptr;
    MachineMonitor* monitor = nullptr;
    UploadStore store;
    UploadJobMaker maker;
    BackgroundWork work;

    std::optional<MadeJob> job;
    std::shared_ptr<MadeJob> making; // being made
    QString runningFile;             // the file the machine streams; kept until its job ends
    bool startPending = false;
    int jobCounter = 0;

    std::function<void()> stopped;
    bool cancelSent = false;
    QTimer stopLimit;
};
