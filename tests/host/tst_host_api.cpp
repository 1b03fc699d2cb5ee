// The host's API from a real HTTP client against the firmware simulator: the token and header
// rules, each endpoint's work and refusals, uploads and their limits, and hostile requests.
#include "HostRig.h"

#include "GSendModel.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QPainter>

namespace {

QByteArray photoPng()
{
    QImage image(240, 160, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(QRect(20, 20, 80, 50), Qt::black);
    p.setBrush(Qt::black);
    p.drawEllipse(QRect(140, 60, 60, 60));
    p.end();
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return bytes;
}

QByteArray gcode(int moves)
{
    QByteArray text = "G21\nG90\nM3 S255\n";
    for (int i = 0; i < moves; ++i)
        text +=
            "G1 X" + QByteArray::number(10 + i % 50) + " Y" + QByteArray::number(10 + i % 37) + " F1200\n";
    return text + "M5\n";
}

// The commands of a file as the sender reads them.
QList<QByteArray> commandsOf(const QString& path)
{
    GSendModel model;
    model.LoadFile(path);
    QList<QByteArray> out;
    QString command;
    int line = 0;
    while (model.next(&command, &line))
        out << command.toLatin1();
    return out;
}

// Every file below folder outside the host's own folder, by relative name.
QStringList filesOutsideHost(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = QDir(folder).relativeFilePath(it.next());
        if (!name.startsWith("host/"))
            out << name;
    }
    out.sort();
    return out;
}

int indexOfLast(const QList<QByteArray>& list, const QByteArray& prefix)
{
    for (int i = list.size() - 1; i >= 0; --i)
        if (list[i].startsWith(prefix))
            return i;
    return -1;
}

} // namespace

class TestHostApi : public QObject
{
    Q_OBJECT

private slots:
    void tokenRules_data();
    void tokenRules();
    void hostAndOrigin_data();
    void hostAndOrigin();
    void hostileRequests_data();
    void hostileRequests();
    void uploads_data();
    void uploads();
    void jobFromAPictureRunsOnTheMachine();
    void startRefusesALineTheFirmwareRefuses();
    void controlsFollowTheMachineState();
    void frameAndManualCommands();
    void makeRefusals_data();
    void makeRefusals();
    void settingsGoThroughTheChecks_data();
    void settingsGoThroughTheChecks();
    void burstIsAnsweredAndTheJobGoesOn();
    void slowEventClientIsDropped();
    void wrongTokensAreSlowedPerAddress();

private:
    // A job made from an upload, waited for; the upload's answer.
    Answer makeJob(HostRig& rig, const QByteArray& name, const QByteArray& bytes, const QJsonObject& request);
};

Answer TestHostApi::makeJob(HostRig& rig, const QByteArray& name, const QByteArray& bytes,
                            const QJsonObject& request)
{
    const Answer uploaded = rig.upload(name, bytes);
    if (uploaded.status != 201)
        return uploaded;
    QJsonObject body = request;
    body.insert("upload", uploaded.json["id"]);
    const Answer made = rig.post("/api/job", body);
    if (made.status != 202)
        return made;
    rig.waitForStatus([](const QJsonObject& s) { return !s["make"].toObject()["busy"].toBool(); });
    return uploaded;
}

void TestHostApi::tokenRules_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("authorization"); // "TOKEN" stands for the right one
    QTest::addColumn<int>("status");
    QTest::newRow("the page needs none") << "/" << QByteArray() << 200;
    QTest::newRow("the script needs none") << "/app.js" << QByteArray() << 200;
    QTest::newRow("the API without") << "/api/status" << QByteArray() << 401;
    QTest::newRow("a wrong token") << "/api/status" << QByteArray("Bearer 00112233445566778899aabbccddeeff")
                                   << 401;
    QTest::newRow("another scheme") << "/api/status" << QByteArray("Basic TOKEN") << 401;
    QTest::newRow("the token and more") << "/api/status" << QByteArray("Bearer TOKENx") << 401;
    QTest::newRow("in the address") << "/api/status?token=TOKEN" << QByteArray() << 401;
    QTest::newRow("the right token") << "/api/status" << QByteArray("Bearer TOKEN") << 200;
}

