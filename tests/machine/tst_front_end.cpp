#include "FrontEnd.h"
#include "RecordingPrompts.h"
#include "SimulatedMachine.h"
#include "TestWorkFolder.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr int patience = 20000; // ms; only reached when something is wrong

#define WAIT_FOR_COMMANDS(rig, count)                                                                        \
    QTRY_VERIFY_WITH_TIMEOUT((rig).machine.simulator->commandCount() >= (count), patience)

QList<QByteArray> jobCommands(int moves)
{
    QList<QByteArray> commands{"G21", "M106 S200"};
    for (int i = 0; i < moves; ++i)
        commands << "G1 X" + QByteArray::number(i) + " Y" + QByteArray::number(i % 7);
    commands << "M107";
    return commands;
}

// A print file as the pipeline writes it: comments, blank lines and the end marker around the commands.
QString writeJob(const TestWorkFolder& folder, const QList<QByteArray>& commands,
                 const QString& name = "printfile")
{
    QByteArray text = "; header\n\n";
    for (int i = 0; i < commands.size(); ++i)
        text += commands[i] + (i % 5 == 0 ? ";note\n" : "\n");
    text += "M109 S200\n\n;end\n";
    folder.write(name, text);
    return folder.file(name);
}

struct Rig
{
    explicit Rig(const FirmwareSimulator::Options& options = {}) : machine(options)
    {
        sender = std::make_unique<FrontEnd>(nullptr, machine.panel.get());
    }
    QList<QByteArray> commands() const { return machine.simulator->commands(); }

    SimulatedMachine machine;
    std::unique_ptr<FrontEnd> sender;
};

} // namespace

// Streaming a job to the simulated machine, with pause, resume, cancel and faults.
class TestFrontEnd : public QObject
{
    Q_OBJECT

private slots:
    void wholeJobExactlyOnceInOrder_data();
    void wholeJobExactlyOnceInOrder();
    void startIsIgnoredWhileRunningOrPaused();
    void pauseAndResume_data();
    void pauseAndResume();
    void resumeBeforeG90IsAnswered();
    void cancelKeepsThePlaceUntilTheNextStart();
    void bannerMidJob();
    void hungMachineStillPausesAndCancels();
    void manualCommandsPassAtOnce();
    void deviceVanishingMidJob();
    void unreadableFileEndsAtOnce();

private:
    TestWorkFolder folder;
    RecordingPrompts prompts;
};

void TestFrontEnd::wholeJobExactlyOnceInOrder_data()
{
    QTest::addColumn<bool>("split");
    QTest::addColumn<bool>("merge");
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("busyEvery");
    QTest::newRow("normal") << false << false << 0 << 0;
    QTest::newRow("split replies") << true << false << 0 << 0;
    QTest::newRow("merged replies") << false << true << 0 << 0;
    QTest::newRow("delayed replies") << false << false << 3 << 0;
    QTest::newRow("busy notices") << false << false << 0 << 3;
}

void TestFrontEnd::wholeJobExactlyOnceInOrder()
{
    QFETCH(bool, split);
    QFETCH(bool, merge);
    QFETCH(int, delay);
    QFETCH(int, busyEvery);
    FirmwareSimulator::Options options;
    options.splitReplies = split;
    options.mergeReplies = merge;
    options.replyDelayMs = delay;
    options.busyEvery = busyEvery;
    Rig rig(options);
    QVERIFY(rig.machine.connect());

    const QList<QByteArray> job = jobCommands(40);
    const QList<QByteArray> expected = QList<QByteArray>{"G90"} + job + QList<QByteArray>{"M107", "G28 X Y"};
    for (int run = 0; run < 2; ++run) { // a finished job leaves the sender ready for the next
        rig.sender->SlotPrint(writeJob(folder, job));
        WAIT_FOR_COMMANDS(rig, (run + 1) * expected.size());
        QTRY_COMPARE_WITH_TIMEOUT(rig.sender->senderState(), int(Idle), patience);
        QCOMPARE(rig.commands().mid(run * expected.size()), expected);
    }
    QVERIFY(rig.sender->isHalted());
}

