// The subcommands that read a print file back: its estimate and its preview picture.
#include "CliContext.h"
#include "Commands.h"

#include "AtomicOutput.h"
#include "BedCheck.h"
#include "GcodeEstimate.h"
#include "GcodeNumber.h"
#include "JobTimeLeft.h"
#include "LinkConfig.h"
#include "ProjectJob.h"
#include "ToolpathPreview.h"

#include <QFile>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>

namespace Commands {

namespace {

// Both subcommands add this option, and prepare reads it. When it is not given, the planner keeps
// the acceleration that GcodePlanner::Settings::of takes from the stored machine.
void addAccelerationOption(QCommandLineParser& parser)
{
    parser.addOption(
        {"acceleration",
         "Acceleration of the machine, mm/s^2 (default: the stored setting, else 500; 0 for none).",
         "MM_S2"});
}

// Parses the options both subcommands share and enters the work folder for the settings.
// Gives the positional paths made absolute before the working directory changes, the machine
// and its planner.
bool prepare(QCommandLineParser& parser, const QStringList& args, int positionals, CliContext& context,
             QStringList* paths, MachineProfile* machine, GcodePlanner::Settings* planner, int* code)
{
    // The count of positional arguments is 1 for estimate and 2 for preview. On this early return,
    // code holds whatever parse put there, and the caller returns it unchanged.
    if (!parse(parser, args, positionals, code))
        return false;
    // The -1 never reaches the planner, because the value is only used when isSet is true. So
    // --acceleration 0 passes and --acceleration -5 ends with Usage.
    double given = -1;
    if (!number(parser, "acceleration", &given, code))
        return false;
    if (parser.isSet("acceleration") && given < 0) {
        std::fprintf(stderr, "quorvexworkshop-cli: --acceleration cannot be negative.\n");
        *code = CliContext::Usage;
        return false;
    }
    // The paths are made absolute while the user's directory is still current. Once
    // enterWorkFolder changes directory, a relative "job.gcode" would otherwise be looked for in
    // the work folder.
    for (const QString& path : parser.positionalArguments())
        *paths << CliContext::absolute(path);
    if (!context.enterWorkFolder(parser)) {
        *code = CliContext::Failure;
        return false;
    }
    if (!storedMachine(machine, code))
        return false;
    // Only the first path can be a project. Preview's second path, the picture to write, is left
    // as given.
    if (ProjectJob::isProject(paths->value(0))) {
        // A project is read as the print file its bed makes.
        const QString made = QDir::current().filePath(QStringLiteral("project.gcode"));
        QString problem;
        if (!ProjectJob::make(paths->value(0), made, 0, &problem)) {
            *code = CliContext::refuse(problem, CliContext::Failure);
            return false;
        }
        (*paths)[0] = made;
    }
    *planner = GcodePlanner::Settings::of(*machine);
    if (parser.isSet("acceleration"))
        planner->acceleration = given;
    return true;
}

// Three decimals, used for the burned-area line only; the lengths print with %.1f.
QString mm(double value)
{
    return GcodeNumber::string(value, 3);
}

// Human-readable summary on standard output, shared by estimate and by preview after its picture
// is written. The area covers burning moves only.
void printText(const GcodeEstimate& e)
{
    std::printf("Estimated time  %s (%.1f s)\n", qPrintable(JobTimeLeft::clock(e.seconds())), e.seconds());
    std::printf("Burn length     %.1f mm\n", e.burnLength());
    std::printf("Travel length   %.1f mm\n", e.travelLength());
    const GcodeBounds b = e.burnBounds();
    if (b.empty)
        std::printf("Burned area     none\n");
    else
        std::printf("Burned area     X %s to %s, Y %s to %s mm (%s x %s mm)\n", qPrintable(mm(b.minX)),
                    qPrintable(mm(b.maxX)), qPrintable(mm(b.minY)), qPrintable(mm(b.maxY)),
                    qPrintable(mm(b.width())), qPrintable(mm(b.height())));
    // The casts make the values match %lld, whatever integer type lines() and skippedLines()
    // return.
    std::printf("Lines           %lld (%lld skipped)\n", static_cast<long long>(e.lines()),
                static_cast<long long>(e.skippedLines()));
}

// The acceleration passed in is the one the planner used, stored or given, so the JSON reports the
// value the time was planned with.
void printJson(const QString& file, const GcodeEstimate& e, double acceleration)
{
    // The counts go in as double because a QJsonObject holds every number as a double.
    QJsonObject out{
        {"file", file},
        {"lines", double(e.lines())},
        {"skipped_lines", double(e.skippedLines())},
        {"burn_mm", e.burnLength()},
        {"travel_mm", e.travelLength()},
        {"seconds", e.seconds()},
        {"duration", JobTimeLeft::clock(e.seconds())},
        {"acceleration", acceleration},
    };
    const GcodeBounds b = e.burnBounds();
    // The burned_area key is always present: it is null when nothing burns, otherwise an object of
    // the four edges.
    if (b.empty)
        out.insert("burned_area", QJsonValue());
    else
        out.insert("burned_area",
                   QJsonObject{{"min_x", b.minX}, {"min_y", b.minY}, {"max_x", b.maxX}, {"max_y", b.maxY}});
    std::fputs(QJsonDocument(out).toJson(QJsonDocument::Indented).constData(), stdout);
}

// What the user should know before burning, on standard error.
void warn(const QString& file, const ToolpathPreview& preview, const MachineProfile& machine)
{
    if (!preview.sanity().ok())
        CliContext::note(QStringLiteral("warning: %1: %2").arg(file, preview.sanity().text()));
    // The bed check uses moveBounds rather than burnBounds, so a travel move that leaves the bed
    // is warned about even when every burn fits.
    const BedCheck bed = BedCheck::of(preview.estimate().moveBounds(), machine.bedWidth, machine.bedHeight);
    if (!bed.fits())
        CliContext::note(QStringLiteral("warning: %1: %2").arg(file, bed.text()));
}

} // namespace

// Parses and prepares, reads the file through GcodeEstimate::ofFile with the machine's read
// settings and the prepared planner, then prints the figures as JSON or as text. It returns
// Success, or the failure code of the first step that fails.
int estimate(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "The burn and travel lengths, the burned area and the running time of a G-code file, "
        "its moves planned as the stored machine's firmware plans them.");
    parser.addPositionalArgument("FILE", "G-code file.");
    parser.addOption({"json", "Print the figures as JSON."});
    addAccelerationOption(parser);
    CliContext::addSettingOverrides(parser);
    int code = 0;
    CliContext context;
    QStringList paths;
    MachineProfile machine;
    GcodePlanner::Settings planner;
    if (!prepare(parser, args, 1, context, &paths, &machine, &planner, &code))
        return code;
    const QString file = paths[0];
    GcodeEstimate result;
    QString error;
    // A file that cannot be read or understood gives Failure, with the reader's own message after
    // the tool's prefix.
    if (!GcodeEstimate::ofFile(file, GcodeReadSettings::of(machine), planner, &result, &error)) {
        std::fprintf(stderr, "quorvexworkshop-cli: %s\n", qPrintable(error));
        return CliContext::Failure;
    }
    if (parser.isSet("json"))
        printJson(file, result, planner.acceleration);
    else
        printText(result);
    return CliContext::Success;
}