void TestHostApi::tokenRules()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, authorization);
    QFETCH(int, status);
    HostRig rig;
    QVERIFY(rig.ready);
    QFile stored(rig.folder.file("host-token"));
    QCOMPARE(stored.permissions() &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFileDevice::Permissions());
    QCOMPARE(rig.token.text().size(), 32); // 128 bits in hex
    path.replace("TOKEN", rig.token.text());
    authorization.replace("TOKEN", rig.token.text());
    QByteArray request = "GET " + path.toLatin1() + " HTTP/1.1\r\n" + rig.hostLine();
    if (!authorization.isEmpty())
        request += "Authorization: " + authorization + "\r\n";
    const Answer a = rig.raw(request + "\r\n");
    QCOMPARE(a.status, status);
    if (status == 401)
        QVERIFY(a.json["error"].toString().contains("token"));
}

void TestHostApi::hostAndOrigin_data()
{
    QTest::addColumn<QByteArray>("host"); // PORT stands for the host's port
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<int>("status");
    QTest::newRow("its address") << QByteArray("127.0.0.1:PORT") << QByteArray() << 200;
    QTest::newRow("localhost") << QByteArray("localhost:PORT") << QByteArray() << 200;
    QTest::newRow("a rebound name") << QByteArray("evil.example:PORT") << QByteArray() << 403;
    QTest::newRow("another port") << QByteArray("127.0.0.1:1") << QByteArray() << 403;
    QTest::newRow("an address spelt short") << QByteArray("127.1:PORT") << QByteArray() << 403;
    QTest::newRow("no host") << QByteArray() << QByteArray() << 403;
    QTest::newRow("its own page") << QByteArray("127.0.0.1:PORT") << QByteArray("http://127.0.0.1:PORT")
                                  << 200;
    QTest::newRow("another site") << QByteArray("127.0.0.1:PORT") << QByteArray("http://evil.example") << 403;
    QTest::newRow("a sandboxed page") << QByteArray("127.0.0.1:PORT") << QByteArray("null") << 403;
    QTest::newRow("its name over https")
        << QByteArray("127.0.0.1:PORT") << QByteArray("https://127.0.0.1:PORT") << 403;
}

void TestHostApi::hostAndOrigin()
{
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, origin);
    QFETCH(int, status);
    HostRig rig;
    QVERIFY(rig.ready);
    const QByteArray port = QByteArray::number(rig.front->port());
    QByteArray request = "POST /api/settings HTTP/1.1\r\nAuthorization: " + rig.bearer() +
                         "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n";
    if (!host.isEmpty())
        request += "Host: " + host.replace("PORT", port) + "\r\n";
    if (!origin.isEmpty())
        request += "Origin: " + origin.replace("PORT", port) + "\r\n";
    const Answer a = rig.raw(request + "\r\n{}");
    QCOMPARE(a.status, status);
    QVERIFY(a.json.contains(status == 200 ? "laser_on" : "error"));
}

