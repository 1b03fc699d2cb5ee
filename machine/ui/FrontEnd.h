#pragma once

#include "LinkSettings.h"
#include "SessionTypes.h"

#include <QString>
#include <QThread>

class CPSerialPort;
class JobSession;

// The window's front of the job session: the slots the window's buttons reach and the signals
// it listens to. Lives and works in the GUI thread; the thread it derives from is never started.
class FrontEnd : public QThread
{
    Q_OBJECT

public:
    FrontEnd(QObject* parent, CPSerialPort* serial);
    ~FrontEnd() override;

    JobSession* session() const { return jobSession; }
    SessionState sessionState() const;
    void setSettings(const LinkSettings& settings);

signals:
    // Each command as it goes to the machine.
    void Sig_toarduino(QString command);
    // Every chunk received from the machine.
    void Sig_uishow(QString message);
    // True once the machine has greeted and is ready; false when the port is disconnected.
    void Sig_connected(bool connected);

public slots:
    void SlotPrint(QString gcodefile);
    void SlotStop();
    void SlotRecov();
    void SlotCancle();
    void ReadArduino(QString cmd);
    void SlotUIWrite(QString command);
    void SlotDisconnect();

private:
    void sessionStateChanged(SessionState state);

    CPSerialPort* serial = nullptr;
    JobSession* jobSession = nullptr;
    bool ready = false;
};
