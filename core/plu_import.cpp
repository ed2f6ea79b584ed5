/*
 * Turns user text files of PLUs into the scale-link program's line format. SourceLine cuts a line
 * either at the configured separator or at fixed 1-based columns, and every reader takes its
 * fields through it: the weight unit, the field probe, the converter and the validator.
 * importSettingsFrom builds the settings from the configuration. convertPluText refuses the whole
 * file when no line yields a field or when any line fails, and ImportPluText writes the result
 * atomically. ValidateImportFile stops at the first out-of-range field; DiffPluFiles imports only
 * the lines that changed.
 */
#include "core/plu_import.h"

#include "core/base/files.h"
#include "core/base/user_text.h"
#include "core/file_kinds.h"
#include "core/base/rtl.h"
#include "core/language.h"
#include "core/routines.h"
#include "core/scale_packing.h"
#include "core/weight_units.h"

#include <QFileInfo>

#include <climits>

namespace tmk {

namespace {

// The fields of one source line as the settings cut it.
class SourceLine {
public:
    // In fixed-column mode the line is not split; an empty separator leaves the whole line as
    // field 1.
    SourceLine(const QString &line, const PluImportSettings &s) : m_line(line), m_settings(s)
    {
        if (!s.fixedColumns)
            m_fields = s.separator.isEmpty() ? QStringList{line} : line.split(s.separator);
    }

