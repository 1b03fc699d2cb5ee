/*
 * Implements the threshold, dither, trace, raster, svg2gcode and job subcommands, each returning
 * one of CliContext's exit codes. They follow much the same order: declare options, parse and
 * check their form before any file is touched, and make the paths absolute. Then they reserve the
 * output beside its destination, enter the temporary work folder holding the copied and overridden
 * settings, and check the input and the stored machine settings. The work uses the program's fixed
 * file names inside that folder. Picture results are committed through AtomicOutput and G-code
 * bodies are copied in with publish, so those outputs are replaced whole or not at all.
 */
#include "Commands.h"

#include "AtomicOutput.h"
#include "CliContext.h"
#include "GcodeJob.h"
#include "IniSettings.h"
#include "MachineConfig.h"
#include "PhotoBurn.h"
#include "PhotoSettings.h"
#include "PictureJob.h"
#include "ProjectJob.h"
#include "PictureLoader.h"
#include "PreparedPicture.h"
#include "SettingsCheck.h"
#include "TracedDrawing.h"
#include "WorkProgress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <cmath>
#include <cstdio>

namespace Commands {

// Adds --help, then parses. It returns false with exitCode set for a parse error (2), for --help
// (0, with the help on standard output) or for a wrong count of positional arguments (2). args[0]
// is the subcommand's name, used in the messages. Callers must declare all their options first,
// because the help text is printed here.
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

// An absent option leaves *value unchanged and succeeds, so callers preset their defaults. A given
// one must parse as a finite number; for example, '12mm' fails to parse and 'nan' is not finite,
// so both are usage errors.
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

namespace {

// Where and how wide the work goes on the bed.
struct Placement
{
    // width stays 0 until --width is read; x and y stay 0 when not given.
    double width = 0, x = 0, y = 0;
};

void addPlacementOptions(QCommandLineParser& parser, const QString& widthText)
{
    // --width has no default value, so isSet tells whether it was given.
    parser.addOption({"width", widthText, "MM"});
    parser.addOption({"x", "Left edge of the work on the bed, mm (default 0).", "MM", "0"});
    parser.addOption({"y", "Lowest point of the work on the bed, mm (default 0).", "MM", "0"});
}

// Parses a subcommand that places work on the bed; --width is required.
bool parsePlaced(QCommandLineParser& parser, const QStringList& args, Placement* placement, int* exitCode)
{
    // The numbers are checked in order, so the first bad one decides the message; a missing
    // --width is reported only after all of them parse.
    if (!parse(parser, args, 2, exitCode) || !number(parser, "width", &placement->width, exitCode) ||
        !number(parser, "x", &placement->x, exitCode) || !number(parser, "y", &placement->y, exitCode))
        return false;
    if (parser.isSet("width"))
        return true;
    std::fprintf(stderr, "quorvexworkshop-cli: %s needs --width MM.\n", qPrintable(args.value(0)));
    *exitCode = CliContext::Usage;
    return false;
}

// The input must be a picture the program can decode, within max_picture_megapixels.
bool readablePicture(const QString& path, int* exitCode, QImage* picture = nullptr)
{
    // The limit of the settings copied into the work folder.
    PictureLoader::Result loaded =
        PictureLoader::load(path, JobSettings::fromConfig(QDir::current()).maxPictureMegapixels);
    // The megapixel limit is read from the work folder's settings, so this must run after
    // enterWorkFolder. A picture that cannot be loaded is a failure (1) reported with the loader's
    // own sentence.
    if (!loaded.ok()) {
        *exitCode = CliContext::refuse(loaded.error, CliContext::Failure);
        return false;
    }
    // picture may be null when the caller needs only the check, as raster does.
    if (picture)
        *picture = loaded.image;
    return true;
}

bool readableFile(const QString& path, int* exitCode)
{
    QFile file(path);
    // Opening for reading is the whole check; the file closes when file goes out of scope.
    if (file.open(QIODevice::ReadOnly))
        return true;
    *exitCode = CliContext::fail(path, file.errorString());
    return false;
}

// An output is never one of the inputs: writing it would destroy what it is made from.
bool distinctOutput(const QString& output, const QStringList& inputs, int* exitCode)
{
    // sameFileError returns the sentence to print, which is empty when the output differs from
    // every input; a clash is a usage error (2).
    const QString problem = AtomicOutput::sameFileError(output, inputs);
    if (problem.isEmpty())
        return true;
    *exitCode = CliContext::refuse(problem, CliContext::Usage);
    return false;
}

// Makes the temporary file the output is written to, beside it; the output itself is only
// replaced by commit().
bool openOutput(AtomicOutput& output, int* exitCode)
{
    // A failure to open here, for example when the output's folder cannot take a new file, is a
    // failure (1) reported with AtomicOutput's sentence.
    QString problem;
    if (output.open(&problem))
        return true;
    *exitCode = CliContext::refuse(problem, CliContext::Failure);
    return false;
}

bool commitOutput(AtomicOutput& output, int* exitCode)
{
    QString problem;
    if (output.commit(&problem))
        return true;
    *exitCode = CliContext::refuse(problem, CliContext::Failure);
    return false;
}

// Copies a file made in the work folder into the output, whole or not at all.
bool publish(const QString& produced, const QString& output, int* exitCode)
{
    QString problem;
    // The copy either replaces the output whole or leaves it untouched; a failure is exit code 1.
    if (AtomicOutput::copy(produced, output, &problem))
        return true;
    *exitCode = CliContext::refuse(problem, CliContext::Failure);
    return false;
}

// Settings that cannot make a job are a usage error, except a speed not set: a failure with
// its own sentence.
int refuseSettings(const QString& problem)
{
    // The missing-speed problem is recognised by comparing the whole text, so only that exact
    // sentence becomes a failure (1); every other problem is a usage error (2).
    return CliContext::refuse(problem, problem == SettingsCheck::missingSpeedText() ? CliContext::Failure
                                                                                    : CliContext::Usage);
}

} // namespace

// Reads the machine profile from the work folder, where the overrides are already written; any
// problem it reports ends the run through refuseSettings.
bool storedMachine(MachineProfile* machine, int* exitCode)
{
    QString problem;
    *machine = MachineConfig::read(QDir::current(), &problem);
    if (problem.isEmpty())
        return true;
    *exitCode = refuseSettings(problem);
    return false;
}

namespace {

int storedThreshold()
{
    // A missing key gives 0 through toInt.
    return IniSettings::read(IniSettings::sliceFile, IniSettings::sliceGroup, "thread_hold").toInt();
}

// An absent --level keeps the caller's preset: 127 in dither, the stored threshold in job. A given
// one must be a whole number from 0 to 255, so 256 or 12.5 is a usage error.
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

// The picture adjustments, applied before thresholding, dithering or burning with power.
void addAdjustmentOptions(QCommandLineParser& parser)
{
    parser.addOption({"brightness", "Brightness, -100 to 100 (default 0).", "N"});
    parser.addOption({"contrast", "Contrast, -100 to 100 (default 0).", "N"});
    parser.addOption({"gamma", "Gamma, 0.2 to 5.0; above 1 lightens the mid tones (default 1).", "G"});
    parser.addOption({"invert", "Swap dark and light."});
}

// The burn resolution, overscan and scan offset of a raster body.
void addRasterOptions(QCommandLineParser& parser)
{
    parser.addOption({"lines-per-mm",
                      "Burn resolution, lines per mm across and down (default: the "
                      "stored one, 10; at most 100).",
                      "N"});
    parser.addOption({"overscan",
                      "mm each raster line runs on past its ends, beam off (default: the "
                      "stored one, 2).",
                      "MM"});
    parser.addOption(
        {"scan-offset", "mm added to the right-to-left lines (default: the stored one, 0).", "MM"});
}

void addPowerOptions(QCommandLineParser& parser)
{
    parser.addOption({"power-min", "Laser power (S) for the lightest burned grey (default 0).", "S"});
    parser.addOption({"power-max", "Laser power (S) for black (default 255, 1000 for GRBL).", "S"});
    parser.addOption({"firmware",
                      "marlin or grbl: the firmware the job is written for (default: the stored setting, "
                      "else marlin).",
                      "NAME"});
}

// Always returns false, so callers can write return usage(...) directly.
bool usage(const QString& text, int* exitCode)
{
    std::fprintf(stderr, "quorvexworkshop-cli: %s\n", qPrintable(text));
    *exitCode = CliContext::Usage;
    return false;
}

// The photo options given, written over the stored settings of photo for this run. Values a
// control could not take are usage errors naming the option.
bool applyPhotoOptions(const QCommandLineParser& parser, PhotoSettings* photo, int* exitCode)
{
    // optionNames lists only the options given on the command line, so given() also keeps isSet
    // from being asked about an option this subcommand never declared. For example, raster never
    // declares --brightness, so given("brightness") is false there.
    const QStringList names = parser.optionNames();
    auto given = [&](const char* name) { return names.contains(QLatin1String(name)) && parser.isSet(name); };
    // A scratch value shared by the number checks below.
    double v = 0;
    // An absent option leaves target unchanged. A given one must be a whole number within low to
    // high inclusive, otherwise the run ends with a usage error naming the option, the range and
    // the rejected text.
    auto whole = [&](const char* name, int low, int high, int* target) {
        if (!given(name))
            return true;
        bool ok = false;
        const int n = parser.value(name).toInt(&ok);
        if (!ok || n < low || n > high)
            return usage(QStringLiteral("--%1 needs a whole number from %2 to %3, not '%4'.")
                             .arg(QLatin1String(name))
                             .arg(low)
                             .arg(high)
                             .arg(parser.value(name)),
                         exitCode);
        *target = n;
        return true;
    };
    if (!whole("brightness", PictureAdjustments::minBrightness, PictureAdjustments::maxBrightness,
               &photo->brightness) ||
        !whole("contrast", PictureAdjustments::minContrast, PictureAdjustments::maxContrast,
               &photo->contrast))
        return false;
    // number rejects text that is not a number; the range check then uses PictureAdjustments'
    // limits.
    if (given("gamma")) {
        if (!number(parser, "gamma", &v, exitCode))
            return false;
        if (v < PictureAdjustments::minGamma || v > PictureAdjustments::maxGamma)
            return usage(QStringLiteral("--gamma needs a number from 0.2 to 5.0, not '%1'.")
                             .arg(parser.value("gamma")),
                         exitCode);
        photo->gamma = v;
    }
    // --invert can only switch inverting on; an invert already stored stays on.
    if (given("invert"))
        photo->invert = true;
    if (given("lines-per-mm")) {
        if (!number(parser, "lines-per-mm", &v, exitCode))
            return false;
        photo->linesPerMm = v; // checked with the width, where 0 pixels can be told apart
    }
    // The machine options go into the settings of the run (CliContext::enterWorkFolder), where
    // the machine profile checks them against the machine; here only their form is checked.
    if (given("overscan")) {
        if (!number(parser, "overscan", &v, exitCode))
            return false;
        // Only the sign is checked, so --overscan 0 passes.
        if (v < 0)
            return usage(QStringLiteral("--overscan cannot be negative."), exitCode);
    }
    if (given("scan-offset") && !number(parser, "scan-offset", &v, exitCode))
        return false;
    // power is scratch: the power values have only their form checked here and reach the machine
    // profile through enterWorkFolder.
    int power = 0;
    if (!whole("power-min", 0, 1000000, &power) || !whole("power-max", 0, 1000000, &power))
        return false;
    if (given("firmware")) {
        // Case and surrounding spaces are ignored, so ' GRBL ' is accepted.
        const QString firmware = parser.value("firmware").trimmed().toLower();
        if (firmware != QLatin1String("marlin") && firmware != QLatin1String("grbl"))
            return usage(
                QStringLiteral("--firmware needs marlin or grbl, not '%1'.").arg(parser.value("firmware")),
                exitCode);
    }
    return true;
}

// The dithering kind named by --method; the error diffusion when none is named.
bool methodOption(const QCommandLineParser& parser, Dithering::Kind* kind, int* exitCode)
{
    *kind = Dithering::Kind::ErrorDiffusion;
    // The preset kind stands when --method is absent; otherwise fromKey must recognise the name,
    // and the message then lists every key.
    if (!parser.isSet("method") || Dithering::fromKey(parser.value("method"), kind))
        return true;
    QStringList keys;
    for (Dithering::Kind k : Dithering::kinds())
        keys << Dithering::key(k);
    return usage(QStringLiteral("--method needs one of %1, not '%2'.")
                     .arg(keys.join(QStringLiteral(", ")), parser.value("method")),
                 exitCode);
}

// A black-and-white result is kept as one bit per pixel: a 20000 x 20000 threshold result is
// then a few megabytes instead of more than a gigabyte.
QImage compact(const QImage& picture)
{
    // The scan ignores alpha and stops at the first pixel that is neither pure black nor pure
    // white. A grey pixel such as 0x808080 therefore keeps the picture at its current format.
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if ((row[x] & 0xFFFFFF) != 0 && (row[x] & 0xFFFFFF) != 0xFFFFFF)
                return picture;
    }
    // Only pure black and white reach this point, so threshold dithering keeps every pixel's
    // colour; if the conversion fails, the original picture is returned.
    const QImage mono = picture.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    return mono.isNull() ? picture : mono;
}

// The lower-cased suffix names the writer's format, so OUT.PNG gives png; a name without a suffix
// gives an empty format.
QByteArray pictureFormat(const QString& out)
{
    return QFileInfo(out).suffix().toLower().toLatin1();
}

// What the picture subcommands share before their work: an output format the tool can write,
// an output that is not the input and is written whole or not at all, the work folder, and the
// input decoded.
bool startPictureCommand(const QCommandLineParser& parser, const QString& in, const QString& out,
                         CliContext& context, AtomicOutput& output, QImage* picture, int* code)
{
    const QByteArray format = pictureFormat(out);
    // Qt lists the format as jpeg, so jpg is looked up under that name. An output format no writer
    // supports fails here, before any file is touched.
    if (!QImageWriter::supportedImageFormats().contains(format == "jpg" ? QByteArray("jpeg") : format)) {
        *code = CliContext::fail(out, QStringLiteral("the picture could not be written in that format"));
        return false;
    }
    // The checks stop at the first failure. The output is reserved before the work folder is
    // entered, and the picture is decoded last because its size limit comes from the work folder's
    // settings.
    return distinctOutput(out, {in}, code) && openOutput(output, code) && context.enterWorkFolder(parser) &&
           readablePicture(in, code, picture);
}

// zlib's level (0 to 9) for the pictures the tool writes as PNG: see bench_photo's dither figures.
constexpr int pngLevel = 1;

// Saves a finished picture into output: JPEG at quality 100 as Finish saves the job's picture,
// PNG at pngCompression, other formats as Qt writes them.
bool savePictureOutput(const QImage& picture, AtomicOutput& output, const QString& out, int* code)
{
    const QByteArray format = pictureFormat(out);
    // The writer writes into AtomicOutput's temporary file; nothing replaces out until
    // commitOutput.
    QImageWriter writer(output.device(), format);
    if (format == "jpg" || format == "jpeg")
        writer.setQuality(100);
    else if (format == "png")
        writer.setCompression((pngLevel * 91 + 8) / 9); // Qt takes 0 to 100 for zlib's 0 to 9
    // A null picture is reported the same way as a failed write.
    if (picture.isNull() || !writer.write(picture)) {
        *code = CliContext::fail(out, QStringLiteral("the picture could not be written in that format"));
        return false;
    }
    return commitOutput(output, code);
}

// threshold calls this with grey false. Both paths are made absolute before the CliContext enters
// its work folder and changes the current directory.
int savePicture(const QCommandLineParser& parser, bool grey)
{
    int code = CliContext::Success;
    const QString in = CliContext::absolute(parser.positionalArguments()[0]);
    const QString out = CliContext::absolute(parser.positionalArguments()[1]);
    int level = 0;
    // With grey set, level stays 0 and --level is not read.
    if (!grey && !levelOption(parser, &level, &code))
        return code;
    CliContext context;
    AtomicOutput output(out);
    QImage picture;
    if (!startPictureCommand(parser, in, out, context, output, &picture, &code))
        return code;
    // Renders at full size; a null result is reported as a lack of memory.
    const QImage result = PreparedPicture::rendered(PreparedPicture::asSource(picture), grey, level);
    if (result.isNull())
        return CliContext::fail(in, QStringLiteral("not enough memory to prepare the picture"));
    const bool jpeg = pictureFormat(out) == "jpg" || pictureFormat(out) == "jpeg";
    // JPEG results are saved as rendered; other formats go through compact first.
    return savePictureOutput(jpeg ? result : compact(result), output, out, &code) ? CliContext::Success
                                                                                  : code;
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
    // --level is required here, unlike in dither and job.
    if (!parser.isSet("level")) {
        std::fprintf(stderr, "quorvexworkshop-cli: threshold needs --level N.\n");
        return CliContext::Usage;
    }
    return savePicture(parser, false);
}

int dither(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "A photograph in black and white by a dithering kind, after the adjustments, at full size.");
    parser.addPositionalArgument("IN", "Picture to render.");
    parser.addPositionalArgument("OUT", "Picture to write.");
    QStringList keys;
    for (Dithering::Kind k : Dithering::kinds())
        keys << Dithering::key(k);
    parser.addOption({"method",
                      QStringLiteral("%1 (default error-diffusion, the editor's grey rendering).")
                          .arg(keys.join(QStringLiteral(", "))),
                      "NAME"});
    parser.addOption({"level", "Threshold 0 to 255 for --method threshold (default 127).", "N"});
    addAdjustmentOptions(parser);
    int code = 0;
    if (!parse(parser, args, 2, &code))
        return code;
    // photo starts from PhotoSettings' defaults, not from the stored settings, so only the options
    // given change it.
    PhotoSettings photo;
    Dithering::Kind kind;
    // 127 unless --level is given; the level matters only for the threshold method.
    int level = 127;
    // All option checks run before any path is resolved or file looked at.
    if (!methodOption(parser, &kind, &code) || !levelOption(parser, &level, &code) ||
        !applyPhotoOptions(parser, &photo, &code))
        return code;
    const QString in = CliContext::absolute(parser.positionalArguments()[0]);
    const QString out = CliContext::absolute(parser.positionalArguments()[1]);
    CliContext context;
    AtomicOutput output(out);
    QImage picture;
    if (!startPictureCommand(parser, in, out, context, output, &picture, &code))
        return code;
    // fromStored builds Dithered settings from photo, and the chosen kind and level then replace
    // whatever it set.
    PhotoBurnSettings settings = PhotoBurnSettings::fromStored(photo, PhotoBurnSettings::Style::Dithered);
    settings.kind = kind;
    settings.threshold = level;
    // Black and white saves as one bit per pixel, which writes many times faster than 32.
    const QImage prepared =
        PhotoBurn::prepared(PreparedPicture::asSource(picture), settings).toCompactPicture();
    return savePictureOutput(prepared, output, out, &code) ? CliContext::Success : code;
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
    CliContext context;
    AtomicOutput probe(out); // can the output's folder take it, before the work starts
    QImage picture;
    if (!distinctOutput(out, {in}, &code) || !openOutput(probe, &code) || !context.enterWorkFolder(parser) ||
        !readablePicture(in, &code, &picture))
        return code;
    // The picture is traced in memory and written straight to out by save, not through probe.
    TracedDrawing drawing;
    drawing.trace(picture);
    QString problem;
    if (!drawing.save(out, &problem))
        return CliContext::fail(out, QStringLiteral("cannot be written"));
    return CliContext::Success;
}

