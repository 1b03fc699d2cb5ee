/*
 * Turns the host's API requests into actions on the machine and the job pipeline, and writes the
 * outcome into the EventHub parts "make", "job" and "upload". The store holds the upload, and
 * makeJob() turns it into a job file on BackgroundWork. madeOrFailed() adopts that file as the
 * current job, start() streams it through the MachineDriver after its checks, and jobFinished()
 * deletes it. Handlers answer at once with an ApiReply and refuse with 409 when the session state
 * read from the MachineMonitor, or work still running, forbids the action. stop() arms a time
 * limit and ends the host once the machine stands still or the limit passes.
 */
#include "HostCore.h"

#include "EventHub.h"
#include "FrameCommands.h"
#include "GcodeNumber.h"
#include "IniSettings.h"
#include "JobTimeLeft.h"
#include "LinkConfig.h"
#include "MachineConfig.h"
#include "JogCommands.h"
#include "MachineDriver.h"
#include "MachineMonitor.h"
#include "RequestFields.h"
#include "SettingsCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace {

// The settings a client may change: the ones the window's export settings show.
const QStringList changeableSettings{"laser_on",   "laser_off",  "cnc_on",       "cnc_off", "travel_speed",
                                     "crue_speed", "cnc_feed_z", "cnc_travel_z", "mode"};

// A frame never sends the head this far, whatever the user confirms.
constexpr double farthestFrame = 100000; // mm

// burnedArea is JSON null for a job that burns nothing, and otherwise holds the four bounds of the
// burned moves.
QJsonObject summaryOf(const GcodeEstimate& e)
{
    QJsonObject out{{"seconds", e.seconds()},     {"duration", JobTimeLeft::clock(e.seconds())},
                    {"burnMm", e.burnLength()},   {"travelMm", e.travelLength()},
                    {"lines", double(e.lines())}, {"skippedLines", double(e.skippedLines())},
                    {"text", e.summary()}};
    const GcodeBounds b = e.burnBounds();
    out.insert(QStringLiteral("burnedArea"),
               b.empty ? QJsonValue()
                       : QJsonValue(QJsonObject{
                             {"minX", b.minX}, {"minY", b.minY}, {"maxX", b.maxX}, {"maxY", b.maxY}}));
    return out;
}

} // namespace

// Recreates the jobs folder and wires the driver, the background work and the stop timer to their
// handlers. It publishes "make" as not busy and publishes the current job and upload. It opens the
// serial device at once when one was given.
HostCore::HostCore(const HostSettings& settings, const QString& workFolder, const LinkSettings& link,
                   EventHub* hub, QObject* parent)
    : QObject(parent), settings(settings), workFolder(workFolder),
      hostFolder(QDir(workFolder).filePath(QStringLiteral("host"))), link(link), hub(hub),
      store(QDir(hostFolder).filePath(QStringLiteral("uploads"))),
      maker(workFolder, QDir(hostFolder).filePath(QStringLiteral("make")))
{
    // Jobs of an earlier run are not resumed: their files go.
    QDir(QDir(hostFolder).filePath(QStringLiteral("jobs"))).removeRecursively();
    // Recreated so that jobs made later have a folder to be written to.
    QDir().mkpath(QDir(hostFolder).filePath(QStringLiteral("jobs")));

    driver = new MachineDriver(this);
    monitor = new MachineMonitor(driver, hub, settings.device, this);
    driver->setSettings(link);
    connect(driver, &MachineDriver::stateChanged, this, &HostCore::stateChanged);
    connect(driver, &MachineDriver::jobFinished, this, &HostCore::jobFinished);
    connect(driver, &MachineDriver::refused, this, &HostCore::refused);
    // BackgroundWork delivers progress on this thread, so each step and percent becomes a busy
    // "make" part in the order it came.
    connect(&work, &BackgroundWork::progressed, this, [this](const QString& step, int percent) {
        this->hub->set(QStringLiteral("make"),
                       QJsonObject{{"busy", true}, {"step", step}, {"percent", percent}});
    });
    connect(&work, &BackgroundWork::finished, this, &HostCore::madeOrFailed);
    // Single shot: stop() starts it once, and its timeout forces finishStopping() even if the
    // machine never settles.
    stopLimit.setSingleShot(true);
    connect(&stopLimit, &QTimer::timeout, this, &HostCore::finishStopping);

    hub->set(QStringLiteral("make"), QJsonObject{{"busy", false}});
    publishJob();
    publishUpload();
    if (!settings.device.isEmpty())
        driver->open(settings.device);
}

