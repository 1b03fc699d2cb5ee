/*
 * Checks SvgPathEmitter, a static SVG-to-G-code converter, by writing small drawings to in.svg,
 * converting them to out.gcode and comparing the text or the parsed move points. Settings live in
 * one shared static set that Svg2GcodeP instances also write to, so init resets them and fixes the
 * random seed before every test. ToolStateReader replays the switch commands the way a machine
 * would, to show the tool is off on every travel. referenceOrder re-derives the seeded path
 * reordering on its own. Other tests cover firmware-specific output, locale-free numbers, refused
 * drawings and offsets from the config file.
 */
#include "CommaLocale.h"
#include "IniSettings.h"
#include "StdoutCapture.h"
#include "Svg2GcodeP.h"
#include "SharedEmitterSettings.h"
#include "TestWorkFolder.h"

#include <QRegularExpression>
#include <QtTest>

#include <cstdio>
#include <string>

namespace {

// Width and height in mm equal the viewBox size, so one drawing unit is one millimetre;
// placementAndWidth relies on this when it counts millimetres of width.
void writeSvg(const QString& name, const QByteArray& body, const QByteArray& size = "10")
{
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<svg xmlns='http://www.w3.org/2000/svg' width='" + size + "mm' height='" + size +
            "mm' viewBox='0 0 " + size + " " + size + "'>" + body + "</svg>");
}

QByteArray readFile(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QByteArray convert(const QByteArray& body, int* result = nullptr)
{
    writeSvg("in.svg", body);
    // Removing the old output first lets "<missing>" stand for a conversion that wrote nothing.
    QFile::remove("out.gcode");
    const int r = SvgPathEmitter::convert("in.svg", "out.gcode", 1);
    if (result)
        *result = r;
    return readFile("out.gcode");
}

// The X and Y of every move line.
QList<QPointF> moves(const QByteArray& gcode)
{
    // The pattern is anchored at the line start and needs X right after the command. Feed-only
    // lines such as "G1 F500 ", Z-only lines and switch commands are skipped.
    static const QRegularExpression xy(QStringLiteral("^G[01] X(-?[0-9.]+) Y(-?[0-9.]+)"));
    QList<QPointF> out;
    for (const QByteArray& line : gcode.split('\n')) {
        const auto m = xy.match(QString::fromLatin1(line));
        if (m.hasMatch())
            out << QPointF(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    return out;
}

// A closed triangle: three points plus Z back to the start. With the default width and this 10 mm
// drawing, one unit becomes ten, and the flip puts SVG y 10 at machine y 0.
const QByteArray triangle = "<path d='M0 10 L10 10 L0 0 Z'/>";

// Runs G-code the way a machine does, knowing only the switch commands: where the tool is on
// while travelling (G0 with X or Y), and whether it is on when the file ends.
struct ToolStateReader
{
    int switchedOn = 0;
    int travelsWithToolOn = 0;
    bool onAtEnd = false;

    // Lines are trimmed and compared whole, so "M106" does not match "M106 S255". A G0 counts as a
    // travel only with X or Y, so "G0 F2000" and "G0 Z5 F2000" do not count.
    void run(const QByteArray& gcode, const QByteArray& on, const QByteArray& off)
    {
        bool tool = false;
        for (const QByteArray& raw : gcode.split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line == on) {
                tool = true;
                ++switchedOn;
            } else if (line == off) {
                tool = false;
            } else if (line.startsWith("G0 ") && (line.contains(" X") || line.contains(" Y")) && tool) {
                ++travelsWithToolOn;
            }
        }
        // The state after the last line tells whether the file leaves the tool running.
        onAtEnd = tool;
    }
};

} // namespace

// SVG drawings into G-code paths, through the converter's settings.
class TestSvgGcode : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Settings are static and shared, so without this reset one test's firmware, texts or
        // offset would carry into the next.
        SvgPathEmitter::resetSettings();
        SvgPathEmitter::setFixedSeed(1);
    }
    void triangleInLaserMode_data();
    void triangleInLaserMode();
    void toolIsOffForEveryTravel_data();
    void toolIsOffForEveryTravel();
    void numbersIgnoreTheLocale();
    void spindleBlocks_data();
    void spindleBlocks();
    void openPathHasNoClosingMove();
    void drawingWithoutShapes_data();
    void drawingWithoutShapes();
    void placementAndWidth();
    void documentOrderKeptForOneOrTwoPaths();
    void everyPathWrittenOnceWhateverTheOrder();
    void reorderFollowsTheParkMillerTrials();
    void laserTextIsWrittenVerbatim();
    void longCurvesKeepEveryPiece();
    void drawingWithoutWidthIsRefused_data();
    void drawingWithoutWidthIsRefused();
    void missingInputAndUnwritableOutput();
    void converterSettingsAreShared();
    void offsetsComeFromConfig();

