#pragma once

#include <QBrush>
#include <QColor>
#include <QPen>

// The green dash-dot-dot frame both placed items draw when selected.
namespace SelectionPen {

inline QPen pen()
{
    return QPen(QBrush(QColor(67, 240, 20, 255), Qt::SolidPattern), 2.0, Qt::DashDotDotLine, Qt::SquareCap,
                Qt::BevelJoin);
}

} // namespace SelectionPen