void TestHostApi::hostileRequests_data()
{
    QTest::addColumn<QByteArray>("request"); // HOST and AUTH stand for the right headers
    QTest::addColumn<int>("status");
    const QByteArray json = "Content-Type: application/json\r\n";
    QTest::newRow("malformed JSON") << "POST /api/job HTTP/1.1\r\nHOSTAUTH" + json +
                                           "Content-Length: 5\r\n\r\n{nope"
                                    << 400;
    QTest::newRow("JSON that is no object")
        << "POST /api/job HTTP/1.1\r\nHOSTAUTH" + json + "Content-Length: 5\r\n\r\n[1,2]" << 400;
    QTest::newRow("an unknown field")
        << "POST /api/job/start HTTP/1.1\r\nHOSTAUTH" + json + "Content-Length: 13\r\n\r\n{\"force\":true}"
        << 400;
    QTest::newRow("not JSON")
        << QByteArray(
               "POST /api/job HTTP/1.1\r\nHOSTAUTHContent-Type: text/plain\r\nContent-Length: 2\r\n\r\n{}")
        << 415;
    QTest::newRow("a body beyond the bound") << "POST /api/job HTTP/1.1\r\nHOSTAUTH" + json +
                                                    "Content-Length: 70000\r\n\r\n" + QByteArray(70000, ' ')
                                             << 413;
    QTest::newRow("a chunked body") << "POST /api/job HTTP/1.1\r\nHOSTAUTH" + json +
                                           "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n"
                                    << 411;
    QTest::newRow("no length") << "POST /api/job/pause HTTP/1.1\r\nHOSTAUTH" + json + "\r\n" << 411;
    QTest::newRow("a compressed body") << "POST /api/job HTTP/1.1\r\nHOSTAUTH" + json +
                                              "Content-Encoding: gzip\r\nContent-Length: 2\r\n\r\n{}"
                                       << 415;
    QTest::newRow("GET where POST is asked")
        << QByteArray("GET /api/job/start HTTP/1.1\r\nHOSTAUTH\r\n") << 405;
    QTest::newRow("POST where GET is asked")
        << QByteArray("POST /api/status HTTP/1.1\r\nHOSTAUTHContent-Length: 0\r\n\r\n") << 405;
    QTest::newRow("PUT") << QByteArray("PUT /api/job HTTP/1.1\r\nHOSTAUTHContent-Length: 0\r\n\r\n") << 405;
    QTest::newRow("DELETE") << QByteArray("DELETE /api/job HTTP/1.1\r\nHOSTAUTH\r\n") << 405;
    QTest::newRow("an unknown call") << QByteArray("GET /api/nothing HTTP/1.1\r\nHOSTAUTH\r\n") << 404;
    QTest::newRow("a path out of the page")
        << QByteArray("GET /../../etc/passwd HTTP/1.1\r\nHOSTAUTH\r\n") << 404;
    QTest::newRow("a NUL in the path") << QByteArray("GET /api/status%00 HTTP/1.1\r\nHOSTAUTH\r\n") << 404;
    QTest::newRow("a header beyond the bound")
        << "GET /api/status HTTP/1.1\r\nHOSTAUTHX-Long: " + QByteArray(20000, 'a') + "\r\n\r\n"
        << 400;
    QTest::newRow("no request at all") << QByteArray("HELLO\r\n\r\n") << 400;
}

void TestHostApi::hostileRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    HostRig rig;
    QVERIFY(rig.ready);
    request.replace("HOST", rig.hostLine()).replace("AUTH", "Authorization: " + rig.bearer() + "\r\n");
    const Answer a = rig.raw(request);
    QCOMPARE(a.status, status);
    QVERIFY2(!a.json.value("error").toString().isEmpty(), a.body.constData());
    // The host answers the next request as before.
    QCOMPARE(rig.get("/api/status").status, 200);
}

