/*
 * Keeps the period rebate table and the date rebate entries and converts each between three forms:
 * the text side files beside a sheet (.RSC and .RSN), the byte records sent to the scale, and the
 * records uploaded back from it. Reading never stops at a bad line; it names the line in a
 * problems list and leaves that entry or section as it was. RefusedEntries and BuildScaleTable
 * both go through entryProblem, so the entries the first names are exactly the ones the second
 * leaves zeroed. RebateSchedule ties both halves to a sheet path and writes them as one
 * replacement set.
 */
#include "plu_manager/rebate_schedule.h"

#include "plu_manager/field_codec.h"
#include "plu_manager/sheet_file.h"

#include "core/base/files.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace itemdesk {

namespace {

// Trims spaces first, so " 12" reads as 12; empty or non-numeric text gives nothing rather than 0,
// and the callers report it.
std::optional<int> readInt(const QByteArray &field)
{
    bool ok = false;
    const int v = field.trimmed().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

// The scale table's date-time groups, written by the field codec as yyyyMMdd then hhmm (6
// bytes): read back from that same layout through the codec's hex-digit field. The zero
// date-time when they are none.
QDateTime readStamp(const QByteArray &record, int offset)
{
    // Reads 6 bytes from offset; the callers pass a record already padded to 24 bytes.
    const auto *bytes = reinterpret_cast<const quint8 *>(record.constData()) + offset;
    const QString digits = TccEncode::DecodeHex(std::span<const quint8>(bytes, 6));
    // Only the first 12 digits are used, 8 for the date and 4 for the time; any string that is no
    // real date or time, such as month 00, gives zeroDateTime.
    const QDate d = QDate::fromString(digits.left(8), QStringLiteral("yyyyMMdd"));
    const QTime t = QTime::fromString(digits.mid(8, 4), QStringLiteral("HHmm"));
    return d.isValid() && t.isValid() ? QDateTime(d, t) : zeroDateTime();
}

std::span<quint8> field(QByteArray &bytes, int offset, int length)
{
    // No bounds check: callers keep offset + length within the table they built.
    return std::span<quint8>(reinterpret_cast<quint8 *>(bytes.data()) + offset, size_t(length));
}

} // namespace

// --- period table ---

void PeriodRebateTable::ResetPeriodRebates()
{
    // Rebuilding the buffer zeroes bytes 3..7 of every section before each rate byte is set to
    // 100.
    m_bytes = QByteArray(Size, '\0');
    for (int m = 0; m < Modes; ++m)
        for (int s = 0; s < Sections; ++s)
            section(m, s)[2] = 100;
}

void PeriodRebateTable::normalizeMode(int mode)
{
    // Each section is compared with the one before it after that one was already adjusted, so a
    // run of early starts all copy the first: starts 08:00, 07:00, 06:00 become 08:00, 08:00,
    // 08:00.
    for (int s = 1; s < Sections; ++s) {
        quint8 *prev = section(mode, s - 1), *cur = section(mode, s);
        // Compares 10-minute slots (hour x 6 + minute div 10), the resolution of the scale record,
        // so 08:05 after 08:00 counts as equal and is left alone.
        if (cur[0] * 6 + cur[1] / 10 < prev[0] * 6 + prev[1] / 10) {
            cur[0] = prev[0];
            cur[1] = prev[1];
            cur[2] = prev[2];
        }
    }
}

QByteArray PeriodRebateTable::toRscText() const
{
    QByteArray out;
    for (int m = 0; m < Modes; ++m)
        for (int s = 0; s < Sections; ++s) {
            const quint8 *b = section(m, s);
            // The width of 2 pads but never cuts, so hour 7 prints as 07 and rate 100 as 100.
            out += QStringLiteral("M%1,S%2,%3,%4,%5\r\n")
                       .arg(m)
                       .arg(s)
                       .arg(b[0], 2, 10, QChar(u'0'))
                       .arg(b[1], 2, 10, QChar(u'0'))
                       .arg(b[2], 2, 10, QChar(u'0'))
                       .toLatin1();
        }
    return out;
}

void PeriodRebateTable::readRsc(const QList<QByteArray> &lines, QStringList &problems)
{
    // Lines map to sections by position only; the M and S fields are never checked.
    for (int i = 0; i < std::min<int>(lines.size(), Modes * Sections); ++i) {
        const QList<QByteArray> fields = lines[i].split(',');
        quint8 *b = section(i / Sections, i % Sections);
        bool bad = fields.size() < 5;
        // Only fields 2..4 are read; a line of 3 or 4 fields is reported, and the bytes of its
        // missing fields keep what the section held.
        for (int f = 2; f < std::min<int>(fields.size(), 5); ++f) {
            const std::optional<int> v = readInt(fields[f]);
            const bool fits = v && *v >= 0 && *v <= 255;
            bad = bad || !fits;
            // A value such as 300 or "x" writes 0 into the byte and marks the line bad.
            b[f - 2] = fits ? quint8(*v) : 0;
        }
        if (bad)
            problems << QStringLiteral("Period rebates, line %1: \"%2\" is not a section (hour, minute, rate).")
                            .arg(i + 1)
                            .arg(QString::fromLatin1(lines[i].trimmed()));
    }
}

QByteArray PeriodRebateTable::MakeRebateSchedule() const
{
    // 3 header bytes, 256 data bytes and 2 checksum bytes.
    QByteArray r(261, '\0');
    r[0] = 14;
    r[1] = 9;
    r[2] = 0;
    for (int m = 0; m < Modes; ++m)
        for (int s = 0; s < Sections; ++s) {
            const int k = m * Sections + s;
            const quint8 *b = section(m, s);
            // Data byte 156 + 2k sits at record offset 3 + 156 + 2k. A start of 13:45 becomes slot
            // 13 x 6 + 4 = 82, so minutes below the 10 are lost.
            r[3 + 156 + 2 * k] = char(b[0] * 6 + b[1] / 10);
            r[3 + 157 + 2 * k] = char(b[2]);
        }
    // The sum covers the header too and wraps at 16 bits.
    quint16 sum = 0;
    for (int i = 0; i < 259; ++i)
        sum += quint8(r[i]);
    r[259] = char(sum & 0xFF);
    r[260] = char(sum >> 8);
    return r;
}

void PeriodRebateTable::ReadRebateSchedule(const QByteArray &bytes)
{
    // Short input is padded with zeros, so a missing section reads as 00:00 with rate byte 0.
    QByteArray data = bytes.left(256);
    data.resize(256, '\0');
    for (int m = 0; m < Modes; ++m)
        for (int s = 0; s < Sections; ++s) {
            const int k = m * Sections + s;
            const quint8 slot = quint8(data[156 + 2 * k]);
            quint8 *b = section(m, s);
            // The inverse of the slot: 82 gives hour 13 and minute 40, the 10-minute floor of the
            // 13:45 written.
            b[0] = slot / 6;
            b[1] = (slot % 6) * 10;
            b[2] = quint8(data[157 + 2 * k]);
        }
}

// --- date rebates ---

TRebateManager::TRebateManager(int priceDecimals, QDateTime now) : m_priceDecimals(priceDecimals), m_now(std::move(now))
{
    ResetItems();
}

void TRebateManager::ResetItems()
{
    items.clear();
    m_selected.clear();
    // A valid now given at construction dates every reset the same; otherwise the clock is read
    // once, so all 135 entries share one instant.
    const QDateTime now = m_now.isValid() ? m_now : QDateTime::currentDateTime();   // the clock read once
    for (int i = 0; i < EntryCount; ++i) {
        TRebateDisItem e;
        // Entries 0..2 get mode 1, 3..5 mode 2, and so on; SelectMode relies on the ids never
        // going down.
        e.id = i / EntriesPerMode + 1;
        e.SDate = e.EDate = now;
        e.AmtRP = m_priceDecimals;
        items << e;
    }
}

void TRebateManager::SelectMode(int mode)
{
    m_selected.clear();
    for (int i = 0; i < items.size(); ++i) {
        // Stops at the first id above the mode, which holds because ResetItems and readText keep
        // the entries sorted by id.
        if (items[i].id > mode)
            break;
        if (items[i].id == mode)
            m_selected << i;
    }
}

QByteArray TRebateManager::toText() const
{
    const QString fmt = dateTimeFormat();
    QByteArray out;
    // STime and ETime are written with the full date-time format as well, so every line carries
    // four full stamps, and readText expects four.
    for (const TRebateDisItem &e : items)
        out += QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,%11\r\n")
                   .arg(e.id)
                   .arg(e.SDate.toString(fmt), e.STime.toString(fmt), e.EDate.toString(fmt), e.ETime.toString(fmt))
                   .arg(e.Discount)
                   .arg(e.DisAmt, 0, 'f', 2)
                   .arg(e.Flag)
                   .arg(e.Hour)
                   .arg(e.Minute)
                   .arg(e.isUse ? 1 : 0)
                   .toLatin1();
    return out;
}

void TRebateManager::readText(const QList<QByteArray> &lines, QStringList &problems)
{
    const QString fmt = dateTimeFormat();
    // Entries with no line keep their current values; lines past the 135th are ignored.
    for (int i = 0; i < std::min<int>(lines.size(), items.size()); ++i) {
        const QList<QByteArray> f = lines[i].split(',');
        const auto fail = [&](const QString &why) {
            problems << QStringLiteral("Date rebates, line %1: %2; the line is left out.").arg(i + 1).arg(why);
        };
        if (f.size() < 11) {
            fail(QStringLiteral("it has %1 of the 11 fields").arg(f.size()));
            continue;
        }
        // Works on a copy, so a line that fails partway leaves its entry unchanged.
        TRebateDisItem e = items[i];
        std::array<QDateTime, 4> stamps;
        bool ok = true;
        // Stops at the first bad stamp, so each line reports at most one date problem.
        for (int d = 0; d < 4 && ok; ++d) {
            const QString text = QString::fromLatin1(f[1 + d].trimmed());
            stamps[d] = QDateTime::fromString(text, fmt);
            if (!stamps[d].isValid()) {
                fail(QStringLiteral("\"%1\" is no date and time").arg(text));
                ok = false;
            }
        }
        if (!ok)
            continue;
        const std::optional<int> id = readInt(f[0]), discount = readInt(f[5]), flag = readInt(f[7]), hour = readInt(f[8]),
                                 minute = readInt(f[9]);
        bool amountOk = false;
        const double amount = f[6].trimmed().toDouble(&amountOk);
        // The amount must also be finite: text such as "inf" parses as a number but is refused.
        if (!id || !discount || !flag || !hour || !minute || !amountOk || !std::isfinite(amount)) {
            fail(QStringLiteral("a value is no number"));
            continue;
        }
        // Line i always belongs to mode i div 3 + 1: another mode would hide entries from the
        // mode's selection.
        if (*id != i / EntriesPerMode + 1) {
            fail(QStringLiteral("it names mode %1 where mode %2 belongs").arg(*id).arg(i / EntriesPerMode + 1));
            continue;
        }
        e.id = *id;
        e.SDate = stamps[0];
        e.STime = stamps[1];
        e.EDate = stamps[2];
        e.ETime = stamps[3];
        e.Discount = *discount;
        e.DisAmt = amount;
        e.Flag = *flag;
        e.Hour = *hour;
        e.Minute = *minute;
        // Only the exact text 1 marks the entry in use; 2 or yes count as not in use.
        e.isUse = f[10].trimmed() == "1";
        items[i] = e;
    }
}

bool TRebateManager::LoadFromFile(const QString &path, QStringList &problems)
{
    QList<QByteArray> lines;
    QString error;
    // A file that cannot be read, or that passes the side file's read bound, fails the whole load
    // and leaves every entry as it was.
    if (!tmk::files::readAnsiLines(path, lines, &error, readBoundOf(SideFile::RebateSchedule))) {
        problems << tmk::files::namedReadError(path, error);
        return false;
    }
    QStringList own;
    readText(lines, own);
    for (const QString &p : own)
        problems << QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), p);
    // False as soon as any line was refused, even though the good lines were taken.
    return own.isEmpty();
}

