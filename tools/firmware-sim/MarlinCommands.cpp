/*
 * Decides whether a command's first word names a G-, M- or T-code found in the tables of inclusive
 * ranges, with G38 and G59 checked by their subcodes instead.
 */
#include "MarlinCommands.h"

#include <algorithm>

namespace {

// An inclusive range of code numbers; a single code has from equal to to.
struct Codes
{
    int from, to;
};

constexpr Codes gCodes[] = {{0, 4}, {10, 11}, {17, 21}, {28, 30}, {53, 59}, {80, 80}, {90, 92}};
constexpr Codes mCodes[] = {{0, 1},     {3, 5},     {7, 9},     {17, 18},   {20, 32},   {42, 42},
                            {75, 77},   {80, 85},   {92, 92},   {100, 100}, {104, 121}, {140, 140},
                            {149, 149}, {155, 155}, {190, 190}, {200, 221}, {260, 261}, {280, 280},
                            {300, 300}, {400, 400}, {410, 410}, {420, 420}, {500, 504}, {999, 999}};

// True when any range in the table contains the code; the tables are small, so a linear scan is
// enough.
template <size_t n> bool within(const Codes (&table)[n], int code)
{
    return std::any_of(std::begin(table), std::end(table),
                       [code](const Codes& c) { return code >= c.from && code <= c.to; });
}

} // namespace

namespace MarlinCommands {

bool known(const QByteArray& command)
{
    int p = 0;
    while (p < command.size() && command[p] == ' ')
        ++p;
    if (p >= command.size())
        return false;
    // Only the letter is folded to upper case, so "g1" and "G1" both match.
    const char letter = command[p] >= 'a' && command[p] <= 'z' ? char(command[p] - 'a' + 'A') : command[p];
    ++p;
    while (p < command.size() && command[p] == ' ')
        ++p;
    int code = 0, digits = 0;
    // At most six digits are read, which keeps code within int; any further digits are left unread
    // and ignored.
    for (; p < command.size() && command[p] >= '0' && command[p] <= '9' && digits < 6; ++p, ++digits)
        code = code * 10 + (command[p] - '0');
    if (digits == 0)
        return false;
    int subcode = -1;
    // A dot starts a subcode: "G38.2" gives code 38 and subcode 2, while "G1." gives subcode 0,
    // which the checks below accept like no subcode.
    if (p < command.size() && command[p] == '.') {
        subcode = 0;
        for (++p; p < command.size() && command[p] >= '0' && command[p] <= '9'; ++p)
            subcode = subcode * 10 + (command[p] - '0');
    }
    switch (letter) {
    case 'T':
        // Any tool number is accepted, but "T1.5" is not.
        return subcode < 0;
    case 'G':
        if (code == 38)
            return subcode >= 2 && subcode <= 5;
        // Accepts G59 with no subcode and G59.1 to G59.3.
        if (code == 59)
            return subcode <= 3;
        return subcode <= 0 && within(gCodes, code);
    case 'M':
        return subcode <= 0 && within(mCodes, code);
    default:
        return false;
    }
}

} // namespace MarlinCommands