private:
    TestWorkFolder folder;
};

void TestSvgGcode::triangleInLaserMode_data()
{
    QTest::addColumn<int>("firmware");
    QTest::addColumn<QByteArray>("laserOn");
    QTest::addColumn<QByteArray>("expected");
    // Marlin with laser text M3 writes M107 first, then the travel, M3, the burning feed and the
    // edges. After the path come M107 and a travel feed, and M107 once more at the end; the
    // closing point X10 Y20 appears twice.
    QTest::newRow("Marlin switches around every path") << int(Firmware::Marlin) << QByteArray("M3")
                                                       << QByteArray("M107\n"
                                                                     "G0 X10 Y20 Z1 F2000\n"
                                                                     "M3\n"
                                                                     "G1 F500 \n"
                                                                     "G1 X110 Y20 Z1 \n"
                                                                     "G1 X10 Y120 Z1 \n"
                                                                     "G1 X10 Y20 Z1 \n"
                                                                     "G1 X10 Y20 Z1 \n"
                                                                     "M107\n"
                                                                     "G0 F2000 \n"
                                                                     "M107\n");
    // GRBL's laser mode, once; the power on every burning move; M5 at the end only.
    const QByteArray grblPaths = "G0 X10 Y20 Z1 F2000\n"
                                 "G1 X110 Y20 Z1 F500 S1000\n"
                                 "G1 X10 Y120 Z1 S1000\n"
                                 "G1 X10 Y20 Z1 S1000\n"
                                 "G1 X10 Y20 Z1 S1000\n"
                                 "M5\n";
    QTest::newRow("GRBL carries the power on the moves")
        << int(Firmware::Grbl) << QByteArray() << "M4 S0\n" + grblPaths;
    // With an M3 laser text the command word is kept, but its power is replaced by S0 on the
    // single switch-on line.
    QTest::newRow("GRBL with a constant-power M3")
        << int(Firmware::Grbl) << QByteArray("M3 S800") << "M3 S0\n" + grblPaths;
}

void TestSvgGcode::triangleInLaserMode()
{
    QFETCH(int, firmware);
    QFETCH(QByteArray, laserOn);
    QFETCH(QByteArray, expected);
    MachineProfile machine;
    machine.firmware = Firmware(firmware);
    SvgPathEmitter::setMachine(machine);
    SvgPathEmitter::setLaserText(laserOn.toStdString());
    SvgPathEmitter::setOffset(10, 20);
    QCOMPARE(convert(triangle), expected);
    // A second path travels at S0 on GRBL.
    if (Firmware(firmware) == Firmware::Grbl)
        QVERIFY(convert(triangle + "<path d='M5 5 L6 6'/>").contains(" F2000 S0\n"));
}

