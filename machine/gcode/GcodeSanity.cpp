/*
 * Finds the first problem in a G-code file by acting as a GcodeStepSink. ofFile and ofText run a
 * scan with one GcodeSanity as its only sink. step checks each line in order and records the first
 * fault, and it keeps tracking the tool state even after that. finish then checks whether the tool
 * is still on at the end.
 */
#include "GcodeSanity.h"

#include <QCoreApplication>

GcodeSanity::Finding GcodeSanity::ofFile(const QString& path, const GcodeReadSettings& settings,
                                         QString* error)
{
    GcodeSanity sanity;
    // On a read failure this returns a default Finding, which is ok(). The caller must tell the
    // failure from a clean file by the text put in error.
    if (!GcodeScan::file(path, settings, {&sanity}, error))
        return Finding();
    return sanity.finding();
}

GcodeSanity::Finding GcodeSanity::ofText(const QByteArray& gcode, const GcodeReadSettings& settings)
{
    GcodeSanity sanity;
    GcodeScan::text(gcode, settings, {&sanity});
    return sanity.finding();
}

void GcodeSanity::report(Problem problem, qint64 line)
{
    // Only the first report counts; every later one is dropped.
    if (first.ok()) {
        first.problem = problem;
        first.line = line;
    }
}

void GcodeSanity::step(qint64 line, const GcodeStep& step)
{
    // Notes the line where the tool goes from off to on, so that ToolOnAtEnd can point at it. This
    // runs before the early return so the tool state stays current after a finding.
    if (!toolOn && step.toolOn)
        switchedOn = line;
    toolOn = step.toolOn;
    if (!first.ok())
        return;
    switch (step.skip) {
    case GcodeStep::Skip::BadNumber:
        return report(Problem::BadNumber, line);
    case GcodeStep::Skip::BadFeed:
        return report(Problem::ZeroFeed, line);
    case GcodeStep::Skip::NoFeed:
        return report(Problem::MissingFeed, line);
    default:
        break;
    }
    if (step.absurd)
        return report(Problem::AbsurdNumber, line);
    // A rapid move that switches the tool on in the same line also counts, since step.toolOn holds
    // for the move.
    if (step.isRapid() && step.toolOn)
        report(Problem::RapidWithToolOn, line);
}

void GcodeSanity::finish(qint64 lines)
{
    Q_UNUSED(lines);
    // Reported at the switching line, and only if nothing earlier was found, because report keeps
    // the first finding.
    if (toolOn)
        report(Problem::ToolOnAtEnd, switchedOn);
}

QString GcodeSanity::Finding::text() const
{
    const char* what = nullptr;
    switch (problem) {
    case Problem::None:
        return QString();
    case Problem::BadNumber:
        what = QT_TRANSLATE_NOOP("GcodeSanity", "Line %1: a number that is not finite or far too large.");
        break;
    case Problem::AbsurdNumber:
        what = QT_TRANSLATE_NOOP("GcodeSanity", "Line %1: a position or feed beyond ±100,000 mm.");
        break;
    case Problem::ZeroFeed:
        what = QT_TRANSLATE_NOOP("GcodeSanity", "Line %1: a feed rate of 0 or below.");
        break;
    case Problem::MissingFeed:
        what = QT_TRANSLATE_NOOP("GcodeSanity", "Line %1: a cutting move before any feed rate is set.");
        break;
    case Problem::RapidWithToolOn:
        what = QT_TRANSLATE_NOOP("GcodeSanity", "Line %1: a rapid move (G0) with the tool on.");
        break;
    case Problem::ToolOnAtEnd:
        what = QT_TRANSLATE_NOOP(
            "GcodeSanity", "Line %1: the tool is switched on here and is still on at the end of the file.");
        break;
    }
    // QT_TRANSLATE_NOOP only marks the strings for translation. The lookup happens here, and %1
    // becomes the line number.
    return QCoreApplication::translate("GcodeSanity", what).arg(line);
}
