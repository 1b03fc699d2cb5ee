/*
 * Keeps three deques: commands waiting to go out, sent lines not yet acknowledged, and recent line
 * numbers for resends. Each change to outstanding also updates bytes, so it always equals the
 * total wire size still in flight.
 */
#include "CommandQueue.h"

#include <algorithm>

namespace {
bool isJob(const CommandQueue::Command& c)
{
    return c.origin == CommandOrigin::Job;
}
} // namespace

void CommandQueue::enqueue(const Command& command)
{
    if (isJob(command)) {
        waiting.push_back(command);
        return;
    }
    // find_if gives end() when no job command waits, so the command then goes at the back. For
    // example, waiting [control, job5] plus a control command gives [control, control, job5].
    waiting.insert(std::find_if(waiting.begin(), waiting.end(), isJob), command);
}

void CommandQueue::enqueueFirst(const Command& command)
{
    waiting.push_front(command);
}

void CommandQueue::dropWaitingJobCommands()
{
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(), isJob), waiting.end());
}

CommandQueue::Command CommandQueue::takeWaiting()
{
    // waiting must not be empty here, since front() on an empty deque is undefined; callers check
    // hasWaiting() first.
    Command command = waiting.front();
    waiting.pop_front();
    return command;
}

void CommandQueue::sent(const Sent& line, int keep)
{
    outstanding.push_back(line);
    bytes += line.wire.size();
    // An unnumbered line still counts in outstanding and bytes, but it can never be asked for
    // again, so history skips it.
    if (line.number < 0)
        return;
    history.push_back(line.number);
    while (int(history.size()) > keep)
        history.pop_front();
}

CommandQueue::Sent CommandQueue::takeOldest()
{
    Sent line = outstanding.front();
    outstanding.pop_front();
    bytes -= line.wire.size();
    return line;
}

int CommandQueue::jobCommandsInFlight() const
{
    return int(std::count_if(outstanding.begin(), outstanding.end(),
                             [](const Sent& s) { return isJob(s.command); }));
}

std::deque<CommandQueue::Sent>::iterator CommandQueue::findOutstanding(long number)
{
    return std::find_if(outstanding.begin(), outstanding.end(),
                        [number](const Sent& s) { return s.number == number; });
}

int CommandQueue::firstJobLine() const
{
    for (const Sent& s : outstanding)
        if (isJob(s.command))
            return s.command.fileLine;
    for (const Command& c : waiting)
        if (isJob(c))
            return c.fileLine;
    return 0;
}

int CommandQueue::waitingJobLine() const
{
    for (const Command& c : waiting)
        if (isJob(c))
            return c.fileLine;
    return 0;
}

void CommandQueue::forgetNumberedFrom(long number)
{
    for (auto it = outstanding.begin(); it != outstanding.end();) {
        if (it->number >= number) {
            bytes -= it->wire.size();
            it = outstanding.erase(it);
        } else {
            ++it;
        }
    }
}

void CommandQueue::forgetOutstanding()
{
    outstanding.clear();
    bytes = 0;
}

void CommandQueue::clear()
{
    waiting.clear();
    history.clear();
    forgetOutstanding();
}
