#pragma once

#include <QStringList>

// The subcommands of quorvexworkshop-cli. Each takes its own arguments (the subcommand's
// name first) and returns the exit code: 0 success, 1 failure, 2 usage error.
namespace Commands {

int threshold(const QStringList& args);
int dither(const QStringList& args);
int trace(const QStringList& args);
int raster(const QStringList& args);
int svg2gcode(const QStringList& args);
int job(const QStringList& args);
int stream(const QStringList& args);
int ports(const QStringList& args);

} // namespace Commands
