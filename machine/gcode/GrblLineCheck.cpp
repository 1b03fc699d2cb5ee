/*
 * Checks one line the way GRBL 1.1's parser would, and returns the error sentence, or an empty
 * string when GRBL would take the line. check tidies the raw line: it drops blanks and '/',
 * upper-cases letters and counts the length. It then hands the line to systemCommand for '$' lines
 * or to block for G-code; systemCommand sends "$J=" jogs and "$N0="/"$N1=" start-up blocks back
 * through block. block reads each word, sorts G and M commands into modal groups and stores value
 * words, then applies the whole-block rules. The modal members are read as the starting state and
 * written back only when a non-jog block passes, so lines must be checked in sending order.
 */
#include "GrblLineCheck.h"

#include "GcodeWords.h"

#include <QCoreApplication>

#include <cmath>

namespace {

// GRBL's modal groups; a block takes at most one command of each.
enum Group
{
    // Each enumerator is a bit index in block's groups mask and an index into groupWord.
    NonModal,    // G4 G10 G28 G30 G53 G92
    Motion,      // G0 G1 G2 G3 G38.x G80
    Plane,       // G17 G18 G19
    Distance,    // G90 G91
    ArcDistance, // G91.1
    FeedMode,    // G93 G94
    Units,       // G20 G21
    Cutter,      // G40
    ToolLength,  // G43.1 G49
    CoordSystem, // G54-G59
    Control,     // G61
    Flow,        // M0 M1 M2 M30
    Spindle,     // M3 M4 M5
    Coolant,     // M7 M8 M9
    Override,    // M56
    // Also the starting value of group in block; each accepted G or M case overwrites it, and the
    // others return.
    GroupCount
};

// What uses the block's axis words; a block has one at most.
enum class AxisCommand
{
    // A block starts at None; block turns None into Motion when axis words appear with no command
    // claiming them.
    None,
    NonModal,  // G10 G28 G30 G92
    Motion,    // a motion mode, named or implied by the axis words
    ToolLength // G43.1 G49
};

// Maps 'A' to 'Z' onto bits 0 to 25 of a mask (bit('F') is 1u << 5); callers pass upper-case
// letters only.
constexpr unsigned bit(char letter)
{
    return 1u << (letter - 'A');
}

// The value words GRBL reads, and those that cannot be negative.
constexpr unsigned valueWords = bit('F') | bit('I') | bit('J') | bit('K') | bit('L') | bit('N') | bit('P') |
                                bit('R') | bit('S') | bit('T') | bit('X') | bit('Y') | bit('Z');
constexpr unsigned positiveWords = bit('F') | bit('N') | bit('P') | bit('T') | bit('S');
// The coordinate systems G10 P may name: P0 (the active one) to P6 (G59).
constexpr int coordinateSystems = 6;
// Compared with the N value as a double: N10000000 passes and N10000001 fails.
constexpr double largestLineNumber = 10000000;
// Compared with the unrounded value, so T255 passes but T255.5 and T256 fail.
constexpr double largestTool = 255;
// The settings "$n=" may set.
constexpr int settingNumbers[] = {0,   1,   2,   3,   4,   5,   6,   10,  11,  12, 13,  20,
                                  21,  22,  23,  24,  25,  26,  27,  30,  31,  32, 100, 101,
                                  102, 110, 111, 112, 120, 121, 122, 130, 131, 132};

// Uses the same FirmwareCheck context as MarlinLineCheck's tr.
QString tr(const char* text)
{
    return QCoreApplication::translate("FirmwareCheck", text);
}

// Where a word stands in the line, for the messages; filled only for the words present.
struct Spelling
{
    // Points into the buffer block is reading, so a Spelling is valid only while that buffer
    // lives: check's stack array or the QByteArray given to systemCommand.
    const char* begin;
    const char* end;
};

// Works for both GcodeWord and Spelling, since each has begin and end pointers.
template <typename Word> QString spelled(const Word& word)
{
    return QString::fromLatin1(word.begin, int(word.end - word.begin));
}

// Reverses block's 380 + tenth encoding for probes: 382 gives "G38.2" and 1 gives "G1".
QString motionName(int motion)
{
    return motion >= 380 ? QStringLiteral("G38.%1").arg(motion - 380) : QStringLiteral("G%1").arg(motion);
}

QString unsupported(const QString& word)
{
    return tr("GRBL does not take %1 (error:20).").arg(word);
}

// A plain number as GRBL's own reader takes it: a sign, digits and one point, nothing else.
// Returns the position after it, or p when there is none.
int plainNumber(const QByteArray& text, int p, double* value)
{
    int q = p;
    if (q < text.size() && (text[q] == '+' || text[q] == '-'))
        ++q;
    bool point = false;
    int digits = 0;
    // Accepts at most one point; a second point ends the number, so "1.2.3" reads as 1.2 and the
    // caller sees ".3" next.
    for (; q < text.size(); ++q) {
        if (text[q] >= '0' && text[q] <= '9')
            ++digits;
        else if (text[q] == '.' && !point)
            point = true;
        else
            break;
    }
    // A lone sign, a lone point or nothing at all counts as no number, and the caller gets p back.
    if (digits == 0)
        return p;
    bool ok = false;
    *value = text.mid(p, q - p).toDouble(&ok);
    return ok ? q : p;
}

// Where an axis ends in a block: absolute in the block's units, or relative to where it stands.
double target(double at, double value, bool inches, bool relative)
{
    // at is taken as millimetres and inches are converted before the relative add: with at 10, G20
    // G91 X1 gives 35.4, and absolute G21 X5 gives 5 whatever at is.
    const double mm = inches ? value * 25.4 : value;
    return relative ? at + mm : mm;
}

} // namespace

