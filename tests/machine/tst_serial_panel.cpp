#include "IniSettings.h"
#include "RecordingPrompts.h"
#include "SerialLink.h"
#include "SimulatedMachine.h"
#include "TestWorkFolder.h"

#include <QSignalSpy>
#include <QtTest>

// The serial port panel against the firmware simulator.
class TestSerialPanel : public QObject
{
    Q_OBJECT

private slots:
    void writesEachCommandWithALineFeed();
    void emitsEachChunkAsRead();
    void dropsNulBytesOneByOne();
    void disconnectTellsBeforeClosing();
    void openFailureAndWritesWhileClosed();
    void updateLeavesTheConnectionAlone();
    void vanishedDeviceIsADisconnect();
    void typedPortIsKeptAndRemembered();

private:
    TestWorkFolder folder;
};

void TestSerialPanel::writesEachCommandWithALineFeed()
{
    SimulatedMachine machine(SimulatedMachine::silent());
    QVERIFY(machine.connect());
    QCOMPARE(machine.panel->form()->btnConnect->text(), QStringLiteral("断开"));
    machine.panel->WritePort("G1 X1");
    machine.panel->WritePort("G1 X2\n");
    machine.panel->WritePort(QString::fromLatin1("M117 caf\xe9"));
    QTRY_COMPARE_WITH_TIMEOUT(machine.simulator->received().size(), 4, 10000);
    QCOMPARE(machine.simulator->received(),
             (QList<QByteArray>{"G1 X1", "G1 X2", "", QByteArray("M117 caf\xe9")}));
}

void TestSerialPanel::emitsEachChunkAsRead()
{
    SimulatedMachine machine(SimulatedMachine::silent());
    QVERIFY(machine.connect());
    QSignalSpy messages(machine.panel.get(), &CPSerialPort::Sig_GetMessage);
    machine.simulator->sendRaw("o");
    QTRY_COMPARE_WITH_TIMEOUT(messages.count(), 1, 10000);
    machine.simulator->sendRaw("k\n");
    QTRY_COMPARE_WITH_TIMEOUT(messages.count(), 2, 10000);
    QCOMPARE(messages[0][0].toString(), QStringLiteral("o"));
    QCOMPARE(messages[1][0].toString(), QStringLiteral("k\n"));
    machine.simulator->sendRaw("ok\nok\n");
    QTRY_COMPARE_WITH_TIMEOUT(messages.count(), 3, 10000);
    QCOMPARE(messages[2][0].toString(), QStringLiteral("ok\nok\n"));
}

void TestSerialPanel::dropsNulBytesOneByOne()
{
    SimulatedMachine machine(SimulatedMachine::silent());
    QVERIFY(machine.connect());
    QSignalSpy messages(machine.panel.get(), &CPSerialPort::Sig_GetMessage);
    machine.simulator->sendRaw(QByteArray("o\0k\0\nnext\n", 10));
    QTRY_COMPARE_WITH_TIMEOUT(messages.count(), 1, 10000);
    QCOMPARE(messages[0][0].toString(), QStringLiteral("ok\nnext\n"));
}

void TestSerialPanel::disconnectTellsBeforeClosing()
{
    SimulatedMachine machine;
    QVERIFY(machine.connect());
    bool openWhenTold = false;
    QObject::connect(machine.panel.get(), &CPSerialPort::Sig_disconnect,
                     [&] { openWhenTold = machine.panel->serialLink()->isOpen(); });
    machine.panel->form()->btnConnect->click();
    QVERIFY(openWhenTold);
    QVERIFY(!machine.panel->serialLink()->isOpen());
    QVERIFY(!machine.panel->connected());
    QCOMPARE(machine.panel->form()->btnConnect->text(), QStringLiteral("连接"));

    // It connects again.
    machine.panel->form()->btnConnect->click();
    QVERIFY(machine.panel->connected());
}

void TestSerialPanel::openFailureAndWritesWhileClosed()
{
    RecordingPrompts prompts;
    CPSerialPort panel;
    panel.form()->portCombo->addItem("/dev/quorvex-no-such-port");
    panel.form()->portCombo->setCurrentIndex(panel.form()->portCombo->count() - 1);
    panel.form()->btnConnect->click();
    QVERIFY(!panel.connected());
    QCOMPARE(prompts.messages.size(), 1);
    QCOMPARE(prompts.messages[0].title, QStringLiteral("Notice"));
    QCOMPARE(prompts.messages[0].text, QStringLiteral("打开失败."));

    panel.WritePort("G28");
    panel.WritePort("G90");
    QCOMPARE(prompts.messages.size(), 3);
    QCOMPARE(prompts.messages[2].text, QStringLiteral("Serial open failed."));
}

void TestSerialPanel::updateLeavesTheConnectionAlone()
{
    SimulatedMachine machine;
    QVERIFY(machine.connect());
    machine.panel->form()->updateUart->click();
    QVERIFY(machine.panel->connected());
    QVERIFY(machine.panel->serialLink()->isOpen());
    machine.panel->WritePort("M114");
    QTRY_COMPARE_WITH_TIMEOUT(machine.simulator->received().size(), 1, 10000);
}

void TestSerialPanel::vanishedDeviceIsADisconnect()
{
    RecordingPrompts prompts;
    SimulatedMachine machine;
    QVERIFY(machine.connect());
    QSignalSpy disconnected(machine.panel.get(), &CPSerialPort::Sig_disconnect);
    QSignalSpy lost(machine.panel->serialLink(), &SerialLink::lost);
    machine.simulator->vanish();
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, 10000);
    QCOMPARE(lost.count(), 1);
    QVERIFY(!machine.panel->connected());
    QCOMPARE(machine.panel->form()->btnConnect->text(), QStringLiteral("连接"));
    // The panel shows nothing itself: the session words it, with the job's line.
    QVERIFY(prompts.messages.isEmpty());
}

void TestSerialPanel::typedPortIsKeptAndRemembered()
{
    SimulatedMachine machine(SimulatedMachine::silent());
    QVERIFY(machine.simulator->start());
    QComboBox* combo = machine.panel->form()->portCombo;
    QVERIFY(combo->isEditable());
    combo->setEditText(machine.simulator->devicePath());
    machine.panel->form()->updateUart->click();
    QCOMPARE(combo->currentText(), machine.simulator->devicePath());
    machine.panel->form()->btnConnect->click();
    QVERIFY(machine.panel->connected());
    QCOMPARE(IniSettings::configText("port"), machine.simulator->devicePath());
    machine.panel->form()->btnConnect->click();
    // The next start-up offers it again.
    CPSerialPort next;
    QCOMPARE(next.form()->portCombo->currentText(), machine.simulator->devicePath());
}

QTEST_MAIN(TestSerialPanel)
#include "tst_serial_panel.moc"
