#pragma once

#include "ItemPlacement.h"
#include "ItemSource.h"
#include "PathNesting.h"

#include <QPolygonF>
#include <QSizeF>

#include <vector>

// The shape an item covers on the bed, for telling which items lie inside which: a picture is
// its rectangle, a drawing its paths as the SVG loader reads them.
class ItemOutline
{
public:
    // The outline of source in the source's own extent. A drawing without paths counts as its
    // rectangle.
    static ItemOutline ofSource(const ItemSource& source);

    // The outline laid on the bed by placement.
    std::vector<PathNesting::Outline> placed(const ItemPlacement& placement) const;

private:
    QSizeF extent = QSizeF(1, 1);
    std::vector<QPolygonF> polygons;
    std::vector<bool> closed;
};
