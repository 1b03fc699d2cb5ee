#pragma once

#include "BedLimits.h"
#include "GcodeJob.h"
#include "ItemPlacement.h"
#include "ItemPreparation.h"
#include "ItemSource.h"

#include <QString>

#include <optional>

// One thing on the bed with everything it is burned with: its source, how the source is
// prepared, the route it takes, its own speed, power and passes, and where it lies. A value:
// BedDocument keeps the items and gives them their ids.
struct BedItem
{
    static constexpr int maxPasses = 100;
    static constexpr int maxNameLength = 255;

    int id = 0; // stable within its document, above 0
    // What the user knows the item by, usually its file's name. A name, never a path: work files
    // are named by id.
    QString name;
    ItemSource source;
    ItemPreparation preparation;
    GcodeJob::Route route = GcodeJob::Route::LaserOutline;
    std::optional<double> speed; // mm/s; empty: the global burning speed ("crue_speed")
    std::optional<double> power; // S of the tool; empty: the global power
    int passes = 1;              // outlines and cuts run their paths this many times
    ItemPlacement placement;

    bool operator==(const BedItem& o) const;
    bool operator!=(const BedItem& o) const { return !(*this == o); }

    // Empty when the item can stand on a bed of limits, else the first problem, in words that
    // follow the item's name ("the passes must be ..."). The source is checked by its header.
    QString problem(const BedLimits& limits) const;
    // The same without the source, for a change of settings.
    QString settingsProblem(const BedLimits& limits) const;

    // The item as messages name it: "item 3 (tag.png)", counting from 1.
    static QString named(int index, const QString& name);
    // Empty when name can be an item's name: not empty, at most maxNameLength characters, no
    // path separator and no control character.
    static QString nameProblem(const QString& name);

    // A new item of source: named name, placed at the top-left corner in its own size (a
    // picture's pixels as mm) scaled down to fit the bed, burned as a grey raster when it is a
    // picture, as an outline when it is a drawing.
    static BedItem fromSource(ItemSource source, const QString& name, const BedLimits& limits);
};