void TestHostApi::uploads_data()
{
    QTest::addColumn<QByteArray>("body"); // a whole multipart body
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("kind");
    const QByteArray photo = photoPng();
    const auto part = [](const QByteArray& name, const QByteArray& bytes) {
        return HostRig::multipart("file", name, bytes);
    };
    QTest::newRow("a picture") << part("photo.png", photo) << 201 << "picture";
    QTest::newRow("a name that climbs") << part("../../etc/passwd", photo) << 201 << "picture";
    QTest::newRow("a name with NUL") << part(QByteArray("a\0b.png", 7), photo) << 201 << "picture";
    // Longer than a header line may be: refused whole, nothing kept.
    QTest::newRow("a name 10,000 long") << part(QByteArray(10000, 'n'), photo) << 400 << "";
    QTest::newRow("a drawing") << part(
                                      "d.svg",
                                      "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                      "width=\"10mm\" height=\"10mm\"><rect width=\"5\" height=\"5\"/></svg>")
                               << 201 << "drawing";
    QTest::newRow("G-code") << part("job.nc", gcode(3)) << 201 << "gcode";
    QTest::newRow("no kind the host knows") << part("x.bin", QByteArray("\x7f"
                                                                        "ELF\x02\x01\x01\0\0\0",
                                                                        10))
                                            << 415 << "";
    QFile bomb(QStringLiteral(QUORVEX_FIXTURES "/bomb-20000x20000.png"));
    bomb.open(QIODevice::ReadOnly);
    QTest::newRow("a picture bomb") << part("bomb.png", bomb.readAll()) << 413 << "";
    QTest::newRow("beyond max_upload_mb") << part("big.nc", gcode(80000)) << 413 << "";
    QTest::newRow("cut short") << HostRig::multipart("file", "photo.png", photo, false) << 400 << "";
    QTest::newRow("two files") << HostRig::multipart("file", "a.nc", gcode(1), false) + part("b.nc", gcode(1))
                               << 400 << "";
    QTest::newRow("another field") << HostRig::multipart("picture", "a.png", photo) << 400 << "";
    QTest::newRow("an empty file") << part("empty.png", QByteArray()) << 400 << "";
}

void TestHostApi::uploads()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, kind);
    HostRig rig;
    QVERIFY(rig.ready);
    const QStringList before = filesOutsideHost(rig.folder.path());
    QCOMPARE(rig.upload("first.nc", gcode(2)).status, 201);
    const Answer a =
        rig.request("POST", "/api/upload", body, "multipart/form-data; boundary=" + HostRig::boundary);
    QCOMPARE(a.status, status);
    const QStringList kept = QDir(rig.folder.file("host/uploads")).entryList(QDir::Files | QDir::Hidden);
    // One upload is kept, under the host's own name: a new one replaces the first, a refused one
    // leaves it.
    QCOMPARE(kept.size(), 1);
    QVERIFY2(QRegularExpression("^upload-[0-9a-f]{16}\\.(png|svg|gcode)$").match(kept[0]).hasMatch(),
             qPrintable(kept[0]));
    if (status == 201) {
        QCOMPARE(a.json["kind"].toString(), kind);
        QVERIFY(!a.json["name"].toString().contains('/'));
        QVERIFY(!a.json["name"].toString().contains(QChar(0)));
        QVERIFY(a.json["name"].toString().size() <= 80);
        QCOMPARE(rig.hub->status()["upload"].toObject()["id"], a.json["id"]);
    } else {
        QVERIFY(kept[0].endsWith(".gcode"));
        QVERIFY(!a.json["error"].toString().isEmpty());
    }
    QCOMPARE(filesOutsideHost(rig.folder.path()), before);
}

// Uploaded G-code is read as the firmware reads it before anything is sent.
void TestHostApi::startRefusesALineTheFirmwareRefuses()
{
    HostRig rig; // a Marlin board
    QVERIFY(rig.ready);
    QVERIFY(rig.waitForState("Idle"));
    QCOMPARE(makeJob(rig, "job.gcode", "G21\nG1 X5 F600\nM2\n", {}).status, 201);
    const int before = rig.machine->commandCount();
    const QJsonObject job = rig.hub->status()["job"].toObject();
    QVERIFY2(job["refused"].toString().contains("Line 3"), QJsonDocument(job).toJson().constData());
    const Answer a = rig.post("/api/job/start");
    QCOMPARE(a.status, 422);
    QVERIFY2(a.json["error"].toString().contains("Line 3: Marlin does not know M2"),
             qPrintable(a.json["error"].toString()));
    QCOMPARE(rig.machine->commandCount(), before);
}

