/*
 * Checks the raster exporter Bitmap2Gcode byte by byte. Pictures drawn as text become QImages, and
 * exportBody runs ExportBlackPix into local.gcode and reads the file back. Expected bodies are a
 * fixed head line plus one open/close pair of fragments for each run of dark pixels. Before every
 * test, init deletes the config file and stores one machine profile, so laser commands, speeds and
 * overscan start from the same values. Other tests replay the output through GcodeBurnReader,
 * convert pictures between formats, catch refusal prompts with RecordingPrompts and check how
 * numbers are written.
 */
#include "Bitmap2Gcode.h"
#include "CommaLocale.h"
#include "GcodeBurnReader.h"
#include "IniSettings.h"
#include "RasterImage.h"
#include "RecordingPrompts.h"
#include "TestWorkFolder.h"

#include <QRandomGenerator>
#include <QSettings>
#include <QtTest>

namespace {

// Pictures drawn as text: '#' is a dark pixel, '.' a light one; the first line is the top row.
QImage picture(const QStringList& rows)
{
    // Width comes from the first row; an empty list gives a 0 x 0 picture, which the "null
    // picture" row expects to produce only the head line.
    QImage image(rows.isEmpty() ? 0 : rows[0].size(), rows.size(), QImage::Format_RGB32);
    for (int y = 0; y < rows.size(); ++y)
        for (int x = 0; x < rows[y].size(); ++x)
            image.setPixel(x, y, rows[y][x] == '#' ? 0xFF202020 : 0xFFF0F0F0);
    return image;
}

// The bodies show these speeds sixty times larger: crue_speed 10 becomes F600 on burning moves,
// and travel_speed 50 becomes F3000 on travels and on the head line.
void storeMachineSettings()
{
    IniSettings::setConfig("laser_on", "M3");
    IniSettings::setConfig("laser_off", "M5");
    IniSettings::setConfig("crue_speed", "10");
    IniSettings::setConfig("travel_speed", "50");
    IniSettings::setConfig("cnc_feed_z", "0");
    // The run-by-run body these tests describe is the one without overscan.
    IniSettings::setConfig("overscan", "0");
}

// The exporter writes to local.gcode in the working directory, and "<missing>" comes back when
// that file cannot be opened. A file left by an earlier call would still be read, so the refusal
// tests delete it before comparing.
QByteArray exportBody(const QImage& image, double scale, double originX = 0, double originY = 0)
{
    Bitmap2Gcode generator;
    generator.originX = originX;
    generator.originY = originY;
    generator.ExportBlackPix(image, "local.gcode", scale);
    QFile f("local.gcode");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Starts one run: travel to the run's first edge, switch on, set the burning feed, then a
// zero-length burn to that same point. The two spaces before the last line end are part of the
// expected text, and QString::arg writes 10.0 as plain 10.
QByteArray open(double x, double y)
{
    return QStringLiteral("G0 X%1 Y%2 \nM3\nG1 F600 \nG1 X%1 Y%2  \n").arg(x).arg(y).toLatin1();
}

// Ends one run: burn to the far edge, switch off, set the travel feed, then travel to that same
// point.
QByteArray close(double x, double y)
{
    return QStringLiteral("G1 X%1 Y%2 \nM5\nG0 F3000 \nG0 X%1 Y%2 \n").arg(x).arg(y).toLatin1();
}

} // namespace

// The raster body: runs of dark pixels as burning moves.
class TestRasterGcode : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test, so a setting changed by one test (firmware, cnc_feed_z, a refused
    // value) never reaches the next.
    void init()
    {
        QFile::remove(IniSettings::configFile);
        storeMachineSettings();
    }
    void oneRowExample();
    void runs_data();
    void runs();
    void burnedSegmentsCoverExactlyTheDarkPixels_data();
    void burnedSegmentsCoverExactlyTheDarkPixels();
    void everyPictureFormatGivesTheSameBody_data();
    void everyPictureFormatGivesTheSameBody();
    void missingCommandsTakeTheFirmwareDefaults();
    void settingsThatCannotBeUsedAreRefused_data();
    void settingsThatCannotBeUsedAreRefused();
    void outputThatCannotBeCreated();
    void numbersHaveNoExponent();
    void numbersIgnoreTheLocale();
    void overscanIsTwoMillimetresUnlessSet();

private:
    TestWorkFolder folder;
};

void TestRasterGcode::oneRowExample()
{
    // At scale 0.5 and origin (10, 20), the two dark pixels span 2 × 0.5 = 1, so the run goes from
    // X10 to X11. The single row is the bottom row, at Y20.
    const QByteArray body = exportBody(picture({"##."}), 0.5, 10, 20);
    QCOMPARE(body, QByteArray("G0 Z0 F3000\n"
                              "G0 X10 Y20 \n"
                              "M3\n"
                              "G1 F600 \n"
                              "G1 X10 Y20  \n"
                              "G1 X11 Y20 \n"
                              "M5\n"
                              "G0 F3000 \n"
                              "G0 X11 Y20 \n"));
}

void TestRasterGcode::runs_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QByteArray>("expected");
    // G0 Z0 comes from cnc_feed_z 0 and F3000 from travel_speed 50; every body starts with this
    // line, even when nothing is burned.
    const QByteArray head = "G0 Z0 F3000\n";
    // Scale 1, origin 0: X is the pixel edge, Y the row counted from the bottom.
    QTest::newRow("all white") << QStringList{"....", "...."} << head;
    QTest::newRow("null picture") << QStringList{} << head;
    QTest::newRow("first pixel of even row") << QStringList{"#..."} << head + open(0, 0) + close(1, 0);
    QTest::newRow("run open at row end, left to right")
        << QStringList{"..##"} << head + open(2, 0) + close(4, 0);
    QTest::newRow("whole row dark") << QStringList{"###"} << head + open(0, 0) + close(3, 0);
    // The bottom row (y 0) runs left to right, the row above it (y 1) right to left.
    QTest::newRow("odd row burns right to left")
        << QStringList{".##.", "...."} << head + open(3, 1) + close(1, 1);
    QTest::newRow("run open at row end, right to left")
        << QStringList{"##..", "...."} << head + open(2, 1) + close(0, 1);
    // The bottom row "...#" burns pixel 3 left to right. The top row "#..#" is scanned right to
    // left, so pixel 3 (4 to 3) comes before pixel 0 (1 to 0), and pixel 3, dark in both rows,
    // stays two separate runs.
    QTest::newRow("runs never join rows")
        << QStringList{"#..#", "...#"}
        << head + open(3, 0) + close(4, 0) + open(4, 1) + close(3, 1) + open(1, 1) + close(0, 1);
    // With three rows the top one is y 2, an even row, so it runs left to right and its run, still
    // open at the right edge, is closed at X4.
    QTest::newRow("last row still open")
        << QStringList{"..##", "....", "...."} << head + open(2, 2) + close(4, 2);
    QTest::newRow("1x1 dark") << QStringList{"#"} << head + open(0, 0) + close(1, 0);
}

