/*
 * Drives JobSession through SessionRig against a FirmwareSimulator in both the Marlin and GRBL
 * dialects. Each test connects, starts a job written into a TestWorkFolder and steers it with
 * start, pause, resume, cancel or manual commands. It then reads back what the board received, the
 * finished records, the errors and the session's state. Simulator options inject faults: damaged
 * lines, busy notices, a board that stops answering, a vanishing port, errors and alarms. Short
 * LinkSettings timeouts let each stop happen within SessionRig::patience.
 */
#include "SessionRig.h"

#include <QtTest>

namespace {

using Dialect_ = FirmwareSimulator::Dialect;

// Options with only the dialect set; each test then changes the fields it needs.
FirmwareSimulator::Options simOptions(Dialect_ dialect)
{
    FirmwareSimulator::Options options;
    options.dialect = dialect;
    return options;
}

} // namespace

// The job session against the simulated machine: its states, its queue and both dialects.
class TestJobSession : public QObject
{
    Q_OBJECT

private slots:
    void wholeJobExactlyOnce_data();
    void wholeJobExactlyOnce();
    void controlsFollowTheState();
    void pauseNeverLosesOrRepeats_data();
    void pauseNeverLosesOrRepeats();
    void cancel_data();
    void cancel();
    void manualCommandsWaitForThePause();
    void onlyAnAcknowledgementReleases_data();
    void onlyAnAcknowledgementReleases();
    void lostPortEndsTheJob();
    void silentMachineStopsTheJob();
    void handshake_data();
    void handshake();
    void resendRequestsOutOfReach_data();
    void resendRequestsOutOfReach();
    void restartMidJobStopsIt();
    void grblErrorAndAlarmEndTheJob();
    void filesThatAreRefused_data();
    void filesThatAreRefused();
    void lineEndsAndBlankLines();
    void grblBufferNeverOverfills();

private:
    TestWorkFolder folder;
};

void TestJobSession::wholeJobExactlyOnce_data()
{
    QTest::addColumn<Dialect_>("dialect");
    QTest::addColumn<bool>("checksums");
    QTest::addColumn<double>("corrupt");
    QTest::addColumn<int>("busyEvery");
    QTest::addColumn<int>("temperatureMs");
    QTest::addColumn<bool>("split");
    QTest::addColumn<int>("rxBuffer");
    // Each row changes one thing against the plain dialect; the 40-byte GRBL row makes character
    // counting work with a smaller buffer.
    QTest::newRow("marlin") << Dialect_::Marlin << true << 0.0 << 0 << 0 << false << 128;
    QTest::newRow("marlin without checksums") << Dialect_::Marlin << false << 0.0 << 0 << 0 << false << 128;
    QTest::newRow("marlin, 5% damaged lines") << Dialect_::Marlin << true << 0.05 << 0 << 0 << false << 128;
    QTest::newRow("marlin, busy notices") << Dialect_::Marlin << true << 0.0 << 3 << 0 << false << 128;
    QTest::newRow("marlin, temperature reports") << Dialect_::Marlin << true << 0.0 << 0 << 2 << false << 128;
    QTest::newRow("marlin, split replies") << Dialect_::Marlin << true << 0.0 << 0 << 0 << true << 128;
    QTest::newRow("grbl") << Dialect_::Grbl << true << 0.0 << 0 << 0 << false << 128;
    QTest::newRow("grbl, small buffer") << Dialect_::Grbl << true << 0.0 << 0 << 0 << false << 40;
}

