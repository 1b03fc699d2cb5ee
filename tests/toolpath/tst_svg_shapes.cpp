/*
 * Checks the SVG reader that turns a drawing into shapes made of cubic paths for the G-code
 * emitter. Each test builds a small document, usually through mmDocument so that one user unit is
 * one millimetre, and loads it with load. It then inspects the resulting Image: its shapes, each
 * path's flat x,y point array and closed flag, and the image's width and height. endPointBounds
 * reduces an image to the box of its segment end points, so element geometry, transforms and
 * view-box mapping can be compared with expected rectangles. Other tests feed broken or oversized
 * input and require finite, well-formed output, and compare long path data read by the program's
 * own reader with the same data read by Qt.
 */
#include "SvgShapes.h"

#include <QtTest>

#include <cmath>

namespace {

// Running extremes of the points seen; starting at plus and minus 1e30 means an image without
// paths leaves every min above every max, so the box only means something if at least one point
// was read.
struct Box
{
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
};

// Box of segment end points only: point 0 is a path's first point and each cubic segment adds
// three more (two control points, then the end), so points 0, 3, 6 and so on are the ends. Control
// points are left out, so for M0 0 Q 10 20 20 0 the box is 0..20 by 0..0 even though a control
// point lies higher.
Box endPointBounds(const SvgShapes::Image& image)
{
    Box b;
    for (const auto& shape : image.shapes)
        for (const auto& path : shape.paths)
            for (int i = 0; i < path.npts(); i += 3) { // start and end points only
                // Point i has its x at index 2i and its y at 2i+1 of the flat array.
                b.minX = std::min(b.minX, path.pts[2 * i]);
                b.maxX = std::max(b.maxX, path.pts[2 * i]);
                b.minY = std::min(b.minY, path.pts[2 * i + 1]);
                b.maxY = std::max(b.maxY, path.pts[2 * i + 1]);
            }
    return b;
}

// Wraps a body in an svg root of size by size millimetres; with the default 100 mm page and view
// box 0 0 100 100 one user unit is one millimetre, so expected values in the tables are plain
// millimetres.
QByteArray mmDocument(const QByteArray& body, const QByteArray& size = "100",
                      const QByteArray& box = "0 0 100 100")
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + size + "mm\" height=\"" + size +
           "mm\" viewBox=\"" + box + "\">" + body + "</svg>";
}

std::unique_ptr<SvgShapes::Image> load(const QByteArray& document)
{
    // Every test reads in millimetres with the same last argument, so results from different tests
    // can be compared.
    return SvgShapes::parse(document, "mm", 0.1f);
}

} // namespace

// The drawing as the G-code emitter sees it.
class TestSvgShapes : public QObject
{
    Q_OBJECT

private slots:
    void elements_data();
    void elements();
    void pathsAreCubicSegmentsFromAFirstPoint();
    void unitsAndViewBox_data();
    void unitsAndViewBox();
    void unreadableAndEmptyFiles();
    void badDocumentsGiveFinitePoints_data();
    void badDocumentsGiveFinitePoints();
    void longPathDataReadsAsQtReadsIt_data();
    void longPathDataReadsAsQtReadsIt();
    void longPathKeepsEverySegment();
};

