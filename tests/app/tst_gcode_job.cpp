/*
 * Qt Test checks for the G-code job's pieces: the shown size of a placed picture, how
 * PrintFile::assemble joins a header, body and footer into one print file, how routeFor picks a
 * route from three flags, and what writeBody emits for each firmware and switching profile. Each
 * data slot adds rows that its test slot reads with QFETCH. The firmware test draws a picture into
 * a temporary work folder and writes the body. It then checks the body's switching commands as
 * text and replays the body through GcodeScan into a ToolWatch sink to follow the tool's state.
 */
#include "GcodeJob.h"
#include "GcodeScan.h"
#include "PrintFile.h"
#include "TestWorkFolder.h"

#include <QPainter>
#include <QRegularExpression>
#include <QtTest>

// Registers Route with the meta-type system so it can be a QTest column type and be read back with
// QFETCH.
Q_DECLARE_METATYPE(GcodeJob::Route)

namespace {

// Reads a body as the machine runs it: moves that travel with the tool on, and the tool's state
// at the end.
struct ToolWatch : GcodeStepSink
{
    // Only level rapids count: a rapid that changes Z (a lift or plunge) with the tool on is not a
    // travel here.
    int travelsWithToolOn = 0;
    // Overwritten on every step, so after the scan it holds the tool state of the last step.
    bool onAtEnd = false;
    void step(qint64, const GcodeStep& step) override
    {
        if (step.moves() && step.isRapid() && step.toolOn && step.from.z == step.to.z)
            ++travelsWithToolOn;
        onAtEnd = step.toolOn;
    }
};

// Trims each line and drops blank ones, so "G21\n\n  M5 \n" gives {"G21", "M5"}; Latin-1 maps
// every byte to one character, so no byte is lost.
QStringList commandsOf(const QByteArray& body)
{
    QStringList out;
    for (const QByteArray& line : body.split('\n')) {
        if (!line.trimmed().isEmpty())
            out << QString::fromLatin1(line.trimmed());
    }
    return out;
}

} // namespace

// The print file and the sizes shown for a placed picture.
class TestGcodeJob : public QObject
{
    Q_OBJECT

private slots:
    void pictureSizeCap_data();
    void pictureSizeCap();
    void printFileJoinsTheParts_data();
    void printFileJoinsTheParts();
    void printFileThatCannotBeWritten();
    void routes();
    void bodyIsMadeForTheFirmware_data();
    void bodyIsMadeForTheFirmware();
};

// The longer side is capped at 1000 with the aspect kept and the other side rounded down: 3000 x
// 2000 scales by 1/3 to 666.67, shown as 666; 1001 x 1000 gives 999.0009, shown as 999. Sizes at
// or under 1000, and an empty size, pass unchanged.
void TestGcodeJob::pictureSizeCap_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("shown");
    QTest::newRow("3000 x 2000") << QSize(3000, 2000) << QSize(1000, 666);
    QTest::newRow("2000 x 3000") << QSize(2000, 3000) << QSize(666, 1000);
    QTest::newRow("1024 x 768") << QSize(1024, 768) << QSize(1000, 750);
    QTest::newRow("1001 x 1000") << QSize(1001, 1000) << QSize(1000, 999);
    QTest::newRow("1000 x 1000") << QSize(1000, 1000) << QSize(1000, 1000);
    QTest::newRow("999 x 999") << QSize(999, 999) << QSize(999, 999);
    QTest::newRow("small") << QSize(12, 7) << QSize(12, 7);
    QTest::newRow("unreadable") << QSize(0, 0) << QSize(0, 0);
}

void TestGcodeJob::pictureSizeCap()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, shown);
    QCOMPARE(GcodeJob::cappedPictureSize(picture), shown);
}

// Expected output is the three parts byte for byte with "\n;end\n" appended. No line end is added
// between parts, and each part ends at its first zero byte.
void TestGcodeJob::printFileJoinsTheParts_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("footer");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("all parts") << QByteArray("G21\n") << QByteArray("G1 X1\n") << QByteArray("M2\n")
                               << QByteArray("G21\nG1 X1\nM2\n\n;end\n");
    QTest::newRow("empty blocks") << QByteArray() << QByteArray("G1 X1\n") << QByteArray()
                                  << QByteArray("G1 X1\n\n;end\n");
    QTest::newRow("header without line end joins the body")
        << QByteArray("G21") << QByteArray("G1 X1\n") << QByteArray() << QByteArray("G21G1 X1\n\n;end\n");
    // The explicit length keeps the zero byte and "junk" in the array; without it the constructor
    // would stop at the zero byte, and the cut would not be tested.
    QTest::newRow("cut at the first zero byte") << QByteArray("G21\n\0junk", 10) << QByteArray("G1\n")
                                                << QByteArray() << QByteArray("G21\nG1\n\n;end\n");
    QTest::newRow("latin-1 bytes pass unchanged") << QByteArray("; caf\xe9\n") << QByteArray("\xff\n")
                                                  << QByteArray() << QByteArray("; caf\xe9\n\xff\n\n;end\n");
}

