#pragma once

#include <QWidget>

class BedDocument;
class BedItemList;
class BedItemPanel;
class QCheckBox;
class QPushButton;

// The side panel of the bed: the list of items with its order buttons, the selected items'
// settings, and the buttons for the bed as a whole (clear, projects). Laid out here; the window
// connects the buttons that need a question or a file.
class BedDock : public QWidget
{
    Q_OBJECT

public:
    explicit BedDock(BedDocument* document, QWidget* parent = nullptr);

    BedItemList* list() const { return items; }
    BedItemPanel* settings() const { return panel; }
    QPushButton* clearButton() const { return btnClear; }
    QPushButton* saveProjectButton() const { return btnSave; }
    QPushButton* openProjectButton() const { return btnOpen; }
    QCheckBox* selectedOnly() const { return checkSelectedOnly; }

private:
    void moveSelected(bool up);

    BedDocument* document = nullptr;
    BedItemList* items = nullptr;
    BedItemPanel* panel = nullptr;
    QPushButton* btnClear = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnOpen = nullptr;
    QCheckBox* checkSelectedOnly = nullptr;
};