// Order of work: check the options, check the input can be opened, refuse writing over the input,
// open the temporary output, load and draw, write the PNG, commit, then print warnings and the
// estimate. Each failure returns before the output replaces anything.
int preview(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "A picture of what a G-code file does on the bed: burning moves in red, travel moves as "
        "thin dashed blue lines (left out for jobs of more than 200,000 moves). Prints the estimate.");
    parser.addPositionalArgument("FILE", "G-code file.");
    parser.addPositionalArgument("OUT.png", "Picture to write.");
    parser.addOption({"ppmm", "Pixels per millimetre (default 10).", "N", "10"});
    addAccelerationOption(parser);
    CliContext::addSettingOverrides(parser);
    int code = 0;
    CliContext context;
    QStringList paths;
    MachineProfile machine;
    GcodePlanner::Settings planner;
    double ppmm = 10;
    // The || short-circuits, so --ppmm is read only after prepare succeeds. The work folder has
    // already been entered by then, which does not matter for a plain number.
    if (!prepare(parser, args, 2, context, &paths, &machine, &planner, &code) ||
        !number(parser, "ppmm", &ppmm, &code))
        return code;
    // Written as !(ppmm > 0) so that NaN is refused along with 0 and negatives.
    if (!(ppmm > 0)) {
        std::fprintf(stderr, "quorvexworkshop-cli: --ppmm must be above 0.\n");
        return CliContext::Usage;
    }
    const QString file = paths[0], out = paths[1];
    // Both found out before the work, with the system's reason. The picture goes to a temporary
    // file beside out and replaces it only when it is made, so a failed run leaves out as it was.
    QFile input(file);
    // The file is only opened to check it and get the system's reason for a failure. It is closed
    // at once, and result.load reads it again.
    if (!input.open(QIODevice::ReadOnly))
        return CliContext::fail(file, input.errorString());
    input.close();
    // Both paths are absolute here, so the check can compare out with the input.
    const QString same = AtomicOutput::sameFileError(out, {file});
    if (!same.isEmpty())
        return CliContext::refuse(same, CliContext::Usage);
    // The output is opened before the slow load and drawing, so an unwritable destination is
    // reported first.
    AtomicOutput output(out);
    QString error;
    if (!output.open(&error))
        return CliContext::refuse(error, CliContext::Failure);
    ToolpathPreview::Options options;
    options.read = GcodeReadSettings::of(machine);
    options.planner = planner;
    ToolpathPreview result;
    if (!result.load(file, options, &error)) {
        std::fprintf(stderr, "quorvexworkshop-cli: %s\n", qPrintable(error));
        return CliContext::Failure;
    }
    const QImage picture = result.drawing(ppmm, &error);
    if (picture.isNull())
        return CliContext::fail(file, error);
    // The PNG goes to the temporary device. The path named by out changes only at commit.
    if (!QImageWriter(output.device(), "png").write(picture))
        return CliContext::fail(out, QStringLiteral("the picture could not be written"));
    if (!output.commit(&error))
        return CliContext::refuse(error, CliContext::Failure);
    // Warnings go to standard error and the estimate to standard output, both only after the
    // picture is in place.
    warn(file, result, machine);
    printText(result.estimate());
    return CliContext::Success;
}

} // namespace Commands
