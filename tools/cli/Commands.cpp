#include "Commands.h"

#include "Bitmap2Svg.h"
#include "CliContext.h"
#include "GcodeJob.h"
#include "ImgBinaryEdit.h"
#include "IniSettings.h"
#include "SvgPathEmitter.h"
#include "ui_ImgBinaryEdit.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPushButton>
#include <QSlider>

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace Commands {
namespace {

// Parses args; on --help prints the help and sets exitCode 0, on a usage error says so and
// sets exitCode 2. Returns true when the subcommand should run.
bool parse(QCommandLineParser& parser, const QStringList& args, int positionals, int* exitCode)
{
    const QCommandLineOption help = parser.addHelpOption();
    if (!parser.parse(args)) {
        std::fprintf(stderr, "quorvexworkshop-cli: %s\nTry '%s --help'.\n", qPrintable(parser.errorText()),
                     qPrintable(args.value(0)));
        *exitCode = CliContext::Usage;
        return false;
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        *exitCode = CliContext::Success;
        return false;
    }
    if (parser.positionalArguments().size() != positionals) {
        std::fprintf(stderr, "quorvexworkshop-cli: %s takes %d argument(s).\nTry '%s --help'.\n",
                     qPrintable(args.value(0)), positionals, qPrintable(args.value(0)));
        *exitCode = CliContext::Usage;
        return false;
    }
    return true;
}

// A number option; a value that is not a number is a usage error.
bool number(const QCommandLineParser& parser, const QString& name, double* value, int* exitCode)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    *value = parser.value(name).toDouble(&ok);
    if (!ok || !std::isfinite(*value)) {
        std::fprintf(stderr, "quorvexworkshop-cli: --%s needs a number, not '%s'.\n", qPrintable(name),
                     qPrintable(parser.value(name)));
        *exitCode = CliContext::Usage;
        return false;
    }
    return true;
}

// Where and how wide the work goes on the bed.
struct Placement
{
    double width = 0, x = 0, y = 0;
};

void addPlacementOptions(QCommandLineParser& parser, const QString& widthText)
{
    parser.addOption({"width", widthText, "MM"});
    parser.addOption({"x", "Left edge of the work on the bed, mm (default 0).", "MM", "0"});
    parser.addOption({"y", "Lowest point of the work on the bed, mm (default 0).", "MM", "0"});
}

// Parses a subcommand that places work on the bed; --width is required.
bool parsePlaced(QCommandLineParser& parser, const QStringList& args, Placement* placement, int* exitCode)
{
    if (!parse(parser, args, 2, exitCode) || !number(parser, "width", &placement->width, exitCode) ||
        !number(parser, "x", &placement->x, exitCode) || !number(parser, "y", &placement->y, exitCode))
        return false;
    if (parser.isSet("width"))
        return true;
    std::fprintf(stderr, "quorvexworkshop-cli: %s needs --width MM.\n", qPrintable(args.value(0)));
    *exitCode = CliContext::Usage;
    return false;
}

// The input must be a picture the program can read.
bool readablePicture(const QString& path, int* exitCode)
{
    QImageReader reader(path);
    if (reader.canRead())
        return true;
    *exitCode = CliContext::fail(path, reader.errorString());
    return false;
}

bool readableFile(const QString& path, int* exitCode)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        return true;
    *exitCode = CliContext::fail(path, file.errorString());
    return false;
}

// Finds out now whether output can be written, with the system's reason if not.
bool writable(const QString& path, int* exitCode)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        return true;
    *exitCode = CliContext::fail(path, file.errorString());
    return false;
}

bool moveInto(const QString& produced, const QString& target, int* exitCode)
{
    QFile::remove(target);
    if (QFile::rename(produced, target) || QFile::copy(produced, target))
        return true;
    *exitCode = CliContext::fail(target, QStringLiteral("cannot be written"));
    return false;
}

// The program's editor on the picture: thresholded at level, or its grey rendering.
struct PreparedPicture
{
    ImgBinaryEdit editor;

    PreparedPicture(const QString& picture, bool grey, int level)
    {
        editor.form()->horizontalSlider->setValue(level);
        editor.SetImage(picture);
        if (grey)
            editor.ShowGray(true);
    }
};

int storedThreshold()
{
    return IniSettings::read(IniSettings::sliceFile, IniSettings::sliceGroup, "thread_hold").toInt();
}

bool levelOption(const QCommandLineParser& parser, int* level, int* exitCode)
{
    if (!parser.isSet("level"))
        return true;
    bool ok = false;
    *level = parser.value("level").toInt(&ok);
    if (ok && *level >= 0 && *level <= 255)
        return true;
    std::fprintf(stderr, "quorvexworkshop-cli: --level needs a whole number from 0 to 255.\n");
    *exitCode = CliContext::Usage;
    return false;
}

