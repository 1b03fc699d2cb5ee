#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// What every subcommand shares: a private temporary work folder holding a copy of the
// program's settings (with the one-run overrides applied), messages on standard error, and
// the exit codes.
class CliContext
{
public:
    enum Exit
    {
        Success = 0,
        Failure = 1,
        Usage = 2
    };

    // The options that override a stored machine setting for one run.
    static void addSettingOverrides(QCommandLineParser& parser);

    // Copies the program's settings files into a temporary folder, applies the overrides
    // found in parser (and the machine options a subcommand has: --overscan, --scan-offset,
    // --power-min, --power-max, --firmware, --frame-power), and makes that folder the working
    // directory. Returns false (after saying why) when no temporary folder can be made.
    bool enterWorkFolder(const QCommandLineParser& parser);

    // An absolute form of a path given on the command line, taken before the working
    // directory changes.
    static QString absolute(const QString& path);

    // One line on standard error naming the file or port and the reason; returns Failure.
    static int fail(const QString& what, const QString& reason);
    // One line on standard error with a sentence that names its file itself; returns code.
    static int refuse(const QString& sentence, Exit code);
    static void note(const QString& text);
    static bool interactive();

    // The folder the program keeps its settings in.
    static QString programFolder();

private:
    QTemporaryDir folder;
};
