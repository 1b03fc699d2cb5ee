/*
 * Reads the job's speeds and picture limit from work's Config.ini and its photo choices through
 * PhotoSettings.
 */
#include "JobSettings.h"

#include "IniSettings.h"

#include <cmath>

JobSettings JobSettings::fromConfig(const QDir& work)
{
    const QString file = work.filePath(IniSettings::configFile);
    const auto text = [&](const char* key) {
        return IniSettings::read(file, IniSettings::configGroup, QLatin1String(key)).toString();
    };
    JobSettings s;
    s.burnSpeed = text("crue_speed");
    s.travelSpeed = text("travel_speed");
    bool ok = false;
    const double limit = text("max_picture_megapixels").toDouble(&ok);
    // A missing, unreadable, zero, negative, infinite or NaN limit keeps the default of 250.
    if (ok && limit > 0 && std::isfinite(limit))
        s.maxPictureMegapixels = limit;
    s.photo = PhotoSettings::read(work);
    return s;
}