// The emitter writes its progress on standard output, which carries only results here.
class ProgressToStderr
{
public:
    ProgressToStderr()
    {
        std::fflush(stdout);
        saved = ::dup(STDOUT_FILENO);
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    ~ProgressToStderr()
    {
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
    }

private:
    int saved = -1;
};

int savePicture(const QCommandLineParser& parser, bool grey)
{
    int code = CliContext::Success;
    const QString in = CliContext::absolute(parser.positionalArguments()[0]);
    const QString out = CliContext::absolute(parser.positionalArguments()[1]);
    int level = 0;
    if (!grey && !levelOption(parser, &level, &code))
        return code;
    CliContext context;
    if (!readablePicture(in, &code) || !writable(out, &code) || !context.enterWorkFolder(parser))
        return code;
    PreparedPicture prepared(in, grey, level);
    // Saved as Finish saves the job's picture: JPEG at quality 100, or by the name's suffix.
    if (!prepared.editor.result().save(out, nullptr, 100))
        return CliContext::fail(out, QStringLiteral("the picture could not be written in that format"));
    return CliContext::Success;
}

} // namespace

int threshold(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Black where a pixel's grey level is at or below the level, white above it "
        "(the editor's threshold), at full size.");
    parser.addPositionalArgument("IN", "Picture to threshold.");
    parser.addPositionalArgument("OUT", "Picture to write.");
    parser.addOption({"level", "Threshold, 0 to 255.", "N"});
    int code = 0;
    if (!parse(parser, args, 2, &code))
        return code;
    if (!parser.isSet("level")) {
        std::fprintf(stderr, "quorvexworkshop-cli: threshold needs --level N.\n");
        return CliContext::Usage;
    }
    return savePicture(parser, false);
}

int dither(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription("The editor's error-diffused grey rendering of a photograph.");
    parser.addPositionalArgument("IN", "Picture to render.");
    parser.addPositionalArgument("OUT", "Picture to write.");
    int code = 0;
    if (!parse(parser, args, 2, &code))
        return code;
    return savePicture(parser, true);
}

int trace(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Trace a black-and-white picture into an SVG of outlines, as the program "
        "writes black_white.svg.");
    parser.addPositionalArgument("IN", "Picture to trace.");
    parser.addPositionalArgument("OUT.svg", "Drawing to write.");
    int code = 0;
    if (!parse(parser, args, 2, &code))
        return code;
    const QString in = CliContext::absolute(parser.positionalArguments()[0]);
    const QString out = CliContext::absolute(parser.positionalArguments()[1]);
    if (!readablePicture(in, &code) || !writable(out, &code))
        return code;
    Bitmap2Svg tracer;
    tracer.TraceImage(in);
    tracer.SaveSvg(out);
    return CliContext::Success;
}

int raster(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription("The raster body for a picture burned at the given width.");
    parser.addPositionalArgument("IN", "Prepared black-and-white picture.");
    parser.addPositionalArgument("OUT.gcode", "G-code body to write.");
    addPlacementOptions(parser, "Width of the burned picture, mm.");
    CliContext::addSettingOverrides(parser);
    int code = 0;
    Placement place;
    if (!parsePlaced(parser, args, &place, &code))
        return code;
    const QString in = CliContext::absolute(parser.positionalArguments()[0]);
    const QString out = CliContext::absolute(parser.positionalArguments()[1]);
    CliContext context;
    if (!readablePicture(in, &code) || !writable(out, &code) || !context.enterWorkFolder(parser))
        return code;
    QFile::copy(in, "black_white.jpg");
    GcodeJob::Fields fields;
    fields.route = GcodeJob::Route::LaserBlackWhite;
    fields.width = parser.value("width");
    fields.offset = QPointF(place.x, place.y);
    if (CliContext::interactive())
        CliContext::note(QStringLiteral("writing the raster body..."));
    GcodeJob::writeBody(fields);
    return moveInto("local.gcode", out, &code) ? CliContext::Success : code;
}

namespace {

GcodeJob::Fields storedFields(GcodeJob::Route route, const QString& width, QPointF offset)
{
    using IniSettings::configText;
    GcodeJob::Fields fields;
    fields.route = route;
    fields.width = width;
    fields.burnSpeed = configText("crue_speed");
    fields.travelSpeed = configText("travel_speed");
    fields.laserOn = configText("laser_on");
    fields.laserOff = configText("laser_off");
    fields.cncOn = configText("cnc_on");
    fields.cncOff = configText("cnc_off");
    fields.feedZ = configText("cnc_feed_z");
    fields.travelZ = configText("cnc_travel_z");
    fields.offset = offset;
    return fields;
}

void seedOption(QCommandLineParser& parser)
{
    parser.addOption({"seed",
                      "Fix the order the paths are burned in (normally taken from the clock), for "
                      "repeatable output.",
                      "N"});
}

void applySeed(const QCommandLineParser& parser)
{
    if (parser.isSet("seed"))
        SvgPathEmitter::setFixedSeed(parser.value("seed").toUInt());
}

} // namespace