HostCore::~HostCore() = default;

// startPending covers the gap between driver->start() and the session leaving Idle, so a second
// Start or a settings change is refused in that gap too.
bool HostCore::jobGoing() const
{
    const SessionState s = monitor->state();
    return startPending || s == SessionState::Running || s == SessionState::Paused ||
           s == SessionState::Stopping;
}

MachineProfile HostCore::machineProfile() const
{
    // The machine settings resolved for the dialect the monitor reports; start() compares its
    // firmware with the job's, and frames and manual commands are built from it.
    return link.machine.resolved(monitor->dialect());
}

std::optional<ApiReply> HostCore::refuseUnless(bool allowed, const QString& what) const
{
    if (allowed)
        return std::nullopt;
    // Gives nullopt when allowed, so callers can write `if (const auto refused = ...) return
    // *refused;`; a refusal names the state in its sentence and under "state".
    return ApiReply::error(409, tr("%1 (the machine is %2).").arg(what, sessionStateName(monitor->state())),
                           QJsonObject{{"state", sessionStateName(monitor->state())}});
}

// ---- The machine ---------------------------------------------------------------------------

ApiReply HostCore::connectMachine()
{
    // Without a device given at start there is nothing to open, and the answer says how to give
    // one.
    if (settings.device.isEmpty())
        return ApiReply::error(409, tr("No serial device is set: start the host with --port DEVICE."));
    // Only a Disconnected session may be opened; every other state is refused with its name.
    if (const auto refused = refuseUnless(monitor->state() == SessionState::Disconnected,
                                          tr("The machine is connected already")))
        return *refused;
    driver->open(settings.device);
    return ApiReply::accepted();
}

ApiReply HostCore::disconnectMachine()
{
    // A job still being sent, or a start still pending, keeps the connection open.
    if (const auto refused = refuseUnless(!jobGoing() && monitor->state() != SessionState::Disconnected,
                                          tr("Disconnect needs a connected machine that runs no job")))
        return *refused;
    driver->close();
    return ApiReply::accepted();
}

void HostCore::stateChanged(SessionState state)
{
    // Once the session has moved past Idle or Connecting, the start was either taken or failed, so
    // the flag ends; every change also lets a pending stop move on.
    if (state != SessionState::Idle && state != SessionState::Connecting)
        startPending = false;
    advanceStop();
}

void HostCore::refused(const QString& action, const QString& reason)
{
    // A refused start never changes the state, so the flag is cleared here instead.
    if (action == QLatin1String("start"))
        startPending = false;
    if (!reason.isEmpty())
        hub->tell(QStringLiteral("message"), QJsonObject{{"text", tr("%1: %2").arg(action, reason)}});
}

void HostCore::jobFinished(const JobSummary& summary)
{
    startPending = false;
    // The streamed file goes once its job is over, unless it is still the job on offer.
    if (!summary.file.isEmpty() && (!job || job->file != summary.file))
        QFile::remove(summary.file);
    // Once cleared, the file no longer shields itself from discardJob() or from a failed make.
    runningFile.clear();
}

// ---- Uploads and the job -------------------------------------------------------------------

ApiReply HostCore::adoptUpload(const UploadedFile& received)
{
    // Adopting an upload during a make is refused, and the received file is removed because it is
    // not adopted.
    if (work.busy()) {
        QFile::remove(received.path);
        return ApiReply::error(409,
                               tr("A job is being made from the upload: wait for it or cancel it first."));
    }
    store.adopt(received);
    publishUpload();
    // The reply is the "upload" part just published, read back from the hub, with status 201.
    return ApiReply::json(hub->status().value(QStringLiteral("upload")).toObject(), 201);
}

