/*
 * Runs the command-line tool as a separate process, the way a user would, and checks its exit
 * codes, messages and output files. cli starts the tool in the work folder's in subfolder with the
 * work folder pointed at a TestWorkFolder, and turns any change to the work folder's own files
 * into exit code -3; picture writes the shared test photo. Streaming and framing tests start a
 * FirmwareSimulator, pass its device path as --port and compare the commands it received. Across
 * the tests 0 means success, 1 a failure while working and 2 a usage or settings error. Settings
 * set with IniSettings::setConfig reach the tool, and several tests set one for a single run and
 * reset it afterwards.
 */
#include "Draw.h"
#include "FirmwareSimulator.h"
#include "GSendModel.h"
#include "ImgBinaryEdit.h"
#include "IniSettings.h"
#include "PGraphicsScene.h"
#include "RecordingPrompts.h"
#include "RenderForm.h"
#include "TestWorkFolder.h"
#include "ui_Draw.h"
#include "ui_ImgBinaryEdit.h"

#include <QBuffer>
#include <QGraphicsItem>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QtTest>

#include <csignal>

// Lets the route enum serve as a QTest data column.
Q_DECLARE_METATYPE(GcodeJob::Route)

namespace {

// Outcome of one run: exit code -1 if the process never started, -2 if it did not exit normally,
// -3 if it changed the work folder's own files, otherwise the tool's own code.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Everything in the program's work folder, to prove the tool leaves it alone.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    // Only files directly in the folder, hidden ones included; the in subfolder, where outputs go,
    // is not compared.
    QMap<QString, QByteArray> files;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        QFile f(info.filePath());
        f.open(QIODevice::ReadOnly);
        files[info.fileName()] = f.readAll();
    }
    return files;
}

} // namespace

// The command-line tool, run as a user runs it.
class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void jobMatchesTheWindow_data();
    void jobMatchesTheWindow();
    void conversionsWriteTheirResults();
    void conversionsNeedNoDisplay();
    void streamDeliversEveryCommandOnce();
    void streamDeliversEveryCommandOnce_data();
    void streamGivesUpOnAHungMachine();
    void streamWritesTheLog();
    void streamStopsSafelyOnASignal_data();
    void streamStopsSafelyOnASignal();
    void streamFailsOnAnyErrorReply_data();
    void streamFailsOnAnyErrorReply();
    void streamFromALine();
    void frameRunsAroundTheJob_data();
    void frameRunsAroundTheJob();
    void frameSwitchesOffWhenRefused();
    void frameRefuses_data();
    void frameRefuses();
    void estimateAndPreview();
    void streamRefusesBadFiles_data();
    void streamRefusesBadFiles();
    void checksComeBeforeAnythingIsSent_data();
    void checksComeBeforeAnythingIsSent();
    void usageErrors_data();
    void usageErrors();
    void unreadableAndUnwritable_data();
    void unreadableAndUnwritable();
    void hostileInputLeavesEveryFileAlone_data();
    void hostileInputLeavesEveryFileAlone();
    void hostileSettingsNeverReachTheMachine_data();
    void hostileSettingsNeverReachTheMachine();
    void decimalSpeedsAndCompactPictures();
    void everyRouteRunsOnItsFirmware_data();
    void everyRouteRunsOnItsFirmware();
    void streamMakesAProjectWhileSendingIt();

private:
    // Runs the tool with args; withoutDisplay removes the variables that point a program at a
    // display.
    Run cli(const QStringList& args, FirmwareSimulator* machine = nullptr, bool withoutDisplay = false);
    QString picture();

    TestWorkFolder folder; // the program's work folder, shared by the window and the tool
};

// The in folder is the tool's working directory; the settings give every run the same laser
// commands, speeds and heights, a travel speed of 50 mm/s appearing as F3000 in the output.
void TestCli::initTestCase()
{
    QDir(folder.path()).mkdir("in");
    IniSettings::setConfig("laser_on", "M3 S255");
    IniSettings::setConfig("laser_off", "M5");
    IniSettings::setConfig("travel_speed", "50");
    IniSettings::setConfig("crue_speed", "10");
    IniSettings::setConfig("cnc_feed_z", "-1");
    IniSettings::setConfig("cnc_travel_z", "3");
    // Start and end files in the work folder; later tests replace them for a run and write these
    // contents back.
    folder.write("start.gm", "G21\n");
    folder.write("end.gm", "M84\n"); // motors off; Marlin has no M2
}

Run TestCli::cli(const QStringList& args, FirmwareSimulator* machine, bool withoutDisplay)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With these removed the tool finds no display, as on a computer without one.
    if (withoutDisplay) {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM"})
            env.remove(name);
    }
    // The tool takes its settings and work files from the test's folder instead of the user's.
    env.insert("QUORVEXWORKSHOP_WORKDIR", folder.path());
    // Leak detection is off so leak reports cannot change the exit status or add to standard
    // error.
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder.file("in"));
    // Taken before the start, so any write by the tool to the work folder is caught.
    const QMap<QString, QByteArray> before = snapshot(folder.path());
    process.start(QStringLiteral(QUORVEX_CLI), args);
    Run run;
    if (!process.waitForStarted())
        return run;
    // The simulated machine answers through this process's event loop while the tool runs.
    QEventLoop loop;
    connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop, &QEventLoop::quit);
    // At most two minutes per run; the event loop keeps running meanwhile, so a simulator living
    // in this process can answer.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    Q_UNUSED(machine);
    // A crash shows up as -2, apart from the tool's own codes.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    const QMap<QString, QByteArray> after = snapshot(folder.path());
    if (after != before)
        run.exitCode = -3; // the program's own files were changed
    return run;
}

