#include "GcodeEstimate.h"
#include "JobTimeLeft.h"
#include "MachineProfile.h"

#include <QHash>
#include <QtTest>

#include <cmath>

Q_DECLARE_METATYPE(GcodePlanner::Settings)

namespace {

constexpr double pi = 3.14159265358979323846;

GcodeEstimate estimate(const QByteArray& gcode,
                       const GcodePlanner::Settings& planner = GcodePlanner::Settings::atFeed())
{
    return GcodeEstimate::ofText(gcode, GcodeReadSettings(), planner);
}

// The planner of a machine described by its stored settings, acceleration 500 mm/s^2 by default.
GcodePlanner::Settings machine(const QHash<QString, QString>& settings)
{
    QString error;
    const MachineProfile profile =
        MachineProfile::fromSettings([&settings](const QString& key) { return settings.value(key); }, &error);
    return GcodePlanner::Settings::of(profile);
}

GcodePlanner::Settings withBuffer(GcodePlanner::Settings settings, int blocks)
{
    settings.bufferBlocks = blocks;
    return settings;
}

// Ten mm/s along X in segments of 0.1 mm, one a line.
QByteArray segments(int count, const char* feed)
{
    QByteArray gcode;
    for (int i = 1; i <= count; ++i)
        gcode +=
            "G1 X" + QByteArray::number(i / 10.0) + (i == 1 ? QByteArray(" F") + feed : QByteArray()) + "\n";
    return gcode;
}

// A 10 mm square burned at F600 (10 mm/s), starting at the origin.
const QByteArray square =
    "G21\nG90\nG0 X0 Y0 F600\nM3 S255\nG1 X10 Y0 F600\nG1 X10 Y10\nG1 X0 Y10\nG1 X0 Y0\nM5\n";

bool allFinite(const GcodeEstimate& e)
{
    const GcodeBounds b = e.burnBounds();
    return std::isfinite(e.seconds()) && std::isfinite(e.burnLength()) && std::isfinite(e.travelLength()) &&
           std::isfinite(b.minX) && std::isfinite(b.maxX) && std::isfinite(b.minY) && std::isfinite(b.maxY) &&
           std::isfinite(e.estimatedSecondsAt(e.lines() / 2));
}

} // namespace

// The time estimate of a G-code file, against cases worked out by hand.
class TestGcodeEstimate : public QObject
{
    Q_OBJECT

private slots:
    void handWorked_data();
    void handWorked();
    void planned_data();
    void planned();
    void bufferLimitsShortSegments_data();
    void bufferLimitsShortSegments();
    void arcs_data();
    void arcs();
    void badInputStaysFinite_data();
    void badInputStaysFinite();
    void lineEndsAndChunks();
    void secondsAtLine();
    void timeLeft();
};

// Lengths, extent and time with every move at its feed from end to end.
void TestGcodeEstimate::handWorked_data()
{
    QTest::addColumn<QByteArray>("gcode");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("burn");
    QTest::addColumn<double>("travel");
    QTest::addColumn<QRectF>("bounds");

    const QRectF unit(0, 0, 10, 10);
    QTest::newRow("square") << square << 4.0 << 40.0 << 0.0 << unit;
    QTest::newRow("dwell in ms and s")
        << QByteArray("G4 P500\nG4 S2\nG0 X6 F600\n") << 3.1 << 0.0 << 6.0 << QRectF();
    // From (5, 5): a relative L burned, then back to the start in absolute mode, travelling.
    QTest::newRow("G91 section") << QByteArray("G0 X5 Y5 F600\nM3\nG91\nG1 X10\nG1 Y-4\nG90\nM5\nG0 X5 Y5\n")
                                 << (std::hypot(5, 5) + 14 + std::hypot(10, 4)) / 10 << 14.0
                                 << std::hypot(5, 5) + std::hypot(10, 4) << QRectF(5, 1, 10, 4);
    QTest::newRow("inches") << QByteArray("G20\nM106\nG1 X1 F10\nM107\n") << 6.0 << 25.4 << 0.0
                            << QRectF(0, 0, 25.4, 0);
    QTest::newRow("laser commands, S0 off") << QByteArray("M3 S0\nG1 X10 F600\nS100\nG1 X20\nM5\nG1 X30\n")
                                            << 3.0 << 10.0 << 20.0 << QRectF(10, 0, 10, 0);
    QTest::newRow("numbered, checksummed, commented")
        << QByteArray("N1 G1 X10 F600*35\n(a note) M106 S255 ; the beam\nN3 G1 Y10 (up)\n;G1 X99\nM107\n")
        << 2.0 << 10.0 << 10.0 << QRectF(10, 0, 0, 10);
    QTest::newRow("Z counts in the length")
        << QByteArray("G0 Z3 F600\nG0 X4 Z0\n") << 0.8 << 0.0 << 8.0 << QRectF();
}

