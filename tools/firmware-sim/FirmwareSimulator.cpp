#include "FirmwareSimulator.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

FirmwareSimulator::FirmwareSimulator(const Options& opts, QObject* parent) : QObject(parent), options(opts) {}

FirmwareSimulator::~FirmwareSimulator()
{
    vanish();
}

bool FirmwareSimulator::start()
{
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return false;
    // Raw on the device side, so nothing is echoed or translated before the port is opened.
    termios raw = {};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    slaveName = QString::fromLocal8Bit(name);

    notifier = new QSocketNotifier(master, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &FirmwareSimulator::readMaster);
    mergeTimer = new QTimer(this);
    mergeTimer->setSingleShot(true);
    mergeTimer->setInterval(15);
    connect(mergeTimer, &QTimer::timeout, this, [this] {
        writeNow(mergeQueue);
        mergeQueue.clear();
    });
    QTimer::singleShot(options.stopAfterMs, this, &FirmwareSimulator::vanish);
    return true;
}

void FirmwareSimulator::vanish()
{
    if (master < 0)
        return;
    delete notifier;
    notifier = nullptr;
    ::close(master);
    ::close(slave);
    master = slave = -1;
    emit vanished();
}

void FirmwareSimulator::sendBanner()
{
    writeNow("start\n");
}

void FirmwareSimulator::sendRaw(const QByteArray& bytes)
{
    writeNow(bytes);
}

QList<QByteArray> FirmwareSimulator::commands() const
{
    QList<QByteArray> out;
    for (const QByteArray& line : lines)
        if (!line.trimmed().isEmpty())
            out << line;
    return out;
}

void FirmwareSimulator::writeNow(const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0 && master >= 0) {
        const ssize_t n = ::write(master, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return;
        }
        data += n;
        left -= n;
    }
}

void FirmwareSimulator::readMaster()
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        partial.append(buffer, int(n));
    }
    int end;
    while ((end = partial.indexOf('\n')) >= 0 && master >= 0) {
        const QByteArray line = partial.left(end);
        partial.remove(0, end + 1);
        handleLine(line);
    }
}

void FirmwareSimulator::handleLine(const QByteArray& line)
{
    lines << line;
    emit lineReceived(line);
    // Like the firmware, blank lines are ignored without a reply.
    if (line.trimmed().isEmpty())
        return;
    ++commandLines;
    if (options.vanishAfter >= 0 && commandLines > options.vanishAfter) {
        vanish();
        return;
    }
    if (options.hangAfter >= 0 && commandLines > options.hangAfter)
        return;

    QByteArray text;
    ++replies;
    if (options.busyEvery > 0 && replies % options.busyEvery == 0)
        text += "echo:busy: processing\n";
    text += "ok\n";
    if (options.replyDelayMs > 0)
        QTimer::singleShot(options.replyDelayMs, this, [this, text] { reply(text); });
    else
        reply(text);
}

void FirmwareSimulator::reply(const QByteArray& text)
{
    if (options.mergeReplies) {
        mergeQueue += text;
        if (!mergeTimer->isActive())
            mergeTimer->start();
        return;
    }
    if (options.splitReplies) {
        // The line end of "ok" arrives in a write of its own, a little later.
        const int cut = text.size() - 2;
        writeNow(text.left(cut + 1));
        QTimer::singleShot(5, this, [this, rest = text.mid(cut + 1)] { writeNow(rest); });
        return;
    }
    writeNow(text);
}
