#include "GcodeJob.h"
#include "TestWorkFolder.h"
#include "WorkProgress.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QtTest>

namespace {

// Rings of dots: enough outlines that every step reports, small enough to run at once.
QImage dots()
{
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (int y = 15; y < 300; y += 30)
        for (int x = 15; x < 400; x += 30)
            p.drawEllipse(QPointF(x, y), 9, 6);
    return picture;
}

GcodeJob::Fields fields(GcodeJob::Route route)
{
    GcodeJob::Fields f;
    f.route = route;
    f.width = QStringLiteral("40");
    f.seed = 5;
    f.machine.laserOnSetting = QStringLiteral("M106");
    f.machine.laserOffSetting = QStringLiteral("M107");
    f.machine.cutZ = 1;
    f.machine.travelZ = 4;
    f.settings.burnSpeed = QStringLiteral("10");
    f.settings.travelSpeed = QStringLiteral("50");
    return f;
}

// Runs the outline or raster route the way Start does, tracing first for the outline route.
bool runJob(GcodeJob::Route route, WorkProgress* progress, QString* error)
{
    const QDir work = QDir::current();
    if (!GcodeJob::isRaster(route) && !GcodeJob::traceFinishedPicture(work, error, JobSettings().maxPictureMegapixels, progress))
        return false;
    return GcodeJob::make(work, QStringLiteral("out.gcode"), fields(route), error, {}, nullptr, progress);
}

} // namespace

Q_DECLARE_METATYPE(GcodeJob::Route)

// Long work asked to stop at each of its steps returns at once, says nothing went wrong, and
// leaves every file it was writing as it was before.
class TestJobCancel : public QObject
{
    Q_OBJECT

private slots:
    void stopsAtEveryStep_data();
    void stopsAtEveryStep();
    void watchedWorkWritesTheSameBytes();
    void workFolderRemovedMidway();
};

void TestJobCancel::stopsAtEveryStep_data()
{
    QTest::addColumn<GcodeJob::Route>("route");
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("untouched");
    using R = GcodeJob::Route;
    QTest::newRow("tracing") << R::LaserOutline << "Tracing the picture" << 0 << "black_white.svg";
    QTest::newRow("tracing, halfway") << R::LaserOutline << "Tracing the picture" << 50 << "black_white.svg";
    QTest::newRow("writing outlines") << R::LaserOutline << "Writing the outlines" << 0 << "black_white.svg";
    QTest::newRow("path order") << R::LaserOutline << "Ordering the paths" << 40 << "local.gcode";
    QTest::newRow("path G-code") << R::Cnc << "Writing the G-code" << 0 << "local.gcode";
    QTest::newRow("raster rows") << R::LaserBlackWhite << "Writing the raster rows" << 30 << "local.gcode";
    QTest::newRow("print file") << R::LaserGrey << "Assembling the print file" << 0 << "out.gcode";
}

void TestJobCancel::stopsAtEveryStep()
{
    QFETCH(GcodeJob::Route, route);
    QFETCH(QString, step);
    QFETCH(int, percent);
    QFETCH(QString, untouched);

    TestWorkFolder folder;
    QVERIFY(dots().save("black_white.jpg", "JPEG", 100));
    const QByteArray before = "; from an earlier job\n";
    for (const char* name : {"black_white.svg", "local.gcode", "out.gcode", "start.gm", "end.gm"})
        folder.write(name, before);
    // A picture traced earlier, for the routes that start from the drawing.
    if (!GcodeJob::isRaster(route) && step != "Tracing the picture" && step != "Writing the outlines")
        QVERIFY(GcodeJob::traceFinishedPicture(QDir::current(), nullptr));
    const QStringList filesBefore = QDir::current().entryList(QDir::Files | QDir::Hidden);

    QStringList stepsSeen;
    WorkProgress* token = nullptr;
    WorkProgress progress([&](const QString& name, int at) {
        if (stepsSeen.value(stepsSeen.size() - 1) != name)
            stepsSeen << name;
        if (name == step && at >= percent) {
            token->cancel();
            token->cancel(); // asked twice, as an impatient user does
        }
    });
    token = &progress;

    QString error;
    QVERIFY(!runJob(route, &progress, &error));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(stepsSeen.contains(step), qPrintable(stepsSeen.join(", ")));
    QCOMPARE(stepsSeen.last(), step); // nothing after the step that was stopped
    // The file being written keeps what it held, or, for the body, is gone: an earlier job's body
    // is never left to be taken for this one.
    const bool bodyStep = untouched == QLatin1String("local.gcode");
    if (!bodyStep || QFile::exists(untouched))
        QCOMPARE(folder.read(untouched), before);
    // No temporary file stays behind either.
    QStringList filesAfter = QDir::current().entryList(QDir::Files | QDir::Hidden);
    if (bodyStep && !filesAfter.contains(untouched))
        filesAfter << untouched;
    filesAfter.sort();
    QStringList expected = filesBefore;
    expected.sort();
    QCOMPARE(filesAfter, expected);
}

void TestJobCancel::watchedWorkWritesTheSameBytes()
{
    TestWorkFolder folder;
    QVERIFY(dots().save("black_white.jpg", "JPEG", 100));
    for (const GcodeJob::Route route : {GcodeJob::Route::LaserOutline, GcodeJob::Route::LaserBlackWhite}) {
        QString error;
        QVERIFY2(runJob(route, nullptr, &error), qPrintable(error));
        const QByteArray unwatched = folder.read("out.gcode");
        int reports = 0;
        WorkProgress progress([&reports](const QString&, int) { ++reports; });
        QVERIFY2(runJob(route, &progress, &error), qPrintable(error));
        QCOMPARE(folder.read("out.gcode"), unwatched);
        QVERIFY(reports > 3);
    }
}

// The folder goes while the paths are being ordered: the job fails with the file it could not
// write, and nothing is left behind.
void TestJobCancel::workFolderRemovedMidway()
{
    TestWorkFolder folder;
    const QString workPath = folder.file("work");
    QDir(folder.path()).mkdir("work");
    QDir work(workPath);
    QVERIFY(dots().save(work.filePath("black_white.jpg"), "JPEG", 100));
    QVERIFY(GcodeJob::traceFinishedPicture(work, nullptr));
    WorkProgress progress([&](const QString& step, int) {
        if (step == "Ordering the paths" && work.exists())
            QDir(workPath).removeRecursively();
    });
    QString error;
    QVERIFY(!GcodeJob::make(work, "out.gcode", fields(GcodeJob::Route::LaserOutline), &error, {}, nullptr, &progress));
    QVERIFY2(error.contains("local.gcode"), qPrintable(error));
    QVERIFY(!work.exists());
}

QTEST_GUILESS_MAIN(TestJobCancel)
#include "tst_job_cancel.moc"
