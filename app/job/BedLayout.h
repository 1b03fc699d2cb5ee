#pragma once

#include "BedItem.h"
#include "BedLimits.h"

#include <vector>

// The bed as a plain value, what a project holds: the items in the order they are burned, and
// whether that order is the user's (kept as it is) or the default one (kept up to date).
struct BedLayout
{
    std::vector<BedItem> items;
    bool userOrdered = false;

    bool operator==(const BedLayout& o) const { return userOrdered == o.userOrdered && items == o.items; }
    bool operator!=(const BedLayout& o) const { return !(*this == o); }

    // Index of the item with id, or -1.
    int indexOf(int id) const;

    // Empty when the layout can stand on a bed of limits: at most BedLimits::maxItems items,
    // each passing its checks, ids above 0 and unique. Else the first problem, naming the item.
    QString problem(const BedLimits& limits) const;
};
