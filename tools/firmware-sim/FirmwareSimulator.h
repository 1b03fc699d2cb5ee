#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QSocketNotifier;
class QTimer;

// Plays a Marlin-style machine on a pseudo-terminal: announces itself with a "start" line,
// answers every non-empty command line with "ok", and records every line it receives, in
// order and byte-exact. Options reproduce the faults a real link shows.
class FirmwareSimulator : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        bool splitReplies = false; // "o" and "k\n" in two writes
        bool mergeReplies = false; // replies gathered and written together
        int replyDelayMs = 0;      // before each reply
        int busyEvery = 0;         // an "echo:busy: processing" line before every n-th reply
        int hangAfter = -1;        // stop answering after this many command lines
        int vanishAfter = -1;      // close the device after this many command lines
        int stopAfterMs = 120000;  // the simulator closes the device by itself after this
    };

    explicit FirmwareSimulator(const Options& options, QObject* parent = nullptr);
    explicit FirmwareSimulator(QObject* parent = nullptr) : FirmwareSimulator(Options(), parent) {}
    ~FirmwareSimulator() override;

    // Creates the pseudo-terminal; devicePath() is then the name a serial port opens.
    bool start();
    QString devicePath() const { return slaveName; }

    void sendBanner();
    void sendRaw(const QByteArray& bytes);
    // Closes the device as if it were unplugged.
    void vanish();

    // Every line received so far, without its line end, empty lines included.
    const QList<QByteArray>& received() const { return lines; }
    // The non-empty lines only: the commands the machine acted on.
    QList<QByteArray> commands() const;
    int commandCount() const { return commandLines; }

signals:
    void lineReceived(const QByteArray& line);
    void vanished();

private:
    void readMaster();
    void handleLine(const QByteArray& line);
    void reply(const QByteArray& text);
    void writeNow(const QByteArray& bytes);

    Options options;
    int master = -1;
    int slave = -1;
    QString slaveName;
    QSocketNotifier* notifier = nullptr;
    QByteArray partial;
    QList<QByteArray> lines;
    int commandLines = 0;
    int replies = 0;
    QByteArray mergeQueue;
    QTimer* mergeTimer = nullptr;
};
