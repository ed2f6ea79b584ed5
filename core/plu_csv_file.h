#pragma once
// Other makers' PLU files: comma-separated text, one PLU per line. TPluCsvFile holds the lines
// and parses one at a time into a TPLUInfo. Formats (fields numbered from 0):
//   0  LF code and code 0, name 1, price 2 (x 100), barcode type 3, unit flag 4, message 6
//   1  the scale-link program's format: LF code 0, code 1, price 3 (x 100), label 6, shelf
//      time 7, unit flag 10, barcode flag 11, name 13, message lines 17..21; 22 fields at least
//   2  LF code 0, name 1, price 2 (x 100), shelf time 3, code 4, unit flag 6
//   3  the line without its last character; LF code 0, code the last 6 characters of 1,
//      price 3 (x 100), shelf time 7, unit flag 10, name 13
//   4  a heading line, then LF code and code 0, price 1 (as it is), message 2, name 3
// Numbers are read strictly: a field that is not a number, or a missing field, refuses the
// line. Prices "x 100" are decimal texts with at most two decimals, read exactly.
#include "core/plu_sheet.h"
#include "core/rebate_file.h"

#include <QList>
#include <QString>

namespace tmk {

class IniFile;

struct ForeignPluOptions {
    int format = 1;
    // Scale-link program (format 1 only): wrap the message fields to the label's characters
    // per row ([LabelEditor] Label<n> of this settings file) and take rebates from the map.
    bool scaleLink = true;
    const IniFile *systemCfg = nullptr;
    const TRebatefile *rebates = nullptr;
    // [Default] "All PLU Barcode Type" is 99: department 27 for kg and 25 for pcs(g).
    bool allPluBarcodeType99 = false;
};

// One parsed line. Every line starts from a fresh record, so nothing of a previous line can
// stay in it; a weight unit that a line leaves open is kg (4).
struct TPLUInfo {
    TPlu Plu;                 // BarcodeFlag: the line's barcode flag
    QList<AnsiString> Messages;
    int LineNo = 0;
    int MessageLineWidth = 0; // characters per message row (scale-link program)

    // The record to download: the barcode type gets bit 7 when the barcode flag is set.
    TPlu ToPlu() const;
};

// Cuts a message text into rows of at most `width` bytes; a two-byte character of the code page
// is never split (on an empty row it is placed even when the width is below 2).
QList<AnsiString> AddWrappedMessage(const AnsiString &text, int width);

class TPluCsvFile {
public:
    explicit TPluCsvFile(const ForeignPluOptions &options = {}) : m_options(options) {}

    // Reads the file's lines (UTF-16 with byte-order mark or ANSI). False when it cannot be read.
    bool LoadFromFile(const QString &path, QString *error = nullptr);
    void setLines(const QList<AnsiString> &lines) { m_lines = lines; }
    int Count() const { return int(m_lines.size()); }

    // Parses line i (from 0). False (with *error) when the line does not parse.
    bool GetPlu(int i, TPLUInfo &info, QString *error = nullptr) const;

    // Every line's first 8 message lines (8 empty lines for a line that does not parse), so
    // that message n stays at lines 8(n-1)+1 .. 8n. Lines that do not parse go to *errors.
    bool SaveMessages(const QString &path, QList<LineError> *errors = nullptr, QString *error = nullptr) const;

    const ForeignPluOptions &options() const { return m_options; }

private:
    ForeignPluOptions m_options;
    QList<AnsiString> m_lines;
};

} // namespace tmk
