/*
 * Models GRBL 1.1's g-code and system-command parser closely enough to answer each received line
 * with the status GRBL would give, and to track where the machine stands. execute() cleans a raw
 * line the way GRBL's protocol layer does, then sends "$" lines to system() and all others to
 * block(); each returns an Outcome holding the error code, any report text and a soft-limit flag.
 * block() checks every word, then the block as a whole, and only then commits the new modes,
 * offsets and machine position, so a refused line leaves the state unchanged. The modes,
 * coordinate systems, G92 offset, stored home points and settings persist between calls;
 * softReset() restores only the modes.
 */
#include "GrblParser.h"

#include <algorithm>
#include <cmath>

namespace {

// GRBL's status codes (report.h).
enum Status
{
    Ok = 0,
    ExpectedLetter = 1,
    BadNumber = 2,
    InvalidStatement = 3,
    NegativeValue = 4,
    SettingDisabled = 5,
    SoftLimitWithoutHoming = 10,
    Overflow = 11,
    TravelExceeded = 15,
    InvalidJog = 16,
    Unsupported = 20,
    ModalGroupViolation = 21,
    UndefinedFeed = 22,
    NotInteger = 23,
    AxisCommandConflict = 24,
    WordRepeated = 25,
    NoAxisWords = 26,
    InvalidLineNumber = 27,
    ValueWordMissing = 28,
    UnsupportedCoordinateSystem = 29,
    G53InvalidMotion = 30,
    AxisWordsExist = 31,
    NoAxisWordsInPlane = 32,
    InvalidTarget = 33,
    ArcRadiusError = 34,
    NoOffsetsInPlane = 35,
    UnusedWords = 36,
    G43DynamicAxisError = 37,
    MaxValueExceeded = 38,
    // execute() and the "$N" path turn this into error Ok plus softLimit, so it never reaches the
    // wire as a number.
    SoftLimitAlarm = -1 // not a status: the line raised ALARM:2
};

// Each value is a bit index in block()'s commands mask: two words of one group in a block give
// ModalGroupViolation.
enum Group
{
    G0,  // non-modal
    G1,  // motion
    G2,  // plane
    G3,  // distance
    G4,  // arc distance
    G5,  // feed rate mode
    G6,  // units
    G7,  // cutter compensation
    G8,  // tool length
    G12, // coordinate system
    G13, // path control
    M4,  // program flow
    M7,  // spindle
    M8,  // coolant
    M9   // override
};

// Which command in a block owns its X, Y and Z words; a second claimant gives AxisCommandConflict,
// and axis words with no claimant default to Motion.
enum class Axis
{
    None,
    NonModal,
    Motion,
    ToolLength
};

// execute() keeps at most 79 cleaned characters; a line that would keep an 80th is answered
// Overflow.
constexpr int lineBufferSize = 80; // the line and its end
constexpr double mmPerInch = 25.4;
constexpr double pi = 3.14159265358979323846;

// Only ever called with a capital letter, so the result is bit 0 ('A') to bit 25 ('Z'); 'F' is 1
// << 5.
unsigned bit(char letter)
{
    return 1u << (letter - 'A');
}

// read_float: a sign, digits and one point; no exponent, no "nan".
bool readFloat(const QByteArray& line, int* at, double* value)
{
    // On failure *at and *value are left untouched. "-1.5", "+3", ".5" and "5." are read; a lone
    // "-" or "." has no digit and fails. "1.2.3" reads 1.2 and stops at the second point, which
    // block() then refuses as ExpectedLetter.
    int p = *at;
    const int from = p;
    if (p < line.size() && (line[p] == '-' || line[p] == '+'))
        ++p;
    int digits = 0;
    bool point = false;
    for (; p < line.size(); ++p) {
        if (line[p] >= '0' && line[p] <= '9')
            ++digits;
        else if (line[p] == '.' && !point)
            point = true;
        else
            break;
    }
    if (digits == 0)
        return false;
    *value = line.mid(from, p - from).toDouble();
    *at = p;
    return true;
}

QByteArray number(double value, int decimals)
{
    // Fixed-point text, e.g. number(0.01, 3) is "0.010" and number(250, 0) is "250".
    return QByteArray::number(value, 'f', decimals);
}

} // namespace

