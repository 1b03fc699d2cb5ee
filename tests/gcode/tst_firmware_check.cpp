/*
 * Tests FirmwareCheck, which reads G-code and reports the first line that GRBL 1.1 or Marlin would
 * not take, whichever the profile names. The report is a Finding with the line number and a
 * sentence. Single-line rows go through ofText with a newline added. Multi-line rows check that
 * feed rate, motion mode, units and position carry from one line to the next. The check is also
 * run beside GcodeSanity on one GcodeScan, fed in blocks through feed and finish, and through
 * ofFile on a file that does not exist.
 */
#include "FirmwareCheck.h"
#include "GcodeSanity.h"

#include <QtTest>

// Whether GRBL 1.1 and Marlin take every line of a file, and the sentence that names the first
// line they would not.
class TestFirmwareCheck : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void modalStateCarriesOver_data();
    void modalStateCarriesOver();
    void lineNumbersCountEveryLine();
    void overlongLineInAFile();
};

namespace {

// Only the firmware is set; every other field keeps MachineProfile's defaults.
MachineProfile machine(Firmware firmware)
{
    MachineProfile profile;
    profile.firmware = firmware;
    return profile;
}

} // namespace

void TestFirmwareCheck::lines_data()
{
    QTest::addColumn<Firmware>("firmware");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("refusal"); // empty: taken
    const Firmware grbl = Firmware::Grbl, marlin = Firmware::Marlin;
    // The row name joins FirmwareName::shown with the line, so the same line can be a row for each
    // firmware without names clashing.
    auto taken = [](Firmware firmware, const char* line) {
        QTest::newRow(qPrintable(QStringLiteral("%1 takes %2").arg(FirmwareName::shown(firmware), line)))
            << firmware << QByteArray(line) << QString();
    };

    // What the program's writers and endings send.
    for (const char* line : {"G21", "G90", "G0 X5 Y5 F3000", "M4 S0", "G1 X10.5 Y-0.25 S500 F600",
                              "M5", "M3 S1000", "G4 P0.5", "$H", "G0 Z5", "S1000", "F500", "G1 F600"})
        taken(grbl, line);
    // Marlin takes both the fan and the M3 forms of the laser, and G28 X Y, which GRBL refuses
    // below because its X has no number.
    for (const char* line : {"G21", "G90", "G0 X5 Y5 F3000", "M106 S255", "M107", "M3 S255", "M5",
                              "G1 X10 F600", "G4 P500", "G28 X Y", "M114", "M115"})
        taken(marlin, line);

    // GRBL 1.1's own commands and words.
    for (const char* line :
         {"G38.2 Z-5 F100", "G10 L2 P1 X0 Y0", "G10 L20 P0 X0", "G28.1", "G30", "G30.1", "G92 X0 Y0", "G92.1",
          "G43.1 Z2", "G49", "G53 G0 X0", "G54", "G59", "G61", "G80", "G91.1", "G93 G1 X1 F2", "G94", "G17",
          "M0", "M1", "M2", "M30", "M7", "M8", "M9", "M56 P1", "N10 G1 X1 F100", "g1 x1 f100", "G0X1Y2",
          "G1 X1 F100 (a comment)", "G2 X10 Y0 I5 J0 F100", "G3 X10 Y0 R5 F100", "T1", "$$", "$#", "$G", "$X",
          "$I", "$N", "$C", "$SLP", "$RST=$", "$130=400", "$32=1", "$N0=G21", "$J=G91 X10 F1000",
          "$J=G53 X0 Y0 F1000", "M109 S200", "; M107 in a comment", "/G1 X1 F100"})
        taken(grbl, line);
    // A line paired with the exact sentence expected for it, error code included.
    struct Refused
    {
        const char* line;
        const char* refusal;
    };
    // Each row is run as a file of its own, so no feed rate or mode from another row counts; "G1
    // X10" therefore has no feed. The arc rows start at the origin. For "G2 X10 Y0 I3 J0", the
    // centre is (3,0) with radius 3, while the end is 7 from the centre, so it ends 4.000 mm off.
    // For "G3 X10 R2", the end is 10 away, beyond the 4 that a radius of 2 can span.
    const Refused grblRefuses[] = {
        {"M107", "GRBL does not take M107 (error:20)."},
        {"M106 S255", "GRBL does not take M106 (error:20)."},
        {"M6 T1", "GRBL does not take M6 (error:20)."},
        {"G64", "GRBL does not take G64 (error:20)."},
        {"G43 Z1", "GRBL does not take G43 (error:20)."},
        {"G38.6 Z1 F1", "GRBL does not take G38.6 (error:20)."},
        {"G10 L3 P1 X0", "GRBL does not take G10 L3 (error:20)."},
        {"G1.5 X1 F100", "GRBL does not take G1.5 (error:23)."},
        {"M3.1", "GRBL does not take M3.1 (error:23)."},
        {"G1 X1 A2 F100", "GRBL has no A word (error:20)."},
        {"G1 X1e308 F100", "X1E308 has an exponent, which GRBL does not read (error:20)."},
        {"G1 Y1.5E-7 F100", "Y1.5E-7 has an exponent, which GRBL does not read (error:20)."},
        {"G0 Xnan", "XNAN has no number GRBL reads (error:2)."},
        {"G0 X-inf", "X-INF has no number GRBL reads (error:2)."},
        {"G28 X Y", "X has no number GRBL reads (error:2)."},
        {"%", "GRBL expects a word letter where \"%\" stands (error:1)."},
        {"G1 X1 F100 *57", "GRBL expects a word letter where \"*\" stands (error:1)."},
        {"G1 X10", "G1 needs a feed rate and none is set (GRBL error:22)."},
        {"G2 X10 Y0 I5", "G2 needs a feed rate and none is set (GRBL error:22)."},
        {"G93 G1 X1", "G1 in inverse time needs an F word on its line (GRBL error:22)."},
        {"G90 G91", "G90 and G91 are in one modal group (GRBL error:21)."},
        {"M3 M5", "M3 and M5 are in one modal group (GRBL error:21)."},
        {"G0 G1 X1", "G0 and G1 both use the axis words (GRBL error:24)."},
        {"G92 G0 X1", "G92 and G0 both use the axis words (GRBL error:24)."},
        {"G1 X1 X2 F100", "two X words (GRBL error:25)."},
        {"G1 X1 F-5", "F-5 cannot be negative (GRBL error:4)."},
        {"M3 S-1", "S-1 cannot be negative (GRBL error:4)."},
        {"G4", "G4 needs a P word (GRBL error:28)."},
        {"G10 L2 X0", "G10 needs an L and a P word (GRBL error:28)."},
        {"G10 L2 P7 X0", "P7 names a coordinate system GRBL does not have (error:29)."},
        {"G92", "G92 needs axis words (GRBL error:26)."},
        {"G53 G2 X1 I1 F100", "G53 works only with G0 or G1 (GRBL error:30)."},
        {"G80 X1", "axis words while G80 leaves no motion mode to use them (GRBL error:31)."},
        {"G0 X1 I2", "I2 is used by no command on the line (GRBL error:36)."},
        {"M3 P1", "P1 is used by no command on the line (GRBL error:36)."},
        {"G43.1 X1", "G43.1 takes a Z word and no other axis word (GRBL error:37)."},
        {"N10000001 G0 X1", "N10000001 is above GRBL's largest line number, 10000000 (error:27)."},
        {"T256", "T256 is above GRBL's largest tool number, 255 (error:38)."},
        {"G2 X10 Y0 I3 J0 F100", "G2 ends 4.000 mm off its circle (GRBL error:33)."},
        {"G2 X0 Y0 R5 F100", "G2 by radius ends where it starts (GRBL error:33)."},
        {"G3 X10 R2 F100", "G3's radius is too small to reach its end (GRBL error:34)."},
        {"G2 X10 F100", "G2 has no centre offset in its plane (GRBL error:35)."},
        {"G18 G2 Y5 J1 F100", "G2 has no axis word in its plane (GRBL error:32)."},
        {"G38.2 F100", "G38.2 needs axis words (GRBL error:26)."},
        {"$Q", "GRBL does not take the system command $Q (error:2)."},
        {"$13=", "GRBL does not take the system command $13= (error:2)."},
        {"$HX", "GRBL does not take the system command $HX (error:3)."},
        {"$99=1", "GRBL does not take the system command $99=1 (error:3)."},
        {"$130=4e2", "GRBL does not take the system command $130=4E2 (error:3)."},
        {"$130=-5", "$130=-5 sets a negative value (GRBL error:4)."},
        {"$J=G1 X1 F100", "a jog takes only G53, G20/G21, G90/G91, axis words and F (GRBL error:16)."},
        {"$J=X1", "a jog needs a feed rate (GRBL error:22)."},
        {"$J=X1 F100 S5", "S5 is used by no command on the line (GRBL error:36)."},
        // Real-time characters act wherever they stand; control characters are refused anywhere.
        {"G0 X1 ; ready?", "\"?\" is a real-time command on GRBL, acted on even inside a comment."},
        {"(stop!)", "\"!\" is a real-time command on GRBL, acted on even inside a comment."},
        {"G0 X1 ~", "\"~\" is a real-time command on GRBL, acted on even inside a comment."},
        {"(Gr\xc3\xb6\xc3\x9f"
         "e)",
         "byte 0xC3 is a real-time command on GRBL, acted on even inside a comment."},
        {"G0 X1 (\x18)", "byte 0x18 is a real-time command on GRBL, acted on even inside a comment."},
        {"G0\x0c X1", "a control character (byte 0x0C)."},
        // 80 characters without the blanks; the comment does not count.
        {"G1 X100.12345 Y200.12345 Z1.12345 F1000.1234 S1000.123 (long comment here) I1.123 "
         "J1.1234567890123456789012",
         "80 characters, more than the 79 GRBL takes in one line (error:11)."},
    };
    // Each GRBL refusal becomes a row named after its line.
    for (const Refused& r : grblRefuses)
        QTest::newRow(qPrintable(QStringLiteral("grbl refuses %1").arg(r.line)))
            << grbl << QByteArray(r.line) << QString::fromUtf8(r.refusal);
    // The X value is built from 70 ones, so the exact length of this line is set in code rather
    // than typed out.
    QTest::newRow("grbl takes 79 characters")
        << grbl << QByteArray("G1 X" + QByteArray(70, '1') + " F100") << QString();

    // Marlin: one G, M or T command a line, the codes of its command table.
    for (const char* line : {"G38.2 Z-5 F100", "G59.1", "G2 X1 Y1 I1 J0", "T0", "M104 T0 S200", "g1 x1 f100",
                              "G1 X", "G53 G0 X0", "M117 Hello world! 100%", "M0 Press a key", "M400", "M999",
                              "M3426", "G1 X1 ; ok?", "(Gr\xc3\xb6\xc3\x9f"
                                                          "e)",
                              "M109 S200", "G21 ; N5 G90"})
        taken(marlin, line);
    // Marlin's refusals include codes outside its table, lines not starting with G, M or T, a
    // second command on one line, and exponents. They also include line numbers, M110, checksums,
    // a "#" where a parameter letter should be, control bytes, and 81 characters. Unlike GRBL,
    // Marlin takes "?" and "!" in comments and text, and "G1 X" with no number. "G21 ; N5 G90"
    // shows that words inside a comment count as neither a line number nor a second command.
    const Refused marlinRefuses[] = {
        {"M2", "Marlin does not know M2 (it answers \"Unknown command\")."},
        {"M6", "Marlin does not know M6 (it answers \"Unknown command\")."},
        {"G1.5 X1", "Marlin does not know G1.5 (it answers \"Unknown command\")."},
        {"G38.6 Z1", "Marlin does not know G38.6 (it answers \"Unknown command\")."},
        {"G", "Marlin does not know G (it answers \"Unknown command\")."},
        {"X10 Y10", "\"X10\" is not a G, M or T command, the only lines Marlin runs."},
        {"$H", "\"$H\" is not a G, M or T command, the only lines Marlin runs."},
        {"%", "\"%\" is not a G, M or T command, the only lines Marlin runs."},
        {"G90 G21", "G90 and G21 on one line; Marlin runs only the first."},
        {"M5 M107", "M5 and M107 on one line; Marlin runs only the first."},
        {"G1 X1e5 F100", "X1e5 has an exponent, which Marlin reads as a different number."},
        {"G1e1 X1", "G1e1 has an exponent, which Marlin reads as a different number."},
        {"G1 Xnan", "Xnan is not a number Marlin reads."},
        {"N10 G1 X1", "a line number (N10); the sender numbers the lines itself."},
        {"M110 N0", "M110 would change the line numbers the sender keeps."},
        {"G1 X1 *57", "a checksum (\"*\") in the file; the sender adds its own."},
        {"G1 X1 #5", "Marlin expects a parameter letter where \"#\" stands."},
        {"G1\x01 X1", "a control character (byte 0x01)."},
        {"G1 X100.12345 Y200.12345 Z1.12345 F1000.1234 S1000.123 I1.123 J1.1234567890123456",
         "81 characters, more than the 80 Marlin takes in one command."},
    };
    // Each Marlin refusal becomes a row named after its line.
    for (const Refused& r : marlinRefuses)
        QTest::newRow(qPrintable(QStringLiteral("marlin refuses %1").arg(r.line)))
            << marlin << QByteArray(r.line) << QString::fromUtf8(r.refusal);
}

