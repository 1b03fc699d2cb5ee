// "project": makes a project from pictures and drawings given on the command line, and lists
// the items of one, for batches such as six name tags on one board.
#include "Commands.h"

#include "AtomicOutput.h"
#include "BedDocument.h"
#include "CliContext.h"
#include "JobSettings.h"
#include "MachineConfig.h"
#include "ProjectArguments.h"
#include "ProjectReader.h"
#include "RouteName.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

// printed before optionsHelp, so its last line, "Item options:", leads straight into the option
// table.
const char newUsage[] =
    "Usage: quorvexworkshop-cli project new OUT.qwproj --add FILE [options] [--add FILE [options]] ...\n"
    "\n"
    "Makes a project of the pictures (JPEG, PNG, BMP) and SVG drawings given, in that order; the\n"
    "options after an --add belong to that item. The job order is the default one (rasters, then\n"
    "outlines, then cuts, inner cuts first). Item options:\n";

const char listUsage[] =
    "Usage: quorvexworkshop-cli project list FILE.qwproj\n"
    "\n"
    "Prints the project's items in job order, one line each, tab-separated: index, name, route,\n"
    "passes, x, y, width and height in mm, quarter turns and whether mirrored.\n";

const char projectUsage[] =
    "Usage: quorvexworkshop-cli project new OUT.qwproj --add FILE [options] ...\n"
    "       quorvexworkshop-cli project list FILE.qwproj\n"
    "\n"
    "'quorvexworkshop-cli project new --help' lists the item options.\n";

// Prints the reason with a pointer to the help on standard error and always gives Usage.
int usage(const QString& text)
{
    std::fprintf(stderr, "quorvexworkshop-cli: %s\nTry 'quorvexworkshop-cli project --help'.\n", qPrintable(text));
    return CliContext::Usage;
}

// The machine's bed and picture limit as the program stores them.
BedLimits storedLimits()
{
    // Read from the program's folder, not the current directory, because "project" does not enter
    // a work folder.
    const QDir program(CliContext::programFolder());
    QString ignored; // a setting that is wrong leaves the default bed
    const MachineProfile profile = MachineConfig::read(program, &ignored);
    BedLimits limits;
    limits.bed = QSizeF(profile.bedWidth, profile.bedHeight);
    limits.maxPictureMegapixels = JobSettings::fromConfig(program).maxPictureMegapixels;
    return limits;
}

// The item as the options give it, over the defaults of a new item of its source.
BedItem itemOf(const ProjectArguments::Item& given, ItemSource source, const BedLimits& limits,
               const ItemPreparation& stored)
{
    // The item's name is the input's file name without its folder.
    BedItem item = BedItem::fromSource(std::move(source), QFileInfo(given.file).fileName(), limits);
    // The stored picture settings are the base that --lines-per-mm, --level and --dither then
    // override.
    item.preparation = stored;
    if (given.route)
        item.route = *given.route;
    const int turns = given.turns.value_or(0);
    // The placement is refitted only when a placement option was given; otherwise the placement
    // from fromSource stays. x and y default to 0 here, and width to 0 when not given.
    if (given.width || given.turns || given.mirror || given.x || given.y)
        item.placement = ItemPlacement::fitted(item.source.naturalSize(), limits.bed,
                                               QPointF(given.x.value_or(0), given.y.value_or(0)),
                                               given.width.value_or(0), turns, given.mirror);
    // A turn the fitting cannot take is left for the item's check to name.
    item.placement.quarterTurns = turns;
    // passes and linesPerMm keep the item's defaults when not given, while speed and power are
    // copied as given, unset included.
    item.passes = given.passes.value_or(item.passes);
    item.speed = given.speed;
    item.power = given.power;
    item.preparation.linesPerMm = given.linesPerMm.value_or(item.preparation.linesPerMm);
    // A --level also switches the kind to Threshold. parse lets no item carry both --level and
    // --dither, so these two steps never compete.
    if (given.level) {
        item.preparation.threshold = *given.level;
        item.preparation.dither = Dithering::Kind::Threshold;
    }
    if (given.dither)
        item.preparation.dither = *given.dither;
    return item;
}

