#pragma once

#include "BedItemGraphic.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

class BedDocument;
class QGraphicsScene;
struct ItemPlacement;

// Keeps the work area showing the bed: one scene item per item of the document, made, changed
// and removed as the document tells, and the user's moves and resizes written back into the
// document. The scene keeps nothing of its own; a placement the document refuses is undone and
// told by placementRefused.
class BedSceneSync : public QObject
{
    Q_OBJECT

public:
    BedSceneSync(BedDocument* document, QGraphicsScene* scene, QObject* parent = nullptr);
    ~BedSceneSync() override;

    BedItemGraphic* graphic(int id) const { return graphics.value(id); }
    // The ids of the items selected on the scene, in the bed's order.
    QList<int> selectedIds() const;
    // Selects exactly the items of ids on the scene.
    void select(const QList<int>& ids);

signals:
    void selectionChanged();
    void placementRefused(const QString& problem);

private:
    void add(int id);
    void remove(int id);
    void change(int id);
    void restack();
    // A drag moves every selected item: each one that moved is written back.
    void writeBack(int id, const ItemPlacement& placement);

    BedDocument* document = nullptr;
    QGraphicsScene* scene = nullptr;
    // The scene owns the items; one it deleted is not deleted twice.
    QHash<int, QPointer<BedItemGraphic>> graphics;
    bool selecting = false;
};
