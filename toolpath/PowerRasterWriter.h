#pragma once

#include "Firmware.h"
#include "GreyPlane.h"

#include <QByteArray>
#include <QString>

class QIODevice;

// The machine words and limits of a grey burn with the laser's power.
struct PowerRasterSettings
{
    Firmware firmware = Firmware::Marlin;
    int powerMin = 0;        // S of the lightest grey that is burned
    int powerMax = 255;      // S of black
    QByteArray laserOffLine; // the configured off-command, with its line end
    double feedZ = 0;        // Z of the first line
    qint64 travelFeed = 0;   // mm/min
    qint64 burnFeed = 0;     // mm/min
    double overscan = 0;     // mm run on with the beam dark before and after each line
    double scanOffset = 0;   // mm added to every X of the right-to-left lines

    // The highest power a firmware takes by default: GRBL counts to 1000, Marlin to 255.
    static int defaultPowerMax(Firmware firmware) { return firmware == Firmware::Grbl ? 1000 : 255; }

    // Empty when the settings can be burned, else a sentence for the user.
    QString problem() const;
};

// Burns a grey plane with the power of each pixel: S runs linearly from powerMin for the
// lightest grey to powerMax for black, and white is never burned. Rows go bottom first with
// Y growing upward, even rows left to right and odd rows right to left. Each line is one
// pass from overscan before its first burned pixel to overscan beyond its last, opened with
// the firmware's tool-on command at power 0 ("M4" for GRBL, whose dynamic power follows the
// actual speed, "M3" for Marlin) and closed with the configured off-command (and "M107"
// when that differs). S is written only where the power changes, so a run of equal power is
// one move. Rows and row ends without burned pixels are not travelled.
class PowerRasterWriter
{
public:
    explicit PowerRasterWriter(const PowerRasterSettings& settings);

    // The S value of a grey level (0 for white and for levels whose power rounds to 0).
    int power(int grey) const;

    // Writes the body for plane at scale mm per pixel, offset by (originX, originY) mm.
    // Returns false when the device refused a write; the device's errorString says why.
    bool write(const GreyPlane& plane, double scale, double originX, double originY, QIODevice* out) const;

private:
    PowerRasterSettings settings;
};
