#include "GcodePlanner.h"

#include "GcodeArc.h"
#include "MachineProfile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double pi = 3.14159265358979323846;
// GRBL plans nothing slower than 1 mm/min.
constexpr double slowestFeed = 1.0 / 60; // mm/s
// Marlin's slowest junction (MINIMUM_PLANNER_SPEED), mm/s; GRBL's is 0.
constexpr double marlinSlowestJunction = 0.05;
// Both firmwares take a junction within a millionth of straight on, or of turning back, as such.
constexpr double nearlyStraight = 0.999999;
// Marlin's fast arc cosine bottoms out here, so a short move straight on still counts as a turn
// of this many radians (its junction deviation handling of short moves, JD_HANDLE_SMALL_SEGMENTS).
constexpr double marlinSmallestTurn = 0.0328;
constexpr double marlinSmallSegment = 1.0; // mm
// Marlin's arcs: chords of 0.1 to 1 mm, and at least 72 to a full circle.
constexpr double marlinShortestChord = 0.1, marlinLongestChord = 1.0;
constexpr int marlinChordsPerCircle = 72;

// The largest share any one axis has of a direction: the axis that meets its limit first.
double largestShare(const double v[3])
{
    return std::max({std::abs(v[0]), std::abs(v[1]), std::abs(v[2])});
}

} // namespace

GcodePlanner::Settings GcodePlanner::Settings::of(const MachineProfile& machine)
{
    Settings s;
    s.firmware = machine.grbl() ? Firmware::Grbl : Firmware::Marlin;
    s.acceleration = machine.acceleration;
    s.junctionDeviation = machine.junctionDeviation();
    s.maxRate = machine.maxRate;
    s.syncPause = machine.syncPauseMs() / 1000;
    s.laserMode = machine.grbl() && machine.laser();
    return s;
}

GcodePlanner::Settings GcodePlanner::Settings::atFeed()
{
    Settings s;
    s.acceleration = 0;
    return s;
}

GcodePlanner::GcodePlanner() : GcodePlanner(Settings()) {}

GcodePlanner::GcodePlanner(const Settings& settings) : config(settings)
{
    // The profile checks its settings; whatever else comes in is made harmless here.
    if (!(std::isfinite(config.acceleration) && config.acceleration > 0))
        config.acceleration = 0;
    if (!(std::isfinite(config.junctionDeviation) && config.junctionDeviation >= 0))
        config.junctionDeviation = 0;
    if (!(std::isfinite(config.maxRate) && config.maxRate > 0))
        config.maxRate = Settings().maxRate;
    if (!(std::isfinite(config.syncPause) && config.syncPause >= 0))
        config.syncPause = 0;
    topSpeed = config.maxRate / 60;
    config.bufferBlocks = std::clamp(config.bufferBlocks, 2, 1024);
    capacity = config.bufferBlocks - 1;
    ring.resize(size_t(capacity));
}

double GcodePlanner::move(const GcodeStep& step)
{
    if (!step.moves())
        return 0;
    if (!step.isArc())
        return line(step.from, step.to, step.feed, step.isRapid());
    const double length = GcodeArc::length(step);
    if (config.acceleration > 0) {
        arc(step);
    } else if (length > 0) {
        // Unplanned, an arc runs its own length at its feed.
        ++queued;
        ran(length / std::clamp(step.feed / 60, slowestFeed, topSpeed));
        blockDone();
    }
    return length;
}

int GcodePlanner::chordsOf(const GcodeStep& arc, double arcLength) const
{
    double chords = 1;
    if (config.grbl()) {
        // GRBL: chords that stray no more than its arc tolerance from the circle.
        const double chord = std::sqrt(grblArcTolerance * (2 * arc.radius - grblArcTolerance));
        chords = std::floor(std::abs(0.5 * arc.sweep * arc.radius) / chord);
    } else {
        const double chord =
            std::clamp(2 * pi * arc.radius / marlinChordsPerCircle, marlinShortestChord, marlinLongestChord);
        chords = std::max(std::floor(arcLength / chord),
                          std::ceil(marlinChordsPerCircle * std::abs(arc.sweep) / (2 * pi)));
    }
    if (!(chords >= 1))
        return 1;
    return int(std::min(chords, double(mostChords)));
}

