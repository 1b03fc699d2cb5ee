/*
 * Lays out the bed's side panel: the item list and the settings panel both work on the same
 * document, a grid of order and bed buttons sits between them, and only Up and Down are connected
 * here, to moveSelected(). The other buttons and the check box are handed out through accessors
 * for the window to connect.
 */
#include "BedDock.h"

#include "BedDocument.h"
#include "BedItemList.h"
#include "BedItemPanel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton* button(const QString& text, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    // The object name lets the button be found by name.
    b->setObjectName(QLatin1String(name));
    return b;
}

} // namespace

BedDock::BedDock(BedDocument* document, QWidget* parent) : QWidget(parent), document(document)
{
    setObjectName(QStringLiteral("bedDock"));
    items = new BedItemList(document, this);
    panel = new BedItemPanel(document, this);
    QPushButton* up = button(tr("Up"), "btnItemUp", this);
    QPushButton* down = button(tr("Down"), "btnItemDown", this);
    btnClear = button(tr("Clear bed"), "btnClearBed", this);
    btnSave = button(tr("Save project"), "btnSaveProject", this);
    btnOpen = button(tr("Open project"), "btnOpenProject", this);
    checkSelectedOnly = new QCheckBox(tr("Selected items only"), this);
    checkSelectedOnly->setObjectName(QStringLiteral("checkSelectedOnly"));
    checkSelectedOnly->setToolTip(tr("Start, Export and Preview cover the selected items only."));

    auto* buttons = new QGridLayout;
    buttons->addWidget(up, 0, 0);
    buttons->addWidget(down, 0, 1);
    buttons->addWidget(btnClear, 0, 2);
    buttons->addWidget(btnOpen, 1, 0, 1, 2);
    buttons->addWidget(btnSave, 1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(items, 1);
    layout->addLayout(buttons);
    layout->addWidget(checkSelectedOnly);
    layout->addWidget(panel);

    connect(up, &QPushButton::clicked, this, [this] { moveSelected(true); });
    connect(down, &QPushButton::clicked, this, [this] { moveSelected(false); });
}

// The ids come in the list's row order, which is the document's order, and each item moves one
// place; if the leading item already stands at the edge, the loop returns before any move, so the
// block keeps its gaps. For example, with items at rows 3 and 5 of six selected, Down reverses
// them, finds the row-5 item at the last index and moves nothing.
void BedDock::moveSelected(bool up)
{
    QList<int> ids = items->selectedIds();
    // The block moves as one: the item nearest the way it goes moves first.
    if (!up)
        std::reverse(ids.begin(), ids.end());
    for (int id : ids) {
        const int at = document->indexOf(id);
        if (up ? at == 0 : at == document->count() - 1)
            return;
        if (up)
            document->moveUp(id);
        else
            document->moveDown(id);
    }
}
