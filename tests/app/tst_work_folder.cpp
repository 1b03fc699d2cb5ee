/*
 * Checks how WorkFolder picks and enters the program's folder. An environment variable overrides
 * the per-user application data location. Entering creates missing parent folders, makes the
 * folder current and writes no files into it. A path that is, or lies under, a plain file fails
 * with an error naming the path and leaves the current directory alone.
 */
#include "WorkFolder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Where the program keeps its settings and work files.
class TestWorkFolder : public QObject
{
    Q_OBJECT

private slots:
    void overrideVariableWins();
    void defaultIsPerUserDataFolder();
    void createsAndEntersTheFolder();
    void refusesAFolderItCannotUse();
    // Runs after each test, since entering a folder changes the process's current directory.
    void cleanup() { QDir::setCurrent(startDir); }

private:
    QString startDir = QDir::currentPath();
};

void TestWorkFolder::overrideVariableWins()
{
    qputenv(WorkFolder::overrideVariable, "/tmp/quorvex-override");
    QCOMPARE(WorkFolder::location(), QStringLiteral("/tmp/quorvex-override"));
    qunsetenv(WorkFolder::overrideVariable);
}

void TestWorkFolder::defaultIsPerUserDataFolder()
{
    qunsetenv(WorkFolder::overrideVariable);
    QCOMPARE(WorkFolder::location(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    QVERIFY(!WorkFolder::location().isEmpty());
}

void TestWorkFolder::createsAndEntersTheFolder()
{
    QTemporaryDir root;
    const QString target = root.filePath("a/b/work");
    QString error;
    QVERIFY(WorkFolder::enter(target, &error));
    QVERIFY(error.isEmpty());
    QCOMPARE(QDir::currentPath(), QDir(target).canonicalPath());
    QVERIFY(QDir(target).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void TestWorkFolder::refusesAFolderItCannotUse()
{
    QTemporaryDir root;
    QFile blocker(root.filePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // The file itself and a folder below it: neither can be made a directory.
    for (const QString& target : {root.filePath("blocker"), root.filePath("blocker/work")}) {
        QString error;
        QVERIFY(!WorkFolder::enter(target, &error));
        QVERIFY2(error.contains(target), qPrintable(error));
        QCOMPARE(QDir::currentPath(), startDir);
    }
}

QTEST_GUILESS_MAIN(TestWorkFolder)
#include "tst_work_folder.moc"