// Each row is one element kind, with whether its single path must come out closed and the box its
// end points must span.
void TestSvgShapes::elements_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QRectF>("bounds"); // of start and end points, millimetres
    QTest::newRow("rect") << QByteArray("<rect x='10' y='5' width='20' height='10'/>") << true
                          << QRectF(10, 5, 20, 10);
    QTest::newRow("rounded rect") << QByteArray("<rect x='10' y='10' width='40' height='20' rx='5'/>") << true
                                  << QRectF(10, 10, 40, 20);
    QTest::newRow("circle") << QByteArray("<circle cx='50' cy='40' r='10'/>") << true
                            << QRectF(40, 30, 20, 20);
    QTest::newRow("ellipse") << QByteArray("<ellipse cx='50' cy='40' rx='20' ry='5'/>") << true
                             << QRectF(30, 35, 40, 10);
    QTest::newRow("polyline") << QByteArray("<polyline points='0,0 10,0 10,10' fill='none'/>") << false
                              << QRectF(0, 0, 10, 10);
    QTest::newRow("polygon") << QByteArray("<polygon points='0,0 10,0 10,10'/>") << true
                             << QRectF(0, 0, 10, 10);
    QTest::newRow("line") << QByteArray("<line x1='5' y1='6' x2='25' y2='6' stroke='black'/>") << false
                          << QRectF(5, 6, 20, 0);
    // Only the two end points count, so the curve's bulge towards y 20 does not show, and the
    // expected box has height 0.
    QTest::newRow("quadratic") << QByteArray("<path d='M0 0 Q 10 20 20 0' fill='none'/>") << false
                               << QRectF(0, 0, 20, 0);
    // Radius 20 from (10,50) to (50,50) puts the centre at (30,50); with sweep flag 1 the arc
    // passes over the top and reaches y 30, giving the box 10..50 by 30..50.
    QTest::newRow("arc") << QByteArray("<path d='M10 50 A 20 20 0 0 1 50 50' fill='none'/>") << false
                         << QRectF(10, 30, 40, 20);
    // translate(10,0) scale(2): the 5 by 5 rect becomes 10 by 10 with its left edge at x 10.
    QTest::newRow("transform")
        << QByteArray("<g transform='translate(10,0) scale(2)'><rect width='5' height='5'/></g>") << true
        << QRectF(10, 0, 10, 10);
    // The innermost transform applies first: rotate(90) maps (x,y) to (-y,x), so the 10 by 2 rect
    // spans x -2..0 and y 0..10; the two translations then add (4,6), giving x 2..4 and y 6..16.
    QTest::newRow("nested groups")
        << QByteArray("<g transform='translate(1,2)'><g transform='translate(3,4)'><g transform='rotate(90)'>"
                      "<rect width='10' height='2'/></g></g></g>")
        << true << QRectF(2, 6, 2, 10);
}

void TestSvgShapes::elements()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, closed);
    QFETCH(QRectF, bounds);
    // Each row must give exactly one shape with one path, so no element may split into several
    // paths.
    const auto image = load(mmDocument(body));
    QVERIFY(image);
    QCOMPARE(int(image->shapes.size()), 1);
    QCOMPARE(int(image->shapes[0].paths.size()), 1);
    const SvgShapes::Path& path = image->shapes[0].paths[0];
    QCOMPARE(path.closed, closed);
    // A closed path must also repeat its first point as its last, within 1e-3, not just carry the
    // flag.
    if (closed) {
        QVERIFY(qAbs(path.pts[0] - path.pts[path.pts.size() - 2]) < 1e-3f);
        QVERIFY(qAbs(path.pts[1] - path.pts[path.pts.size() - 1]) < 1e-3f);
    }
    const Box b = endPointBounds(*image);
    const float tolerance = 0.6f; // arcs and circles come as curves whose end points may miss the extremes
    QVERIFY2(qAbs(b.minX - bounds.left()) < tolerance && qAbs(b.maxX - bounds.right()) < tolerance &&
                 qAbs(b.minY - bounds.top()) < tolerance && qAbs(b.maxY - bounds.bottom()) < tolerance,
             qPrintable(QString("%1 %2 %3 %4").arg(b.minX).arg(b.minY).arg(b.maxX).arg(b.maxY)));
}

void TestSvgShapes::pathsAreCubicSegmentsFromAFirstPoint()
{
    // Two subpaths in one path element stay one shape with two paths; Z closes the first, the
    // second is left open.
    const auto image = load(mmDocument("<path d='M0 0 L 30 0 L 30 30 Z M 50 50 L 60 60'/>"));
    QCOMPARE(int(image->shapes.size()), 1);
    const auto& paths = image->shapes[0].paths;
    QCOMPARE(int(paths.size()), 2);
    QCOMPARE(paths[0].npts(), 1 + 3 * 3); // two lines and the closing one
    QVERIFY(paths[0].closed);
    // One straight segment gives the first point plus three: 4 points.
    QCOMPARE(paths[1].npts(), 4);
    QVERIFY(!paths[1].closed);
    // A straight piece has its control points at one and two thirds.
    const std::vector<float> expected{0, 0, 10, 0, 20, 0, 30, 0};
    // The first segment runs from (0,0) to (30,0), so its control points fall at x 10 and 20 and
    // the first eight floats are 0 0 10 0 20 0 30 0.
    for (size_t i = 0; i < expected.size(); ++i)
        QVERIFY(qAbs(paths[0].pts[i] - expected[i]) < 1e-4f);
}

