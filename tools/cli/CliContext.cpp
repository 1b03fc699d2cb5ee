/*
 * Serves every subcommand: it declares the setting-override options, builds a temporary working
 * folder holding copies of the program's settings files, and writes the overrides that were given
 * into that copy. Messages and errors go to standard error. enterWorkFolder changes the current
 * directory, so command-line paths must be made absolute with absolute() before it is called.
 */
#include "CliContext.h"

#include "IniSettings.h"
#include "WorkFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace {

// One override option: its name on the command line, the value name shown in help, the config key
// it writes and its help text.
struct Override
{
    const char* option;
    const char* valueName;
    const char* key;
    const char* description;
};

const Override overrides[] = {
    {"laser-on", "TEXT", "laser_on", "Command that switches the laser on."},
    {"laser-off", "TEXT", "laser_off", "Command that switches the laser off."},
    {"travel-speed", "MM_S", "travel_speed", "Travel speed, mm/s."},
    {"burn-speed", "MM_S", "crue_speed", "Burning or cutting speed, mm/s."},
    {"print-z", "MM", "cnc_feed_z", "Z height while cutting."},
    {"travel-z", "MM", "cnc_travel_z", "Z height while travelling."},
};

// Options of some subcommands that stand for a machine setting for one run; each subcommand
// declares and checks its own, and the machine profile then reads them with the stored settings.
const struct
{
    const char* option;
    const char* key;
} machineOptions[] = {
    {"overscan", "overscan"},   {"scan-offset", "scan_offset"}, {"power-min", "power_min"},
    {"power-max", "power_max"}, {"firmware", "firmware"},       {"frame-power", "frame_power"},
};

} // namespace

void CliContext::addSettingOverrides(QCommandLineParser& parser)
{
    // Every override takes a value, and its help text gets the same note that the override lasts
    // for one run only.
    for (const Override& o : overrides)
        parser.addOption(QCommandLineOption(QString::fromLatin1(o.option),
                                            QString::fromLatin1(o.description) +
                                                QStringLiteral(" Overrides the stored setting for this run."),
                                            QString::fromLatin1(o.valueName)));
}

QString CliContext::programFolder()
{
    return WorkFolder::location();
}

bool CliContext::enterWorkFolder(const QCommandLineParser& parser)
{
    // If the QTemporaryDir could not be created, the run ends as a failure naming the temporary
    // folder.
    if (!folder.isValid()) {
        fail(QStringLiteral("temporary folder"), folder.errorString());
        return false;
    }
    const QDir program(programFolder());
    // A file missing from the program folder is simply not copied.
    for (const char* name : {"Config.ini", "Slice.ini", "start.gm", "end.gm"})
        QFile::copy(program.filePath(QString::fromLatin1(name)),
                    QDir(folder.path()).filePath(QString::fromLatin1(name)));
    QDir::setCurrent(folder.path());
    auto apply = [&parser](const char* name, const char* key) {
        const QString option = QString::fromLatin1(name);
        // optionNames lists only options found on the command line, so an option this subcommand
        // never declared is skipped before isSet could warn about an unknown name.
        if (parser.optionNames().contains(option) && parser.isSet(option))
            IniSettings::setConfig(QString::fromLatin1(key), parser.value(option));
    };
    for (const Override& o : overrides)
        apply(o.option, o.key);
    for (const auto& o : machineOptions)
        apply(o.option, o.key);
    return true;
}

QString CliContext::absolute(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

// Prints the tool's prefix, then "what: reason"; the returned Failure is 1.
int CliContext::fail(const QString& what, const QString& reason)
{
    std::fprintf(stderr, "quorvexworkshop-cli: %s: %s\n", qPrintable(what), qPrintable(reason));
    return Failure;
}

int CliContext::refuse(const QString& sentence, Exit code)
{
    std::fprintf(stderr, "quorvexworkshop-cli: %s\n", qPrintable(sentence));
    return code;
}

void CliContext::note(const QString& text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

bool CliContext::interactive()
{
    // True only when standard error is a terminal; callers print progress notes only in that case.
    return ::isatty(STDERR_FILENO) == 1;
}
