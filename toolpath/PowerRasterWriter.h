#pragma once

#include "GreyPlane.h"
#include "MachineProfile.h"

#include <QByteArray>
#include <QString>

class QIODevice;

// What a grey burn with the laser's power is written with: the machine (its firmware, power
// range, off-commands, overscan, scan offset, the Z of the first line and the bed) and the job's
// speeds.
struct PowerRasterSettings
{
    MachineProfile machine;
    double travelFeed = 0; // mm/min
    double burnFeed = 0;   // mm/min

    // Empty when the settings can be burned, else a sentence for the user.
    QString problem() const;
};

// Burns a grey plane with the power of each pixel: S runs linearly from the machine's lowest
// power for the lightest grey to its highest for black, and white is never burned. Rows go
// bottom first with Y growing upward, even rows left to right and odd rows right to left. Each
// line is one pass from overscan before its first burned pixel to overscan beyond its last (kept
// on the bed), with S on every burning move; a run of equal power is one move, and rows and row
// ends without burned pixels are not travelled. GRBL: the body switches the laser on once at
// power 0 (M4, or M3 for a constant-power laser), travels between lines with G0 at S0 and ends
// with the off-command. Marlin: each line is opened with "M3 S0" and closed with the
// off-command(s).
class PowerRasterWriter
{
public:
    explicit PowerRasterWriter(const PowerRasterSettings& settings);

    // The S value of a grey level (0 for white and for levels whose power rounds to 0).
    int power(int grey) const;

    // Writes the body for plane at scale mm per pixel, offset by (originX, originY) mm.
    // Returns false when the device refused a write (the device's errorString says why) or a
    // number is beyond what G-code can carry. notice, when given, receives what the user should
    // know about a body that was written (overscan shortened).
    bool write(const GreyPlane& plane, double scale, double originX, double originY, QIODevice* out,
               QString* notice = nullptr) const;

private:
    PowerRasterSettings settings;
};
