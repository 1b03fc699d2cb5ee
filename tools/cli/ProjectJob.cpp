/*
 * Turns a project file into a BedJob request using the machine and job settings of the current
 * directory, so the work folder must be entered before any call. request is the shared first step.
 * make then writes the whole print file at once, while stream writes it on a worker thread into a
 * GrowingFile that the caller can read as it grows.
 */
#include "ProjectJob.h"

#include "BedDocument.h"
#include "MachineConfig.h"

#include <QDir>
#include <QFileInfo>

namespace ProjectJob {

bool isProject(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("qwproj"), Qt::CaseInsensitive) == 0;
}

// error is cleared first because an empty error after MachineConfig::read is what counts as
// success. The result of BedJob::check is prefixed with the project's path.
bool request(const QString& path, unsigned seed, BedJob::Request* request, QString* error)
{
    const QDir work = QDir::current();
    error->clear();
    request->machine = MachineConfig::read(work, error);
    if (!error->isEmpty())
        return false;
    request->settings = JobSettings::fromConfig(work);
    BedDocument bed;
    BedLimits limits;
    limits.bed = QSizeF(request->machine.bedWidth, request->machine.bedHeight);
    limits.maxPictureMegapixels = request->settings.maxPictureMegapixels;
    bed.setLimits(limits);
    if (!bed.openProject(path, error))
        return false;
    request->bed = bed.layout();
    request->order = bed.jobOrder();
    request->seed = seed;
    *error = BedJob::check(*request);
    if (!error->isEmpty())
        *error = QStringLiteral("%1: %2").arg(path, *error);
    return error->isEmpty();
}

bool make(const QString& path, const QString& out, unsigned seed, QString* error, QString* notice)
{
    BedJob::Request job;
    return request(path, seed, &job, error) && BedJob::make(QDir::current(), job, out, error, notice);
}

// The thread captures work, request and the shared pointer by value, so the caller's request may
// go away. The GrowingFile lives until both the thread and the caller have let go of it.
GrowingFilePtr stream(const BedJob::Request& request, const QString& out, std::thread* worker)
{
    auto growing = std::make_shared<GrowingFile>(QDir::current().filePath(out));
    const QDir work = QDir::current();
    *worker = std::thread([work, request, growing] { BedJob::stream(work, request, growing); });
    return growing;
}

} // namespace ProjectJob
