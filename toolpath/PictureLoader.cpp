#include "PictureLoader.h"

#include <QCoreApplication>
#include <QImageReader>

#include <atomic>
#include <cmath>
#include <cstdio>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("PictureLoader", text);
}

// Empty when size is within the limit, else the sentence that says it is not.
QString sizeError(const QString& path, QSize size, double maxMegapixels)
{
    const QString problem = PictureLoader::sizeProblem(size, maxMegapixels);
    return problem.isEmpty() ? QString() : path + QLatin1Char(' ') + problem;
}

double usableLimit(double maxMegapixels)
{
    return maxMegapixels > 0 && std::isfinite(maxMegapixels) ? maxMegapixels : PictureLoader::defaultMaxMegapixels;
}

} // namespace

QString PictureLoader::sizeProblem(QSize size, double maxMegapixels)
{
    const double megapixels = double(size.width()) * double(size.height()) / 1e6;
    if (megapixels <= maxMegapixels)
        return QString();
    return tr("is %1 × %2 pixels (%3 megapixels), more than the %4 megapixels allowed "
              "(setting max_picture_megapixels)")
        .arg(size.width())
        .arg(size.height())
        .arg(megapixels, 0, 'f', 1)
        .arg(maxMegapixels, 0, 'g', 6);
}

QString PictureLoader::declaredSizeError(const QString& path, double maxMegapixels, QSize* declared)
{
    const QSize size = QImageReader(path).size();
    if (declared)
        *declared = size;
    return size.isValid() ? sizeError(path, size, usableLimit(maxMegapixels)) : QString();
}

namespace {

// Qt's JPEG decoder reports a file that ends early only as a warning of libjpeg's ("Corrupt JPEG
// data: premature end of data segment", or "Premature end of JPEG file") and hands back the picture
// with its missing part filled in, which would be burned solid. The warning is caught on the thread that
// decodes, while it decodes; every other message goes on to the handler that was there before.
class DecoderWarnings
{
public:
    DecoderWarnings()
    {
        static const bool installed = [] {
            previous = qInstallMessageHandler(&DecoderWarnings::handle);
            return true;
        }();
        Q_UNUSED(installed);
        active = this;
    }
    ~DecoderWarnings() { active = nullptr; }

    DecoderWarnings(const DecoderWarnings&) = delete;
    DecoderWarnings& operator=(const DecoderWarnings&) = delete;

    bool truncated = false;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (active && type == QtWarningMsg &&
            message.contains(QLatin1String("premature end"), Qt::CaseInsensitive)) {
            active->truncated = true;
            return;
        }
        if (const QtMessageHandler next = previous.load())
            next(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }

    static thread_local DecoderWarnings* active;
    static std::atomic<QtMessageHandler> previous;
};

thread_local DecoderWarnings* DecoderWarnings::active = nullptr;
std::atomic<QtMessageHandler> DecoderWarnings::previous{nullptr};

} // namespace

PictureLoader::Result PictureLoader::load(const QString& path, double maxMegapixels)
{
    maxMegapixels = usableLimit(maxMegapixels);
    Result result;
    QImageReader reader(path);
    const QSize declared = reader.size();
    if (declared.isValid()) {
        result.error = sizeError(path, declared, maxMegapixels);
        if (!result.ok())
            return result;
    }
    QImage image;
    bool truncated = false;
    {
        DecoderWarnings warnings;
        image = reader.read();
        truncated = warnings.truncated;
    }
    if (image.isNull()) {
        result.error = tr("cannot decode %1").arg(path);
        return result;
    }
    if (truncated) {
        result.error = tr("cannot decode %1 (truncated)").arg(path);
        return result;
    }
    // A reader that declares no size is held to the limit on the decoded picture.
    result.error = sizeError(path, image.size(), maxMegapixels);
    if (!result.ok())
        return result;
    result.image = image;
    return result;
}
