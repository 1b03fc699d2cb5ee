#include "PictureLoader.h"

#include <QCoreApplication>
#include <QImageReader>

#include <cmath>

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
    const QImage image = reader.read();
    if (image.isNull()) {
        result.error = tr("cannot decode %1").arg(path);
        return result;
    }
    // A reader that declares no size is held to the limit on the decoded picture.
    result.error = sizeError(path, image.size(), maxMegapixels);
    if (!result.ok())
        return result;
    result.image = image;
    return result;
}
