#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringList>

// The serial port without a window: opens it at the machine's fixed settings, writes bytes,
// hands on what arrives (NUL bytes dropped one by one), and tells when the device goes away.
class SerialLink : public QObject
{
    Q_OBJECT

public:
    explicit SerialLink(QObject* parent = nullptr);
    ~SerialLink() override;

    // False when the port cannot be opened; errorString() then says why.
    bool open(const QString& name, qint32 baud = QSerialPort::Baud115200);
    void close();
    bool isOpen() const { return port.isOpen(); }
    QString portName() const { return name; }
    QString errorString() const { return port.errorString(); }

    // The ports the system lists, by name, from their system information alone: none is opened,
    // since opening resets a board that resets on DTR, even one running a job for another program.
    static QStringList listedPorts();

    // False (and nothing written) while closed.
    bool write(const QByteArray& bytes);
    // Waits at most ms for what was written to leave; for a last word before closing.
    void waitWritten(int ms);

signals:
    void opened(const QString& name);
    void received(const QByteArray& bytes);
    // Closed by close().
    void closed();
    // The device went away while open; the link is closed.
    void lost(const QString& reason);

private:
    void readAvailable();
    void handleError(QSerialPort::SerialPortError error);

    QSerialPort port{this}; // a child: it moves with the link to another thread
    QString name;
};
