/*
 * Acts as a step sink during a G-code scan and keeps the first line the configured firmware would
 * refuse. The scanner passes each line's text first, then its step. text looks for refused bytes
 * and, if it finds none, checks the command itself with the GRBL or Marlin rules. step catches a
 * line whose text never came and records where the head stands for the next GRBL check. Once a
 * line is refused, text reads no further lines, so the finding names the first refusal met.
 */
#include "FirmwareCheck.h"

#include "GcodeLine.h"
#include "GcodeWords.h"
#include "MarlinLineCheck.h"

#include <QCoreApplication>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("FirmwareCheck", text);
}

QString byteName(unsigned char c)
{
    // Gives two upper-case hex digits; for example, byte 7 reads 0x07.
    return QStringLiteral("0x") + QString::number(c, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

} // namespace

FirmwareCheck::FirmwareCheck(const MachineProfile& machine)
    : grbl(machine.grbl()), longest(machine.maxCommandLength())
{
}

FirmwareCheck::Finding FirmwareCheck::ofFile(const QString& path, const MachineProfile& machine,
                                             QString* error)
{
    FirmwareCheck check(machine);
    // A file that cannot be read gives an ok finding, so callers must look at error to tell it
    // apart from a clean file.
    if (!GcodeScan::file(path, GcodeReadSettings(), {&check}, error))
        return Finding();
    return check.finding();
}

FirmwareCheck::Finding FirmwareCheck::ofText(const QByteArray& gcode, const MachineProfile& machine)
{
    FirmwareCheck check(machine);
    GcodeScan::text(gcode, GcodeReadSettings(), {&check});
    return check.finding();
}

void FirmwareCheck::refuse(qint64 line, const QString& reason)
{
    // Only the first refusal is kept; later ones leave it as it is.
    if (first.ok()) {
        first.line = line;
        first.reason = reason;
    }
}

QString FirmwareCheck::characters(const char* begin, const char* end, bool* comment) const
{
    // What each byte is to the firmware, looked up once: most lines hold none of them.
    enum Kind : unsigned char
    {
        Plain,
        CommentStart,
        Control,
        Realtime
    };
    struct Kinds
    {
        // Built once, on first use: row 1 adds GRBL's real-time bytes on top of row 0's control
        // and comment marks.
        Kind kind[2][256] = {}; // [grbl][byte]
        Kinds()
        {
            for (int c = 0; c < 256; ++c) {
                const Kind control = (c < ' ' && c != '\t') || c == 0x7f ? Control
                                     : c == ';' || c == '('              ? CommentStart
                                                                         : Plain;
                kind[0][c] = control;
                // On GRBL, 0x18 is marked Realtime even though it is below space, so the real-time
                // reason replaces the control one.
                kind[1][c] = c == '!' || c == '~' || c == '?' || c == 0x18 || c >= 0x80 ? Realtime : control;
            }
        }
    };
    static const Kinds kinds;
    const Kind* kind = kinds.kind[grbl ? 1 : 0];
    for (const char* p = begin; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (kind[c] == Plain)
            continue;
        if (kind[c] == CommentStart) {
            *comment = true;
            continue;
        }
        if (kind[c] == Control)
            return tr("a control character (byte %1).").arg(byteName(c));
        // Printable real-time characters are shown as themselves, while 0x18 and the high bytes
        // are shown by their hex code.
        if (c < 0x80 && c != 0x18)
            return tr("\"%1\" is a real-time command on GRBL, acted on even inside a comment.")
                .arg(QLatin1Char(char(c)));
        return tr("byte %1 is a real-time command on GRBL, acted on even inside a comment.").arg(byteName(c));
    }
    return QString();
}

QString FirmwareCheck::commandReason(const char* begin, const char* end, bool comment)
{
    // Most lines hold no comment: their command is the line less its blanks at either end.
    QByteArray withoutComments;
    // Only a line with a comment marker pays for a copy without comments; other lines are trimmed
    // in place.
    if (comment) {
        withoutComments = GcodeLine::command(begin, end);
        begin = withoutComments.constData();
        end = begin + withoutComments.size();
    } else {
        while (begin < end && GcodeChars::isBlank(*begin))
            ++begin;
        while (end > begin && GcodeChars::isBlank(end[-1]))
            --end;
    }
    if (!GcodeLine::isSent(begin, end))
        return QString();
    if (grbl)
        return grblLines.check(begin, end, at, longest);
    // Marlin's length limit applies to the command after it is trimmed and its comments removed.
    if (end - begin > longest)
        return tr("%1 characters, more than the %2 Marlin takes in one command.")
            .arg(end - begin)
            .arg(longest);
    return MarlinLineCheck::check(begin, end);
}

void FirmwareCheck::text(qint64 line, const char* begin, const char* end)
{
    lastText = line;
    if (!first.ok())
        return;
    bool comment = false;
    QString reason = characters(begin, end, &comment);
    if (reason.isEmpty())
        reason = commandReason(begin, end, comment);
    if (!reason.isEmpty())
        refuse(line, reason);
}

void FirmwareCheck::step(qint64 line, const GcodeStep& step)
{
    // A step for a line whose text was not passed first is refused as too long for any firmware.
    if (line != lastText)
        refuse(line, tr("a line longer than any firmware takes."));
    // at is updated after each step, so grblLines.check sees the head's position before the next
    // line moves it.
    at = step.to;
}

QString FirmwareCheck::Finding::text() const
{
    if (ok())
        return QString();
    return QCoreApplication::translate("FirmwareCheck", "Line %1: %2").arg(QString::number(line), reason);
}
