#pragma once

#include "GcodeBounds.h"
#include "MachineProfile.h"

#include <QStringList>

// The commands that run the head around a job's burned area so the user sees where it lands:
// the off-command first, then G0 to each corner at the travel speed, starting and ending at the
// first corner (the lowest X and Y). With GRBL in laser mode and a frame power above 0 the
// corners are joined by G1 moves under "M3 S<power>" (a dim dot the eye can follow; GRBL
// switches the beam off during G0), and the off-command closes the frame. Marlin keeps the beam
// on during any move, so with Marlin the beam stays off whatever the power.
struct FrameCommands
{
    double travelFeed = 0;   // mm/min; not positive: the moves carry no F
    QStringList offCommands; // the configured off-command(s), e.g. {"M5", "M107"}; none: M5 and M107
    Firmware firmware = Firmware::Marlin;
    double framePower = 0; // S value of the dot, 0 for none

    // The frame of a machine: its off-commands, its firmware and, for a laser, its dot.
    static FrameCommands forMachine(const MachineProfile& machine, double travelFeed);

    // Empty when there is nothing to frame (no burned area, or numbers that are not finite).
    // A box of no width or height is run as a line there and back; a box of one point is a
    // single move to it, without the dot.
    QStringList build(const GcodeBounds& burned) const;
};
