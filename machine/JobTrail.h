#pragma once

#include "GSendModel.h"
#include "GcodeInterpreter.h"
#include "ToolTracker.h"

#include <QByteArray>

#include <deque>

// Where a stopped job goes on: the file line, the place to read it again, the job's modal state
// before it and the point the head is brought to (with the tool off) before it is sent.
struct JobContinuation
{
    // True: from a line already sent (fileLine, place). False: from the first line of the job not
    // sent yet, which the session knows.
    bool fromSent = false;
    int fileLine = 0;
    GSendModel::Place place;
    GcodeInterpreter state;
    ToolTracker tool;
    GcodePoint point;
};

// The job's own modal state line by line as the session sends it: every job line goes through the
// G-code interpreter and the tool tracker, and the latest lines are kept with the state before
// each, so that a job stopped in the middle of a move can go on where the machine stood.
class JobTrail
{
public:
    static constexpr int kept = 96;
    // Distance below which the machine's reported position counts as on a move, mm: a status
    // report has three decimals, and GRBL runs an arc as short chords.
    static constexpr double tolerance = 0.02;

    // A new job, read as the machine's settings describe it.
    void reset(const GcodeReadSettings& read, const ToolTracker& tool);
    // The job goes on from a continuation: its state is the trail's, nothing before it is kept.
    void restart(const JobContinuation& from);
    // A job line sent to the machine, read from place.
    void sent(const QByteArray& command, int fileLine, const GSendModel::Place& place);
    // A job line taken into the state without being sent: a start from a later line reads the
    // lines before it this way.
    void skip(const QByteArray& command);

    // The job after every line sent: the head where the last one leaves it.
    JobContinuation afterSent() const;
    // Where the job goes on when the machine stopped at point. The move running then is one of the
    // lines sent of which at most `unacknowledged` were not acknowledged and at most `planned` of
    // the acknowledged moves were still in the machine's planner; the oldest that fits is taken,
    // so a doubtful case burns a stretch twice rather than leave one out.
    JobContinuation at(const GcodePoint& point, int unacknowledged, int planned) const;
    // The same without a position: from the oldest line that may not have run.
    JobContinuation unconfirmed(int unacknowledged, int planned) const;

    GcodePoint position() const { return interpreter.position(); }

private:
    struct Entry
    {
        int fileLine = 0;
        GSendModel::Place place;
        GcodeInterpreter before;
        ToolTracker toolBefore;
        GcodeStep step;
    };

    // The index of the oldest entry the machine may still have been running.
    int windowStart(int unacknowledged, int planned) const;
    JobContinuation from(const Entry& entry, const GcodePoint& point) const;

    GcodeInterpreter interpreter;
    ToolTracker tool;
    std::deque<Entry> entries;
};
