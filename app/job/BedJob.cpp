#include "BedJob.h"

#include "AtomicOutput.h"
#include "GcodeNumber.h"
#include "ItemWorkFiles.h"
#include "PictureJob.h"
#include "PictureLoader.h"
#include "PrintFile.h"
#include "WorkProgress.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <functional>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("BedJob", text);
}

// A reader streaming the file hears of it in blocks of about this size.
constexpr qint64 publishBytes = 64 * 1024;

QString itemNamed(const BedLayout& bed, int id)
{
    const int index = bed.indexOf(id);
    return BedItem::named(index, bed.items[size_t(index)].name);
}

// The machine an item burns with: its own power in place of the profile's highest, on the moves
// and on the on-command that carries a power.
MachineProfile withPower(MachineProfile m, const std::optional<double>& itemPower)
{
    if (!itemPower)
        return m;
    const int power = qRound(*itemPower);
    m.powerMaxSetting = power;
    if (m.powerOnMoves())
        return m;
    QString& on = m.laser() ? m.laserOnSetting : m.cncOnSetting;
    if (on.isEmpty())
        on = m.toolOn();
    static const QRegularExpression sWord(QStringLiteral("(^|\\s)S[-+0-9.]*"),
                                          QRegularExpression::CaseInsensitiveOption);
    if (on.contains(sWord))
        on.replace(sWord, QStringLiteral("\\1S%1").arg(power));
    else
        on += QStringLiteral(" S%1").arg(power);
    return m;
}

// The single job's fields for one item: its route, width, place, turn, speed, power and
// preparation, and its own work files.
GcodeJob::Fields fieldsFor(const QDir& work, const BedJob::Request& request, const BedItem& item)
{
    GcodeJob::Fields f;
    f.route = item.route;
    f.machine = request.machine;
    f.width = QString::number(item.placement.size.width(), 'g', 17);
    f.settings = request.settings;
    f.settings.photo = item.preparation.appliedTo(request.settings.photo);
    if (item.speed)
        f.settings.burnSpeed = QString::number(*item.speed, 'g', 17);
    f.machine = withPower(GcodeJob::machineFor(f), item.power);
    // The bed as the user sees it, y down from its top edge, onto the machine's Y up.
    f.offset = item.placement.machineOrigin(request.machine.bedHeight);
    f.seed = request.seed;
    f.quarterTurns = item.placement.quarterTurns;
    f.mirrored = item.placement.mirrored;
    f.asBedItem = true;
    const ItemWorkFiles files(work, item.id);
    f.files.picture = files.prepared();
    f.files.drawing = files.drawing();
    f.files.body = files.body();
    if (item.source.isDrawing()) {
        // The drawing is burned as it came.
        f.files.picture.clear();
        f.files.drawing = files.source(item.source);
    }
    return f;
}

// The print file written by one run of the job: header, the items' bodies with the moves
// between them, footer and end marker; published whole lines at a time.
class BedWriter
{
public:
    BedWriter(const QDir& work, const BedJob::Request& request, QIODevice& out,
              std::function<void(qint64)> publish, std::function<bool()> stopAsked, WorkProgress* progress)
        : work(work), request(request), out(out), publish(std::move(publish)), stopAsked(std::move(stopAsked)),
          outer(progress)
    {
    }

    // False with error set, or with error empty when asked to stop.
    bool run(QString* error, QString* notices);

private:
    bool stopped() const { return stopAsked(); }
    bool write(const QByteArray& bytes);
    bool appendFile(const QString& name);
    // Ends what was written with a line end, so the next part starts on a line of its own.
    bool endLine() { return written == 0 || lastByte == '\n' || write("\n"); }
    void publishLines();
    bool writeBetween(const BedItem& from, const BedItem& to);
    bool makeBody(const BedItem& item, const QString& label, QString* error, QString* notice);

    const QDir& work;
    const BedJob::Request& request;
    QIODevice& out;
    std::function<void(qint64)> publish;
    std::function<bool()> stopAsked;
    WorkProgress* outer = nullptr;
    qint64 written = 0;
    qint64 lineEnd = 0;   // bytes up to the last line end written
    qint64 published = 0; // bytes told to the reader
    char lastByte = 0;
};

