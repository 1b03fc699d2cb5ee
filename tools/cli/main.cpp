// quorvexworkshop-cli: the program's conversions and its sender without a window, for a small
// computer beside the machine and for batches of pictures.
#include "CliContext.h"
#include "Commands.h"
#include "StderrPrompts.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTranslator>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>

namespace {

const char usage[] =
    "Usage: quorvexworkshop-cli SUBCOMMAND [options]\n"
    "\n"
    "Subcommands:\n"
    "  threshold IN OUT --level N      the editor's black-and-white threshold, full size\n"
    "  dither IN OUT [--method NAME]   a photo in black and white by a dithering kind\n"
    "  trace IN OUT.svg                trace a picture into outlines\n"
    "  raster IN OUT.gcode --width MM  the raster body of a picture\n"
    "  svg2gcode IN.svg OUT.gcode --width MM [--cnc]\n"
    "                                  the vector body of a drawing\n"
    "  job IN.jpg OUT.gcode --route outline|grey|bw|power|cnc --width MM\n"
    "                                  the whole print file, as Start writes it\n"
    "  job PROJECT.qwproj OUT.gcode    the whole print file of a project's bed\n"
    "  stream FILE --port DEVICE       stream a print file to the machine\n"
    "  frame FILE --port DEVICE        run the head around the job's burned area, beam off\n"
    "  serve [--listen ADDRESS:PORT] [--port DEVICE]\n"
    "                                  run the machine from a browser\n"
    "  ports                           the serial ports that can be opened\n"
    "  estimate FILE [--json]          lengths, burned area and running time of a G-code file\n"
    "  preview FILE OUT.png [--ppmm N] a picture of the moves, and the estimate\n"
    "  project new OUT.qwproj --add FILE [options] [--add FILE ...]\n"
    "                                  a project of pictures and drawings, each with its options\n"
    "  project list FILE.qwproj        the items of a project, in job order\n"
    "  (job, estimate and preview also take a project's bed in place of a picture or G-code)\n"
    "\n"
    "'quorvexworkshop-cli SUBCOMMAND --help' tells more. Settings come from the program's\n"
    "Config.ini and can be overridden for one run (--laser-on, --laser-off, --travel-speed,\n"
    "--burn-speed, --print-z, --travel-z); the program's own files are never changed.\n";

// Qt's own notes (a missing XDG_RUNTIME_DIR, a decoder's warning) are not the tool's to print:
// standard error carries the tool's one line. Only what stops Qt gets through.
void quietQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

int main(int argc, char* argv[])
{
    // QT_LOGGING_RULES brings the diagnostics back, for a developer.
    const bool quiet = qEnvironmentVariableIsEmpty("QT_LOGGING_RULES");
    if (quiet)
        qInstallMessageHandler(quietQtMessages);
    // No window is ever shown, so no display is needed: pictures are made on the offscreen
    // platform, and the subcommands that make none (tracing, the machine link, reading G-code)
    // need not even load it, which costs a tenth of a small trace.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QByteArray subcommand = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const bool plain = subcommand == "trace" || subcommand == "stream" || subcommand == "ports" ||
                       subcommand == "frame" ||
                       (subcommand == "estimate" && !QByteArray(argc > 2 ? argv[2] : "").endsWith(".qwproj"));
    std::unique_ptr<QCoreApplication> app;
    if (plain)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QGuiApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("QuorvexWorkshop"));
    QCoreApplication::setOrganizationName(QStringLiteral("QuorvexWorkshop"));
    if (quiet)
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nqt.*.warning=false"));
    QTranslator english;
    if (english.load(QStringLiteral(":/bin_en.qm")))
        QCoreApplication::installTranslator(&english);
    StderrPrompts prompts;

    const std::map<QString, std::function<int(const QStringList&)>> commands{
        {"threshold", Commands::threshold}, {"dither", Commands::dither},
        {"trace", Commands::trace},         {"raster", Commands::raster},
        {"svg2gcode", Commands::svg2gcode}, {"job", Commands::job},
        {"stream", Commands::stream},       {"ports", Commands::ports},
        {"estimate", Commands::estimate},   {"preview", Commands::preview},
        {"frame", Commands::frame},         {"project", Commands::project},
        {"serve", Commands::serve},
    };

    const QStringList args = QCoreApplication::arguments();
    const QString name = args.value(1);
    if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
        std::fputs(usage, stdout);
        return CliContext::Success;
    }
    const auto command = commands.find(name);
    if (command == commands.end()) {
        if (!name.isEmpty())
            std::fprintf(stderr, "quorvexworkshop-cli: unknown subcommand '%s'.\n\n", qPrintable(name));
        std::fputs(usage, stderr);
        return CliContext::Usage;
    }
    return command->second(args.mid(1));
}
