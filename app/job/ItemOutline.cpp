/*
 * Builds an item's outline once from its source and lays it on the bed for a placement. Polygons
 * and closed are filled side by side, so index i of one always matches index i of the other.
 */
#include "ItemOutline.h"

#include "SvgShapes.h"

ItemOutline ItemOutline::ofSource(const ItemSource& source)
{
    ItemOutline outline;
    if (source.isDrawing()) {
        const auto image = SvgShapes::parse(source.bytes, "mm", 96);
        if (image) {
            for (const SvgShapes::Shape& shape : image->shapes)
                for (const SvgShapes::Path& path : shape.paths) {
                    outline.polygons.push_back(PathNesting::flattened(path));
                    outline.closed.push_back(PathNesting::isClosed(path));
                }
            // Without a positive width and height the extent stays at its default of 1 × 1.
            if (image->width > 0 && image->height > 0)
                outline.extent = QSizeF(image->width, image->height);
        }
    }
    // A picture, an unparsed drawing or a drawing without paths ends up here as one closed
    // rectangle of the extent. For a picture that is the unit square, which the placement's
    // transform later scales to the placed size.
    if (outline.polygons.empty()) {
        outline.polygons.push_back(QPolygonF(QRectF(QPointF(), outline.extent)));
        outline.closed.push_back(true);
    }
    return outline;
}

std::vector<PathNesting::Outline> ItemOutline::placed(const ItemPlacement& placement) const
{
    const QTransform toBed = placement.transform(extent);
    std::vector<PathNesting::Outline> out;
    out.reserve(polygons.size());
    for (size_t i = 0; i < polygons.size(); ++i)
        out.emplace_back(toBed.map(polygons[i]), closed[i]);
    return out;
}