void HostCore::publishUpload()
{
    // Without an upload the part becomes null.
    const UploadedFile* file = store.current();
    if (!file) {
        hub->set(QStringLiteral("upload"), QJsonValue());
        return;
    }
    QJsonObject out{{"id", file->id},
                    {"kind", UploadedFile::kindName(file->kind)},
                    {"name", file->name},
                    {"size", double(file->size)}};
    // The width and height are added only when the upload has a valid pixel size.
    if (file->pixels.isValid()) {
        out.insert(QStringLiteral("width"), file->pixels.width());
        out.insert(QStringLiteral("height"), file->pixels.height());
    }
    hub->set(QStringLiteral("upload"), out);
}

ApiReply HostCore::makeJob(const QJsonObject& body)
{
    RequestFields fields(body, {"upload", "route", "width", "x", "y", "level", "dither", "linesPerMm"});
    const std::optional<QString> id = fields.text(QStringLiteral("upload"));
    const std::optional<QString> routeText = fields.text(QStringLiteral("route"));
    UploadJobMaker::Request request;
    // Width, x and y default to 0 when they are absent, while level and linesPerMm stay optional.
    request.width = fields.number(QStringLiteral("width")).value_or(0);
    request.x = fields.number(QStringLiteral("x")).value_or(0);
    request.y = fields.number(QStringLiteral("y")).value_or(0);
    request.level = fields.whole(QStringLiteral("level"));
    request.dither = fields.text(QStringLiteral("dither")).value_or(QString());
    request.linesPerMm = fields.number(QStringLiteral("linesPerMm"));
    request.seed = settings.pathOrderSeed;
    // Checked only after every field is read, so one error covers whichever field was malformed.
    if (!fields.ok())
        return ApiReply::error(400, fields.error());
    const UploadedFile* upload = store.current();
    // Only the store's current upload can be used: a missing id, a different id or no upload at
    // all gives 404.
    if (!id || !upload || *id != upload->id)
        return ApiReply::error(404, tr("No upload has that id: upload the file again."));
    request.upload = *upload;
    if (routeText) {
        if (!UploadJobMaker::parseRoute(*routeText, &request.route))
            return ApiReply::error(400, tr("The route must be outline, grey, bw, power, cnc or gcode."));
    } else {
        // Without a route, a G-code upload is sent as it was uploaded, and any other upload is
        // traced as an outline.
        request.route = upload->kind == UploadedFile::Kind::Gcode ? UploadJobMaker::Route::AsUploaded
                                                                  : UploadJobMaker::Route::Outline;
    }
    // Checked after parsing, so a malformed request gets its own 400 first.
    if (work.busy())
        return ApiReply::error(409, tr("A job is being made already: wait for it or cancel it first."));
    // The board's dialect is read now, on this thread, and goes to the worker inside the copied
    // request.
    request.board = monitor->dialect();
    const QString refusal = maker.refusal(request);
    if (!refusal.isEmpty())
        return ApiReply::error(422, refusal);

    // The previous job goes before the new one is made, so a failed or cancelled make leaves no
    // job on offer.
    discardJob();
    auto made = std::make_shared<MadeJob>();
    // ++jobCounter gives each make its own file name within this run.
    made->file = QDir(hostFolder).filePath(QStringLiteral("jobs/job-%1.gcode").arg(++jobCounter));
    made->name = upload->name;
    made->reading = maker.reading(request.board);
    const UploadJobMaker* pipeline = &maker;
    // The lambda runs on a worker thread. It holds the maker by pointer, the request by copy and
    // made by shared pointer, and writes only into made, which this thread reads in
    // madeOrFailed().
    work.start([pipeline, request, made](WorkProgress* progress, QString* errorText) {
        QString notice;
        // The file is written first and then read back to fill the review, which holds the
        // estimate, the checks and the preview; the read runs only after a successful write.
        return pipeline->make(request, made->file, progress, errorText, &notice) &&
               JobReview::read(made->file, made->reading, &made->review, progress, errorText);
    });
    // making holds the job in progress until madeOrFailed() takes it.
    making = made;
    hub->set(QStringLiteral("make"), QJsonObject{{"busy", true}, {"step", QString()}, {"percent", 0}});
    return ApiReply::accepted(QJsonObject{{"making", true}});
}