// A 240 by 160 JPEG on white with a black box from (20,20) to (100,70) and two black ellipses;
// tests probe (50,40) inside the box and (5,5) in the white corner.
QString TestCli::picture()
{
    QImage image(240, 160, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(QRect(20, 20, 80, 50), Qt::black);
    p.setBrush(Qt::black);
    p.drawEllipse(QRect(120, 80, 60, 40));
    p.drawEllipse(QRect(180, 20, 30, 30));
    p.end();
    const QString path = folder.file("in/photo.jpg");
    image.save(path, "JPEG", 95);
    return path;
}

// Each route with the radio button that selects its kind of machine in the window.
void TestCli::jobMatchesTheWindow_data()
{
    QTest::addColumn<GcodeJob::Route>("route");
    QTest::addColumn<QString>("kind");
    QTest::newRow("outline") << GcodeJob::Route::LaserOutline << "radioButtonLaser";
    QTest::newRow("grey") << GcodeJob::Route::LaserGrey << "radioButtonLaser";
    QTest::newRow("bw") << GcodeJob::Route::LaserBlackWhite << "radioButtonLaser";
    QTest::newRow("power") << GcodeJob::Route::LaserPower << "radioButtonLaser";
    QTest::newRow("cnc") << GcodeJob::Route::Cnc << "radioButtonCNC";
}

// The window's Export of a one-item bed and the tool's job of the project saved from it are the
// same file, byte for byte.
void TestCli::jobMatchesTheWindow()
{
    QFETCH(GcodeJob::Route, route);
    QFETCH(QString, kind);
    const QString photo = picture();
    QByteArray windowFile;
    {
        // File dialogs are answered from fileAnswers in order: the photo, the project name, then
        // the G-code name.
        RecordingPrompts prompts;
        Draw window;
        window.findChild<QRadioButton*>(kind)->click();
        prompts.fileAnswers << photo;
        // Opening the photo puts it on the bed as the only item.
        window.form()->file->click();
        BedDocument* bed = window.bedDocument();
        QCOMPARE(bed->count(), 1);
        const int id = bed->ids().first();
        QVERIFY(bed->setRoute({id}, route));
        // Placed at (15,25) and 40 mm wide, the height keeping the 240 by 160 aspect: about 26.7
        // mm.
        QVERIFY(bed->setPlacement(id, ItemPlacement{QPointF(15, 25), QSizeF(40, 40.0 * 160 / 240)}));
        // The tool below gets the same seed, 7, so the path order matches.
        window.setPathOrderSeed(7);
        prompts.fileAnswers << folder.file("in/bed.qwproj");
        window.findChild<QPushButton*>("btnSaveProject")->click();
        window.form()->btnExportGcode->click(); // cancelled: sets nothing up
        prompts.fileAnswers << folder.file("in/window.gcode");
        window.form()->btnExportGcode->click();
        // Export runs in the background; up to 30 s for it to finish.
        QVERIFY(QTest::qWaitFor([&window] { return !window.workRunning(); }, 30000));
        // The finish notice must be the only message shown.
        QVERIFY2(prompts.texts() == QStringList{"Export Gcode finish!"}, qPrintable(prompts.texts().join('\n')));
        windowFile = folder.read("in/window.gcode");
        QFile::remove(folder.file("in/window.gcode"));
    }
    // A complete export ends with the ;end line and has more than eight lines.
    QVERIFY(windowFile.endsWith("\n;end\n"));
    QVERIFY(windowFile.count('\n') > 8);

    // The tool runs in the in folder, so the bare names refer to the project saved there.
    const Run run = cli({"job", "bed.qwproj", "cli.gcode", "--seed", "7"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // Byte-for-byte equal to the window's export.
    QCOMPARE(folder.read("in/cli.gcode"), windowFile);
}

void TestCli::conversionsWriteTheirResults()
{
    picture();
    // Level 128 separates the black box from the white page despite JPEG noise.
    Run run = cli({"threshold", "photo.jpg", "bw.png", "--level", "128"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QImage bw(folder.file("in/bw.png"));
    QCOMPARE(bw.size(), QSize(240, 160));
    // Opaque black inside the box, opaque white in the corner.
    QCOMPARE(bw.pixel(50, 40), 0xFF000000u);
    QCOMPARE(bw.pixel(5, 5), 0xFFFFFFFFu);

    run = cli({"dither", "photo.jpg", "grey.png"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(QImage(folder.file("in/grey.png")).size(), QSize(240, 160));

    run = cli({"trace", "bw.png", "bw.svg"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(folder.read("in/bw.svg").contains("<path"));

    // CNC mode with a travel height of 7; F3000 is the stored travel speed of 50 mm/s times 60.
    run = cli({"svg2gcode", "bw.svg", "v.gcode", "--width", "50", "--cnc", "--travel-z", "7"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // Standard output must stay empty.
    QVERIFY(run.out.isEmpty()); // progress lines go to standard error
    const QByteArray vector = folder.read("in/v.gcode");
    QVERIFY(vector.contains("M106 S255\n") && vector.contains("G0 Z7 F3000\n"));

    // 24 mm at 10 lines per mm keeps the picture's 240 pixels.
    run = cli({"raster", "bw.png", "r.gcode", "--width", "24", "--x", "100", "--laser-on", "M3 S1000",
               "--overscan", "0"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QByteArray raster = folder.read("in/r.gcode");
    // The raster file starts at the stored cnc_feed_z of -1 even without --cnc.
    QVERIFY(raster.startsWith("G0 Z-1 F3000\n"));
    QVERIFY(raster.contains("\nM3 S1000\n"));
    QVERIFY(raster.contains("G0 X102 Y")); // the black box's left edge: 20 px at 0.1 mm/px, plus 100
    // At 5 lines per mm the box's edge lies at 10 pixels of 0.2 mm; at the default overscan
    // its lines start 2 mm before it.
    run = cli({"raster", "bw.png", "r.gcode", "--width", "24", "--x", "100", "--lines-per-mm", "5"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QByteArray coarse = folder.read("in/r.gcode");
    QVERIFY(coarse.contains("G0 X100 Y") && coarse.contains("\nG1 X102 Y"));
    // 500 lines per mm is more than the tool will use; it carries on with a warning that 100 are
    // used.
    run = cli({"raster", "bw.png", "r.gcode", "--width", "24", "--lines-per-mm", "500"});
    QVERIFY2(run.exitCode == 0 && run.err.contains("100 are used"), run.err.constData());

    // All dithering options at once; --invert turns the black box white and the white page black.
    run = cli({"dither", "photo.jpg", "fs.png", "--method", "floyd-steinberg", "--brightness", "-20",
               "--gamma", "1.5", "--invert"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QImage fs(folder.file("in/fs.png"));
    QCOMPARE(fs.size(), QSize(240, 160));
    QCOMPARE(fs.pixel(50, 40), 0xFFFFFFFFu); // the black box, inverted
    QCOMPARE(fs.pixel(5, 5), 0xFF000000u);

    // The power route on grbl with --laser-on M4 must switch with M4 throughout and never with M3.
    run = cli({"job", "photo.jpg", "p.gcode", "--route", "power", "--width", "24", "--firmware", "grbl",
               "--power-min", "10", "--laser-on", "M4"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QByteArray power = folder.read("in/p.gcode");
    QVERIFY(power.contains("\nM4 S0\n") && power.contains("\nG1 X") && !power.contains("\nM3"));
    // 0.01 mm cannot hold one pixel: a failure while working, exit 1.
    run = cli({"job", "photo.jpg", "p.gcode", "--route", "power", "--width", "0.01"});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("less than one pixel wide"), run.err.constData());
    // Minimum power above maximum is a settings error, exit 2, with both values named.
    run = cli({"job", "photo.jpg", "p.gcode", "--route", "power", "--width", "24", "--power-min", "300",
               "--power-max", "200"});
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains("power_min (300) is above power_max (200)"), run.err.constData());

    // Listing ports must succeed on the test machine.
    run = cli({"ports"});
    QCOMPARE(run.exitCode, 0);
}

// A small computer beside the machine has no display at all.
void TestCli::conversionsNeedNoDisplay()
{
    picture();
    // An outline job with a fixed seed, run first with the display and then without, must give the
    // same bytes.
    const QStringList job{"job",     "photo.jpg", "out.gcode", "--route", "outline",
                          "--width", "30",        "--seed",    "4"};
    Run run = cli(job);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QByteArray withDisplay = folder.read("in/out.gcode");
    QFile::remove(folder.file("in/out.gcode"));

    // The conversions that must work without a display.
    const QList<QStringList> commands{
        job,
        {"trace", "photo.jpg", "bare.svg"},
        {"svg2gcode", "bare.svg", "bare-v.gcode", "--width", "20"},
        {"raster", "photo.jpg", "bare-r.gcode", "--width", "20"},
    };
    for (const QStringList& args : commands) {
        run = cli(args, nullptr, true);
        QVERIFY2(run.exitCode == 0, qPrintable(args.join(' ') + ": " + run.err));
    }
    QCOMPARE(folder.read("in/out.gcode"), withDisplay);
    QVERIFY(folder.read("in/bare.svg").contains("<path"));
    QVERIFY(folder.read("in/bare-v.gcode").contains("G1 X"));
    QVERIFY(folder.read("in/bare-r.gcode").contains("G1 X"));
}

void TestCli::streamDeliversEveryCommandOnce_data()
{
    QTest::addColumn<FirmwareSimulator::Dialect>("dialect");
    QTest::addColumn<bool>("greets");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QList<QByteArray>>("opening");
    QTest::addColumn<QList<QByteArray>>("closing");
    // Closing on the Marlin dialect: tool off, then X and Y homed.
    const QList<QByteArray> marlinEnd{"M5", "G28 X Y"};
    // With a greeting and checksums, the Marlin dialect opens with M110 N0, which resets line
    // numbering, then G90.
    QTest::newRow("marlin") << FirmwareSimulator::Dialect::Marlin << true << QStringList{}
                            << QList<QByteArray>{"M110 N0", "G90"} << marlinEnd;
    // Without a greeting and without checksums it opens with M115 instead.
    QTest::newRow("marlin without checksums, no reset")
        << FirmwareSimulator::Dialect::Marlin << false << QStringList{"--no-checksums"}
        << QList<QByteArray>{"M115", "G90"} << marlinEnd;
    QTest::newRow("grbl") << FirmwareSimulator::Dialect::Grbl << true << QStringList{"--firmware", "grbl"}
                          << QList<QByteArray>{"G90"} << QList<QByteArray>{"M5"};
}

void TestCli::streamDeliversEveryCommandOnce()
{
    QFETCH(FirmwareSimulator::Dialect, dialect);
    QFETCH(bool, greets);
    QFETCH(QStringList, options);
    QFETCH(QList<QByteArray>, opening);
    QFETCH(QList<QByteArray>, closing);
    IniSettings::setConfig("mode", "laser"); // the closing commands are a laser's
    FirmwareSimulator::Options simulated;
    simulated.dialect = dialect;
    // One line in twenty is corrupted in transit, so the tool has to resend and still deliver each
    // command once.
    simulated.corruptRate = 0.05;
    FirmwareSimulator machine(simulated);
    QVERIFY(machine.start());
    // CRLF line ends and a comment line; the expected list has neither, so line ends are stripped
    // and comments are not sent.
    QByteArray job = "; a job\r\nG21\r\nG90\r\n";
    for (int i = 0; i < 200; ++i)
        job += "G1 X" + QByteArray::number(i) + " Y" + QByteArray::number(i % 13) + " F600\r\n";
    // The ;end footer is not expected at the machine either.
    folder.write("in/job.gcode", job + "\n;end\n");
    // Only rows marked greets send the banner before the tool opens the port.
    if (greets)
        machine.sendBanner();
    const Run run =
        cli(QStringList{"stream", "job.gcode", "--port", machine.devicePath()} + options, &machine);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // The dialect's opening, the file's commands in order, then the closing, with no duplicates
    // from resends.
    QList<QByteArray> expected = opening;
    expected << "G21"
             << "G90";
    for (int i = 0; i < 200; ++i)
        expected << "G1 X" + QByteArray::number(i) + " Y" + QByteArray::number(i % 13) + " F600";
    // The tool ends once the last command is acknowledged, so all of it is there already.
    QCOMPARE(machine.commands(), expected + closing);
}

void TestCli::streamGivesUpOnAHungMachine()
{
    FirmwareSimulator::Options options;
    // The simulator stops answering after its fourth command and does not reset when the port
    // opens.
    options.hangAfter = 4;
    options.resetOnOpen = false;
    FirmwareSimulator machine(options);
    QVERIFY(machine.start());
    folder.write("in/job.gcode", "G1 X1 F600\nG1 X2\nG1 X3\nG1 X4\nG1 X5\nG1 X6\n;end\n");
    // Half a second without a reply: exit 1, with the port, No reply and the file line left
    // unanswered in the message.
    const Run run =
        cli({"stream", "job.gcode", "--port", machine.devicePath(), "--reply-timeout", "0.5"}, &machine);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(machine.devicePath().toLatin1()) && run.err.contains("No reply") &&
                 run.err.contains("line 2 of"),
             run.err.constData());

    // The same machine, now silent, never greets; after 0.3 s the tool gives up waiting for the
    // greeting.
    const Run silent =
        cli({"stream", "job.gcode", "--port", machine.devicePath(), "--banner-timeout", "0.3"}, &machine);
    QCOMPARE(silent.exitCode, 1);
    QVERIFY(silent.err.contains("greeting"));
}

void TestCli::streamWritesTheLog()
{
    FirmwareSimulator machine;
    QVERIFY(machine.start());
    folder.write("in/job.gcode", "G1 X1 F600\nG1 X2\nG1 X3\n");
    // A log that cannot be opened stops the tool before the port is touched.
    Run run = cli({"stream", "job.gcode", "--port", machine.devicePath(), "--log", "no/such/run.log"});
    // Exit 1, the log's path named, and nothing sent.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("no/such/run.log"), run.err.constData());
    QVERIFY(machine.received().isEmpty());
    // Nor may the log take the place of the print file.
    run = cli({"stream", "job.gcode", "--port", machine.devicePath(), "--log", "./job.gcode"});
    // ./job.gcode is the print file under another spelling; it is refused and the file keeps its
    // contents.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("would overwrite the print file"), run.err.constData());
    QCOMPARE(folder.read("in/job.gcode"), QByteArray("G1 X1 F600\nG1 X2\nG1 X3\n"));
    QVERIFY(machine.received().isEmpty());

    run = cli({"stream", "job.gcode", "--port", machine.devicePath(), "--log", "run.log"}, &machine);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // Split on line feeds, the last piece is empty only if the log ends with one.
    const QList<QByteArray> log = folder.read("in/run.log").split('\n');
    QVERIFY(log.last().isEmpty()); // every line ends
    QList<QByteArray> sent;
    int oks = 0;
    // A time as hh:mm:ss.mmm, a space, > for a line sent or < for a reply, a space, then the text.
    const QRegularExpression stamped("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d ([<>]) (.+)$");
    for (const QByteArray& line : log.mid(0, log.size() - 1)) {
        const QRegularExpressionMatch m = stamped.match(QString::fromUtf8(line));
        QVERIFY2(m.hasMatch(), line.constData());
        if (m.captured(1) == ">")
            sent << m.captured(2).toUtf8();
        else if (m.captured(2) == "ok")
            ++oks;
    }
    // Every line sent appears in the log in order, and one ok was logged per command the machine
    // counted.
    QCOMPARE(sent, machine.commands());
    QCOMPARE(oks, machine.commands().size());
}

void TestCli::streamStopsSafelyOnASignal_data()
{
    QTest::addColumn<FirmwareSimulator::Dialect>("dialect");
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<int>("times");
    using D = FirmwareSimulator::Dialect;
    QTest::newRow("marlin, Ctrl-C") << D::Marlin << SIGINT << 1;
    QTest::newRow("grbl, Ctrl-C") << D::Grbl << SIGINT << 1;
    // Two Ctrl-C: the second arrives while the first stop is still running and must not cut it
    // short.
    QTest::newRow("grbl, Ctrl-C twice") << D::Grbl << SIGINT << 2;
    QTest::newRow("marlin, SIGTERM") << D::Marlin << SIGTERM << 1;
    QTest::newRow("grbl, SIGHUP") << D::Grbl << SIGHUP << 1;
}

// Ctrl-C, a session manager's SIGTERM or a closed terminal's SIGHUP in the middle of a job: the
// tool stops the machine safely, leaves the off-command last and its log complete, and exits 1.
void TestCli::streamStopsSafelyOnASignal()
{
    QFETCH(FirmwareSimulator::Dialect, dialect);
    QFETCH(int, signalNumber);
    QFETCH(int, times);
    IniSettings::setConfig("mode", "laser");
    FirmwareSimulator::Options simulated;
    simulated.dialect = dialect;
    // Moves take time on the simulator, so the 400-move job is still running when the signal
    // comes.
    simulated.timedMoves = true;
    simulated.decelerationMs = times > 1 ? 2000 : 20; // time for a second Ctrl-C in the stop
    FirmwareSimulator machine(simulated);
    QVERIFY(machine.start());
    machine.sendBanner();
    // 400 burning moves over a 40 by 10 grid between M3 and M5.
    QByteArray job = "G21\nG90\nM3 S255\n";
    for (int i = 0; i < 400; ++i)
        job += "G1 X" + QByteArray::number(i % 40) + " Y" + QByteArray::number(i / 40) + " F6000\n";
    folder.write("in/long.gcode", job + "M5\n");

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVEXWORKSHOP_WORKDIR", folder.path());
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder.file("in"));
    process.start(QStringLiteral(QUORVEX_CLI),
                  {"stream", "long.gcode", "--port", machine.devicePath(), "--log", "signal.log"});
    QVERIFY(process.waitForStarted());
    // More than 40 commands received means the job is well under way.
    QVERIFY(QTest::qWaitFor([&] { return machine.commandCount() > 40; }, 60000));
    QByteArray err;
    // Each signal waits until the tool has reported it, so the count of stopping safely messages
    // rises by one per signal.
    for (int i = 0; i < times; ++i) {
        ::kill(pid_t(process.processId()), signalNumber);
        // Signals sent together would count once: the next waits until this one is taken in.
        QVERIFY(QTest::qWaitFor(
            [&] { return (err += process.readAllStandardError()).count("stopping safely") > i; }, 60000));
    }
    // The tool must then exit on its own within a minute.
    QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000));
    err += process.readAllStandardError();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // A stop by signal is a normal exit with code 1.
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(err.contains("stopping safely, the tool is switched off first"), err.constData());
    if (times > 1)
        QVERIFY2(err.contains("again: still stopping safely"), err.constData());
    // The message names the signal and gives a --from-line to resume from.
    QVERIFY2(err.contains("interrupted by SIG") && err.contains("--from-line "), err.constData());
    // The simulator's check that the tool was off after the last burning move; an empty text means
    // no problem was found.
    const QString problem = machine.offAfterLastBurn();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Nothing after the off-command but what Marlin needs to know where it stopped.
    QVERIFY(machine.commands().size() < 400);
    QCOMPARE(machine.commands().last(), QByteArray("M5"));
    // The log holds every command the machine received, and its answers.
    QList<QByteArray> logged;
    // A sent line has > at index 13, after the 12-character time and a space, and its text from
    // index 15.
    for (const QByteArray& line : folder.read("in/signal.log").split('\n'))
        if (line.size() > 15 && line.at(13) == '>')
            logged << line.mid(15);
    // One logged send per command the machine received.
    QCOMPARE(logged.size(), machine.received().size());
    QCOMPARE(logged.last(), QByteArray("M5"));
    // The log ends with the reply to the last command.
    QVERIFY(folder.read("in/signal.log").endsWith("< ok\n"));
}

void TestCli::streamFailsOnAnyErrorReply_data()
{
    QTest::addColumn<FirmwareSimulator::Dialect>("dialect");
    // Position, in the machine's own count, of the command the simulator answers with an error.
    QTest::addColumn<int>("errorAt");
    QTest::addColumn<QString>("told");
    using D = FirmwareSimulator::Dialect;
    // The machine's count: "G90" (and Marlin's "M110 N0") first, then the file's lines.
    QTest::newRow("grbl, on the last line") << D::Grbl << 1 + 30 << "line 30 of";
    // On grbl G90 is command 1, so file line n is command 1 + n; the last line, 30, is command 31.
    QTest::newRow("grbl, on the first line") << D::Grbl << 1 + 1 << "line 1 of";
    QTest::newRow("marlin Error:") << D::Marlin << 2 + 12 << "simulated fault";
}

// An error reply, anywhere, is a failure naming the line, however the rest went.
void TestCli::streamFailsOnAnyErrorReply()
{
    QFETCH(FirmwareSimulator::Dialect, dialect);
    QFETCH(int, errorAt);
    QFETCH(QString, told);
    FirmwareSimulator::Options simulated;
    simulated.dialect = dialect;
    simulated.errorAt = errorAt;
    FirmwareSimulator machine(simulated);
    QVERIFY(machine.start());
    machine.sendBanner();
    QByteArray job;
    for (int i = 0; i < 30; ++i)
        job += "G1 X" + QByteArray::number(i) + " F600\n";
    folder.write("in/job.gcode", job);
    const Run run = cli({"stream", "job.gcode", "--port", machine.devicePath()}, &machine);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(told.toLatin1()) && run.err.contains("job.gcode"), run.err.constData());
    // No success summary after an error, however many lines went through.
    QVERIFY(!run.err.contains("commands acknowledged"));
    // Even after the error the last command is M5.
    QCOMPARE(machine.commands().last(), QByteArray("M5"));
}

// From a line in the middle: the head brought there with the tool off, the job's state set
// again, then the file from that line on.
void TestCli::streamFromALine()
{
    IniSettings::setConfig("mode", "laser");
    FirmwareSimulator::Options simulated;
    simulated.dialect = FirmwareSimulator::Dialect::Grbl;
    FirmwareSimulator machine(simulated);
    QVERIFY(machine.start());
    machine.sendBanner();
    // Nine lines: G21, G90, G0 X5 Y5, M3 S200, G1 X10 Y5 F900, G91, G1 X1, G1 Y1, M5.
    folder.write("in/job.gcode", "G21\nG90\nG0 X5 Y5\nM3 S200\nG1 X10 Y5 F900\nG91\nG1 X1\nG1 Y1\nM5\n");
    Run run = cli({"stream", "job.gcode", "--port", machine.devicePath(), "--from-line", "8"}, &machine);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(machine.commands(), (QList<QByteArray>{"M5", "G21", "G90", "G0 X11 Y5", "G1 F900", "G91",
                                                    "M3 S200", "G1 Y1", "M5", "M5"}));
    // Lines count from 1.
    run = cli({"stream", "job.gcode", "--port", machine.devicePath(), "--from-line", "0"}, &machine);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("Line 0 is not a line of"), run.err.constData());
    run = cli({"stream", "job.gcode", "--port", machine.devicePath(), "--from-line", "10"}, &machine);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("line 10 is beyond its end"), run.err.constData());
}

void TestCli::frameRunsAroundTheJob_data()
{
    QTest::addColumn<FirmwareSimulator::Dialect>("dialect");
    QTest::addColumn<QByteArray>("job");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QList<QByteArray>>("expected");
    QTest::addColumn<QString>("told");
    using D = FirmwareSimulator::Dialect;
    // Burns from (10, 20) to (30, 25); travel_speed is 50 mm/s.
    const QByteArray job = "G21\nG90\nG0 X10 Y20 F3000\nM3 S255\nG1 X30 Y20 F600\nG1 X30 Y25\nM5\nG0 X0 Y0\n";
    // The burned area's corners at travel speed, (10,20), (30,20), (30,25), (10,25), and back to
    // the first.
    const QList<QByteArray> corners{"G0 X10 Y20 F3000", "G0 X30 Y20 F3000", "G0 X30 Y25 F3000",
                                    "G0 X10 Y25 F3000", "G0 X10 Y20 F3000"};
    // Off first, then the outline with the beam never switched on.
    QTest::newRow("marlin") << D::Marlin << job << QStringList{} << QList<QByteArray>{"M5"} + corners << "";
    // A frame power on the Marlin dialect still gives an unlit outline, and a message says why.
    QTest::newRow("marlin keeps the beam off at any power")
        << D::Marlin << job << QStringList{"--frame-power", "5"} << QList<QByteArray>{"M5"} + corners
        << "Marlin keeps the beam on";
    // The off-command given with --laser-off is the one sent first.
    QTest::newRow("marlin whose off-command is M107")
        << D::Marlin << job << QStringList{"--laser-off", "M107"} << QList<QByteArray>{"M107"} + corners
        << "";
    // No --firmware: the grbl greeting alone decides the dialect.
    QTest::newRow("grbl, found by its greeting")
        << D::Grbl << job << QStringList{} << QList<QByteArray>{"M5"} + corners << "";
    // On grbl a frame power gives a dim dot: M3 S5 after reaching the first corner, the corners as
    // G1 moves, M5 at the end.
    QTest::newRow("grbl with a dot") << D::Grbl << job
                                     << QStringList{"--frame-power", "5", "--firmware", "grbl"}
                                     << QList<QByteArray>{"M5",
                                                          "G0 X10 Y20 F3000",
                                                          "M3 S5",
                                                          "G1 X30 Y20 F3000",
                                                          "G1 X30 Y25 F3000",
                                                          "G1 X10 Y25 F3000",
                                                          "G1 X10 Y20 F3000",
                                                          "M5"}
                                     << "";
    // A burn without height frames as a line out and back, with a message.
    QTest::newRow("a line, there and back")
        << D::Marlin << QByteArray("G0 X10 Y20\nM3 S255\nG1 X30 Y20 F600\nM5\n") << QStringList{}
        << QList<QByteArray>{"M5", "G0 X10 Y20 F3000", "G0 X30 Y20 F3000", "G0 X10 Y20 F3000"}
        << "burns along a line";
    // X 420 is 20 mm past the 400 mm bed; --yes lets the frame run, and the message still says how
    // far.
    QTest::newRow("off the bed, confirmed")
        << D::Marlin << QByteArray("G0 X390 Y20\nM3 S255\nG1 X420 Y20 F600\nM5\n") << QStringList{"--yes"}
        << QList<QByteArray>{"M5", "G0 X390 Y20 F3000", "G0 X420 Y20 F3000", "G0 X390 Y20 F3000"}
        << "20 mm beyond X 400";
}

void TestCli::frameRunsAroundTheJob()
{
    QFETCH(FirmwareSimulator::Dialect, dialect);
    QFETCH(QByteArray, job);
    QFETCH(QStringList, options);
    QFETCH(QList<QByteArray>, expected);
    QFETCH(QString, told);
    FirmwareSimulator::Options simulated;
    simulated.dialect = dialect;
    FirmwareSimulator machine(simulated);
    QVERIFY(machine.start());
    machine.sendBanner();
    IniSettings::setConfig("mode", "laser"); // --laser-off is the off-command of a laser
    folder.write("in/frame.gcode", job);
    const Run run =
        cli(QStringList{"frame", "frame.gcode", "--port", machine.devicePath()} + options, &machine);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY2(run.err.contains(told.toUtf8()), run.err.constData());
    // Joined with line feeds so a failure shows both whole lists.
    QCOMPARE(QByteArrayList(machine.commands()).join('\n'), QByteArrayList(expected).join('\n'));
}

void TestCli::frameSwitchesOffWhenRefused()
{
    FirmwareSimulator::Options simulated;
    simulated.dialect = FirmwareSimulator::Dialect::Grbl;
    simulated.errorAt = 4; // the first lit move
    FirmwareSimulator machine(simulated);
    QVERIFY(machine.start());
    machine.sendBanner();
    folder.write("in/frame.gcode", "G0 X10 Y20\nM3 S255\nG1 X30 Y20 F600\nG1 X30 Y25\nM5\n");
    // Refused at the fourth command, the first lit move after M5, G0 and M3 S5.
    const Run run =
        cli({"frame", "frame.gcode", "--port", machine.devicePath(), "--frame-power", "5"}, &machine);
    QCOMPARE(run.exitCode, 1);
    // The message quotes the refused command.
    QVERIFY2(run.err.contains("refused \"G1 X30 Y20 F3000\""), run.err.constData());
    // The rest of the outline is dropped and the dot goes out.
    QCOMPARE(QByteArrayList(machine.received()).join('\n'),
             QByteArray("M5\nG0 X10 Y20 F3000\nM3 S5\nG1 X30 Y20 F3000\nM5"));
}

void TestCli::frameRefuses_data()
{
    QTest::addColumn<QByteArray>("job");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("told");
    const QByteArray square = "G0 X10 Y20\nM3 S255\nG1 X30 Y20 F600\nG1 X30 Y25\nM5\n";
    // Travel and an unlit feed only: nothing burned, so nothing to frame; the message names the
    // file's full path.
    QTest::newRow("nothing burned") << QByteArray("G0 X10 Y10\nG1 X20 Y20 F600\n") << QStringList{}
                                    << "nothing to frame in " + folder.file("in/frame.gcode");
    QTest::newRow("empty file") << QByteArray() << QStringList{} << "nothing to frame in";
    // A move that goes nowhere burns nothing the estimate can see.
    QTest::newRow("one point") << QByteArray("G0 X10 Y20\nM3 S255\nG1 X10 Y20 F600\nM5\n") << QStringList{}
                               << "nothing to frame in";
    // (420,420) is 20 mm past the 400 mm bed in both X and Y, and both are named.
    QTest::newRow("beyond the bed") << QByteArray("G0 X390 Y20\nM3 S255\nG1 X420 Y420 F600\nM5\n")
                                    << QStringList{} << "20 mm beyond X 400, 20 mm beyond Y 400";
    QTest::newRow("below zero") << QByteArray("G0 X-5 Y20\nM3 S255\nG1 X30 Y20 F600\nM5\n") << QStringList{}
                                << "5 mm left of X 0";
    // Even with --yes, a frame reaching past 100000 mm is refused.
    QTest::newRow("beyond any machine, even confirmed")
        << QByteArray("G0 X10 Y20\nM3 S255\nG1 X200000 Y20 F600\nM5\n") << QStringList{"--yes"}
        << "reaches beyond 100000 mm";
    // Runs with bed_width set to 25 for this row only.
    QTest::newRow("a smaller bed") << square << QStringList{} << "beyond X 25";
    // missing.gcode is the only file name given; frame.gcode is left out below for this row.
    QTest::newRow("missing file") << square << QStringList{"missing.gcode"} << "missing.gcode";
    // A device path that does not exist.
    QTest::newRow("missing port") << square << QStringList{"--port", "/dev/quorvex-none"}
                                  << "/dev/quorvex-none";
}

void TestCli::frameRefuses()
{
    QFETCH(QByteArray, job);
    QFETCH(QStringList, options);
    QFETCH(QString, told);
    FirmwareSimulator machine;
    QVERIFY(machine.start());
    folder.write("in/frame.gcode", job);
    // Only this row changes bed_width, and it is cleared right after the run so later rows use the
    // default.
    const bool smallBed = QString(QTest::currentDataTag()) == "a smaller bed";
    if (smallBed)
        IniSettings::setConfig("bed_width", "25");
    const Run run =
        cli(QStringList{"frame", "--port", machine.devicePath()} +
                (options.contains("missing.gcode") ? QStringList{} : QStringList{"frame.gcode"}) + options,
            &machine);
    if (smallBed)
        IniSettings::setConfig("bed_width", "");
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(told.toUtf8()), run.err.constData());
    // Every refusal comes before anything is sent.
    QVERIFY(machine.received().isEmpty());
}

void TestCli::streamRefusesBadFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("told");
    QTest::newRow("empty") << QByteArray() << "no command";
    QTest::newRow("comments only") << QByteArray(";a\n   ; b\n\n") << "no command";
    // The length 15 keeps the NUL inside the array: 11 bytes for the first line, the NUL, then 3
    // for G1 and its line feed.
    QTest::newRow("NUL byte") << QByteArray("G1 X1 F600\n\0G1\n", 15)
                              << "Line 2: a control character (byte 0x00).";
}

void TestCli::streamRefusesBadFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, told);
    FirmwareSimulator machine;
    QVERIFY(machine.start());
    machine.sendBanner();
    folder.write("in/bad.gcode", file);
    const Run run = cli({"stream", "bad.gcode", "--port", machine.devicePath()}, &machine);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(told.toLatin1()), run.err.constData());
    QVERIFY(machine.received().isEmpty()); // nothing was sent, no homing either
}

void TestCli::checksComeBeforeAnythingIsSent_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("told");
    // Message shared by a number that is infinite, not a number or far too large.
    const QString notSane = "bad.gcode: Line 2: a number that is not finite or far too large.";
    // With the firmware chosen, the file is checked before the port is opened: the port given
    // does not exist, and the line is named all the same.
    QTest::newRow("exponent") << "stream"
                              << "grbl" << QByteArray("G21\nG1 X1e308 F100\n") << notSane;
    QTest::newRow("not a number") << "stream"
                                  << "grbl" << QByteArray("G21\nG0 Xnan\n") << notSane;
    // An arc radius of 1e9 mm is beyond the ±100000 mm range the check allows.
    QTest::newRow("huge radius") << "stream"
                                 << "grbl" << QByteArray("G21\nG0 X1 Y1\nG2 X5 Y1 R1e9 F100\n")
                                 << "bad.gcode: Line 3: a position or feed beyond ±100,000 mm.";
    QTest::newRow("fan on grbl") << "stream"
                                 << "grbl" << QByteArray("G21\nM107\n")
                                 << "bad.gcode: Line 2: GRBL does not take M107 (error:20).";
    QTest::newRow("two commands on marlin")
        << "stream"
        << "marlin" << QByteArray("G90 G21\n")
        << "bad.gcode: Line 1: G90 and G21 on one line; Marlin runs only the "
           "first.";
    // M3 with no later M5.
    QTest::newRow("left on")
        << "stream"
        << "grbl" << QByteArray("M3 S100\nG1 X5 F100\n")
        << "bad.gcode: Line 1: the tool is switched on here and is still on at the end of "
           "the file.";
    // X 500 is past the bed, so streaming it needs --yes.
    QTest::newRow("off the bed") << "stream"
                                 << "grbl" << QByteArray("M3 S100\nG1 X500 F100\nM5\n")
                                 << "bad.gcode: not streamed; add --yes";
    // frame runs the same firmware checks on the file.
    QTest::newRow("frame, fan on grbl") << "frame"
                                        << "grbl" << QByteArray("M107\nM3 S9\nG1 X5 Y5 F100\nM5\n")
                                        << "bad.gcode: Line 1: GRBL does not take M107 (error:20).";
    // With "auto", after the greeting and before the first line: the simulator greets as the
    // firmware named after "auto".
    QTest::newRow("greeted grbl") << "stream"
                                  << "auto grbl" << QByteArray("G21\nM107\n")
                                  << "bad.gcode: Line 2: GRBL does not take M107 (error:20).";
    QTest::newRow("greeted marlin") << "stream"
                                    << "auto marlin" << QByteArray("G21\nM2\n")
                                    << "bad.gcode: Line 2: Marlin does not know M2 (it answers \"Unknown "
                                       "command\").";
    QTest::newRow("frame, greeted marlin")
        << "frame"
        << "auto marlin" << QByteArray("M3 S9\nG1 X5 Y5 F100\nM5\nM2\n")
        << "bad.gcode: Line 4: Marlin does not know M2 (it answers \"Unknown command\").";
}

void TestCli::checksComeBeforeAnythingIsSent()
{
    QFETCH(QString, command);
    QFETCH(QString, firmware);
    QFETCH(QByteArray, file);
    QFETCH(QString, told);
    folder.write("in/bad.gcode", file);
    // A firmware of auto plus a name: the simulator greets as that name and the tool is told only
    // auto.
    const bool greeted = firmware.startsWith("auto");
    FirmwareSimulator::Options options;
    options.dialect =
        firmware.endsWith("grbl") ? FirmwareSimulator::Dialect::Grbl : FirmwareSimulator::Dialect::Marlin;
    FirmwareSimulator machine(options);
    QVERIFY(machine.start());
    machine.sendBanner();
    // Only greeted rows reach the simulator; the others must fail on the file before the missing
    // port would be opened.
    const QString port = greeted ? machine.devicePath() : "/dev/quorvex-none";
    const Run run =
        cli({command, "bad.gcode", "--port", port, "--firmware", firmware.section(' ', 0, 0)}, &machine);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(told.toUtf8()), run.err.constData());
    // The missing port is never named, so it was never opened.
    QVERIFY2(!run.err.contains("quorvex-none"), run.err.constData());
    // Nothing reached the machine, even when it greeted.
    QVERIFY(machine.commands().isEmpty());
}

void TestCli::estimateAndPreview()
{
    // A 10 mm square burned at F600 with the stored laser commands.
    folder.write("in/square.gcode",
                 "G21\nG90\nG0 X0 Y0 F600\nM3 S255\nG1 X10 Y0\nG1 X10 Y10\nG1 X0 Y10\nG1 X0 Y0\nM5\n");
    // With acceleration 0 the speed is constant: 40 mm at F600, which is 10 mm/s, takes 4 s.
    Run run = cli({"estimate", "square.gcode", "--json", "--acceleration", "0"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QJsonObject json = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(json.value("burn_mm").toDouble(), 40.0);
    // G0 X0 Y0 from the start at 0,0 travels nothing.
    QCOMPARE(json.value("travel_mm").toDouble(), 0.0);
    QCOMPARE(json.value("seconds").toDouble(), 4.0);
    QCOMPARE(json.value("duration").toString(), QStringLiteral("0:00:04"));
    // Nine lines, none skipped.
    QCOMPARE(json.value("lines").toDouble(), 9.0);
    QCOMPARE(json.value("skipped_lines").toDouble(), 0.0);
    QCOMPARE(json.value("burned_area").toObject(),
             (QJsonObject{{"min_x", 0.0}, {"min_y", 0.0}, {"max_x", 10.0}, {"max_y", 10.0}}));

    // By default as the stored machine's firmware plans it, Marlin at 500 mm/s^2: the sides rise to
    // 10 mm/s and take the corners at 3.96 mm/s, 4.04 s.
    run = cli({"estimate", "square.gcode"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY2(run.out.contains("Estimated time  0:00:04 (4.0 s)\n") &&
                 run.out.contains("Burned area     X 0 to 10, Y 0 to 10 mm (10 x 10 mm)\n") &&
                 run.out.contains("Lines           9 (0 skipped)\n"),
             run.out.constData());

    run = cli({"preview", "square.gcode", "square.png", "--ppmm", "5"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(run.out.contains("Burn length     40.0 mm\n"));
    const QImage picture(folder.file("in/square.png"));
    QCOMPARE(picture.size(), QSize(58, 58)); // 10 mm at 5 pixels per mm, 4 pixels around it
    // The centre, 5 mm inside every side, is not burned.
    QCOMPARE(picture.pixel(29, 29), qRgb(255, 255, 255));
    // The top side at pixel row 4, with one row of slack for rounding.
    QVERIFY(picture.pixel(29, 4) != qRgb(255, 255, 255) || picture.pixel(29, 3) != qRgb(255, 255, 255));

    // A file the machine should not run is drawn, with the warning on standard error.
    folder.write("in/left-on.gcode", "M3 S255\nG1 X10 F600\n");
    // A file refused for streaming still previews: exit 0, with the warning on standard error.
    run = cli({"preview", "left-on.gcode", "left-on.png"});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.contains("left-on.gcode: Line 1: the tool is switched on here"), run.err.constData());
}

void TestCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    // Each row must end with exit 2 and a message on standard error.
    QTest::newRow("nothing") << QStringList{};
    QTest::newRow("unknown subcommand") << QStringList{"burn"};
    QTest::newRow("threshold without level") << QStringList{"threshold", "a.jpg", "b.png"};
    QTest::newRow("level out of range") << QStringList{"threshold", "a.jpg", "b.png", "--level", "300"};
    QTest::newRow("missing argument") << QStringList{"trace", "a.jpg"};
    QTest::newRow("width not a number") << QStringList{"raster", "a.jpg", "b.gcode", "--width", "wide"};
    QTest::newRow("unknown route") << QStringList{"job",    "a.jpg",   "b.gcode", "--route",
                                                  "plasma", "--width", "10"};
    QTest::newRow("unknown option") << QStringList{"dither", "a.jpg", "b.png", "--colour"};
    QTest::newRow("stream without port") << QStringList{"stream", "job.gcode"};
    QTest::newRow("estimate without file") << QStringList{"estimate"};
    QTest::newRow("negative acceleration") << QStringList{"estimate", "job.gcode", "--acceleration", "-1"};
    QTest::newRow("preview at 0 pixels per mm") << QStringList{"preview", "a.gcode", "b.png", "--ppmm", "0"};
    QTest::newRow("unknown dithering") << QStringList{"dither", "a.jpg", "b.png", "--method", "riemersma"};
    QTest::newRow("brightness beyond 100") << QStringList{"dither", "a.jpg", "b.png", "--brightness", "101"};
    QTest::newRow("gamma below 0.2") << QStringList{"dither", "a.jpg", "b.png", "--gamma", "0"};
    QTest::newRow("gamma not a number") << QStringList{"dither", "a.jpg", "b.png", "--gamma", "nan"};
    QTest::newRow("unknown firmware") << QStringList{"job",     "a.jpg", "b.gcode",    "--route", "power",
                                                     "--width", "10",    "--firmware", "smoothie"};
    QTest::newRow("negative overscan")
        << QStringList{"raster", "a.jpg", "b.gcode", "--width", "10", "--overscan", "-1"};
    QTest::newRow("timeout not a number")
        << QStringList{"stream", "job.gcode", "--port", "/dev/null", "--reply-timeout", "nan"};
    QTest::newRow("timeout beyond range")
        << QStringList{"stream", "job.gcode", "--port", "/dev/null", "--banner-timeout", "1e300"};
    QTest::newRow("timeout zero") << QStringList{"stream",    "job.gcode",       "--port",
                                                 "/dev/null", "--reply-timeout", "0"};
    QTest::newRow("frame without port") << QStringList{"frame", "job.gcode"};
    QTest::newRow("negative frame power")
        << QStringList{"frame", "job.gcode", "--port", "/dev/null", "--frame-power", "-1"};
    QTest::newRow("frame power not a number")
        << QStringList{"frame", "job.gcode", "--port", "/dev/null", "--frame-power", "dim"};
    QTest::newRow("start line not a number")
        << QStringList{"stream", "job.gcode", "--port", "/dev/null", "--from-line", "ten"};
    QTest::newRow("unknown firmware to stream")
        << QStringList{"stream", "job.gcode", "--port", "/dev/null", "--firmware", "smoothie"};
}

void TestCli::usageErrors()
{
    QFETCH(QStringList, args);
    const Run run = cli(args);
    QCOMPARE(run.exitCode, 2);
    QVERIFY(!run.err.isEmpty());
    // For a named subcommand, --help succeeds and prints usage; the empty and unknown rows have no
    // subcommand to ask.
    if (!args.isEmpty() && args[0] != "burn") {
        const Run help = cli({args[0], "--help"});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.contains("Usage:"));
    }
}

void TestCli::unreadableAndUnwritable_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("named");
    QTest::newRow("missing picture") << QStringList{"dither", "missing.jpg", "x.png"} << "missing.jpg";
    // A G-code file is not a picture.
    QTest::newRow("not a picture") << QStringList{"trace", "job.gcode", "x.svg"} << "job.gcode";
    QTest::newRow("missing drawing") << QStringList{"svg2gcode", "missing.svg", "x.gcode", "--width", "10"}
                                     << "missing.svg";
    QTest::newRow("unwritable output")
        << QStringList{"raster", "photo.jpg", "no/such/x.gcode", "--width", "10"} << "no/such/x.gcode";
    QTest::newRow("unwritable job") << QStringList{"job",     "photo.jpg", "no/such/j.gcode", "--route", "bw",
                                                   "--width", "10"}
                                    << "no/such/j.gcode";
    // --header names a file that does not exist.
    QTest::newRow("missing header") << QStringList{"job",     "photo.jpg", "j.gcode",  "--route",     "bw",
                                                   "--width", "10",        "--header", "nohead.gcode"}
                                    << "nohead.gcode";
    QTest::newRow("missing G-code") << QStringList{"estimate", "missing.gcode"} << "missing.gcode";
    QTest::newRow("unwritable preview")
        << QStringList{"preview", "job.gcode", "no/such/p.png"} << "no/such/p.png";
    // job.gcode burns nothing here, so there is nothing to draw.
    QTest::newRow("preview of nothing") << QStringList{"preview", "job.gcode", "p.png"} << "job.gcode";
    QTest::newRow("missing port") << QStringList{"stream", "job.gcode", "--port", "/dev/quorvex-none"}
                                  << "/dev/quorvex-none";
}

void TestCli::unreadableAndUnwritable()
{
    QFETCH(QStringList, args);
    QFETCH(QString, named);
    picture();
    // Sound for stream, which checks the file before it opens the port; nothing to burn for preview.
    folder.write("in/job.gcode", args[0] == "stream" ? "G1 X1 F100\n" : "G1 X1\n");
    const Run run = cli(args);
    // Each row fails while working, exit 1, naming the file at fault.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(named.toLatin1()), run.err.constData());
}

void TestCli::hostileInputLeavesEveryFileAlone_data()
{
    QTest::addColumn<QStringList>("args"); // "keep.*" already exists and must survive
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("named");
    const QStringList bw{"--route", "bw", "--width", "10"};
    // Output equal to input: refused as a usage error, exit 2, and the photo left as it was.
    QTest::newRow("job onto its own photo")
        << (QStringList{"job", "photo.jpg", "photo.jpg"} + bw) << 2 << "photo.jpg";
    QTest::newRow("job onto its header")
        << (QStringList{"job", "photo.jpg", "keep.gcode", "--header", "keep.gcode"} + bw) << 2
        << "keep.gcode";
    QTest::newRow("preview onto its print file")
        << QStringList{"preview", "keep.gcode", "./keep.gcode"} << 2 << "keep.gcode";
    QTest::newRow("trace onto its picture")
        << QStringList{"trace", "photo.jpg", "./photo.jpg"} << 2 << "photo.jpg";
    // A JPEG whose bytes stop after its header: exit 1 with cannot decode and the full path.
    QTest::newRow("header-only jpeg, job") << (QStringList{"job", "header.jpg", "keep.gcode"} + bw) << 1
                                           << "cannot decode " + folder.file("in/header.jpg");
    QTest::newRow("header-only jpeg, trace") << QStringList{"trace", "header.jpg", "keep.svg"} << 1
                                             << "cannot decode " + folder.file("in/header.jpg");
    QTest::newRow("corrupt jpeg, raster")
        << QStringList{"raster", "corrupt.jpg", "keep.gcode", "--width", "10"} << 1
        << "cannot decode " + folder.file("in/corrupt.jpg");
    QTest::newRow("corrupt jpeg, dither") << QStringList{"dither", "corrupt.jpg", "keep.png"} << 1
                                          << "cannot decode " + folder.file("in/corrupt.jpg");
    // A fixture picture of 20000 by 20000 pixels is refused with its size named.
    QTest::newRow("picture bomb") << QStringList{"raster", QUORVEX_FIXTURES "/bomb-20000x20000.png",
                                                 "keep.gcode", "--width", "10"}
                                  << 1 << "20000 × 20000";
    QTest::newRow("empty drawing") << QStringList{"svg2gcode", "empty.svg", "keep.gcode", "--width", "10"}
                                   << 1 << "no shapes in " + folder.file("in/empty.svg");
    QTest::newRow("nothing to trace")
        << (QStringList{"job", "white.jpg", "keep.gcode", "--route", "outline", "--width", "10"}) << 1
        << "no shapes in " + folder.file("in/white.jpg");
    // Speed 0 fails while working with a request to set the speeds first.
    QTest::newRow("speed 0") << (QStringList{"job", "photo.jpg", "keep.gcode", "--burn-speed", "0"} + bw) << 1
                             << "Set the travel speed and the burning speed first.";
    QTest::newRow("speed not a number")
        << QStringList{"raster", "photo.jpg", "keep.gcode", "--width", "10", "--travel-speed", "fast"} << 1
        << "Set the travel speed and the burning speed first.";
    // A negative speed is a settings error naming the stored key crue_speed.
    QTest::newRow("negative speed") << (QStringList{"job", "photo.jpg", "keep.gcode", "--burn-speed", "-50"} +
                                        bw)
                                    << 2 << "crue_speed";
    // A line feed in a command would put a second command on a line of its own; it is refused
    // naming laser_on.
    QTest::newRow("command with a line feed")
        << QStringList{"svg2gcode", "drawing.svg", "keep.gcode", "--width", "10", "--laser-on", "M3\nG0 X0"}
        << 2 << "laser_on";
    QTest::newRow("z not a number") << QStringList{"svg2gcode", "drawing.svg", "keep.gcode", "--width",
                                                   "10",        "--print-z",   "nan"}
                                    << 2 << "cnc_feed_z";
    // Width 0, like the 1e30 offset below, is a settings error naming the setting.
    QTest::newRow("width 0") << QStringList{"raster", "photo.jpg", "keep.gcode", "--width", "0"} << 2
                             << "width";
    QTest::newRow("offset out of reach")
        << (QStringList{"job", "photo.jpg", "keep.gcode", "-x", "1e30"} + bw) << 2 << "xoffset";
}

void TestCli::hostileInputLeavesEveryFileAlone()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, named);
    picture();
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::black);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "JPG");
    // Cut just before the first occurrence of the two bytes searched for, leaving the header-only
    // file.
    folder.write("in/header.jpg", jpeg.left(jpeg.indexOf("\xff\xda")));
    // A few leading bytes, then plain text.
    folder.write("in/corrupt.jpg", "\xff\xd8\xff\xe0 not a picture after all");
    small.fill(Qt::white);
    small.save(folder.file("in/white.jpg"), "JPG");
    folder.write("in/empty.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='10mm' height='10mm'/>");
    folder.write("in/drawing.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='10mm' height='10mm' "
                                   "viewBox='0 0 10 10'><path d='M0 0 L10 10'/></svg>");
    // Existing outputs with known contents; none may change whatever the tool does.
    for (const char* keep : {"in/keep.gcode", "in/keep.svg", "in/keep.png"})
        folder.write(keep, "precious");
    const QByteArray photo = folder.read("in/photo.jpg");

    const Run run = cli(args);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(named.toUtf8()), run.err.constData());
    // The input photo is unchanged too.
    QCOMPARE(folder.read("in/photo.jpg"), photo);
    for (const char* keep : {"in/keep.gcode", "in/keep.svg", "in/keep.png"})
        QCOMPARE(folder.read(keep), QByteArray("precious"));
    // No temporary file is left beside the outputs.
    for (const QString& name : QDir(folder.file("in")).entryList(QDir::Files | QDir::Hidden))
        QVERIFY2(!name.startsWith('.'), qPrintable(name));
}

