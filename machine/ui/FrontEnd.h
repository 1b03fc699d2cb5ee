#pragma once

#include "ReplyAssembler.h"

#include <QString>
#include <QThread>

class CPSerialPort;
class GSendModel;

enum SenderState
{
    Idle = 0,
    Running = 1,
    Paused = 2
};

// Streams a G-code file to the machine one command per acknowledgement, and carries pause,
// resume, cancel and manual commands to it. Lives and works in the GUI thread; the thread
// it derives from is never started.
class FrontEnd : public QThread
{
    Q_OBJECT

public:
    FrontEnd(QObject* parent, CPSerialPort* serial);
    ~FrontEnd() override;

    int senderState() const { return state; }
    bool isHalted() const { return halted; }
    QString currentCommand() const { return current; }

signals:
    void Sig_toarduino(QString command);
    void Sig_uishow(QString message);
    void Sig_connected(bool connected);

public slots:
    void SlotPrint(QString gcodefile);
    void SlotStop();
    void SlotRecov();
    void SlotCancle();
    void AddToSender();
    void ReadArduino(QString cmd);
    void SlotUIWrite(QString command);
    void SlotDisconnect();

private:
    void send(const QString& command);
    void handleReply(const QString& line);
    void followTool(const QString& command);

    int state = Idle;
    CPSerialPort* serial = nullptr;
    GSendModel* model = nullptr;
    QString current;
    bool halted = true;
    // "G90" has been sent at Start and the file's first command waits for its "ok".
    bool firstCommandWaiting = false;
    bool toolOn = false;
    bool toolOnAtPause = false;
    ReplyAssembler replies;
};
