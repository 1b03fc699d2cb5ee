#pragma once

#include <QByteArray>

// The commands the simulated Marlin runs: a Marlin 2 build for a laser or spindle with a fan
// output, arcs, probing, coordinate systems and an SD card. Marlin answers the others with
// "echo:Unknown command" and runs nothing.
namespace MarlinCommands {

// Whether the command (without line number and checksum) starts with a G-, M- or T-code the
// simulated Marlin runs.
bool known(const QByteArray& command);

} // namespace MarlinCommands
