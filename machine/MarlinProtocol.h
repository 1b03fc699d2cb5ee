#pragma once

#include <QByteArray>
#include <QString>

// Marlin's host protocol: numbered, checksummed lines and the replies that ask for them again.
namespace MarlinProtocol {

// "N<number> <command>*<xor of every byte before the *>", without a line end.
QByteArray numbered(long number, const QByteArray& command);

// The line number of a "Resend: n" or "rs n" request, or -1 when line is not one.
long resendRequest(const QString& line);

// The error lines that come with a resend request and are not errors to the user.
bool isResendCompanion(const QString& line);

// "busy: processing" and its "echo:" form: the machine works, the job waits.
bool isBusy(const QString& line);

// The position of an M114 report ("X:10.00 Y:20.00 Z:0.00 E:0.00 Count X:..."); false when
// line is not one.
bool parsePosition(const QString& line, double at[3]);

// The board's greeting after a reset.
inline bool isStartBanner(const QString& line)
{
    return line == QLatin1String("start") || line.startsWith(QLatin1String("start "));
}

} // namespace MarlinProtocol
