/*
 * Paints the white corner square with dashed lines through its middle and along its right and
 * bottom edges.
 */
#include "QtCornerBox.h"

#include <QPainter>

void QtCornerBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(255, 255, 255, 255));
    painter.setPen(Qt::DashLine);
    const int w = width(), h = height();
    painter.drawLine((w - 1) / 2, 0, (w - 1) / 2, h - 1);
    painter.drawLine(0, (h - 1) / 2, w - 1, (h - 1) / 2);
    painter.drawLine(w - 1, 0, w - 1, h - 1);
    painter.drawLine(0, h - 1, w - 1, h - 1);
}
