/*
 * Holds an item's source as raw bytes together with its format and kind, and checks them before
 * use. fromFile reads a file, works out the format and runs problem, the same check a source from
 * elsewhere goes through. declaredSize and naturalSize read only what they need: a picture's
 * header size in pixels, or a drawing's extent in millimetres from the SVG loader.
 */
#include "ItemSource.h"

#include "PictureLoader.h"
#include "SvgShapes.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QXmlStreamReader>

#include <cmath>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("ItemSource", text);
}

const QByteArray svgFormat = QByteArrayLiteral("svg");

// True when the document's first element is <svg>; nothing past it is read (given the bytes
// whole, the reader would first turn all of them into UTF-16).
bool rootIsSvg(const QByteArray& bytes)
{
    // A parse error before any element ends the loop with atEnd true, so a malformed or empty
    // document counts as not SVG.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QXmlStreamReader xml(&buffer);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement)
            return xml.name() == QLatin1String("svg");
    }
    return false;
}

} // namespace

bool ItemSource::kindOf(const QByteArray& format, Kind* kind)
{
    // kind is written only when the format is known; on false it is left as it was.
    if (format == svgFormat) {
        *kind = Kind::Drawing;
        return true;
    }
    if (format == "jpeg" || format == "png" || format == "bmp") {
        *kind = Kind::Picture;
        return true;
    }
    return false;
}

QSize ItemSource::declaredSize() const
{
    if (isDrawing())
        return QSize();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // Only the header is read, so a damaged picture gives an invalid QSize rather than an error.
    QImageReader reader(&buffer, format);
    return reader.size();
}

QString ItemSource::problem(const BedLimits& limits) const
{
    Kind expected;
    // The checks run in order and the first failure is returned: format known, kind matching the
    // format, bytes present and within maxSourceBytes, then the content itself.
    if (!kindOf(format, &expected))
        return tr("the source format \"%1\" is not one of jpeg, png, bmp or svg")
            .arg(QString::fromLatin1(format.left(20)));
    if (expected != kind)
        return tr("the source is kept as a %1 but its format is %2")
            .arg(isDrawing() ? tr("drawing") : tr("picture"), QString::fromLatin1(format));
    if (bytes.isEmpty())
        return tr("the source is empty");
    if (bytes.size() > BedLimits::maxSourceBytes)
        return tr("the source is larger than %1 MB").arg(BedLimits::maxSourceBytes / (1024 * 1024));
    if (isDrawing())
        return rootIsSvg(bytes) ? QString() : tr("the drawing is not an SVG document");
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format is detected from the bytes and must equal the stored one, so PNG bytes stored as
    // "jpeg" are reported as damaged.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead() || reader.format() != format)
        return tr("the picture is damaged: it is not a %1 picture").arg(QString::fromLatin1(format.toUpper()));
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return tr("the picture is damaged: it declares no size");
    // The megapixel limit is checked on the declared size, before anything is decoded.
    const QString tooLarge = PictureLoader::sizeProblem(size, limits.maxPictureMegapixels);
    if (!tooLarge.isEmpty())
        return tr("the picture %1").arg(tooLarge);
    return QString();
}

QSizeF ItemSource::naturalSize() const
{
    if (!isDrawing())
        return QSizeF(declaredSize());
    const auto image = SvgShapes::parse(bytes, "mm", 96);
    if (!image || !(image->width > 0) || !(image->height > 0))
        return QSizeF();
    // The loader works in floats: 100 mm reads as 99.99999237, which no user typed.
    auto rounded = [](float mm) { return std::round(double(mm) * 1e4) / 1e4; };
    return QSizeF(rounded(image->width), rounded(image->height));
}

QString ItemSource::suffix() const
{
    return format == "jpeg" ? QStringLiteral("jpg") : QString::fromLatin1(format);
}

ItemSource ItemSource::fromFile(const QString& path, const BedLimits& limits, QString* error)
{
    ItemSource source;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = tr("Cannot read %1: %2").arg(path, file.errorString());
        return ItemSource();
    }
    // Checked before readAll, so an oversized file is never loaded into memory.
    if (file.size() > BedLimits::maxSourceBytes) {
        *error = tr("%1 is larger than %2 MB").arg(path).arg(BedLimits::maxSourceBytes / (1024 * 1024));
        return ItemSource();
    }
    source.bytes = file.readAll();
    // Only the suffix makes a drawing. Any other file is a picture judged by its content, and an
    // empty or unsupported detected format is left for problem to reject.
    if (QFileInfo(path).suffix().compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0) {
        source.kind = Kind::Drawing;
        source.format = svgFormat;
    } else {
        QBuffer buffer(&source.bytes);
        buffer.open(QIODevice::ReadOnly);
        source.format = QImageReader::imageFormat(&buffer);
        source.kind = Kind::Picture;
    }
    QString problem = source.problem(limits);
    if (problem.isEmpty())
        return source;
    Kind kind;
    // When the format is not one of the four accepted ones, the format sentence is replaced by one
    // that names all the accepted kinds.
    if (!kindOf(source.format, &kind))
        problem = tr("it is neither a JPEG, PNG or BMP picture nor an SVG drawing");
    *error = tr("%1: %2").arg(path, problem);
    return ItemSource();
}