void TestJobSession::wholeJobExactlyOnce()
{
    QFETCH(Dialect_, dialect);
    QFETCH(bool, checksums);
    QFETCH(double, corrupt);
    QFETCH(int, busyEvery);
    QFETCH(int, temperatureMs);
    QFETCH(bool, split);
    QFETCH(int, rxBuffer);
    FirmwareSimulator::Options options = simOptions(dialect);
    options.corruptRate = corrupt;
    options.busyEvery = busyEvery;
    options.temperatureEveryMs = temperatureMs;
    options.splitReplies = split;
    options.rxBuffer = rxBuffer;
    options.replyDelayMs = 1;
    LinkSettings settings;
    settings.marlinChecksums = checksums;
    // The session is given the same buffer size as the simulator, and the overflows() check below
    // holds it to that size.
    settings.grblRxBuffer = rxBuffer;
    SessionRig rig(options, settings);
    QVERIFY(rig.connect());
    const bool marlin = dialect == Dialect_::Marlin;
    QCOMPARE(rig.session.dialect(), marlin ? Firmware::Marlin : Firmware::Grbl);

    int mostInFlight = 0;
    // Records the most job commands in flight at any send: Marlin must keep one, while GRBL's
    // character counting lets several wait in the buffer.
    QObject::connect(&rig.session, &JobSession::commandSent,
                     [&] { mostInFlight = qMax(mostInFlight, rig.session.jobCommandsInFlight()); });
    const QList<QByteArray> job = jobCommands(150);
    QVERIFY(rig.session.start(writeJob(folder, job)));
    QVERIFY(rig.waitFor(SessionState::Idle));
    QCOMPARE(rig.finished.size(), 1);
    QVERIFY2(rig.finished[0].ok, qPrintable(rig.finished[0].reason));
    QCOMPARE(rig.finished[0].commands, job.size());
    // Even with damaged lines, busy notices or split replies, the received commands must equal the
    // whole job once and in order.
    QCOMPARE(rig.commands(), wholeJob(job, marlin, checksums));
    QVERIFY2(rig.errors.isEmpty(), qPrintable(rig.errors.join('\n')));
    QCOMPARE(rig.simulator->overflows(), 0);
    if (marlin)
        QCOMPARE(mostInFlight, 1);
    else
        QVERIFY(mostInFlight > 1); // character counting keeps several commands in the buffer
    // A nonzero damage count shows that the corrupt row really exercised the resend path.
    if (corrupt > 0)
        QVERIFY(rig.simulator->damagedLines() > 0);
    // No empty lines, exactly one line end each.
    QVERIFY(!rig.simulator->received().contains(QByteArray()));
}

void TestJobSession::controlsFollowTheState()
{
    FirmwareSimulator::Options options;
    // As in onlyAnAcknowledgementReleases, hangAfter N answers the first N commands, so here the
    // fifth stays in flight and the job stalls.
    options.hangAfter = 4; // the job stalls with a command in flight
    SessionRig rig(options);
    const QString file = writeJob(folder, jobCommands(10));
    // Before connecting, both start and sendManual are refused and the state stays Disconnected.
    QVERIFY(!rig.session.start(file)); // not connected
    QVERIFY(!rig.session.sendManual("G28"));
    QCOMPARE(rig.session.state(), SessionState::Disconnected);
    QVERIFY(rig.connect());
    // While Idle with no job, pause, resume and cancel are each refused.
    QVERIFY(!rig.session.pause());
    QVERIFY(!rig.session.resume());
    QVERIFY(!rig.session.cancel());
    QCOMPARE(rig.session.state(), SessionState::Idle);

    // Running refuses a second start, resume and manual commands; Paused refuses pause and start;
    // resume returns to Running.
    QVERIFY(rig.session.start(file));
    QVERIFY(!rig.session.start(file));
    QVERIFY(!rig.session.resume());
    QVERIFY(!rig.session.sendManual("G28"));
    QVERIFY(rig.session.pause());
    QVERIFY(!rig.session.pause());
    QVERIFY(!rig.session.start(file));
    QVERIFY(rig.session.resume());
    QCOMPARE(rig.session.state(), SessionState::Running);
    // Once cancelled, the job can be neither paused nor resumed.
    QVERIFY(rig.session.cancel());
    QVERIFY(!rig.session.resume());
    QVERIFY(!rig.session.pause());
    // Answering the stalled command is not enough: Stopping lasts until the closing commands are
    // answered as well.
    rig.simulator->sendRaw("ok\n");               // the stalled command is answered at last
    QVERIFY(rig.waitFor(SessionState::Stopping)); // still: the closing commands wait for answers
    rig.simulator->sendRaw(QByteArray("ok\n").repeated(6));
    QVERIFY(rig.waitFor(SessionState::Idle));
    // Even once Idle, a cancelled job cannot be resumed.
    QVERIFY(!rig.session.resume()); // a cancelled job never goes on
    QCOMPARE(rig.finished.size(), 1);
    QVERIFY(!rig.finished[0].ok);
}

void TestJobSession::pauseNeverLosesOrRepeats_data()
{
    QTest::addColumn<Dialect_>("dialect");
    QTest::addColumn<bool>("toolOn");
    QTest::newRow("marlin, tool on") << Dialect_::Marlin << true;
    QTest::newRow("marlin, tool off") << Dialect_::Marlin << false;
    QTest::newRow("grbl, tool on") << Dialect_::Grbl << true;
}

