#pragma once

#include <QGraphicsView>

class QtRuleBar;
class QtCornerBox;

// The view of the bed: zooms with the wheel about the pointer, pans by dragging the
// background, and keeps two rulers and a corner box along its top and left edges.
class Graph : public QGraphicsView
{
public:
    static constexpr double startZoom = 1.2;
    static constexpr double zoomStep = 1.2;
    // Zoom is counted in whole steps from the start zoom, so stepping in and out again lands
    // exactly where it began. Beyond the last step a micrometre is more than a pixel and scroll
    // positions would leave the int range.
    static constexpr int maxZoomSteps = 36;

    explicit Graph(QWidget* parent = nullptr);

    void UpdateRulers();
    QtRuleBar* horizontalRuler() const { return hRuler; }
    QtRuleBar* verticalRuler() const { return vRuler; }
    QtCornerBox* corner() const { return cornerBox; }

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int zoomSteps = 0;
    QtRuleBar* hRuler = nullptr;
    QtRuleBar* vRuler = nullptr;
    QtCornerBox* cornerBox = nullptr;
};
