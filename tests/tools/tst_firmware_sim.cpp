/*
 * Drives a FirmwareSimulator through its pseudo-terminal and checks the exact text it sends back
 * for each line, in the GRBL and Marlin dialects. The Terminal helper opens the device path in
 * raw, non-blocking mode and gathers incoming bytes in a buffer. Its reply() polls that buffer
 * until a line that ends a reply appears. replies() is data-driven: each row sends setup lines
 * that must each get "ok", then one line whose whole reply is compared, and then checks whether
 * the simulator recorded that line as carried out. softLimitAlarmHoldsUntilReset walks in order
 * through an alarm, a status query, a soft reset and an unlock.
 */
#include "FirmwareSimulator.h"

#include <QtTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Dialect = FirmwareSimulator::Dialect;

// The host's end of the simulator's pseudo-terminal, read and written byte by byte.
class Terminal
{
public:
    ~Terminal()
    {
        // fd starts at -1, so a Terminal that was never opened, or whose open failed, closes
        // nothing.
        if (fd >= 0)
            ::close(fd);
    }

    bool open(const QString& device)
    {
        // O_NONBLOCK makes read() return at once when nothing is waiting, which is how received()
        // knows to stop. O_NOCTTY keeps the pty from becoming the test process's controlling
        // terminal.
        fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return false;
        // cfmakeraw turns off echo, line editing and newline translation, so the bytes read are
        // exactly the ones the simulator wrote. A failed tcsetattr makes open() return false,
        // which the tests treat as a failed start.
        termios raw = {};
        ::tcgetattr(fd, &raw);
        ::cfmakeraw(&raw);
        return ::tcsetattr(fd, TCSANOW, &raw) == 0;
    }

    void write(const QByteArray& bytes)
    {
        QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    }

    void clear()
    {
        // Drains whatever is already waiting on the device into the buffer first. The clear that
        // follows then also discards bytes that had arrived but had not yet been read.
        received();
        in.clear();
    }

    // Everything received so far, line ends as "\n".
    QByteArray received()
    {
        char buffer[4096];
        ssize_t n = 0;
        // Keeps reading 4096-byte chunks until read() returns 0, or -1 because the non-blocking
        // descriptor has nothing left.
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            in.append(buffer, int(n));
        // The replacement works on a copy, so the buffer keeps the raw bytes. A trailing "\r"
        // whose "\n" has not arrived yet is joined to it on a later call.
        return QByteArray(in).replace("\r\n", "\n");
    }

    // The reply to one line: every line up to the one that ends it ("ok", "error:", or the
    // message after an alarm), "\n" between them. Empty when none comes.
    QByteArray reply()
    {
        QByteArray text;
        // Re-reads and rescans every line on each call, so an ending line anywhere counts. For
        // example, "ok\nALARM:2\n[MSG:Reset to continue]" is complete at its third line.
        auto complete = [&] {
            text = received();
            for (const QByteArray& line : text.split('\n')) {
                // "ok" and the alarm message must match whole lines. An error matches by its
                // prefix, whatever number follows.
                if (line == "ok" || line.startsWith("error:") || line == "[MSG:Reset to continue]")
                    return true;
            }
            return false;
        };
        QElapsedTimer clock;
        clock.start();
        // Polls about once a millisecond while letting Qt process events, for at most 5000 ms. On
        // timeout, text holds whatever arrived, which may be nothing.
        while (!complete() && clock.elapsed() < 5000)
            QTest::qWait(1);
        // Empties the buffer so the next reply starts fresh. Bytes already read past the ending
        // line are dropped with it.
        in.clear();
        // Drops one trailing "\n", so "ok\n" compares equal to "ok".
        return text.endsWith('\n') ? text.chopped(1) : text;
    }

private:
    int fd = -1;
    // Bytes read from the device but not yet consumed by reply() or clear().
    QByteArray in;
};

} // namespace

// The simulator answers as GRBL 1.1 and Marlin do: the errors GRBL's parser gives, its soft
// limits, and Marlin's notice for a command it does not know.
class TestFirmwareSim : public QObject
{
    Q_OBJECT

private slots:
    void replies_data();
    void replies();
    void softLimitAlarmHoldsUntilReset();
};

