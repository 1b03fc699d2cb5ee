/*
 * Lists the document's items as rows, rebuilt whole after any addition, removal, change or move,
 * with each row's item id under Qt::UserRole. The rebuilding flag keeps selectionEdited from
 * firing while code sets the rows or the selection, so it reports the user's changes and a
 * selection a rebuild lost. A drop inside the list becomes moves in the document; the drag itself
 * removes no rows.
 */
#include "BedItemList.h"

#include "BedDocument.h"
#include "RouteLabel.h"

#include <QDropEvent>

BedItemList::BedItemList(BedDocument* document, QWidget* parent) : QListWidget(parent), document(document)
{
    setObjectName(QStringLiteral("listItems"));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    connect(document, &BedDocument::itemAdded, this, &BedItemList::rebuild);
    connect(document, &BedDocument::itemRemoved, this, &BedItemList::rebuild);
    connect(document, &BedDocument::itemChanged, this, &BedItemList::rebuild);
    connect(document, &BedDocument::itemMoved, this, &BedItemList::rebuild);
    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        if (!rebuilding)
            emit selectionEdited();
    });
    rebuild();
}

QString BedItemList::rowText(int index, const BedItem& item)
{
    // Rows are numbered from 1, and %n picks the plural form for the number of passes.
    return tr("%1. %2 — %3, %n pass(es)", nullptr, item.passes)
        .arg(index + 1)
        .arg(item.name, RouteLabel::text(item.route));
}

QList<int> BedItemList::selectedIds() const
{
    QList<int> ids;
    // Gathered in row order, so the ids follow the document's order.
    for (int row = 0; row < count(); ++row)
        if (item(row)->isSelected())
            ids << item(row)->data(Qt::UserRole).toInt();
    return ids;
}

void BedItemList::select(const QList<int>& ids)
{
    // An equal list, in the same order, changes nothing; otherwise the rows are set without
    // emitting selectionEdited.
    if (selectedIds() == ids)
        return;
    rebuilding = true;
    for (int row = 0; row < count(); ++row)
        item(row)->setSelected(ids.contains(item(row)->data(Qt::UserRole).toInt()));
    rebuilding = false;
}

void BedItemList::rebuild()
{
    // The selection outlives the rows made anew.
    const QList<int> selected = selectedIds();
    rebuilding = true;
    clear();
    const std::vector<BedItem>& items = document->items();
    for (int i = 0; i < int(items.size()); ++i) {
        auto* row = new QListWidgetItem(rowText(i, items[size_t(i)]), this);
        row->setData(Qt::UserRole, items[size_t(i)].id);
        row->setSelected(selected.contains(items[size_t(i)].id));
    }
    rebuilding = false;
    // Emitted when a selected id has no row any more, for example after its item was removed.
    if (selectedIds() != selected)
        emit selectionEdited();
}

void BedItemList::dropEvent(QDropEvent* event)
{
    if (event->source() != this) {
        event->ignore();
        return;
    }
    const QModelIndex at = indexAt(event->pos());
    // A drop past the last row goes to the end; a drop on the lower half of a row goes after it.
    int target = at.isValid() ? at.row() : count();
    if (at.isValid() && dropIndicatorPosition() == QAbstractItemView::BelowItem)
        ++target;
    // The document moves the items; the rows follow its signals. Nothing is removed by the drag.
    const QList<int> moving = selectedIds();
    // Each item goes to target, less one when it came from above, since taking it out first shifts
    // the later rows up; target grows after an item from below, so the next one lands after it.
    // Rows A B C D E with B and D dropped above A: B goes from 1 to 0, giving B A C D E and target
    // 1; D goes from 3 to 1, giving B D A C E.
    for (int id : moving) {
        const int from = document->indexOf(id);
        const int to = from < target ? target - 1 : target;
        document->moveTo(id, to);
        if (from >= target)
            ++target;
    }
    // IgnoreAction keeps InternalMove from taking the dragged rows out itself; the rebuild after
    // the document's signals shows the new order.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}
