/*
 * Tests three checks made before a job is burned. GcodeSanity reports the first line with a
 * problem in the G-code. BedCheck measures how far the burned bounds pass each edge of the bed and
 * writes that as a sentence. FrameCommands builds the commands that trace the bounding rectangle,
 * with the beam off or, on GRBL, at a frame power. Bounds come from box(), which adds two corner
 * points to a GcodeBounds.
 */
#include "BedCheck.h"
#include "FrameCommands.h"
#include "GcodeBounds.h"
#include "GcodeSanity.h"

#include <QtTest>

Q_DECLARE_METATYPE(GcodeBounds)
Q_DECLARE_METATYPE(GcodeSanity::Problem)

namespace {

// Two opposite corners set the extent. box(7, 8, 7, 8) gives a box of zero size, while a
// GcodeBounds with nothing added stands for nothing burned.
GcodeBounds box(double minX, double minY, double maxX, double maxY)
{
    GcodeBounds b;
    b.add(minX, minY);
    b.add(maxX, maxY);
    return b;
}

} // namespace

// The checks before a job is burned: the file's sanity, the bed's limits and the frame's moves.
class TestGcodeChecks : public QObject
{
    Q_OBJECT

private slots:
    void sanity_data();
    void sanity();
    void bed_data();
    void bed();
    void frame_data();
    void frame();
};

void TestGcodeChecks::sanity_data()
{
    QTest::addColumn<QByteArray>("gcode");
    QTest::addColumn<GcodeSanity::Problem>("problem");
    QTest::addColumn<int>("line");
    using P = GcodeSanity::Problem;
    const QByteArray body = "G21\nG90\nG0 X5 Y5 F3000\nM3 S255\nG1 X10 F600\nM5\n";
    QTest::newRow("sound job") << body << P::None << 0;
    QTest::newRow("sound job, fan switched")
        << QByteArray("G1 F600\nM106 S255\nG1 X5\nM107\nG0 X0\n") << P::None << 0;
    // M3 S0 counts as off, so the rapid move after it is no problem.
    QTest::newRow("S0 is off") << QByteArray("M3 S0\nG0 X5\nM5\n") << P::None << 0;
    QTest::newRow("not finite") << body + "G1 Xnan\nG0 X1e6\n" << P::BadNumber << 7;
    QTest::newRow("beyond 1e9") << body + "G1 X-2e9\n" << P::BadNumber << 7;
    QTest::newRow("absurd coordinate") << body + "G0 Y100000.5\nG1 X0 F0\n" << P::AbsurdNumber << 7;
    QTest::newRow("absurd feed") << body + "G0 X1 F250000\n" << P::AbsurdNumber << 7;
    QTest::newRow("absurd arc") << body + "G2 X0 Y0 I200000\n" << P::AbsurdNumber << 7;
    QTest::newRow("relative drift") << body + "G91\n" + QByteArray("G0 X60000\n").repeated(2)
                                    << P::AbsurdNumber << 9;
    // G20 makes X4000 inches, 101,600 mm, which is absurd where 60000 mm passed.
    QTest::newRow("absurd in inches") << body + "G20\nG0 X4000\n" << P::AbsurdNumber << 8;
    QTest::newRow("feed 0") << body + "G1 X1 F0\n" << P::ZeroFeed << 7;
    // A negative feed is reported as ZeroFeed too.
    QTest::newRow("negative feed") << body + "F-1\n" << P::ZeroFeed << 7;
    QTest::newRow("no feed") << QByteArray("G21\nG1 X10\n") << P::MissingFeed << 2;
    QTest::newRow("G0 with the laser on")
        << QByteArray("M3 S255\nG1 X1 F100\nG0 X5\nM5\n") << P::RapidWithToolOn << 3;
    QTest::newRow("G0 with the fan on") << QByteArray("M106\nG0 X5\nM107\n") << P::RapidWithToolOn << 2;
    // The job ends with the tool on, and the line reported is 5, the last on-command with no off
    // after it.
    QTest::newRow("left on") << QByteArray("G1 F100\nM3 S255\nG1 X5\nM5\nM3 S200\nG1 X0\n") << P::ToolOnAtEnd
                             << 5;
    QTest::newRow("configured on left on") << QByteArray("G1 F100\nM62 P0\nG1 X5\n") << P::ToolOnAtEnd << 2;
    // "m63  p0 ; off" still matches M63 P0, despite lower case, two blanks and a comment.
    QTest::newRow("configured off") << QByteArray("G1 F100\nM62 P0\nG1 X5\nm63  p0 ; off\nG0 X0\n") << P::None
                                    << 0;
    QTest::newRow("first of several") << QByteArray("M3\nG0 X1\nG1 X1 F0\n") << P::RapidWithToolOn << 2;
}

