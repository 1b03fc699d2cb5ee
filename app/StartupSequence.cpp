#include "StartupSequence.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPixmap>
#include <QSplashScreen>
#include <QTimer>
#include <QWidget>

#include <memory>

StartupSequence::StartupSequence(ClockFactory clockFactory) : makeClock(std::move(clockFactory))
{
    if (!makeClock) {
        makeClock = [] {
            auto timer = std::make_shared<QElapsedTimer>();
            timer->start();
            return [timer] { return timer->elapsed(); };
        };
    }
}

void StartupSequence::run(QWidget* mainWindow)
{
    QSplashScreen splash(QPixmap(QStringLiteral(":/img/splash.png")));
    splash.setEnabled(false);
    splash.show();

    // The event loop sleeps between checks of the clock; a check comes at the latest
    // checkMilliseconds apart so that the hook sees the splash while it is up.
    const Clock elapsed = makeClock();
    QEventLoop loop;
    QTimer check;
    check.setSingleShot(true);
    const auto turn = [&] {
        const qint64 now = elapsed();
        if (now > splashMilliseconds) {
            loop.quit();
            return;
        }
        if (onSplashTurn)
            onSplashTurn(&splash);
        check.start(int(qBound<qint64>(0, splashMilliseconds + 1 - now, checkMilliseconds)));
    };
    QObject::connect(&check, &QTimer::timeout, &loop, turn);
    check.start(0);
    loop.exec();
    splash.close();
    mainWindow->showMaximized();
}