void TestHostApi::jobFromAPictureRunsOnTheMachine()
{
    HostRig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.waitForState("Idle"));
    EventFollower events(rig);
    const Answer uploaded =
        makeJob(rig, "photo.png", photoPng(),
                {{"route", "outline"}, {"width", 40}, {"x", 10}, {"y", 10}, {"level", 128}});
    QCOMPARE(uploaded.status, 201);
    const QJsonObject job = rig.hub->status()["job"].toObject();
    QVERIFY2(!job.isEmpty(), QJsonDocument(rig.hub->status()).toJson().constData());
    QCOMPARE(job["name"].toString(), QString("photo.png"));
    QVERIFY(job["summary"].toObject()["seconds"].toDouble() > 0);
    QCOMPARE(job["warnings"].toArray().size(), 0);
    const Answer preview = rig.get("/api/job/preview.png");
    QCOMPARE(preview.status, 200);
    QCOMPARE(preview.headers["content-type"], QByteArray("image/png"));
    QVERIFY(!QImage::fromData(preview.body, "PNG").isNull());
    QVERIFY(events.named("make").size() >= 2);

    QCOMPARE(rig.post("/api/job/start").status, 202);
    QTRY_VERIFY_WITH_TIMEOUT(!events.named("finished").isEmpty(), HostRig::patience);
    QVERIFY(events.named("finished").last()["ok"].toBool());
    QCOMPARE(events.named("finished").last()["name"].toString(), QString("photo.png"));

    // Every command of the print file reached the machine once, in order, the tool off last.
    const QList<QByteArray> file = commandsOf(rig.folder.file("host/jobs/job-1.gcode"));
    const QList<QByteArray> sent = rig.machine->commands();
    const int first = sent.indexOf(file.first());
    QVERIFY(first >= 0);
    QCOMPARE(sent.mid(first, file.size()), file);
    QVERIFY(indexOfLast(sent, "M5") > indexOfLast(sent, "M3"));
    const QList<QJsonObject> runs = events.named("run");
    QVERIFY(!runs.isEmpty());
    QCOMPARE(runs.last()["line"].toInt(), runs.last()["lines"].toInt());
    QVERIFY(runs.last()["text"].toString().startsWith(
        QString("line %1 of %1 · elapsed").arg(runs.last()["lines"].toInt())));
    QVERIFY(!events.named("console").isEmpty());
}

void TestHostApi::controlsFollowTheMachineState()
{
    FirmwareSimulator::Options slow;
    slow.replyDelayMs = 2;
    HostRig rig(slow);
    QVERIFY(rig.ready);
    QVERIFY(rig.waitForState("Idle"));
    QCOMPARE(rig.post("/api/job/pause").status, 409);
    QCOMPARE(rig.post("/api/job/start").status, 409); // no job yet
    QCOMPARE(makeJob(rig, "long.gcode", gcode(4000), {}).status, 201);
    QCOMPARE(rig.post("/api/job/start").status, 202);
    QVERIFY(rig.waitForState("Running"));

    // Each control only where the window allows it; a second Start says why it is refused.
    const Answer second = rig.post("/api/job/start");
    QCOMPARE(second.status, 409);
    QVERIFY(second.json["error"].toString().contains("A job is being sent to the machine"));
    const Answer resume = rig.post("/api/job/resume");
    QCOMPARE(resume.status, 409);
    QCOMPARE(resume.json["state"].toString(), QString("Running"));
    QCOMPARE(rig.post("/api/manual", {{"home", true}}).status, 409);
    QCOMPARE(rig.post("/api/frame").status, 409);
    QCOMPARE(rig.post("/api/machine/disconnect").status, 409);
    QCOMPARE(rig.post("/api/settings", {{"crue_speed", "30"}}).status, 409);

    QCOMPARE(rig.post("/api/job/pause").status, 202);
    QVERIFY(rig.waitForState("Paused"));
    const int atPause = rig.machine->commandCount();
    QCOMPARE(rig.post("/api/manual", {{"line", "G0 X5"}}).status, 202);
    QTRY_VERIFY_WITH_TIMEOUT(rig.machine->commands().contains("G0 X5"), HostRig::patience);
    QCOMPARE(rig.post("/api/job/resume").status, 202);
    QVERIFY(rig.waitForState("Running"));
    QCOMPARE(rig.post("/api/job/cancel").status, 202);
    QVERIFY(rig.waitForState("Idle"));

    const QList<QByteArray> sent = rig.machine->commands();
    // The pause switched the tool off before anything else; the cancel switched it off after
    // the last move the job sent.
    QCOMPARE(sent.mid(atPause).indexOf("M5") >= 0, true);
    QVERIFY(indexOfLast(sent, "M5") > indexOfLast(sent, "G1"));
    QVERIFY(sent.count("G1 X10 Y10 F1200") >= 1);
    QVERIFY(sent.size() < 4000); // cancelled mid-job
}

