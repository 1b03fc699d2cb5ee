/*
 * Paints a ruler along one side of the view. SetRange gives the ruler values at its two ends and a
 * span used to size labels, and UpdatePosition moves the pointer marker and repaints. RulerTicks
 * computes the tick positions, lengths and labels, and this class only draws them from the base
 * line inward.
 */
#include "QtRuleBar.h"

#include "RulerTicks.h"

#include <QFontMetrics>
#include <QPainter>

QtRuleBar::QtRuleBar(Qt::Orientation o, QWidget* parent) : QWidget(parent), orientation(o)
{
    QFont rulerFont = font();
    rulerFont.setWeight(QFont::Normal);
    // The tick spacing depends on this font, because DrawTicks passes its height to RulerTicks as
    // fontHeight.
    rulerFont.setPixelSize(10);
    setFont(rulerFont);
}

void QtRuleBar::SetRange(double l, double u, double m)
{
    lower = l;
    upper = u;
    maxSize = m;
}

void QtRuleBar::UpdatePosition(const QPoint& pos)
{
    pointerPos = pos;
    update();
}

void QtRuleBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), background);
    const int w = width(), h = height();
    if (orientation == Qt::Horizontal)
        painter.drawLine(0, h - 1, w - 1, h - 1);
    else
        painter.drawLine(w - 1, 0, w - 1, h - 1);
    DrawTicks(&painter);
    DrawMarker(&painter);
}

void QtRuleBar::DrawTicks(QPainter* painter)
{
    const bool horizontal = orientation == Qt::Horizontal;
    RulerTicks::Ruler ruler;
    ruler.length = horizontal ? width() : height();
    ruler.thickness = horizontal ? height() : width();
    ruler.lower = lower;
    ruler.upper = upper;
    ruler.maxSize = maxSize;
    const QFontMetrics metrics(font());
    // RulerTicks uses the font height to choose a tick spacing wide enough for the labels.
    ruler.fontHeight = metrics.height();

    const int thickness = ruler.thickness;
    for (const RulerTicks::Tick& tick : RulerTicks::ticks(ruler)) {
        if (horizontal)
            painter->drawLine(tick.pos, thickness - tick.length, tick.pos, thickness - 1);
        else
            painter->drawLine(thickness - tick.length, tick.pos, thickness - 1, tick.pos);
        if (tick.label.isEmpty())
            continue;
        const int tw = metrics.horizontalAdvance(tick.label);
        if (horizontal) {
            painter->drawText(QRect(tick.pos + 2, 0, tw, 16), Qt::AlignLeft | Qt::AlignTop, tick.label);
        } else {
            painter->save();
            // Moves the origin to the label's centre beside the tick, then turns it 90 degrees so
            // the text runs down the vertical ruler.
            painter->translate(4.0, tick.pos + tw / 2 + 2);
            painter->rotate(90);
            painter->drawText(QRect(-(tw / 2), -8, tw, 16), Qt::AlignRight, tick.label);
            painter->restore();
        }
    }
}

void QtRuleBar::DrawMarker(QPainter* painter)
{
    if (orientation == Qt::Horizontal)
        painter->drawLine(pointerPos.x(), 0, pointerPos.x(), height());
    else
        painter->drawLine(0, pointerPos.y(), height(), pointerPos.y());
}
