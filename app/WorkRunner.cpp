#include "WorkRunner.h"

#include "WorkProgress.h"

#include <QFutureWatcher>
#include <QProgressDialog>
#include <QWidget>
#include <QtConcurrent>

#include <algorithm>

struct WorkRunner::Result
{
    bool ok = false;
    QString errorText;
};

struct WorkRunner::Run
{
    int id = 0;
    std::shared_ptr<WorkProgress> progress;
    // Deleted later, never inside its own signal.
    QFutureWatcher<Result>* watcher = nullptr;
    Done done;
};

WorkRunner::WorkRunner(QWidget* window)
{
    dialog = new QProgressDialog(window);
    dialog->setObjectName(QStringLiteral("progressWork"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setRange(0, 100);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    // The dialog shows itself after a while unless reset; it is shown only for work.
    dialog->reset();
    dialog->hide();
    connect(dialog, &QProgressDialog::canceled, this, &WorkRunner::cancel);
}

WorkRunner::~WorkRunner()
{
    for (const auto& run : runs)
        run->progress->cancel();
    for (const auto& run : runs) {
        run->watcher->waitForFinished();
        delete run->watcher;
    }
}

WorkRunner::Run* WorkRunner::find(int id) const
{
    const auto it = std::find_if(runs.begin(), runs.end(), [id](const auto& run) { return run->id == id; });
    return it == runs.end() ? nullptr : it->get();
}

bool WorkRunner::start(const QString& workTitle, Work work, Done done)
{
    if (current)
        return false;
    const int id = ++lastRun;
    auto run = std::make_unique<Run>();
    run->id = id;
    run->done = std::move(done);
    // Reports come from the worker thread and are shown on this one; a report that arrives
    // after its work was cancelled is dropped.
    run->progress = std::make_shared<WorkProgress>([this, id](const QString& step, int percent) {
        QMetaObject::invokeMethod(
            this, [this, id, step, percent] { showProgress(id, step, percent); }, Qt::QueuedConnection);
    });
    run->watcher = new QFutureWatcher<Result>(this);
    connect(run->watcher, &QFutureWatcherBase::finished, this, [this, id] { finish(id); });
    const std::shared_ptr<WorkProgress> progress = run->progress;
    run->watcher->setFuture(QtConcurrent::run([work = std::move(work), progress] {
        Result result;
        result.ok = work(progress.get(), &result.errorText);
        return result;
    }));
    current = run.get();
    runs.push_back(std::move(run));

    title = workTitle;
    dialog->reset();
    dialog->setLabelText(title);
    dialog->setValue(0);
    dialog->show();
    emit busyChanged(true);
    return true;
}

void WorkRunner::showProgress(int id, const QString& step, int percent)
{
    if (!current || current->id != id)
        return;
    dialog->setLabelText(title + QLatin1Char('\n') + step);
    // Last: with a window-modal dialog this turns the event loop, which may end the work.
    dialog->setValue(percent);
}

void WorkRunner::finish(int id)
{
    Run* run = find(id);
    if (!run)
        return;
    // A run cancelled earlier is only forgotten: the window has long moved on.
    const bool wasCurrent = run == current;
    Done done = std::move(run->done);
    const Result result = run->watcher->result();
    const bool stopped = run->progress->cancelled();
    forget(id);
    if (wasCurrent)
        endCurrent(stopped     ? Outcome::Cancelled
                   : result.ok ? Outcome::Finished
                               : Outcome::Failed,
                   result.errorText, std::move(done));
}

void WorkRunner::cancel()
{
    if (!current)
        return;
    if (current->watcher->future().isFinished()) {
        // Over already: what it wrote is complete, so it counts as done.
        finish(current->id);
        return;
    }
    current->progress->cancel();
    // The run stays listed until its work returns; finish() then forgets it.
    Done done = std::move(current->done);
    current = nullptr;
    endCurrent(Outcome::Cancelled, QString(), std::move(done));
}

void WorkRunner::forget(int id)
{
    const auto it = std::find_if(runs.begin(), runs.end(), [id](const auto& run) { return run->id == id; });
    if (it == runs.end())
        return;
    if (current == it->get())
        current = nullptr;
    (*it)->watcher->deleteLater();
    runs.erase(it);
}

void WorkRunner::endCurrent(Outcome outcome, const QString& errorText, Done done)
{
    dialog->reset();
    dialog->hide();
    emit busyChanged(false);
    if (done)
        done(outcome, errorText);
}
