#include "JsonDataStrings.h"

#include <QCoreApplication>

#include <cstring>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The closing quote of the string whose opening quote is at open, or -1.
qint64 closingQuote(const char* text, qint64 n, qint64 open)
{
    qint64 from = open + 1;
    while (from < n) {
        const auto* quote = static_cast<const char*>(std::memchr(text + from, '"', size_t(n - from)));
        if (!quote)
            return -1;
        const qint64 at = quote - text;
        qint64 backslashes = 0;
        while (at - 1 - backslashes > open && text[at - 1 - backslashes] == '\\')
            ++backslashes;
        if (backslashes % 2 == 0)
            return at;
        from = at + 1;
    }
    return -1;
}

} // namespace

bool JsonDataStrings::cut(const QByteArray& text)
{
    remaining.clear();
    cutSpans.clear();
    shifts.clear();
    problem.clear();
    // After the key "data" and its colon, the next string is one to cut.
    enum class After
    {
        Other,
        DataKey,
        DataColon
    } after = After::Other;
    const char* p = text.constData();
    const qint64 n = text.size();
    qint64 copied = 0;
    for (qint64 i = 0; i < n;) {
        const char c = p[i];
        if (c == '"') {
            const qint64 close = closingQuote(p, n, i);
            if (close < 0) {
                problem = QCoreApplication::translate("JsonDataStrings",
                                                    "the text that starts at byte %1 never ends; the file may be cut short")
                              .arg(i);
                return false;
            }
            const qint64 length = close - i - 1;
            if (after == After::DataColon && !std::memchr(p + i + 1, '\\', size_t(length))) {
                remaining.append(p + copied, int(i - copied));
                remaining.append("\"\\u0000").append(QByteArray::number(qulonglong(cutSpans.size()))).append('"');
                cutSpans.push_back({i + 1, length});
                copied = close + 1;
                shifts.emplace_back(remaining.size(), copied - remaining.size());
                after = After::Other;
            } else {
                after = length == 4 && std::memcmp(p + i + 1, "data", 4) == 0 ? After::DataKey : After::Other;
            }
            i = close + 1;
            continue;
        }
        if (c == ':')
            after = after == After::DataKey ? After::DataColon : After::Other;
        else if (!isBlank(c))
            after = After::Other;
        ++i;
    }
    remaining.append(p + copied, int(n - copied));
    return true;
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
    for (const auto& s : shifts) {
        if (s.first > restOffset)
            break;
        shift = s.second;
    }
    return restOffset + shift;
}