// Every row becomes a test named "grbl: <name>" or "marlin: <name>", carrying its dialect, setup
// lines, the line under test and the full expected reply.
void TestFirmwareSim::replies_data()
{
    QTest::addColumn<Dialect>("dialect");
    QTest::addColumn<QByteArrayList>("before"); // sent first, each answered "ok"
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("reply");
    const Dialect grbl = Dialect::Grbl, marlin = Dialect::Marlin;
    // Lets the tables below stay one row per line; the loops turn each Row into the four columns.
    struct Row
    {
        const char* name;
        QByteArrayList before;
        const char* line;
        const char* reply;
    };
    const Row grblRows[] = {
        // What GRBL takes.
        {"rapid", {}, "G0 X10 Y10", "ok"},
        {"feed move", {}, "G1 X10 F100", "ok"},
        {"feed from before", {"G1 F600"}, "G1 X10 Y5", "ok"},
        {"laser power on a move", {"M4 S0", "G1 F600"}, "G1 X5 S800", "ok"},
        {"dwell in seconds", {}, "G4 P0.5", "ok"},
        {"comment only", {}, "(a comment)", "ok"},
        {"trailing comment", {}, "G21 ; metric", "ok"},
        {"lower case, no blanks", {}, "g0x1y2", "ok"},
        {"arc by centre", {"G0 X10 Y10"}, "G2 X20 Y10 I5 J0 F100", "ok"},
        {"arc by radius", {"G0 X10 Y10"}, "G3 X20 Y10 R5 F100", "ok"},
        {"coordinate system and offsets", {"G10 L2 P1 X5", "G0 X10", "G92 X0"}, "G0 X-10", "ok"},
        {"homing", {}, "$H", "ok"},
        {"home position", {"G0 X50"}, "G28", "ok"},
        {"program end", {}, "M2", "[MSG:Pgm End]\nok"},
        {"modes", {"G1 F300"}, "$G", "[GC:G1 G54 G17 G21 G90 G94 M5 M9 T0 F300 S0]\nok"},
        {"jog", {}, "$J=G91 X10 F1000", "ok"},
        {"a setting", {}, "$130=500", "ok"},
        {"largest tool", {}, "T255", "ok"},
        // What GRBL refuses, with its error numbers.
        {"fan on", {}, "M106 S255", "error:20"},
        {"fan off", {}, "M107", "error:20"},
        {"tool change", {}, "M6 T1", "error:20"},
        {"exponent", {}, "G1 X1e5 F100", "error:20"},
        {"exponent without digits", {}, "G1 X1e F100", "error:2"},
        {"not a number", {}, "G0 Xnan", "error:2"},
        {"letter alone", {}, "G28 X Y", "error:2"},
        {"program mark", {}, "%", "error:1"},
        {"checksum", {}, "G0 X1*57", "error:1"},
        {"move without feed", {}, "G1 X10", "error:22"},
        {"inverse time without F", {"G1 F100"}, "G93 G1 X1", "error:22"},
        {"two motions", {}, "G0 G1 X1", "error:24"},
        {"two distance modes", {}, "G90 G91", "error:21"},
        {"repeated word", {}, "G1 X1 X2 F10", "error:25"},
        {"not a whole command", {}, "G1.5 X1", "error:23"},
        {"dwell without P", {}, "G4", "error:28"},
        {"G92 without axes", {}, "G92", "error:26"},
        {"unused word", {}, "G0 X1 I1", "error:36"},
        {"negative feed", {}, "F-1", "error:4"},
        {"arc without offsets", {}, "G2 X10 F100", "error:35"},
        {"arc off its circle", {}, "G2 X10 Y0 I3 J0 F100", "error:33"},
        {"radius too small", {}, "G3 X10 R2 F100", "error:34"},
        {"axis words after G80", {"G80"}, "X1", "error:31"},
        {"tool beyond 255", {}, "T256", "error:38"},
        {"line number beyond", {}, "N10000001 G0 X1", "error:27"},
        {"80 characters",
         {},
         "G1 X100.12345 Y200.12345 Z1.12345 F1000.1234 S1000.123 I1.123 J1.1234567890123456789012",
         "error:11"},
        {"unknown system command", {}, "$Q", "error:2"},
        {"unknown setting", {}, "$99=1", "error:3"},
        {"negative setting", {}, "$130=-5", "error:4"},
        {"soft limits without homing", {"$22=0"}, "$20=1", "error:10"},
        {"jog beyond the bed", {}, "$J=G91 X500 F1000", "error:15"},
        {"jog with a motion", {}, "$J=G1 X1 F100", "error:16"},
        // Soft limits: the bed's 400 x 400 mm from the home corner.
        {"beyond X", {}, "G0 X400.5", "ALARM:2\n[MSG:Reset to continue]"},
        {"below Y", {}, "G1 Y-0.1 F100", "ALARM:2\n[MSG:Reset to continue]"},
        {"on the edge", {}, "G0 X400 Y400", "ok"},
        {"arc bulging out", {"G0 X395 Y100"}, "G3 X395 Y120 I0 J10 F100", "ALARM:2\n[MSG:Reset to continue]"},
        {"arc inside", {"G0 X395 Y100"}, "G2 X395 Y120 I0 J10 F100", "ok"},
        {"offset pushes out", {"G10 L2 P1 X10"}, "G0 X395", "ALARM:2\n[MSG:Reset to continue]"},
        {"larger travel", {"$130=500"}, "G0 X450", "ok"},
        {"soft limits off", {"$20=0"}, "G0 X-50", "ok"},
    };
    for (const Row& row : grblRows)
        QTest::newRow(qPrintable(QStringLiteral("grbl: %1").arg(row.name)))
            << grbl << row.before << QByteArray(row.line) << QByteArray(row.reply);

    // In the Marlin rows an unknown command still ends in "ok", preceded by an echo line that
    // quotes the command.
    const Row marlinRows[] = {
        {"fan", {}, "M106 S255", "ok"},
        {"move", {}, "G1 X10", "ok"},
        {"homing", {}, "G28 X Y", "ok"},
        {"program end", {}, "M2", "echo:Unknown command: \"M2\"\nok"},
        {"words alone", {}, "X10 Y10", "echo:Unknown command: \"X10 Y10\"\nok"},
        {"GRBL's homing", {}, "$H", "echo:Unknown command: \"$H\"\nok"},
    };
    for (const Row& row : marlinRows)
        QTest::newRow(qPrintable(QStringLiteral("marlin: %1").arg(row.name)))
            << marlin << row.before << QByteArray(row.line) << QByteArray(row.reply);
}