bool TRebateManager::SaveToFile(const QString &path, QString *error) const
{
    return tmk::files::writeAtomic(path, toText(), error);
}

namespace {

// The amount in units of its last decimal, so that no float noise reaches the digits.
double scaledAmount(const TRebateDisItem &e) { return std::round(e.DisAmt * std::pow(10.0, e.AmtRP)); }

// Why the scale's table cannot hold an entry in use; empty when it can.
QString entryProblem(const TRebateDisItem &e)
{
    QStringList why;
    const auto dateFits = [](const QDate &d, const QTime &t) {
        return d.isValid() && t.isValid() && d.year() >= 0 && d.year() <= 9999;   // 8 BCD digits
    };
    if (!dateFits(e.SDate.date(), e.STime.time()))
        why << QStringLiteral("the start is not a date and time of the years 0 to 9999");
    if (!dateFits(e.EDate.date(), e.ETime.time()))
        why << QStringLiteral("the end is not a date and time of the years 0 to 9999");
    // Amount 12.34 with AmtRP 2 scales to 1234; the limit of 99999999 is the eight digits of the
    // 4-byte field.
    const double scaled = scaledAmount(e);
    // The negated test also refuses NaN, which fails both comparisons.
    if (!(scaled >= 0 && scaled <= 99999999))
        why << QStringLiteral("the amount %1 is not from 0 to %2")
                   .arg(QString::number(e.DisAmt, 'f', std::clamp(e.AmtRP, 0, 8)),
                        QString::number(99999999 / std::pow(10.0, e.AmtRP), 'f', std::clamp(e.AmtRP, 0, 8)));
    if (e.Discount < 0 || e.Discount > 255)
        why << QStringLiteral("the rebate %1 is not from 0 to 255").arg(e.Discount);
    return why.join(QStringLiteral("; "));
}

} // namespace

