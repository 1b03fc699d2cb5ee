#pragma once

#include <QStringList>

// The lines of one jog: relative for the move, then absolute again, so that a job resumed or
// started after it stays in place. The window's arrows and the host's jog send the same lines.
namespace JogCommands {

// The feed of a jog, mm/min.
constexpr double feed = 2000;

// A move by dx, dy mm (either may be 0, not both).
QStringList by(double dx, double dy);

} // namespace JogCommands