void HostCore::madeOrFailed(bool ok, const QString& errorText)
{
    // Moved out, so making is empty again before any later make.
    const std::shared_ptr<MadeJob> made = std::move(making);
    if (ok && made) {
        // The job on offer is a copy of the made job.
        job = *made;
        hub->set(QStringLiteral("make"), QJsonObject{{"busy", false}});
    } else {
        // The file of a failed or cancelled make is deleted unless it is the one being streamed.
        if (made && made->file != runningFile)
            QFile::remove(made->file);
        // An empty errorText, which BackgroundWork gives after a cancel, is shown as cancelled
        // rather than as an error.
        hub->set(QStringLiteral("make"), errorText.isEmpty()
                                             ? QJsonObject{{"busy", false}, {"cancelled", true}}
                                             : QJsonObject{{"busy", false}, {"error", errorText}});
    }
    publishJob();
}

ApiReply HostCore::cancelMaking()
{
    if (!work.busy())
        return ApiReply::error(409, tr("No job is being made."));
    // Only asks the work to stop; "make" changes when madeOrFailed() runs.
    work.cancel();
    return ApiReply::accepted();
}

void HostCore::discardJob()
{
    // The file being streamed is left for jobFinished() to delete.
    if (job && job->file != runningFile)
        QFile::remove(job->file);
    job.reset();
    publishJob();
}

void HostCore::publishJob()
{
    if (!job) {
        hub->set(QStringLiteral("job"), QJsonValue());
        return;
    }
    const JobReview& r = job->review;
    QJsonArray warnings;
    // A job that leaves the bed is only a warning here; start() and frame() ask for a confirmation
    // instead of refusing.
    if (!r.bed.fits())
        warnings.append(r.bed.text());
    hub->set(QStringLiteral("job"),
             QJsonObject{{"name", job->name},
                         {"summary", summaryOf(r.estimate)},
                         {"warnings", warnings},
                         {"refused", !r.sanity.ok()     ? QJsonValue(r.sanity.text())
                                     : !r.firmware.ok() ? QJsonValue(r.firmware.text())
                                                        : QJsonValue()},
                         {"preview", !r.previewPng.isEmpty()}});
}

ApiReply HostCore::preview() const
{
    // With a job whose preview is empty the sentence says it moves nothing; with no job it says
    // how to make one.
    if (!job || job->review.previewPng.isEmpty())
        return ApiReply::error(404, job ? tr("The job moves nothing: there is no preview.")
                                        : tr("No job: upload a file and make a job first."));
    return ApiReply::bytes(job->review.previewPng, "image/png");
}

// ---- Running the job -----------------------------------------------------------------------

