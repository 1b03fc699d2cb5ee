// The `frame` subcommand: the head runs around a job's burned area so the user sees where it
// will land on the material, with the beam off (or, on GRBL, as a dim dot).
#include "CliContext.h"
#include "Commands.h"

#include "BedCheck.h"
#include "FirmwareCheck.h"
#include "FrameCommands.h"
#include "GcodeEstimate.h"
#include "GcodeNumber.h"
#include "IniSettings.h"
#include "JobSession.h"
#include "LinkConfig.h"
#include "SessionRun.h"
#include "SettingsCheck.h"

#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Sends the frame's commands as manual commands of a job session, one at a time, each only
// once the machine acknowledged the one before. When anything goes wrong, the rest of the frame
// is dropped and the off-command(s) follow, so a lit dot never stays on.
class FrameRun : public SessionRun
{
public:
    // Keeps copies of the file path, the frame settings and the burned bounds; the device, link
    // settings and ready timeout go to SessionRun.
    FrameRun(const QString& file, const QString& device, const LinkSettings& settings, double readySeconds,
             const FrameCommands& frame, const GcodeBounds& burned)
        : SessionRun(device, settings, readySeconds), file(file), frame(frame), burned(burned)
    {
    }

    // Both connections are made before SessionRun::run starts the session, so no error or
    // acknowledgement is lost. Only acknowledgements of Manual commands count, so other
    // acknowledgements never advance the frame.
    int run()
    {
        connect(&session, &ThreadedSession::errorOccurred, this,
                [this](const QString& text, int) { errorOccurred(text); });
        connect(&session, &ThreadedSession::commandAcknowledged, this,
                [this](const QString&, CommandOrigin origin) {
                    if (origin == CommandOrigin::Manual)
                        acknowledged();
                });
        return SessionRun::run();
    }

    // Counts acknowledged commands, not sent ones; after a failure it can be lower than the
    // frame's length.
    int acknowledgedCommands() const { return sent; }

private:
    // The commands are rebuilt here because the dialect and the profile's off-commands are only
    // known once the session is up. If firmwareTakes refuses the file, nothing is sent from here.
    void ready() override
    {
        if (!firmwareTakes(file))
            return;
        const bool grbl = session.dialect() == Firmware::Grbl;
        frame.firmware = session.dialect();
        frame.offCommands = session.profile().offCommands();
        commands = frame.build(burned);
        // On anything other than GRBL, a frame power above 0 is still handed to build, and the
        // note tells the user the dot is not drawn.
        if (!grbl && frame.framePower > 0)
            CliContext::note(QStringLiteral("Marlin keeps the beam on during every move: the frame runs with "
                                            "the beam off, without the dot."));
        sendNext();
    }

    // The rest of the frame is dropped; the beam is switched off before the tool ends.
    void dropTheRest()
    {
        // Setting failed here makes sendNext end with Failure even after the off-commands are
        // acknowledged.
        failed = true;
        // Keeps the commands already sent and puts the off-commands right after them. With 8
        // commands and next = 3, the list becomes the first 3 plus the off-commands, so the next
        // command sent is the first off-command.
        commands = commands.mid(0, next) + frame.offCommands;
        giveUpLater();
    }

    // Only the first interruption replaces the rest of the list; a later one does not append the
    // off-commands a second time.
    void interrupted(const QString&) override
    {
        if (!failed)
            dropTheRest();
    }

    void errorOccurred(const QString& text)
    {
        CliContext::note(QStringLiteral("quorvexworkshop-cli: ") + text);
        // Before anything was started there is nothing to switch off, and once failed is set the
        // off-commands are already queued. In both cases the run ends at once with Failure.
        if (!started || failed) {
            finish(CliContext::Failure);
            return;
        }
        // Otherwise the run continues only to send the off-commands.
        dropTheRest();
    }

    void acknowledged()
    {
        // An acknowledgement that arrives while nothing is outstanding is ignored, so it cannot
        // skip a command.
        if (!waiting)
            return;
        waiting = false;
        ++sent;
        sendNext();
    }