void TestSvgGcode::toolIsOffForEveryTravel_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("on");
    QTest::addColumn<QByteArray>("off");
    QTest::addColumn<QByteArray>("machineOn"); // what the machine takes as on and off
    QTest::addColumn<QByteArray>("machineOff");
    QTest::addColumn<int>("fanOffs"); // "M107" lines: 7 when every switch-off has one
    // Every on/off pair is tried in laser mode 0 and in spindle mode 1, with the machine reading
    // exactly the texts the emitter was given.
    for (int mode : {0, 1}) {
        const char* kind = mode == 0 ? "laser" : "spindle";
        QTest::addRow("%s M3/M5", kind)
            << mode << QByteArray("M3") << QByteArray("M5") << QByteArray("M3") << QByteArray("M5") << 0;
        QTest::addRow("%s M106/M107", kind) << mode << QByteArray("M106") << QByteArray("M107")
                                            << QByteArray("M106") << QByteArray("M107") << 7;
        QTest::addRow("%s M4 S1000/M5", kind) << mode << QByteArray("M4 S1000") << QByteArray("M5")
                                              << QByteArray("M4 S1000") << QByteArray("M5") << 0;
    }
    // A laser on the fan output gets M107 after its own off-command; a spindle never.
    QTest::newRow("laser M106 S255/M5") << 0 << QByteArray("M106 S255") << QByteArray("M5")
                                        << QByteArray("M106 S255") << QByteArray("M5") << 7;
    QTest::newRow("spindle M106 S255/M5") << 1 << QByteArray("M106 S255") << QByteArray("M5")
                                          << QByteArray("M106 S255") << QByteArray("M5") << 0;
    // An empty off-command falls back to M107, so the machine reads M107 as off. Three paths give
    // 1 + 2 × 3 = 7 such lines, the same 2n + 1 count seen with 12 paths giving 25.
    QTest::newRow("laser, empty off")
        << 0 << QByteArray("M3") << QByteArray() << QByteArray("M3") << QByteArray("M107") << 7;
    // With both texts empty the spindle falls back to M106 S255 and M107.
    QTest::newRow("spindle, both empty")
        << 1 << QByteArray() << QByteArray() << QByteArray("M106 S255") << QByteArray("M107") << 7;
}

void TestSvgGcode::toolIsOffForEveryTravel()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, on);
    QFETCH(QByteArray, off);
    QFETCH(QByteArray, machineOn);
    QFETCH(QByteArray, machineOff);
    QFETCH(int, fanOffs);
    SvgPathEmitter::setPrintMode(mode);
    // The laser text is passed with its own line feed, the spindle text without one. Either way
    // the file must hold each as an exact line, since ToolStateReader compares whole lines.
    if (mode == 0)
        SvgPathEmitter::setLaserText(on.toStdString() + "\n");
    else
        SvgPathEmitter::setSpindleOnText(on.toStdString());
    SvgPathEmitter::setOffText(off.toStdString());
    const QByteArray gcode = convert(triangle + "<path d='M5 5 L6 6'/><path d='M1 8 L2 9 L3 8'/>");

    ToolStateReader machine;
    machine.run(gcode, machineOn, machineOff);
    // Three paths: three switch-ons, no travel while on, and off at the end.
    QCOMPARE(machine.switchedOn, 3);
    QCOMPARE(machine.travelsWithToolOn, 0);
    QVERIFY(!machine.onAtEnd);
    QCOMPARE(gcode.count("M107\n"), fanOffs);
}

void TestSvgGcode::numbersIgnoreTheLocale()
{
    CommaLocale comma;
    if (!comma.active)
        QSKIP("no locale with a decimal comma on this machine (scripts/install-deps makes one)");
    char probe[16];
    // Shows the locale really formats 1.5 with a comma, so the checks below can catch a
    // locale-dependent writer.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    QCOMPARE(probe, "1,5");
    SvgPathEmitter::setOffset(10.25f, 20);
    SvgPathEmitter::setFeedSpeed(90);
    const QByteArray gcode = convert(triangle);
    QVERIFY2(!gcode.contains(','), gcode.constData());
    QVERIFY(gcode.contains("G0 X10.25 Y20 Z1 F2000\n"));
    QVERIFY(gcode.contains("G1 F90 \n"));
}