ApiReply HostCore::start(const QJsonObject& body)
{
    RequestFields fields(body, {"confirm"});
    const bool confirmed = fields.flag(QStringLiteral("confirm"));
    if (!fields.ok())
        return ApiReply::error(400, fields.error());
    // The file being streamed is not written over, and a second job does not join the first.
    if (jobGoing())
        return ApiReply::error(
            409, tr("A job is being sent to the machine: stop it or let it finish before Start."),
            QJsonObject{{"state", sessionStateName(monitor->state())}});
    // Only Idle passes this check; other states such as Connecting, Alarm or Disconnected are
    // refused with their name.
    if (const auto refused =
            refuseUnless(monitor->state() == SessionState::Idle, tr("Start needs a connected machine")))
        return *refused;
    if (work.busy())
        return ApiReply::error(409, tr("The job is still being made."));
    if (!job)
        return ApiReply::error(409, tr("No job: upload a file and make a job first."));
    if (!job->review.sanity.ok())
        return ApiReply::error(422, tr("%1 is not sent: %2").arg(job->name, job->review.sanity.text()));
    // A job checked for one firmware is not sent to a machine that now reports another; the job
    // has to be made again.
    if (job->review.checkedFor != machineProfile().firmware)
        return ApiReply::error(409, tr("%1 was made for %2, and the machine speaks %3: make the job again.")
                                        .arg(job->name, FirmwareName::shown(job->review.checkedFor),
                                             FirmwareName::shown(machineProfile().firmware)));
    if (!job->review.firmware.ok())
        return ApiReply::error(422, tr("%1 is not sent: %2").arg(job->name, job->review.firmware.text()));
    // Without confirm true, the client gets 409 with "confirm": "bed" and may send the request
    // again with the confirmation.
    if (!job->review.bed.fits() && !confirmed)
        return ApiReply::error(409, tr("%1 Start anyway?").arg(job->review.bed.text()),
                               QJsonObject{{"confirm", "bed"}});
    // runningFile and startPending are set before driver->start(). A refusal or state change
    // signalled during the call then clears startPending instead of being overwritten, and the
    // file is already shielded from deletion.
    runningFile = job->file;
    // The monitor learns the job's file, name and estimate before the driver starts streaming it.
    monitor->jobStarting(job->file, job->name, job->review.estimate);
    startPending = true;
    driver->start(job->file);
    return ApiReply::accepted(QJsonObject{{"started", job->name}});
}

ApiReply HostCore::pause()
{
    if (const auto refused =
            refuseUnless(monitor->state() == SessionState::Running, tr("Pause needs a running job")))
        return *refused;
    driver->pause();
    return ApiReply::accepted();
}

ApiReply HostCore::resume()
{
    if (const auto refused =
            refuseUnless(monitor->state() == SessionState::Paused, tr("Resume needs a paused job")))
        return *refused;
    driver->resume();
    return ApiReply::accepted();
}

ApiReply HostCore::cancel()
{
    const SessionState s = monitor->state();
    if (const auto refused = refuseUnless(s == SessionState::Running || s == SessionState::Paused,
                                          tr("Cancel needs a running or paused job")))
        return *refused;
    driver->cancel();
    return ApiReply::accepted();
}

ApiReply HostCore::frame(const QJsonObject& body)
{
    RequestFields fields(body, {"confirm"});
    const bool confirmed = fields.flag(QStringLiteral("confirm"));
    if (!fields.ok())
        return ApiReply::error(400, fields.error());
    // Framing moves the head, so it needs an Idle machine with no start pending.
    if (const auto refused = refuseUnless(monitor->state() == SessionState::Idle && !startPending,
                                          tr("Frame needs a connected machine that is not running a job")))
        return *refused;
    if (!job)
        return ApiReply::error(409, tr("No job: upload a file and make a job first."));
    const GcodeBounds burned = job->review.estimate.burnBounds();
    if (burned.empty)
        return ApiReply::error(422, tr("Nothing to frame: the job burns nothing."));
    // Any bound farther than 100000 mm from the origin refuses the frame; for example, maxX 150000
    // is refused even when confirmed.
    if (std::max({std::abs(burned.minX), std::abs(burned.maxX), std::abs(burned.minY),
                  std::abs(burned.maxY)}) > farthestFrame)
        return ApiReply::error(422, tr("The burned area reaches beyond 100000 mm; it is not framed."));
    if (!job->review.bed.fits() && !confirmed)
        return ApiReply::error(409, tr("%1 Frame anyway?").arg(job->review.bed.text()),
                               QJsonObject{{"confirm", "bed"}});
    const QStringList commands =
        FrameCommands::forMachine(machineProfile(), job->reading.travelFeed).build(burned);
    driver->sendManual(commands);
    return ApiReply::accepted(QJsonObject{{"commands", QJsonArray::fromStringList(commands)}});
}

