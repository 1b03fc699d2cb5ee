#include "CliContext.h"
#include "Commands.h"

#include "JobSession.h"
#include "LinkConfig.h"
#include "SerialLink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace {

// A job streamed to the machine by the program's job session, until it ends or fails. Exits
// with Success only when the session says every command was acknowledged.
class StreamRun : public QObject
{
public:
    StreamRun(const QString& file, const QString& device, const LinkSettings& settings, double readySeconds)
        : file(file), device(device), readySeconds(readySeconds), session(&link)
    {
        session.setSettings(settings);
    }

    int run()
    {
        connect(&session, &JobSession::stateChanged, this,
                [this](SessionState state) { stateChanged(state); });
        connect(&session, &JobSession::errorOccurred, this,
                [this](const QString& text, int) { errorOccurred(text); });
        connect(&session, &JobSession::jobFinished, this,
                [this](const JobSummary& summary) { jobFinished(summary); });
        connect(&session, &JobSession::jobProgress, this,
                [this](int line, int lines) { showProgress(line, lines); });
        if (!link.open(device))
            return CliContext::fail(device, link.errorString());

        readyTimer.setSingleShot(true);
        connect(&readyTimer, &QTimer::timeout, this, [this] {
            CliContext::fail(device,
                             QStringLiteral("no greeting from the machine within %1 s").arg(readySeconds));
            finish(CliContext::Failure);
        });
        readyTimer.start(int(readySeconds * 1000));
        // After a failure the closing commands get as long as one reply may take, no longer.
        giveUpTimer.setSingleShot(true);
        connect(&giveUpTimer, &QTimer::timeout, this, [this] { finish(CliContext::Failure); });
        loop.exec();
        endProgressLine();
        link.close();
        return exitCode;
    }

private:
    void stateChanged(SessionState state)
    {
        if (state == SessionState::Idle && !started) {
            started = true;
            readyTimer.stop();
            clock.start();
            // Started from the event loop, not from inside the session's own signal.
            QTimer::singleShot(0, this, [this] {
                if (!session.start(file))
                    finish(CliContext::Failure); // the session has said why
            });
        } else if (state == SessionState::Disconnected && started) {
            finish(CliContext::Failure);
        }
    }

    void errorOccurred(const QString& text)
    {
        endProgressLine();
        CliContext::note(QStringLiteral("quorvexworkshop-cli: ") + text);
        // A job the session paused needs a person; without one it is cancelled, tool off.
        if (session.state() == SessionState::Paused) {
            failed = true;
            session.cancel();
            giveUpTimer.start(int(session.settings().replyTimeoutS * 1000));
        } else if (session.state() == SessionState::Connecting) {
            finish(CliContext::Failure);
        }
    }

    void jobFinished(const JobSummary& summary)
    {
        endProgressLine();
        if (summary.ok && !failed) {
            CliContext::note(QStringLiteral("%1: %2 commands acknowledged in %3 s")
                                 .arg(summary.file)
                                 .arg(summary.commands)
                                 .arg(double(summary.durationMs) / 1000, 0, 'f', 1));
            finish(CliContext::Success);
        } else {
            if (!failed)
                CliContext::fail(summary.file, summary.reason);
            finish(CliContext::Failure);
        }
    }

    void showProgress(int line, int lines)
    {
        if (!CliContext::interactive() || lines <= 0 || (++shown % 50 != 0 && line < lines))
            return;
        const double share = double(line) / lines;
        const qint64 elapsed = clock.isValid() ? clock.elapsed() / 1000 : 0;
        const qint64 left = share > 0 ? qint64(elapsed / share) - elapsed : 0;
        const int filled = int(share * 30);
        std::fprintf(stderr, "\r[%s%s] line %d/%d %3d%% %02lld:%02lld elapsed, %02lld:%02lld left ",
                     QByteArray(filled, '#').constData(), QByteArray(30 - filled, '.').constData(), line,
                     lines, int(share * 100), elapsed / 60, elapsed % 60, left / 60, left % 60);
        progressShown = true;
    }

    void endProgressLine()
    {
        if (progressShown)
            std::fputc('\n', stderr);
        progressShown = false;
    }