void TestHostApi::frameAndManualCommands()
{
    HostRig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.waitForState("Idle"));
    QCOMPARE(rig.post("/api/frame").status, 409); // no job
    QCOMPARE(makeJob(rig, "job.gcode", gcode(60), {}).status, 201);
    const Answer framed = rig.post("/api/frame");
    QCOMPARE(framed.status, 202);
    const QJsonArray frame = framed.json["commands"].toArray();
    QVERIFY(frame.size() >= 5);
    QCOMPARE(frame.first().toString(), QString("M5")); // the off-command first
    QTRY_VERIFY_WITH_TIMEOUT(rig.machine->commands().contains(frame.last().toString().toLatin1()),
                             HostRig::patience);

    QCOMPARE(rig.post("/api/manual", {{"home", true}}).status, 202);
    QCOMPARE(rig.post("/api/manual", {{"jog", QJsonObject{{"x", -10}, {"y", 0.1}}}}).status, 202);
    QTRY_VERIFY_WITH_TIMEOUT(rig.machine->commands().endsWith("G90"), HostRig::patience);
    const QList<QByteArray> sent = rig.machine->commands();
    QCOMPARE(sent.mid(sent.size() - 4), (QList<QByteArray>{"G28 X Y", "G91", "G1 X-10 Y0.1 F2000", "G90"}));

    for (const QJsonObject& refused :
         {QJsonObject{{"line", "G0 X1 ~"}}, QJsonObject{{"line", "G0 X1\nM3 S255"}},
          QJsonObject{{"line", ""}}, QJsonObject{{"jog", QJsonObject{{"x", 3}}}},
          QJsonObject{{"jog", QJsonObject{{"x", 0}}}}, QJsonObject{{"home", true}, {"line", "G0"}},
          QJsonObject{}}) {
        const Answer a = rig.post("/api/manual", refused);
        QVERIFY2(a.status == 400, QJsonDocument(refused).toJson().constData());
        QVERIFY(!a.json["error"].toString().isEmpty());
    }
}

void TestHostApi::makeRefusals_data()
{
    QTest::addColumn<QJsonObject>("request"); // "upload": "ID" stands for the upload's id
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
    const auto picture = [](QJsonObject o) {
        o.insert("upload", "ID");
        return o;
    };
    QTest::newRow("an unknown upload")
        << QJsonObject{{"upload", "feed"}, {"route", "outline"}, {"width", 20}} << 404 << "upload";
    QTest::newRow("an unknown route") << picture({{"route", "laser"}, {"width", 20}}) << 400 << "route";
    QTest::newRow("a width as text") << picture({{"route", "outline"}, {"width", "ten"}}) << 400 << "width";
    QTest::newRow("no width") << picture({{"route", "outline"}}) << 422 << "width";
    QTest::newRow("a cut on a laser") << picture({{"route", "cnc"}, {"width", 20}}) << 422 << "mode";
    QTest::newRow("a threshold beyond 255")
        << picture({{"route", "bw"}, {"width", 20}, {"level", 300}}) << 422 << "threshold";
    QTest::newRow("no such dithering")
        << picture({{"route", "grey"}, {"width", 20}, {"dither", "bogus"}}) << 422 << "dithering";
    QTest::newRow("lines per mm beyond 100")
        << picture({{"route", "grey"}, {"width", 20}, {"linesPerMm", 1000}}) << 422 << "Lines per mm";
    QTest::newRow("a picture as G-code") << picture({{"route", "gcode"}}) << 422 << "not G-code";
}