    void sendNext()
    {
        // At most one command is in flight; a call made while waiting, or after the run finished,
        // does nothing.
        if (finished || waiting)
            return;
        if (next >= commands.size()) {
            finish(failed ? CliContext::Failure : CliContext::Success);
            return;
        }
        // The run refuses to send while the session is not Idle and ends with Failure; in this
        // case no off-commands are sent.
        if (session.state() != SessionState::Idle) {
            CliContext::fail(device, QStringLiteral("the machine does not take commands now (%1)")
                                         .arg(sessionStateName(session.state())));
            finish(CliContext::Failure);
            return;
        }
        session.sendManual(commands[next]);
        ++next;
        waiting = true;
    }

    QString file;
    FrameCommands frame;
    GcodeBounds burned;
    QStringList commands;
    int next = 0; // index of the next command to send
    int sent = 0; // commands acknowledged
    // True from sendManual until that command's acknowledgement.
    bool waiting = false;
};

// Formats millimetres with three decimals for the messages.
QString mm(double value)
{
    return GcodeNumber::string(value, 3);
}

} // namespace

namespace Commands {

// The order of checks means usage errors (exit 2) are reported before the work folder is entered.
// Settings and file problems follow, and the port is only opened by FrameRun at the end.
int frame(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Run the head around the burned area of a G-code file with the beam off, starting and ending at "
        "its lowest corner, so you see where the job lands. With GRBL and a frame power above 0 the "
        "outline is drawn by a dim dot (M3 S<power> with G1 moves). Exits 0 once the machine has "
        "acknowledged every command.");
    parser.addPositionalArgument("FILE", "G-code file.");
    parser.addOption({"port", "Serial device, for example /dev/ttyUSB0.", "DEVICE"});
    parser.addOption({"firmware", "auto, marlin or grbl (default: the stored setting, else auto).", "NAME"});
    parser.addOption({"frame-power",
                      "GRBL: S value of the dot that draws the outline (default: the stored setting, else 0 "
                      "for none).",
                      "S"});
    parser.addOption({"yes", "Frame a job that leaves the bed all the same."});
    parser.addOption({"banner-timeout", "Seconds to wait for the machine to be ready.", "S", "10"});
    CliContext::addSettingOverrides(parser);
    int code = 0;
    if (!parse(parser, args, 1, &code))
        return code;
    if (!parser.isSet("port")) {
        std::fprintf(stderr, "quorvexworkshop-cli: frame needs --port DEVICE.\nTry 'frame --help'.\n");
        return CliContext::Usage;
    }
    double ready = 10, power = 0;
    if (!number(parser, "banner-timeout", &ready, &code) || !number(parser, "frame-power", &power, &code))
        return code;
    // Accepts seconds above 0 and at most 86400, as the message states.
    if (!LinkSettings::validTimeout(ready)) {
        std::fprintf(stderr,
                     "quorvexworkshop-cli: --banner-timeout is seconds, more than 0 and at most 86400.\n");
        return CliContext::Usage;
    }
    if (power < 0) {
        std::fprintf(stderr, "quorvexworkshop-cli: --frame-power cannot be negative.\n");
        return CliContext::Usage;
    }
    // Unknown stands for "auto" here; it is kept unless --firmware names a firmware.
    Firmware firmware = Firmware::Unknown;
    if (parser.isSet("firmware") && !FirmwareName::parse(parser.value("firmware"), &firmware)) {
        std::fprintf(stderr, "quorvexworkshop-cli: --firmware is auto, marlin or grbl.\n");
        return CliContext::Usage;
    }
    const QString file = CliContext::absolute(parser.positionalArguments()[0]);
    CliContext context;
    if (!context.enterWorkFolder(parser))
        return CliContext::Failure;

