/*
 * Qt Test checks on what comes from outside: PictureLoader refusing broken or oversized pictures,
 * AtomicOutput writing through a temporary file that replaces the target only on commit, and
 * writers leaving the old file when the disk refuses a write. It also covers the same-file check
 * between outputs and inputs, and SettingsCheck parsing of commands, speeds and lengths. The
 * write-failure test builds its inputs first, then opens a SmallFileLimit scope around just the
 * write, so the guard's constructor and destructor bracket the call under test. Data slots add
 * rows that the matching test slots read with QFETCH.
 */
#include "AtomicOutput.h"
#include "PhotoBurn.h"
#include "PictureLoader.h"
#include "PreparedPicture.h"
#include "PrintFile.h"
#include "SettingsCheck.h"
#include "SvgPathEmitter.h"
#include "TestWorkFolder.h"
#include "TracedDrawing.h"

#include <QBuffer>
#include <QPainter>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// A 16 x 16 grey JPEG built in memory: a small valid picture to load, and a source to cut broken
// ones from.
QByteArray jpeg()
{
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::darkGray);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG");
    return bytes;
}

// While alive, no file of this process may grow beyond a few kilobytes: a larger write fails as
// on a full disk (EFBIG, its signal ignored).
class SmallFileLimit
{
public:
    SmallFileLimit()
    {
        // The signal's default action ends the process; with it ignored, the oversized write
        // returns an error to the writer instead.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        // The old limits are kept for the destructor. Only the soft limit is lowered and the hard
        // limit stays, so the process can raise the soft limit back without privileges.
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit small = previous;
        // Soft file size limit of 8192 bytes.
        small.rlim_cur = 8192;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~SmallFileLimit()
    {
        // The limit goes back first, then the handler, so by the time SIGXFSZ has its old action
        // again, no file is capped.
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    // Filled by getrlimit in the constructor and written back in the destructor.
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
};

// A picture of many small dark squares: every writer makes far more than the limit of it.
QImage checkers()
{
    // 4-pixel black squares every 8 pixels, with alternate rows shifted by 4: y = 8 starts at x =
    // 4. That gives 25 rows of 25 squares, 625 in all.
    QImage picture(200, 200, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter p(&picture);
    for (int y = 0; y < 200; y += 8)
        for (int x = (y / 8) % 2 * 4; x < 200; x += 8)
            p.fillRect(x, y, 4, 4, Qt::black);
    return picture;
}

} // namespace

// The checks on what comes from outside: pictures, output files and typed settings.
class TestInputChecks : public QObject
{
    Q_OBJECT

private slots:
    void brokenPicturesAreErrors_data();
    void brokenPicturesAreErrors();
    void pictureBombIsRefusedBeforeDecoding();
    void pictureWithinTheLimitLoads();
    void outputReplacesOnlyOnCommit();
    void writersKeepTheOldFileWhenAWriteFails_data();
    void writersKeepTheOldFileWhenAWriteFails();
    void outputThatIsAnInput();
    void outputInAMissingFolder();
    void commands_data();
    void commands();
    void speeds_data();
    void speeds();
    void lengths_data();
    void lengths();
};

void TestInputChecks::brokenPicturesAreErrors_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    const QByteArray good = jpeg();
    // Finds the JPEG start-of-scan marker; the bytes before it hold only headers and no image
    // data, which makes the "header only" row.
    const int scan = good.indexOf("\xff\xda");
    QVERIFY(scan > 0);
    // An empty reason means the error is exactly "cannot decode <path>"; the truncated row must
    // add " (truncated)".
    QTest::newRow("header only") << good.left(scan) << "";
    QTest::newRow("corrupt") << QByteArray("\xff\xd8\xff\xe0garbage that is no JPEG at all") << "";
    QTest::newRow("empty") << QByteArray() << "";
    // The decoder fills the missing half in and only warns: it would be burned solid.
    QFile truncated(QStringLiteral(QUORVEX_FIXTURES "/truncated.jpg"));
    QVERIFY(truncated.open(QIODevice::ReadOnly));
    QTest::newRow("truncated") << truncated.readAll() << " (truncated)";
}

void TestInputChecks::brokenPicturesAreErrors()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    TestWorkFolder folder;
    folder.write("photo.jpg", bytes);
    const PictureLoader::Result result = PictureLoader::load(folder.file("photo.jpg"));
    QVERIFY(result.image.isNull());
    // The image must be null and the message must follow the fixed form with the path.
    QCOMPARE(result.error, QStringLiteral("cannot decode %1").arg(folder.file("photo.jpg")) + reason);
}