void TestJobSession::pauseNeverLosesOrRepeats()
{
    QFETCH(Dialect_, dialect);
    QFETCH(bool, toolOn);
    FirmwareSimulator::Options options = simOptions(dialect);
    options.replyDelayMs = 2;
    SessionRig rig(options);
    QVERIFY(rig.connect());
    const bool marlin = dialect == Dialect_::Marlin;
    // The job is G21, then the tool on or off, 120 moves at F3000, then M5; the toolOn row makes
    // each resume restore M3 S200 on Marlin.
    QList<QByteArray> job{"G21", toolOn ? "M3 S200" : "M5"};
    for (int i = 0; i < 120; ++i)
        job << "G1 X" + QByteArray::number(i) + " Y1 F3000";
    job << "M5";
    int mostInFlight = 0;
    QObject::connect(&rig.session, &JobSession::commandSent,
                     [&] { mostInFlight = qMax(mostInFlight, rig.session.jobCommandsInFlight()); });
    QVERIFY(rig.session.start(writeJob(folder, job)));
    // The job is paused three times, once 25, 50 and 75 commands have been received.
    for (int pause = 1; pause <= 3; ++pause) {
        QVERIFY(rig.waitForCommands(pause * 25));
        QVERIFY(rig.session.pause());
        // Marlin answers what is in flight and the tool off; a held GRBL machine keeps it.
        if (marlin)
            QTRY_COMPARE_WITH_TIMEOUT(rig.session.commandsInFlight(), 0, SessionRig::patience);
        // No command may reach the board during the 30 ms pause; on GRBL commands already in the
        // buffer may stay there, but no new ones are sent.
        const int during = rig.simulator->commandCount();
        QTest::qWait(30);
        QCOMPARE(rig.simulator->commandCount(), during); // nothing more of the job while paused
        QVERIFY(rig.session.resume());
    }
    QVERIFY(rig.waitFor(SessionState::Idle));
    QVERIFY(rig.finished.size() == 1 && rig.finished[0].ok);
    QVERIFY(!rig.simulator->machine().toolOnNow());

    // The job's commands each once and in order. Between them, on Marlin, each pause's off and
    // each resume's way back: off again, millimetres and absolute coordinates, the head to where
    // it stood, the job's feed, and the tool on again only if it was on. A held GRBL machine goes
    // on by its cycle start, the tool switched off and on by the spindle-stop override.
    int next = 0, offs = 0, ons = 0, returns = 0, feeds = 0;
    // Job commands are matched first, so the job's own M5 and M3 S200 are not counted as the
    // session's.
    for (const QByteArray& c : rig.commands()) {
        if (next < job.size() && c == job[next])
            ++next;
        else if (c == "M5")
            ++offs;
        else if (c == "M3 S200")
            ++ons;
        else if (c.startsWith("G0 X"))
            ++returns;
        else if (c == "G1 F3000")
            ++feeds;
        else if (!QList<QByteArray>{"M110 N0", "G90", "G21", "G28 X Y", "M107"}.contains(c))
            QFAIL(c.constData());
    }
    QCOMPARE(next, int(job.size()));
    // On Marlin that makes 2 × 3 + 1 = 7: one off at each pause, one at each resume's "off again",
    // and one after the job; GRBL has only the closing one, because its pause uses real-time
    // bytes.
    QCOMPARE(offs, marlin ? 2 * 3 + 1 : 1); // each pause and each resume, and the end of the job
    QCOMPARE(ons, marlin && toolOn ? 3 : 0);
    QCOMPARE(returns, marlin ? 3 : 0);
    QCOMPARE(feeds, marlin ? 3 : 0);
    if (marlin) {
        // Pausing and resuming on Marlin still never put more than one job command in flight.
        QCOMPARE(mostInFlight, 1);
    } else {
        const QByteArray rt = rig.simulator->realtimeBytes();
        // One feed hold, one spindle-stop override and one cycle start for each of the three
        // pauses.
        QCOMPARE(rt.count('!'), 3);
        QCOMPARE(rt.count(char(0x9E)), 3);
        QCOMPARE(rt.count('~'), 3);
    }
}

void TestJobSession::cancel_data()
{
    QTest::addColumn<Dialect_>("dialect");
    QTest::addColumn<bool>("pausedFirst");
    QTest::addColumn<bool>("statusReports");
    QTest::newRow("marlin running") << Dialect_::Marlin << false << true;
    QTest::newRow("marlin paused") << Dialect_::Marlin << true << true;
    QTest::newRow("grbl running") << Dialect_::Grbl << false << true;
    QTest::newRow("grbl paused") << Dialect_::Grbl << true << true;
    // Without a status saying the hold is complete, the reset follows after the reply timeout.
    QTest::newRow("grbl that never answers ?") << Dialect_::Grbl << false << false;
}

