#pragma once

#include <QByteArray>

#include <map>

// GRBL 1.1's reading of a received line as the simulator plays it, apart from the program's own
// checks so that it can judge them: the line is cut as protocol.c cuts it (blanks, "/" and
// comments dropped, upper case, at most 79 characters), a "$" line is a system command, and a
// G-code block is checked as gc_execute_line checks it, answering its error numbers, then carried
// out on the machine's modes, offsets and position. A move that would leave the travel set by
// $130 and $131 (X and Y from 0, the bed's corner at the home switches) raises ALARM:2 while
// soft limits ($20) are on; a jog that would is refused with error:15.
class GrblParser
{
public:
    struct Outcome
    {
        int error = 0;          // the reply's status: 0 is "ok", else "error:<n>"
        bool softLimit = false; // ALARM:2: the line gets no reply and nothing runs until a reset
        QByteArray report;      // lines GRBL prints before the status ("$$", "$G", "[MSG:...]")
    };

    GrblParser(double bedWidth, double bedHeight, bool softLimits);

    // One line as received, without its line end.
    Outcome execute(const QByteArray& received);
    // A soft reset: the modes go back to their defaults; position, offsets and settings stay.
    void softReset();

    // The work position in mm.
    double workX() const;
    double workY() const;

private:
    Outcome system(const QByteArray& line);
    int block(const QByteArray& line, int from, bool jog, QByteArray* report);
    int storeSetting(const QByteArray& line);
    bool beyondTravel(const double* machine) const;
    bool arcBeyondTravel(const double* start, const double* end, const double* centre, int axis0, int axis1,
                         bool clockwise) const;
    QByteArray settingsReport() const;
    QByteArray modesReport() const;

    std::map<int, double> settings;

    // Modal state, as gc_state keeps it.
    int motion = 0;           // 0 1 2 3 80, 382-385
    int plane = 17;           // 17 18 19
    bool inches = false;      // G20
    bool relative = false;    // G91
    bool inverseTime = false; // G93
    int coordinate = 0;       // 0-5: G54-G59
    int spindle = 5;          // 3 4 5
    int coolant = 9;          // 7 8 9
    double feed = 0;
    double speed = 0;
    double tool = 0;

    double machine[3] = {0, 0, 0};  // mm from the machine's origin
    double systems[6][3] = {};      // G54-G59 offsets
    double offset92[3] = {0, 0, 0}; // G92
    double toolLength = 0;          // G43.1, on Z
    double home28[3] = {0, 0, 0};   // G28 and G30 positions, in machine coordinates
    double home30[3] = {0, 0, 0};
};
