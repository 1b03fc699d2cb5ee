#pragma once

#include "FirmwareCheck.h"
#include "GcodeSanity.h"
#include "GcodeScan.h"
#include "MachineProfile.h"

#include <QByteArray>
#include <QString>

// The checks a whole file passes before Start (FirmwareCheck, GcodeSanity), made one line at a
// time on a file that is still being written: each line is checked when it is about to go out,
// with the modal state of the lines before it. The lines must come in order, each once, from the
// file's first.
class LineByLineCheck
{
public:
    explicit LineByLineCheck(const MachineProfile& machine);

    // The next line of the file, without its line end. Empty when it may be sent, else the
    // finding: "Line 12: GRBL does not take M107 (error:20)." Once a line is refused, every
    // later one is too.
    QString check(const QByteArray& line);
    qint64 lines() const { return scan.lines(); }

private:
    GcodeSanity sanity;
    FirmwareCheck firmware;
    GcodeScan scan;
};
