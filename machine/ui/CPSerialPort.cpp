#include "CPSerialPort.h"

#include "IniSettings.h"
#include "SerialLink.h"
#include "UserPrompt.h"
#include "ui_CPSerialPort.h"

#include <QDebug>
#include <QSerialPortInfo>

namespace {
const QString noticeTitle = QStringLiteral("Notice");
const QString portKey = QStringLiteral("port");
} // namespace

CPSerialPort::CPSerialPort(QWidget* parent)
    : QWidget(parent), ui(new Ui::CPSerialPort), link(new SerialLink(this))
{
    ui->setupUi(this);
    connect(link, &SerialLink::received, this, &CPSerialPort::Slot_ResponseUart);
    connect(link, &SerialLink::lost, this, &CPSerialPort::portLost);
    probePorts();
    // The port that connected last time is the one offered first.
    const QString last = IniSettings::configText(portKey);
    if (!last.isEmpty())
        ui->portCombo->setCurrentText(last);
}

CPSerialPort::~CPSerialPort()
{
    delete ui;
}

void CPSerialPort::RetranslateForm()
{
    const QString typed = ui->portCombo->currentText();
    const QString dialect = ui->labelDialect->text();
    ui->retranslateUi(this);
    ui->portCombo->setCurrentText(typed);
    ui->labelDialect->setText(dialect);
    if (connected())
        ui->btnConnect->setText(tr("断开"));
}

bool CPSerialPort::connected() const
{
    return link->isOpen();
}

void CPSerialPort::showDialect(Firmware dialect)
{
    switch (dialect) {
    case Firmware::Marlin:
        ui->labelDialect->setText(QStringLiteral("Marlin"));
        break;
    case Firmware::Grbl:
        ui->labelDialect->setText(QStringLiteral("GRBL"));
        break;
    case Firmware::Unknown:
        ui->labelDialect->clear();
        break;
    }
}

void CPSerialPort::probePorts()
{
    portNames = SerialLink::openablePorts();
    ui->portCombo->insertItems(ui->portCombo->count(), portNames);
}

void CPSerialPort::on_updateUart_clicked()
{
    // A typed device path is not in the list; it stays what the field holds.
    const QString typed = ui->portCombo->currentText();
    ui->portCombo->clear();
    portNames.clear();
    probePorts();
    ui->portCombo->setCurrentText(typed);
}

void CPSerialPort::on_btnConnect_clicked()
{
    if (connected())
        disconnectPort();
    else
        connectPort();
}

void CPSerialPort::connectPort()
{
    const QString name = ui->portCombo->currentText().trimmed();
    if (name.isEmpty() || !link->open(name)) {
        UserPrompt::information(this, noticeTitle, tr("打开失败."));
        return;
    }
    ui->btnConnect->setText(tr("断开"));
    IniSettings::setConfig(portKey, name);
}

void CPSerialPort::disconnectPort()
{
    ui->btnConnect->setText(tr("连接"));
    emit Sig_disconnect();
    link->close();
}

// The device went away: the link has closed itself; the session tells the user.
void CPSerialPort::portLost()
{
    ui->btnConnect->setText(tr("连接"));
    emit Sig_disconnect();
}

void CPSerialPort::WritePort(QString str)
{
    if (!connected()) {
        UserPrompt::information(this, noticeTitle, QStringLiteral("Serial open failed."));
        return;
    }
    link->write((str + QLatin1Char('\n')).toLatin1());
}

void CPSerialPort::Slot_ResponseUart(const QByteArray& bytes)
{
    emit Sig_GetMessage(QString::fromLatin1(bytes));
}
