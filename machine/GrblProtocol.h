#pragma once

#include "SessionTypes.h"

#include <QString>

// GRBL 1.1's replies: the banner, error and alarm codes with their meanings, status reports.
namespace GrblProtocol {

constexpr char feedHold = '!';
constexpr char cycleStart = '~';
constexpr char statusQuery = '?';
constexpr char softReset = 0x18;
// The spindle-stop override: in a hold, switches the spindle or laser off until the cycle start.
constexpr char spindleStop = char(0x9E);

inline bool isBanner(const QString& line)
{
    return line.startsWith(QLatin1String("Grbl "));
}

// The code of an "error:N" or "ALARM:N" line, or -1.
int errorCode(const QString& line);
int alarmCode(const QString& line);

// The meanings from GRBL's interface documentation; a code it does not list says so.
QString errorMeaning(int code);
QString alarmMeaning(int code);

// Parses "<State|MPos:x,y,z|...>"; false when line is not a status report. A "WCO:" field is
// remembered in wco (kept between calls), so a report with only MPos also yields WPos.
bool parseStatus(const QString& line, MachineStatus* status, double wco[3], bool* haveWco);

} // namespace GrblProtocol
