/*
 * Runs the command-line tool as a child process and checks its project actions from outside:
 * creating a project, listing it, refusing bad requests, and turning a project into a print file.
 * Every run shares one scratch work folder for inputs and outputs, and one temporary settings
 * folder. initTestCase writes the inputs the later tests rely on. tool() launches the program and
 * captures its exit code, standard output and standard error; cli() is the same call aimed at the
 * project action. Saved projects are read back through ProjectReader to check what was stored, not
 * just what was printed.
 */
#include "ProjectReader.h"
#include "TestWorkFolder.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QtTest>

// "project new" and "project list" of the command-line tool, run as a user runs them.
class TestCliProject : public QObject
{
    Q_OBJECT

private slots:
    // Must run before the other slots, because newThenList, refusals and jobOfProject all name
    // files it writes into the work folder.
    void initTestCase();
    void newThenList();
    void refusals_data();
    void refusals();
    void jobOfProject();

private:
    // exitCode stays -1 when the process does not finish within the wait, and becomes -2 when it
    // ends abnormally. Neither value can match the 0, 1 or 2 the tests expect.
    struct Run
    {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    // Prefixes "project" so tests pass only the sub-action; top-level actions such as job go
    // through tool() directly.
    Run cli(const QStringList& args) { return tool(QStringList{"project"} + args); }
    Run tool(const QStringList& args);

