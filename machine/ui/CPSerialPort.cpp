/*
 * The serial port panel: it lists ports, remembers the last port that opened, and makes its one
 * button connect or disconnect depending on whether the session has the port open. It never opens
 * the port itself, so attachSession must be called before connecting. The button label and the
 * remembered name change only when the session reports back through portOpened or portClosed. The
 * closing flag makes Sig_disconnect go out once per close, whether the user asked for it or the
 * port went away. Received bytes are passed on as Latin-1 text.
 */
#include "CPSerialPort.h"

#include "IniSettings.h"
#include "SerialLink.h"
#include "ThreadedSession.h"
#include "UserPrompt.h"
#include "ui_CPSerialPort.h"

namespace {
const QString noticeTitle = QStringLiteral("Notice");
const QString portKey = QStringLiteral("port");
} // namespace

CPSerialPort::CPSerialPort(QWidget* parent) : QWidget(parent), ui(new Ui::CPSerialPort)
{
    ui->setupUi(this);
    // The list is filled first, so a remembered name that is still listed selects its entry.
    listPorts();
    // The port that connected last time is the one offered first.
    const QString last = IniSettings::configText(portKey);
    if (!last.isEmpty())
        ui->portCombo->setCurrentText(last);
}

CPSerialPort::~CPSerialPort()
{
    delete ui;
}

void CPSerialPort::attachSession(ThreadedSession* threaded)
{
    session = threaded;
    connect(session, &ThreadedSession::bytesReceived, this, &CPSerialPort::Slot_ResponseUart);
    connect(session, &ThreadedSession::portOpened, this, &CPSerialPort::portOpened);
    connect(session, &ThreadedSession::portOpenFailed, this, &CPSerialPort::portOpenFailed);
    connect(session, &ThreadedSession::portClosed, this, &CPSerialPort::portClosed);
}

// retranslateUi puts back the form's own texts, so the typed port, the shown dialect and, while
// connected, the button label are saved and set again.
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
    // False until a session is attached.
    return session && session->portOpen();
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

void CPSerialPort::listPorts()
{
    portNames = SerialLink::listedPorts();
    ui->portCombo->insertItems(ui->portCombo->count(), portNames);
}

void CPSerialPort::on_updateUart_clicked()
{
    // A typed device path is not in the list; it stays what the field holds.
    const QString typed = ui->portCombo->currentText();
    ui->portCombo->clear();
    portNames.clear();
    listPorts();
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
    // An empty name or a missing session is reported like a failed open.
    if (name.isEmpty() || !session) {
        portOpenFailed();
        return;
    }
    session->openPort(name);
}

void CPSerialPort::portOpened(const QString& name)
{
    ui->btnConnect->setText(tr("断开"));
    // The port is stored only after it opened, so a failed attempt keeps the last good one.
    IniSettings::setConfig(portKey, name);
}

void CPSerialPort::portOpenFailed()
{
    UserPrompt::information(this, noticeTitle, tr("打开失败."));
}

// Told before the port goes: a job under way is stopped safely by the session first.
void CPSerialPort::disconnectPort()
{
    // Set before closing, so that portClosed does not emit Sig_disconnect a second time.
    closing = true;
    emit Sig_disconnect();
    session->closePort();
}

// Closed on request, or the device went away (the session tells the user then).
void CPSerialPort::portClosed()
{
    ui->btnConnect->setText(tr("连接"));
    if (!closing)
        emit Sig_disconnect();
    // Cleared for the next close, which may come from the device going away.
    closing = false;
}

void CPSerialPort::WritePort(QString str)
{
    if (!connected()) {
        UserPrompt::information(this, noticeTitle, QStringLiteral("Serial open failed."));
        return;
    }
    session->sendManual(str);
}

void CPSerialPort::Slot_ResponseUart(const QByteArray& bytes)
{
    // Latin-1 turns each byte into one character, so no byte is dropped or refused.
    emit Sig_GetMessage(QString::fromLatin1(bytes));
}
