#include "MachineConfig.h"

#include "IniSettings.h"

namespace MachineConfig {

MachineProfile read(const QDir& work, QString* error)
{
    const QString file = work.filePath(IniSettings::configFile);
    return MachineProfile::fromSettings(
        [&file](const QString& key) {
            return IniSettings::read(file, IniSettings::configGroup, key).toString();
        },
        error);
}

} // namespace MachineConfig