// Parses, handles help, refuses an output that is also an input, then builds the bed item by item.
// The project is saved only when every item was added, so a failed run writes nothing.
int newProject(const QStringList& args)
{
    ProjectArguments arguments;
    // Parse errors are checked before help. A successful parse with help asked skips the output
    // and item checks, so "project new --help" alone succeeds.
    if (!arguments.parse(args))
        return usage(arguments.error());
    if (arguments.helpAsked()) {
        std::fputs(newUsage, stdout);
        std::fputs(qPrintable(ProjectArguments::optionsHelp()), stdout);
        return CliContext::Success;
    }
    // The inputs are made absolute too, so sameFileError compares like with like and the sources
    // are read from the paths the user meant.
    const QString out = CliContext::absolute(arguments.output());
    QStringList inputs;
    for (const auto& item : arguments.items())
        inputs << CliContext::absolute(item.file);
    const QString same = AtomicOutput::sameFileError(out, inputs);
    if (!same.isEmpty())
        return CliContext::refuse(same, CliContext::Usage);

    const BedLimits limits = storedLimits();
    const ItemPreparation stored = ItemPreparation::fromStored(PhotoSettings::read(QDir(CliContext::programFolder())));
    BedDocument bed;
    bed.setLimits(limits);
    for (size_t i = 0; i < arguments.items().size(); ++i) {
        const ProjectArguments::Item& given = arguments.items()[i];
        QString problem;
        // Failing to read a source gives Failure. A refusal by bed.add gives Usage instead,
        // because it comes from the options given for that item.
        ItemSource source = ItemSource::fromFile(inputs[int(i)], limits, &problem);
        if (!problem.isEmpty())
            return CliContext::refuse(problem, CliContext::Failure);
        // What is wrong now comes from the options given for the item.
        if (!bed.add(itemOf(given, std::move(source), limits, stored), &problem))
            return usage(problem);
    }
    QString problem;
    if (!bed.saveProject(out, &problem))
        return CliContext::refuse(problem, CliContext::Failure);
    return CliContext::Success;
}

QString mm(double value)
{
    // Up to ten significant digits with no trailing zeros, for example 12.5 prints as "12.5" and
    // 40 as "40".
    return QString::number(value, 'g', 10);
}

int listProject(const QStringList& args)
{
    // Help is honoured anywhere in the arguments, before the count is checked.
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        std::fputs(listUsage, stdout);
        return CliContext::Success;
    }
    if (args.size() != 1)
        return usage(QStringLiteral("project list takes one project file"));
    // The project is read with the same stored limits that "project new" uses.
    const ProjectReader::Result read = ProjectReader::read(CliContext::absolute(args[0]), storedLimits());
    if (!read.ok())
        return CliContext::refuse(read.error, CliContext::Failure);
    std::printf("index\tname\troute\tpasses\tx\ty\twidth\theight\tturns\tmirrored\n");
    for (size_t i = 0; i < read.layout.items.size(); ++i) {
        const BedItem& item = read.layout.items[i];
        const ItemPlacement& p = item.placement;
        // The first column is 1-based, i + 1.
        const QString line = QStringList{QString::number(i + 1),
                                         item.name,
                                         RouteName::key(item.route),
                                         QString::number(item.passes),
                                         mm(p.position.x()),
                                         mm(p.position.y()),
                                         mm(p.size.width()),
                                         mm(p.size.height()),
                                         QString::number(p.quarterTurns),
                                         p.mirrored ? QStringLiteral("yes") : QStringLiteral("no")}
                                 .join(QLatin1Char('\t'));
        // Printed as UTF-8 so that names outside ASCII keep their bytes.
        std::printf("%s\n", line.toUtf8().constData());
    }
    return CliContext::Success;
}

} // namespace

namespace Commands {

// args[1] is the action, and args.value(1) is empty when none follows. Each action gets only the
// arguments after it.
int project(const QStringList& args)
{
    const QString action = args.value(1);
    if (action == QLatin1String("new"))
        return newProject(args.mid(2));
    if (action == QLatin1String("list"))
        return listProject(args.mid(2));
    if (action == QLatin1String("--help") || action == QLatin1String("-h")) {
        std::fputs(projectUsage, stdout);
        return CliContext::Success;
    }
    return usage(action.isEmpty() ? QStringLiteral("project needs new or list")
                                  : QStringLiteral("unknown project action '%1'").arg(action));
}

} // namespace Commands
