#include "core/plu_line.h"

#include "core/base/rtl.h"
#include "core/config.h"
#include "core/weight_units.h"

#include <QByteArrayView>
#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace tmk {

namespace {

// Reading widths of fields 0..18 in a fixed-column line; one separator character stands
// between neighbouring fields.
constexpr int FixedWidths[19] = {4, 36, 6, 10, 2, 8, 1, 2, 6, 3, 1, 6, 2, 3, 3, 10, 3, 3, 2};

using Fields = QVarLengthArray<QByteArrayView, 32>;

void splitAt(QByteArrayView line, char sep, Fields &out)
{
    const char *const b = line.data();
    const qsizetype n = line.size();
    qsizetype start = 0;
    while (const void *hit = n > start ? std::memchr(b + start, sep, size_t(n - start)) : nullptr) {
        const qsizetype at = static_cast<const char *>(hit) - b;
        out.append(line.sliced(start, at - start));
        start = at + 1;
    }
    out.append(line.sliced(start));
}

QByteArrayView trimmed(QByteArrayView v)
{
    qsizetype b = 0, e = v.size();
    while (b < e && uchar(v[b]) <= 0x20) ++b;
    while (e > b && uchar(v[e - 1]) <= 0x20) --e;
    return v.sliced(b, e - b);
}

void splitFixed(QByteArrayView line, Fields &out)
{
    qsizetype pos = 0;
    for (int i = 0; i < 19; ++i) {
        QByteArrayView f = pos < line.size() ? line.sliced(pos, qMin<qsizetype>(FixedWidths[i], line.size() - pos))
                                             : QByteArrayView();
        f = trimmed(f);
        if (i == 3)
            while (!f.isEmpty() && f[0] == '0') f = f.sliced(1);
        out.append(f);
        pos += FixedWidths[i] + 1;
    }
}

// The number fields are read by the platform's rules (rtl::tryStrToInt, tryHexToInt and
// tryStrToFloat). The writer right-aligns numbers with blanks, so the fast paths below read
// the usual forms, blanks included, straight from the bytes; anything else (hexadecimal
// prefixes, words, out-of-range values, another decimal separator ...) goes to the general
// routine, so both give the same value for every text.

std::optional<int> generalInt(QByteArrayView f)
{
    return f.isEmpty() ? std::nullopt : rtl::tryStrToInt(QString::fromLatin1(f));
}

// Whole 32-bit integer: blanks and TABs before, an optional sign, decimal digits to the end.
inline std::optional<int> toInt(QByteArrayView f)
{
    const char *p = f.data(), *const e = p + f.size();
    while (p < e && (*p == ' ' || *p == '\t'))
        ++p;
    const bool negative = p < e && *p == '-';
    if (p < e && (*p == '-' || *p == '+'))
        ++p;
    const char *const digits = p;
    qint64 v = 0;
    while (p < e && p - digits < 18 && *p >= '0' && *p <= '9')
        v = v * 10 + (*p++ - '0');
    if (p != e || p == digits)
        return generalInt(f);
    v = negative ? -v : v;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(v);
}

int intOr0(QByteArrayView f) { return toInt(f).value_or(0); }

// Plain hexadecimal digits, at most 8, blanks (anything up to 20h) around.
int hexOr0(QByteArrayView f)
{
    const QByteArrayView t = trimmed(f);
    if (t.isEmpty() || t.size() > 8)
        return 0;
    quint32 v = 0;
    for (const char c : t) {
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            return 0;
        v = v * 16 + quint32(d);
    }
    return int(v);
}

// Decimal number with the configured separator: blanks (up to 20h) around, an optional sign,
// digits with one separator and an optional exponent. std::from_chars rounds the decimal
// text correctly, as the general routine's strtod does.
double floatOr0(QByteArrayView f)
{
    const QByteArrayView t = trimmed(f);
    const char16_t sep = rtl::decimalSeparator().unicode();
    const char *p = t.data(), *e = p + t.size();
    char copy[64];
    if (sep != u'.') {
        // Another separator: the text with it as a point, unless it holds a point itself.
        if (sep >= 0x80 || t.size() > qsizetype(sizeof copy) || t.contains('.'))
            p = e = nullptr;
        else {
            for (qsizetype i = 0; i < t.size(); ++i)
                copy[i] = t[i] == char(sep) ? '.' : t[i];
            p = copy;
            e = copy + t.size();
        }
    }
    if (p < e) {
        const bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        if (p < e && ((*p >= '0' && *p <= '9') || *p == '.')) {
            double v = 0;
            const auto r = std::from_chars(p, e, v, std::chars_format::general);
            if (r.ec == std::errc() && r.ptr == e && std::isfinite(v))
                return negative ? -v : v;
        }
    }
    return t.isEmpty() ? 0.0 : rtl::tryStrToFloat(QString::fromLatin1(f)).value_or(0.0);
}

bool isBlank(QByteArrayView f) { return trimmed(f).isEmpty(); }

// A field converted strictly: blank leaves 0, anything else must be a whole integer.
bool strictInt(const Fields &fields, int index, int &target, QString *error)
{
    if (isBlank(fields[index]))
        return true;
    if (const auto v = toInt(fields[index])) {
        target = *v;
        return true;
    }
    if (error)
        *error = QStringLiteral("field %1 \"%2\" is not a whole number")
                     .arg(index)
                     .arg(QString::fromLatin1(fields[index].first(qMin<qsizetype>(40, fields[index].size()))));
    return false;
}

AnsiString cutText(const AnsiCodec &codec, QByteArrayView f, int maxBytes)
{
    return f.first(codec.cutLength(f, maxBytes)).toByteArray();
}

// Appends a text up to its NUL, with tabs and line breaks as blanks, so that a text can never
// add a field or a line.
void appendText(AnsiString &out, const AnsiString &text)
{
    const qsizetype at = out.size();
    const qsizetype nul = text.indexOf('\0');
    out.append(text.constData(), nul < 0 ? text.size() : nul);
    char *const d = out.data();
    for (qsizetype i = at; i < out.size(); ++i)
        if (d[i] == '\t' || d[i] == '\r' || d[i] == '\n')
            d[i] = ' ';
}

AnsiString cleanText(const AnsiString &text)
{
    AnsiString out;
    appendText(out, text);
    return out;
}

QByteArray latin1(const QString &s) { return s.toLatin1(); }

QByteArray num(qint64 v) { return QByteArray::number(v); }

// Writes the value like rtl::formatFixed(value, width, decimals) at `d` (at most FixedRoom
// bytes) and returns the end, or null when the value needs the general formatter.
constexpr int FixedRoom = 64;
char *writeFixed(char *d, double value, int width, int decimals)
{
    // The value scaled by 10^decimals is exact in long double (64-bit mantissa), so rounding it
    // half away from zero is exact. rtl::formatFixed rounds the 18-digit decimal form instead;
    // the two agree except within a hair of a half, which goes the general way.
    static constexpr long double Scale[] = {1, 10, 100, 1000};
    const char16_t sep = rtl::decimalSeparator().unicode();
    if (decimals < 0 || decimals > 3 || !(std::fabs(value) < 1e9) || sep >= 0x80 || width > 32)
        return nullptr;
    const long double t = (long double)value * Scale[decimals];
    const long double frac = std::fabs(t - std::trunc(t));
    if (!(std::fabs(frac - 0.5L) > 1e-5L))
        return nullptr;
    const qint64 r = qint64(std::llroundl(t));
    // The digits padded with leading zeros to at least decimals + 1; blanks up to the width,
    // the sign, then the digits with the separator before the last `decimals`.
    char digits[24];
    const int n = int(std::to_chars(digits, digits + sizeof digits, r < 0 ? -r : r).ptr - digits);
    char padded[32];
    int len = 0;
    for (int i = n; i < decimals + 1; ++i)
        padded[len++] = '0';
    std::memcpy(padded + len, digits, size_t(n));
    len += n;
    const int body = len + (decimals > 0) + (r < 0);
    for (int i = body; i < width; ++i)
        *d++ = ' ';
    if (r < 0)
        *d++ = '-';
    std::memcpy(d, padded, size_t(len - decimals));
    d += len - decimals;
    if (decimals > 0) {
        *d++ = char(sep);
        std::memcpy(d, padded + len - decimals, size_t(decimals));
        d += decimals;
    }
    return d;
}

void appendFixed(AnsiString &out, double value, int width, int decimals)
{
    char text[FixedRoom];
    if (const char *end = writeFixed(text, value, width, decimals))
        out.append(text, end - text);
    else
        out += rtl::formatFixed(value, width, decimals).toLatin1();
}
} // namespace

