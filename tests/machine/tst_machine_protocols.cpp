/*
 * Data-driven Qt tests cover Marlin line numbering and resend parsing, GRBL status reports, GRBL
 * error and alarm texts, the tool tracker's state, and settings checks. Each *_data function adds
 * named columns and rows. Its partner fetches those columns by name, calls the protocol code once
 * per row and compares. The GRBL status rows share a static offset, so their results depend on
 * running in the listed order.
 */
#include "GrblProtocol.h"
#include "LinkSettings.h"
#include "MarlinProtocol.h"
#include "ToolTracker.h"

#include <QtTest>

// The dialects' line formats and reply readings, and the tool's state through the commands.
class TestMachineProtocols : public QObject
{
    Q_OBJECT

private slots:
    void marlinNumberedLines_data();
    void marlinNumberedLines();
    void marlinResendRequests_data();
    void marlinResendRequests();
    void grblStatusReports_data();
    void grblStatusReports();
    void grblMeaningsAreComplete();
    void toolFollowsTheCommands_data();
    void toolFollowsTheCommands();
    void settingsValues();
};

void TestMachineProtocols::marlinNumberedLines_data()
{
    QTest::addColumn<long>("number");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("line");
    // The expected line is the command prefixed with "N" and its number, then '*' and a checksum.
    QTest::newRow("home") << 1L << QByteArray("G28") << QByteArray("N1 G28*18");
    // Number 0 is still written as a prefix, even though the command itself resets the numbering.
    QTest::newRow("line number reset") << 0L << QByteArray("M110 N0") << QByteArray("N0 M110 N0*125");
    QTest::newRow("move") << 12L << QByteArray("G1 X10.5 Y3 F600") << QByteArray("N12 G1 X10.5 Y3 F600*99");
}

void TestMachineProtocols::marlinNumberedLines()
{
    QFETCH(long, number);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, line);
    QCOMPARE(MarlinProtocol::numbered(number, command), line);
}

void TestMachineProtocols::marlinResendRequests_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<long>("number");
    QTest::addColumn<bool>("companion");
    QTest::newRow("Resend") << "Resend: 5" << 5L << false;
    QTest::newRow("rs") << "rs 17" << 17L << false;
    QTest::newRow("rs N") << "rs N3" << 3L << false;
    // A negative number gives -1, the same as text that is not a number, so -1 means "no resend
    // requested".
    QTest::newRow("negative") << "Resend: -4" << -1L << false;
    QTest::newRow("not a number") << "Resend: five" << -1L << false;
    // Error lines that name the last good line carry no number to resend, but they are flagged as
    // companions of a resend request.
    QTest::newRow("checksum") << "Error:checksum mismatch, Last Line: 4" << -1L << true;
    QTest::newRow("line number") << "Error:Line Number is not Last Line Number+1, Last Line: 4" << -1L
                                 << true;
    QTest::newRow("other error") << "Error: token broken" << -1L << false;
    QTest::newRow("ok") << "ok" << -1L << false;
}

void TestMachineProtocols::marlinResendRequests()
{
    QFETCH(QString, line);
    QFETCH(long, number);
    QFETCH(bool, companion);
    QCOMPARE(MarlinProtocol::resendRequest(line), number);
    QCOMPARE(MarlinProtocol::isResendCompanion(line), companion);
}

void TestMachineProtocols::grblStatusReports_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<QString>("state");
    QTest::addColumn<double>("mx");
    QTest::addColumn<double>("wx");
    // No WCO field has been seen yet, so haveWco stays false and the wx column goes unchecked.
    QTest::newRow("machine position, no offset yet")
        << "<Idle|MPos:1.000,2.000,0.000|FS:0,0>" << true << "Idle" << 1.0 << 0.0;
    // The work position is the machine position minus the offset: 5 - 1 = 4.
    QTest::newRow("with offset") << "<Run|MPos:5.000,2.000,0.000|FS:500,0|WCO:1.000,0.000,0.000>" << true
                                 << "Run" << 5.0 << 4.0;
    // The report has no WCO, so the offset of 1 kept from the previous row gives 7 - 1 = 6.
    QTest::newRow("offset remembered")
        << "<Hold:0|MPos:7.000,0.000,0.000|FS:0,0>" << true << "Hold:0" << 7.0 << 6.0;
    // With only WPos given, the machine position is rebuilt from the kept offset: 3 + 1 = 4, so
    // hasMachinePos still holds.
    QTest::newRow("work position") << "<Alarm|WPos:3.000,0.000,0.000|FS:0,0>" << true << "Alarm" << 4.0
                                   << 3.0;
    QTest::newRow("not a report") << "[MSG:Caution: Unlocked]" << false << "" << 0.0 << 0.0;
    // A report cut off before its closing bracket is rejected.
    QTest::newRow("truncated") << "<Idle|MPos:1.0" << false << "" << 0.0 << 0.0;
}

void TestMachineProtocols::grblStatusReports()
{
    QFETCH(QString, line);
    QFETCH(bool, parsed);
    QFETCH(QString, state);
    QFETCH(double, mx);
    QFETCH(double, wx);
    // The rows run in order against one remembered offset, as the reports of one machine do.
    static double wco[3] = {0, 0, 0};
    // Rows such as "work position" pass only when the earlier rows have already filled wco and set
    // haveWco.
    static bool haveWco = false;
    MachineStatus status;
    QCOMPARE(GrblProtocol::parseStatus(line, &status, wco, &haveWco), parsed);
    if (!parsed)
        return;
    QCOMPARE(status.state, state);
    QVERIFY(status.hasMachinePos);
    QCOMPARE(status.machinePos[0], mx);
    // The work position can only be checked once some report has supplied an offset.
    if (haveWco)
        QCOMPARE(status.workPos[0], wx);
}

