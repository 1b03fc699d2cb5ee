#pragma once

#include <QByteArray>
#include <QLineF>
#include <QList>
#include <QStringList>

// Reads raster G-code back the way a machine runs it: G0 and G1 moves with the laser
// switched by the configured on/off lines. Collects the segments burned with the beam on.
// An S word sets the power, on a move or on the on-line; a move at S0 burns nothing.
struct GcodeBurnReader
{
    QList<QLineF> burned;
    QList<int> burnedPower; // the S of each burned segment, -1 where none was given
    bool laserOnAtEnd = false;

    void run(const QByteArray& gcode, const QString& laserOn, const QString& laserOff)
    {
        bool on = false;
        int power = -1;
        QPointF at;
        for (const QString& line : QString::fromUtf8(gcode).split('\n')) {
            const QString command = line.trimmed();
            if (command == laserOn || command.startsWith(laserOn + ' ')) {
                on = true;
                for (const QString& w : command.split(' ', Qt::SkipEmptyParts))
                    if (w.startsWith('S'))
                        power = w.mid(1).toInt();
                continue;
            }
            if (command == laserOff) {
                on = false;
                continue;
            }
            const QStringList words = command.split(' ', Qt::SkipEmptyParts);
            if (words.isEmpty() || (words[0] != "G0" && words[0] != "G1"))
                continue;
            QPointF to = at;
            bool moved = false;
            for (const QString& w : words.mid(1)) {
                if (w.startsWith('X')) {
                    to.setX(w.mid(1).toDouble());
                    moved = true;
                } else if (w.startsWith('Y')) {
                    to.setY(w.mid(1).toDouble());
                    moved = true;
                } else if (w.startsWith('S')) {
                    power = w.mid(1).toInt();
                }
            }
            if (moved && on && power != 0 && words[0] == "G1" && to != at) {
                burned << QLineF(at, to);
                burnedPower << power;
            }
            if (moved)
                at = to;
        }
        laserOnAtEnd = on;
    }
};
