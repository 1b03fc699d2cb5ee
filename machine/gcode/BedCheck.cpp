/*
 * Measures how far a job's burned box crosses each edge of the bed and turns those overshoots into
 * a sentence for the user. of settles the bed size first, so even an empty job reports a valid
 * size. text then lists only the sides that have an overshoot.
 */
#include "BedCheck.h"

#include "GcodeNumber.h"

#include <QCoreApplication>
#include <QStringList>

#include <cmath>

namespace {

// Overshoots up to tolerance become 0, so a box ending at X 400.0004 on a 400 mm bed still fits.
double over(double amount)
{
    return amount > BedCheck::tolerance ? amount : 0;
}

QString mm(double value)
{
    return GcodeNumber::string(value, 2);
}

} // namespace

BedCheck BedCheck::of(const GcodeBounds& burned, double bedWidth, double bedHeight)
{
    BedCheck check;
    check.width = std::isfinite(bedWidth) && bedWidth > 0 ? bedWidth : defaultWidth;
    check.height = std::isfinite(bedHeight) && bedHeight > 0 ? bedHeight : defaultHeight;
    if (burned.empty)
        return check;
    check.left = over(-burned.minX);
    check.right = over(burned.maxX - check.width);
    check.bottom = over(-burned.minY);
    check.top = over(burned.maxY - check.height);
    return check;
}

QString BedCheck::text() const
{
    if (fits())
        return QString();
    QStringList sides;
    // Each side with an overshoot adds one phrase, so the sentence names only the edges crossed.
    auto side = [&](double amount, const char* words, double limit) {
        if (amount > 0)
            sides << QCoreApplication::translate("BedCheck", words).arg(mm(amount), mm(limit));
    };
    side(left, QT_TRANSLATE_NOOP("BedCheck", "%1 mm left of X %2"), 0);
    side(right, QT_TRANSLATE_NOOP("BedCheck", "%1 mm beyond X %2"), width);
    side(bottom, QT_TRANSLATE_NOOP("BedCheck", "%1 mm below Y %2"), 0);
    side(top, QT_TRANSLATE_NOOP("BedCheck", "%1 mm beyond Y %2"), height);
    return QCoreApplication::translate("BedCheck", "The job leaves the %1 × %2 mm bed: %3.")
        .arg(mm(width), mm(height), sides.join(QStringLiteral(", ")));
}
