#include "StartupSequence.h"

#include <QElapsedTimer>
#include <QSplashScreen>
#include <QWidget>
#include <QtTest>

// The splash picture comes after the window is built, stays up just over two seconds while
// the event loop turns, and gives way to the maximized main window.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void splashStaysUntilTwoSecondsHavePassed();
    void realClockKeepsSplashAtLeastTwoSeconds();
};

void TestStartup::splashStaysUntilTwoSecondsHavePassed()
{
    QWidget window;
    QList<qint64> readings{0, 700, 1400, 1999, 2000, 9999};
    int turns = 0;
    bool windowHiddenDuringSplash = true;
    bool splashUp = true;
    QPixmap splashPicture;

    StartupSequence sequence(
        [&readings] { return [&readings] { return readings.isEmpty() ? 99999 : readings.takeFirst(); }; });
    sequence.onSplashTurn = [&](QSplashScreen* splash) {
        ++turns;
        windowHiddenDuringSplash &= !window.isVisible();
        splashUp &= splash->isVisible() && !splash->isEnabled();
        splashPicture = splash->pixmap();
    };
    sequence.run(&window);

    QCOMPARE(turns, 4); // 0, 700, 1400 and 1999 ms keep it up; 2000 ms ends it
    QVERIFY(windowHiddenDuringSplash);
    QVERIFY(splashUp);
    QVERIFY(!splashPicture.isNull());
    QVERIFY(window.isVisible());
    QVERIFY(window.windowState() & Qt::WindowMaximized);
}

void TestStartup::realClockKeepsSplashAtLeastTwoSeconds()
{
    QWidget window;
    QElapsedTimer stopwatch;
    stopwatch.start();
    StartupSequence sequence;
    int turns = 0;
    sequence.onSplashTurn = [&turns](QSplashScreen*) { ++turns; };
    sequence.run(&window);
    QVERIFY(stopwatch.elapsed() >= 2000);
    // The loop waits on a timer between readings of the clock instead of spinning.
    QVERIFY2(turns <= 2000 / StartupSequence::checkMilliseconds + 5, qPrintable(QString::number(turns)));
    QVERIFY(window.windowState() & Qt::WindowMaximized);
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
