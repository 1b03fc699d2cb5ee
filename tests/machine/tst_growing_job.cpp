#include "GrowingFile.h"
#include "SessionRig.h"

#include <QtTest>

namespace {

using Dialect_ = FirmwareSimulator::Dialect;

// The writer's side, as the bed's generator does it: whole lines appended, then published.
struct Writer
{
    explicit Writer(const QString& path) : growing(std::make_shared<GrowingFile>(path)), out(path)
    {
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }

    // Appends lines, each ended; returns the file line of the first.
    int append(const QList<QByteArray>& lines)
    {
        const int first = written + 1;
        for (const QByteArray& line : lines)
            out.write(line + '\n');
        out.flush();
        written += lines.size();
        growing->publish(out.pos());
        return first;
    }

    GrowingFilePtr growing;
    QFile out;
    int written = 0;
};

// The machine's opening commands before the job's: "M110 N0" and "G90" on Marlin, "G90" on GRBL.
int opening(Dialect_ dialect)
{
    return dialect == Dialect_::Marlin ? 2 : 1;
}

// The machine waits with nothing in flight: everything published has been answered.
bool allAnswered(SessionRig& rig, int commands)
{
    if (!rig.waitForCommands(commands))
        return false;
    QElapsedTimer clock;
    clock.start();
    while (rig.session.commandsInFlight() > 0 && clock.elapsed() < SessionRig::patience)
        QTest::qWait(2);
    return rig.session.commandsInFlight() == 0;
}

} // namespace

// A job started while its file is still being written: it goes as far as is published, waits
// without a timeout, goes on with what comes, checks each line before it goes, and stops safely
// when the making fails, a line is refused or the user cancels, the writer told to stop.
class TestGrowingJob : public QObject
{
    Q_OBJECT

private slots:
    void streamsWhileWritten_data();
    void streamsWhileWritten();
    void failedMakingStopsSafely_data();
    void failedMakingStopsSafely();
    void cancelWhileWaiting_data();
    void cancelWhileWaiting();
    void refusedLineStopsTheJob_data();
    void refusedLineStopsTheJob();
    void startedBeforeTheFileIsMade_data();
    void startedBeforeTheFileIsMade();

private:
    TestWorkFolder folder;
};

void TestGrowingJob::streamsWhileWritten_data()
{
    QTest::addColumn<Dialect_>("dialect");
    QTest::addColumn<bool>("pauseWhileWaiting");
    QTest::newRow("marlin") << Dialect_::Marlin << false;
    QTest::newRow("marlin, paused") << Dialect_::Marlin << true;
    QTest::newRow("grbl") << Dialect_::Grbl << false;
    QTest::newRow("grbl, paused") << Dialect_::Grbl << true;
}

