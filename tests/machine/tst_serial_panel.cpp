/*
 * Tests the serial port panel against the firmware simulator. Typed lines must reach the device
 * through the session, and read chunks are emitted as they arrive with NUL bytes removed. The
 * disconnect signal must come while the port is still open, and open failures and a vanished
 * device must be reported. A typed port name must survive a refresh of the port list and be stored
 * for the next start-up. RecordingPrompts catches message boxes, and TestWorkFolder keeps stored
 * settings inside a temporary working directory.
 */
#include "IniSettings.h"
#include "RecordingPrompts.h"
#include "SimulatedMachine.h"
#include "TestWorkFolder.h"

#include <QSignalSpy>
#include <QtTest>

// The serial port panel against the firmware simulator: the port opened, read and closed
// through the job session on its own thread.
class TestSerialPanel : public QObject
{
    Q_OBJECT

private slots:
    void writesGoThroughTheSession();
    void emitsEachChunkAsRead();
    void dropsNulBytesOneByOne();
    void disconnectTellsBeforeClosing();
    void openFailureAndWritesWhileClosed();
    void updateLeavesTheConnectionAlone();
    void vanishedDeviceIsADisconnect();
    void typedPortIsKeptAndRemembered();

private:
    // A member of the test object, so the temporary working directory lasts through every test
    // function and settings the panel writes land in it.
    TestWorkFolder folder;
};

// A typed line is a manual command of the session, so the receive buffer's count stays exact.
void TestSerialPanel::writesGoThroughTheSession()
{
    SimulatedMachine machine;
    QVERIFY(machine.connect());
    QCOMPARE(machine.panel->form()->btnConnect->text(), QStringLiteral("断开"));
    QVERIFY(machine.ready());
    // The three writes are: one without a line end, one with its own line end, and one with a
    // Latin-1 byte above 127. Each must arrive as one line, with its end stripped and that byte
    // kept as it is.
    machine.panel->WritePort("G1 X1");
    machine.panel->WritePort("G1 X2\n");
    machine.panel->WritePort(QString::fromLatin1("M117 caf\xe9"));
    // The session works on its own thread, so the test waits instead of checking at once.
    QTRY_COMPARE_WITH_TIMEOUT(machine.simulator->received().size(), 3, SimulatedMachine::patience);
    QCOMPARE(machine.simulator->received(),
             (QList<QByteArray>{"G1 X1", "G1 X2", QByteArray("M117 caf\xe9")}));
}

void TestSerialPanel::emitsEachChunkAsRead()
{
    SimulatedMachine machine(FirmwareSimulator::Options{});
    QVERIFY(machine.connect());
    QVERIFY(machine.ready());
    // The spy is attached after ready(), so only the chunks sent below are counted.
    QSignalSpy messages(machine.panel.get(), &CPSerialPort::Sig_GetMessage);
    // The second chunk is sent only after the first was emitted, so the two cannot merge into one
    // read, and the panel passes each on without joining them into a line.
    machine.simulator->sendRaw("o");
    QTRY_COMPARE_WITH_TIMEOUT(messages.count(), 1, SimulatedMachine::patience);
    machine.simulator->sendRaw("k\n");
    QTRY_COMPARE_WITH_TIMEOUT(messages.count(), 2, SimulatedMachine::patience);
    QCOMPARE(messages[0][0].toString(), QStringLiteral("o"));
    QCOMPARE(messages[1][0].toString(), QStringLiteral("k\n"));
}

void TestSerialPanel::dropsNulBytesOneByOne()
{
    SimulatedMachine machine;
    QVERIFY(machine.connect());
    QVERIFY(machine.ready());
    QSignalSpy messages(machine.panel.get(), &CPSerialPort::Sig_GetMessage);
    // The explicit length of 10 keeps the embedded NUL bytes, where a C-string constructor would
    // stop at the first one. The emitted text has each NUL removed while the line ends stay.
    machine.simulator->sendRaw(QByteArray("o\0k\0\nnext\n", 10));
    QTRY_COMPARE_WITH_TIMEOUT(messages.count(), 1, SimulatedMachine::patience);
    QCOMPARE(messages[0][0].toString(), QStringLiteral("ok\nnext\n"));
}

