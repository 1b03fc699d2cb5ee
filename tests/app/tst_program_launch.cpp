/*
 * Runs the built program as a child process, with its work folder set through an environment
 * variable to a path inside a temporary directory. The test waits for the main window line on
 * standard error and checks that the folder was created. It then saves a screen grab, requests
 * termination, and expects a normal exit with code 0.
 */
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

// Starts the real program under the X server, the way a user does.
class TestProgramLaunch : public QObject
{
    Q_OBJECT

private slots:
    void startsShowsItsWindowAndQuitsCleanly();
};

void TestProgramLaunch::startsShowsItsWindowAndQuitsCleanly()
{
    QTemporaryDir workFolder;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVEXWORKSHOP_WORKDIR", workFolder.filePath("work"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    QByteArray log;
    // Standard error is gathered as it arrives, because the QTRY wait below turns the event loop
    // that delivers it.
    connect(&program, &QProcess::readyReadStandardError, [&] { log += program.readAllStandardError(); });
    program.start(QStringLiteral(QUORVEX_PROGRAM), QStringList());
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));

    QTRY_VERIFY2_WITH_TIMEOUT(log.contains("main window shown"), log.constData(), 60000);
    QVERIFY(QFileInfo(workFolder.filePath("work")).isDir());

    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    QVERIFY(!screen.isNull());
    QVERIFY(screen.save(QStringLiteral(QUORVEX_BINARY_DIR "/main-window.png")));

    program.terminate();
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

QTEST_MAIN(TestProgramLaunch)
#include "tst_program_launch.moc"
