/*
 * Holds the text grid of a PLU sheet and converts between its cells and TPlu records, with the
 * number and text readers and writers the cells use. A row loaded from records keeps only a record
 * index until something reads or edits it; makeTexts then writes the record over the shared
 * default row. rowToPlu can skip the texts through recordToPlu when the record reads back the same
 * way. Rows past the stored ones share one tail default row, so an empty sheet stores nothing.
 * Name, code and date cells keep their original ANSI bytes beside the shown text for as long as
 * that text is unedited.
 */
#include "sheet_value.h"
#include "itemdesk_startup.h"
#include "core/base/byte_scan.h"
#include "core/base/rtl.h"
#include "core/config.h"
#include "core/weight_units.h"

#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace itemdesk {

using tmk::TPlu;
namespace rtl = tmk::rtl;

// Copies the display settings and the configuration flags into one value that the sheet keeps as
// m_rules.
SheetRules SheetRules::from(const ItemdeskSettings &s, const tmk::TConfig &config)
{
    SheetRules r;
    r.priceDecimals = s.priceDecimals;
    r.priceMaxDigits = s.priceMaxDigits;
    r.languageCode = s.languageCode;
    r.areaCode = s.areaCode;
    r.scaleType = s.scaleType;
    r.certiStatus = s.certiStatus;
    r.defaultWeightUnit = s.defaultWeightUnit;
    r.tareLimit = s.tareLimit;
    r.useMessage2 = s.useMessage2;
    r.lfcodeLen = config.LfcodeLen;
    r.showRecommendDays = config.isShowRecomdays;
    r.showIce = config.isShowIce;
    r.customHotkeys = config.isShowCusHotKeyFun;
    r.showTraceCode = config.isShowTraceCode;
    r.companyId = config.CompanyID;
    r.showUnitPrice = s.showUnitPrice;
    r.showTare = s.showTare;
    r.showProductionDate = s.showProductionDate;
    return r;
}

// Pure ASCII goes through Latin-1. Any byte of 80h or above sends the whole text through the
// process ANSI code page.
QString sheetText(const QByteArray &ansi)
{
    for (char c : ansi)
        if (static_cast<unsigned char>(c) >= 0x80)
            return tmk::fromAnsi(ansi);
    return QString::fromLatin1(ansi);
}

// The reverse of sheetText. ASCII-only text is written as Latin-1; otherwise the whole text is
// encoded in the ANSI code page.
QByteArray sheetAnsi(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return tmk::toAnsi(text);
    return text.toLatin1();
}

// raw is filled only when the bytes have a high byte and encoding the decoded text again does not
// give the same bytes. sheetBytes can then return the original bytes while the cell still shows
// that text.
QString sheetTextKeepingBytes(const QByteArray &ansi, std::optional<RawText> &raw)
{
    raw.reset();
    QString text = sheetText(ansi);
    for (char c : ansi)
        if (static_cast<unsigned char>(c) >= 0x80) {
            if (sheetAnsi(text) != ansi)
                raw = RawText{text, ansi};
            break;
        }
    return text;
}

QByteArray sheetBytes(const QString &text, const std::optional<RawText> &raw)
{
    // Once the cell text differs from what was decoded, the edited text is encoded fresh and the
    // kept bytes are ignored.
    return raw && raw->shown == text ? raw->bytes : sheetAnsi(text);
}

// ConvertWeightText divides by the source unit's factor and multiplies by the target's. For
// example, 1 in unit 4 (factor 1) becomes 2.2046226218487757 in unit 6. Units not listed use 1000.
double sheetUnitFactor(int unit)
{
    switch (unit) {
    case 4: case 10: return 1;
    case 5: case 11: return 35.27399072294044;
    case 6: case 12: return 2.2046226218487757;
    default: return 1000;
    }
}

QString formatScaledPrice(qint64 value, int decimals)
{
    // Decimals outside 0..3 are clamped. For example, value -1234 with 2 decimals gives a = 1234
    // and scale 100, so the text is "12", the separator, "34", and the sign: "-12.34". Value -5
    // gives "-0.05".
    decimals = std::clamp(decimals, 0, 3);
    const bool negative = value < 0;
    // Negating value + 1 before adding 1 back avoids overflow when value is the qint64 minimum.
    const quint64 a = negative ? quint64(-(value + 1)) + 1 : quint64(value);
    quint64 scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    QString text = QString::number(a / scale);
    if (decimals > 0)
        text += rtl::decimalSeparator() + QString::number(a % scale).rightJustified(decimals, u'0');
    return negative ? u'-' + text : text;
}