QStringList TRebateManager::RefusedEntries() const
{
    QStringList out;
    for (int i = 0; i < std::min<int>(items.size(), EntryCount); ++i) {
        const TRebateDisItem &e = items[i];
        // An entry not in use is never refused, whatever it holds.
        if (!e.isUse)
            continue;
        const QString why = entryProblem(e);
        if (!why.isEmpty())
            out << QStringLiteral("Date rebate mode %1, entry %2: %3").arg(i / EntriesPerMode + 1).arg(i % EntriesPerMode + 1).arg(why);
    }
    return out;
}

QByteArray TRebateManager::BuildScaleTable() const
{
    // Starts zeroed, so entries not in use or refused need no writing.
    QByteArray t(TableSize, '\0');
    // The 16-byte header holds the name that ReadScaleTable checks.
    TccEncode::EncodeText("TIMEDISCTBL", field(t, 0, 16));
    for (int i = 0; i < std::min<int>(items.size(), EntryCount); ++i) {
        const TRebateDisItem &e = items[i];
        // An entry the table cannot hold (RefusedEntries, which the download refuses first)
        // stays 24 zero bytes rather than shifting the entries after it.
        if (!e.isUse || !entryProblem(e).isEmpty())
            continue;
        // Entry i always sits at 16 + 24 x i, e.g. entry 2 at 64, whichever entries are used.
        const int at = 16 + 24 * i;
        const QDate sd = e.SDate.date(), ed = e.EDate.date();
        const QTime st = e.STime.time(), et = e.ETime.time();
        // Dates and times as the clock reads them (no time zone moves an hour that a change of
        // summer time skips).
        TccEncode::EncodeDateTime(QDateTime(sd, st, Qt::UTC), field(t, at, 6));
        TccEncode::EncodeDateTime(QDateTime(ed, et, Qt::UTC), field(t, at + 6, 6));
        // Percents 1..100 are stored as 100 - percent, so 20 gives 80; 0 and values above 100 are
        // stored as they are, and ReadScaleTable maps the byte back the same way.
        t[at + 12] = char(e.Discount >= 1 && e.Discount <= 100 ? 100 - e.Discount : e.Discount);
        // The amount's decimal digits as hex digits, right-aligned in 4 bytes.
        TccEncode::EncodeHex(QString::number(qint64(scaledAmount(e))), field(t, at + 13, 4));
        // Bit 7 marks the entry in use and bits 0..6 hold the flag; ReadScaleTable splits the byte
        // the same way.
        t[at + 17] = char((e.Flag & 0x7F) | 0x80);
    }
    return t;
}

