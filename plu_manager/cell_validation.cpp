/*
 * Checks and normalises one PLU sheet cell according to its column: integer ranges, the price and
 * weight rules, the name's code page, LF code range and duplicates, and the rewrites into
 * canonical text. ValidateCell and CheckCell wrap the cell in a Cell that either writes changes to
 * the sheet or keeps them local, and checkCell then picks the rule by column. Most rules first
 * fill an empty cell with the column default (or "0" for the price), then parse, bound and
 * length-check it. Messages come from the language file through langStr, langNumber and langRange.
 * TypedKeyAllowed filters single keystrokes while a cell is being edited.
 */
#include "cell_validation.h"

#include "core/base/user_text.h"
#include "core/base/ansi_codec.h"
#include "core/base/rtl.h"
#include "core/language.h"
#include "core/scale_packing.h"
#include "core/weight_units.h"

#include <cmath>

namespace itemdesk {

namespace rtl = tmk::rtl;

namespace {

constexpr qint64 kWirePriceMax = 99999999; // 8 BCD digits in the scale's record

QString langStr(const ValidationContext &c, const QString &id)
{
    // Without a language file, or without an entry, the identifier itself comes back, so a caller
    // can compare the result with the identifier to detect a missing text, as the name rule does.
    return c.language ? c.language->LangStr(id) : id;
}

// A pattern from the language file with one number: as an integer or real when the pattern
// takes one, else as text; the pattern itself when neither fits.
QString langNumber(const ValidationContext &c, const QString &id, double value, const QString &text)
{
    const QString pattern = langStr(c, id);
    bool ok = false;
    // The real form is tried first, then the integer form only for whole values, then the text.
    // For example, 99.9 with an integer pattern fails twice and is shown as "99.9", while 255 with
    // an integer pattern succeeds on the second try.
    QString out = rtl::format(pattern, {value}, &ok);
    if (ok)
        return out;
    if (value == std::floor(value)) {
        out = rtl::format(pattern, {qint64(value)}, &ok);
        if (ok)
            return out;
    }
    out = rtl::format(pattern, {text}, &ok);
    return ok ? out : pattern;
}

QString langRange(const ValidationContext &c, const QString &id, int lo, int hi)
{
    const QString pattern = langStr(c, id);
    return rtl::format(pattern, {lo, hi});   // the pattern itself when it takes no numbers
}

// A default CellCheck is a pass; fail() with no text is the silent failure used for texts that are
// only too long.
CellCheck fail(const QString &message = QString()) { return {false, message}; }

// The characters of a text that the process code page cannot store (each once, in order).
QString unstorableCharacters(const QString &text)
{
    return tmk::charactersNotIn(text, tmk::AnsiCodec::current());
}

// True when the text is already as the fixed format with `decimals` writes it (no blanks, no
// sign, no needless leading zero, exactly that many decimals), so rewriting it would give the
// same text.
bool isCanonicalFixed(const QString &t, int decimals)
{
    const int n = int(t.size());
    // With two decimals, "12.50" has n=5 and intDigits=2, so index 2 must be the separator.
    // "012.50" fails on the leading zero, "0.50" passes, and with no decimals "0" passes while
    // "007" fails.
    const int intDigits = decimals > 0 ? n - decimals - 1 : n;
    if (intDigits < 1 || (intDigits > 1 && t.at(0) == u'0'))
        return false;
    for (int i = 0; i < n; ++i) {
        const QChar c = t.at(i);
        if (i == intDigits) {
            if (c != tmk::rtl::decimalSeparator())
                return false;
        } else if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

// The cell under check: its text as the rules make it, written back to the sheet only when
// the check may rewrite cells. The text is read in place until a rule changes it, so a check
// that changes nothing copies no text (checks of many rows run on several threads at once).
struct Cell {
    const PluSheet &s;
    PluSheet *write;
    int col, row;
    // Points at the sheet's own string until set() runs, then at `changed`, so the text read after
    // a change never depends on the sheet's storage.
    const QString *current;
    QString changed;
    Cell(const PluSheet &sheet, PluSheet *w, int c, int r) : s(sheet), write(w), col(c), row(r), current(&sheet.cell(c, r)) {}
    const QString &text() const { return *current; }
    // Updates the local copy before writing, so text() is the new value whether or not the sheet
    // is written.
    void set(const QString &t)
    {
        changed = t;
        current = &changed;
        if (write)
            write->setCell(col, row, t);
    }
    void defaultWhenEmpty()
    {
        if (current->isEmpty())
            set(s.defaultCell(col));
    }
    // A rewrite into the canonical form that no later step reads: made only when it is kept.
    bool keepsRewrites() const { return write != nullptr; }
};

// Range is tested before length, so a long, out-of-range text reports the range message. The
// message lambda runs only on failure, and the length failure is silent.
template <typename Message>
CellCheck integerRule(Cell &cell, qint64 lo, qint64 hi, Message message)
{
    const PluSheet &s = cell.s;
    const int col = cell.col;
    cell.defaultWhenEmpty();
    const QString &text = cell.text();
    const auto v = rtl::tryStrToInt64(text);
    if (!v || *v < lo || *v > hi)
        return fail(message());
    if (text.size() > s.maxLength(col))
        return fail();
    return {};
}

int wireFactor(int unit)
{
    static const int k[13] = {1, 1, 1, 1, 1000, 10, 1000, 1, 1, 1, 1000, 10, 1000};
    // Indices outside the 13-entry table use 1000.
    return unit >= 0 && unit < 13 ? k[unit] : 1000;
}

CellCheck priceRule(Cell &cell, const ValidationContext &c)
{
    const PluSheet &s = cell.s;
    const int d = s.rules().priceDecimals;
    // Without decimals, the length limit is fixed at 9 and not taken from the column.
    const int maxLen = d == 0 ? 9 : s.maxLength(cell.col);
    if (cell.text().isEmpty())
        cell.set(QStringLiteral("0"));
    const QString &text = cell.text();
    if (text.size() > maxLen)
        return fail();
    qint64 bound = 0;
    // A priceMaxDigits of 6 gives 999999, and 0 or less gives eight nines; 10 would give ten
    // nines, which the cap below cuts to 99999999.
    for (int i = 0; i < (s.rules().priceMaxDigits > 0 ? s.rules().priceMaxDigits : 8); ++i)
        bound = bound * 10 + 9;
    // The record holds 8 BCD digits: a longer price would be cut on the scale.
    bound = std::min(bound, kWirePriceMax);
    std::optional<qint64> scaled;
    if (d == 0) {
        scaled = rtl::tryStrToInt64(text);
    } else {
        // The price is read as a whole number of its smallest step, so the comparison with the
        // bound of nines and the later formatting stay exact decimal.
        scaled = readSheetScaled(text, d);
    }
    if (!scaled)
        return fail(langStr(c, QStringLiteral("sNotValidUnitPrice")));
    if (*scaled < 0 || *scaled > bound) {
        // The bound is turned into price units only for the message: 999999 with two decimals is
        // shown as 9999.99.
        double b = double(bound);
        for (int i = 0; i < d; ++i)
            b /= 10;
        return fail(langNumber(c, QStringLiteral("sUnitPriceLimit"), b, formatScaledPrice(bound, d)));
    }
    // Only a writing check rewrites, and only when the text is not already canonical; a text such
    // as "5" or "05.0" is replaced by formatScaledPrice's text.
    if (cell.keepsRewrites() && !isCanonicalFixed(text, d))
        cell.set(formatScaledPrice(*scaled, d));
    return {};
}

CellCheck weightRule(Cell &cell, const ValidationContext &c)
{
    const PluSheet &s = cell.s;
    const int col = cell.col;
    cell.defaultWhenEmpty();
    const SheetRules &r = s.rules();
    const int unit = s.unitIndex(s.cell(ColUnit, cell.row));
    // The configured tare limit is given in the sheet's base unit and scaled into the row's unit;
    // the tiny addition keeps the limit itself from failing after rounding.
    double limit = (r.tareLimit + 0.00000001) * sheetUnitFactor(unit);
    // For the KT scale type with the South Africa language code, the configured limit is replaced
    // by 100000 in the unit, and the capacity cap below still applies.
    if (r.scaleType == QLatin1String("KT") && r.languageCode == QLatin1String("SOUTH AFRICA"))
        limit = 100000 * sheetUnitFactor(unit);
    // The ice flag counts only for the tare column. With a unit whose wire factor is 1000, the cap
    // is about 99.999, or about 16.383 for a tare when ice is shown.
    limit = std::min(limit, WeightFieldCapacity(unit, col == ColTare && r.showIce));
    const auto v = readSheetFloat(cell.text());
    if (!v || *v < 0 || *v > limit)
        return fail(langNumber(c, QStringLiteral("sWeightLimit"), limit, rtl::formatFixed(limit, 0, 3)));
    // The number of canonical decimals depends on the row's unit, so the same text can be
    // rewritten in one unit and kept in another.
    if (cell.keepsRewrites() && !isCanonicalFixed(cell.text(), tmk::weightUnit(unit).decimals))
        cell.set(tmk::formatWeight(*v, unit).trimmed());
    return {};
}

} // namespace

// Wire factor 10 without ice gives 9999.9 plus the margin.
double WeightFieldCapacity(int unit, bool tareWithIce)
{
    // A tiny margin so that the largest value itself, read back from its text, still passes.
    return (tareWithIce ? 16383.0 : 99999.0) / wireFactor(unit) + 1e-9;
}

QHash<QString, QList<int>> LfCodeIndex(const PluSheet &sheet)
{
    QHash<QString, QList<int>> index;
    index.reserve(sheet.pluCount() + 16);
    // All sheet rows are scanned, not only rows up to the PLU count, and each list holds its rows
    // in ascending order. "0" is left out because the LF code rule never treats "0" as a
    // duplicate.
    for (int row = 1; row <= SheetRowCount; ++row) {
        const QString &t = sheet.cell(ColLfCode, row);
        if (!t.isEmpty() && t != QLatin1String("0"))
            index[t].append(row);
    }
    return index;
}

namespace {
CellCheck checkCell(Cell &cell, const ValidationContext &c)
{
    const PluSheet &s = cell.s;
    const int col = cell.col, row = cell.row;
    // A position outside the sheet passes without a message.
    if (!PluSheet::validPos(col, row))
        return {};
    const SheetRules &r = s.rules();
    switch (col) {
    case ColHotkey: {
        CellCheck k = integerRule(cell, 0, 224, [&] { return langStr(c, QStringLiteral("sHotkeyLimit")); });
        // The hotkey-function test runs only after the range passed, only with custom hotkeys on
        // and only when a callback was given.
        if (k.ok && r.customHotkeys && c.hotkeyHasFunction && c.hotkeyHasFunction(cell.text().toInt()))
            return fail(langStr(c, QStringLiteral("sHotKeyUseHotKeyFun")));
        return k;
    }
    case ColName: {
        const QString &name = cell.text();
        // Trimming happens only when there is an edge blank, so the common case copies no text.
        if (!name.isEmpty() && (name.front().isSpace() || name.back().isSpace()))
            cell.set(name.trimmed());
        // Cells that keep their bytes skip the code-page test.
        if (!s.cellKeepsBytes(col, row)) {
            const QString lost = unstorableCharacters(cell.text());
            if (!lost.isEmpty()) {
                QString pattern = langStr(c, QStringLiteral("sCharNotInCodePage"));
                // When the language file lacks the entry, langStr returned the identifier, so the
                // English pattern is used instead.
                if (pattern == QLatin1String("sCharNotInCodePage"))
                    pattern = QStringLiteral("%s cannot be stored in the code page %s of this sheet: the file and "
                                             "the scale would get \"?\" instead. Type the name without %s.");
                const QString page = QString::fromLatin1(tmk::AnsiCodec::current().codePage());
                return fail(rtl::format(pattern, {lost, page, lost}));
            }
        }
        // A name longer than 36 characters is a silent failure.
        return cell.text().size() > 36 ? fail() : CellCheck{};
    }
    case ColLfCode: {
        cell.defaultWhenEmpty();
        const QString &text = cell.text();
        int other = 0;
        if (text != QLatin1String("0")) {
            // Duplicate lookup, in order of preference: the per-row table (rows past its end count
            // as no duplicate), then the text index (the first listed row other than this one),
            // then a scan of every sheet row.
            if (c.lfOther) {
                other = row < int(c.lfOther->size()) ? (*c.lfOther)[size_t(row)] : 0;
            } else if (c.lfIndex) {
                for (int rr : c.lfIndex->value(text))
                    if (rr != row) {
                        other = rr;
                        break;
                    }
            } else {
                for (int rr = 1; rr <= SheetRowCount && !other; ++rr)
                    if (rr != row && s.cell(col, rr) == text)
                        other = rr;
            }
        }
        // The one bound of an LF code (core/scale_packing): what the PLU record carries as itself
        // under [PLU] LfcodeLen, less the codes that read back as custom key functions.
        const qint64 largest = tmk::LargestLfCode(r.lfcodeLen);
        CellCheck range = integerRule(cell, 0, largest, [&] {
            return rtl::format(langStr(c, QStringLiteral("sLfCodeRange")), {largest, r.lfcodeLen});
        });
        // Codes that read back as custom key functions are refused even inside the numeric range.
        if (range.ok && tmk::isCustomKeyCode(cell.text().toLongLong()))
            range = fail(rtl::format(langStr(c, QStringLiteral("sLfCodeKeyFunction")),
                                     {cell.text(), tmk::kCustomKeyBase, tmk::kCustomKeyLast}));
        // A duplicate outranks the range result, and the range message, if any, is appended below
        // the duplicate message.
        if (other) {
            QString m = langNumber(c, QStringLiteral("sRepeatLfcodeErr"), other, QString::number(other));
            if (!range.ok && !range.message.isEmpty())
                m += QStringLiteral("\n") + range.message;
            return fail(m);
        }
        return range;
    }
    case ColCode: {
        int i = 0;
        // "00123" becomes "123". An all-zero text becomes empty, which then passes both tests
        // below.
        while (i < cell.text().size() && cell.text().at(i) == u'0')
            ++i;
        if (i > 0)
            cell.set(cell.text().mid(i));
        const QString &t = cell.text();
        // Under the Sri Lanka language code, letters are allowed, matching TypedKeyAllowed.
        if (r.languageCode != QLatin1String("SRI LANKA"))
            for (QChar ch : t)
                if (ch < u'0' || ch > u'9')
                    return fail(langStr(c, QStringLiteral("sNotValidCode")));
        return t.size() > 10 ? fail() : CellCheck{};
    }
    case ColBarcode:
        return integerRule(cell, 0, 110, [&] { return langRange(c, QStringLiteral("sBarCodeLimitRange"), 0, 110); });
    case ColPrice:
        return priceRule(cell, c);
    case ColPcsType:
        return integerRule(cell, 0, 15, [&] { return langStr(c, QStringLiteral("sPCSTypeLimit")); });
    case ColDept:
        return integerRule(cell, 0, 99, [&] { return langStr(c, QStringLiteral("sDeptmentLimit")); });
    case ColTare:
    case ColFixedWeight:
        return weightRule(cell, c);
    case ColShelfTime:
        return integerRule(cell, -9999, 9999, [&] { return langStr(c, QStringLiteral("sShelfTimeLimit")); });
    case ColTolerance:
        // One company id widens the range from 0..20 to 0..31 and uses a different message.
        if (r.companyId == QLatin1String("DALVEY"))
            return integerRule(cell, 0, 31, [&] { return langRange(c, QStringLiteral("sToleranceRange"), 0, 31); });
        return integerRule(cell, 0, 20, [&] { return langRange(c, QStringLiteral("sToleranceLimit"), 0, 20); });
    case ColMessage1: {
        // With the second message in use, both message columns are limited to 255; otherwise
        // message 1 allows 20000 and message 2 allows 197.
        const int hi = r.useMessage2 ? 255 : 20000;
        return integerRule(cell, 0, hi, [&] { return langNumber(c, QStringLiteral("sMessage1Limit"), hi, QString::number(hi)); });
    }
    case ColMessage2: {
        const int hi = r.useMessage2 ? 255 : 197;
        return integerRule(cell, 0, hi, [&] { return langNumber(c, QStringLiteral("sMessage2Limit"), hi, QString::number(hi)); });
    }
    case ColRecommendDays:
        return integerRule(cell, 0, 4095, [&] { return langNumber(c, QStringLiteral("sRecomdaysLimit"), 4095, QStringLiteral("4095")); });
    case ColIce: {
        cell.defaultWhenEmpty();
        const QString &text = cell.text();
        const auto v = readSheetFloat(text);
        // The small margin lets "99.9" parse and pass despite rounding.
        if (!v || *v < 0 || *v > 99.9 + 1e-9)
            return fail(langNumber(c, QStringLiteral("sIceRange"), 99.9, QStringLiteral("99.9")));
        if (text.size() > s.maxLength(col))
            return fail();
        // Rewrites to one decimal, so "5" becomes the fixed one-decimal form of 5.
        if (cell.keepsRewrites() && !isCanonicalFixed(text, 1))
            cell.set(rtl::formatFixed(*v, 0, 1));
        return {};
    }
    default:
        return {};
    }
}
} // namespace

CellCheck ValidateCell(PluSheet &s, int col, int row, const ValidationContext &c)
{
    // The Cell writes through to the sheet, so the rewrites stay in place even when the check
    // fails later.
    Cell cell(s, &s, col, row);
    return checkCell(cell, c);
}

CellCheck CheckCell(const PluSheet &s, int col, int row, const ValidationContext &c)
{
    // No sheet is written, so checks of many rows may run side by side, as the Cell comment
    // describes.
    Cell cell(s, nullptr, col, row);
    return checkCell(cell, c);
}

bool IntValidKey(QChar key) { return key == u'-' || (key >= u'0' && key <= u'9'); }

bool FloatValidKey(QChar key, const QString &cellText)
{
    if (!(key >= u'0' && key <= u'9') && key != rtl::decimalSeparator())
        return false;
    const QString t = cellText + key;
    // The trailing "0" lets a text that ends in the separator pass: "12." fails alone, but "12.0"
    // reads, while a second separator such as "1.2." fails both tests.
    return rtl::tryStrToFloat(t).has_value() || rtl::tryStrToFloat(t + u'0').has_value();
}

bool TypedKeyAllowed(const PluSheet &sheet, int col, const QString &cellText, QChar key)
{
    // Control characters such as backspace are always passed on.
    if (key.unicode() < 32)
        return true;
    // This test comes before the length test, so the length is not limited here for the code
    // column.
    if (sheet.rules().languageCode == QLatin1String("SRI LANKA") && col == ColCode)
        return (key >= u'0' && key <= u'9') || (key >= u'A' && key <= u'Z') || (key >= u'a' && key <= u'z');
    // A text already at the column maximum takes no further printable key.
    if (cellText.size() >= sheet.maxLength(col))
        return false;
    switch (col) {
    case ColPrice:
        return sheet.rules().priceDecimals == 0 ? IntValidKey(key) : FloatValidKey(key, cellText);
    case ColHotkey: case ColLfCode: case ColCode: case ColBarcode: case ColPcsType: case ColDept:
    case ColShelfTime: case ColTolerance: case ColMessage1: case ColMessage2: case ColRecommendDays:
        return IntValidKey(key);
    case ColTare: case ColFixedWeight: case ColIce:
        return FloatValidKey(key, cellText);
    default:
        return true;
    }
}

} // namespace itemdesk
