// `quorvexworkshop-cli serve` as a user runs it: its first line, its token file, a job ended the
// safe way by Ctrl-C or SIGTERM, a restart that resumes nothing, and the start-up refusals.
#include "FirmwareSimulator.h"
#include "IniSettings.h"
#include "TestWorkFolder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>

namespace {

// Upper bound, in milliseconds, on every wait in this file: process output, replies, status polls
// and QTRY checks.
constexpr int patience = 60000;

// Builds a G-code program of moves + 4 lines: millimetres, absolute mode and tool on, then moves
// that cycle X over 10..59 and Y over 10..46, then M5. For example, i = 52 gives "G1 X12 Y25
// F1200".
QByteArray gcode(int moves)
{
    QByteArray text = "G21\nG90\nM3 S255\n";
    for (int i = 0; i < moves; ++i)
        text +=
            "G1 X" + QByteArray::number(10 + i % 50) + " Y" + QByteArray::number(10 + i % 37) + " F1200\n";
    return text + "M5\n";
}

// Scans from the end, so it finds the last match; returns -1 when no line has the prefix.
int indexOfLast(const QList<QByteArray>& list, const QByteArray& prefix)
{
    for (int i = list.size() - 1; i >= 0; --i)
        if (list[i].startsWith(prefix))
            return i;
    return -1;
}

// One run of serve, with its first line read.
struct Serve
{
    // The child process gets its work folder through QUORVEXWORKSHOP_WORKDIR and has the address
    // sanitizer's leak report turned off; the program path comes from the QUORVEX_CLI macro.
    explicit Serve(const QString& work, const QStringList& args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUORVEXWORKSHOP_WORKDIR", work);
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(QUORVEX_CLI), QStringList{"serve"} + args);
    }
    // A process that is still running is killed and waited for, so no server outlives its test.
    ~Serve()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    // The first line of standard output, waited for through the event loop.
    QByteArray firstLine()
    {
        QElapsedTimer clock;
        clock.start();
        // Polls every 10 ms through qWait, so the event loop keeps running. The loop stops at a
        // newline, when the process exits, or when patience runs out.
        while (!out.contains('\n') && process.state() != QProcess::NotRunning && clock.elapsed() < patience) {
            QTest::qWait(10);
            out += process.readAllStandardOutput();
        }
        // Without a newline, indexOf returns -1 and left(-1) gives the whole buffer.
        return out.left(out.indexOf('\n'));
    }

    QJsonObject call(const QByteArray& method, const QString& path, const QByteArray& body = QByteArray(),
                     const QByteArray& type = "application/json")
    {
        QNetworkRequest r(QUrl(url + path.mid(1)));
        r.setRawHeader("Authorization", "Bearer " + token);
        if (method == "POST")
            r.setHeader(QNetworkRequest::ContentTypeHeader, type);
        QNetworkReply* reply = net.sendCustomRequest(r, method, body);
        QSignalSpy done(reply, &QNetworkReply::finished);
        done.wait(patience);
        // The status is stored in the member, so callers check serve.status after each call.
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A body that is not a JSON object gives an empty object.
        const QJsonObject json = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return json;
    }
    // Asks GET /api/status every 50 ms until check passes or patience runs out.
    bool waitFor(const std::function<bool(const QJsonObject&)>& check)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < patience) {
            if (check(call("GET", "/api/status")))
                return true;
            QTest::qWait(50);
        }
        return false;
    }
    bool waitForState(const QString& state)
    {
        return waitFor(
            [&](const QJsonObject& s) { return s["machine"].toObject()["state"].toString() == state; });
    }

    QProcess process;
    QByteArray out;
    QString url;
    QByteArray token;
    int status = 0;
    QNetworkAccessManager net;
};

} // namespace

class TestHostServe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void stopsAJobTheSafeWayAndResumesNothing_data();
    void stopsAJobTheSafeWayAndResumesNothing();
    void startUpRefusals_data();
    void startUpRefusals();

private:
    TestWorkFolder folder;
};

// Writes the machine settings before any serve run in the shared folder; "crue_speed" is the key
// as the program reads it.
void TestHostServe::initTestCase()
{
    IniSettings::setConfig("laser_on", "M3 S255");
    IniSettings::setConfig("laser_off", "M5");
    IniSettings::setConfig("travel_speed", "50");
    IniSettings::setConfig("crue_speed", "20");
    IniSettings::setConfig("mode", "laser");
}

void TestHostServe::stopsAJobTheSafeWayAndResumesNothing_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("Ctrl-C") << int(SIGINT);
}

