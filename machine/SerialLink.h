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

    // The ports the system lists that can be opened now, by name.
    static QStringList openablePorts();

    // False (and nothing written) while closed.
    bool write(const QByteArray& bytes);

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

    QSerialPort port;
    QString name;
};