namespace {
const char *const kUnitNames[13] = {"50g", "g", "10g", "100g", "Kg", "oz", "Lb", "500g", "600g",
                                     "PCS(g)", "PCS(Kg)", "PCS(oz)", "PCS(Lb)"};
const char *const kPackageTexts[6] = {"Normal", "Fixed Weight", "Fixed Price", "Both Fixed", "QR Code", "PT"};

// Removes only leading spaces; tabs and trailing blanks stay.
QString trimLeftBlanks(const QString &s)
{
    int i = 0;
    while (i < s.size() && s.at(i) == u' ')
        ++i;
    return s.mid(i);
}

// Most cells hold plain numbers: they are read here straight from the text, without the copies
// and the string of digits the general readers of core/base/rtl make. A text of another form
// (blanks, hexadecimal, an exponent, too many digits) goes to those readers, which give the same
// value for the plain forms.

// "[-]d..d" (1..18 digits) as its value; false for any other text.
bool plainInteger(const QString &s, qint64 &v)
{
    // At most 18 digits keeps a * 10 + digit within qint64. An empty text or a lone "-" is
    // rejected.
    const qsizetype n = s.size();
    qsizetype i = n > 0 && s[0] == u'-' ? 1 : 0;
    if (i == n || n - i > 18)
        return false;
    qint64 a = 0;
    for (qsizetype k = i; k < n; ++k) {
        const char16_t c = s[k].unicode();
        if (c < u'0' || c > u'9')
            return false;
        a = a * 10 + (c - u'0');
    }
    v = i ? -a : a;
    return true;
}

// A plain integer outside the int range gives nullopt directly; only other forms fall back to
// rtl::tryStrToInt.
std::optional<int> strictInt(const QString &s)
{
    qint64 v;
    if (plainInteger(s, v)) {
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(v);
    }
    return rtl::tryStrToInt(s);
}

// Any unreadable or out-of-range text gives def, 0 by default.
int toInt(const QString &s, int def = 0) { return strictInt(s).value_or(def); }

double toFloat(const QString &s, double def) { return readSheetFloat(s).value_or(def); }

// rtl::tryParseScaled: "[-]d..d[<separator> or .d..d]" between blanks, at most 15 digits.
std::optional<qint64> parseScaled(const QString &s, int decimals)
{
    // Only 0..3 decimals are handled here; other counts go straight to rtl.
    if (decimals < 0 || decimals > 3)
        return rtl::tryParseScaled(s, decimals);
    qsizetype b = 0, e = s.size();
    // Characters up to 20h count as blanks at either end.
    while (b < e && s[b].unicode() <= 0x20)
        ++b;
    while (e > b && s[e - 1].unicode() <= 0x20)
        --e;
    // Both the locale separator and '.' are taken as the decimal point, and only the first one is.
    const char16_t sep = rtl::decimalSeparator().unicode();
    const bool negative = b < e && s[b] == u'-';
    qint64 whole = 0;
    int count = 0, frac = 0;
    bool seenSep = false, roundUp = false;
    for (qsizetype k = negative ? b + 1 : b; k < e; ++k) {
        const char16_t c = s[k].unicode();
        if (c >= u'0' && c <= u'9') {
            // The count includes digits dropped after the kept decimals, so a long fraction also
            // falls back to rtl.
            if (++count > 15)
                return rtl::tryParseScaled(s, decimals);
            // Example with 2 decimals: "12.345" accumulates 1234, then the '5' sets roundUp,
            // giving 1235. "7" is padded below to 700.
            if (seenSep && frac >= decimals) {
                // Past the kept decimals only the first digit counts, for the rounding.
                if (frac++ == decimals)
                    roundUp = c >= u'5';
                continue;
            }
            whole = whole * 10 + (c - u'0');
            frac += seenSep;
        } else if (!seenSep && (c == sep || c == u'.')) {
            seenSep = true;
        } else {
            return rtl::tryParseScaled(s, decimals);
        }
    }
    // A sign or separator with no digits, or an empty text, is left to rtl.
    if (count == 0)
        return rtl::tryParseScaled(s, decimals);
    for (int k = frac; k < decimals; ++k)
        whole *= 10;
    // Rounding is applied to the magnitude before the sign, so "-0.125" with 2 decimals gives -13.
    whole += roundUp;
    return negative ? -whole : whole;
}

// Unreadable text gives 0, and values beyond qint32 are clamped to its limits rather than
// wrapping.
qint32 scaledMoney(const QString &s, int decimals)
{
    const auto v = parseScaled(s, decimals);
    if (!v)
        return 0;
    return qint32(std::clamp<qint64>(*v, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

// Small numbers are most cells of a sheet: their texts are made once and shared.
QString numberText(qint64 v)
{
    // Built once, on the first call; later calls return copies of the shared Qt strings.
    static const auto table = [] {
        std::array<QString, 256> t;
        for (int i = 0; i < 256; ++i)
            t[i] = QString::number(i);
        return t;
    }();
    return v >= 0 && v < 256 ? table[size_t(v)] : QString::number(v);
}

QString weightText(double v, int unit)
{
    // Zero skips formatWeight and uses the unit's decimal count, clamped to 0..3, so unit decimals
    // 2 give "0.00".
    if (v == 0) {
        static const QString zero[4] = {QStringLiteral("0"), QStringLiteral("0.0"), QStringLiteral("0.00"), QStringLiteral("0.000")};
        return zero[std::clamp(tmk::weightUnit(unit).decimals, 0, 3)];
    }
    return trimLeftBlanks(tmk::formatWeight(v, unit));
}

// Any unit outside the 13 entries of kUnitNames maps to the default unit, so unit names can be
// indexed by the result.
int safeUnit(int unit) { return unit >= 0 && unit < 13 ? unit : tmk::kDefaultWeightUnit; }
} // namespace

// rtl::tryStrToFloat: "[-]d..d[<separator>d..d]" (at most 40 characters) read by std::from_chars,
// which rounds as strtod does.
std::optional<double> readSheetFloat(const QString &s)
{
    // An empty text or one over 40 characters goes to rtl. The check keeps the copy within buf.
    const qsizetype n = s.size();
    if (n == 0 || n > 40)
        return rtl::tryStrToFloat(s);
    const char16_t sep = rtl::decimalSeparator().unicode();
    char buf[48];
    qsizetype i = 0;
    int digits = 0;
    bool seenSep = false;
    // buf keeps the same positions as s, so the '-' at index 0 and each digit at index k line up
    // for from_chars over n bytes.
    if (s[0] == u'-')
        buf[i++] = '-';
    for (qsizetype k = i; k < n; ++k) {
        const char16_t c = s[k].unicode();
        if (c >= u'0' && c <= u'9') {
            buf[k] = char(c);
            ++digits;
        } else if (c == sep && !seenSep) {
            buf[k] = '.';
            seenSep = true;
        } else {
            return rtl::tryStrToFloat(s);
        }
    }
    if (digits == 0)
        return rtl::tryStrToFloat(s);
    double v = 0;
    const auto r = std::from_chars(buf, buf + n, v);
    // A parse error, trailing text or an infinite result all fall back to rtl, which decides the
    // outcome for those texts.
    if (r.ec != std::errc() || r.ptr != buf + n || !std::isfinite(v))
        return rtl::tryStrToFloat(s);
    return v;
}

std::optional<qint64> readSheetScaled(const QString &s, int decimals) { return parseScaled(s, decimals); }

// Deep-copies the owned texts, while the record index and the shared default row pointer are
// copied as they are.
PluSheet::StoredRow::StoredRow(const StoredRow &o)
    : texts(o.texts ? std::make_unique<TextRow>(*o.texts) : nullptr), record(o.record), defaults(o.defaults)
{
}

PluSheet::StoredRow &PluSheet::StoredRow::operator=(const StoredRow &o)
{
    // Builds a full copy first and moves it in, so the texts are duplicated rather than shared.
    if (this != &o)
        *this = StoredRow(o);
    return *this;
}

PluSheet::PluSheet(const SheetRules &rules)
{
    // Package texts must exist before setRules, which takes the default package cell from entry 0.
    for (const char *p : kPackageTexts)
        m_packageTexts << QString::fromLatin1(p);
    setRules(rules);
    // Needs the m_defaultRow that setRules just built, because ResetRows fills every row from it.
    InitStringGrid();
}

// Uses the current default row and package texts. Callers that change either must call
// makeAllTexts first so records keep the cells of their time. Setting record to -1 marks the row
// as texts-only, so this runs once per row.
void PluSheet::makeTexts(StoredRow &r) const
{
    // A record row: the default cells of its reset, then the record (as loadRows did).
    auto t = std::make_unique<TextRow>();
    t->cells = *m_defaultRow;
    fillRow(*t, m_records.at(r.record), m_recordsUnchanged);
    r.texts = std::move(t);
    r.record = -1;
}

void PluSheet::makeRecordTexts(int first, int last) const
{
    // Rows are 1-based and clamped to the stored ones; rows past the end have no record.
    last = std::min(last, int(m_rows.size()));
    for (int row = std::max(first, 1); row <= last; ++row)
        if (m_rows[size_t(row - 1)].record >= 0)
            makeTexts(m_rows[size_t(row - 1)]);
}

void PluSheet::makeAllTexts()
{
    // m_records may be cleared only after this loop, because no row refers to a record once it
    // holds texts.
    for (StoredRow &r : m_rows)
        if (r.record >= 0)
            makeTexts(r);
    m_records.clear();
}

// A new shared row is made instead of changing the old one, so rows that point at the old defaults
// keep their cells.
void PluSheet::defaultsChanged() { m_defaultRow = std::make_shared<const Row>(m_defaults); }

void PluSheet::storeRows(int count)
{
    // The number is capped at SheetRowCount. Capacity at least doubles, so growing row by row is
    // amortised.
    count = std::min(count, SheetRowCount);
    if (m_rows.capacity() < size_t(count))
        m_rows.reserve(std::max(size_t(count), m_rows.capacity() * 2));
    // New rows share m_tailDefaults, matching what otherCell shows for rows past the end.
    while (int(m_rows.size()) < count)
        m_rows.emplace_back(m_tailDefaults);
}

// Returns nullptr outside the stored rows and for a row that has only its shared defaults. A
// record row gets its texts made here, even through this const method.
const PluSheet::TextRow *PluSheet::texts(int row) const
{
    if (row < 1 || row > int(m_rows.size()))
        return nullptr;
    StoredRow &r = m_rows[size_t(row - 1)];
    if (r.record >= 0)
        makeTexts(r);
    return r.texts.get();
}

PluSheet::TextRow &PluSheet::writable(int row)
{
    // Grows storage up to row, so any valid row can be written. The returned TextRow lives on the
    // heap and survives growth of m_rows, but not a reset or overwrite of the row.
    storeRows(row);
    StoredRow &r = m_rows[size_t(row - 1)];
    if (r.record >= 0) {
        makeTexts(r);
    } else if (!r.texts) {
        // A defaults-only row gets its own copy of those cells, and the shared pointer is dropped.
        r.texts = std::make_unique<TextRow>();
        r.texts->cells = *r.defaults;
        r.defaults.reset();
    }
    return *r.texts;
}

void PluSheet::setRules(const SheetRules &rules)
{
    // The rows still held as records take their texts under the rules they were read with.
    makeAllTexts();
    m_rules = rules;
    rebates.dates.setPriceDecimals(rules.priceDecimals);
    m_unitNames.clear();
    for (const char *n : kUnitNames)
        m_unitNames << QString::fromLatin1(n);
    // For "AUSTRALIA", unit names 4 and 10 use a lower-case k. certiStatus "1" is applied after
    // this, so it can override entry 10.
    if (rules.languageCode == QLatin1String("AUSTRALIA")) {
        m_unitNames[4] = QStringLiteral("kg");
        m_unitNames[10] = QStringLiteral("PCS(kg)");
    }
    if (rules.certiStatus == QLatin1String("1"))
        m_unitNames[10] = QStringLiteral("PCS");
    // Column 0 is not set here, and defaultCell never reports it. Every other column starts as "0"
    // before the overrides below.
    for (int c = 1; c < SheetColumnCount; ++c)
        m_defaults[c] = QStringLiteral("0");
    m_defaults[ColName] = QString();
    m_defaults[ColCode] = QString();
    m_defaults[ColUnit] = rules.languageCode == QLatin1String("AUSTRALIA") ? QStringLiteral("kg") : rules.defaultWeightUnit;
    m_defaults[ColPackage] = m_packageTexts.at(0);
    m_defaults[ColTolerance] = QStringLiteral("5");
    // m_tailDefaults is not replaced here, so rows past the stored ones keep their earlier
    // defaults until ResetRows reaches the end.
    defaultsChanged();
}

// Reads follow a fixed order: stored texts, else the row's defaults, else the tail defaults for
// rows past the end. An invalid position gives a shared empty string.
const QString &PluSheet::otherCell(int col, int row) const
{
    static const QString empty;
    if (!validPos(col, row))
        return empty;
    if (row > int(m_rows.size()))
        return (*m_tailDefaults)[size_t(col)];
    if (const TextRow *t = texts(row))
        return t->cells[size_t(col)];
    return (*m_rows[size_t(row - 1)].defaults)[size_t(col)];
}

void PluSheet::setCell(int col, int row, const QString &value)
{
    if (!validPos(col, row))
        return;
    const QString text = value;   // `value` may be a cell that storing the row replaces
    TextRow &r = writable(row);
    // Only name, code and date have a raw slot. Writing the same text again keeps their bytes.
    const int slot = rawSlot(col);
    if (slot >= 0 && r.raw[size_t(slot)] && r.raw[size_t(slot)]->shown != text)
        r.raw[size_t(slot)].reset();   // edited: the text is what goes out now
    r.cells[size_t(col)] = text;
}

int PluSheet::rawSlot(int col)
{
    // Maps the three columns that keep bytes to slots 0, 1 and 2 of TextRow::raw; any other column
    // gives -1.
    return col == ColName ? 0 : col == ColCode ? 1 : col == ColDate ? 2 : -1;
}

bool PluSheet::cellKeepsBytes(int col, int row) const
{
    const int slot = rawSlot(col);
    if (slot < 0 || !validPos(col, row))
        return false;
    // Reading a record row here makes its texts.
    const TextRow *r = texts(row);
    if (!r)
        return false;
    const std::optional<RawText> &raw = r->raw[size_t(slot)];
    // Bytes count as kept only while the cell still shows the text they were decoded to.
    return raw && raw->shown == r->cells[size_t(col)];
}

int PluSheet::rawCellCount() const
{
    const auto ascii = [](const QByteArray &b) {
        return tmk::bytes::firstBeyondAscii(b.constData(), size_t(b.size())) == size_t(b.size());
    };
    int n = 0;
    for (int row = 1; row <= int(m_rows.size()); ++row) {
        // A record whose texts are plain ASCII keeps no bytes; only the others are made.
        if (const int k = m_rows[size_t(row - 1)].record; k >= 0) {
            const TPlu &p = m_records.at(k);
            if (ascii(p.Name) && ascii(p.Code) && ascii(p.DateText))
                continue;
        }
        const TextRow *r = texts(row);
        if (!r)
            continue;
        for (int col : {ColName, ColCode, ColDate}) {
            const std::optional<RawText> &raw = r->raw[size_t(rawSlot(col))];
            n += raw && raw->shown == r->cells[size_t(col)];
        }
    }
    return n;
}

QString PluSheet::defaultCell(int col) const
{
    // Column 0 and columns out of range give an empty text.
    return col >= 1 && col < SheetColumnCount ? m_defaults[col] : QString();
}

int PluSheet::maxLength(int col) const
{
    // The LF code length comes from the rules. The price allows one more character when it has
    // decimals, for the separator.
    static const int kMax[SheetColumnCount] = {5, 3, 36, 6, 10, 3, 9, 4, 2, 2, 6, 5, 12, 6, 2, 5, 3, 3, 3, 10, 30, 5, 4, 3, 4};
    if (col == ColLfCode)
        return m_rules.lfcodeLen;
    if (col == ColPrice)
        return m_rules.priceDecimals == 0 ? 8 : 9;
    return col >= 0 && col < SheetColumnCount ? kMax[col] : 0;
}

void PluSheet::setPluCount(int count) { m_pluCount = std::clamp(count, 0, SheetRowCount); }

void PluSheet::noteMessageLines()
{
    // Once set, sixteenLines stays set; later calls only check the messages while it is false.
    if (sixteenLines)
        return;
    QList<tmk::AnsiString> texts;
    texts.reserve(messages.size());
    for (const QString &m : messages)
        texts << sheetAnsi(m);
    sixteenLines = tmk::needsSixteenLineForm(texts);
}

void PluSheet::ClearInfoTexts()
{
    // The three info texts and their kept bytes are cleared together, so no stale bytes go out
    // with new text.
    for (int i = 0; i < 3; ++i) {
        infoTexts[i].clear();
        rawInfo[size_t(i)].reset();
    }
}

int PluSheet::unitIndex(const QString &name) const
{
    // A name not in the list, including one from other rules, reads as the default unit.
    const int i = m_unitNames.indexOf(name);
    return i < 0 ? tmk::kDefaultWeightUnit : i;
}

void PluSheet::setPackageText(int index, const QString &text)
{
    if (index < 0 || index >= m_packageTexts.size())
        return;
    // Package texts are cut to 15 characters. Entry 0 is also the default package cell, so the
    // default row is rebuilt for it.
    makeAllTexts();   // the records' package cells read the texts of their time
    m_packageTexts[index] = text.left(15);
    if (index == 0) {
        m_defaults[ColPackage] = m_packageTexts[0];
        defaultsChanged();
    }
}

int PluSheet::packageIndex(const QString &text) const
{
    const int i = m_packageTexts.indexOf(text);
    // Unknown package text reads as package 0.
    return i < 0 ? 0 : i;
}

std::optional<TPlu> PluSheet::GridRowToPlu(int row, bool lfAsHotkey, int *badColumn) const
{
    // Makes and keeps the row's texts. The Aside variant builds them in a local copy and leaves
    // the row as it is.
    return rowToPlu(row, lfAsHotkey, badColumn, true);
}

std::optional<TPlu> PluSheet::GridRowToPluAside(int row, bool lfAsHotkey, int *badColumn) const
{
    return rowToPlu(row, lfAsHotkey, badColumn, false);
}

std::optional<TPlu> PluSheet::rowToPlu(int row, bool lfAsHotkey, int *badColumn, bool keepTexts) const
{
    if (row < 1 || row > SheetRowCount)
        return std::nullopt;
    static const std::array<std::optional<RawText>, 3> noRaw;
    // The fast path covers only records loaded without -1 markers. If recordToPlu cannot match
    // what the texts would give, reading falls through to the texts.
    if (row <= int(m_rows.size()) && m_rows[size_t(row - 1)].record >= 0 && !m_recordsUnchanged) {
        TPlu p;
        if (recordToPlu(m_records.at(m_rows[size_t(row - 1)].record), p)) {
            // A hotkey below 1 takes the LF code, unless that code is above 224, when it becomes
            // 0. For example, LfCode 37 gives hotkey 37, and LfCode 300 gives 0.
            if (lfAsHotkey && p.HotKey < 1)
                p.HotKey = p.LfCode > 224 ? 0 : p.LfCode;
            return p;
        }
    }
    const TextRow *t = nullptr;
    TextRow aside;
    if (keepTexts) {
        t = texts(row);
    } else if (row <= int(m_rows.size())) {
        const StoredRow &stored = m_rows[size_t(row - 1)];
        if (stored.record >= 0) {
            // The texts makeTexts would keep.
            aside.cells = *m_defaultRow;
            fillRow(aside, m_records.at(stored.record), m_recordsUnchanged);
            t = &aside;
        } else {
            t = stored.texts.get();
        }
    }
    // Without texts, the cells are the tail defaults past the stored rows, or the row's own
    // defaults, and no bytes are kept.
    const Row &r = t ? t->cells : row > int(m_rows.size()) ? *m_tailDefaults : *m_rows[size_t(row - 1)].defaults;
    const std::array<std::optional<RawText>, 3> &raw = t ? t->raw : noRaw;
    // Failing columns must be strict integers. The first one that fails is written to badColumn,
    // and the whole row then gives nullopt.
    auto strict = [&](int col) -> std::optional<int> {
        const auto v = strictInt(r[col]);
        if (!v && badColumn)
            *badColumn = col;
        return v;
    };
    TPlu p;
    const auto hotkey = strict(ColHotkey);
    if (!hotkey)
        return std::nullopt;
    const tmk::AnsiCodec &codec = tmk::AnsiCodec::current();
    p.HotKey = *hotkey;
    p.Name = codec.cut(sheetBytes(r[ColName], raw[0]), tmk::PluNameMax);
    p.LfCode = toInt(r[ColLfCode]);
    p.Code = codec.cut(sheetBytes(r[ColCode], raw[1]), tmk::PluCodeMax);
    p.BarcodeType = toInt(r[ColBarcode]);
    static const QString minusOne = QStringLiteral("-1");
    // A "-1" cell keeps the update marker: -1 for price, unit and package, and 0xFF for message 2
    // and multi-label.
    p.UnitPrice = r[ColPrice] == minusOne ? -1 : scaledMoney(r[ColPrice], m_rules.priceDecimals);
    p.WeightUnit = r[ColUnit] == minusOne ? -1 : unitIndex(r[ColUnit]);
    p.PcsType = quint8(toInt(r[ColPcsType]));
    p.DeptNo = toInt(r[ColDept]);
    p.Tare = toFloat(r[ColTare], 0);
    p.ShelfTime = toInt(r[ColShelfTime]);
    p.PackageType = r[ColPackage] == minusOne ? -1 : packageIndex(r[ColPackage]);
    p.FixedWeight = toFloat(r[ColFixedWeight], 0);
    p.Tolerance = toInt(r[ColTolerance]);
    p.MessageNo = toInt(r[ColMessage1]);
    p.Message2No = r[ColMessage2] == minusOne ? 0xFF : quint8(toInt(r[ColMessage2]));
    p.MultiLabel = r[ColMultiLabel] == minusOne ? 0xFF : quint8(toInt(r[ColMultiLabel]));
    p.RebateNo = quint8(toInt(r[ColRebate]));
    // The total is compared trimmed because fillRow right-justifies it with blanks.
    p.AccountTotal = QStringView(r[ColTotal]).trimmed() == minusOne ? -1 : scaledMoney(r[ColTotal], m_rules.priceDecimals);
    p.DateText = sheetBytes(r[ColDate], raw[2]);
    const auto flag = strict(ColFlag21);
    if (!flag)
        return std::nullopt;
    p.ExtraValue = *flag;
    // The recommended days are read and checked only when the rules show them; otherwise the field
    // keeps its TPlu value.
    if (m_rules.showRecommendDays) {
        const auto days = strict(ColRecommendDays);
        if (!days)
            return std::nullopt;
        p.RecommendDays = *days;
    }
    const auto nutrition = strict(ColNutrition);
    if (!nutrition)
        return std::nullopt;
    p.NutritionFlag = *nutrition;
    p.IcePercent = toFloat(r[ColIce], 0);
    if (lfAsHotkey && p.HotKey < 1)
        p.HotKey = p.LfCode > 224 ? 0 : p.LfCode;
    return p;
}

namespace {
// The value a weight or percentage cell reads as after `text` makes its text from `v`: read
// from that text once, then taken again for the same value (most rows of a sheet share their
// tare, fixed weight and ice values), per slot and thread.
template <class Text>
double readBack(int slot, double v, int unit, Text text)
{
    // One entry per slot: 0 tare, 1 fixed weight, 2 ice. unit -1 forces the first read.
    struct Last {
        double in = 0, out = 0;
        int unit = -1;
        char16_t sep = 0;
    };
    thread_local std::array<Last, 3> last;
    Last &l = last[size_t(slot)];
    const char16_t sep = rtl::decimalSeparator().unicode();
    // !(l.in == v) makes a NaN always read again, and the signbit test keeps 0.0 and -0.0 apart.
    if (l.unit != unit || l.sep != sep || !(l.in == v) || std::signbit(l.in) != std::signbit(v)) {
        l.out = toFloat(text(), 0);
        l.in = v;
        l.unit = unit;
        l.sep = sep;
    }
    return l.out;
}
} // namespace

// The bytes a record's name with a byte above 7Fh reads back as from its cell, when they can be
// told without the cell: the name itself when neither its bytes nor the text they decode to (in
// the process code page) start or end with a blank, so the cell's trimming leaves it whole.
static std::optional<QByteArray> nameReadBack(const QByteArray &name)
{
    // Blanks are space and tab through carriage return, matching what QByteArray::trimmed removes.
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    if (name.isEmpty() || blank(name.front()) || blank(name.back()))
        return std::nullopt;
    // One decoder per thread and code page (making one per name costs more than the decoding).
    thread_local QByteArray page;
    thread_local std::optional<QStringDecoder> decoder;
    const QByteArray current = tmk::AnsiCodec::current().codePage();
    if (!decoder || page != current) {
        decoder.emplace(current.constData());
        page = current;
    }
    if (!decoder->isValid())
        return std::nullopt;
    // State is reset so that a stateful code page does not carry anything from the previous name.
    decoder->resetState();
    const QString text = decoder->decode(name);
    // fillRow trims the decoded name as well, so a blank at either end of the text would change
    // it.
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    return name;
}

bool PluSheet::recordToPlu(const TPlu &rec, TPlu &p) const
{
    // What fillRow writes over the default cells, read back as the texts would be: the numbers
    // of the integer and money columns and the text bytes come back as they are; the weights and
    // the ice percentage are read from the texts fillRow makes for them.
    QByteArray name;
    bool ascii = true;
    for (char c : rec.Name)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // The name follows fillRow: "-1" keeps the default cell, and ASCII names are trimmed. Any
    // other name needs nameReadBack, or false sends the caller to the texts.
    if (rec.Name == "-1") {
        name = sheetAnsi((*m_defaultRow)[ColName]);
    } else if (ascii) {
        name = rec.Name.trimmed();
    } else if (const std::optional<QByteArray> back = nameReadBack(rec.Name)) {
        name = *back;
    } else {
        return false;   // blanks at the ends of a name in another script: from its texts
    }
    const Row &d = *m_defaultRow;
    bool ok = true;
    // Used for the hotkey, which rowToPlu reads strictly. A default cell that is not an integer
    // makes the whole result false.
    const auto number = [&](qint32 v, bool written, int col) {
        if (written)
            return int(v);
        const std::optional<int> n = strictInt(d[col]);
        ok = ok && n.has_value();
        return n.value_or(0);
    };
    static const QString minusOne = QStringLiteral("-1");
    // A price default of "-1" reads as -1, as in rowToPlu. Other defaults are read as money.
    const auto money = [&](qint32 v, int col) {
        if (v != -1)
            return v;
        return col == ColPrice && d[col] == minusOne ? -1 : scaledMoney(d[col], m_rules.priceDecimals);
    };
    // Decimals outside 0..3, or a total default of "-1", are left to the text path by returning
    // false.
    if (m_rules.priceDecimals < 0 || m_rules.priceDecimals > 3 || d[ColTotal].trimmed() == minusOne)
        return false;
    const tmk::AnsiCodec &codec = tmk::AnsiCodec::current();
    const int unit = safeUnit(rec.WeightUnit);
    p.HotKey = number(rec.HotKey, rec.HotKey != -1, ColHotkey);
    p.Name = codec.cut(name, tmk::PluNameMax);
    p.LfCode = rec.LfCode != -1 ? rec.LfCode : toInt(d[ColLfCode]);
    p.Code = codec.cut(rec.Code != "-1" ? rec.Code : sheetAnsi(d[ColCode]), tmk::PluCodeMax);
    p.BarcodeType = rec.BarcodeType != -1 ? rec.BarcodeType : toInt(d[ColBarcode]);
    p.UnitPrice = money(rec.UnitPrice, ColPrice);
    // Going through the unit name gives the index the cell text would read back as. For example,
    // unit 20 becomes the default unit's name, and then its index.
    p.WeightUnit = rec.WeightUnit != -1 ? unitIndex(m_unitNames.at(unit))
                                        : d[ColUnit] == minusOne ? -1 : unitIndex(d[ColUnit]);
    p.PcsType = rec.PcsType;
    p.DeptNo = rec.DeptNo != -1 ? rec.DeptNo : toInt(d[ColDept]);
    // Tare and fixed weight come from the record only when fillRow would write them, which needs
    // both the unit and the value to be set.
    p.Tare = rec.WeightUnit != -1 && rec.Tare != -1
                 ? readBack(0, rec.Tare, unit, [&] { return weightText(rec.Tare, unit); })
                 : toFloat(d[ColTare], 0);
    p.ShelfTime = rec.ShelfTime != -1 ? rec.ShelfTime : toInt(d[ColShelfTime]);
    p.PackageType = rec.PackageType != -1
                        ? packageIndex(m_packageTexts.at(rec.PackageType >= 0 && rec.PackageType < 6 ? rec.PackageType : 0))
                        : d[ColPackage] == minusOne ? -1 : packageIndex(d[ColPackage]);
    p.FixedWeight = rec.WeightUnit != -1 && rec.FixedWeight != -1
                        ? readBack(1, rec.FixedWeight, unit, [&] { return weightText(rec.FixedWeight, unit); })
                        : toFloat(d[ColFixedWeight], 0);
    p.Tolerance = rec.Tolerance != -1 ? rec.Tolerance : toInt(d[ColTolerance]);
    p.MessageNo = rec.MessageNo != -1 ? rec.MessageNo : toInt(d[ColMessage1]);
    p.Message2No = rec.Message2No != 0xFF ? rec.Message2No : d[ColMessage2] == minusOne ? 0xFF : quint8(toInt(d[ColMessage2]));
    p.MultiLabel = rec.MultiLabel != 0xFF ? rec.MultiLabel : d[ColMultiLabel] == minusOne ? 0xFF : quint8(toInt(d[ColMultiLabel]));
    // These fields are copied as they are, because fillRow always writes them and they read back
    // unchanged.
    p.RebateNo = rec.RebateNo;
    p.AccountTotal = money(rec.AccountTotal, ColTotal);
    p.DateText = rec.DateText;
    p.ExtraValue = rec.ExtraValue;
    if (m_rules.showRecommendDays)
        p.RecommendDays = rec.RecommendDays;
    p.NutritionFlag = rec.NutritionFlag;
    p.IcePercent = rec.IcePercent == 0 ? 0.0
                                       : readBack(2, rec.IcePercent, 0, [&] { return rtl::formatFixed(rec.IcePercent, 0, 1); });
    return ok;
}

void PluSheet::PluToGridRow(const TPlu &p, int row, bool markUnchanged)
{
    if (row < 1 || row > SheetRowCount)
        return;
    // writable first turns any held record into texts, so the new record is written over them.
    fillRow(writable(row), p, markUnchanged);
}

void PluSheet::fillRow(TextRow &stored, const TPlu &p, bool markUnchanged) const
{
    Row &r = stored.cells;
    if (markUnchanged) {
        static const QString minusOne = QStringLiteral("-1");
        // Entries follow column order from ColHotkey to ColTotal, so this array must stay in step
        // with the column numbering. The false entries are columns that are always written below.
        const bool kept[] = {p.HotKey == -1, p.Name == "-1", p.LfCode == -1, p.Code == "-1", p.BarcodeType == -1,
                             p.UnitPrice == -1, p.WeightUnit == -1, false, p.DeptNo == -1, p.Tare == -1,
                             p.ShelfTime == -1, p.PackageType == -1, p.FixedWeight == -1, p.Tolerance == -1,
                             p.MessageNo == -1, p.Message2No == 0xFF, p.MultiLabel == 0xFF, false,
                             p.AccountTotal == -1};
        for (int c = ColHotkey; c <= ColTotal; ++c)
            if (kept[c - ColHotkey])
                r[c] = minusOne;
    }
    const int unit = safeUnit(p.WeightUnit);
    if (p.HotKey != -1)
        r[ColHotkey] = numberText(p.HotKey);
    if (p.Name != "-1") {
        // Blanks around a name are not kept; bytes the code page cannot show are.
        std::optional<RawText> &raw = stored.raw[0];
        // The name is decoded untrimmed and then trimmed. raw is rebuilt from the trimmed text and
        // trimmed bytes, so cellKeepsBytes compares against what the cell shows.
        const QString name = sheetTextKeepingBytes(p.Name, raw).trimmed();
        if (raw)
            raw = RawText{name, p.Name.trimmed()};
        r[ColName] = name;
    }
    if (p.LfCode != -1)
        r[ColLfCode] = numberText(p.LfCode);
    if (p.Code != "-1")
        r[ColCode] = sheetTextKeepingBytes(p.Code, stored.raw[1]);
    if (p.BarcodeType != -1)
        r[ColBarcode] = numberText(p.BarcodeType);
    if (p.UnitPrice != -1)
        r[ColPrice] = formatScaledPrice(p.UnitPrice, m_rules.priceDecimals);
    if (p.WeightUnit != -1)
        r[ColUnit] = m_unitNames.at(unit);
    r[ColPcsType] = numberText(p.PcsType);
    if (p.DeptNo != -1)
        r[ColDept] = numberText(p.DeptNo);
    if (p.WeightUnit != -1 && p.Tare != -1)
        r[ColTare] = weightText(p.Tare, unit);
    if (p.ShelfTime != -1)
        r[ColShelfTime] = numberText(p.ShelfTime);
    if (p.PackageType != -1)
        r[ColPackage] = m_packageTexts.at(p.PackageType >= 0 && p.PackageType < 6 ? p.PackageType : 0);
    if (p.WeightUnit != -1 && p.FixedWeight != -1)
        r[ColFixedWeight] = weightText(p.FixedWeight, unit);
    if (p.Tolerance != -1)
        r[ColTolerance] = numberText(p.Tolerance);
    if (p.MessageNo != -1)
        r[ColMessage1] = numberText(p.MessageNo);
    if (p.Message2No != 0xFF)
        r[ColMessage2] = numberText(p.Message2No);
    if (p.MultiLabel != 0xFF)
        r[ColMultiLabel] = numberText(p.MultiLabel);
    r[ColRebate] = numberText(p.RebateNo);
    if (p.AccountTotal != -1)
        r[ColTotal] = formatScaledPrice(p.AccountTotal, m_rules.priceDecimals)
                          .rightJustified(m_rules.priceDecimals == 0 ? 7 : 8, u' ');
    // Date, flag, recommended days, nutrition and ice are written even when markUnchanged is set;
    // they have no -1 marker.
    r[ColDate] = sheetTextKeepingBytes(p.DateText, stored.raw[2]);
    r[ColFlag21] = numberText(p.ExtraValue);
    r[ColRecommendDays] = numberText(p.RecommendDays);
    r[ColNutrition] = numberText(p.NutritionFlag);
    static const QString zeroIce = QStringLiteral("0.0");
    r[ColIce] = p.IcePercent == 0 ? zeroIce : rtl::formatFixed(p.IcePercent, 0, 1);
}

void PluSheet::ResetRows(int first, int last)
{
    first = std::max(first, 1);
    last = std::min(last, SheetRowCount);
    if (first > last)
        return;
    // Reaching the last row drops storage from first on. storeRows pads any gap before first with
    // the old tail defaults; then the current defaults become the tail. For example, with 3 stored
    // rows, ResetRows(5, max) keeps row 4 on the old tail.
    if (last == SheetRowCount) {
        // The rows from `first` on are no longer stored; those before it keep what they read.
        storeRows(first - 1);
        m_rows.resize(size_t(first - 1));
        m_tailDefaults = m_defaultRow;
        return;
    }
    storeRows(last);
    // Rows in the middle are replaced by fresh rows that share the current defaults; any texts,
    // record or kept bytes are dropped.
    for (int row = first; row <= last; ++row)
        m_rows[size_t(row - 1)] = StoredRow(m_defaultRow);
}

void PluSheet::InitStringGrid()
{
    ResetRows(1, SheetRowCount);
    m_pluCount = 0;
    moreKeys.clear();
}

void PluSheet::UpdatePluCount()
{
    // A row past the stored ones has the default name, which is empty.
    int count = int(m_rows.size());
    // Scans back from the last stored row to the last one with a name. For example, names in rows
    // 1..6 and 8 of 10 give a count of 8; rows 9 onward are then dropped.
    while (count > 0 && cell(ColName, count).isEmpty())
        --count;
    m_pluCount = count;
    ResetRows(count + 1, SheetRowCount);
}

int PluSheet::FindRowByLfCode(qint64 lfCode) const
{
    // A row still held as its record is read from it: its LF code cell is the record's number
    // (an update sheet's -1 shows as "-1"), or the default cell for -1.
    const qint64 byDefault = rtl::tryStrToInt64((*m_defaultRow)[ColLfCode].trimmed()).value_or(-1);
    // Only rows up to m_pluCount are searched. The first match wins, and 0 means none.
    for (int row = 1; row <= m_pluCount; ++row) {
        if (row <= int(m_rows.size()))
            if (const int k = m_rows[size_t(row - 1)].record; k >= 0) {
                const qint32 v = m_records.at(k).LfCode;
                if ((v != -1 || m_recordsUnchanged ? v : byDefault) == lfCode)
                    return row;
                continue;
            }
        // An unreadable LF code cell counts as -1.
        if (rtl::tryStrToInt64(cell(ColLfCode, row).trimmed()).value_or(-1) == lfCode)
            return row;
    }
    return 0;
}

QString PluSheet::ConvertWeightText(const QString &oldUnit, const QString &newUnit, const QString &value) const
{
    const int from = unitIndex(oldUnit), to = unitIndex(newUnit);
    // An unreadable value counts as 0.
    const double v = rtl::strToFloatDef(value, 0) / sheetUnitFactor(from) * sheetUnitFactor(to);
    return trimLeftBlanks(tmk::formatWeight(v, to));
}

void PluSheet::ConvertRowWeights(const QString &oldUnit, const QString &newUnit, int row)
{
    if (row < 1 || row > SheetRowCount)
        return;
    // Only the tare and fixed weight cells are converted; the unit cell is left to the caller.
    Row &r = writable(row).cells;
    r[ColTare] = ConvertWeightText(oldUnit, newUnit, r[ColTare]);
    r[ColFixedWeight] = ConvertWeightText(oldUnit, newUnit, r[ColFixedWeight]);
}

void PluSheet::ExchangeRows(int a, int b)
{
    if (a >= 1 && b >= 1 && a <= SheetRowCount && b <= SheetRowCount && a != b) {
        storeRows(std::max(a, b));
        std::swap(m_rows[size_t(a - 1)], m_rows[size_t(b - 1)]);
    }
}

void PluSheet::MoveRow(int from, int to)
{
    if (from >= 1 && to >= 1 && from <= SheetRowCount && to <= SheetRowCount && from != to) {
        storeRows(std::max(from, to));
        const auto at = [this](int row) { return m_rows.begin() + (row - 1); };
        // Moving 2 to 5 shifts rows 3..5 up by one. Moving 5 to 2 shifts rows 2..4 down by one.
        if (from < to)
            std::rotate(at(from), at(from + 1), at(to + 1));
        else
            std::rotate(at(to), at(from), at(from + 1));
    }
}

void PluSheet::reorderRows(const std::vector<int> &order)
{
    // order is 1-based with entry 0 unused. order[1..n] should be a permutation of 1..n, because
    // each source row is moved out once. The rows go through a temporary, so no source is
    // overwritten before it is read.
    const int n = int(order.size()) - 1;
    storeRows(n);
    std::vector<StoredRow> moved(size_t(std::max(n, 0)));
    for (int i = 1; i <= n; ++i)
        moved[size_t(i - 1)] = std::move(m_rows[size_t(order[size_t(i)] - 1)]);
    for (int i = 1; i <= n; ++i)
        m_rows[size_t(i - 1)] = std::move(moved[size_t(i - 1)]);
}

void PluSheet::CopyRow(int from, int to)
{
    if (from >= 1 && to >= 1 && from <= SheetRowCount && to <= SheetRowCount) {
        storeRows(std::max(from, to));
        // Uses the StoredRow copy, so texts and kept bytes are duplicated, while the record index
        // and defaults stay shared.
        if (from != to)
            m_rows[size_t(to - 1)] = m_rows[size_t(from - 1)];
    }
}

QList<TPlu> PluSheet::plusForFile(int *badRow, int *badColumn) const
{
    QList<TPlu> out;
    out.reserve(m_pluCount);
    // Rows are converted through GridRowToPlu, so their texts are made and kept. The first bad row
    // is reported, and an empty list is returned.
    for (int row = 1; row <= m_pluCount; ++row) {
        const auto p = GridRowToPlu(row, false, badColumn);
        if (!p) {
            if (badRow)
                *badRow = row;
            return {};
        }
        out.append(*p);
    }
    return out;
}

void PluSheet::loadRows(const QList<TPlu> &plus, bool markUnchanged)
{
    // Each row keeps its record; its texts are the default cells (an update line's -1 fields
    // keep them) with the record written over them, made when the row is first read.
    const int n = std::min<int>(plus.size(), SheetRowCount);
    // Drops the rows past the new count and resets the tail to the current defaults before the
    // first n rows are refilled.
    ResetRows(n + 1, SheetRowCount);
    storeRows(n);
    // Records past SheetRowCount stay in m_records, but no row refers to them.
    m_records = plus;
    m_recordsUnchanged = markUnchanged;
    for (int i = 0; i < n; ++i) {
        StoredRow &r = m_rows[size_t(i)];
        // Each row starts empty, with only its index into m_records; makeTexts later takes its
        // cells from m_defaultRow.
        r = StoredRow();
        r.record = i;
    }
    m_pluCount = n;
}

} // namespace itemdesk
