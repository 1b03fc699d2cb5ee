/*
 * Tests GcodeNumber's writing of numbers and MachineProfile's reading of settings. Each profile is
 * built through profileOf, which hands MachineProfile::fromSettings a lookup over a QHash of
 * key/value strings; a key missing from the hash reads as an empty string. The rows check the
 * commands a profile derives for each firmware (tool on, off, closing, dwell). They also check
 * that a profile with no firmware reads as Marlin and gives way to resolved(). Finally, a bad
 * value must give an error naming its key, and the profile handed back must keep its defaults.
 */
#include "GcodeNumber.h"
#include "MachineProfile.h"

#include <QHash>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

using Settings = QHash<QString, QString>;

// The error pointer may be null; a local string then takes the message, so fromSettings is always
// handed somewhere to write.
MachineProfile profileOf(const Settings& settings, QString* error = nullptr)
{
    QString ignored;
    return MachineProfile::fromSettings([&settings](const QString& key) { return settings.value(key); },
                                        error ? error : &ignored);
}

} // namespace

// The numbers every writer puts into G-code, and the machine profile the writers follow.
class TestMachineProfile : public QObject
{
    Q_OBJECT

private slots:
    void numbers_data();
    void numbers();
    void numbersThatCannotBeWritten();
    void firmwareRules_data();
    void firmwareRules();
    void firmwareIsResolved();
    void hostileSettingsAreRefused_data();
    void hostileSettingsAreRefused();
};

// Rounding to the given decimals happens first, then trailing zeros and a bare point are dropped.
// For example, 10.06 at one decimal is 10.1, and 2.5 at none is 3. A value that rounds to zero,
// even a negative one such as -0.0004, is written as 0 with no sign, and no value is written with
// an exponent.
void TestMachineProfile::numbers_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("whole") << 400.0 << 3 << QByteArray("400");
    QTest::newRow("trailing zeros dropped") << 12.5 << 3 << QByteArray("12.5");
    QTest::newRow("rounded") << 123.4567 << 3 << QByteArray("123.457");
    QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << 3 << QByteArray("0.3");
    QTest::newRow("tiny is zero, no exponent") << 1e-7 << 3 << QByteArray("0");
    QTest::newRow("rounding error of a margin") << -2.22045e-16 << 3 << QByteArray("0");
    QTest::newRow("negative zero") << -0.0 << 3 << QByteArray("0");
    QTest::newRow("small negative rounds to zero") << -0.0004 << 3 << QByteArray("0");
    QTest::newRow("negative") << -0.25 << 3 << QByteArray("-0.25");
    QTest::newRow("one decimal") << 10.06 << 1 << QByteArray("10.1");
    QTest::newRow("no decimals") << 2.5 << 0 << QByteArray("3");
    QTest::newRow("large, no exponent") << 123456789.0 << 3 << QByteArray("123456789");
    QTest::newRow("leading zeros of the fraction") << 3.004 << 3 << QByteArray("3.004");
}

// Both ways of writing must agree: text returns the number alone, and append adds the same text
// after what the array already holds.
void TestMachineProfile::numbers()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QByteArray, text);
    QCOMPARE(GcodeNumber::text(value, decimals), text);
    QByteArray appended("X");
    QVERIFY(GcodeNumber::append(appended, value, decimals));
    QCOMPARE(appended, "X" + text);
}

// Infinite, NaN and very large values are refused by both ways. Append returns false and leaves
// the array as it was, and text returns empty. -1e10 shows that the limit covers large negatives
// too.
void TestMachineProfile::numbersThatCannotBeWritten()
{
    for (double v : {1e30, -1e10, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity(), 1e308}) {
        QByteArray out("X");
        QVERIFY2(!GcodeNumber::append(out, v), qPrintable(QString::number(v)));
        QCOMPARE(out, QByteArray("X"));
        QVERIFY(GcodeNumber::text(v).isEmpty());
    }
}

