#include "SessionRig.h"

#include <QtTest>

namespace {

using Dialect_ = FirmwareSimulator::Dialect;

enum class Ending
{
    Cancel,
    Interrupt, // a signal in the tool, the window closing
    Timeout,   // a reply that never comes
    Error,     // an error reply the job cannot pass
    Alarm,
    LostPort
};

enum class Phase
{
    FirstLine,
    Middle,
    Closing // the closing commands of a job whose file is used up
};

constexpr int moves = 100;

} // namespace

Q_DECLARE_METATYPE(Ending)
Q_DECLARE_METATYPE(Phase)

// Every way a job ends, on both dialects, at its first line, in its middle and in its closing
// commands: from the simulated machine's own record, the off-command reached it after the last
// move that burned and the tool is off; for a lost port, the user is told to switch it off.
class TestSafeStop : public QObject
{
    Q_OBJECT

private slots:
    void everyEndingSwitchesTheToolOff_data();
    void everyEndingSwitchesTheToolOff();
    void aSecondStopIsOnlyTold();
    void cancelDuringTheWayBack_data();
    void cancelDuringTheWayBack();
    void portLostWhilePaused();
    void aSessionGoneMidJobHasTheLastWord_data();
    void aSessionGoneMidJobHasTheLastWord();

private:
    TestWorkFolder folder;
};

void TestSafeStop::everyEndingSwitchesTheToolOff_data()
{
    QTest::addColumn<Dialect_>("dialect");
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<Phase>("phase");
    const QList<std::pair<const char*, Ending>> endings{
        {"cancel", Ending::Cancel}, {"interrupt", Ending::Interrupt}, {"reply timeout", Ending::Timeout},
        {"error", Ending::Error},   {"alarm", Ending::Alarm},         {"lost port", Ending::LostPort}};
    const QList<std::pair<const char*, Phase>> phases{
        {"first line", Phase::FirstLine}, {"middle", Phase::Middle}, {"closing", Phase::Closing}};
    for (const auto& [dialectName, dialect] :
         QList<std::pair<const char*, Dialect_>>{{"marlin", Dialect_::Marlin}, {"grbl", Dialect_::Grbl}}) {
        for (const auto& [endingName, ending] : endings) {
            if (ending == Ending::Alarm && dialect == Dialect_::Marlin)
                continue; // Marlin's fatal errors are its alarms: the error rows
            for (const auto& [phaseName, phase] : phases)
                QTest::addRow("%s, %s, %s", dialectName, endingName, phaseName) << dialect << ending << phase;
        }
    }
}

