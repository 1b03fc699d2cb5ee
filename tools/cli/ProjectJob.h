#pragma once

#include "BedJob.h"
#include "GrowingFile.h"

#include <QString>

#include <thread>

// A project's whole bed as the tool burns it: read with the limits of the stored machine, in
// the bed's job order, with the stored settings of the work folder the tool entered.
namespace ProjectJob {

// True when path names a project (".qwproj") rather than a picture or G-code.
bool isProject(const QString& path);

// The job of the project at path with the stored settings and machine. False with error set
// naming the file, the item and the problem.
bool request(const QString& path, unsigned seed, BedJob::Request* request, QString* error);

// Makes the project's print file at out in the work folder. False with error set.
bool make(const QString& path, const QString& out, unsigned seed, QString* error, QString* notice = nullptr);

// Starts making request into out on a thread of its own (which the caller joins), so a
// session can send what is published while the rest is made. The growing file ends finished
// or failed; cancel() on it stops the making.
GrowingFilePtr stream(const BedJob::Request& request, const QString& out, std::thread* worker);

} // namespace ProjectJob
