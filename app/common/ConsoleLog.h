#pragma once

#include <QString>
#include <QTime>

#include <deque>
#include <vector>

// What the console shows: sent commands and replies with their time, newest last, at most as
// many lines as it was made to keep. Lines arrive faster than a screen can follow; they wait in
// a batch until the view takes them, so the view repaints a few times a second whatever the
// rate. The window's console and the host's event stream both keep one.
class ConsoleLog
{
public:
    enum class Kind
    {
        Sent,
        Reply,
        Acknowledgement, // a plain "ok", hidden on request
        Error
    };

    struct Line
    {
        QTime time;
        Kind kind = Kind::Reply;
        QString text;
    };

    // The window's console keeps this many lines.
    static constexpr int capacity = 5000;

    explicit ConsoleLog(int kept = capacity) : limit(size_t(kept > 0 ? kept : 1)) {}

    void add(Kind kind, const QString& text, const QTime& time);
    // The kind a received line is shown as: errors and alarms stand out, "ok" can be hidden.
    static Kind kindOfReply(const QString& line);

    // The lines added since the last call, oldest first; at most as many as are kept.
    std::vector<Line> takeBatch();
    // Every kept line, oldest first.
    const std::deque<Line>& lines() const { return kept; }
    bool hasPending() const { return !pending.empty(); }

    // One line as the console prints it: "12:03:07.125 > G1 X10" or "12:03:07.131 < ok".
    static QString format(const Line& line);

private:
    size_t limit = capacity;
    std::deque<Line> kept;
    std::deque<Line> pending;
};
