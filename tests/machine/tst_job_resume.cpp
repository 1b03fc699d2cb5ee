#include "SessionRig.h"

#include <QtTest>

#include <cmath>

namespace {

using Dialect_ = FirmwareSimulator::Dialect;

double distance(const SimulatedMotion::Point& a, const SimulatedMotion::Point& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

bool samePlace(const SimulatedMotion::Point& a, const SimulatedMotion::Point& b)
{
    return distance(a, b) < 0.01 && std::abs(a.z - b.z) < 0.01;
}

QString shown(const SimulatedMotion::Point& p)
{
    return QStringLiteral("(%1, %2, %3)").arg(p.x).arg(p.y).arg(p.z);
}

// The length the machine burned, from its record: each line that burned, from where the line
// before left the head.
double burnedLength(const QList<SimulatedMotion::Executed>& record)
{
    double length = 0;
    for (int i = 1; i < record.size(); ++i)
        if (record[i].burned)
            length += distance(record[i - 1].at, record[i].at);
    return length;
}

// A job from line 1 to line 14, with a stretch in inches and relative coordinates.
const QByteArray modalJob = "G21\n"
                            "G90\n"
                            "G0 X10 Y10\n"
                            "M3 S100\n"
                            "G1 X20 Y10 F600\n"
                            "G20\n"
                            "G91\n"
                            "G1 X0.5 Y0\n"
                            "G1 X0 Y0.5\n"
                            "G21\n"
                            "G90\n"
                            "G1 X30 Y30\n"
                            "M5\n"
                            ";end\n";

} // namespace

// Pause, Resume and Start from a line: the head goes back where the job stood with the tool off,
// the job's modal state is set again, and the job goes on without a gap or a stretch burned twice.
class TestJobResume : public QObject
{
    Q_OBJECT

private slots:
    void pauseJogResumeGoesBackToThePlace_data();
    void pauseJogResumeGoesBackToThePlace();
    void startFromALine_data();
    void startFromALine();
    void startFromALineRefused_data();
    void startFromALineRefused();

private:
    TestWorkFolder folder;
};

void TestJobResume::pauseJogResumeGoesBackToThePlace_data()
{
    bothDialects();
}

void TestJobResume::pauseJogResumeGoesBackToThePlace()
{
    QFETCH(Dialect_, dialect);
    FirmwareSimulator::Options options;
    options.dialect = dialect;
    options.timedMoves = true;
    SessionRig rig(options);
    QVERIFY(rig.connect());
    const QList<QByteArray> job = jobCommands(60, 3000);
    QVERIFY(rig.session.start(writeJob(folder, job)));
    QVERIFY(rig.waitForCommands(25));
    QVERIFY(rig.session.pause());
    const SimulatedMotion& machine = rig.simulator->machine();
    // The machine stands, the tool off: GRBL in its completed hold, Marlin once its planner ran out.
    QTRY_VERIFY_WITH_TIMEOUT(!machine.toolOnNow() && (machine.holdComplete() || !machine.moving()),
                             SessionRig::patience);
    const SimulatedMotion::Point stood = machine.position();
    const int pausedAt = rig.simulator->executed().size();

    for (const char* jog : {"G91", "G1 X-7 Y3 F3000", "G90"})
        QVERIFY(rig.session.sendManual(jog));
    QTRY_VERIFY_WITH_TIMEOUT(!samePlace(machine.position(), stood) && !machine.moving(),
                             SessionRig::patience);
    QVERIFY(rig.session.resume());
    QVERIFY(rig.waitFor(SessionState::Idle));
    QVERIFY2(rig.finished.size() == 1 && rig.finished[0].ok, qPrintable(rig.errors.join('\n')));

    // From the pause to the tool coming on again nothing burned, and it came on where the job stood.
    const QList<SimulatedMotion::Executed> record = rig.simulator->executed();
    int onAgain = pausedAt;
    // A move a reset cut short was burned before the hold stopped it.
    while (onAgain < record.size() && !record[onAgain].toolOn) {
        QVERIFY2(!record[onAgain].burned || record[onAgain].line.endsWith("(cut short)"),
                 record[onAgain].line.constData());
        ++onAgain;
    }
    QVERIFY(onAgain < record.size());
    QVERIFY2(samePlace(record[onAgain].at, stood),
             qPrintable(shown(record[onAgain].at) + " is not " + shown(stood)));
    // Every stretch of the job burned once: no gap, nothing twice.
    double expected = 0;
    for (int i = 1; i < 60; ++i)
        expected += std::hypot(1.0, double(i % 7) - double((i - 1) % 7));
    QVERIFY2(std::abs(burnedLength(record) - expected) < 0.01,
             qPrintable(QStringLiteral("%1 burned, %2 in the job").arg(burnedLength(record)).arg(expected)));
    // GRBL runs no manual command in a hold: the jog turned the pause into a stop there.
    QCOMPARE(rig.simulator->realtimeBytes().contains('\x18'), dialect == Dialect_::Grbl);
    QVERIFY(!machine.toolOnNow());
}

void TestJobResume::startFromALine_data()
{
    QTest::addColumn<Dialect_>("dialect");
    QTest::addColumn<int>("fromLine");
    QTest::addColumn<QByteArray>("firstLine");
    // The machine as the lines before leave it.
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<bool>("inches");
    QTest::addColumn<bool>("relative");
    QTest::addColumn<double>("feed");
    QTest::addColumn<bool>("toolOn");
    // And once the first line has run.
    QTest::addColumn<double>("thenX");
    QTest::addColumn<double>("thenY");
    QTest::newRow("marlin, inside a G91 stretch in inches")
        << Dialect_::Marlin << 9 << QByteArray("G1 X0 Y0.5") << 32.7 << 10.0 << true << true << 600.0 << true
        << 32.7 << 22.7;
    QTest::newRow("grbl, inside a G91 stretch in inches")
        << Dialect_::Grbl << 9 << QByteArray("G1 X0 Y0.5") << 32.7 << 10.0 << true << true << 600.0 << true
        << 32.7 << 22.7;
    QTest::newRow("grbl, no feed given yet") << Dialect_::Grbl << 5 << QByteArray("G1 X20 Y10 F600") << 10.0
                                             << 10.0 << false << false << 0.0 << true << 20.0 << 10.0;
    QTest::newRow("grbl, the last command") << Dialect_::Grbl << 13 << QByteArray("M5") << 30.0 << 30.0
                                            << false << false << 600.0 << true << 30.0 << 30.0;
    QTest::newRow("marlin, a comment line before the command")
        << Dialect_::Marlin << 3 << QByteArray("G0 X10 Y10") << 0.0 << 0.0 << false << false << 0.0 << false
        << 10.0 << 10.0;
}

void TestJobResume::startFromALine()
{
    QFETCH(Dialect_, dialect);
    QFETCH(int, fromLine);
    QFETCH(QByteArray, firstLine);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(bool, inches);
    QFETCH(bool, relative);
    QFETCH(double, feed);
    QFETCH(bool, toolOn);
    QFETCH(double, thenX);
    QFETCH(double, thenY);
    FirmwareSimulator::Options options;
    options.dialect = dialect;
    SessionRig rig(options);
    QVERIFY(rig.connect());
    QByteArray text = modalJob;
    if (fromLine == 3)
        text.replace("G90\n", "G90\n; travel\n"); // line 3 is a comment; the command follows
    folder.write("modal.gcode", text);
    QList<CommandOrigin> origins;
    QObject::connect(&rig.session, &JobSession::commandSent,
                     [&](const QString&, CommandOrigin origin) { origins << origin; });
    QVERIFY(rig.session.start(folder.file("modal.gcode"), fromLine));
    QVERIFY(rig.waitFor(SessionState::Idle));
    QVERIFY2(rig.finished.size() == 1 && rig.finished[0].ok, qPrintable(rig.errors.join('\n')));

    const int first = origins.indexOf(CommandOrigin::Job);
    const QList<SimulatedMotion::Executed> record = rig.simulator->executed();
    QVERIFY(first > 0 && first < record.size());
    QCOMPARE(record[first].line, firstLine);
    const SimulatedMotion::Executed& before = record[first - 1];
    QVERIFY2(samePlace(before.at, {x, y, 0}), qPrintable(shown(before.at)));
    QCOMPARE(before.inches, inches);
    QCOMPARE(before.relative, relative);
    QCOMPARE(before.feed, feed);
    QCOMPARE(before.toolOn, toolOn);
    QVERIFY2(samePlace(record[first].at, {thenX, thenY, 0}), qPrintable(shown(record[first].at)));
    // Brought there with the tool off.
    for (int i = 0; i < first; ++i)
        QVERIFY2(!record[i].burned, record[i].line.constData());
    QVERIFY(!rig.simulator->machine().toolOnNow());
}

void TestJobResume::startFromALineRefused_data()
{
    QTest::addColumn<int>("fromLine");
    QTest::addColumn<QString>("told");
    QTest::newRow("line 0") << 0 << "Line 0 is not a line of";
    QTest::newRow("beyond the file") << 99 << "has 14 lines; line 99 is beyond its end";
    QTest::newRow("only a comment left") << 14 << "holds no command from line 14 on";
}

void TestJobResume::startFromALineRefused()
{
    QFETCH(int, fromLine);
    QFETCH(QString, told);
    SessionRig rig;
    QVERIFY(rig.connect());
    folder.write("modal.gcode", modalJob);
    QVERIFY(!rig.session.start(folder.file("modal.gcode"), fromLine));
    QCOMPARE(rig.errors.size(), 1);
    QVERIFY2(rig.errors[0].contains(told) && rig.errors[0].contains("nothing was sent"),
             qPrintable(rig.errors[0]));
    QTest::qWait(30);
    QVERIFY(rig.simulator->received().isEmpty());
    QCOMPARE(rig.session.state(), SessionState::Idle);
}

QTEST_GUILESS_MAIN(TestJobResume)
#include "tst_job_resume.moc"
