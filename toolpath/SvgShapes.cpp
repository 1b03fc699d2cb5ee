/*
 * Reads an SVG document into shapes of cubic paths. QSvgRenderer paints the document onto a
 * recording device, whose engine keeps each drawn path with the painter's transform applied
 * instead of rasterising it. parse first scans the raw text with readRoot for the root size, view
 * box and aspect rule, and refuses documents nested too deeply. It then replaces very long path
 * data with marker paths through takeLongPaths, renders, and the engine puts the long paths back.
 * fitViewBox finally maps the recorded user units onto the document size and into the requested
 * units.
 */
#include "SvgShapes.h"

#include "SvgPathData.h"

#include <QFile>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace SvgShapes {
namespace {

// Nesting deeper than this is refused: the renderer walks its tree recursively.
constexpr int maxNesting = 512;

// Qt's SVG reader keeps only the first 32767 elements of a path and drops the rest without a
// word. Path data long enough to come near that is read by SvgPathData instead and stands in
// the document as a two-point marker path, which the recording engine swaps back; the
// renderer still applies the element's transform and style.
constexpr int longPathData = 16384; // bytes; the densest data (arcs) makes about one element per byte
// Marker paths are recognised by these exact x values on their two points; the y value of both
// points is the marker's index.
constexpr double markerStartX = -31337.5;
constexpr double markerEndX = -31337.25;

// The document with each long path's data replaced by a marker, and the paths parsed from that
// data in marker order.
struct LongPaths
{
    QByteArray document;
    std::vector<QPainterPath> paths; // marker n stands for paths[n]
};

// Scans every '=' in the raw text for an attribute named exactly d: whitespace before the name,
// optional whitespace around '=', then a quoted value. Values of at least longPathData bytes
// without '&' are parsed with SvgPathData and replaced by "M<markerStartX> n L<markerEndX> n" for
// the n-th such path, so the third replaced path gets index 2. Text between replacements is copied
// unchanged, and when nothing is replaced the input is returned as it stands.
LongPaths takeLongPaths(const QByteArray& document)
{
    LongPaths out;
    // End of the input already copied into out.document; it stops at a closing quote, so that
    // quote is copied with the next piece.
    int copied = 0;
    for (int eq = document.indexOf('='); eq >= 0; eq = document.indexOf('=', eq + 1)) {
        int name = eq - 1;
        while (name >= 0 && std::isspace(static_cast<unsigned char>(document[name])))
            --name;
        // name < 1 also keeps name - 1 in range; an attribute such as id ends in d but has no
        // whitespace before that d, so it is passed over.
        if (name < 1 || document[name] != 'd' ||
            !std::isspace(static_cast<unsigned char>(document[name - 1])))
            continue;
        int open = eq + 1;
        while (open < document.size() && std::isspace(static_cast<unsigned char>(document[open])))
            ++open;
        if (open >= document.size() || (document[open] != '"' && document[open] != '\''))
            continue;
        // An unmatched quote ends the scan; everything from copied onward is then appended as is.
        const int close = document.indexOf(document[open], open + 1);
        if (close < 0)
            break;
        const int length = close - open - 1;
        // Data with entity references is left to the XML reader that knows them.
        if (length < longPathData ||
            std::memchr(document.constData() + open, '&', size_t(length)) != nullptr) {
            // Jumping to the closing quote keeps an '=' inside the value from being taken for
            // another attribute.
            eq = close;
            continue;
        }
        QPainterPath path;
        SvgPathData::parse(QByteArray::fromRawData(document.constData() + open + 1, length), &path);
        // Copies up to and including the opening quote, so the marker stands inside the value and
        // the closing quote comes with the next piece.
        out.document += QByteArray::fromRawData(document.constData() + copied, open + 1 - copied);
        out.document += "M" + QByteArray::number(markerStartX, 'f', 2) + " " +
                        QByteArray::number(qulonglong(out.paths.size())) + " L" +
                        QByteArray::number(markerEndX, 'f', 2) + " " +
                        QByteArray::number(qulonglong(out.paths.size()));
        out.paths.push_back(std::move(path));
        copied = close;
        eq = close;
    }
    if (out.paths.empty())
        out.document = document;
    else
        out.document += QByteArray::fromRawData(document.constData() + copied, document.size() - copied);
    return out;
}

// Keeps every primitive it is asked to draw as a shape, with the painter's transform applied.
class RecordingEngine final : public QPaintEngine
{
public:
    // Claiming every feature keeps QPainter from emulating any feature for this engine.
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    std::vector<Shape> shapes;
    // Set by parse for the length of the render; while null, markers are not substituted.
    const std::vector<QPainterPath>* longPaths = nullptr;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    // Only the transform and whether the pen and brush draw are tracked; record uses the latter
    // two to drop the second pass of a stroked fill.
    void updateState(const QPaintEngineState& state) override
    {
        if (state.state() & QPaintEngine::DirtyTransform)
            transform = state.transform();
        if (state.state() & QPaintEngine::DirtyPen)
            penVisible = state.pen().style() != Qt::NoPen;
        if (state.state() & QPaintEngine::DirtyBrush)
            brushVisible = state.brush().style() != Qt::NoBrush;
    }
    // Images carry no paths and are ignored.
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}