ApiReply HostCore::manual(const QJsonObject& body)
{
    RequestFields fields(body, {"jog", "home", "line"});
    const bool home = fields.flag(QStringLiteral("home"));
    const std::optional<QString> line = fields.text(QStringLiteral("line"));
    const QJsonValue jog = body.value(QStringLiteral("jog"));
    if (!fields.ok())
        return ApiReply::error(400, fields.error());
    // Exactly one of the three must be given: home true, a line string, or any jog value. home
    // false counts as absent, so home true together with a line counts 2 and is refused.
    if (int(home) + int(line.has_value()) + int(!jog.isUndefined()) != 1)
        return ApiReply::error(400, tr("Send one of \"jog\", \"home\" or \"line\"."));
    const SessionState s = monitor->state();
    // A running job gets its own answer; Idle, Paused and Alarm accept manual commands when no
    // start is pending.
    if (s == SessionState::Running)
        return ApiReply::error(409, tr("Pause the job first."), QJsonObject{{"state", sessionStateName(s)}});
    if (const auto refused =
            refuseUnless(!startPending && (s == SessionState::Idle || s == SessionState::Paused ||
                                           s == SessionState::Alarm),
                         tr("Manual commands need a connected machine")))
        return *refused;

    const MachineProfile machine = machineProfile();
    QStringList commands;
    if (home) {
        commands << machine.homeCommand();
    } else if (line) {
        // The trimmed line passes the general command check first and then the machine's check
        // against its longest command; an empty line is refused on its own.
        QString problem = SettingsCheck::command(QStringLiteral("line"), line->trimmed());
        if (problem.isEmpty())
            problem = SettingsCheck::machineCommand(QStringLiteral("line"), line->trimmed(),
                                                    machine.maxCommandLength());
        if (!problem.isEmpty() || line->trimmed().isEmpty())
            return ApiReply::error(400, problem.isEmpty() ? tr("The line is empty.") : problem);
        commands << line->trimmed();
    } else {
        RequestFields steps(jog.toObject(), {"x", "y"});
        const double x = steps.number(QStringLiteral("x")).value_or(0);
        const double y = steps.number(QStringLiteral("y")).value_or(0);
        const auto step = [](double d) {
            // Steps compare exactly: the JSON number 0.1 parses to the same double as the literal,
            // while 0.15 does not match.
            return d == 0 || std::abs(d) == 0.1 || std::abs(d) == 1 || std::abs(d) == 10;
        };
        // jog must be an object, and a jog of 0 on both axes moves nothing and is refused.
        if (!jog.isObject() || !steps.ok() || !step(x) || !step(y) || (x == 0 && y == 0))
            return ApiReply::error(400,
                                   tr("A jog is {\"x\": STEP, \"y\": STEP} with steps of 0.1, 1 or 10 mm."));
        // JogCommands::by builds the commands for the move of x and y in mm.
        commands << JogCommands::by(x, y);
    }
    driver->sendManual(commands);
    return ApiReply::accepted(QJsonObject{{"commands", QJsonArray::fromStringList(commands)}});
}

// ---- Settings ------------------------------------------------------------------------------

ApiReply HostCore::settingsShown() const
{
    const QString file = QDir(workFolder).filePath(IniSettings::configFile);
    QJsonObject out;
    for (const QString& key : changeableSettings)
        out.insert(key, IniSettings::read(file, IniSettings::configGroup, key).toString());
    return ApiReply::json(out);
}

