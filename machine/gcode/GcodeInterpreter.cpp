#include "GcodeInterpreter.h"

#include "GcodeLine.h"
#include "GcodeWords.h"

#include <cmath>

using namespace GcodeChars;

namespace {

constexpr double pi = 3.14159265358979323846;

// The words of one line, gathered before any of them changes the machine's state.

bool arcGeometry(GcodeStep& step, const GcodeWords& w, double scale)
{
    const double startX = step.from.x, startY = step.from.y;
    const bool clockwise = step.motion == GcodeStep::Motion::ArcCw;
    double offsetX = 0, offsetY = 0;
    if (w.has(GcodeWords::R)) {
        const double dx = step.to.x - startX, dy = step.to.y - startY;
        const double chord = std::hypot(dx, dy);
        double r = w.get(GcodeWords::R) * scale;
        if (chord == 0 || r == 0)
            return false;
        double h2 = 4 * r * r - chord * chord;
        if (h2 < 0) {
            // A radius a hair short of half the chord comes from rounding: a half circle.
            if (h2 < -1e-6 * chord * chord)
                return false;
            h2 = 0;
        }
        double h = -std::sqrt(h2) / chord;
        if (!clockwise)
            h = -h;
        if (r < 0) {
            h = -h; // a negative radius asks for the arc longer than a half circle
            r = -r;
        }
        offsetX = 0.5 * (dx - dy * h);
        offsetY = 0.5 * (dy + dx * h);
    } else if (w.has(GcodeWords::I) || w.has(GcodeWords::J)) {
        offsetX = w.get(GcodeWords::I) * scale;
        offsetY = w.get(GcodeWords::J) * scale;
    } else {
        return false;
    }
    const double radius = std::hypot(offsetX, offsetY);
    if (radius == 0)
        return false;
    step.centreX = startX + offsetX;
    step.centreY = startY + offsetY;
    step.radius = radius;
    // The angle between the radius to the start and the radius to the end, -pi to pi.
    const double startX0 = -offsetX, startY0 = -offsetY;
    const double endX0 = step.to.x - step.centreX, endY0 = step.to.y - step.centreY;
    double sweep = std::atan2(startX0 * endY0 - startY0 * endX0, startX0 * endX0 + startY0 * endY0);
    // An end point equal to the start makes a full circle.
    constexpr double epsilon = 5e-7;
    if (clockwise) {
        if (sweep >= -epsilon)
            sweep -= 2 * pi;
    } else if (sweep <= epsilon) {
        sweep += 2 * pi;
    }
    step.sweep = sweep;
    return true;
}

} // namespace

GcodeReadSettings GcodeReadSettings::of(const MachineProfile& machine)
{
    GcodeReadSettings settings;
    for (MachineProfile::Kind kind : {MachineProfile::Kind::Laser, MachineProfile::Kind::Cnc}) {
        MachineProfile m = machine;
        m.kind = kind;
        settings.toolOnCommands << m.toolOn();
        settings.toolOffCommands << m.offCommands();
    }
    return settings;
}

GcodeInterpreter::GcodeInterpreter(const GcodeReadSettings& settings) : rapidFeed(settings.rapidFeed)
{
    // Commands that are standard tool switches ("M3 S255", "M5") are read as such anyway;
    // only the others need comparing with every line.
    auto custom = [](const QString& command) {
        const QByteArray n = GcodeLine::normalised(command);
        const GcodeWords w = gatherWords(n.constData(), n.constData() + n.size());
        return (w.spindle || w.fan) && w.skip == GcodeStep::Skip::None ? QByteArray() : n;
    };
    for (const QString& c : settings.toolOnCommands) {
        if (!custom(c).isEmpty())
            onCommands << custom(c);
    }
    for (const QString& c : settings.toolOffCommands) {
        if (!custom(c).isEmpty())
            offCommands << custom(c);
    }
    for (const QVector<QByteArray>* list : {&onCommands, &offCommands}) {
        for (const QByteArray& c : *list)
            configuredLead[static_cast<unsigned char>(c.at(0))] = true;
    }
    if (!std::isfinite(rapidFeed) || rapidFeed < 0)
        rapidFeed = 0;
}

bool GcodeInterpreter::isConfigured(const char* begin, const char* end,
                                    const QVector<QByteArray>& commands) const
{
    for (const QByteArray& c : commands) {
        if (GcodeLine::sameCommand(begin, end, c))
            return true;
    }
    return false;
}

