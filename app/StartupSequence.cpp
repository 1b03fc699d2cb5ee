#include "StartupSequence.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QSplashScreen>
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

    const Clock elapsed = makeClock();
    while (elapsed() <= splashMilliseconds) {
        QCoreApplication::processEvents();
        if (onSplashTurn)
            onSplashTurn(&splash);
    }
    splash.close();
    mainWindow->showMaximized();
}
