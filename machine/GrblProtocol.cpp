/*
 * Reads GRBL's reply lines: the number after an error or alarm prefix, a fixed text for each known
 * code, and the fields of an angle-bracketed status report. The helpers in the anonymous namespace
 * do the shared number parsing. parseStatus combines the position fields with a work offset that
 * the caller keeps between calls, so one report's offset serves later reports that leave it out.
 */
#include "GrblProtocol.h"

#include <QStringList>
#include <QVector>

namespace GrblProtocol {

namespace {

// Returns the non-negative integer after prefix, ignoring surrounding spaces; the match is
// case-sensitive. For example "error:22" gives 22 and "error: 9 " gives 9. "error:", "error:x" and
// "error:-3" give -1, as does a line that does not start with prefix.
int codeAfter(const QString& line, const QLatin1String& prefix)
{
    if (!line.startsWith(prefix))
        return -1;
    bool ok = false;
    const int code = line.mid(prefix.size()).trimmed().toInt(&ok);
    // Negative numbers parse but are refused, so -1 remains the only result that means no code.
    return ok && code >= 0 ? code : -1;
}

// Reads the first three comma-separated numbers of text into out, in order; further parts, such as
// a fourth axis, are ignored. "1.000,2.5,-3" fills 1, 2.5 and -3. "1,2" and "1,a,3" return false,
// and out may then hold the numbers read before the bad one.
bool parseTriple(const QString& text, double out[3])
{
    const QVector<QStringRef> parts = text.splitRef(QLatin1Char(','));
    if (parts.size() < 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        out[i] = parts[i].toDouble(&ok);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

int errorCode(const QString& line)
{
    return codeAfter(line, QLatin1String("error:"));
}

int alarmCode(const QString& line)
{
    return codeAfter(line, QLatin1String("ALARM:"));
}

// Codes 18, 19 and any above 38 are not listed and fall to the default text, which names the
// number, as in "Unknown error code 18."
QString errorMeaning(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("G-code words consist of a letter and a value. Letter was not found.");
    case 2:
        return QStringLiteral("Missing the expected G-code word value or numeric value format is not valid.");
    case 3:
        return QStringLiteral("Grbl '$' system command was not recognized or supported.");
    case 4:
        return QStringLiteral("Negative value received for an expected positive value.");
    case 5:
        return QStringLiteral("Homing cycle failure. Homing is not enabled via settings.");
    case 6:
        return QStringLiteral("Minimum step pulse time must be greater than 3usec.");
    case 7:
        return QStringLiteral("An EEPROM read failed. Auto-restoring affected EEPROM to default values.");
    case 8:
        return QStringLiteral(
            "Grbl '$' command cannot be used unless Grbl is IDLE. Ensures smooth operation during a job.");
    case 9:
        return QStringLiteral("G-code commands are locked out during alarm or jog state.");
    case 10:
        return QStringLiteral("Soft limits cannot be enabled without homing also enabled.");
    case 11:
        return QStringLiteral("Max characters per line exceeded. Received command line was not executed.");
    case 12:
        return QStringLiteral("Grbl '$' setting value cause the step rate to exceed the maximum supported.");
    case 13:
        return QStringLiteral("Safety door detected as opened and door state initiated.");
    case 14:
        return QStringLiteral(
            "Build info or startup line exceeded EEPROM line length limit. Line not stored.");
    case 15:
        return QStringLiteral("Jog target exceeds machine travel. Jog command has been ignored.");
    case 16:
        return QStringLiteral("Jog command has no '=' or contains prohibited g-code.");
    case 17:
        return QStringLiteral("Laser mode requires PWM output.");
    case 20:
        return QStringLiteral("Unsupported or invalid g-code command found in block.");
    case 21:
        return QStringLiteral("More than one g-code command from same modal group found in block.");
    case 22:
        return QStringLiteral("Feed rate has not yet been set or is undefined.");
    case 23:
        return QStringLiteral("G-code command in block requires an integer value.");
    case 24:
        return QStringLiteral("More than one g-code command that requires axis words found in block.");
    case 25:
        return QStringLiteral("Repeated g-code word found in block.");
    case 26:
        return QStringLiteral(
            "No axis words found in block for g-code command or current modal state which requires them.");
    case 27:
        return QStringLiteral("Line number value is invalid.");
    case 28:
        return QStringLiteral("G-code command is missing a required value word.");
    case 29:
        return QStringLiteral("G59.x work coordinate systems are not supported.");
    case 30:
        return QStringLiteral("G53 only allowed with G0 and G1 motion modes.");
    case 31:
        return QStringLiteral("Axis words found in block when no command or current modal state uses them.");
    case 32:
        return QStringLiteral("G2 and G3 arcs require at least one in-plane axis word.");
    case 33:
        return QStringLiteral("Motion command target is invalid.");
    case 34:
        return QStringLiteral("Arc radius value is invalid.");
    case 35:
        return QStringLiteral("G2 and G3 arcs require at least one in-plane offset word.");
    case 36:
        return QStringLiteral("Unused value words found in block.");
    case 37:
        return QStringLiteral(
            "G43.1 dynamic tool length offset is not assigned to configured tool length axis.");
    case 38:
        return QStringLiteral("Tool number greater than max supported value.");
    default:
        return QStringLiteral("Unknown error code %1.").arg(code);
    }
}

// Only codes 1 to 9 have a text; 0, negative or larger codes give "Unknown alarm code N."
QString alarmMeaning(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("Hard limit has been triggered. Machine position is likely lost due to sudden "
                              "halt. Re-homing is highly recommended.");
    case 2:
        return QStringLiteral("Soft limit alarm. G-code motion target exceeds machine travel. Machine "
                              "position retained. Alarm may be safely unlocked.");
    case 3:
        return QStringLiteral("Reset while in motion. Machine position is likely lost due to sudden halt. "
                              "Re-homing is highly recommended.");
    case 4:
        return QStringLiteral(
            "Probe fail. Probe is not in the expected initial state before starting probe cycle when G38.2 "
            "and G38.3 is not triggered and G38.4 and G38.5 is triggered.");
    case 5:
        return QStringLiteral("Probe fail. Probe did not contact the workpiece within the programmed travel "
                              "for G38.2 and G38.4.");
    case 6:
        return QStringLiteral("Homing fail. The active homing cycle was reset.");
    case 7:
        return QStringLiteral("Homing fail. Safety door was opened during homing cycle.");
    case 8:
        return QStringLiteral("Homing fail. Pull off travel failed to clear limit switch. Try increasing "
                              "pull-off setting or check wiring.");
    case 9:
        return QStringLiteral("Homing fail. Could not find limit switch within search distances. Try "
                              "increasing max travel, decreasing pull-off distance, or check wiring.");
    default:
        return QStringLiteral("Unknown alarm code %1.").arg(code);
    }
}

// Returns false, leaving status, wco and haveWco untouched, when the line is not wrapped in < and
// > or has no state name.
bool parseStatus(const QString& line, MachineStatus* status, double wco[3], bool* haveWco)
{
    if (!line.startsWith(QLatin1Char('<')) || !line.endsWith(QLatin1Char('>')))
        return false;
    // Strips the brackets and splits on |. "<>" leaves one empty field, which the next check
    // refuses.
    const QStringList fields = line.mid(1, line.size() - 2).split(QLatin1Char('|'));
    if (fields.isEmpty() || fields[0].isEmpty())
        return false;
    // Built fresh, so flags and positions missing from this report keep their default values
    // rather than the previous report's; only wco and haveWco carry over between calls.
    MachineStatus s;
    s.state = fields[0];
    // Fields are matched by prefix, in any order, and others such as feed and speed are skipped. A
    // malformed MPos or WPos clears its flag, while a malformed WCO leaves haveWco as it was.
    for (int i = 1; i < fields.size(); ++i) {
        const QString& f = fields[i];
        if (f.startsWith(QLatin1String("MPos:")))
            s.hasMachinePos = parseTriple(f.mid(5), s.machinePos);
        else if (f.startsWith(QLatin1String("WPos:")))
            s.hasWorkPos = parseTriple(f.mid(5), s.workPos);
        else if (f.startsWith(QLatin1String("WCO:")) && parseTriple(f.mid(4), wco))
            *haveWco = true;
    }
    // GRBL reports one of the two positions; the work offset gives the other.
    if (*haveWco && s.hasMachinePos && !s.hasWorkPos) {
        // Work position is machine position minus the offset: MPos 10,5,-2 with WCO 2,0,-1 gives
        // WPos 8,5,-1.
        for (int i = 0; i < 3; ++i)
            s.workPos[i] = s.machinePos[i] - wco[i];
        s.hasWorkPos = true;
    } else if (*haveWco && s.hasWorkPos && !s.hasMachinePos) {
        // The inverse: WPos 8,5,-1 plus WCO 2,0,-1 gives MPos 10,5,-2.
        for (int i = 0; i < 3; ++i)
            s.machinePos[i] = s.workPos[i] + wco[i];
        s.hasMachinePos = true;
    }
    *status = s;
    return true;
}

} // namespace GrblProtocol
