/*
 * Checks a request's JSON body field by field. The constructor rejects the first key that is not
 * in the known list, and each typed reader either returns the value or records a sentence through
 * fail. Only the first problem is kept, so a caller can read every field and then test ok() once.
 */
#include "RequestFields.h"

#include <QCoreApplication>

#include <cmath>

RequestFields::RequestFields(const QJsonObject& body, const QStringList& known) : body(body)
{
    // Stops at the first unknown key; the key is cut to 80 characters in the sentence.
    for (auto it = body.begin(); it != body.end() && problem.isEmpty(); ++it)
        if (!known.contains(it.key()))
            problem = QCoreApplication::translate("RequestFields", "The field \"%1\" is not known here.")
                          .arg(it.key().left(80));
}

void RequestFields::fail(const QString& key, const char* wanted)
{
    // A later problem never replaces the first one.
    if (problem.isEmpty())
        problem = QCoreApplication::translate("RequestFields", "The field \"%1\" must be %2.")
                      .arg(key, QCoreApplication::translate("RequestFields", wanted));
}

std::optional<double> RequestFields::number(const QString& key)
{
    const QJsonValue v = body.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    // NaN and infinities fail too, so whole and the other callers only ever get finite values.
    if (!v.isDouble() || !std::isfinite(v.toDouble())) {
        fail(key, "a number");
        return std::nullopt;
    }
    return v.toDouble();
}

std::optional<int> RequestFields::whole(const QString& key)
{
    const std::optional<double> v = number(key);
    // number has already reported a non-number. Here 2.5 fails and 3.0 gives 3, and magnitudes
    // above 1e9 fail, which keeps the int conversion in range.
    if (v && (std::floor(*v) != *v || std::abs(*v) > 1e9)) {
        fail(key, "a whole number");
        return std::nullopt;
    }
    return v ? std::optional<int>(int(*v)) : std::nullopt;
}

std::optional<QString> RequestFields::text(const QString& key)
{
    const QJsonValue v = body.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString()) {
        fail(key, "a string");
        return std::nullopt;
    }
    return v.toString();
}

bool RequestFields::flag(const QString& key)
{
    const QJsonValue v = body.value(key);
    if (v.isUndefined() || v.isNull())
        return false;
    if (!v.isBool()) {
        fail(key, "true or false");
        return false;
    }
    return v.toBool();
}
