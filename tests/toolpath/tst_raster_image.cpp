/*
 * Checks RasterImage's two black-and-white conversions on small pictures built in code.
 * thresholded gets rows placed on either side of each cut. errorDiffused is checked against
 * hand-traced values, its margins, the share of black it keeps in flat grey, and its handling of
 * palette, tiny and null pictures. The expected values show the error shared in eighths, the first
 * two columns set white, and the last two columns and rows left unthresholded.
 */
#include "RasterImage.h"

#include <QtTest>

// Threshold and error diffusion on 32-bit pictures.
class TestRasterImage : public QObject
{
    Q_OBJECT

private slots:
    void thresholdEdges_data();
    void thresholdEdges();
    void diffusionByHand();
    void diffusionMargins();
    void diffusionKeepsTheToneOfFlatGrey();
    void diffusionLeavesPalettePicturesAlone_data();
    void diffusionLeavesPalettePicturesAlone();
    void diffusionOfTinyAndNullPictures();
};

void TestRasterImage::thresholdEdges_data()
{
    QTest::addColumn<uint>("pixel");
    QTest::addColumn<int>("threshold");
    QTest::addColumn<bool>("black");
    // A pixel turns black when its grey level is at most the threshold: 0 at 0 is black, 2 at 0 is
    // not, and mid grey 128 flips between 127 and 128.
    QTest::newRow("black at 0") << 0xFF000000u << 0 << true;
    QTest::newRow("near black at 0") << 0xFF020202u << 0 << false;
    QTest::newRow("white at 255") << 0xFFFFFFFFu << 255 << true;
    QTest::newRow("mid grey at 127") << 0xFF808080u << 127 << false;
    QTest::newRow("mid grey at 128") << 0xFF808080u << 128 << true;
    // Pure red, green and blue read as grey 87, 127 and 39; each pair of rows places the cut one
    // below that level and exactly at it.
    QTest::newRow("red 87 at 86") << 0xFFFF0000u << 86 << false;
    QTest::newRow("red 87 at 87") << 0xFFFF0000u << 87 << true;
    QTest::newRow("green 127 at 126") << 0xFF00FF00u << 126 << false;
    QTest::newRow("green 127 at 127") << 0xFF00FF00u << 127 << true;
    QTest::newRow("blue 39 at 38") << 0xFF0000FFu << 38 << false;
    QTest::newRow("blue 39 at 39") << 0xFF0000FFu << 39 << true;
    // Alpha counts against a white ground: fully transparent grey is white, and black at alpha
    // 0x80 ends at or below 127.
    QTest::newRow("transparent is white") << 0x00808080u << 128 << false;
    QTest::newRow("half transparent black over white") << 0x80000000u << 127 << true;
}

void TestRasterImage::thresholdEdges()
{
    QFETCH(uint, pixel);
    QFETCH(int, threshold);
    QFETCH(bool, black);
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(pixel);
    const QImage out = RasterImage::thresholded(image, threshold);
    QCOMPARE(out.size(), image.size());
    // The output keeps the input size and holds only pure opaque black or white.
    QCOMPARE(out.pixel(2, 1), black ? 0xFF000000u : 0xFFFFFFFFu);
}

void TestRasterImage::diffusionByHand()
{
    // 5 x 3: only (0..2, 0) are thresholded. (2, 0) at 100 turns black and passes 100 / 8 = 12 on.
    QImage image(5, 3, QImage::Format_RGB32);
    image.fill(qRgb(60, 60, 60));
    image.setPixel(2, 0, qRgb(100, 100, 100));
    image.setPixel(3, 0, qRgb(200, 200, 200));
    image.setPixel(4, 0, qRgb(50, 50, 50));
    image.setPixel(3, 1, qRgb(250, 250, 250));
    const QImage out = RasterImage::errorDiffused(image);
    auto grey = [&](int x, int y) { return int(out.pixel(x, y) & 0xFF); };
    // The first two columns are set white without passing any error on; otherwise (2, 0) would get
    // part of their error and (3, 0) would not come to exactly 200 + 12.
    QCOMPARE(out.pixel(0, 0), 0xFFFFFFFFu);
    QCOMPARE(out.pixel(1, 0), 0xFFFFFFFFu);
    QCOMPARE(out.pixel(2, 0), 0xFF000000u);
    // From (2, 0) the 12 goes to (3, 0), (4, 0), (1, 1), (2, 1), (3, 1) and (2, 2); (4, 1) stays
    // at 60 because it is not among them.
    QCOMPARE(grey(3, 0), 212);
    QCOMPARE(grey(4, 0), 62);
    QCOMPARE(grey(1, 1), 255); // white margin column plus 12, clamped
    QCOMPARE(grey(2, 1), 72);
    QCOMPARE(grey(3, 1), 255); // 250 + 12, clamped
    QCOMPARE(grey(4, 1), 60);
    QCOMPARE(grey(2, 2), 72);
    QCOMPARE(grey(0, 2), 255);
    QCOMPARE(out.pixel(3, 0) >> 24, 0xFFu);
}

