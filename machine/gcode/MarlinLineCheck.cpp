/*
 * Checks one line the way Marlin 2 would run it and returns why it would not, or an empty string
 * when it would. The first word must be a G, M or T code that knows accepts: the code must be in
 * the range tables, and only G38 and G59 may have a tenth. M110 is refused, and the free-text
 * M-codes pass without their rest being read. After that, check walks the remaining words: it
 * refuses checksums, stray characters, a second command, exponents and named numbers, and lets any
 * other parameter word pass. Nothing is kept between lines.
 */
#include "MarlinLineCheck.h"

#include "GcodeWords.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace {

struct Range
{
    // Both ends are inclusive.
    int from, to;
};

// The G- and M-codes of Marlin 2's command table, with its optional features.
constexpr Range gCodes[] = {{0, 6},   {10, 12}, {17, 21}, {26, 35}, {42, 42},
                            {53, 61}, {76, 76}, {80, 80}, {90, 92}, {425, 425}};
constexpr Range mCodes[] = {
    {0, 1},      {3, 5},     {7, 12},    {16, 34},   {42, 43},   {48, 48},   {73, 73},    {75, 78},
    {80, 87},    {92, 92},   {100, 100}, {102, 102}, {104, 123}, {125, 129}, {140, 141},  {143, 143},
    {145, 145},  {149, 150}, {154, 155}, {163, 166}, {190, 193}, {200, 201}, {203, 209},  {211, 211},
    {217, 218},  {220, 221}, {226, 226}, {240, 240}, {250, 250}, {255, 256}, {260, 261},  {280, 282},
    {290, 290},  {293, 294}, {300, 306}, {309, 309}, {350, 351}, {355, 355}, {360, 364},  {380, 381},
    {400, 407},  {410, 410}, {412, 414}, {420, 423}, {425, 425}, {428, 428}, {430, 430},  {485, 486},
    {493, 493},  {500, 504}, {510, 512}, {524, 524}, {540, 540}, {552, 554}, {569, 569},  {575, 575},
    {592, 593},  {600, 600}, {603, 603}, {605, 605}, {665, 666}, {672, 672}, {701, 702},  {704, 710},
    {808, 808},  {810, 819}, {851, 852}, {860, 869}, {871, 871}, {876, 876}, {900, 900},  {906, 914},
    {919, 919},  {928, 928}, {936, 936}, {951, 951}, {993, 995}, {997, 997}, {999, 1004}, {3426, 3426},
    {7219, 7219}};

// M-codes whose parameters are free text (messages, file names, macros): not read as words.
constexpr int textCodes[] = {0,   1,   16,  23,  28,  30,  32,  33,  117, 118, 810,
                             811, 812, 813, 814, 815, 816, 817, 818, 819, 928};

template <size_t n> bool inRanges(const Range (&ranges)[n], int code)
{
    // A linear scan: code 105 matches {104, 123}.
    return std::any_of(std::begin(ranges), std::end(ranges),
                       [code](const Range& r) { return code >= r.from && code <= r.to; });
}

// Codes with tenths: the probes G38.2-G38.5 and the coordinate systems G59.1-G59.3.
bool knows(char letter, double number)
{
    // number × 10 must lie within 1e-6 of a whole number: G38.2 gives 382, so code 38 and tenth 2,
    // while G1.25 fails.
    const double tenths = std::round(number * 10);
    // Values above 10000 are refused before the int conversion.
    if (number < 0 || number > 10000 || std::abs(tenths - number * 10) > 1e-6)
        return false;
    const int code = int(tenths) / 10, tenth = int(tenths) % 10;
    if (letter == 'M')
        return tenth == 0 && inRanges(mCodes, code);
    // T takes any whole number up to 10000; no tool table is checked.
    if (letter == 'T')
        return tenth == 0;
    if (code == 38)
        return tenth >= 2 && tenth <= 5;
    // G59 through G59.3 pass, and G59.4 fails.
    if (code == 59)
        return tenth <= 3;
    return tenth == 0 && inRanges(gCodes, code);
}

QString tr(const char* text)
{
    return QCoreApplication::translate("FirmwareCheck", text);
}

QString spelled(const GcodeWord& word)
{
    return QString::fromLatin1(word.begin, int(word.end - word.begin));
}

} // namespace

namespace MarlinLineCheck {

QString check(const char* begin, const char* end)
{
    if (begin == end)
        return QString();
    GcodeWordReader reader(begin, end);
    GcodeWord word;
    const GcodeWordReader::Next first = reader.next(&word);
    if (first != GcodeWordReader::Next::Word ||
        (word.letter != 'G' && word.letter != 'M' && word.letter != 'T')) {
        if (first == GcodeWordReader::Next::Word && word.letter == 'N' &&
            word.number == GcodeWord::Number::Plain)
            return tr("a line number (%1); the sender numbers the lines itself.").arg(spelled(word));
        // Quotes the line up to its first space, or the whole line when there is no space.
        const char* space = std::find(begin, end, ' ');
        return tr("\"%1\" is not a G, M or T command, the only lines Marlin runs.")
            .arg(QString::fromLatin1(begin, int(space - begin)));
    }
    if (word.number == GcodeWord::Number::Exponent)
        return tr("%1 has an exponent, which Marlin reads as a different number.").arg(spelled(word));
    // A number of any kind other than plain gets the "Unknown command" message.
    if (word.number != GcodeWord::Number::Plain || !knows(word.letter, word.value))
        return tr("Marlin does not know %1 (it answers \"Unknown command\").").arg(spelled(word));
    const char letter = word.letter;
    const double code = word.value;
    // A copy for the message, since word is overwritten by each later read.
    const GcodeWord command = word;
    if (letter == 'M' && code == 110)
        return tr("M110 would change the line numbers the sender keeps.");
    // Free-text codes pass without their rest being read, so "M117 Hello G1" is not taken as a
    // second command.
    if (letter == 'M' && std::count(std::begin(textCodes), std::end(textCodes), int(code)))
        return QString();

    for (;;) {
        switch (reader.next(&word)) {
        case GcodeWordReader::Next::End:
            return QString();
        case GcodeWordReader::Next::Checksum:
            return tr("a checksum (\"*\") in the file; the sender adds its own.");
        case GcodeWordReader::Next::Stray:
            return tr("Marlin expects a parameter letter where \"%1\" stands.")
                .arg(QString::fromLatin1(reader.position(), 1));
        case GcodeWordReader::Next::Word:
            break;
        }
        // A second command is read as a parameter of the first and never runs; G53 alone
        // leads another command.
        if ((word.letter == 'G' || word.letter == 'M') && !(letter == 'G' && code == 53))
            return tr("%1 and %2 on one line; Marlin runs only the first.")
                .arg(spelled(command), spelled(word));
        if (word.number == GcodeWord::Number::Exponent)
            return tr("%1 has an exponent, which Marlin reads as a different number.").arg(spelled(word));
        // Checked after the exponent test, so each word gets one message.
        if (word.number == GcodeWord::Number::Named)
            return tr("%1 is not a number Marlin reads.").arg(spelled(word));
        // A letter alone is a flag ("G28 X Y"): Marlin takes it.
    }
}

} // namespace MarlinLineCheck
