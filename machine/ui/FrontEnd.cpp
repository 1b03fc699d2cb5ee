#include "FrontEnd.h"

#include "CPSerialPort.h"
#include "GSendModel.h"
#include "UserPrompt.h"

#include <QDebug>

FrontEnd::FrontEnd(QObject* parent, CPSerialPort* serialPanel)
    : QThread(parent), serial(serialPanel), model(new GSendModel(nullptr))
{
    connect(this, &FrontEnd::Sig_toarduino, serial, &CPSerialPort::WritePort);
    connect(serial, &CPSerialPort::Sig_GetMessage, this, &FrontEnd::ReadArduino);
    connect(serial, &CPSerialPort::Sig_disconnect, this, &FrontEnd::SlotDisconnect);
}

FrontEnd::~FrontEnd()
{
    delete model;
}

void FrontEnd::send(const QString& command)
{
    followTool(command);
    emit Sig_toarduino(command);
}

// The tool state as the machine has been told it: "M106" switches the tool on unless its
// power is S0; "M107" switches it off.
void FrontEnd::followTool(const QString& command)
{
    const QString text = command.trimmed();
    if (text.startsWith(QLatin1String("M107"))) {
        toolOn = false;
    } else if (text.startsWith(QLatin1String("M106"))) {
        bool off = false;
        for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (word.startsWith(QLatin1Char('S')) && word.mid(1).toDouble() == 0)
                off = true;
        toolOn = !off;
    }
}

void FrontEnd::SlotPrint(QString gcodefile)
{
    if (state != Idle)
        return;
    model->Reset();
    state = Running;
    model->LoadFile(gcodefile);
    halted = false;
    replies.clear();
    AddToSender();
    firstCommandWaiting = !halted;
    send(QStringLiteral("G90"));
    qDebug() << "gcode process finish!";
}

void FrontEnd::AddToSender()
{
    do {
        current = model->NextCommand();
    } while (current.startsWith(QLatin1Char(';')));

    if (current == QLatin1String("end")) {
        send(QStringLiteral("M107"));
        send(QStringLiteral("G28 X Y"));
        current.clear();
        halted = true;
        firstCommandWaiting = false;
        model->Reset();
        // The job is over: the next Start is accepted as it is.
        state = Idle;
    }
}

void FrontEnd::ReadArduino(QString cmd)
{
    emit Sig_uishow(cmd);
    if (cmd.isEmpty())
        return;
    // Replies are judged line by line, however the port cut them into chunks.
    for (const QString& line : replies.feed(cmd))
        handleReply(line);
}

void FrontEnd::handleReply(const QString& line)
{
    qDebug() << "get from arduino:" << line;
    if (line.startsWith(QLatin1String("start"))) {
        UserPrompt::information(nullptr, QStringLiteral("Notice"), QStringLiteral("Serial conected!"));
        emit Sig_connected(true);
        return;
    }
    // Busy notices, unknown-command notes and host action lines neither release nor repeat.
    if (line.startsWith(QLatin1String("echo:")) || line.startsWith(QLatin1String("//")) || halted)
        return;
    if (line.contains(QLatin1String("ok"))) {
        if (firstCommandWaiting) {
            firstCommandWaiting = false; // "G90" is acknowledged: the file's first command goes now
        } else {
            AddToSender(); // at the end of the job, current is empty: a bare line end follows
        }
        send(current);
    } else if (!line.isEmpty()) {
        firstCommandWaiting = false;
        send(current);
    }
}

void FrontEnd::SlotStop()
{
    halted = true;
    state = Paused;
    toolOnAtPause = toolOn;
    send(QStringLiteral("M107"));
}

void FrontEnd::SlotRecov()
{
    halted = false;
    state = Running;
    firstCommandWaiting = false; // current goes out below, whether or not "G90" was answered
    // A tool that was off when the pause came stays off, so no line is burned on the way.
    if (toolOnAtPause)
        send(QStringLiteral("M106 S255"));
    send(QStringLiteral("G4 P1"));
    send(current);
}

void FrontEnd::SlotCancle()
{
    halted = true;
    state = Idle;
    firstCommandWaiting = false;
    model->Reset();
    send(QStringLiteral("M107"));
    send(QStringLiteral("G28 X Y"));
}

void FrontEnd::SlotUIWrite(QString command)
{
    send(command);
}

void FrontEnd::SlotDisconnect()
{
    emit Sig_connected(false);
}