void TestHostApi::makeRefusals()
{
    QFETCH(QJsonObject, request);
    QFETCH(int, status);
    QFETCH(QString, says);
    HostRig rig;
    QVERIFY(rig.ready);
    const Answer uploaded = rig.upload("photo.png", photoPng());
    QCOMPARE(uploaded.status, 201);
    if (request["upload"] == "ID")
        request["upload"] = uploaded.json["id"];
    const Answer a = rig.post("/api/job", request);
    QCOMPARE(a.status, status);
    QVERIFY2(a.json["error"].toString().contains(says), qPrintable(a.json["error"].toString()));
    QVERIFY(!rig.hub->status()["make"].toObject()["busy"].toBool());
}

void TestHostApi::settingsGoThroughTheChecks_data()
{
    QTest::addColumn<QJsonObject>("change");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
    QTest::newRow("a speed") << QJsonObject{{"crue_speed", "12.5"}} << 200 << "";
    QTest::newRow("a speed as a number") << QJsonObject{{"travel_speed", 40}} << 200 << "";
    QTest::newRow("two lines in a command")
        << QJsonObject{{"laser_off", "M5\nM3 S255"}} << 400 << "laser_off";
    QTest::newRow("a speed that is none") << QJsonObject{{"travel_speed", "fast"}} << 400 << "speed";
    QTest::newRow("an unknown kind") << QJsonObject{{"mode", "plasma"}} << 400 << "mode";
    QTest::newRow("a setting not offered") << QJsonObject{{"port", "/dev/ttyS0"}} << 400 << "port";
    QTest::newRow("a value of no kind") << QJsonObject{{"laser_on", QJsonArray{1}}} << 400 << "laser_on";
}

void TestHostApi::settingsGoThroughTheChecks()
{
    QFETCH(QJsonObject, change);
    QFETCH(int, status);
    QFETCH(QString, says);
    HostRig rig;
    QVERIFY(rig.ready);
    const QByteArray before = rig.folder.read("Config.ini");
    const Answer a = rig.post("/api/settings", change);
    QCOMPARE(a.status, status);
    if (status == 200) {
        const QString key = change.keys().first();
        const QString value =
            change[key].isString() ? change[key].toString() : QString::number(change[key].toDouble());
        QCOMPARE(a.json[key].toString(), value);
        QCOMPARE(IniSettings::configText(key), value);
    } else {
        QVERIFY2(a.json["error"].toString().contains(says), qPrintable(a.json["error"].toString()));
        QCOMPARE(rig.folder.read("Config.ini"), before);
    }
}

void TestHostApi::burstIsAnsweredAndTheJobGoesOn()
{
    FirmwareSimulator::Options slow;
    slow.replyDelayMs = 1;
    // A refill far slower than any machine can send the burst, so some requests are always
    // too many, however slowly this one runs.
    HostRig rig(slow, [](HostSettings& s) {
        s.requestBurst = 100;
        s.requestsPerSecond = 2;
    });
    QVERIFY(rig.ready);
    QVERIFY(rig.waitForState("Idle"));
    QCOMPARE(makeJob(rig, "job.gcode", gcode(1500), {}).status, 201);
    QCOMPARE(rig.post("/api/job/start").status, 202);
    QVERIFY(rig.waitForState("Running"));

    constexpr int burst = 10000;
    QMap<int, int> statuses;
    int answered = 0;
    for (int i = 0; i < burst; ++i) {
        QNetworkRequest r(QUrl(rig.base() + "/api/status"));
        r.setRawHeader("Authorization", rig.bearer());
        QNetworkReply* reply = rig.net->get(r);
        QObject::connect(reply, &QNetworkReply::finished, [&, reply] {
            ++statuses[reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()];
            ++answered;
            reply->deleteLater();
        });
    }
    QTRY_VERIFY_WITH_TIMEOUT(answered == burst, 240000);
    // Every request was answered, as the status or as too many; none went unanswered.
    QCOMPARE(statuses.value(200) + statuses.value(429), burst);
    QVERIFY(statuses.value(429) > 0);
    QVERIFY(rig.waitForState("Idle", 120000));
    const QList<QByteArray> file = commandsOf(rig.folder.file("host/jobs/job-1.gcode"));
    const QList<QByteArray> sent = rig.machine->commands();
    QCOMPARE(sent.mid(sent.indexOf(file.first()), file.size()), file);
}

