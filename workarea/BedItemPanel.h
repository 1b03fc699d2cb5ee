#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class BedDocument;
struct BedItem;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;

// The settings of the selected items: route, speed, power, passes, threshold, dithering, lines
// per mm, turn and mirror. It shows the first selected item; a value edited here is given to
// every selected item at once through the document, and a refusal is told by refused with the
// document's sentence, the fields then showing what the document kept.
class BedItemPanel : public QWidget
{
    Q_OBJECT

public:
    explicit BedItemPanel(BedDocument* document, QWidget* parent = nullptr);

    // The items the panel edits; none disables it.
    void showItems(const QList<int>& ids);
    QList<int> shownIds() const { return ids; }

signals:
    void refused(const QString& problem);

private:
    void refresh();
    // Applies edit to the shown items, or tells why the document refused it.
    void apply(const std::function<bool(QString*)>& edit);
    void applyToEach(const std::function<void(BedItem&)>& change);

    BedDocument* document = nullptr;
    QList<int> ids;
    bool showing = false;

    QComboBox* route = nullptr;
    QDoubleSpinBox* speed = nullptr;
    QDoubleSpinBox* power = nullptr;
    QSpinBox* passes = nullptr;
    QSpinBox* threshold = nullptr;
    QComboBox* dither = nullptr;
    QDoubleSpinBox* linesPerMm = nullptr;
    QDoubleSpinBox* width = nullptr; // mm, the height follows
    QDoubleSpinBox* left = nullptr;  // mm
    QDoubleSpinBox* top = nullptr;   // mm
    QComboBox* turn = nullptr;
    QCheckBox* mirror = nullptr;
};
