#pragma once
// The sheet to and from spreadsheets and text: the export for Excel (TAB text named .xls, or a
// real .xlsx workbook), the import of a workbook (.xlsx, .xls) or TAB text under the import rule
// of [PLU,Import], the .Key table of the hotkeys, and the small tests and mappings the download
// uses. The source of an import is a table of cell texts (workbook_reader.h reads workbooks).
#include "sheet_value.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace tmk {
class IniFile;
struct PluImportSettings;
struct PluLineOptions;
}

namespace itemdesk {

// [PLU,Import]: one value per grid column 2..N (N = 24 with ice, else 23); 0 = not imported.
struct ImportRule {
    QList<int> map;      // index 0 = grid column 2
    int rangeStart = 1;  // first data row of the source (1-based, after the heading)
    int rangeEnd = 1;
    int to = 1;          // grid row of the first imported PLU

    static int lastColumn(bool showIce) { return showIce ? 24 : 23; }
    static ImportRule load(const tmk::IniFile &cfg, bool showIce);
    void save(tmk::IniFile &cfg, bool showIce) const;
    bool on(int gridColumn) const { return gridColumn >= 2 && gridColumn - 2 < map.size() && map.at(gridColumn - 2) > 0; }
};

// What the import and export depend on besides the sheet.
struct SpreadsheetOptions {
    bool showIce = false;
    QStringList titles;   // grid column titles 0..24 in the current language
    // The refusal of a name the code page cannot store (the language file's pattern with the
    // characters, the code page and the characters again); empty: the English one.
    QString unstorablePattern;
};

// The refusal of a name whose characters `lost` the code page cannot store, by the language
// file's `pattern` (empty or missing: the English one).
QString unstorableText(const QString &pattern, const QString &lost);

// The export: a heading line of the titles of columns 1..24 (1..23 without ice) and one line
// per PLU of rows 1..PLU count, fields as the import reads them back. False (with *error) when
// a row has no record.
bool ExportRows(const PluSheet &sheet, const SpreadsheetOptions &options, QList<QStringList> &rows, QString *error);
// As TAB text (UTF-16 with byte-order mark when `unicode`, else ANSI), or as an .xlsx workbook
// whose number cells hold numbers. Written through a temporary file.
bool WriteTabText(const QString &path, const QList<QStringList> &rows, bool unicode, QString *error);
bool WriteXlsxWorkbook(const QString &path, const QList<QStringList> &rows, QString *error);

// A source whose first cell (trimmed) is "Hotkey" (case ignored) or the title of column 1 has a
// heading row.
bool hasHeading(const QList<QStringList> &source, const QString &hotkeyTitle);
// Data rows of a workbook: the consecutive non-empty cells of column A from row 1, less the
// heading. Of a text: its lines, less the heading.
int workbookRowCount(const QList<QStringList> &source, bool heading);
int textRowCount(const QList<QStringList> &source, bool heading);

// Imports source data rows rangeStart..rangeEnd into grid rows to, to + 1, ... (at most row
// 20000), each from a zeroed record in the heading layout (column c = grid column c) or the
// headless one. The sheet must be emptied first; the PLU count becomes the highest row written.
// A unit price that is no number, or a strictly read field, stops the import: false, with the
// source row in *error; rows already written stay. `aborted` is asked before every row.
// Prices are read exactly: "4.35" with 2 decimals is 435; a price with more decimals than the
// sheet has is rounded as the price cell rounds it ("1.235" gives 124), and the source rows
// of such prices are told in one line in *notes.
bool ImportRows(PluSheet &sheet, const QList<QStringList> &source, bool heading, const ImportRule &rule,
                const SpreadsheetOptions &options, bool textSource, QString *error,
                const std::function<bool()> &aborted = {}, QStringList *notes = nullptr);

// Lines of a text file split at TAB (UTF-16 with byte-order mark, else ANSI). A file that is
// no regular text file, or larger than a TAB text of 20000 PLUs can be (40 MB), is not read.
bool ReadTabText(const QString &path, QList<QStringList> &rows, QString *error);

// The source of "Import from Excel": a workbook by its first bytes (.xlsx, .xls, whatever the
// extension), else TAB text (the export writes TAB text named .xls); *workbook tells which. A
// workbook that cannot be read, and a file named .xls or .xlsx that is neither a workbook nor
// TAB text (random bytes, control characters), are refused with why: never read as text.
bool ReadImportSource(const QString &path, QList<QStringList> &rows, bool *workbook, QString *error);

// "Data Import ...": the text file by the import map (core/plu_import.h) into the emptied
// sheet, line i (from 0) into row i + 1, at most 20000 lines (more are told in *problems); the
// PLU count is the number of rows filled. Every line is converted before the sheet is touched:
// `clear` (when set) is called then, just before the rows are written, to empty the sheet.
// `progress` (when set) is given the line count first (done 0), then each line converted; true
// from it stops the import there (Cancel): the lines converted so far are imported. False with
// *error when the file cannot be read, no line gives a field of the map (a comma file with the
// TAB separator) or a line stops the conversion: the sheet is not touched then.
bool ImportDataFile(PluSheet &sheet, const QString &path, const tmk::PluImportSettings &settings,
                    const tmk::PluLineOptions &options, QStringList *problems, QString *error,
                    const std::function<bool(int done, int total)> &progress = {},
                    const std::function<void()> &clear = {});

// The 224 lines of the .Key table: line h the LF code text of the (last) row with hotkey h,
// else "-1". False (with *error) when a hotkey cell of rows 1..PLU count is no number.
bool HotkeyKeyLines(const PluSheet &sheet, QStringList &lines, QString *error);
// True unless some row 1..PLU count has a hotkey above 0.
bool NoHotkeyAssigned(const PluSheet &sheet);
// The index (as text) of the weight-unit name equal to the text, case ignored; else the text.
QString UnitNameToIndex(const PluSheet &sheet, const QString &text);

} // namespace itemdesk
