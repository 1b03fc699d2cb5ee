#pragma once

#include <QSize>
#include <QString>

// How many pixels a picture is burned with: the job's width in mm times the lines per mm
// across, and the same down, so the line spacing suits the beam whatever the photo's size.
struct BurnResolution
{
    static constexpr double defaultLinesPerMm = 10;
    static constexpr double maxLinesPerMm = 100;
    // Beyond this many pixels on a side (6 m at 10 lines/mm) a width is taken for a typing slip.
    static constexpr int maxSide = 60000;

    QSize size;            // empty when error is set
    double linesPerMm = 0; // as used, after the cap
    QString notice;        // set when lines per mm was capped; the job goes on
    QString error;         // set when nothing can be burned; the user must change something

    bool ok() const { return error.isEmpty(); }
    // mm per pixel, across and down.
    double scale(double widthMm) const { return size.width() > 0 ? widthMm / size.width() : 0.0; }

    // The burn size of a picture of pictureSize pixels, widthMm wide, at linesPerMm.
    static BurnResolution forJob(QSize pictureSize, double widthMm, double linesPerMm);
};
