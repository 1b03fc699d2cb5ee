/*
 * Strips comments from G-code lines and compares lines with a machine's configured commands,
 * ignoring blanks and case. command copies a line whole when it holds no comment, and otherwise
 * rebuilds it with each comment cut out; normalised turns a setting into the compact upper-case
 * form that sameCommand then matches against a line in place.
 */
#include "GcodeLine.h"

namespace GcodeLine {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

} // namespace

QByteArray command(const char* begin, const char* end)
{
    // Most lines hold no comment at all: they are only trimmed.
    const char* p = begin;
    while (p < end && *p != ';' && *p != '(')
        ++p;
    QByteArray out;
    if (p == end) {
        out = QByteArray(begin, int(end - begin));
    } else {
        out.reserve(int(end - begin));
        for (p = begin; p < end;) {
            if (*p == ';' || *p == '(') {
                // The words on either side stay apart by one blank.
                p = skipComment(p, end);
                while (p < end && isBlank(*p))
                    ++p;
                // No blank goes at the start or after one already there, so "G1(a)X1" becomes "G1
                // X1".
                if (!out.isEmpty() && !isBlank(out.back()))
                    out += ' ';
                continue;
            }
            out += *p++;
        }
    }
    int from = 0, to = out.size();
    while (from < to && isBlank(out[from]))
        ++from;
    while (to > from && isBlank(out[to - 1]))
        --to;
    // The copy is returned as it is when there is nothing to trim.
    return from == 0 && to == out.size() ? out : out.mid(from, to - from);
}

QByteArray normalised(const QString& command)
{
    QByteArray out;
    for (const char c : command.toLatin1()) {
        if (c == ';')
            break;
        if (!isBlank(c))
            out += upper(c);
    }
    return out;
}

bool sameCommand(const char* p, const char* end, const QByteArray& normalisedCommand)
{
    const char* c = normalisedCommand.constData();
    const char* const cEnd = c + normalisedCommand.size();
    // Blanks are skipped and a ";" ends the line, so "m3 s255 ;on" matches "M3S255".
    for (; p < end && *p != ';'; ++p) {
        if (isBlank(*p))
            continue;
        if (c == cEnd || upper(*p) != *c)
            return false;
        ++c;
    }
    // The whole command must be matched: "M3" does not match "M3S255", and "M3S2550" fails above
    // on its extra character.
    return c == cEnd;
}

} // namespace GcodeLine
