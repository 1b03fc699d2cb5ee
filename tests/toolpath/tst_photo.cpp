/*
 * Qt Test suite for the photo path, from picture to G-code. It checks how pictures become grey
 * planes, how they are resampled, adjusted and dithered, how the burn resolution is chosen, and
 * how the run and power raster writers lay out lines, overscan and power. Most tests build a small
 * GreyPlane from integer rows with planeOf and capture writer output in memory through written.
 * GcodeBurnReader then replays that output and turns it into burned segments and their powers,
 * which the tests compare. The PhotoBurn tests write real files by relative name and read them
 * back, one of them through the folder member.
 */
#include "AreaResampler.h"
#include "BurnResolution.h"
#include "Dithering.h"
#include "GcodeBurnReader.h"
#include "GreyPlane.h"
#include "PhotoBurn.h"
#include "PictureAdjustments.h"
#include "PowerRasterWriter.h"
#include "QxPotrace.h"
#include "RasterGcodeWriter.h"
#include "RasterImage.h"
#include "TestWorkFolder.h"

#include <QBuffer>
#include <QtTest>

#include <cmath>

// Registers the enum so QTest::addColumn and QFETCH can carry a Dithering::Kind in data rows.
Q_DECLARE_METATYPE(Dithering::Kind)

namespace {

// Width comes from the first row, so all rows are expected to have its length. Each value is cast
// to uint8_t, and an empty list gives a 0 x 0 plane.
GreyPlane planeOf(const QVector<QVector<int>>& rows)
{
    GreyPlane plane(rows.isEmpty() ? 0 : rows[0].size(), rows.size());
    for (int y = 0; y < plane.height; ++y)
        for (int x = 0; x < plane.width; ++x)
            plane.row(y)[x] = std::uint8_t(rows[y][x]);
    return plane;
}

// '#' for 0 (burned), '.' for 255, '?' for anything else.
QStringList drawn(const GreyPlane& plane)
{
    QStringList rows;
    for (int y = 0; y < plane.height; ++y) {
        QString row;
        for (int x = 0; x < plane.width; ++x)
            row += plane.row(y)[x] == 0 ? '#' : plane.row(y)[x] == 255 ? '.' : '?';
        rows << row;
    }
    return rows;
}

double mean(const GreyPlane& plane)
{
    double sum = 0;
    for (std::uint8_t p : plane.pixels)
        sum += p;
    // An empty plane yields 0 instead of dividing by zero.
    return plane.pixels.empty() ? 0 : sum / plane.pixels.size();
}

// Runs a writer against an in-memory buffer and returns what it wrote. If the writer returns
// false, the result is the marker "<refused>", so a comparison shows the refusal instead of
// partial output.
QByteArray written(const std::function<bool(QIODevice*)>& write)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!write(&buffer))
        return "<refused>";
    return buffer.data();
}

// A Marlin laser switched with M3 and M5.
RasterGcodeSettings runSettings(double overscan, double scanOffset = 0)
{
    RasterGcodeSettings s;
    s.machine.laserOnSetting = "M3";
    s.machine.laserOffSetting = "M5";
    s.machine.overscan = overscan;
    s.machine.scanOffset = scanOffset;
    // These feeds appear as F3000 and F600 in the expected G-code strings below.
    s.travelFeed = 3000;
    s.burnFeed = 600;
    return s;
}

// A laser with the firmware's own on-command (Marlin's on the fan output, GRBL's M4) and M5.
PowerRasterSettings powerSettings(Firmware firmware, int lo, int hi, double overscan)
{
    // lo and hi become powerMin and powerMaxSetting. No on-command is set here; the comment above
    // says each firmware supplies its own.
    PowerRasterSettings s;
    s.machine.firmware = firmware;
    s.machine.powerMin = lo;
    s.machine.powerMaxSetting = hi;
    s.machine.laserOffSetting = "M5";
    s.machine.overscan = overscan;
    s.travelFeed = 3000;
    s.burnFeed = 600;
    return s;
}

} // namespace

// Photo preparation and burning: resampling, adjustments, dithering kinds, power and overscan.
class TestPhoto : public QObject
{
    Q_OBJECT

private slots:
    // Each *_data slot supplies the rows for the slot of the same name, and QTest runs that slot
    // once per row.
    void kernelsOnASmallPicture_data();
    void kernelsOnASmallPicture();
    void everyKindKeepsTheToneOfARamp_data();
    void everyKindKeepsTheToneOfARamp();
    void kindNamesRoundTrip();

    void resamplingKeepsTheMeanGrey_data();
    void resamplingKeepsTheMeanGrey();
    void transparentCountsAsWhite();
    void burnResolution_data();
    void burnResolution();

    void adjustments_data();
    void adjustments();

    void powerRowOfThreePixels_data();
    void powerRowOfThreePixels();
    void powerBurnsExactlyTheNonWhitePixels();
    void powerLimitsThatCannotBeBurned();