void TestGcodeEstimate::handWorked()
{
    QFETCH(QByteArray, gcode);
    QFETCH(double, seconds);
    QFETCH(double, burn);
    QFETCH(double, travel);
    QFETCH(QRectF, bounds);
    const GcodeEstimate e = estimate(gcode);
    QCOMPARE(e.skippedLines(), 0);
    QVERIFY2(qAbs(e.seconds() - seconds) < 1e-9, qPrintable(QString::number(e.seconds(), 'g', 12)));
    QVERIFY(qAbs(e.burnLength() - burn) < 1e-9);
    QVERIFY(qAbs(e.travelLength() - travel) < 1e-9);
    QCOMPARE(e.burnBounds().empty, bounds.isNull());
    if (!bounds.isNull()) {
        QCOMPARE(e.burnBounds().minX, bounds.left());
        QCOMPARE(e.burnBounds().minY, bounds.top());
        QCOMPARE(e.burnBounds().maxX, bounds.left() + bounds.width());
        QCOMPARE(e.burnBounds().maxY, bounds.top() + bounds.height());
    }
}

// The firmware's planner at 500 mm/s^2, F600 being 10 mm/s: a move from rest reaches it in 0.1 mm
// and 0.02 s and takes as much to stop, so a 10 mm move alone takes 10 / 10 + 0.02 s.
void TestGcodeEstimate::planned_data()
{
    QTest::addColumn<QByteArray>("gcode");
    QTest::addColumn<GcodePlanner::Settings>("planner");
    QTest::addColumn<double>("seconds");

    const GcodePlanner::Settings marlin = machine({});
    const GcodePlanner::Settings grblLaser = machine({{"firmware", "grbl"}});
    const GcodePlanner::Settings grblCnc = machine({{"firmware", "grbl"}, {"mode", "cnc"}});

    QTest::newRow("one move, trapezoid") << QByteArray("G1 X10 F600\n") << marlin << 1.02;
    // 100 mm/s would take 10 mm to reach and 10 to leave: 1 mm turns at its middle, 2 sqrt(1 / 500).
    QTest::newRow("one move, triangle") << QByteArray("G1 X1 F6000\n") << marlin << 2 * std::sqrt(1.0 / 500);
    QTest::newRow("two moves straight on, no slowing at the join")
        << QByteArray("G1 X5 F600\nG1 X10\n") << grblLaser << 1.02;
    // GRBL, $11 = 0.010 mm: the corner is 90 degrees, so sin(theta / 2) = sqrt(1/2); the
    // acceleration along the corner's bisector (-1, 1) / sqrt(2) is each axis's 500 / (1 / sqrt(2))
    // = 707.107 mm/s^2. v^2 = 707.107 * 0.01 * 0.70711 / (1 - 0.70711) = 17.0711, v = 4.13171 mm/s.
    // Each side: 0.02 s up to 10 mm/s, (10 - 4.13171) / 500 = 0.011737 s down to the corner over
    // (100 - 17.0711) / 1000 = 0.082929 mm, and 9.817071 mm at 10 mm/s: 1.0134437 s.
    QTest::newRow("90 degree corner, GRBL") << QByteArray("G1 X10 F600\nG1 Y10\n") << grblLaser << 2.0268874;
    // Marlin, junction deviation 0.013 mm at the path's 500 mm/s^2: v^2 = 500 * 0.013 * 2.41421 =
    // 15.6924, v = 3.96136 mm/s; each side 0.02 + 0.0120773 + 0.9815692 s.
    QTest::newRow("90 degree corner, Marlin") << QByteArray("G1 X10 F600\nG1 Y10\n") << marlin << 2.0272930;
    // The join is taken at the slower feed: 10 mm at 10 mm/s ends at 10 mm/s (1.01 s); the next
    // 10 mm rise to 20 mm/s over 0.3 mm (0.02 s), stop over 0.4 mm (0.04 s), 9.3 mm at 20 mm/s.
    QTest::newRow("faster feed within a run") << QByteArray("G1 X10 F600\nG1 X20 F1200\n") << marlin << 1.535;
    // 100 pieces of 0.1 mm take as long as one 10 mm move: the speed carries through the joins.
    QTest::newRow("0.1 mm segments reach the feed, GRBL") << segments(100, "600") << grblLaser << 1.02;
    QTest::newRow("0.1 mm segments reach the feed, Marlin") << segments(100, "600") << marlin << 1.02;
    // Across the axes GRBL accelerates each axis at 500: the path at 500 sqrt(2); Marlin the path at 500.
    QTest::newRow("diagonal, GRBL") << QByteArray("G1 X10 Y10 F600\n") << grblLaser
                                    << std::sqrt(200.0) / 10 + 10 / (500 * std::sqrt(2.0));
    QTest::newRow("diagonal, Marlin")
        << QByteArray("G1 X10 Y10 F600\n") << marlin << std::sqrt(200.0) / 10 + 0.02;
    // GRBL runs G0 at its top speed, 6000 mm/min; Marlin at the feed, or the top speed before any.
    QTest::newRow("G0 at the top speed, GRBL") << QByteArray("G0 X100 F3000\n") << grblLaser << 1.2;
    QTest::newRow("G0 at the feed, Marlin") << QByteArray("G0 X100 F3000\n") << marlin << 2.1;
    QTest::newRow("G0 before any feed, Marlin") << QByteArray("G0 X100\n") << marlin << 1.2;
    // Each M3 and M5 waits for the moves to end: three stopped moves, and GRBL's 25 ms stepper lock
    // after each of the two stops.
    const QByteArray switched = "G1 X10 F600\nM3 S1000\nG1 X20\nM5\nG1 X30\n";
    QTest::newRow("stop at M3 and M5, GRBL") << switched << grblLaser << 3 * 1.02 + 2 * 0.025;
    QTest::newRow("stop at M3 and M5, Marlin") << switched << marlin << 3 * 1.02;
    // Marlin sets its fan at once, without waiting: the moves run on as one.
    QTest::newRow("no stop at M106 and M107, Marlin")
        << QByteArray("G1 X10 F600\nM106 S255\nG1 X20\nM107\nG1 X30\n") << marlin << 3.02;
    // GRBL waits only where the state changes: the same M3 and power again run on.
    QTest::newRow("no stop at the same M3 again, GRBL")
        << QByteArray("M3 S1000\nG1 X10 F600\nM3 S1000\nG1 X20\n") << grblLaser << 2.02;
    // In laser mode the power rides on the moves: one run of 30 mm, then the stop at M5. Outside it
    // every new power waits for the moves before it: after X10, X20 and X30.
    const QByteArray powers = "M4 S0\nG1 X10 S500 F600\nG1 X20 S0\nG1 X30 S800\nM5\n";
    QTest::newRow("power on the moves, GRBL laser mode") << powers << grblLaser << 3.02 + 0.025;
    QTest::newRow("power changes wait, GRBL spindle") << powers << grblCnc << 3 * 1.02 + 3 * 0.025;
    // G4 P is seconds on GRBL, milliseconds on Marlin; S is seconds on Marlin.
    const QByteArray dwell = "G1 X10 F600\nG4 P0.5\nG1 X20\n";
    QTest::newRow("G4 P0.5, GRBL") << dwell << grblLaser << 1.02 + 0.025 + 0.5 + 1.02;
    QTest::newRow("G4 P0.5, Marlin") << dwell << marlin << 1.02 + 0.0005 + 1.02;
    QTest::newRow("G4 P500, Marlin") << QByteArray("G1 X10 F600\nG4 P500\nG1 X20\n") << marlin
                                     << 1.02 + 0.5 + 1.02;
    QTest::newRow("G4 S0.5, Marlin") << QByteArray("G1 X10 F600\nG4 S0.5\nG1 X20\n") << marlin
                                     << 1.02 + 0.5 + 1.02;
    QTest::newRow("homing waits") << QByteArray("G1 X10 F600\n$H\nG1 X10\n") << grblLaser
                                  << 1.02 + 0.025 + 1.02;
    // A quarter of radius 100 from (100, 0), at 10 mm/s. GRBL cuts it into chords that stray no more
    // than 0.002 mm: floor(0.5 * (pi / 2) * 100 / sqrt(0.002 * (200 - 0.002))) = 124 chords of
    // 200 sin(pi / 992) each, 157.078582 mm in all; Marlin into floor(157.08 / 1 mm) = 157 chords,
    // 157.078978 mm. Their joins are nearly straight, so only the ends slow: length / 10 + 0.02.
    const QByteArray quarter = "G92 X100 Y0\nG3 X0 Y100 I-100 J0 F600\n";
    QTest::newRow("arc in chords, GRBL") << quarter << grblLaser << 15.7078582 + 0.02;
    QTest::newRow("arc in chords, Marlin") << quarter << marlin << 15.7078978 + 0.02;
}

