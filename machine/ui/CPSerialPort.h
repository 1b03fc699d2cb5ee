#pragma once

#include "LinkSettings.h"

#include <QByteArray>
#include <QStringList>
#include <QWidget>

class ThreadedSession;

namespace Ui {
class CPSerialPort;
}

// The panel through which the user picks a serial port (from the list or typed) and connects
// to the machine. The port itself belongs to the job session, on the session's thread: the panel
// asks the session to open and close it and follows what the session says.
class CPSerialPort : public QWidget
{
    Q_OBJECT

public:
    explicit CPSerialPort(QWidget* parent = nullptr);
    ~CPSerialPort() override;

    // The session that owns the port; the panel cannot connect without one.
    void attachSession(ThreadedSession* session);
    void RetranslateForm();
    bool connected() const;
    Ui::CPSerialPort* form() const { return ui; }
    // Shows the dialect the machine speaks next to the port.
    void showDialect(Firmware dialect);

signals:
    void Sig_GetMessage(QString message);
    void Sig_disconnect();

public slots:
    void Slot_ResponseUart(const QByteArray& bytes);
    // Sends str as a manual command of the session, which counts it like any other.
    void WritePort(QString str);

private slots:
    void on_updateUart_clicked();
    void on_btnConnect_clicked();

private:
    void listPorts();
    void connectPort();
    void disconnectPort();
    void portOpened(const QString& name);
    void portOpenFailed();
    void portClosed();

    Ui::CPSerialPort* ui = nullptr;
    ThreadedSession* session = nullptr;
    QStringList portNames;
    bool closing = false; // the user asked for the port to close
};