AnsiString formatWeightValue(double value, int unit)
{
    AnsiString out;
    appendFixed(out, value, 6, weightUnit(unit).decimals);
    return out;
}

PluLineOptions pluLineOptionsFrom(const TConfig &config)
{
    PluLineOptions o;
    o.variant = config.variant() == TConfig::Variant::PluManager ? PluLineVariant::PluManager : PluLineVariant::ScaleLink;
    o.showRecommendDays = config.isShowRecomdays;
    o.showIce = config.isShowIce;
    o.oldPluStruct = o.variant == PluLineVariant::PluManager
        && config.readBool(QStringLiteral("Default"), QStringLiteral("OldPluStruct"), false);
    return o;
}

bool ParsePluLine(QByteArrayView view, const PluLineOptions &options, TPlu &plu, QString *error)
{
    return ParsePluLine(view, options, AnsiCodec::current(), plu, error);
}

bool ParsePluLine(QByteArrayView view, const PluLineOptions &options, const AnsiCodec &codec, TPlu &plu,
                  QString *error)
{
    plu = TPlu();
    const bool manager = options.variant == PluLineVariant::PluManager;
    // A line with a TAB is split at TABs; one without at commas, or else into fixed columns.
    Fields f;
    {
        // Fields are short: a plain loop finds their TABs faster than a search call per field.
        const char *const b = view.data();
        qsizetype start = 0;
        for (qsizetype i = 0; i < view.size(); ++i)
            if (b[i] == '\t') {
                f.append(view.sliced(start, i - start));
                start = i + 1;
            }
        f.append(view.sliced(start));
    }
    const bool tabs = f.size() > 1;
    if (!tabs) {
        f.clear();
        if (view.contains(','))
            splitAt(view, ',', f);
        else
            splitFixed(view, f);
    }
    const qsizetype count = f.size(); // fields the line really has
    const qsizetype padTo = manager && tabs ? 22 : 20;
    while (f.size() < qMax<qsizetype>(padTo, 24))
        f.append(QByteArrayView());

    plu.HotKey = intOr0(f[0]);
    plu.Name = cutText(codec, f[1], PluNameMax);
    plu.LfCode = intOr0(f[2]);
    plu.Code = cutText(codec, f[3], PluCodeMax);
    plu.BarcodeType = intOr0(f[4]);
    plu.UnitPrice = intOr0(f[5]);
    plu.WeightUnit = hexOr0(f[6]);
    plu.DeptNo = intOr0(f[7]);
    plu.Tare = floatOr0(f[8]);
    plu.ShelfTime = intOr0(f[9]);
    plu.PackageType = intOr0(f[10]);
    plu.FixedWeight = floatOr0(f[11]);
    plu.Tolerance = intOr0(f[12]);
    plu.MessageNo = intOr0(f[13]);
    plu.Message2No = quint8(intOr0(f[14]));
    plu.AccountTotal = intOr0(f[15]);
    plu.MultiLabel = quint8(intOr0(f[16]));
    plu.RebateNo = quint8(intOr0(f[17]));
    plu.PcsType = quint8(intOr0(f[18]));

    const qsizetype present = qMax(count, padTo);
    bool ok = true;
    if (manager) {
        if (present > 19)
            plu.DateText = f[19].toByteArray();
        if (present > 20)
            ok = strictInt(f, 20, plu.ExtraValue, error);
        if (ok && present > 21 && options.showRecommendDays)
            ok = strictInt(f, 21, plu.RecommendDays, error);
        if (ok && present > 22)
            ok = strictInt(f, 22, plu.NutritionFlag, error);
        if (ok && present > 23 && !isBlank(f[23]))
            plu.IcePercent = floatOr0(f[23]);
    } else {
        if (count >= 22 && options.showRecommendDays)
            ok = strictInt(f, 21, plu.RecommendDays, error);
        if (ok && count >= 24 && options.showIce)
            plu.IcePercent = floatOr0(f[23]);
    }
    if (!ok)
        plu = TPlu();
    return ok;
}

