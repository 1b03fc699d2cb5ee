#pragma once

#include "GcodeJob.h"

#include <QDir>
#include <QImage>
#include <QString>
#include <QStringList>

class WorkProgress;

// A whole job from a picture, as the window makes it after the editor's Finish and Start: the
// picture prepared for the route and saved as the job's "black_white.jpg", traced into
// "black_white.svg" for the outline and CNC routes, then the print file. The command-line tool's
// `job` and the host use it; the window runs the same steps from its editor.
namespace PictureJob {

// picture: the decoded picture at sourcePath (within the megapixel limit), let go of once it
// is prepared. The fields' route,
// width, placement and settings are used as given; their source width and source picture are set
// here. The steps report to progress and stop when it asks; false then leaves errorText empty.
// The first steps of make: the picture prepared for the route of fields into the job's picture
// (fields->files.picture), traced into its drawing (fields->files.drawing) for the outline and CNC
// routes; the fields' source width and source picture are set for the body.
bool prepare(const QDir& work, const QString& sourcePath, QImage picture, GcodeJob::Fields* fields,
             QString* errorText, WorkProgress* progress = nullptr);

bool make(const QDir& work, const QString& sourcePath, QImage picture, const QString& outfile,
          GcodeJob::Fields fields, QString* errorText, const QStringList& inputs = QStringList(),
          QString* noticeText = nullptr, WorkProgress* progress = nullptr);

} // namespace PictureJob
