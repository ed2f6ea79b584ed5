/*
 * Editing commands on a PluSheet, each working on its grid rows and its PLU count. Copying turns
 * rows into TAB-separated lines with clipboardLine, and PasteRowsText reads them back with
 * parseClipboardLine after InsertRows has made room. MoveRowTo hands the count to
 * ApplyRowMovedCount. NextFreeValue and GenerateValues share genTable and cellNumber to search for
 * numbers no row holds. SortRows builds a row order with quickSortRows and gives it to
 * reorderRows, and unlike most of the other commands it leaves the modified flag alone.
 */
#include "sheet_commands.h"
#include "core/base/rtl.h"
#include "core/weight_units.h"

#include <QCollator>
#include <QLocale>
#include <QSet>
#include <algorithm>
#include <optional>
#include <vector>

namespace itemdesk {

using tmk::TPlu;
namespace rtl = tmk::rtl;

namespace {
QString tareText(double v, int unit) { return tmk::formatWeight(v, unit); }

// Writes the 18 fields in the order that parseClipboardLine reads them. The weight unit is written
// as upper-case hex, and the tare and fixed weight are formatted in that row's unit.
QString clipboardLine(const TPlu &p)
{
    const QChar tab = u'\t';
    QStringList f;
    f << sheetText(p.Name) << QString::number(p.LfCode) << sheetText(p.Code) << QString::number(p.BarcodeType)
      << QString::number(p.UnitPrice) << QString::number(p.WeightUnit, 16).toUpper() << QString::number(p.DeptNo)
      << tareText(p.Tare, p.WeightUnit) << QString::number(p.ShelfTime) << QString::number(p.PackageType)
      << tareText(p.FixedWeight, p.WeightUnit) << QString::number(p.Tolerance) << QString::number(p.MessageNo)
      << QString::number(p.Message2No) << QString::number(p.AccountTotal) << QString::number(p.MultiLabel)
      << QString::number(p.RebateNo) << QString::number(p.PcsType);
    for (QString &s : f)   // a TAB or line break inside a name would add a field or a line
        for (QChar &c : s)
            if (c == u'\t' || c == u'\r' || c == u'\n')
                c = u' ';
    return f.join(tab);
}

// A missing field or text that does not parse gives 0, so a line with 15 to 17 fields still parses
// and its trailing fields become 0.
int intField(const QStringList &f, int i)
{
    return i < f.size() ? rtl::tryStrToInt(f.at(i).trimmed()).value_or(0) : 0;
}

// rec is taken by value as the base record, so TPlu members that the line does not set keep rec's
// values. Fields 0..14 are read with at(), which is why at least 15 fields are required.
std::optional<TPlu> parseClipboardLine(const QString &line, TPlu rec)
{
    const QStringList f = line.split(u'\t');
    if (f.size() < 15)
        return std::nullopt;
    const tmk::AnsiCodec &codec = tmk::AnsiCodec::current();
    rec.Name = codec.cut(sheetAnsi(f.at(0).left(36).trimmed()), tmk::PluNameMax);
    rec.LfCode = intField(f, 1);
    // Leading zeros are dropped, so "00123" becomes "123" and "000" becomes empty.
    QString code = f.at(2).left(10).trimmed();
    while (code.startsWith(u'0'))
        code.remove(0, 1);
    rec.Code = codec.cut(sheetAnsi(code), tmk::PluCodeMax);
    rec.BarcodeType = intField(f, 3);
    rec.UnitPrice = intField(f, 4);
    rec.WeightUnit = rtl::tryHexToInt(f.at(5)).value_or(0);
    rec.DeptNo = intField(f, 6);
    rec.Tare = rtl::strToFloatDef(f.at(7).trimmed(), 0);
    rec.ShelfTime = intField(f, 8);
    rec.PackageType = intField(f, 9);
    rec.FixedWeight = rtl::strToFloatDef(f.at(10).trimmed(), 0);
    rec.Tolerance = intField(f, 11);
    rec.MessageNo = intField(f, 12);
    // The quint8 casts keep only the low byte, so 300 becomes 44.
    rec.Message2No = quint8(intField(f, 13));
    rec.AccountTotal = intField(f, 14);
    rec.MultiLabel = quint8(intField(f, 15));
    rec.RebateNo = quint8(intField(f, 16));
    rec.PcsType = quint8(intField(f, 17));
    return rec;
}
} // namespace

// Rows are clamped to 1..SheetRowCount. The first row whose record cannot be made aborts the whole
// copy. When top > bottom the result is empty and *badRow is left untouched.
QString CopyRowsText(const PluSheet &sheet, int top, int bottom, int *badRow)
{
    QStringList lines;
    for (int row = std::max(top, 1); row <= std::min(bottom, SheetRowCount); ++row) {
        const auto p = sheet.GridRowToPlu(row, false);
        if (!p) {
            if (badRow)
                *badRow = row;
            return {};
        }
        lines << clipboardLine(*p);
    }
    return lines.join(QStringLiteral("\r\n"));
}

PasteResult PasteRowsText(PluSheet &sheet, int row, const QString &text, int *pasted)
{
    if (pasted)
        *pasted = 0;
    if (text.isEmpty())
        return PasteResult::NothingToPaste;
    // One row per line: every line end ends a line (CR LF, or the bare LF of text from other
    // programs here), so a text ending in one gives an empty last line and a default row.
    QString t = text;
    // CR LF is folded to LF before splitting, so one split handles both kinds of line end; a lone
    // CR stays inside its line.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = t.split(u'\n');
    const int n = int(lines.size());
    // qint64 keeps row + n - 1 from overflowing. InsertRows runs only after the range check
    // passes, and when row lies beyond the PLU count it returns true without shifting anything.
    if (row < 1 || qint64(row) + n - 1 > SheetRowCount || !InsertRows(sheet, row, n))
        return PasteResult::TooMany;
    // A line of fewer than 15 fields leaves its row with the default cells of the insertion.
    TPlu rec;
    int written = 0;
    for (int i = 0; i < n; ++i) {
        if (auto r = parseClipboardLine(lines.at(i), rec)) {
            rec = *r;
            sheet.PluToGridRow(rec, row + i);
            ++written;
        }
    }
    // The count covers every inserted row, including unparsed ones. With a count of 5, pasting 3
    // lines at row 10 gives a count of 12.
    sheet.setPluCount(std::max(sheet.pluCount(), row + n - 1));
    sheet.setModified();
    if (pasted)
        *pasted = written;
    return PasteResult::Pasted;
}

// Returns true without doing anything when `first` lies past the count or count <= 0. Rows are
// copied from the bottom up so each one is read before it is overwritten. With 5 PLUs, inserting 2
// at row 3 copies rows 5, 4, 3 to 7, 6, 5 and then resets rows 3..4.
bool InsertRows(PluSheet &sheet, int first, int count)
{
    const int plus = sheet.pluCount();
    if (plus < first || count <= 0)
        return true;
    if (plus + count >= SheetRowCount + 1)
        return false;
    for (int row = plus; row >= first; --row)
        sheet.CopyRow(row, row + count);
    sheet.setPluCount(plus + count);
    sheet.ResetRows(first, first + count - 1);
    sheet.setModified();
    return true;
}

bool RemoveRows(PluSheet &sheet, int first, int count)
{
    const int plus = sheet.pluCount();
    if (plus < first || count <= 0 || first < 1)
        return true;
    // Example: with first 4 and 6 PLUs, a count of 5 becomes 3.
    count = std::min(count, plus - first + 1);
    // Going top-down, each row takes the row `count` below it, and the last `count` rows get their
    // default cells.
    for (int row = first; row <= plus; ++row) {
        if (row + count <= plus)
            sheet.CopyRow(row + count, row);
        else
            sheet.ResetRows(row, row);
    }
    sheet.setPluCount(plus - count);
    sheet.setModified();
    return true;
}

// Moving to a row past the count extends the count to that row, and bringing in a row from beyond
// the count adds one. With a count of 10: from 3 to 15 gives 15, and from 15 to 3 gives 11.
void ApplyRowMovedCount(PluSheet &sheet, int from, int to)
{
    int count = sheet.pluCount();
    if (from > count && to > count)
        return;
    if (to > count)
        count = to;
    if (from > count)
        ++count;
    sheet.setPluCount(count);
    sheet.setModified();
}

void MoveRowTo(PluSheet &sheet, int from, int to)
{
    if (from < 1 || to < 1 || from > SheetRowCount || to > SheetRowCount)
        return;
    sheet.MoveRow(from, to);
    ApplyRowMovedCount(sheet, from, to);
    // Only rows 1..224 carry hotkeys, so a row moved below them gets 0 instead of keeping a key
    // that would now be repeated.
    if (to > 224)
        sheet.setCell(ColHotkey, to, QStringLiteral("0"));
    // The key numbers follow the rows: rows 1..224 carry keys 1..224.
    for (int row = 1; row <= 224; ++row)
        sheet.setCell(ColHotkey, row, QString::number(row));
    sheet.setModified();
}

SheetSelection PluSelection(const SheetSelection &s)
{
    SheetSelection r = s;
    r.left = 2;
    r.right = 19;
    return r;
}

SheetSelection FieldSelection(PluSheet &sheet, const SheetSelection &s)
{
    // The count is refreshed before it bounds the rows. An empty sheet still yields row 1.
    sheet.UpdatePluCount();
    SheetSelection r = s;
    r.top = 1;
    r.bottom = std::max(sheet.pluCount(), 1);
    return r;
}

SheetSelection AllSelection(PluSheet &sheet)
{
    sheet.UpdatePluCount();
    // The fields are in left, top, right, bottom order.
    return {2, 1, 19, std::max(sheet.pluCount(), 1)};
}

void FillSelection(PluSheet &sheet, const SheetSelection &s)
{
    if (s.rows() <= 1)
        return;
    const int top = s.top;
    const QString topUnit = sheet.cell(ColUnit, top);
    for (int row = top + 1; row <= std::min(s.bottom, SheetRowCount); ++row) {
        // Only columns 4..18 are ever filled, whatever the selection's columns are.
        for (int col = std::max(s.left, 4); col <= std::min(s.right, 18); ++col) {
            if (col == ColUnit) {
                // The row's weights are converted from its own unit to the top row's unit before
                // the unit text changes, so they keep their meaning.
                sheet.ConvertRowWeights(sheet.cell(ColUnit, row), topUnit, row);
                sheet.setCell(col, row, topUnit);
            } else if (col == ColTare || col == ColFixedWeight) {
                // The top row's weight is converted into whatever unit text the row holds at this
                // moment.
                sheet.setCell(col, row, sheet.ConvertWeightText(topUnit, sheet.cell(ColUnit, row), sheet.cell(col, top)));
            } else if (col == ColPackage) {
                // A row whose unit text is longer than 5 characters gets the first package text
                // instead of a copy of the top row's value.
                sheet.setCell(col, row, sheet.cell(ColUnit, row).size() > 5 ? sheet.packageTexts().at(0) : sheet.cell(col, top));
            } else {
                sheet.setCell(col, row, sheet.cell(col, top));
            }
        }
    }
    sheet.setModified();
}

bool ClearSelection(PluSheet &sheet, const SheetSelection &s, tmk::MemTable *nutrition,
                    const std::function<bool()> &confirmNutrition)
{
    // The result reports whether a non-empty table was given, not whether any record was removed.
    const bool present = nutrition && !nutrition->rows.isEmpty();
    const int lfField = present ? nutrition->fieldIndex(QStringLiteral("lfcode")) : -1;
    const int flagField = present ? nutrition->fieldIndex(QStringLiteral("flag")) : -1;
    // Every in-use flag is reset whenever a table is present, even when the nutrition column is
    // not in the selection.
    if (present && flagField >= 0)
        for (QVariantList &r : nutrition->rows)
            if (flagField < r.size())
                r[flagField] = 0;
    for (int col = std::max(s.left, 1); col <= std::min(s.right, SheetColumnCount - 1); ++col) {
        // The confirmation is asked once per clear, and only when the nutrition column lies in the
        // clamped column range.
        if (col == ColNutrition && confirmNutrition && !confirmNutrition())
            continue;
        for (int row = std::max(s.top, 1); row <= std::min(s.bottom, SheetRowCount); ++row) {
            // The weights are converted before the unit cell is reset, while the old unit is still
            // readable.
            if (col == ColUnit)
                sheet.ConvertRowWeights(sheet.cell(ColUnit, row), sheet.defaultCell(ColUnit), row);
            if (col == ColNutrition && present && lfField >= 0) {
                const QByteArray lf = sheetAnsi(sheet.cell(ColLfCode, row));
                nutrition->rows.removeIf([&](const QVariantList &r) { return lfField < r.size() && r.at(lfField).toByteArray() == lf; });
            }
            sheet.setCell(col, row, sheet.defaultCell(col));
        }
    }
    sheet.setModified();
    return present;
}

// Compares case-insensitively against rows 1..count. The first exact match sets the row even after
// partial matches have set it, and exact matches are not added to items. Searching "AB" over
// "XABY" (row 1) and "ab" (row 2) gives row 2 and items ["AB", "XABY"].
FindResult FindInSheet(const PluSheet &sheet, int col, const QString &text)
{
    FindResult r;
    r.items << text;
    const QString needle = text.toUpper();
    bool exact = false;
    for (int row = 1; row <= sheet.pluCount(); ++row) {
        const QString &cell = sheet.cell(col, row);
        const QString up = cell.toUpper();
        if (!up.contains(needle))
            continue;
        if (up == needle) {
            if (!exact)
                r.row = row;
            exact = true;
        } else {
            if (r.row == 0)
                r.row = row;
            r.items << cell.left(80);
        }
    }
    return r;
}

namespace {
// Holds the column to number, the largest value before the search wraps to 1, and how many values
// to try.
struct GenTable {
    int col;
    qint64 wrap;
    int attempts;
};
GenTable genTable(GenerateKind k)
{
    switch (k) {
    case GenerateKind::Hotkey: return {ColHotkey, 224, 224};
    case GenerateKind::LfCode: return {ColLfCode, 999999, 20000};
    default: return {ColCode, 9999999999LL, 20000};
    }
}
qint64 cellNumber(const PluSheet &sheet, int col, int row)
{
    return rtl::tryStrToInt64(sheet.cell(col, row).trimmed()).value_or(0);
}
} // namespace

qint64 NextFreeValue(const PluSheet &sheet, GenerateKind kind, qint64 v)
{
    const GenTable t = genTable(kind);
    QSet<qint64> used;
    used.reserve(sheet.pluCount());
    for (int row = 1; row <= sheet.pluCount(); ++row)
        used.insert(cellNumber(sheet, t.col, row));
    for (int i = 0; i < t.attempts; ++i) {
        if (!used.contains(v))
            return v;
        // The value wraps to 1 past the limit: for hotkeys 224 becomes 1, and 5 becomes 6.
        v = (v % t.wrap) + 1;
    }
    // Returns 0 when every value tried is already held.
    return 0;
}

void GenerateValues(PluSheet &sheet, GenerateKind kind, int top, int bottom)
{
    sheet.UpdatePluCount();
    if (top < 1 || top > sheet.pluCount())
        return;
    const GenTable t = genTable(kind);
    const int last = std::min(bottom, sheet.pluCount());
    // The search starts from the top row's own number.
    qint64 v = cellNumber(sheet, t.col, top);
    // The selection is reset before the used set is built, so its old numbers can be handed out
    // again.
    for (int row = top; row <= last; ++row)
        sheet.setCell(t.col, row, sheet.defaultCell(t.col));
    QSet<qint64> used;
    for (int row = 1; row <= sheet.pluCount(); ++row)
        used.insert(cellNumber(sheet, t.col, row));
    for (int row = top; row <= last; ++row) {
        qint64 found = 0;
        for (int i = 0; i < t.attempts; ++i) {
            if (!used.contains(v)) {
                found = v;
                break;
            }
            v = (v % t.wrap) + 1;
        }
        // v stays at the value just given, which is then marked used, so the next row's search
        // moves past it. A 0 stops numbering and leaves the remaining rows at their defaults.
        v = found;
        sheet.setCell(t.col, row, QString::number(v));
        if (v == 0)
            break;
        used.insert(v);
    }
    sheet.setModified();
}

void GenerateMessageIds(PluSheet &sheet)
{
    sheet.UpdatePluCount();
    for (int row = 1; row <= sheet.pluCount(); ++row)
        sheet.setCell(ColMessage1, row, QString::number(row));
    sheet.setModified();
}

namespace {
// The classic partition around the middle row, on the order of the rows: order[i] is the row
// now at place i, and the pivot is held by its row so exchanges do not move it.
template <typename Compare>
void quickSortRows(std::vector<int> &order, int L, int R, const Compare &compare)
{
    int i;
    do {
        i = L;
        int j = R;
        // p is a row number, and compare takes row numbers and returns a negative, zero or
        // positive value.
        const int p = order[size_t((L + R) / 2)];
        do {
            while (compare(order[size_t(i)], p) < 0)
                ++i;
            while (compare(order[size_t(j)], p) > 0)
                --j;
            if (i <= j) {
                std::swap(order[size_t(i)], order[size_t(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        // Only the left part is recursed into; the loop goes on with the right part.
        if (L < j)
            quickSortRows(order, L, j, compare);
        L = i;
    } while (i < R);
}
} // namespace

void SortRows(PluSheet &sheet, SortKey key)
{
    int n = SheetRowCount;
    // n is the last row with a name, or 1 when no row has one. Rows after n are not moved.
    while (n > 1 && sheet.cell(ColName, n).isEmpty())
        --n;
    // Slot 0 is unused, so an index into order equals a row number.
    std::vector<int> order(size_t(n) + 1);
    for (int i = 0; i <= n; ++i)
        order[size_t(i)] = i;
    if (n > 1) {
        if (key == SortKey::Name) {
            // Names compare by the locale's rules without regard to case: each name's key is
            // made once, then the keys are compared. The C locale has no such rules (its
            // collation is by character codes and keeps case): there the names are folded.
            const bool cLocale = QLocale().language() == QLocale::C;
            QCollator collator;
            collator.setCaseSensitivity(Qt::CaseInsensitive);
            std::vector<std::optional<QCollatorSortKey>> names(size_t(n) + 1);
            for (int row = 1; row <= n; ++row)
                if (const QString &name = sheet.cell(ColName, row); !name.isEmpty())
                    names[size_t(row)].emplace(collator.sortKey(cLocale ? name.toCaseFolded() : name));
            quickSortRows(order, 1, n, [&](int a, int b) {
                const auto &x = names[size_t(a)], &y = names[size_t(b)];
                // Empty names sort last: x empty and y named gives 1, and both empty gives 0.
                if (!x || !y)
                    return int(!x) - int(!y);
                return x->compare(*y);
            });
        } else {
            const int col = key == SortKey::LfCode ? ColLfCode : ColCode;
            std::vector<qint64> numbers(size_t(n) + 1);
            for (int row = 1; row <= n; ++row)
                numbers[size_t(row)] = cellNumber(sheet, col, row);
            quickSortRows(order, 1, n, [&](int a, int b) {
                const qint64 x = numbers[size_t(a)], y = numbers[size_t(b)];
                // cellNumber gives 0 for an empty cell or a non-number, and such rows sort last,
                // as empty names do.
                if (x == 0 || y == 0)
                    return int(x == 0) - int(y == 0);
                return x < y ? -1 : (x > y ? 1 : 0);
            });
        }
        sheet.reorderRows(order);
    }
    // The modified flag stays as it was: sorting alone does not count as a change.
}

} // namespace itemdesk
