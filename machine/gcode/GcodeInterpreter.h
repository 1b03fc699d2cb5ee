#pragma once

#include "GcodeStep.h"
#include "MachineProfile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// How a G-code file is to be read: the machine's own tool commands besides the standard ones.
struct GcodeReadSettings
{
    // Lines (as the settings hold them, e.g. "M3 S255") that switch the tool on or off; compared
    // without blanks and case. The standard M3/M4/M5/M106/M107 are always understood.
    QStringList toolOnCommands;
    QStringList toolOffCommands;
    // Feed of G0 moves in mm/min; 0 lets them use the modal F as Marlin does.
    double rapidFeed = 0;

    // The tool commands of a machine, of both its kinds: a file may have been made for either.
    static GcodeReadSettings of(const MachineProfile& machine);
};

// The modal state of a G-code machine, advanced one line at a time. Understands G0-G4 (arcs by
// I/J or R in the XY plane), G20/G21, G90/G91, G28, G92, F, S, the laser and spindle switches
// and dwells (G4, its P and S as written: P is milliseconds on Marlin, seconds on GRBL); line
// numbers, checksums and comments are ignored. A line with any fault is skipped as a whole, so
// that the state never takes in a bad number.
class GcodeInterpreter
{
public:
    explicit GcodeInterpreter(const GcodeReadSettings& settings = GcodeReadSettings());

    // Reads one line, given without its line end.
    GcodeStep read(const char* begin, const char* end);
    GcodeStep read(const QByteArray& line) { return read(line.constData(), line.constData() + line.size()); }

    GcodePoint position() const { return at; }
    // The modal state the next line is read in: what a job started or resumed in the middle
    // must set again before its next line.
    bool inches() const { return scale != 1; }
    bool relativeMoves() const { return relative; }
    double feedRate() const { return feed; } // mm/min, 0 until an F is read
    GcodeStep::Motion motionMode() const { return motion; }
    bool toolOn() const
    {
        return fanOn || customOn || (spindleOn && (!spindlePowerSet || spindlePower != 0));
    }

    // Numbers beyond this are refused: a coordinate of a thousand kilometres means nothing.
    static constexpr double largestNumber = 1e9;
    // Numbers beyond this are taken but flagged as absurd.
    static constexpr double plausibleLimit = 100000;

private:
    bool isConfigured(const char* begin, const char* end, const QVector<QByteArray>& commands) const;

    QVector<QByteArray> onCommands, offCommands; // upper case, no blanks
    // The first letters of those commands; lines starting otherwise are not compared, and a
    // line with a blank first is compared in full.
    bool configuredLead[256] = {};
    double rapidFeed = 0;

    GcodePoint at;
    GcodeStep::Motion motion = GcodeStep::Motion::Rapid;
    double feed = 0;  // mm/min, 0 until an F is read
    double scale = 1; // 25.4 in inch mode
    bool relative = false;
    bool spindleOn = false;
    bool spindlePowerSet = false;
    double spindlePower = 0;
    bool fanOn = false;
    bool customOn = false;
};
