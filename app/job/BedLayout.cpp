/*
 * Checks a whole layout: the item count first, then each item in order, stopping at the first
 * problem and naming that item.
 */
#include "BedLayout.h"

#include <QCoreApplication>

#include <set>

int BedLayout::indexOf(int id) const
{
    // A linear scan; the first item with id wins.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].id == id)
            return int(i);
    return -1;
}

QString BedLayout::problem(const BedLimits& limits) const
{
    auto tr = [](const char* text) { return QCoreApplication::translate("BedLayout", text); };
    if (items.size() > size_t(BedLimits::maxItems))
        return tr("%1 items are more than the %2 a bed may hold").arg(items.size()).arg(BedLimits::maxItems);
    std::set<int> ids;
    for (size_t i = 0; i < items.size(); ++i) {
        const BedItem& item = items[i];
        QString problem = item.problem(limits);
        if (problem.isEmpty() && item.id <= 0)
            problem = tr("its id must be above 0, not %1").arg(item.id);
        // insert() fails on a repeated id, so a duplicate is reported at its second item, not its
        // first.
        if (problem.isEmpty() && !ids.insert(item.id).second)
            problem = tr("its id %1 is also another item's").arg(item.id);
        if (!problem.isEmpty())
            return tr("%1: %2").arg(BedItem::named(int(i), item.name), problem);
    }
    return QString();
}