void TestJobSession::cancel()
{
    QFETCH(Dialect_, dialect);
    QFETCH(bool, pausedFirst);
    QFETCH(bool, statusReports);
    FirmwareSimulator::Options options = simOptions(dialect);
    options.replyDelayMs = 2;
    options.answerStatus = statusReports;
    LinkSettings settings;
    // A short reply timeout keeps the row whose board never answers "?" within the test's wait.
    settings.replyTimeoutS = 0.5;
    SessionRig rig(options, settings);
    QVERIFY(rig.connect());
    const QString file = writeJob(folder, jobCommands(200));
    QVERIFY(rig.session.start(file));
    QVERIFY(rig.waitForCommands(30));
    if (pausedFirst)
        QVERIFY(rig.session.pause());
    QVERIFY(rig.session.cancel());
    // cancel returns at once in Stopping; the closing commands then go out while the session
    // waits.
    QCOMPARE(rig.session.state(), SessionState::Stopping);
    QVERIFY(rig.waitFor(SessionState::Idle));
    QCOMPARE(rig.finished.size(), 1);
    QVERIFY(!rig.finished[0].ok);
    QVERIFY(rig.errors.isEmpty());
    const QList<QByteArray> got = rig.commands();
    if (dialect == Dialect_::Marlin) {
        // The quick stop and the off-commands at once, where the head stopped asked, then homing.
        QCOMPARE(got.mid(got.size() - 5), (QList<QByteArray>{"M410", "M114", "M5", "M107", "G28 X Y"}));
    } else {
        QCOMPARE(got.last(), QByteArray("M5"));
        // Feed hold, then the soft reset once the hold is complete.
        const QByteArray rt = rig.simulator->realtimeBytes();
        // On GRBL the soft reset 0x18 must come after the feed hold '!'.
        QVERIFY(rt.indexOf('!') >= 0 && rt.indexOf('\x18') > rt.indexOf('!'));
    }
    // Out of 200 job commands fewer than 120 were sent, so the cancel cut the job short.
    QVERIFY(got.size() < 120);
    QVERIFY(!rig.simulator->machine().toolOnNow());
    QVERIFY(rig.finished[0].stopLine > 1);
    QVERIFY(!rig.session.resume());
    // A new Start begins the file again from its first line.
    const int before = got.size();
    // Starting the same file again sends its first command, G21, after the commands already
    // received.
    QVERIFY(rig.session.start(file));
    QVERIFY(rig.waitForCommands(before + 3));
    QVERIFY(rig.commands().mid(before).contains("G21"));
}

void TestJobSession::manualCommandsWaitForThePause()
{
    FirmwareSimulator::Options options;
    options.replyDelayMs = 2;
    SessionRig rig(options);
    QVERIFY(rig.connect());
    QList<CommandOrigin> origins;
    QObject::connect(&rig.session, &JobSession::commandSent,
                     [&](const QString&, CommandOrigin origin) { origins << origin; });
    // Manual commands are accepted while Idle, before any job.
    QVERIFY(rig.session.sendManual("G91"));
    QVERIFY(rig.session.sendManual("G1 X1 F2000"));
    QVERIFY(rig.waitForCommands(2));
    QVERIFY(rig.session.start(writeJob(folder, jobCommands(60))));
    QVERIFY(rig.waitForCommands(20));
    // A manual command is refused while the job runs.
    QVERIFY(!rig.session.sendManual("G1 X5")); // refused while Running
    QVERIFY(rig.session.pause());
    // Manual commands are sent only once nothing of the job is in flight.
    QTRY_COMPARE_WITH_TIMEOUT(rig.session.commandsInFlight(), 0, SessionRig::patience);
    int acked = 0;
    // Progress is counted from here on, so any acknowledgement of a manual command that releases a
    // job command would show.
    QObject::connect(&rig.session, &JobSession::jobProgress, [&] { ++acked; });
    const int before = rig.simulator->commandCount();
    QVERIFY(rig.session.sendManual("M114"));
    QVERIFY(rig.session.sendManual("G1 Y2 F2000"));
    QVERIFY(rig.waitForCommands(before + 2));
    QTest::qWait(30);
    QCOMPARE(rig.commands().mid(before), (QList<QByteArray>{"M114", "G1 Y2 F2000"}));
    QCOMPARE(acked, 0); // their acknowledgements released no job command
    QVERIFY(rig.session.resume());
    QVERIFY(rig.waitFor(SessionState::Idle));
    // Four manual commands were sent: two before the job and two during the pause; the refused "G1
    // X5" is not among them.
    QCOMPARE(origins.count(CommandOrigin::Manual), 4);
    QVERIFY(rig.finished[0].ok);
}

