/*
 * Reads an SVG file as Latin-1 text and finds its width and height in millimetres. It then
 * replaces those attributes and a numeric viewBox with spaces.
 */
#include "SvgImport.h"

#include <QFile>
#include <QRegExp>

#include <cmath>

namespace {

double capturedMillimetres(const QRegExp& pattern, const QString& text)
{
    QRegExp match = pattern;
    if (match.indexIn(text) < 0)
        return 0;
    bool ok = false;
    const double value = match.cap(1).toDouble(&ok);
    // An empty or unparsable capture such as "..", or an infinite value, gives 0.
    return ok && std::isfinite(value) ? value : 0;
}

} // namespace

SvgImport SvgImport::fromText(const QString& text)
{
    // No word boundary before "width": a stroke-width in millimetres is caught as well.
    const QRegExp width(QStringLiteral("width=\"([0-9\\.]*)mm\""));
    const QRegExp height(QStringLiteral("height=\"([0-9\\.]*)mm\""));
    const QRegExp viewBox(QStringLiteral("viewBox=\"[0-9\\s\\.]*\""));

    SvgImport import;
    import.widthMm = capturedMillimetres(width, text);
    import.heightMm = capturedMillimetres(height, text);
    import.editedText = text;
    import.editedText.replace(width, QStringLiteral(" "));
    import.editedText.replace(height, QStringLiteral(" "));
    import.editedText.replace(viewBox, QStringLiteral(" "));
    return import;
}

QString SvgImport::readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    // Keeps the bytes only up to the first zero byte, as fromText expects.
    return QString::fromLatin1(bytes.constData(), int(qstrnlen(bytes.constData(), uint(bytes.size()))));
}
