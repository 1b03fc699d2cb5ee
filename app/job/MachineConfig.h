#pragma once

#include "MachineProfile.h"

#include <QDir>
#include <QHash>
#include <QString>

// Builds the machine profile from the settings stored in work's Config.ini (group "Zupeta"), for
// the window and the command-line tool. The profile itself never reads a file.
namespace MachineConfig {

// The profile of the stored settings; typed holds values (by key) that take the place of the
// stored ones, as the window's fields stand before they are stored. A setting that is present and
// wrong leaves error naming it (the default profile is returned then); error is cleared otherwise.
MachineProfile read(const QDir& work, QString* error, const QHash<QString, QString>& typed = {});

} // namespace MachineConfig