void TestJobSession::onlyAnAcknowledgementReleases_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("released");
    QTest::newRow("ok") << QByteArray("ok\n") << 1;
    QTest::newRow("ok with a report") << QByteArray("ok T:21.3 /0.0\n") << 1;
    QTest::newRow("advanced ok") << QByteArray("ok N5 P15 B3\n") << 1;
    // Each '|' marks where the test splits the reply into separate writes.
    QTest::newRow("ok split over reads") << QByteArray("o|k|\r\n") << 1;
    QTest::newRow("NUL bytes inside") << QByteArray("o\0k\0\n", 5) << 1;
    // Each "ok" releases one command, so two of them release two.
    QTest::newRow("two oks") << QByteArray("ok\nok\n") << 2; // each acknowledges the oldest command
    QTest::newRow("echo with ok in it") << QByteArray("echo:Unknown command: \"ok\"\n") << 0;
    QTest::newRow("okay") << QByteArray("okay\n") << 0;
    QTest::newRow("temperature report") << QByteArray(" T:25.0 /0.0 B:25.0 /0.0\nT:26 /0\n") << 0;
    QTest::newRow("position report") << QByteArray("X:1.00 Y:2.00 Z:0.00 E:0.00 Count X:0 Y:0 Z:0\n") << 0;
    QTest::newRow("busy") << QByteArray("echo:busy: processing\nbusy: processing\n") << 0;
    QTest::newRow("garbage") << QByteArray("\xff\xfe\x01rubbish\n\n\r\n%%%\n") << 0;
    // The 80000 'o's and the "k" make one line that is not an acknowledgement, so it releases
    // nothing.
    QTest::newRow("endless line") << (QByteArray(4000, 'o') + '|').repeated(20) + "k\n" << 0;
}

void TestJobSession::onlyAnAcknowledgementReleases()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, released);
    FirmwareSimulator::Options options;
    options.hangAfter = 3; // "M110 N0", "G90" and "G21" are answered; "M3 S255" waits
    SessionRig rig(options);
    QVERIFY(rig.connect());
    QVERIFY(rig.session.start(writeJob(folder, jobCommands(5))));
    // Exactly four commands are received, and the fourth stays unanswered until the test replies.
    QVERIFY(rig.waitForCommands(4));
    QTest::qWait(30);
    QCOMPARE(rig.simulator->received().size(), 4);
    // The 10 ms between pieces lets each piece arrive in its own read.
    for (const QByteArray& piece : reply.split('|')) {
        rig.simulator->sendRaw(piece);
        QTest::qWait(10);
    }
    QTRY_COMPARE_WITH_TIMEOUT(rig.simulator->received().size(), 4 + released, SessionRig::patience);
    // Waits a further 50 ms so that any release beyond the expected count would be seen.
    QTest::qWait(50);
    QCOMPARE(rig.simulator->received().size(), 4 + released);
    // The next command released also goes unanswered, so exactly one stays in flight, and no reply
    // stopped the job.
    QCOMPARE(rig.session.commandsInFlight(), 1);
    QCOMPARE(rig.session.state(), SessionState::Running);
}

void TestJobSession::lostPortEndsTheJob()
{
    FirmwareSimulator::Options options;
    options.vanishAfter = 10;
    SessionRig rig(options);
    QVERIFY(rig.connect());
    const QString device = rig.simulator->devicePath();
    const QString file = writeJob(folder, jobCommands(30));
    QVERIFY(rig.session.start(file));
    QVERIFY(rig.waitFor(SessionState::Disconnected));
    QCOMPARE(rig.finished.size(), 1);
    QVERIFY(!rig.finished[0].ok);
    QCOMPARE(rig.errors.size(), 1);
    // The error names both the port and the place in the file where the job stood.
    QVERIFY2(rig.errors[0].contains(device) && rig.errors[0].contains("line 11 of " + file),
             qPrintable(rig.errors[0]));
    QVERIFY(!rig.session.sendManual("G28"));
    QVERIFY(!rig.session.start(file));

    // Connected again to a machine, nothing of the old job moves it.
    rig.simulator = std::make_unique<FirmwareSimulator>();
    QVERIFY(rig.connect());
    rig.simulator->sendRaw("ok\nok\nok\n");
    QTest::qWait(100);
    QCOMPARE(rig.simulator->commandCount(), 0);
    QCOMPARE(rig.session.state(), SessionState::Idle);
}

