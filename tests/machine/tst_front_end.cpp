#include "FrontEnd.h"
#include "JobSession.h"
#include "RecordingPrompts.h"
#include "SessionRig.h"
#include "SimulatedMachine.h"
#include "TestWorkFolder.h"
#include "ui_CPSerialPort.h"

#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr int patience = 20000; // ms; only reached when something is wrong

struct Rig
{
    explicit Rig(const FirmwareSimulator::Options& options = {}) : machine(options)
    {
        sender = std::make_unique<FrontEnd>(nullptr, machine.panel.get());
    }
    SessionState state() const { return sender->sessionState(); }

    SimulatedMachine machine;
    std::unique_ptr<FrontEnd> sender;
};

} // namespace

// The window's front of the job session: its slots and signals over the panel's link.
class TestFrontEnd : public QObject
{
    Q_OBJECT

private slots:
    void slotsDriveTheSession_data();
    void slotsDriveTheSession();
    void disconnectIsTold();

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
    Rig rig(options);
    QSignalSpy connected(rig.sender.get(), &FrontEnd::Sig_connected);
    QSignalSpy sent(rig.sender.get(), &FrontEnd::Sig_toarduino);
    QSignalSpy shown(rig.sender.get(), &FrontEnd::Sig_uishow);
    QVERIFY(rig.machine.connect());
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, patience);
    QCOMPARE(connected[0][0].toBool(), true);
    QCOMPARE(rig.machine.panel->form()->labelDialect->text(), label);
    QVERIFY(shown.count() >= 1);

    const QList<QByteArray> job = jobCommands(80);
    rig.sender->SlotPrint(writeJob(folder, job));
    QCOMPARE(rig.state(), SessionState::Running);
    QTRY_VERIFY_WITH_TIMEOUT(rig.machine.simulator->commandCount() >= 20, patience);
    const int before = rig.machine.simulator->commandCount();
    rig.sender->SlotUIWrite("G28"); // refused while the job runs
    rig.sender->SlotStop();
    QCOMPARE(rig.state(), SessionState::Paused);
    // A held GRBL machine takes the line once it resumes; Marlin at once.
    rig.sender->SlotUIWrite("G4 P0");
    if (dialect == FirmwareSimulator::Dialect::Marlin)
        QTRY_VERIFY_WITH_TIMEOUT(rig.machine.simulator->commands().contains("G4 P0"), patience);
    QVERIFY(!rig.machine.simulator->commands().contains("G28"));
    rig.sender->SlotRecov();
    QCOMPARE(rig.state(), SessionState::Running);
    QTRY_VERIFY_WITH_TIMEOUT(rig.machine.simulator->commands().contains("G4 P0"), patience);
    rig.sender->SlotCancle();
    QCOMPARE(rig.state(), SessionState::Stopping);
    QTRY_COMPARE_WITH_TIMEOUT(rig.state(), SessionState::Idle, patience);
    QVERIFY(rig.machine.simulator->commandCount() > before);
    // Every command that went out was told, without its line end.
    QVERIFY(sent.count() >= rig.machine.simulator->commandCount());
    for (const QList<QVariant>& args : sent)
        QVERIFY(!args[0].toString().contains('\n'));
    QCOMPARE(connected.count(), 1);
}

void TestFrontEnd::disconnectIsTold()
{
    Rig rig;
    QSignalSpy connected(rig.sender.get(), &FrontEnd::Sig_connected);
    QVERIFY(rig.machine.connect());
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, patience);
    rig.machine.panel->form()->btnConnect->click();
    QCOMPARE(connected.count(), 2);
    QCOMPARE(connected[1][0].toBool(), false);
    QCOMPARE(rig.state(), SessionState::Disconnected);
    QVERIFY(rig.machine.panel->form()->labelDialect->text().isEmpty());
    // Nothing is written while disconnected.
    rig.sender->SlotUIWrite("G28");
    rig.sender->SlotPrint(writeJob(folder, jobCommands(3)));
    QCOMPARE(rig.state(), SessionState::Disconnected);
    QVERIFY(prompts.messages.isEmpty());
}

QTEST_MAIN(TestFrontEnd)
#include "tst_front_end.moc"
