/*
 * Builds and sends a scale's two temperature tables, then writes their TEMP.LOG. The
 * counter-temperature table comes from three counters read from a ROM block and three given
 * temperatures, as two logarithmic lines that meet at the middle counter. The adjustment table
 * comes from linear lines between given points over kAdjustLow..kAdjustHigh and is sent as a
 * 256-byte record. Each run opens and connects, sends, disconnects and closes, and only then
 * writes the log. A failed read or send closes the transport without a disconnect and returns the
 * step text with "Error!".
 */
#include "scale_link/temperature_tables.h"

#include "core/scale_requests.h"
#include "core/link_target.h"
#include "core/scale_bus_comm.h"
#include "core/scale_packing.h"
#include "core/base/files.h"

#include <algorithm>
#include <cmath>

namespace tmk5824 {

namespace {

const QString kConnectError = QStringLiteral("Connect...Error!");
const QString kDisconnectError = QStringLiteral("Disconnect...Error!");

// A counter byte is valid in 1..254 when the next byte is its complement to 255: a counter of 100
// needs 155 after it.
bool counterValid(const quint8 *block, int at)
{
    const int c = block[at];
    return c >= 1 && c <= 254 && block[at + 1] == quint8(255 - c);
}

// Halves go to the even neighbour (the default rounding mode).
int roundEven(double v) { return int(std::nearbyint(v)); }

// Lines are joined with CRLF, the last one ending with CRLF too, and written as Latin-1. On
// failure the reason goes to *error, which the runs return as their result.
bool writeLog(const QString &programDir, const QStringList &lines, QString *error)
{
    QString why;
    if (tmk::files::writeAtomic(ServiceRuns::tempLogPath(programDir),
                                (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1(), &why))
        return true;
    *error = QStringLiteral("TEMP.LOG cannot be written: %1").arg(why);
    return false;
}

// Opens the transport for the one scale and connects; the address on success.
std::optional<quint32> openAndConnect(ServiceRuns::Env &env, const QString &scaleText, QString *error)
{
    const tmk::LinkTarget target = tmk::LinkTarget::fromAddressText(scaleText);
    if (!target.usable()) {
        *error = QStringLiteral("\"%1\" is no scale address.").arg(target.text);
        return std::nullopt;
    }
    // The serial number of the target is the address that connect and disconnect use.
    const quint32 address = target.serialNumber;
    tmk::TScaleBusComm &c = *env.comm;
    c.setBroadCast(false);
    target.applyTo(c, env.udpPort);
    if (!c.SetActive(1, target.host, env.udpPort)) {
        *error = c.lastStatus();
        return std::nullopt;
    }
    c.setPort(env.udpPort);
    if (env.progressText)
        env.progressText(QStringLiteral("Connect..."));
    if (!c.ConnectScale(address)) {
        // The transport is closed again when the connect fails, so a failed run does not leave it
        // open.
        c.SetActive(0, QString(), env.udpPort);
        *error = kConnectError;
        return std::nullopt;
    }
    return address;
}

QString disconnectAndClose(ServiceRuns::Env &env, quint32 address)
{
    if (env.progressText)
        env.progressText(QStringLiteral("Disconnect..."));
    // The transport is closed even when the disconnect failed; only the result reports it.
    const bool ok = env.comm->DisconnectScale(address);
    env.comm->SetActive(0, QString(), env.udpPort);
    return ok ? QString() : kDisconnectError;
}

} // namespace

bool validCounterPoints(const CounterPoints &p)
{
    // The points must rise or stay equal and lie within the adjustment range.
    return p.t0 >= kAdjustLow && p.t2 <= kAdjustHigh && p.t0 <= p.t1 && p.t1 <= p.t2;
}

CounterReading ReadCounters(const quint8 *block)
{
    CounterReading r;
    r.c0 = block[127];
    r.c1 = block[129];
    r.c2 = block[131];
    // The counters sit at 127, 129 and 131, each with its complement in the following byte.
    // Neighbouring counters must differ.
    r.valid = counterValid(block, 127) && counterValid(block, 129) && counterValid(block, 131)
              && r.c0 != r.c1 && r.c1 != r.c2;
    return r;
}

std::optional<CounterTable> MakeCounterTable(const CounterReading &r, const CounterPoints &p)
{
    // Repeated counters are refused here even when the reading was not made by ReadCounters, since
    // equal logarithms would divide by zero below.
    if (!r.valid || r.c0 == r.c1 || r.c1 == r.c2)
        return std::nullopt;
    const double l0 = std::log(double(r.c0)), l1 = std::log(double(r.c1)), l2 = std::log(double(r.c2));
    CounterTable t;
    // Each pair gives the line temperature = k - slope * ln(counter). k1 and k2 pass through (c1,
    // t1) and (c2, t2), and k3 and k4 pass through (c0, t0) and (c1, t1). At counter c1 both lines
    // give t1.
    t.k1 = (l1 * p.t2 - l2 * p.t1) / (l1 - l2);
    t.k2 = (p.t2 - p.t1) / (l1 - l2);
    t.k3 = (l0 * p.t1 - l1 * p.t0) / (l0 - l1);
    t.k4 = (p.t1 - p.t0) / (l0 - l1);
    // Counter 0 is never computed and keeps kNoTemperature.
    t.bytes.fill(kNoTemperature);
    auto put = [&t](int i, double k, double slope) {
        const double v = k - slope * std::log(double(i));
        // The byte is the rounded temperature plus 30, so 25.5 gives 26 + 30 = 56. A non-finite
        // value becomes 0 and so kNoTemperature. The clamp keeps the conversion to int in range.
        const int sum = std::isfinite(v) ? roundEven(std::clamp(v, -1000.0, 1000.0)) + 30 : 0;
        if (sum <= 0) {
            t.bytes[i] = kNoTemperature;
        } else if (sum > 255) {
            // A byte cannot hold it: the table keeps the highest temperature it can carry.
            t.bytes[i] = 255;
            t.notes << QStringLiteral("Counter %1: %2 is beyond 255, kept as 255").arg(i).arg(sum);
        } else {
            t.bytes[i] = quint8(sum);
        }
    };
    // Counters up to c1 use the c1–c2 line and those from c1 up use the c0–c1 line. Counter c1 is
    // written by both loops, and the second loop's value stays.
    for (int i = 1; i <= r.c1; ++i)
        put(i, t.k1, t.k2);
    for (int i = r.c1; i <= 255; ++i)
        put(i, t.k3, t.k4);
    return t;
}

std::optional<AdjustResult> FillAdjustTable(QList<AdjustPoint> points)
{
    // The points are sorted before checking, so duplicate temperatures end up next to each other
    // and are found by comparing neighbours.
    std::stable_sort(points.begin(), points.end(),
                     [](const AdjustPoint &a, const AdjustPoint &b) { return a.temperature < b.temperature; });
    if (points.size() < 2)
        return std::nullopt;
    for (int i = 0; i < points.size(); ++i) {
        const AdjustPoint &pt = points[i];
        if (pt.temperature < kAdjustLow || pt.temperature > kAdjustHigh || std::abs(pt.value) > kAdjustLimit
            || (i > 0 && points[i - 1].temperature == pt.temperature))
            return std::nullopt;
    }
    AdjustResult res;
    for (int t = kAdjustLow; t <= kAdjustHigh; ++t) {
        // The line of the neighbouring points; the first and last lines run on to the ends.
        int seg = 0;
        // The segment advances only while another segment follows. Temperatures below the first
        // point extend the first segment, and those above the last point extend the last segment.
        while (seg + 2 < points.size() && t > points[seg + 1].temperature)
            ++seg;
        const AdjustPoint &a = points[seg], &b = points[seg + 1];
        // Points (10, 0) and (20, 10) give 5 at 15 and, beyond the last point, 15 at 25.
        int v = a.value + roundEven(double(t - a.temperature) * (b.value - a.value) / (b.temperature - a.temperature));
        if (std::abs(v) > kAdjustLimit) {
            const int clamped = std::clamp(v, -kAdjustLimit, kAdjustLimit);
            res.notes << QStringLiteral("%1C: %2 is beyond -63..63, kept as %3").arg(t).arg(v).arg(clamped);
            v = clamped;
        }
        res.table[t - kAdjustLow] = qint8(v);
    }
    return res;
}

AdjustEntry ReadAdjustValues(const QStringList &texts)
{
    AdjustEntry e;
    // Row i is the temperature kAdjustLow + i. Blank rows are skipped.
    for (int row = 0; row < kAdjustCount && row < texts.size(); ++row) {
        const QString text = texts[row].trimmed();
        if (text.isEmpty())
            continue;
        bool ok = false;
        int v = text.toInt(&ok);
        // Text that is not a number is taken as 127 and goes through the same limit check.
        if (!ok)
            v = 127;
        if (std::abs(v) > kAdjustLimit) {
            // The first row over the limit stops the reading. tooFew is then left at its default,
            // and the points read so far are kept.
            e.badRow = row;
            return e;
        }
        e.points << AdjustPoint{row + kAdjustLow, v};
    }
    e.tooFew = e.points.size() < 2;
    return e;
}

QByteArray AdjustRecordData(const AdjustTable &table)
{
    QByteArray d(256, '\0');
    for (int i = 0; i < kAdjustCount; ++i) {
        // The table lies at offset 20 and its bitwise complement at offset 148. A value of -3
        // (FDh) thus has 02h in its second copy. All other bytes are zero.
        d[20 + i] = char(table[i]);
        d[148 + i] = char(~quint8(table[i]));
    }
    return d;
}

QStringList TempDumpLines(const quint8 *bytes)
{
    QStringList lines;
    for (int i = 0; i < 16; ++i) {
        // Reads 256 bytes as 16 rows. Each row starts with its offset, such as "A0 " for the
        // eleventh row.
        QString line = QString::asprintf("%X0 ", i);
        for (int k = 0; k < 16; ++k)
            line += QString::asprintf(" %2.2X", bytes[16 * i + k]);
        lines << line;
    }
    return lines;
}

QStringList CounterLogLines(const CounterReading &r, const CounterPoints &p, const std::optional<CounterTable> &table)
{
    QStringList lines{QStringLiteral("Counter0:=%1").arg(r.c0), QStringLiteral("T0:=%1").arg(p.t0),
                      QStringLiteral("Counter1:=%1").arg(r.c1), QStringLiteral("T1:=%1").arg(p.t1),
                      QStringLiteral("Counter2:=%1").arg(r.c2), QStringLiteral("T2:=%1").arg(p.t2)};
    // The counters and points are always logged. The constants, written with 15 significant
    // digits, and the table are logged only when a table was built.
    if (!table)
        return lines;
    const double ks[] = {table->k1, table->k2, table->k3, table->k4};
    for (int i = 0; i < 4; ++i)
        lines << QStringLiteral("K%1:=%2").arg(i + 1).arg(QString::number(ks[i], 'g', 15));
    lines << QString() << QStringLiteral("Counter-Temperature table") << TempDumpLines(table->bytes.data());
    lines << table->notes;
    return lines;
}

QStringList AdjustLogLines(const AdjustTable &table, const QStringList &notes)
{
    QStringList lines{QStringLiteral("Temperature adjustment data")};
    for (int i = 0; i < kAdjustCount; ++i)
        lines << QStringLiteral("%1C.V.=%2").arg(i + kAdjustLow).arg(int(table[i]));
    lines << QString();
    const QByteArray data = AdjustRecordData(table);
    lines << TempDumpLines(reinterpret_cast<const quint8 *>(data.constData()));
    lines << notes;
    return lines;
}

QString MakeCounterTempTable(ServiceRuns::Env &env, const QString &scaleText, const CounterPoints &points, quint16 base)
{
    // The points are checked before any connection is made.
    if (!validCounterPoints(points))
        return QStringLiteral("Invalid data!");
    QString error;
    const std::optional<quint32> address = openAndConnect(env, scaleText, &error);
    if (!address)
        return error;
    const QString step = QStringLiteral("Create Counter-Temperature table...");
    if (env.progressText)
        env.progressText(step);
    tmk::TScaleBusComm &c = *env.comm;
    const std::optional<QByteArray> counters = tmk::req::readBlock(c, quint16(base), memorySelector(MemoryKind::Rom));
    if (!counters) {
        c.SetActive(0, QString(), env.udpPort);
        return step + QStringLiteral("Error!");
    }
    const CounterReading reading = ReadCounters(reinterpret_cast<const quint8 *>(counters->constData()));
    const std::optional<CounterTable> table = MakeCounterTable(reading, points);
    // When the counters are invalid, no table is sent, yet the run still disconnects and logs the
    // reading, and returns an empty text if that all succeeds.
    if (table) {
        const QByteArray bytes(reinterpret_cast<const char *>(table->bytes.data()), qsizetype(table->bytes.size()));
        if (!tmk::req::sendSub(c, tmk::req::TemperatureTable, bytes)) {
            c.SetActive(0, QString(), env.udpPort);
            return step + QStringLiteral("Error!");
        }
    }
    error = disconnectAndClose(env, *address);
    if (!error.isEmpty())
        return error;
    // The log is written only after a successful disconnect, and a failure to write it becomes the
    // run's result.
    writeLog(env.programDir, CounterLogLines(reading, points, table), &error);
    return error;
}

QString AdjustTemperature(ServiceRuns::Env &env, const QString &scaleText, const AdjustResult &adjust)
{
    // The adjustment is sent as given without further checks. The table and notes are the ones
    // FillAdjustTable produces.
    QString error;
    const std::optional<quint32> address = openAndConnect(env, scaleText, &error);
    if (!address)
        return error;
    const QString step = QStringLiteral("Temperature adjustment...");
    if (env.progressText)
        env.progressText(step);
    tmk::TScaleBusComm &c = *env.comm;
    // The scale stores the table before it answers: three times the reply wait.
    const bool sent = tmk::req::sendSub(c, tmk::req::TemperatureAdjust, AdjustRecordData(adjust.table), 3);
    if (!sent) {
        c.SetActive(0, QString(), env.udpPort);
        return step + QStringLiteral("Error!");
    }
    error = disconnectAndClose(env, *address);
    if (!error.isEmpty())
        return error;
    // As in the counter run, the log follows a successful disconnect, and a failure to write it is
    // the result.
    writeLog(env.programDir, AdjustLogLines(adjust.table, adjust.notes), &error);
    return error;
}

} // namespace tmk5824