void TestJobSession::silentMachineStopsTheJob()
{
    FirmwareSimulator::Options options;
    options.hangAfter = 6;
    LinkSettings settings;
    settings.replyTimeoutS = 0.4;
    settings.stopWaitMs = 300;
    SessionRig rig(options, settings);
    QVERIFY(rig.connect());
    QVERIFY(rig.session.start(writeJob(folder, jobCommands(20))));
    // The seventh command is the one the board never answers.
    QVERIFY(rig.waitForCommands(7));
    // Busy notices keep the job waiting beyond the timeout.
    QTimer busy;
    // A busy notice every 100 ms for a second, well past the 0.4 s reply timeout, keeps the job
    // Running.
    QObject::connect(&busy, &QTimer::timeout, [&] { rig.simulator->sendRaw("echo:busy: processing\n"); });
    busy.start(100);
    QTest::qWait(1000);
    QCOMPARE(rig.session.state(), SessionState::Running);
    // So do endless bytes without a line end: they are no reply.
    busy.stop();
    // Bytes with no line end do not count as a reply, so the timeout ends the job within three
    // seconds.
    rig.simulator->sendRaw("working");
    QVERIFY(rig.waitFor(SessionState::Stopping, 3000));
    QCOMPARE(rig.errors.size(), 1);
    QVERIFY2(rig.errors[0].contains("No reply") && rig.errors[0].contains("line 7 of"),
             qPrintable(rig.errors[0]));
    // The stop's lines go at once, unnumbered, not behind the line never answered; a machine that
    // answers nothing ends the stop after its bounded wait.
    QVERIFY(rig.waitFor(SessionState::Idle));
    // Everything after the seven received commands is the stop's four lines, and stopWaitMs bounds
    // the wait for their answers.
    QCOMPARE(rig.simulator->received().mid(7), (QList<QByteArray>{"M410", "M114", "M5", "M107"}));
    QVERIFY(rig.finished.size() == 1 && !rig.finished[0].ok);
}

void TestJobSession::handshake_data()
{
    QTest::addColumn<Dialect_>("board");
    QTest::addColumn<bool>("resets");
    QTest::addColumn<QString>("setting");
    // The expected firmware is stored as an int because the column is declared as int.
    QTest::addColumn<int>("expected"); // Firmware
    QTest::newRow("marlin resets") << Dialect_::Marlin << true << "auto" << int(Firmware::Marlin);
    QTest::newRow("marlin does not reset") << Dialect_::Marlin << false << "auto" << int(Firmware::Marlin);
    QTest::newRow("grbl resets") << Dialect_::Grbl << true << "auto" << int(Firmware::Grbl);
    QTest::newRow("grbl does not reset") << Dialect_::Grbl << false << "auto" << int(Firmware::Grbl);
    QTest::newRow("grbl chosen, no reset") << Dialect_::Grbl << false << "grbl" << int(Firmware::Grbl);
    QTest::newRow("marlin chosen, no reset")
        << Dialect_::Marlin << false << "marlin" << int(Firmware::Marlin);
}

void TestJobSession::handshake()
{
    QFETCH(Dialect_, board);
    QFETCH(bool, resets);
    QFETCH(QString, setting);
    QFETCH(int, expected);
    FirmwareSimulator::Options options = simOptions(board);
    options.resetOnOpen = resets;
    LinkSettings settings;
    // "auto" leaves the session to detect the firmware; "grbl" and "marlin" choose it outright.
    QVERIFY(FirmwareName::parse(setting, &settings.machine.firmwareSetting));
    settings.handshakeMs = 300;
    SessionRig rig(options, settings);
    // The spy is set up before connecting so that it records the dialectChanged signal sent during
    // the handshake.
    QSignalSpy dialects(&rig.session, &JobSession::dialectChanged);
    QVERIFY(rig.connect());
    QCOMPARE(int(rig.session.dialect()), expected);
    QCOMPARE(dialects.last()[0].value<Firmware>(), Firmware(expected));
    QVERIFY(rig.errors.isEmpty());
    // And a job goes through.
    QVERIFY(rig.session.start(writeJob(folder, {"G1 X1 F600", "G1 X2"})));
    QVERIFY(rig.waitFor(SessionState::Idle));
    QVERIFY(rig.finished.size() == 1 && rig.finished[0].ok);
    QVERIFY(rig.commands().contains("G1 X2"));
}

void TestJobSession::resendRequestsOutOfReach_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("told");
    // 900 was never sent; 2 is acknowledged but older than the five-line history; 12 has already
    // been acknowledged.
    QTest::newRow("never sent") << QByteArray("Resend: 900\nok\n") << "never sent";
    QTest::newRow("beyond the history") << QByteArray("rs 2\nok\n") << "older than the last 5";
    QTest::newRow("already acknowledged") << QByteArray("Resend: 12\nok\n") << "already acknowledged";
}