void TestSafeStop::everyEndingSwitchesTheToolOff()
{
    QFETCH(Dialect_, dialect);
    QFETCH(Ending, ending);
    QFETCH(Phase, phase);
    const bool marlin = dialect == Dialect_::Marlin;
    // The machine's count of the commands where the ending strikes: the opening commands
    // ("M110 N0" and "G90" on Marlin), the job's lines, then the closing ones.
    const int opening = marlin ? 2 : 1;
    const int job = moves + 3;
    const int at = phase == Phase::FirstLine ? opening + 1
                   : phase == Phase::Middle  ? opening + 50
                                             : opening + job + 1;

    FirmwareSimulator::Options options;
    options.dialect = dialect;
    options.timedMoves = true; // moves take time: the stop meets a planner full of burning moves
    if (ending == Ending::Timeout)
        options.loseReplyAt = at;
    else if (ending == Ending::Error)
        options.errorAt = at;
    else if (ending == Ending::Alarm)
        options.alarmAfter = at;
    else if (ending == Ending::LostPort)
        options.vanishAfter = at - 1;
    LinkSettings settings;
    settings.replyTimeoutS = 0.4;
    SessionRig rig(options, settings);
    QVERIFY(rig.connect());
    // Cancel or a signal: as soon as the machine has taken the command.
    QTimer trigger;
    bool stopped = false;
    if (ending == Ending::Cancel || ending == Ending::Interrupt) {
        QObject::connect(&trigger, &QTimer::timeout, &rig.session, [&] {
            if (stopped || rig.simulator->commandCount() < at)
                return;
            stopped = true;
            if (ending == Ending::Cancel)
                QVERIFY(rig.session.cancel());
            else
                QVERIFY(rig.session.stopSafely("interrupted by SIGINT"));
        });
        trigger.start(0);
    }
    const QString file = writeJob(folder, jobCommands(moves, 6000));
    QVERIFY(rig.session.start(file));
    QVERIFY(rig.waitFor(ending == Ending::LostPort ? SessionState::Disconnected
                        : ending == Ending::Alarm  ? SessionState::Alarm
                                                   : SessionState::Idle));
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished.size(), 1, SessionRig::patience);
    QVERIFY(!rig.finished[0].ok);
    if (ending == Ending::LostPort) {
        QVERIFY(!rig.errors.isEmpty());
        QVERIFY2(
            rig.errors.last().contains("may still be running its last moves with the tool on: switch it off"),
            qPrintable(rig.errors.last()));
        return;
    }
    const QString problem = rig.simulator->offAfterLastBurn();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // GRBL keeps its position: a hold completed before the reset (an alarm resets by itself).
    if (!marlin && ending != Ending::Alarm) {
        const QByteArray rt = rig.simulator->realtimeBytes();
        QVERIFY(rt.indexOf('!') >= 0 && rt.lastIndexOf('\x18') > rt.indexOf('!'));
        QVERIFY(!rig.simulator->received().isEmpty());
        QVERIFY2(!rig.errors.join('\n').contains("alarm 3"), qPrintable(rig.errors.join('\n')));
    }
    // A job stopped before its end offers the line to go on from.
    if (phase != Phase::Closing)
        QVERIFY2(rig.finished[0].stopLine >= 3 && rig.finished[0].stopLine <= job + 3,
                 qPrintable(QString::number(rig.finished[0].stopLine)));
    if (ending == Ending::Error || ending == Ending::Timeout || ending == Ending::Alarm)
        QVERIFY(!rig.errors.isEmpty() && rig.errors[0].contains(file));
}

