#pragma once
// The PLU sheet as a plain value: 20000 PLU rows of 24 columns read as the texts shown in the
// cells, the PLU count, the modified flag, the sheet file name, the message list with its
// 16-line flag and the information texts. Records pass between rows and TPlu only through
// GridRowToPlu and PluToGridRow. No widgets: the main window shows it through SheetTableModel
// (ui/sheet_table_model.h), and the commands of sheet_commands.h work on it.
//
// Only the rows in use are stored: a row past them reads as the default cells. The rows a file
// filled (loadRows) keep their records, and a row's texts are made from its record when one of
// its cells is first read or written, so opening a sheet and showing it costs only the rows in
// view. The texts are what PluToGridRow would have made at the opening (the process code page
// and decimal separator are fixed for a run; a rule or package text change makes every row's
// texts first).
#include "plu_manager/rebate_schedule.h"

#include "core/base/user_text.h"
#include "core/plu_sheet.h"
#include "core/records.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace tmk {
class TConfig;
}

namespace itemdesk {

struct ItemdeskSettings;

constexpr int SheetRowCount = 20000;   // PLU rows 1..20000; row 0 is the title row
constexpr int SheetColumnCount = 25;   // column 0 is the row number

enum SheetColumn {
    ColHotkey = 1, ColName, ColLfCode, ColCode, ColBarcode, ColPrice, ColUnit, ColPcsType, ColDept, ColTare,
    ColShelfTime, ColPackage, ColFixedWeight, ColTolerance, ColMessage1, ColMessage2, ColMultiLabel, ColRebate,
    ColTotal, ColDate, ColFlag21, ColRecommendDays, ColNutrition, ColIce
};

// The settings the sheet's rules depend on, copied from the start-up values and TConfig.
struct SheetRules {
    int priceDecimals = 0;          // 0..3
    int priceMaxDigits = 8;
    QString languageCode = QStringLiteral("CHINESE");
    QString areaCode = QStringLiteral("CHINA");
    QString scaleType = QStringLiteral("KN");
    QString certiStatus = QStringLiteral("0");
    QString defaultWeightUnit = QStringLiteral("kg");
    double tareLimit = 15;          // kg
    bool useMessage2 = false;
    int lfcodeLen = 6;
    bool showRecommendDays = false; // [Function] isShowRecomdays
    bool showIce = false;           // [Function] isShowIce
    bool customHotkeys = false;     // [Function] isShowCusHotKeyFun
    bool showTraceCode = false;     // [Function] isShowTraceCode
    QString companyId;
    int showUnitPrice = 1;
    int showTare = 1;
    bool showProductionDate = false;

    static SheetRules from(const ItemdeskSettings &settings, const tmk::TConfig &config);
};

// ANSI bytes of the process code page to text and back, with plain ASCII taken directly (most
// names are ASCII, and a code page conversion per cell would dominate opening a sheet).
QString sheetText(const QByteArray &ansi);
QByteArray sheetAnsi(const QString &text);

// Bytes of a file or a scale that the code page cannot show as they are (a byte sequence that
// does not decode, or decodes to a text that encodes back otherwise), kept with the text shown
// for them. While a text is still the one shown, it goes back out as these bytes.
struct RawText {
    QString shown;
    QByteArray bytes;
};
// The text of the bytes; `raw` gets them when the text would not give them back, else is reset.
QString sheetTextKeepingBytes(const QByteArray &ansi, std::optional<RawText> &raw);
// The bytes of a text: the kept bytes while the text is the one shown for them.
QByteArray sheetBytes(const QString &text, const std::optional<RawText> &raw);

// A cell's number as rtl::tryStrToFloat and rtl::tryParseScaled read it, with plain texts
// ("[-]d..d[<separator>d..d]") read without copies.
std::optional<double> readSheetFloat(const QString &text);
std::optional<qint64> readSheetScaled(const QString &text, int decimals);

// Units per kilogram of weight unit 0..12 (not the wire factors of the scale record).
double sheetUnitFactor(int unit);
// "%7.0f" .. "%8.3f" of a scaled integer, exact, without leading blanks (1200 with 2 -> "12.00").
QString formatScaledPrice(qint64 value, int decimals);

class PluSheet {
public:
    explicit PluSheet(const SheetRules &rules = {});

    const SheetRules &rules() const { return m_rules; }
    void setRules(const SheetRules &rules);

    // Row 1..20000, column 1..24; other positions read empty and are not written.
    const QString &cell(int col, int row) const
    {
        if (row >= 1 && row <= int(m_rows.size()) && col >= 1 && col < SheetColumnCount)
            if (const TextRow *t = m_rows[size_t(row - 1)].texts.get())
                return t->cells[size_t(col)];
        return otherCell(col, row);
    }
    void setCell(int col, int row, const QString &text);
    static bool validPos(int col, int row) { return row >= 1 && row <= SheetRowCount && col >= 1 && col < SheetColumnCount; }

