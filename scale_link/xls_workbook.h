#pragma once
// An Excel 97-2003 workbook (.xls): BIFF8 records in the "Workbook" stream of a compound file,
// which libgsf writes. Texts go to the shared-string table, numbers are stored as numbers with
// a format that shows the decimals the grid showed. A sheet holds 65,536 rows: longer tables
// continue on further sheets, each starting with the header row again.
#include <QByteArray>
#include <QList>
#include <QString>

namespace tmk5824 {

struct XlsCell {
    enum class Kind { Empty, Text, Number };
    Kind kind = Kind::Empty;
    QString text;       // a text cell's text
    double number = 0;  // a number cell's value
    int decimals = 0;   // decimals a number is shown with
    bool bold = false;  // a text cell in bold
};

using XlsRow = QList<XlsCell>;

// Rows a sheet holds, the header row included.
inline constexpr int kXlsRowsPerSheet = 65536;
// Columns a sheet holds.
inline constexpr int kXlsColumnsPerSheet = 256;

// The whole file: `header` on the first row of every sheet, then `rows`. Empty, with *error
// set, when the table has more columns than a sheet holds or the container cannot be made.
QByteArray xlsWorkbook(const XlsRow &header, const QList<XlsRow> &rows, QString *error);

} // namespace tmk5824
