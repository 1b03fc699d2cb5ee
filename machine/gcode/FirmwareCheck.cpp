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
    return QStringLiteral("0x") + QString::number(c, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

} // namespace

FirmwareCheck::FirmwareCheck(const MachineProfile& machine)
    : grbl(machine.grbl()), longest(machine.maxCommandLength())
{
}

FirmwareCheck::Finding FirmwareCheck::ofFile(const QString& path, const MachineProfile& machine, QString* error)
{
    FirmwareCheck check(machine);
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
    if (first.ok()) {
        first.line = line;
        first.reason = reason;
    }
}

QString FirmwareCheck::characters(const char* begin, const char* end) const
{
    for (const char* p = begin; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        const bool control = (c < ' ' && c != '\t') || c == 0x7f;
        if (grbl && (c == '!' || c == '~' || c == '?'))
            return tr("\"%1\" is a real-time command on GRBL, acted on even inside a comment.")
                .arg(QLatin1Char(char(c)));
        if (grbl && (c == 0x18 || c >= 0x80))
            return tr("byte %1 is a real-time command on GRBL, acted on even inside a comment.").arg(byteName(c));
        if (control)
            return tr("a control character (byte %1).").arg(byteName(c));
    }
    return QString();
}

QString FirmwareCheck::commandReason(const char* begin, const char* end)
{
    // Most lines hold no comment: their command is the line less its blanks at either end.
    const char* p = begin;
    while (p < end && *p != ';' && *p != '(')
        ++p;
    QByteArray command;
    if (p < end) {
        command = GcodeLine::command(begin, end);
    } else {
        while (begin < end && GcodeChars::isBlank(*begin))
            ++begin;
        while (end > begin && GcodeChars::isBlank(end[-1]))
            --end;
        command = QByteArray::fromRawData(begin, int(end - begin));
    }
    if (!GcodeLine::isSent(command))
        return QString();
    const int length = grbl ? GrblLineCheck::keptLength(command) : command.size();
    if (length > longest)
        return (grbl ? tr("%1 characters, more than the %2 GRBL takes in one line (error:11).")
                     : tr("%1 characters, more than the %2 Marlin takes in one command."))
            .arg(length)
            .arg(longest);
    return grbl ? grblLines.check(command, at) : MarlinLineCheck::check(command);
}

void FirmwareCheck::text(qint64 line, const char* begin, const char* end)
{
    lastText = line;
    if (!first.ok())
        return;
    QString reason = characters(begin, end);
    if (reason.isEmpty())
        reason = commandReason(begin, end);
    if (!reason.isEmpty())
        refuse(line, reason);
}

void FirmwareCheck::step(qint64 line, const GcodeStep& step)
{
    if (line != lastText)
        refuse(line, tr("a line longer than any firmware takes."));
    at = step.to;
}

QString FirmwareCheck::Finding::text() const
{
    if (ok())
        return QString();
    return QCoreApplication::translate("FirmwareCheck", "Line %1: %2").arg(QString::number(line), reason);
}
