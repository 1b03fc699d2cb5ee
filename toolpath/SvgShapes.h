#pragma once

#include <QString>

#include <memory>
#include <vector>

// A drawing as the G-code emitter reads it: shapes made of paths, each path a first point
// followed by groups of three points (two control points and an end point) per cubic segment.
namespace SvgShapes {

struct Path
{
    std::vector<float> pts; // x, y pairs
    bool closed = false;
    int npts() const { return int(pts.size() / 2); }
};

struct Shape
{
    std::vector<Path> paths;
};

struct Image
{
    float width = 0;
    float height = 0;
    std::vector<Shape> shapes;
};

// Reads an SVG file. Lengths are expressed in units ("px", "pt", "pc", "mm", "cm", "in")
// at dpi pixels per inch, the view box mapped onto the document size with its aspect ratio
// rule. Returns null when the file cannot be read; a readable file without a drawing gives
// an image without shapes. Non-finite points are left out.
std::unique_ptr<Image> parseFile(const QString& fileName, const char* units, float dpi);
std::unique_ptr<Image> parse(const QByteArray& document, const char* units, float dpi);

} // namespace SvgShapes
