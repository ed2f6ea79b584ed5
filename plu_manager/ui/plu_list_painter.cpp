/*
 * Lays the PLU sheet out on a printer, page by page. ListPainter turns margins in millimetres, and
 * column widths and row heights given at screen resolution, into printer pixels. It draws a page's
 * frame and one row at a time. PrintPluList splits the printed columns into bands of page width
 * and walks the whole row range anew for each band. It opens a new page with a repeated heading
 * whenever the next row would pass the bottom margin. The onPage callback is asked before every
 * page and may cancel the job, and a stop text from the row iterator ends printing with an error.
 */
#include "plu_list_painter.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cmath>

namespace itemdesk {

namespace {

class ListPainter {
public:
    ListPainter(QPrinter &printer, QPainter &p, const PluSheet &sheet, const PageSetup &setup, const PrintLook &look)
        : m_printer(printer), m_p(p), m_sheet(sheet), m_setup(setup), m_look(look)
    {
        m_dpiX = printer.logicalDpiX();
        m_dpiY = printer.logicalDpiY();
        const QRect paper = printer.paperRect(QPrinter::DevicePixel).toRect();
        m_pageW = paper.width();
        m_pageH = paper.height();
        // Margins become device pixels through mmX and mmY: a 10 mm margin at 300 dpi gives
        // lround(10 / 25.4 * 300) = 118.
        m_left = mmX(setup.leftMargin);
        m_top = mmY(setup.topMargin);
        m_usableW = m_pageW - m_left - mmX(setup.rightMargin);
        m_usableH = m_pageH - m_top - mmY(setup.bottomMargin);
        // Screen-to-printer factor: a 600 dpi printer and a screenDpi of 96 give 6.25, so an
        // 80-pixel column prints 500 pixels wide.
        m_scaleX = m_dpiX / look.screenDpi;
        m_scaleY = m_dpiY / look.screenDpi;
        m_font = look.font;
        // A font with no positive point size, such as one sized in pixels, prints at 9 pt.
        m_font.setPointSizeF(look.font.pointSizeF() > 0 ? look.font.pointSizeF() : 9);
    }
    double usableWidth() const { return m_usableW; }
    double scaleX() const { return m_scaleX; }
    // Row 0 is the heading and uses headingHeight; every other row, including the default
    // argument, uses the data row height.
    int rowHeight(int row = 1) const { return int(std::lround((row == 0 ? m_look.headingHeight : m_look.rowHeight) * m_scaleY)); }
    int top() const { return m_top; }
    int bottom() const { return m_top + m_usableH; }

    void frame(int page)
    {
        QFont head = m_font;
        head.setBold(true);
        head.setPointSizeF(m_font.pointSizeF() * 2);
        m_p.setFont(head);
        QFontMetrics hm(head, &m_printer);
        const int hw = hm.horizontalAdvance(m_setup.header);
        // The header is bold at twice the grid size, centred across the full paper width, at
        // headerMargin from the paper's top edge.
        m_p.drawText(QRect((m_pageW - hw) / 2, mmY(m_setup.headerMargin), hw + 2, hm.height()), Qt::AlignLeft | Qt::AlignTop,
                     m_setup.header);
        const int footY = m_pageH - mmY(m_setup.footerMargin);
        if (m_setup.printPageNumber) {
            m_p.setFont(m_font);
            QFontMetrics fm(m_font, &m_printer);
            const QString n = QString::number(page);
            // The number starts at the page's centre line rather than being centred on it.
            m_p.drawText(QRect(m_pageW / 2, footY, fm.horizontalAdvance(n) + 2, fm.height()), Qt::AlignLeft | Qt::AlignTop, n);
        }
        if (m_setup.printDate) {
            // In the font then current: the grid font after a page number, else the header font.
            QFontMetrics fm(m_p.font(), &m_printer);
            const QString d = QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
            const int w = fm.horizontalAdvance(d);
            // The date ends at the right edge of the usable width.
            m_p.drawText(QRect(m_left + int(m_usableW) - w, footY, w + 2, fm.height()), Qt::AlignLeft | Qt::AlignTop, d);
        }
    }