    // The column table: default cell and longest typed text.
    QString defaultCell(int col) const;
    int maxLength(int col) const;

    int pluCount() const { return m_pluCount; }
    void setPluCount(int count);
    bool modified() const { return m_modified; }
    void setModified(bool on = true)
    {
        m_modified = on;
        m_changes += on ? 1 : 0;
    }
    // How many times the sheet was marked changed: an edit that takes its own change back (the
    // cell as it was) may clear the mark only when nothing else marked the sheet meanwhile.
    quint64 changeCount() const { return m_changes; }
    QString fileName() const { return m_fileName; }
    void setFileName(const QString &name) { m_fileName = name.left(255); }

    // Message list: item n - 1 holds message n, its lines joined by CR LF.
    QStringList messages;
    bool sixteenLines = false;
    // Sets the 16-line flag when a message needs the 16-line form (tmk::needsSixteenLineForm,
    // as the message file's writer decides): for messages that came from a scale or a file
    // that keeps no flag, so that the message editor takes every line of them.
    void noteMessageLines();
    // Last-write time of <sheet>.MSG when this program last read or wrote it (invalid: never).
    QDateTime messageFileTime;
    // Information texts 1..4 (index 0..3): seller, head, bottom, temporary.
    std::array<QString, 4> infoTexts;
    void ClearInfoTexts();
    // Bytes of the sheet file's messages (by index) and information texts that the code page
    // cannot show, kept while the text is the one shown (see RawText).
    QHash<int, RawText> rawMessages;
    std::array<std::optional<RawText>, 4> rawInfo;
    // Keys of the scale's keyboard that call the LF code of a row whose hotkey cell already
    // names another key (a keyboard may give one PLU several keys), as an upload found them:
    // key number 1..224 -> LF code text. The hotkey download sends each while its key is not
    // a row's own and a row still holds its LF code. Kept beside the sheet in its key file
    // (sheet_file.h SheetKeyLines).
    QMap<int, QString> moreKeys;
    // The period and date rebate schedule kept with the sheet (<sheet>.RSC, <sheet>.RSN).
    RebateSchedule rebates;
    // Side files of the opened sheet (absolute paths) that were there but were not read (no
    // regular file, past their bound, unreadable): a save never writes over them.
    QStringList unreadSideFiles;
    // How the sheet file, its message file and its information file were read (UTF-8 or the
    // code page, see core/base/user_text.h): a save writes each of them back the same way.
    struct ReadAs {
        tmk::UserTextEncoding sheet = tmk::UserTextEncoding::CodePage;
        tmk::UserTextEncoding messages = tmk::UserTextEncoding::CodePage;
        tmk::UserTextEncoding info = tmk::UserTextEncoding::CodePage;
    } readAs;

    // Fixed tables, with the edition's names.
    const QStringList &unitNames() const { return m_unitNames; }
    int unitIndex(const QString &name) const;            // exact; 4 (Kg) when none matches
    const QStringList &packageTexts() const { return m_packageTexts; }
    void setPackageText(int index, const QString &text);  // cut to 15 characters
    int packageIndex(const QString &text) const;          // 0 when none matches

    // Record of one row. The hotkey and columns 21..23 must hold numbers: otherwise nullopt
    // with the column in *badColumn. With `lfAsHotkey` a hotkey below 1 becomes the LF code
    // (0 when that is above 224).
    std::optional<tmk::TPlu> GridRowToPlu(int row, bool lfAsHotkey, int *badColumn = nullptr) const;
    // GridRowToPlu for readers of many rows on several threads at once: a row still held as its
    // record whose texts must be read gets them made aside, not kept, so the sheet is only read.
    std::optional<tmk::TPlu> GridRowToPluAside(int row, bool lfAsHotkey, int *badColumn = nullptr) const;
    // Writes a record into a row; -1 fields (FFh for message 2 and multi-label, the text -1 for
    // name and code) leave their cells, or, with `markUnchanged` (an update sheet), show "-1",
    // which GridRowToPlu turns back into -1 so that a saved update sheet still leaves those
    // fields alone on the scale. A unit or package outside its table is taken as Kg or Normal.
    // Does not touch the PLU count or the modified flag.
    void PluToGridRow(const tmk::TPlu &plu, int row, bool markUnchanged = false);

