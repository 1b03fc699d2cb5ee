#pragma once

#include <QtGlobal>

#include <functional>

class QWidget;
class QSplashScreen;

// Shows the splash picture after the main window is built, keeps the event loop turning
// for just over two seconds (waiting on a timer, not spinning), then shows the main window
// maximized.
class StartupSequence
{
public:
    static constexpr qint64 splashMilliseconds = 1999;
    // The longest the clock goes unread while the splash is up.
    static constexpr qint64 checkMilliseconds = 100;

    using Clock = std::function<qint64()>; // milliseconds since the splash appeared
    using ClockFactory = std::function<Clock()>;

    // The default clock is a QElapsedTimer started when the splash is shown.
    explicit StartupSequence(ClockFactory clockFactory = {});

    // Runs the sequence on an already constructed main window.
    void run(QWidget* mainWindow);

    // Called with the splash screen while it is up, each time the clock is read and shows
    // that the splash stays.
    std::function<void(QSplashScreen*)> onSplashTurn;

private:
    ClockFactory makeClock;
};