// Each row runs against a fresh simulator, so settings, offsets and positions changed by one row
// never reach another.
void TestFirmwareSim::replies()
{
    QFETCH(Dialect, dialect);
    QFETCH(QByteArrayList, before);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, reply);
    FirmwareSimulator::Options options;
    options.dialect = dialect;
    options.resetOnOpen = false;
    FirmwareSimulator simulator(options);
    QVERIFY(simulator.start());
    Terminal host;
    QVERIFY(host.open(simulator.devicePath()));
    // Every setup line must be answered by exactly "ok". A failed setup comparison ends the row
    // before the line under test is sent.
    for (const QByteArray& setup : before) {
        host.write(setup + "\n");
        QCOMPARE(host.reply(), QByteArray("ok"));
    }
    host.write(line + "\n");
    QCOMPARE(host.reply(), reply);
    // A refused line is not counted as carried out.
    QCOMPARE(simulator.commands().contains(line), reply.endsWith("ok") && !reply.contains("Unknown command"));
}

// Checks the order GRBL imposes after a soft-limit alarm: later lines wait, a status query still
// answers, a soft reset leaves the machine locked, and only $X unlocks it.
void TestFirmwareSim::softLimitAlarmHoldsUntilReset()
{
    FirmwareSimulator::Options options;
    options.dialect = Dialect::Grbl;
    options.resetOnOpen = false;
    FirmwareSimulator simulator(options);
    QVERIFY(simulator.start());
    Terminal host;
    QVERIFY(host.open(simulator.devicePath()));
    // All three lines are sent at once. The expected reply ends at the alarm message, after the
    // first line's "ok", with nothing for the queued G0 X20.
    host.write("G0 X10\nG0 X500\nG0 X20\n");
    QCOMPARE(host.reply(), QByteArray("ok\nALARM:2\n[MSG:Reset to continue]"));
    // Nothing more is read until the soft reset; then the machine wants unlocking.
    host.write("?");
    // QTRY_VERIFY retries for up to 5 seconds by default. It is used because a status report is
    // not an ending line that reply() would wait for.
    QTRY_VERIFY(host.received().contains("<Alarm|MPos:10.000,"));
    host.clear();
    // Ctrl-X, the byte GRBL takes as a soft reset.
    host.write("\x18");
    QTRY_VERIFY(host.received().contains("[MSG:'$H'|'$X' to unlock]"));
    host.clear();
    host.write("G0 X20\n");
    // The move is refused while the machine is locked.
    QCOMPARE(host.reply(), QByteArray("error:9"));
    host.write("$X\n");
    QCOMPARE(host.reply(), QByteArray("[MSG:Caution: Unlocked]\nok"));
    host.write("G0 X20\n");
    QCOMPARE(host.reply(), QByteArray("ok"));
    // Only the two moves that ran are recorded. The alarming G0 X500, the G0 X20 queued behind it
    // and the one refused while locked are all absent.
    QCOMPARE(simulator.commands(), (QList<QByteArray>{"G0 X10", "G0 X20"}));
}

QTEST_GUILESS_MAIN(TestFirmwareSim)
#include "tst_firmware_sim.moc"