void TestCli::hostileSettingsNeverReachTheMachine_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("args"); // PORT stands for the simulated machine
    const QStringList bw{"job", "photo.jpg", "keep.gcode", "--route", "bw", "--width", "10"};
    // An overscan of 1e308 cannot be reached.
    QTest::newRow("overscan beyond reach") << "overscan"
                                           << "1e308" << bw;
    QTest::newRow("power that is no number")
        << "power_max"
        << "nan" << QStringList{"job", "photo.jpg", "keep.gcode", "--route", "power", "--width", "10"};
    // A frame power far above full power.
    QTest::newRow("frame power beyond full power")
        << "frame_power"
        << "99999999" << QStringList{"frame", "job.gcode", "--port", "PORT"};
    // A line feed inside the stored off-command, for the stream and the outline route in turn.
    QTest::newRow("off-command with a line feed, stream")
        << "laser_off"
        << "M5\nM3 S1000" << QStringList{"stream", "job.gcode", "--port", "PORT"};
    QTest::newRow("off-command with a line feed, outline")
        << "laser_off"
        << "M5\nM3 S1000" << QStringList{"svg2gcode", "drawing.svg", "keep.gcode", "--width", "10"};
    // An infinite bed width stops even the estimate.
    QTest::newRow("bed that is no size") << "bed_width"
                                         << "inf" << QStringList{"estimate", "job.gcode"};
}

