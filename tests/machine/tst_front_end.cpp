#include "FrontEnd.h"
#include "RecordingPrompts.h"
#include "SessionRig.h"
#include "SimulatedMachine.h"
#include "SimulatorThread.h"
#include "TestWorkFolder.h"
#include "ThreadedSession.h"
#include "ui_CPSerialPort.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

namespace {

constexpr int patience = SimulatedMachine::patience;

} // namespace

// The window's front of the job session: its slots and signals, crossing to the session's own
// thread and back.
class TestFrontEnd : public QObject
{
    Q_OBJECT

private slots:
    void slotsDriveTheSession_data();
    void slotsDriveTheSession();
    void disconnectIsTold();
    void streamGoesOnWhileTheWindowIsBlocked();

private:
    TestWorkFolder folder;
    RecordingPrompts prompts;
};

void TestFrontEnd::slotsDriveTheSession_data()
{
    QTest::addColumn<FirmwareSimulator::Dialect>("dialect");
    QTest::addColumn<QString>("label");
    QTest::newRow("marlin") << FirmwareSimulator::Dialect::Marlin << "Marlin";
    QTest::newRow("grbl") << FirmwareSimulator::Dialect::Grbl << "GRBL";
}

void TestFrontEnd::slotsDriveTheSession()
{
    QFETCH(FirmwareSimulator::Dialect, dialect);
    QFETCH(QString, label);
    FirmwareSimulator::Options options;
    options.dialect = dialect;
    options.replyDelayMs = 2;
    SimulatedMachine machine(options);
    FrontEnd* sender = machine.front.get();
    QSignalSpy connected(sender, &FrontEnd::Sig_connected);
    QSignalSpy sent(sender, &FrontEnd::Sig_toarduino);
    QSignalSpy shown(sender, &FrontEnd::Sig_uishow);
    QVERIFY(machine.connect());
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, patience);
    QCOMPARE(connected[0][0].toBool(), true);
    QCOMPARE(machine.panel->form()->labelDialect->text(), label);
    QVERIFY(shown.count() >= 1);

    const QList<QByteArray> job = jobCommands(80);
    sender->SlotPrint(writeJob(folder, job));
    QTRY_COMPARE_WITH_TIMEOUT(sender->sessionState(), SessionState::Running, patience);
    QTRY_VERIFY_WITH_TIMEOUT(machine.simulator->commandCount() >= 20, patience);
    const int before = machine.simulator->commandCount();
    sender->SlotUIWrite("G28"); // refused while the job runs
    sender->SlotStop();
    QTRY_COMPARE_WITH_TIMEOUT(sender->sessionState(), SessionState::Paused, patience);
    // A manual command runs during the pause: on GRBL once the hold became a stop.
    sender->SlotUIWrite("G4 P0");
    QTRY_VERIFY_WITH_TIMEOUT(machine.simulator->commands().contains("G4 P0"), patience);
    QVERIFY(!machine.simulator->commands().contains("G28"));
    sender->SlotRecov();
    QTRY_COMPARE_WITH_TIMEOUT(sender->sessionState(), SessionState::Running, patience);
    // Stopping may pass between two looks at the state: the spy sees every change.
    QSignalSpy states(sender->session(), &ThreadedSession::stateChanged);
    sender->SlotCancle();
    QTRY_COMPARE_WITH_TIMEOUT(sender->sessionState(), SessionState::Idle, patience);
    QVERIFY(std::any_of(states.begin(), states.end(), [](const QList<QVariant>& args) {
        return args[0].value<SessionState>() == SessionState::Stopping;
    }));
    QVERIFY(machine.simulator->commandCount() > before);
    // Every command that went out was told, without its line end.
    QTRY_VERIFY_WITH_TIMEOUT(sent.count() >= machine.simulator->commandCount(), patience);
    for (const QList<QVariant>& args : sent)
        QVERIFY(!args[0].toString().contains('\n'));
    QCOMPARE(connected.count(), 1);
}

void TestFrontEnd::disconnectIsTold()
{
    SimulatedMachine machine;
    QSignalSpy connected(machine.front.get(), &FrontEnd::Sig_connected);
    QVERIFY(machine.connect());
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, patience);
    machine.panel->form()->btnConnect->click();
    QCOMPARE(connected.count(), 2);
    QCOMPARE(connected[1][0].toBool(), false);
    QTRY_COMPARE_WITH_TIMEOUT(machine.front->sessionState(), SessionState::Disconnected, patience);
    QVERIFY(machine.panel->form()->labelDialect->text().isEmpty());
    // Nothing is written while disconnected.
    machine.front->SlotUIWrite("G28");
    machine.front->SlotPrint(writeJob(folder, jobCommands(3)));
    QTest::qWait(50);
    QCOMPARE(machine.front->sessionState(), SessionState::Disconnected);
    QVERIFY(prompts.messages.isEmpty());
}

// The window's thread stops for half a second, as a long repaint would: the session, on its
// own thread, keeps streaming to the machine, on a thread of its own too.
void TestFrontEnd::streamGoesOnWhileTheWindowIsBlocked()
{
    FirmwareSimulator::Options options;
    options.dialect = FirmwareSimulator::Dialect::Grbl;
    options.baud = 115200;
    options.keepLines = false;
    SimulatorThread machine(options);
    QVERIFY(machine.started());
    CPSerialPort panel;
    FrontEnd sender(nullptr, &panel);
    panel.form()->portCombo->setEditText(machine.devicePath());
    panel.form()->btnConnect->click();
    QTRY_VERIFY_WITH_TIMEOUT(panel.connected(), patience);
    machine.hostOpened();
    QTRY_COMPARE_WITH_TIMEOUT(sender.sessionState(), SessionState::Idle, patience);
    sender.SlotPrint(writeJob(folder, jobCommands(20000)));
    auto received = [&machine] {
        int count = 0;
        machine.call([&count](FirmwareSimulator& s) { count = s.commandCount(); });
        return count;
    };
    QTRY_VERIFY_WITH_TIMEOUT(received() > 50, patience);
    const int before = received();
    QElapsedTimer blocked;
    blocked.start();
    while (blocked.elapsed() < 500) {
        // busy: no event of this thread is handled
    }
    const int during = received() - before;
    qInfo("%d lines reached the machine while the window's thread was blocked for 500 ms", during);
    QVERIFY2(during > 20, qPrintable(QString::number(during)));
    sender.SlotCancle();
    QTRY_COMPARE_WITH_TIMEOUT(sender.sessionState(), SessionState::Idle, patience);
}

QTEST_MAIN(TestFrontEnd)
#include "tst_front_end.moc"