    void overscanAndBlankRows();
    void scanOffsetShiftsRightToLeftLines();

    void photoBurnedAtTheBeamsResolution_data();
    void photoBurnedAtTheBeamsResolution();
    void photoThatCannotBeBurned_data();
    void photoThatCannotBeBurned();
    void overscanStaysOnTheBed_data();
    void overscanStaysOnTheBed();

private:
    TestWorkFolder folder;
};

void TestPhoto::kernelsOnASmallPicture_data()
{
    QTest::addColumn<Dithering::Kind>("kind");
    QTest::addColumn<QVector<QVector<int>>>("picture");
    QTest::addColumn<QStringList>("expected");
    using K = Dithering::Kind;
    // Three rows of four pixels, all at level 100, so the patterns differ only by kernel and scan
    // order.
    const QVector<QVector<int>> flat(3, QVector<int>(4, 100));
    // Floyd-Steinberg, first row by hand: 100 is black and passes 7/16 of 100 on, 143.75 is
    // white and passes 7/16 of -111.25, 51.3 and then 122.5 are black. The second row runs
    // right to left with the kernel mirrored.
    QTest::newRow("floyd-steinberg") << K::FloydSteinberg << flat << QStringList{"#.##", ".##.", "#.##"};
    QTest::newRow("atkinson") << K::Atkinson << flat << QStringList{"###.", "..##", "##.#"};
    QTest::newRow("jarvis-judice-ninke")
        << K::JarvisJudiceNinke << flat << QStringList{"###.", ".#.#", "#.##"};
    QTest::newRow("stucki") << K::Stucki << flat << QStringList{"##.#", "#.##", ".#.#"};
    QTest::newRow("burkes") << K::Burkes << flat << QStringList{"##.#", ".#.#", "#.##"};
    QTest::newRow("sierra") << K::Sierra << flat << QStringList{"###.", "#..#", "#.##"};
    // 100 lies below the steps of the cells 25..63 of the Bayer matrix.
    QTest::newRow("ordered 8x8") << K::Ordered8x8 << flat << QStringList{".#.#", "#.#.", ".#.#"};
    // With threshold 127, level 127 turns black and 128 white, so the drawing is "#.#." for 127,
    // 128, 0 and 255.
    QTest::newRow("threshold at 127")
        << K::Threshold << QVector<QVector<int>>{{127, 128, 0, 255}} << QStringList{"#.#."};
    const QVector<QVector<int>> mixed{{60, 200, 60, 200}, {128, 128, 128, 128}, {30, 220, 90, 160}};
    QTest::newRow("floyd-steinberg, mixed")
        << K::FloydSteinberg << mixed << QStringList{"#.#.", ".#.#", "#.#."};
    QTest::newRow("atkinson, mixed") << K::Atkinson << mixed << QStringList{"#.#.", "..#.", "#.#."};
    QTest::newRow("sierra, mixed") << K::Sierra << mixed << QStringList{"#.#.", "#..#", "#.#."};
    // A single pixel has no neighbours to take error, so 127 falls on the black side just as with
    // the plain threshold.
    QTest::newRow("1x1 grey") << K::FloydSteinberg << QVector<QVector<int>>{{127}} << QStringList{"#"};
    // The long-standing diffusion keeps its white first columns and grey margins.
    QTest::newRow("error diffusion margins")
        << K::ErrorDiffusion << QVector<QVector<int>>(3, {100, 100, 100}) << QStringList{"..?", "..?", "..?"};
}

void TestPhoto::kernelsOnASmallPicture()
{
    QFETCH(Dithering::Kind, kind);
    QFETCH(QVector<QVector<int>>, picture);
    QFETCH(QStringList, expected);
    GreyPlane plane = planeOf(picture);
    // Threshold 127 is passed explicitly. Any pixel left neither 0 nor 255 shows as '?' in the
    // drawing.
    Dithering::apply(plane, kind, 127);
    QCOMPARE(drawn(plane), expected);
}

void TestPhoto::everyKindKeepsTheToneOfARamp_data()
{
    QTest::addColumn<Dithering::Kind>("kind");
    QTest::addColumn<double>("points");
    for (Dithering::Kind kind : Dithering::kinds()) {
        if (kind == Dithering::Kind::Threshold)
            continue; // black or white by level, it keeps no tone by design
        // Atkinson passes on 6/8 of the error; so does the long-standing diffusion, which
        // also starts every row with two white columns.
        const bool partial = kind == Dithering::Kind::Atkinson || kind == Dithering::Kind::ErrorDiffusion;
        // The tolerance is in percentage points: 10 for the kinds that drop part of the error, 1
        // for the rest.
        QTest::newRow(qPrintable(Dithering::key(kind))) << kind << (partial ? 10.0 : 1.0);
    }
}

