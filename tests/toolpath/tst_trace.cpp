/*
 * Tests the chain from a raster picture to outlines and on to G-code. QxPotrace is checked
 * directly on a painted ring for its polygons and holes. Bitmap2Svg writes SVG files that
 * drawnShapes reads back with an XML reader, carrying presentation attributes down through groups.
 * TracedDrawing is checked for output that does not change with the locale, and a traced square is
 * converted by SvgPathEmitter into G-code whose moves must follow the square's edges.
 */
#include "Bitmap2Svg.h"
#include "CommaLocale.h"
#include "IniSettings.h"
#include "QxPotrace.h"
#include "SharedEmitterSettings.h"
#include "SvgShapes.h"
#include "TestWorkFolder.h"
#include "TracedDrawing.h"

#include <QPainter>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// A 120 by 100 picture with a black disc of radius 40 centred at (60,50) and a white disc of
// radius 20 inside it: one ring spanning x 20..100 and y 10..90, with a hole spanning x 40..80.
QImage ring()
{
    QImage image(120, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(60, 50), 40, 40);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(60, 50), 20, 20);
    return image;
}

// Presentation of one drawn element, strings as found in the file, with closed worked out from its
// geometry.
struct SvgShape
{
    QString fill, stroke, strokeWidth;
    bool closed = false;
};

// Each drawn element of a file written by the tracer, with the presentation it inherits.
QList<SvgShape> drawnShapes(const QString& file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    QXmlStreamReader xml(&f);
    QList<SvgShape> shapes;
    // One presentation per open group, starting with an empty default so an element outside any
    // group inherits nothing.
    QList<SvgShape> inherited{SvgShape()};
    while (!xml.atEnd()) {
        xml.readNext();
        // A group's end pops its entry, restoring what the enclosing group set.
        if (xml.isEndElement() && xml.name() == QLatin1String("g"))
            inherited.removeLast();
        if (!xml.isStartElement())
            continue;
        // Attributes on the element override what it inherits.
        SvgShape s = inherited.last();
        const auto a = xml.attributes();
        if (a.hasAttribute("fill"))
            s.fill = a.value("fill").toString();
        if (a.hasAttribute("stroke"))
            s.stroke = a.value("stroke").toString();
        if (a.hasAttribute("stroke-width"))
            s.strokeWidth = a.value("stroke-width").toString();
        // A group pushes its merged presentation so its children inherit it.
        if (xml.name() == QLatin1String("g"))
            inherited << s;
        if (xml.name() == QLatin1String("polygon") || xml.name() == QLatin1String("path")) {
            const QString d = a.value("d").toString();
            // A polygon, or a path with Z or z anywhere in its data, counts as closed.
            s.closed = xml.name() == QLatin1String("polygon") || d.contains('Z', Qt::CaseInsensitive);
            if (!s.closed) { // a path back to its first point closes the ring as well
                // Splitting on everything but digits, minus and dot leaves the numbers; the path
                // is closed if its first x,y equal its last x,y as text, as in M1 1 L5 5 L1 1.
                const QStringList numbers = d.split(QRegularExpression("[^-0-9.]+"), Qt::SkipEmptyParts);
                s.closed = numbers.size() >= 4 && numbers[0] == numbers[numbers.size() - 2] &&
                           numbers[1] == numbers.last();
            }
            shapes << s;
        }
    }
    return shapes;
}

} // namespace

// Tracing a prepared picture into outlines, and those outlines into G-code.
class TestTrace : public QObject
{
    Q_OBJECT

private slots:
    void ringHasOneHole();
    void nothingToTrace();
    void svgHoldsClosedUnfilledBlackOutlines();
    void allWhitePictureGivesNoShapes();
    void drawingIgnoresTheLocale();
    void pictureToGcodeFollowsTheEdges();

private:
    TestWorkFolder folder;
};

