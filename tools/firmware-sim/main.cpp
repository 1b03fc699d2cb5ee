// A firmware simulator for trying the program and its tools without a machine: prints the
// device path of its pseudo-terminal, then answers like the firmware until it is stopped.
#include "FirmwareSimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cmath>
#include <cstdio>

// Builds the options from the command line, starts the simulator, prints its device path and runs
// the event loop until the simulator vanishes; returns 2 for a bad --bed and 1 when the
// pseudo-terminal or the record file cannot be made.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvex-firmware-sim"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Plays a Marlin or GRBL machine on a pseudo-terminal."));
    parser.addHelpOption();
    const QCommandLineOption grbl("grbl", "Speak GRBL 1.1 instead of Marlin.");
    const QCommandLineOption split("split", "Send \"o\" and \"k\\n\" in two writes.");
    const QCommandLineOption merge("merge", "Gather replies and write them together.");
    const QCommandLineOption delay("delay", "Wait MS milliseconds before each reply.", "MS", "0");
    const QCommandLineOption busy("busy-every", "An echo:busy line before every N-th reply.", "N", "0");
    const QCommandLineOption hang("hang-after", "Stop answering after N commands.", "N", "-1");
    const QCommandLineOption vanish("vanish-after", "Close the device after N commands.", "N", "-1");
    const QCommandLineOption banner(
        "banner-every", "Repeat the greeting every MS milliseconds until the first command (0: once).", "MS",
        "0");
    const QCommandLineOption noReset("no-reset", "A board that does not reset: no greeting at all.");
    const QCommandLineOption corrupt("corrupt", "Answer this share (0 to 1) of numbered lines as damaged.",
                                     "RATE", "0");
    const QCommandLineOption seed("seed", "Seed for the damaged lines.", "N", "1");
    const QCommandLineOption temperature("temperature-every", "Marlin: a temperature report every MS.", "MS",
                                         "0");
    const QCommandLineOption baud("baud", "Wire speed in baud, 10 bits a byte (0: instant).", "BAUD", "0");
    const QCommandLineOption rxBuffer("rx-buffer", "GRBL: receive buffer in bytes.", "BYTES", "128");
    const QCommandLineOption alarmAfter("alarm-after", "GRBL: ALARM:1 after N commands.", "N", "-1");
    const QCommandLineOption errorAt("error-at", "Answer the N-th command with an error (GRBL error:20).",
                                     "N", "-1");
    const QCommandLineOption loseReply("lose-reply-at", "Run the N-th command but lose its \"ok\".", "N",
                                       "-1");
    const QCommandLineOption noStatus("no-status", "GRBL: never answer \"?\".");
    const QCommandLineOption noSoftLimits("no-soft-limits", "GRBL: $20=0, moves beyond the bed are run.");
    const QCommandLineOption bed("bed", "GRBL: the travel $130 x $131 in mm, soft limits from it.", "WxH",
                                 "400x400");
    const QCommandLineOption timed("timed-moves", "Moves take their length over their feed (else no time).");
    const QCommandLineOption planner("planner-blocks", "Lines the planner holds before the parser waits.",
                                     "N", "16");
    const QCommandLineOption deceleration("hold-deceleration",
                                          "GRBL: a feed hold stops a running move MS later.", "MS", "20");
    const QCommandLineOption seconds("max-seconds", "Stop by itself after S seconds.", "S", "120");
    const QCommandLineOption record("record", "Write every received line to FILE as it arrives.", "FILE");
    parser.addOptions({grbl,       split,   merge,    delay,        busy,        hang,    vanish,
                       banner,     noReset, corrupt,  seed,         temperature, baud,    rxBuffer,
                       alarmAfter, errorAt, noStatus, noSoftLimits, bed,         seconds, record});
    // The machine behind the parser: lost replies, moves in time, the hold's deceleration.
    parser.addOptions({loseReply, timed, planner, deceleration});
    // process() answers --help by itself and ends the program on an option it does not know.
    parser.process(app);

    FirmwareSimulator::Options options;
    // Marlin unless --grbl is given.
    options.dialect =
        parser.isSet(grbl) ? FirmwareSimulator::Dialect::Grbl : FirmwareSimulator::Dialect::Marlin;
    options.splitReplies = parser.isSet(split);
    options.mergeReplies = parser.isSet(merge);
    options.replyDelayMs = parser.value(delay).toInt();
    options.busyEvery = parser.value(busy).toInt();
    options.hangAfter = parser.value(hang).toInt();
    options.vanishAfter = parser.value(vanish).toInt();
    // --no-reset turns off the greeting, both the first one and its repeats below.
    options.resetOnOpen = !parser.isSet(noReset);
    // Clamped so that an out-of-range rate keeps the ends: 1.5 becomes 1 and -0.2 becomes 0; text
    // that is not a number reads as 0.
    options.corruptRate = qBound(0.0, parser.value(corrupt).toDouble(), 1.0);
    options.seed = parser.value(seed).toUInt();
    options.temperatureEveryMs = parser.value(temperature).toInt();
    // A negative baud becomes 0 and the receive buffer is at least one byte, so "--rx-buffer abc",
    // which reads as 0, becomes 1.
    options.baud = qMax(0, parser.value(baud).toInt());
    options.rxBuffer = qMax(1, parser.value(rxBuffer).toInt());
    options.alarmAfter = parser.value(alarmAfter).toInt();
    options.errorAt = parser.value(errorAt).toInt();
    options.loseReplyAt = parser.value(loseReply).toInt();
    options.answerStatus = !parser.isSet(noStatus);
    options.softLimits = !parser.isSet(noSoftLimits);
    // "400x400" splits into two parts; "400" gives one part and "400x400x5" three, and both are
    // refused below; a missing part reads as an empty string, which converts to 0 and fails the
    // size test.
    const QStringList bedSize = parser.value(bed).split(QLatin1Char('x'));
    const double bedWidth = bedSize.value(0).toDouble(), bedHeight = bedSize.value(1).toDouble();
    if (bedSize.size() != 2 || !std::isfinite(bedWidth) || !std::isfinite(bedHeight) || bedWidth <= 0 ||
        bedHeight <= 0) {
        std::fprintf(stderr, "quorvex-firmware-sim: --bed is WIDTHxHEIGHT in mm, for example 400x400\n");
        return 2;
    }
    options.bedWidth = bedWidth;
    options.bedHeight = bedHeight;
    // At least one second: "--max-seconds 0" becomes 1000 ms, and the default of 120 gives 120000
    // ms.
    options.stopAfterMs = qMax(1, parser.value(seconds).toInt()) * 1000;
    options.timedMoves = parser.isSet(timed);
    // The planner holds at least one block, and the deceleration is never negative.
    options.plannerBlocks = qMax(1, parser.value(planner).toInt());
    options.decelerationMs = qMax(0, parser.value(deceleration).toInt());

    FirmwareSimulator simulator(options);
    if (!simulator.start()) {
        std::fprintf(stderr, "quorvex-firmware-sim: cannot create a pseudo-terminal\n");
        return 1;
    }
    // Flushed at once because stdout is buffered when it goes to a pipe, and whoever started the
    // simulator needs the path before it can open the device.
    std::printf("%s\n", qPrintable(simulator.devicePath()));
    std::fflush(stdout);

    // The greeting waits in the terminal until a host opens it; repeated on request, until the
    // host speaks, for a host that flushes its input when it opens the port.
    QTimer bannerTimer;
    // The greeting is sent once now; with --banner-every above 0 the timer repeats it at that
    // interval, and the first line received stops the timer for good.
    if (options.resetOnOpen) {
        simulator.sendBanner();
        QObject::connect(&bannerTimer, &QTimer::timeout, &simulator, &FirmwareSimulator::sendBanner);
        QObject::connect(&simulator, &FirmwareSimulator::lineReceived, &bannerTimer, &QTimer::stop);
        if (parser.value(banner).toInt() > 0)
            bannerTimer.start(parser.value(banner).toInt());
    }

    // Each line is in the file the moment it arrives, so whoever drives the simulator can read
    // what the machine got while it still runs.
    QFile recordFile(parser.value(record));
    // The file is named even without --record but is opened only when the option is given;
    // Truncate starts it empty each run.
    if (parser.isSet(record)) {
        if (!recordFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "quorvex-firmware-sim: cannot write %s\n", qPrintable(recordFile.fileName()));
            return 1;
        }
        // The lambda holds recordFile by reference, which is valid because both live in main until
        // exec() returns.
        QObject::connect(&simulator, &FirmwareSimulator::lineReceived, &recordFile, [&](const QByteArray& line) {
            recordFile.write(line + '\n');
            recordFile.flush();
        });
    }
    // The simulator's vanished signal is the only place shown here that ends the loop; exec() then
    // returns 0.
    QObject::connect(&simulator, &FirmwareSimulator::vanished, &app, [] { QCoreApplication::exit(0); });
    return app.exec();
}
