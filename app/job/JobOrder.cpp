#include "JobOrder.h"

namespace {

// Every point of an item's outline as one open outline, the inner side of a containment test.
PathNesting::Outline allPoints(const std::vector<PathNesting::Outline>& outlines)
{
    QPolygonF points;
    for (const PathNesting::Outline& o : outlines)
        points += o.points;
    return PathNesting::Outline(points, false);
}

// True when one closed outline of outer holds the whole of inner.
bool inside(const PathNesting::Outline& inner, const std::vector<PathNesting::Outline>& outer)
{
    for (const PathNesting::Outline& o : outer)
        if (PathNesting::encloses(o, inner))
            return true;
    return false;
}

} // namespace

JobOrder::Stage JobOrder::stageOf(GcodeJob::Route route)
{
    if (GcodeJob::isRaster(route))
        return Stage::Raster;
    return route == GcodeJob::Route::Cnc ? Stage::Cut : Stage::Outline;
}

const ItemOutline& JobOrder::outlineOf(const BedItem& item)
{
    auto kept = outlines.find(item.id);
    if (kept != outlines.end() && kept->second.source.isSharedWith(item.source.bytes))
        return kept->second.outline;
    Kept fresh{item.source.bytes, ItemOutline::ofSource(item.source)};
    return (outlines[item.id] = std::move(fresh)).outline;
}

QList<int> JobOrder::defaultOrder(const std::vector<BedItem>& items)
{
    QList<int> order;
    for (Stage stage : {Stage::Raster, Stage::Outline})
        for (const BedItem& item : items)
            if (stageOf(item.route) == stage)
                order << item.id;

    std::vector<const BedItem*> cuts;
    for (const BedItem& item : items)
        if (stageOf(item.route) == Stage::Cut)
            cuts.push_back(&item);
    std::vector<std::vector<PathNesting::Outline>> placed;
    std::vector<PathNesting::Outline> whole;
    for (const BedItem* item : cuts) {
        placed.push_back(outlineOf(*item).placed(item->placement));
        whole.push_back(allPoints(placed.back()));
    }
    // An item's depth: how many other cuts hold it, not counting two that hold each other.
    std::vector<int> depth(cuts.size(), 0);
    for (size_t a = 0; a < cuts.size(); ++a)
        for (size_t b = 0; b < cuts.size(); ++b)
            if (a != b && inside(whole[a], placed[b]) && !inside(whole[b], placed[a]))
                ++depth[a];
    for (int index : PathNesting::deepestFirst(depth))
        order << cuts[size_t(index)]->id;
    return order;
}
