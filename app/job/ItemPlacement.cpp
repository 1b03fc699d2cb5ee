/*
 * Checks a placement's numbers against the bed, turns it into the transform that maps a source's
 * own coordinates onto the bed, and fits a new source to a width or to the bed. An odd number of
 * quarter turns swaps width and height, so both size and scale are measured after the turn.
 */
#include "ItemPlacement.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("ItemPlacement", text);
}

QString mm(double value)
{
    // Six significant digits, so 1/3 reads as 0.333333 and a float's tail is cut off in messages.
    return QString::number(value, 'g', 6);
}

QSizeF turned(const QSizeF& extent, int quarterTurns)
{
    return quarterTurns % 2 ? extent.transposed() : extent;
}

} // namespace

QString ItemPlacement::problem(const BedLimits& limits) const
{
    const double values[] = {position.x(), position.y(), size.width(), size.height()};
    for (double v : values)
        if (!std::isfinite(v))
            return tr("its placement holds a number that is not finite");
    if (size.width() <= 0 || size.height() <= 0)
        return tr("its size must be above 0 mm, not %1 × %2 mm").arg(mm(size.width()), mm(size.height()));
    if (quarterTurns < 0 || quarterTurns > 3)
        return tr("its turn must be 0 to 3 quarter turns, not %1").arg(quarterTurns);
    const QSizeF bed = limits.bed;
    // The bed is grown by its own size on each side: a 300 × 200 mm bed accepts rectangles within
    // -300..600 × -200..400 mm.
    const QRectF reach(-bed.width(), -bed.height(), 3 * bed.width(), 3 * bed.height());
    const QRectF r = rect();
    if (r.left() < reach.left() || r.top() < reach.top() || r.right() > reach.right() ||
        r.bottom() > reach.bottom())
        return tr("it lies far beyond the bed: %1 × %2 mm at %3, %4 mm on a bed of %5 × %6 mm")
            .arg(mm(r.width()), mm(r.height()), mm(r.left()), mm(r.top()), mm(bed.width()), mm(bed.height()));
    return QString();
}

QTransform ItemPlacement::transform(const QSizeF& extent) const
{
    const double w = extent.width(), h = extent.height();
    QTransform mirror;
    if (mirrored)
        mirror = QTransform(-1, 0, 0, 1, w, 0);
    // Clockwise on a y-down bed: the top-left corner goes to the top-right.
    QTransform turn;
    switch (quarterTurns & 3) {
    case 1:
        // x' = h − y and y' = x, so (0, 0) goes to (h, 0) and the turned source is h wide.
        turn = QTransform(0, 1, -1, 0, h, 0);
        break;
    case 2:
        turn = QTransform(-1, 0, 0, -1, w, h);
        break;
    case 3:
        turn = QTransform(0, -1, 1, 0, 0, w);
        break;
    default:
        break;
    }
    const QSizeF t = turned(extent, quarterTurns);
    const double sx = t.width() > 0 ? size.width() / t.width() : 1;
    const double sy = t.height() > 0 ? size.height() / t.height() : 1;
    // Qt applies the left factor first: mirror, then turn, then scale, then move. With extent 200
    // × 100 turned once (100 × 200) and size 50 × 100, both scales are 0.5.
    return mirror * turn * QTransform::fromScale(sx, sy) * QTransform::fromTranslate(position.x(), position.y());
}

ItemPlacement ItemPlacement::fitted(const QSizeF& extent, const QSizeF& bed, QPointF position, double widthMm,
                                    int quarterTurns, bool mirrored)
{
    ItemPlacement p;
    p.position = position;
    p.quarterTurns = quarterTurns;
    p.mirrored = mirrored;
    const QSizeF own = turned(extent.isEmpty() ? QSizeF(1, 1) : extent, quarterTurns);
    double width = widthMm > 0 ? widthMm : own.width();
    // An explicit width is kept as given, even when it is wider than the bed.
    if (widthMm <= 0) {
        // Larger than the bed: scaled down to fit it.
        const double fit = std::min(bed.width() / own.width(), bed.height() / own.height());
        if (fit < 1)
            width = own.width() * fit;
    }
    p.size = QSizeF(width, width * own.height() / own.width());
    return p;
}
