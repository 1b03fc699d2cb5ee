/*
 * Turns project text into a BedLayout or one error sentence. The text is fed to JsonDataStrings,
 * which takes the base64 data strings out as it goes. After the last byte, finish() and rest()
 * give the JSON that is left, and Qt parses it. The root's format, version, order and item count
 * are checked first. ItemsReader then reads each item through Members and takes each item's
 * decoded source back from the same JsonDataStrings. Every problem goes through refuse(), which
 * empties the layout, so a caller gets every item or none.
 */
#include "ProjectReader.h"

#include "Base64.h"
#include "JsonDataStrings.h"
#include "ProjectFormat.h"
#include "RouteName.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("ProjectReader", text);
}

// Reads the members of one JSON object by type, keeping the first problem in words that follow
// the item's name ("its \"passes\" must be a whole number"). Absent members that are not
// required take their defaults.
class Members
{
public:
    // Every Members of one item shares problem. Once it is set, later reads still return their
    // defaults but no longer change the message.
    Members(const QJsonObject& object, const QString& prefix, QString* problem)
        : members(object), prefix(prefix), problem(problem)
    {
    }

    // An absent member comes back undefined, and only a required one records "is missing".
    QJsonValue value(const char* key, bool required) const
    {
        const QJsonValue v = members.value(QLatin1String(key));
        if (v.isUndefined() && required)
            fail(key, tr("is missing"));
        return v;
    }

    double number(const char* key, double fallback, bool required = false) const
    {
        const QJsonValue v = value(key, required);
        if (v.isUndefined())
            return fallback;
        // Text such as "5" is refused rather than read as 5. The fallback is returned so that
        // reading can go on.
        if (!v.isDouble() || !std::isfinite(v.toDouble())) {
            fail(key, tr("must be a number"));
            return fallback;
        }
        return v.toDouble();
    }

    // A null member counts as absent, so "speed": null leaves the value unset.
    std::optional<double> optionalNumber(const char* key) const
    {
        const QJsonValue v = value(key, false);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        // Anything else goes through number(). A non-number there records the problem and yields
        // an engaged 0, which is dropped with the refused item.
        return number(key, 0);
    }

    int whole(const char* key, int fallback, bool required = false) const
    {
        const QJsonValue v = value(key, required);
        if (v.isUndefined())
            return fallback;
        const double d = v.toDouble();
        if (!v.isDouble() || d != std::floor(d) || d < std::numeric_limits<int>::min() ||
            d > std::numeric_limits<int>::max()) {
            fail(key, tr("must be a whole number"));
            return fallback;
        }
        return int(d);
    }

    QString text(const char* key, const QString& fallback, bool required = false) const
    {
        const QJsonValue v = value(key, required);
        if (v.isUndefined())
            return fallback;
        if (!v.isString()) {
            fail(key, tr("must be text"));
            return fallback;
        }
        return v.toString();
    }

    bool flag(const char* key, bool fallback) const
    {
        const QJsonValue v = value(key, false);
        if (v.isUndefined())
            return fallback;
        if (!v.isBool())
            fail(key, tr("must be true or false"));
        // A non-boolean such as 1 is reported, and toBool() then gives the fallback.
        return v.toBool(fallback);
    }

    QJsonObject object(const char* key, bool required) const
    {
        const QJsonValue v = value(key, required);
        if (!v.isUndefined() && !v.isObject())
            fail(key, tr("must be a JSON object"));
        // A wrong type yields an empty object, so its required members would then report "is
        // missing". fail() keeps the earlier "must be a JSON object" instead.
        return v.toObject();
    }

    void fail(const char* key, const QString& what) const
    {
        // Only the first problem is kept. With prefix "placement." and key "x", the message reads:
        // its "placement.x" must be a number.
        if (problem->isEmpty())
            *problem = tr("its \"%1%2\" %3").arg(prefix, QLatin1String(key), what);
    }

private:
    QJsonObject members;
    QString prefix;
    QString* problem;
};

// Reads the items of a project whose base64 strings were taken out and decoded by strings.
class ItemsReader
{
public:
    explicit ItemsReader(JsonDataStrings& strings) : strings(strings) {}