void TestFirmwareCheck::lines()
{
    QFETCH(Firmware, firmware);
    QFETCH(QByteArray, line);
    QFETCH(QString, refusal);
    const FirmwareCheck::Finding finding = FirmwareCheck::ofText(line + "\n", machine(firmware));
    QCOMPARE(finding.text(), refusal.isEmpty() ? QString() : QStringLiteral("Line 1: ") + refusal);
    QCOMPARE(finding.ok(), refusal.isEmpty());
}

void TestFirmwareCheck::modalStateCarriesOver_data()
{
    QTest::addColumn<QByteArray>("gcode");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("feed from an earlier line") << QByteArray("G1 F600\nG1 X10\nX20\n") << "";
    QTest::newRow("feed from a rapid line") << QByteArray("G0 X1 F3000\nG1 X2\n") << "";
    QTest::newRow("modal arc without feed") << QByteArray("G2 X10 Y0 I5 F100\nG0 X0\nG2 X10 I5\n") << "";
    QTest::newRow("inverse time forgets the feed")
        << QByteArray("G1 F600\nG93 G1 X1 F2\nG94\nG1 X2\n")
        << "Line 4: G1 needs a feed rate and none is set (GRBL error:22).";
    QTest::newRow("axis words after G80") << QByteArray("G80\nX1\n")
                                          << "Line 2: axis words while G80 leaves no motion mode to use them "
                                             "(GRBL error:31).";
    QTest::newRow("arc from where the head stands") << QByteArray("G0 X5 Y5\nG2 X15 Y5 I5 J0 F100\n") << "";
    QTest::newRow("arc in relative moves") << QByteArray("G91\nG0 X5\nG2 X10 I5 F100\n") << "";
    QTest::newRow("arc in inches") << QByteArray("G20\nG2 X1 I0.5 F10\n") << "";
    QTest::newRow("arc off its circle after a move")
        << QByteArray("G0 X1\nG2 X10 Y0 I5 J0 F100\n")
        << "Line 2: G2 ends 1.000 mm off its circle (GRBL error:33).";
    QTest::newRow("program end makes G1 the mode")
        << QByteArray("G0 X1\nM2\nX2\n") << "Line 3: G1 needs a feed rate and none is set (GRBL error:22).";
    QTest::newRow("a jog leaves the mode alone") << QByteArray("G0 X1\n$J=X5 F100\nX2\n") << "";
}