namespace {

// The TAB line written straight into the buffer: its size is bounded from the texts, and only
// a decimal that needs the general formatter makes it grow on the way.
void appendTabLine(AnsiString &out, const TPlu &p, bool manager)
{
    constexpr qsizetype NumberRoom = 21;   // sign and 19 digits, and the TAB
    const qsizetype start = out.size();
    qsizetype room = p.Name.size() + p.Code.size() + p.DateText.size() + 24 * NumberRoom + 3 * FixedRoom;
    out.resize(start + room);
    char *d = out.data() + start;
    const auto number = [&d](qint64 v) {
        d = std::to_chars(d, d + 20, v).ptr;
        *d++ = '\t';
    };
    const auto text = [&d](const AnsiString &v) {
        const char *s = v.constData();
        const char *const nul = static_cast<const char *>(std::memchr(s, 0, size_t(v.size())));
        for (const char *const e = nul ? nul : s + v.size(); s < e; ++s)
            *d++ = *s == '\t' || *s == '\r' || *s == '\n' ? ' ' : *s;
        *d++ = '\t';
    };
    const auto fixed = [&](double v, int width, int decimals) {
        if (char *end = writeFixed(d, v, width, decimals)) {
            d = end;
            return;
        }
        const QByteArray t = rtl::formatFixed(v, width, decimals).toLatin1();
        const qsizetype at = d - out.data();
        room += t.size();
        out.resize(start + room);
        d = out.data() + at;
        std::memcpy(d, t.constData(), size_t(t.size()));
        d += t.size();
    };
    const int decimals = weightUnit(p.WeightUnit).decimals;
    number(p.HotKey);
    text(p.Name);
    number(p.LfCode);
    text(p.Code);
    number(p.BarcodeType);
    number(p.UnitPrice);
    {
        // The scale-link program writes the unit in lower-case hex, the PLU manager in upper
        // case ("A" for 10); both read either.
        char *const from = d;
        d = std::to_chars(d, d + 8, quint32(p.WeightUnit), 16).ptr;
        if (manager)
            std::transform(from, d, from, [](char c) { return c >= 'a' && c <= 'f' ? char(c - 'a' + 'A') : c; });
    }
    *d++ = '\t';
    number(p.DeptNo);
    fixed(p.Tare, 6, decimals);
    *d++ = '\t';
    number(p.ShelfTime);
    number(p.PackageType);
    fixed(p.FixedWeight, 6, decimals);
    *d++ = '\t';
    number(p.Tolerance);
    number(p.MessageNo);
    number(p.Message2No);
    number(p.AccountTotal);
    number(p.MultiLabel);
    number(manager ? qint64(p.RebateNo) : qint64(qint8(p.RebateNo)));
    number(p.PcsType);
    if (manager) {
        text(p.DateText);
        number(p.ExtraValue);
        number(p.RecommendDays);
        number(p.NutritionFlag);
        fixed(p.IcePercent, 0, 1);
    } else {
        --d;   // no TAB after the last field
    }
    out.resize(d - out.data());
}

void appendOldFixedLine(AnsiString &out, const TPlu &p, bool *fits)
{
    // Column widths of fields 0..17: field 0 exactly its reading width, every other field one
    // more (the blank that the reader skips as the separator).
    const QByteArray values[18] = {
        num(p.HotKey), cleanText(p.Name), num(p.LfCode), cleanText(p.Code), num(p.BarcodeType),
        num(p.UnitPrice), QByteArray::number(quint32(p.WeightUnit), 16).toUpper(), num(p.DeptNo),
        latin1(rtl::floatToStr(p.Tare)), num(p.ShelfTime), num(p.PackageType),
        latin1(rtl::floatToStr(p.FixedWeight)), num(p.Tolerance), num(p.MessageNo),
        num(p.Message2No), num(p.AccountTotal), num(p.MultiLabel), num(p.RebateNo),
    };
    for (int i = 0; i < 18; ++i) {
        const int readWidth = FixedWidths[i];
        qsizetype size = values[i].size();
        if (size > readWidth) {
            size = readWidth;
            if (fits)
                *fits = false;
        }
        const int column = i == 0 ? readWidth : readWidth + 1;
        if (size < column)
            out.append(column - size, ' ');
        out.append(values[i].constData(), size);
    }
}

} // namespace