namespace {

// JobSettings are read from the work folder's copy, so they include the overrides; width stays as
// text for GcodeJob::check to judge.
GcodeJob::Fields storedFields(GcodeJob::Route route, const QString& width, QPointF offset)
{
    GcodeJob::Fields fields;
    fields.route = route;
    fields.width = width;
    fields.settings = JobSettings::fromConfig(QDir::current());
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

// toUInt gives 0 for text that is not a number, the same as no --seed.
unsigned seedOf(const QCommandLineParser& parser)
{
    return parser.isSet("seed") ? parser.value("seed").toUInt() : 0u;
}

} // namespace

int raster(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription("The raster body for a picture burned at the given width.");
    parser.addPositionalArgument("IN", "Prepared black-and-white picture.");
    parser.addPositionalArgument("OUT.gcode", "G-code body to write.");
    addPlacementOptions(parser, "Width of the burned picture, mm.");
    addRasterOptions(parser);
    CliContext::addSettingOverrides(parser);
    int code = 0;
    Placement place;
    PhotoSettings checked; // options are usage errors before any file is looked at
    // The photo options are checked here into a scratch value so that bad options are reported
    // before any file is opened. They are applied again below, to the job's settings.
    if (!parsePlaced(parser, args, &place, &code) || !applyPhotoOptions(parser, &checked, &code))
        return code;
    const QString in = CliContext::absolute(parser.positionalArguments()[0]);
    const QString out = CliContext::absolute(parser.positionalArguments()[1]);
    CliContext context;
    AtomicOutput probe(out); // can the output's folder take it, before the work starts
    if (!distinctOutput(out, {in}, &code) || !openOutput(probe, &code) || !context.enterWorkFolder(parser) ||
        !readablePicture(in, &code))
        return code;
    GcodeJob::Fields fields =
        storedFields(GcodeJob::Route::LaserBlackWhite, parser.value("width"), QPointF(place.x, place.y));
    // Now the options are written over the settings read from the work folder, so given options
    // win and the rest stay as stored.
    if (!applyPhotoOptions(parser, &fields.settings.photo, &code) || !storedMachine(&fields.machine, &code))
        return code;
    QString problem = GcodeJob::check(fields);
    if (!problem.isEmpty())
        return refuseSettings(problem);
    // The job works on the picture under the fixed name black_white.jpg in the work folder,
    // whatever the input's own format; the error message below maps that name back to the input.
    QFile::copy(in, "black_white.jpg");
    if (CliContext::interactive())
        CliContext::note(QStringLiteral("writing the raster body..."));
    QString notice;
    // Messages that name the work folder's copy are rewritten to name the user's input path.
    if (!GcodeJob::writeBody(QDir::current(), fields, &problem, &notice))
        return CliContext::refuse(problem.replace(QDir::current().filePath("black_white.jpg"), in),
                                  CliContext::Failure);
    if (!notice.isEmpty())
        CliContext::note(notice);
    // writeBody leaves the body in local.gcode in the work folder; publish copies it into out.
    return publish("local.gcode", out, &code) ? CliContext::Success : code;
}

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
    AtomicOutput probe(out); // can the output's folder take it, before the work starts
    // readableFile runs before openOutput here, so an unreadable drawing fails before the output's
    // folder is tried; the drawing's content is judged only by writeBody.
    if (!distinctOutput(out, {in}, &code) || !readableFile(in, &code) || !openOutput(probe, &code) ||
        !context.enterWorkFolder(parser))
        return code;
    GcodeJob::Fields fields =
        storedFields(parser.isSet("cnc") ? GcodeJob::Route::Cnc : GcodeJob::Route::LaserOutline,
                     parser.value("width"), QPointF(place.x, place.y));
    fields.seed = seedOf(parser);
    if (!storedMachine(&fields.machine, &code))
        return code;
    QString problem = GcodeJob::check(fields);
    if (!problem.isEmpty())
        return refuseSettings(problem);
    QFile::copy(in, "black_white.svg");
    // The copy's absolute path in the work folder is the one replaced by the user's input path in
    // the message.
    if (!GcodeJob::writeBody(QDir::current(), fields, &problem))
        return CliContext::refuse(problem.replace(QFileInfo("black_white.svg").absoluteFilePath(), in),
                                  CliContext::Failure);
    return publish("local.gcode", out, &code) ? CliContext::Success : code;
}