GcodeStep GcodeInterpreter::read(const char* begin, const char* end)
{
    GcodeStep step;
    step.from = at;
    step.to = at;
    GcodeWords w = gatherWords(begin, end);

    // The machine's own switch lines, when they are not standard tool commands.
    const bool configuredOn = !onCommands.isEmpty() && isConfigured(begin, end, onCommands);
    const bool configuredOff =
        !configuredOn && !offCommands.isEmpty() && isConfigured(begin, end, offCommands);
    if (configuredOn || configuredOff) {
        customOn = configuredOn;
        step.toolOn = toolOn();
        return step;
    }

    // A line with a fault leaves the state as it was.
    auto refuse = [&](GcodeStep::Skip why) {
        GcodeStep skipped;
        skipped.from = skipped.to = at;
        skipped.skip = why;
        skipped.toolOn = toolOn();
        return skipped;
    };
    if (w.skip == GcodeStep::Skip::None && w.has(GcodeWords::F) && w.get(GcodeWords::F) <= 0)
        w.fail(GcodeStep::Skip::BadFeed);
    if (w.skip != GcodeStep::Skip::None)
        return refuse(w.skip);

    const double newScale = w.units ? (w.units == 20 ? 25.4 : 1.0) : scale;
    const bool newRelative = w.distance ? w.distance == 91 : relative;
    for (int i : {GcodeWords::X, GcodeWords::Y, GcodeWords::Z, GcodeWords::I, GcodeWords::J, GcodeWords::K,
                  GcodeWords::R, GcodeWords::F}) {
        if (w.has(i) && std::abs(w.value[i] * newScale) > plausibleLimit)
            step.absurd = true;
    }
    const double newFeed = w.has(GcodeWords::F) ? w.get(GcodeWords::F) * newScale : feed;

    const bool axes = w.any(GcodeWords::X, GcodeWords::Y, GcodeWords::Z);
    GcodePoint target = at;
    auto axis = [&](int letter, double current) {
        if (!w.has(letter))
            return current;
        const double v = w.value[letter] * newScale;
        return newRelative ? current + v : v;
    };
    target.x = axis(GcodeWords::X, at.x);
    target.y = axis(GcodeWords::Y, at.y);
    target.z = axis(GcodeWords::Z, at.z);
    if (std::abs(target.x) > largestNumber || std::abs(target.y) > largestNumber ||
        std::abs(target.z) > largestNumber)
        return refuse(GcodeStep::Skip::BadNumber);

    GcodeStep::Motion newMotion = motion;
    if (w.motion >= 0)
        newMotion = GcodeStep::Motion(w.motion + 1);
    // Axis words belong to G28 or G92 when the line has one; else they make a move.
    const bool moves = !w.home && !w.setPosition &&
                       (axes || (w.motion >= 2 && (w.has(GcodeWords::I) || w.has(GcodeWords::J))));
    if (moves) {
        step.motion = newMotion;
        step.to = target;
        if (newMotion != GcodeStep::Motion::Rapid && newFeed <= 0)
            return refuse(GcodeStep::Skip::NoFeed);
        if (step.isArc() && !arcGeometry(step, w, newScale))
            return refuse(GcodeStep::Skip::BadArc);
        if (!step.isArc() && step.to == step.from)
            step.motion = GcodeStep::Motion::None;
        if (std::abs(target.x) > plausibleLimit || std::abs(target.y) > plausibleLimit ||
            std::abs(target.z) > plausibleLimit)
            step.absurd = true;
    }

    // The line is sound: from here on it changes the state.
    scale = newScale;
    relative = newRelative;
    motion = newMotion;
    feed = newFeed;
    if (w.fan) {
        fanOn = w.fan == 106 && (!w.has(GcodeWords::S) || w.get(GcodeWords::S) != 0);
    } else if (w.has(GcodeWords::S) && !w.dwell) {
        step.powerChanged = w.get(GcodeWords::S) != spindlePower;
        spindlePower = w.get(GcodeWords::S);
        spindlePowerSet = true;
    }
    if (w.spindle)
        spindleOn = w.spindle != 5;
    step.spindle = w.spindle;
    if (w.dwell) {
        step.dwells = true;
        step.dwellP = w.get(GcodeWords::P);
        step.dwellS = w.get(GcodeWords::S);
    }
    step.homes = w.home || w.systemHome;
    if (w.systemHome)
        at = GcodePoint();
    if (w.home) {
        // Homing runs to the switches, which stand for the origin here.
        if (!axes)
            at = GcodePoint();
        if (w.has(GcodeWords::X))
            at.x = 0;
        if (w.has(GcodeWords::Y))
            at.y = 0;
        if (w.has(GcodeWords::Z))
            at.z = 0;
    }
    if (w.setPosition) {
        // The current point is renamed: later coordinates are read against the new name.
        if (w.has(GcodeWords::X))
            at.x = w.get(GcodeWords::X) * newScale;
        if (w.has(GcodeWords::Y))
            at.y = w.get(GcodeWords::Y) * newScale;
        if (w.has(GcodeWords::Z))
            at.z = w.get(GcodeWords::Z) * newScale;
    }
    step.toolOn = toolOn();
    if (step.moves()) {
        step.feed = step.isRapid() ? (rapidFeed > 0 ? rapidFeed : std::max(0.0, feed)) : feed;
        at = step.to;
    } else {
        step.from = step.to = at;
    }
    return step;
}
