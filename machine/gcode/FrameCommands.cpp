/*
 * Builds the lines that trace a job's burned box with the head. forMachine copies what build needs
 * from the machine profile. build emits the off lines and a G0 to the first corner, then goes
 * around the remaining corners either with G1 moves under a low-power M3 or with plain G0 moves.
 */
#include "FrameCommands.h"

#include "GcodeNumber.h"

#include <QPointF>
#include <QVector>

#include <cmath>

FrameCommands FrameCommands::forMachine(const MachineProfile& machine, double travelFeed)
{
    FrameCommands frame;
    frame.travelFeed = travelFeed;
    frame.offCommands = machine.offCommands();
    frame.firmware = machine.firmware;
    // A visible dot is a laser's; a spindle never runs to frame.
    frame.framePower = machine.laser() ? machine.framePower : 0;
    return frame;
}

QStringList FrameCommands::build(const GcodeBounds& box) const
{
    if (box.empty || !std::isfinite(box.minX) || !std::isfinite(box.minY) || !std::isfinite(box.maxX) ||
        !std::isfinite(box.maxY))
        return {};
    // The corners, anticlockwise from the first, without repeating a point of a flat box.
    QVector<QPointF> corners;
    for (const QPointF& c :
         {QPointF(box.minX, box.minY), QPointF(box.maxX, box.minY), QPointF(box.maxX, box.maxY),
          QPointF(box.minX, box.maxY), QPointF(box.minX, box.minY)}) {
        // Consecutive equal corners are dropped, so a box of no height gives min, max, min and the
        // head goes out and back; a single point leaves one corner.
        if (corners.isEmpty() || corners.last() != c)
            corners << c;
    }
    const bool feed = std::isfinite(travelFeed) && travelFeed > 0;
    const QString f = feed ? QStringLiteral(" F") + GcodeNumber::string(travelFeed, 1) : QString();
    auto move = [&](const char* word, const QPointF& p) {
        return QStringLiteral("%1 X%2 Y%3%4")
            .arg(QLatin1String(word), GcodeNumber::string(p.x(), 3), GcodeNumber::string(p.y(), 3), f);
    };
    // The dot also needs more than one corner, so a one-point box is never burned.
    const bool dot =
        firmware == Firmware::Grbl && std::isfinite(framePower) && framePower > 0 && feed && corners.size() > 1;

    // The beam must be off before the head moves, whatever the settings hold.
    const QStringList off =
        offCommands.isEmpty() ? QStringList{QStringLiteral("M5"), QStringLiteral("M107")} : offCommands;
    QStringList commands = off;
    commands << move("G0", corners.first());
    if (dot) {
        commands << QStringLiteral("M3 S") + GcodeNumber::string(framePower, 3);
        for (int i = 1; i < corners.size(); ++i)
            commands << move("G1", corners[i]);
        // The same off lines close the dot, so the beam is off when the frame ends.
        commands << off;
    } else {
        for (int i = 1; i < corners.size(); ++i)
            commands << move("G0", corners[i]);
    }
    return commands;
}