void GcodePlanner::arc(const GcodeStep& step)
{
    const int chords = chordsOf(step, GcodeArc::length(step));
    // Each chord end is the one before turned about the centre.
    const double turn = step.sweep / chords;
    const double cosTurn = std::cos(turn), sinTurn = std::sin(turn);
    double rx = step.from.x - step.centreX, ry = step.from.y - step.centreY;
    const double climb = (step.to.z - step.from.z) / chords;
    GcodePoint at = step.from;
    for (int i = 1; i < chords; ++i) {
        const double x = rx * cosTurn - ry * sinTurn;
        ry = rx * sinTurn + ry * cosTurn;
        rx = x;
        const GcodePoint next{step.centreX + rx, step.centreY + ry, step.from.z + climb * i};
        line(at, next, step.feed, false);
        at = next;
    }
    line(at, step.to, step.feed, false);
}

double GcodePlanner::line(const GcodePoint& from, const GcodePoint& to, double feed, bool rapid)
{
    double unit[3] = {to.x - from.x, to.y - from.y, to.z - from.z};
    const double length = std::sqrt(unit[0] * unit[0] + unit[1] * unit[1] + unit[2] * unit[2]);
    if (!(length > 0) || !std::isfinite(length))
        return 0;
    const double inverse = 1 / length;
    for (double& u : unit)
        u *= inverse;
    // No axis goes beyond its top speed: a move across the axes may go faster than along one.
    const double share = largestShare(unit);
    const double rapidSpeed = topSpeed / share;
    // GRBL runs G0 at the top speed; Marlin at the feed, once the file has given one.
    double nominal =
        rapid && (config.grbl() || !(feed > 0)) ? rapidSpeed : std::min(feed * (1.0 / 60), rapidSpeed);
    nominal = std::max(nominal, slowestFeed);
    ++queued;
    if (config.acceleration <= 0) {
        ran(length / nominal);
        blockDone();
        return length;
    }
    if (count == capacity)
        runOldest();
    // GRBL's acceleration, like its speed, is each axis's own; Marlin's is the path's, each
    // axis's limit being taken as no lower.
    const double acceleration = config.grbl() ? config.acceleration / share : config.acceleration;
    Block& block = ring[size_t((oldest + count) % capacity)];
    block.length = length;
    block.acceleration = acceleration;
    block.nominal = nominal;
    block.entrySquared = 0;
    // After a stop the move starts from rest.
    block.maxEntrySquared = count == 0 ? 0
                                       : std::min({junctionSquared(unit, length, acceleration),
                                                   nominal * nominal, previousNominal * previousNominal});
    std::copy(unit, unit + 3, previousUnit);
    previousNominal = nominal;
    ++count;
    replan();
    return length;
}

double GcodePlanner::junctionSquared(const double unit[3], double length, double blockAcceleration) const
{
    // The corner is taken as a circle touching both moves, junctionDeviation inside the corner,
    // driven round at the acceleration: v^2 = a d sin(theta/2) / (1 - sin(theta/2)), theta the
    // angle between the moves (pi straight on).
    double cosTheta = -(previousUnit[0] * unit[0] + previousUnit[1] * unit[1] + previousUnit[2] * unit[2]);
    const bool grbl = config.grbl();
    if (cosTheta > nearlyStraight) // turning back
        return grbl ? 0 : marlinSlowestJunction * marlinSlowestJunction;
    if (grbl && cosTheta < -nearlyStraight)
        return std::numeric_limits<double>::max();
    cosTheta = std::max(cosTheta, -nearlyStraight);
    double junctionAcceleration = blockAcceleration;
    if (grbl) {
        // The acceleration along the corner's bisector, no axis beyond its own.
        const double across[3] = {unit[0] - previousUnit[0], unit[1] - previousUnit[1],
                                  unit[2] - previousUnit[2]};
        const double size = std::sqrt(across[0] * across[0] + across[1] * across[1] + across[2] * across[2]);
        junctionAcceleration = config.acceleration * size / largestShare(across);
    }
    const double sinHalf = std::sqrt(0.5 * (1 - cosTheta));
    double squared = junctionAcceleration * config.junctionDeviation * sinHalf / (1 - sinHalf);
    if (!grbl && length < marlinSmallSegment && cosTheta < -std::sqrt(0.5)) {
        // Marlin takes a short move at a wide angle for a piece of a curve of radius length / turn.
        const double straightness = -cosTheta;
        const double turn =
            straightness > std::cos(marlinSmallestTurn) ? marlinSmallestTurn : std::acos(straightness);
        squared = std::min(squared, length * junctionAcceleration / turn);
    }
    return squared;
}

