#pragma once

#include <QString>

// How far raster lines run on beyond their burned part, kept on the bed: a lead-in or lead-out
// that would leave X 0 to the bed's width stops at the edge instead (never short of the burned
// part itself), and the largest shortening is kept to tell the user.
class OverscanLimits
{
public:
    // overscan in mm (not a number or negative counts as 0); the bed spans X 0 to bedWidth.
    OverscanLimits(double overscan, double bedWidth);

    double overscan() const { return runOn; }

    // Where a line whose burning starts at x, running in direction (+1 or -1), starts moving.
    double leadIn(double x, double direction) { return limited(x, x - direction * runOn); }
    // Where a line whose burning ends at x, running in direction, stops.
    double leadOut(double x, double direction) { return limited(x, x + direction * runOn); }

    // The largest amount a lead-in or lead-out was shortened by, mm.
    double largestCut() const { return cut; }
    // A sentence for the user when a run-on was shortened, else empty.
    QString notice() const;

private:
    double limited(double burnEdge, double wanted);

    double runOn = 0;
    double width = 0;
    double cut = 0;
};
