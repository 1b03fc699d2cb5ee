#include "CliContext.h"
#include "Commands.h"

#include "BedCheck.h"
#include "FirmwareCheck.h"
#include "GcodeEstimate.h"
#include "GcodeNumber.h"
#include "GcodeSanity.h"
#include "JobTimeLeft.h"
#include "LinkConfig.h"
#include "ProjectJob.h"
#include "SerialLink.h"
#include "SessionRun.h"
#include "StreamRequest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRectF>
#include <QTime>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

namespace {

// A job streamed to the machine by the program's job session, until it ends or fails. Exits
// with Success only when the session says every command was acknowledged without an error reply.
class StreamRun : public SessionRun
{
public:
    static constexpr int redrawMs = 250; // the progress line, at most four times a second
    // growing: the print file still being written (null: file is whole).
    // progress: the file's estimate, for the progress line on a terminal (none: no line).
    // log: an open file that takes every command and reply with its time (null: no log).
    StreamRun(const QString& file, const GrowingFilePtr& growing, int fromLine, const StreamRequest& request,
              std::optional<JobTimeLeft> progress, QFile* log)
        : SessionRun(request.device, request.settings, request.readySeconds), file(file), growing(growing),
          fromLine(fromLine), timeLeft(std::move(progress)), log(log)
    {
    }

    int run()
    {
        connect(&session, &ThreadedSession::errorOccurred, this,
                [this](const QString& text, int) { errorOccurred(text); });
        connect(&session, &ThreadedSession::noticed, this,
                [this](const QString& text) { note(QStringLiteral("quorvexworkshop-cli: ") + text); });
        connect(&session, &ThreadedSession::jobFinished, this,
                [this](const JobSummary& summary) { jobFinished(summary); });
        connect(&session, &ThreadedSession::startRefused, this, [this] { finish(CliContext::Failure); });
        connect(&session, &ThreadedSession::jobProgress, this,
                [this](int line, int lines) { showProgress(line, lines); });
        if (log) {
            connect(&session, &ThreadedSession::commandSent, this,
                    [this](const QString& command, CommandOrigin, int) { logLine('>', command); });
            connect(&session, &ThreadedSession::replyReceived, this,
                    [this](const QString& reply) { logLine('<', reply); });
        }
        const int code = SessionRun::run();
        endProgressLine();
        return code;
    }

private:
    void ready() override
    {
        clock.start();
        if (growing)
            session.startGrowing(growing);
        else if (firmwareTakes(file))
            session.start(file, fromLine);
    }

    void interrupted(const QString& signalName) override
    {
        session.stopSafely(QStringLiteral("interrupted by %1").arg(signalName));
    }

    void note(const QString& text)
    {
        endProgressLine();
        CliContext::note(text);
    }

    // Every error in a job ends it (the session stops it safely); before the greeting, the run.
    void errorOccurred(const QString& text)
    {
        note(QStringLiteral("quorvexworkshop-cli: ") + text);
        failed = true;
        if (session.state() == SessionState::Connecting)
            finish(CliContext::Failure);
        else
            giveUpLater();
    }

    void jobFinished(const JobSummary& summary)
    {
        endProgressLine();
        if (summary.ok && !failed) {
            CliContext::note(QStringLiteral("%1: %2 commands acknowledged in %3 s")
                                 .arg(summary.file)
                                 .arg(summary.commands)
                                 .arg(double(summary.durationMs) / 1000, 0, 'f', 1));
            finish(CliContext::Success);
            return;
        }
        if (!failed)
            CliContext::fail(summary.file, summary.reason);
        if (summary.stopLine > 0)
            CliContext::note(
                QStringLiteral("quorvexworkshop-cli: to go on where the job stopped: --from-line %1")
                    .arg(summary.stopLine));
        finish(CliContext::Failure);
    }

