/*
 * Simulates a machine's motion queue: each command is parsed at once against the modes it leaves
 * (parser), queued in the planner and run one block at a time on the now() clock, with wakeAt()
 * asking for advance() when the front block ends. Finished blocks go through finish(), which
 * records them in history, updates executedState and calls their done answer, after which
 * roomFreed is told. The parsed state runs ahead of executedState by whatever is still queued.
 * Feed hold, cycle start, spindle stop, reset and quick stop change the running and holding flags,
 * and the time the planner stands empty once work has begun is counted as starvation.
 */
#include "SimulatedMotion.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

namespace {

// g and m keep every G and M number in order, while has and value keep the last number given for
// each letter.
struct Words
{
    QList<double> g, m;
    bool has[26] = {};
    double value[26] = {};

    bool present(char letter) const { return has[letter - 'A']; }
    double get(char letter) const { return value[letter - 'A']; }
};

// The words of a command: a letter and a number each; anything else is passed over.
Words readWords(const QByteArray& text)
{
    Words w;
    int i = 0;
    while (i < text.size()) {
        const char c = char(std::toupper(static_cast<unsigned char>(text[i])));
        ++i;
        if (c < 'A' || c > 'Z')
            continue;
        int j = i;
        // Spaces inside a number are allowed and then removed, so "X1 0" reads as X10; a letter
        // with no readable number, such as a bare "X", is skipped and not marked present.
        while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == '.' ||
                                   text[j] == '-' || text[j] == '+' || text[j] == ' '))
            ++j;
        bool ok = false;
        const double v = text.mid(i, j - i).replace(' ', "").toDouble(&ok);
        i = j;
        if (!ok)
            continue;
        if (c == 'G')
            w.g << v;
        else if (c == 'M')
            w.m << v;
        w.has[c - 'A'] = true;
        w.value[c - 'A'] = v;
    }
    return w;
}

double length(const SimulatedMotion::Point& a, const SimulatedMotion::Point& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

} // namespace

SimulatedMotion::SimulatedMotion(const Settings& s) : settings(s) {}

bool SimulatedMotion::hasRoom() const
{
    return int(planner.size()) < settings.plannerBlocks;
}

SimulatedMotion::Block SimulatedMotion::parse(const QByteArray& command)
{
    Block b;
    b.line = command;
    // The position comes from the parsed state, not the machine's, since earlier blocks may still
    // be queued.
    b.from = b.origin = parser.at;
    QByteArray text = command.trimmed().toUpper();
    const bool jog = text.startsWith("$J=");
    if (text == "$H") {
        parser.at = Point();
        b.move = true;
    }
    // "$" lines other than a jog change no modes; "$H" returns here too, with only the position
    // zeroed.
    if (text.startsWith('$') && !jog) {
        b.after = parser;
        return b;
    }
    if (jog)
        text = text.mid(3);
    const Words w = readWords(text);
    // A jog runs in its own distance mode and leaves the parser's modes as they were.
    Modal m = parser;
    // A jog is timed as a feed move, never as a rapid.
    if (jog)
        m.motion = 1;
    bool home = false, setPosition = false, dwell = false;
    for (const double g : w.g) {
        if (g == 0 || g == 1 || g == 2 || g == 3)
            m.motion = int(g);
        else if (g == 20 || g == 21)
            m.inches = g == 20;
        else if (g == 90 || g == 91)
            m.relative = g == 91;
        else if (g == 28)
            home = true;
        else if (g == 92)
            setPosition = true;
        else if (g == 4)
            dwell = true;
    }
    // In inches every length and the feed are scaled to mm, so X2 becomes 50.8.
    const double scale = m.inches ? 25.4 : 1;
    if (w.present('F'))
        m.feed = w.get('F') * scale;
    for (const double code : w.m) {
        if (code == 3 || code == 4)
            m.spindle = int(code);
        else if (code == 5)
            m.spindle = 0;
        else if (code == 106)
            m.fan = !w.present('S') || w.get('S') != 0;
        else if (code == 107)
            m.fan = false;
    }
    // S is the tool's power unless it gives a dwell time or a fan speed.
    if (w.present('S') && !dwell && !w.m.contains(106))
        m.power = w.get('S');
    const bool axes = w.present('X') || w.present('Y') || w.present('Z');
    // G28 with no axis words zeros all three axes; "G28 X0" zeros only X.
    if (home) {
        for (const char axis : {'X', 'Y', 'Z'}) {
            if (axes && !w.present(axis))
                continue;
            (axis == 'X' ? m.at.x : axis == 'Y' ? m.at.y : m.at.z) = 0;
        }
        b.move = true;
    } else if (setPosition) {
        if (w.present('X'))
            m.at.x = w.get('X') * scale;
        if (w.present('Y'))
            m.at.y = w.get('Y') * scale;
        if (w.present('Z'))
            m.at.z = w.get('Z') * scale;
        // G92 only renames the current point, so the block covers no distance.
        b.from = b.origin = m.at;
    } else if (axes) {
        auto axis = [&](char letter, double current) {
            if (!w.present(letter))
                return current;
            const double v = w.get(letter) * scale;
            return m.relative ? current + v : v;
        };
        m.at = {axis('X', m.at.x), axis('Y', m.at.y), axis('Z', m.at.z)};
        b.move = true;
    }
    if (settings.timed) {
        if (b.move) {
            // A rapid, a homing or a move with no feed uses rapidFeed. Feeds are per minute, so 10
            // mm at 600 mm/min takes 1 s, 1e9 ns.
            const double feed = m.motion == 0 || home || m.feed <= 0 ? settings.rapidFeed : m.feed;
            b.durationNs = qint64(length(b.from, m.at) / feed * 60e9);
        } else if (dwell) {
            // On Grbl P is in seconds, on Marlin in milliseconds: Marlin's "G4 P500" waits 0.5 s.
            // S is always seconds, and a negative time waits none.
            const double seconds = w.present('P') ? w.get('P') / (settings.grbl ? 1 : 1000) : w.get('S');
            b.durationNs = qint64(std::max(0.0, seconds) * 1e9);
        }
    }
    b.jog = jog;
    // After a jog only its end point is kept; the modes go back to what they were before it.
    if (jog) {
        Modal kept = parser;
        kept.at = m.at;
        m = kept;
    }
    parser = m;
    b.after = m;
    return b;
}

