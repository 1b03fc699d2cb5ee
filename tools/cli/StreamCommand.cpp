#include "CliContext.h"
#include "Commands.h"

#include "CPSerialPort.h"
#include "FrontEnd.h"
#include "GSendModel.h"
#include "ui_CPSerialPort.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

// A job streamed to the machine with the program's sender, until it ends or fails.
class StreamSession : public QObject
{
public:
    StreamSession(const QString& file, const QString& device, double bannerSeconds, double replySeconds)
        : file(file), device(device), bannerSeconds(bannerSeconds), replySeconds(replySeconds)
    {
    }

    int run()
    {
        // The total only feeds the progress bar; a long file is not read twice without one.
        if (CliContext::interactive())
            total = countCommands();
        panel.form()->portCombo->addItem(device);
        panel.form()->portCombo->setCurrentIndex(panel.form()->portCombo->count() - 1);
        panel.form()->btnConnect->click();
        if (!panel.connected())
            return CliContext::fail(device, panel.serialPort()->errorString());

        FrontEnd sender(nullptr, &panel);
        this->sender = &sender;
        connect(&sender, &FrontEnd::Sig_toarduino, this, [this](const QString&) { commandSent(); });
        connect(&panel, &CPSerialPort::Sig_GetMessage, this, [this](const QString&) { replyArrived(); });
        connect(&panel, &CPSerialPort::Sig_disconnect, this, [this] {
            finish(CliContext::fail(device, QStringLiteral("the port closed during the job")));
        });
        replyTimer.setSingleShot(true);
        connect(&replyTimer, &QTimer::timeout, this, [this] {
            finish(CliContext::fail(device, QStringLiteral("no reply within %1 s").arg(replySeconds)));
        });

        if (bannerSeconds > 0) {
            bannerTimer.setSingleShot(true);
            connect(&bannerTimer, &QTimer::timeout, this, [this] {
                finish(CliContext::fail(
                    device, QStringLiteral("no \"start\" from the machine within %1 s").arg(bannerSeconds)));
            });
            connect(&sender, &FrontEnd::Sig_connected, this, [this](bool up) {
                if (up && !started) {
                    bannerTimer.stop();
                    start();
                }
            });
            bannerTimer.start(int(bannerSeconds * 1000));
        } else {
            QTimer::singleShot(0, this, [this] { start(); });
        }
        loop.exec();
        endProgressLine();
        if (exitCode == CliContext::Success) {
            panel.serialPort()->flush();
            panel.serialPort()->waitForBytesWritten(2000);
        }
        return exitCode;
    }

private:
    int countCommands() const
    {
        GSendModel model;
        model.LoadFile(file);
        int n = 0;
        while (model.NextCommand() != QLatin1String("end"))
            ++n;
        return n;
    }

    void start()
    {
        started = true;
        clock.start();
        sender->SlotPrint(file);
    }

    void commandSent()
    {
        ++sent;
        if (replySeconds > 0)
            replyTimer.start(int(replySeconds * 1000));
        showProgress();
        // The sender is back to idle once its closing commands are out: the job has ended.
        QTimer::singleShot(0, this, [this] {
            if (started && sender->senderState() == Idle)
                finish(CliContext::Success);
        });
    }

    void replyArrived()
    {
        if (replySeconds > 0 && replyTimer.isActive())
            replyTimer.start(int(replySeconds * 1000));
    }

    void showProgress()
    {
        if (!CliContext::interactive() || (sent % 50 != 0 && sent < total))
            return;
        const int done = qMin(qMax(sent - 1, 0), total); // "G90" goes first
        const double share = total > 0 ? double(done) / total : 1.0;
        const qint64 elapsed = clock.isValid() ? clock.elapsed() / 1000 : 0;
        const qint64 left = share > 0 ? qint64(elapsed / share) - elapsed : 0;
        const int filled = int(share * 30);
        std::fprintf(stderr, "\r[%s%s] %d/%d %3d%% %02lld:%02lld elapsed, %02lld:%02lld left ",
                     QByteArray(filled, '#').constData(), QByteArray(30 - filled, '.').constData(), done,
                     total, int(share * 100), elapsed / 60, elapsed % 60, left / 60, left % 60);
        progressShown = true;
    }

    void endProgressLine()
    {
        if (progressShown)
            std::fputc('\n', stderr);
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
    double bannerSeconds;
    double replySeconds;
    CPSerialPort panel;
    FrontEnd* sender = nullptr;
    QEventLoop loop;
    QTimer replyTimer;
    QTimer bannerTimer;
    QElapsedTimer clock;
    int total = 0;
    int sent = 0;
    bool started = false;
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
        "Stream a print file to the machine with the program's sender: one command "
        "per \"ok\", after the machine's \"start\" banner.");
    parser.addPositionalArgument("FILE", "Print file.");
    parser.addOption({"port", "Serial device, for example /dev/ttyUSB0.", "DEVICE"});
    parser.addOption(
        {"banner-timeout", "Seconds to wait for the machine's \"start\" (0 starts at once).", "S", "10"});
    parser.addOption(
        {"reply-timeout", "Give up when a reply takes longer than this (default: wait for ever).", "S", "0"});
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
    bool bannerOk = false, replyOk = false;
    const double banner = parser.value("banner-timeout").toDouble(&bannerOk);
    const double reply = parser.value("reply-timeout").toDouble(&replyOk);
    if (!bannerOk || !replyOk || banner < 0 || reply < 0) {
        std::fprintf(stderr, "quorvexworkshop-cli: the timeouts are seconds, 0 or more.\n");
        return CliContext::Usage;
    }
    const QString file = CliContext::absolute(parser.positionalArguments()[0]);
    QFile check(file);
    if (!check.open(QIODevice::ReadOnly))
        return CliContext::fail(file, check.errorString());
    return StreamSession(file, parser.value("port"), banner, reply).run();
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
    CPSerialPort panel;
    for (int i = 0; i < panel.form()->portCombo->count(); ++i)
        std::printf("%s\n", qPrintable(panel.form()->portCombo->itemText(i)));
    return CliContext::Success;
}

} // namespace Commands