bool BedWriter::write(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return true;
    if (out.write(bytes) != bytes.size())
        return false;
    written += bytes.size();
    lastByte = bytes.back();
    const int newline = bytes.lastIndexOf('\n');
    if (newline >= 0)
        lineEnd = written - bytes.size() + newline + 1;
    return true;
}

void BedWriter::publishLines()
{
    if (lineEnd > published && publish) {
        publish(lineEnd);
        published = lineEnd;
    }
}

bool BedWriter::appendFile(const QString& name)
{
    bool failed = false;
    const bool ok = PrintFile::appendPart(
        name, out, nullptr,
        [&](const QByteArray& block) {
            written += block.size();
            if (!block.isEmpty())
                lastByte = block.back();
            const int newline = block.lastIndexOf('\n');
            if (newline >= 0)
                lineEnd = written - block.size() + newline + 1;
            publishLines();
            failed = failed || stopped();
        },
        publishBytes);
    return ok && !failed;
}

bool BedWriter::writeBetween(const BedItem& from, const BedItem& to)
{
    const MachineProfile machine = fieldsFor(work, request, from).machine;
    QByteArray lines;
    for (const QString& command : machine.offCommands())
        lines += command.toLatin1() + '\n';
    const QByteArray feed = GcodeNumber::text(request.settings.travelSpeed.toDouble() * 60, 1);
    // A spindle leaves the work, or comes to it, at the travel height.
    if (from.route == GcodeJob::Route::Cnc || to.route == GcodeJob::Route::Cnc)
        lines += "G0 Z" + GcodeNumber::text(request.machine.travelZ) + " F" + feed + '\n';
    const QPointF at = to.placement.machineOrigin(request.machine.bedHeight);
    lines += "G0 X" + GcodeNumber::text(at.x()) + " Y" + GcodeNumber::text(at.y()) + " F" + feed + '\n';
    return write(lines);
}

bool BedWriter::makeBody(const BedItem& item, const QString& label, QString* error, QString* notice)
{
    // The steps of the item are heard as its own, and stop when the job is asked to.
    WorkProgress* self = nullptr;
    QString lastStep;
    WorkProgress progress([&](const QString& step, int percent) {
        if (outer) {
            if (step != lastStep)
                outer->begin(label + QStringLiteral(": ") + step);
            outer->report(percent / 100.0);
        }
        lastStep = step;
        if (stopped())
            self->cancel();
    });
    self = &progress;

    const ItemWorkFiles files(work, item.id);
    if (!files.writeSource(item.source, error))
        return false;
    GcodeJob::Fields fields = fieldsFor(work, request, item);
    const QString source = files.source(item.source);
    if (!item.source.isDrawing()) {
        if (GcodeJob::isRaster(item.route)) {
            // The raster body prepares the source itself, at the burn resolution.
            fields.sourcePicture = source;
        } else {
            PictureLoader::Result picture = PictureLoader::load(source, request.settings.maxPictureMegapixels);
            if (!picture.ok()) {
                *error = picture.error;
                return false;
            }
            if (!PictureJob::prepare(work, source, std::move(picture.image), &fields, error, &progress))
                return false;
        }
    }
    return !stopped() && GcodeJob::writeBody(work, fields, error, notice, &progress);
}

bool BedWriter::run(QString* error, QString* notices)
{
    const QString header = work.filePath(QStringLiteral("start.gm"));
    const QString footer = work.filePath(QStringLiteral("end.gm"));
    const QString cannotWrite = tr("Cannot write the print file: %1");
    if (!appendFile(header) || !endLine()) {
        if (!stopped())
            *error = cannotWrite.arg(out.errorString());
        return false;
    }
    publishLines();
    const BedLayout& bed = request.bed;
    const BedItem* previous = nullptr;
    for (int id : request.order) {
        const BedItem& item = bed.items[size_t(bed.indexOf(id))];
        const QString label = itemNamed(bed, id);
        if (previous && !writeBetween(*previous, item)) {
            *error = cannotWrite.arg(out.errorString());
            return false;
        }
        QString problem, notice;
        const ItemWorkFiles files(work, item.id);
        const bool made = makeBody(item, label, &problem, &notice);
        if (!made || stopped()) {
            QFile::remove(files.body());
            if (!stopped())
                *error = tr("%1: %2").arg(label, problem.isEmpty() ? tr("its body could not be made") : problem);
            return false;
        }
        if (!notice.isEmpty() && notices)
            *notices += (notices->isEmpty() ? QString() : QStringLiteral("\n")) + tr("%1: %2").arg(label, notice);
        // Outlines and cuts run their paths once per pass; a picture is burned once.
        const int passes = GcodeJob::isRaster(item.route) ? 1 : item.passes;
        bool ok = true;
        for (int pass = 0; ok && pass < passes; ++pass)
            ok = appendFile(files.body()) && endLine();
        // The body is in the print file now; its copy would only fill the disk.
        QFile::remove(files.body());
        if (!ok) {
            if (!stopped())
                *error = cannotWrite.arg(out.errorString());
            return false;
        }
        publishLines();
        previous = &item;
    }
    const bool ok = appendFile(footer) && write(PrintFile::endMarker);
    if (!ok && !stopped())
        *error = cannotWrite.arg(out.errorString());
    return ok && !stopped();
}

} // namespace