// The columns are the settings, the expected tool-on command, the off commands in order, the
// closing commands, and the text of dwell(0.5). Marlin writes that dwell as G4 P500 and GRBL as G4
// P0.5. M107 is added after a configured off-command only on Marlin with an M106 on-command,
// unless laser_on_fan is off.
void TestMachineProfile::firmwareRules_data()
{
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<QString>("on");
    QTest::addColumn<QStringList>("off");
    QTest::addColumn<QStringList>("closing");
    QTest::addColumn<QString>("dwell");
    QTest::newRow("marlin defaults: the laser on the fan output")
        << Settings{{"firmware", "marlin"}} << "M106 S255" << QStringList{"M107"} << QStringList{"G28 X Y"}
        << "G4 P500";
    QTest::newRow("marlin M3 laser")
        << Settings{{"firmware", "marlin"}, {"laser_on", "M3 S255"}, {"laser_off", "M5"}} << "M3 S255"
        << QStringList{"M5"} << QStringList{"G28 X Y"} << "G4 P500";
    QTest::newRow("marlin fan laser with its own off-command")
        << Settings{{"firmware", "marlin"}, {"laser_on", "M106 S200"}, {"laser_off", "M5"}} << "M106 S200"
        << QStringList{"M5", "M107"} << QStringList{"G28 X Y"} << "G4 P500";
    QTest::newRow("marlin, fan output said off")
        << Settings{{"firmware", "marlin"}, {"laser_on", "M106"}, {"laser_off", "M5"}, {"laser_on_fan", "off"}}
        << "M106" << QStringList{"M5"} << QStringList{"G28 X Y"} << "G4 P500";
    QTest::newRow("grbl defaults: dynamic laser, no homing")
        << Settings{{"firmware", "grbl"}} << "M4" << QStringList{"M5"} << QStringList{} << "G4 P0.5";
    QTest::newRow("grbl never gets M107")
        << Settings{{"firmware", "grbl"}, {"laser_on", "M106 S255"}, {"laser_off", "M5"}} << "M106 S255"
        << QStringList{"M5"} << QStringList{} << "G4 P0.5";
    // With home_at_end on, GRBL closes with $H after lifting to the travel height; the GRBL rows
    // without it close with nothing.
    QTest::newRow("grbl spindle lifts before homing")
        << Settings{{"firmware", "grbl"}, {"mode", "cnc"}, {"cnc_travel_z", "5"}, {"home_at_end", "on"}}
        << "M3 S1000" << QStringList{"M5"} << QStringList{"G0 Z5", "$H"} << "G4 P0.5";
    // With no firmware key the profile is Marlin, so CNC mode still switches on with M106 S255,
    // and closing lifts to Z 2.5 before G28 X Y.
    QTest::newRow("marlin spindle") << Settings{{"mode", "cnc"}, {"cnc_travel_z", "2.5"}} << "M106 S255"
                                    << QStringList{"M107"} << QStringList{"G0 Z2.5", "G28 X Y"} << "G4 P500";
}

