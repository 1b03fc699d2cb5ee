#include "CliContext.h"
#include "Commands.h"

#include "BedCheck.h"
#include "FirmwareCheck.h"
#include "GcodeEstimate.h"
#include "GcodeSanity.h"
#include "JobSession.h"
#include "JobTimeLeft.h"
#include "LinkConfig.h"
#include "SessionRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTime>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

// A job streamed to the machine by the program's job session, until it ends or fails. Exits
// with Success only when the session says every command was acknowledged.
class StreamRun : public SessionRun
{
public:
    static constexpr int redrawMs = 250; // the progress line, at most four times a second
    // progress: the file's estimate, for the progress line on a terminal (none: no line).
    // log: an open file that takes every command and reply with its time (null: no log).
    StreamRun(const QString& file, const QString& device, const LinkSettings& settings, double readySeconds,
              std::optional<JobTimeLeft> progress, QFile* log)
        : SessionRun(device, settings, readySeconds), file(file), timeLeft(std::move(progress)), log(log)
    {
    }

    int run()
    {
        connect(&session, &JobSession::errorOccurred, this,
                [this](const QString& text, int) { errorOccurred(text); });
        connect(&session, &JobSession::jobFinished, this,
                [this](const JobSummary& summary) { jobFinished(summary); });
        connect(&session, &JobSession::jobProgress, this,
                [this](int line, int lines) { showProgress(line, lines); });
        if (log) {
            connect(&session, &JobSession::commandSent, this,
                    [this](const QString& command, CommandOrigin, int) { logLine('>', command); });
            connect(&session, &JobSession::replyReceived, this,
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
        // Started from the event loop, not from inside the session's own signal.
        QTimer::singleShot(0, this, [this] {
            if (firmwareTakes(file) && !session.start(file))
                finish(CliContext::Failure); // the session has said why
        });
    }

    void errorOccurred(const QString& text)
    {
        endProgressLine();
        CliContext::note(QStringLiteral("quorvexworkshop-cli: ") + text);
        // A job the session paused needs a person; without one it is cancelled, tool off.
        if (session.state() == SessionState::Paused) {
            failed = true;
            session.cancel();
            giveUpTimer.start(int(session.settings().replyTimeoutS * 1000));
        } else if (session.state() == SessionState::Connecting) {
            finish(CliContext::Failure);
        }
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
        } else {
            if (!failed)
                CliContext::fail(summary.file, summary.reason);
            finish(CliContext::Failure);
        }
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
    std::optional<JobTimeLeft> timeLeft;
    QFile* log = nullptr;
    QElapsedTimer clock;
    QElapsedTimer drawn;
    bool progressShown = false;
};

} // namespace

namespace Commands {

int stream(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Stream a print file to the machine with the program's job session: Marlin with numbered, "
        "checksummed lines, or GRBL with its receive buffer kept full. Exits 0 once every command "
        "is acknowledged, 1 with the reason and the file line otherwise.");
    parser.addPositionalArgument("FILE", "Print file.");
    parser.addOption({"port", "Serial device, for example /dev/ttyUSB0.", "DEVICE"});
    parser.addOption({"firmware", "auto, marlin or grbl (default: the stored setting, else auto).", "NAME"});
    parser.addOption({"no-checksums", "Marlin: send lines without numbers and checksums."});
    parser.addOption({"banner-timeout", "Seconds to wait for the machine to be ready.", "S", "10"});
    parser.addOption({"log", "Write every command sent and every reply, with its time, to FILE.", "FILE"});
    parser.addOption({"yes", "Stream a job that leaves the bed all the same."});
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
    const QString file = CliContext::absolute(parser.positionalArguments()[0]);
    QFile check(file);
    if (!check.open(QIODevice::ReadOnly))
        return CliContext::fail(file, check.errorString());
    // A log that cannot be written is known before anything is sent.
    std::unique_ptr<QFile> log;
    if (parser.isSet("log")) {
        log = std::make_unique<QFile>(CliContext::absolute(parser.value("log")));
        // Opening the log empties it: it must not be the print file.
        if (QFileInfo(log->fileName()).canonicalFilePath() == QFileInfo(file).canonicalFilePath())
            return CliContext::fail(log->fileName(),
                                    QStringLiteral("the log would overwrite the print file"));
        if (!log->open(QIODevice::WriteOnly | QIODevice::Truncate))
            return CliContext::fail(log->fileName(), log->errorString());
    }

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
    int exit = StreamRun(file, parser.value("port"), settings, ready, std::move(progress), log.get()).run();
    if (log && (!log->flush() || log->error() != QFileDevice::NoError)) {
        CliContext::fail(log->fileName(),
                         QStringLiteral("the log could not be written: ") + log->errorString());
        exit = CliContext::Failure;
    }
    return exit;
}

int ports(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription("The serial ports that can be opened, as the program lists them.");
    const QCommandLineOption help = parser.addHelpOption();
    if (!parser.parse(args) || !parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "quorvexworkshop-cli: ports takes no arguments.\n");
        return CliContext::Usage;
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return CliContext::Success;
    }
    for (const QString& name : SerialLink::openablePorts())
        std::printf("%s\n", qPrintable(name));
    return CliContext::Success;
}

} // namespace Commands
