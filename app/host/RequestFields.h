#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// Reads the fields of a request's JSON body by type, and keeps the sentence for the first field
// that is of the wrong type or unknown. An absent field is no error: it reads as empty.
class RequestFields
{
public:
    // known: the fields the request may carry; any other is an error.
    RequestFields(const QJsonObject& body, const QStringList& known);

    std::optional<double> number(const QString& key);
    std::optional<int> whole(const QString& key);
    std::optional<QString> text(const QString& key);
    bool flag(const QString& key);

    bool ok() const { return problem.isEmpty(); }
    QString error() const { return problem; }

private:
    void fail(const QString& key, const char* wanted);

    QJsonObject body;
    QString problem;
};
