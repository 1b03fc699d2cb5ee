#include "JobReturn.h"

#include "GcodeNumber.h"

namespace JobReturn {

namespace {

QString word(char letter, double value)
{
    return QLatin1Char(letter) + GcodeNumber::string(value);
}

} // namespace

QStringList commands(const JobContinuation& at, const MachineProfile& profile)
{
    const GcodePoint& p = at.point;
    QStringList out{QStringLiteral("G21"), QStringLiteral("G90")};
    if (!profile.laser())
        out << QStringLiteral("G0 ") + word('Z', profile.travelZ);
    QString travel = QStringLiteral("G0 ") + word('X', p.x) + QLatin1Char(' ') + word('Y', p.y);
    // A laser's Z is its focus: set again only where the job set it.
    if (profile.laser() && p.z != 0)
        travel += QLatin1Char(' ') + word('Z', p.z);
    out << travel;
    if (!profile.laser())
        out << QStringLiteral("G0 ") + word('Z', p.z);
    const GcodeInterpreter& state = at.state;
    if (state.feedRate() > 0)
        out << QStringLiteral("G1 ") + word('F', state.feedRate());
    // GRBL keeps the motion mode for lines without a G word; Marlin has none.
    if (profile.grbl() && state.motionMode() == GcodeStep::Motion::Rapid)
        out << QStringLiteral("G0");
    if (state.inches())
        out << QStringLiteral("G20");
    if (state.relativeMoves())
        out << QStringLiteral("G91");
    out << at.tool.restoreCommands(profile.grbl());
    return out;
}

} // namespace JobReturn