    // One heading (row 0) or data row at y; returns the y below it.
    int row(int y, int row, int first)
    {
        m_p.setFont(m_font);
        m_p.setBrush(Qt::NoBrush);
        QFontMetrics fm(m_font, &m_printer);
        const int h = rowHeight(row);
        int x = m_left;
        const int right = m_left + int(m_usableW);
        for (int c = first; c < PrintColumnCount; ++c) {
            if (!m_setup.print[size_t(c)])
                continue;
            QString text = row == 0 ? m_look.titles.value(c) : c == 0 ? QString::number(row) : m_sheet.cell(c, row);
            int w = int(std::lround(m_look.columnWidths[size_t(c)] * m_scaleX));
            // A column that would pass the right margin ends the row. The band's first column is
            // the exception: it is cut to the space left, so each band prints at least part of a
            // column.
            if (x + w > right) {
                if (c != first)
                    break;
                w = right - x;
            }
            if (w <= 0)
                continue;   // a column the grid hides has no width: nothing of it shows
            const QRect cell(x, y, w, h);
            if (row == 0 || c == 0) {
                // Headings and row numbers are cut to 80 characters. They are centred when they
                // fit; otherwise they are left-aligned and unclipped, so they can spill past the
                // cell.
                text = text.left(80);
                const bool fits = fm.horizontalAdvance(text) <= w;
                m_p.drawText(cell, (fits ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter, text);
            } else {
                // Data text is clipped to its cell, with a 1-pixel indent. Restoring the painter
                // drops the clip before the border is drawn.
                m_p.save();
                m_p.setClipRect(cell);
                m_p.drawText(cell.adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
                m_p.restore();
            }
            // Border only, since the brush was set to NoBrush above.
            m_p.drawRect(cell);
            x += w;
        }
        return y + h;
    }

private:
    int mmX(int mm) const { return int(std::lround(mm / 25.4 * m_dpiX)); }
    int mmY(int mm) const { return int(std::lround(mm / 25.4 * m_dpiY)); }

    QPrinter &m_printer;
    QPainter &m_p;
    const PluSheet &m_sheet;
    const PageSetup &m_setup;
    const PrintLook &m_look;
    double m_dpiX = 300, m_dpiY = 300;
    int m_pageW = 0, m_pageH = 0, m_left = 0, m_top = 0, m_usableH = 0;
    double m_usableW = 0;
    double m_scaleX = 1, m_scaleY = 1;
    QFont m_font;
};

} // namespace

bool PrintPluList(QPrinter &printer, const PluSheet &sheet, const PageSetup &setup, const PrintRange &range,
                  const PrintLook &look, const std::function<bool(int page)> &onPage, QString *error, int *pages)
{
    if (pages)
        *pages = 0;
    // With no column ticked the printer is never begun and *pages stays 0.
    if (std::none_of(setup.print.begin(), setup.print.end(), [](bool b) { return b; }))
        return true;   // nothing to print
    // Full-page mode puts the origin at the paper's corner, which the margin arithmetic in
    // ListPainter assumes.
    printer.setFullPage(true);
    QPainter p;
    if (!p.begin(&printer)) {
        if (error)
            *error = QStringLiteral("The printer cannot be opened.");
        return false;
    }
    ListPainter lp(printer, p, sheet, setup, look);
    // Widths in printer pixels, the same unit as usableWidth, so the columns can be split into
    // bands.
    std::array<double, PrintColumnCount> widths{};
    for (int c = 0; c < PrintColumnCount; ++c)
        widths[size_t(c)] = look.columnWidths[size_t(c)] * lp.scaleX();
    int page = 0;
    QString stop;
    bool aborted = false;
    for (int first : printBands(widths, setup.print, lp.usableWidth())) {
        // A fresh iterator per band, so every band prints the whole range from its start.
        PrintRowIterator rows(sheet, range);
        if (onPage && !onPage(page + 1)) {
            aborted = true;
            break;
        }
        // The first page comes with begin(); each later band starts a new page.
        if (page > 0)
            printer.newPage();
        ++page;
        lp.frame(page);
        int y = lp.row(lp.top(), 0, first);
        for (int r = rows.Next(&stop); r != -1; r = rows.Next(&stop)) {
            // A data row that would cross the bottom margin goes to a new page, which repeats the
            // band's heading.
            if (y + lp.rowHeight() > lp.bottom()) {
                if (onPage && !onPage(page + 1)) {
                    aborted = true;
                    break;
                }
                printer.newPage();
                ++page;
                lp.frame(page);
                y = lp.row(lp.top(), 0, first);
            }
            y = lp.row(y, r, first);
        }
        // A cancel, or a stop text from the iterator, ends all bands, not just this one.
        if (aborted || !stop.isEmpty())
            break;
    }
    if (aborted)
        printer.abort();
    p.end();
    if (pages)
        *pages = page;
    if (!stop.isEmpty()) {
        if (error)
            *error = stop;
        return false;
    }
    return true;
}

} // namespace itemdesk
