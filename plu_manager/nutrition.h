#pragma once
// The nutrition tables of a sheet: the list of nutrient elements (number, name, unit) shared by
// all its PLUs, and the per-PLU values (content and NRV% of each element a PLU declares), kept in
// the two memory-table files of the sheet in the DB folder. The forms edit copies of these lists
// and save them whole; reading a hand-edited or damaged file keeps the sound rows and names what
// was left out, and never writes anything back.
#include <QList>
#include <QString>
#include <QStringList>

namespace tmk {
struct MemTable;
struct MemTableField;
}

namespace itemdesk {

// Units 1 "KJ", 2 "g", 3 "mg", 4 "ug"; 0 is "no unit yet" (empty name).
QString NutrientUnitName(int unit);
// Decimals of a content value: 0 for KJ, 1 for g and mg, 2 for ug and for no unit. The scale
// takes content x 10^decimals in 16 bits.
int ContentDecimals(int unit);
constexpr double MaxNrv = 327.67;   // NRV% x 100 must fit in 15 bits on the scale
// True when the content, in the unit, can be sent: 0 <= content x 10^decimals <= 65535.
bool ContentFits(double content, int unit);
bool NrvFits(double nrv);

QList<tmk::MemTableField> nutrientElementFields();   // Choice, id, name (14), Unit
QList<tmk::MemTableField> lfcodeNutritionFields();   // lfcode (20), ItemId, content, NRV, flag

// The files a sheet's nutrient elements and nutrition values are read from: those of this
// version's names (NutritionSetFileName, LfcodeNutritionFileName) when they are there; while one
// is not, the file an earlier version kept that table in, DB/NutritionSet_<sheet name>.db or
// DB/LfcodeNutrition_<sheet name>.db (the sheet's file name with the extension .db), when that
// one is there. The tables are always saved under this version's names, so the first save takes
// a table over; the earlier file is left where it is. Empty while the sheet has no file name.
// Finding them also notes the sheet they belong to (NutritionSheetNoteFile), and a sheet whose
// own tables are not there takes over the tables of a sheet of its file name that was moved
// away from where its note says (exactly one such): they are renamed to its names.
QString NutritionSetFileToRead(const QString &programDir, const QString &sheetFile);
QString LfcodeNutritionFileToRead(const QString &programDir, const QString &sheetFile);

// The tables of `fromSheet` copied to the names of `toSheet` (Save as to another place): true
// when there were none or both copies were written; else false with the file and the reason.
bool CopyNutritionTables(const QString &programDir, const QString &fromSheet, const QString &toSheet,
                         QString *error = nullptr);

struct NutrientElement {
    bool choice = false;   // ticked in the picker; saved with the list
    int id = 0;
    QString name;          // at most 14 characters
    int unit = 0;          // 0..4
};

class NutrientElementList {
public:
    static constexpr int DefaultCount = 12;
    static constexpr int MaxNameLength = 14;

    QList<NutrientElement> rows;

    // Reads the file; a missing file gives an empty list and no problem. Damage is named in
    // `problems` and the rows read before it are kept.
    void load(const QString &file, QStringList &problems);
    bool save(const QString &file, QString *error = nullptr) const;
    // Elements 1..12, no names, no units, not ticked.
    void addDefaults();
    // Ticks exactly the elements whose number is one of the comma-separated `ids`.
    void tick(const QString &ids);
    // The numbers of the ticked elements in list order, joined with ",".
    QString tickedIds() const;
    // The element numbered `id`; nullptr when there is none.
    const NutrientElement *find(int id) const;

    tmk::MemTable toTable() const;
    static QString cutName(const QString &name) { return name.left(MaxNameLength); }
};

struct NutritionRow {
    QString lfcode;        // at most 20 characters
    int itemId = 0;
    double content = 0;
    double nrv = 0;
    int flag = 0;          // working mark of the sheet loader; kept as read
};

class LfcodeNutritionTable {
public:
    static constexpr int MaxLfcodeLength = 20;

    QList<NutritionRow> rows;   // the rows of every PLU of the sheet

    // Reads the file. False (with the reason in `error`) when the file exists but cannot be read
    // or is not such a table; a damaged end is named in `problems` and the rows before it kept.
    // Every row read is kept as it is, also one a scale could not take (an empty LF code, values
    // out of range): a save writes it back, and a download refuses it. A missing file gives an
    // empty table.
    bool load(const QString &file, QStringList &problems, QString *error = nullptr);
    bool save(const QString &file, QString *error = nullptr) const;

    // Indexes of the PLU's rows (exact text match), ordered by element number.
    QList<int> rowsOf(const QString &lfcode) const;
    // The element numbers of the PLU's rows, in that order, joined with ",".
    QString idsOf(const QString &lfcode) const;
    // The picker's answer for a PLU: its rows of elements not in `ids` are deleted, and each
    // number of `ids` without a row gets one with content 0 and NRV 0.
    void applyPick(const QString &lfcode, const QString &ids);
    // 1 when the PLU has rows, else 2 (the results of a saved per-PLU form).
    int savedResult(const QString &lfcode) const { return rowsOf(lfcode).isEmpty() ? 2 : 1; }

    tmk::MemTable toTable() const;
};

} // namespace itemdesk
