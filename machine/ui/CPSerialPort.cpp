#include "CPSerialPort.h"

#include "UserPrompt.h"
#include "ui_CPSerialPort.h"

#include <QDebug>
#include <QSerialPortInfo>

namespace {
const QString noticeTitle = QStringLiteral("Notice");
}

CPSerialPort::CPSerialPort(QWidget* parent) : QWidget(parent), ui(new Ui::CPSerialPort), port(new QSerialPort)
{
    ui->setupUi(this);
    probePorts();
}

CPSerialPort::~CPSerialPort()
{
    delete port;
    delete ui;
}

void CPSerialPort::RetranslateForm()
{
    ui->retranslateUi(this);
    if (isOpen)
        ui->btnConnect->setText(tr("断开"));
}

void CPSerialPort::probePorts()
{
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        QSerialPort probe;
        probe.setPort(info);
        if (!probe.open(QIODevice::ReadWrite))
            continue;
        qDebug() << info.manufacturer() << info.description() << info.portName();
        portNames << info.portName();
        probe.close();
    }
    ui->portCombo->insertItems(ui->portCombo->count(), portNames);
}

void CPSerialPort::on_updateUart_clicked()
{
    ui->portCombo->clear();
    portNames.clear();
    probePorts();
}

void CPSerialPort::on_btnConnect_clicked()
{
    if (isOpen)
        disconnectPort();
    else
        connectPort();
}

void CPSerialPort::connectPort()
{
    port->setPortName(ui->portCombo->currentText());
    port->setBaudRate(QSerialPort::Baud115200, QSerialPort::AllDirections);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (!port->open(QIODevice::ReadWrite)) {
        qDebug() << "cannot open" << port->portName() << port->errorString();
        UserPrompt::information(this, noticeTitle, tr("打开失败."));
        return;
    }
    connect(port, &QSerialPort::readyRead, this, &CPSerialPort::Slot_ResponseUart);
    connect(port, &QSerialPort::errorOccurred, this, &CPSerialPort::handleError);
    ui->btnConnect->setText(tr("断开"));
    isOpen = true;
}

void CPSerialPort::disconnectPort()
{
    isOpen = false;
    ui->btnConnect->setText(tr("连接"));
    emit Sig_disconnect();
    QObject::disconnect(port, nullptr, nullptr, nullptr);
    port->close();
}

void CPSerialPort::handleError(QSerialPort::SerialPortError error)
{
    // A device unplugged while open: the port is useless from now on, so close it the way
    // Disconnect does and say which port went. A device whose other end has gone (a
    // pseudo-terminal, some adapters) reports an endless read error instead.
    const bool gone = error == QSerialPort::ResourceError || error == QSerialPort::ReadError;
    if (!gone || !isOpen)
        return;
    const QString name = port->portName();
    // After a read error errno is often stale, so the port's own text would mislead.
    const QString reason =
        error == QSerialPort::ResourceError ? port->errorString() : tr("the device was unplugged or closed");
    disconnectPort();
    UserPrompt::warning(this, noticeTitle,
                        tr("The serial port %1 is no longer available: %2.").arg(name, reason));
}

void CPSerialPort::WritePort(QString str)
{
    if (!isOpen) {
        UserPrompt::information(this, noticeTitle, QStringLiteral("Serial open failed."));
        return;
    }
    port->write((str + QLatin1Char('\n')).toLatin1());
}

void CPSerialPort::Slot_ResponseUart()
{
    const QByteArray bytes = port->readAll();
    // As QString(QByteArray) converts: UTF-8, up to the first zero byte.
    emit Sig_GetMessage(
        QString::fromUtf8(bytes.constData(), int(qstrnlen(bytes.constData(), uint(bytes.size())))));
}