void TestGcodeEstimate::planned()
{
    QFETCH(QByteArray, gcode);
    QFETCH(GcodePlanner::Settings, planner);
    QFETCH(double, seconds);
    const GcodeEstimate e = estimate(gcode, planner);
    QCOMPARE(e.skippedLines(), 0);
    QVERIFY2(qAbs(e.seconds() - seconds) < 1e-6, qPrintable(QString::number(e.seconds(), 'g', 12)));
}

// A power raster of 0.1 mm pieces at 100 mm/s cannot reach its feed: the newest block in the
// firmware's buffer must be able to stop within it. With n blocks of which one is kept free, the
// block that leaves the buffer exits at the entry its successor has with n - 2 pieces behind it:
// every join at v^2 = 2 a (0.1 mm)(n - 2). Between two joins a piece speeds up to v^2 + a (0.1 mm)
// and back, 2 (sqrt(v^2 + 50) - v) / 500 s.
void TestGcodeEstimate::bufferLimitsShortSegments_data()
{
    QTest::addColumn<GcodePlanner::Settings>("planner");
    QTest::addColumn<double>("joinSquared"); // (mm/s)^2
    const GcodePlanner::Settings grbl = machine({{"firmware", "grbl"}});
    const GcodePlanner::Settings marlin = machine({});
    // 16 blocks: v^2 = 2 * 500 * 0.1 * 14 = 1400, 2.6491666 ms a piece.
    QTest::newRow("GRBL, 16 blocks") << grbl << 1400.0;
    QTest::newRow("Marlin, 16 blocks") << marlin << 1400.0;
    // 32 blocks: v^2 = 3000 on GRBL; Marlin takes a piece under 1 mm straight on for a turn of
    // 0.0328 rad on a curve of radius 0.1 / 0.0328 mm, v^2 = 0.1 * 500 / 0.0328 = 1524.39.
    QTest::newRow("GRBL, 32 blocks") << withBuffer(grbl, 32) << 3000.0;
    QTest::newRow("Marlin, 32 blocks") << withBuffer(marlin, 32) << 0.1 * 500 / 0.0328;
}