void TestMachineProfile::firmwareRules()
{
    QFETCH(Settings, settings);
    QFETCH(QString, on);
    QFETCH(QStringList, off);
    QFETCH(QStringList, closing);
    QFETCH(QString, dwell);
    QString error;
    const MachineProfile p = profileOf(settings, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(p.toolOn(), on);
    QCOMPARE(p.offCommands(), off);
    QCOMPARE(p.closingCommands(), closing);
    QCOMPARE(p.dwell(0.5), dwell);
}

// A profile with nothing stored reads as Marlin, but resolved() may replace it; resolved to GRBL,
// its highest power becomes 1000 against Marlin's 255. A stored firmware is kept whatever
// resolved() is given.
void TestMachineProfile::firmwareIsResolved()
{
    const MachineProfile automatic = profileOf({});
    QCOMPARE(automatic.firmware, Firmware::Marlin); // nothing known: Marlin
    QCOMPARE(automatic.resolved(Firmware::Grbl).firmware, Firmware::Grbl);
    QCOMPARE(automatic.resolved(Firmware::Grbl).powerMax(), 1000);
    const MachineProfile chosen = profileOf({{"firmware", "marlin"}});
    QCOMPARE(chosen.resolved(Firmware::Grbl).firmware, Firmware::Marlin); // the stored choice wins
    QCOMPARE(chosen.powerMax(), 255);
    // On GRBL, an on-command of M3 gives constant laser mode, and the default M4 gives dynamic.
    const MachineProfile constant = profileOf({{"firmware", "grbl"}, {"laser_on", "M3 S1000"}});
    QCOMPARE(constant.laserMode(), MachineProfile::LaserMode::Constant);
    QCOMPARE(profileOf({{"firmware", "grbl"}}).laserMode(), MachineProfile::LaserMode::Dynamic);
}

// Each row is one key and one bad value. Every numeric key gets text, nan, inf and 1e308, and the
// keys that must not be negative get -5. Each command key gets a line feed, 10,000 characters, and
// a value containing "!". Each choice key gets a value outside its choices, and two rows set a
// power above the highest.
void TestMachineProfile::hostileSettingsAreRefused_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    const QStringList numbers{"bed_width",    "bed_height", "cnc_feed_z",         "cnc_travel_z",
                              "acceleration", "overscan",   "junction_deviation", "sync_pause_ms",
                              "scan_offset",  "power_min",  "power_max",          "frame_power",
                              "max_rate"};
    for (const QString& key : numbers)
        for (const char* value : {"text", "nan", "inf", "1e308"})
            QTest::newRow(qPrintable(key + " " + value)) << key << QString::fromLatin1(value);
    for (const char* key : {"bed_width", "acceleration", "overscan", "power_max", "frame_power", "max_rate"})
        QTest::newRow(qPrintable(QString::fromLatin1(key) + " negative")) << QString::fromLatin1(key) << "-5";
    const QString longCommand = "M3 S" + QString(10000, '1');
    for (const char* key : {"laser_on", "laser_off", "cnc_on", "cnc_off"}) {
        const QString k = QString::fromLatin1(key);
        QTest::newRow(qPrintable(k + " line feed")) << k << "M5\nG1 X500";
        QTest::newRow(qPrintable(k + " 10,000 characters")) << k << longCommand;
        QTest::newRow(qPrintable(k + " real-time byte")) << k << "M5 (stop!)";
    }
    QTest::newRow("firmware") << "firmware"
                              << "smoothie";
    QTest::newRow("mode") << "mode"
                          << "plasma";
    QTest::newRow("home_at_end") << "home_at_end"
                                 << "maybe";
    QTest::newRow("laser_on_fan") << "laser_on_fan"
                                  << "2";
    QTest::newRow("bed_origin") << "bed_origin"
                                << "middle";
    QTest::newRow("bed_origin the writers do not follow") << "bed_origin"
                                                          << "top-left";
    QTest::newRow("frame power above the laser's highest") << "frame_power"
                                                           << "99999999";
    QTest::newRow("power_min above power_max") << "power_min"
                                               << "2000";
}

void TestMachineProfile::hostileSettingsAreRefused()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QString error;
    // Every row also sets power_max to 1000, unless power_max is the key under test, so power_min
    // 2000 and frame_power 99999999 both lie above a known highest power.
    const MachineProfile p = profileOf({{key, value}, {"power_max", key == "power_max" ? value : "1000"}}, &error);
    QVERIFY2(error.contains(key == "power_min" ? QStringLiteral("power_min") : key), qPrintable(error));
    // The message stays under 400 characters, so the 10,000-character command cannot be echoed
    // into it whole.
    QVERIFY2(error.size() < 400, qPrintable(error));
    // Refused: the profile handed back is the default one, nothing of the value in it.
    QCOMPARE(p.toolOn(), QStringLiteral("M106 S255"));
    // 400 is the default bed width, as in the bed check's 400 × 400 fallback, so the refused value
    // reached neither field checked.
    QCOMPARE(p.bedWidth, 400.0);
}

QTEST_GUILESS_MAIN(TestMachineProfile)
#include "tst_machine_profile.moc"
