/*
 * Turns an upload request into a print file. The host first asks refusal, which checks the route
 * against the file kind and the stored machine, then runs the job's own check. make then either
 * copies G-code as it was uploaded, or builds a one-item bed from the upload and runs the bed job
 * in the make folder. fieldsFor merges the stored settings with the request's overrides and serves
 * both paths, and the routes table maps host routes to pipeline routes in both directions.
 */
#include "UploadJobMaker.h"

#include "AtomicOutput.h"
#include "BedDocument.h"
#include "BedJob.h"
#include "Dithering.h"
#include "GcodeJob.h"
#include "MachineConfig.h"
#include "RouteName.h"
#include "SettingsCheck.h"
#include "WorkProgress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cmath>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("UploadJobMaker", text);
}

// The host's routes and the job's; the names are the projects' and the tool's (RouteName), and
// "gcode" for a file sent as it is.
struct RouteOf
{
    UploadJobMaker::Route route;
    GcodeJob::Route pipeline;
};

// AsUploaded has no row, so routeName falls back to asUploaded for it and fieldsFor leaves the
// job's default route.
const RouteOf routes[] = {
    {UploadJobMaker::Route::Outline, GcodeJob::Route::LaserOutline},
    {UploadJobMaker::Route::Grey, GcodeJob::Route::LaserGrey},
    {UploadJobMaker::Route::BlackWhite, GcodeJob::Route::LaserBlackWhite},
    {UploadJobMaker::Route::Power, GcodeJob::Route::LaserPower},
    {UploadJobMaker::Route::Cnc, GcodeJob::Route::Cnc},
};

const QLatin1String asUploaded("gcode");

// The job's fields from the stored settings; a stored machine setting that cannot be used leaves
// problem naming it.
GcodeJob::Fields fieldsFor(const UploadJobMaker::Request& request, const QDir& program, QString* problem)
{
    GcodeJob::Fields fields;
    for (const RouteOf& r : routes)
        if (r.route == request.route)
            fields.route = r.pipeline;
    // 17 significant digits let the text read back as the same double; the default precision would
    // round 123.4567891 to 123.457.
    fields.width = QString::number(request.width, 'g', 17);
    fields.offset = QPointF(request.x, request.y);
    fields.settings = JobSettings::fromConfig(program);
    PhotoSettings& photo = fields.settings.photo;
    // Only the fields the client sent override the stored picture settings.
    if (request.level)
        photo.threshold = *request.level;
    if (!request.dither.isEmpty())
        photo.dither = request.dither;
    if (request.linesPerMm)
        photo.linesPerMm = *request.linesPerMm;
    // An unusable stored setting fills problem; the profile is then resolved for the connected
    // board.
    fields.machine = MachineConfig::read(program, problem).resolved(request.board);
    fields.seed = request.seed;
    return fields;
}

// The program's header and footer, as they are now, for the job being made.
void copyBlocks(const QDir& program, const QDir& make)
{
    for (const char* name : {"start.gm", "end.gm"}) {
        const QString block = QString::fromLatin1(name);
        // QFile::copy does not overwrite an existing file, so the old copy is removed first, and
        // each job gets the blocks as they are stored now.
        QFile::remove(make.filePath(block));
        QFile::copy(program.filePath(block), make.filePath(block));
    }
}

} // namespace

UploadJobMaker::UploadJobMaker(const QString& programFolder, const QString& makeFolder)
    : programFolder(programFolder), makeFolder(makeFolder)
{
    // Starts from an empty work folder, so no file from an earlier run can feed a job.
    QDir(makeFolder).removeRecursively();
    QDir().mkpath(makeFolder);
}

bool UploadJobMaker::parseRoute(const QString& text, Route* route)
{
    // gcode is the host's own key; every other key goes through RouteName and is mapped back
    // through the table.
    if (text == asUploaded) {
        *route = Route::AsUploaded;
        return true;
    }
    GcodeJob::Route pipeline;
    if (!RouteName::fromKey(text, &pipeline))
        return false;
    for (const RouteOf& r : routes)
        if (r.pipeline == pipeline)
            *route = r.route;
    return true;
}

QString UploadJobMaker::routeName(Route route)
{
    for (const RouteOf& r : routes)
        if (r.route == route)
            return RouteName::key(r.pipeline);
    return asUploaded;
}