void TestGcodeEstimate::bufferLimitsShortSegments()
{
    QFETCH(GcodePlanner::Settings, planner);
    QFETCH(double, joinSquared);
    const double piece = 2 * (std::sqrt(joinSquared + 50) - std::sqrt(joinSquared)) / 500;
    const GcodeEstimate e = estimate(segments(3000, "6000"), planner);
    // Lines 1,000 to 2,000 are well past the start and before the end.
    const double middle = e.estimatedSecondsAt(2000) - e.estimatedSecondsAt(1000);
    QVERIFY2(qAbs(middle - 1000 * piece) < 1e-6, qPrintable(QString::number(middle, 'g', 12)));
    // The start from rest and the stop at the end take a little longer.
    QVERIFY2(e.seconds() > 3000 * piece && e.seconds() < 3000 * piece + 0.2,
             qPrintable(QString::number(e.seconds(), 'g', 12)));
}

void TestGcodeEstimate::arcs_data()
{
    QTest::addColumn<QByteArray>("gcode");
    QTest::addColumn<double>("burn");
    QTest::addColumn<QRectF>("bounds");
    // A quarter circle of radius 10 about the origin, anticlockwise from (10, 0) to (0, 10).
    QTest::newRow("quarter, I J") << QByteArray("G0 X10 Y0 F600\nM3\nG3 X0 Y10 I-10 J0\n") << 5 * pi
                                  << QRectF(0, 0, 10, 10);
    // Clockwise from (0, 0) to (10, 0) about (5, 0): the half over the top.
    QTest::newRow("half, R") << QByteArray("M3 F600\nG2 X10 Y0 R5\n") << 5 * pi << QRectF(0, 0, 10, 5);
    QTest::newRow("half anticlockwise, R")
        << QByteArray("M3 F600\nG3 X10 Y0 R5\n") << 5 * pi << QRectF(0, -5, 10, 5);
    // A negative radius takes the long way: three quarters of a circle of radius 5 sqrt(2).
    QTest::newRow("long way, R") << QByteArray("M3 F600\nG2 X10 Y0 R-7.0710678118654755\n")
                                 << 1.5 * pi * 7.0710678118654755
                                 << QRectF(5 - 7.0710678118654755, 0, 14.142135623730951,
                                           5 + 7.0710678118654755);
    QTest::newRow("full circle") << QByteArray("M3 F600\nG2 I5 J0\n") << 10 * pi << QRectF(0, -5, 10, 10);
    QTest::newRow("helix") << QByteArray("M3 F600\nG2 I5 J0 Z3\n") << std::hypot(10 * pi, 3)
                           << QRectF(0, -5, 10, 10);
    QTest::newRow("in G91") << QByteArray("G91\nG0 X10 F600\nM3\nG3 X-10 Y10 I-10 J0\n") << 5 * pi
                            << QRectF(0, 0, 10, 10);
}

