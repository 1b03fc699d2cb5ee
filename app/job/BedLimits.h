#pragma once

#include <QSizeF>

// What the bed takes, for the checks of items and projects: a project opens on another computer,
// so nothing in it is trusted until it passed these.
struct BedLimits
{
    // A project holds at most this many items; a bed with more is a slip or a hostile file.
    static constexpr int maxItems = 1000;
    // The largest source an item may carry, in bytes (a 250-megapixel PNG stays well below).
    static constexpr qint64 maxSourceBytes = 512LL * 1024 * 1024;

    // Pictures that declare more pixels are refused before they are decoded
    // ("max_picture_megapixels").
    double maxPictureMegapixels = 250;
    // The machine's reach, mm. An item may lie beyond the bed (the job asks before running it),
    // but not farther than the bed's own size from any edge: beyond that it is a slip.
    QSizeF bed = QSizeF(400, 400);
};
