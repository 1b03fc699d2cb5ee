/*
 * Writes a bed as JSON text, building the outer structure by hand so that each source's base64 can
 * be streamed. An item's settings and a small source object are made with QJsonObject and written
 * without their closing braces. The data string is then written slice by slice, and the braces are
 * closed by hand. writeAll() serves write(), which writes a temporary file that AtomicOutput
 * commits, and text(), which writes into memory.
 */
#include "ProjectWriter.h"

#include "AtomicOutput.h"
#include "Base64.h"
#include "ProjectFormat.h"
#include "RouteName.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Sources are encoded a slice at a time: the text of a large picture never stands whole in memory.
constexpr qint64 sliceBytes = 3 * 1024 * 1024;

// An object as compact JSON without its closing brace, for the members written after it.
QByteArray opened(const QJsonObject& object)
{
    QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // Compact JSON ends with the object's "}". For example, {"id":1} becomes {"id":1 so more
    // members can follow.
    text.chop(1);
    return text;
}

QJsonObject settingsOf(const BedItem& item)
{
    const PictureAdjustments& a = item.preparation.adjustments;
    const QJsonObject preparation{{"threshold", item.preparation.threshold},
                                  {"dither", Dithering::key(item.preparation.dither)},
                                  {"brightness", a.brightness},
                                  {"contrast", a.contrast},
                                  {"gamma", a.gamma},
                                  {"invert", a.invert},
                                  {"lines_per_mm", item.preparation.linesPerMm}};
    const ItemPlacement& p = item.placement;
    const QJsonObject placement{{"x", p.position.x()},         {"y", p.position.y()},
                                {"width", p.size.width()},     {"height", p.size.height()},
                                {"quarter_turns", p.quarterTurns}, {"mirrored", p.mirrored}};
    QJsonObject object{{"id", item.id},
                       {"name", item.name},
                       {"route", RouteName::key(item.route)},
                       {"passes", item.passes},
                       {"preparation", preparation},
                       {"placement", placement}};
    // Speed and power are written only when set, and the reader reads an absent member as unset.
    if (item.speed)
        object.insert("speed", *item.speed);
    if (item.power)
        object.insert("power", *item.power);
    return object;
}

// Writes one item: its settings, then its source with the data last, encoded slice by slice.
bool writeItem(QIODevice& out, const BedItem& item, QByteArray& slice)
{
    const ItemSource& s = item.source;
    // "bytes" feeds the reader's declared-size check. "data" is appended after these members, so
    // it is the last member of source.
    const QJsonObject source{{"kind", s.isDrawing() ? ProjectFormat::drawingKind : ProjectFormat::pictureKind},
                             {"format", QString::fromLatin1(s.format)},
                             {"bytes", double(s.bytes.size())}};
    const QByteArray head = opened(settingsOf(item)) + ",\"source\":" + opened(source) + ",\"data\":\"";
    if (out.write(head) != head.size())
        return false;
    // sliceBytes is a multiple of 3, so every slice but the last encodes with no padding, and the
    // slices join into one valid base64 string.
    for (qint64 at = 0; at < s.bytes.size(); at += sliceBytes) {
        const qint64 n = std::min<qint64>(sliceBytes, s.bytes.size() - at);
        const qint64 encoded = Base64::encodedSize(n);
        Base64::encode(s.bytes.constData() + at, n, slice.data());
        if (out.write(slice.constData(), encoded) != encoded)
            return false;
    }
    // Closes the data string, the source object and the item object.
    return out.write("\"}}") == 3;
}

bool writeAll(QIODevice& out, const BedLayout& layout)
{
    // One buffer fits the encoding of a full slice and is reused for every item.
    QByteArray slice(int(Base64::encodedSize(sliceBytes)), Qt::Uninitialized);
    const QByteArray head = "{\"format\":\"" + ProjectFormat::formatName.toLatin1() +
                            "\",\"version\":" + QByteArray::number(ProjectFormat::version) + ",\"order\":\"" +
                            (layout.userOrdered ? ProjectFormat::userOrder : ProjectFormat::defaultOrder).toLatin1() +
                            "\",\"items\":[\n";
    if (out.write(head) != head.size())
        return false;
    for (size_t i = 0; i < layout.items.size(); ++i) {
        // Items are separated by ",\n", with none before the first.
        if (i > 0 && out.write(",\n") != 2)
            return false;
        if (!writeItem(out, layout.items[i], slice))
            return false;
    }
    return out.write("\n]}\n") == 4;
}

} // namespace

namespace ProjectWriter {

bool write(const QString& path, const BedLayout& layout, QString* error)
{
    AtomicOutput output(path);
    if (!output.open(error))
        return false;
    QFile file(output.temporaryPath());
    // The flush comes before close(), so a write error still shows in errorString(). commit() is
    // reached only when every byte was written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !writeAll(file, layout) || !file.flush()) {
        *error = QCoreApplication::translate("ProjectWriter", "Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    file.close();
    return output.commit(error);
}

QByteArray text(const BedLayout& layout)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Write errors are not reported here, and the buffer holds whatever was written.
    writeAll(buffer, layout);
    return bytes;
}

} // namespace ProjectWriter
