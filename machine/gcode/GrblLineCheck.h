#pragma once

#include "GcodeStep.h"

#include <QByteArray>
#include <QString>

// GRBL 1.1's reading of one command, as its parser answers it: the words and commands it takes
// (G0-G4, G10 L2/L20, G17-G19, G20/G21, G28/G30 and .1, G38.2-G38.5, G40, G43.1, G49, G53-G59,
// G61, G80, G90/G91, G91.1, G92/G92.1, G93/G94, M0-M2, M3-M5, M7-M9, M30, M56, the words F I J
// K L N P R S T X Y Z, "$" system lines and "$J=" jogs), its number syntax (no exponent), and
// the block rules that make it answer an error. Keeps the modal state those rules depend on
// from one command to the next.
class GrblLineCheck
{
public:
    // Why GRBL refuses the command, in a sentence naming its error number; empty when it takes
    // it. The command is as the sender sends it (comments removed). at: where the head stands
    // before it, for the arc rules. longest: the characters GRBL's line buffer keeps.
    QString check(const char* begin, const char* end, const GcodePoint& at, int longest);

private:
    QString systemCommand(const QByteArray& line);
    QString block(const char* begin, const char* end, const GcodePoint& at, bool jog);

    int motion = 0;           // the modal motion: 0-3, 80 (none) or 382-385 (probes)
    double feed = 0;          // mm/min or inverse time; 0 while undefined
    bool inverseTime = false; // G93
    bool inches = false;      // G20
    bool relative = false;    // G91
    int plane = 17;           // G17, G18 or G19
};