    // The marker is swapped before mapping, so the long path gets the element's transform like any
    // other path.
    void drawPath(const QPainterPath& path) override { record(transform.map(substituted(path))); }

    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        QPainterPath path;
        if (count <= 0)
            return;
        path.moveTo(points[0]);
        for (int i = 1; i < count; ++i)
            path.lineTo(points[i]);
        // Every mode other than polyline is closed, so the recorded path ends on its first point
        // and counts as closed.
        if (mode != PolylineMode)
            path.closeSubpath();
        record(transform.map(path));
    }

    void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override
    {
        QVector<QPointF> converted(count);
        for (int i = 0; i < count; ++i)
            converted[i] = points[i];
        drawPolygon(converted.constData(), count, mode);
    }

private:
    // The long path a marker stands for, or path itself.
    const QPainterPath& substituted(const QPainterPath& path) const
    {
        // All conditions must hold: exactly two elements, both marker x values, and an equal,
        // non-negative whole y below the table size. Any other two-point path, such as a short
        // line, is returned unchanged.
        if (!longPaths || path.elementCount() != 2)
            return path;
        const QPainterPath::Element a = path.elementAt(0), b = path.elementAt(1);
        if (a.x != markerStartX || b.x != markerEndX || a.y != b.y || a.y < 0 ||
            a.y >= double(longPaths->size()) || a.y != std::floor(a.y))
            return path;
        return (*longPaths)[size_t(a.y)];
    }

    static void addCubic(Path& path, QPointF c1, QPointF c2, QPointF end)
    {
        path.pts.insert(path.pts.end(), {float(c1.x()), float(c1.y()), float(c2.x()), float(c2.y()),
                                         float(end.x()), float(end.y())});
    }

    static bool finite(const Path& path)
    {
        return std::all_of(path.pts.begin(), path.pts.end(), [](float v) { return std::isfinite(v); });
    }

    // Splits the path at each move into Paths holding a first point followed by three points per
    // cubic; straight pieces become cubics too. A subpath is kept only when it has a point and all
    // its coordinates are finite.
    void record(const QPainterPath& path)
    {
        Shape shape;
        Path current;
        QPointF start, last;
        auto flush = [&] {
            if (current.npts() >= 1 && finite(current)) {
                // Closed means more than one point and an end on the start; a closed polygon from
                // drawPolygon ends with a line back to its first point, so it qualifies.
                current.closed = current.npts() > 1 && last == start;
                shape.paths.push_back(std::move(current));
            }
            current = Path();
        };
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            const QPointF p(e.x, e.y);
            switch (e.type) {
            case QPainterPath::MoveToElement:
                flush();
                current.pts = {float(p.x()), float(p.y())};
                start = last = p;
                break;
            case QPainterPath::LineToElement:
                // A straight piece as a cubic with its control points at one and two thirds.
                addCubic(current, last + (p - last) / 3.0, last + (p - last) * 2.0 / 3.0, p);
                last = p;
                break;
            case QPainterPath::CurveToElement:
                // A curve needs its two following data elements; an incomplete one at the end is
                // dropped.
                if (i + 2 < path.elementCount()) {
                    const QPainterPath::Element c2 = path.elementAt(i + 1);
                    const QPainterPath::Element end = path.elementAt(i + 2);
                    addCubic(current, p, QPointF(c2.x, c2.y), QPointF(end.x, end.y));
                    last = QPointF(end.x, end.y);
                    i += 2;
                }
                break;
            // Data elements are consumed together with their curve above.
            case QPainterPath::CurveToDataElement:
                break;
            }
        }
        flush();

        // The renderer draws a shape's fill without a pen and then, when it has a stroke, the
        // same geometry again with the pen alone: that second pass is the same shape.
        const bool strokePass = penVisible && !brushVisible;
        // Example: a filled and stroked rectangle arrives first with no pen and a brush, then with
        // a pen and no brush. The second call matches the last shape and is skipped. A stroke
        // whose geometry differs from the shape before it is kept.
        const bool repeat =
            strokePass && lastWasFillPass && !shapes.empty() && sameGeometry(shapes.back(), shape);
        // Updated on every call, including those that record nothing, so only the call immediately
        // before counts.
        lastWasFillPass = !penVisible;
        if (repeat || shape.paths.empty())
            return;
        shapes.push_back(std::move(shape));
    }

    // Compares the points exactly and ignores the closed flags.
    static bool sameGeometry(const Shape& a, const Shape& b)
    {
        if (a.paths.size() != b.paths.size())
            return false;
        for (size_t i = 0; i < a.paths.size(); ++i)
            if (a.paths[i].pts != b.paths[i].pts)
                return false;
        return true;
    }

    QTransform transform;
    bool penVisible = true;
    bool brushVisible = false;
    bool lastWasFillPass = false;
};

