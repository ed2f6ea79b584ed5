#include "core/plu_line.h"

#include "core/base/rtl.h"
#include "core/config.h"
#include "core/weight_units.h"

#include <QByteArrayView>
#include <QVarLengthArray>

#include <charconv>
#include <cmath>
#include <cstring>

namespace tmk {

namespace {

// Reading widths of fields 0..18 in a fixed-column line; one separator character stands
// between neighbouring fields.
constexpr int FixedWidths[19] = {4, 36, 6, 10, 2, 8, 1, 2, 6, 3, 1, 6, 2, 3, 3, 10, 3, 3, 2};

using Fields = QVarLengthArray<QByteArrayView, 32>;

void splitAt(QByteArrayView line, char sep, Fields &out)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == sep) {
            out.append(line.sliced(start, i - start));
            start = i + 1;
        }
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

// Whole 32-bit integer by the platform's rules (see rtl::tryStrToInt). Plain decimal digits
// take a fast path; everything else goes through the general routine.
std::optional<int> toInt(QByteArrayView f)
{
    const qsizetype n = f.size();
    if (n > 0 && n <= 9) {
        qsizetype i = f[0] == '-' ? 1 : 0;
        if (i < n) {
            int v = 0;
            for (; i < n && f[i] >= '0' && f[i] <= '9'; ++i)
                v = v * 10 + (f[i] - '0');
            if (i == n)
                return f[0] == '-' ? -v : v;
        }
    }
    return n == 0 ? std::nullopt : rtl::tryStrToInt(QString::fromLatin1(f));
}

int intOr0(QByteArrayView f) { return toInt(f).value_or(0); }

int hexOr0(QByteArrayView f)
{
    return f.isEmpty() ? 0 : rtl::tryHexToInt(QString::fromLatin1(f)).value_or(0);
}

double floatOr0(QByteArrayView f)
{
    // Fast path for plain "[-]digits[<separator>digits]" of at most 15 digits: the quotient of two
    // exact doubles is rounded once, exactly as the general conversion rounds the decimal text.
    const char sep = char(rtl::decimalSeparator().unicode());
    qsizetype i = !f.isEmpty() && f[0] == '-' ? 1 : 0;
    qint64 mantissa = 0;
    int digits = 0, decimals = 0;
    bool seenSep = false;
    for (; i < f.size(); ++i) {
        const char c = f[i];
        if (c >= '0' && c <= '9') {
            if (++digits <= 15)
                mantissa = mantissa * 10 + (c - '0');
            decimals += seenSep;
        } else if (c == sep && !seenSep && rtl::decimalSeparator().unicode() < 0x80) {
            seenSep = true;
        } else {
            break;
        }
    }
    if (i == f.size() && digits > 0 && digits <= 15) {
        static constexpr double Pow10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const double v = double(mantissa) / Pow10[decimals];
        return f[0] == '-' ? -v : v;
    }
    return f.isEmpty() ? 0.0 : rtl::tryStrToFloat(QString::fromLatin1(f)).value_or(0.0);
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

AnsiString cutText(QByteArrayView f, int maxBytes)
{
    return AnsiCodec::current().cut(f.toByteArray(), maxBytes);
}

// Appends a text up to its NUL, with tabs and line breaks as blanks, so that a text can never
// add a field or a line.
void appendText(AnsiString &out, const AnsiString &text)
{
    const qsizetype at = out.size();
    const qsizetype nul = text.indexOf('\0');
    out.append(text.constData(), nul < 0 ? text.size() : nul);
    for (qsizetype i = at; i < out.size(); ++i)
        if (out[i] == '\t' || out[i] == '\r' || out[i] == '\n')
            out[i] = ' ';
}

AnsiString cleanText(const AnsiString &text)
{
    AnsiString out;
    appendText(out, text);
    return out;
}

QByteArray latin1(const QString &s) { return s.toLatin1(); }

QByteArray num(qint64 v) { return QByteArray::number(v); }

// Appends the value like rtl::formatFixed(value, width, decimals).
void appendFixed(AnsiString &out, double value, int width, int decimals)
{
    // Fast path: the value scaled by 10^decimals is exact in long double (64-bit mantissa), so
    // rounding it half away from zero is exact. rtl::formatFixed rounds the 18-digit decimal
    // form instead; the two agree except within a hair of a half, which goes the general way.
    static constexpr long double Scale[] = {1, 10, 100, 1000};
    const QChar sep = rtl::decimalSeparator();
    if (decimals >= 0 && decimals <= 3 && std::fabs(value) < 1e9 && sep.unicode() < 0x80) {
        const long double t = (long double)value * Scale[decimals];
        const long double frac = std::fabs(t - std::trunc(t));
        if (std::fabs(frac - 0.5L) > 1e-5L) {
            const qint64 r = qint64(std::llroundl(t));
            char digits[24];
            const int n = int(std::to_chars(digits, digits + sizeof digits, r < 0 ? -r : r).ptr - digits);
            // Digits padded with leading zeros to at least decimals + 1, then the separator.
            char body[32];
            int k = 0;
            for (int i = n; i < decimals + 1; ++i)
                body[k++] = '0';
            std::memcpy(body + k, digits, size_t(n));
            k += n;
            if (decimals > 0) {
                std::memmove(body + k - decimals + 1, body + k - decimals, size_t(decimals));
                body[k - decimals] = char(sep.unicode());
                ++k;
            }
            for (int i = k + (r < 0); i < width; ++i)
                out += ' ';
            if (r < 0)
                out += '-';
            out.append(body, k);
            return;
        }
    }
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
    plu = TPlu();
    const bool manager = options.variant == PluLineVariant::PluManager;
    Fields f;
    if (view.contains('\t')) {
        splitAt(view, '\t', f);
    } else if (view.contains(',')) {
        splitAt(view, ',', f);
    } else {
        splitFixed(view, f);
    }
    const qsizetype count = f.size(); // fields the line really has
    const qsizetype padTo = manager && view.contains('\t') ? 22 : 20;
    while (f.size() < qMax<qsizetype>(padTo, 24))
        f.append(QByteArrayView());

    plu.HotKey = intOr0(f[0]);
    plu.Name = cutText(f[1], PluNameMax);
    plu.LfCode = intOr0(f[2]);
    plu.Code = cutText(f[3], PluCodeMax);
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

AnsiString formatTabLine(const TPlu &p, bool manager)
{
    AnsiString out;
    out.reserve(192);
    const auto number = [&out](qint64 v) {
        char buf[24];
        const auto res = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, res.ptr - buf);
        out += '\t';
    };
    const auto text = [&out](const AnsiString &v) {
        appendText(out, v);
        out += '\t';
    };
    number(p.HotKey);
    text(p.Name);
    number(p.LfCode);
    text(p.Code);
    number(p.BarcodeType);
    number(p.UnitPrice);
    {
        char buf[16];
        out.append(buf, std::to_chars(buf, buf + sizeof buf, quint32(p.WeightUnit), 16).ptr - buf);
        out += '\t';
    }
    number(p.DeptNo);
    appendFixed(out, p.Tare, 6, weightUnit(p.WeightUnit).decimals);
    out += '\t';
    number(p.ShelfTime);
    number(p.PackageType);
    appendFixed(out, p.FixedWeight, 6, weightUnit(p.WeightUnit).decimals);
    out += '\t';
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
        appendFixed(out, p.IcePercent, 0, 1);
    } else {
        out.chop(1);
    }
    return out;
}

AnsiString formatOldFixedLine(const TPlu &p, bool *fits)
{
    // Column widths of fields 0..17: field 0 exactly its reading width, every other field one
    // more (the blank that the reader skips as the separator).
    const QByteArray values[18] = {
        num(p.HotKey), cleanText(p.Name), num(p.LfCode), cleanText(p.Code), num(p.BarcodeType),
        num(p.UnitPrice), QByteArray::number(quint32(p.WeightUnit), 16), num(p.DeptNo),
        latin1(rtl::floatToStr(p.Tare)), num(p.ShelfTime), num(p.PackageType),
        latin1(rtl::floatToStr(p.FixedWeight)), num(p.Tolerance), num(p.MessageNo),
        num(p.Message2No), num(p.AccountTotal), num(p.MultiLabel), num(p.RebateNo),
    };
    AnsiString out;
    out.reserve(128);
    for (int i = 0; i < 18; ++i) {
        const int readWidth = FixedWidths[i];
        QByteArray v = values[i];
        if (v.size() > readWidth) {
            v.truncate(readWidth);
            if (fits)
                *fits = false;
        }
        out += v.rightJustified(i == 0 ? readWidth : readWidth + 1, ' ');
    }
    return out;
}

} // namespace

AnsiString FormatPluLine(const TPlu &plu, const PluLineOptions &options, bool *fits)
{
    if (fits)
        *fits = true;
    const bool manager = options.variant == PluLineVariant::PluManager;
    if (manager && options.oldPluStruct)
        return formatOldFixedLine(plu, fits);
    return formatTabLine(plu, manager);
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
