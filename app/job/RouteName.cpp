/*
 * One table pairs each route with its stored name. key() searches it by route and gives an empty
 * string for a route not listed. fromKey() matches the exact, case-sensitive name and leaves
 * *route unchanged when it returns false. keys() lists the names in table order.
 */
#include "RouteName.h"

#include <utility>

namespace {

const std::pair<GcodeJob::Route, const char*> names[] = {
    {GcodeJob::Route::LaserOutline, "outline"}, {GcodeJob::Route::LaserGrey, "grey"},
    {GcodeJob::Route::LaserBlackWhite, "bw"},    {GcodeJob::Route::LaserPower, "power"},
    {GcodeJob::Route::Cnc, "cnc"},
};

} // namespace

namespace RouteName {

QString key(GcodeJob::Route route)
{
    for (const auto& n : names)
        if (n.first == route)
            return QLatin1String(n.second);
    return QString();
}

bool fromKey(const QString& name, GcodeJob::Route* route)
{
    for (const auto& n : names)
        if (name == QLatin1String(n.second)) {
            *route = n.first;
            return true;
        }
    return false;
}

QStringList keys()
{
    QStringList out;
    for (const auto& n : names)
        out << QLatin1String(n.second);
    return out;
}

} // namespace RouteName