void TestRasterGcode::runs()
{
    QFETCH(QStringList, rows);
    QFETCH(QByteArray, expected);
    QCOMPARE(exportBody(picture(rows), 1.0), expected);
}

void TestRasterGcode::burnedSegmentsCoverExactlyTheDarkPixels_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<double>("scale");
    QTest::newRow("letters") << picture({"#..#.###.", "#..#..#..", "####..#..", "#..#..#..", "#..#.###."})
                             << 1.0;
    QImage noise(37, 23, QImage::Format_RGB32);
    // A fixed seed makes the noise, and so the check, the same on every run.
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random.bounded(2) ? 0xFF000000 : 0xFFFFFFFF);
    QTest::newRow("noise") << noise << 0.25;
    QImage gradient(64, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x)
            gradient.setPixel(x, y, qRgb(x * 4, x * 4, x * 4));
    // Error diffusion can leave grey values in its margin columns and rows, which is why the check
    // below classifies pixels by grey level rather than by exact colour.
    QTest::newRow("dithered gradient") << RasterImage::errorDiffused(gradient) << 0.5;
}

void TestRasterGcode::burnedSegmentsCoverExactlyTheDarkPixels()
{
    QFETCH(QImage, image);
    QFETCH(double, scale);
    // A fractional origin keeps any offset in the mapping visible. With scale 0.25, a segment from
    // X12.5 to X13 maps back to cells 0 and 1 of its row.
    const double originX = 12.5, originY = 3;
    GcodeBurnReader reader;
    reader.run(exportBody(image, scale, originX, originY), "M3", "M5");
    // The last switch in the body must be the off command.
    QVERIFY(!reader.laserOnAtEnd);

    // Paint the burned segments back onto a grid of pixel cells, row by row.
    const int w = image.width(), h = image.height();
    QVector<int> coverage(w * h, 0);
    for (const QLineF& segment : reader.burned) {
        QCOMPARE(segment.y1(), segment.y2()); // burns are horizontal
        const int row = qRound((segment.y1() - originY) / scale);
        const double from = (qMin(segment.x1(), segment.x2()) - originX) / scale;
        const double to = (qMax(segment.x1(), segment.x2()) - originX) / scale;
        // Every cell a segment spans gets one count, so two segments over one pixel show as 2 and
        // a gap shows as 0.
        for (int x = qRound(from); x < qRound(to); ++x)
            coverage[row * w + x] += 1;
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Coverage rows count from the bottom, so coverage row y is compared with picture row
            // h - 1 - y.
            const bool dark = RasterImage::grayLevel(image.pixel(x, h - 1 - y)) < 128;
            QVERIFY2(coverage[y * w + x] == (dark ? 1 : 0), qPrintable(QString("pixel %1,%2").arg(x).arg(y)));
        }
    }
}