void TestHostServe::stopsAJobTheSafeWayAndResumesNothing()
{
    QFETCH(int, signalNumber);
    FirmwareSimulator::Options slow;
    // A 2 ms reply delay keeps the 6000-move job running when the signal arrives.
    slow.replyDelayMs = 2;
    FirmwareSimulator machine(slow);
    QVERIFY(machine.start());
    machine.sendBanner();
    QByteArray token;
    {
        Serve serve(folder.path(), {"--listen", "127.0.0.1:0", "--port", machine.devicePath()});
        const QByteArray first = serve.firstLine();
        // Port 0 lets the system choose, so the URL with its trailing slash and the 32-hex-digit
        // token are read from the first line.
        const QRegularExpressionMatch m =
            QRegularExpression("^(http://127\\.0\\.0\\.1:\\d+/) token ([0-9a-f]{32})$")
                .match(QString::fromLatin1(first));
        QVERIFY2(m.hasMatch(), first.constData());
        serve.url = m.captured(1);
        serve.token = token = m.captured(2).toLatin1();
        QFile stored(folder.file("host-token"));
        // Masking out the owner and user read/write bits leaves nothing, so no group or other bit
        // is set on the token file.
        QCOMPARE(stored.permissions() &
                     ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFileDevice::Permissions());
        QVERIFY(folder.read("host-token").startsWith(token));
        QVERIFY(serve.waitForState("Idle"));

        // A hand-built multipart body with a single part named "file".
        const QByteArray boundary = "b0undary";
        const QJsonObject upload = serve.call(
            "POST", "/api/upload",
            "--" + boundary +
                "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"long.gcode\"\r\n\r\n" +
                gcode(6000) + "\r\n--" + boundary + "--\r\n",
            "multipart/form-data; boundary=" + boundary);
        QCOMPARE(serve.status, 201);
        serve.call("POST", "/api/job", QJsonDocument(QJsonObject{{"upload", upload["id"]}}).toJson());
        QCOMPARE(serve.status, 202);
        // The job appears in status only after some time, so this waits before starting it.
        QVERIFY(serve.waitFor([](const QJsonObject& s) { return s["job"].isObject(); }));
        serve.call("POST", "/api/job/start");
        QCOMPARE(serve.status, 202);
        QVERIFY(serve.waitForState("Running"));
        // More than 50 commands sent means the signal arrives in the middle of the job.
        QTRY_VERIFY_WITH_TIMEOUT(machine.commandCount() > 50, patience);

        ::kill(serve.process.processId(), signalNumber);
        QTRY_VERIFY_WITH_TIMEOUT(serve.process.state() == QProcess::NotRunning, patience);
        QCOMPARE(serve.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(serve.process.exitCode(), 0);
        // The tool went off after the last move the job sent, and the job did not run to its end.
        const QList<QByteArray> sent = machine.commands();
        QVERIFY(indexOfLast(sent, "M5") > indexOfLast(sent, "G1"));
        // The job alone is 6004 lines, so fewer than 6000 commands shows it was cut short.
        QVERIFY(sent.size() < 6000);
    }

    // Only commands sent after the restart are checked below.
    const int before = machine.commandCount();
    machine.sendBanner();
    Serve again(folder.path(), {"--listen", "127.0.0.1:0", "--port", machine.devicePath()});
    const QByteArray first = again.firstLine();
    // The token is kept in host-token and reused.
    QVERIFY(first.endsWith(" token " + token)); // the same token
    again.url = QString::fromLatin1(first.left(first.indexOf(' ')));
    again.token = token;
    QVERIFY(again.waitForState("Idle"));
    const QJsonObject status = again.call("GET", "/api/status");
    QVERIFY(status["job"].isNull());
    QVERIFY(status["run"].isNull());
    QVERIFY(status["upload"].isNull());
    // Leftover job and upload files would let a restart resume; both folders must be empty.
    QVERIFY(QDir(folder.file("host/jobs")).isEmpty());
    QVERIFY(QDir(folder.file("host/uploads")).isEmpty());
    for (const QByteArray& command : machine.commands().mid(before))
        QVERIFY2(!command.startsWith("G1"), command.constData());
}

// As the rows show, bad arguments exit with 2, and failures when binding or reading the config
// exit with 1.
void TestHostServe::startUpRefusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("config"); // a further Config.ini line
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::newRow("a name to listen on")
        << QStringList{"--listen", "example.com:8080"} << QByteArray() << 2 << "not an IP address";
    QTest::newRow("a port beyond 65535")
        << QStringList{"--listen", "127.0.0.1:99999"} << QByteArray() << 2 << "port";
    // An address this machine does not hold, so binding fails.
    QTest::newRow("an address not this computer's")
        << QStringList{"--listen", "192.0.2.1:8080"} << QByteArray() << 1 << "Cannot listen";
    QTest::newRow("an upload limit of nothing")
        << QStringList{"--max-upload-mb", "0"} << QByteArray() << 2 << "max_upload_mb";
    QTest::newRow("a wrong machine setting")
        << QStringList{"--listen", "127.0.0.1:0"} << QByteArray("firmware=smoothie") << 1 << "firmware";
    QTest::newRow("an unknown option") << QStringList{"--open-to-all"} << QByteArray() << 2 << "open-to-all";
}

void TestHostServe::startUpRefusals()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, config);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    TestWorkFolder own;
    // Each row gets its own folder, so its extra config line cannot reach any other row.
    own.write("Config.ini", "[Zupeta]\nlaser_off=M5\n" + config + "\n");
    Serve serve(own.path(), args);
    QVERIFY(serve.process.waitForFinished(patience));
    QCOMPARE(serve.process.exitCode(), exitCode);
    const QByteArray err = serve.process.readAllStandardError();
    QVERIFY2(err.contains(says.toUtf8()), err.constData());
    // On a refusal, nothing at all goes to standard output, not even the URL and token line.
    QVERIFY(serve.process.readAllStandardOutput().isEmpty());
}

QTEST_GUILESS_MAIN(TestHostServe)
#include "tst_host_serve.moc"