    // Redrawn at most four times a second: a terminal that scrolls thousands of lines a second
    // would slow the sender down.
    void showProgress(int line, int lines)
    {
        if (!timeLeft || !clock.isValid())
            return;
        if (line < lines && drawn.isValid() && drawn.elapsed() < redrawMs)
            return;
        drawn.start();
        const JobProgress p = timeLeft->at(line, double(clock.elapsed()) / 1000);
        // "\033[K" clears what a longer line before left behind.
        std::fprintf(stderr, "\r%s\033[K", p.text.toUtf8().constData());
        std::fflush(stderr);
        progressShown = true;
    }

    // "HH:MM:SS.zzz > G1 X10" for a command, "HH:MM:SS.zzz < ok" for a reply. The file's own
    // buffer gathers the lines, so a fast stream does not wait for the disk at every line.
    void logLine(char direction, const QString& text)
    {
        log->write(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1() + ' ' +
                   direction + ' ' + text.toUtf8() + '\n');
    }

    void endProgressLine()
    {
        if (progressShown)
            std::fputc('\n', stderr);
        progressShown = false;
    }

    QString file;
    GrowingFilePtr growing;
    int fromLine = 1;
    std::optional<JobTimeLeft> timeLeft;
    QFile* log = nullptr;
    QElapsedTimer clock;
    QElapsedTimer drawn;
    bool progressShown = false;
};

// Streams file (or growing, when not null), with the log when the request names one.
int runStream(const QString& file, const GrowingFilePtr& growing, int fromLine, const StreamRequest& request,
              std::optional<JobTimeLeft> progress)
{
    // A log that cannot be written is known before anything is sent; opening it empties it, so
    // it must not be the print file.
    std::unique_ptr<QFile> log;
    if (!request.logPath.isEmpty()) {
        log = std::make_unique<QFile>(request.logPath);
        const QString problem =
            QFileInfo(log->fileName()).canonicalFilePath() == QFileInfo(file).canonicalFilePath()
                ? QStringLiteral("the log would overwrite the print file")
            : !log->open(QIODevice::WriteOnly | QIODevice::Truncate) ? log->errorString()
                                                                     : QString();
        if (!problem.isEmpty()) {
            if (growing)
                growing->cancel();
            return CliContext::fail(log->fileName(), problem);
        }
    }
    int exit = StreamRun(file, growing, fromLine, request, std::move(progress), log.get()).run();
    // Whatever ended the run (no greeting, a lost port), nobody reads the file any more.
    if (growing)
        growing->cancel();
    if (log && (!log->flush() || log->error() != QFileDevice::NoError)) {
        CliContext::fail(log->fileName(),
                         QStringLiteral("the log could not be written: ") + log->errorString());
        exit = CliContext::Failure;
    }
    return exit;
}

} // namespace