void TestFrontEnd::startIsIgnoredWhileRunningOrPaused()
{
    FirmwareSimulator::Options options;
    options.hangAfter = 3;
    Rig rig(options);
    QVERIFY(rig.machine.connect());
    const QString file = writeJob(folder, jobCommands(10));
    rig.sender->SlotPrint(file);
    WAIT_FOR_COMMANDS(rig, 4);
    rig.sender->SlotPrint(file);
    QCOMPARE(rig.sender->senderState(), int(Running));
    rig.sender->SlotStop();
    rig.sender->SlotPrint(file);
    QCOMPARE(rig.sender->senderState(), int(Paused));
    WAIT_FOR_COMMANDS(rig, 5);
    QCOMPARE(rig.commands(), (QList<QByteArray>{"G90", "G21", "M106 S200", "G1 X0 Y0", "M107"}));
    QCOMPARE(rig.commands().count("G90"), 1);
}

void TestFrontEnd::pauseAndResume_data()
{
    QTest::addColumn<QList<QByteArray>>("job");
    QTest::addColumn<int>("answered");
    QTest::addColumn<QList<QByteArray>>("afterResume");
    // The machine stops answering after `answered` commands; the pause comes then.
    QTest::newRow("tool on at the pause") << QList<QByteArray>{"M106 S200", "G1 X1", "G1 X2", "G1 X3"} << 3
                                          << QList<QByteArray>{"M106 S255", "G4 P1", "G1 X2"};
    QTest::newRow("tool off at the pause")
        << QList<QByteArray>{"M106 S200", "G1 X1", "M107", "G0 X5", "G0 X6"} << 5
        << QList<QByteArray>{"G4 P1", "G0 X6"};
    QTest::newRow("M106 S0 is off") << QList<QByteArray>{"M106 S0", "G0 X5", "G0 X6"} << 3
                                    << QList<QByteArray>{"G4 P1", "G0 X6"};
}

void TestFrontEnd::pauseAndResume()
{
    QFETCH(QList<QByteArray>, job);
    QFETCH(int, answered);
    QFETCH(QList<QByteArray>, afterResume);
    FirmwareSimulator::Options options;
    options.hangAfter = answered;
    Rig rig(options);
    QVERIFY(rig.machine.connect());
    rig.sender->SlotPrint(writeJob(folder, job));
    WAIT_FOR_COMMANDS(rig, answered + 1);
    rig.sender->SlotStop();
    QCOMPARE(rig.sender->senderState(), int(Paused));
    WAIT_FOR_COMMANDS(rig, answered + 2);
    QCOMPARE(rig.commands().last(), QByteArray("M107"));
    rig.sender->SlotRecov();
    QCOMPARE(rig.sender->senderState(), int(Running));
    WAIT_FOR_COMMANDS(rig, answered + 2 + afterResume.size());
    QCOMPARE(rig.commands().mid(answered + 2), afterResume);
}

void TestFrontEnd::resumeBeforeG90IsAnswered()
{
    // The machine stays silent; its replies are handed to the sender here, one at a time.
    FirmwareSimulator::Options options;
    options.hangAfter = 0;
    Rig rig(options);
    QVERIFY(rig.machine.connect());
    rig.sender->SlotPrint(writeJob(folder, {"G1 X1", "G1 X2", "G1 X3"}));
    rig.sender->SlotStop();
    rig.sender->SlotRecov(); // the first command goes out with the resume
    for (int i = 0; i < 3; ++i)
        rig.sender->ReadArduino("ok\n");
    WAIT_FOR_COMMANDS(rig, 8);
    QCOMPARE(rig.commands(),
             (QList<QByteArray>{"G90", "M107", "G4 P1", "G1 X1", "G1 X2", "G1 X3", "M107", "G28 X Y"}));
}