    // The machine, and everything about the file, are settled before the port is opened: nothing
    // is sent for a job that should not be framed. A line the firmware would refuse marks a file
    // not meant for this machine; with the firmware on "auto" that is checked after the greeting.
    QString error;
    LinkSettings settings = LinkConfig::read(&error);
    if (!error.isEmpty())
        return CliContext::refuse(error, CliContext::Usage);
    // --firmware overrides the stored setting for this run only.
    if (parser.isSet("firmware"))
        settings.machine.firmwareSetting = firmware;
    const MachineProfile machine = settings.machine.resolved(Firmware::Unknown);
    double travel = GcodeEstimate::fallbackRapidFeed / 60;
    const QString travelText = IniSettings::configText(QStringLiteral("travel_speed"));
    if (!travelText.trimmed().isEmpty())
        error = SettingsCheck::speed(QStringLiteral("travel_speed"), travelText, &travel);
    if (!error.isEmpty())
        return CliContext::refuse(error, CliContext::Usage);
    GcodeEstimate estimate(GcodePlanner::Settings::atFeed());
    FirmwareCheck firmwareCheck(machine);
    // One pass over the file feeds both the estimate and, when the firmware is fixed, the firmware
    // check. With "auto", the check happens after the greeting, in ready().
    QVector<GcodeStepSink*> sinks{&estimate};
    if (settings.machine.firmwareSetting != Firmware::Unknown)
        sinks << &firmwareCheck;
    if (!GcodeScan::file(file, GcodeReadSettings::of(machine), sinks, &error)) {
        std::fprintf(stderr, "quorvexworkshop-cli: %s\n", qPrintable(error));
        return CliContext::Failure;
    }
    if (!firmwareCheck.finding().ok())
        return CliContext::fail(file, firmwareCheck.finding().text());
    const GcodeBounds burned = estimate.burnBounds();
    FrameCommands frame;
    frame.travelFeed = travel * 60;
    // framePower is forced to 0 unless the machine is a laser.
    frame.framePower = machine.laser() ? machine.framePower : 0; // a spindle never runs to frame
    // This build only tests whether the bounds give any frame at all; the commands actually sent
    // are built again in FrameRun::ready with the session's dialect.
    if (frame.build(burned).isEmpty()) {
        std::fprintf(stderr, "quorvexworkshop-cli: nothing to frame in %s\n", qPrintable(file));
        return CliContext::Failure;
    }
    if (estimate.skippedLines() > 0)
        CliContext::note(
            QStringLiteral("warning: %1: %2 lines were not understood; the frame may miss part of "
                           "the job.")
                .arg(file)
                .arg(estimate.skippedLines()));
    // No --yes sends the head to a place no machine has.
    constexpr double farthest = 100000; // mm
    // This limit holds even with --yes: any bound farther than 100000 mm from zero on X or Y stops
    // the command.
    if (std::max({std::abs(burned.minX), std::abs(burned.maxX), std::abs(burned.minY),
                  std::abs(burned.maxY)}) > farthest) {
        std::fprintf(stderr, "quorvexworkshop-cli: %s: the burned area reaches beyond %s mm; not framed.\n",
                     qPrintable(file), qPrintable(mm(farthest)));
        return CliContext::Failure;
    }
    // The bed check uses the bounds of every move, not just the burned area, so travel off the bed
    // also triggers the warning.
    const BedCheck bed = BedCheck::of(estimate.moveBounds(), machine.bedWidth, machine.bedHeight);
    if (!bed.fits()) {
        CliContext::note(QStringLiteral("warning: %1: %2").arg(file, bed.text()));
        // Without --yes, a job that leaves the bed is reported and not framed; with --yes only the
        // warning remains.
        if (!parser.isSet("yes")) {
            std::fprintf(stderr, "quorvexworkshop-cli: %s: not framed; add --yes to frame it all the same.\n",
                         qPrintable(file));
            return CliContext::Failure;
        }
    }
    // A zero width or height still frames, as a pass along the line and back.
    if (burned.width() == 0 || burned.height() == 0)
        CliContext::note(QStringLiteral("%1 burns along a line: the head runs along it and back.").arg(file));

    FrameRun run(file, parser.value("port"), settings, ready, frame, burned);
    const int exit = run.run();
    // The summary is printed only on success and reports the burned bounds and the number of
    // acknowledged commands.
    if (exit == CliContext::Success)
        CliContext::note(QStringLiteral("%1: framed X %2 to %3, Y %4 to %5 mm (%6 commands acknowledged)")
                             .arg(file, mm(burned.minX), mm(burned.maxX), mm(burned.minY), mm(burned.maxY))
                             .arg(run.acknowledgedCommands()));
    return exit;
}

} // namespace Commands
