#pragma once

#include <QString>

// Follows the tool (laser or spindle) through the commands sent to the machine, so a pause
// knows whether it was on and a resume knows the command that switched it on.
class ToolTracker
{
public:
    void observe(const QString& command);
    void reset();

    bool isOn() const { return on; }
    QString lastOnCommand() const { return lastOn; }

private:
    bool on = false;
    QString lastOn;
};