void TestSvgGcode::spindleBlocks_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("firmware");
    QTest::addColumn<QByteArray>("on");
    QTest::addColumn<QByteArray>("off");
    QTest::addColumn<QByteArray>("dwell");
    // The firmwares' default spindle commands, and half a second of spin-up in each one's unit.
    QTest::newRow("Marlin") << 1 << int(Firmware::Marlin) << QByteArray("M106 S255") << QByteArray("M107")
                            << QByteArray("G4 P500");
    QTest::newRow("mode 2 is a spindle too") << 2 << int(Firmware::Marlin) << QByteArray("M106 S255")
                                             << QByteArray("M107") << QByteArray("G4 P500");
    QTest::newRow("GRBL") << 1 << int(Firmware::Grbl) << QByteArray("M3 S1000") << QByteArray("M5")
                          << QByteArray("G4 P0.5");
}

void TestSvgGcode::spindleBlocks()
{
    QFETCH(int, mode);
    QFETCH(int, firmware);
    QFETCH(QByteArray, on);
    QFETCH(QByteArray, off);
    QFETCH(QByteArray, dwell);
    MachineProfile machine;
    machine.firmware = Firmware(firmware);
    SvgPathEmitter::setMachine(machine);
    SvgPathEmitter::setPrintMode(mode);
    SvgPathEmitter::setLaserText("M3\n");
    SvgPathEmitter::setPrintZ(-1.5f);
    SvgPathEmitter::setTravelZ(5);
    SvgPathEmitter::setFeedSpeed(300);
    // Spindle order: off first, travel at travel Z, switch on, dwell for spin-up, burning feed,
    // plunge to print Z, the edges at print Z, then off, retract to travel Z and off once more.
    // The laser text M3 set above never appears.
    QCOMPARE(convert(triangle), off +
                                    "\n"
                                    "G0 X0 Y0 Z5 F2000\n" +
                                    on + "\n" + dwell +
                                    "\n"
                                    "G1 F300 \n"
                                    "G1 Z-1.5 \n"
                                    "G1 X100 Y0 Z-1.5 \n"
                                    "G1 X0 Y100 Z-1.5 \n"
                                    "G1 X0 Y0 Z-1.5 \n"
                                    "G1 X0 Y0 Z-1.5 \n" +
                                    off +
                                    "\n"
                                    "G0 Z5 F2000\n" +
                                    off + "\n");
}

void TestSvgGcode::openPathHasNoClosingMove()
{
    // The path ends at its last point, X100 Y100, with no move back to the start. Reset settings
    // give laser output switched with M106 S255 and M107.
    QCOMPARE(convert("<path d='M0 10 L10 10 L10 0' fill='none'/>"),
             QByteArray("M107\nG0 X0 Y0 Z1 F2000\nM106 S255\nG1 F500 \n"
                        "G1 X100 Y0 Z1 \nG1 X100 Y100 Z1 \nM107\nG0 F2000 \nM107\n"));
}

void TestSvgGcode::drawingWithoutShapes_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("empty drawing") << QByteArray();
    QTest::newRow("only a point") << QByteArray("<path d='M3 3'/>");
    QTest::newRow("not a drawing") << QByteArray("</svg><garbage");
}

void TestSvgGcode::drawingWithoutShapes()
{
    QFETCH(QByteArray, body);
    StdoutCapture out;
    int result = 0;
    // Empty, point-only and malformed drawings all return noShapes and write no file.
    QCOMPARE(convert(body, &result), QByteArray("<missing>"));
    QCOMPARE(result, SvgPathEmitter::noShapes);
    QCOMPARE(out.text(), QByteArray()); // the caller words the failure, once
}

