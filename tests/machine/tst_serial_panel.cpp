#include "RecordingPrompts.h"
#include "SimulatedMachine.h"

#include <QSignalSpy>
#include <QtTest>

// The serial port panel against the firmware simulator.
class TestSerialPanel : public QObject
{
    Q_OBJECT

private slots:
    void writesEachCommandWithALineFeed();
    void emitsEachChunkAsRead();
    void dropsBytesAfterANul();
    void disconnectTellsBeforeClosing();
    void openFailureAndWritesWhileClosed();
    void updateLeavesTheConnectionAlone();
    void vanishedDeviceIsADisconnect();
};

void TestSerialPanel::writesEachCommandWithALineFeed()
{
    SimulatedMachine machine;
    QVERIFY(machine.connect());
    QCOMPARE(machine.panel->form()->btnConnect->text(), QStringLiteral("断开"));
    QCOMPARE(machine.panel->serialPort()->baudRate(), 115200);
    machine.panel->WritePort("G1 X1");
    machine.panel->WritePort("G1 X2\n");
    machine.panel->WritePort(QString::fromLatin1("M117 caf\xe9"));
    QTRY_COMPARE_WITH_TIMEOUT(machine.simulator->received().size(), 4, 10000);
    QCOMPARE(machine.simulator->received(),
             (QList<QByteArray>{"G1 X1", "G1 X2", "", QByteArray("M117 caf\xe9")}));
}

void TestSerialPanel::emitsEachChunkAsRead()
{
    SimulatedMachine machine;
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

void TestSerialPanel::dropsBytesAfterANul()
{
    SimulatedMachine machine;
    QVERIFY(machine.connect());
    QSignalSpy messages(machine.panel.get(), &CPSerialPort::Sig_GetMessage);
    machine.simulator->sendRaw(QByteArray("ok\0garbage\n", 11));
    QTRY_COMPARE_WITH_TIMEOUT(messages.count(), 1, 10000);
    QCOMPARE(messages[0][0].toString(), QStringLiteral("ok"));
}

void TestSerialPanel::disconnectTellsBeforeClosing()
{
    SimulatedMachine machine;
    QVERIFY(machine.connect());
    bool openWhenTold = false;
    QObject::connect(machine.panel.get(), &CPSerialPort::Sig_disconnect,
                     [&] { openWhenTold = machine.panel->serialPort()->isOpen(); });
    machine.panel->form()->btnConnect->click();
    QVERIFY(openWhenTold);
    QVERIFY(!machine.panel->serialPort()->isOpen());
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
    QVERIFY(machine.panel->serialPort()->isOpen());
    machine.panel->WritePort("M114");
    QTRY_COMPARE_WITH_TIMEOUT(machine.simulator->received().size(), 1, 10000);
}

void TestSerialPanel::vanishedDeviceIsADisconnect()
{
    RecordingPrompts prompts;
    SimulatedMachine machine;
    QVERIFY(machine.connect());
    QSignalSpy disconnected(machine.panel.get(), &CPSerialPort::Sig_disconnect);
    const QString device = machine.simulator->devicePath().mid(5); // the port name, without "/dev/"
    machine.simulator->vanish();
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, 10000);
    QVERIFY(!machine.panel->connected());
    QVERIFY(!machine.panel->serialPort()->isOpen());
    QCOMPARE(machine.panel->form()->btnConnect->text(), QStringLiteral("连接"));
    QCOMPARE(prompts.messages.size(), 1);
    QVERIFY2(prompts.messages[0].text.contains(device), qPrintable(prompts.messages[0].text));
}

QTEST_MAIN(TestSerialPanel)
#include "tst_serial_panel.moc"