    TestWorkFolder folder; // the inputs and outputs
    // Passed to every run through QUORVEXWORKSHOP_WORKDIR, so all runs in this test share one
    // settings folder.
    QTemporaryDir program; // the program's own folder, with its settings
};

void TestCliProject::initTestCase()
{
    // An 80 by 60 white picture with a 40 by 30 black block centred in it. Given --width 40 it
    // lists as 40 by 30, keeping 60/80 of the width; with no width it lists as 80 by 60.
    QImage photo(80, 60, QImage::Format_RGB32);
    photo.fill(Qt::white);
    QPainter(&photo).fillRect(20, 15, 40, 30, Qt::black);
    QVERIFY(photo.save(folder.file("photo.png")));
    // A 100 mm square with a square hole from 20 to 80. Placed at 100,100, the hole spans 120 to
    // 180, so part.svg at 140 (140 to 160) sits inside it.
    folder.write("frame.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100mm\" height=\"100mm\" "
                              "viewBox=\"0 0 100 100\"><path d=\"M0 0 H100 V100 H0 Z M20 20 V80 H80 V20 Z\"/></svg>");
    folder.write("part.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20mm\" height=\"20mm\" "
                             "viewBox=\"0 0 20 20\"><path d=\"M0 0 H20 V20 H0 Z\"/></svg>");
    // Has a picture name but text content, for the "not a picture" refusal.
    folder.write("notes.png", "not a picture at all");
    // Used only by the "picture bomb" refusal row.
    QFile::copy(QStringLiteral(QUORVEX_FIXTURES "/bomb-20000x20000.png"), folder.file("bomb.png"));
}

TestCliProject::Run TestCliProject::tool(const QStringList& args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVEXWORKSHOP_WORKDIR", program.path());
    // Turns off AddressSanitizer leak reports so they cannot add to stderr or change the exit code
    // in sanitized builds.
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    process.setProcessEnvironment(env);
    // Bare file names in the arguments resolve against the work folder.
    process.setWorkingDirectory(folder.path());
    process.start(QStringLiteral(QUORVEX_CLI), args);
    Run run;
    // Waits at most 120000 ms, two minutes; on timeout the returned Run keeps exitCode -1 and
    // empty output.
    if (!process.waitForFinished(120000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

void TestCliProject::newThenList()
{
    // Mixes "-x 100", "--x=140" and "--route=cnc" so both the separate and the "=" value forms are
    // exercised. Each option applies to the --add before it.
    const Run made = cli({"new", "bed.qwproj",                                                  //
                          "--add", "frame.svg", "--route", "cnc", "-x", "100", "-y", "100",     //
                          "--add", "photo.png", "--width", "40", "-x", "10", "-y", "5", "--passes", "2",
                          "--speed", "12.5", "--power", "300", "--dither", "atkinson", "--lines-per-mm", "8",
                          "--add", "part.svg", "--route=cnc", "--x=140", "--y", "140", "--passes", "3", //
                          "--turns", "1", "--mirror",                                           //
                          "--add", "photo.png", "--route", "bw", "--level", "90", "-x", "300", "-y", "0"});
    QVERIFY2(made.exitCode == 0, made.err.constData());

    // Rasters first in the order given, then the part inside the frame's hole before the frame.
    const Run listed = cli({"list", "bed.qwproj"});
    QVERIFY2(listed.exitCode == 0, listed.err.constData());
    // Output is tab-separated with a header row; the trailing newline yields the final empty
    // string after the split. Items with no --route, --passes or --turns list as grey, 1 and 0.
    QCOMPARE(QString::fromUtf8(listed.out).split('\n'),
             (QStringList{"index\tname\troute\tpasses\tx\ty\twidth\theight\tturns\tmirrored",
                          "1\tphoto.png\tgrey\t2\t10\t5\t40\t30\t0\tno",
                          "2\tphoto.png\tbw\t1\t300\t0\t80\t60\t0\tno",
                          "3\tpart.svg\tcnc\t3\t140\t140\t20\t20\t1\tyes",
                          "4\tframe.svg\tcnc\t1\t100\t100\t100\t100\t0\tno", ""}));

    // Items come back in the listed order, so index 0 is the first photo and index 3 is the frame.
    const ProjectReader::Result read = ProjectReader::read(folder.file("bed.qwproj"), BedLimits());
    QVERIFY2(read.ok(), qPrintable(read.error));
    const std::vector<BedItem>& items = read.layout.items;
    QCOMPARE(items[0].speed, std::optional<double>(12.5));
    QCOMPARE(items[0].power, std::optional<double>(300));
    QCOMPARE(items[0].preparation.dither, Dithering::Kind::Atkinson);
    QCOMPARE(items[0].preparation.linesPerMm, 8.0);
    // Options not given stay unset rather than taking a value.
    QVERIFY(!items[1].speed && !items[1].power);
    // --level 90 is stored as threshold dithering with threshold 90.
    QCOMPARE(items[1].preparation.dither, Dithering::Kind::Threshold);
    QCOMPARE(items[1].preparation.threshold, 90);
    // The project embeds each input's exact bytes.
    QCOMPARE(items[0].source.bytes, folder.read("photo.png"));
    QCOMPARE(items[2].source.bytes, folder.read("part.svg"));
    QCOMPARE(items[3].source.bytes, folder.read("frame.svg"));
    QVERIFY(items[3].source.isDrawing());
}

void TestCliProject::refusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");

    const QString out = "out.qwproj";
    // Mistakes in the command line exit with 2; inputs that cannot be used (missing, unreadable,
    // too large, damaged) exit with 1.
    QTest::newRow("no action") << QStringList{} << 2 << "new or list";
    QTest::newRow("unknown action") << QStringList{"make"} << 2 << "unknown project action 'make'";
    QTest::newRow("no output") << QStringList{"new"} << 2 << "output file";
    QTest::newRow("no item") << QStringList{"new", out} << 2 << "at least one --add";
    QTest::newRow("two outputs") << QStringList{"new", out, "photo.png"} << 2 << "each input follows --add";
    QTest::newRow("option before any item") << QStringList{"new", out, "--width", "5", "--add", "photo.png"} << 2
                                            << "--width belongs to an item";
    QTest::newRow("add without a file") << QStringList{"new", out, "--add"} << 2 << "--add needs a file";
    QTest::newRow("add followed by an option") << QStringList{"new", out, "--add", "--width", "5"} << 2
                                               << "--add needs a file";
    QTest::newRow("unknown option") << QStringList{"new", out, "--add", "photo.png", "--colour", "red"} << 2
                                    << "unknown option '--colour'";
    QTest::newRow("missing value") << QStringList{"new", out, "--add", "photo.png", "--passes"} << 2
                                   << "--passes needs a value";
    QTest::newRow("not a number") << QStringList{"new", out, "--add", "photo.png", "--width", "wide"} << 2
                                  << "--width of item 1 needs a number";
    QTest::newRow("flag with a value") << QStringList{"new", out, "--add", "photo.png", "--mirror=yes"} << 2
                                       << "--mirror takes no value";
    QTest::newRow("level and dither") << QStringList{"new", out, "--add", "photo.png", "--level", "9", "--dither",
                                                     "stucki"}
                                      << 2 << "cannot go with --level";
    QTest::newRow("unknown route") << QStringList{"new", out, "--add", "photo.png", "--route", "laser"} << 2
                                   << "--route of item 1 needs one of outline, grey, bw, power, cnc";
    QTest::newRow("unknown dithering") << QStringList{"new", out, "--add", "photo.png", "--dither", "fancy"} << 2
                                       << "floyd-steinberg";
    // The error names the offending item by position and file, here the second.
    QTest::newRow("passes out of range") << QStringList{"new", out, "--add", "photo.png", "--add", "part.svg",
                                                        "--passes", "0"}
                                         << 2 << "item 2 (part.svg): its passes must be from 1";
    QTest::newRow("far beyond the bed") << QStringList{"new", out, "--add", "photo.png", "-x", "5000"} << 2
                                        << "far beyond";
    QTest::newRow("drawing line by line") << QStringList{"new", out, "--add", "part.svg", "--route", "grey"} << 2
                                          << "a drawing is burned";
    // Must be refused before anything is written; refusals then confirms photo.png is unchanged.
    QTest::newRow("output is an input") << QStringList{"new", "photo.png", "--add", "photo.png"} << 2
                                        << "also an input";
    QTest::newRow("missing input") << QStringList{"new", out, "--add", "gone.png"} << 1 << "gone.png";
    QTest::newRow("not a picture") << QStringList{"new", out, "--add", "notes.png"} << 1
                                   << "notes.png: it is neither a JPEG, PNG or BMP picture nor an SVG drawing";
    QTest::newRow("picture bomb") << QStringList{"new", out, "--add", "bomb.png"} << 1 << "megapixels";
    QTest::newRow("list without a file") << QStringList{"list"} << 2 << "one project file";
    // An SVG is not a project file, so listing it reports damage.
    QTest::newRow("list of a damaged project") << QStringList{"list", "frame.svg"} << 1 << "frame.svg: the project is damaged";
}

void TestCliProject::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    const QByteArray photo = folder.read("photo.png");
    const Run run = cli(args);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(QString::fromUtf8(run.err).contains(says), run.err.constData());
    QVERIFY(run.out.isEmpty());
    // No row may leave even a partial output file behind.
    QVERIFY(!QFile::exists(folder.file("out.qwproj")));
    QCOMPARE(folder.read("photo.png"), photo);
}

QTEST_GUILESS_MAIN(TestCliProject)
// `job PROJECT OUT`: the whole bed in one print file, the second item reached by a travel.
void TestCliProject::jobOfProject()
{
    // The photo is 40 by 30 mm at the origin; the 20 mm part at 60,5 is burned in 2 passes at
    // speed 10.
    const Run made = cli({"new", "two.qwproj", "--add", "photo.png", "--route", "bw", "--width", "40",      //
                          "--add", "part.svg", "--x", "60", "--y", "5", "--passes", "2", "--speed", "10"});
    QVERIFY2(made.exitCode == 0, made.err.constData());
    // Uses tool() because job is a top-level action; --seed 3 fixes any random choice so the
    // output is repeatable.
    const Run job = tool({"job", "two.qwproj", "two.gcode", "--seed", "3", "--burn-speed", "20",
                          "--travel-speed", "50"});
    QVERIFY2(job.exitCode == 0, job.err.constData());
    const QByteArray gcode = folder.read("two.gcode");
    QVERIFY(gcode.endsWith("\n;end\n"));
    // 20 mm high, 5 mm from the top of a 400 mm bed: its lower edge at Y 375.
    const int travel = gcode.indexOf("\nG0 X60 Y375 F3000\n");
    QVERIFY(travel > 0);
    // F2400 must appear before the travel to the part, and F600 (10 mm/s times 60) after it.
    QVERIFY(gcode.indexOf("F2400") < travel && gcode.indexOf("F600", travel) > travel);
    // The part's speed never appears before the travel, so it applies only to the second item.
    QVERIFY(!gcode.contains("F600") || gcode.indexOf("F600") > travel);
}

#include "tst_cli_project.moc"