// Commands whose answer waits until they have run: homing, dwell, M400, and on Grbl the spindle
// commands.
bool SimulatedMotion::waitsForCommand(const QByteArray& command) const
{
    const QByteArray text = command.trimmed().toUpper();
    if (text == "$H")
        return true;
    const Words w = readWords(text);
    if (w.g.contains(4) || w.g.contains(28) || w.m.contains(400))
        return true;
    return settings.grbl && (w.m.contains(3) || w.m.contains(4) || w.m.contains(5));
}

void SimulatedMotion::plan(const QByteArray& command, qint64 arrivedNs, std::function<void()> done)
{
    Block b = parse(command);
    b.arrivedNs = arrivedNs;
    b.done = std::move(done);
    // A new line ends a starvation period, and its length counts toward the longest one.
    if (starvedSinceNs >= 0) {
        const qint64 gap = now() - starvedSinceNs;
        ++starvedTimes;
        longestStarved = std::max(longestStarved, gap);
        starvedSinceNs = -1;
    }
    planner.push_back(std::move(b));
    startNext();
}

// Takes a block that is out of the planner: its answer may plan the next line at once.
void SimulatedMotion::finish(Block block)
{
    // No burn is counted for a jog or while the spindle is stopped during a hold.
    const bool toolDuring = block.after.toolOn() && !spindleStopped && !block.jog;
    executedState = block.after;
    Executed e;
    e.line = block.line;
    e.at = block.after.at;
    e.toolOn = toolOnNow();
    e.burned = block.move && toolDuring && length(block.from, block.after.at) > 0;
    e.relative = block.after.relative;
    e.inches = block.after.inches;
    e.feed = block.after.feed;
    e.power = block.after.power;
    e.arrivedNs = block.arrivedNs;
    e.doneNs = now();
    history << e;
    // Starvation is only measured once a timed move has run.
    if (block.move && block.durationNs > 0)
        workStarted = true;
    if (block.done)
        block.done();
}

void SimulatedMotion::startNext()
{
    // Blocks with no duration finish at once, in order; the first timed block starts and asks for
    // a wake-up at its end.
    while (!running && !holding && !planner.empty()) {
        Block& front = planner.front();
        if (front.durationNs <= 0) {
            Block done = std::move(front);
            planner.pop_front();
            finish(std::move(done));
            if (roomFreed)
                roomFreed();
            continue;
        }
        running = true;
        front.startedNs = now();
        // A wake-up that comes after a hold or a reset finds nothing due and does nothing.
        wakeAt(front.startedNs + front.durationNs);
        return;
    }
    // The planner has just emptied after work began, so starvation starts now.
    if (!running && !holding && planner.empty() && workStarted && starvedSinceNs < 0)
        starvedSinceNs = now();
}

void SimulatedMotion::advance()
{
    const qint64 t = now();
    // A hold's deceleration is over, so the running block is cut at the moment it ended.
    if (holding && running && holdEndsNs >= 0 && t >= holdEndsNs) {
        stopRunning(holdEndsNs);
        completeHold();
    }
    // Every block whose end time has passed is finished, so one late wake-up can finish several.
    while (running && !holding) {
        Block& front = planner.front();
        if (t < front.startedNs + front.durationNs)
            return;
        Block done = std::move(front);
        planner.pop_front();
        running = false;
        finish(std::move(done));
        if (roomFreed)
            roomFreed();
        startNext();
    }
}