void TestFrontEnd::cancelKeepsThePlaceUntilTheNextStart()
{
    FirmwareSimulator::Options options;
    options.hangAfter = 4;
    Rig rig(options);
    QVERIFY(rig.machine.connect());
    const QString file = writeJob(folder, {"G1 X1", "G1 X2", "G1 X3", "G1 X4", "G1 X5"});
    rig.sender->SlotPrint(file);
    WAIT_FOR_COMMANDS(rig, 5); // G90 and four commands; the fifth line waits for its "ok"
    rig.sender->SlotCancle();
    QCOMPARE(rig.sender->senderState(), int(Idle));
    WAIT_FOR_COMMANDS(rig, 7);
    QCOMPARE(rig.commands().mid(5), (QList<QByteArray>{"M107", "G28 X Y"}));
    // A new Start begins the file again from its first line.
    rig.sender->SlotPrint(file);
    WAIT_FOR_COMMANDS(rig, 8);
    QCOMPARE(rig.commands().last(), QByteArray("G90"));
    QCOMPARE(rig.sender->currentCommand(), QStringLiteral("G1 X1\n"));
}

void TestFrontEnd::bannerMidJob()
{
    FirmwareSimulator::Options options;
    options.replyDelayMs = 2;
    Rig rig(options);
    QVERIFY(rig.machine.connect());
    QSignalSpy connected(rig.sender.get(), &FrontEnd::Sig_connected);
    prompts.messages.clear();
    const QList<QByteArray> job = jobCommands(30);
    rig.sender->SlotPrint(writeJob(folder, job));
    WAIT_FOR_COMMANDS(rig, 10);
    rig.machine.simulator->sendBanner();
    WAIT_FOR_COMMANDS(rig, job.size() + 3);
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, patience);
    QCOMPARE(connected[0][0].toBool(), true);
    QCOMPARE(prompts.texts(), (QStringList{"Serial conected!"}));
    QCOMPARE(rig.commands(), (QList<QByteArray>{"G90"} + job + QList<QByteArray>{"M107", "G28 X Y"}));
}

void TestFrontEnd::hungMachineStillPausesAndCancels()
{
    FirmwareSimulator::Options options;
    options.hangAfter = 6;
    Rig rig(options);
    QVERIFY(rig.machine.connect());
    rig.sender->SlotPrint(writeJob(folder, jobCommands(20)));
    WAIT_FOR_COMMANDS(rig, 7);
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(rig.machine.simulator->commandCount(), 7);
    rig.sender->SlotStop();
    rig.sender->SlotCancle();
    WAIT_FOR_COMMANDS(rig, 10);
    QCOMPARE(rig.commands().mid(7), (QList<QByteArray>{"M107", "M107", "G28 X Y"}));
}

void TestFrontEnd::manualCommandsPassAtOnce()
{
    Rig rig;
    QVERIFY(rig.machine.connect());
    rig.sender->SlotUIWrite("G28 X Y");
    rig.sender->SlotUIWrite("G91");
    WAIT_FOR_COMMANDS(rig, 2);
    // Their "ok" replies release nothing while no job runs.
    QTRY_VERIFY_WITH_TIMEOUT(rig.machine.simulator->received().size() >= 2, patience);
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(rig.commands(), (QList<QByteArray>{"G28 X Y", "G91"}));
}

void TestFrontEnd::deviceVanishingMidJob()
{
    FirmwareSimulator::Options options;
    options.vanishAfter = 10;
    Rig rig(options);
    QVERIFY(rig.machine.connect());
    QSignalSpy connected(rig.sender.get(), &FrontEnd::Sig_connected);
    prompts.messages.clear();
    rig.sender->SlotPrint(writeJob(folder, jobCommands(30)));
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, patience);
    QCOMPARE(connected[0][0].toBool(), false);
    QVERIFY(!rig.machine.panel->connected());
    QCOMPARE(rig.sender->senderState(), int(Running));
    QCOMPARE(prompts.messages.size(), 1);
    // With the port closed, the controls still answer, each with the panel's message.
    rig.sender->SlotStop();
    QCOMPARE(prompts.texts().last(), QStringLiteral("Serial open failed."));
}

void TestFrontEnd::unreadableFileEndsAtOnce()
{
    Rig rig;
    QVERIFY(rig.machine.connect());
    rig.sender->SlotPrint(folder.file("missing"));
    WAIT_FOR_COMMANDS(rig, 3);
    QCOMPARE(rig.commands(), (QList<QByteArray>{"M107", "G28 X Y", "G90"}));
    QCOMPARE(rig.sender->senderState(), int(Idle));
}

QTEST_MAIN(TestFrontEnd)
#include "tst_front_end.moc"
