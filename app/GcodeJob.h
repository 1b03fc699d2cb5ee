#pragma once

#include <QPointF>
#include <QSize>
#include <QString>
#include <QStringList>

// One job turned into G-code the way Start and Export do it: the fields checked, the offsets
// stored, the body made for the current route into "local.gcode", and the print file
// assembled from "start.gm", the body and "end.gm". Works in the working directory. Nothing
// here shows a message: every step that fails says so in a sentence naming the file.
class GcodeJob
{
public:
    enum class Route
    {
        LaserOutline,
        LaserGrey,
        LaserBlackWhite,
        Cnc
    };

    // What the job takes from the main window's fields, as typed.
    struct Fields
    {
        Route route = Route::LaserOutline;
        QString width;       // millimetres
        QString burnSpeed;   // mm/s
        QString travelSpeed; // mm/s
        QString laserOn;
        QString laserOff;
        QString cncOn;
        QString cncOff;
        QString feedZ;
        QString travelZ;
        int sourceWidth = 0; // pixels of the prepared picture's source, for the raster scale
        QPointF offset;      // the placed item's top-left scene position
    };

    static Route routeFor(bool laser, bool grey, bool blackWhite);
    static bool isRaster(Route route) { return route == Route::LaserGrey || route == Route::LaserBlackWhite; }

    // The picture size shown for a placed file: pictures above 999 pixels are capped to 1000
    // along their longer side; drawings keep their size.
    static QSize cappedPictureSize(QSize size);

    // Empty when the fields can make a job, else the sentence that says which one cannot
    // (SettingsCheck::missingSpeedText() when a speed is not set).
    static QString check(const Fields& fields);

    // Traces the finished picture "./black_white.jpg" into a new "black_white.svg", as the
    // outline and CNC routes do after the editor's Finish.
    static bool traceFinishedPicture(QString* errorText);

    // Only the body, into "local.gcode", made for the route of fields. On failure there is
    // no "local.gcode" at all, so a body of an earlier job can never be taken for this one.
    static bool writeBody(const Fields& fields, QString* errorText);

    // Writes the whole print file to outfile, which is replaced only when every step worked.
    // An outfile that is a work file or one of inputs is refused.
    static bool make(const QString& outfile, const Fields& fields, QString* errorText,
                     const QStringList& inputs = QStringList());
};
