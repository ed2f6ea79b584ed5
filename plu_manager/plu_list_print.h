#pragma once
// The PLU list print without a printer: the page settings of [PLU,Page Setup], the print range
// (all PLUs, one department, a row range), the column bands of a list wider than the page and
// what the drawing takes of the window. The drawing on a printer (or a PDF file) is
// ui/plu_list_painter.h.
#include "sheet_value.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>

namespace tmk {
class IniFile;
}

namespace itemdesk {

constexpr int PrintColumnCount = 20;   // column 0 (row number) .. 19 (sale total)

struct PageSetup {
    int leftMargin = 15, topMargin = 25, rightMargin = 15, bottomMargin = 25;   // mm, 0..100
    int headerMargin = 10, footerMargin = 20;
    std::array<bool, PrintColumnCount> print{};   // columns 0..7 on by default
    QString header;
    bool printPageNumber = true;
    bool printDate = false;

    PageSetup();
    // `titles`: the titles of columns 0..19 (the keys are "<title>,Print"); `defaultHeader` the
    // language's "sPLUList".
    static PageSetup load(const tmk::IniFile &cfg, const QStringList &titles, const QString &defaultHeader);
    void save(tmk::IniFile &cfg, const QStringList &titles) const;
};

// The columns the page set-up lists: all 20, less 10, 12, 13, 14 and 19 in the BRAZIL edition,
// and also 6 and 16 with a KT scale.
QList<int> listedPrintColumns(const SheetRules &rules);

struct PrintRange {
    enum Mode { All = 0, Department = 1, Partial = 2 };
    int mode = All;
    int department = 0;   // 0..99
    int from = 1, to = 1; // 1..1024
};

// The rows of a range in order, for one band; Next() is -1 after the last. A department cell
// that is no number stops it with *error set.
class PrintRowIterator {
public:
    PrintRowIterator(const PluSheet &sheet, const PrintRange &range) : m_sheet(sheet), m_range(range) {}
    int Next(QString *error = nullptr);

private:
    const PluSheet &m_sheet;
    PrintRange m_range;
    int m_counter = 1;
};

// First columns of the bands: the first flagged column, then, band by band, the flagged column
// at which the scaled widths from the band's start pass `usableWidth` (or the next flagged one
// when a single column is wider than the page). Empty when no column is flagged.
QList<int> printBands(const std::array<double, PrintColumnCount> &widths, const std::array<bool, PrintColumnCount> &flags,
                      double usableWidth);

// What the drawing needs of the window: the grid's column widths and row height in screen
// pixels, the screen's pixels per inch, the grid font, and the titles of columns 0..19.
struct PrintLook {
    std::array<int, PrintColumnCount> columnWidths{};   // the grid's, 0 for a hidden column
    int rowHeight = 20;                                 // a data row's
    int headingHeight = 20;                             // the heading row's
    double screenDpi = 96;
    QFont font;
    QStringList titles;
};

} // namespace itemdesk