// A device that never rasterises: QPainter takes the recording engine from it, and its metrics
// describe a large page at 96 dpi.
class RecordingDevice final : public QPaintDevice
{
public:
    QPaintEngine* paintEngine() const override { return &engine; }
    // Mutable because paintEngine is const but must hand out the engine for drawing.
    mutable RecordingEngine engine;

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 100000;
        case PdmWidthMM:
        case PdmHeightMM:
            return 26458;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Returning the scale itself makes the scaled ratio 1, matching PdmDevicePixelRatio.
            return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }
};

// Pixels per one of the given unit at dpi.
float pixelsPerUnit(const QString& unit, float dpi)
{
    if (unit == QLatin1String("pt"))
        return dpi / 72.0f;
    if (unit == QLatin1String("pc"))
        return dpi / 6.0f;
    if (unit == QLatin1String("mm"))
        return dpi / 25.4f;
    if (unit == QLatin1String("cm"))
        return dpi / 2.54f;
    if (unit == QLatin1String("in"))
        return dpi;
    // px, an empty unit and any unit not listed count as one pixel each; mm at 96 dpi is 96 /
    // 25.4, about 3.78 pixels.
    return 1.0f;
}

// A length attribute in pixels at dpi; percentages and nonsense give 0.
float parseLength(const QString& text, float dpi)
{
    // Example: " 10mm " captures 10 and mm, which is about 37.8 pixels at 96 dpi; "50%" and "10 px
    // x" both give 0.
    static const QRegularExpression length(
        QStringLiteral("^\\s*([-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?)\\s*([a-z%]*)\\s*$"));
    const QRegularExpressionMatch m = length.match(text);
    if (!m.hasMatch() || m.captured(2) == QLatin1String("%"))
        return 0;
    const float value = m.captured(1).toFloat() * pixelsPerUnit(m.captured(2), dpi);
    return std::isfinite(value) ? value : 0;
}

