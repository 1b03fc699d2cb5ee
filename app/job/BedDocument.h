#pragma once

#include "BedItem.h"
#include "BedLayout.h"
#include "BedLimits.h"
#include "JobOrder.h"

#include <QList>
#include <QObject>
#include <QRectF>

#include <functional>
#include <optional>
#include <vector>

// What is on the bed: the pictures and drawings placed on it, each with its own settings, in the
// order the job burns them. The window's work area and item list show it and edit it through
// these operations, the tool and the host build it the same way, and a project is this document
// saved. Until the user reorders, the order is the default one (JobOrder) and follows every
// change; once they move an item, their order is kept and new items go last.
//
// Every operation checks what it is given against the limits and refuses it whole, with a
// sentence naming the item and the problem, so the document never holds an item a project
// could not hold. Changes are told by the signals, in the order they happen; indexes are those
// before (removed, moved from) and after (added, moved to) each step.
class BedDocument : public QObject
{
    Q_OBJECT

public:
    explicit BedDocument(QObject* parent = nullptr);

    // --- Queries; none depends on a selection. ---
    const std::vector<BedItem>& items() const { return bed.items; }
    const BedLayout& layout() const { return bed; }
    int count() const { return int(bed.items.size()); }
    bool isEmpty() const { return bed.items.empty(); }
    // The item with id, or nullptr.
    const BedItem* item(int id) const;
    int indexOf(int id) const { return bed.indexOf(id); }
    QList<int> ids() const;
    // The ids a job covers, in the bed's order: those of only (unknown ids left out), or every
    // item when only is empty.
    QList<int> jobOrder(const QList<int>& only = QList<int>()) const;
    bool userOrdered() const { return bed.userOrdered; }
    // The rectangle that holds every item; empty for an empty bed.
    QRectF bounds() const;

    const BedLimits& limits() const { return bedLimits; }
    // The machine's bed and picture limit, for the checks of what is added or changed next.
    void setLimits(const BedLimits& limits) { bedLimits = limits; }

    // --- Adding and removing. ---
    // Adds item (its id is given here) and returns the id, or 0 with error set when the item
    // cannot stand on the bed or the bed is full.
    int add(BedItem item, QString* error = nullptr);
    void remove(const QList<int>& ids);
    // Empties the bed; the order is the default one again.
    void clear();
    // Replaces the whole bed by layout, which keeps its ids and order, once layout passed every
    // check; otherwise nothing changes and error names the item and the problem.
    bool replace(BedLayout layout, QString* error = nullptr);

    // --- Order: each of these makes the order the user's. ---
    bool moveUp(int id);
    bool moveDown(int id);
    // Moves the item to index (clamped to the list). False when it does not move.
    bool moveTo(int id, int index);
    // Back to the default order, kept up to date again.
    void useDefaultOrder();

    // --- Changing items: one value on several items at once, all or nothing. ---
    // Applies change to each item of ids (unknown ids are skipped; ids cannot be changed). When
    // one result is refused, no item changes and error names it.
    bool edit(const QList<int>& ids, const std::function<void(BedItem&)>& change, QString* error = nullptr);
    bool setRoute(const QList<int>& ids, GcodeJob::Route route, QString* error = nullptr);
    bool setPasses(const QList<int>& ids, int passes, QString* error = nullptr);
    // An empty value gives the items back to the global setting.
    bool setSpeed(const QList<int>& ids, std::optional<double> speed, QString* error = nullptr);
    bool setPower(const QList<int>& ids, std::optional<double> power, QString* error = nullptr);
    bool setPreparation(const QList<int>& ids, const ItemPreparation& preparation, QString* error = nullptr);
    bool setPlacement(int id, const ItemPlacement& placement, QString* error = nullptr);
    bool rename(int id, const QString& name, QString* error = nullptr);

    // --- Projects. ---
    // Reads the project at path whole and checks it before the bed changes; on any problem the
    // bed stays as it was and error names the file, the item and the problem.
    bool openProject(const QString& path, QString* error);
    // Writes the bed to path, all or nothing.
    bool saveProject(const QString& path, QString* error) const;

signals:
    void itemAdded(int id, int index);
    void itemRemoved(int id, int index);
    void itemChanged(int id);
    void itemMoved(int id, int from, int to);

private:
    void moveItem(int from, int to);
    // While the order is the default one, brings the list into it, one told move at a time.
    void keepDefaultOrder();

    BedLayout bed;
    BedLimits bedLimits;
    JobOrder order;
    int nextId = 1;
};
