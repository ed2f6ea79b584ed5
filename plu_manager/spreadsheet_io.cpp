/*
 * Moves PLU rows between the sheet and files. Export turns each grid row into a row of strings,
 * which is written as TAB text (UTF-16 or ANSI) or as an xlsx sheet. Import reads a workbook or
 * TAB text into rows of strings, then ImportRows writes the chosen source rows into grid rows,
 * following an ImportRule (column map, source range and first target row) kept in the ini section
 * "PLU,Import". ImportDataFile converts a PLU data file line by line and replaces the whole sheet
 * with it. Smaller helpers build the 224 hotkey lines and map unit names to their indexes.
 */
#include "spreadsheet_io.h"
#include "plu_manager/itemdesk_startup.h"

#include "core/base/user_text.h"
#include "core/base/files.h"
#include "core/base/ini_file.h"
#include "core/base/rtl.h"
#include "core/plu_import.h"
#include "core/plu_line.h"
#include "core/scale_packing.h"
#include "workbook_reader.h"
#include "core/xlsx_file.h"

#include <QDir>
#include <QFileInfo>

#include <charconv>

namespace itemdesk {

namespace {

// Both load and save use this section, so a rule that is saved comes back the same when loaded.
const QString kImportSection = QStringLiteral("PLU,Import");

// Columns are 1-based. Column 0 (not mapped) or a column past the row's end gives an empty string,
// so a short row reads as blank trailing fields. For example, with 3 fields, column 4 gives "".
QString cellAt(const QStringList &row, int col1)
{
    return col1 >= 1 && col1 <= row.size() ? row.at(col1 - 1) : QString();
}

// The text is trimmed before parsing, and anything that is not an integer gives def: " 12 " gives
// 12, "abc" gives def.
int intOr(const QString &s, int def) { return tmk::rtl::tryStrToInt(s.trimmed()).value_or(def); }
double numberOr0(const QString &s) { return tmk::rtl::strToFloatDef(s.trimmed(), 0); }

// The price read exactly as a scaled integer; with more decimals than the sheet has it is
// rounded as the price cell rounds a typed price (half away from zero), and *rounded is set.
// nullopt when it is no number or does not fit the record.
std::optional<qint32> importPrice(const QString &text, int decimals, bool *rounded)
{
    *rounded = false;
    // A blank price imports as 0, not as a failure.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0;
    // The range check comes before the narrowing to qint32, so an oversized price is refused
    // instead of wrapping.
    const auto v = tmk::rtl::tryParseScaled(t, decimals);
    if (!v || *v > std::numeric_limits<qint32>::max() || *v < std::numeric_limits<qint32>::min())
        return std::nullopt;
    // Parses again with six more decimals to tell whether digits were dropped. With 2 decimals,
    // "1.23" gives 123 and a fine value of 123000000, which is equal, so it was not rounded.
    // "1.235" gives 124 against 1235000 x 100, which differs, so it was rounded. If the finer
    // parse fails, the price also counts as rounded.
    const auto fine = tmk::rtl::tryParseScaled(t, decimals + 6);
    *rounded = !fine || *fine != *v * 1000000;
    return qint32(*v);
}

// A unit name becomes its index. Text that is not a known name passes through unchanged, so a
// typed number still works. Anything that yields no integer falls back to 4.
int weightUnitOf(const PluSheet &sheet, const QString &text)
{
    return intOr(UnitNameToIndex(sheet, text.trimmed()), 4);
}

} // namespace

// Reads lastColumn(showIce) - 1 map entries, each clamped to 0..26. Missing entries become 0, and
// the default maps only the first six. The range and target default to 1.
ImportRule ImportRule::load(const tmk::IniFile &cfg, bool showIce)
{
    ImportRule r;
    const int n = lastColumn(showIce) - 1;
    const QStringList parts = cfg.readString(kImportSection, QStringLiteral("Map"),
                                             QStringLiteral("1,2,3,4,5,6,0,0,0,0,0,0,0,0,0,0,0")).split(u',');
    for (int i = 0; i < n; ++i)
        r.map << std::clamp(i < parts.size() ? intOr(parts.at(i), 0) : 0, 0, 26);
    r.rangeStart = cfg.readInteger(kImportSection, QStringLiteral("RangeStart"), 1);
    r.rangeEnd = cfg.readInteger(kImportSection, QStringLiteral("RangeEnd"), 1);
    r.to = cfg.readInteger(kImportSection, QStringLiteral("To"), 1);
    return r;
}

// Writes the same number of entries that load reads. A shorter map is padded with 0.
void ImportRule::save(tmk::IniFile &cfg, bool showIce) const
{
    QStringList parts;
    for (int i = 0; i < lastColumn(showIce) - 1; ++i)
        parts << QString::number(i < map.size() ? map.at(i) : 0);
    cfg.writeString(kImportSection, QStringLiteral("Map"), parts.join(u','));
    cfg.writeInteger(kImportSection, QStringLiteral("RangeStart"), rangeStart);
    cfg.writeInteger(kImportSection, QStringLiteral("RangeEnd"), rangeEnd);
    cfg.writeInteger(kImportSection, QStringLiteral("To"), to);
}

// The first row is the titles of columns 1..last. Then each grid row 1..pluCount gives 23 fields
// (24 with ice), in the same order as the titles. The first row that cannot be read as a PLU stops
// the export with an error naming its row and column, and leaves rows partly filled.
bool ExportRows(const PluSheet &sheet, const SpreadsheetOptions &options, QList<QStringList> &rows, QString *error)
{
    const int last = options.showIce ? 24 : 23;
    rows.clear();
    QStringList head;
    for (int c = 1; c <= last; ++c)
        head << options.titles.value(c);
    rows << head;
    const int d = sheet.rules().priceDecimals;
    for (int row = 1; row <= sheet.pluCount(); ++row) {
        int badCol = 0;
        const auto p = sheet.GridRowToPlu(row, false, &badCol);
        if (!p) {
            if (error)
                *error = ItemdeskText("sRowColumnNoNumber", {row, badCol});
            return false;
        }
        // Tare and fixed weight are formatted in the PLU's own weight unit, then trimmed.
        auto weight = [&](double v) { return tmk::rtl::trim(sheetText(tmk::formatWeightValue(v, p->WeightUnit))); };
        QStringList r = {QString::number(p->HotKey), sheetText(p->Name), QString::number(p->LfCode), sheetText(p->Code),
                         QString::number(p->BarcodeType), formatScaledPrice(p->UnitPrice, d),
                         QString::number(p->WeightUnit), QString::number(p->PcsType), QString::number(p->DeptNo),
                         weight(p->Tare), QString::number(p->ShelfTime), QString::number(p->PackageType),
                         weight(p->FixedWeight), QString::number(p->Tolerance), QString::number(p->MessageNo),
                         QString::number(p->Message2No), QString::number(p->MultiLabel), QString::number(p->RebateNo),
                         QString::number(p->AccountTotal), sheetText(p->DateText), QString::number(p->ExtraValue),
                         QString::number(p->RecommendDays), QString::number(p->NutritionFlag)};
        // The ice percentage is always written with exactly 2 decimals.
        if (options.showIce)
            r << tmk::rtl::formatFixed(p->IcePercent, 0, 2);
        // A TAB or line break inside a text would add a field or a line.
        for (QString &cell : r)
            for (QChar &ch : cell)
                if (ch == u'\t' || ch == u'\r' || ch == u'\n')
                    ch = u' ';
        rows << r;
    }
    return true;
}

// Joins each row with TAB. Every line is checked before anything is written, and the file is then
// written atomically in UTF-16 or ANSI.
bool WriteTabText(const QString &path, const QList<QStringList> &rows, bool unicode, QString *error)
{
    QStringList lines;
    lines.reserve(rows.size());
    for (const QStringList &r : rows)
        lines << r.join(u'\t');
    // A NUL would make a file that no import reads back.
    if (QString why; !tmk::userLinesToWrite(lines, &why)) {
        if (error)
            *error = tmk::userTextFileRefusal(path, why);
        return false;
    }
    return tmk::files::writeAtomic(path, unicode ? tmk::files::encodeUtf16Lines(lines) : tmk::files::encodeAnsiLines(lines),
                                   error);
}

namespace {

// The number a cell text goes into a workbook as, or nullopt for a text: numbers go in as
// numbers, except texts a number would change ("0077", "1e3", " 5").
std::optional<double> workbookNumber(const QString &t)
{
    // A leading zero followed by a digit keeps the cell as text, so "0077" stays "0077". "0.5"
    // still passes, because its second character is the separator.
    if (t.isEmpty() || (t.size() > 1 && t.at(0) == u'0' && t.at(1).isDigit()))
        return std::nullopt;
    // The usual forms, read once: a sign, digits and at most one decimal separator.
    const char16_t sep = tmk::rtl::decimalSeparator().unicode();
    char buf[48];
    size_t n = 0;
    int digits = 0;
    // The fast path is used only when the text fits the buffer. Each input character adds at most
    // one byte, so n stays below 48.
    bool simple = t.size() < qsizetype(sizeof buf), seenSep = false;
    qsizetype i = 0;
    // A '+' is dropped and a '-' is kept for from_chars.
    if (simple && (t.at(0) == u'-' || t.at(0) == u'+')) {
        if (t.at(0) == u'-')
            buf[n++] = '-';
        i = 1;
    }
    for (; simple && i < t.size(); ++i) {
        const char16_t c = t.at(i).unicode();
        if (c >= u'0' && c <= u'9') {
            buf[n++] = char(c);
            ++digits;
        } else if (c == sep && !seenSep) {
            buf[n++] = '.';
            seenSep = true;
        } else {
            simple = false;
        }
    }
    // At least one digit is needed, so "-" or "," alone falls through. from_chars must also
    // consume every byte.
    if (simple && digits > 0) {
        double v = 0;
        const auto [end, ec] = std::from_chars(buf, buf + n, v);
        if (ec == std::errc() && end == buf + n)
            return v;
    }
    // Anything else as the sheet reads a number (a value out of range among them).
    if (t.contains(u'e', Qt::CaseInsensitive) || t.trimmed() != t)
        return std::nullopt;
    return tmk::rtl::tryStrToFloat(t);
}

} // namespace

// Row 0 (the titles) always goes in as text. Empty cells are not written. Row and column indexes
// are 0-based.
bool WriteXlsxWorkbook(const QString &path, const QList<QStringList> &rows, QString *error)
{
    return tmk::writeXlsxSheet(path, [&](tmk::XlsxSheetCells &cells, QString *) {
        for (int r = 0; r < rows.size(); ++r) {
            const QStringList &row = rows.at(r);
            for (int c = 0; c < row.size(); ++c) {
                const QString &t = row.at(c);
                if (t.isEmpty())
                    continue;
                if (const auto v = r > 0 ? workbookNumber(t) : std::nullopt)
                    cells.number(quint32(r), quint32(c), *v);
                else
                    cells.text(quint32(r), quint32(c), t);
            }
        }
        return true;
    }, error);
}

// The first cell counts as a heading if it is "Hotkey" in any case, or exactly the given hotkey
// title once trimmed.
bool hasHeading(const QList<QStringList> &source, const QString &hotkeyTitle)
{
    if (source.isEmpty() || source.first().isEmpty())
        return false;
    const QString first = source.first().first().trimmed();
    return first.compare(QLatin1String("Hotkey"), Qt::CaseInsensitive) == 0 || (!hotkeyTitle.isEmpty() && first == hotkeyTitle);
}

// Counts rows only up to the first one whose column 1 is blank, so rows after a gap are not
// counted. The heading row is then subtracted.
int workbookRowCount(const QList<QStringList> &source, bool heading)
{
    int n = 0;
    while (n < source.size() && !cellAt(source.at(n), 1).trimmed().isEmpty())
        ++n;
    return std::max(0, n - (heading ? 1 : 0));
}

// Unlike workbookRowCount, every line counts, including blank ones.
int textRowCount(const QList<QStringList> &source, bool heading)
{
    return std::max<int>(0, int(source.size()) - (heading ? 1 : 0));
}

// The pattern takes three %s: the lost characters, the current code page and the lost characters
// again. An empty pattern, or one that is still the bare key, uses the English text.
QString unstorableText(const QString &pattern, const QString &lost)
{
    const QString p = pattern.isEmpty() || pattern == QLatin1String("sCharNotInCodePage")
                          ? QStringLiteral("%s cannot be stored in the code page %s of this sheet: the file and the "
                                           "scale would get \"?\" instead. Type the name without %s.")
                          : pattern;
    return tmk::rtl::format(p, {lost, QString::fromLatin1(tmk::AnsiCodec::current().codePage()), lost});
}

// Rows already written stay in the sheet when a later row fails or the import is aborted.
bool ImportRows(PluSheet &sheet, const QList<QStringList> &source, bool heading, const ImportRule &rule,
                const SpreadsheetOptions &options, bool textSource, QString *error, const std::function<bool()> &aborted,
                QStringList *notes)
{
    const int d = sheet.rules().priceDecimals;
    QList<int> roundedRows;
    // Told however the import ends: the rows whose price was rounded.
    struct Tell {
        QList<int> &rows;
        QStringList *notes;
        int decimals;
        ~Tell()
        {
            if (!notes || rows.isEmpty())
                return;
            QStringList shown;
            for (int r : rows.mid(0, 20))
                shown << QString::number(r);
            QString text = QStringLiteral("%1 unit prices had more than %2 decimals and were rounded: source rows %3")
                               .arg(rows.size()).arg(decimals).arg(shown.join(QStringLiteral(", ")));
            if (rows.size() > 20)
                text += QStringLiteral(" and %1 more").arg(rows.size() - 20);
            *notes << text + u'.';
        }
    } tell{roundedRows, notes, d};
    const int defaultUnit = sheet.unitIndex(sheet.defaultCell(ColUnit));
    // A target follows its source row: with rangeStart 3, rangeEnd 5 and to 10, rows 3..5 go to
    // 10..12. The first target outside 1..SheetRowCount ends the loop.
    for (int k = std::max(rule.rangeStart, 1); k <= rule.rangeEnd; ++k) {
        const int target = rule.to + (k - rule.rangeStart);
        if (target < 1 || target > SheetRowCount)
            break;
        if (aborted && aborted())
            break;
        // With a heading, source row k is at index k, because index 0 holds the heading.
        const int index = heading ? k : k - 1;   // 0-based source row
        // Source rows past the end read as empty rows, so their fields are all blank.
        const QStringList row = index < source.size() ? source.at(index) : QStringList();
        const int fields = int(row.size());
        auto fail = [&](const QString &why) {
            if (error)
                *error = QStringLiteral("Source row %1: %2").arg(index + 1).arg(why);
            return false;
        };
        // The layout without a heading reaches field 19 (the hotkey), and the one with a heading
        // reaches field 18. Shorter text lines are refused.
        if (textSource && fields < (heading ? 18 : 19))
            return fail(QStringLiteral("%1 fields; the layout needs %2.").arg(fields).arg(heading ? 18 : 19));
        // Fields not imported keep the emptied sheet's default cells (-1 leaves a cell).
        tmk::TPlu p;
        p.Name = "-1";
        p.Code = "-1";
        p.LfCode = p.BarcodeType = p.UnitPrice = p.DeptNo = p.ShelfTime = p.PackageType = p.Tolerance = p.MessageNo = -1;
        p.Tare = p.FixedWeight = -1;
        p.Message2No = p.MultiLabel = 0xFF;
        p.AccountTotal = -1;
        // The weight unit starts as the index of the sheet's default unit cell, not as -1.
        p.WeightUnit = defaultUnit;
        const tmk::AnsiCodec &codec = tmk::AnsiCodec::current();
        // Takes max characters first, then the codec cuts the encoded text to max as well.
        auto text = [&](int col, int max) { return codec.cut(sheetAnsi(cellAt(row, col).left(max)), max); };
        // column of each field in this layout (0: not in it) and whether it obeys the map
        struct Field { int gridCol; int srcCol; bool always; };
        QList<Field> plan;
        // With a heading, source columns equal grid columns: 1..18, then 22 up to the last column.
        // Columns 19..21 are not read. Only grid column 1 ignores the map.
        if (heading) {
            for (int c = 1; c <= 18; ++c)
                plan.append({c, c, c == 1});
            for (int c = 22; c <= (options.showIce ? 24 : 23); ++c)
                plan.append({c, c, false});
        } else {
            // Without a heading, the source columns are fixed: 1..19 with 15 skipped. The first
            // eight fields follow the map and the rest are always read. Column 22 is read only
            // from text.
            plan = {{ColName, 1, false}, {ColLfCode, 2, false}, {ColCode, 3, false}, {ColBarcode, 4, false},
                    {ColPrice, 5, false}, {ColUnit, 6, false}, {ColDept, 7, false}, {ColTare, 8, false},
                    {ColShelfTime, 9, true}, {ColPackage, 10, true}, {ColFixedWeight, 11, true},
                    {ColTolerance, 12, true}, {ColMessage1, 13, true}, {ColMessage2, 14, true},
                    {ColMultiLabel, 16, true}, {ColRebate, 17, true}, {ColPcsType, 18, true}, {ColHotkey, 19, true}};
            if (textSource)
                plan.append({ColRecommendDays, 22, true});
        }
        // These fields are set to 0 rather than -1, so a row that does not read them gets 0 in
        // them.
        p.HotKey = 0;
        p.PcsType = 0;
        p.RebateNo = 0;
        p.ExtraValue = 0;
        p.RecommendDays = 0;
        p.NutritionFlag = 0;
        p.IcePercent = 0;
        for (const Field &f : plan) {
            // A field that obeys the map is read only when the rule has that grid column turned
            // on.
            if (!f.always && !rule.on(f.gridCol))
                continue;
            // A short text line keeps 0 in columns 22..24 instead of reading an empty cell.
            if (textSource && f.srcCol > fields && f.gridCol >= ColRecommendDays)
                continue;   // columns 22..24 only when the line has them
            const QString v = cellAt(row, f.srcCol);
            switch (f.gridCol) {
            case ColHotkey: p.HotKey = intOr(v, 0); break;
            case ColName: {
                // A name the sheet's code page cannot hold is refused by its characters, as
                // the cell refuses it: it would come back with "?" in their place.
                const QString lost = tmk::charactersNotIn(cellAt(row, f.srcCol).left(tmk::PluNameMax), codec);
                if (!lost.isEmpty())
                    return fail(unstorableText(options.unstorablePattern, lost));
                p.Name = text(f.srcCol, tmk::PluNameMax);
                break;
            }
            case ColLfCode:
                p.LfCode = intOr(v, 0);
                // An LF code the PLU record cannot carry as itself is refused as the cell refuses it.
                if (p.LfCode > 0 && !tmk::LfCodeFits(p.LfCode, sheet.rules().lfcodeLen))
                    return fail(ItemdeskText("sImportLfCodeNotHeld",
                                             {p.LfCode, sheet.rules().lfcodeLen, tmk::LargestLfCode(sheet.rules().lfcodeLen),
                                              tmk::kCustomKeyBase, tmk::kCustomKeyLast}));
                break;
            case ColCode: p.Code = text(f.srcCol, tmk::PluCodeMax); break;
            case ColBarcode: p.BarcodeType = intOr(v, 0); break;
            case ColPrice: {
                bool rounded = false;
                const auto price = importPrice(v, d, &rounded);
                // The first unreadable price ends the whole import, with the source row named.
                if (!price)
                    return fail(QStringLiteral("the unit price \"%1\" is not a number the record can hold.").arg(v));
                if (rounded)
                    roundedRows << index + 1;
                p.UnitPrice = *price;
                break;
            }
            case ColUnit: p.WeightUnit = weightUnitOf(sheet, v); break;
            case ColPcsType: p.PcsType = quint8(intOr(v, 0)); break;
            case ColDept: p.DeptNo = intOr(v, 0); break;
            case ColTare: p.Tare = numberOr0(v); break;
            // A blank or non-numeric shelf time becomes 15.
            case ColShelfTime: p.ShelfTime = intOr(v, 15); break;
            // The package type is clamped to 0..5, so 9 becomes 5.
            case ColPackage: p.PackageType = std::clamp(intOr(v, 0), 0, 5); break;
            case ColFixedWeight: p.FixedWeight = numberOr0(v); break;
            case ColTolerance: p.Tolerance = intOr(v, 0); break;
            case ColMessage1: p.MessageNo = intOr(v, 0); break;
            case ColMessage2: p.Message2No = quint8(intOr(v, 0)); break;
            case ColMultiLabel: p.MultiLabel = quint8(intOr(v, 0)); break;
            case ColRebate: p.RebateNo = quint8(intOr(v, 0)); break;
            case ColRecommendDays: p.RecommendDays = intOr(v, 0); break;
            case ColNutrition: p.NutritionFlag = intOr(v, 0); break;
            case ColIce: p.IcePercent = numberOr0(v); break;
            default: break;
            }
        }
        // The count grows to the highest target written and never shrinks.
        sheet.PluToGridRow(p, target);
        sheet.setPluCount(std::max(sheet.pluCount(), target));
    }
    return true;
}

namespace {

// 20000 lines of 24 fields (at most 1 KB), twice the bytes in UTF-16.
const tmk::files::ReadBound kTabTextBound{40ll * 1024 * 1024, QStringLiteral("a TAB text file"), true, 100000};
// Same bound as TAB text; only the label shown in messages differs.
const tmk::files::ReadBound kDataImportBound{40ll * 1024 * 1024, QStringLiteral("a PLU text file to import"), true, 100000};

// The first character of the lines that text holds no place for (other than TAB), as "0x1F".
QString controlCharacter(const QStringList &lines)
{
    // Returns the first control character other than TAB, for example character 7 as "0x07". An
    // empty result means there is none.
    for (const QString &l : lines)
        for (QChar c : l)
            if (c.unicode() < 0x20 && c != u'\t')
                return QStringLiteral("0x%1").arg(QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0'));
    return {};
}

} // namespace

// Splits each line on TAB with no trimming, so a blank line becomes one empty field.
bool ReadTabText(const QString &path, QList<QStringList> &rows, QString *error)
{
    QStringList lines;
    if (!tmk::readUserLines(path, lines, error, kTabTextBound))
        return false;
    rows.clear();
    rows.reserve(lines.size());
    for (const QString &l : lines)
        rows << l.split(u'\t');
    return true;
}

// The file's content decides between workbook and text. The .xls or .xlsx extension only changes
// how a failure is reported.
bool ReadImportSource(const QString &path, QList<QStringList> &rows, bool *workbook, QString *error)
{
    rows.clear();
    const QString ext = QFileInfo(path).suffix().toLower();
    const bool namedWorkbook = ext == QLatin1String("xls") || ext == QLatin1String("xlsx");
    if (workbook)
        *workbook = false;
    if (workbookKindOf(path) != WorkbookKind::None) {
        // A zip archive or a compound document is a workbook: one that cannot be read is
        // reported as such, never taken for text.
        WorkbookSheet book;
        if (!ReadWorkbook(path, book, error, {}, 5120 + 5119 + 1))
            return false;
        rows = book.rows;
        if (workbook)
            *workbook = true;
        return true;
    }
    QStringList lines;
    QString why;
    const QString shown = QDir::toNativeSeparators(path);
    const auto neither = [&](const QString &what) {
        if (error)
            *error = QStringLiteral("%1: the workbook cannot be read: it is neither an Excel workbook (.xlsx or Excel "
                                    "97-2003) nor TAB text (it holds %2).").arg(shown, what);
        return false;
    };
    if (!tmk::readUserLines(path, lines, &why, kTabTextBound)) {
        // A file named as a workbook that is not one and holds NUL bytes gets the "neither
        // workbook nor TAB text" message.
        if (namedWorkbook && why.contains(QLatin1String("NUL bytes")))
            return neither(QStringLiteral("NUL bytes"));
        if (error)
            *error = why.startsWith(shown) ? why : QStringLiteral("%1: %2").arg(shown, why);
        return false;
    }
    // A file named as a workbook that reads as text is still refused if it holds a control
    // character.
    if (namedWorkbook) {
        const QString bad = controlCharacter(lines);
        if (!bad.isEmpty())
            return neither(QStringLiteral("the control character %1").arg(bad));
    }
    rows.reserve(lines.size());
    for (const QString &l : lines)
        rows << l.split(u'\t');
    return true;
}

// Conversion ends before the sheet is touched: clear runs and rows are written only after every
// line has converted.
bool ImportDataFile(PluSheet &sheet, const QString &path, const tmk::PluImportSettings &settings,
                    const tmk::PluLineOptions &options, QStringList *problems, QString *error,
                    const std::function<bool(int done, int total)> &progress, const std::function<void()> &clear)
{
    const QString name = QFileInfo(path).fileName();
    QStringList lines;
    if (!tmk::readUserLines(path, lines, error, kDataImportBound))
        return false;
    // The full line count is kept so the cut to SheetRowCount can be reported.
    const qsizetype total = lines.size();
    if (lines.size() > SheetRowCount)
        lines = lines.mid(0, SheetRowCount);
    // A file whose lines the map cannot cut gives no row at all.
    if (const QString none = tmk::NoFieldProblem(lines, settings); !none.isEmpty()) {
        // The reported line is the first non-empty one, numbered from 1.
        qsizetype first = 0;
        while (first < lines.size() && lines[first].isEmpty())
            ++first;
        if (error)
            *error = ItemdeskText("sFileLineProblem", {name, int(first + 1), none});
        return false;
    }
    const int count = int(lines.size());
    QList<tmk::TPlu> plus;
    plus.reserve(count);
    if (!progress || !progress(0, count)) {
        for (int k = 0; k < count; ++k) {
            QString why;
            const std::optional<tmk::AnsiString> line = tmk::convertPluLine(lines.at(k), settings, &why);
            if (!line) {
                // The file is refused whole: the sheet stays as it was.
                if (error)
                    *error = ItemdeskText("sFileLineProblem", {name, k + 1, why});
                return false;
            }
            tmk::TPlu p;
            tmk::ParsePluLine(*line, options, p);
            plus.append(p);
            // When progress returns true, reading stops, and the PLUs converted so far still
            // replace the sheet.
            if (progress && progress(k + 1, count))
                break;
        }
    }
    if (problems && total > SheetRowCount)
        *problems << QStringLiteral("%1 has %2 lines; the first %3 are read.").arg(name).arg(total).arg(SheetRowCount);
    if (clear)
        clear();
    // Rows are written from 1, and the count becomes the number converted, so old rows beyond it
    // are no longer counted.
    for (int k = 0; k < plus.size(); ++k)
        sheet.PluToGridRow(plus[k], k + 1);
    sheet.setPluCount(int(plus.size()));
    return true;
}

// Gives 224 lines, one per hotkey, each "-1" unless a row has that hotkey, in which case it holds
// that row's LF code cell. For duplicate hotkeys the later row wins. Hotkeys outside 1..224 are
// ignored, and the first non-number fails with its row.
bool HotkeyKeyLines(const PluSheet &sheet, QStringList &lines, QString *error)
{
    lines = QStringList(224, QStringLiteral("-1"));
    for (int row = 1; row <= sheet.pluCount(); ++row) {
        const auto h = tmk::rtl::tryStrToInt(sheet.cell(ColHotkey, row).trimmed());
        if (!h) {
            if (error)
                *error = QStringLiteral("Row %1: the hotkey \"%2\" is not a number.").arg(row).arg(sheet.cell(ColHotkey, row));
            return false;
        }
        if (*h >= 1 && *h <= 224)
            lines[*h - 1] = sheet.cell(ColLfCode, row);
    }
    return true;
}

// Non-numeric hotkey cells count as 0, that is, as not assigned.
bool NoHotkeyAssigned(const PluSheet &sheet)
{
    for (int row = 1; row <= sheet.pluCount(); ++row)
        if (intOr(sheet.cell(ColHotkey, row), 0) > 0)
            return false;
    return true;
}

// The first name matching in any case gives its index as text. Text with no match is returned
// unchanged.
QString UnitNameToIndex(const PluSheet &sheet, const QString &text)
{
    const QStringList &names = sheet.unitNames();
    for (int i = 0; i < names.size(); ++i)
        if (names.at(i).compare(text, Qt::CaseInsensitive) == 0)
            return QString::number(i);
    return text;
}

} // namespace itemdesk