// A stored setting that cannot be right stops every subcommand that would write it or send it,
// with one line naming the setting; nothing is written and nothing reaches the machine.
void TestCli::hostileSettingsNeverReachTheMachine()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QStringList, args);
    picture();
    folder.write("in/job.gcode", "G0 X10 Y20\nM3 S255\nG1 X30 Y20 F600\nM5\n");
    folder.write("in/drawing.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='10mm' height='10mm' "
                                   "viewBox='0 0 10 10'><path d='M0 0 L10 10'/></svg>");
    folder.write("in/keep.gcode", "precious");
    FirmwareSimulator machine;
    QVERIFY(machine.start());
    machine.sendBanner();
    // PORT becomes the simulator's device path.
    args.replaceInStrings("PORT", machine.devicePath());
    // Set just for this run and cleared right after, before any check could return early.
    IniSettings::setConfig(key, value);
    const Run run = cli(args, &machine);
    IniSettings::setConfig(key, "");
    QCOMPARE(run.exitCode, 2);
    // Exactly one line on standard error, naming the key.
    QVERIFY2(run.err.contains(key.toLatin1()) && run.err.count('\n') == 1, run.err.constData());
    QCOMPARE(folder.read("in/keep.gcode"), QByteArray("precious"));
    QVERIFY(machine.received().isEmpty());
}