int svg2gcode(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription("The vector body for a drawing burned (or cut) at the given width.");
    parser.addPositionalArgument("IN.svg", "Drawing.");
    parser.addPositionalArgument("OUT.gcode", "G-code body to write.");
    addPlacementOptions(parser, "Width of the work on the bed, whole mm.");
    parser.addOption({"cnc", "Cut with the spindle instead of burning with the laser."});
    seedOption(parser);
    CliContext::addSettingOverrides(parser);
    int code = 0;
    Placement place;
    if (!parsePlaced(parser, args, &place, &code))
        return code;
    const QString in = CliContext::absolute(parser.positionalArguments()[0]);
    const QString out = CliContext::absolute(parser.positionalArguments()[1]);
    CliContext context;
    if (!readableFile(in, &code) || !writable(out, &code) || !context.enterWorkFolder(parser))
        return code;
    QFile::copy(in, "black_white.svg");
    applySeed(parser);
    IniSettings::setConfig("xoffset", place.x);
    IniSettings::setConfig("yoffset", place.y);
    {
        ProgressToStderr progress;
        GcodeJob::writeBody(
            storedFields(parser.isSet("cnc") ? GcodeJob::Route::Cnc : GcodeJob::Route::LaserOutline,
                         parser.value("width"), QPointF(place.x, place.y)));
    }
    if (!QFile::exists("local.gcode"))
        return CliContext::fail(in,
                                QStringLiteral("the drawing has no width to scale (see the lines above)"));
    return moveInto("local.gcode", out, &code) ? CliContext::Success : code;
}

int job(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "The whole print file for a picture, exactly as Start writes it: prepared "
        "picture, trace or raster, header, body, footer and end marker.");
    parser.addPositionalArgument("IN.jpg", "Photo or picture.");
    parser.addPositionalArgument("OUT.gcode", "Print file to write.");
    parser.addOption({"route", "outline, grey, bw (black and white) or cnc.", "ROUTE"});
    addPlacementOptions(parser, "Width of the work on the bed, mm.");
    parser.addOption({"level", "Threshold 0 to 255 for outline, bw and cnc (default: the stored one).", "N"});
    parser.addOption({"header", "G-code block to start with (default: the program's).", "FILE"});
    parser.addOption({"footer", "G-code block to end with (default: the program's).", "FILE"});
    seedOption(parser);
    CliContext::addSettingOverrides(parser);
    int code = 0;
    Placement place;
    if (!parsePlaced(parser, args, &place, &code))
        return code;
    const QStringList routes{"outline", "grey", "bw", "cnc"};
    const int routeIndex = routes.indexOf(parser.value("route"));
    if (routeIndex < 0) {
        std::fprintf(stderr, "quorvexworkshop-cli: job needs --route outline|grey|bw|cnc.\n");
        return CliContext::Usage;
    }
    const GcodeJob::Route route =
        QList<GcodeJob::Route>{GcodeJob::Route::LaserOutline, GcodeJob::Route::LaserGrey,
                               GcodeJob::Route::LaserBlackWhite, GcodeJob::Route::Cnc}[routeIndex];
    const QString in = CliContext::absolute(parser.positionalArguments()[0]);
    const QString out = CliContext::absolute(parser.positionalArguments()[1]);
    const QString header = parser.isSet("header") ? CliContext::absolute(parser.value("header")) : QString();
    const QString footer = parser.isSet("footer") ? CliContext::absolute(parser.value("footer")) : QString();
    CliContext context;
    if (!readablePicture(in, &code) || (!header.isEmpty() && !readableFile(header, &code)) ||
        (!footer.isEmpty() && !readableFile(footer, &code)) || !writable(out, &code) ||
        !context.enterWorkFolder(parser))
        return code;
    int level = storedThreshold();
    if (!levelOption(parser, &level, &code))
        return code;
    for (const auto& block :
         {qMakePair(header, QStringLiteral("start.gm")), qMakePair(footer, QStringLiteral("end.gm"))}) {
        if (!block.first.isEmpty()) {
            QFile::remove(block.second);
            QFile::copy(block.first, block.second);
        }
    }
    applySeed(parser);
    const bool talk = CliContext::interactive();

    if (talk)
        CliContext::note(QStringLiteral("preparing the picture..."));
    PreparedPicture prepared(in, route == GcodeJob::Route::LaserGrey, level);
    prepared.editor.form()->btnFinish->click(); // writes black_white.jpg as Finish does
    if (!GcodeJob::isRaster(route)) {
        if (talk)
            CliContext::note(QStringLiteral("tracing..."));
        GcodeJob::traceFinishedPicture();
    }
    if (talk)
        CliContext::note(QStringLiteral("writing the print file..."));
    GcodeJob::Fields fields = storedFields(route, parser.value("width"), QPointF(place.x, place.y));
    fields.sourceWidth = prepared.editor.source().width();
    QString problem;
    bool written;
    {
        ProgressToStderr progress;
        written = GcodeJob::make(out, fields, &problem);
    }
    if (!written)
        return CliContext::fail(out, problem);
    return CliContext::Success;
}

} // namespace Commands
