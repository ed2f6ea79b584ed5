#pragma once
// The sheet's editing commands on the plain sheet value: the clipboard rows, insert, remove,
// move, fill, clear, find, the generators of unique numbers and the sorts. The main window's
// command files call them with the selection and show what they report; each command that
// changes the sheet marks it modified (sorting included).
#include "core/mem_table_file.h"
#include "sheet_value.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace itemdesk {

// A rectangle of the sheet, rows 1..20000 and columns 1..24.
struct SheetSelection {
    int left = 1, top = 1, right = 1, bottom = 1;
    int rows() const { return bottom - top + 1; }
};

// Clipboard text of rows top..bottom: one line per row, 18 TAB-separated fields, CR LF
// between lines. Empty with *badRow set when a row's record cannot be made.
QString CopyRowsText(const PluSheet &sheet, int top, int bottom, int *badRow = nullptr);

enum class PasteResult { Pasted, NothingToPaste, TooMany };
// Pastes clipboard lines at `row`: inserts one row per line (a final line end gives one more,
// empty, line), writes the lines that have at least 15 fields into their rows (the others keep
// the default cells) and raises the PLU count to cover them all. LF line ends are taken as well
// as CR LF. *pasted gets the number of rows written from lines.
PasteResult PasteRowsText(PluSheet &sheet, int row, const QString &text, int *pasted = nullptr);

// Shifts rows first..PLU count down by `count` and gives the freed rows their default cells.
// False (nothing changes) when the sheet would pass 20000 PLUs. Nothing shifts when `first`
// lies beyond the PLU count.
bool InsertRows(PluSheet &sheet, int first, int count);
// Removes `count` rows from `first` (limited to the PLU count); rows move up.
bool RemoveRows(PluSheet &sheet, int first, int count);

// The PLU count after the grid moved a row from `from` to `to`.
void ApplyRowMovedCount(PluSheet &sheet, int from, int to);
// Move to: moves the row; a target beyond 224 gets hotkey 0, then rows 1..224 get hotkeys 1..224.
void MoveRowTo(PluSheet &sheet, int from, int to);

// Selections: the rows of PLU (columns 2..19), Field (rows 1..count) and All.
SheetSelection PluSelection(const SheetSelection &s);
SheetSelection FieldSelection(PluSheet &sheet, const SheetSelection &s);
SheetSelection AllSelection(PluSheet &sheet);

// Fill: columns 4..18 of the selection below its top row get the top row's values, weights
// converted between the rows' units. Nothing with a single row.
void FillSelection(PluSheet &sheet, const SheetSelection &s);

// Clear: the selected cells get their default cells (a unit change first converts the
// row's weights to the default unit). For column 23 `confirmNutrition` is asked first (false
// skips the column) and, when `nutrition` is given, its records of the cleared rows' LF codes
// are deleted and every in-use mark is reset. Returns true when the nutrition table changed.
bool ClearSelection(PluSheet &sheet, const SheetSelection &s, tmk::MemTable *nutrition,
                    const std::function<bool()> &confirmNutrition);

// Find: column 1..4; the row of an exact match, else of the first partial match (0 when
// none), and the texts of the partial matches (up to 80 characters each), the typed text first.
struct FindResult {
    int row = 0;
    QStringList items;
};
FindResult FindInSheet(const PluSheet &sheet, int col, const QString &text);

enum class GenerateKind { Hotkey, LfCode, Code };
// Numbers the rows of the selection (up to the PLU count) with values unique in the sheet.
void GenerateValues(PluSheet &sheet, GenerateKind kind, int top, int bottom);
// The next value from `v` that no PLU row holds in the column; 0 when none is free.
qint64 NextFreeValue(const PluSheet &sheet, GenerateKind kind, qint64 v);
// Message 1 of every PLU := its row number.
void GenerateMessageIds(PluSheet &sheet);

enum class SortKey { Name, LfCode, Code };
// Sorts rows 1..last named row. Names compare by the locale's rules without regard to case,
// empty names last; LF codes and codes as 64-bit numbers, 0 (or no number) last. The modified
// flag is left as it was.
void SortRows(PluSheet &sheet, SortKey key);

} // namespace itemdesk