// Straight-line interpolation by elapsed time: halfway through a 2 s block from X0 to X10 gives
// X5.
SimulatedMotion::Point SimulatedMotion::along(const Block& block, qint64 atNs) const
{
    if (block.durationNs <= 0)
        return block.after.at;
    const double f = std::clamp(double(atNs - block.startedNs) / double(block.durationNs), 0.0, 1.0);
    const Point& a = block.from;
    const Point& b = block.after.at;
    return {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z)};
}

void SimulatedMotion::stopRunning(qint64 atNs)
{
    Block& front = planner.front();
    running = false;
    const qint64 end = front.startedNs + front.durationNs;
    // If the hold ends at or past the block's end, the block simply completes.
    if (atNs >= end) {
        Block done = std::move(front);
        planner.pop_front();
        finish(std::move(done));
        if (roomFreed)
            roomFreed();
        return;
    }
    // What is left of the move waits at the head of the planner.
    front.from = along(front, atNs);
    front.durationNs = end - atNs;
    // Marks the block as partly run, so a later reset records it as cut short even while it is not
    // running.
    front.begun = true;
    executedState.at = front.from;
}

void SimulatedMotion::completeHold()
{
    holdEndsNs = -1;
    holdsDone << now();
    // A spindle stop asked for during deceleration takes effect only once the machine has stopped.
    if (stopAsked)
        spindleStopped = true;
    stopAsked = false;
}

void SimulatedMotion::feedHold()
{
    if (holding)
        return;
    holding = true;
    starvedSinceNs = -1;
    if (!running) {
        completeHold();
        return;
    }
    const Block& front = planner.front();
    // Deceleration lasts decelerationMs or until the block ends, whichever comes first: with 200
    // ms and a block ending in 50 ms, the hold ends at the block's end.
    holdEndsNs =
        std::min(now() + qint64(settings.decelerationMs) * 1'000'000, front.startedNs + front.durationNs);
    wakeAt(holdEndsNs);
}

void SimulatedMotion::cycleStart()
{
    // Resuming is only possible once a hold has finished decelerating, and it turns the spindle
    // back on.
    if (!holding || running)
        return;
    holding = false;
    spindleStopped = false;
    startNext();
}

void SimulatedMotion::spindleStop()
{
    if (!holding)
        return;
    // Each call toggles the stop; while still decelerating it toggles the pending request instead.
    if (running)
        stopAsked = !stopAsked;
    else
        spindleStopped = !spindleStopped;
}

void SimulatedMotion::recordCutShort(const Point& at)
{
    if (planner.empty() || !(running || planner.front().begun))
        return;
    const Block& cut = planner.front();
    Executed e;
    e.line = cut.line + " (cut short)";
    e.at = at;
    e.toolOn = toolOnNow();
    // Burn is measured from origin, the block's start before any hold split it, to where it
    // stopped.
    e.burned = cut.move && cut.after.toolOn() && !cut.jog && length(cut.origin, at) > 0;
    e.relative = executedState.relative;
    e.inches = executedState.inches;
    e.feed = executedState.feed;
    e.power = executedState.power;
    e.arrivedNs = cut.arrivedNs;
    e.doneNs = now();
    history << e;
}

// Drops every queued block without calling its done answer, keeps the position and returns the
// modes to their defaults; returns whether a block was running.
bool SimulatedMotion::reset()
{
    const bool wasMoving = running;
    const Point at = position();
    recordCutShort(at);
    planner.clear();
    running = holding = spindleStopped = stopAsked = false;
    holdEndsNs = -1;
    parser = Modal();
    parser.at = at;
    executedState = parser;
    workStarted = false;
    starvedSinceNs = -1;
    return wasMoving;
}

void SimulatedMotion::quickStop()
{
    const Point at = position();
    recordCutShort(at);
    // A command that answers once it has run answers now: it was dropped.
    std::vector<std::function<void()>> answers;
    for (Block& b : planner)
        if (b.done)
            answers.push_back(std::move(b.done));
    planner.clear();
    running = false;
    holdEndsNs = -1;
    parser.at = at;
    executedState.at = at;
    starvedSinceNs = -1;
    for (const auto& answer : answers)
        answer();
}

// During deceleration the time is capped at the hold's end, so the position stops where the hold
// stops.
SimulatedMotion::Point SimulatedMotion::position() const
{
    if (!running)
        return executedState.at;
    const qint64 t = holding && holdEndsNs >= 0 ? std::min(now(), holdEndsNs) : now();
    return along(planner.front(), t);
}

double SimulatedMotion::feedNow() const
{
    if (!running || holding)
        return 0;
    const Block& front = planner.front();
    return front.after.motion == 0 ? settings.rapidFeed : front.after.feed;
}

QByteArray SimulatedMotion::grblState() const
{
    // "Hold:1" while still decelerating, "Hold:0" once stopped.
    if (holding)
        return running ? "Hold:1" : "Hold:0";
    return moving() ? "Run" : "Idle";
}
