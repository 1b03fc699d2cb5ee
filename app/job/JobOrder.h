#pragma once

#include "BedItem.h"
#include "ItemOutline.h"

#include <QByteArray>
#include <QList>

#include <map>
#include <vector>

// The order a bed is burned in until the user chooses one: pictures burned line by line first,
// then outlines, then cuts; among cuts, the inner ones before those that hold them, so that no
// part drops out before its holes are cut. Items of one stage otherwise keep their order.
// Containment is read from the placed outlines: rectangles for pictures, the paths of drawings.
class JobOrder
{
public:
    enum class Stage
    {
        Raster,
        Outline,
        Cut
    };

    static Stage stageOf(GcodeJob::Route route);

    // The ids of items in the default order.
    QList<int> defaultOrder(const std::vector<BedItem>& items);

    // Drops what is kept of an item's outline (its source is read again when next needed).
    void forget(int id) { outlines.erase(id); }
    void forgetAll() { outlines.clear(); }

private:
    struct Kept
    {
        QByteArray source; // the bytes the outline was read from
        ItemOutline outline;
    };

    // The item's outline in its source's extent, read once per source.
    const ItemOutline& outlineOf(const BedItem& item);

    std::map<int, Kept> outlines;
};