namespace {

// `job PROJECT.qwproj OUT.gcode`: the whole bed, each item with its own settings.
int projectJob(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "The whole print file for a project's bed: every item with its own route, speed, power, "
        "passes and placement, in the bed's job order.");
    parser.addPositionalArgument("PROJECT.qwproj", "Project file.");
    parser.addPositionalArgument("OUT.gcode", "Print file to write.");
    seedOption(parser);
    CliContext::addSettingOverrides(parser);
    int code = 0;
    if (!parse(parser, args, 2, &code))
        return code;
    const QString in = CliContext::absolute(parser.positionalArguments()[0]);
    const QString out = CliContext::absolute(parser.positionalArguments()[1]);
    CliContext context;
    AtomicOutput probe(out); // can the output's folder take it, before the work starts
    // ProjectJob::make reads the project and gets the output path itself, so no body is published
    // from the work folder here.
    if (!distinctOutput(out, {in}, &code) || !openOutput(probe, &code) || !context.enterWorkFolder(parser))
        return code;
    QString problem, notice;
    if (!ProjectJob::make(in, out, seedOf(parser), &problem, &notice))
        return CliContext::refuse(problem, CliContext::Failure);
    if (!notice.isEmpty())
        CliContext::note(notice);
    return CliContext::Success;
}

} // namespace

