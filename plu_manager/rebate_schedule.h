#pragma once
// The rebate schedule behind the sheet's rebate column: the period rebate table (10 modes of
// 5 day sections, each a start time and a rate byte) and the date rebates (45 modes of three
// entries with start and end, a percentage or an amount and an in-use mark, TRebateManager).
// Both are kept with the sheet: <sheet>.RSC holds the period table, <sheet>.RSN the date
// rebates. The scale gets the period table in the Schedule.USR record and the date rebates as
// the "TIMEDISCTBL" table, both built here as bytes.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>

namespace tmk::files {
class ReplacementSet;
}

namespace itemdesk {

// 10 modes x 5 sections x 8 bytes, mode-major: byte 0 start hour, 1 start minute, 2 rate byte
// (100 - rebate percent; 100 = no rebate), 3..7 zero.
class PeriodRebateTable {
public:
    static constexpr int Modes = 10;
    static constexpr int Sections = 5;
    static constexpr int SectionSize = 8;
    static constexpr int Size = Modes * Sections * SectionSize;

    PeriodRebateTable() { ResetPeriodRebates(); }
    // All bytes 0, every rate byte 100.
    void ResetPeriodRebates();

    quint8 *section(int mode, int s) { return reinterpret_cast<quint8 *>(m_bytes.data()) + (mode * Sections + s) * SectionSize; }
    const quint8 *section(int mode, int s) const
    {
        return reinterpret_cast<const quint8 *>(m_bytes.constData()) + (mode * Sections + s) * SectionSize;
    }
    const QByteArray &bytes() const { return m_bytes; }

    // Sections 2..5 that start earlier than the section before them take over its start and
    // rate, so the starts of a mode never go back.
    void normalizeMode(int mode);

    // .RSC: 50 lines "M%d,S%d,%2.2d,%2.2d,%2.2d" (mode, section, hour, minute, rate byte).
    QByteArray toRscText() const;
    // Line i fills section (i div 5, i mod 5) from fields 2..4; a short line keeps the values
    // read before its missing field; lines past the 50th are ignored. Values that are no
    // number or do not fit a byte are named in `problems` and read as 0.
    void readRsc(const QList<QByteArray> &lines, QStringList &problems);

    // The Schedule.USR record (261 bytes): 14, 9, 0, data bytes 0..155 zero, then for each
    // section k = 5 x mode + s its start as a 10-minute slot and its rate byte, then the 16-bit
    // sum of bytes 0..258, low byte first.
    QByteArray MakeRebateSchedule() const;
    // The schedule's 256 data bytes as uploaded: each slot gives hour and minute (down to 10).
    void ReadRebateSchedule(const QByteArray &data);

    bool operator==(const PeriodRebateTable &o) const { return m_bytes == o.m_bytes; }

private:
    QByteArray m_bytes;
};

// The date-time of value 0: 1899-12-30 00:00, what a time box shows as 00:00.
inline QDateTime zeroDateTime()
{
    // Made once: each new local date and time reads the time zone again.
    static const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0));
    return zero;
}

struct TRebateDisItem {
    int id = 0;            // date rebate mode 1..45
    QDateTime SDate = zeroDateTime(), STime = zeroDateTime(), EDate = zeroDateTime(), ETime = zeroDateTime();
    int Discount = 0;      // percent
    double DisAmt = 0;     // amount
    int Flag = 0;          // 0 percentage, 1 amount
    int Hour = 0;
    int Minute = 0;
    int AmtRP = 0;         // decimals of the amount in the scale table
    bool isUse = false;
    bool operator==(const TRebateDisItem &) const = default;
};

class TRebateManager {
public:
    static constexpr int Modes = 45;
    static constexpr int EntriesPerMode = 3;
    static constexpr int EntryCount = Modes * EntriesPerMode;
    static constexpr int TableSize = 16 + 24 * EntryCount;   // 3256
    // The date-time text of the .RSN lines: fixed, so that no regional setting puts a comma in it.
    static QString dateTimeFormat() { return QStringLiteral("yyyy-MM-dd HH:mm:ss"); }

    // `now`: the date of new entries; the clock's at each reset when none is given.
    explicit TRebateManager(int priceDecimals = 0, QDateTime now = {});

    // 135 entries: modes 1..45, three each, dated `now`, every other value 0.
    void ResetItems();
    QList<TRebateDisItem> items;

    void SelectMode(int mode);
    int SelectedCount() const { return int(m_selected.size()); }
    TRebateDisItem &GetSelected(int index) { return items[m_selected.at(index)]; }

    // The .RSN text: one line per entry, "%d,%s,%s,%s,%s,%d,%.2f,%d,%d,%d,%d".
    QByteArray toText() const;
    // Line i fills entry i. A line that does not read (too few fields, a value that is no
    // number, a date that does not exist, another mode than the line's) is named in `problems`
    // and its entry keeps what it had; the lines after it are still read.
    void readText(const QList<QByteArray> &lines, QStringList &problems);
    bool LoadFromFile(const QString &path, QStringList &problems);
    bool SaveToFile(const QString &path, QString *error = nullptr) const;

    // The 3256-byte date rebate table of the scale. An entry in use that it cannot hold is
    // left 24 zero bytes; RefusedEntries names them.
    QByteArray BuildScaleTable() const;
    // The entries in use that the table cannot hold (a date outside the years 0..9999, an
    // amount below 0 or above 99999999 in units of its last decimal, a rebate outside
    // 0..255), one line each naming the mode, the entry and why.
    QStringList RefusedEntries() const;
    // Fills the entries from an uploaded table; false (entries reset) when the header is not
    // "TIMEDISCTBL" (any case).
    bool ReadScaleTable(const QByteArray &table);

    int priceDecimals() const { return m_priceDecimals; }
    // The configured price decimals, taken by every entry as its AmtRP.
    void setPriceDecimals(int decimals)
    {
        m_priceDecimals = decimals;
        for (TRebateDisItem &e : items)
            e.AmtRP = decimals;
    }

private:
    int m_priceDecimals;
    QDateTime m_now;
    QList<int> m_selected;
};

// What a sheet carries of the schedule.
struct RebateSchedule {
    PeriodRebateTable period;
    TRebateManager dates;
    void reset()
    {
        period.ResetPeriodRebates();
        dates.ResetItems();
    }
    // Reads <sheet>.RSC and <sheet>.RSN when they exist (the schedule is reset first). One that
    // is there but cannot be read is told in `problems` and added to *unread.
    void load(const QString &sheetPath, QStringList &problems, QStringList *unread = nullptr);
    // Both side files, for a set of files replaced together with the sheet.
    void stage(const QString &sheetPath, tmk::files::ReplacementSet &set) const;
    // Writes both side files as one set.
    bool save(const QString &sheetPath, QString *error = nullptr) const;
};

} // namespace itemdesk
