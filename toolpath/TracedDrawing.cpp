#include "TracedDrawing.h"

#include "AtomicOutput.h"
#include "GcodeNumber.h"
#include "WorkProgress.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

namespace {

// The document is the one QSvgGenerator writes for these outlines (same groups and pen), minus
// the font attributes it copies from the system's default font. Writing it by hand is five times
// faster: a large trace is 15 MB of numbers, and QSvgGenerator formats each through a
// locale-aware text stream.
const char documentStart[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"  "
    "version=\"1.2\" baseProfile=\"tiny\">\n";
const char outerGroup[] =
    "<defs>\n</defs>\n"
    "<g fill=\"none\" stroke=\"black\" stroke-width=\"1\" fill-rule=\"evenodd\" stroke-linecap=\"square\" "
    "stroke-linejoin=\"bevel\" >\n\n";
const char penGroup[] =
    "<g fill=\"none\" stroke=\"#000000\" stroke-opacity=\"1\" stroke-width=\"2\" stroke-linecap=\"square\" "
    "stroke-linejoin=\"bevel\" transform=\"matrix(1,0,0,1,0,0)\"\n>\n";
const char pathStart[] = "<path vector-effect=\"none\" fill-rule=\"evenodd\" d=\"";

// Coordinates are the picture's pixels: a hundredth of one is far below what a burn resolves.
constexpr int coordinateDecimals = 2;

// One closed ring as QPainter hands it to the SVG writer: the path QPainterPath makes of the
// points (repeated points dropped, closed back to the first).
void appendRing(QByteArray& out, const QPolygonF& ring)
{
    if (ring.isEmpty())
        return;
    QPainterPath path(ring[0]);
    for (int i = 1; i < ring.size(); ++i)
        path.lineTo(ring[i]);
    path.closeSubpath();

    out += pathStart;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element& e = path.elementAt(i);
        if (i > 0)
            out += ' ';
        out += e.type == QPainterPath::MoveToElement ? 'M' : 'L';
        GcodeNumber::append(out, e.x, coordinateDecimals);
        out += ',';
        GcodeNumber::append(out, e.y, coordinateDecimals);
    }
    out += "\"/>\n";
}

QByteArray escaped(const QString& text)
{
    return text.toHtmlEscaped().toUtf8();
}

} // namespace

bool TracedDrawing::trace(const QImage& picture, WorkProgress* progress)
{
    image = picture;
    WorkProgress::begin(progress, QCoreApplication::translate("TracedDrawing", "Tracing the picture"));
    potrace.setBezierPrecision(10);
    potrace.trace(image, progress);
    return !WorkProgress::cancelled(progress);
}

bool TracedDrawing::save(const QString& path, QString* errorText, WorkProgress* progress) const
{
    const QList<QxPotrace::Polygon>& outlines = potrace.polygons();
    qsizetype points = 0;
    for (const QxPotrace::Polygon& outline : outlines) {
        points += outline.boundary.size() + 1;
        for (const QPolygonF& hole : outline.holes)
            points += hole.size() + 1;
    }
    QByteArray document;
    document.reserve(int(qMin<qsizetype>(points * 20 + 4096, 1 << 30)));
    document += documentStart;
    document += "<title>";
    document += escaped(QCoreApplication::translate("Bitmap2Svg", "Wendro Svg Generate"));
    document += "</title>\n<desc>";
    document += escaped(QCoreApplication::translate(
        "Bitmap2Svg", "An SVG drawing created by the SVG Generator Provide by wendro."));
    document += "</desc>\n";
    document += outerGroup;

    WorkProgress::begin(progress, QCoreApplication::translate("TracedDrawing", "Writing the outlines"));
    if (!outlines.isEmpty())
        document += penGroup;
    for (int k = 0; k < outlines.size(); ++k) {
        if (k % 256 == 0) {
            if (WorkProgress::cancelled(progress))
                return false;
            WorkProgress::report(progress, double(k) / outlines.size());
        }
        appendRing(document, outlines[k].boundary);
        for (const QPolygonF& hole : outlines[k].holes)
            appendRing(document, hole);
    }
    if (!outlines.isEmpty())
        document += "</g>\n";
    document += "</g>\n</svg>\n";

    AtomicOutput file(path);
    const bool written = file.open() && file.device()->write(document) == document.size() &&
                         !WorkProgress::cancelled(progress) && file.commit();
    if (!written && !WorkProgress::cancelled(progress) && errorText)
        *errorText = QStringLiteral("Can't write %1").arg(QFileInfo(path).fileName());
    return written;
}

void TracedDrawing::draw(QPainter* painter) const
{
    painter->setBrush(Qt::NoBrush);
    for (const QxPotrace::Polygon& polygon : potrace.polygons()) {
        painter->drawPolygon(polygon.boundary, Qt::OddEvenFill);
        for (const QPolygonF& hole : polygon.holes)
            painter->drawPolygon(hole, Qt::OddEvenFill);
    }
}
