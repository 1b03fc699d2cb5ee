/*
 * Gives each GcodeJob route a translated name for display, and lists the routes in the order the
 * settings offer them.
 */
#include "RouteLabel.h"

#include <QCoreApplication>

namespace RouteLabel {

QString text(GcodeJob::Route route)
{
    // Translations are looked up under the "RouteLabel" context.
    const auto tr = [](const char* s) { return QCoreApplication::translate("RouteLabel", s); };
    switch (route) {
    case GcodeJob::Route::LaserOutline:
        return tr("Outline");
    case GcodeJob::Route::LaserGrey:
        return tr("Grey");
    case GcodeJob::Route::LaserBlackWhite:
        return tr("Black and white");
    case GcodeJob::Route::LaserPower:
        return tr("Power");
    case GcodeJob::Route::Cnc:
        return tr("CNC");
    }
    // Reached only for a value outside the enum, and gives an empty name.
    return QString();
}

QList<GcodeJob::Route> routes()
{
    return {GcodeJob::Route::LaserOutline, GcodeJob::Route::LaserGrey, GcodeJob::Route::LaserBlackWhite,
            GcodeJob::Route::LaserPower, GcodeJob::Route::Cnc};
}

} // namespace RouteLabel
