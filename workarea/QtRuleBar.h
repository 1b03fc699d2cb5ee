#pragma once

#include <QColor>
#include <QPoint>
#include <QWidget>

// A ruler along the view's top or left edge: ticks and numbers in scene units and a marker
// line at the pointer.
class QtRuleBar : public QWidget
{
    Q_OBJECT

public:
    explicit QtRuleBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    void SetRange(double lower, double upper, double maxSize);
    void UpdatePosition(const QPoint& pos);

    double rangeLower() const { return lower; }
    double rangeUpper() const { return upper; }
    double rangeMaxSize() const { return maxSize; }
    QPoint pointer() const { return pointerPos; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void DrawTicks(QPainter* painter);
    void DrawMarker(QPainter* painter);

    Qt::Orientation orientation;
    QColor background = QColor(255, 255, 255, 255);
    QPoint pointerPos;
    double lower = 0;
    double upper = 0;
    double maxSize = 0;
};
