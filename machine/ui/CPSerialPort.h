#pragma once

#include "LinkSettings.h"

#include <QByteArray>
#include <QStringList>
#include <QWidget>

class SerialLink;

namespace Ui {
class CPSerialPort;
}

// The panel through which the user picks a serial port (from the list or typed) and connects
// to the machine. It owns the serial link; what goes over it is the session's business.
class CPSerialPort : public QWidget
{
    Q_OBJECT

public:
    explicit CPSerialPort(QWidget* parent = nullptr);
    ~CPSerialPort() override;

    void RetranslateForm();
    bool connected() const;
    SerialLink* serialLink() const { return link; }
    Ui::CPSerialPort* form() const { return ui; }
    // Shows the dialect the machine speaks next to the port.
    void showDialect(Firmware dialect);

signals:
    void Sig_GetMessage(QString message);
    void Sig_disconnect();

public slots:
    void Slot_ResponseUart(const QByteArray& bytes);
    // Writes str and a line feed as it stands, past the session; for a terminal-like use.
    void WritePort(QString str);

private slots:
    void on_updateUart_clicked();
    void on_btnConnect_clicked();

private:
    void probePorts();
    void connectPort();
    void disconnectPort();
    void portLost();

    Ui::CPSerialPort* ui = nullptr;
    SerialLink* link = nullptr;
    QStringList portNames;
};