void TestSvgGcode::placementAndWidth()
{
    SvgPathEmitter::setOffset(12.5f, 30);
    SvgPathEmitter::setGcodeWidth(40);
    const QList<QPointF> points =
        moves(convert("<circle cx='3' cy='6' r='2'/><rect x='1' y='1' width='4' height='1'/>"));
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const QPointF& p : points) {
        minX = qMin(minX, p.x());
        maxX = qMax(maxX, p.x());
        minY = qMin(minY, p.y());
        maxY = qMax(maxY, p.y());
    }
    // Four millimetres of width become forty, ten per unit; flipped, the lowest point is at 30.
    QVERIFY2(qAbs(minX - 12.5) <= 0.1 && qAbs(maxX - 52.5) <= 0.1,
             qPrintable(QString("%1 %2").arg(minX).arg(maxX)));
    QVERIFY2(qAbs(minY - 30) <= 0.1 && qAbs(maxY - 100) <= 0.1,
             qPrintable(QString("%1 %2").arg(minY).arg(maxY)));
}

void TestSvgGcode::documentOrderKeptForOneOrTwoPaths()
{
    // For each seed, the path starting at (9, 9) must come first. With two paths referenceOrder
    // has n − 2 = 0, so i equals j on every trial and nothing can swap.
    for (unsigned seed : {1u, 2u, 3u}) {
        SvgPathEmitter::setFixedSeed(seed);
        const QList<QPointF> points = moves(convert("<path d='M9 9 L10 10'/><path d='M0 0 L1 1'/>"));
        // Each two-point path gives one travel to its start and one burning move, so points[2] is
        // the second path's start.
        QCOMPARE(points.size(), 4);
        QVERIFY(points[0].x() > points[2].x());
    }
}

void TestSvgGcode::everyPathWrittenOnceWhateverTheOrder()
{
    QByteArray body;
    for (int i = 0; i < 12; ++i)
        body +=
            "<path d='M" + QByteArray::number((i * 7) % 10) + " " + QByteArray::number(i % 10) + " l0.5 0'/>";
    const QByteArray gcode = convert(body);
    // One travel per path, and M107 appears 1 + 2 × 12 = 25 times.
    QCOMPARE(gcode.count("G0 X"), 12);
    QCOMPARE(gcode.count("M107\n"), 25);
    // The same seed gives the same order.
    QCOMPARE(convert(body), gcode);
}

// The documented reordering, written the plain way: the emitter must burn the paths in the
// order this gives for the same seed, however it draws its numbers.
QList<QPointF> referenceOrder(QList<QPointF> starts, unsigned long seed)
{
    // Maps the seed into 1 to 2147483646, so the state is never zero.
    unsigned long state = (seed - 1) % 2147483646UL + 1;
    // Park–Miller step: multiply by 16807 modulo 2147483647.
    auto next = [&] { state = (state * 16807UL) % 2147483647UL; };
    // Two steps are taken before any number is used.
    next();
    next();
    auto uniform = [&] {
        for (;;) {
            next();
            // The state's distance from 1073741823, scaled; draws that land above 1 are thrown
            // away and redrawn, so u lies between 0 and 1.
            const double u = std::fabs((double(state) - 1073741823.0) * 1.8626451509385755e-9);
            if (u <= 1.0)
                return u;
        }
    };
    auto d2 = [](QPointF a, QPointF b) {
        const float dx = float(a.x() - b.x()), dy = float(a.y() - b.y());
        return dx * dx + dy * dy;
    };
    const int n = starts.size();
    // 30 passes of 800 trials per path: 30 × 14 × 800 = 336000 trials for the 14-path drawing
    // below.
    for (int pass = 0; pass < 30; ++pass) {
        for (long trial = 0; trial < long(n) * 800; ++trial) {
            // i and j range over 0 to n − 2, so hi + 1 never passes the last index; with 14 paths
            // that range is 0 to 12.
            const int i = int(uniform() * (n - 2));
            const int j = int(uniform() * (n - 2));
            // Equal or adjacent cut points leave no segment to reverse.
            if (std::abs(i - j) <= 1)
                continue;
            const int lo = std::min(i, j), hi = std::max(i, j);
            // If the links lo→lo+1 and hi→hi+1 have a larger sum of squared lengths than lo→hi and
            // lo+1→hi+1, reversing lo+1..hi swaps in the shorter pair. Lengths are computed in
            // float, with no square root.
            if (d2(starts[lo], starts[lo + 1]) + d2(starts[hi], starts[hi + 1]) >
                d2(starts[lo], starts[hi]) + d2(starts[lo + 1], starts[hi + 1]))
                std::reverse(starts.begin() + lo + 1, starts.begin() + hi + 1);
        }
    }
    return starts;
}