    // The item at index, or a problem in words that follow its name.
    BedItem read(const QJsonObject& object, QString* problem)
    {
        // read() runs to the end even after a problem and returns a partly filled item, which
        // parse() drops.
        BedItem item;
        const Members m(object, QString(), problem);
        item.name = m.text("name", QString(), true);
        item.id = m.whole("id", 0, true);
        const QString route = m.text("route", QString(), true);
        // This check runs only when there is no earlier problem, so the first problem stays.
        // left(40) keeps an overlong value out of the message.
        if (problem->isEmpty() && !RouteName::fromKey(route, &item.route))
            *problem = tr("its route \"%1\" is not one of %2").arg(route.left(40), RouteName::keys().join(", "));
        item.passes = m.whole("passes", 1);
        item.speed = m.optionalNumber("speed");
        item.power = m.optionalNumber("power");
        // Preparation may be absent and then keeps the BedItem's defaults. Placement and source
        // are required.
        readPreparation(Members(m.object("preparation", false), "preparation.", problem), &item.preparation,
                        problem);
        readPlacement(Members(m.object("placement", true), "placement.", problem), &item.placement);
        readSource(Members(m.object("source", true), "source.", problem), &item.source, problem);
        return item;
    }

private:
    static void readPreparation(const Members& m, ItemPreparation* p, QString* problem)
    {
        // Each fallback is the value already in *p, so an absent member leaves the default as it
        // was constructed.
        p->threshold = m.whole("threshold", p->threshold);
        const QString dither = m.text("dither", Dithering::key(p->dither));
        if (problem->isEmpty() && !Dithering::fromKey(dither, &p->dither))
            *problem = tr("its dithering kind \"%1\" is unknown").arg(dither.left(40));
        p->adjustments.brightness = m.whole("brightness", 0);
        p->adjustments.contrast = m.whole("contrast", 0);
        p->adjustments.gamma = m.number("gamma", 1.0);
        p->adjustments.invert = m.flag("invert", false);
        p->linesPerMm = m.number("lines_per_mm", p->linesPerMm);
    }

    static void readPlacement(const Members& m, ItemPlacement* p)
    {
        p->position = QPointF(m.number("x", 0, true), m.number("y", 0, true));
        p->size = QSizeF(m.number("width", 0, true), m.number("height", 0, true));
        p->quarterTurns = m.whole("quarter_turns", 0);
        p->mirrored = m.flag("mirrored", false);
    }

    void readSource(const Members& m, ItemSource* s, QString* problem)
    {
        const QString kind = m.text("kind", QString(), true);
        s->format = m.text("format", QString(), true).toLatin1();
        // -1 marks an absent "bytes". It passes the limit check below and skips the comparison
        // with the decoded size.
        const int declared = m.whole("bytes", -1);
        const QString data = m.text("data", QString(), true);
        // Every member is read first, so a missing one is reported before the kind or the size.
        if (!problem->isEmpty())
            return;
        if (kind != ProjectFormat::pictureKind && kind != ProjectFormat::drawingKind) {
            *problem = tr("its source kind \"%1\" is neither %2 nor %3")
                           .arg(kind.left(20), ProjectFormat::pictureKind, ProjectFormat::drawingKind);
            return;
        }
        s->kind = kind == ProjectFormat::drawingKind ? ItemSource::Kind::Drawing : ItemSource::Kind::Picture;
        // A declared size over the limit is refused here, before the data is taken or decoded.
        if (declared > BedLimits::maxSourceBytes) {
            *problem = tr("its source is larger than %1 MB").arg(BedLimits::maxSourceBytes / (1024 * 1024));
            return;
        }
        // The scanner took the data out as the file was read, unless the key was spelled with
        // escapes; then the parser has it.
        const int number = JsonDataStrings::placeholder(data);
        JsonDataStrings::Decoded decoded = JsonDataStrings::Decoded::Ok;
        // A number from 0 up names a string the scanner kept. take() fills s->bytes and reports
        // how that string decoded.
        if (number >= 0) {
            decoded = strings.take(number, &s->bytes);
        } else {
            const QByteArray text = data.toLatin1();
            if (!Base64::decode(text.constData(), text.size(), &s->bytes))
                decoded = JsonDataStrings::Decoded::NotBase64;
        }
        // A missing string is named as damaged before any size is judged. The decoded size is
        // checked even after a clean decode, since "bytes" may be absent or understated. The
        // declared count is compared only when one was given.
        if (decoded == JsonDataStrings::Decoded::Missing)
            *problem = tr("its source is damaged");
        else if (decoded == JsonDataStrings::Decoded::TooLarge || s->bytes.size() > BedLimits::maxSourceBytes)
            *problem = tr("its source is larger than %1 MB").arg(BedLimits::maxSourceBytes / (1024 * 1024));
        else if (decoded == JsonDataStrings::Decoded::NotBase64)
            *problem = tr("its source is damaged: the data is not base64 text");
        else if (declared >= 0 && s->bytes.size() != declared)
            *problem = tr("its source is damaged: %1 bytes are declared, %2 found").arg(declared).arg(s->bytes.size());
    }

    JsonDataStrings& strings;
};

} // namespace

// Only the open happens here. Reading, the size limit and parsing all go through the device
// overload, with path naming the file.
ProjectReader::Result ProjectReader::read(const QString& path, const BedLimits& limits)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Result result;
        result.error = tr("Cannot open %1: %2").arg(path, file.errorString());
        return result;
    }
    return read(file, limits, path);
}

ProjectReader::Result ProjectReader::parse(const QByteArray& text, const BedLimits& limits, const QString& fileName)
{
    // The whole text is fed in one call, and the scanner is sized from its length.
    JsonDataStrings strings(text.size());
    strings.feed(text.constData(), text.size());
    return parse(strings, limits, fileName);
}

