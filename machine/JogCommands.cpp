/*
 * Builds one jog as three lines: G91, a G1 naming only the nonzero axes at the fixed feed, then
 * G90.
 */
#include "JogCommands.h"

#include "GcodeNumber.h"

QStringList JogCommands::by(double dx, double dy)
{
    QString move = QStringLiteral("G1");
    if (dx != 0)
        move += QStringLiteral(" X") + GcodeNumber::string(dx, 3);
    if (dy != 0)
        move += QStringLiteral(" Y") + GcodeNumber::string(dy, 3);
    move += QStringLiteral(" F") + GcodeNumber::string(feed, 0);
    return {QStringLiteral("G91"), move, QStringLiteral("G90")};
}
