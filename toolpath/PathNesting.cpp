/*
 * Decides the order paths are cut in by nesting. Each path is flattened into a polygon of straight
 * pieces and paired with its bounding box and whether it is closed. Every outline is then tested
 * against every other to count how many closed outlines enclose it. The counts become an index
 * order, deepest first, which cutOrder maps back to shape and path positions.
 */
#include "PathNesting.h"

#include <algorithm>
#include <numeric>

namespace PathNesting {

namespace {

// Points are stored flat as x, y pairs, so point index lies at 2 * index and 2 * index + 1; the
// caller keeps index below npts().
QPointF at(const SvgShapes::Path& path, int index)
{
    return QPointF(path.pts[size_t(2 * index)], path.pts[size_t(2 * index + 1)]);
}

// True when every point of inner lies inside outer; the boxes were compared already.
bool allInside(const QPolygonF& outer, const QPolygonF& inner)
{
    for (const QPointF& p : inner)
        if (!outer.containsPoint(p, Qt::OddEvenFill))
            return false;
    return true;
}

// QRectF::contains refuses a box without width or height, which a straight line has.
bool boxHolds(const QRectF& outer, const QRectF& inner)
{
    return outer.left() <= inner.left() && inner.right() <= outer.right() && outer.top() <= inner.top() &&
           inner.bottom() <= outer.bottom();
}

bool holds(const Outline& outer, const Outline& inner)
{
    // The box test runs first because it rejects most pairs cheaply; an open outer, or one of
    // fewer than 3 points, bounds no area and holds nothing.
    return outer.closed && outer.points.size() >= 3 && boxHolds(outer.box, inner.box) &&
           allInside(outer.points, inner.points);
}

} // namespace

QPolygonF flattened(const SvgShapes::Path& path, int pieces)
{
    QPolygonF polygon;
    const int n = path.npts();
    if (n == 0)
        return polygon;
    // A piece count of 0 or less would divide by zero below, so each segment gets at least one
    // line.
    pieces = std::max(1, pieces);
    // One start point, then three points per cubic segment: 7 points at 8 pieces reserve 1 + 2 * 8
    // = 17.
    polygon.reserve(1 + (n - 1) / 3 * pieces);
    polygon << at(path, 0);
    // Each segment starts at the previous one's end; i + 2 < n drops trailing points that make no
    // full segment.
    for (int i = 1; i + 2 < n; i += 3) {
        const QPointF p0 = at(path, i - 1), c1 = at(path, i), c2 = at(path, i + 1), p1 = at(path, i + 2);
        // k starts at 1 because t = 0 is the point already added.
        for (int k = 1; k <= pieces; ++k) {
            const double t = double(k) / pieces, u = 1 - t;
            polygon << u * u * u * p0 + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * p1;
        }
    }
    return polygon;
}

bool isClosed(const SvgShapes::Path& path)
{
    const int n = path.npts();
    // Both coordinates of the ends must match exactly; a one-point path counts only when flagged
    // closed.
    return path.closed || (n > 1 && path.pts[0] == path.pts[size_t(2 * n - 2)] &&
                           path.pts[1] == path.pts[size_t(2 * n - 1)]);
}

Outline::Outline(QPolygonF polygon, bool isClosed)
    : points(std::move(polygon)), box(points.boundingRect()), closed(isClosed)
{
}

bool encloses(const Outline& outer, const Outline& inner)
{
    // An empty inner would pass the point test with nothing to test.
    if (&outer == &inner || inner.points.isEmpty())
        return false;
    // Two outlines that each hold the other, such as duplicates, count for neither, so copies of a
    // shape never nest in one another.
    return holds(outer, inner) && !holds(inner, outer);
}

std::vector<int> depths(const std::vector<Outline>& outlines)
{
    std::vector<int> depth(outlines.size(), 0);
    // Every ordered pair is tested, so the work grows with the square of the outline count.
    for (size_t i = 0; i < outlines.size(); ++i)
        for (size_t j = 0; j < outlines.size(); ++j)
            if (i != j && encloses(outlines[j], outlines[i]))
                ++depth[i];
    return depth;
}

std::vector<int> deepestFirst(const std::vector<int>& depths)
{
    std::vector<int> order(depths.size());
    std::iota(order.begin(), order.end(), 0);
    // A stable sort by greater depth keeps the drawing's order among ties: depths {0, 2, 1} give
    // {1, 2, 0}.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return depths[size_t(a)] > depths[size_t(b)]; });
    return order;
}

std::vector<PathRef> cutOrder(const SvgShapes::Image& image)
{
    std::vector<PathRef> refs;
    std::vector<Outline> outlines;
    for (size_t s = 0; s < image.shapes.size(); ++s) {
        const auto& paths = image.shapes[s].paths;
        for (size_t p = 0; p < paths.size(); ++p) {
            // refs and outlines grow together, so outline i belongs to refs[i] and the sorted
            // indices map straight back.
            refs.push_back({int(s), int(p)});
            outlines.emplace_back(flattened(paths[p]), isClosed(paths[p]));
        }
    }
    std::vector<PathRef> ordered;
    ordered.reserve(refs.size());
    for (int index : deepestFirst(depths(outlines)))
        ordered.push_back(refs[size_t(index)]);
    return ordered;
}

} // namespace PathNesting
