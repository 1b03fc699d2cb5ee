#pragma once

#include <QRectF>

#include <algorithm>

// The smallest box around a set of points in machine millimetres. Unlike QRectF it keeps a box
// of one point or of one straight line, which a job of a single dot or line has.
struct GcodeBounds
{
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool empty = true;

    void add(double x, double y)
    {
        if (empty) {
            minX = maxX = x;
            minY = maxY = y;
            empty = false;
            return;
        }
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    void add(const GcodeBounds& other)
    {
        if (!other.empty) {
            add(other.minX, other.minY);
            add(other.maxX, other.maxY);
        }
    }

    double width() const { return empty ? 0 : maxX - minX; }
    double height() const { return empty ? 0 : maxY - minY; }
    // Y up: top() is maxY.
    QRectF rect() const { return QRectF(minX, minY, width(), height()); }
};
