#include "JobTrail.h"

#include <algorithm>
#include <cmath>

namespace {

double distance(const GcodePoint& a, const GcodePoint& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Distance from p to the path of a move: the straight segment, or the arc in the XY plane.
double distanceToMove(const GcodePoint& p, const GcodeStep& step)
{
    if (step.isArc()) {
        const double angle = std::atan2(p.y - step.centreY, p.x - step.centreX);
        const double start = std::atan2(step.from.y - step.centreY, step.from.x - step.centreX);
        // How far along the sweep p stands, in the sweep's own direction, 0 to 2 pi.
        double along = step.sweep >= 0 ? angle - start : start - angle;
        constexpr double turn = 2 * 3.14159265358979323846;
        along = std::fmod(std::fmod(along, turn) + turn, turn);
        if (along > std::abs(step.sweep) + 1e-9)
            return std::min(distance(p, step.from), distance(p, step.to));
        return std::abs(std::hypot(p.x - step.centreX, p.y - step.centreY) - step.radius);
    }
    const double dx = step.to.x - step.from.x, dy = step.to.y - step.from.y, dz = step.to.z - step.from.z;
    const double length2 = dx * dx + dy * dy + dz * dz;
    double t = 0;
    if (length2 > 0)
        t = std::clamp(((p.x - step.from.x) * dx + (p.y - step.from.y) * dy + (p.z - step.from.z) * dz) /
                           length2,
                       0.0, 1.0);
    return distance(p, {step.from.x + t * dx, step.from.y + t * dy, step.from.z + t * dz});
}

} // namespace

void JobTrail::reset(const GcodeReadSettings& read, const ToolTracker& freshTool)
{
    interpreter = GcodeInterpreter(read);
    tool = freshTool;
    entries.clear();
}

void JobTrail::restart(const JobContinuation& from)
{
    interpreter = from.state;
    tool = from.tool;
    entries.clear();
}

void JobTrail::sent(const QByteArray& command, int fileLine, const GSendModel::Place& place)
{
    Entry entry;
    entry.fileLine = fileLine;
    entry.place = place;
    entry.before = interpreter;
    entry.toolBefore = tool;
    entry.step = interpreter.read(command);
    tool.observe(command);
    entries.push_back(std::move(entry));
    if (int(entries.size()) > kept)
        entries.pop_front();
}

void JobTrail::skip(const QByteArray& command)
{
    interpreter.read(command);
    tool.observe(command);
}

JobContinuation JobTrail::afterSent() const
{
    JobContinuation c;
    c.state = interpreter;
    c.tool = tool;
    c.point = interpreter.position();
    return c;
}

JobContinuation JobTrail::from(const Entry& entry, const GcodePoint& point) const
{
    JobContinuation c;
    c.fromSent = true;
    c.fileLine = entry.fileLine;
    c.place = entry.place;
    c.state = entry.before;
    c.tool = entry.toolBefore;
    c.point = point;
    return c;
}

int JobTrail::windowStart(int unacknowledged, int planned) const
{
    int i = int(entries.size()) - std::max(0, unacknowledged);
    for (int moves = 0; i > 0 && moves <= planned;) {
        --i;
        if (entries[size_t(i)].step.moves())
            ++moves;
    }
    return std::max(0, i);
}

JobContinuation JobTrail::at(const GcodePoint& point, int unacknowledged, int planned) const
{
    const int first = windowStart(unacknowledged, planned);
    // The machine stands inside a move: that move goes on from there.
    for (int i = first; i < int(entries.size()); ++i) {
        const Entry& e = entries[size_t(i)];
        if (!e.step.moves() || distanceToMove(point, e.step) > tolerance ||
            distance(point, e.step.to) <= tolerance)
            continue;
        // A straight move in absolute coordinates goes on from where it stopped; a relative move or
        // an arc is read from its start, so it is run again from there.
        const bool resumable = !e.step.isArc() && !e.before.relativeMoves();
        return from(e, resumable ? point : e.step.from);
    }
    // The machine stands where a move ends: what follows it goes on.
    for (int i = first; i < int(entries.size()); ++i) {
        const Entry& e = entries[size_t(i)];
        if (!e.step.moves() || distance(point, e.step.to) > tolerance)
            continue;
        if (i + 1 == int(entries.size()))
            return afterSent();
        return from(entries[size_t(i) + 1], e.step.to);
    }
    return unconfirmed(unacknowledged, planned);
}

JobContinuation JobTrail::unconfirmed(int unacknowledged, int planned) const
{
    const int first = windowStart(unacknowledged, planned);
    if (first >= int(entries.size()))
        return afterSent();
    const Entry& e = entries[size_t(first)];
    return from(e, e.before.position());
}
