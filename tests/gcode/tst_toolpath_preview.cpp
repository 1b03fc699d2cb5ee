#include "ToolpathPreview.h"

#include <QtTest>

namespace {

// A 10 mm square burned at (20, 30), reached by a travel move from the origin.
const QByteArray square =
    "G0 X20 Y30 F3000\nM3 S255\nG1 X30 Y30 F600\nG1 X30 Y40\nG1 X20 Y40\nG1 X20 Y30\nM5\n";

// The raster body a 3 x 3 picture at 1 mm per pixel and origin (10, 20) gives, written as the
// raster generator writes it (bottom row first, serpentine). The picture, top row first:
//   # . #
//   . # .
//   # # .
const QByteArray raster3x3 =
    "G0 Z-1 F3000\n"
    "G0 X10 Y20 \nM3 S255\nG1 F600 \nG1 X10 Y20  \nG1 X12 Y20 \nM5\nG0 F3000 \nG0 X12 Y20 \n"
    "G0 X12 Y21 \nM3 S255\nG1 F600 \nG1 X12 Y21  \nG1 X11 Y21 \nM5\nG0 F3000 \nG0 X11 Y21 \n"
    "G0 X10 Y22 \nM3 S255\nG1 F600 \nG1 X10 Y22  \nG1 X11 Y22 \nM5\nG0 F3000 \nG0 X11 Y22 \n"
    "G0 X12 Y22 \nM3 S255\nG1 F600 \nG1 X12 Y22  \nG1 X13 Y22 \nM5\nG0 F3000 \nG0 X13 Y22 \n";

// The window's mapping for a job whose burned area starts at machine Y = y0 and is h high:
// scene Y grows downward and the job's top lies at scene y0.
QTransform machineToScene(double y0, double h)
{
    return QTransform(1, 0, 0, -1, 0, 2 * y0 + h);
}

ToolpathPreview load(const QByteArray& gcode, qint64 segmentLimit = 200000,
                     const QRectF& pictureArea = QRectF())
{
    ToolpathPreview::Options options;
    options.segmentLimit = segmentLimit;
    options.pictureArea = pictureArea;
    ToolpathPreview preview;
    preview.loadText(gcode, options);
    return preview;
}

} // namespace

// The preview of a job: its moves, its pictures and where they land in the scene.
class TestToolpathPreview : public QObject
{
    Q_OBJECT

private slots:
    void squareAsSegments();
    void rasterPicture_data();
    void rasterPicture();
    void arcsAndBadFiles();
    void drawingForTheTool();
};

void TestToolpathPreview::squareAsSegments()
{
    const ToolpathPreview preview = load(square);
    QVERIFY(!preview.isLarge());
    QCOMPARE(preview.burnSegments(), (QVector<QLineF>{QLineF(20, 30, 30, 30), QLineF(30, 30, 30, 40),
                                                      QLineF(30, 40, 20, 40), QLineF(20, 40, 20, 30)}));
    QCOMPARE(preview.travelSegments(), QVector<QLineF>{QLineF(0, 0, 20, 30)});
    QCOMPARE(preview.burnBounds().rect(), QRectF(20, 30, 10, 10));
    QCOMPARE(preview.estimate().burnLength(), 40.0);
    QVERIFY(preview.sanity().ok());
    // In the scene the square's top edge (machine Y 40) lies at scene Y 30, its bottom at 40.
    const QVector<QLineF> scene = ToolpathPreview::toScene(preview.burnSegments(), machineToScene(30, 10));
    QCOMPARE(scene.first(), QLineF(20, 40, 30, 40));
    QCOMPARE(scene[2], QLineF(30, 30, 20, 30));
    // The same mapping found from the two rectangles, and one that scales: a picture item of
    // 100 x 100 pixels at (200, 300) in the scene for the 10 mm square.
    QCOMPARE(ToolpathPreview::machineToSceneFor(QRectF(20, 30, 10, 10), QRectF(20, 30, 10, 10)),
             machineToScene(30, 10));
    const QTransform pixels =
        ToolpathPreview::machineToSceneFor(QRectF(20, 30, 10, 10), QRectF(200, 300, 100, 100));
    QCOMPARE(pixels.map(QPointF(20, 30)), QPointF(200, 400));
    QCOMPARE(pixels.map(QPointF(30, 40)), QPointF(300, 300));
}

void TestToolpathPreview::rasterPicture_data()
{
    QTest::addColumn<qint64>("segmentLimit");
    QTest::newRow("kept as segments") << qint64(200000);
    QTest::newRow("large: read again") << qint64(3);
}

