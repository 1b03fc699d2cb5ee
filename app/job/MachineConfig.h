#pragma once

#include "MachineProfile.h"

#include <QDir>
#include <QString>

// Builds the machine profile from the settings stored in work's Config.ini (group "Zupeta"), for
// the window and the command-line tool. The profile itself never reads a file.
namespace MachineConfig {

// The profile of the stored settings. A setting that is present and wrong leaves error naming
// it (the default profile is returned then); error is cleared otherwise.
MachineProfile read(const QDir& work, QString* error);

} // namespace MachineConfig