bool TRebateManager::ReadScaleTable(const QByteArray &table)
{
    // The reset comes first, so a refused header leaves the default entries, and Hour and Minute,
    // which the table lacks, are cleared in each case.
    ResetItems();
    // A table shorter than 16 bytes is padded with zeros before its name is compared.
    QByteArray head = table.left(16);
    head.resize(16, '\0');
    const QString text = TccEncode::DecodeText(std::span<const quint8>(reinterpret_cast<const quint8 *>(head.constData()), 16));
    if (text.trimmed().toUpper() != QLatin1String("TIMEDISCTBL"))
        return false;
    for (int i = 0; i < EntryCount; ++i) {
        // Each record is padded to 24 bytes, so a short table gives zeroed later entries instead
        // of reading past its end.
        QByteArray r = table.mid(16 + 24 * i, 24);
        r.resize(24, '\0');
        TRebateDisItem &e = items[i];
        // A date field and its time field get the same stamp, the mirror of BuildScaleTable, which
        // takes only the date of SDate and the time of STime.
        e.SDate = e.STime = readStamp(r, 0);
        e.EDate = e.ETime = readStamp(r, 6);
        const quint8 rate = quint8(r[12]);
        e.Discount = rate >= 1 && rate <= 100 ? 100 - rate : rate;
        bool ok = false;
        const qint64 amount =
            TccEncode::DecodeHex(std::span<const quint8>(reinterpret_cast<const quint8 *>(r.constData()) + 13, 4)).toLongLong(&ok);
        // A field that is no number gives 0; otherwise 1234 with AmtRP 2 becomes 12.34.
        e.DisAmt = ok ? double(amount) / std::pow(10.0, e.AmtRP) : 0;
        e.Flag = quint8(r[17]) & 0x7F;
        e.isUse = (quint8(r[17]) & 0x80) != 0;
    }
    return true;
}