void TestPhoto::everyKindKeepsTheToneOfARamp()
{
    QFETCH(Dithering::Kind, kind);
    QFETCH(double, points);
    // Eight bands across a ramp from black to white, tall enough for the error to settle.
    const int bands = 8, bandWidth = 64, height = 128;
    // 512 x 128 pixels. x*255/511 in integer division spans 0 at x 0 to 255 at x 511.
    GreyPlane plane(bands * bandWidth, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < plane.width; ++x)
            plane.row(y)[x] = std::uint8_t(x * 255 / (plane.width - 1));
    // Copied before dithering because apply changes the plane in place.
    const GreyPlane ramp = plane;
    Dithering::apply(plane, kind);
    for (int band = 0; band < bands; ++band) {
        double darkness = 0, black = 0;
        for (int y = 0; y < height; ++y) {
            // Band 0 covers x 0..63, levels 0..31. Its mean darkness is about 0.94, so about 94 %
            // of its pixels must come out black.
            for (int x = band * bandWidth; x < (band + 1) * bandWidth; ++x) {
                darkness += 1.0 - ramp.row(y)[x] / 255.0;
                black += plane.row(y)[x] == 0 ? 1 : 0;
            }
        }
        const double n = double(bandWidth) * height;
        // Compares the share of black pixels with the mean darkness of the untouched ramp, times
        // 100, so 0.5 % black against 0.48 darkness is 2 points off.
        const double off = 100.0 * std::abs(black / n - darkness / n);
        QVERIFY2(off <= points, qPrintable(QString("band %1: %2 points off").arg(band).arg(off)));
    }
}

void TestPhoto::kindNamesRoundTrip()
{
    QStringList labels;
    for (Dithering::Kind kind : Dithering::kinds()) {
        // Starts at Threshold so the comparison below also catches a fromKey that returns true
        // without writing.
        Dithering::Kind back = Dithering::Kind::Threshold;
        QVERIFY(Dithering::fromKey(Dithering::key(kind), &back));
        QCOMPARE(back, kind);
        labels << Dithering::label(kind);
    }
    // kinds() must list them in this order, since labels are collected in kinds() order.
    QCOMPARE(labels, (QStringList{"Threshold", "Error diffusion", "Floyd-Steinberg", "Atkinson",
                                  "Jarvis-Judice-Ninke", "Stucki", "Burkes", "Sierra", "Ordered 8x8"}));
    // Only the return value is checked; unused may be left unwritten on failure.
    Dithering::Kind unused;
    QVERIFY(!Dithering::fromKey("riemersma", &unused));
}

void TestPhoto::resamplingKeepsTheMeanGrey_data()
{
    // Sizes cover fractional reduction, reduction to one pixel, enlargement, a single row, a 1 x 1
    // source and no change.
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");
    QTest::newRow("reduce by a fraction") << QSize(601, 403) << QSize(100, 67);
    QTest::newRow("reduce to one pixel") << QSize(37, 21) << QSize(1, 1);
    QTest::newRow("enlarge") << QSize(7, 5) << QSize(30, 21);
    QTest::newRow("one row") << QSize(50, 1) << QSize(20, 3);
    QTest::newRow("1x1") << QSize(1, 1) << QSize(4, 4);
    QTest::newRow("same size") << QSize(33, 17) << QSize(33, 17);
}

void TestPhoto::resamplingKeepsTheMeanGrey()
{
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    QImage picture(from, QImage::Format_RGB32);
    for (int y = 0; y < from.height(); ++y)
        for (int x = 0; x < from.width(); ++x) {
            // A deterministic, uneven grey pattern, wrapped into 0..255, so the mean is not a
            // trivial constant.
            const int g = (x * 37 + y * 91 + (x * y) % 13) % 256;
            picture.setPixel(x, y, qRgb(g, g, g));
        }
    const GreyPlane source = GreyPlane::fromPicture(picture);
    const GreyPlane out = AreaResampler::resampled(picture, to);
    QCOMPARE(QSize(out.width, out.height), to);
    // Each new pixel is rounded once: the mean moves by at most half a level.
    QVERIFY2(std::abs(mean(out) - mean(source)) <= 0.5,
             qPrintable(QString("%1 against %2").arg(mean(out)).arg(mean(source))));
    // At equal size the resampler must reproduce the source exactly.
    if (from == to)
        QCOMPARE(out.pixels, source.pixels);
    // Two halves of black and white reduce to their exact mean at the seam.
    const GreyPlane halves = AreaResampler::resampled(planeOf({{0, 0, 255, 255}}), QSize(2, 1));
    QCOMPARE(int(halves.row(0)[0]), 0);
    QCOMPARE(int(halves.row(0)[1]), 255);
}

