#pragma once

#include "BedLimits.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>

// Where an item lies on the bed and how it is turned, in the work area's millimetres (x to the
// right, y down from the bed's top-left corner, as the user sees it): the source is mirrored left
// to right when asked, then turned clockwise by quarter turns, then scaled to size with its
// top-left corner at position.
struct ItemPlacement
{
    QPointF position; // mm
    QSizeF size;      // mm on the bed, after the turn
    int quarterTurns = 0; // 0..3, clockwise
    bool mirrored = false;

    bool operator==(const ItemPlacement& o) const
    {
        return position == o.position && size == o.size && quarterTurns == o.quarterTurns &&
               mirrored == o.mirrored;
    }
    bool operator!=(const ItemPlacement& o) const { return !(*this == o); }

    QRectF rect() const { return QRectF(position, size); }
    // The item's lower-left corner on the machine, whose Y grows from the bed's bottom edge away
    // from the user: where the item's burn has its origin.
    QPointF machineOrigin(double bedHeight) const
    {
        return QPointF(position.x(), bedHeight - position.y() - size.height());
    }

    // Empty when the numbers are finite, the size above 0, the turn 0 to 3 and the rectangle
    // within the bed grown by the bed's own size on every side; else the problem, in words that
    // follow the item's name.
    QString problem(const BedLimits& limits) const;

    // Maps a point of a source whose own extent is extent (y down) onto the bed.
    QTransform transform(const QSizeF& extent) const;

    // A source of extent placed at position: widthMm wide (its own width when 0 or less) after the
    // turn, its height following, and scaled down to fit the bed when it is larger.
    static ItemPlacement fitted(const QSizeF& extent, const QSizeF& bed, QPointF position = QPointF(),
                                double widthMm = 0, int quarterTurns = 0, bool mirrored = false);
};
