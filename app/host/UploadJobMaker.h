#pragma once

#include "Firmware.h"
#include "MachineProfile.h"
#include "GcodePlanner.h"
#include "GcodeScan.h"
#include "UploadStore.h"

#include <QSizeF>
#include <QString>

#include <optional>

class WorkProgress;

// Makes the print file of a job from an uploaded file with the program's own job pipeline:
// a picture is prepared, traced or rastered and framed by the stored header and footer as the
// window's Start does it (GcodeJob, PictureJob), a drawing is turned into outlines or cuts the
// same way, and G-code is taken as it is. The settings are the program's own (Config.ini,
// Slice.ini, start.gm and end.gm of its work folder); the work files go into a folder of the
// host's. This is the one place that knows how a job is made: the rest of the host hands it an
// upload and a placement and gets a print file.
class UploadJobMaker
{
public:
    enum class Route
    {
        Outline,
        Grey,
        BlackWhite,
        Power,
        Cnc,
        AsUploaded // G-code, sent as it is
    };

    // What the client asks for, as plain values; everything left empty takes the stored setting.
    struct Request
    {
        UploadedFile upload;
        Route route = Route::Outline;
        double width = 0;         // mm
        double x = 0;             // the work's left edge on the bed, mm
        double y = 0;             // its lowest point, mm
        std::optional<int> level; // threshold 0 to 255
        QString dither;           // a dithering kind's key
        std::optional<double> linesPerMm;
        Firmware board = Firmware::Unknown; // the machine connected now, for the power style
        unsigned seed = 0;                  // of the outline order; 0 takes it from the clock
    };

    // How a made file is read back for its preview, estimate and frame.
    struct Reading
    {
        GcodeReadSettings read;
        GcodePlanner::Settings planner;
        QSizeF bed;                // mm
        double travelFeed = 0;     // mm/min
        MachineProfile machine;    // resolved for the board: the firmware every line must suit
    };

    UploadJobMaker(const QString& programFolder, const QString& makeFolder);

    static bool parseRoute(const QString& text, Route* route);
    static QString routeName(Route route);

    // Empty when the request can be made, else the sentence that says why not: a route that
    // does not suit the upload or the machine kind, a placement or setting the job cannot take.
    QString refusal(const Request& request) const;

    // Writes the print file to outfile; runs on any thread. False with a sentence naming the
    // upload, or with the sentence empty when progress asked to stop.
    bool make(const Request& request, const QString& outfile, WorkProgress* progress, QString* errorText,
              QString* noticeText) const;

    // For the board connected now (Unknown: the stored choice, else Marlin).
    Reading reading(Firmware board) const;

private:
    QString programFolder;
    QString makeFolder;
};
