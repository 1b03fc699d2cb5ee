/*
 * Simulates a Marlin or GRBL controller behind a pseudo-terminal, whose slave side a host opens as
 * its serial port. When a baud rate is set, bytes read from the master are delayed by the wire's
 * time per byte, then handed to arrive(). arrive() gathers lines, acts on GRBL realtime characters
 * at once and queues each line in waitingLines. parseWaiting() passes queued lines to the
 * dialect's processor only while the motion planner has room and no command waits for its run, so
 * the timing of replies paces the host as a full planner would. Replies go out through reply() and
 * send(), which the options may delay, merge or split. All timed work runs through schedule(), a
 * time-ordered event map that runDue() drains on one precise timer.
 */
#include "FirmwareSimulator.h"

#include "MarlinCommands.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

const QByteArray grblBanner = "\r\nGrbl 1.1h ['$' for help]\r\n";
const QByteArray marlinFirmware = "FIRMWARE_NAME:Marlin 2.1.2 (simulated) SOURCE_CODE_URL:none "
                                  "PROTOCOL_VERSION:1.0 MACHINE_TYPE:Simulator EXTRUDER_COUNT:0\n";

constexpr char spindleStopOverride = char(0x9E);

// Characters GRBL acts on as they arrive, outside any line. readMaster also ends a timed piece at
// each of them, so they are not held back behind the rest of a line.
bool isRealtime(char c)
{
    return c == '?' || c == '!' || c == '~' || c == 0x18 || c == spindleStopOverride;
}

// Clamps the options into the motion model's range: plannerBlocks 0 becomes 1, and a negative
// deceleration becomes 0.
SimulatedMotion::Settings motionSettings(const FirmwareSimulator::Options& options)
{
    SimulatedMotion::Settings s;
    s.grbl = options.dialect == FirmwareSimulator::Dialect::Grbl;
    s.timed = options.timedMoves;
    s.plannerBlocks = qMax(1, options.plannerBlocks);
    s.decelerationMs = qMax(0, options.decelerationMs);
    return s;
}

// The command of a Marlin line without its line number and checksum.
QByteArray marlinCommand(const QByteArray& line)
{
    QByteArray text = line.trimmed();
    // For "N12 G1 X5*7" the text between the first space and the last star, "G1 X5", is kept.
    // Without a star after the space, everything after the space is kept.
    if (text.startsWith('N')) {
        const int space = text.indexOf(' ');
        const int star = text.lastIndexOf('*');
        text = text.mid(space + 1, (star > space ? star : text.size()) - space - 1).trimmed();
    }
    return text;
}

// The value of word `letter` in a command, as GRBL and Marlin read it.
bool wordValue(const QByteArray& command, char letter, double* value)
{
    // Words are split on single spaces, so "X10" is read but "X 10" is not. The first word
    // starting with the letter decides, and a rest that is not a number gives false.
    for (const QByteArray& word : command.split(' '))
        if (word.size() > 1 && word[0] == letter) {
            bool ok = false;
            *value = word.mid(1).toDouble(&ok);
            return ok;
        }
    return false;
}

} // namespace

FirmwareSimulator::FirmwareSimulator(const Options& opts, QObject* parent)
    : QObject(parent), options(opts), random(opts.seed),
      grblParser(opts.bedWidth, opts.bedHeight, opts.softLimits), motion(motionSettings(opts))
{
    // The motion model reads time from the simulator's clock and is woken through the event map.
    // When a planner block frees, lines held in waitingLines get their turn.
    motion.now = [this] { return clock.nsecsElapsed(); };
    motion.wakeAt = [this](qint64 atNs) { schedule(atNs, [this] { motion.advance(); }); };
    motion.roomFreed = [this] { parseWaiting(); };
}

FirmwareSimulator::~FirmwareSimulator()
{
    vanish();
}

