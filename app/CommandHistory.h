#pragma once

#include <QString>
#include <QStringList>

// The last commands typed by hand, newest last, walked with Up and Down the way a shell does:
// Up goes back in time, Down forward, and past the newest the line is empty again.
class CommandHistory
{
public:
    static constexpr int capacity = 50;

    // Remembers a sent command; repeats of the newest and blank lines are not kept twice.
    void add(const QString& command);

    // The command before (older) or after (newer) the one shown; typed is what the field held
    // when the walk started, given back when the walk returns past the newest.
    QString older(const QString& typed);
    QString newer();

    int size() const { return int(entries.size()); }

private:
    QStringList entries;
    int position = -1; // index into entries while walking, -1 when not walking
    QString draft;
};