void TestInputChecks::pictureBombIsRefusedBeforeDecoding()
{
    // 257 bytes that declare 20000 x 20000 pixels: decoding would take gigabytes.
    const QString bomb = QStringLiteral(QUORVEX_FIXTURES "/bomb-20000x20000.png");
    const PictureLoader::Result result = PictureLoader::load(bomb);
    QVERIFY(result.image.isNull());
    // The refusal must name the file, the declared size with a multiplication sign, and the
    // max_picture_megapixels setting that caps it.
    QVERIFY2(result.error.contains(bomb) && result.error.contains("20000 × 20000") &&
                 result.error.contains("max_picture_megapixels"),
             qPrintable(result.error));
}

void TestInputChecks::pictureWithinTheLimitLoads()
{
    TestWorkFolder folder;
    folder.write("photo.jpg", jpeg());
    // The second argument is a megapixel limit: 16 x 16 is 256 pixels, or 0.000256 megapixels, so
    // 0.0003 admits the picture and 0.0002 refuses it.
    const PictureLoader::Result result = PictureLoader::load(folder.file("photo.jpg"), 0.0003);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.image.size(), QSize(16, 16));
    QVERIFY(!PictureLoader::load(folder.file("photo.jpg"), 0.0002).ok());
}

void TestInputChecks::outputReplacesOnlyOnCommit()
{
    TestWorkFolder folder;
    folder.write("out.gcode", "old");
    QString error;
    {
        // Opened but never committed. Going out of scope must remove the temporary file and leave
        // the target alone.
        AtomicOutput abandoned(folder.file("out.gcode"));
        QVERIFY(abandoned.open(&error));
        QFile part(abandoned.temporaryPath());
        QVERIFY(part.open(QIODevice::WriteOnly));
        part.write("half");
    } // a failed run: the old file stays, the temporary file goes
    QCOMPARE(folder.read("out.gcode"), QByteArray("old"));
    // Hidden files are listed too, so a dot-named temporary file left behind would also fail the
    // comparison.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.gcode"});

    AtomicOutput output(folder.file("out.gcode"));
    QVERIFY(output.open(&error));
    // The temporary file sits in the target's own folder, and so on the same file system as the
    // target.
    QCOMPARE(QFileInfo(output.temporaryPath()).path(), folder.path());
    output.device()->write("new");
    // Bytes written before the commit stay in the temporary file; the target still reads "old".
    QCOMPARE(folder.read("out.gcode"), QByteArray("old"));
    QVERIFY(output.commit(&error));
    QCOMPARE(folder.read("out.gcode"), QByteArray("new"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.gcode"});

    // A folder of the final name is refused, never swapped away.
    QVERIFY(QDir(folder.path()).mkdir("kept"));
    folder.write("kept/inside", "x");
    {
        // The final name is an existing folder: opening succeeds, but the commit must refuse and
        // name that folder.
        AtomicOutput onFolder(folder.file("kept"));
        QVERIFY(onFolder.open(&error));
        QVERIFY(!onFolder.commit(&error));
        QVERIFY2(error.contains(folder.file("kept")), qPrintable(error));
    }
    QCOMPARE(folder.read("kept/inside"), QByteArray("x"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.gcode"});
}

void TestInputChecks::writersKeepTheOldFileWhenAWriteFails_data()
{
    QTest::addColumn<QString>("writer");
    // Seven writers, one row each; the row name picks the call below.
    for (const char* writer : {"copy", "print file", "raster body", "power body", "outline body",
                               "traced drawing", "prepared picture"})
        QTest::newRow(writer) << writer;
}

// Every writer puts its file in place whole or not at all: when the disk refuses a write halfway,
// the file it replaces is left as it was and no temporary file stays behind.
void TestInputChecks::writersKeepTheOldFileWhenAWriteFails()
{
    QFETCH(QString, writer);
    TestWorkFolder folder;
    const QImage picture = checkers();
    QByteArray large;
    // 20000 lines of "G1 X<i> Y1", roughly 260 KB, far past the 8192-byte limit, so copying or
    // assembling it must fail.
    for (int i = 0; i < 20000; ++i)
        large += "G1 X" + QByteArray::number(i) + " Y1\n";
    folder.write("in.gcode", large);
    TracedDrawing drawing;
    drawing.trace(picture);
    // The drawing and the other inputs are written before the limit, so they exist in full.
    QVERIFY(drawing.save(folder.file("in.svg"), nullptr));
    folder.write("out", "old");
    // The file list taken here, with the inputs and "out", must be the same after the failed
    // write.
    const QStringList inputs = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);

    PhotoBurnSettings burn;
    burn.kind = Dithering::Kind::Threshold;
    burn.style =
        writer == "power body" ? PhotoBurnSettings::Style::Power : PhotoBurnSettings::Style::Dithered;
    burn.travelFeed = 3000;
    burn.burnFeed = 600;
    SvgPathEmitter::Settings outline;
    outline.seed = 1;
    QString error;
    bool written = true;
    {
        SmallFileLimit limit;
        if (writer == "copy")
            written = AtomicOutput::copy(folder.file("in.gcode"), folder.file("out"), &error);
        else if (writer == "print file")
            written = PrintFile::assemble("in.gcode", "in.gcode", "in.gcode", folder.file("out"), &error);
        else if (writer.endsWith("body") && writer != "outline body")
            written = PhotoBurn::writeBody(picture, 20, QPointF(10, 10), burn, folder.file("out")).ok();
        else if (writer == "outline body")
            written = SvgPathEmitter::convert(outline, QFile::encodeName(folder.file("in.svg")).constData(),
                                              QFile::encodeName(folder.file("out")).constData()) !=
                      SvgPathEmitter::cannotWrite;
        else if (writer == "traced drawing")
            written = drawing.save(folder.file("out"), &error);
        else
            written = PreparedPicture::save(picture, folder.file("out"), "BMP", &error);
    }
    // Every writer has to report the failure, not just leave the old file in place.
    QVERIFY(!written);
    QCOMPARE(folder.read("out"), QByteArray("old"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), inputs);
}

void TestInputChecks::outputThatIsAnInput()
{
    TestWorkFolder folder;
    folder.write("x.jpg", "photo");
    // A symbolic link makes a third spelling of the same file, next to the plain path and one with
    // "./".
    QVERIFY(QFile::link(folder.file("x.jpg"), folder.file("link.jpg")));
    for (const QString& spelling :
         {folder.file("x.jpg"), folder.path() + "/./x.jpg", folder.file("link.jpg")}) {
        // The input list holds an empty entry beside the real input. Each spelling must still be
        // found, and the error must quote it as the user gave it.
        const QString error = AtomicOutput::sameFileError(spelling, {"", folder.file("x.jpg")});
        QVERIFY2(error.contains(spelling), qPrintable(spelling));
    }
    // A new output name matches no input and gives no error.
    QVERIFY(AtomicOutput::sameFileError(folder.file("new.jpg"), {folder.file("x.jpg")}).isEmpty());
    // The check only compares names and files; the input keeps its bytes.
    QCOMPARE(folder.read("x.jpg"), QByteArray("photo"));
}

void TestInputChecks::outputInAMissingFolder()
{
    TestWorkFolder folder;
    AtomicOutput output(folder.file("missing/out.gcode"));
    QString error;
    // The parent folder is missing, so open fails and names the target.
    QVERIFY(!output.open(&error));
    QVERIFY2(error.contains(folder.file("missing/out.gcode")), qPrintable(error));
}

void TestInputChecks::commands_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    // A command has to stay on one line: line feed, carriage return, NUL and DEL are refused,
    // while percent signs and non-ASCII letters are accepted.
    QTest::newRow("plain") << "M3 S1000" << true;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("percent and unicode") << "M3 %d ü" << true;
    QTest::newRow("line feed") << "M3\nG0 X0" << false;
    QTest::newRow("carriage return") << "M3\r" << false;
    QTest::newRow("nul") << QString("M3") + QChar(0) << false;
    QTest::newRow("delete") << "M3\x7f" << false;
}

void TestInputChecks::commands()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    const QString error = SettingsCheck::command("laser_on", text);
    QCOMPARE(error.isEmpty(), accepted);
    if (!accepted)
        QVERIFY2(error.contains("laser_on") && !error.contains('\n'), qPrintable(error));
}

void TestInputChecks::speeds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value"); // -1: refused naming the setting, 0: the missing-speed sentence
    QTest::newRow("whole") << "50" << 50.0;
    QTest::newRow("decimal") << "20.5" << 20.5;
    QTest::newRow("blanks") << " 7 " << 7.0;
    QTest::newRow("unset") << "" << 0.0;
    QTest::newRow("zero") << "0" << 0.0;
    QTest::newRow("not a number") << "fast" << 0.0;
    QTest::newRow("negative") << "-50" << -1.0;
    QTest::newRow("nan") << "nan" << -1.0;
    QTest::newRow("inf") << "inf" << -1.0;
    QTest::newRow("huge") << "1e30" << -1.0;
}

