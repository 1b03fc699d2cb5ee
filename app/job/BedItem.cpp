/*
 * Checks items and builds new ones. The problem checks run a fixed chain and stop at the first
 * failure. Each returns a phrase that BedItem::named() can prefix, and fromSource() picks a new
 * item's route and placement from its source.
 */
#include "BedItem.h"

#include "SettingsCheck.h"

#include <QCoreApplication>

#include <cmath>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("BedItem", text);
}

// Empty for a value left to the global setting or within its range.
QString rangeProblem(const std::optional<double>& value, bool aboveZero, const QString& what)
{
    // An unset value stands for the global setting, so it is never a problem.
    if (!value)
        return QString();
    const double v = *value;
    // NaN and infinities fail isfinite(). Speed must be strictly above 0 but power may be 0, so
    // speed 0 is refused while power 0 passes; both are capped by SettingsCheck::maxMagnitude.
    if (std::isfinite(v) && (aboveZero ? v > 0 : v >= 0) && v <= SettingsCheck::maxMagnitude)
        return QString();
    return tr("its %1 must be %2 and at most %3, not %4")
        .arg(what, aboveZero ? tr("above 0") : tr("0 or more"))
        .arg(SettingsCheck::maxMagnitude)
        .arg(v, 0, 'g', 6);
}

} // namespace

// Every field counts, id included, so two items with equal settings but different ids differ.
bool BedItem::operator==(const BedItem& o) const
{
    return id == o.id && name == o.name && source == o.source && preparation == o.preparation &&
           route == o.route && speed == o.speed && power == o.power && passes == o.passes &&
           placement == o.placement;
}

QString BedItem::named(int index, const QString& name)
{
    return tr("item %1 (%2)").arg(index + 1).arg(SettingsCheck::shown(name));
}

QString BedItem::nameProblem(const QString& name)
{
    if (name.isEmpty())
        return tr("it has no name");
    // size() counts UTF-16 code units, so a character outside the basic plane counts as two toward
    // maxNameLength.
    if (name.size() > maxNameLength)
        return tr("its name is longer than %1 characters").arg(maxNameLength);
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return tr("its name holds a path separator (\"%1\"); an item's name is a name, not a path")
                .arg(c);
        if (c.category() == QChar::Other_Control)
            return tr("its name holds a control character");
    }
    return QString();
}

QString BedItem::settingsProblem(const BedLimits& limits) const
{
    QString problem = nameProblem(name);
    // Each check runs only while no earlier one found a problem, so the first failure in this
    // order is the one reported.
    if (problem.isEmpty() && source.isDrawing() && GcodeJob::isRaster(route))
        problem = tr("a drawing is burned as an outline or cut, not line by line");
    if (problem.isEmpty() && (passes < 1 || passes > maxPasses))
        problem = tr("its passes must be from 1 to %1, not %2").arg(maxPasses).arg(passes);
    if (problem.isEmpty())
        problem = rangeProblem(speed, true, tr("speed (mm/s)"));
    if (problem.isEmpty())
        problem = rangeProblem(power, false, tr("power (S)"));
    if (problem.isEmpty())
        problem = preparation.problem();
    if (problem.isEmpty())
        problem = placement.problem(limits);
    return problem;
}

QString BedItem::problem(const BedLimits& limits) const
{
    const QString problem = settingsProblem(limits);
    // Settings are checked before the source, so a bad setting is reported even when the source
    // would be refused too.
    return problem.isEmpty() ? source.problem(limits) : problem;
}

BedItem BedItem::fromSource(ItemSource source, const QString& name, const BedLimits& limits)
{
    BedItem item;
    item.name = name;
    item.route = source.isDrawing() ? GcodeJob::Route::LaserOutline : GcodeJob::Route::LaserGrey;
    // The placement reads the source before it is moved into the item; after the move it could no
    // longer be read.
    item.placement = ItemPlacement::fitted(source.naturalSize(), limits.bed);
    item.source = std::move(source);
    return item;
}