// Sizing attributes of the root svg element. A zero width, height or view box size means absent or
// unusable, and fitViewBox fills it in. The defaults are centred alignment with meet.
struct RootAttributes
{
    float width = 0, height = 0;
    float viewMinX = 0, viewMinY = 0, viewWidth = 0, viewHeight = 0;
    enum Align
    {
        Min,
        Mid,
        Max
    } alignX = Mid,
      alignY = Mid;
    enum Fit
    {
        None,
        Meet,
        Slice
    } fit = Meet;
    bool usable = true; // false when nesting is too deep
};

// Streams the whole document while counting element depth, and stops with usable false once the
// depth exceeds maxNesting. Only the first element named svg supplies attributes, wherever it
// sits. A viewBox counts only when it holds four finite numbers separated by spaces or commas.
RootAttributes readRoot(const QByteArray& document, float dpi)
{
    RootAttributes root;
    QXmlStreamReader xml(document);
    int depth = 0;
    bool seenRoot = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (++depth > maxNesting) {
            root.usable = false;
            break;
        }
        if (seenRoot || xml.name() != QLatin1String("svg"))
            continue;
        seenRoot = true;
        const QXmlStreamAttributes a = xml.attributes();
        root.width = parseLength(a.value(QLatin1String("width")).toString(), dpi);
        root.height = parseLength(a.value(QLatin1String("height")).toString(), dpi);
        const QStringList box = a.value(QLatin1String("viewBox"))
                                    .toString()
                                    .split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
        if (box.size() == 4) {
            float v[4];
            bool ok = true;
            for (int i = 0; i < 4; ++i) {
                bool one = false;
                v[i] = box[i].toFloat(&one);
                ok &= one && std::isfinite(v[i]);
            }
            if (ok) {
                root.viewMinX = v[0];
                root.viewMinY = v[1];
                root.viewWidth = v[2];
                root.viewHeight = v[3];
            }
        }
        const QString aspect = a.value(QLatin1String("preserveAspectRatio")).toString();
        // Read by substring. "none" overrides everything; otherwise "slice" selects Slice and the
        // x and Y parts set each axis, so "xMaxYMin slice" gives Max, Min and Slice.
        if (aspect.contains(QLatin1String("none"))) {
            root.fit = RootAttributes::None;
        } else {
            if (aspect.contains(QLatin1String("slice")))
                root.fit = RootAttributes::Slice;
            if (aspect.contains(QLatin1String("xMin")))
                root.alignX = RootAttributes::Min;
            else if (aspect.contains(QLatin1String("xMax")))
                root.alignX = RootAttributes::Max;
            if (aspect.contains(QLatin1String("YMin")))
                root.alignY = RootAttributes::Min;
            else if (aspect.contains(QLatin1String("YMax")))
                root.alignY = RootAttributes::Max;
        }
    }
    return root;
}

// Offset of content within container: 0 at Min, the whole slack at Max and half of it at Mid. The
// slack is negative when the content overflows, as it can under slice.
float alignOffset(float content, float container, RootAttributes::Align align)
{
    switch (align) {
    case RootAttributes::Min:
        return 0;
    case RootAttributes::Max:
        return container - content;
    case RootAttributes::Mid:
        break;
    }
    return (container - content) * 0.5f;
}