void TestRasterGcode::everyPictureFormatGivesTheSameBody_data()
{
    QTest::addColumn<int>("format");
    for (QImage::Format f :
         {QImage::Format_Mono, QImage::Format_MonoLSB, QImage::Format_Indexed8, QImage::Format_Grayscale8,
          QImage::Format_RGB888, QImage::Format_RGB16, QImage::Format_RGBA8888,
          QImage::Format_ARGB32_Premultiplied, QImage::Format_BGR30})
        QTest::newRow(qPrintable(QString::number(int(f)))) << int(f);
}

void TestRasterGcode::everyPictureFormatGivesTheSameBody()
{
    QFETCH(int, format);
    QImage reference = picture({"#.##.", ".#..#", "##.#."});
    // Pure black and white survive every conversion unchanged.
    for (int y = 0; y < reference.height(); ++y)
        for (int x = 0; x < reference.width(); ++x)
            reference.setPixel(x, y,
                               RasterImage::grayLevel(reference.pixel(x, y)) < 128 ? 0xFF000000 : 0xFFFFFFFF);
    // Each listed format, from 1-bit to 30-bit, must give the same body at scale 2 as the 32-bit
    // reference.
    const QImage converted = reference.convertToFormat(QImage::Format(format));
    QCOMPARE(exportBody(converted, 2.0), exportBody(reference, 2.0));
}

void TestRasterGcode::missingCommandsTakeTheFirmwareDefaults()
{
    // The expected bodies below show what the exporter writes with no laser commands stored; only
    // speeds and overscan are put back.
    QFile::remove("Config.ini");
    IniSettings::setConfig("crue_speed", "10");
    IniSettings::setConfig("travel_speed", "50");
    IniSettings::setConfig("overscan", "0");
    // Marlin's laser on the fan output.
    QCOMPARE(exportBody(picture({"#."}), 1.0),
             QByteArray("G0 Z0 F3000\nG0 X0 Y0 \nM106 S255\nG1 F600 \n"
                        "G1 X0 Y0  \nG1 X1 Y0 \nM107\nG0 F3000 \nG0 X1 Y0 \n"));
    // GRBL's dynamic laser mode, the power on the move, M5 at the end.
    IniSettings::setConfig("firmware", "grbl");
    // On grbl the whole run is one G1 carrying the power S1000, with M4 S0 once before it and M5
    // once after, instead of a switch around each run.
    QCOMPARE(exportBody(picture({"#."}), 1.0),
             QByteArray("G0 Z0 F3000\nM4 S0\nG0 X0 Y0 F3000\nG1 X1 F600 S1000\nM5\n"));
}