void TestCli::decimalSpeedsAndCompactPictures()
{
    picture();
    Run run = cli({"threshold", "photo.jpg", "bw.png", "--level", "128"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // Black and white is kept at one bit per pixel.
    QCOMPARE(QImageReader(folder.file("in/bw.png")).imageFormat(), QImage::Format_Mono);

    // A burn speed of 20.5 mm/s and a travel speed of 0.5 mm/s keep their decimals.
    run = cli(
        {"raster", "bw.png", "r.gcode", "--width", "24", "--burn-speed", "20.5", "--travel-speed", "0.5"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QByteArray raster = folder.read("in/r.gcode");
    // 20.5 × 60 is F1230, and 0.5 × 60 is F30.
    QVERIFY(raster.contains("G1 F1230 \n"));
    QVERIFY(raster.contains("G0 F30 \n"));

    run = cli({"trace", "bw.png", "bw.svg"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // The vector route gives the same F1230 for the same burn speed.
    run = cli({"svg2gcode", "bw.svg", "v.gcode", "--width", "50", "--burn-speed", "20.5"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(folder.read("in/v.gcode").contains("G1 F1230 \n"));
}

QTEST_MAIN(TestCli)
#include "tst_cli.moc"

void TestCli::everyRouteRunsOnItsFirmware_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<FirmwareSimulator::Dialect>("dialect");
    QTest::addColumn<QString>("laserOn");
    QTest::addColumn<QString>("laserOff");
    // Laser command pairs; the row named defaults sets both commands empty.
    const struct
    {
        const char* name;
        const char* on;
        const char* off;
    } pairs[] = {{"defaults", "", ""}, {"M3/M5", "M3 S1000", "M5"}, {"fan", "M106 S255", "M107"}};
    // Every route on each dialect with each pair: 5 × 2 × 3 = 30, less the 5 grbl rows with the
    // fan commands, is 25 rows.
    for (const char* route : {"outline", "grey", "bw", "power", "cnc"}) {
        for (const auto dialect : {FirmwareSimulator::Dialect::Grbl, FirmwareSimulator::Dialect::Marlin}) {
            const bool grbl = dialect == FirmwareSimulator::Dialect::Grbl;
            for (const auto& pair : pairs) {
                if (grbl && QByteArray(pair.on).startsWith("M106"))
                    continue; // refused before the job is made: see checksComeBeforeAnythingIsSent
                // Row names join route, dialect and pair name, as in outline grbl M3/M5.
                QTest::addRow("%s %s %s", route, grbl ? "grbl" : "marlin", pair.name)
                    << route << dialect << pair.on << pair.off;
            }
        }
    }
}

// What the tool writes for each route is what the firmware takes: the file passes the firmware
// check, and the simulator, parsing as the firmware does, refuses no line and raises no alarm.
// The item lies at the bed's corner, where the overscan would leave the bed if it were not cut.
void TestCli::everyRouteRunsOnItsFirmware()
{
    QFETCH(QString, route);
    QFETCH(FirmwareSimulator::Dialect, dialect);
    QFETCH(QString, laserOn);
    QFETCH(QString, laserOff);
    const bool grbl = dialect == FirmwareSimulator::Dialect::Grbl;
    const QString firmware = grbl ? "grbl" : "marlin";
    picture();
    // Start and end files usable on both dialects while the job is made, written back once it is
    // done.
    folder.write("start.gm", "G21\nG90\n");
    folder.write("end.gm", "G0 X0 Y0\n");
    // Both the job and the stream read the commands from the settings.
    IniSettings::setConfig("laser_on", laserOn);
    IniSettings::setConfig("laser_off", laserOff);
    // A 12 mm wide item at level 128 with seed 3, written for the chosen firmware.
    Run run = cli({"job", "photo.jpg", "route.gcode", "--route", route, "--width", "12", "--level", "128",
                   "--firmware", firmware, "--seed", "3"});
    folder.write("start.gm", "G21\n");
    folder.write("end.gm", "M84\n");
    QVERIFY2(run.exitCode == 0, run.err.constData());

    FirmwareSimulator::Options options;
    options.dialect = dialect;
    // A move past 400 mm on either axis would raise an alarm in the replies.
    options.bedWidth = options.bedHeight = 400; // the profile's bed: soft limits on
    FirmwareSimulator machine(options);
    QByteArray replies;
    // Every byte the simulator writes back is kept to be searched afterwards.
    connect(&machine, &FirmwareSimulator::wrote, this, [&replies](const QByteArray& bytes) { replies += bytes; });
    QVERIFY(machine.start());
    machine.sendBanner();
    run = cli({"stream", "route.gcode", "--port", machine.devicePath(), "--firmware", firmware}, &machine);
    // The laser commands are put back as initTestCase set them.
    IniSettings::setConfig("laser_on", "M3 S255");
    IniSettings::setConfig("laser_off", "M5");
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(machine.commandCount() > 10);
    // rror matches both error and Error; the last 400 bytes are shown on failure.
    QVERIFY2(!replies.contains("rror") && !replies.contains("ALARM") && !replies.contains("Unknown command"),
             replies.right(400).constData());
}

// A project is made while it is sent, in the firmware's own terms, and ends with the tool off.
void TestCli::streamMakesAProjectWhileSendingIt()
{
    picture();
    folder.write("in/square.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20mm\" height=\"20mm\" "
                                  "viewBox=\"0 0 20 20\"><path d=\"M0 0 H20 V20 H0 Z\"/></svg>");
    // A project with two items: the photo on the bw route, 20 mm wide, and the square drawing at
    // (40,5), burned in two passes.
    Run run = cli({"project", "new", "two.qwproj", "--add", "photo.jpg", "--route", "bw", "--width", "20",
                   "--add", "square.svg", "--x", "40", "--y", "5", "--passes", "2"});
    QVERIFY2(run.exitCode == 0, run.err.constData());

    FirmwareSimulator::Options options;
    options.dialect = FirmwareSimulator::Dialect::Grbl;
    FirmwareSimulator machine(options);
    QByteArray replies;
    connect(&machine, &FirmwareSimulator::wrote, this, [&replies](const QByteArray& bytes) { replies += bytes; });
    QVERIFY(machine.start());
    machine.sendBanner();
    // With the firmware left to the greeting, the job could be written for the wrong one.
    run = cli({"stream", "two.qwproj", "--port", machine.devicePath()}, &machine);
    // Without --firmware the project is refused as a usage error and nothing is sent.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains("--firmware"), run.err.constData());
    QCOMPARE(machine.commandCount(), 0);

    folder.write("end.gm", "G0 X0 Y0\n"); // this suite's footer is Marlin's
    run = cli({"stream", "two.qwproj", "--port", machine.devicePath(), "--firmware", "grbl"}, &machine);
    // This suite's end file is written back straight after the run.
    folder.write("end.gm", "M84\n");
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(machine.commandCount() > 50);
    QVERIFY2(!replies.contains("error") && !replies.contains("ALARM"), replies.right(400).constData());
    // As in the signal test, the tool must be off after the last burning move.
    const QString problem = machine.offAfterLastBurn();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // The outline's two passes: the square's corner (its lower left on the machine: 5 mm below
    // the top of the 400 mm bed, 20 mm high) is reached twice with the tool on.
    int corners = 0;
    // Counts lit moves to the square's corner; its Y is 400 - 5 - 20 = 375.
    for (const QByteArray& command : machine.commands())
        corners += command.startsWith("G1 X40 Y375") ? 1 : 0;
    // At least one per pass.
    QVERIFY2(corners >= 2, qPrintable(QString::number(corners)));
}
