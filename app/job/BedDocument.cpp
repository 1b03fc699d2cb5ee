/*
 * Holds the bed's items in job order and keeps that order. Every change goes through add, remove,
 * replace, the moves or edit. These check items against bedLimits first, then emit itemAdded,
 * itemRemoved, itemMoved or itemChanged with the index at that moment. Until the user reorders,
 * keepDefaultOrder re-sorts the items after each add or edit using the order helper, and remove
 * and clear tell that helper to forget the ids.
 */
#include "BedDocument.h"

#include "ProjectReader.h"
#include "ProjectWriter.h"

#include <algorithm>

namespace {

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

BedDocument::BedDocument(QObject* parent) : QObject(parent) {}

const BedItem* BedDocument::item(int id) const
{
    const int index = indexOf(id);
    return index < 0 ? nullptr : &bed.items[size_t(index)];
}

QList<int> BedDocument::ids() const
{
    QList<int> out;
    for (const BedItem& i : bed.items)
        out << i.id;
    return out;
}

QList<int> BedDocument::jobOrder(const QList<int>& only) const
{
    QList<int> out;
    // An empty only list means every item.
    for (const BedItem& i : bed.items)
        if (only.isEmpty() || only.contains(i.id))
            out << i.id;
    return out;
}

QRectF BedDocument::bounds() const
{
    QRectF all;
    for (const BedItem& i : bed.items)
        all = all.isNull() ? i.placement.rect() : all.united(i.placement.rect());
    return all;
}

int BedDocument::add(BedItem item, QString* error)
{
    QString problem;
    // Both errors name the item by the index it would take.
    if (count() >= BedLimits::maxItems)
        problem = tr("The bed holds %1 items already, as many as it may hold.").arg(BedLimits::maxItems);
    if (problem.isEmpty()) {
        problem = item.problem(bedLimits);
        if (!problem.isEmpty())
            problem = tr("%1: %2").arg(BedItem::named(count(), item.name), problem);
    }
    if (!problem.isEmpty()) {
        setError(error, problem);
        return 0;
    }
    // The id is assigned only once the item is accepted.
    item.id = nextId++;
    const int id = item.id;
    bed.items.push_back(std::move(item));
    // Announced at the end first; keepDefaultOrder may then move it with itemMoved.
    emit itemAdded(id, count() - 1);
    keepDefaultOrder();
    return id;
}

void BedDocument::remove(const QList<int>& ids)
{
    for (int id : ids) {
        const int index = indexOf(id);
        if (index < 0)
            continue;
        bed.items.erase(bed.items.begin() + index);
        // Each removal is announced with the index the item had just then, after earlier removals
        // in the list have shifted the rest.
        order.forget(id);
        emit itemRemoved(id, index);
    }
}

void BedDocument::clear()
{
    // Popping from the back makes each announced index, the count after removal, equal to the
    // removed item's old index.
    while (!bed.items.empty()) {
        const int id = bed.items.back().id;
        bed.items.pop_back();
        emit itemRemoved(id, count());
    }
    order.forgetAll();
    bed.userOrdered = false;
}

bool BedDocument::replace(BedLayout layout, QString* error)
{
    // The whole layout is checked before anything is cleared, so a bad project leaves the bed as
    // it was.
    const QString problem = layout.problem(bedLimits);
    if (!problem.isEmpty()) {
        setError(error, problem);
        return false;
    }
    clear();
    bed.userOrdered = layout.userOrdered;
    // The loaded order is kept as stored; no default re-sort runs here.
    for (BedItem& item : layout.items) {
        // nextId moves past every loaded id so that later adds do not collide with them.
        nextId = std::max(nextId, item.id + 1);
        bed.items.push_back(std::move(item));
        emit itemAdded(bed.items.back().id, count() - 1);
    }
    return true;
}

void BedDocument::moveItem(int from, int to)
{
    auto begin = bed.items.begin();
    // Example with A B C D: from 1 to 3 gives A C D B, and from 3 to 1 gives A D B C.
    if (from < to)
        std::rotate(begin + from, begin + from + 1, begin + to + 1);
    else
        std::rotate(begin + to, begin + from, begin + from + 1);
    emit itemMoved(bed.items[size_t(to)].id, from, to);
}

bool BedDocument::moveTo(int id, int index)
{
    const int from = indexOf(id);
    if (from < 0)
        return false;
    // Clamped, so moveDown on the last item lands on itself and answers false.
    const int to = std::clamp(index, 0, count() - 1);
    if (to == from)
        return false;
    // Once this is set, keepDefaultOrder leaves the order alone until useDefaultOrder.
    bed.userOrdered = true;
    moveItem(from, to);
    return true;
}

bool BedDocument::moveUp(int id)
{
    const int index = indexOf(id);
    return index > 0 && moveTo(id, index - 1);
}

bool BedDocument::moveDown(int id)
{
    const int index = indexOf(id);
    return index >= 0 && moveTo(id, index + 1);
}

void BedDocument::useDefaultOrder()
{
    bed.userOrdered = false;
    keepDefaultOrder();
}

void BedDocument::keepDefaultOrder()
{
    if (bed.userOrdered)
        return;
    const QList<int> wanted = order.defaultOrder(bed.items);
    // The positions before to are already settled, so each wanted item is pulled forward into its
    // place.
    for (int to = 0; to < wanted.size(); ++to) {
        const int from = indexOf(wanted[to]);
        if (from != to)
            moveItem(from, to);
    }
}

bool BedDocument::edit(const QList<int>& ids, const std::function<void(BedItem&)>& change, QString* error)
{
    // Two passes. Each change is made on a copy and checked, and the copies are stored only if all
    // pass, so one failing id leaves every item unchanged.
    std::vector<std::pair<int, BedItem>> changed; // index, new value
    for (int id : ids) {
        const int index = indexOf(id);
        // An unknown id, or a second mention of the same item, is skipped.
        if (index < 0 || std::any_of(changed.begin(), changed.end(), [&](const auto& c) { return c.first == index; }))
            continue;
        const BedItem& before = bed.items[size_t(index)];
        BedItem after = before;
        change(after);
        // The id is restored, so a change cannot renumber an item.
        after.id = before.id;
        if (after == before)
            continue;
        // With the same source only the settings are checked again; a new source needs the full
        // check.
        const QString problem =
            after.source == before.source ? after.settingsProblem(bedLimits) : after.problem(bedLimits);
        if (!problem.isEmpty()) {
            setError(error, tr("%1: %2").arg(BedItem::named(index, before.name), problem));
            return false;
        }
        changed.emplace_back(index, std::move(after));
    }
    for (auto& [index, after] : changed) {
        bed.items[size_t(index)] = std::move(after);
        emit itemChanged(bed.items[size_t(index)].id);
    }
    // Stored changes may alter the default order, so it is re-applied.
    if (!changed.empty())
        keepDefaultOrder();
    return true;
}

bool BedDocument::setRoute(const QList<int>& ids, GcodeJob::Route route, QString* error)
{
    return edit(ids, [route](BedItem& i) { i.route = route; }, error);
}

bool BedDocument::setPasses(const QList<int>& ids, int passes, QString* error)
{
    return edit(ids, [passes](BedItem& i) { i.passes = passes; }, error);
}

bool BedDocument::setSpeed(const QList<int>& ids, std::optional<double> speed, QString* error)
{
    return edit(ids, [speed](BedItem& i) { i.speed = speed; }, error);
}

bool BedDocument::setPower(const QList<int>& ids, std::optional<double> power, QString* error)
{
    return edit(ids, [power](BedItem& i) { i.power = power; }, error);
}

bool BedDocument::setPreparation(const QList<int>& ids, const ItemPreparation& preparation, QString* error)
{
    return edit(ids, [&preparation](BedItem& i) { i.preparation = preparation; }, error);
}

bool BedDocument::setPlacement(int id, const ItemPlacement& placement, QString* error)
{
    return edit({id}, [&placement](BedItem& i) { i.placement = placement; }, error);
}

bool BedDocument::rename(int id, const QString& name, QString* error)
{
    return edit({id}, [&name](BedItem& i) { i.name = name; }, error);
}

bool BedDocument::openProject(const QString& path, QString* error)
{
    // The reader checks against the same limits, and replace checks the layout again before
    // swapping it in.
    ProjectReader::Result read = ProjectReader::read(path, bedLimits);
    if (!read.ok()) {
        setError(error, read.error);
        return false;
    }
    return replace(std::move(read.layout), error);
}

bool BedDocument::saveProject(const QString& path, QString* error) const
{
    return ProjectWriter::write(path, bed, error);
}