void TestGrowingJob::streamsWhileWritten()
{
    QFETCH(Dialect_, dialect);
    QFETCH(bool, pauseWhileWaiting);
    const bool marlin = dialect == Dialect_::Marlin;
    FirmwareSimulator::Options options = simulated(dialect);
    options.replyDelayMs = 1;
    LinkSettings settings;
    settings.replyTimeoutS = 0.3;
    SessionRig rig(options, settings);
    QVERIFY(rig.connect());
    QList<int> linesTold;
    QObject::connect(&rig.session, &JobSession::jobProgress, [&](int, int lines) { linesTold << lines; });

    const QList<QByteArray> job = jobCommands(60);
    Writer writer(folder.file("growing.gcode"));
    writer.append(QList<QByteArray>{"; item 1"} + job.mid(0, 20));
    QVERIFY(rig.session.startGrowing(writer.growing));
    QVERIFY(allAnswered(rig, opening(dialect) + 20));
    // Longer than the reply timeout with nothing to send: no line is owed, so nothing times out.
    QTest::qWait(int(2 * settings.replyTimeoutS * 1000));
    QCOMPARE(rig.session.state(), SessionState::Running);
    QVERIFY2(rig.errors.isEmpty(), qPrintable(rig.errors.join('\n')));
    if (pauseWhileWaiting) {
        QVERIFY(rig.session.pause());
        const int during = rig.simulator->commandCount();
        writer.append(QList<QByteArray>{"", "; item 2"} + job.mid(20, 20));
        QTest::qWait(50);
        QVERIFY(!rig.simulator->commands().contains(job[20])); // nothing of the job while paused
        QVERIFY(rig.simulator->commandCount() - during <= 2);  // Marlin's off-commands
        QVERIFY(rig.session.resume());
    } else {
        writer.append(QList<QByteArray>{"", "; item 2"} + job.mid(20, 20));
    }
    QVERIFY(allAnswered(rig, opening(dialect) + 40));
    QVERIFY(!linesTold.isEmpty() && linesTold.count(0) == linesTold.size()); // unknown until finished
    writer.append(job.mid(40) + QList<QByteArray>{"; end"});
    writer.growing->finish();
    QVERIFY(rig.waitFor(SessionState::Idle));
    QCOMPARE(rig.finished.size(), 1);
    QVERIFY2(rig.finished[0].ok, qPrintable(rig.finished[0].reason));
    QCOMPARE(rig.finished[0].commands, job.size());
    QCOMPARE(linesTold.last(), writer.written);
    if (!pauseWhileWaiting) {
        QCOMPARE(rig.commands(), wholeJob(job, marlin));
        return;
    }
    // Each job line once and in order; between them only the pause's off-command and, on Marlin,
    // the resume's way back.
    int next = 0;
    for (const QByteArray& c : rig.commands()) {
        if (next < job.size() && c == job[next])
            ++next;
        else if (!c.startsWith("G0 X") && !c.startsWith("G1 F") &&
                 !QList<QByteArray>{"M110 N0", "G90", "G21", "M5", "M107", "M3 S255", "G28 X Y"}.contains(c))
            QFAIL(c.constData());
    }
    QCOMPARE(next, int(job.size()));
}

void TestGrowingJob::failedMakingStopsSafely_data()
{
    bothDialects();
}

// The generator fails while the machine burns what it was given: the job stops the safe way,
// the beam off after the last burning move, and the generator's own words reach the user.
void TestGrowingJob::failedMakingStopsSafely()
{
    QFETCH(Dialect_, dialect);
    SessionRig rig(simulated(dialect, true));
    QVERIFY(rig.connect());
    Writer writer(folder.file("failing.gcode"));
    writer.append(jobCommands(60, 6000).mid(0, 50));
    QVERIFY(rig.session.startGrowing(writer.growing));
    QVERIFY(rig.waitForCommands(opening(dialect) + 10));
    const QString why = QStringLiteral("item 2 (logo.png): the picture cannot be read");
    writer.growing->fail(why);
    QVERIFY(rig.waitFor(SessionState::Idle));
    QCOMPARE(rig.finished.size(), 1);
    QVERIFY(!rig.finished[0].ok);
    QVERIFY2(rig.errors.size() == 1 && rig.errors[0].contains(why) && rig.errors[0].contains("failing.gcode"),
             qPrintable(rig.errors.join('\n')));
    const QString problem = rig.simulator->offAfterLastBurn();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(writer.growing->cancelled());
}

void TestGrowingJob::cancelWhileWaiting_data()
{
    bothDialects();
}