void AppendPluLine(AnsiString &out, const TPlu &plu, const PluLineOptions &options, bool *fits)
{
    if (fits)
        *fits = true;
    const bool manager = options.variant == PluLineVariant::PluManager;
    if (manager && options.oldPluStruct)
        appendOldFixedLine(out, plu, fits);
    else
        appendTabLine(out, plu, manager);
}

AnsiString FormatPluLine(const TPlu &plu, const PluLineOptions &options, bool *fits)
{
    AnsiString out;
    out.reserve(192);
    AppendPluLine(out, plu, options, fits);
    return out;
}

bool SetPluLineField(AnsiString &line, int index, const AnsiString &value)
{
    if (index < 0 || index > 18)
        return false;
    if (line.contains('\t') || line.contains(',')) {
        const char sep = line.contains('\t') ? '\t' : ',';
        qsizetype start = 0;
        for (int i = 0; i < index; ++i) {
            const qsizetype next = line.indexOf(sep, start);
            if (next < 0) {
                line.append(index - i, sep);
                start = line.size();
                break;
            }
            start = next + 1;
        }
        qsizetype end = line.indexOf(sep, start);
        if (end < 0)
            end = line.size();
        line.replace(start, end - start, value);
        return true;
    }
    const int width = FixedWidths[index];
    if (value.size() > width)
        return false;
    qsizetype pos = 0;
    for (int i = 0; i < index; ++i)
        pos += FixedWidths[i] + 1;
    if (line.size() < pos + width)
        line.append(pos + width - line.size(), ' ');
    line.replace(pos, width, value.rightJustified(width, ' '));
    return true;
}

} // namespace tmk