    void finish(int code)
    {
        if (finished)
            return;
        finished = true;
        exitCode = code;
        loop.quit();
    }

    QString file;
    QString device;
    double readySeconds;
    SerialLink link;
    JobSession session;
    QEventLoop loop;
    QTimer readyTimer;
    QTimer giveUpTimer;
    QElapsedTimer clock;
    int shown = 0;
    bool started = false;
    bool failed = false;
    bool finished = false;
    bool progressShown = false;
    int exitCode = CliContext::Failure;
};

} // namespace

namespace Commands {

int stream(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Stream a print file to the machine with the program's job session: Marlin with numbered, "
        "checksummed lines, or GRBL with its receive buffer kept full. Exits 0 once every command "
        "is acknowledged, 1 with the reason and the file line otherwise.");
    parser.addPositionalArgument("FILE", "Print file.");
    parser.addOption({"port", "Serial device, for example /dev/ttyUSB0.", "DEVICE"});
    parser.addOption({"firmware", "auto, marlin or grbl (default: the stored setting, else auto).", "NAME"});
    parser.addOption({"no-checksums", "Marlin: send lines without numbers and checksums."});
    parser.addOption({"banner-timeout", "Seconds to wait for the machine to be ready.", "S", "10"});
    parser.addOption(
        {"reply-timeout",
         "Seconds a command may wait for its acknowledgement (default: the stored setting, else 30).", "S"});
    const QCommandLineOption help = parser.addHelpOption();
    if (!parser.parse(args) ||
        (!parser.isSet(help) && (parser.positionalArguments().size() != 1 || !parser.isSet("port")))) {
        std::fprintf(stderr, "quorvexworkshop-cli: %s\nTry 'stream --help'.\n",
                     qPrintable(parser.errorText().isEmpty()
                                    ? QStringLiteral("stream needs FILE and --port DEVICE.")
                                    : parser.errorText()));
        return CliContext::Usage;
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return CliContext::Success;
    }
    bool readyOk = false;
    const double ready = parser.value("banner-timeout").toDouble(&readyOk);
    if (!readyOk || !LinkSettings::validTimeout(ready)) {
        std::fprintf(stderr,
                     "quorvexworkshop-cli: --banner-timeout is seconds, more than 0 and at most 86400.\n");
        return CliContext::Usage;
    }
    double replySeconds = 0;
    if (parser.isSet("reply-timeout")) {
        bool ok = false;
        replySeconds = parser.value("reply-timeout").toDouble(&ok);
        if (!ok || !LinkSettings::validTimeout(replySeconds)) {
            std::fprintf(stderr,
                         "quorvexworkshop-cli: --reply-timeout is seconds, more than 0 and at most 86400.\n");
            return CliContext::Usage;
        }
    }
    Firmware firmware = Firmware::Auto;
    if (parser.isSet("firmware") && !LinkSettings::parseFirmware(parser.value("firmware"), &firmware)) {
        std::fprintf(stderr, "quorvexworkshop-cli: --firmware is auto, marlin or grbl.\n");
        return CliContext::Usage;
    }
    const QString file = CliContext::absolute(parser.positionalArguments()[0]);
    QFile check(file);
    if (!check.open(QIODevice::ReadOnly))
        return CliContext::fail(file, check.errorString());

    CliContext context;
    if (!context.enterWorkFolder(parser))
        return CliContext::Failure;
    LinkSettings settings = LinkConfig::read();
    if (parser.isSet("firmware"))
        settings.firmware = firmware;
    if (parser.isSet("no-checksums"))
        settings.marlinChecksums = false;
    if (parser.isSet("reply-timeout"))
        settings.replyTimeoutS = replySeconds;
    return StreamRun(file, parser.value("port"), settings, ready).run();
}

int ports(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription("The serial ports that can be opened, as the program lists them.");
    const QCommandLineOption help = parser.addHelpOption();
    if (!parser.parse(args) || !parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "quorvexworkshop-cli: ports takes no arguments.\n");
        return CliContext::Usage;
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return CliContext::Success;
    }
    for (const QString& name : SerialLink::openablePorts())
        std::printf("%s\n", qPrintable(name));
    return CliContext::Success;
}

} // namespace Commands
