/*
 * Feeds each line through the one scan to both checks, with a newline added, and stops feeding
 * once either check holds a failing finding.
 */
#include "LineByLineCheck.h"

LineByLineCheck::LineByLineCheck(const MachineProfile& machine)
    : firmware(machine), scan(GcodeReadSettings::of(machine), {&sanity, &firmware})
{
}

QString LineByLineCheck::check(const QByteArray& line)
{
    if (firmware.finding().ok() && sanity.finding().ok()) {
        scan.feed(line.constData(), line.size());
        scan.feed("\n", 1);
    }
    if (!firmware.finding().ok())
        return firmware.finding().text();
    return sanity.finding().text();
}
