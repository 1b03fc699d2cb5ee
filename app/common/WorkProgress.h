#pragma once

#include <QString>

#include <atomic>
#include <functional>

// Carries a long piece of work's progress out of it and a request to stop into it, across
// threads. The work names each step it begins and reports how far it is; whoever runs it may
// ask it to stop at any time, and the work then returns at its next check without leaving a
// file under its final name.
class WorkProgress
{
public:
    // Called on the working thread with the step's name and its percentage, 0 to 100.
    using Listener = std::function<void(const QString& step, int percent)>;

    WorkProgress() = default;
    explicit WorkProgress(Listener listener) : listener(std::move(listener)) {}

    // Safe from any thread.
    void cancel() { stop.store(true, std::memory_order_relaxed); }
    bool cancelled() const { return stop.load(std::memory_order_relaxed); }

    // Starts a step at 0 percent.
    void begin(const QString& step);
    // How far the current step is, 0 to 1; the listener hears only whole-percent changes.
    void report(double fraction);

    // The same for work run without anyone watching (progress is nullptr).
    static bool cancelled(const WorkProgress* progress) { return progress && progress->cancelled(); }
    static void begin(WorkProgress* progress, const QString& step)
    {
        if (progress)
            progress->begin(step);
    }
    static void report(WorkProgress* progress, double fraction)
    {
        if (progress)
            progress->report(fraction);
    }

private:
    Listener listener;
    std::atomic<bool> stop{false};
    QString step;
    int percent = -1;
};
