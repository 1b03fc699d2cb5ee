#pragma once

#include <QString>
#include <QVector>

// Where a ruler puts its ticks and numbers: plain arithmetic, so it can be checked without
// painting. Ruler values run from lower at pixel 0 to upper at the ruler's last pixel.
namespace RulerTicks {

// Candidate spacings of numbered ticks, in ruler units, and the subdivision of a numbered
// step at each tick level 0 (numbered) to 4 (finest).
inline const double rulerScales[16] = {1,   2,    5,    10,   25,    50,    100,   250,
                                       500, 1000, 2500, 5000, 10000, 25000, 50000, 100000};
inline const int subdivisions[5] = {1, 5, 10, 50, 100};

struct Tick
{
    int level = 0;
    int pos = 0;    // pixels along the ruler
    int length = 0; // pixels from the ruler's base line
    QString label;  // empty when the tick carries no number
};

struct Ruler
{
    int length = 0;    // the ruler's long side, pixels
    int thickness = 0; // its short side
    double lower = 0;
    double upper = 0;
    double maxSize = 0; // span used only to estimate a label's width
    int fontHeight = 0;
};

// Every tick, finest level first. None when the range is empty or no spacing leaves room
// for the numbers.
QVector<Tick> ticks(const Ruler& ruler);

// A tick value as the ruler writes it: whole thousands from 2000 on as "2k".
QString label(double value);

} // namespace RulerTicks
