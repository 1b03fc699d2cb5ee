#pragma once

#include "Dithering.h"
#include "GcodeJob.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The command line of "project new OUT --add FILE [options] [--add FILE [options]] ...": each
// --add starts an item and the options after it belong to that item. QCommandLineParser cannot
// tie an option to the argument before it, so this reads the list itself against a table of
// the options an item takes. Values are read as numbers or names here; their ranges are the
// item's own checks.
class ProjectArguments
{
public:
    struct Item
    {
        QString file;
        std::optional<GcodeJob::Route> route;
        std::optional<double> width, x, y, speed, power, linesPerMm;
        std::optional<int> passes, level, turns;
        std::optional<Dithering::Kind> dither;
        bool mirror = false;
    };

    // Reads the arguments after "project new". False with error() naming the argument and what
    // is wrong with it.
    bool parse(const QStringList& args);

    bool helpAsked() const { return help; }
    QString output() const { return out; }
    const std::vector<Item>& items() const { return list; }
    QString error() const { return problem; }

    // The options an item takes, one line each, for the help.
    static QString optionsHelp();

private:
    bool fail(const QString& text);

    QString out;
    std::vector<Item> list;
    QString problem;
    bool help = false;
};