// Maps user units onto the document size and then into the requested units.
void fitViewBox(Image& image, RootAttributes root, const char* units, float dpi)
{
    // Bounds of all points, used only when a size is missing; when there are no points they become
    // all zero.
    float bounds[4] = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (const Shape& shape : image.shapes)
        for (const Path& path : shape.paths)
            for (size_t i = 0; i + 1 < path.pts.size(); i += 2) {
                bounds[0] = std::min(bounds[0], path.pts[i]);
                bounds[1] = std::min(bounds[1], path.pts[i + 1]);
                bounds[2] = std::max(bounds[2], path.pts[i]);
                bounds[3] = std::max(bounds[3], path.pts[i + 1]);
            }
    if (bounds[0] > bounds[2])
        std::fill(std::begin(bounds), std::end(bounds), 0.0f);

    // Without a view box, the document width serves as its size, so user units are pixels; without
    // either, the drawing's own bounds are used.
    if (root.viewWidth == 0) {
        if (root.width > 0) {
            root.viewWidth = root.width;
        } else {
            root.viewMinX = bounds[0];
            root.viewWidth = bounds[2] - bounds[0];
        }
    }
    if (root.viewHeight == 0) {
        if (root.height > 0) {
            root.viewHeight = root.height;
        } else {
            root.viewMinY = bounds[1];
            root.viewHeight = bounds[3] - bounds[1];
        }
    }
    // A document size that is still missing takes the view box size, which gives a scale of 1.
    if (root.width == 0)
        root.width = root.viewWidth;
    if (root.height == 0)
        root.height = root.viewHeight;

    float tx = -root.viewMinX, ty = -root.viewMinY;
    float sx = root.viewWidth > 0 ? root.width / root.viewWidth : 0;
    float sy = root.viewHeight > 0 ? root.height / root.viewHeight : 0;
    // Turns pixels into the requested unit; for "mm" at 96 dpi this factor is 25.4 / 96.
    const float us = 1.0f / pixelsPerUnit(QString::fromLatin1(units), dpi);

    // Example: width 200, height 100 and viewBox 0 0 100 100 under xMidYMid meet give sx = sy =
    // min(2, 1) = 1 and tx = 50 / 1. So x = 0 maps to 50 and the square sits centred.
    if (root.fit == RootAttributes::Meet || root.fit == RootAttributes::Slice) {
        sx = sy = root.fit == RootAttributes::Meet ? std::min(sx, sy) : std::max(sx, sy);
        // A zero scale, from an empty view box, skips alignment, which would otherwise divide by
        // it.
        if (sx > 0) {
            tx += alignOffset(root.viewWidth * sx, root.width, root.alignX) / sx;
            ty += alignOffset(root.viewHeight * sy, root.height, root.alignY) / sy;
        }
    }
    sx *= us;
    sy *= us;
    for (Shape& shape : image.shapes)
        for (Path& path : shape.paths)
            for (size_t i = 0; i + 1 < path.pts.size(); i += 2) {
                path.pts[i] = (path.pts[i] + tx) * sx;
                path.pts[i + 1] = (path.pts[i + 1] + ty) * sy;
            }
    // The image size is the document size in the requested unit, not the bounds of its paths.
    image.width = root.width * us;
    image.height = root.height * us;
}

} // namespace

// Returns an empty image rather than null when nesting is too deep or the renderer rejects the
// document.
std::unique_ptr<Image> parse(const QByteArray& document, const char* units, float dpi)
{
    auto image = std::make_unique<Image>();
    const RootAttributes root = readRoot(document, dpi);
    if (!root.usable)
        return image;

    const LongPaths longPaths = takeLongPaths(document);
    QSvgRenderer renderer(longPaths.document);
    if (!renderer.isValid())
        return image;

    RecordingDevice device;
    // The engine reads the table only while painting, and longPaths lives until parse returns.
    device.engine.longPaths = &longPaths.paths;
    {
        // Leaving this block ends the painter before the shapes are taken from the engine.
        QPainter painter(&device);
        // Drawn onto its own view box, the document's user units pass through unchanged.
        renderer.render(&painter, renderer.viewBoxF());
    }
    image->shapes = std::move(device.engine.shapes);
    fitViewBox(*image, root, units, dpi);
    return image;
}

// Null only when the file cannot be opened; otherwise the result of parse is passed through.
std::unique_ptr<Image> parseFile(const QString& fileName, const char* units, float dpi)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return parse(file.readAll(), units, dpi);
}

} // namespace SvgShapes