void TestMachineProtocols::grblMeaningsAreComplete()
{
    const QList<int> errors{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 20,
                            21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38};
    for (int code : errors)
        QVERIFY2(!GrblProtocol::errorMeaning(code).startsWith("Unknown"), qPrintable(QString::number(code)));
    for (int code = 1; code <= 9; ++code)
        QVERIFY(!GrblProtocol::alarmMeaning(code).startsWith("Unknown"));
    QCOMPARE(GrblProtocol::errorMeaning(18), QStringLiteral("Unknown error code 18."));
    QCOMPARE(GrblProtocol::errorCode("error:22"), 22);
    // A non-numeric code after "error:" returns -1.
    QCOMPARE(GrblProtocol::errorCode("error: x"), -1);
    QCOMPARE(GrblProtocol::alarmCode("ALARM:3"), 3);
}

void TestMachineProtocols::toolFollowsTheCommands_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("lastOn");
    QTest::addColumn<QStringList>("restore"); // on GRBL
    QTest::newRow("laser on") << QStringList{"G21", "M3 S255", "G1 X1"} << true << "M3 S255"
                              << QStringList{"M3 S255"};
    // After the off command, the GRBL restore list holds only the power word, not the switch.
    QTest::newRow("laser off") << QStringList{"M3 S255", "M5"} << false << "M3 S255" << QStringList{"S255"};
    QTest::newRow("M03 and M05") << QStringList{"M04 S100", "M05"} << false << "M04 S100"
                                 << QStringList{"S100"};
    // Armed at S0, burning once a move carries the power, as the estimate reads it.
    QTest::newRow("M3 S0 alone is off") << QStringList{"M3 S0"} << false << "M3 S0" << QStringList{"M3 S0"};
    // The move's S200 turns the tool on and carries into the restore command, while lastOn keeps
    // the text as it was sent.
    QTest::newRow("dynamic laser at S0 is on")
        << QStringList{"M4 S0", "G1 X1 S200"} << true << "M4 S0" << QStringList{"M4 S200"};
    QTest::newRow("fan on") << QStringList{"M106 S200"} << true << "M106 S200" << QStringList{"M106 S200"};
    // An S0 fan command counts as off, lastOn keeps the earlier on command, and nothing is
    // restored.
    QTest::newRow("fan at S0 is off")
        << QStringList{"M106 S200", "M106 S0"} << false << "M106 S200" << QStringList{};
    QTest::newRow("M107") << QStringList{"M106", "M107"} << false << "M106" << QStringList{};
    // lastOn keeps the original lower case, while the restore command is written in upper case.
    QTest::newRow("lower case") << QStringList{"m3 s10"} << true << "m3 s10" << QStringList{"M3 S10"};
    QTest::newRow("not a tool") << QStringList{"M30", "M114", "G1 X3"} << false << "" << QStringList{};
    // Comments are read as the estimate and the sender read them.
    QTest::newRow("a switch in parentheses is a comment")
        << QStringList{"M3 S255", "G1 X1 (M5 here)", "; M5"} << true << "M3 S255" << QStringList{"M3 S255"};
    QTest::newRow("a switch after a comment")
        << QStringList{"M3 S255", "(pause) M5"} << false << "M3 S255" << QStringList{"S255"};
    QTest::newRow("a dwell's S is no power")
        << QStringList{"M3 S90", "G4 S2"} << true << "M3 S90" << QStringList{"M3 S90"};
    QTest::newRow("the machine's own switch")
        << QStringList{"M42 P4 S255", "G1 X1"} << true << "M42 P4 S255" << QStringList{"M42 P4 S255"};
    QTest::newRow("and its own off") << QStringList{"M42 P4 S255", "M42 P4 S0"} << false << "M42 P4 S255"
                                     << QStringList{};
}

void TestMachineProtocols::toolFollowsTheCommands()
{
    QFETCH(QStringList, commands);
    QFETCH(bool, on);
    QFETCH(QString, lastOn);
    QFETCH(QStringList, restore);
    // The tracker is built with a custom on and off command pair, which the last two rows
    // exercise.
    ToolTracker tool({"M42 P4 S255"}, {"M42 P4 S0"});
    for (const QString& c : commands)
        tool.observe(c);
    QCOMPARE(tool.isOn(), on);
    QCOMPARE(tool.lastOnCommand(), lastOn);
    // Passing true asks for the restore list that the restore column gives for GRBL.
    QCOMPARE(tool.restoreCommands(true), restore);
}

void TestMachineProtocols::settingsValues()
{
    Firmware f = Firmware::Unknown;
    QVERIFY(FirmwareName::parse("GRBL", &f) && f == Firmware::Grbl);
    // An unrecognised firmware name makes parse return false.
    QVERIFY(!FirmwareName::parse("smoothie", &f));
    // NaN, zero and a very large value are all rejected, while half a second is accepted.
    QVERIFY(!LinkSettings::validTimeout(std::nan("")));
    QVERIFY(!LinkSettings::validTimeout(0));
    QVERIFY(!LinkSettings::validTimeout(1e12));
    QVERIFY(LinkSettings::validTimeout(0.5));
}

// The main function runs without a GUI. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestMachineProtocols)
#include "tst_machine_protocols.moc"
