#pragma once

#include "GcodeScan.h"
#include "GrblLineCheck.h"
#include "MachineProfile.h"

#include <QString>

// The part of the sanity check that asks whether the target firmware takes every line of a
// file: its words and commands (GrblLineCheck, MarlinLineCheck) and the length of a command.
// Control characters are refused on both firmwares; on GRBL a real-time character ("!", "~",
// "?", bytes 0x18 and 0x80-0xFF) is refused even inside a comment, which never reaches the
// machine but tells a file not meant for it. Lines the sender passes over are not read further.
class FirmwareCheck : public GcodeStepSink
{
public:
    struct Finding
    {
        qint64 line = 0; // the first line refused; 0 when every line is taken
        QString reason;  // "GRBL does not take M107 (error:20)."
        bool ok() const { return line == 0; }
        // "Line 12: GRBL does not take M107 (error:20)." Empty when ok().
        QString text() const;
    };

    // For machine.firmware (GRBL or Marlin) and machine.maxCommandLength().
    explicit FirmwareCheck(const MachineProfile& machine);

    // Returns a finding that is ok with error set when the file cannot be read.
    static Finding ofFile(const QString& path, const MachineProfile& machine, QString* error);
    static Finding ofText(const QByteArray& gcode, const MachineProfile& machine);

    bool readsText() const override { return true; }
    void text(qint64 line, const char* begin, const char* end) override;
    void step(qint64 line, const GcodeStep& step) override;

    Finding finding() const { return first; }

private:
    // A character the firmware refuses anywhere in the line; *comment tells whether it has one.
    QString characters(const char* begin, const char* end, bool* comment) const;
    QString commandReason(const char* begin, const char* end, bool comment);
    void refuse(qint64 line, const QString& reason);

    bool grbl = false;
    int longest = 0;
    GrblLineCheck grblLines;
    Finding first;
    GcodePoint at;       // where the head stands after the last line read
    qint64 lastText = 0; // the last line whose text came
};
