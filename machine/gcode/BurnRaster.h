#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>

#include <vector>

// Marks the pixels that burning moves pass through, in a one-byte mask over an area of the bed.
// Far quicker than a QPainter for the millions of short runs of a raster job: a run along a
// pixel row is one memset.
class BurnRaster
{
public:
    // area in machine mm (Y up); the picture's top row is the area's highest Y. beamWidth in mm
    // thickens the lines (0: one pixel).
    BurnRaster(const QRectF& area, double pixelsPerMm, double beamWidth = 0);

    QSize size() const { return QSize(width, height); }
    void add(double x0, double y0, double x1, double y1);
    // The burned pixels in colour, all others transparent.
    QImage image(const QColor& colour) const;
    bool burned(int x, int y) const { return mask[size_t(y) * size_t(width) + size_t(x)] != 0; }

private:
    void span(int row, int from, int to);

    int width = 0, height = 0;
    double scale = 1, left = 0, top = 0;
    int brush = 0; // pixels on each side of a line's centre
    std::vector<unsigned char> mask;
};
