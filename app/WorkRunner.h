#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QProgressDialog;
class QWidget;
class WorkProgress;

// Runs the window's long work (tracing, G-code, the print file) one piece at a time on the
// thread pool, behind a window-modal progress dialog that shows the step, a percentage and a
// Cancel button, and hands the outcome back on the window's thread. The window keeps
// repainting and answering while the work runs.
class WorkRunner : public QObject
{
    Q_OBJECT

public:
    enum class Outcome
    {
        Finished,
        Failed,
        Cancelled
    };

    // Runs on a worker thread: returns false with a sentence in errorText when it fails, and
    // returns soon after progress asks it to stop.
    using Work = std::function<bool(WorkProgress* progress, QString* errorText)>;
    // Runs on the window's thread once the work is over or cancelled.
    using Done = std::function<void(Outcome outcome, const QString& errorText)>;

    // The progress dialog is a child of window; the runner itself is owned by whoever made it.
    explicit WorkRunner(QWidget* window);
    // Asks any work still running to stop and waits for it.
    ~WorkRunner() override;

    bool busy() const { return current != nullptr; }

    // Starts work under title; false (and nothing started) while other work runs.
    bool start(const QString& title, Work work, Done done);

    // Stops waiting for the running work: done hears Cancelled at once and the work is told
    // to stop. Work that has already finished is handed over as finished instead.
    void cancel();

    QProgressDialog* progressDialog() const { return dialog; }

signals:
    void busyChanged(bool busy);

private:
    struct Result;
    struct Run;
    Run* find(int id) const;
    void showProgress(int id, const QString& step, int percent);
    void finish(int id);
    void forget(int id);
    // Hides the dialog and tells done; current is already cleared.
    void endCurrent(Outcome outcome, const QString& errorText, Done done);

    QProgressDialog* dialog = nullptr;
    Run* current = nullptr;
    std::vector<std::unique_ptr<Run>> runs; // the current one and cancelled ones still ending
    QString title;
    int lastRun = 0;
};