int job(const QStringList& args)
{
    // The project form is chosen by looking at the raw arguments before any parsing, because the
    // two forms declare different options.
    for (const QString& arg : args.mid(1))
        if (ProjectJob::isProject(arg))
            return projectJob(args);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "The whole print file for a picture, exactly as Start writes it: prepared "
        "picture, trace or raster, header, body, footer and end marker.");
    parser.addPositionalArgument("IN.jpg", "Photo or picture.");
    parser.addPositionalArgument("OUT.gcode", "Print file to write.");
    parser.addOption({"route",
                      "outline, grey, bw (black and white), power (grey burned with the laser's "
                      "power) or cnc.",
                      "ROUTE"});
    addPlacementOptions(parser, "Width of the work on the bed, mm.");
    parser.addOption({"level", "Threshold 0 to 255 for outline, bw and cnc (default: the stored one).", "N"});
    parser.addOption({"header", "G-code block to start with (default: the program's).", "FILE"});
    parser.addOption({"footer", "G-code block to end with (default: the program's).", "FILE"});
    addAdjustmentOptions(parser);
    addRasterOptions(parser);
    addPowerOptions(parser);
    seedOption(parser);
    CliContext::addSettingOverrides(parser);
    int code = 0;
    Placement place;
    if (!parsePlaced(parser, args, &place, &code))
        return code;
    // --route must match one of these names exactly; an absent --route gives an empty value, so
    // the index is -1.
    const QStringList routes{"outline", "grey", "bw", "power", "cnc"};
    const int routeIndex = routes.indexOf(parser.value("route"));
    if (routeIndex < 0) {
        std::fprintf(stderr, "quorvexworkshop-cli: job needs --route outline|grey|bw|power|cnc.\n");
        return CliContext::Usage;
    }
    // The list follows the order of routes, so an index maps across directly; bw at index 2 gives
    // LaserBlackWhite.
    const GcodeJob::Route route = QList<GcodeJob::Route>{
        GcodeJob::Route::LaserOutline, GcodeJob::Route::LaserGrey, GcodeJob::Route::LaserBlackWhite,
        GcodeJob::Route::LaserPower, GcodeJob::Route::Cnc}[routeIndex];
    PhotoSettings checked; // options are usage errors before any file is looked at
    if (!applyPhotoOptions(parser, &checked, &code))
        return code;
    const QString in = CliContext::absolute(parser.positionalArguments()[0]);
    const QString out = CliContext::absolute(parser.positionalArguments()[1]);
    // Header and footer stay empty when not given, and the readableFile checks below skip empty
    // names.
    const QString header = parser.isSet("header") ? CliContext::absolute(parser.value("header")) : QString();
    const QString footer = parser.isSet("footer") ? CliContext::absolute(parser.value("footer")) : QString();
    CliContext context;
    AtomicOutput probe(out); // can the output's folder take it, before the work starts
    QImage picture;
    // The output must differ from the picture and from any header or footer given.
    if (!distinctOutput(out, {in, header, footer}, &code) || !openOutput(probe, &code) ||
        (!header.isEmpty() && !readableFile(header, &code)) ||
        (!footer.isEmpty() && !readableFile(footer, &code)) || !context.enterWorkFolder(parser) ||
        !readablePicture(in, &code, &picture))
        return code;
    // Read after entering the work folder, so the threshold comes from the copied slice settings;
    // a given --level replaces it.
    int level = storedThreshold();
    GcodeJob::Fields fields = storedFields(route, parser.value("width"), QPointF(place.x, place.y));
    if (!levelOption(parser, &level, &code) || !applyPhotoOptions(parser, &fields.settings.photo, &code) ||
        !storedMachine(&fields.machine, &code))
        return code;
    // The level replaces the photo settings' threshold in every case, whether it came from the
    // stored value or from --level.
    fields.settings.photo.threshold = level;
    QString problem = GcodeJob::check(fields);
    if (!problem.isEmpty())
        return refuseSettings(problem);
    // A given header or footer replaces the work folder's copy of start.gm or end.gm; an empty
    // name leaves the program's copy in place.
    for (const auto& block :
         {qMakePair(header, QStringLiteral("start.gm")), qMakePair(footer, QStringLiteral("end.gm"))}) {
        if (!block.first.isEmpty() && !AtomicOutput::copy(block.first, block.second, &problem))
            return CliContext::refuse(problem, CliContext::Failure);
    }
    // On a terminal each step is named as it begins.
    WorkProgress steps([](const QString& step, int percent) {
        // Only the start of each step, at percent 0, is printed: its name in lower case followed
        // by three dots.
        if (percent == 0)
            CliContext::note(step.toLower() + QStringLiteral("..."));
    });
    fields.seed = seedOf(parser);
    QString notice;
    // picture is moved into the call, so it is not used afterwards; progress goes to steps only
    // when standard error is a terminal.
    const bool written = PictureJob::make(QDir::current(), in, std::move(picture), out, fields, &problem,
                                          {in, header, footer}, &notice,
                                          CliContext::interactive() ? &steps : nullptr);
    // The work folder is the tool's own: the user knows the job by the picture given.
    if (!written)
        return CliContext::refuse(problem.replace(QDir::current().filePath("black_white.svg"), in),
                                  CliContext::Failure);
    // A notice does not change the outcome; the run still ends with Success.
    if (!notice.isEmpty())
        CliContext::note(notice);
    return CliContext::Success;
}

} // namespace Commands
