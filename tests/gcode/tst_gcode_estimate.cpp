#include "GcodeEstimate.h"
#include "JobTimeLeft.h"

#include <QtTest>

#include <cmath>

namespace {

constexpr double pi = 3.14159265358979323846;

GcodeEstimate estimate(const QByteArray& gcode, double acceleration = 0)
{
    return GcodeEstimate::ofText(gcode, GcodeReadSettings(), acceleration);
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
    void arcs_data();
    void arcs();
    void badInputStaysFinite_data();
    void badInputStaysFinite();
    void lineEndsAndChunks();
    void secondsAtLine();
    void timeLeft();
};

void TestGcodeEstimate::handWorked_data()
{
    QTest::addColumn<QByteArray>("gcode");
    QTest::addColumn<double>("acceleration");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("burn");
    QTest::addColumn<double>("travel");
    QTest::addColumn<QRectF>("bounds");

    const QRectF unit(0, 0, 10, 10);
    QTest::newRow("square, no acceleration") << square << 0.0 << 4.0 << 40.0 << 0.0 << unit;
    // 10 mm/s reached after 0.2 mm at 500 mm/s^2: each side takes 10/10 + 10/500 s.
    QTest::newRow("square, 500 mm/s^2") << square << 500.0 << 4 * 1.02 << 40.0 << 0.0 << unit;
    // At 10 mm/s^2 each side just reaches the feed at its middle: 2 s a side.
    QTest::newRow("square, feed reached at the middle") << square << 10.0 << 8.0 << 40.0 << 0.0 << unit;
    // At 5 mm/s^2 the feed is never reached: 2 sqrt(10 / 5) a side.
    QTest::newRow("square, feed never reached") << square << 5.0 << 8 * std::sqrt(2.0) << 40.0 << 0.0 << unit;
    QTest::newRow("dwell in ms and s")
        << QByteArray("G4 P500\nG4 S2\nG0 X6 F600\n") << 0.0 << 3.1 << 0.0 << 6.0 << QRectF();
    // From (5, 5): a relative L burned, then back to the start in absolute mode, travelling.
    QTest::newRow("G91 section") << QByteArray("G0 X5 Y5 F600\nM3\nG91\nG1 X10\nG1 Y-4\nG90\nM5\nG0 X5 Y5\n")
                                 << 0.0 << (std::hypot(5, 5) + 14 + std::hypot(10, 4)) / 10 << 14.0
                                 << std::hypot(5, 5) + std::hypot(10, 4) << QRectF(5, 1, 10, 4);
    QTest::newRow("inches") << QByteArray("G20\nM106\nG1 X1 F10\nM107\n") << 0.0 << 6.0 << 25.4 << 0.0
                            << QRectF(0, 0, 25.4, 0);
    QTest::newRow("laser commands, S0 off") << QByteArray("M3 S0\nG1 X10 F600\nS100\nG1 X20\nM5\nG1 X30\n")
                                            << 0.0 << 3.0 << 10.0 << 20.0 << QRectF(10, 0, 10, 0);
    QTest::newRow("numbered, checksummed, commented")
        << QByteArray("N1 G1 X10 F600*35\n(a note) M106 S255 ; the beam\nN3 G1 Y10 (up)\n;G1 X99\nM107\n")
        << 0.0 << 2.0 << 10.0 << 10.0 << QRectF(10, 0, 0, 10);
    QTest::newRow("Z counts in the length")
        << QByteArray("G0 Z3 F600\nG0 X4 Z0\n") << 0.0 << 0.8 << 0.0 << 8.0 << QRectF();
}

void TestGcodeEstimate::handWorked()
{
    QFETCH(QByteArray, gcode);
    QFETCH(double, acceleration);
    QFETCH(double, seconds);
    QFETCH(double, burn);
    QFETCH(double, travel);
    QFETCH(QRectF, bounds);
    const GcodeEstimate e = estimate(gcode, acceleration);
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
    QTest::newRow("a skipped line changes no mode") << on + "G20 G91 G1 X5e8\nG1 X10\n" << 1 << 10.0;
    QTest::newRow("empty") << QByteArray() << 0 << 0.0;
    QTest::newRow("one huge line") << on + QByteArray(100000, '1') + "\nG1 X10\n" << 1 << 10.0;
}

void TestGcodeEstimate::badInputStaysFinite()
{
    QFETCH(QByteArray, gcode);
    QFETCH(int, skipped);
    QFETCH(double, burn);
    const GcodeEstimate e = estimate(gcode, 500);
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
