/*
 * Rasterises burning moves into a byte mask over a chosen area and turns that mask into a coloured
 * image. The constructor fixes the pixel grid and derives the brush from the beam width. Each add
 * clips its segment in pixel space, then hands whole rows or single pixels to span, which thickens
 * them by brush in both directions with memset. image reads the mask last, one scanline at a time.
 */
#include "BurnRaster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

BurnRaster::BurnRaster(const QRectF& area, double pixelsPerMm, double beamWidth)
    : scale(pixelsPerMm), left(area.left()), top(area.top() + area.height())
{
    // There is at least one pixel each way, so an area of zero width still gets a mask; for
    // example, 10.1 mm at 5 px/mm gives 51 columns.
    width = std::max(1, int(std::ceil(area.width() * pixelsPerMm)));
    height = std::max(1, int(std::ceil(area.height() * pixelsPerMm)));
    if (std::isfinite(beamWidth) && beamWidth > 0)
        brush = std::min(64, int(beamWidth * pixelsPerMm / 2));
    mask.assign(size_t(width) * size_t(height), 0);
}

void BurnRaster::span(int row, int from, int to)
{
    for (int r = std::max(0, row - brush); r <= std::min(height - 1, row + brush); ++r) {
        const int a = std::max(0, from - brush), b = std::min(width - 1, to + brush);
        if (a <= b)
            std::memset(&mask[size_t(r) * size_t(width) + size_t(a)], 1, size_t(b - a + 1));
    }
}

void BurnRaster::add(double x0, double y0, double x1, double y1)
{
    double u0 = (x0 - left) * scale, v0 = (top - y0) * scale;
    double u1 = (x1 - left) * scale, v1 = (top - y1) * scale;
    // Clipped to the picture and the brush around it (Liang-Barsky), so that a line from far
    // away costs no more than one across the picture.
    const double du = u1 - u0, dv = v1 - v0;
    double t0 = 0, t1 = 1;
    // The clip window is the picture grown by brush plus one pixel, so a line just outside an edge
    // still paints its thickened border.
    const double margin = brush + 1;
    auto clip = [&](double p, double q) {
        if (p == 0)
            return q >= 0;
        const double r = q / p;
        if (p < 0) {
            if (r > t1)
                return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0)
                return false;
            t1 = std::min(t1, r);
        }
        return true;
    };
    if (!clip(-du, u0 + margin) || !clip(du, width + margin - u0) || !clip(-dv, v0 + margin) ||
        !clip(dv, height + margin - v0))
        return;
    const double cu0 = u0 + t0 * du, cv0 = v0 + t0 * dv;
    const double cu1 = u0 + t1 * du, cv1 = v0 + t1 * dv;
    auto pixel = [](double v) { return int(std::floor(v)); };
    // A segment within one pixel row becomes a single span. Any other segment is sampled once per
    // pixel along its longer axis, and steps is at least 1 because the rows differ.
    if (pixel(cv0) == pixel(cv1)) {
        span(pixel(cv0), pixel(std::min(cu0, cu1)), pixel(std::max(cu0, cu1)));
        return;
    }
    const int steps = int(std::ceil(std::max(std::abs(cu1 - cu0), std::abs(cv1 - cv0))));
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        const int u = pixel(cu0 + (cu1 - cu0) * t);
        span(pixel(cv0 + (cv1 - cv0) * t), u, u);
    }
}

QImage BurnRaster::image(const QColor& colour) const
{
    QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return out;
    const QRgb ink = qPremultiply(colour.rgba());
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        const unsigned char* m = &mask[size_t(y) * size_t(width)];
        for (int x = 0; x < width; ++x)
            row[x] = m[x] ? ink : 0;
    }
    return out;
}
