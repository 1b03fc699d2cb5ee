/*
 * Builds the profile by letting fromSettings look up each key; a key present in typed wins over
 * the stored value, even when typed holds it empty.
 */
#include "MachineConfig.h"

#include "IniSettings.h"

namespace MachineConfig {

MachineProfile read(const QDir& work, QString* error, const QHash<QString, QString>& typed)
{
    const QString file = work.filePath(IniSettings::configFile);
    return MachineProfile::fromSettings(
        [&file, &typed](const QString& key) {
            const auto given = typed.constFind(key);
            if (given != typed.constEnd())
                return *given;
            return IniSettings::read(file, IniSettings::configGroup, key).toString();
        },
        error);
}

} // namespace MachineConfig