void TestTrace::ringHasOneHole()
{
    QxPotrace tracer;
    // Curves are given as straight pieces; the size check below needs many of them.
    tracer.setBezierPrecision(10);
    QVERIFY(tracer.trace(ring()));
    // The ring is one polygon that owns its hole, not two separate outlines.
    QCOMPARE(tracer.polygons().size(), 1);
    const QxPotrace::Polygon& polygon = tracer.polygons()[0];
    QCOMPARE(polygon.holes.size(), 1);
    const QRectF outer = polygon.boundary.boundingRect();
    const QRectF inner = polygon.holes[0].boundingRect();
    // Within 1.5 pixels of the painted disc's edges.
    QVERIFY2(qAbs(outer.left() - 20) < 1.5 && qAbs(outer.right() - 100) < 1.5,
             qPrintable(QString::number(outer.left())));
    QVERIFY(qAbs(outer.top() - 10) < 1.5 && qAbs(outer.bottom() - 90) < 1.5); // y grows downward
    QVERIFY(qAbs(inner.left() - 40) < 1.5 && qAbs(inner.right() - 80) < 1.5);
    QVERIFY(polygon.boundary.size() > 20); // curves come as many straight pieces

    // An island inside the hole is an outline of its own.
    QImage island = ring();
    QPainter p(&island);
    // A 10 pixel black square in the middle of the hole.
    p.fillRect(QRect(55, 45, 10, 10), Qt::black);
    p.end();
    QVERIFY(tracer.trace(island));
    // The island is a second polygon, not a hole of a hole.
    QCOMPARE(tracer.polygons().size(), 2);
}

void TestTrace::nothingToTrace()
{
    QxPotrace tracer;
    QVERIFY(tracer.trace(ring()));
    // A null image fails and also clears the polygons of the previous successful trace.
    QVERIFY(!tracer.trace(QImage()));
    QVERIFY(tracer.polygons().isEmpty());
    // A one-bit image filled with index 1, which its colour table makes white: tracing succeeds
    // but finds nothing.
    QImage white(50, 40, QImage::Format_Mono);
    white.fill(1);
    white.setColor(1, qRgb(255, 255, 255));
    white.setColor(0, qRgb(0, 0, 0));
    QVERIFY(tracer.trace(white));
    QVERIFY(tracer.polygons().isEmpty());
}

void TestTrace::svgHoldsClosedUnfilledBlackOutlines()
{
    // Saved as JPEG, so the edges the tracer sees carry compression noise, yet exactly two
    // outlines are expected.
    ring().save("black_white.jpg", "JPEG", 100);
    Bitmap2Svg tracer;
    tracer.TraceImage("./black_white.jpg");
    tracer.SaveSvg("black_white.svg");
    const QList<SvgShape> shapes = drawnShapes("black_white.svg");
    // One outline for the ring's outer edge and one for its hole.
    QCOMPARE(shapes.size(), 2);
    for (const SvgShape& s : shapes) {
        QCOMPARE(s.fill, QStringLiteral("none"));
        QVERIFY(s.stroke == "#000000" || s.stroke == "black");
        QCOMPARE(s.strokeWidth, QStringLiteral("2"));
        QVERIFY(s.closed);
    }
    // The outer boundary comes first.
    const auto image = SvgShapes::parseFile("black_white.svg", "px", 96);
    QCOMPARE(int(image->shapes.size()), 2);
    // Horizontal extent of a shape's first path over all its points, control points included.
    auto width = [](const SvgShapes::Shape& shape) {
        const auto& pts = shape.paths[0].pts;
        float lo = 1e9f, hi = -1e9f;
        for (size_t i = 0; i < pts.size(); i += 2) {
            lo = std::min(lo, pts[i]);
            hi = std::max(hi, pts[i]);
        }
        return hi - lo;
    };
    // The outer edge, 80 pixels across, must be wider than the hole, 40 across.
    QVERIFY(width(image->shapes[0]) > width(image->shapes[1]));
}

