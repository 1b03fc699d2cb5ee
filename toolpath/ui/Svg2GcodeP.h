#pragma once

#include <QString>
#include <QWidget>

// The Qt front of the SVG path emitter. Its setters write the emitter's process-wide
// settings, so a converter created later starts with what an earlier one set.
class Svg2GcodeP : public QWidget
{
    Q_OBJECT

public:
    explicit Svg2GcodeP(QWidget* parent = nullptr);

public slots:
    void SvgToGcode(QString inputfile, QString outfile);
    void SetLaser(QString p);
    // The switch-off command of both machine kinds and the spindle's switch-on command, each
    // without its line end; empty takes the firmware's default (see MachineProfile).
    void SetToolOff(QString command);
    void SetSpindleOn(QString command);
    void SetgGcodeWidth(int w);
    void SetPrintMode(int mode);
    void SetTravelSpeed(int travel_speed);
    void SetFeedSpeed(int feed_speed);
    void SetPrintZValue(float z);
    void SetTravelZValue(float z);
};