QString GrblLineCheck::check(const char* begin, const char* end, const GcodePoint& at, int longest)
{
    // GRBL drops blanks (and block-delete marks) as they arrive and reads the rest in upper
    // case; its line buffer is small, so the line is put together on the stack.
    char kept[256];
    int size = 0, length = 0;
    for (const char* p = begin; p < end; ++p) {
        const char c = *p;
        // Every control character, space or tab is dropped, and so is each '/', wherever it
        // stands.
        if (static_cast<unsigned char>(c) <= ' ' || c == '/')
            continue;
        // Counts every kept character but stores only the first 256, so the message reports the
        // line's true length.
        if (length++ < int(sizeof kept))
            kept[size++] = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    // Both limits apply: with longest above 256, a 300-character line still fails on the buffer.
    if (length > longest || length > int(sizeof kept))
        return tr("%1 characters, more than the %2 GRBL takes in one line (error:11).")
            .arg(length)
            .arg(longest);
    // A line of only blanks and '/' is taken as empty.
    if (size == 0)
        return QString();
    // Only a '$' as the first kept character makes a system line.
    if (kept[0] == '$')
        return systemCommand(QByteArray(kept, size));
    return block(kept, kept + size, at, false);
}

QString GrblLineCheck::systemCommand(const QByteArray& line)
{
    // Both messages are built up front because most branches return one of them: error 3 for a
    // command GRBL does not know, error 2 for a missing number in a setting line.
    const QString invalid =
        tr("GRBL does not take the system command %1 (error:3).").arg(QString::fromLatin1(line));
    const QString badNumber =
        tr("GRBL does not take the system command %1 (error:2).").arg(QString::fromLatin1(line));
    if (line.size() == 1)
        return QString(); // "$": the help
    // Dispatches on the character after '$'; digits and any other character fall through to the
    // setting form below.
    switch (line[1]) {
    case 'J':
        if (line.size() < 3 || line[2] != '=')
            return invalid;
        // Skips the three characters of "$J="; with jog set, block starts from G1 and a plain feed
        // and never changes the modal state.
        return block(line.constData() + 3, line.constData() + line.size(), GcodePoint(), true);
    case '$':
    case 'G':
    case 'C':
    case 'X':
    case '#':
    case 'H':
        // These take nothing after the letter: "$G" passes, and "$GX" is error 3.
        return line.size() == 2 ? QString() : invalid;
    case 'S':
        return line == "$SLP" ? QString() : invalid;
    case 'I':
        // "$I" alone passes, and so does "$I=" followed by any text.
        return line.size() == 2 || line[2] == '=' ? QString() : invalid;
    case 'R':
        // Only these three exact reset forms pass.
        return line == "$RST=$" || line == "$RST=#" || line == "$RST=*" ? QString() : invalid;
    case 'N': {
        if (line.size() == 2)
            return QString();
        // "$N0=<block>" stores a start-up block, which GRBL runs once to check it.
        if (line.size() < 4 || (line[2] != '0' && line[2] != '1') || line[3] != '=')
            return invalid;
        return block(line.constData() + 4, line.constData() + line.size(), GcodePoint(), false);
    }
    default:
        break;
    }
    // "$<setting>=<value>"
    double setting = 0, value = 0;
    // Parsing starts right after the '$'; getting 1 back means no number follows it, which is
    // error 2.
    const int afterSetting = plainNumber(line, 1, &setting);
    if (afterSetting == 1)
        return badNumber;
    // The number must be followed directly by '=', so "$10x=1" is error 3.
    if (afterSetting >= line.size() || line[afterSetting] != '=')
        return invalid;
    const int afterValue = plainNumber(line, afterSetting + 1, &value);
    if (afterValue == afterSetting + 1)
        return badNumber;
    // Any text after the value, as in "$10=5x", is error 3.
    if (afterValue != line.size())
        return invalid;
    bool known = false;
    for (const int n : settingNumbers)
        known = known || n == int(std::trunc(setting));
    // The sign test is still needed: for "$-0.5=1" trunc gives 0, which is in the table.
    if (!known || setting < 0)
        return invalid;
    if (value < 0)
        return tr("%1 sets a negative value (GRBL error:4).").arg(QString::fromLatin1(line));
    return QString();
}

QString GrblLineCheck::block(const char* begin, const char* end, const GcodePoint& at, bool jog)
{
    GcodeWordReader reader(begin, end);
    GcodeWord word;
    unsigned groups = 0;
    Spelling groupWord[GroupCount]; // read only for the groups in groups
    AxisCommand axisCommand = AxisCommand::None;
    // Keeps the command that claimed the axis words, for the error-24 message.
    Spelling axisWord = {nullptr, nullptr};
    // A jog always starts from G1, whatever the modal motion is, and ignores G93 so its F is a
    // plain rate.
    int newMotion = jog ? 1 : motion;
    int nonModal = 0; // 4, 10, 28, 30, 53 or 92; 0 for none
    bool g43 = false;
    bool m56 = false, programEnd = false;
    // The new* copies hold the block's modes; they reach the members only at the end, so a refused
    // block changes nothing.
    int newPlane = plane;
    bool newInches = inches, newRelative = relative, newInverse = jog ? false : inverseTime;
    // Mask of the value letters seen so far, by bit().
    unsigned words = 0;
    double value[26]; // read only for the letters in words
    Spelling spelling[26];

    // Step 1, as GRBL reads a block: every word, checked on its own and against the others.
    for (;;) {
        const GcodeWordReader::Next next = reader.next(&word);
        if (next == GcodeWordReader::Next::End)
            break;
        // Anything other than a word or the end is error 1, naming the character at
        // reader.position().
        if (next != GcodeWordReader::Next::Word)
            return tr("GRBL expects a word letter where \"%1\" stands (error:1).")
                .arg(QString::fromLatin1(reader.position(), 1));
        if (word.number == GcodeWord::Number::Exponent)
            return tr("%1 has an exponent, which GRBL does not read (error:20).").arg(spelled(word));
        if (word.number != GcodeWord::Number::Plain)
            return tr("%1 has no number GRBL reads (error:2).").arg(spelled(word));
        const double v = word.value;
        const char letter = word.letter;
        if (letter == 'G' || letter == 'M') {
            // GRBL reads a command as a whole number and hundredths: G38.2 is 38 and 20.
            if (v < 0 || v >= 256)
                return unsupported(spelled(word));
            const int whole = int(std::trunc(v));
            // Scaling and rounding the fraction gives 20 for G38.2 and 10 for G91.1, and absorbs
            // the small binary error the subtraction leaves.
            int hundredths = int(std::lround(100 * (v - whole)));
            int group = GroupCount;
            if (letter == 'M') {
                // Any M with a fraction, such as M3.1, is error 23 before the switch.
                if (hundredths > 0)
                    return tr("GRBL does not take %1 (error:23).").arg(spelled(word));
                switch (whole) {
                case 0:
                case 1:
                case 2:
                case 30:
                    group = Flow;
                    // A second Flow command fails later as a group clash, so only one of M0, M1,
                    // M2 or M30 reaches the end of the block.
                    programEnd = whole == 2 || whole == 30;
                    break;
                case 3:
                case 4:
                case 5:
                    group = Spindle;
                    break;
                case 7:
                case 8:
                case 9:
                    group = Coolant;
                    break;
                case 56:
                    group = Override;
                    // m56 makes a P word count as used further down.
                    m56 = true;
                    break;
                default:
                    return unsupported(spelled(word));
                }
            } else {
                switch (whole) {
                case 10:
                case 28:
                case 30:
                case 92:
                    // Only the whole G10, G28, G30 and G92 claim the axis words; G28.1, G30.1 and
                    // G92.1 skip the claim and join the NonModal group through the fall-through.
                    if (hundredths == 0) {
                        if (axisCommand != AxisCommand::None)
                            return tr("%1 and %2 both use the axis words (GRBL error:24).")
                                .arg(spelled(axisWord), spelled(word));
                        axisCommand = AxisCommand::NonModal;
                        axisWord = {word.begin, word.end};
                    }
                    [[fallthrough]];
                case 4:
                case 53:
                    group = NonModal;
                    // Set for G4 and G53 too; step 2 tests this value, not the group.
                    nonModal = whole;
                    if (whole == 28 || whole == 30 || whole == 92) {
                        if (hundredths != 0 && hundredths != 10)
                            return unsupported(spelled(word));
                        if (hundredths == 10)
                            nonModal = 0; // G28.1, G30.1, G92.1 store or clear; they check nothing here
                        // Cleared so the fraction test below passes for G28.1, G30.1 and G92.1;
                        // G10.1 keeps its 10 and becomes error 23.
                        hundredths = 0;
                    }
                    break;
                case 0:
                case 1:
                case 2:
                case 3:
                case 38:
                    // G0 to G3 and G38.x claim the axis words; G80 joins below without a claim.
                    if (axisCommand != AxisCommand::None)
                        return tr("%1 and %2 both use the axis words (GRBL error:24).")
                            .arg(spelled(axisWord), spelled(word));
                    axisCommand = AxisCommand::Motion;
                    axisWord = {word.begin, word.end};
                    [[fallthrough]];
                case 80:
                    group = Motion;
                    newMotion = whole;
                    if (whole == 38) {
                        if (hundredths != 20 && hundredths != 30 && hundredths != 40 && hundredths != 50)
                            return unsupported(spelled(word));
                        // Encodes G38.2 to G38.5 as 382 to 385, the form that motion and
                        // motionName use.
                        newMotion = 380 + hundredths / 10;
                        hundredths = 0;
                    }
                    break;
                case 17:
                case 18:
                case 19:
                    group = Plane;
                    newPlane = whole;
                    break;
                case 90:
                case 91:
                    // G90 and G91 set the distance mode; G91.1 is its own group and changes no
                    // state; G90.1 and any other fraction are refused.
                    if (hundredths == 0) {
                        group = Distance;
                        newRelative = whole == 91;
                    } else {
                        group = ArcDistance;
                        if (hundredths != 10 || whole == 90)
                            return unsupported(spelled(word));
                        hundredths = 0;
                    }
                    break;
                case 93:
                case 94:
                    group = FeedMode;
                    newInverse = whole == 93;
                    break;
                case 20:
                case 21:
                    group = Units;
                    newInches = whole == 20;
                    break;
                case 40:
                    group = Cutter;
                    break;
                case 43:
                case 49:
                    group = ToolLength;
                    // G43.1 and G49 also claim the axis words, so "G0 X1 G49" is error 24.
                    if (axisCommand != AxisCommand::None)
                        return tr("%1 and %2 both use the axis words (GRBL error:24).")
                            .arg(spelled(axisWord), spelled(word));
                    axisCommand = AxisCommand::ToolLength;
                    axisWord = {word.begin, word.end};
                    // G43 without .1 is error 20.
                    if (whole == 43 && hundredths != 10)
                        return unsupported(spelled(word));
                    g43 = whole == 43;
                    hundredths = 0;
                    break;
                case 54:
                case 55:
                case 56:
                case 57:
                case 58:
                case 59:
                    group = CoordSystem;
                    break;
                case 61:
                    group = Control;
                    if (hundredths != 0)
                        return unsupported(spelled(word));
                    break;
                default:
                    return unsupported(spelled(word));
                }
                // Any fraction a case did not clear, such as G1.5 or G17.1, is error 23.
                if (hundredths > 0)
                    return tr("GRBL does not take %1 (error:23).").arg(spelled(word));
            }
            // Two commands of one group, such as G0 G1 or M3 M5, are error 21; groupWord keeps the
            // first one for the message.
            if (groups & (1u << group))
                return tr("%1 and %2 are in one modal group (GRBL error:21).")
                    .arg(spelled(groupWord[group]), spelled(word));
            groups |= 1u << group;
            groupWord[group] = {word.begin, word.end};
            continue;
        }
        if (!(valueWords & bit(letter)))
            return tr("GRBL has no %1 word (error:20).").arg(QLatin1Char(letter));
        // Tested before the duplicate check, so "T300 T1" reports the tool number, not the repeat.
        if (letter == 'T' && v > largestTool)
            return tr("%1 is above GRBL's largest tool number, 255 (error:38).").arg(spelled(word));
        // A repeated value letter is error 25, even with the same value.
        if (words & bit(letter))
            return tr("two %1 words (GRBL error:25).").arg(QLatin1Char(letter));
        if (v < 0 && (positiveWords & bit(letter)))
            return tr("%1 cannot be negative (GRBL error:4).").arg(spelled(word));
        words |= bit(letter);
        value[letter - 'A'] = v;
        spelling[letter - 'A'] = {word.begin, word.end};
    }

    // Step 2: the block as a whole.
    const unsigned axisWords = words & (bit('X') | bit('Y') | bit('Z'));
    auto has = [&](char letter) { return (words & bit(letter)) != 0; };
    auto get = [&](char letter) { return has(letter) ? value[letter - 'A'] : 0.0; };
    // N and F count as used in any block, and S and T do too outside jogs, so S1000 in a jog is
    // error 36.
    unsigned used = bit('N') | bit('F') | (jog ? 0 : bit('S') | bit('T'));
    // Axis words with no command claiming them fall to the modal motion, as in a bare X5 after G1.
    if (axisWords && axisCommand == AxisCommand::None)
        axisCommand = AxisCommand::Motion;
    if (has('N') && get('N') > largestLineNumber)
        return tr("%1 is above GRBL's largest line number, 10000000 (error:27).")
            .arg(spelled(spelling['N' - 'A']));

    double blockFeed = 0;
    if (jog) {
        if (!has('F'))
            return tr("a jog needs a feed rate (GRBL error:22).");
        blockFeed = get('F');
    } else if (newInverse) {
        // Inverse time wants its F on every move.
        if (axisCommand == AxisCommand::Motion && newMotion != 0 && newMotion != 80 && !has('F'))
            return tr("%1 in inverse time needs an F word on its line (GRBL error:22).")
                .arg(motionName(newMotion));
        // In G93 no F carries over, so blockFeed is 0 unless this line has one.
        blockFeed = has('F') ? get('F') : 0;
    } else {
        // In G94 the stored feed carries over, except when the state was G93: that old F was an
        // inverse-time value, so it counts as none.
        blockFeed = has('F') ? get('F') : (inverseTime ? 0 : feed);
    }

    // G4 needs P for its dwell, and P then counts as used.
    if (nonModal == 4) {
        if (!has('P'))
            return tr("%1 needs a P word (GRBL error:28).").arg(spelled(groupWord[NonModal]));
        used |= bit('P');
    }
    if (m56)
        used |= bit('P');
    // axisWords must equal Z's bit exactly: G43.1 Z1.5 passes, while G43.1 X1 and a bare G43.1
    // fail.
    if (axisCommand == AxisCommand::ToolLength && g43 && axisWords != bit('Z'))
        return tr("G43.1 takes a Z word and no other axis word (GRBL error:37).");
    if (nonModal == 10) {
        if (!axisWords)
            return tr("%1 needs axis words (GRBL error:26).").arg(spelled(groupWord[NonModal]));
        if (!has('P') || !has('L'))
            return tr("%1 needs an L and a P word (GRBL error:28).").arg(spelled(groupWord[NonModal]));
        // P cannot be negative here (error 4 earlier), so P0 to P6 pass and P7 fails.
        if (std::trunc(get('P')) > coordinateSystems)
            return tr("%1 names a coordinate system GRBL does not have (error:29).")
                .arg(spelled(spelling['P' - 'A']));
        // Compares the integer part, so L2.5 counts as L2.
        const int l = int(std::trunc(get('L')));
        if (l != 2 && l != 20)
            return unsupported(spelled(groupWord[NonModal]) + QLatin1Char(' ') +
                               spelled(spelling['L' - 'A']));
        // L2 with R is error 20.
        if (l == 2 && has('R'))
            return unsupported(spelled(groupWord[NonModal]) + QStringLiteral(" L2 ") +
                               spelled(spelling['R' - 'A']));
        used |= bit('L') | bit('P');
    }
    if (nonModal == 92 && !axisWords)
        return tr("%1 needs axis words (GRBL error:26).").arg(spelled(groupWord[NonModal]));
    // newMotion includes the modal motion, so G53 X0 while the state is G2 fails.
    if (nonModal == 53 && newMotion != 0 && newMotion != 1)
        return tr("G53 works only with G0 or G1 (GRBL error:30).");

    // G80 with axis words is error 31; a G80 block without them skips every motion rule.
    if (newMotion == 80) {
        if (axisWords)
            return tr("axis words while G80 leaves no motion mode to use them (GRBL error:31).");
    } else if (axisCommand == AxisCommand::Motion && newMotion != 0) {
        // A blockFeed of 0 means no usable feed: none set yet, dropped by a G93/G94 switch, or F0
        // given.
        if (blockFeed == 0)
            return tr("%1 needs a feed rate and none is set (GRBL error:22).").arg(motionName(newMotion));
        const double start[3] = {at.x, at.y, at.z};
        double end[3] = {at.x, at.y, at.z};
        for (int axis = 0; axis < 3; ++axis) {
            const char letter = char('X' + axis);
            if (has(letter))
                end[axis] = target(start[axis], get(letter), newInches, newRelative);
        }
        // Exact comparison: any change in a coordinate, however small, counts as a move.
        const bool samePlace = end[0] == start[0] && end[1] == start[1] && end[2] == start[2];
        if (newMotion == 2 || newMotion == 3) {
            // The plane's two axes: G17 X Y, G18 Z X, G19 Y Z.
            const int axis0 = newPlane == 17 ? 0 : newPlane == 18 ? 2 : 1;
            const int axis1 = newPlane == 17 ? 1 : newPlane == 18 ? 0 : 2;
            const char letter0 = char('X' + axis0), letter1 = char('X' + axis1);
            const char offset0 = char('I' + axis0), offset1 = char('I' + axis1);
            const QString arc = motionName(newMotion);
            if (!axisWords)
                return tr("%1 needs axis words (GRBL error:26).").arg(arc);
            if (!has(letter0) && !has(letter1))
                return tr("%1 has no axis word in its plane (GRBL error:32).").arg(arc);
            // The move within the plane in millimetres, with the plane's first axis as x.
            const double x = end[axis0] - start[axis0], y = end[axis1] - start[axis1];
            const double scale = newInches ? 25.4 : 1.0;
            if (has('R')) {
                used |= bit('R');
                if (samePlace)
                    return tr("%1 by radius ends where it starts (GRBL error:33).").arg(arc);
                const double r = get('R') * scale;
                // A chord of length d needs a radius of at least d/2, and 4r² − d² < 0 tests that
                // without a square root: with G17 from 0, X10 R4 fails (64 − 100 < 0) and X10 R5
                // passes (100 − 100 = 0).
                if (4 * r * r - x * x - y * y < 0)
                    return tr("%1's radius is too small to reach its end (GRBL error:34).").arg(arc);
            } else {
                if (!has(offset0) && !has(offset1))
                    return tr("%1 has no centre offset in its plane (GRBL error:35).").arg(arc);
                // All three offset letters count as used, so a K outside the plane in G17 is not
                // error 36.
                used |= bit('I') | bit('J') | bit('K');
                const double i = get(offset0) * scale, j = get(offset1) * scale;
                // The centre is at (i, j) from the start; missed is the difference between the
                // end's distance from the centre and the radius.
                const double radius = std::hypot(i, j);
                const double missed = std::abs(std::hypot(x - i, y - j) - radius);
                // Fails only above 0.005 mm and also above 0.5 mm or 0.1% of the radius: a 0.02 mm
                // miss fails at radius 10 (over 0.01) and passes at radius 100 (under 0.1).
                if (missed > 0.005 && (missed > 0.5 || missed > 0.001 * radius))
                    return tr("%1 ends %2 mm off its circle (GRBL error:33).")
                        .arg(arc)
                        .arg(missed, 0, 'f', 3);
            }
        } else if (newMotion >= 380) {
            if (!axisWords)
                return tr("%1 needs axis words (GRBL error:26).").arg(motionName(newMotion));
            // A probe needs a target other than where the head stands.
            if (samePlace)
                return tr("%1 goes nowhere (GRBL error:33).").arg(motionName(newMotion));
        }
    }

    // Any claiming command, including G28, G92 or G43.1, makes the axis words used.
    if (axisCommand != AxisCommand::None)
        used |= bit('X') | bit('Y') | bit('Z');
    if (const unsigned unused = words & ~used) {
        int first = 0;
        // The lowest set bit gives the first unused letter in alphabet order, not line order.
        while (!(unused & (1u << first)))
            ++first;
        return tr("%1 is used by no command on the line (GRBL error:36).").arg(spelled(spelling[first]));
    }

    if (jog) {
        const unsigned allowed = (1u << Distance) | (1u << Units) | (1u << NonModal);
        // G53 is the only non-modal command a jog keeps; G4 or G28 in a jog fails here.
        if ((groups & ~allowed) || (nonModal != 0 && nonModal != 53))
            return tr("a jog takes only G53, G20/G21, G90/G91, axis words and F (GRBL error:16).");
        return QString();
    }

    // The block is taken: its modes become the state.
    motion = newMotion;
    feed = blockFeed;
    inverseTime = newInverse;
    inches = newInches;
    relative = newRelative;
    plane = newPlane;
    // M2 and M30 reset motion to G1, the plane to G17, distance to G90 and the feed mode to G94
    // after the block's own modes; units and the feed stay as the block left them.
    if (programEnd) {
        motion = 1;
        plane = 17;
        relative = false;
        inverseTime = false;
    }
    return QString();
}
