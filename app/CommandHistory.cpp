/*
 * Keeps up to 50 sent commands and walks them with a cursor: the first older() call saves the
 * typed text as the draft, and newer() gives that draft back once the cursor passes the newest
 * entry.
 */
#include "CommandHistory.h"

void CommandHistory::add(const QString& command)
{
    // Any add ends a walk in progress.
    position = -1;
    if (command.trimmed().isEmpty() || (!entries.isEmpty() && entries.last() == command))
        return;
    entries.append(command);
    while (entries.size() > capacity)
        entries.removeFirst();
}

QString CommandHistory::older(const QString& typed)
{
    if (entries.isEmpty())
        return typed;
    if (position < 0) {
        draft = typed;
        position = int(entries.size());
    }
    if (position > 0)
        --position;
    return entries.at(position);
}

QString CommandHistory::newer()
{
    if (position < 0)
        return draft;
    if (++position >= int(entries.size())) {
        position = -1;
        return draft;
    }
    return entries.at(position);
}
