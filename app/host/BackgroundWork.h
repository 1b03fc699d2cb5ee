#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class WorkProgress;

// Runs one piece of the host's long work (making a job, reading it back) on the thread pool,
// with its steps reported and a cancel that the work heeds, and hands the outcome back on the
// owner's thread. One piece at a time.
class BackgroundWork : public QObject
{
    Q_OBJECT

public:
    // Runs on a worker thread: false with a sentence when it fails, false with none when it
    // stopped on request.
    using Work = std::function<bool(WorkProgress* progress, QString* errorText)>;

    explicit BackgroundWork(QObject* parent = nullptr);
    // Asks running work to stop and waits for it.
    ~BackgroundWork() override;

    bool busy() const { return running; }
    // False (and nothing started) while other work runs.
    bool start(Work work);
    void cancel();

signals:
    void progressed(const QString& step, int percent);
    // ok: the work finished; otherwise errorText says why, or is empty after a cancel.
    void finished(bool ok, const QString& errorText);

private:
    struct Run;
    QFutureWatcher<bool> watcher;
    std::shared_ptr<Run> current;
    bool running = false;
    int lastRun = 0;
};
