#include "SerialLink.h"

#include <QSerialPortInfo>

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLink, "quorvex.link")

SerialLink::SerialLink(QObject* parent) : QObject(parent)
{
    connect(&port, &QSerialPort::readyRead, this, &SerialLink::readAvailable);
    connect(&port, &QSerialPort::errorOccurred, this, &SerialLink::handleError);
}

SerialLink::~SerialLink()
{
    port.disconnect(this);
    port.close();
}

bool SerialLink::open(const QString& portName, qint32 baud)
{
    if (port.isOpen())
        close();
    name = portName;
    port.setPortName(portName);
    port.setBaudRate(baud, QSerialPort::AllDirections);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    if (!port.open(QIODevice::ReadWrite)) {
        qCDebug(lcLink) << "cannot open" << portName << port.errorString();
        return false;
    }
    emit opened(name);
    return true;
}

void SerialLink::close()
{
    if (!port.isOpen())
        return;
    port.close();
    emit closed();
}

bool SerialLink::write(const QByteArray& bytes)
{
    if (!port.isOpen())
        return false;
    const bool queued = port.write(bytes) == bytes.size();
    // Out now rather than on the next turn of the event loop: each turn is latency.
    port.flush();
    return queued;
}

void SerialLink::waitWritten(int ms)
{
    if (port.isOpen() && port.bytesToWrite() > 0)
        port.waitForBytesWritten(ms);
}

void SerialLink::readAvailable()
{
    QByteArray bytes = port.readAll();
    // A NUL is line noise: it is dropped, the bytes around it are kept.
    bytes.replace('\0', QByteArray());
    if (!bytes.isEmpty())
        emit received(bytes);
}

void SerialLink::handleError(QSerialPort::SerialPortError error)
{
    // An unplugged device reports a resource error; a pseudo-terminal whose other end has gone
    // reports an endless read error instead.
    const bool gone = error == QSerialPort::ResourceError || error == QSerialPort::ReadError;
    if (!gone || !port.isOpen())
        return;
    // After a read error errno is often stale, so the port's own text would mislead.
    const QString reason =
        error == QSerialPort::ResourceError ? port.errorString() : tr("the device was unplugged or closed");
    port.close();
    emit lost(reason);
}

QStringList SerialLink::listedPorts()
{
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        names << info.portName();
    return names;
}
