/*
 * Checks GSendModel, which reads a G-code file and hands out one command per NextCommand call.
 * Each command comes back trimmed, with its comment cut off and a single "\n" added, and after the
 * last one the call gives "end" every time. Each test writes a file into a TestWorkFolder, loads
 * it by name with LoadFile and pulls commands. The tests also check how Reset, commands(),
 * lines(), nulLine() and next() leave the read position.
 */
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
    void fileLinesAndNulBytes();
};

void TestGSendModel::yields_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("expected"); // before the first "end"
    // The ";end" line acts as the end marker, "M109 S200" is never yielded, and "; move" is cut
    // from its command.
    QTest::newRow("seven lines") << QByteArray(
                                        "G90\n; comment\n\nG1 X1 Y1 ; move\nM109 S200\nG1 X2 Y2\n;end\n")
                                 << QStringList{"G90\n", "G1 X1 Y1\n", "G1 X2 Y2\n"};
    // A last line with no line end is still yielded, with "\n" added.
    QTest::newRow("last line is a command")
        << QByteArray("G1 X1\nG1 X2") << QStringList{"G1 X1\n", "G1 X2\n"};
    QTest::newRow("one line") << QByteArray("G28\n") << QStringList{"G28\n"};
    QTest::newRow("command, blank, end marker") << QByteArray("G1 X5\n\n;end\n") << QStringList{"G1 X5\n"};
    // A line of blanks is never sent: a board may never answer it.
    QTest::newRow("indented comment is skipped") << QByteArray(" ; note\n \t \nG0\n") << QStringList{"G0\n"};
    QTest::newRow("blanks around a command") << QByteArray("\t G1 X1  \n") << QStringList{"G1 X1\n"};
    // Only the lower-case "m109 S1" is expected; neither upper-case line after it is yielded.
    QTest::newRow("m109 lower case passes")
        << QByteArray("m109 S1\nM1090\nM109\n") << QStringList{"m109 S1\n"};
    // Marlin ends a line's checksum at its first ";": nothing of a comment may go out.
    QTest::newRow("comment cut at the first semicolon") << QByteArray("G1 ; a ; b\n") << QStringList{"G1\n"};
    // GRBL would act on "!" inside a comment at once: no comment reaches the wire.
    QTest::newRow("parenthesised comments")
        << QByteArray("G1 X1 (fast!) Y2\n(whole line)\nG1 (a;b) X3\nG1 X4(c)Y5\nG1 X6 (open to the end\n")
        << QStringList{"G1 X1 Y2\n", "G1 X3\n", "G1 X4 Y5\n", "G1 X6\n"};
    // A lone CR, a lone LF and CR LF each end a line, and every command comes back ending in "\n"
    // alone.
    QTest::newRow("CR LF") << QByteArray("G1 X1\r\nG1 X2\r\n;end\r\n") << QStringList{"G1 X1\n", "G1 X2\n"};
    QTest::newRow("CR only") << QByteArray("G1 X1\rG1 X2\r;end\r") << QStringList{"G1 X1\n", "G1 X2\n"};
    QTest::newRow("CR, LF and CR LF mixed")
        << QByteArray("G1 X1\r\n\rG1 X2\n\nG1 X3\r") << QStringList{"G1 X1\n", "G1 X2\n", "G1 X3\n"};
    QTest::newRow("empty") << QByteArray() << QStringList{};
    QTest::newRow("only comments") << QByteArray(";a\n;b\n\n\n") << QStringList{};
    // A line of over a megabyte comes back whole, so the model must put no length limit on a line.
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
    // After the expected commands, "end" repeats and currentCommand() keeps it.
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
    // The length is passed explicitly so that the NUL bytes stay in the array; a C string would
    // end at the first one.
    QByteArray binary("G1\0\xff\xfe garbage\n\0\0G2\n", 18);
    folder.write("binary.gcode", binary);
    model.LoadFile("binary.gcode");
    int yielded = 0;
    // The count is capped at ten so that a model that never reaches "end" fails the check instead
    // of looping.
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
    // Reset clears the current command and the count but leaves the stream where it stood, so "G2"
    // follows.
    model.Reset();
    QVERIFY(model.currentCommand().isEmpty());
    QCOMPARE(model.commands(), 0);
    QCOMPARE(model.NextCommand(), QStringLiteral("G2\n"));
    QCOMPARE(model.NextCommand(), QStringLiteral("G3\n"));
    QCOMPARE(model.NextCommand(), QStringLiteral("end"));
    // Reset after "end" does not rewind the file.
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
    // Each LoadFile starts again from the first line, even for a file that was read before.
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
    // For this file commands() must give 3, and counting must not use up any commands, as the next
    // line checks.
    QCOMPARE(model.commands(), 3);
    QCOMPARE(model.NextCommand(), QStringLiteral("G1\n")); // counting did not move the stream
}

void TestGSendModel::fileLinesAndNulBytes()
{
    TestWorkFolder folder;
    folder.write("job.gcode", QByteArray("G1 X1\r\n; c\r\rG1 X2\nG1\0 X3\nG1 X4", 30));
    GSendModel model;
    QVERIFY(model.LoadFile("job.gcode"));
    QCOMPARE(model.lines(), 6);
    QCOMPARE(model.nulLine(), 5);
    QString command;
    int line = 0;
    QList<int> lines;
    while (model.next(&command, &line))
        lines << line;
    QCOMPARE(lines, (QList<int>{1, 4, 5, 6}));
    // LoadFile reports failure for a file that cannot be opened.
    QVERIFY(!model.LoadFile("missing.gcode"));
}

QTEST_GUILESS_MAIN(TestGSendModel)
#include "tst_gsend_model.moc"
