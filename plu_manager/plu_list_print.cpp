/*
 * Keeps the page setup of the PLU list printout in one INI section and decides which of the
 * PrintColumnCount columns may be listed. It also walks the sheet rows that a print range selects
 * and splits the printed columns into bands that each fit the page width. load and save use the
 * same keys, so a saved setup reads back; load clamps every margin to 0..100.
 */
#include "plu_list_print.h"

#include "core/base/ini_file.h"
#include "core/base/rtl.h"

#include <algorithm>

namespace itemdesk {

namespace {

const QString kSection = QStringLiteral("PLU,Page Setup");

int clampMargin(int v) { return std::clamp(v, 0, 100); }

} // namespace

PageSetup::PageSetup()
{
    // By default columns 0 to 7 are printed; load() uses the same default for a column without a
    // key.
    for (int c = 0; c < PrintColumnCount; ++c)
        print[size_t(c)] = c <= 7;
}

PageSetup PageSetup::load(const tmk::IniFile &cfg, const QStringList &titles, const QString &defaultHeader)
{
    PageSetup s;
    s.leftMargin = clampMargin(cfg.readInteger(kSection, QStringLiteral("Left margin"), 15));
    s.topMargin = clampMargin(cfg.readInteger(kSection, QStringLiteral("Top margin"), 25));
    s.rightMargin = clampMargin(cfg.readInteger(kSection, QStringLiteral("Right margin"), 15));
    s.bottomMargin = clampMargin(cfg.readInteger(kSection, QStringLiteral("Bottom margin"), 25));
    s.headerMargin = clampMargin(cfg.readInteger(kSection, QStringLiteral("Header margin"), 10));
    s.footerMargin = clampMargin(cfg.readInteger(kSection, QStringLiteral("Footer margin"), 20));
    for (int c = 0; c < PrintColumnCount; ++c)
        s.print[size_t(c)] = cfg.readBool(kSection, titles.value(c) + QStringLiteral(",Print"), c <= 7);
    s.header = cfg.readString(kSection, QStringLiteral("Header"), defaultHeader);
    s.printPageNumber = cfg.readBool(kSection, QStringLiteral("Print page number"), true);
    s.printDate = cfg.readBool(kSection, QStringLiteral("Print date"), false);
    return s;
}

void PageSetup::save(tmk::IniFile &cfg, const QStringList &titles) const
{
    // Margins are written as held, without the clamp that load() applies.
    cfg.writeInteger(kSection, QStringLiteral("Left margin"), leftMargin);
    cfg.writeInteger(kSection, QStringLiteral("Top margin"), topMargin);
    cfg.writeInteger(kSection, QStringLiteral("Right margin"), rightMargin);
    cfg.writeInteger(kSection, QStringLiteral("Bottom margin"), bottomMargin);
    cfg.writeInteger(kSection, QStringLiteral("Header margin"), headerMargin);
    cfg.writeInteger(kSection, QStringLiteral("Footer margin"), footerMargin);
    for (int c = 0; c < PrintColumnCount; ++c)
        cfg.writeBool(kSection, titles.value(c) + QStringLiteral(",Print"), print[size_t(c)]);
    cfg.writeString(kSection, QStringLiteral("Header"), header);
    cfg.writeBool(kSection, QStringLiteral("Print page number"), printPageNumber);
    cfg.writeBool(kSection, QStringLiteral("Print date"), printDate);
}

QList<int> listedPrintColumns(const SheetRules &rules)
{
    const bool brazil = rules.languageCode == QLatin1String("BRAZIL");
    const bool kt = rules.scaleType == QLatin1String("KT");
    QList<int> out;
    for (int c = 0; c < PrintColumnCount; ++c) {
        // Under language BRAZIL, columns 10, 12, 13, 14 and 19 are never listed; with scale type
        // KT, columns 6 and 16 are also left out.
        if (brazil && (c == 10 || c == 12 || c == 13 || c == 14 || c == 19))
            continue;
        if (brazil && kt && (c == 6 || c == 16))
            continue;
        out << c;
    }
    return out;
}

// Returns the next row number to print, or -1 when the range is done; m_counter is the next row to
// look at.
int PrintRowIterator::Next(QString *error)
{
    const int count = m_sheet.pluCount();
    if (m_counter > count)
        return -1;
    switch (m_range.mode) {
    case PrintRange::Department:
        for (; m_counter <= count; ++m_counter) {
            const auto d = tmk::rtl::tryStrToInt(m_sheet.cell(ColDept, m_counter).trimmed());
            if (!d) {
                if (error)
                    *error = QStringLiteral("Row %1: the department \"%2\" is not a number.")
                                 .arg(m_counter).arg(m_sheet.cell(ColDept, m_counter));
                // Pushing the counter past the end makes every later call return -1 too, so
                // printing stops at the row whose department is not a number.
                m_counter = count + 1;
                return -1;
            }
            if (*d == m_range.department)
                return m_counter++;
        }
        return -1;
    case PrintRange::Partial:
        // Example: from 3, to 5 with 4 PLUs gives 3, then 4, then -1 because row 5 is past the
        // count.
        if (m_range.to < m_range.from || m_range.to < m_counter)
            return -1;
        if (m_counter < m_range.from)
            m_counter = m_range.from;
        if (m_counter > count)
            return -1;
        return m_counter++;
    default:
        // Any other mode gives every row from the counter up to the PLU count in turn.
        return m_counter++;
    }
}

// Greedy: each band starts at a printed column and takes printed columns while their summed width
// fits, and the column that overflows starts the next band. Example: widths 40, 30 and 50 with 80
// usable give bands starting at 0 and 2. A column wider than the page alone gets its own band, and
// the next band starts at the next printed column. No printed column gives an empty list.
QList<int> printBands(const std::array<double, PrintColumnCount> &widths, const std::array<bool, PrintColumnCount> &flags,
                      double usableWidth)
{
    QList<int> starts;
    int s = -1;
    for (int c = 0; c < PrintColumnCount; ++c)
        if (flags[size_t(c)]) {
            s = c;
            break;
        }
    while (s >= 0) {
        starts << s;
        double sum = 0;
        int next = -1;
        for (int c = s; c < PrintColumnCount; ++c) {
            if (!flags[size_t(c)])
                continue;
            sum += widths[size_t(c)];
            if (sum > usableWidth) {
                if (c != s) {
                    next = c;
                } else {
                    for (int k = s + 1; k < PrintColumnCount; ++k)
                        if (flags[size_t(k)]) {
                            next = k;
                            break;
                        }
                }
                break;
            }
        }
        // next stays -1 when the remaining columns fit, which ends the loop.
        s = next;
    }
    return starts;
}

} // namespace itemdesk