void TestJobSession::resendRequestsOutOfReach()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, told);
    FirmwareSimulator::Options options;
    // Sixteen commands are answered and the seventeenth stays in flight when the resend request
    // arrives.
    options.hangAfter = 16;
    LinkSettings settings;
    settings.resendHistory = 5;
    SessionRig rig(options, settings);
    QVERIFY(rig.connect());
    QVERIFY(rig.session.start(writeJob(folder, jobCommands(30))));
    QVERIFY(rig.waitForCommands(17));
    QTest::qWait(20);
    rig.simulator->sendRaw(reply);
    QTRY_COMPARE_WITH_TIMEOUT(rig.errors.size(), 1, SessionRig::patience);
    QVERIFY2(rig.errors[0].contains(told), qPrintable(rig.errors[0]));
    QCOMPARE(rig.session.state(), SessionState::Stopping);
    // Nothing of the job was sent again; the tool goes off, without line numbers.
    QTRY_VERIFY_WITH_TIMEOUT(rig.simulator->received().size() >= 21, SessionRig::patience);
    // After the 17 commands received, only the four stop lines follow, and no job line is sent
    // again.
    QCOMPARE(rig.simulator->received().mid(17), (QList<QByteArray>{"M410", "M114", "M5", "M107"}));
}

void TestJobSession::restartMidJobStopsIt()
{
    FirmwareSimulator::Options options;
    options.replyDelayMs = 2;
    SessionRig rig(options);
    QVERIFY(rig.connect());
    QVERIFY(rig.session.start(writeJob(folder, jobCommands(200))));
    QVERIFY(rig.waitForCommands(20));
    // The board resets into another firmware.
    rig.simulator->sendRaw("\r\nGrbl 1.1h ['$' for help]\r\n");
    QVERIFY(rig.waitFor(SessionState::Idle));
    // The session switches its dialect to the one the banner names.
    QCOMPARE(rig.session.dialect(), Firmware::Grbl);
    QCOMPARE(rig.finished.size(), 1);
    QVERIFY(!rig.finished[0].ok);
    QVERIFY(rig.errors.size() == 1 && rig.errors[0].contains("restarted"));
    const int after = rig.simulator->received().size();
    // After the restart, "ok" replies release nothing of the old job.
    rig.simulator->sendRaw("ok\nok\n");
    QTest::qWait(50);
    QCOMPARE(rig.simulator->received().size(), after); // nothing of the old job follows
}

void TestJobSession::grblErrorAndAlarmEndTheJob()
{
    FirmwareSimulator::Options options = simOptions(Dialect_::Grbl);
    options.errorAt = 10;
    options.alarmAfter = 40;
    options.replyDelayMs = 1;
    SessionRig rig(options);
    // The spy is set up before connecting so that it also records status reports from the connect.
    QSignalSpy statuses(&rig.session, &JobSession::statusReported);
    QVERIFY(rig.connect());
    const QString file = writeJob(folder, jobCommands(100));
    QVERIFY(rig.session.start(file));
    QVERIFY(rig.waitFor(SessionState::Stopping));
    QVERIFY(rig.waitFor(SessionState::Idle));
    QCOMPARE(rig.errors.size(), 1);
    // The error carries GRBL's text for the error and names the file and the line.
    QVERIFY2(rig.errors[0].contains("Unsupported or invalid g-code command found in block.") &&
                 rig.errors[0].contains(file) && rig.errors[0].contains("line 11 of"),
             qPrintable(rig.errors[0]));
    QCOMPARE(rig.finished.size(), 1);
    QVERIFY(!rig.finished[0].ok);
    // After the error the tool-off command is still the last one sent.
    QCOMPARE(rig.commands().last(), QByteArray("M5"));
    // Started again, the alarm ends it with the machine locked; the off-command goes all the same.
    QVERIFY(rig.session.start(file));
    // The second run ends in the Alarm state.
    QVERIFY(rig.waitFor(SessionState::Alarm));
    QCOMPARE(rig.errors.size(), 2);
    QVERIFY2(rig.errors[1].contains("alarm 1") && rig.errors[1].contains("Hard limit has been triggered."),
             qPrintable(rig.errors[1]));
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished.size(), 2, SessionRig::patience);
    QVERIFY(!rig.finished[1].ok);
    QCOMPARE(rig.simulator->received().last(), QByteArray("M5"));
    // While in Alarm the session refuses to start a job.
    QVERIFY(!rig.session.start(file));
    // Unlocking is a manual command; the status then says Idle.
    QVERIFY(rig.session.sendManual("$X"));
    QVERIFY(rig.waitFor(SessionState::Idle));
    QVERIFY(statuses.size() > 0);
    const MachineStatus last = statuses.last()[0].value<MachineStatus>();
    // The last status report carries both the machine and the work position.
    QVERIFY(last.hasMachinePos && last.hasWorkPos);
    QCOMPARE(rig.simulator->overflows(), 0);
    // On GRBL, homing is "$H".
    QCOMPARE(rig.session.homeCommand(), QStringLiteral("$H"));
}

void TestJobSession::filesThatAreRefused_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("told");
    QTest::newRow("empty") << QByteArray() << "no command";
    QTest::newRow("comments only") << QByteArray("; one\n  ; two\n\n\t\n;") << "no command";
    QTest::newRow("NUL byte") << QByteArray("G1 X1\nG1 X2\0\nG1 X3\n", 19) << "NUL byte at line 2";
}

