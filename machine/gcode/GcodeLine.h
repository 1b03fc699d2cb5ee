#pragma once

#include <QByteArray>
#include <QString>

#include <cstring>

// The one reading of what a G-code line holds besides its comments, shared by the sender (what
// goes on the wire), the word reader behind the estimate, the checks and the tool tracker, so
// that they cannot disagree. A comment runs from "(" to the next ")" (to the line's end when
// none follows, as GRBL reads it), or from a ";" outside parentheses to the line's end.
namespace GcodeLine {

// The position after the comment that starts at p ("(" or ";"), at most end.
inline const char* skipComment(const char* p, const char* end)
{
    if (p < end && *p == ';')
        return end;
    while (p < end && *p != ')')
        ++p;
    return p < end ? p + 1 : end;
}

// The line without its comments and without blanks at either end; blanks inside are kept, and
// a comment between two words leaves one blank between them. Empty when nothing is left.
QByteArray command(const char* begin, const char* end);
inline QByteArray command(const QByteArray& line)
{
    return command(line.constData(), line.constData() + line.size());
}

// Whether the sender sends a command as command() gives it: a line left empty is passed over,
// and so is "M109", a wait for a hot end that these machines do not have.
inline bool isSent(const char* begin, const char* end)
{
    return begin < end && !(end - begin >= 4 && std::memcmp(begin, "M109", 4) == 0);
}
inline bool isSent(const QByteArray& command)
{
    return isSent(command.constData(), command.constData() + command.size());
}
// A machine's own command as the settings hold it ("M3 S255"), in the form sameCommand compares:
// upper case, without blanks, cut at a ";".
QByteArray normalised(const QString& command);

// Whether a line is that command, blanks, case and a trailing comment aside. Compared in place:
// this runs on every line of a file.
bool sameCommand(const char* begin, const char* end, const QByteArray& normalisedCommand);

} // namespace GcodeLine
