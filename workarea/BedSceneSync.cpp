/*
 * Mirrors a document's items onto a graphics scene and sends placement edits made on the scene
 * back to the document. Each id maps to one graphic in a table. The document's signals drive add,
 * remove, change and restack, and a graphic's placementEdited leads to writeBack, which calls
 * setPlacement. The selecting flag is set while this class changes the scene's selection itself,
 * so those changes are not relayed one by one; a single selectionChanged follows when anything was
 * changed. Z values follow the document's order of ids.
 */
#include "BedSceneSync.h"

#include "BedDocument.h"
#include "BedItemGraphic.h"

#include <QGraphicsScene>

#include <utility>

BedSceneSync::BedSceneSync(BedDocument* document, QGraphicsScene* scene, QObject* parent)
    : QObject(parent), document(document), scene(scene)
{
    // Items already in the document get their graphics now; add skips an id that already has one,
    // so a later itemAdded for the same id makes no duplicate.
    for (int id : document->ids())
        add(id);
    // The second argument is not used: add restacks every graphic from the document's order
    // anyway.
    connect(document, &BedDocument::itemAdded, this, [this](int id, int) { add(id); });
    connect(document, &BedDocument::itemRemoved, this, [this](int id, int) { remove(id); });
    connect(document, &BedDocument::itemChanged, this, &BedSceneSync::change);
    connect(document, &BedDocument::itemMoved, this, &BedSceneSync::restack);
    connect(scene, &QGraphicsScene::selectionChanged, this, [this] {
        if (!selecting)
            emit selectionChanged();
    });
}

BedSceneSync::~BedSceneSync()
{
    // The scene may outlive this view of the document. Taken out of the table first: a selected
    // graphic's deletion tells the scene's selection, whose listeners must not find it half gone.
    const QHash<int, QPointer<BedItemGraphic>> shown = std::exchange(graphics, {});
    // A graphic the scene already deleted reads as null through its QPointer, and deleting null
    // does nothing.
    for (const QPointer<BedItemGraphic>& g : shown)
        delete g.data();
}

QList<int> BedSceneSync::selectedIds() const
{
    QList<int> ids;
    // Walking the document's ids rather than the table gives the bed's order; an id whose graphic
    // is missing or already deleted reads as null and is skipped.
    for (int id : document->ids())
        if (graphics.value(id) && graphics.value(id)->isSelected())
            ids << id;
    return ids;
}

void BedSceneSync::select(const QList<int>& ids)
{
    // The comparison depends on order: the same ids in another order than the bed's count as
    // different, so the loop runs and the signal is emitted.
    if (selectedIds() == ids)
        return;
    // While the flag is set, the scene's signal for each setSelected is not relayed, so listeners
    // hear once, after the whole selection is in place.
    selecting = true;
    for (auto it = graphics.cbegin(); it != graphics.cend(); ++it)
        it.value()->setSelected(ids.contains(it.key()));
    selecting = false;
    emit selectionChanged();
}

void BedSceneSync::add(int id)
{
    const BedItem* item = document->item(id);
    // Unknown ids and ids already shown are ignored.
    if (!item || graphics.contains(id))
        return;
    auto* g = new BedItemGraphic(*item);
    graphics.insert(id, g);
    scene->addItem(g);
    connect(g, &BedItemGraphic::placementEdited, this, &BedSceneSync::writeBack);
    // Without this the new graphic would keep z 0 instead of its place in the document's order.
    restack();
}

void BedSceneSync::remove(int id)
{
    // The entry is taken out even when the scene already deleted the graphic; g is then null, and
    // nothing is deleted or emitted.
    BedItemGraphic* g = graphics.take(id).data();
    const bool wasSelected = g && g->isSelected();
    selecting = true;
    delete g;
    selecting = false;
    if (wasSelected)
        emit selectionChanged();
}

void BedSceneSync::change(int id)
{
    if (BedItemGraphic* g = graphics.value(id))
        if (const BedItem* item = document->item(id))
            g->show(*item);
}

void BedSceneSync::restack()
{
    // Later in the order lies on top, as it is burned after.
    const QList<int> ids = document->ids();
    // For ids [7, 3, 9] the z values are 0, 1, 2, so 9 is drawn over 3 and 3 over 7.
    for (int i = 0; i < ids.size(); ++i)
        if (BedItemGraphic* g = graphics.value(ids[i]))
            g->setZValue(i);
}

void BedSceneSync::writeBack(int id, const ItemPlacement& placement)
{
    // The dragged item comes first. Any other graphic whose shown placement differs from the one
    // it holds was carried along by the same drag and follows, in the table's order.
    QList<QPair<int, ItemPlacement>> edits{{id, placement}};
    for (auto it = graphics.cbegin(); it != graphics.cend(); ++it)
        if (it.key() != id && it.value()->shownPlacement() != it.value()->placement())
            edits.append({it.key(), it.value()->shownPlacement()});
    for (const auto& edit : edits) {
        QString problem;
        // Each edit is tried on its own: a refused one is put back and reported, while the rest
        // still go through.
        if (!document->setPlacement(edit.first, edit.second, &problem)) {
            change(edit.first); // back where the document holds it
            emit placementRefused(problem);
        }
    }
}
