#pragma once

#include "SessionTypes.h"

#include <QByteArray>
#include <QString>

#include <deque>

// The session's commands: those waiting to go out and those sent and not yet acknowledged
// (oldest first), the bytes the latter hold in the machine's receive buffer, and the last
// numbered lines, which Marlin may ask for again.
class CommandQueue
{
public:
    struct Command
    {
        QString text;
        CommandOrigin origin = CommandOrigin::Control;
        int fileLine = 0;
    };
    struct Sent
    {
        Command command;
        QByteArray wire;  // as written, with its line end
        long number = -1; // Marlin line number, -1 when unnumbered
        int resends = 0;
    };

    // A job command waits at the back; anything else goes before a waiting job command, since
    // it is what was asked for now.
    void enqueue(const Command& command);
    // Ahead of everything waiting: what a stop or a pause must send before anything else.
    void enqueueFirst(const Command& command);
    void dropWaitingJobCommands();
    void dropWaiting() { waiting.clear(); }
    bool hasWaiting() const { return !waiting.empty(); }
    const Command& nextWaiting() const { return waiting.front(); }
    Command takeWaiting();

    // Records a command as written; a numbered one is kept for resends, the newest `keep`.
    void sent(const Sent& line, int keep);
    bool hasOutstanding() const { return !outstanding.empty(); }
    const Sent& oldest() const { return outstanding.front(); }
    Sent takeOldest();
    int outstandingCount() const { return int(outstanding.size()); }
    int jobCommandsInFlight() const;
    int bytesInFlight() const { return bytes; }
    // The outstanding line with this number, or null.
    std::deque<Sent>::iterator findOutstanding(long number);
    std::deque<Sent>::iterator outstandingEnd() { return outstanding.end(); }
    // The oldest number kept for resends, -1 when none is.
    long oldestKept() const { return history.empty() ? -1 : history.front(); }

    // The file line of the first job command not yet acknowledged, 0 when there is none.
    int firstJobLine() const;
    // The file line of the first job command waiting to go out, 0 when none waits.
    int waitingJobLine() const;
    // Forgets the outstanding numbered lines from number on: a stop does not send them again.
    void forgetNumberedFrom(long number);
    bool isEmpty() const { return waiting.empty() && outstanding.empty(); }
    void forgetOutstanding();
    void forgetHistory() { history.clear(); }
    void clear();

private:
    std::deque<Command> waiting;
    std::deque<Sent> outstanding;
    std::deque<long> history;
    int bytes = 0;
};