void TestGcodeJob::printFileJoinsTheParts()
{
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, footer);
    QFETCH(QByteArray, expected);
    TestWorkFolder folder;
    folder.write("start.gm", header);
    folder.write("local.gcode", body);
    folder.write("end.gm", footer);
    folder.write("out.gcode", QByteArray(1000, 'x')); // a longer file is replaced whole
    QString error;
    // assemble gets the same relative names that folder.write used, so all four files are read and
    // written inside the work folder.
    QVERIFY(PrintFile::assemble("start.gm", "local.gcode", "end.gm", "out.gcode", &error));
    QCOMPARE(folder.read("out.gcode"), expected);
}

void TestGcodeJob::printFileThatCannotBeWritten()
{
    TestWorkFolder folder;
    QString error;
    QVERIFY(
        !PrintFile::assemble("start.gm", "local.gcode", "end.gm", folder.file("missing/out.gcode"), &error));
    QVERIFY2(error.contains(folder.file("missing/out.gcode")), qPrintable(error));
}

void TestGcodeJob::routes()
{
    using Route = GcodeJob::Route;
    // The first flag selects a laser; of the two style flags, the second gives grey and the third
    // black and white; with neither set, the result is the outline route.
    QCOMPARE(GcodeJob::routeFor(true, false, false), Route::LaserOutline);
    QCOMPARE(GcodeJob::routeFor(true, true, false), Route::LaserGrey);
    QCOMPARE(GcodeJob::routeFor(true, false, true), Route::LaserBlackWhite);
    QCOMPARE(GcodeJob::routeFor(false, true, false), Route::Cnc); // a hidden style does not count
    // Grey is a raster route; Cnc is not.
    QVERIFY(GcodeJob::isRaster(Route::LaserGrey) && !GcodeJob::isRaster(Route::Cnc));
}

// Five routes with four rows each, plus the fan row for the four laser routes, make 24 rows. An
// empty on/off pair leaves the firmware's defaults in force.
void TestGcodeJob::bodyIsMadeForTheFirmware_data()
{
    QTest::addColumn<GcodeJob::Route>("route");
    QTest::addColumn<Firmware>("firmware");
    QTest::addColumn<QString>("on");
    QTest::addColumn<QString>("off");
    using Route = GcodeJob::Route;
    const QList<QPair<const char*, Route>> routes{{"outline", Route::LaserOutline},
                                                  {"grey", Route::LaserGrey},
                                                  {"bw", Route::LaserBlackWhite},
                                                  {"power", Route::LaserPower},
                                                  {"cnc", Route::Cnc}};
    for (const auto& route : routes) {
        // Marlin: its defaults (a laser on the fan output), an M3/M5 laser, a fan laser whose own
        // off-command is M5. GRBL: its defaults (M4, or M3 with S for a spindle), a constant M3.
        QTest::addRow("%s, Marlin defaults", route.first) << route.second << Firmware::Marlin << ""
                                                          << "";
        QTest::addRow("%s, Marlin M3 S255/M5", route.first) << route.second << Firmware::Marlin << "M3 S255"
                                                            << "M5";
        // The fan-output profile exists only for a laser, so Cnc gets no M106 row.
        if (route.second != Route::Cnc)
            QTest::addRow("%s, Marlin M106 S255/M5", route.first)
                << route.second << Firmware::Marlin << "M106 S255"
                << "M5";
        QTest::addRow("%s, GRBL defaults", route.first) << route.second << Firmware::Grbl << ""
                                                        << "";
        QTest::addRow("%s, GRBL M3 S800/M5", route.first) << route.second << Firmware::Grbl << "M3 S800"
                                                          << "M5";
    }
}