// The map holds every setting that exists: storeSetting() refuses numbers missing from it. $20,
// $130 and $131 come from the arguments.
GrblParser::GrblParser(double bedWidth, double bedHeight, bool softLimits)
    : settings{{0, 10},   {1, 25},     {2, 0},      {3, 0},          {4, 0},           {5, 0},     {6, 0},
               {10, 1},   {11, 0.010}, {12, 0.002}, {13, 0},         {20, softLimits}, {21, 0},    {22, 1},
               {23, 0},   {24, 25},    {25, 500},   {26, 250},       {27, 1},          {30, 1000}, {31, 0},
               {32, 0},   {100, 250},  {101, 250},  {102, 250},      {110, 500},       {111, 500}, {112, 500},
               {120, 10}, {121, 10},   {122, 10},   {130, bedWidth}, {131, bedHeight}, {132, 200}}
{
}

double GrblParser::workX() const
{
    // Work position is the machine position less the active system's offset and the G92 offset,
    // e.g. machine 100, G54 offset 20, G92 offset 5 gives 75.
    return machine[0] - systems[coordinate][0] - offset92[0];
}

double GrblParser::workY() const
{
    return machine[1] - systems[coordinate][1] - offset92[1];
}

void GrblParser::softReset()
{
    // Only the modes return to their start values; position, coordinate system offsets, G92
    // offset, tool length and settings survive.
    motion = 0;
    plane = 17;
    inches = false;
    relative = false;
    inverseTime = false;
    coordinate = 0;
    spindle = 5;
    coolant = 9;
    feed = 0;
    speed = 0;
    tool = 0;
}