void TestToolpathPreview::rasterPicture()
{
    QFETCH(qint64, segmentLimit);
    // The picture of the burned area with half a millimetre around it, 10 pixels per mm.
    const QRectF area(9.5, 19.5, 4, 3);
    const double ppmm = 10;
    const ToolpathPreview preview = load(raster3x3, segmentLimit, area);
    QCOMPARE(preview.isLarge(), segmentLimit < 10);
    QCOMPARE(preview.burnSegments().isEmpty(), preview.isLarge());
    QCOMPARE(preview.burnBounds().rect(), QRectF(10, 20, 3, 2));
    QCOMPARE(preview.estimate().burnLength(), 5.0);

    QString error;
    const QImage picture = preview.picture(area, ppmm, Qt::red, 0, &error);
    QVERIFY2(!picture.isNull(), qPrintable(error));
    QCOMPARE(preview.loadedPicture(Qt::red, &error), picture); // the same, made while loading
    QCOMPARE(picture.size(), QSize(40, 30));
    // Each pixel's centre, placed in the scene, must be burned exactly where a run of the
    // G-code passes: sample the runs and the gaps in scene millimetres.
    const QTransform toScene = machineToScene(20, 3);
    const QTransform pixels = ToolpathPreview::pictureToScene(area, ppmm, toScene).inverted();
    auto burnedAt = [&](double machineX, double machineY) {
        const QPointF p = pixels.map(toScene.map(QPointF(machineX, machineY)));
        return qAlpha(picture.pixel(int(std::floor(p.x() + 1e-6)), int(std::floor(p.y() + 1e-6)))) != 0;
    };
    const QList<QPointF> burns{{10.05, 20}, {11, 20}, {11.95, 20}, {11.5, 21}, {10.5, 22}, {12.5, 22}};
    const QList<QPointF> gaps{{12.5, 20}, {10.5, 21}, {12.5, 21}, {11.5, 22},
                              {11, 20.5}, {9.7, 20},  {13.3, 22}};
    for (const QPointF& p : burns)
        QVERIFY2(burnedAt(p.x(), p.y()), qPrintable(QStringLiteral("%1, %2").arg(p.x()).arg(p.y())));
    for (const QPointF& p : gaps)
        QVERIFY2(!burnedAt(p.x(), p.y()), qPrintable(QStringLiteral("%1, %2").arg(p.x()).arg(p.y())));
    // A beam 1 mm wide covers the band between the rows, and no more.
    const QImage thick = preview.picture(area, ppmm, Qt::red, 1, &error);
    QVERIFY(qAlpha(thick.pixel(15, 12)) != 0); // machine (11, 21.3), between the top rows
    QVERIFY(qAlpha(thick.pixel(38, 29)) == 0); // machine (13.3, 19.6), beyond the bottom row's end
}

void TestToolpathPreview::arcsAndBadFiles()
{
    // A full circle of radius 5 comes as chords within the tolerance of the arc.
    const ToolpathPreview circle = load("G0 X10 Y0 F600\nM3\nG2 I-5 J0\nM5\n");
    QVERIFY(circle.burnSegments().size() > 20);
    for (const QLineF& l : circle.burnSegments())
        QVERIFY(qAbs(QLineF(QPointF(5, 0), l.p2()).length() - 5) < 1e-9);
    QCOMPARE(circle.burnSegments().last().p2(), QPointF(10, 0));

    ToolpathPreview missing;
    QString error;
    QVERIFY(!missing.load(QStringLiteral("/no/such/job.gcode"), ToolpathPreview::Options(), &error));
    QVERIFY2(error.contains("/no/such/job.gcode"), qPrintable(error));

    const ToolpathPreview nothing = load("; nothing\nM5\n");
    QVERIFY(nothing.drawing(10, &error).isNull());
    QCOMPARE(error, QStringLiteral("The file moves nothing."));
    QVERIFY(load(square).picture(QRectF(0, 0, 1e6, 1e6), 10, Qt::red, 0, &error).isNull());
    QVERIFY2(error.contains("too large"), qPrintable(error));
}

void TestToolpathPreview::drawingForTheTool()
{
    QString error;
    const QImage image = load(square).drawing(10, &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    // The origin, reached by the travel move, and the square, with a margin of 4 pixels.
    QCOMPARE(image.size(), QSize(308, 408));
    // (25, 40) on the top edge, give or take the rounding of a pixel edge; (25, 35) inside.
    QVERIFY(image.pixel(4 + 250, 3) == ToolpathPreview::burnColour.rgb() ||
            image.pixel(4 + 250, 4) == ToolpathPreview::burnColour.rgb());
    QCOMPARE(image.pixel(4 + 250, 4 + 50), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(2, 2), qRgb(255, 255, 255));
}

QTEST_GUILESS_MAIN(TestToolpathPreview)
#include "tst_toolpath_preview.moc"