void TestPhoto::transparentCountsAsWhite()
{
    for (QImage::Format format : {QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied}) {
        QImage picture(2, 1, format);
        picture.setPixelColor(0, 0, QColor(0, 0, 0, 0));
        // Half-transparent black over white is about 255 * (1 - 128/255) = 127, and fully
        // transparent is pure white.
        picture.setPixelColor(1, 0, QColor(0, 0, 0, 128));
        const GreyPlane plane = GreyPlane::fromPicture(picture);
        QCOMPARE(int(plane.row(0)[0]), 255);
        QVERIFY(qAbs(int(plane.row(0)[1]) - 127) <= 1);
        // Reducing both pixels to one averages 255 and 127 to 191.
        QCOMPARE(int(AreaResampler::resampled(picture, QSize(1, 1)).row(0)[0]), 191);

        // A transparent black square is white to the threshold, the raster body and the tracer
        // alike; the same square opaque is dark to all three.
        for (const int alpha : {0, 255}) {
            QImage square(8, 8, format);
            square.fill(QColor(0, 0, 0, alpha));
            const bool dark = alpha == 255;
            // The thresholded picture holds opaque black or opaque white, so the alpha is gone
            // before later stages.
            QCOMPARE(RasterImage::thresholded(square, 127).pixel(4, 4), dark ? 0xFF000000u : 0xFFFFFFFFu);
            const RasterGcodeWriter writer(runSettings(0), RasterGcodeWriter::Templates());
            GcodeBurnReader reader;
            reader.run(written([&](QIODevice* out) { return writer.write(square, 1.0, 10, 10, out); }), "M3",
                       "M5");
            // An 8-row square burns one segment per row when dark and none when transparent.
            QCOMPARE(reader.burned.size(), dark ? 8 : 0);
            QxPotrace tracer;
            tracer.trace(square);
            // The opaque square traces to one polygon; the transparent one to none.
            QCOMPARE(tracer.polygons().size(), dark ? 1 : 0);
        }
    }
}

void TestPhoto::burnResolution_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<double>("widthMm");
    QTest::addColumn<double>("linesPerMm");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("notice");
    QTest::addColumn<QString>("error");
    const double nan = std::nan("");
    // 100 mm at 10 lines/mm gives 1000 pixels wide, and 3648 * 1000 / 5472 = 666.7 rounds to 667
    // high.
    QTest::newRow("20 MP at 100 mm") << QSize(5472, 3648) << 100.0 << 10.0 << QSize(1000, 667) << false << "";
    // 10 mm at 250 lines/mm would be 2500 pixels. The expected 1000 wide with a notice matches 100
    // lines/mm.
    QTest::newRow("capped at 100") << QSize(300, 200) << 10.0 << 250.0 << QSize(1000, 667) << true << "";
    QTest::newRow("zero lines") << QSize(300, 200) << 10.0 << 0.0 << QSize() << false << "above 0";
    QTest::newRow("negative lines") << QSize(300, 200) << 10.0 << -3.0 << QSize() << false << "above 0";
    QTest::newRow("lines not a number") << QSize(300, 200) << 10.0 << nan << QSize() << false << "above 0";
    // 0.04 mm at 10 lines/mm is 0.4 of a pixel, which gives no whole pixel.
    QTest::newRow("zero pixels wide")
        << QSize(300, 200) << 0.04 << 10.0 << QSize() << false << "make it wider";
    QTest::newRow("zero width") << QSize(300, 200) << 0.0 << 10.0 << QSize() << false << "above 0 mm";
    QTest::newRow("too large") << QSize(300, 200) << 1e9 << 10.0 << QSize() << false << "too large";
    // 3000 x 1 scaled to 100 wide would be 0.03 pixels high; at least one line is kept.
    QTest::newRow("one row keeps a line") << QSize(3000, 1) << 10.0 << 10.0 << QSize(100, 1) << false << "";
    QTest::newRow("1x1") << QSize(1, 1) << 2.0 << 10.0 << QSize(20, 20) << false << "";
    QTest::newRow("empty picture") << QSize(0, 0) << 10.0 << 10.0 << QSize() << false << "empty";
}

void TestPhoto::burnResolution()
{
    QFETCH(QSize, picture);
    QFETCH(double, widthMm);
    QFETCH(double, linesPerMm);
    QFETCH(QSize, size);
    QFETCH(bool, notice);
    QFETCH(QString, error);
    const BurnResolution r = BurnResolution::forJob(picture, widthMm, linesPerMm);
    QCOMPARE(r.size, size);
    QCOMPARE(!r.notice.isEmpty(), notice);
    if (error.isEmpty())
        QVERIFY2(r.ok(), qPrintable(r.error));
    else
        QVERIFY2(r.error.contains(error), qPrintable(r.error));
    // Scale must stay finite for every row, including zero width and the error cases.
    QVERIFY(std::isfinite(r.scale(widthMm)));
}

