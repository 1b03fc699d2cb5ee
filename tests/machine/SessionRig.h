#pragma once

#include "FirmwareSimulator.h"
#include "JobSession.h"
#include "SerialLink.h"
#include "TestWorkFolder.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

// A job session on a serial link to the firmware simulator over a pseudo-terminal.
struct SessionRig
{
    static constexpr int patience = 20000; // ms; only reached when something is wrong

    explicit SessionRig(const FirmwareSimulator::Options& options = {}, const LinkSettings& settings = {})
        : simulator(std::make_unique<FirmwareSimulator>(options))
    {
        session.setSettings(quick(offWithM5(settings)));
        QObject::connect(&session, &JobSession::errorOccurred,
                         [this](const QString& text, int) { errors << text; });
        QObject::connect(&session, &JobSession::jobFinished,
                         [this](const JobSummary& summary) { finished << summary; });
    }

    // The machines of these tests switch their laser off with "M5", as most do; on Marlin the
    // laser hangs on the fan output, so "M107" follows.
    static LinkSettings offWithM5(LinkSettings settings)
    {
        if (settings.machine.laserOffSetting.isEmpty())
            settings.machine.laserOffSetting = QStringLiteral("M5");
        return settings;
    }

    // A stop's bounded waits at the length of the tests' reply timeouts.
    static LinkSettings quick(LinkSettings settings)
    {
        settings.holdWaitMs = qMin(settings.holdWaitMs, 1000);
        settings.stopWaitMs = qMin(settings.stopWaitMs, 1000);
        return settings;
    }

    // Opens the link and waits until the machine is ready; false when that fails.
    bool connect()
    {
        if (!simulator->start() || !link.open(simulator->devicePath()))
            return false;
        simulator->hostOpened();
        return waitFor(SessionState::Idle);
    }

    bool waitFor(SessionState state, int ms = patience)
    {
        QElapsedTimer clock;
        clock.start();
        while (session.state() != state && clock.elapsed() < ms)
            QTest::qWait(5);
        return session.state() == state;
    }

    bool waitForCommands(int count)
    {
        QElapsedTimer clock;
        clock.start();
        while (simulator->commandCount() < count && clock.elapsed() < patience)
            QTest::qWait(2);
        return simulator->commandCount() >= count;
    }

    QList<QByteArray> commands() const { return simulator->commands(); }

    std::unique_ptr<FirmwareSimulator> simulator;
    SerialLink link;
    JobSession session{&link};
    QStringList errors;
    QList<JobSummary> finished;
};

// A simulated machine of the dialect; with timedMoves its moves take time, so a stop meets a
// planner full of them.
inline FirmwareSimulator::Options simulated(FirmwareSimulator::Dialect dialect, bool timedMoves = false)
{
    FirmwareSimulator::Options options;
    options.dialect = dialect;
    options.timedMoves = timedMoves;
    return options;
}

// The rows of a test that runs once on each dialect: a column "dialect".
inline void bothDialects()
{
    QTest::addColumn<FirmwareSimulator::Dialect>("dialect");
    QTest::newRow("marlin") << FirmwareSimulator::Dialect::Marlin;
    QTest::newRow("grbl") << FirmwareSimulator::Dialect::Grbl;
}

// A print file as the pipeline writes it: comments, blank lines and the end marker around the commands.
inline QString writeJob(const TestWorkFolder& folder, const QList<QByteArray>& commands,
                        const QString& name = "printfile")
{
    QByteArray text = "; header\n\n";
    for (int i = 0; i < commands.size(); ++i)
        text += commands[i] + (i % 5 == 0 ? " ;note\n" : "\n");
    text += "M109 S200\n\n;end\n";
    folder.write(name, text);
    return folder.file(name);
}

inline QList<QByteArray> jobCommands(int moves, int feed = 600)
{
    QList<QByteArray> commands{"G21", "M3 S255"};
    for (int i = 0; i < moves; ++i)
        // Back and forth across the 400 mm bed, so a long job stays inside GRBL's soft limits.
        commands << "G1 X" + QByteArray::number(i % 400) + " Y" + QByteArray::number(i % 7) + " F" +
                        QByteArray::number(feed);
    commands << "M5";
    return commands;
}

// What the machine must have accepted for a whole job: the session's opening, every job
// command once and in order, the tool off, and for Marlin the homing.
inline QList<QByteArray> wholeJob(const QList<QByteArray>& job, bool marlin, bool checksums = true)
{
    QList<QByteArray> out;
    if (marlin && checksums)
        out << "M110 N0";
    out << "G90" << job << "M5";
    if (marlin)
        out << "M107"
            << "G28 X Y";
    return out;
}
