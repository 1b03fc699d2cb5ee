/*
 * Keeps two bounded queues of the same lines: one is the history the view can reread, the other
 * holds what the view has not yet taken. add appends to both, takeBatch empties only the second,
 * and the static helpers classify and print single lines.
 */
#include "ConsoleLog.h"

void ConsoleLog::add(Kind kind, const QString& text, const QTime& time)
{
    Line line{time, kind, text};
    kept.push_back(line);
    // Each deque drops its oldest line once it passes limit, so a view that falls behind loses its
    // oldest unseen lines instead of the batch growing without end.
    if (kept.size() > limit)
        kept.pop_front();
    pending.push_back(std::move(line));
    if (pending.size() > limit)
        pending.pop_front();
}

ConsoleLog::Kind ConsoleLog::kindOfReply(const QString& line)
{
    // "ok" alone or followed by a space counts, so "ok T:20" is an acknowledgement while "okay"
    // stays a plain reply; "Error:" and "ALARM:1" match in any case.
    if (line == QLatin1String("ok") || line.startsWith(QLatin1String("ok ")))
        return Kind::Acknowledgement;
    if (line.startsWith(QLatin1String("error"), Qt::CaseInsensitive) ||
        line.startsWith(QLatin1String("alarm"), Qt::CaseInsensitive) || line.startsWith(QLatin1String("!!")))
        return Kind::Error;
    return Kind::Reply;
}

std::vector<ConsoleLog::Line> ConsoleLog::takeBatch()
{
    std::vector<Line> batch(std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.end()));
    pending.clear();
    return batch;
}

QString ConsoleLog::format(const Line& line)
{
    // Only Sent lines get ">"; replies, acknowledgements and errors all print "<".
    const QChar direction = line.kind == Kind::Sent ? QLatin1Char('>') : QLatin1Char('<');
    return line.time.toString(QStringLiteral("HH:mm:ss.zzz")) + QLatin1Char(' ') + direction +
           QLatin1Char(' ') + line.text;
}
