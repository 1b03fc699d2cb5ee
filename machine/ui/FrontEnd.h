#pragma once

#include "GrowingFile.h"
#include "LinkSettings.h"
#include "SessionTypes.h"

#include <QObject>
#include <QString>

class CPSerialPort;
class ThreadedSession;

// The window's front of the job session: the slots the window's buttons reach and the signals
// it listens to. The session and its serial link run on a thread of their own (ThreadedSession),
// so the window's stalls never starve the machine; the slots pass each request on as a queued
// call, and what the window reads (state, firmware, position, progress) is the state mirrored
// in the window's thread. It also joins the serial port panel to the session, which opens and
// closes the port.
class FrontEnd : public QObject
{
    Q_OBJECT

public:
    FrontEnd(QObject* parent, CPSerialPort* serial);
    ~FrontEnd() override;

    // The session as the window's thread sees it: its mirrored state and its signals.
    ThreadedSession* session() const { return threaded; }
    SessionState sessionState() const;
    Firmware dialect() const;
    MachineProfile profile() const;
    void setSettings(const LinkSettings& settings);
    // Stops a job (or the commands under way) safely; the state tells when it is done.
    void stopSafely(const QString& why);

signals:
    // Each command as it goes to the machine.
    void Sig_toarduino(QString command);
    // Every chunk received from the machine.
    void Sig_uishow(QString message);
    // True once the machine has greeted and is ready; false when the port is disconnected.
    void Sig_connected(bool connected);

public slots:
    // Starts the print file from its line fromLine (from 1).
    void SlotPrint(QString gcodefile, int fromLine = 1);
    // Starts a print file while it is still being written.
    void SlotPrintGrowing(GrowingFilePtr growing);
    void SlotStop();
    void SlotRecov();
    void SlotCancle();
    void ReadArduino(QString cmd);
    void SlotUIWrite(QString command);
    void SlotDisconnect();

private:
    void sessionStateChanged(SessionState state);

    CPSerialPort* serial = nullptr;
    ThreadedSession* threaded = nullptr;
    bool ready = false;
};
