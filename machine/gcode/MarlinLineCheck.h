#pragma once

#include <QString>

// Marlin's reading of one command: a line holds one G, M or T command (after the line number the
// sender adds) and its parameters, numbers without exponent. The codes taken are those some
// Marlin 2 build runs, every optional feature counted in: Marlin answers "Unknown command" to
// the others and runs nothing, so only those are refused.
namespace MarlinLineCheck {

// Why Marlin refuses the command, in a sentence; empty when it takes it. The command is as the
// sender sends it (comments removed).
QString check(const char* begin, const char* end);

} // namespace MarlinLineCheck