bool FirmwareSimulator::start()
{
    char name[256] = {};
    // master is the simulator's end and slave the device the host opens; name receives the slave's
    // path. master is made non-blocking so that readMaster's loop ends on an empty read.
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return false;
    // Raw on the device side, so nothing is echoed or translated before the port is opened.
    termios raw = {};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    slaveName = QString::fromLocal8Bit(name);
    clock.start();

    notifier = new QSocketNotifier(master, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &FirmwareSimulator::readMaster);
    // With mergeReplies, every reply sent within 15 ms of the first pending one goes out in a
    // single write.
    mergeTimer = new QTimer(this);
    mergeTimer->setSingleShot(true);
    mergeTimer->setInterval(15);
    connect(mergeTimer, &QTimer::timeout, this, [this] {
        writeNow(mergeQueue);
        mergeQueue.clear();
    });
    eventTimer = new QTimer(this);
    eventTimer->setSingleShot(true);
    eventTimer->setTimerType(Qt::PreciseTimer);
    connect(eventTimer, &QTimer::timeout, this, &FirmwareSimulator::runDue);
    // Periodic temperature reports are sent only in the Marlin dialect, and only when an interval
    // is given.
    if (options.temperatureEveryMs > 0 && options.dialect == Dialect::Marlin) {
        temperatureTimer = new QTimer(this);
        connect(temperatureTimer, &QTimer::timeout, this,
                [this] { send("T:25.00 /0.00 B:24.50 /0.00 @:0 B@:0\n"); });
        temperatureTimer->start(options.temperatureEveryMs);
    }
    // Closes both ends through vanish() after stopAfterMs, whatever the host is doing.
    QTimer::singleShot(options.stopAfterMs, this, &FirmwareSimulator::vanish);
    return true;
}

void FirmwareSimulator::vanish()
{
    // master < 0 marks a device already gone, so the destructor and the stop timer can both call
    // vanish(). Clearing events keeps scheduled arrivals and replies from running afterwards.
    if (master < 0)
        return;
    delete notifier;
    notifier = nullptr;
    events.clear();
    if (temperatureTimer)
        temperatureTimer->stop();
    ::close(master);
    ::close(slave);
    master = slave = -1;
    emit vanished();
}

void FirmwareSimulator::hostOpened()
{
    if (options.resetOnOpen)
        sendBanner();
}

void FirmwareSimulator::sendBanner()
{
    // The banner resets the Marlin numbering, so the next numbered line the simulator takes is N1.
    lastLine = 0;
    if (options.dialect == Dialect::Grbl)
        send(alarm ? grblBanner + "[MSG:'$H'|'$X' to unlock]\r\n" : grblBanner);
    else
        send("start\n");
}

void FirmwareSimulator::sendRaw(const QByteArray& bytes)
{
    writeNow(bytes);
}

QString FirmwareSimulator::offAfterLastBurn(const QByteArray& offCommand) const
{
    // The last off-command: the job's own ones earlier on switch the tool off between its parts.
    qint64 offArrived = -1, offRan = -1;
    // offArrived becomes the arrival time of the last received line whose command is the
    // off-command (lines are kept only with keepLines). offRan becomes the finish time of the last
    // executed one.
    for (int i = 0; i < lines.size(); ++i)
        if (marlinCommand(lines[i]) == offCommand)
            offArrived = lineTimes[i];
    const QList<SimulatedMotion::Executed>& record = motion.executed();
    for (const SimulatedMotion::Executed& e : record)
        if (e.line == offCommand)
            offRan = e.doneNs;
    // Each burning move is judged against those times: the first one that arrived at or after the
    // last off-command, or finished after it ran, is named. An empty result means the job ended
    // with the tool off.
    for (const SimulatedMotion::Executed& e : record) {
        if (!e.burned)
            continue;
        if (e.arrivedNs >= offArrived)
            return QStringLiteral("\"%1\" burned, sent after the last off-command")
                .arg(QString::fromLatin1(e.line));
        if (offRan >= 0 && e.doneNs > offRan)
            return QStringLiteral("\"%1\" burned after the last off-command had run")
                .arg(QString::fromLatin1(e.line));
    }
    if (offArrived < 0)
        return QStringLiteral("the off-command never arrived");
    if (motion.toolOnNow())
        return QStringLiteral("the tool is still on");
    return QString();
}

// ---- Time: the wire's speed and the reply latency ----------------------------------------

qint64 FirmwareSimulator::byteNs() const
{
    // Ten bits per byte on the wire: at 115200 baud each byte takes 10e9 / 115200 ≈ 86805 ns. No
    // baud rate means no wire delay.
    return options.baud > 0 ? 10'000'000'000LL / options.baud : 0;
}