void GcodePlanner::replan()
{
    // The backward pass: from the newest block, which ends at rest, each block enters no faster
    // than it can brake from to its successor's entry.
    const int newestIndex = preceding((oldest + count) % capacity);
    if (newestIndex == planned)
        return;
    Block* current = &ring[size_t(newestIndex)];
    current->entrySquared = std::min(current->maxEntrySquared, 2 * current->acceleration * current->length);
    int index = preceding(newestIndex);
    while (index != planned) {
        const Block* next = current;
        current = &ring[size_t(index)];
        index = preceding(index);
        if (current->entrySquared != current->maxEntrySquared)
            current->entrySquared = std::min(
                current->maxEntrySquared, next->entrySquared + 2 * current->acceleration * current->length);
    }
    // The forward pass: no block leaves faster than it can accelerate to from its entry. A block
    // at its fastest entry, or reached at full acceleration, closes the part no new block can
    // improve.
    const int end = (oldest + count) % capacity;
    Block* next = &ring[size_t(planned)];
    index = following(planned);
    while (index != end) {
        const Block* previous = next;
        next = &ring[size_t(index)];
        if (previous->entrySquared < next->entrySquared) {
            const double reachable = previous->entrySquared + 2 * previous->acceleration * previous->length;
            if (reachable < next->entrySquared) {
                next->entrySquared = reachable;
                planned = index;
            }
        }
        if (next->entrySquared == next->maxEntrySquared)
            planned = index;
        index = following(index);
    }
}

void GcodePlanner::runOldest()
{
    const Block& block = ring[size_t(oldest)];
    const int nextIndex = following(oldest);
    const double exitSquared = count > 1 ? ring[size_t(nextIndex)].entrySquared : 0;
    // A trapezoid: up to the nominal speed, along it, down to the exit; or a triangle when the
    // block is too short to reach it.
    const double a = block.acceleration, v = block.nominal;
    const double entry = block.entrySquared == lastExitSquared ? lastExit : std::sqrt(block.entrySquared);
    const double exit = std::sqrt(exitSquared);
    lastExitSquared = exitSquared;
    lastExit = exit;
    const double accelerating = (v * v - block.entrySquared) / (2 * a);
    const double braking = (v * v - exitSquared) / (2 * a);
    double seconds = 0;
    if (accelerating + braking <= block.length) {
        seconds = (2 * v - entry - exit) / a + (block.length - accelerating - braking) / v;
    } else {
        const double peak = std::sqrt(std::max({(2 * a * block.length + block.entrySquared + exitSquared) / 2,
                                                block.entrySquared, exitSquared}));
        seconds = (2 * peak - entry - exit) / a;
    }
    if (planned == oldest)
        planned = nextIndex;
    oldest = nextIndex;
    --count;
    ran(seconds);
    blockDone();
}

void GcodePlanner::ran(double seconds)
{
    elapsed += seconds;
    moving = true;
}

void GcodePlanner::blockDone()
{
    ++done;
    while (firstWaiting < waitingMarks.size() && waitingMarks[firstWaiting] <= done) {
        markTimes << elapsed;
        ++firstWaiting;
    }
    if (firstWaiting > 0 && firstWaiting == waitingMarks.size()) {
        waitingMarks.clear();
        firstWaiting = 0;
    }
}

void GcodePlanner::synchronise()
{
    while (count > 0)
        runOldest();
    if (moving)
        elapsed += config.syncPause;
    moving = false;
}

void GcodePlanner::dwell(double seconds)
{
    synchronise();
    if (std::isfinite(seconds) && seconds > 0)
        elapsed += seconds;
}

void GcodePlanner::finish()
{
    while (count > 0)
        runOldest();
    moving = false;
}

void GcodePlanner::mark()
{
    if (done == queued)
        markTimes << elapsed;
    else
        waitingMarks.push_back(queued);
}