void TestSvgGcode::reorderFollowsTheParkMillerTrials()
{
    QByteArray body;
    QList<QPointF> starts;
    for (int i = 0; i < 14; ++i) {
        // Starts repeat from i 10 on; i 10 is (0, 0) again, as for i 0.
        const QPointF p((i * 7) % 10, (i * 3) % 10);
        starts << p;
        body += "<path d='M" + QByteArray::number(p.x()) + " " + QByteArray::number(p.y()) + " l0.25 0'/>";
    }
    SvgPathEmitter::setFixedSeed(424242);
    const QByteArray gcode = convert(body);
    // Ten millimetres of drawing, 9.25 wide, become 100: map back through the travel moves.
    static const QRegularExpression travel(QStringLiteral("^G0 X(-?[0-9.]+) Y(-?[0-9.]+) Z"));
    QList<QPointF> burned;
    for (const QByteArray& line : gcode.split('\n')) {
        const auto m = travel.match(QString::fromLatin1(line));
        if (m.hasMatch())
            burned << QPointF(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    const QList<QPointF> expected = referenceOrder(starts, 424242);
    QVERIFY(expected != starts); // the seed does reorder this drawing
    QCOMPARE(burned.size(), expected.size());
    // The drawing spans x 0 to 9.25 and y 0 to 9, so the scale is 100 / 9.25 ≈ 10.81 and y is
    // flipped against the top value 9; a start at (0, 0) lands near (0, 97.3).
    const double s = 100.0 / 9.25;
    for (int k = 0; k < expected.size(); ++k) {
        const QPointF machine((expected[k].x() - 0) * s, (9 - expected[k].y()) * s);
        // 0.11 allows for the rounding of the written coordinates.
        QVERIFY2(QLineF(machine, burned[k]).length() < 0.11,
                 qPrintable(QString("%1: %2,%3").arg(k).arg(burned[k].x()).arg(burned[k].y())));
    }
}

void TestSvgGcode::laserTextIsWrittenVerbatim()
{
    // printf-style codes and 500 characters must reach the file unchanged, so the text must be
    // neither used as a format nor cut to a buffer length.
    const std::string text = "M3 S%d %s %n %% " + std::string(500, 'x') + "\n";
    SvgPathEmitter::setLaserText(text);
    const QByteArray gcode = convert(triangle);
    QVERIFY(gcode.contains(QByteArray::fromStdString(text)));
}

void TestSvgGcode::longCurvesKeepEveryPiece()
{
    // A long, strongly bent curve needs far more than 63 straight pieces at this scale.
    SvgPathEmitter::setGcodeWidth(10);
    writeSvg("in.svg", "<path d='M0 0 C 100000 0 -100000 100000 100000 100000' fill='none'/>", "100000");
    QVERIFY(SvgPathEmitter::convert("in.svg", "out.gcode", 1) == 0);
    const QByteArray gcode = readFile("out.gcode");
    // Each G1 with X is one straight piece of the curve.
    const int pieces = gcode.count("G1 X");
    QVERIFY2(pieces > 63, qPrintable(QString::number(pieces)));
    QVERIFY(gcode.contains("G1 X10 Y0 Z1 \n")); // the curve still reaches its end point
}

void TestSvgGcode::drawingWithoutWidthIsRefused_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("vertical line") << QByteArray("<path d='M5 0 L5 10'/>");
    QTest::newRow("vertical polyline")
        << QByteArray("<polyline points='3,0 3,5 3,9' fill='none' stroke='black'/>");
}

void TestSvgGcode::drawingWithoutWidthIsRefused()
{
    QFETCH(QByteArray, body);
    StdoutCapture out;
    int result = 0;
    const QByteArray gcode = convert(body, &result);
    // A drawing with no width cannot be scaled to the gcode width, so conversion returns -1,
    // writes no file and prints nothing.
    QCOMPARE(result, -1);
    QCOMPARE(gcode, QByteArray("<missing>"));
    QCOMPARE(out.text(), QByteArray());
}

void TestSvgGcode::missingInputAndUnwritableOutput()
{
    QFile::remove("out.gcode");
    {
        StdoutCapture out;
        // A missing input returns -1 without printing and creates no output file.
        QCOMPARE(SvgPathEmitter::convert("missing.svg", "out.gcode", 1), -1);
        QCOMPARE(out.text(), QByteArray());
    }
    QVERIFY(!QFile::exists("out.gcode"));
    writeSvg("in.svg", triangle);
    // An output path inside a missing folder gives cannotWrite instead.
    QCOMPARE(SvgPathEmitter::convert("in.svg", "no/such/folder/out.gcode", 1), SvgPathEmitter::cannotWrite);
}

void TestSvgGcode::converterSettingsAreShared()
{
    {
        Svg2GcodeP first;
        first.SetPrintMode(1);
        first.SetFeedSpeed(120);
        first.SetTravelSpeed(3000);
        first.SetgGcodeWidth(55);
        first.SetPrintZValue(-0.5f);
        first.SetTravelZValue(7.5f);
        first.SetLaser("M3 S200\n");
    }
    // first has been destroyed by now; second runs no setters and still sees first's values
    // through the shared SvgPathEmitter settings.
    Svg2GcodeP second;
    const SvgPathEmitter::Settings& s = SvgPathEmitter::settings();
    QCOMPARE(s.machine.kind, MachineProfile::Kind::Cnc);
    QCOMPARE(s.feedSpeed, 120.0f);
    QCOMPARE(s.travelSpeed, 3000.0f);
    QCOMPARE(s.gcodeWidth, 55.0);
    QCOMPARE(s.printZ, -0.5f);
    QCOMPARE(s.travelZ, 7.5f);
    // The laser text is stored without its trailing line feed.
    QCOMPARE(s.machine.laserOnSetting, QStringLiteral("M3 S200"));
}

void TestSvgGcode::offsetsComeFromConfig()
{
    writeSvg("in.svg", triangle);
    Svg2GcodeP converter;
    QFile::remove("Config.ini");
    // With no Config.ini the offsets are 0. SvgToGcode reads them again on each call, so setting
    // them between calls moves the next output to X25.25 Y7.
    converter.SvgToGcode("in.svg", "out.gcode");
    QVERIFY(readFile("out.gcode").startsWith("M107\nG0 X0 Y0 "));
    IniSettings::setConfig("xoffset", 25.25);
    IniSettings::setConfig("yoffset", 7.0);
    converter.SvgToGcode("in.svg", "out.gcode");
    QVERIFY(readFile("out.gcode").startsWith("M107\nG0 X25.25 Y7 "));
    converter.SvgToGcode("missing.svg", "other.gcode"); // no message, no file
    QVERIFY(!QFile::exists("other.gcode"));
}

QTEST_MAIN(TestSvgGcode)
#include "tst_svg_gcode.moc"