GrblParser::Outcome GrblParser::execute(const QByteArray& received)
{
    // As protocol.c reads a line: blanks, control characters and "/" dropped, "(...)" and ";..."
    // comments dropped, letters raised, and no more than the buffer holds.
    QByteArray line;
    // After "(" everything is skipped until ")", after ";" to the line end, and after an overflow
    // to the line end, so "g1 x10 (move) f100" becomes "G1X10F100".
    bool parenthesis = false, semicolon = false, overflow = false;
    for (const char c : received) {
        if (parenthesis || semicolon || overflow) {
            if (c == ')')
                parenthesis = false;
            continue;
        }
        // Spaces, control characters and "/" vanish wherever they stand, so "G 1" reads as "G1".
        if (static_cast<unsigned char>(c) <= ' ' || c == '/')
            continue;
        if (c == '(')
            parenthesis = true;
        else if (c == ';')
            semicolon = true;
        else if (line.size() >= lineBufferSize - 1)
            overflow = true;
        else
            line += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    Outcome outcome;
    // Overflow wins over everything; a line left empty, such as a bare comment, is answered Ok and
    // changes nothing.
    if (overflow)
        outcome.error = Overflow;
    else if (line.isEmpty())
        outcome.error = Ok;
    else if (line[0] == '$')
        return system(line);
    else
        outcome.error = block(line, 0, false, &outcome.report);
    // The block was refused, so nothing changed, but it is reported as Ok with the softLimit flag
    // for the caller to raise the alarm.
    if (outcome.error == SoftLimitAlarm) {
        outcome.error = Ok;
        outcome.softLimit = true;
    }
    return outcome;
}

GrblParser::Outcome GrblParser::system(const QByteArray& line)
{
    Outcome outcome;
    // Answers with the report only when the whole line equals text; anything more, like "$GX", is
    // InvalidStatement.
    auto exactly = [&](const char* text, QByteArray report = QByteArray()) {
        if (line == text)
            outcome.report = report;
        else
            outcome.error = InvalidStatement;
        return outcome;
    };
    if (line.size() == 1)
        return exactly("$", "[HLP:$$ $# $G $I $N $x=val $Nx=line $J=line $SLP $C $X $H ~ ! ? ctrl-x]\r\n");
    switch (line[1]) {
    case 'J':
        // A jog block starts after "$J=" and is checked with jog rules; a jog beyond the travel
        // returns TravelExceeded instead of an alarm.
        if (line.size() < 3 || line[2] != '=')
            outcome.error = InvalidStatement;
        else
            outcome.error = block(line, 3, true, &outcome.report);
        return outcome;
    case '$':
        return exactly("$$", settingsReport());
    case 'G':
        return exactly("$G", modesReport());
    case 'C':
        return exactly("$C", "[MSG:Enabled]\r\n");
    case 'X':
        return exactly("$X");
    case '#':
        return exactly("$#", "[G54:0.000,0.000,0.000]\r\n[G28:0.000,0.000,0.000]\r\n[TLO:0.000]\r\n");
    case 'H':
        // With homing disabled by $22=0 every "$H..." line is SettingDisabled, checked before the
        // exact match.
        if (settings[22] == 0) {
            outcome.error = SettingDisabled;
            return outcome;
        }
        // The home switches are the machine's origin.
        if (line == "$H")
            machine[0] = machine[1] = machine[2] = 0;
        return exactly("$H");
    case 'S':
        return exactly("$SLP");
    case 'I':
        // "$I=..." is accepted with no report and nothing stored.
        if (line.size() > 2 && line[2] == '=')
            return outcome;
        return exactly("$I", "[VER:1.1h.20190830:]\r\n[OPT:V,15,128]\r\n");
    case 'R':
        // The three reset forms are acknowledged but no setting, offset or home point is reset.
        if (line == "$RST=$" || line == "$RST=#" || line == "$RST=*")
            return outcome;
        outcome.error = InvalidStatement;
        return outcome;
    case 'N':
        if (line.size() == 2) {
            outcome.report = "$N0=\r\n$N1=\r\n";
        } else if (line.size() >= 4 && (line[2] == '0' || line[2] == '1') && line[3] == '=') {
            // The startup line is checked by running it through block(), so a valid one also
            // commits its modes and moves now.
            outcome.error = block(line, 4, false, &outcome.report); // run once to check it
            if (outcome.error == SoftLimitAlarm) {
                outcome.error = Ok;
                outcome.softLimit = true;
            }
        } else {
            outcome.error = InvalidStatement;
        }
        return outcome;
    default:
        // Any other "$" line, e.g. "$110=600", is treated as a setting assignment.
        outcome.error = storeSetting(line);
        return outcome;
    }
}

int GrblParser::storeSetting(const QByteArray& line)
{
    int at = 1;
    double setting = 0, value = 0;
    // Checks run in this order: number, "=", value, trailing text and range, sign, existence;
    // "$110=600" passes all and stores 600.
    if (!readFloat(line, &at, &setting))
        return BadNumber;
    if (at >= line.size() || line[at++] != '=')
        return InvalidStatement;
    if (!readFloat(line, &at, &value))
        return BadNumber;
    if (at != line.size() || setting < 0 || setting > 255)
        return InvalidStatement;
    const int n = int(setting);
    if (value < 0)
        return NegativeValue;
    if (settings.find(n) == settings.end())
        return InvalidStatement;
    // Soft limits cannot be enabled while homing ($22) is off.
    if (n == 20 && value != 0 && settings[22] == 0)
        return SoftLimitWithoutHoming;
    settings[n] = value;
    return Ok;
}

QByteArray GrblParser::settingsReport() const
{
    static const int whole[] = {0, 1, 2, 3, 4, 5, 6, 10, 13, 20, 21, 22, 23, 26, 30, 31, 32};
    QByteArray out;
    // The map iterates in ascending setting number; settings in the whole list print without
    // decimals ("$0=10"), the rest with three ("$11=0.010", "$130=400.000").
    for (const auto& [n, value] : settings) {
        bool integer = false;
        for (const int w : whole)
            integer = integer || w == n;
        out += '$' + QByteArray::number(n) + '=' + number(value, integer ? 0 : 3) + "\r\n";
    }
    return out;
}

QByteArray GrblParser::modesReport() const
{
    // Probing modes are stored as 382 to 385 and printed back as "G38.2" to "G38.5". After
    // softReset() the report is "[GC:G0 G54 G17 G21 G90 G94 M5 M9 T0 F0 S0]".
    const QByteArray motionWord =
        motion >= 380 ? "G38." + QByteArray::number(motion - 380) : 'G' + QByteArray::number(motion);
    return "[GC:" + motionWord + " G" + QByteArray::number(54 + coordinate) + " G" +
           QByteArray::number(plane) + (inches ? " G20" : " G21") + (relative ? " G91" : " G90") +
           (inverseTime ? " G93" : " G94") + " M" + QByteArray::number(spindle) + " M" +
           QByteArray::number(coolant) + " T" + number(tool, 0) + " F" + number(feed, 0) + " S" +
           number(speed, 0) + "]\r\n";
}

bool GrblParser::beyondTravel(const double* at) const
{
    constexpr double tolerance = 1e-6;
    // Only X and Y are held to 0..$130 and 0..$131; Z is not checked. The tolerance absorbs
    // rounding from inch conversion and arc points.
    return at[0] < -tolerance || at[0] > settings.at(130) + tolerance || at[1] < -tolerance ||
           at[1] > settings.at(131) + tolerance;
}

bool GrblParser::arcBeyondTravel(const double* start, const double* end, const double* centre, int axis0,
                                 int axis1, bool clockwise) const
{
    // The arc's points a degree or so apart, as the segments GRBL plans it in.
    const double r0 = start[axis0] - centre[0], r1 = start[axis1] - centre[1];
    const double e0 = end[axis0] - centre[0], e1 = end[axis1] - centre[1];
    // Signed angle from the start radius to the end radius, from the cross and dot products. A
    // clockwise sweep is forced negative and a counter-clockwise one positive, so matching start
    // and end make a full circle.
    double sweep = std::atan2(r0 * e1 - r1 * e0, r0 * e0 + r1 * e1);
    if (clockwise) {
        if (sweep >= -5e-7)
            sweep -= 2 * pi;
    } else if (sweep <= 5e-7) {
        sweep += 2 * pi;
    }
    // At least 8 points, else one per degree: a 90° arc is tested at 90 points, a 3° arc at 8.
    const int steps = std::max(8, int(std::ceil(std::abs(sweep) / (pi / 180))));
    for (int i = 1; i <= steps; ++i) {
        const double angle = sweep * i / steps;
        double point[3] = {start[0], start[1], start[2]};
        // Rotates the start radius (r0, r1) by angle about the centre in the active plane; the
        // third axis stays at its start value.
        point[axis0] = centre[0] + r0 * std::cos(angle) - r1 * std::sin(angle);
        point[axis1] = centre[1] + r0 * std::sin(angle) + r1 * std::cos(angle);
        if (beyondTravel(point))
            return true;
    }
    return beyondTravel(end);
}

int GrblParser::block(const QByteArray& line, int from, bool jog, QByteArray* report)
{
    // Step 1: every word, with the checks GRBL makes as it imports them.
    unsigned commands = 0, values = 0;
    double v[26] = {};
    Axis axisCommand = Axis::None;
    // A jog always moves as G1 with a units-per-minute feed, whatever the current modes.
    int newMotion = jog ? 1 : motion, newPlane = plane, newCoordinate = coordinate;
    int newSpindle = spindle, newCoolant = coolant;
    bool newInches = inches, newRelative = relative, newInverse = jog ? false : inverseTime;
    // The ".1" forms are encoded as whole times ten plus one, e.g. G28.1 is 281.
    int nonModal = 0; // 4, 10, 28, 30, 53, 92; 281, 301 and 921 for the ".1" forms
    int toolLengthMode = 0;
    int flow = 0; // 0 runs on, 2 or 30 end the program
    int at = from;
    while (at < line.size()) {
        const char letter = line[at++];
        if (letter < 'A' || letter > 'Z')
            return ExpectedLetter;
        double value = 0;
        if (!readFloat(line, &at, &value))
            return BadNumber;
        const int whole = value >= 0 && value < 256 ? int(value) : -1;
        // G38.2 gives whole 38 and hundredths 20, G43.1 gives 43 and 10. A negative value or one
        // of 256 or more gets whole -1 and is refused as Unsupported.
        int hundredths = whole >= 0 ? int(std::lround(100 * (value - whole))) : 0;
        if (letter == 'G' || letter == 'M') {
            int group = -1;
            if (letter == 'M') {
                if (hundredths > 0)
                    return NotInteger;
                switch (whole) {
                case 0:
                case 1:
                case 2:
                case 30:
                    group = M4;
                    flow = whole == 2 || whole == 30 ? whole : flow;
                    break;
                case 3:
                case 4:
                case 5:
                    group = M7;
                    newSpindle = whole;
                    break;
                case 7:
                case 8:
                case 9:
                    group = M8;
                    newCoolant = whole;
                    break;
                case 56:
                    group = M9;
                    break;
                default:
                    return Unsupported;
                }
            } else {
                switch (whole) {
                case 10:
                case 28:
                case 30:
                case 92:
                    // G10, G28, G30 and G92 claim the axis words only in their whole form; G28.1,
                    // G30.1 and G92.1 take none.
                    if (hundredths == 0) {
                        if (axisCommand != Axis::None)
                            return AxisCommandConflict;
                        axisCommand = Axis::NonModal;
                    }
                    [[fallthrough]];
                case 4:
                case 53:
                    group = G0;
                    nonModal = whole;
                    if (whole == 28 || whole == 30 || whole == 92) {
                        if (hundredths != 0 && hundredths != 10)
                            return Unsupported;
                        nonModal = hundredths ? whole * 10 + 1 : whole;
                        hundredths = 0;
                    }
                    break;
                case 0:
                case 1:
                case 2:
                case 3:
                case 38:
                    if (axisCommand != Axis::None)
                        return AxisCommandConflict;
                    axisCommand = Axis::Motion;
                    [[fallthrough]];
                case 80:
                    group = G1;
                    newMotion = whole;
                    // Only G38.2 to G38.5 exist; they are stored as 382 to 385. G80 joins the
                    // motion group but claims no axis words.
                    if (whole == 38) {
                        if (hundredths != 20 && hundredths != 30 && hundredths != 40 && hundredths != 50)
                            return Unsupported;
                        newMotion = 380 + hundredths / 10;
                        hundredths = 0;
                    }
                    break;
                case 17:
                case 18:
                case 19:
                    group = G2;
                    newPlane = whole;
                    break;
                case 90:
                case 91:
                    // G90.1 is refused; G91.1 is accepted as arc-distance mode and has no effect.
                    if (hundredths == 0) {
                        group = G3;
                        newRelative = whole == 91;
                    } else {
                        group = G4;
                        if (hundredths != 10 || whole == 90)
                            return Unsupported;
                        hundredths = 0;
                    }
                    break;
                case 93:
                case 94:
                    group = G5;
                    newInverse = whole == 93;
                    break;
                case 20:
                case 21:
                    group = G6;
                    newInches = whole == 20;
                    break;
                case 40:
                    group = G7;
                    break;
                case 43:
                case 49:
                    group = G8;
                    if (axisCommand != Axis::None)
                        return AxisCommandConflict;
                    axisCommand = Axis::ToolLength;
                    // G49 cancels the tool length offset, G43.1 sets it from Z; a plain G43 is
                    // Unsupported.
                    if (whole == 49)
                        toolLengthMode = 49;
                    else if (hundredths == 10)
                        toolLengthMode = 431;
                    else
                        return Unsupported;
                    hundredths = 0;
                    break;
                case 54:
                case 55:
                case 56:
                case 57:
                case 58:
                case 59:
                    group = G12;
                    newCoordinate = whole - 54;
                    break;
                case 61:
                    group = G13;
                    if (hundredths != 0)
                        return Unsupported;
                    break;
                default:
                    return Unsupported;
                }
                // Any fraction left over, e.g. G1.5, is NotInteger.
                if (hundredths > 0)
                    return NotInteger;
            }
            // E.g. "G0G1" or "M3M5" is a ModalGroupViolation.
            if (commands & (1u << group))
                return ModalGroupViolation;
            commands |= 1u << group;
            continue;
        }
        switch (letter) {
        case 'F':
        case 'I':
        case 'J':
        case 'K':
        case 'L':
        case 'N':
        case 'P':
        case 'R':
        case 'S':
        case 'X':
        case 'Y':
        case 'Z':
            break;
        case 'T':
            if (value > 255)
                return MaxValueExceeded;
            break;
        default:
            return Unsupported;
        }
        // E.g. "X1X2" gives WordRepeated.
        if (values & bit(letter))
            return WordRepeated;
        if ((bit(letter) & (bit('F') | bit('N') | bit('P') | bit('T') | bit('S'))) && value < 0)
            return NegativeValue;
        values |= bit(letter);
        // L keeps only its whole part, and -1 when it is negative or 256 or more.
        v[letter - 'A'] = letter == 'L' ? whole : value;
    }

    // Step 2: the block as a whole.
    auto has = [&](char letter) { return (values & bit(letter)) != 0; };
    auto get = [&](char letter) { return v[letter - 'A']; };
    const unsigned axisBits = bit('X') | bit('Y') | bit('Z');
    const unsigned axisWords = values & axisBits;
    // Bare axis words move with the current modal motion, e.g. "X10" after G1.
    if (axisWords && axisCommand == Axis::None)
        axisCommand = Axis::Motion;
    if (has('N') && get('N') > 10000000)
        return InvalidLineNumber;

    // In inverse-time mode F is taken as given and required for every motion but G0 and G80.
    // Otherwise F is converted from inches when G20 is active, or the old feed is kept. A block
    // leaving inverse time without F sets the feed to 0.
    double newFeed = feed;
    if (jog) {
        if (!has('F'))
            return UndefinedFeed;
        newFeed = newInches ? get('F') * mmPerInch : get('F');
    } else if (newInverse) {
        if (axisCommand == Axis::Motion && newMotion != 80 && newMotion != 0 && !has('F'))
            return UndefinedFeed;
        newFeed = has('F') ? get('F') : 0;
    } else if (!inverseTime) {
        newFeed = has('F') ? (newInches ? get('F') * mmPerInch : get('F')) : feed;
    } else {
        newFeed = has('F') ? get('F') : 0;
    }
    const double newSpeed = has('S') ? get('S') : speed;
    // Words counted as consumed; any received word outside this mask ends as UnusedWords. A jog
    // does not consume S or T, so "$J=X10F100S5" is refused.
    unsigned used = bit('N') | bit('F') | (jog ? 0 : bit('S') | bit('T'));

    if (commands & (1u << M9) && has('P'))
        used |= bit('P');
    if (nonModal == 4) {
        if (!has('P'))
            return ValueWordMissing;
        used |= bit('P');
    }
    // G17 works in X and Y, G18 in Z and X, G19 in Y and Z; the indices pick both xyz entries and
    // the offset letters I, J, K.
    const int axis0 = newPlane == 17 ? 0 : newPlane == 18 ? 2 : 1;
    const int axis1 = newPlane == 17 ? 1 : newPlane == 18 ? 0 : 2;
    // Absent axis words read as 0 here, but only axes named in axisWords are used below.
    double xyz[3] = {get('X'), get('Y'), get('Z')};
    if (newInches) {
        for (double& value : xyz)
            value *= mmPerInch;
    }
    if (axisCommand == Axis::ToolLength && toolLengthMode == 431 && axisWords != bit('Z'))
        return G43DynamicAxisError;

    const double* system = systems[newCoordinate];
    double target[3] = {machine[0], machine[1], machine[2]};
    double newSystem[3] = {0, 0, 0};
    int systemToSet = -1;
    double newOffset92[3] = {offset92[0], offset92[1], offset92[2]};
    // P0 picks the current system, P1 to P6 pick G54 to G59. L2 stores the given values as the
    // offset; L20 sets the offset so the current position reads as given. E.g. machine X 50, G92
    // offset 0, "G10L20P1X10" stores 40.
    if (nonModal == 10) {
        if (!axisWords)
            return NoAxisWords;
        if (!has('P') || !has('L'))
            return ValueWordMissing;
        const int p = int(std::trunc(get('P')));
        if (p > 6)
            return UnsupportedCoordinateSystem;
        const int l = int(get('L'));
        if (l != 20 && (l != 2 || has('R')))
            return Unsupported;
        used |= bit('L') | bit('P');
        systemToSet = p > 0 ? p - 1 : newCoordinate;
        for (int i = 0; i < 3; ++i) {
            newSystem[i] = systems[systemToSet][i];
            if (axisWords & bit(char('X' + i)))
                newSystem[i] =
                    l == 20 ? machine[i] - offset92[i] - xyz[i] - (i == 2 ? toolLength : 0) : xyz[i];
        }
    } else if (nonModal == 92) {
        if (!axisWords)
            return NoAxisWords;
        for (int i = 0; i < 3; ++i) {
            // Sets the offset so the current position reads as the given value: machine 50, system
            // offset 20 and "G92X10" give 20.
            if (axisWords & bit(char('X' + i)))
                newOffset92[i] = machine[i] - system[i] - xyz[i] - (i == 2 ? toolLength : 0);
        }
    } else if (axisCommand != Axis::ToolLength) {
        for (int i = 0; i < 3; ++i) {
            if (!(axisWords & bit(char('X' + i))))
                continue;
            // G53 targets machine coordinates, absolute mode adds the offsets to the work value,
            // relative mode adds the value to the machine position. For G28 and G30 this is the
            // intermediate point.
            if (nonModal == 53)
                target[i] = xyz[i];
            else if (!newRelative)
                target[i] = xyz[i] + system[i] + offset92[i] + (i == 2 ? toolLength : 0);
            else
                target[i] = machine[i] + xyz[i];
        }
        // G53 is only allowed with G0 or G1 active.
        if (nonModal == 53 && newMotion != 0 && newMotion != 1)
            return G53InvalidMotion;
    }
    const bool samePlace = target[0] == machine[0] && target[1] == machine[1] && target[2] == machine[2];

    double centre[2] = {0, 0};
    if (newMotion == 80) {
        if (axisWords)
            return AxisWordsExist;
    } else if (axisCommand == Axis::Motion && newMotion != 0) {
        // G1, G2, G3 and G38 refuse to run without a feed.
        if (newFeed == 0)
            return UndefinedFeed;
        if (newMotion == 2 || newMotion == 3) {
            if (!axisWords)
                return NoAxisWords;
            if (!(axisWords & (bit(char('X' + axis0)) | bit(char('X' + axis1)))))
                return NoAxisWordsInPlane;
            const double x = target[axis0] - machine[axis0], y = target[axis1] - machine[axis1];
            if (has('R')) {
                used |= bit('R');
                if (samePlace)
                    return InvalidTarget;
                const double r = newInches ? get('R') * mmPerInch : get('R');
                // Centre from chord and radius. From (0,0) to (10,0) with R10 in G2: h is 300,
                // then -17.32/10 = -1.732, so the centre is (5, -8.66). A negative R flips the
                // centre to the other side of the chord.
                double h = 4 * r * r - x * x - y * y;
                if (h < 0)
                    return ArcRadiusError;
                h = -std::sqrt(h) / std::hypot(x, y);
                if (newMotion == 3)
                    h = -h;
                if (r < 0)
                    h = -h;
                centre[0] = machine[axis0] + 0.5 * (x - y * h);
                centre[1] = machine[axis1] + 0.5 * (y + x * h);
            } else {
                const char i0 = char('I' + axis0), i1 = char('I' + axis1);
                if (!has(i0) && !has(i1))
                    return NoOffsetsInPlane;
                // All of I, J and K count as consumed, whichever plane is active.
                used |= bit('I') | bit('J') | bit('K');
                const double scale = newInches ? mmPerInch : 1;
                const double i = get(i0) * scale, j = get(i1) * scale;
                const double radius = std::hypot(i, j);
                // The end's distance from the centre minus the start's radius. With radius 10 a
                // miss of 0.008 mm is within 0.1% and accepted; with radius 2 the same miss
                // exceeds 0.002 and is refused.
                const double missed = std::abs(std::hypot(x - i, y - j) - radius);
                if (missed > 0.005 && (missed > 0.5 || missed > 0.001 * radius))
                    return InvalidTarget;
                centre[0] = machine[axis0] + i;
                centre[1] = machine[axis1] + j;
            }
        } else if (newMotion >= 380) {
            if (!axisWords)
                return NoAxisWords;
            if (samePlace)
                return InvalidTarget;
        }
    }
    // Axis words are consumed whenever any command claimed them.
    if (axisCommand != Axis::None)
        used |= axisBits;
    if (values & ~used)
        return UnusedWords;

    const bool softLimits = settings.at(20) != 0;
    if (jog) {
        // A jog may only carry distance and units modes and G53; it moves the machine but changes
        // no modes, feed or offsets.
        const unsigned allowed = (1u << G3) | (1u << G6) | (1u << G0);
        if ((commands & ~allowed) || (nonModal != 0 && nonModal != 53))
            return InvalidJog;
        if (softLimits && beyondTravel(target))
            return TravelExceeded;
        for (int i = 0; i < 3; ++i)
            machine[i] = target[i];
        return Ok;
    }

    // Step 3: carry it out. A move beyond the travel stops everything before the head moves.
    const bool moves = axisCommand == Axis::Motion && axisWords && newMotion != 80;
    double homeTarget[3] = {machine[0], machine[1], machine[2]};
    // G28 and G30 without axis words go to the stored point on all axes; with words, only on the
    // named axes.
    if (nonModal == 28 || nonModal == 30) {
        const double* stored = nonModal == 28 ? home28 : home30;
        for (int i = 0; i < 3; ++i) {
            if (!axisWords || (axisWords & bit(char('X' + i))))
                homeTarget[i] = stored[i];
        }
    }
    // Limits are checked before any state changes, so an alarming block leaves modes and position
    // untouched. The intermediate point of G28/G30 is checked too.
    if (softLimits) {
        const bool arc = moves && (newMotion == 2 || newMotion == 3);
        if (arc ? arcBeyondTravel(machine, target, centre, axis0, axis1, newMotion == 2)
                : (moves || axisCommand == Axis::NonModal) && beyondTravel(target))
            return SoftLimitAlarm;
        if ((nonModal == 28 || nonModal == 30) && beyondTravel(homeTarget))
            return SoftLimitAlarm;
    }
    motion = newMotion;
    plane = newPlane;
    inches = newInches;
    relative = newRelative;
    inverseTime = newInverse;
    coordinate = newCoordinate;
    spindle = newSpindle;
    coolant = newCoolant;
    feed = newFeed;
    speed = newSpeed;
    if (has('T'))
        tool = get('T');
    // The tool length is the G43.1 Z value, already in mm; G49 clears it.
    if (axisCommand == Axis::ToolLength)
        toolLength = toolLengthMode == 49 ? 0 : xyz[2];
    if (systemToSet >= 0) {
        for (int i = 0; i < 3; ++i)
            systems[systemToSet][i] = newSystem[i];
    }
    for (int i = 0; i < 3; ++i)
        offset92[i] = newOffset92[i];
    if (nonModal == 921)
        offset92[0] = offset92[1] = offset92[2] = 0;
    // G28.1 and G30.1 store the current machine position as the home point.
    if (nonModal == 281 || nonModal == 301) {
        double* stored = nonModal == 281 ? home28 : home30;
        for (int i = 0; i < 3; ++i)
            stored[i] = machine[i];
    }
    // A move reaches its target at once; the machine keeps no path.
    if (moves) {
        for (int i = 0; i < 3; ++i)
            machine[i] = target[i];
    }
    // G28 and G30 end at the stored point; the intermediate target is not kept in machine.
    if (nonModal == 28 || nonModal == 30) {
        for (int i = 0; i < 3; ++i)
            machine[i] = homeTarget[i];
    }
    if (flow) {
        // Program end: the modes GRBL resets, as LinuxCNC does.
        motion = 1;
        plane = 17;
        relative = false;
        inverseTime = false;
        coordinate = 0;
        spindle = 5;
        coolant = 9;
        *report += "[MSG:Pgm End]\r\n";
    }
    return Ok;
}