// Each row gives a whole document, where the rect's corner at (10,20) must land, and the image
// width and height expected.
void TestSvgShapes::unitsAndViewBox_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QPointF>("firstPoint");
    QTest::addColumn<QSizeF>("size");
    const QByteArray rect = "<rect x='10' y='20' width='5' height='5'/>";
    QTest::newRow("millimetres") << mmDocument(rect, "200", "0 0 200 200") << QPointF(10, 20)
                                 << QSizeF(200, 200);
    // 50 mm for 100 units is 0.5 mm per unit, so (10,20) lands at (5,10).
    QTest::newRow("millimetres scaled by the view box")
        << mmDocument(rect, "50", "0 0 100 100") << QPointF(5, 10) << QSizeF(50, 50);
    // The view box origin is subtracted: (10,20) minus (10,10) is (0,10).
    QTest::newRow("view box with origin")
        << mmDocument(rect, "100", "10 10 100 100") << QPointF(0, 10) << QSizeF(100, 100);
    // Width and height without a unit: in the expected values each user unit comes out as 254, so
    // x 10 gives 2540 and the 800 by 600 page gives 203200 by 152400.
    QTest::newRow("pixels") << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='800' height='600' "
                                          "viewBox='0 0 800 600'>" +
                                          rect + "</svg>")
                            << QPointF(2540, 5080) << QSizeF(203200, 152400);
    // Without width and height the view box size is used, with the same factor of 254: 40 by 30
    // gives 10160 by 7620.
    QTest::newRow("no size, view box")
        << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 40 30'>" + rect + "</svg>")
        << QPointF(2540, 5080) << QSizeF(10160, 7620);
    // A 200 by 100 box on a 100 by 100 mm page scales by the smaller ratio, 0.5; the content is
    // then 50 mm tall and centred with 25 mm above it, so y 20 becomes 20 × 0.5 + 25 = 35.
    QTest::newRow("aspect kept, centred")
        << QByteArray(
               "<svg xmlns='http://www.w3.org/2000/svg' width='100mm' height='100mm' viewBox='0 0 200 100'>" +
               rect + "</svg>")
        << QPointF(5, 35) << QSizeF(100, 100);
    // With preserveAspectRatio none each axis scales on its own, x by 0.5 and y by 1, so (10,20)
    // becomes (5,20).
    QTest::newRow("aspect ignored")
        << QByteArray(
               "<svg xmlns='http://www.w3.org/2000/svg' width='100mm' height='100mm' viewBox='0 0 200 100' "
               "preserveAspectRatio='none'>" +
               rect + "</svg>")
        << QPointF(5, 20) << QSizeF(100, 100);
}

void TestSvgShapes::unitsAndViewBox()
{
    QFETCH(QByteArray, document);
    QFETCH(QPointF, firstPoint);
    QFETCH(QSizeF, size);
    const auto image = load(document);
    QVERIFY(image && !image->shapes.empty());
    const auto& pts = image->shapes[0].paths[0].pts;
    // One percent relative tolerance, but never less than 0.01, so an expected 0 still allows
    // 0.01.
    QVERIFY2(qAbs(pts[0] - firstPoint.x()) < 0.01 * qMax(1.0, firstPoint.x()) &&
                 qAbs(pts[1] - firstPoint.y()) < 0.01 * qMax(1.0, firstPoint.y()),
             qPrintable(QString("%1,%2").arg(pts[0]).arg(pts[1])));
    // Width and height within one percent.
    QVERIFY(qAbs(image->width - size.width()) < 0.01 * size.width());
    QVERIFY(qAbs(image->height - size.height()) < 0.01 * size.height());
}

void TestSvgShapes::unreadableAndEmptyFiles()
{
    // A file that cannot be opened must give no image at all.
    QVERIFY(!SvgShapes::parseFile("/nonexistent/drawing.svg", "mm", 0.1f));
    // A valid document with an empty body gives an image with no shapes, not a null result.
    const auto empty = load(mmDocument(""));
    QVERIFY(empty);
    QVERIFY(empty->shapes.empty());
}