QString UploadJobMaker::refusal(const Request& request) const
{
    using Kind = UploadedFile::Kind;
    const Kind kind = request.upload.kind;
    // The checks run from the ones that need only the request to the ones that read stored
    // settings, and the first failure is the answer.
    if (kind == Kind::Gcode)
        return request.route == Route::AsUploaded
                   ? QString()
                   : tr("%1 is G-code: it is sent as it is (route \"gcode\").").arg(request.upload.name);
    if (request.route == Route::AsUploaded)
        return tr("%1 is a %2, not G-code: choose how it is burned.")
            .arg(request.upload.name, UploadedFile::kindName(kind));
    const bool raster =
        request.route == Route::Grey || request.route == Route::BlackWhite || request.route == Route::Power;
    if (kind == Kind::Drawing && raster)
        return tr("%1 is a drawing: it is burned as outlines or cut, not rastered.").arg(request.upload.name);

    QString problem;
    const MachineProfile machine = MachineConfig::read(QDir(programFolder), &problem);
    if (!problem.isEmpty())
        return problem;
    // True exactly when a laser is asked to cut or a CNC is asked for a laser route.
    if (machine.laser() == (request.route == Route::Cnc))
        return machine.laser()
                   ? tr("The machine is set up as a laser (setting mode): a cut needs the CNC kind.")
                   : tr("The machine is set up as a CNC (setting mode): it cuts, it does not burn.");
    if (!std::isfinite(request.width) || !std::isfinite(request.x) || !std::isfinite(request.y))
        return tr("The width and the position must be numbers of millimetres.");
    if (request.level && (*request.level < 0 || *request.level > 255))
        return tr("The threshold must be from 0 to 255, not %1.").arg(*request.level);
    Dithering::Kind dithering;
    if (!request.dither.isEmpty() && !Dithering::fromKey(request.dither, &dithering))
        return tr("\"%1\" is no dithering kind.").arg(SettingsCheck::shown(request.dither));
    // Written as a negation so that NaN fails too.
    if (request.linesPerMm && !(*request.linesPerMm > 0 && *request.linesPerMm <= 100))
        return tr("Lines per mm must be above 0 and at most 100, not %1.").arg(*request.linesPerMm);
    // Once the request's own values pass, the pipeline's check of the merged fields decides.
    return GcodeJob::check(fieldsFor(request, QDir(programFolder), &problem));
}

bool UploadJobMaker::make(const Request& request, const QString& outfile, WorkProgress* progress,
                          QString* errorText, QString* noticeText) const
{
    const QString source = request.upload.path;
    // G-code needs no settings or work files; it is copied to outfile through AtomicOutput.
    if (request.upload.kind == UploadedFile::Kind::Gcode) {
        WorkProgress::begin(progress, tr("Taking the G-code"));
        return AtomicOutput::copy(source, outfile, errorText);
    }
    const QDir program(programFolder), work(makeFolder);
    // The header and footer are copied afresh for each job, so stored edits reach it.
    copyBlocks(program, work);
    QString problem;
    const GcodeJob::Fields fields = fieldsFor(request, program, &problem);
    if (!problem.isEmpty()) {
        *errorText = problem;
        return false;
    }
    // The upload becomes the one item of a bed, burned by the bed's own job as the window's is.
    WorkProgress::begin(progress, tr("Reading %1").arg(request.upload.name));
    // The limits use the machine's bed and the stored picture size cap, so the upload is checked
    // as an item placed in the window would be.
    const QSizeF bed(fields.machine.bedWidth, fields.machine.bedHeight);
    const BedLimits limits{fields.settings.maxPictureMegapixels, bed};
    BedDocument document;
    document.setLimits(limits);
    // Fills problem when the file cannot be read or the limits refuse it.
    ItemSource itemSource = ItemSource::fromFile(source, limits, &problem);
    bool made = false;
    if (problem.isEmpty()) {
        const QSizeF extent = itemSource.naturalSize();
        // Named by the host: the client's file name is no name for a work file.
        BedItem item = BedItem::fromSource(std::move(itemSource), QStringLiteral("upload"), limits);
        item.route = fields.route;
        item.preparation = ItemPreparation::fromStored(fields.settings.photo);
        item.placement = ItemPlacement::fitted(extent, bed, fields.offset, request.width);
        // The client gives the work's lowest point on the machine; the bed counts from its top.
        item.placement.position.setY(bed.height() - request.y - item.placement.size.height());
        // add answers 0 when it refuses the item, with problem filled.
        if (document.add(std::move(item), &problem) > 0) {
            BedJob::Request job{document.layout(), document.jobOrder(), fields.settings, fields.machine,
                                request.seed};
            made = BedJob::make(work, job, outfile, errorText, noticeText, progress);
        }
    }
    // A problem from reading or adding the item replaces whatever BedJob wrote.
    if (!problem.isEmpty())
        *errorText = problem;
    // The client knows the upload by its own name, and the work files by none.
    errorText->replace(source, request.upload.name);
    // Strips the make folder prefix so that work files appear by their bare names.
    errorText->replace(makeFolder + QLatin1Char('/'), QString());
    return made;
}

UploadJobMaker::Reading UploadJobMaker::reading(Firmware board) const
{
    const QDir program(programFolder);
    QString ignored;
    // A configuration problem is ignored here; reading back uses whatever profile resolves.
    const MachineProfile machine = MachineConfig::read(program, &ignored).resolved(board);
    const JobSettings settings = JobSettings::fromConfig(program);
    Reading r;
    r.read = GcodeReadSettings::of(machine);
    r.planner = GcodePlanner::Settings::of(machine);
    r.bed = QSizeF(machine.bedWidth, machine.bedHeight);
    // The stored travel speed is per second, and times 60 gives mm/min, so 50 becomes 3000.
    r.travelFeed = settings.travelSpeed.toDouble() * 60;
    r.machine = machine;
    return r;
}