void TestGcodeChecks::sanity()
{
    QFETCH(QByteArray, gcode);
    QFETCH(GcodeSanity::Problem, problem);
    QFETCH(int, line);
    GcodeReadSettings settings;
    // Every row gets M62 P0 and M63 P0 as extra tool on and off commands.
    settings.toolOnCommands << "M62 P0";
    settings.toolOffCommands << "M63 P0";
    const GcodeSanity::Finding finding = GcodeSanity::ofText(gcode, settings);
    QCOMPARE(finding.problem, problem);
    QCOMPARE(finding.line, qint64(line));
    QCOMPARE(finding.ok(), problem == GcodeSanity::Problem::None);
    QCOMPARE(finding.text().isEmpty(), finding.ok());
    if (!finding.ok())
        QVERIFY2(finding.text().startsWith(QStringLiteral("Line %1: ").arg(line)),
                 qPrintable(finding.text()));
    // Only the rapid-with-tool-on rows have their exact sentence checked; the other problems are
    // checked just for the prefix.
    if (problem == GcodeSanity::Problem::RapidWithToolOn)
        QCOMPARE(finding.text(), QStringLiteral("Line %1: a rapid move (G0) with the tool on.").arg(line));
}

void TestGcodeChecks::bed_data()
{
    QTest::addColumn<GcodeBounds>("burned");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<QList<double>>("overshoot"); // left, right, bottom, top
    QTest::addColumn<QString>("text");
    QTest::newRow("inside") << box(10, 10, 300, 200) << 400.0 << 400.0 << QList<double>{0, 0, 0, 0} << "";
    QTest::newRow("on the edges") << box(0, 0, 400, 400) << 400.0 << 400.0 << QList<double>{0, 0, 0, 0} << "";
    QTest::newRow("nothing burned") << GcodeBounds() << 400.0 << 400.0 << QList<double>{0, 0, 0, 0} << "";
    QTest::newRow("right and top")
        << box(350, 390, 412.5, 403) << 400.0 << 400.0 << QList<double>{0, 12.5, 0, 3}
        << "The job leaves the 400 × 400 mm bed: 12.5 mm beyond X 400, 3 mm beyond Y 400.";
    QTest::newRow("negative coordinates")
        << box(-5, -0.25, 20, 20) << 400.0 << 400.0 << QList<double>{5, 0, 0.25, 0}
        << "The job leaves the 400 × 400 mm bed: 5 mm left of X 0, 0.25 mm below Y 0.";
    // The overshoot is taken from the furthest point: 600 − 400 = 200.
    QTest::newRow("entirely outside")
        << box(500, 10, 600, 20) << 400.0 << 400.0 << QList<double>{0, 200, 0, 0}
        << "The job leaves the 400 × 400 mm bed: 200 mm beyond X 400.";
    // One point gives two overshoots: X -3 is 3 left of 0, and Y 450 is 20 beyond a 430 bed.
    QTest::newRow("one point outside")
        << box(-3, 450, -3, 450) << 300.0 << 430.0 << QList<double>{3, 0, 0, 20}
        << "The job leaves the 300 × 430 mm bed: 3 mm left of X 0, 20 mm beyond Y 430.";
    QTest::newRow("all sides") << box(-1, -2, 401, 402) << 400.0 << 400.0 << QList<double>{1, 1, 2, 2}
                               << "The job leaves the 400 × 400 mm bed: 1 mm left of X 0, 1 mm beyond X 400, "
                                  "2 mm below Y 0, 2 mm beyond Y 400.";
    // 0.0004 beyond an edge counts as no overshoot, so the job fits and the text stays empty.
    QTest::newRow("rounding is no overshoot")
        << box(-0.0004, 0, 400.0004, 10) << 400.0 << 400.0 << QList<double>{0, 0, 0, 0} << "";
    // A NaN width and a negative height both fall back to a 400 × 400 bed.
    QTest::newRow("unusable bed size is the default")
        << box(0, 0, 410, 10) << qQNaN() << -5.0 << QList<double>{0, 10, 0, 0}
        << "The job leaves the 400 × 400 mm bed: 10 mm beyond X 400.";
}

