#pragma once

#include "GcodeScan.h"

#include <QString>

// The last guard before Start for files from elsewhere: finds the first line that no sound
// job contains (the program's generators never write one).
class GcodeSanity : public GcodeStepSink
{
public:
    enum class Problem
    {
        None,
        BadNumber,       // not finite, or far beyond any machine
        AbsurdNumber,    // a coordinate, arc or feed beyond +-100,000 mm
        ZeroFeed,        // F of 0 or below
        MissingFeed,     // a cutting move before any feed rate
        RapidWithToolOn, // G0 with the beam or spindle on
        ToolOnAtEnd      // switched on and never off again
    };

    struct Finding
    {
        Problem problem = Problem::None;
        qint64 line = 0; // the first line at fault; for ToolOnAtEnd the line that switched it on
        bool ok() const { return problem == Problem::None; }
        // "Line 12: a rapid move (G0) with the tool on." Empty when ok().
        QString text() const;
    };

    static Finding ofFile(const QString& path, const GcodeReadSettings& settings, QString* error);
    static Finding ofText(const QByteArray& gcode, const GcodeReadSettings& settings);

    void step(qint64 line, const GcodeStep& step) override;
    void finish(qint64 lines) override;

    Finding finding() const { return first; }

private:
    void report(Problem problem, qint64 line);

    Finding first;
    bool toolOn = false;
    qint64 switchedOn = 0;
};
