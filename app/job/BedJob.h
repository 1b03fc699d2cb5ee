#pragma once

#include "BedLayout.h"
#include "GrowingFile.h"
#include "JobSettings.h"
#include "MachineProfile.h"

#include <QDir>
#include <QList>
#include <QString>

class WorkProgress;

// The job of a whole bed: every item of the order burned with its own route, speed, power,
// passes, preparation and placement, one after the other, as one print file with the header
// block ("start.gm"), the bodies and the footer block ("end.gm"). Between two items the tool
// is off and the head travels at the travel speed. Each item's work files are its own
// (ItemWorkFiles); nothing here reads a settings file or shows anything.
class BedJob
{
public:
    struct Request
    {
        BedLayout bed;         // a copy of the bed, so the window may go on editing it meanwhile
        QList<int> order;      // the ids to burn, in this order (BedDocument::jobOrder)
        JobSettings settings;  // the global speeds and photo choices, each item's defaults
        MachineProfile machine; // resolved for the firmware the file is written for
        unsigned seed = 0;     // of the outline order; 0 takes it from the clock
    };

    // Empty when request can make a job, else the sentence naming the item and the problem
    // (an empty order, an unknown id, a setting that cannot be burned).
    static QString check(const Request& request);

    // Writes the whole print file to outfile (relative names taken in work), replacing it only
    // once every item was made. noticeText gathers what the user should know, each notice
    // naming its item; progress hears the items' steps and can stop the work (false, errorText
    // untouched).
    static bool make(const QDir& work, const Request& request, const QString& outfile, QString* errorText,
                     QString* noticeText = nullptr, WorkProgress* progress = nullptr);

    // The same written for streaming while it is made: the file of growing is written in place,
    // whole lines at a time, and published after each block, so a session can send the first
    // commands while later items are still being made. Ends the growing file with finish() or
    // fail(error naming the item); stops, failing it, when growing->cancelled() or progress asks.
    static bool stream(const QDir& work, const Request& request, const GrowingFilePtr& growing,
                       QString* noticeText = nullptr, WorkProgress* progress = nullptr);
};