ProjectReader::Result ProjectReader::read(QIODevice& device, const BedLimits& limits, const QString& fileName,
                                          qint64 sliceBytes)
{
    Result result;
    const QString tooLarge =
        tr("%1 is larger than the %2 MB a project may be").arg(fileName).arg(ProjectFormat::maxFileBytes / (1024 * 1024));
    // A device already over the limit is refused before any byte is read.
    if (device.size() > ProjectFormat::maxFileBytes) {
        result.error = tooLarge;
        return result;
    }
    // A slice at a time: the base64 is decoded as it passes, and the text is never held whole.
    JsonDataStrings strings(device.size());
    QByteArray slice(int(sliceBytes), Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 n = device.read(slice.data(), sliceBytes);
        if (n < 0) {
            result.error = tr("Cannot read %1: %2").arg(fileName, device.errorString());
            return result;
        }
        // A read of 0 bytes is taken as the end, and only then is the JSON parsed.
        if (n == 0)
            return parse(strings, limits, fileName);
        total += n;
        if (total > ProjectFormat::maxFileBytes) { // it grew while being read
            result.error = tooLarge;
            return result;
        }
        strings.feed(slice.constData(), n);
    }
}

ProjectReader::Result ProjectReader::parse(JsonDataStrings& strings, const BedLimits& limits,
                                           const QString& fileName)
{
    Result result;
    // Each refusal empties the layout, so items read before the problem never reach the caller,
    // and it puts the file name in front of the problem.
    auto refuse = [&](const QString& problem) {
        result.layout = BedLayout();
        result.error = tr("%1: %2").arg(fileName, problem);
        return result;
    };
    // finish() must come after the last feed() and before rest(). Its error is reported as damage
    // before any JSON is parsed.
    if (!strings.finish())
        return refuse(tr("the project is damaged: %1").arg(strings.error()));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(strings.rest(), &parseError);
    // The parser's offset counts bytes in the shortened text. originalOffset() turns it into the
    // offset in the file itself.
    if (parseError.error != QJsonParseError::NoError)
        return refuse(tr("the project is damaged at byte %1: %2")
                          .arg(strings.originalOffset(parseError.offset))
                          .arg(parseError.errorString()));
    if (!document.isObject())
        return refuse(tr("this is not a QuorvexWorkshop project: it holds no JSON object"));
    const QJsonObject root = document.object();
    if (root.value("format").toString() != ProjectFormat::formatName)
        return refuse(tr("this is not a QuorvexWorkshop project (no \"format\": \"%1\")").arg(ProjectFormat::formatName));
    const QJsonValue version = root.value("version");
    // The version must be a whole number from 1, so 0, 1.5 and "1" are all refused.
    if (!version.isDouble() || version.toDouble() != std::floor(version.toDouble()) || version.toDouble() < 1)
        return refuse(tr("the project's \"version\" must be a whole number from 1"));
    if (version.toDouble() > ProjectFormat::version)
        return refuse(tr("the project was saved by a newer QuorvexWorkshop (project version %1); this one opens "
                         "version %2")
                          .arg(version.toDouble(), 0, 'g', 10)
                          .arg(ProjectFormat::version));
    const QJsonValue order = root.value("order");
    // An absent order is allowed and means the default order.
    if (!order.isUndefined() && order != ProjectFormat::defaultOrder && order != ProjectFormat::userOrder)
        return refuse(tr("the project's \"order\" must be \"%1\" or \"%2\"")
                          .arg(ProjectFormat::defaultOrder, ProjectFormat::userOrder));
    if (!root.value("items").isArray())
        return refuse(tr("the project's \"items\" must be a JSON array"));
    const QJsonArray items = root.value("items").toArray();
    // The count is checked before any item is read.
    if (items.size() > BedLimits::maxItems)
        return refuse(tr("the project holds %1 items, more than the %2 a project may hold")
                          .arg(items.size())
                          .arg(BedLimits::maxItems));

    result.layout.userOrdered = order == ProjectFormat::userOrder;
    ItemsReader reader(strings);
    for (int i = 0; i < items.size(); ++i) {
        if (!items[i].isObject())
            return refuse(tr("item %1 is not a JSON object").arg(i + 1));
        QString problem;
        BedItem item = reader.read(items[i].toObject(), &problem);
        if (!problem.isEmpty()) {
            // The item is named by its "name" when that holds text, else as "item N", counting
            // from 1.
            const QString name = items[i].toObject().value("name").toString();
            return refuse(tr("%1: %2").arg(name.isEmpty() ? tr("item %1").arg(i + 1) : BedItem::named(i, name), problem));
        }
        result.layout.items.push_back(std::move(item));
    }
    // Each item has passed on its own. The layout as a whole is then checked against limits, and a
    // problem there also refuses the file.
    const QString problem = result.layout.problem(limits);
    return problem.isEmpty() ? result : refuse(problem);
}
