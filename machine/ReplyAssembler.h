#pragma once

#include <QString>
#include <QStringList>

// Gathers the machine's replies, which arrive in arbitrary chunks, into complete lines.
// Text without a line end is kept until one comes, up to a bound: a longer line is dropped
// whole, up to its line end, so a stream that never ends a line cannot grow without limit and
// the tail of an overlong line never passes for a reply of its own.
class ReplyAssembler
{
public:
    static constexpr int maxPending = 64 * 1024;

    // The lines completed by chunk, without their line ends (a trailing "\r" is dropped).
    QStringList feed(const QString& chunk);
    void clear()
    {
        pending.clear();
        skipping = false;
    }
    int pendingSize() const { return pending.size(); }
    int discarded() const { return discardedChars; }

private:
    QString pending;
    bool skipping = false; // inside an overlong line, dropped up to its end
    int discardedChars = 0;
};
