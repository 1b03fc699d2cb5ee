// A firmware simulator for trying the program and its tools without a machine: prints the
// device path of its pseudo-terminal, then answers like the firmware until it is stopped.
#include "FirmwareSimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvex-firmware-sim"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Plays a Marlin-style machine on a pseudo-terminal."));
    parser.addHelpOption();
    const QCommandLineOption split("split", "Send \"o\" and \"k\\n\" in two writes.");
    const QCommandLineOption merge("merge", "Gather replies and write them together.");
    const QCommandLineOption delay("delay", "Wait MS milliseconds before each reply.", "MS", "0");
    const QCommandLineOption busy("busy-every", "An echo:busy line before every N-th reply.", "N", "0");
    const QCommandLineOption hang("hang-after", "Stop answering after N commands.", "N", "-1");
    const QCommandLineOption vanish("vanish-after", "Close the device after N commands.", "N", "-1");
    const QCommandLineOption banner(
        "banner-every", "Send the start banner every MS milliseconds until the first command.", "MS", "200");
    const QCommandLineOption seconds("max-seconds", "Stop by itself after S seconds.", "S", "120");
    const QCommandLineOption record("record", "Write every received line to FILE when stopping.", "FILE");
    parser.addOptions({split, merge, delay, busy, hang, vanish, banner, seconds, record});
    parser.process(app);

    FirmwareSimulator::Options options;
    options.splitReplies = parser.isSet(split);
    options.mergeReplies = parser.isSet(merge);
    options.replyDelayMs = parser.value(delay).toInt();
    options.busyEvery = parser.value(busy).toInt();
    options.hangAfter = parser.value(hang).toInt();
    options.vanishAfter = parser.value(vanish).toInt();
    options.stopAfterMs = qMax(1, parser.value(seconds).toInt()) * 1000;

    FirmwareSimulator simulator(options);
    if (!simulator.start()) {
        std::fprintf(stderr, "quorvex-firmware-sim: cannot create a pseudo-terminal\n");
        return 1;
    }
    std::printf("%s\n", qPrintable(simulator.devicePath()));
    std::fflush(stdout);

    // The banner repeats until the host speaks, so a host that opens the port late still sees it.
    QTimer bannerTimer;
    QObject::connect(&bannerTimer, &QTimer::timeout, &simulator, &FirmwareSimulator::sendBanner);
    QObject::connect(&simulator, &FirmwareSimulator::lineReceived, &bannerTimer, &QTimer::stop);
    if (parser.value(banner).toInt() > 0)
        bannerTimer.start(parser.value(banner).toInt());

    const QString recordFile = parser.value(record);
    auto writeRecord = [&] {
        if (recordFile.isEmpty())
            return;
        QFile out(recordFile);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            for (const QByteArray& line : simulator.received())
                out.write(line + '\n');
    };
    QObject::connect(&simulator, &FirmwareSimulator::vanished, &app, [&] {
        writeRecord();
        QCoreApplication::exit(0);
    });
    return app.exec();
}
