#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// One answer of the API: a status and a JSON body, or raw bytes of a given type (a picture).
// Every refusal is JSON with a sentence under "error".
struct ApiReply
{
    int status = 200;
    QJsonObject body;
    QByteArray raw;
    QByteArray contentType; // set with raw

    static ApiReply json(const QJsonObject& body, int status = 200)
    {
        ApiReply r;
        r.status = status;
        r.body = body;
        return r;
    }
    static ApiReply accepted(const QJsonObject& body = QJsonObject()) { return json(body, 202); }
    static ApiReply error(int status, const QString& message, const QJsonObject& more = QJsonObject())
    {
        QJsonObject body = more;
        body.insert(QStringLiteral("error"), message);
        return json(body, status);
    }
    static ApiReply bytes(const QByteArray& data, const QByteArray& type)
    {
        ApiReply r;
        r.raw = data;
        r.contentType = type;
        return r;
    }
};