void TestGcodeChecks::bed()
{
    QFETCH(GcodeBounds, burned);
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(QList<double>, overshoot);
    QFETCH(QString, text);
    const BedCheck check = BedCheck::of(burned, width, height);
    QCOMPARE((QList<double>{check.left, check.right, check.bottom, check.top}), overshoot);
    // fits() must be true exactly when the text is empty.
    QCOMPARE(check.fits(), text.isEmpty());
    QCOMPARE(check.text(), text);
}

void TestGcodeChecks::frame_data()
{
    QTest::addColumn<GcodeBounds>("burned");
    QTest::addColumn<Firmware>("dialect");
    QTest::addColumn<double>("power");
    QTest::addColumn<QStringList>("off");
    QTest::addColumn<QStringList>("commands");
    using D = Firmware;
    // The corners of this box appear in every frame row below as X10 Y20.5 and X60.25 Y50.
    const GcodeBounds job = box(10, 20.5, 60.25, 50);
    // Without power, the frame is the off commands, then rapids around the four corners from the
    // start and back to it.
    const QStringList beamOff{"M5",
                              "G0 X10 Y20.5 F3000",
                              "G0 X60.25 Y20.5 F3000",
                              "G0 X60.25 Y50 F3000",
                              "G0 X10 Y50 F3000",
                              "G0 X10 Y20.5 F3000"};
    QTest::newRow("marlin") << job << D::Marlin << 0.0 << QStringList{"M5"} << beamOff;
    QTest::newRow("marlin ignores the power") << job << D::Marlin << 10.0 << QStringList{"M5"} << beamOff;
    QTest::newRow("grbl without power") << job << D::Grbl << 0.0 << QStringList{"M5"} << beamOff;
    // On GRBL, a frame power travels to the start with G0, turns the beam on with M3 S10 and
    // traces with G1. It then sends the off commands again.
    QTest::newRow("grbl with a dot") << job << D::Grbl << 10.0 << QStringList{"M5", "M107"}
                                     << QStringList{"M5",
                                                    "M107",
                                                    "G0 X10 Y20.5 F3000",
                                                    "M3 S10",
                                                    "G1 X60.25 Y20.5 F3000",
                                                    "G1 X60.25 Y50 F3000",
                                                    "G1 X10 Y50 F3000",
                                                    "G1 X10 Y20.5 F3000",
                                                    "M5",
                                                    "M107"};
    // A box with no height becomes a line traced there and back.
    QTest::newRow("a line") << box(0, 5, 30, 5) << D::Marlin << 0.0 << QStringList{"M107"}
                            << QStringList{"M107", "G0 X0 Y5 F3000", "G0 X30 Y5 F3000", "G0 X0 Y5 F3000"};
    // A single point gets only the move to it, with no beam even at power 50.
    QTest::newRow("one point, no dot")
        << box(7, 8, 7, 8) << D::Grbl << 50.0 << QStringList{"M5"} << QStringList{"M5", "G0 X7 Y8 F3000"};
    // Nothing burned gives no commands at all, not even the off commands.
    QTest::newRow("nothing burned") << GcodeBounds() << D::Grbl << 10.0 << QStringList{"M5"} << QStringList{};
    // With no off-command configured, both M5 and M107 are sent.
    QTest::newRow("no off-command configured") << box(1, 1, 1, 1) << D::Marlin << 0.0 << QStringList{}
                                               << QStringList{"M5", "M107", "G0 X1 Y1 F3000"};
}

void TestGcodeChecks::frame()
{
    QFETCH(GcodeBounds, burned);
    QFETCH(Firmware, dialect);
    QFETCH(double, power);
    QFETCH(QStringList, off);
    QFETCH(QStringList, commands);
    FrameCommands frame;
    // The travel feed of 3000 shows up in every move as F3000.
    frame.travelFeed = 3000;
    frame.offCommands = off;
    frame.firmware = dialect;
    frame.framePower = power;
    QCOMPARE(frame.build(burned), commands);
}

QTEST_GUILESS_MAIN(TestGcodeChecks)
#include "tst_gcode_checks.moc"