namespace Commands {

int streamGrowing(const GrowingFilePtr& growing, const StreamRequest& request)
{
    return runStream(growing->path(), growing, 1, request, std::nullopt);
}

namespace {

// A project is made while it is sent: its job is written for the firmware, so that must be
// known before the greeting; the bed is checked from the items' places, as no file exists yet.
int streamProject(const QString& project, int fromLine, bool anywhere, const StreamRequest& request)
{
    const Firmware firmware = request.settings.machine.firmwareSetting;
    if (firmware == Firmware::Unknown)
        return CliContext::refuse(
            QStringLiteral("%1: a project is written for its firmware while it is sent: give --firmware "
                           "marlin or grbl (or set firmware).")
                .arg(project),
            CliContext::Usage);
    if (fromLine != 1)
        return CliContext::refuse(
            QStringLiteral("%1: --from-line needs the print file the job was sent from, not the project.").arg(project),
            CliContext::Usage);
    BedJob::Request job;
    QString problem;
    if (!ProjectJob::request(project, 0, &job, &problem))
        return CliContext::refuse(problem, CliContext::Failure);
    job.machine = request.settings.machine.resolved(firmware);
    QRectF burned;
    for (const BedItem& item : job.bed.items)
        if (job.order.contains(item.id))
            burned |= item.placement.rect();
    const QRectF bed(0, 0, job.machine.bedWidth, job.machine.bedHeight);
    if (!bed.contains(burned)) {
        CliContext::note(QStringLiteral("warning: %1: items lie beyond the bed of %2 × %3 mm")
                             .arg(project, GcodeNumber::string(bed.width(), 1), GcodeNumber::string(bed.height(), 1)));
        if (!anywhere)
            return CliContext::refuse(
                QStringLiteral("%1: not streamed; add --yes to stream it all the same.").arg(project),
                CliContext::Failure);
    }
    std::thread maker;
    const GrowingFilePtr growing = ProjectJob::stream(job, QStringLiteral("printfile"), &maker);
    const int code = streamGrowing(growing, request);
    growing->cancel(); // however the run ended, the making stops with it
    maker.join();
    return code;
}

} // namespace

int stream(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Stream a print file to the machine with the program's job session: Marlin with numbered, "
        "checksummed lines, or GRBL with its receive buffer kept full. Exits 0 once every command "
        "is acknowledged without an error reply, 1 with the reason and the file line otherwise (an error "
        "reply, an alarm, a reply timeout, a lost port, a signal). SIGINT (Ctrl-C), SIGTERM and SIGHUP stop "
        "the job safely: GRBL feed hold, soft reset and the off-command; Marlin M410 and the off-command.");
    parser.addPositionalArgument("FILE", "Print file.");
    parser.addOption({"port", "Serial device, for example /dev/ttyUSB0.", "DEVICE"});
    parser.addOption({"firmware", "auto, marlin or grbl (default: the stored setting, else auto).", "NAME"});
    parser.addOption({"no-checksums", "Marlin: send lines without numbers and checksums."});
    parser.addOption({"banner-timeout", "Seconds to wait for the machine to be ready.", "S", "10"});
    parser.addOption({"log", "Write every command sent and every reply, with its time, to FILE.", "FILE"});
    parser.addOption({"yes", "Stream a job that leaves the bed all the same."});
    parser.addOption({"from-line",
                      "Start at line N of FILE (from 1): the modal state of the lines before it is set again "
                      "and the head brought where they leave it, with the tool off.",
                      "N"});
    parser.addOption(
        {"reply-timeout",
         "Seconds a command may wait for its acknowledgement (default: the stored setting, else 30).", "S"});
    const QCommandLineOption help = parser.addHelpOption();
    if (!parser.parse(args) ||
        (!parser.isSet(help) && (parser.positionalArguments().size() != 1 || !parser.isSet("port")))) {
        std::fprintf(stderr, "quorvexworkshop-cli: %s\nTry 'stream --help'.\n",
                     qPrintable(parser.errorText().isEmpty()
                                    ? QStringLiteral("stream needs FILE and --port DEVICE.")
                                    : parser.errorText()));
        return CliContext::Usage;
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return CliContext::Success;
    }
    bool readyOk = false;
    const double ready = parser.value("banner-timeout").toDouble(&readyOk);
    if (!readyOk || !LinkSettings::validTimeout(ready)) {
        std::fprintf(stderr,
                     "quorvexworkshop-cli: --banner-timeout is seconds, more than 0 and at most 86400.\n");
        return CliContext::Usage;
    }
    double replySeconds = 0;
    if (parser.isSet("reply-timeout")) {
        bool ok = false;
        replySeconds = parser.value("reply-timeout").toDouble(&ok);
        if (!ok || !LinkSettings::validTimeout(replySeconds)) {
            std::fprintf(stderr,
                         "quorvexworkshop-cli: --reply-timeout is seconds, more than 0 and at most 86400.\n");
            return CliContext::Usage;
        }
    }
    Firmware firmware = Firmware::Unknown;
    if (parser.isSet("firmware") && !FirmwareName::parse(parser.value("firmware"), &firmware)) {
        std::fprintf(stderr, "quorvexworkshop-cli: --firmware is auto, marlin or grbl.\n");
        return CliContext::Usage;
    }
    int fromLine = 1;
    if (parser.isSet("from-line")) {
        bool ok = false;
        fromLine = parser.value("from-line").toInt(&ok);
        if (!ok) {
            std::fprintf(stderr, "quorvexworkshop-cli: --from-line is a line number.\n");
            return CliContext::Usage;
        }
    }
    const QString file = CliContext::absolute(parser.positionalArguments()[0]);
    QFile check(file);
    if (!check.open(QIODevice::ReadOnly))
        return CliContext::fail(file, check.errorString());
    const QString logPath = parser.isSet("log") ? CliContext::absolute(parser.value("log")) : QString();
    CliContext context;
    if (!context.enterWorkFolder(parser))
        return CliContext::Failure;
    QString problem;
    LinkSettings settings = LinkConfig::read(&problem);
    // The off-commands the session sends come from the profile: a hostile one is never sent.
    if (!problem.isEmpty())
        return CliContext::refuse(problem, CliContext::Usage);
    if (parser.isSet("firmware"))
        settings.machine.firmwareSetting = firmware;
    if (parser.isSet("no-checksums"))
        settings.marlinChecksums = false;
    if (parser.isSet("reply-timeout"))
        settings.replyTimeoutS = replySeconds;
    StreamRequest request;
    request.device = parser.value("port");
    request.settings = settings;
    request.readySeconds = ready;
    request.logPath = logPath;
    if (ProjectJob::isProject(file))
        return streamProject(file, fromLine, parser.isSet("yes"), request);
    // The window's checks before anything is sent, in one reading of the file: a file no sound
    // job contains, a line the firmware would refuse (when it is known before the greeting;
    // else see SessionRun::firmwareTakes), a job that leaves the bed. The estimate that comes
    // with it gives the progress line on a terminal.
    const MachineProfile machine = settings.machine.resolved(Firmware::Unknown);
    GcodeEstimate estimate(GcodePlanner::Settings::of(machine));
    GcodeSanity sanity;
    FirmwareCheck firmwareCheck(machine);
    QVector<GcodeStepSink*> sinks{&estimate, &sanity};
    if (settings.machine.firmwareSetting != Firmware::Unknown)
        sinks << &firmwareCheck;
    QString error;
    if (!GcodeScan::file(file, GcodeReadSettings::of(machine), sinks, &error))
        return CliContext::refuse(error, CliContext::Failure);
    if (!sanity.finding().ok())
        return CliContext::fail(file, sanity.finding().text());
    if (!firmwareCheck.finding().ok())
        return CliContext::fail(file, firmwareCheck.finding().text());
    const BedCheck bed = BedCheck::of(estimate.moveBounds(), machine.bedWidth, machine.bedHeight);
    if (!bed.fits()) {
        CliContext::note(QStringLiteral("warning: %1: %2").arg(file, bed.text()));
        if (!parser.isSet("yes"))
            return CliContext::refuse(
                QStringLiteral("%1: not streamed; add --yes to stream it all the same.").arg(file),
                CliContext::Failure);
    }
    std::optional<JobTimeLeft> progress;
    if (CliContext::interactive())
        progress.emplace(estimate);
    return runStream(file, nullptr, fromLine, request, std::move(progress));
}

int ports(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "The serial ports the system lists, as the program lists them. None is opened: opening resets a "
        "board that resets on DTR.");
    const QCommandLineOption help = parser.addHelpOption();
    if (!parser.parse(args) || !parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "quorvexworkshop-cli: ports takes no arguments.\n");
        return CliContext::Usage;
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return CliContext::Success;
    }
    for (const QString& name : SerialLink::listedPorts())
        std::printf("%s\n", qPrintable(name));
    return CliContext::Success;
}

} // namespace Commands