void TestInputChecks::speeds()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    // The -7 marks a speed left untouched; it must survive every refusal.
    double speed = -7;
    const QString error = SettingsCheck::speed("crue_speed", text, &speed);
    // Positive values are accepted. Unset, zero and unparsable text all give the missing-speed
    // sentence, not a refusal naming the setting.
    if (value > 0) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(speed, value);
    } else if (value == 0) {
        QCOMPARE(error, QStringLiteral("Set the travel speed and the burning speed first."));
    } else {
        QVERIFY2(error.contains("crue_speed"), qPrintable(error));
        QCOMPARE(speed, -7.0);
    }
}

void TestInputChecks::lengths_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("positive");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("value");
    // With any sign allowed, negatives down to -100000 and an empty text (0) are accepted. With
    // the positive sign, zero and negatives are refused.
    QTest::newRow("z below the work") << "-1.5" << false << true << -1.5;
    QTest::newRow("empty z") << "" << false << true << 0.0;
    QTest::newRow("at the limit") << "-100000" << false << true << -100000.0;
    QTest::newRow("beyond the limit") << "1e30" << false << false << 0.0;
    QTest::newRow("nan") << "nan" << false << false << 0.0;
    QTest::newRow("inf") << "-inf" << false << false << 0.0;
    QTest::newRow("not a number") << "Z1" << false << false << 0.0;
    QTest::newRow("width") << "120.5" << true << true << 120.5;
    QTest::newRow("width 0") << "0" << true << false << 0.0;
    QTest::newRow("negative width") << "-3" << true << false << 0.0;
}

void TestInputChecks::lengths()
{
    QFETCH(QString, text);
    QFETCH(bool, positive);
    QFETCH(bool, accepted);
    QFETCH(double, value);
    // The -7 marks a value left untouched. On refusal only the error is checked, since the row's
    // value is then unused.
    double mm = -7;
    const QString error = SettingsCheck::length(
        "cnc_feed_z", text, positive ? SettingsCheck::Sign::Positive : SettingsCheck::Sign::Any, &mm);
    QCOMPARE(error.isEmpty(), accepted);
    if (accepted)
        QCOMPARE(mm, value);
    else
        QVERIFY2(error.contains("cnc_feed_z"), qPrintable(error));
}

QTEST_MAIN(TestInputChecks)
#include "tst_input_checks.moc"