void TestRasterGcode::settingsThatCannotBeUsedAreRefused_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("named");
    // The third column is text the single prompt must contain, naming the setting that was
    // refused.
    QTest::newRow("speed that is no number") << "crue_speed"
                                             << "fast"
                                             << "Set the travel speed";
    // 1e308 is a valid number, so this row is refused for its size, not its form.
    QTest::newRow("overscan beyond reach") << "overscan"
                                           << "1e308"
                                           << "overscan";
    QTest::newRow("off-command with a line feed") << "laser_off"
                                                  << "M5\nG0 X0"
                                                  << "laser_off";
    QTest::newRow("power that is no number") << "power_max"
                                             << "nan"
                                             << "power_max";
}

void TestRasterGcode::settingsThatCannotBeUsedAreRefused()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, named);
    IniSettings::setConfig(key, value);
    RecordingPrompts prompts;
    // Deleting the old output first means "<missing>" proves no file was written this time.
    QFile::remove("local.gcode");
    QCOMPARE(exportBody(picture({"#."}), 1.0), QByteArray("<missing>"));
    // Exactly one prompt, so each refusal is reported once.
    QCOMPARE(prompts.messages.size(), 1);
    QVERIFY2(prompts.messages[0].text.contains(named), qPrintable(prompts.messages[0].text));
}

void TestRasterGcode::numbersIgnoreTheLocale()
{
    CommaLocale comma;
    // Without an active decimal-comma locale the check would prove nothing, so the test is
    // skipped.
    if (!comma.active)
        QSKIP("no locale with a decimal comma on this machine (scripts/install-deps makes one)");
    IniSettings::setConfig("cnc_feed_z", "-0.5");
    // -0.5, 0.25, 10.5 and 2.75 all have fractions, so any locale-formatted number would show a
    // comma.
    const QByteArray body = exportBody(picture({"#."}), 0.25, 10.5, 2.75);
    QVERIFY2(!body.contains(','), body.constData());
    QVERIFY(body.startsWith("G0 Z-0.5 F3000\nG0 X10.5 Y2.75 \n"));
}

void TestRasterGcode::outputThatCannotBeCreated()
{
    RecordingPrompts prompts;
    Bitmap2Gcode generator;
    // The target sits in a folder that does not exist. The exporter must report it with one
    // critical prompt carrying exactly the title and text below, and must not create the folder.
    generator.ExportBlackPix(picture({"#"}), folder.file("missing/local.gcode"), 1.0);
    QCOMPARE(prompts.messages.size(), 1);
    QCOMPARE(prompts.messages[0].severity, PromptHandler::Severity::Critical);
    QCOMPARE(prompts.messages[0].title, QStringLiteral("提示"));
    QCOMPARE(prompts.messages[0].text, QStringLiteral("无法创建文件"));
    QVERIFY(!QFile::exists(folder.file("missing")));
}

void TestRasterGcode::numbersHaveNoExponent()
{
    // Scales and offsets that need rounding, that %g wrote with exponents, and a negative zero.
    const double scale = 0.0123456789;
    // Pixel 0 starts at -1e-7, which must be written as X0 with no sign. Pixel 2 starts at -1e-7 +
    // 2 × 0.0123456789 ≈ 0.02469, which is written as X0.025. Y 1234567 must stay in full.
    const QByteArray body = exportBody(picture({"#.#"}), scale, -1e-7, 1234567.0);
    QVERIFY2(body.contains("G0 X0 Y1234567 \n") && body.contains("G0 X0.025 Y1234567 \n"), body.constData());
    QVERIFY2(!body.contains('e') && !body.contains("-0"), body.constData());
}

void TestRasterGcode::overscanIsTwoMillimetresUnlessSet()
{
    // Removing the stored overscan value leaves it unset, unlike init, which stores 0.
    QSettings(IniSettings::configFile, QSettings::IniFormat).remove("Zupeta/overscan");
    const QByteArray body = exportBody(picture({".#."}), 1.0, 10, 0);
    // The run goes from X11 to X12 at origin 10. The approach starts 2 earlier at X9 and moves to
    // X11 with the laser off; the burn switches on only for X11 to X12; the run-out continues to
    // X14 after M5.
    QVERIFY2(
        body.startsWith("G0 Z0 F3000\nG0 X9 Y0 \nG1 F600 \nG1 X11 Y0 \nM3\nG1 X12 Y0 \nM5\nG1 X14 Y0 \n"),
        body.constData());
}

QTEST_MAIN(TestRasterGcode)
#include "tst_raster_gcode.moc"