void TestHostApi::slowEventClientIsDropped()
{
    HostRig rig({}, [](HostSettings& s) { s.clientQueueBytes = 64 * 1024; });
    QVERIFY(rig.ready);
    QVERIFY(rig.waitForState("Idle"));
    // A client that asks for the events and never reads them.
    QTcpSocket stalled;
    stalled.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    stalled.setReadBufferSize(1);
    stalled.connectToHost(QHostAddress::LocalHost, quint16(rig.front->port()));
    QVERIFY(stalled.waitForConnected(HostRig::patience));
    stalled.write("GET /api/events HTTP/1.1\r\n" + rig.hostLine() + "Authorization: " + rig.bearer() +
                  "\r\n\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(rig.hub->clientCount(), 1, HostRig::patience);
    EventFollower reader(rig);
    QTRY_COMPARE_WITH_TIMEOUT(rig.hub->clientCount(), 2, HostRig::patience);

    QCOMPARE(makeJob(rig, "job.gcode", gcode(12000), {}).status, 201);
    QCOMPARE(rig.post("/api/job/start").status, 202);
    QTRY_VERIFY_WITH_TIMEOUT(rig.hub->droppedCount() == 1, 120000);
    QCOMPARE(rig.hub->clientCount(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!reader.named("finished").isEmpty(), 120000);
    QVERIFY2(reader.named("finished").last()["ok"].toBool(),
             qPrintable(reader.named("finished").last()["reason"].toString()));
    QCOMPARE(rig.machine->commands().count("M5"), 2);
}

void TestHostApi::wrongTokensAreSlowedPerAddress()
{
    HostRig rig;
    QVERIFY(rig.ready);
    const QByteArray wrong = "GET /api/status HTTP/1.1\r\n" + rig.hostLine() +
                             "Authorization: Bearer 00112233445566778899aabbccddeeff\r\n\r\n";
    const QByteArray right =
        "GET /api/status HTTP/1.1\r\n" + rig.hostLine() + "Authorization: " + rig.bearer() + "\r\n\r\n";
    for (int i = 0; i < FailedLogins::freeFailures; ++i)
        QCOMPARE(rig.raw(wrong).status, 401);
    // The next failure starts a wait; during it even the right token is refused, at once.
    QCOMPARE(rig.raw(wrong).status, 401);
    QElapsedTimer clock;
    clock.start();
    const Answer locked = rig.raw(right);
    QCOMPARE(locked.status, 429);
    QVERIFY(clock.elapsed() < 1000);
    QVERIFY(locked.json["error"].toString().contains("wrong tokens"));
    // Other addresses, and the page, are served as before.
    QCOMPARE(rig.raw(right, QHostAddress("127.0.0.2")).status, 200);
    QCOMPARE(rig.raw("GET / HTTP/1.1\r\n" + rig.hostLine() + "\r\n").status, 200);
    // The wait ends, and the right token clears the count.
    QTRY_COMPARE_WITH_TIMEOUT(rig.raw(right).status, 200, 5000);
    QCOMPARE(rig.raw(wrong).status, 401);
}

QTEST_MAIN(TestHostApi)
#include "tst_host_api.moc"
