/*
 * A graphics view with rulers along its top and left edges and a corner box where they meet. The
 * wheel zooms in whole steps about the pointer, only in hand-drag mode. Every scroll or resize
 * recomputes the rulers' ranges from where the scene rect's top-left lands in the view. Pointer
 * moves are passed on to both rulers.
 */
#include "Graph.h"

#include "QtCornerBox.h"
#include "QtRuleBar.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

Graph::Graph(QWidget* parent)
    : QGraphicsView(parent), hRuler(new QtRuleBar(Qt::Horizontal, this)),
      vRuler(new QtRuleBar(Qt::Vertical, this)), cornerBox(new QtCornerBox(this))
{
    scale(startZoom, startZoom);
}

void Graph::wheelEvent(QWheelEvent* event)
{
    // In any other drag mode the wheel neither zooms nor scrolls.
    if (dragMode() != QGraphicsView::ScrollHandDrag)
        return;
    const QPoint p(qRound(event->position().x()), qRound(event->position().y()));
    const QPointF scenePoint = mapToScene(p);
    const double vw = viewport()->width(), vh = viewport()->height();
    // The pointer's place as fractions of the viewport, so the same scene point can be put back
    // under it after rescaling.
    const double fx = p.x() / vw, fy = p.y() / vh;

    // Zooming out stops at the start zoom and zooming in at the last step, in one place.
    const int steps = std::clamp(zoomSteps + (event->angleDelta().y() > 0 ? 1 : -1), 0, maxZoomSteps);
    if (steps != zoomSteps) {
        zoomSteps = steps;
        // The zoom is rebuilt from the step count rather than multiplied onto the old one; for
        // example, 2 steps give 1.2 × 1.2² = 1.728.
        const double zoom = startZoom * std::pow(zoomStep, steps);
        setTransform(QTransform::fromScale(zoom, zoom));
    }

    // This runs even when the zoom was clamped. It maps the scene point to its new position and
    // subtracts the pointer's offset, giving scroll values that keep that point under the pointer.
    const QPointF q = transform().map(scenePoint);
    horizontalScrollBar()->setValue(int(q.x() - vw * fx));
    verticalScrollBar()->setValue(int(q.y() - vh * fy));
}

void Graph::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p(qRound(event->localPos().x()), qRound(event->localPos().y()));
    hRuler->UpdatePosition(p);
    vRuler->UpdatePosition(p);
    QGraphicsView::mouseMoveEvent(event);
}

void Graph::resizeEvent(QResizeEvent* event)
{
    // The rulers are 16 pixels thick and the margins are 15, so each ruler overlaps the viewport
    // by one pixel.
    setViewportMargins(15, 15, 0, 0);
    hRuler->resize(width() - 17, 16);
    hRuler->move(16, 0);
    vRuler->resize(16, height() - 17);
    vRuler->move(0, 16);
    cornerBox->resize(16, 16);
    cornerBox->move(0, 0);
    UpdateRulers();
    QGraphicsView::resizeEvent(event);
}

void Graph::scrollContentsBy(int dx, int dy)
{
    QGraphicsView::scrollContentsBy(dx, dy);
    UpdateRulers();
}

void Graph::UpdateRulers()
{
    if (!scene())
        return;
    const int w = width(), h = height();
    const QPoint origin = mapFromScene(sceneRect().topLeft());
    // f turns view pixels into scene units; m11 serves both axes because the zoom is always
    // uniform.
    const double f = 1.0 / transform().m11();
    hRuler->SetRange(-origin.x() * f, (w - 16 - origin.x()) * f, (w - 16) * f);
    hRuler->update();
    // The vertical range is given with its signs flipped relative to the horizontal one.
    vRuler->SetRange(origin.y() * f, -(h - 16 - origin.y()) * f, -(h - 16) * f);
    vRuler->update();
}
