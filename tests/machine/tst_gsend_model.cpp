#include "GSendModel.h"
#include "TestWorkFolder.h"

#include <QtTest>

// Reading a G-code file command by command.
class TestGSendModel : public QObject
{
    Q_OBJECT

private slots:
    void yields_data();
    void yields();
    void beforeAnyFileAndUnopenableFiles();
    void resetContinuesWhereTheStreamStood();
    void reloadStartsOver();
    void countsCommandLines();
};

void TestGSendModel::yields_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("expected"); // before the first "end"
    QTest::newRow("seven lines") << QByteArray(
                                        "G90\n; comment\n\nG1 X1 Y1 ; move\nM109 S200\nG1 X2 Y2\n;end\n")
                                 << QStringList{"G90\n", "G1 X1 Y1 \n", "G1 X2 Y2\n"};
    QTest::newRow("last line is a command")
        << QByteArray("G1 X1\nG1 X2") << QStringList{"G1 X1\n", "G1 X2\n"};
    QTest::newRow("one line") << QByteArray("G28\n") << QStringList{"G28\n"};
    QTest::newRow("command, blank, end marker") << QByteArray("G1 X5\n\n;end\n") << QStringList{"G1 X5\n"};
    QTest::newRow("blank before comment is kept")
        << QByteArray(" ; note\nG0\n") << QStringList{" \n", "G0\n"};
    QTest::newRow("m109 lower case passes")
        << QByteArray("m109 S1\nM1090\nM109\n") << QStringList{"m109 S1\n"};
    QTest::newRow("comment cut at the last semicolon")
        << QByteArray("G1 ; a ; b\n") << QStringList{"G1 ; a \n"};
    QTest::newRow("CR LF") << QByteArray("G1 X1\r\nG1 X2\r\n;end\r\n") << QStringList{"G1 X1\n", "G1 X2\n"};
    QTest::newRow("empty") << QByteArray() << QStringList{};
    QTest::newRow("only comments") << QByteArray(";a\n;b\n\n\n") << QStringList{};
    QTest::newRow("megabyte line") << ("G1 " + QByteArray(1 << 20, 'X') + "\nG2\n")
                                   << QStringList{"G1 " + QString(1 << 20, 'X') + "\n", "G2\n"};
}

void TestGSendModel::yields()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, expected);
    TestWorkFolder folder;
    folder.write("job.gcode", file);
    GSendModel model;
    model.LoadFile("job.gcode");
    for (const QString& command : expected)
        QCOMPARE(model.NextCommand(), command);
    QCOMPARE(model.NextCommand(), QStringLiteral("end"));
    QCOMPARE(model.NextCommand(), QStringLiteral("end"));
    QCOMPARE(model.currentCommand(), QStringLiteral("end"));
}

void TestGSendModel::beforeAnyFileAndUnopenableFiles()
{
    TestWorkFolder folder;
    GSendModel model;
    QCOMPARE(model.NextCommand(), QStringLiteral("end"));
    model.LoadFile("missing.gcode");
    QCOMPARE(model.NextCommand(), QStringLiteral("end"));
    QByteArray binary("G1\0\xff\xfe garbage\n\0\0G2\n", 18);
    folder.write("binary.gcode", binary);
    model.LoadFile("binary.gcode");
    int yielded = 0;
    while (model.NextCommand() != QLatin1String("end") && yielded < 10)
        ++yielded;
    QVERIFY(yielded >= 1 && yielded < 10);
}

void TestGSendModel::resetContinuesWhereTheStreamStood()
{
    TestWorkFolder folder;
    folder.write("job.gcode", "G1\nG2\nG3\n");
    GSendModel model;
    model.LoadFile("job.gcode");
    QCOMPARE(model.NextCommand(), QStringLiteral("G1\n"));
    model.Reset();
    QVERIFY(model.currentCommand().isEmpty());
    QCOMPARE(model.commands(), 0);
    QCOMPARE(model.NextCommand(), QStringLiteral("G2\n"));
    QCOMPARE(model.NextCommand(), QStringLiteral("G3\n"));
    QCOMPARE(model.NextCommand(), QStringLiteral("end"));
    model.Reset();
    QCOMPARE(model.NextCommand(), QStringLiteral("end"));
}

void TestGSendModel::reloadStartsOver()
{
    TestWorkFolder folder;
    folder.write("a.gcode", "G1 A\nG1 B\n");
    folder.write("b.gcode", "G1 C\n");
    GSendModel model;
    model.LoadFile("a.gcode");
    QCOMPARE(model.NextCommand(), QStringLiteral("G1 A\n"));
    model.LoadFile("b.gcode");
    QCOMPARE(model.NextCommand(), QStringLiteral("G1 C\n"));
    model.LoadFile("a.gcode");
    QCOMPARE(model.NextCommand(), QStringLiteral("G1 A\n"));
}

void TestGSendModel::countsCommandLines()
{
    TestWorkFolder folder;
    folder.write("job.gcode", "G1\nM3\nG2\n;Layer count: 12\ng3\nG0\n");
    GSendModel model;
    model.LoadFile("job.gcode");
    QCOMPARE(model.commands(), 3);
    QCOMPARE(model.NextCommand(), QStringLiteral("G1\n")); // counting did not move the stream
}

QTEST_GUILESS_MAIN(TestGSendModel)
#include "tst_gsend_model.moc"