void TestSerialPanel::disconnectTellsBeforeClosing()
{
    SimulatedMachine machine;
    QVERIFY(machine.connect());
    bool openWhenTold = false;
    // The handler records portOpen() at the moment the signal fires. It is read right after
    // click() returns, so it shows that the signal came before the port closed.
    QObject::connect(machine.panel.get(), &CPSerialPort::Sig_disconnect,
                     [&] { openWhenTold = machine.session()->portOpen(); });
    QSignalSpy disconnected(machine.panel.get(), &CPSerialPort::Sig_disconnect);
    machine.panel->form()->btnConnect->click();
    QVERIFY(openWhenTold);
    QTRY_VERIFY_WITH_TIMEOUT(!machine.panel->connected(), SimulatedMachine::patience);
    QCOMPARE(machine.panel->form()->btnConnect->text(), QStringLiteral("连接"));
    QCOMPARE(disconnected.count(), 1);

    // It connects again.
    machine.panel->form()->btnConnect->click();
    QTRY_VERIFY_WITH_TIMEOUT(machine.panel->connected(), SimulatedMachine::patience);
}

void TestSerialPanel::openFailureAndWritesWhileClosed()
{
    RecordingPrompts prompts;
    SimulatedMachine machine;
    // The added item is selected, so the connect click tries a device that does not exist.
    machine.panel->form()->portCombo->addItem("/dev/quorvex-no-such-port");
    machine.panel->form()->portCombo->setCurrentIndex(machine.panel->form()->portCombo->count() - 1);
    machine.panel->form()->btnConnect->click();
    QTRY_COMPARE_WITH_TIMEOUT(prompts.messages.size(), 1, SimulatedMachine::patience);
    QVERIFY(!machine.panel->connected());
    QCOMPARE(prompts.messages[0].title, QStringLiteral("Notice"));
    QCOMPARE(prompts.messages[0].text, QStringLiteral("打开失败."));

    machine.panel->WritePort("G28");
    machine.panel->WritePort("G90");
    // Each write while closed adds a notice, so the two writes bring the count from the failed
    // open's one message to three.
    QCOMPARE(prompts.messages.size(), 3);
    QCOMPARE(prompts.messages[2].text, QStringLiteral("Serial open failed."));
}

void TestSerialPanel::updateLeavesTheConnectionAlone()
{
    SimulatedMachine machine;
    QVERIFY(machine.connect());
    QVERIFY(machine.ready());
    // Refreshing the port list while connected must not close the port, and the write after it
    // still reaches the device exactly once.
    machine.panel->form()->updateUart->click();
    QVERIFY(machine.panel->connected());
    machine.panel->WritePort("M114");
    QTRY_COMPARE_WITH_TIMEOUT(machine.simulator->received().size(), 1, SimulatedMachine::patience);
}

void TestSerialPanel::vanishedDeviceIsADisconnect()
{
    RecordingPrompts prompts;
    SimulatedMachine machine;
    QVERIFY(machine.connect());
    QVERIFY(machine.ready());
    QSignalSpy disconnected(machine.panel.get(), &CPSerialPort::Sig_disconnect);
    QSignalSpy errors(machine.session(), &ThreadedSession::errorOccurred);
    machine.simulator->vanish();
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, SimulatedMachine::patience);
    QVERIFY(!machine.panel->connected());
    QCOMPARE(machine.panel->form()->btnConnect->text(), QStringLiteral("连接"));
    // The panel shows nothing itself: the session words it.
    QVERIFY(prompts.messages.isEmpty());
    // The session reports the loss exactly once, while the panel adds no prompt of its own.
    QCOMPARE(errors.count(), 1);
}

void TestSerialPanel::typedPortIsKeptAndRemembered()
{
    FirmwareSimulator::Options silent;
    silent.resetOnOpen = false;
    SimulatedMachine machine(silent);
    QVERIFY(machine.simulator->start());
    QComboBox* combo = machine.panel->form()->portCombo;
    QVERIFY(combo->isEditable());
    // The path is typed rather than picked from the list, and the refresh must keep the typed
    // text.
    combo->setEditText(machine.simulator->devicePath());
    machine.panel->form()->updateUart->click();
    QCOMPARE(combo->currentText(), machine.simulator->devicePath());
    machine.panel->form()->btnConnect->click();
    QTRY_VERIFY_WITH_TIMEOUT(machine.panel->connected(), SimulatedMachine::patience);
    // Connecting stores the port under the key port.
    QCOMPARE(IniSettings::configText("port"), machine.simulator->devicePath());
    machine.panel->form()->btnConnect->click();
    QTRY_VERIFY_WITH_TIMEOUT(!machine.panel->connected(), SimulatedMachine::patience);
    // The next start-up offers it again.
    CPSerialPort next;
    // A new panel offers the stored port as soon as it is built.
    QCOMPARE(next.form()->portCombo->currentText(), machine.simulator->devicePath());
}

QTEST_MAIN(TestSerialPanel)
#include "tst_serial_panel.moc"
