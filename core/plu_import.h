#pragma once
// PLU text import: users' PLU lists in other layouts (fields at a separator, or fixed columns)
// turned into PLU text lines with the column map of the import settings; the check of such a
// file before a scheduled update; and the comparison that passes on only changed lines.
#include "core/config.h"
#include "core/plu_sheet.h"

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

namespace tmk {

class LanguageFile;

enum class ImportField { HotKey, PluName, LfCode, Code, BarCode, UnitPrice, Department, Tare, ShelfTime,
                         Tolerance, WeightUnit, Count };

struct PluImportSettings {
    struct Column {
        bool on = false;
        int position = 0;  // 1-based field number, or character position for fixed columns
        int width = 0;     // characters, fixed columns only
    };
    std::array<Column, size_t(ImportField::Count)> columns;
    // "," TAB ";" " " for CboxPluSep 0..3, the custom text for 5; empty for fixed columns (4).
    QString separator = QStringLiteral(",");
    bool fixedColumns = false;
    bool div100 = true;
    bool div1000 = true;
    bool fixWeightUnit = false;
    int fixedWeightUnit = 4;
    QStringList weightTexts;   // [WeightIDSet] 0..12: the user's text of each unit
    int priceMaxDigit = 8;     // [PLU] PriceMaxdigit, 1..9
    int lfcodeLen = 6;         // [PLU] LfcodeLen: the largest LF code is that many nines
    int decimals = 2;          // [Decimal] Position
    QString workFolder;        // where converted files are written
    // The refusal of a name with characters the code page cannot store, a pattern of the
    // language file with three %s: the characters, the code page, the characters again. Empty:
    // the English one.
    QString unstorablePattern;

    const Column &column(ImportField f) const { return columns[size_t(f)]; }
};

// The largest LF code of [PLU] LfcodeLen digits: that many nines (999999 for 6, 9999999 for 7),
// and never more than the PLU record carries (core/scale_packing LargestLfCode: FFFFFFh from 8
// on); a length outside 1..9 counts as its nearest bound. Codes AAAA00h..AAAAFFh are refused
// besides (they read back as custom key functions).
qint64 largestLfCode(int lfcodeLen);

// The settings of the program's settings object: the import map, the column widths
// (<map section> HotKey_Len .. WeightUnit_Len, read now), [WeightIDSet], [PLU] PriceMaxdigit and
// LfcodeLen.
PluImportSettings importSettingsFrom(const TConfig &config, int decimalPosition, const QString &workFolder);

// The weight unit of a source line: the fixed unit when set (kg when outside 0..12), else the
// unit whose [WeightIDSet] text equals the line's unit text (case ignored), else kg (4).
int WeightUnitOfLine(const QString &line, const PluImportSettings &settings);

// Empty when some non-empty line gives at least one field of the map (or there is no such
// line); else why the file gives none ("no line gives a field of the import map (fields split
// at TAB); ..."), as when a comma file is read with the TAB separator.
QString NoFieldProblem(const QStringList &source, const PluImportSettings &settings);

// Converts source lines (blank lines included) into PLU text lines. A line whose LF code or
// barcode type is not a whole number (separator mode) ends the conversion: that line goes to
// *errors and the result is empty, so no part of such a file is ever sent. So does a file of
// which no line gives a field of the map (NoFieldProblem; the error names its first line).
QList<AnsiString> convertPluText(const QStringList &source, const PluImportSettings &settings,
                                 QList<LineError> *errors = nullptr);
// One source line of convertPluText (without the whole file's NoFieldProblem test): its PLU
// text line, or nullopt with *why when its LF code or barcode type is not a whole number or its
// name holds characters the code page cannot store (they are named).
std::optional<AnsiString> convertPluLine(const QString &source, const PluImportSettings &settings, QString *why = nullptr);
// convertPluText, then the lines to <work folder>/<fileName> as UTF-16 with byte-order mark
// when there is at least one. False when a line stopped the conversion (nothing is written;
// *error "line N: why") or the file could not be written (*error).
bool ImportPluText(const QStringList &source, const QString &fileName, const PluImportSettings &settings,
                   QList<LineError> *errors = nullptr, QString *error = nullptr);

// Checks a file to import field by field (bounds in the table of the import check). A missing
// file passes. The first failing line ends the check: false, with the language file's message
// for it in *message, and in *valueField the field whose value is out of range or format (none
// when the field is not on the line or the file cannot be read). `pump` is called every 50 lines.
bool ValidateImportFile(const QString &path, const PluImportSettings &settings, const LanguageFile &texts,
                        QString *message, const std::function<void()> &pump = {},
                        std::optional<ImportField> *valueField = nullptr);

// Collects the lines of the new file that are beyond the old file's end or differ from the old
// line at the same place, and writes them to <work folder>/autowri.txm: as they are for a .TXP
// or .TXU, through the import otherwise. True when lines were collected; false when there were
// none or a file could not be read (a missing file counts as empty).
bool DiffPluFiles(const QString &newFile, const QString &oldFile, const PluImportSettings &settings,
                  QList<LineError> *errors = nullptr, QString *error = nullptr);

} // namespace tmk