// Every route's body speaks its firmware: GRBL never gets M106 or M107, its laser is switched on
// once and carries the power on each move, its spindle runs on M3 with S; Marlin switches around
// every burned stretch; the off-command(s) of the profile end every body, and a dwell is in the
// firmware's unit.
void TestGcodeJob::bodyIsMadeForTheFirmware()
{
    QFETCH(GcodeJob::Route, route);
    QFETCH(Firmware, firmware);
    QFETCH(QString, on);
    QFETCH(QString, off);
    TestWorkFolder folder;
    // A white picture with a black block and a mid-grey block (90, 90, 90), so the grey and power
    // routes have a shade between black and white. It is saved at JPEG quality 100 as
    // black_white.jpg in the folder given to writeBody.
    QImage picture(60, 40, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.fillRect(QRect(5, 5, 20, 15), Qt::black);
    painter.fillRect(QRect(35, 10, 15, 25), QColor(90, 90, 90));
    painter.end();
    QVERIFY(picture.save(folder.file("black_white.jpg"), "JPEG", 100));

    GcodeJob::Fields fields;
    fields.route = route;
    fields.width = "30";
    fields.offset = QPointF(20, 20);
    fields.seed = 3;
    fields.settings.burnSpeed = "10";
    fields.settings.travelSpeed = "50";
    fields.machine.firmware = firmware;
    // The row's on/off strings go to the CNC pair or the laser pair by route, so one row layout
    // tests both tools.
    const bool cnc = route == GcodeJob::Route::Cnc;
    (cnc ? fields.machine.cncOnSetting : fields.machine.laserOnSetting) = on;
    (cnc ? fields.machine.cncOffSetting : fields.machine.laserOffSetting) = off;
    // Cutting depth below the work and travel height above it, so plunges and lifts change Z and
    // ToolWatch does not count them as travels.
    fields.machine.cutZ = -1;
    fields.machine.travelZ = 3;
    QString error;
    QVERIFY2(GcodeJob::writeBody(QDir(folder.path()), fields, &error), qPrintable(error));
    const QByteArray body = folder.read("local.gcode");
    const QStringList commands = commandsOf(body);
    // machineFor gives the profile in effect, with firmware defaults filled in for empty settings;
    // all expected commands below come from it.
    const MachineProfile machine = GcodeJob::machineFor(fields);

    // The last switching of the body is the switch-off; nothing moves with the tool on, nor is it
    // left on.
    QVERIFY(commands.size() > 4);
    // Collects every tool-on, power-mode start and off-command in body order. The last
    // offCommands().size() entries must equal offCommands(), in the same order.
    QStringList switching;
    for (const QString& c : commands) {
        if (c == machine.toolOn() || c == machine.powerModeStart() || machine.offCommands().contains(c))
            switching << c;
    }
    QCOMPARE(switching.mid(switching.size() - machine.offCommands().size()), machine.offCommands());
    // The scan treats the profile's own on and off commands as the switches, so a Marlin fan laser
    // is followed through M106 and its off-command.
    GcodeReadSettings read;
    read.toolOnCommands << machine.toolOn();
    read.toolOffCommands << machine.offCommands();
    ToolWatch watch;
    GcodeScan::text(body, read, {&watch});
    QCOMPARE(watch.travelsWithToolOn, 0);
    QVERIFY(!watch.onAtEnd);

    // The word boundaries keep longer numbers such as M1060 from matching. The anchored pattern
    // matches lines that start with M3, M4 or M5.
    static const QRegularExpression fanWord("\\bM10[67]\\b");
    static const QRegularExpression modeSwitch("^M[345]\\b");
    const bool grbl = firmware == Firmware::Grbl;
    if (grbl)
        QVERIFY2(!fanWord.match(QString::fromLatin1(body)).hasMatch(), body.left(300).constData());
    else
        QCOMPARE(body.contains("M107"), machine.laserOnFan() || machine.toolOff() == "M107");
    for (const QString& c : commands) {
        if (c.startsWith("G4 "))
            QCOMPARE(c, grbl ? QStringLiteral("G4 P0.5") : QStringLiteral("G4 P500"));
    }
    if (grbl && !cnc) {
        // One mode switch at the start of the body, the power on every burning move, one M5.
        const QStringList switches = commands.filter(modeSwitch);
        QCOMPARE(switches, (QStringList{machine.powerModeStart(), "M5"}));
        // The power mode has to start before the first G1 move, or that move would run without it.
        QVERIFY(commands.indexOf(machine.powerModeStart()) < commands.indexOf(QRegularExpression("G1 .*")));
        for (const QString& c : commands) {
            if (c.startsWith("G1 X"))
                QVERIFY2(c.contains(" S"), qPrintable(c));
        }
    } else if (grbl) {
        // For a GRBL spindle with no on-setting, the default start M3 S1000 must appear; otherwise
        // the row's own command must appear.
        QVERIFY(commands.contains(on.isEmpty() ? QStringLiteral("M3 S1000") : on));
    }
}

QTEST_MAIN(TestGcodeJob)
#include "tst_gcode_job.moc"
