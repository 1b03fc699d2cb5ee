/*
 * Stores and classifies client uploads. A file is first received under receivingName. inspect then
 * sniffs its first 64 KiB to tell an SVG, a JPEG/PNG/BMP picture or G-code, and refuses anything
 * else with an HTTP status. adopt renames the file into the folder under a random id and deletes
 * the previous upload, so latest names the one file kept.
 */
#include "UploadStore.h"

#include "PictureLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QRandomGenerator>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("UploadStore", text);
}

QString randomId()
{
    // 64 random bits in hex, left-padded to 16 digits, so every id has the same length.
    return QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, QLatin1Char('0'));
}

// An SVG is XML whose first element is <svg>; looked for near the start only.
bool looksLikeSvg(const QByteArray& head)
{
    // Lowercased so that <SVG and <?XML match too. The <svg tag must appear, and the text must
    // open with a prolog, a comment, a doctype or the tag itself.
    const QByteArray text = head.left(64 * 1024).toLower();
    const int svg = text.indexOf("<svg");
    return svg >= 0 && (text.trimmed().startsWith("<?xml") || text.trimmed().startsWith("<svg") ||
                        text.trimmed().startsWith("<!--") || text.trimmed().startsWith("<!doctype"));
}

// G-code is text whose commands start with a letter; a file with NUL bytes or control
// characters in its first block is something else.
bool looksLikeGcode(const QByteArray& head)
{
    bool command = false;
    for (const char c : head) {
        const auto u = static_cast<unsigned char>(c);
        // Tab, newline and carriage return are the only control bytes allowed.
        if (u == 0 || (u < 32 && c != '\n' && c != '\r' && c != '\t'))
            return false;
    }
    for (const QByteArray& raw : head.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('(') || line.startsWith('%'))
            continue;
        // Clearing bit 0x20 upper-cases an ASCII letter, so the line g1 x10 counts as G.
        const char first = char(line[0] & ~0x20);
        if (!(first == 'G' || first == 'M' || first == 'T' || first == 'N' || first == 'S' || first == 'F' ||
              first == 'X' || first == 'Y' || first == 'Z' || line[0] == '$'))
            return false;
        command = true;
    }
    // A file made only of blank or comment lines is not G-code.
    return command;
}

} // namespace

QString UploadedFile::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Picture:
        return QStringLiteral("picture");
    case Kind::Drawing:
        return QStringLiteral("drawing");
    case Kind::Gcode:
        return QStringLiteral("gcode");
    }
    return QString();
}

UploadStore::UploadStore(const QString& folder) : root(folder)
{
    QDir dir(root);
    if (dir.exists())
        dir.removeRecursively();
    QDir().mkpath(root);
}

QString UploadStore::receivingName()
{
    return QStringLiteral("receiving-%1.part").arg(randomId());
}

QString UploadStore::shownName(const QString& clientName)
{
    // Both kinds of separator are cut, so ..\dir/photo.png keeps only photo.png.
    QString name = clientName.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    QString shown;
    for (const QChar c : name)
        if (c.isPrint())
            shown += c;
    shown = shown.trimmed().left(80);
    // A name left empty or made only of dots falls back to a fixed word.
    if (shown.isEmpty() || shown == QLatin1String(".") || shown == QLatin1String(".."))
        shown = tr("upload");
    return shown;
}

UploadStore::Inspection UploadStore::inspect(const QString& path, const QString& clientName, qint64 size,
                                             double maxMegapixels)
{
    Inspection result;
    UploadedFile file;
    file.path = path;
    file.name = shownName(clientName);
    file.size = size;

    QFile input(path);
    if (!input.open(QIODevice::ReadOnly)) {
        result.status = 500;
        result.error = tr("The upload could not be read back: %1.").arg(input.errorString());
        return result;
    }
    const QByteArray head = input.read(64 * 1024);
    input.close();

    QImageReader reader(path);
    // The format comes from the bytes, not from the client's file name.
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    // SVG is tested first, then the picture formats, and G-code last.
    if (looksLikeSvg(head)) {
        file.kind = UploadedFile::Kind::Drawing;
        file.suffix = QStringLiteral("svg");
    } else if (format == "jpeg" || format == "png" || format == "bmp") {
        file.kind = UploadedFile::Kind::Picture;
        QSize declared;
        const QString tooLarge = PictureLoader::declaredSizeError(path, maxMegapixels, &declared);
        // A declared size that is invalid or zero on either side is refused like an oversized one,
        // and the shown name replaces the path in the sentence.
        if (!tooLarge.isEmpty() || !declared.isValid() || declared.isEmpty()) {
            result.status = 413;
            result.error = tooLarge.isEmpty() ? tr("%1 declares no usable picture size.").arg(file.name)
                                              : QString(tooLarge).replace(path, file.name);
            return result;
        }
        file.pixels = declared;
        // jpeg is stored as jpg; png and bmp keep their format names.
        file.suffix = format == "jpeg" ? QStringLiteral("jpg") : QString::fromLatin1(format);
    } else if (looksLikeGcode(head)) {
        file.kind = UploadedFile::Kind::Gcode;
        file.suffix = QStringLiteral("gcode");
    } else {
        result.status = 415;
        result.error =
            tr("%1 is not a picture (JPEG, PNG, BMP), a drawing (SVG) or a G-code file.").arg(file.name);
        return result;
    }
    result.file = file;
    return result;
}

UploadedFile UploadStore::adopt(UploadedFile file)
{
    const QString id = randomId();
    const QString final = QDir(root).filePath(QStringLiteral("upload-%1.%2").arg(id, file.suffix));
    // If the rename fails, the file stays at its receiving path and is still adopted.
    if (QFile::rename(file.path, final))
        file.path = final;
    file.id = id;
    // The previous file is removed only when its path differs from the new one.
    if (latest && latest->path != file.path)
        QFile::remove(latest->path);
    latest = file;
    return file;
}
