#pragma once

#include "GcodeInterpreter.h"
#include "MachineProfile.h"

#include <QCommandLineParser>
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
int estimate(const QStringList& args);
int preview(const QStringList& args);
int frame(const QStringList& args);
int project(const QStringList& args);
int serve(const QStringList& args);

// Parses args; on --help prints the help and sets exitCode 0, on a usage error says so and
// sets exitCode 2. Returns true when the subcommand should run.
bool parse(QCommandLineParser& parser, const QStringList& args, int positionals, int* exitCode);
// A number option; a value that is not a finite number is a usage error.
bool number(const QCommandLineParser& parser, const QString& name, double* value, int* exitCode);

// The machine of the settings in the work folder, the one-run overrides applied. A setting that
// cannot be used is refused with the sentence naming it: false, with exitCode set.
bool storedMachine(MachineProfile* machine, int* exitCode);

} // namespace Commands
