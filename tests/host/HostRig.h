#pragma once

#include "AccessToken.h"
#include "EventHub.h"
#include "FirmwareSimulator.h"
#include "HostCore.h"
#include "HttpFront.h"
#include "IniSettings.h"
#include "LinkConfig.h"
#include "TestWorkFolder.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

// One answer as the client saw it.
struct Answer
{
    int status = 0;
    QByteArray body;
    QJsonObject json;
    QMap<QByteArray, QByteArray> headers; // lower-case names
};

// The host in this process, listening on a free loopback port, with the firmware simulator on a
// pseudo-terminal as its machine and a work folder of its own; and a real HTTP client.
struct HostRig
{
    static constexpr int patience = 30000; // ms; only reached when something is wrong

    explicit HostRig(const FirmwareSimulator::Options& machineOptions = {},
                     const std::function<void(HostSettings&)>& adjust = {})
        : machine(std::make_unique<FirmwareSimulator>(machineOptions))
    {
        IniSettings::setConfig("laser_on", "M3 S255");
        IniSettings::setConfig("laser_off", "M5");
        IniSettings::setConfig("travel_speed", "50");
        IniSettings::setConfig("crue_speed", "20");
        IniSettings::setConfig("mode", "laser");
        folder.write("start.gm", "G21\n");
        folder.write("end.gm", "G0 X0 Y0\n");
        if (!machine->start())
            return;
        machine->sendBanner(); // waits in the terminal until the host opens it
        settings.listenPort = 0;
        settings.device = machine->devicePath();
        settings.maxUploadBytes = 1024 * 1024;
        settings.pathOrderSeed = 7;
        if (adjust)
            adjust(settings);
        QString problem;
        if (!token.load(folder.path(), &problem))
            return;
        hub = std::make_unique<EventHub>(settings.maxEventClients, settings.clientQueueBytes);
        core = std::make_unique<HostCore>(settings, folder.path(), LinkConfig::read(), hub.get());
        front = std::make_unique<HttpFront>(settings, token, hub.get(), core.get());
        if (!front->bind(&problem))
            return;
        front->start();
        ready = true;
    }

    ~HostRig()
    {
        // The clients' connections end before the host does.
        net.reset();
        front.reset();
        core.reset();
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(front->port()); }
    QByteArray bearer() const { return "Bearer " + token.text(); }

    Answer request(const QByteArray& method, const QString& path, const QByteArray& body = QByteArray(),
                   const QByteArray& contentType = "application/json", bool withToken = true)
    {
        QNetworkRequest r(QUrl(base() + path));
        if (withToken)
            r.setRawHeader("Authorization", bearer());
        if (!body.isEmpty() || method == "POST")
            r.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        QNetworkReply* reply = net->sendCustomRequest(r, method, body);
        return finish(reply);
    }
    Answer get(const QString& path) { return request("GET", path); }
    Answer post(const QString& path, const QJsonObject& body = QJsonObject())
    {
        return request("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    static Answer finish(QNetworkReply* reply)
    {
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            done.wait(patience);
        Answer a;
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.body = reply->readAll();
        a.json = QJsonDocument::fromJson(a.body).object();
        for (const auto& pair : reply->rawHeaderPairs())
            a.headers.insert(pair.first.toLower(), pair.second);
        reply->deleteLater();
        return a;
    }

    // Bytes written as they are to the host, from a chosen loopback address; the status of the
    // answer, or 0 when the connection ended without one.
    Answer raw(const QByteArray& bytes, const QHostAddress& from = QHostAddress::LocalHost)
    {
        QTcpSocket socket;
        socket.bind(from);
        socket.connectToHost(QHostAddress::LocalHost, quint16(front->port()));
        QElapsedTimer clock;
        clock.start();
        // Waited for through the event loop: the host's operations run on this thread.
        while (socket.state() != QAbstractSocket::ConnectedState && clock.elapsed() < patience)
            QTest::qWait(1);
        socket.write(bytes);
        QByteArray answer;
        // Read until the answer is whole: its header and as many body bytes as it says.
        while (clock.elapsed() < patience) {
            const int end = answer.indexOf("\r\n\r\n");
            if (end >= 0) {
                const QByteArray head = answer.left(end).toLower();
                const int at = head.indexOf("content-length:");
                const int length =
                    at >= 0 ? head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toInt() : 0;
                if (answer.size() >= end + 4 + length)
                    break;
            }
            if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
                break;
            if (socket.bytesAvailable())
                answer += socket.readAll();
            else
                QTest::qWait(1);
        }
        Answer a;
        const QList<QByteArray> status = answer.left(answer.indexOf("\r\n")).split(' ');
        a.status = status.size() > 1 ? status[1].toInt() : 0;
        const int end = answer.indexOf("\r\n\r\n");
        a.body = end >= 0 ? answer.mid(end + 4) : QByteArray();
        a.json = QJsonDocument::fromJson(a.body).object();
        return a;
    }
    QByteArray hostLine() const { return "Host: 127.0.0.1:" + QByteArray::number(front->port()) + "\r\n"; }

    // Waits until the status says what check asks; false after patience.
    bool waitForStatus(const std::function<bool(const QJsonObject&)>& check, int ms = patience)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            if (check(hub->status()))
                return true;
            QTest::qWait(10);
        }
        return false;
    }
    bool waitForState(const QString& state, int ms = patience)
    {
        return waitForStatus(
            [&](const QJsonObject& s) { return s["machine"].toObject()["state"].toString() == state; }, ms);
    }