void TestRasterImage::diffusionMargins()
{
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(qRgb(90, 90, 90));
    const QImage out = RasterImage::errorDiffused(image);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            const QRgb p = out.pixel(x, y);
            QCOMPARE(qRed(p), qGreen(p));
            QCOMPARE(qGreen(p), qBlue(p));
            // For 40 × 30 the thresholded area is x below 38 and y below 28; the rest is margin.
            const bool inside = x < 38 && y < 28;
            if (inside)
                QVERIFY(p == 0xFF000000u || p == 0xFFFFFFFFu);
            if (x <= 1 && inside)
                QCOMPARE(p, 0xFFFFFFFFu);
        }
    }
    // The last two columns never get thresholded: a grey value remains somewhere there.
    bool greyInMargin = false;
    for (int y = 0; y < 28; ++y)
        greyInMargin |= out.pixel(39, y) != 0xFF000000u && out.pixel(39, y) != 0xFFFFFFFFu;
    QVERIFY(greyInMargin);
}

void TestRasterImage::diffusionKeepsTheToneOfFlatGrey()
{
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(qRgb(128, 128, 128));
    const QImage out = RasterImage::errorDiffused(image);
    int black = 0;
    // Only thresholded pixels outside the white first columns are counted: 196 columns by 198
    // rows.
    for (int y = 0; y < 198; ++y)
        for (int x = 2; x < 198; ++x)
            black += out.pixel(x, y) == 0xFF000000u;
    const double share = double(black) / (196 * 198);
    // Grey 128 should turn about half black; the wide band allows for the edge effects of
    // diffusion.
    QVERIFY2(share > 0.3 && share < 0.7, qPrintable(QString::number(share)));
}

void TestRasterImage::diffusionLeavesPalettePicturesAlone_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("mono") << int(QImage::Format_Mono);
    QTest::newRow("mono lsb") << int(QImage::Format_MonoLSB);
    QTest::newRow("indexed8") << int(QImage::Format_Indexed8);
}

void TestRasterImage::diffusionLeavesPalettePicturesAlone()
{
    QFETCH(int, format);
    QImage image(9, 7, QImage::Format_RGB32);
    image.fill(qRgb(100, 100, 100));
    image.setPixel(3, 3, qRgb(0, 0, 0));
    const QImage palette = image.convertToFormat(QImage::Format(format));
    // Palette pictures come back equal to the input, with no diffusion applied.
    QCOMPARE(RasterImage::errorDiffused(palette), palette);
}

void TestRasterImage::diffusionOfTinyAndNullPictures()
{
    QVERIFY(RasterImage::errorDiffused(QImage()).isNull());
    QImage one(1, 1, QImage::Format_RGB888);
    one.fill(Qt::black);
    const QImage out = RasterImage::errorDiffused(one);
    QCOMPARE(out.size(), QSize(1, 1));
    QCOMPARE(out.pixel(0, 0), 0xFFFFFFFFu); // the first columns start white
    QImage empty(0, 0, QImage::Format_RGB32);
    // A 0 × 0 picture gives a null result, like QImage().
    QVERIFY(RasterImage::errorDiffused(empty).isNull());
}

QTEST_GUILESS_MAIN(TestRasterImage)
#include "tst_raster_image.moc"
