/*
 * Splits buffered text into lines at each newline and keeps the unterminated rest for the next
 * chunk, dropping it once it passes maxPending.
 */
#include "ReplyAssembler.h"

QStringList ReplyAssembler::feed(const QString& chunk)
{
    QStringList lines;
    pending += chunk;
    int start = 0;
    int end;
    while ((end = pending.indexOf(QLatin1Char('\n'), start)) >= 0) {
        QString line = pending.mid(start, end - start);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // The first line completed after an overflow is the overlong line's tail: it is counted as
        // discarded, not returned.
        if (skipping) {
            discardedChars += line.size();
            skipping = false;
        } else {
            lines << line;
        }
        start = end + 1;
    }
    pending.remove(0, start);
    if (pending.size() > maxPending) {
        discardedChars += pending.size();
        pending.clear();
        skipping = true;
    }
    return lines;
}
