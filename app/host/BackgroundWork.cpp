/*
 * Runs one Work at a time on the thread pool through a QFutureWatcher. Each run gets its own
 * shared Run that holds its WorkProgress and error text, and the worker lambda and `current` share
 * it. Progress is queued back to this object's thread. The watcher's finished signal clears the
 * run and reports the outcome, with the error text hidden after a cancel.
 */
#include "BackgroundWork.h"

#include "WorkProgress.h"

#include <QtConcurrent>

struct BackgroundWork::Run
{
    explicit Run(WorkProgress::Listener listener) : progress(std::move(listener)) {}
    WorkProgress progress;
    QString errorText;
};

BackgroundWork::BackgroundWork(QObject* parent) : QObject(parent)
{
    connect(&watcher, &QFutureWatcher<bool>::finished, this, [this] {
        // Moved out and marked not running before the emit, so a slot handling finished may start
        // the next run.
        const std::shared_ptr<Run> done = std::move(current);
        running = false;
        const bool ok = watcher.future().result();
        emit finished(ok, done->progress.cancelled() ? QString() : done->errorText);
    });
}

BackgroundWork::~BackgroundWork()
{
    cancel();
    watcher.waitForFinished();
}

bool BackgroundWork::start(Work work)
{
    if (running)
        return false;
    running = true;
    // Steps are told on the owner's thread, and only while this run is the current one.
    const int id = ++lastRun;
    auto run = std::make_shared<Run>([this, id](const QString& step, int percent) {
        QMetaObject::invokeMethod(
            this,
            [this, id, step, percent] {
                if (running && id == lastRun)
                    emit progressed(step, percent);
            },
            Qt::QueuedConnection);
    });
    current = run;
    watcher.setFuture(QtConcurrent::run([run, work = std::move(work)] {
        // A run cancelled after its work returned true still reports false.
        return work(&run->progress, &run->errorText) && !run->progress.cancelled();
    }));
    return true;
}

void BackgroundWork::cancel()
{
    if (current)
        current->progress.cancel();
}
