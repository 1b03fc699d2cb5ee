#pragma once

// A point of the machine in millimetres, Y up.
struct GcodePoint
{
    double x = 0, y = 0, z = 0;
};

inline bool operator==(const GcodePoint& a, const GcodePoint& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

inline bool operator!=(const GcodePoint& a, const GcodePoint& b)
{
    return !(a == b);
}

// What one line of G-code does to the machine, as GcodeInterpreter reads it. Every number in
// it is finite: a line that would bring an infinity or a NaN is skipped instead.
struct GcodeStep
{
    // Why a line was not carried out.
    enum class Skip
    {
        None,
        UnknownCommand, // a command or word this reader does not know
        Malformed,      // a letter without a number, stray characters, an over-long line
        BadNumber,      // not finite, or too large to mean anything on a machine
        BadFeed,        // F of 0 or below
        NoFeed,         // a cutting move before any feed rate was given
        BadArc          // an arc without a centre, or with a radius that cannot reach its end
    };

    enum class Motion
    {
        None,
        Rapid,  // G0
        Linear, // G1
        ArcCw,  // G2
        ArcCcw  // G3
    };

    Motion motion = Motion::None; // None when the line moves nothing
    GcodePoint from, to;
    double centreX = 0, centreY = 0; // arcs only
    double radius = 0;               // arcs only
    double sweep = 0;                // arcs only: signed angle in radians, positive anticlockwise
    double feed = 0;                 // mm/min; 0 for a rapid move while no feed is known
    bool toolOn = false;             // the beam or spindle is on during the move
    bool dwells = false;             // G4 on this line
    double dwellP = 0, dwellS = 0;   // its P (ms on Marlin, s on GRBL) and S (s) words as written
    int spindle = 0;                 // 3, 4 or 5: the line's M3, M4 or M5
    bool powerChanged = false;       // an S word that changes the spindle's or laser's power
    bool homes = false;              // G28 or $H
    Skip skip = Skip::None;
    bool absurd = false; // a number beyond +-100,000 mm (or mm/min), kept but worth a warning

    bool moves() const { return motion != Motion::None; }
    bool isArc() const { return motion == Motion::ArcCw || motion == Motion::ArcCcw; }
    bool isRapid() const { return motion == Motion::Rapid; }
    // A move with the tool on burns, whatever its kind: some firmwares keep the beam on
    // during G0, so a rapid move with the tool on is counted as burning.
    bool burns() const { return moves() && toolOn; }
};
