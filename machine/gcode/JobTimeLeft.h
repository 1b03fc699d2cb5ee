#pragma once

#include "GcodeEstimate.h"

#include <QString>

// Where a running job stands, for the progress bar and the terminal.
struct JobProgress
{
    qint64 line = 0;    // the file's line last done
    qint64 lines = 0;   // lines in the file
    double elapsed = 0; // seconds since the start, as measured
    double left = 0;    // seconds still to go
    double done = 0;    // share of the job done, 0 to 1, by estimated time
    bool paceCorrected = false;
    QString text; // "line N of M · elapsed 0:12:03 · left 0:41:10"
};

// Turns the estimate of a job and the line it has reached into the time left. At first the
// time left is the estimate's; once the job has run a minute, it is scaled by the measured
// pace (elapsed time against the estimated time of the lines done), which takes in what the
// estimate cannot know: the firmware's planner, the link's round trips, pauses.
class JobTimeLeft
{
public:
    static constexpr double correctAfter = 60; // seconds
    // The pace is trusted within these bounds only; beyond them it is a pause or a stall.
    static constexpr double slowestPace = 10, fastestPace = 0.1;

    explicit JobTimeLeft(const GcodeEstimate& estimate);

    JobProgress at(qint64 line, double elapsedSeconds) const;

    // "H:MM:SS" of whole seconds, for any finite or non-finite input (negative counts as 0).
    static QString clock(double seconds);

private:
    GcodeEstimate estimate; // a copy: the table is small and shared, and no lifetime to watch
};
