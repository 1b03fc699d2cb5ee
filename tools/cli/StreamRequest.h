#pragma once

#include "GrowingFile.h"
#include "LinkSettings.h"

#include <QString>

// What `stream` needs once its arguments are read, whatever the print file comes from: the
// port, the session's settings (the one-run overrides applied), the wait for the greeting and
// the log of every command and reply (empty: none; emptied when the run begins).
struct StreamRequest
{
    QString device;
    LinkSettings settings;
    double readySeconds = 10;
    QString logPath;
};

namespace Commands {

// The core of `stream` for a print file that a producer is still writing (on a thread of its
// own): its lines go to the machine as they are published, each checked by the session before
// it is sent, since the file cannot be checked whole first. The same exits, log and safe stops as
// for a finished file; the growing file is cancelled however the run ends, so the producer stops.
int streamGrowing(const GrowingFilePtr& growing, const StreamRequest& request);

} // namespace Commands