    // A switched-on field with a position: its text; nullopt when the field is off or out of
    // place, or (separator mode) beyond the line's fields.
    std::optional<QString> take(ImportField f) const
    {
        if (!isOn(f))
            return std::nullopt;
        const PluImportSettings::Column &c = m_settings.column(f);
        if (m_settings.fixedColumns) {
            // A position past the line's length yields nothing, but a width past its end yields
            // the shorter tail: position 5, width 10 on an 8-character line gives characters 5 to
            // 8.
            if (c.position > m_line.size())
                return std::nullopt;
            return m_line.mid(c.position - 1, c.width);
        }
        if (c.position > m_fields.size())
            return std::nullopt;
        return m_fields[c.position - 1];
    }
    bool isOn(ImportField f) const
    {
        const PluImportSettings::Column &c = m_settings.column(f);
        // A position below 1 switches the field off; fixed columns also need a width of at least
        // 1.
        return c.on && c.position >= 1 && (!m_settings.fixedColumns || c.width >= 1);
    }

private:
    QString m_line;
    const PluImportSettings &m_settings;
    QStringList m_fields;
};

// The exact decimal text times 10^decimals, truncated toward zero after adding 0.0000001 to the
// magnitude (the platform's safe truncation), without passing through binary floating point.
std::optional<qint64> scaledTrunc(const QString &text, int decimals)
{
    // Parsing with 9 more decimals leaves room for the nudge. For "0.0299999999" at 2 decimals the
    // value is 2999999990; adding 100 gives 3000000090, which divides to 3 instead of 2. The sign
    // goes back on after truncation, so -1.239 gives -123.
    const auto s = rtl::tryParseScaled(text, decimals + 9);
    if (!s)
        return std::nullopt;
    const qint64 magnitude = (*s < 0 ? -*s : *s) + 100; // 0.0000001 in units of 10^-9
    const qint64 whole = magnitude / 1'000'000'000;
    return *s < 0 ? -whole : whole;
}

// An exact decimal text within [lo, hi] (both given with 9 decimals).
bool decimalWithin(const QString &text, qint64 lo9, qint64 hi9)
{
    const auto v = rtl::tryParseScaled(text, 9);
    return v && *v >= lo9 && *v <= hi9;
}

// A missing value, or one outside the 32-bit range, becomes 0 rather than a clipped value.
qint32 toInt32(std::optional<qint64> v) { return v && *v >= INT_MIN && *v <= INT_MAX ? qint32(*v) : 0; }

} // namespace

qint64 largestLfCode(int lfcodeLen)
{
    // The length is clamped to 1..9 before taking 10^len - 1. LfcodeLen 6 gives at most 999999, or
    // less when LargestLfCode is smaller.
    return std::min<qint64>(PowerInt(10, qBound(1, lfcodeLen, 9)) - 1, LargestLfCode(lfcodeLen));
}

PluImportSettings importSettingsFrom(const TConfig &config, int decimalPosition, const QString &workFolder)
{
    const TConfig::ImportMap &m = config.ImportPluSet;
    const QString section = config.importSection();
    const auto &design = TConfig::importDesign(config.variant());
    PluImportSettings s;
    // Widths missing from the section are 0 (the field is not taken from fixed columns).
    const auto set = [&](ImportField f, bool on, const QString &pos) {
        PluImportSettings::Column &c = s.columns[size_t(f)];
        const TConfig::ImportItemDesign &d = design[size_t(f)];
        c.on = on;
        // A position that is not a number becomes 0, which isOn treats as off.
        c.position = rtl::strToIntDef(pos, 0);
        c.width = config.readInteger(section, QLatin1String(d.lengthKey), TConfig::ReadWidth);
    };
    set(ImportField::HotKey, m.ChkHotKey, m.CboxHotKey);
    set(ImportField::PluName, m.ChkPluName, m.CboxPluName);
    set(ImportField::LfCode, m.ChkLfCode, m.CboxLfcode);
    set(ImportField::Code, m.ChkCode, m.CboxCode);
    set(ImportField::BarCode, m.chkBarCode, m.CboxBarCode);
    set(ImportField::UnitPrice, m.ChkUnitPrice, m.CboxUnitPrice);
    set(ImportField::Department, m.ChkDeptMent, m.CboxDeptMent);
    set(ImportField::Tare, m.ChkTare, m.CboxTare);
    set(ImportField::ShelfTime, m.ChkShleftime, m.CboxShleftime);
    set(ImportField::Tolerance, m.ChkTolerance, m.CboxTolerance);
    set(ImportField::WeightUnit, m.ChkWeight, m.CboxWeightPos);
    const QStringList &separators = importFieldSeparators();
    // Choice 4 means fixed columns and choice 5 the custom separator. Any other index picks from
    // importFieldSeparators, and an index outside that list falls back to a comma.
    s.fixedColumns = m.CboxPluSep == 4;
    s.separator = m.CboxPluSep == 5                                          ? m.edtCustSep
                  : m.CboxPluSep >= 0 && m.CboxPluSep < separators.size() ? separators[m.CboxPluSep]
                                                                            : QStringLiteral(",");
    s.div100 = m.ChkDiv100;
    s.div1000 = m.ChkDiv1000;
    s.fixWeightUnit = m.ChkFixWeightUnit;
    s.fixedWeightUnit = m.CboxFixWeightUnit;
    // Each unit's text is [WeightIDSet] <unit>; when the key is absent it defaults to the unit's
    // own number, e.g. "2" for unit 2.
    for (int unit = 0; unit < kWeightUnitCount; ++unit)
        s.weightTexts.append(config.readString(QStringLiteral("WeightIDSet"), QString::number(unit), QString::number(unit)));
    s.priceMaxDigit = config.PriceMaxdigit;
    s.lfcodeLen = config.LfcodeLen;
    s.decimals = decimalPosition;
    s.workFolder = workFolder;
    return s;
}

namespace {

int weightUnitOf(const SourceLine &line, const PluImportSettings &settings)
{
    // A fixed unit overrides the line; a fixed unit outside 0..kWeightUnitCount-1 gives the
    // default.
    if (settings.fixWeightUnit)
        return settings.fixedWeightUnit >= 0 && settings.fixedWeightUnit < kWeightUnitCount ? settings.fixedWeightUnit
                                                                                           : kDefaultWeightUnit;
    const auto text = line.take(ImportField::WeightUnit);
    if (!text)
        return kDefaultWeightUnit;
    // The field is matched against the configured texts without regard to case. The first unit
    // that matches wins, and no match gives the default.
    for (int unit = 0; unit < settings.weightTexts.size() && unit < kWeightUnitCount; ++unit)
        if (settings.weightTexts[unit].compare(*text, Qt::CaseInsensitive) == 0)
            return unit;
    return kDefaultWeightUnit;
}

} // namespace

int WeightUnitOfLine(const QString &line, const PluImportSettings &settings)
{
    return weightUnitOf(SourceLine(line, settings), settings);
}

namespace {

bool givesField(const SourceLine &line)
{
    for (size_t f = 0; f < size_t(ImportField::Count); ++f)
        if (line.take(ImportField(f)))
            return true;
    return false;
}

QString separatorText(const PluImportSettings &s)
{
    if (s.fixedColumns)
        return QStringLiteral("in fixed columns");
    if (s.separator == QLatin1String("\t"))
        return QStringLiteral("split at TAB");
    if (s.separator == QLatin1String(" "))
        return QStringLiteral("split at spaces");
    return QStringLiteral("split at \"%1\"").arg(s.separator);
}

} // namespace

QString NoFieldProblem(const QStringList &source, const PluImportSettings &settings)
{
    // Empty lines are skipped. A source with only empty lines, or with none, is not reported here.
    bool anyText = false;
    for (const QString &l : source) {
        if (l.isEmpty())
            continue;
        anyText = true;
        // One line that gives any field is enough to accept the map.
        if (givesField(SourceLine(l, settings)))
            return {};
    }
    if (!anyText)
        return {};
    return QStringLiteral("no line gives a field of the import map (fields %1); check the separator and the columns.")
        .arg(separatorText(settings));
}

std::optional<AnsiString> convertPluLine(const QString &source, const PluImportSettings &settings, QString *why)
{
    const PluLineOptions lineOptions; // the scale-link program's 19-field line
    const AnsiCodec &codec = AnsiCodec::current();
    const SourceLine line(source, settings);
    const bool fixed = settings.fixedColumns;
    TPlu p;
    // Lenient: a missing or non-numeric field reads as 0.
    const auto intOr0 = [&](ImportField f) { return rtl::strToIntDef(line.take(f).value_or(QString()), 0); };
    // Trimmed, converted to the code page and cut by the codec to maxBytes bytes.
    const auto text = [&](ImportField f, int maxBytes) {
        return codec.cut(codec.fromUnicode(rtl::trim(line.take(f).value_or(QString()))), maxBytes);
    };
    QString bad;
    // Only the first fault is kept in bad, because later fields cannot replace it. Fixed columns
    // are read leniently, so only separated fields can be refused as not whole numbers.
    const auto strict = [&](ImportField f, qint32 &target, const char *what) {
        const auto t = line.take(f);
        if (!t)
            return;
        if (fixed) {
            target = rtl::strToIntDef(*t, 0);
        } else if (const auto v = rtl::tryStrToInt(*t)) {
            target = *v;
        } else if (bad.isEmpty()) {
            bad = QStringLiteral("the %1 \"%2\" is not a whole number").arg(QLatin1String(what), t->left(40));
        }
    };
    p.HotKey = intOr0(ImportField::HotKey);
    // A name the code page cannot hold whole is refused with the characters it lacks: it
    // would reach the sheet and the scale with "?" in their place.
    if (const QString lost = charactersNotIn(rtl::trim(line.take(ImportField::PluName).value_or(QString())), codec);
        !lost.isEmpty()) {
        // The pattern takes three %s: the named lost characters, the code page, and the lost
        // characters again.
        const QString pattern = settings.unstorablePattern.isEmpty()
                                    ? QStringLiteral("%s cannot be stored in the code page %s: the file and the scale would "
                                                     "get \"?\" instead. Write the name without %s.")
                                    : settings.unstorablePattern;
        if (why)
            *why = rtl::format(pattern, {namedCharacters(lost), QString::fromLatin1(codec.codePage()), namedCharacters(lost)});
        return std::nullopt;
    }
    p.Name = text(ImportField::PluName, PluNameMax);
    // The LF code is the first strict field, so the range checks below run only when it parsed as
    // a whole number.
    strict(ImportField::LfCode, p.LfCode, "LF code");
    // An LF code the PLU record cannot carry as itself would reach the scale as another one.
    if (bad.isEmpty() && p.LfCode > largestLfCode(settings.lfcodeLen))
        bad = QStringLiteral("the LF code %1 is more than the %2 that the PLU record holds with [PLU] LfcodeLen %3")
                  .arg(p.LfCode).arg(largestLfCode(settings.lfcodeLen)).arg(settings.lfcodeLen);
    else if (bad.isEmpty() && isCustomKeyCode(p.LfCode))
        bad = QStringLiteral("the LF code %1 reads back on the scale as a custom key function (%2 to %3)")
                  .arg(p.LfCode).arg(kCustomKeyBase).arg(kCustomKeyLast);
    p.Code = text(ImportField::Code, PluCodeMax);
    strict(ImportField::BarCode, p.BarcodeType, "barcode type");
    p.DeptNo = intOr0(ImportField::Department);
    // Fixed columns read the tare as an integer and separated fields read it as a decimal; an
    // absent tare leaves the record's value as it is.
    if (const auto t = line.take(ImportField::Tare))
        p.Tare = fixed ? rtl::strToIntDef(*t, 0) : rtl::strToFloatDef(*t, 0);
    p.ShelfTime = intOr0(ImportField::ShelfTime);
    p.Tolerance = intOr0(ImportField::Tolerance);
    if (const auto t = line.take(ImportField::UnitPrice)) {
        // div100 wins over div1000. With div100, "12.345" becomes 1234, truncated and not rounded.
        // With neither, the text is read as a whole number, or 0 when it is not one.
        if (settings.div100)
            p.UnitPrice = toInt32(scaledTrunc(*t, 2));
        else if (settings.div1000)
            p.UnitPrice = toInt32(scaledTrunc(*t, 3));
        else
            p.UnitPrice = rtl::strToIntDef(*t, 0);
    }
    p.WeightUnit = weightUnitOf(line, settings);
    // Faults are reported only after every field is read, so the message is the first fault in
    // field order.
    if (!bad.isEmpty()) {
        if (why)
            *why = bad;
        return std::nullopt;
    }
    return FormatPluLine(p, lineOptions);
}

QList<AnsiString> convertPluText(const QStringList &source, const PluImportSettings &settings, QList<LineError> *errors)
{
    // A file whose lines the map cannot cut (a TAB file read at commas) would give PLUs of
    // zeros: it is refused whole.
    if (const QString none = NoFieldProblem(source, settings); !none.isEmpty()) {
        // The problem is filed against the first non-empty line, counted from 1; NoFieldProblem
        // reports a problem only when such a line exists.
        qsizetype first = 0;
        while (first < source.size() && source[first].isEmpty())
            ++first;
        if (errors)
            errors->append({int(first + 1), none});
        return {};
    }
    QList<AnsiString> out;
    out.reserve(source.size());
    for (qsizetype i = 0; i < source.size(); ++i) {
        QString bad;
        const std::optional<AnsiString> line = convertPluLine(source[i], settings, &bad);
        if (!line) {
            // A conversion error ends the import: nothing of the file is taken.
            if (errors)
                errors->append({int(i + 1), bad});
            return {};
        }
        out.append(*line);
    }
    return out;
}

bool ImportPluText(const QStringList &source, const QString &fileName, const PluImportSettings &settings,
                   QList<LineError> *errors, QString *error)
{
    // The conversion's errors are collected separately, so this failure can be told apart from
    // errors the caller already holds.
    QList<LineError> stopped;
    const QList<AnsiString> lines = convertPluText(source, settings, &stopped);
    if (errors)
        *errors += stopped;
    if (!stopped.isEmpty()) {
        // Only the first stopped entry becomes *error, as "line <n>: <message>".
        if (error)
            *error = QStringLiteral("line %1: %2").arg(stopped[0].line).arg(stopped[0].message);
        return false;
    }
    // An empty conversion with no error counts as success and writes no file.
    if (lines.isEmpty())
        return true;
    QStringList wide;
    wide.reserve(lines.size());
    for (const AnsiString &l : lines)
        wide.append(fromAnsi(l));
    // The ANSI lines go back to Unicode, and the work file is replaced atomically with them as
    // UTF-16 lines.
    return files::writeAtomic(settings.workFolder + u'/' + fileName, files::encodeUtf16Lines(wide), error);
}

namespace {

// One field's check in the import check.
struct FieldCheck {
    enum Kind { Int, Decimal, Code };
    ImportField field;
    const char *notFound;  // text when the field is beyond the line; none: the field passes
    const char *rangeText;
    Kind kind;
    qint64 lo = 0, hi = 0; // Decimal: with 9 decimals
    // With noUpper the value has no upper bound, and hi is only shown in the message.
    bool noUpper = false;
};

// Empty when the field passes, else the language file's message; `valueFault` tells a value
// out of range or format from a field that is not there.
QString checkField(const FieldCheck &c, const SourceLine &line, int lineNo, const LanguageFile &texts,
                   bool &valueFault)
{
    // valueFault stays false for a field that is off or not found, so the caller marks a field
    // only for a bad value.
    valueFault = false;
    if (!line.isOn(c.field))
        return {};
    const auto t = line.take(c.field);
    // A field beyond the line fails with its notFound text; a check without one (the hot key)
    // passes.
    if (!t)
        return c.notFound ? texts.LangStr(QLatin1String(c.notFound)) : QString();
    valueFault = true;
    const QString id = QLatin1String(c.rangeText);
    switch (c.kind) {
    case FieldCheck::Int: {
        const auto v = rtl::tryStrToInt(*t);
        // LF codes AAAA00h..AAAAFFh are inside the range of long codes but read back as custom
        // key functions.
        if (v && *v >= c.lo && (c.noUpper || *v <= c.hi) && c.field == ImportField::LfCode && isCustomKeyCode(*v))
            return texts.LangFmt(QStringLiteral("sLfCodeKeyFunctionTips"), {lineNo, *t, kCustomKeyBase, kCustomKeyLast});
        if (v && *v >= c.lo && (c.noUpper || *v <= c.hi))
            return {};
        return texts.LangFmt(id, {lineNo, *t, int(c.lo), int(c.hi)});
    }
    case FieldCheck::Decimal:
        if (decimalWithin(*t, c.lo, c.hi))
            return {};
        // The 9-decimal bounds are shown as numbers, e.g. 15'000'000'000 is shown as 15.
        return texts.LangFmt(id, {lineNo, *t, rtl::floatToStr(double(c.lo) / 1e9), rtl::floatToStr(double(c.hi) / 1e9)});
    case FieldCheck::Code: {
        // A blank code is taken as "0" and passes. Otherwise the trimmed text must be an integer
        // of at most 10 characters.
        const QString code = rtl::trim(*t).isEmpty() ? QStringLiteral("0") : rtl::trim(*t);
        if (!IsInteger(code))
            return texts.LangFmt(id, {lineNo, *t});
        if (code.size() > 10)
            return texts.LangFmt(QStringLiteral("sCodeLengthErrTips"), {lineNo, *t, 10});
        return {};
    }
    }
    return {};
}

} // namespace

bool ValidateImportFile(const QString &path, const PluImportSettings &settings, const LanguageFile &texts,
                        QString *message, const std::function<void()> &pump, std::optional<ImportField> *valueField)
{
    if (valueField)
        valueField->reset();
    // A missing file has nothing to check and passes.
    if (!QFileInfo::exists(path))
        return true;
    QStringList lines;
    if (!readUserLines(path, lines, message, kinds::pluList()))
        return false;
    // Unit price bound (10^PriceMaxdigit - 1) / 10^decimals, here with 9 decimals.
    const int maxDigit = settings.priceMaxDigit <= 0 ? 8 : qMin(settings.priceMaxDigit, 9);
    // With PriceMaxdigit 6 and 2 decimals: 999999 × 10^7 = 9999990000000, that is 9999.99.
    const qint64 priceBound9 = (PowerInt(10, maxDigit) - 1) * PowerInt(10, 9 - qBound(0, settings.decimals, 9));
    using F = ImportField;
    // The checks run in this order, and the first failure ends the whole check; the name and the
    // weight unit are not checked.
    const FieldCheck checks[] = {
        {F::HotKey, nullptr, "shotkeyErrTips", FieldCheck::Int, 0, 65536, true},
        {F::LfCode, "sNofindLfcode", "sLfCodeErrTips", FieldCheck::Int, 0, largestLfCode(settings.lfcodeLen)},
        {F::Code, "sNofindcode", "sCodeErrTips", FieldCheck::Code},
        {F::BarCode, "sNofindBarcode", "sBarCodeErrTips", FieldCheck::Int, 0, 99},
        {F::UnitPrice, "sNofindUnitPrice", "sUnitPriceErrTips", FieldCheck::Decimal, 0, priceBound9},
        {F::Department, "sNofindDepartment", "sDepartmentErrTips", FieldCheck::Int, 0, 99},
        {F::Tare, "sNofindTare", "sTareErrTips", FieldCheck::Decimal, 0, 15'000'000'000LL},
        {F::ShelfTime, "sNofindShleftime", "sShleftimeErrTips", FieldCheck::Int, -9999, 9999},
        {F::Tolerance, "sNofindTolerance", "sToleranceErrTips", FieldCheck::Int, 0, 20},
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // pump runs before the 50th, 100th and each further fiftieth line, so the caller can keep
        // working during a long file.
        if (pump && i % 50 == 49)
            pump();
        const SourceLine line(lines[i], settings);
        for (const FieldCheck &c : checks) {
            bool valueFault = false;
            const QString failure = checkField(c, line, int(i + 1), texts, valueFault);
            if (!failure.isEmpty()) {
                if (message)
                    *message = failure;
                // The field is reported only for a bad value, not for a missing one.
                if (valueField && valueFault)
                    *valueField = c.field;
                return false;
            }
        }
    }
    return true;
}

bool DiffPluFiles(const QString &newFile, const QString &oldFile, const PluImportSettings &settings,
                  QList<LineError> *errors, QString *error)
{
    const auto read = [error](const QString &path, QStringList &lines) {
        // A missing file reads as no lines, so comparing against an absent old file takes every
        // new line.
        return !QFileInfo::exists(path) || readUserLines(path, lines, error, kinds::pluList());
    };
    QStringList now, before;
    if (!read(newFile, now) || !read(oldFile, before))
        return false;
    QStringList changed;
    // Lines are compared by position. A line is taken when it is beyond the old file or differs
    // from the old line at the same index; lines found only in the old file are ignored.
    for (qsizetype i = 0; i < now.size(); ++i)
        if (i >= before.size() || now[i] != before[i])
            changed.append(now[i]);
    // No change returns false with nothing written, just as a failed read does.
    if (changed.isEmpty())
        return false;
    const QString suffix = QFileInfo(newFile).suffix().toUpper();
    const QString target = QStringLiteral("autowri.txm");
    // Changed lines of a TXP or TXU file are written as they are, and any other suffix is
    // converted through ImportPluText. Either way the result is autowri.txm in the work folder.
    if (suffix == QLatin1String("TXP") || suffix == QLatin1String("TXU"))
        return files::writeAtomic(settings.workFolder + u'/' + target, files::encodeUtf16Lines(changed), error);
    return ImportPluText(changed, target, settings, errors, error);
}

} // namespace tmk