void FirmwareSimulator::schedule(qint64 dueNs, std::function<void()> action)
{
    events.emplace(dueNs, std::move(action));
    // An event already due runs here at once, inside the caller.
    runDue();
}

void FirmwareSimulator::runDue()
{
    // Each action is moved out and erased before it runs, so an action that schedules or clears
    // events leaves the loop with a valid map.
    while (!events.empty() && events.begin()->first <= clock.nsecsElapsed()) {
        auto action = std::move(events.begin()->second);
        events.erase(events.begin());
        action();
    }
    if (!events.empty() && eventTimer) {
        const qint64 waitNs = events.begin()->first - clock.nsecsElapsed();
        // Rearms for the earliest remaining event, rounded up to whole milliseconds so it is never
        // woken early: a wait of 1.2 ms becomes 2 ms.
        eventTimer->start(int(qMax<qint64>(0, (waitNs + 999'999) / 1'000'000)));
    }
}

void FirmwareSimulator::readMaster()
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        const QByteArray bytes(buffer, int(n));
        if (options.baud <= 0) {
            arrive(bytes);
            continue;
        }
        // Each byte takes its time on the wire; the bytes up to a line end arrive together.
        qint64 at = qMax(clock.nsecsElapsed(), inFreeNs);
        int from = 0;
        for (int i = 0; i < bytes.size(); ++i) {
            at += byteNs();
            if (bytes[i] == '\n' || isRealtime(bytes[i]) || i == bytes.size() - 1) {
                const QByteArray piece = bytes.mid(from, i + 1 - from);
                from = i + 1;
                schedule(at, [this, piece] { arrive(piece); });
            }
        }
        inFreeNs = at;
    }
}

void FirmwareSimulator::arrive(const QByteArray& bytes)
{
    for (const char c : bytes) {
        // A vanish() triggered by an earlier byte's line, through vanishAfter, stops the rest of
        // the piece.
        if (master < 0)
            return;
        // GRBL realtime characters bypass both the line and the receive-buffer count.
        if (options.dialect == Dialect::Grbl && isRealtime(c)) {
            realtime.append(c);
            grblRealtime(c);
            continue;
        }
        if (options.dialect == Dialect::Grbl) {
            ++bufferBytes;
            maxBuffer = qMax(maxBuffer, bufferBytes);
            // The overflow notice goes out each time the count reaches one past rxBuffer: with
            // rxBuffer 128 this is the 129th byte held. maxBuffer records the peak.
            if (bufferBytes == options.rxBuffer + 1) {
                ++overflowCount;
                send("[MSG:Receive buffer overflow]\r\n");
            }
        }
        if (c != '\n') {
            partial.append(c);
            continue;
        }
        QByteArray line = partial;
        partial.clear();
        // A line ending in CR LF loses the CR, so both line ends parse alike.
        if (line.endsWith('\r'))
            line.chop(1);
        handleLine(line);
    }
}

// ---- Replies -----------------------------------------------------------------------------

void FirmwareSimulator::handleLine(const QByteArray& line)
{
    // offAfterLastBurn reads these recorded lines and their arrival times.
    if (options.keepLines) {
        lines << line;
        lineTimes << clock.nsecsElapsed();
    }
    emit lineReceived(line);
    if (options.dialect == Dialect::Grbl)
        handleGrbl(line);
    else
        handleMarlin(line);
}

bool FirmwareSimulator::accept(const QByteArray& command)
{
    ++acceptedCount;
    if (options.keepLines)
        accepted << command;
    // With vanishAfter 3, three commands go through and the device vanishes on the fourth, which
    // gets no reply. hangAfter likewise leaves every later command unanswered but keeps the device
    // open.
    if (options.vanishAfter >= 0 && acceptedCount > options.vanishAfter) {
        vanish();
        return false;
    }
    return !(options.hangAfter >= 0 && acceptedCount > options.hangAfter);
}

void FirmwareSimulator::handleMarlin(const QByteArray& line)
{
    // The emergency parser acts on a quick stop as it arrives, ahead of the lines before it.
    if (marlinCommand(line) == "M410")
        motion.quickStop();
    // The arrival time travels with the line and becomes arrivedNs when the line is parsed, so
    // planning sees when the host sent it, not when room came.
    waitingLines << qMakePair(line, clock.nsecsElapsed());
    parseWaiting();
}

void FirmwareSimulator::parseWaiting()
{
    // The flag keeps a run callback or roomFreed that calls back into parseWaiting from starting a
    // second loop over the same queue.
    if (parsing)
        return;
    parsing = true;
    while (!waitingLines.isEmpty() && motion.hasRoom() && !waitingForRun && master >= 0) {
        const QPair<QByteArray, qint64> next = waitingLines.takeFirst();
        arrivedNs = next.second;
        if (options.dialect == Dialect::Grbl)
            grblProcess(next.first);
        else
            marlinProcess(next.first);
    }
    parsing = false;
}

void FirmwareSimulator::marlinProcess(const QByteArray& line)
{
    QByteArray text = line.trimmed();
    // Like the firmware, blank lines are ignored without a reply.
    if (text.isEmpty())
        return;
    if (text.startsWith('N')) {
        const int space = text.indexOf(' ');
        const int star = text.lastIndexOf('*');
        unsigned char sum = 0;
        // The checksum is the XOR of every byte before the last star; for "N1 G28*…" that covers
        // N, 1, the space, G, 2 and 8.
        for (int i = 0; i < star; ++i)
            sum ^= static_cast<unsigned char>(text[i]);
        bool numberOk = false;
        const long number = text.mid(1, space - 1).toLong(&numberOk);
        // A line without a space, without a star after it, or with an unreadable number counts as
        // damaged, just as a wrong sum does.
        const bool intact = space > 0 && star > space && numberOk && text.mid(star + 1).toInt() == sum;
        // corruptRate damages that fraction of intact lines at random, drawn from the seeded
        // generator, so a run can be repeated.
        const bool hit = options.corruptRate > 0 &&
                         std::uniform_real_distribution<double>(0, 1)(random) < options.corruptRate;
        const QByteArray last = QByteArray::number(qlonglong(lastLine));
        // Both errors ask for the line after the last good one: with lastLine 41 the reply ends in
        // "Resend: 42" and then "ok".
        const QByteArray resend = "Resend: " + QByteArray::number(qlonglong(lastLine + 1)) + "\nok\n";
        if (!intact || hit) {
            ++damaged;
            reply("Error:checksum mismatch, Last Line: " + last + "\n" + resend);
            return;
        }
        text = text.mid(space + 1, star - space - 1).trimmed();
        // An M110 may carry any line number, because it sets the numbering itself.
        if (number != lastLine + 1 && !text.startsWith("M110")) {
            reply("Error:Line Number is not Last Line Number+1, Last Line: " + last + "\n" + resend);
            return;
        }
        lastLine = number;
    }
    if (text.startsWith("M110")) {
        double n = 0;
        // "N5 M110 N100" makes 101 the next expected line. An M110 without an N word restarts the
        // numbering at 0.
        lastLine = wordValue(text, 'N', &n) ? long(n) : 0;
    }
    if (!marlinKnows(text))
        return;
    // errorAt fires once: the command that would have been accepted as number errorAt gets an
    // error and "ok" instead, is not counted, and errorAt is cleared.
    if (options.errorAt > 0 && acceptedCount + 1 == options.errorAt) {
        options.errorAt = -1;
        reply("Error:simulated fault\nok\n");
        return;
    }
    if (!accept(text))
        return;
    QByteArray out;
    ++replies;
    // With busyEvery 3, every third answered command starts with a busy notice.
    if (options.busyEvery > 0 && replies % options.busyEvery == 0)
        out += "echo:busy: processing\n";
    if (text == "M410")
        motion.quickStop(); // again, in its turn: what was planned meanwhile goes too
    if (text.startsWith("M115")) {
        out += marlinFirmware;
    } else if (text.startsWith("M114")) {
        const SimulatedMotion::Point at = motion.plannedPosition();
        out += "X:" + QByteArray::number(at.x, 'f', 2) + " Y:" + QByteArray::number(at.y, 'f', 2) +
               " Z:" + QByteArray::number(at.z, 'f', 2) + " E:0.00 Count X:0 Y:0 Z:0\n";
    }
    planAndAnswer(text, out + "ok\n");
}

void FirmwareSimulator::planAndAnswer(const QByteArray& text, const QByteArray& answer, int freedBytes)
{
    // loseReplyAt drops the last "ok" of that command's answer and keeps what came before it, so
    // the host sees any report but no acknowledgement.
    const QByteArray given =
        acceptedCount == options.loseReplyAt ? answer.left(answer.lastIndexOf("ok")) : answer;
    if (!motion.waitsForCommand(text)) {
        motion.plan(text, arrivedNs);
        reply(given, freedBytes);
        return;
    }
    // A command the motion model must finish first holds its reply, and every later line, until
    // its run callback clears waitingForRun and resumes parsing.
    waitingForRun = true;
    motion.plan(text, arrivedNs, [this, given, freedBytes] {
        waitingForRun = false;
        reply(given, freedBytes);
        parseWaiting();
    });
}

void FirmwareSimulator::handleGrbl(const QByteArray& line)
{
    waitingLines << qMakePair(line, clock.nsecsElapsed());
    parseWaiting();
}

void FirmwareSimulator::grblProcess(const QByteArray& line)
{
    // After a soft-limit alarm, lines get no reply at all until a soft reset clears
    // waitingForReset.
    if (waitingForReset)
        return;
    // An answer frees the line's bytes plus its line end from the receive count: "G0 X1" frees 6.
    const int freed = line.size() + 1;
    const QByteArray text = line.trimmed();
    if (text.isEmpty()) {
        reply("ok\r\n", freed);
        return;
    }
    // In an alarm only $X or $H are taken, and both unlock; every other line gets error 9.
    if (alarm) {
        if (text == "$X" || text == "$H") {
            alarm = false;
            motion.plan(text, arrivedNs);
            reply(text == "$X" ? "[MSG:Caution: Unlocked]\r\nok\r\n" : "ok\r\n", freed);
        } else {
            reply("error:9\r\n", freed);
        }
        return;
    }
    // GRBL's own commands wait for an idle machine; a jog is refused in a hold.
    if (text.startsWith('$') && (motion.held() || (motion.moving() && !text.startsWith("$J=")))) {
        reply("error:8\r\n", freed);
        return;
    }
    if (options.errorAt > 0 && acceptedCount + 1 == options.errorAt) {
        options.errorAt = -1;
        reply("error:20\r\n", freed);
        return;
    }
    QByteArray report;
    if (!grblParse(line, freed, &report))
        return;
    if (!accept(text))
        return;
    planAndAnswer(text, report + "ok\r\n", freed);
    // The alarm follows the command that brings acceptedCount to alarmAfter, once its answer has
    // been planned.
    if (options.alarmAfter >= 0 && acceptedCount == options.alarmAfter) {
        // GRBL resets itself into the alarm: motion and tool stop, the planner is dropped.
        alarm = true;
        motion.reset();
        waitingForRun = false;
        reply("ALARM:1\r\n");
    }
}

void FirmwareSimulator::grblRealtime(char c)
{
    if (c == '?') {
        // Without answerStatus a status query goes unanswered.
        if (options.answerStatus)
            reply(grblStatus());
    } else if (c == '!') {
        motion.feedHold();
    } else if (c == '~') {
        motion.cycleStart();
    } else if (c == spindleStopOverride) {
        motion.spindleStop();
    } else if (c == 0x18) {
        grblSoftReset();
    }
}

// A soft reset forgets everything received and every reply not yet given. In a completed hold
// or at rest the position is kept; a move cut short loses it, which GRBL answers with alarm 3.
void FirmwareSimulator::grblSoftReset()
{
    // reset() reports whether a move was cut short, and that decides alarm 3 below.
    const bool cutAMove = motion.reset();
    waitingForReset = false;
    grblParser.softReset();
    // Clearing events also drops the arrivals and replies still scheduled, so only what is sent
    // after this point reaches the host. With the alarm set, the banner carries the unlock
    // message.
    events.clear();
    waitingLines.clear();
    waitingForRun = false;
    partial.clear();
    bufferBytes = 0;
    if (cutAMove) {
        alarm = true;
        send("ALARM:3\r\n");
    }
    sendBanner();
}

// GRBL's parser on a received line: false once it has answered a refusal (an error, or ALARM:2
// for a move beyond the soft limits, after which nothing is read until a soft reset); true with
// *report holding what GRBL prints before its "ok".
bool FirmwareSimulator::grblParse(const QByteArray& line, int freedBytes, QByteArray* report)
{
    const GrblParser::Outcome outcome = grblParser.execute(line);
    if (outcome.softLimit) {
        // GRBL holds, resets itself and reads nothing until the user resets it: the moves it had
        // planned are dropped, the position is kept.
        alarm = true;
        waitingForReset = true;
        motion.reset();
        waitingForRun = false;
        reply("ALARM:2\r\n[MSG:Reset to continue]\r\n");
        return false;
    }
    if (outcome.error != 0) {
        reply("error:" + QByteArray::number(outcome.error) + "\r\n", freedBytes);
        return false;
    }
    *report = outcome.report;
    return true;
}

// Marlin's answer to a command it has no code for: a notice, then "ok" as for any line.
bool FirmwareSimulator::marlinKnows(const QByteArray& command)
{
    if (MarlinCommands::known(command))
        return true;
    reply("echo:Unknown command: \"" + command + "\"\nok\n");
    return false;
}

QByteArray FirmwareSimulator::grblStatus()
{
    // An Idle machine that still has bytes counted or lines queued is reported as Run, because the
    // host's work has not yet been taken.
    QByteArray state = alarm ? QByteArray("Alarm") : motion.grblState();
    if (state == "Idle" && (bufferBytes > 0 || !waitingLines.isEmpty()))
        state = "Run";
    const SimulatedMotion::Point at = motion.position();
    QByteArray report = "<" + state + "|MPos:" + QByteArray::number(at.x, 'f', 3) + "," +
                        QByteArray::number(at.y, 'f', 3) + "," + QByteArray::number(at.z, 'f', 3) +
                        "|FS:" + QByteArray::number(motion.feedNow(), 'f', 0) + "," +
                        QByteArray::number(motion.powerNow(), 'f', 0);
    // WCO is added to the first report and to every tenth one after it (counts 0, 10, 20 and so
    // on).
    if (statusCount++ % 10 == 0)
        report += "|WCO:0.000,0.000,0.000";
    return report + ">\r\n";
}

void FirmwareSimulator::reply(const QByteArray& text, int freedBytes)
{
    // The receive count drops only when the answer goes out, so a delayed reply keeps its line's
    // bytes counted against the buffer until then.
    auto answer = [this, text, freedBytes] {
        bufferBytes -= freedBytes;
        send(text);
    };
    if (options.replyDelayMs > 0)
        schedule(clock.nsecsElapsed() + qint64(options.replyDelayMs) * 1'000'000, answer);
    else
        answer();
}

void FirmwareSimulator::send(const QByteArray& text)
{
    if (options.baud > 0) {
        // Writes queue behind one another on the wire, and outFreeNs is when the last one ends.
        // "ok\r\n" at 115200 baud takes about 0.35 ms. With a baud rate, the merge and split
        // options are not applied.
        outFreeNs = qMax(clock.nsecsElapsed(), outFreeNs) + text.size() * byteNs();
        schedule(outFreeNs, [this, text] { writeNow(text); });
        return;
    }
    if (options.mergeReplies) {
        mergeQueue += text;
        if (!mergeTimer->isActive())
            mergeTimer->start();
        return;
    }
    if (options.splitReplies && text.size() >= 3) {
        // The line end of the last reply arrives in a write of its own, a little later.
        writeNow(text.left(text.size() - 2));
        QTimer::singleShot(5, this, [this, rest = text.right(2)] { writeNow(rest); });
        return;
    }
    writeNow(text);
}

void FirmwareSimulator::writeNow(const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0 && master >= 0) {
        // Writes until every byte is taken. EINTR and EAGAIN from the non-blocking master are
        // retried at once, and any other error drops the rest.
        const ssize_t n = ::write(master, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return;
        }
        data += n;
        left -= n;
    }
    emit wrote(bytes);
}
