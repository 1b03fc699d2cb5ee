#pragma once

#include <QList>
#include <QListWidget>

class BedDocument;
struct BedItem;

// The items of the bed as a list in the order they are burned: number, name, route and passes.
// Rows follow the document's signals; dragging a row moves the item in the document, which
// then reorders the rows.
class BedItemList : public QListWidget
{
    Q_OBJECT

public:
    explicit BedItemList(BedDocument* document, QWidget* parent = nullptr);

    QList<int> selectedIds() const;
    void select(const QList<int>& ids);

    // What a row shows for item at index (from 0).
    static QString rowText(int index, const BedItem& item);

signals:
    // The user changed the selection in the list.
    void selectionEdited();

protected:
    void dropEvent(QDropEvent* event) override;

private:
    void rebuild();

    BedDocument* document = nullptr;
    bool rebuilding = false;
};