void TestTrace::drawingIgnoresTheLocale()
{
    // Traces and saves the ring, returning the file's bytes, or a marker text when saving or
    // reading fails, so a failure shows up in the comparison.
    auto traced = [] {
        TracedDrawing drawing;
        drawing.trace(ring());
        // Removed first so a file left by the first call cannot pass for the second.
        QFile::remove("ring.svg");
        if (!drawing.save("ring.svg", nullptr))
            return QByteArray("<not written>");
        QFile f("ring.svg");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    const QByteArray plain = traced();
    CommaLocale comma;
    // Without such a locale there is nothing to compare, so the test is skipped.
    if (!comma.active)
        QSKIP("no locale with a decimal comma on this machine (scripts/install-deps makes one)");
    // Output written under the decimal-comma locale must equal, byte for byte, the output written
    // before it.
    QCOMPARE(traced(), plain);
}

void TestTrace::allWhitePictureGivesNoShapes()
{
    QImage white(64, 48, QImage::Format_RGB32);
    white.fill(Qt::white);
    white.save("white.png");
    Bitmap2Svg tracer;
    tracer.TraceImage("white.png");
    tracer.SaveSvg("white.svg");
    QVERIFY(drawnShapes("white.svg").isEmpty());

    // A picture that cannot be read must give no drawn shapes either.
    Bitmap2Svg unreadable;
    unreadable.TraceImage("missing.jpg");
    unreadable.SaveSvg("missing.svg");
    QVERIFY(drawnShapes("missing.svg").isEmpty());
}

void TestTrace::pictureToGcodeFollowsTheEdges()
{
    // A black square of 40 pixels with its lower-left corner 20 pixels in from the left and
    // 10 pixels up from the bottom of a 100 x 80 picture.
    QImage picture(100, 80, QImage::Format_RGB32);
    picture.fill(Qt::white);
    // Black square from pixel (20,30) to (60,70).
    QPainter(&picture).fillRect(QRect(20, 30, 40, 40), Qt::black);
    picture.save("black_white.jpg", "JPEG", 100);
    Bitmap2Svg tracer;
    tracer.TraceImage("./black_white.jpg");
    tracer.SaveSvg("black_white.svg");

    // The outline is 40 pixels wide; burned 80 mm wide, one pixel is 2 mm.
    SvgPathEmitter::resetSettings();
    SvgPathEmitter::setFixedSeed(3);
    // The 80 mm width covers the 40 pixel outline, so each pixel is 2 mm.
    SvgPathEmitter::setGcodeWidth(80);
    // The offset puts the square's corner at x 5, y 7, so its edges lie at x 5 and 85, and y 7 and
    // 87.
    SvgPathEmitter::setOffset(5, 7);
    // 0 is the expected result of a successful conversion.
    QCOMPARE(SvgPathEmitter::convert("black_white.svg", "local.gcode", 1), 0);
    QFile f("local.gcode");
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Only burning moves that carry both coordinates are checked.
    static const QRegularExpression xy("^G1 X(-?[0-9.]+) Y(-?[0-9.]+)");
    int points = 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const auto m = xy.match(QString::fromLatin1(line));
        if (!m.hasMatch())
            continue;
        ++points;
        const double x = m.captured(1).toDouble(), y = m.captured(2).toDouble();
        // Every burned point lies on the square's edge: x = 5 or 85, or y = 7 or 87.
        const double toEdge = qMin(qMin(qAbs(x - 5), qAbs(x - 85)), qMin(qAbs(y - 7), qAbs(y - 87)));
        // Up to 2 mm, one pixel, from the nearest edge.
        QVERIFY2(toEdge <= 2.0, qPrintable(QString("%1,%2").arg(x).arg(y)));
        QVERIFY(x >= 5 - 2 && x <= 85 + 2 && y >= 7 - 2 && y <= 87 + 2);
    }
    // At least the square's four corners.
    QVERIFY(points >= 4);
}

QTEST_MAIN(TestTrace)
#include "tst_trace.moc"