void TestPhoto::adjustments_data()
{
    QTest::addColumn<int>("brightness");
    QTest::addColumn<int>("contrast");
    QTest::addColumn<double>("gamma");
    QTest::addColumn<bool>("invert");
    // Each row lists what inputs 0, 64, 128, 192 and 255 become after apply.
    QTest::addColumn<QVector<int>>("levels"); // what 0, 64, 128, 192 and 255 become
    QTest::addColumn<bool>("withinLimits");
    QTest::newRow("defaults change nothing")
        << 0 << 0 << 1.0 << false << QVector<int>{0, 64, 128, 192, 255} << true;
    QTest::newRow("invert") << 0 << 0 << 1.0 << true << QVector<int>{255, 191, 127, 63, 0} << true;
    QTest::newRow("full brightness") << 100 << 0 << 1.0 << false << QVector<int>{255, 255, 255, 255, 255}
                                     << true;
    QTest::newRow("no brightness") << -100 << 0 << 1.0 << false << QVector<int>{0, 0, 0, 0, 0} << true;
    QTest::newRow("full contrast") << 0 << 100 << 1.0 << false << QVector<int>{0, 0, 144, 255, 255} << true;
    QTest::newRow("least contrast") << 0 << -100 << 1.0 << false << QVector<int>{124, 126, 128, 130, 131}
                                    << true;
    // Gamma 2 maps 64 to 255 * (64/255)^(1/2), about 127.7, shown as 128.
    QTest::newRow("gamma 2 lightens")
        << 0 << 0 << 2.0 << false << QVector<int>{0, 128, 181, 221, 255} << true;
    QTest::newRow("beyond the limits")
        << 400 << -400 << 50.0 << false << QVector<int>{255, 255, 255, 255, 255} << false;
    // Read as gamma 0.2: 128 becomes 255 * (128/255)^5, about 8, and 192 about 62.
    QTest::newRow("gamma 0") << 0 << 0 << 0.0 << false << QVector<int>{0, 0, 8, 62, 255} << false; // as 0.2
    // A non-number gamma is reported as a problem, yet apply leaves every level unchanged.
    QTest::newRow("gamma not a number")
        << 0 << 0 << std::nan("") << false << QVector<int>{0, 64, 128, 192, 255} << false;
}

void TestPhoto::adjustments()
{
    QFETCH(int, brightness);
    QFETCH(int, contrast);
    QFETCH(double, gamma);
    QFETCH(bool, invert);
    QFETCH(QVector<int>, levels);
    QFETCH(bool, withinLimits);
    // Aggregate order: brightness, contrast, gamma, invert. Rows outside the limits are still
    // applied and their levels checked.
    const PictureAdjustments a{brightness, contrast, gamma, invert};
    QCOMPARE(a.problem().isEmpty(), withinLimits);
    GreyPlane plane = planeOf({{0, 64, 128, 192, 255}});
    a.apply(plane);
    QVector<int> got;
    for (std::uint8_t p : plane.pixels)
        got << p;
    QCOMPARE(got, levels);
}

void TestPhoto::powerRowOfThreePixels_data()
{
    QTest::addColumn<int>("firmware");
    QTest::addColumn<int>("powerMin");
    QTest::addColumn<int>("powerMax");
    QTest::addColumn<double>("overscan");
    QTest::addColumn<double>("originX");
    QTest::addColumn<QVector<int>>("row");
    QTest::addColumn<QByteArray>("expected");
    const int marlin = int(Firmware::Marlin);
    const int grbl = int(Firmware::Grbl);
    // Every expected output starts with this line, and a row that burns nothing writes only this.
    const QByteArray head = "G0 Z0 F3000\n";
    // Scale 1. Black is 255 at Marlin's defaults, mid grey 128 is 127/255 dark. Marlin's laser
    // hangs on the fan output by default, so M107 follows the M5.
    QTest::newRow("Marlin, equal power merged")
        << marlin << 0 << 255 << 0.0 << 0.0 << QVector<int>{0, 0, 128}
        << head + "G0 X0 Y0 F3000\nM3 S0\nG1 X2 F600 S255\nG1 X3 S127\nM5\nM107\n";
    // Overscan 2 at origin X10: travel to X8, unpowered lead-in to X10. The two 128 pixels merge
    // into one move at 127/255 * 1000 = 498, then a 2 mm lead-out to X14 after X12.
    QTest::newRow("GRBL: one M4, power on the moves, white end not travelled")
        << grbl << 0 << 1000 << 2.0 << 10.0 << QVector<int>{128, 128, 255}
        << head + "M4 S0\nG0 X8 Y0 F3000\nG1 X10 F600 S0\nG1 X12 S498\nG1 X14 S0\nM5\n";
    // At origin 0 the lead-in would reach X-2, so none is written and burning starts at X0.
    QTest::newRow("GRBL at the bed's edge: no lead-in")
        << grbl << 0 << 1000 << 2.0 << 0.0 << QVector<int>{128, 128, 255}
        << head + "M4 S0\nG0 X0 Y0 F3000\nG1 X2 F600 S498\nG1 X4 S0\nM5\n";
    // With power 100..200, black gives 200 and the inner white gives S0. Level 254 gives 100 plus
    // 1/255 of 100, written as 100. The leading white pixel is skipped: travel goes straight to
    // X1.
    QTest::newRow("white gap inside a line is dark, white start not travelled")
        << marlin << 100 << 200 << 0.0 << 0.0 << QVector<int>{255, 0, 255, 254}
        << head + "G0 X1 Y0 F3000\nM3 S0\nG1 X2 F600 S200\nG1 X3 S0\nG1 X4 S100\nM5\nM107\n";
    QTest::newRow("all white writes no line")
        << grbl << 0 << 1000 << 2.0 << 0.0 << QVector<int>{255, 255, 255} << head;
}