    void ResetRows(int first, int last);
    void InitStringGrid();
    // PLU count := the last row with a name; the rows after it get their default cells.
    void UpdatePluCount();
    // First row 1..PLU count whose LF code cell holds the number; 0 when none.
    int FindRowByLfCode(qint64 lfCode) const;

    // Weight text of one unit in another (unknown names are Kg), in the new unit's format.
    QString ConvertWeightText(const QString &oldUnit, const QString &newUnit, const QString &value) const;
    void ConvertRowWeights(const QString &oldUnit, const QString &newUnit, int row);

    void ExchangeRows(int a, int b);
    // Moves the row at `from` to `to`; the rows between shift by one place.
    void MoveRow(int from, int to);
    // Puts the rows in a new order: order[i] (i = 1..n) is the row that goes to place i.
    void reorderRows(const std::vector<int> &order);
    // Copies row `from` over row `to` (columns 1..24).
    void CopyRow(int from, int to);

    // Rows as records for a file (rows 1..PLU count), and back: New/Open fill the sheet.
    QList<tmk::TPlu> plusForFile(int *badRow = nullptr, int *badColumn = nullptr) const;
    void loadRows(const QList<tmk::TPlu> &plus, bool markUnchanged = false);

    // Text cells (name, code, date) whose record bytes the code page cannot show keep those
    // bytes until the cell is edited: GridRowToPlu gives them back unchanged. The number of
    // cells of rows 1..20000 that hold such bytes now.
    int rawCellCount() const;
    // Whether the cell (name, code or date) still shows bytes kept from its file or scale.
    bool cellKeepsBytes(int col, int row) const;

    // Column-wise access for the model.
    using Row = std::array<QString, SheetColumnCount>;

    // Whether rows may still be held as their records (texts not made): reading such a row's
    // cells makes its texts, so readers on several threads at once must not read them.
    bool holdsRecords() const { return !m_records.isEmpty(); }
    // Makes the texts of rows first..last still held as their records; the cells read as
    // before. Callers on several threads at once each take their own rows.
    void makeRecordTexts(int first, int last) const;

    // The number of rows stored now (1..n); the rows after them read as default cells.
    int storedRowCount() const { return int(m_rows.size()); }

private:
    // The cells of a row with the kept bytes of its text cells (index 0 name, 1 code, 2 date).
    struct TextRow {
        Row cells;
        std::array<std::optional<RawText>, 3> raw;
    };
    // One stored row: exactly one of its texts, the index of its record in m_records (whose
    // texts are not made yet), or the default cells of the time it was last reset.
    struct StoredRow {
        std::unique_ptr<TextRow> texts;
        int record = -1;
        std::shared_ptr<const Row> defaults;
        StoredRow() = default;
        explicit StoredRow(std::shared_ptr<const Row> d) : defaults(std::move(d)) {}
        StoredRow(StoredRow &&) = default;
        StoredRow &operator=(StoredRow &&) = default;
        StoredRow(const StoredRow &o);
        StoredRow &operator=(const StoredRow &o);
    };
    static int rawSlot(int col);
    const QString &otherCell(int col, int row) const;
    // The row's texts, made from its record first; null for a row of default cells.
    const TextRow *texts(int row) const;
    // The row's texts to change, made from its record or its defaults first (the rows up to it
    // are stored then).
    TextRow &writable(int row);
    void makeTexts(StoredRow &r) const;
    void makeAllTexts();
    // Stores the rows up to `count`, the new ones with the defaults rows past the stored ones have.
    void storeRows(int count);
    void fillRow(TextRow &r, const tmk::TPlu &plu, bool markUnchanged) const;
    // GridRowToPlu of a row still held as its record `rec`, read without making its texts (the
    // record of an ordinary sheet whose name is ASCII): false when the texts must be read.
    bool recordToPlu(const tmk::TPlu &rec, tmk::TPlu &p) const;
    std::optional<tmk::TPlu> rowToPlu(int row, bool lfAsHotkey, int *badColumn, bool keepTexts) const;
    void defaultsChanged();

    SheetRules m_rules;
    mutable std::vector<StoredRow> m_rows;   // rows 1..n at index 0..n-1
    QList<tmk::TPlu> m_records;              // the records of the last loadRows
    bool m_recordsUnchanged = false;         // ... read from an update sheet
    std::array<QString, SheetColumnCount> m_defaults;
    std::shared_ptr<const Row> m_defaultRow;   // m_defaults as a row
    std::shared_ptr<const Row> m_tailDefaults; // what the rows past the stored ones read
    int m_pluCount = 0;
    bool m_modified = false;
    quint64 m_changes = 0;
    QString m_fileName;
    QStringList m_unitNames;
    QStringList m_packageTexts;
};

} // namespace itemdesk
