#pragma once

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <mutex>

// The events waiting for one client of the event stream, bounded in bytes. The host adds to it
// and never waits; the client's own connection takes from it. A client that falls so far
// behind that the bound is reached is dropped: its queue closes, and its connection ends.
class EventQueue
{
public:
    explicit EventQueue(qint64 limitBytes) : limit(limitBytes) {}

    // Adds an event; false, with the queue closed, when it would hold more than its bound.
    bool push(const QByteArray& bytes);
    // Waits at most `wait` for events and takes all that wait; empty after the wait or once
    // closed.
    QByteArray take(std::chrono::milliseconds wait);
    void close();

    bool isOpen() const;
    bool wasDropped() const;

private:
    const qint64 limit;
    mutable std::mutex lock;
    std::condition_variable arrived;
    QByteArray waiting;
    bool open = true;
    bool dropped = false;
};