ApiReply HostCore::changeSettings(const QJsonObject& body)
{
    // Settings are not changed while a job is being made or sent, or while a start is pending.
    if (jobGoing() || work.busy())
        return ApiReply::error(409, tr("Settings change only while no job is made or sent."));
    const QString file = QDir(workFolder).filePath(IniSettings::configFile);
    QMap<QString, QString> changed;
    for (auto it = body.begin(); it != body.end(); ++it) {
        // Any key outside changeableSettings refuses the whole request before anything is written;
        // the key is cut to 80 characters in the message.
        if (!changeableSettings.contains(it.key()))
            return ApiReply::error(400,
                                   tr("The setting \"%1\" cannot be changed here.").arg(it.key().left(80)));
        if (!it.value().isString() && !it.value().isDouble())
            return ApiReply::error(400, tr("The setting %1 must be a string or a number.").arg(it.key()));
        // Numbers become text with up to 15 significant digits, so 1500 becomes "1500" and 0.1
        // stays "0.1".
        changed.insert(it.key(), it.value().isString() ? it.value().toString()
                                                       : QString::number(it.value().toDouble(), 'g', 15));
    }
    // Checked as the window's job checks them, and as the machine's profile reads them.
    for (auto it = changed.begin(); it != changed.end(); ++it) {
        double value = 0;
        QString problem;
        // The key's suffix chooses the check: _on and _off are commands, _speed a speed, and _z a
        // length of either sign; "mode" gets no check here.
        if (it.key().endsWith(QLatin1String("_on")) || it.key().endsWith(QLatin1String("_off")))
            problem = SettingsCheck::command(it.key(), it.value());
        else if (it.key().endsWith(QLatin1String("_speed")))
            problem = SettingsCheck::speed(it.key(), it.value(), &value);
        else if (it.key().endsWith(QLatin1String("_z")))
            problem = SettingsCheck::length(it.key(), it.value(), SettingsCheck::Sign::Any, &value);
        if (!problem.isEmpty())
            return ApiReply::error(400, problem);
    }
    QString problem;
    // The profile is built from the changed values over the saved ones, so values that only fail
    // in combination are refused before anything is written.
    MachineProfile::fromSettings(
        [&](const QString& key) {
            return changed.contains(key) ? changed.value(key)
                                         : IniSettings::read(file, IniSettings::configGroup, key).toString();
        },
        &problem);
    if (!problem.isEmpty())
        return ApiReply::error(400, problem);
    // The values are written only after every check has passed.
    for (auto it = changed.begin(); it != changed.end(); ++it)
        IniSettings::write(file, IniSettings::configGroup, it.key(), it.value());
    QString linkProblem;
    // The link's machine settings are read again from the files just written and given to the
    // driver.
    link.machine = MachineConfig::read(QDir(workFolder), &linkProblem);
    driver->setSettings(link);
    // A job made with the settings before no longer matches them.
    discardJob();
    // The answer lists every changeable setting as it is now saved.
    return settingsShown();
}

// ---- Stopping ------------------------------------------------------------------------------

void HostCore::stop(std::function<void()> done)
{
    // Calling stop() again replaces the callback and restarts the limit.
    stopped = std::move(done);
    hub->tell(QStringLiteral("host"), QJsonObject{{"stopping", true}});
    // A job still being made is cancelled; its file is removed when madeOrFailed() runs.
    work.cancel();
    stopLimit.start(settings.stopLimitMs);
    // Checks once at once, so a host with an idle or disconnected machine ends without waiting for
    // a state change.
    advanceStop();
}

// A running job is stopped the safe way, tool off (a start still on its way once the session
// has taken it); the host ends once the machine stands with the tool off, or at the stop limit.
void HostCore::advanceStop()
{
    if (!stopped)
        return;
    const SessionState s = monitor->state();
    if (s == SessionState::Running || s == SessionState::Paused) {
        // stopSafely is sent once; later changes while the job is Running or Paused only wait.
        if (!cancelSent)
            driver->stopSafely(tr("the host was asked to stop"));
        cancelSent = true;
        return;
    }
    // While the session is Stopping, or a start is still held in Idle, the machine may still move,
    // so the host waits for the next state change or the limit.
    if (s == SessionState::Stopping || (startPending && s == SessionState::Idle))
        return;
    finishStopping();
}

void HostCore::finishStopping()
{
    // Stopped first, so the timer does not fire again after the host has finished.
    stopLimit.stop();
    if (!stopped)
        return;
    // done is moved out and cleared before the call, so a second call, from the timer or a state
    // change, does nothing.
    auto done = std::move(stopped);
    stopped = nullptr;
    done();
}
