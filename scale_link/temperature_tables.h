#pragma once
// The temperature service functions of the scale-link program: the counter-temperature table
// built from three calibration points and the scale's own counters, and the temperature
// adjustment table typed by the service engineer. The table maths is pure; the two runs work
// on one scale through the service runs' Env and write TEMP.LOG in the program folder.
#include "scale_link/service_runs.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace tmk5824 {

// The ROM blocks that may hold the scale's temperature counters (the "Base Addr" choice).
constexpr quint16 kCounterBaseFE = 0xFE;
constexpr quint16 kCounterBaseBF = 0xBF;
// The byte of an invalid temperature in the counter-temperature table.
constexpr quint8 kNoTemperature = 128;

struct CounterPoints {
    int t0 = 0, t1 = 25, t2 = 40;   // calibration temperatures, -10..50, t0 <= t1 <= t2
};
// Whether the dialog's three temperatures can be taken.
bool validCounterPoints(const CounterPoints &p);

struct CounterReading {
    int c0 = 0, c1 = 0, c2 = 0;           // bytes 127, 129, 131 of the counter block
    bool valid = false;
};
// The three counters of the counter block; valid when each is 1..254 with its complement in the
// byte after it, and no two neighbouring counters are equal (an equal pair gives no slope).
CounterReading ReadCounters(const quint8 *block);

struct CounterTable {
    double k1 = 0, k2 = 0, k3 = 0, k4 = 0;
    std::array<quint8, 256> bytes{};
    QStringList notes;                    // entries that had to be clamped
};
// The 256-byte counter-temperature table; nullopt when the reading is not valid.
std::optional<CounterTable> MakeCounterTable(const CounterReading &reading, const CounterPoints &points);

// --- temperature adjustment ------------------------------------------------------------------

constexpr int kAdjustLow = -10, kAdjustHigh = 50, kAdjustCount = 61;
constexpr int kAdjustLimit = 63;
using AdjustTable = std::array<qint8, kAdjustCount>;   // index = temperature + 10

struct AdjustPoint {
    int temperature = 0;
    int value = 0;
};
struct AdjustResult {
    AdjustTable table{};
    QStringList notes;                    // values clamped to -63..63
};
// Fills the table by straight lines through the points (in temperature order, at least two,
// each value -63..63), extended to -10 and 50; an extended value beyond -63..63 is clamped.
std::optional<AdjustResult> FillAdjustTable(QList<AdjustPoint> points);
// Reads the dialog's value column (61 texts, -10 C first). Empty texts are skipped; the row
// (0..60) of a value that is not a number or outside -63..63, or -1 with fewer than two values.
struct AdjustEntry {
    QList<AdjustPoint> points;
    int badRow = -1;
    bool tooFew = false;
};
AdjustEntry ReadAdjustValues(const QStringList &texts);
// Record data of command 14/25: bytes 20..80 the values, 148..208 their complements.
QByteArray AdjustRecordData(const AdjustTable &table);

// --- TEMP.LOG -----------------------------------------------------------------------------------

// The 16 dump lines: "%x0 " then " %2.2x" of each byte, hex in upper case.
QStringList TempDumpLines(const quint8 *bytes);
QStringList CounterLogLines(const CounterReading &reading, const CounterPoints &points,
                            const std::optional<CounterTable> &table);
QStringList AdjustLogLines(const AdjustTable &table, const QStringList &notes);

// The two one-scale runs. Empty text on success, else the failure the progress dialog shows;
// TEMP.LOG is written only on success.
QString MakeCounterTempTable(ServiceRuns::Env &env, const QString &scaleText, const CounterPoints &points,
                             quint16 base);
QString AdjustTemperature(ServiceRuns::Env &env, const QString &scaleText, const AdjustResult &adjust);

} // namespace tmk5824
