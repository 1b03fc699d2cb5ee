#pragma once

#include "Firmware.h"
#include "MachineProfile.h"

#include <QString>
#include <QMetaType>
#include <QStringList>

// The machine link's settings as values; the window and the command-line tool read them from
// Config.ini, the session never does.
struct LinkSettings
{
    // The machine: its firmware choice (Unknown: found from the greeting), its off-commands and
    // how a job ends. The session resolves it for the board that answered.
    MachineProfile machine;
    bool marlinChecksums = true;
    int grblRxBuffer = 128;                 // bytes; 1 streams one command at a time
    double replyTimeoutS = 30;              // seconds without an acknowledgement before the job stops
    int resendHistory = 1000;               // numbered lines kept for resend requests
    int handshakeMs = 2000;                 // silence after opening before "M115" is asked
    int statusIntervalMs = 200;             // GRBL "?" polls
    int maxResends = 10;                    // the same line refused this often stops the job
    int holdWaitMs = 3000;                  // GRBL: a stop waits this long for the hold to complete
    int holdStatusMs = 10;                  // GRBL: "?" polls while a hold completes
    int stopWaitMs = 5000;                  // a stop waits this long for the greeting and the off-command
    int plannerBlocks = 16;                 // moves a board plans ahead of the one it runs

    // A timeout in seconds that a timer can hold: finite, positive, at most a day.
    static bool validTimeout(double seconds) { return seconds > 0 && seconds <= 86400; }
};

Q_DECLARE_METATYPE(LinkSettings)