QString BedJob::check(const Request& request)
{
    if (request.order.isEmpty())
        return tr("The bed holds nothing to burn.");
    BedLimits limits;
    limits.maxPictureMegapixels = request.settings.maxPictureMegapixels;
    limits.bed = QSizeF(request.machine.bedWidth, request.machine.bedHeight);
    QSet<int> seen;
    for (int id : request.order) {
        const int index = request.bed.indexOf(id);
        if (index < 0)
            return tr("The bed has no item %1.").arg(id);
        const BedItem& item = request.bed.items[size_t(index)];
        const QString label = BedItem::named(index, item.name);
        if (seen.contains(id))
            return tr("%1 is in the job twice.").arg(label);
        seen.insert(id);
        QString problem = item.settingsProblem(limits);
        if (problem.isEmpty())
            problem = GcodeJob::check(fieldsFor(QDir(), request, item));
        if (!problem.isEmpty())
            return tr("%1: %2").arg(label, problem);
    }
    return QString();
}

bool BedJob::make(const QDir& work, const Request& request, const QString& outfile, QString* errorText,
                  QString* noticeText, WorkProgress* progress)
{
    QString ignored;
    if (!errorText)
        errorText = &ignored;
    const QString target = work.filePath(outfile);
    QStringList workFiles{work.filePath(QStringLiteral("start.gm")), work.filePath(QStringLiteral("end.gm"))};
    for (int id : request.order) {
        const int index = request.bed.indexOf(id);
        if (index < 0)
            continue;
        const BedItem& item = request.bed.items[size_t(index)];
        const ItemWorkFiles files(work, id);
        workFiles << files.source(item.source) << files.prepared() << files.drawing() << files.body();
    }
    *errorText = check(request);
    if (errorText->isEmpty())
        *errorText = AtomicOutput::sameFileError(target, workFiles);
    if (!errorText->isEmpty())
        return false;
    AtomicOutput out(target);
    if (!out.open(errorText))
        return false;
    BedWriter writer(work, request, *out.device(), nullptr, [progress] { return WorkProgress::cancelled(progress); },
                     progress);
    QString notices;
    if (!writer.run(errorText, &notices) || !out.commit(errorText))
        return false;
    if (noticeText)
        *noticeText = notices;
    return true;
}

bool BedJob::stream(const QDir& work, const Request& request, const GrowingFilePtr& growing, QString* noticeText,
                    WorkProgress* progress)
{
    auto stopped = [&] { return growing->cancelled() || WorkProgress::cancelled(progress); };
    auto failed = [&](const QString& error) {
        growing->fail(error.isEmpty() ? tr("The job was stopped before it was made whole.") : error);
        return false;
    };
    QString error = check(request);
    if (!error.isEmpty())
        return failed(error);
    QFile file(growing->path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return failed(tr("Cannot write %1: %2").arg(growing->path(), file.errorString()));
    BedWriter writer(
        work, request, file,
        [&](qint64 complete) {
            // The reader opens the file on its own: the bytes must be in it before they are told.
            file.flush();
            growing->publish(complete);
        },
        stopped, progress);
    QString notices;
    if (!writer.run(&error, &notices) || !file.flush())
        return failed(error.isEmpty() && !stopped() ? tr("Cannot write %1: %2").arg(growing->path(), file.errorString())
                                                    : error);
    file.close();
    growing->publish(file.size());
    growing->finish();
    if (noticeText)
        *noticeText = notices;
    return true;
}