    // A multipart body of one part; the file name goes in as it is given, bytes and all.
    static QByteArray multipart(const QByteArray& field, const QByteArray& fileName, const QByteArray& bytes,
                                bool closed = true)
    {
        return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" +
               fileName + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n" +
               (closed ? "--" + boundary + "--\r\n" : QByteArray());
    }
    Answer upload(const QByteArray& fileName, const QByteArray& bytes)
    {
        return request("POST", "/api/upload", multipart("file", fileName, bytes),
                       "multipart/form-data; boundary=" + boundary);
    }
    static inline const QByteArray boundary = "----quorvexboundary7MA4YWxk";

    TestWorkFolder folder;
    std::unique_ptr<FirmwareSimulator> machine;
    HostSettings settings;
    AccessToken token;
    std::unique_ptr<EventHub> hub;
    std::unique_ptr<HostCore> core;
    std::unique_ptr<HttpFront> front;
    std::unique_ptr<QNetworkAccessManager> net = std::make_unique<QNetworkAccessManager>();
    bool ready = false;
};

// Follows the host's event stream as a browser does, collecting each event's name and data.
class EventFollower : public QObject
{
public:
    EventFollower(HostRig& rig)
    {
        QNetworkRequest r(QUrl(rig.base() + "/api/events"));
        r.setRawHeader("Authorization", rig.bearer());
        reply = rig.net->get(r);
        connect(reply, &QNetworkReply::readyRead, this, [this] {
            buffer += reply->readAll();
            int end;
            while ((end = buffer.indexOf("\n\n")) >= 0) {
                const QByteArray block = buffer.left(end);
                buffer.remove(0, end + 2);
                QByteArray name, data;
                for (const QByteArray& line : block.split('\n')) {
                    if (line.startsWith("event: "))
                        name = line.mid(7);
                    else if (line.startsWith("data: "))
                        data += line.mid(6);
                }
                if (!name.isEmpty())
                    events.append({name, QJsonDocument::fromJson(data).object()});
            }
        });
    }
    ~EventFollower() override
    {
        reply->abort();
        reply->deleteLater();
    }

    QList<QJsonObject> named(const QByteArray& name) const
    {
        QList<QJsonObject> out;
        for (const auto& e : events)
            if (e.first == name)
                out << e.second;
        return out;
    }

    QNetworkReply* reply = nullptr;
    QByteArray buffer;
    QList<QPair<QByteArray, QJsonObject>> events;
};