void TestGcodeEstimate::arcs()
{
    QFETCH(QByteArray, gcode);
    QFETCH(double, burn);
    QFETCH(QRectF, bounds);
    const GcodeEstimate e = estimate(gcode);
    QCOMPARE(e.skippedLines(), 0);
    QVERIFY2(qAbs(e.burnLength() - burn) < 1e-9, qPrintable(QString::number(e.burnLength(), 'g', 12)));
    QVERIFY(qAbs(e.seconds() - (burn + e.travelLength()) / 10) < 1e-9);
    const GcodeBounds b = e.burnBounds();
    QVERIFY2(qAbs(b.minX - bounds.left()) < 1e-9 && qAbs(b.maxX - bounds.right()) < 1e-9 &&
                 qAbs(b.minY - bounds.top()) < 1e-9 && qAbs(b.maxY - bounds.bottom()) < 1e-9,
             qPrintable(QStringLiteral("%1 %2 %3 %4").arg(b.minX).arg(b.minY).arg(b.maxX).arg(b.maxY)));
}

void TestGcodeEstimate::badInputStaysFinite_data()
{
    QTest::addColumn<QByteArray>("gcode");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<double>("burn");
    const QByteArray on = "G1 F600\nM3\n";
    QTest::newRow("unknown commands") << on + "G5 X1 Y1\nFOO\n#1=5\nG1 X10 H3\nG1 X10\nM5\n" << 4 << 10.0;
    QTest::newRow("arc without centre") << on + "G2 X10 Y0\nG3 X10 Y0 R0\nG2 X10 R2\nG1 X10\n" << 3 << 10.0;
    QTest::newRow("feed 0") << on + "G1 X10 F0\nG1 X10\n" << 1 << 10.0;
    QTest::newRow("negative feed") << on + "G1 X10 F-5\nG1 X10\n" << 1 << 10.0;
    QTest::newRow("huge feed") << on + "G1 X10 F1e30\nG1 X10\n" << 1 << 10.0;
    QTest::newRow("no feed at all") << QByteArray("M3\nG1 X10\nG2 X0 I-5\n") << 2 << 0.0;
    QTest::newRow("not finite") << on + "G1 Xnan\nG1 Yinf\nG1 X1e400\nG1 X-1e300 Y5\nG1 X10\n" << 4 << 10.0;
    QTest::newRow("ends mid-line") << on + "G1 X10\nG1 X" << 1 << 10.0;
    QTest::newRow("ends mid-number") << on + "G1 X10\nG1 Y1" << 0 << 11.0;
    QTest::newRow("G91 never switched back") << on + "G91\nG1 X10\nG1 X10\nG1 X-5\n" << 0 << 25.0;
    QTest::newRow("letters without numbers") << on + "G1 X Y5\nG\nG1 X10\n" << 2 << 10.0;
    QTest::newRow("stray bytes") << on + QByteArray("G1 X5\x01\nG1 X10\0\nG1 \xff\n", 20) << 3 << 0.0;
    QTest::newRow("drift beyond any machine")
        << on + "G91\n" + QByteArray("G1 X900000000\n").repeated(3) << 2 << 9e8;
    // Planned as no more than 4,096 chords, however many the firmware would cut.
    QTest::newRow("circle of absurd radius") << on + "G2 I200000 J0\n" << 0 << 2 * pi * 200000;
    QTest::newRow("a skipped line changes no mode") << on + "G20 G91 G1 X5e8\nG1 X10\n" << 1 << 10.0;
    QTest::newRow("empty") << QByteArray() << 0 << 0.0;
    QTest::newRow("one huge line") << on + QByteArray(100000, '1') + "\nG1 X10\n" << 1 << 10.0;
}

