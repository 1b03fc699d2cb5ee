/*
 * Keeps the writer's progress and end state under one mutex. Each setter changes its field under
 * the lock, then wakes every waiter after releasing it. waitBeyond sleeps on the same condition
 * variable until one of those fields moves.
 */
#include "GrowingFile.h"

#include <chrono>

void GrowingFile::publish(long long completeBytes)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        // A smaller or repeated count is ignored, so the complete size a reader sees never goes
        // back.
        if (completeBytes > complete)
            complete = completeBytes;
    }
    changed.notify_all();
}

void GrowingFile::finish()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        done = true;
    }
    changed.notify_all();
}

void GrowingFile::fail(const QString& text)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        // An empty text becomes a generic sentence, so failure() and the waitBeyond test are not
        // empty once fail has run.
        error = text.isEmpty() ? QStringLiteral("the job could not be made") : text;
    }
    changed.notify_all();
}

bool GrowingFile::cancelled() const
{
    std::lock_guard<std::mutex> guard(lock);
    return stopAsked;
}

long long GrowingFile::completeBytes() const
{
    std::lock_guard<std::mutex> guard(lock);
    return complete;
}

bool GrowingFile::finished() const
{
    std::lock_guard<std::mutex> guard(lock);
    return done;
}

QString GrowingFile::failure() const
{
    std::lock_guard<std::mutex> guard(lock);
    return error;
}

void GrowingFile::cancel()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        stopAsked = true;
    }
    changed.notify_all();
}

bool GrowingFile::waitBeyond(long long seen, int timeoutMs) const
{
    std::unique_lock<std::mutex> guard(lock);
    // The predicate is rechecked on every wakeup and gives the result, so false means the timeout
    // passed with nothing new. done, error and stopAsked never reset, so once the file ends every
    // later call returns at once.
    return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                            [&] { return complete > seen || done || !error.isEmpty() || stopAsked; });
}
