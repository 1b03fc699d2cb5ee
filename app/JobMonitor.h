#pragma once

#include "ConsoleLog.h"
#include "ConsoleModel.h"

#include <QElapsedTimer>
#include <QTime>
#include <QTimer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QListView;
class QProgressBar;

// The panel that shows a job while it runs: its progress and time left, the machine's state
// and position, the summary of a checked job, and a console of what was sent and answered.
class JobMonitor : public QWidget
{
    Q_OBJECT

public:
    explicit JobMonitor(QWidget* parent = nullptr);

    void logSent(const QString& command);
    void logReply(const QString& line);
    void logError(const QString& text);

    // fraction of the job done, 0 to 1, and the line under the bar.
    void showProgress(double fraction, const QString& text);
    void clearProgress();
    void showMachineState(const QString& text);
    void showJobSummary(const QString& text);

    const ConsoleLog& consoleLog() const { return log; }
    // What the console shows now, oldest first; for tests.
    QStringList shownLines() const;
    // Puts the waiting lines on screen now instead of at the next tick.
    void flushConsole();

private:
    void appendToView(const std::vector<ConsoleLog::Line>& lines);
    void rebuildView();
    bool shown(const ConsoleLog::Line& line) const;
    // The time of day for a console line. Read from a monotonic clock: asking the system for the
    // local time at every line costs more than the line itself at thousands of lines a second.
    QTime now() const { return startedAt.addMSecs(int(sinceStart.elapsed() % (24 * 3600 * 1000))); }

    QProgressBar* progress = nullptr;
    QLabel* machineState = nullptr;
    QLabel* jobSummary = nullptr;
    QListView* console = nullptr;
    ConsoleModel* consoleLines = nullptr;
    QCheckBox* hideOk = nullptr;
    ConsoleLog log;
    // The view takes the waiting lines at most ten times a second, however fast they come.
    QTimer flushTimer;
    QTime startedAt = QTime::currentTime();
    QElapsedTimer sinceStart;
};
