/*
 * Scans JSON text slice by slice as a three-state machine: outside strings, inside an ordinary
 * string, inside a data string. Everything but a data string's content is copied to remaining;
 * that content goes to its own base64 decoder and is replaced by a numbered placeholder. shifts
 * records how much text each placeholder removed, so originalOffset can turn an offset the parser
 * reports in rest() into one in the file. Any slicing works, since the state, including a pending
 * backslash, carries over between feed calls.
 */
#include "JsonDataStrings.h"

#include "BedLimits.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The first quote or backslash in p[0, n), or n.
qint64 quoteOrBackslash(const char* p, qint64 n)
{
    const auto* quote = static_cast<const char*>(std::memchr(p, '"', size_t(n)));
    const qint64 end = quote ? quote - p : n;
    const auto* backslash = static_cast<const char*>(std::memchr(p, '\\', size_t(end)));
    return backslash ? backslash - p : end;
}

} // namespace

void JsonDataStrings::feed(const char* p, qint64 n)
{
    qint64 at = 0;
    while (at < n) {
        // Each handler resumes at here, so an offset it computes in the original text is here plus
        // its index.
        here = consumed + at;
        switch (state) {
        case State::Outside:
            at += outside(p + at, n - at);
            break;
        case State::InString:
            at += inString(p + at, n - at);
            break;
        case State::InData:
            at += inData(p + at, n - at);
            break;
        }
    }
    consumed += n;
}

qint64 JsonDataStrings::outside(const char* p, qint64 n)
{
    qint64 i = 0;
    for (; i < n; ++i) {
        const char c = p[i];
        if (c == '"')
            break;
        // A colon right after the key "data", with only blanks between, arms DataColon; any other
        // non-blank resets it, so a value "data" followed by a comma never counts.
        if (c == ':')
            after = after == After::DataKey ? After::DataColon : After::Other;
        else if (!isBlank(c))
            after = After::Other;
    }
    remaining.append(p, int(i));
    if (i == n)
        return n;
    stringStart = here + i;
    escaped = false;
    if (after == After::DataColon) {
        state = State::InData;
        // A string can decode to at most 3 bytes per 4 characters of the text still left: 1000
        // bytes left give 1000 / 4 * 3 + 3 = 753, capped by maxSourceBytes.
        const qint64 bound = std::min(BedLimits::maxSourceBytes, (total - here) / 4 * 3 + 3);
        strings.emplace_back();
        strings.back().decoder = std::make_unique<Base64::Decoder>(bound, BedLimits::maxSourceBytes);
        remaining.append("\"\\u0000").append(QByteArray::number(qulonglong(strings.size() - 1))).append('"');
        shifts.emplace_back(remaining.size(), 0); // the shift is known when the string ends
    } else {
        state = State::InString;
        stringLength = 0;
        stringIsData = true;
        remaining.append('"');
    }
    after = After::Other;
    return i + 1;
}

qint64 JsonDataStrings::inString(const char* p, qint64 n)
{
    qint64 i = 0;
    for (; i < n; ++i) {
        const char c = p[i];
        if (escaped) {
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == '"') {
            break;
        }
        if (stringLength < 5)
            stringIsData = stringIsData && stringLength < 4 && c == "data"[stringLength];
        ++stringLength;
    }
    remaining.append(p, int(i));
    if (i == n)
        return n;
    remaining.append('"');
    state = State::Outside;
    after = stringIsData && stringLength == 4 ? After::DataKey : After::Other;
    return i + 1;
}

qint64 JsonDataStrings::inData(const char* p, qint64 n)
{
    Data& data = strings.back();
    qint64 i = 0;
    // A backslash ended the previous slice, so this slice's first byte is the escaped character.
    if (escaped) {
        // "\/" is how some writers escape the slash of base64; any other escape is no base64.
        escaped = false;
        if (p[0] == '/')
            data.decoder->feed("/", 1);
        else
            data.state = Decoded::NotBase64;
        i = 1;
    }
    while (i < n) {
        const qint64 run = quoteOrBackslash(p + i, n - i);
        if (data.state == Decoded::Ok)
            data.decoder->feed(p + i, run);
        i += run;
        if (i == n)
            return n;
        if (p[i] == '"') {
            endData(here + i + 1);
            return i + 1;
        }
        // A backslash: the escaped character may be in the next slice.
        if (i + 1 == n) {
            escaped = true;
            return n;
        }
        // Any escape but "\/" marks the string NotBase64, but scanning goes on to the closing
        // quote so the text after it stays in step.
        if (p[i + 1] == '/')
            data.decoder->feed("/", 1);
        else
            data.state = Decoded::NotBase64;
        i += 2;
    }
    return n;
}

void JsonDataStrings::endData(qint64 end)
{
    Data& data = strings.back();
    if (data.state == Decoded::Ok && !data.decoder->finish(&data.bytes))
        data.state = data.decoder->tooLarge() ? Decoded::TooLarge : Decoded::NotBase64;
    data.decoder.reset();
    // The shift is the original offset minus the rest() offset at the same point: a placeholder
    // ending at 50 in rest() for a string ending at 1050 gives 1000.
    shifts.back().second = end - shifts.back().first;
    state = State::Outside;
}

bool JsonDataStrings::finish()
{
    if (state == State::Outside)
        return true;
    problem = QCoreApplication::translate("JsonDataStrings",
                                          "the text that starts at byte %1 never ends; the file may be cut short")
                  .arg(stringStart);
    return false;
}

JsonDataStrings::Decoded JsonDataStrings::take(int number, QByteArray* bytes)
{
    // An out-of-range number or a string already taken gives Missing; the bytes are moved out, so
    // a second take cannot return them.
    if (number < 0 || size_t(number) >= strings.size() || strings[size_t(number)].taken)
        return Decoded::Missing;
    Data& data = strings[size_t(number)];
    data.taken = true;
    *bytes = std::move(data.bytes);
    return data.state;
}

int JsonDataStrings::placeholder(const QString& value)
{
    if (value.isEmpty() || value.at(0) != QChar(0))
        return -1;
    bool ok = false;
    const int number = value.midRef(1).toInt(&ok);
    return ok && number >= 0 ? number : -1;
}

qint64 JsonDataStrings::originalOffset(qint64 restOffset) const
{
    qint64 shift = 0;
    // Shifts are appended in order, and each holds the whole difference up to its point, so the
    // last one at or before restOffset is the one that applies.
    for (const auto& s : shifts) {
        if (s.first > restOffset)
            break;
        shift = s.second;
    }
    return restOffset + shift;
}