void TestPhoto::powerRowOfThreePixels()
{
    QFETCH(int, firmware);
    QFETCH(int, powerMin);
    QFETCH(int, powerMax);
    QFETCH(double, overscan);
    QFETCH(double, originX);
    QFETCH(QVector<int>, row);
    QFETCH(QByteArray, expected);
    const PowerRasterWriter writer(
        powerSettings(Firmware(firmware), powerMin, powerMax, overscan));
    const GreyPlane plane = planeOf({row});
    // The arguments after the plane are scale 1 mm per pixel, the origin X from the row, and
    // origin Y 0.
    QCOMPARE(written([&](QIODevice* out) { return writer.write(plane, 1.0, originX, 0, out); }), expected);
}

void TestPhoto::powerBurnsExactlyTheNonWhitePixels()
{
    // Four rows: two with grey, a blank one between, read back as a machine runs them.
    const GreyPlane plane =
        planeOf({{255, 0, 0, 255}, {255, 255, 255, 255}, {64, 255, 128, 255}, {0, 0, 0, 0}});
    PowerRasterSettings settings = powerSettings(Firmware::Grbl, 0, 1000, 1.5);
    const PowerRasterWriter writer(settings);
    const QByteArray body = written([&](QIODevice* out) { return writer.write(plane, 0.5, 10, 20, out); });
    GcodeBurnReader reader;
    reader.run(body, "M4", "M5");
    // The laser must be off after the last command.
    QVERIFY(!reader.laserOnAtEnd);
    QList<QPair<QLineF, int>> burns;
    for (int i = 0; i < reader.burned.size(); ++i)
        burns << qMakePair(reader.burned[i], reader.burnedPower[i]);
    const QList<QPair<QLineF, int>> expected{
        {QLineF(10, 20, 12, 20), 1000},      // bottom row, left to right, one move
        {QLineF(11.5, 20.5, 11, 20.5), 498}, // second row from the bottom runs right to left
        {QLineF(10.5, 20.5, 10, 20.5), 749},
        {QLineF(11.5, 21.5, 10.5, 21.5), 1000}, // the top row, after the blank one (y 2)
    };
    QCOMPARE(burns, expected);
    // Blank rows are not travelled: no move has Y 21 (the third row from the bottom).
    QVERIFY(!body.contains("Y21\n") && !body.contains("Y21 "));
}

void TestPhoto::powerLimitsThatCannotBeBurned()
{
    // Lowest power 300 above highest 200 must be rejected before anything is written.
    PowerRasterSettings s = powerSettings(Firmware::Marlin, 300, 200, 0);
    QVERIFY(s.problem().contains("above the highest"));
    s.machine.powerMin = -1;
    QVERIFY(s.problem().contains("negative"));
    s.machine.powerMin = 0;
    s.machine.powerMaxSetting = 0;
    // Equal limits of 0 are accepted even though nothing can burn.
    QVERIFY(s.problem().isEmpty());
    // Power 0 everywhere burns nothing and travels nowhere.
    const PowerRasterWriter writer(s);
    QCOMPARE(written([&](QIODevice* out) {
                 return writer.write(planeOf({{0, 128}}), 1, 0, 0, out);
             }),
             QByteArray("G0 Z0 F3000\n"));
}

