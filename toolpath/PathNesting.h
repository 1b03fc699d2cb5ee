#pragma once

#include "SvgShapes.h"

#include <QPolygonF>
#include <QRectF>

#include <vector>

// Which closed outlines lie inside which, so that a cut runs the inner shapes before the outer
// ones that hold them: a part cut free drops or shifts, and a hole cut after that lands in the
// wrong place. Plain geometry on flattened paths; nothing here knows G-code.
namespace PathNesting {

// A path of a drawing as straight pieces, each cubic segment split into `pieces` lines.
QPolygonF flattened(const SvgShapes::Path& path, int pieces = 8);

// A path bounds an area when it is closed or ends where it starts.
bool isClosed(const SvgShapes::Path& path);

// An outline with its bounding box, which most tests are settled by.
struct Outline
{
    QPolygonF points;
    QRectF box;
    bool closed = false;

    Outline() = default;
    Outline(QPolygonF polygon, bool isClosed);
};

// True when outer is closed and every point of inner lies inside it (odd-even rule); false for
// an outline and itself, or two outlines that hold each other.
bool encloses(const Outline& outer, const Outline& inner);

// For each outline, how many of the others enclose it.
std::vector<int> depths(const std::vector<Outline>& outlines);

// 0..n-1 ordered deepest first; outlines of equal depth keep their order.
std::vector<int> deepestFirst(const std::vector<int>& depths);

// A path of a drawing by its place: image.shapes[shape].paths[path].
struct PathRef
{
    int shape = 0;
    int path = 0;
    bool operator==(const PathRef& o) const { return shape == o.shape && path == o.path; }
};

// The order to cut the paths of a drawing: every path before the closed ones that enclose it,
// the drawing's own order among paths of equal depth.
std::vector<PathRef> cutOrder(const SvgShapes::Image& image);

} // namespace PathNesting