void TestSvgShapes::badDocumentsGiveFinitePoints_data()
{
    QTest::addColumn<QByteArray>("document");
    QByteArray binary;
    // 5000 bytes, byte i being i × 131 modulo 256, so the input is not text.
    for (int i = 0; i < 5000; ++i)
        binary.append(char((i * 131) & 0xFF));
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("binary") << binary;
    QTest::newRow("not svg") << QByteArray("<html><body>hello</body></html>");
    // The root start tag built by mmDocument is 91 bytes long, so keeping 90 drops its closing >
    // and the whole body.
    QTest::newRow("truncated") << mmDocument("<rect x='1' y='1' width='5' height='5'/>").left(90);
    QTest::newRow("huge numbers") << mmDocument("<rect x='1e38' y='-1e38' width='1e38' height='1e39'/>"
                                                "<path d='M 1e38 1e38 L -1e38 0'/>");
    QTest::newRow("nan") << mmDocument("<rect x='nan' y='0' width='5' height='5'/><path d='M nan 0 L 1 1'/>");
    // Negative page size, view box and sizes, plus a plain path that must still come out finite.
    QTest::newRow("negative sizes") << QByteArray(
        "<svg xmlns='http://www.w3.org/2000/svg' width='-5mm' "
        "height='-3mm' viewBox='0 0 -10 -10'><rect width='-4' height='5'/>"
        "<circle r='-2'/><path d='M0 0 L 5 5'/></svg>");
    // 5000 nested groups, each translating by 1, so the transforms compose 5000 levels deep.
    QByteArray nested;
    for (int i = 0; i < 5000; ++i)
        nested += "<g transform='translate(1,0)'>";
    nested += "<rect width='1' height='1'/>";
    for (int i = 0; i < 5000; ++i)
        nested += "</g>";
    QTest::newRow("deeply nested groups") << mmDocument(nested);
    // 100000 separate short paths; i % 100 and i / 1000 spread their starts over a 100 by 100
    // grid.
    QByteArray many;
    for (int i = 0; i < 100000; ++i)
        many +=
            "<path d='M" + QByteArray::number(i % 100) + " " + QByteArray::number(i / 1000) + " l0.1 0.1'/>";
    QTest::newRow("100000 tiny paths") << mmDocument(many);
    // One path of 200000 line segments.
    QByteArray huge = "<path d='M0 0";
    for (int i = 0; i < 200000; ++i)
        huge += " L" + QByteArray::number(i % 97) + " " + QByteArray::number(i % 89);
    QTest::newRow("huge path data") << mmDocument(huge + "'/>");
}

// Whatever the input, a non-null image with a finite size and finite coordinates is required.
void TestSvgShapes::badDocumentsGiveFinitePoints()
{
    QFETCH(QByteArray, document);
    const auto image = load(document);
    QVERIFY(image);
    QVERIFY(std::isfinite(image->width) && std::isfinite(image->height));
    for (const auto& shape : image->shapes)
        for (const auto& path : shape.paths) {
            // Coordinates come in whole x,y pairs.
            QCOMPARE(int(path.pts.size()) % 2, 0);
            // A first point plus whole cubic segments: the point count minus one is a multiple of
            // three.
            QCOMPARE((path.npts() - 1) % 3, 0);
            for (float v : path.pts)
                QVERIFY(std::isfinite(v));
        }
}