void TestGcodeEstimate::badInputStaysFinite()
{
    QFETCH(QByteArray, gcode);
    QFETCH(int, skipped);
    QFETCH(double, burn);
    const GcodeEstimate e = estimate(gcode, machine({}));
    QVERIFY(allFinite(e));
    QCOMPARE(e.skippedLines(), qint64(skipped));
    QVERIFY2(qAbs(e.burnLength() - burn) < 1e-6, qPrintable(QString::number(e.burnLength())));
}

void TestGcodeEstimate::lineEndsAndChunks()
{
    // LF, CR LF and lone CR all end a line; the chunks a file arrives in change nothing.
    const QByteArray mixed = "G1 F600\r\nM3\rG1 X10\nG1 Y10\r\n\r\nG1 X0\rM5";
    GcodeEstimate whole;
    GcodeScan::text(mixed, GcodeReadSettings(), {&whole});
    QCOMPARE(whole.lines(), qint64(7));
    QCOMPARE(whole.burnLength(), 30.0);
    for (int chunk : {1, 2, 3, 7}) {
        GcodeEstimate pieces;
        GcodeScan scan(GcodeReadSettings(), {&pieces});
        for (int i = 0; i < mixed.size(); i += chunk)
            scan.feed(mixed.constData() + i, qMin(chunk, mixed.size() - i));
        scan.finish();
        QCOMPARE(pieces.lines(), whole.lines());
        QCOMPARE(pieces.burnLength(), whole.burnLength());
        QCOMPARE(pieces.seconds(), whole.seconds());
    }
}

void TestGcodeEstimate::secondsAtLine()
{
    // 2,500 lines of one second each (10 mm at 10 mm/s), after a line that sets the feed.
    QByteArray gcode = "G1 F600\n";
    for (int i = 1; i <= 2500; ++i)
        gcode += "G1 X" + QByteArray::number(10 * i) + "\n";
    const GcodeEstimate e = estimate(gcode);
    QCOMPARE(e.lines(), qint64(2501));
    QCOMPARE(e.seconds(), 2500.0);
    QCOMPARE(e.estimatedSecondsAt(0), 0.0);
    QCOMPARE(e.estimatedSecondsAt(1), 0.0 + 1.0 / 1000 * 999);
    QCOMPARE(e.estimatedSecondsAt(1000), 999.0);
    QCOMPARE(e.estimatedSecondsAt(1500), 1499.0);
    QCOMPARE(e.estimatedSecondsAt(2250), 2249.0);
    QCOMPARE(e.estimatedSecondsAt(2501), 2500.0);
    QCOMPARE(e.estimatedSecondsAt(999999), 2500.0);
}

void TestGcodeEstimate::timeLeft()
{
    QByteArray gcode;
    for (int i = 1; i <= 3000; ++i)
        gcode += "G1 X" + QByteArray::number(10 * i) + " F600\n";
    const JobTimeLeft clock(estimate(gcode));
    // Before a minute the estimate stands.
    JobProgress p = clock.at(30, 50.4);
    QCOMPARE(p.text, QString::fromUtf8("line 30 of 3000 · elapsed 0:00:50 · left 0:49:30"));
    QCOMPARE(p.done, 0.01);
    QVERIFY(!p.paceCorrected);
    // After it, the measured pace scales what is left: 723 s for 1,000 estimated seconds.
    p = clock.at(1000, 723);
    QCOMPARE(p.text, QString::fromUtf8("line 1000 of 3000 · elapsed 0:12:03 · left 0:24:06"));
    QVERIFY(p.paceCorrected);
    // A stall is not taken for the pace of the whole job.
    p = clock.at(100, 36000);
    QCOMPARE(p.left, 2900.0 * JobTimeLeft::slowestPace);
    p = clock.at(3000, 3100);
    QCOMPARE(p.left, 0.0);
    QCOMPARE(p.done, 1.0);
    QCOMPARE(JobTimeLeft::clock(36 * 3600 + 61), QStringLiteral("36:01:01"));
    QCOMPARE(JobTimeLeft::clock(-5), QStringLiteral("0:00:00"));
    QCOMPARE(JobTimeLeft::clock(qInf()), QStringLiteral("277777777:46:40"));
    QCOMPARE(JobTimeLeft::clock(qQNaN()), QStringLiteral("0:00:00"));
}

QTEST_GUILESS_MAIN(TestGcodeEstimate)
#include "tst_gcode_estimate.moc"