void TestJobSession::filesThatAreRefused()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, told);
    SessionRig rig;
    QVERIFY(rig.connect());
    folder.write("bad.gcode", file);
    // A bad file and a missing one are each refused with an error naming them, before a single
    // byte goes to the board.
    QVERIFY(!rig.session.start(folder.file("bad.gcode")));
    QVERIFY(!rig.session.start(folder.file("missing.gcode")));
    QCOMPARE(rig.errors.size(), 2);
    QVERIFY2(rig.errors[0].contains(told) && rig.errors[0].contains("bad.gcode"), qPrintable(rig.errors[0]));
    QVERIFY(rig.errors[1].contains("missing.gcode"));
    QTest::qWait(30);
    QCOMPARE(rig.simulator->received().size(), 0);
    QCOMPARE(rig.session.state(), SessionState::Idle);
}

void TestJobSession::lineEndsAndBlankLines()
{
    SessionRig rig;
    QVERIFY(rig.connect());
    folder.write("mixed.gcode",
                 "G1 X1\rG1 X2\r\n   ; indented comment\r\n\t \nG1 X3 ; note\nM109 S200\nG1 X4");
    QVERIFY(rig.session.start(folder.file("mixed.gcode")));
    QVERIFY(rig.waitFor(SessionState::Idle));
    // The first two received commands are the opening ones; M109 is not among the job's commands.
    QCOMPARE(rig.commands().mid(2, 4), (QList<QByteArray>{"G1 X1", "G1 X2", "G1 X3", "G1 X4"}));
    QVERIFY(rig.finished.size() == 1 && rig.finished[0].ok);
    // The last line is 7, though it has no line end.
    QCOMPARE(rig.finished[0].lastLine, 7);
}

// Character counting: a stray "ok" is told and not counted, a line that could never fit the
// receive buffer is refused before anything is sent, and lines of every length up to it go
// through without the buffer ever holding more than it can.
void TestJobSession::grblBufferNeverOverfills()
{
    FirmwareSimulator::Options options = simOptions(Dialect_::Grbl);
    options.replyDelayMs = 1;
    SessionRig rig(options);
    QStringList notes;
    QObject::connect(&rig.session, &JobSession::noticed, [&](const QString& text) { notes << text; });
    QVERIFY(rig.connect());
    // Two "ok" replies arrive before any command; each is reported as a notice and not counted
    // against the buffer.
    rig.simulator->sendRaw("ok\r\nok\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(notes.size(), 2, SessionRig::patience);
    QVERIFY2(notes[0].contains("not counted"), qPrintable(notes[0]));

    // 9 + 120 + 1 = 130 characters, or 131 bytes with the line end, which is more than the
    // 128-byte buffer can hold.
    const QByteArray tooLong = "G1 X1 Y1 " + QByteArray(120, '0') + "1";
    folder.write("long.gcode", "G21\nG90\n" + tooLong + "\nG1 X2\n");
    QVERIFY(!rig.session.start(folder.file("long.gcode")));
    QVERIFY2(rig.errors.size() == 1 && rig.errors[0].contains("Line 3 of") &&
                 rig.errors[0].contains("131 bytes"),
             qPrintable(rig.errors.join('\n')));
    // The same line is refused as a manual command too.
    QVERIFY(!rig.session.sendManual(QString::fromLatin1(tooLong)));
    QTest::qWait(30);
    QVERIFY(rig.simulator->received().isEmpty());

    // Lines from 17 to 127 bytes, the longest that fits with its line end (GRBL leaves the blanks
    // out of its own line limit).
    QList<QByteArray> job;
    for (int i = 0; i < 120; ++i)
        job << "G1 X" + QByteArray::number(i % 50) + " Y1 F600 " + QByteArray((i * 7) % 109, ' ') + "S1";
    // 13 + 112 + 2 = 127 characters, or 128 bytes with its line end: the whole buffer.
    job << "G1 X1 Y1 F600" + QByteArray(112, ' ') + "S1";
    QVERIFY(rig.session.start(writeJob(folder, job, "long-lines")));
    QVERIFY(rig.waitFor(SessionState::Idle));
    QVERIFY2(rig.finished.size() == 1 && rig.finished[0].ok, qPrintable(rig.errors.join('\n')));
    QCOMPARE(rig.simulator->overflows(), 0);
    // Counting never let the simulated buffer hold more than 128 bytes.
    QVERIFY(rig.simulator->maxBufferUse() <= 128);
}

QTEST_GUILESS_MAIN(TestJobSession)
#include "tst_job_session.moc"