void TestSvgShapes::longPathDataReadsAsQtReadsIt_data()
{
    QTest::addColumn<QByteArray>("element"); // with %1 where the path data goes
    QTest::addColumn<QByteArray>("data");
    // %1 is replaced by each row's path data.
    const QByteArray path = "<path fill='none' stroke='black' d='%1'/>";
    QTest::newRow("lines, implicit and relative")
        << path << QByteArray("M10 10 20 10 20,20 l-5-5 h3 v-2 H1 V2 z");
    QTest::newRow("numbers run together") << path << QByteArray("m1.5.5-.5.25e1 1e1-2E-1l+3+3");
    QTest::newRow("curves with reflection")
        << path << QByteArray("M0 0 C10 0 20 10 20 20 S30 40 40 40 s5 5 10 0 c1 2 3 4 5 6");
    QTest::newRow("quadratics with reflection")
        << path << QByteArray("M0 0 Q10 20 20 0 T40 0 t20 0 q5 5 10 0");
    QTest::newRow("half arc") << path << QByteArray("M10 50 A30 20 0 0 1 70 50");
    QTest::newRow("turned large arc") << path << QByteArray("M70 50 a30 20 30 1 0 -60 0");
    // Flags are single characters, so 1010 0 reads as large-arc 1, sweep 0, end point (10,0); that
    // end is 50 units away, more than the diameter of 10, so the standard scales the radii up.
    QTest::newRow("radii too small, flags run together") << path << QByteArray("M10 50 A5 5 0 1010 0");
    QTest::newRow("drawing on after a close")
        << path << QByteArray("M5 5 L15 5 L15 15 Z L25 25 M40 40 L50 40 z m5 5 l1 1");
    // The stray # stops reading; the segments read before it must still match between the two
    // readers.
    QTest::newRow("error keeps what came before") << path << QByteArray("M0 0 L10 10 L20 # 30 40");
    QTest::newRow("transformed element")
        << QByteArray("<g transform='translate(10 5) scale(0.5)'>" + path + "</g>")
        << QByteArray("M0 0 L40 0 L40 40 A10 10 0 0 1 0 40z");
}

void TestSvgShapes::longPathDataReadsAsQtReadsIt()
{
    QFETCH(QByteArray, element);
    QFETCH(QByteArray, data);
    // Blanks make the same data long enough to be read by the program's own reader.
    const auto byQt = load(mmDocument(QByteArray(element).replace("%1", data)));
    // 20000 trailing blanks change only the length, so both documents describe the same path and
    // any difference comes from which reader was used.
    const auto byOwn = load(mmDocument(QByteArray(element).replace("%1", data + QByteArray(20000, ' '))));
    // Shape counts, path counts, closed flags and point counts must all agree before values are
    // compared within 1e-3.
    QCOMPARE(byOwn->shapes.size(), byQt->shapes.size());
    for (size_t s = 0; s < byQt->shapes.size(); ++s) {
        const auto& qt = byQt->shapes[s].paths;
        const auto& own = byOwn->shapes[s].paths;
        QCOMPARE(own.size(), qt.size());
        for (size_t p = 0; p < qt.size(); ++p) {
            QCOMPARE(own[p].closed, qt[p].closed);
            QCOMPARE(own[p].pts.size(), qt[p].pts.size());
            for (size_t i = 0; i < qt[p].pts.size(); ++i)
                QVERIFY2(std::fabs(own[p].pts[i] - qt[p].pts[i]) < 1e-3,
                         qPrintable(QString("path %1 value %2: %3 != %4")
                                        .arg(p)
                                        .arg(i)
                                        .arg(own[p].pts[i])
                                        .arg(qt[p].pts[i])));
        }
    }
}

void TestSvgShapes::longPathKeepsEverySegment()
{
    // Qt's reader alone stops after 32767 elements: the drawing would end at a third of its width.
    const int segments = 100000;
    // x steps by 1 per segment while y alternates between 0 and 1, so the last end point lies at x
    // 100000.
    QByteArray data = "M0 0";
    // Room for about 12 bytes per segment, so the array is not grown again and again.
    data.reserve(segments * 12);
    for (int i = 1; i <= segments; ++i)
        data += " L" + QByteArray::number(i) + " " + QByteArray::number(i % 2);
    // Page width in mm and view box width are both the segment count, so one unit is one
    // millimetre and the last x stays 100000.
    const auto image =
        load(mmDocument("<path fill='none' stroke='black' d='" + data + "'/>", QByteArray::number(segments),
                        "0 0 " + QByteArray::number(segments) + " 10"));
    QCOMPARE(image->shapes.size(), size_t(1));
    QCOMPARE(image->shapes[0].paths.size(), size_t(1));
    QCOMPARE(image->shapes[0].paths[0].npts(), 1 + 3 * segments);
    // Exact equality: the last end point must survive, so no segment was dropped.
    QCOMPARE(endPointBounds(*image).maxX, float(segments));
}

QTEST_MAIN(TestSvgShapes)
#include "tst_svg_shapes.moc"
