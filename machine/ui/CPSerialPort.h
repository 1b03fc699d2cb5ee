#pragma once

#include <QSerialPort>
#include <QStringList>
#include <QWidget>

namespace Ui {
class CPSerialPort;
}

// The panel through which the user picks a serial port and connects to the machine; the only
// owner of the port. Writes each command with a line feed and hands on every received chunk.
class CPSerialPort : public QWidget
{
    Q_OBJECT

public:
    explicit CPSerialPort(QWidget* parent = nullptr);
    ~CPSerialPort() override;

    void RetranslateForm();
    bool connected() const { return isOpen; }
    QSerialPort* serialPort() const { return port; }
    Ui::CPSerialPort* form() const { return ui; }

signals:
    void Sig_GetMessage(QString message);
    void Sig_disconnect();

public slots:
    void Slot_ResponseUart();
    void WritePort(QString str);

private slots:
    void on_updateUart_clicked();
    void on_btnConnect_clicked();

private:
    void probePorts();
    void connectPort();
    void disconnectPort();
    void handleError(QSerialPort::SerialPortError error);

    Ui::CPSerialPort* ui = nullptr;
    QSerialPort* port = nullptr;
    QStringList portNames;
    bool isOpen = false;
};