void TestSafeStop::aSecondStopIsOnlyTold()
{
    FirmwareSimulator::Options options;
    options.dialect = Dialect_::Grbl;
    options.timedMoves = true;
    SessionRig rig(options);
    QVERIFY(rig.connect());
    QStringList notes;
    QObject::connect(&rig.session, &JobSession::noticed, [&](const QString& text) { notes << text; });
    QVERIFY(rig.session.start(writeJob(folder, jobCommands(moves, 6000))));
    QVERIFY(rig.waitForCommands(20));
    QVERIFY(rig.session.stopSafely("interrupted by SIGINT"));
    QVERIFY(!rig.session.stopSafely("interrupted by SIGINT"));
    QVERIFY(!rig.session.cancel());
    QCOMPARE(notes.size(), 1);
    QVERIFY(rig.waitFor(SessionState::Idle));
    QCOMPARE(rig.simulator->realtimeBytes().count('\x18'), 1);
    QVERIFY2(rig.finished[0].reason.startsWith("interrupted by SIGINT at line "),
             qPrintable(rig.finished[0].reason));
    const QString problem = rig.simulator->offAfterLastBurn();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestSafeStop::cancelDuringTheWayBack_data()
{
    bothDialects();
}

// Paused, jogged away (to the right: GRBL's soft limits stop the head at X 0), resumed: the Cancel
// comes while the head goes back, beam off.
void TestSafeStop::cancelDuringTheWayBack()
{
    QFETCH(Dialect_, dialect);
    FirmwareSimulator::Options options;
    options.dialect = dialect;
    options.timedMoves = true;
    SessionRig rig(options);
    QVERIFY(rig.connect());
    QVERIFY(rig.session.start(writeJob(folder, jobCommands(moves, 6000))));
    QVERIFY(rig.waitForCommands(30));
    QVERIFY(rig.session.pause());
    for (const char* jog : {"G91", "G1 X40 F6000", "G90"})
        QVERIFY(rig.session.sendManual(jog));
    // The head has gone where the jog took it.
    QTRY_VERIFY_WITH_TIMEOUT(
        !rig.simulator->executed().isEmpty() && rig.simulator->executed().last().line == "G90" &&
            rig.simulator->executed()[rig.simulator->executed().size() - 2].line == "G1 X40 F6000",
        SessionRig::patience);
    bool cancelled = false;
    QObject::connect(rig.simulator.get(), &FirmwareSimulator::lineReceived, &rig.session,
                     [&](const QByteArray& line) {
                         if (!cancelled && line.contains("G0 X")) {
                             cancelled = true;
                             QVERIFY(rig.session.cancel());
                         }
                     });
    QVERIFY(rig.session.resume());
    QVERIFY(rig.waitFor(SessionState::Idle));
    QVERIFY(cancelled);
    QVERIFY(!rig.finished[0].ok);
    const QString problem = rig.simulator->offAfterLastBurn();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // The tool never came on again: the way back was cut before its end.
    bool jogged = false;
    for (const SimulatedMotion::Executed& e : rig.simulator->executed()) {
        jogged = jogged || e.line == "G1 X40 F6000";
        QVERIFY2(!jogged || !e.toolOn, e.line.constData());
    }
    QVERIFY(jogged);
}

void TestSafeStop::portLostWhilePaused()
{
    FirmwareSimulator::Options options;
    options.dialect = Dialect_::Grbl;
    options.timedMoves = true;
    SessionRig rig(options);
    QVERIFY(rig.connect());
    const QString device = rig.simulator->devicePath();
    QVERIFY(rig.session.start(writeJob(folder, jobCommands(moves, 6000))));
    QVERIFY(rig.waitForCommands(30));
    QVERIFY(rig.session.pause());
    QTRY_VERIFY_WITH_TIMEOUT(rig.simulator->machine().holdComplete(), SessionRig::patience);
    rig.simulator->vanish();
    QVERIFY(rig.waitFor(SessionState::Disconnected));
    QCOMPARE(rig.finished.size(), 1);
    QVERIFY(!rig.finished[0].ok && rig.finished[0].stopLine > 0);
    QCOMPARE(rig.errors.size(), 1);
    QVERIFY2(rig.errors[0].contains(device) && rig.errors[0].contains("switch it off"),
             qPrintable(rig.errors[0]));
}

void TestSafeStop::aSessionGoneMidJobHasTheLastWord_data()
{
    bothDialects();
}

// The program ends in the middle of a job without a stop (a stop that ran out of time, say): the
// session's last word still switches the tool off.
void TestSafeStop::aSessionGoneMidJobHasTheLastWord()
{
    QFETCH(Dialect_, dialect);
    FirmwareSimulator::Options options;
    options.dialect = dialect;
    options.timedMoves = true;
    FirmwareSimulator machine(options);
    QVERIFY(machine.start());
    SerialLink link;
    auto session = std::make_unique<JobSession>(&link);
    session->setSettings(SessionRig::offWithM5({}));
    QVERIFY(link.open(machine.devicePath()));
    machine.hostOpened();
    QTRY_COMPARE_WITH_TIMEOUT(session->state(), SessionState::Idle, SessionRig::patience);
    QVERIFY(session->start(writeJob(folder, jobCommands(moves, 6000))));
    QTRY_VERIFY_WITH_TIMEOUT(machine.commandCount() > 20, SessionRig::patience);
    session.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!machine.machine().toolOnNow() && !machine.machine().moving(),
                             SessionRig::patience);
    if (dialect == Dialect_::Grbl)
        QVERIFY(machine.realtimeBytes().endsWith("!\x18"));
    else
        QVERIFY(machine.commands().contains("M410"));
}

QTEST_GUILESS_MAIN(TestSafeStop)
#include "tst_safe_stop.moc"