void TestPhoto::overscanAndBlankRows()
{
    // Rows from the bottom: y 0 "#.#." left to right, y 1 blank, y 2 "..#." left to right.
    const QImage picture = planeOf({{255, 255, 0, 255}, {255, 255, 255, 255}, {0, 255, 0, 255}}).toPicture();
    const RasterGcodeWriter writer(runSettings(2.0), RasterGcodeWriter::Templates());
    const QByteArray body = written([&](QIODevice* out) { return writer.write(picture, 1.0, 10, 0, out); });
    // Overscan 2 at X10: travel to X8, lead-in at burn feed to X10, then M3/M5 around each dark
    // pixel. A lead-out runs to two past the last dark pixel. Row y 2 starts its travel two before
    // its first dark pixel, and the blank row y 1 is never visited.
    QCOMPARE(body, QByteArray("G0 Z0 F3000\n"
                              "G0 X8 Y0 \nG1 F600 \n"
                              "G1 X10 Y0 \nM3\nG1 X11 Y0 \nM5\n"
                              "G1 X12 Y0 \nM3\nG1 X13 Y0 \nM5\n"
                              "G1 X15 Y0 \nG0 F3000 \n"
                              "G0 X10 Y2 \nG1 F600 \n"
                              "G1 X12 Y2 \nM3\nG1 X13 Y2 \nM5\n"
                              "G1 X15 Y2 \nG0 F3000 \n"));
    // The burned area is the same as without overscan.
    const RasterGcodeWriter plain(runSettings(0), RasterGcodeWriter::Templates());
    GcodeBurnReader withOverscan, without;
    withOverscan.run(body, "M3", "M5");
    without.run(written([&](QIODevice* out) { return plain.write(picture, 1.0, 10, 0, out); }), "M3", "M5");
    // Overscan adds only unpowered moves, so the burned segments must match the plain run exactly.
    QCOMPARE(withOverscan.burned, without.burned);
    QVERIFY(!withOverscan.laserOnAtEnd);
}

void TestPhoto::scanOffsetShiftsRightToLeftLines()
{
    // Two rows of one dark pixel: the upper one (y 1) runs right to left.
    const QImage picture = planeOf({{0, 255}, {0, 255}}).toPicture();
    for (double overscan : {0.0, 1.0}) {
        const RasterGcodeWriter writer(runSettings(overscan, 0.25), RasterGcodeWriter::Templates());
        GcodeBurnReader reader;
        reader.run(written([&](QIODevice* out) { return writer.write(picture, 1.0, 0, 0, out); }), "M3",
                   "M5");
        // The left-to-right row burns 0..1 unshifted. The right-to-left row burns 1.25 to 0.25,
        // moved by the 0.25 scan offset, with or without overscan.
        QCOMPARE(reader.burned, (QList<QLineF>{QLineF(0, 0, 1, 0), QLineF(1.25, 1, 0.25, 1)}));
    }
}

void TestPhoto::photoBurnedAtTheBeamsResolution_data()
{
    QTest::addColumn<bool>("power");
    QTest::newRow("dithered") << false;
    QTest::newRow("power") << true;
}

void TestPhoto::photoBurnedAtTheBeamsResolution()
{
    QFETCH(bool, power);
    // 400 x 200 pixels, black left half, half-transparent black right half (light grey over
    // white), burned 4 mm wide at 5 lines/mm: 20 x 10 pixels of 0.2 mm.
    QImage photo(400, 200, QImage::Format_ARGB32);
    // Alpha 64 black over white reads as 255 * (1 - 64/255) = 191. The left 200 columns are then
    // made opaque black.
    photo.fill(QColor(0, 0, 0, 64));
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            photo.setPixel(x, y, 0xFF000000);
    PhotoBurnSettings settings;
    settings.style = power ? PhotoBurnSettings::Style::Power : PhotoBurnSettings::Style::Dithered;
    settings.kind = Dithering::Kind::Threshold;
    settings.linesPerMm = 5;
    // The M3/M5 switching from runSettings is what the reader below looks for.
    settings.machine = runSettings(1.0).machine;
    settings.travelFeed = 3000;
    settings.burnFeed = 600;
    const PhotoBurn::Outcome outcome =
        PhotoBurn::writeBody(photo, 4.0, QPointF(10, 20), settings, "body.gcode");
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    QCOMPARE(outcome.burned, QSize(20, 10));
    QFile file("body.gcode");
    QVERIFY(file.open(QIODevice::ReadOnly));
    GcodeBurnReader reader;
    reader.run(file.readAll(), "M3", "M5");
    QVERIFY(!reader.laserOnAtEnd);
    // One line every 0.2 mm; the black half burns at full power, the light half (grey 191)
    // at a quarter, or not at all when thresholded.
    QCOMPARE(reader.burned.size(), power ? 20 : 10);
    QSet<double> rows;
    for (int i = 0; i < reader.burned.size(); ++i) {
        const QLineF line = reader.burned[i];
        rows << line.y1();
        const bool black = qMin(line.x1(), line.x2()) < 11.99;
        // Ten pixels of 0.2 mm: the black half spans X10..12 and the grey half X12..14.
        QCOMPARE(qMin(line.x1(), line.x2()), black ? 10.0 : 12.0);
        QCOMPARE(qMax(line.x1(), line.x2()), black ? 12.0 : 14.0);
        if (power)
            QCOMPARE(reader.burnedPower[i], black ? 255 : 64);
    }
    // Ten distinct Y values: one per pixel row.
    QCOMPARE(rows.size(), 10);
}

