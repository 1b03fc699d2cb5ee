#pragma once

#include "JobSettings.h"
#include "MachineProfile.h"
#include "PhotoBurn.h"

#include <QDir>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QStringList>

class WorkProgress;

// One job turned into G-code the way Start and Export do it: the fields checked, the body made
// for the current route into "local.gcode", and the print file assembled from "start.gm", the
// body and "end.gm". Works in the work folder it is given; reads no settings file and shows
// nothing: every failure comes back as a sentence naming the step and the file. Each step takes
// an optional progress token: when it asks to stop, the call returns false with errorText
// untouched, and no file it was writing is left under its final name.
class GcodeJob
{
public:
    enum class Route
    {
        LaserOutline,
        LaserGrey,
        LaserBlackWhite,
        LaserPower,
        Cnc
    };

    // The work files one body is made from and written to, relative names taken in the work
    // folder: the single job's own, or a bed item's (ItemWorkFiles). Without a picture the
    // drawing is the job's own, never traced again.
    struct Files
    {
        QString picture = QStringLiteral("black_white.jpg"); // the prepared picture
        QString drawing = QStringLiteral("black_white.svg"); // its outlines, or the drawing
        QString body = QStringLiteral("local.gcode");
    };

    // What the job takes from the window: its route, size and place, the job's settings and the
    // machine.
    struct Fields
    {
        Route route = Route::LaserOutline;
        QString width; // millimetres, as typed
        JobSettings settings;
        // The machine the job is written for, as MachineConfig::read checked it and resolved for
        // the connected board (else the stored choice, else Marlin). Its kind is the route's.
        MachineProfile machine;
        int sourceWidth = 0; // pixels of the prepared picture's source, for the raster scale
        // The picture as opened, which a raster route prepares again at the burn resolution;
        // empty burns the finished "black_white.jpg" as it is, thresholded.
        QString sourcePicture;
        QPointF offset;    // the placed item's top-left scene position
        unsigned seed = 0; // of the outline order; 0 takes it from the clock
        // Before it is burned the picture or drawing is mirrored left to right when asked, then
        // turned clockwise by quarter turns (0..3), as a bed item's placement says.
        int quarterTurns = 0;
        bool mirrored = false;
        // A bed item's outlines: scaled to the width as given (the single job keeps its whole
        // millimetres), the drawing's own extent placed rather than its paths' bounds.
        bool asBedItem = false;
        Files files;
    };

    static Route routeFor(bool laser, bool grey, bool blackWhite, bool power = false);
    static bool isRaster(Route route)
    {
        return route == Route::LaserGrey || route == Route::LaserBlackWhite || route == Route::LaserPower;
    }

    // The machine of fields with the kind of its route.
    static MachineProfile machineFor(const Fields& fields);

    // How a raster route prepares and burns the picture: the stored choices of fields, the
    // style of the route, the machine and the speeds.
    static PhotoBurnSettings photoSettings(const Fields& fields);

    // How the editor prepares the finished picture for the route: thresholded for the outline,
    // black-and-white and CNC routes, dithered by the stored kind for grey, grey for power.
    static PhotoBurnSettings preparation(const Fields& fields);

    // The picture size shown for a placed file: pictures above 999 pixels are capped to 1000
    // along their longer side; drawings keep their size.
    static QSize cappedPictureSize(QSize size);

    // Empty when the fields can make a job, else the sentence that says which setting cannot
    // (SettingsCheck::missingSpeedText() when a speed is not set).
    static QString check(const Fields& fields);

    // Traces the finished picture "black_white.jpg" into a new "black_white.svg", as the
    // outline and CNC routes do after the editor's Finish. Pictures larger than
    // maxPictureMegapixels are refused.
    static bool traceFinishedPicture(const QDir& work, QString* errorText,
                                     double maxPictureMegapixels = JobSettings().maxPictureMegapixels,
                                     WorkProgress* progress = nullptr);
    // The same from the prepared picture at picture into a new drawing at drawing.
    static bool tracePicture(const QString& picture, const QString& drawing, QString* errorText,
                             double maxPictureMegapixels, WorkProgress* progress = nullptr);

    // Writes the whole print file to outfile (relative names are taken in work), which is
    // replaced only when every step worked. An outfile that is a work file or one of inputs
    // is refused. noticeText, when given, receives what the user should know about a file that
    // was written (lines per mm capped, overscan shortened at the bed's edges); progress, when
    // given, hears the steps and can stop the work.
    static bool make(const QDir& work, const QString& outfile, const Fields& fields, QString* errorText,
                     const QStringList& inputs = QStringList(), QString* noticeText = nullptr,
                     WorkProgress* progress = nullptr);

    // Only the body, into fields.files.body ("local.gcode"), made for the route of fields. On
    // failure there is no body file at all, so a body of an earlier job can never be taken for
    // this one.
    static bool writeBody(const QDir& work, const Fields& fields, QString* errorText,
                          QString* noticeText = nullptr, WorkProgress* progress = nullptr);
};
