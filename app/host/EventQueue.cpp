/*
 * Holds one client's bytes behind a mutex and condition variable. push() appends, or past the
 * limit closes and empties the queue for good. take() waits for data or closure and swaps out
 * everything that waits.
 */
#include "EventQueue.h"

bool EventQueue::push(const QByteArray& bytes)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!open)
            return false;
        // Reaching the bound discards what already waits too, and take() then returns only empty
        // arrays.
        if (waiting.size() + bytes.size() > limit) {
            open = false;
            dropped = true;
            waiting.clear();
        } else {
            waiting += bytes;
        }
    }
    arrived.notify_all();
    return !dropped;
}

QByteArray EventQueue::take(std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> guard(lock);
    arrived.wait_for(guard, wait, [this] { return !open || !waiting.isEmpty(); });
    if (!open)
        return QByteArray();
    QByteArray out;
    out.swap(waiting);
    return out;
}

void EventQueue::close()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        open = false;
        waiting.clear();
    }
    arrived.notify_all();
}

bool EventQueue::isOpen() const
{
    std::lock_guard<std::mutex> guard(lock);
    return open;
}

bool EventQueue::wasDropped() const
{
    std::lock_guard<std::mutex> guard(lock);
    return dropped;
}