// --- the sheet's side files ---

void RebateSchedule::load(const QString &sheetPath, QStringList &problems, QStringList *unread)
{
    // Reset first, so a side file that is not there leaves its half at the defaults.
    reset();
    // A file that is there (a link to nothing too) but could not be read is told and listed in
    // *unread, so that a save does not write over it.
    const auto present = [](const QString &file) {
        const QFileInfo fi(file);
        // A link to nothing counts as present, so its failure is reported rather than taken for a
        // file that is not there.
        return fi.exists() || fi.isSymLink();
    };
    const QString rsn = sheetSideFile(sheetPath, QStringLiteral(".RSN"));
    if (present(rsn)) {
        QString error;
        // Readability is checked first so that the path can be listed in *unread; a failure inside
        // LoadFromFile itself is only reported.
        if (!tmk::files::checkReadable(rsn, readBoundOf(SideFile::RebateSchedule), &error)) {
            problems << tmk::files::namedReadError(rsn, error);
            if (unread)
                *unread << QFileInfo(rsn).absoluteFilePath();
        } else {
            dates.LoadFromFile(rsn, problems);
        }
    }
    const QString rsc = sheetSideFile(sheetPath, QStringLiteral(".RSC"));
    if (present(rsc)) {
        QList<QByteArray> lines;
        QString error;
        QStringList own;
        // Problems of the lines go to own first and get the file name in front below.
        if (tmk::files::readAnsiLines(rsc, lines, &error, readBoundOf(SideFile::RebateSchedule))) {
            period.readRsc(lines, own);
        } else {
            problems << tmk::files::namedReadError(rsc, error);
            if (unread)
                *unread << QFileInfo(rsc).absoluteFilePath();
        }
        for (const QString &p : own)
            problems << QStringLiteral("%1: %2").arg(QFileInfo(rsc).fileName(), p);
    }
}

void RebateSchedule::stage(const QString &sheetPath, tmk::files::ReplacementSet &set) const
{
    set.add(sheetSideFile(sheetPath, QStringLiteral(".RSC")), period.toRscText());
    set.add(sheetSideFile(sheetPath, QStringLiteral(".RSN")), dates.toText());
}

bool RebateSchedule::save(const QString &sheetPath, QString *error) const
{
    // Both side files go into one set committed together; a sheet save that calls stage puts the
    // same two files into its own set.
    tmk::files::ReplacementSet set(sheetPath);
    stage(sheetPath, set);
    return set.commit(error);
}

} // namespace itemdesk
