#include "GcodeJob.h"
#include "PrintFile.h"
#include "TestWorkFolder.h"

#include <QtTest>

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
};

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
    QCOMPARE(GcodeJob::routeFor(true, false, false), Route::LaserOutline);
    QCOMPARE(GcodeJob::routeFor(true, true, false), Route::LaserGrey);
    QCOMPARE(GcodeJob::routeFor(true, false, true), Route::LaserBlackWhite);
    QCOMPARE(GcodeJob::routeFor(false, true, false), Route::Cnc); // a hidden style does not count
    QVERIFY(GcodeJob::isRaster(Route::LaserGrey) && !GcodeJob::isRaster(Route::Cnc));
}

QTEST_MAIN(TestGcodeJob)
#include "tst_gcode_job.moc"