void TestGrowingJob::cancelWhileWaiting()
{
    QFETCH(Dialect_, dialect);
    SessionRig rig(simulated(dialect));
    QVERIFY(rig.connect());
    Writer writer(folder.file("waiting.gcode"));
    writer.append(jobCommands(20).mid(0, 12));
    QVERIFY(rig.session.startGrowing(writer.growing));
    QVERIFY(allAnswered(rig, opening(dialect) + 12));
    QCOMPARE(rig.session.state(), SessionState::Running);
    QVERIFY(rig.session.cancel());
    QVERIFY(writer.growing->cancelled()); // the generator stops at once, not once the machine has
    QVERIFY(rig.waitFor(SessionState::Idle));
    QVERIFY(rig.finished.size() == 1 && !rig.finished[0].ok);
    const QString problem = rig.simulator->offAfterLastBurn();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestGrowingJob::refusedLineStopsTheJob_data()
{
    QTest::addColumn<Dialect_>("dialect");
    QTest::addColumn<QByteArray>("refused");
    QTest::newRow("grbl, exponent") << Dialect_::Grbl << QByteArray("G1 X1e5 F600");
    QTest::newRow("grbl, fan off") << Dialect_::Grbl << QByteArray("M107");
    QTest::newRow("grbl, real-time byte in a comment") << Dialect_::Grbl << QByteArray("(next?)");
    QTest::newRow("grbl, longer than the receive buffer")
        << Dialect_::Grbl << QByteArray("G1 X1 Y1 F600 ") + QByteArray(120, ' ') + "S1";
    QTest::newRow("marlin, exponent") << Dialect_::Marlin << QByteArray("G1 X1e5 F600");
    QTest::newRow("marlin, rapid move with the beam on") << Dialect_::Marlin << QByteArray("G0 X5");
}

// A line the firmware would refuse, or that no sound job holds, appears after the job has begun:
// what came before it was sent, it and what follows are not, and the job stops safely naming it.
void TestGrowingJob::refusedLineStopsTheJob()
{
    QFETCH(Dialect_, dialect);
    QFETCH(QByteArray, refused);
    SessionRig rig(simulated(dialect));
    QVERIFY(rig.connect());
    const QList<QByteArray> job = jobCommands(30);
    Writer writer(folder.file("refused.gcode"));
    writer.append(job.mid(0, 15));
    QVERIFY(rig.session.startGrowing(writer.growing));
    QVERIFY(rig.waitForCommands(opening(dialect) + 5));
    writer.append(job.mid(15, 5));
    const int line = writer.append({refused});
    writer.append(job.mid(20));
    writer.growing->finish();
    QVERIFY(rig.waitFor(SessionState::Idle));
    QVERIFY(rig.finished.size() == 1 && !rig.finished[0].ok);
    QVERIFY2(rig.errors.size() == 1 && rig.errors[0].contains(QStringLiteral("Line %1:").arg(line)) &&
                 rig.errors[0].contains("refused.gcode"),
             qPrintable(rig.errors.join('\n')));
    const QList<QByteArray> sent = rig.commands();
    QCOMPARE(sent.mid(opening(dialect), 20), job.mid(0, 20));
    QVERIFY(!sent.contains(refused.trimmed()) && !sent.contains(job[20]));
    const QString problem = rig.simulator->offAfterLastBurn();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(writer.growing->cancelled());
}

void TestGrowingJob::startedBeforeTheFileIsMade_data()
{
    QTest::addColumn<bool>("made");
    QTest::newRow("made later") << true;
    QTest::newRow("published, never made") << false;
}

// A writer may hand the file over before it has made it: the job waits for its first bytes; bytes
// published of a file that is not there stop it, named.
void TestGrowingJob::startedBeforeTheFileIsMade()
{
    QFETCH(bool, made);
    SessionRig rig(simulated(Dialect_::Grbl));
    QVERIFY(rig.connect());
    const QString path = folder.file(made ? "later.gcode" : "never.gcode");
    auto growing = std::make_shared<GrowingFile>(path);
    QVERIFY(rig.session.startGrowing(growing));
    QCOMPARE(rig.session.state(), SessionState::Running);
    const QList<QByteArray> job = jobCommands(5);
    if (made) {
        Writer writer(path);
        writer.growing = growing;
        writer.append(job);
    } else {
        growing->publish(100);
    }
    growing->finish();
    QVERIFY(rig.waitFor(SessionState::Idle));
    QCOMPARE(rig.finished.size(), 1);
    QCOMPARE(rig.finished[0].ok, made);
    if (made)
        QCOMPARE(rig.commands(), wholeJob(job, false));
    else
        QVERIFY2(rig.errors.size() == 1 && rig.errors[0].contains("never.gcode") &&
                     rig.errors[0].contains("cannot be opened"),
                 qPrintable(rig.errors.join('\n')));
}

QTEST_GUILESS_MAIN(TestGrowingJob)
#include "tst_growing_job.moc"