void TestFirmwareCheck::modalStateCarriesOver()
{
    QFETCH(QByteArray, gcode);
    QFETCH(QString, refusal);
    QCOMPARE(FirmwareCheck::ofText(gcode, machine(Firmware::Grbl)).text(), refusal);
}

void TestFirmwareCheck::lineNumbersCountEveryLine()
{
    // Comments, blank lines and lines the sender passes over still count, as in an editor.
    const QByteArray gcode = "; header\r\n\r\nG21\rM109 S200\nG1 X1 F100 (ok)\nM107\nM2\n";
    // Counting gives "; header" as 1, the blank line as 2 and G21 as 3; the lone \r ends G21, so
    // M109 S200 is 4, G1 is 5 and M107 is 6. So \r\n, \r and \n each end one line, and comments
    // and blank lines are counted.
    FirmwareCheck::Finding finding = FirmwareCheck::ofText(gcode, machine(Firmware::Grbl));
    QCOMPARE(finding.line, qint64(6));
    QCOMPARE(finding.text(), QStringLiteral("Line 6: GRBL does not take M107 (error:20)."));
    finding = FirmwareCheck::ofText(gcode, machine(Firmware::Marlin));
    QCOMPARE(finding.text(),
             QStringLiteral("Line 7: Marlin does not know M2 (it answers \"Unknown command\")."));

    // The firmware check sits beside the sanity check on one reading of the file.
    GcodeSanity sanity;
    FirmwareCheck firmware(machine(Firmware::Grbl));
    GcodeScan::text("G1 F600\nM3 S100\nG1 X1e3\nM5\n", GcodeReadSettings(), {&sanity, &firmware});
    QVERIFY(sanity.finding().ok());
    QCOMPARE(firmware.finding().text(),
             QStringLiteral("Line 3: X1E3 has an exponent, which GRBL does not read (error:20)."));
}

void TestFirmwareCheck::overlongLineInAFile()
{
    // A line longer than the reader holds arrives across two blocks of the file.
    FirmwareCheck check(machine(Firmware::Marlin));
    GcodeScan scan(GcodeReadSettings(), {&check});
    const QByteArray digits(GcodeScan::longestLine, '1');
    scan.feed("G21\nG1 X", 8);
    scan.feed(digits.constData(), digits.size());
    scan.feed("\nG0 X0\n", 7);
    scan.finish();
    QCOMPARE(check.finding().text(), QStringLiteral("Line 2: a line longer than any firmware takes."));

    QTemporaryDir folder;
    QString error;
    const FirmwareCheck::Finding missing =
        FirmwareCheck::ofFile(folder.filePath("missing.gcode"), machine(Firmware::Marlin), &error);
    QVERIFY(missing.ok());
    QVERIFY2(error.contains("missing.gcode"), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestFirmwareCheck)
#include "tst_firmware_check.moc"
