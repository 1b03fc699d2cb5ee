#include "GcodeLine.h"

namespace GcodeLine {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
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
    return from == 0 && to == out.size() ? out : out.mid(from, to - from);
}

} // namespace GcodeLine