void TestPhoto::photoThatCannotBeBurned_data()
{
    QTest::addColumn<double>("widthMm");
    QTest::addColumn<double>("linesPerMm");
    QTest::addColumn<int>("powerMin");
    QTest::addColumn<int>("brightness");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("error");
    // 0.01 mm at 10 lines/mm is a tenth of a pixel.
    QTest::newRow("resamples to 0 pixels") << 0.01 << 10.0 << 0 << 0 << "b.gcode"
                                           << "less than one pixel";
    QTest::newRow("lines per mm 0") << 10.0 << 0.0 << 0 << 0 << "b.gcode"
                                    << "Lines per mm";
    QTest::newRow("lowest power above highest") << 10.0 << 10.0 << 300 << 0 << "b.gcode"
                                                << "(300) is above";
    QTest::newRow("brightness beyond its limit") << 10.0 << 10.0 << 0 << 101 << "b.gcode"
                                                 << "Brightness";
    QTest::newRow("unwritable file") << 10.0 << 10.0 << 0 << 0 << "no/such/b.gcode"
                                     << "no/such/b.gcode";
}

void TestPhoto::photoThatCannotBeBurned()
{
    QFETCH(double, widthMm);
    QFETCH(double, linesPerMm);
    QFETCH(int, powerMin);
    QFETCH(int, brightness);
    QFETCH(QString, file);
    QFETCH(QString, error);
    PhotoBurnSettings settings;
    settings.style = PhotoBurnSettings::Style::Power;
    settings.linesPerMm = linesPerMm;
    settings.machine.powerMin = powerMin;
    settings.adjustments.brightness = brightness;
    QImage photo(3, 1, QImage::Format_RGB32);
    photo.fill(Qt::black);
    // Removed first, so the check at the end shows a refused job leaves no file behind.
    QFile::remove("b.gcode");
    const PhotoBurn::Outcome outcome = PhotoBurn::writeBody(photo, widthMm, QPointF(), settings, file);
    QVERIFY2(outcome.error.contains(error), qPrintable(outcome.error));
    QVERIFY(!QFile::exists("b.gcode"));
}

void TestPhoto::overscanStaysOnTheBed_data()
{
    QTest::addColumn<int>("firmware");
    QTest::addColumn<bool>("power");
    QTest::addColumn<QPointF>("origin");
    // Each firmware and style is burned at the bed's corner and at X96. There the 4 mm picture
    // ends exactly on the 100 mm edge.
    for (const int firmware : {int(Firmware::Marlin), int(Firmware::Grbl)}) {
        const char* name = firmware == int(Firmware::Grbl) ? "GRBL" : "Marlin";
        for (const bool power : {false, true}) {
            const char* style = power ? "power" : "dithered";
            // Where Open puts an item, and against the far edge of a 100 mm bed.
            QTest::addRow("%s %s, bed's corner", name, style) << firmware << power << QPointF(0, 0);
            QTest::addRow("%s %s, far edge", name, style) << firmware << power << QPointF(96, 0);
        }
    }
}

// A picture black to its edges burned with 2 mm of overscan where the bed ends: the lead-ins and
// lead-outs stop at the edge, and the notice says by how much they were shortened.
void TestPhoto::overscanStaysOnTheBed()
{
    QFETCH(int, firmware);
    QFETCH(bool, power);
    QFETCH(QPointF, origin);
    QImage photo(40, 20, QImage::Format_RGB32);
    photo.fill(Qt::black);
    PhotoBurnSettings settings;
    settings.style = power ? PhotoBurnSettings::Style::Power : PhotoBurnSettings::Style::Dithered;
    settings.kind = Dithering::Kind::Threshold;
    // Overscan is 2 mm with power 0..255 for the chosen firmware. The bed width is what limits the
    // lead-ins and lead-outs.
    settings.machine = powerSettings(Firmware(firmware), 0, 255, 2.0).machine;
    settings.machine.bedWidth = 100;
    settings.travelFeed = 3000;
    settings.burnFeed = 600;
    const PhotoBurn::Outcome outcome = PhotoBurn::writeBody(photo, 4.0, origin, settings, "edge.gcode");
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    QVERIFY2(outcome.notice.contains("shortened by up to 2 mm"), qPrintable(outcome.notice));
    // Captures every X coordinate in the file, including negative ones, to find the extent of all
    // moves.
    static const QRegularExpression x("\\bX(-?[0-9.]+)");
    double lowest = 1e9, highest = -1e9;
    for (auto m = x.globalMatch(QString::fromLatin1(folder.read("edge.gcode"))); m.hasNext();) {
        const double v = m.next().captured(1).toDouble();
        lowest = qMin(lowest, v);
        highest = qMax(highest, v);
    }
    // The side away from the edge keeps its 2 mm.
    QCOMPARE(lowest, qMax(0.0, origin.x() - 2));
    QCOMPARE(highest, qMin(100.0, origin.x() + 4 + 2));
}

// Runs the suite with a QCoreApplication, no GUI. The moc include is required because TestPhoto is
// declared with Q_OBJECT in this file.
QTEST_GUILESS_MAIN(TestPhoto)
#include "tst_photo.moc"
