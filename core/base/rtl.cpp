/*
 * Converts between numbers and text under one process-wide decimal separator, and between
 * QDateTime and a day count. Doubles are formatted from their 18 significant decimal digits, as
 * printed by snprintf, and rounded half away from zero on those digits. toDecimal feeds the fixed,
 * general and scientific formatters. scanDecimal feeds the float and scaled parsers. format()
 * assembles printf-like patterns from those formatters. Integer parsing accepts decimal text and
 * hexadecimal text introduced by $, x or 0x.
 */
#include "rtl.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace tmk::rtl {

namespace {
// Atomic, so any thread may read or replace the separator without a lock; every later conversion
// in every thread uses the new one.
std::atomic<char16_t> g_decimalSeparator{u'.'};

// Only space and tab, unlike trim(), which strips every code up to 0x20.
bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

// Returns -1 for any non-hex character; callers treat that as a parse failure.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// A finite double as 18 significant decimal digits and the power of ten of the first one.
struct Decimal {
    bool negative = false;
    std::string digits; // exactly 18 digits, first non-zero unless the value is 0
    int exp10 = 0;      // value = 0.d1d2... * 10^(exp10 + 1)
};

// "%.17e" prints one digit before the point and 17 after. The 18 digits are joined, and the
// exponent is read after the 'e'. Example: 1234.5 prints as "1.23450000000000000e+03", giving
// digits "123450000000000000" and exp10 3. Negative zero keeps its sign in `negative`.
Decimal toDecimal(double v)
{
    Decimal d;
    d.negative = std::signbit(v);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17e", std::fabs(v));
    // buf: "d.ddddddddddddddddde+XX"
    std::string s(buf);
    const auto e = s.find('e');
    d.digits = s.substr(0, 1) + s.substr(2, e - 2);
    d.exp10 = std::atoi(s.c_str() + e + 1);
    if (v == 0)
        d.exp10 = 0;
    return d;
}

// Rounds the magnitude half away from zero to `precision` decimals; returns the integer and
// fraction digit strings.
void roundDecimal(const Decimal &d, int precision, std::string &intPart, std::string &fracPart)
{
    // Digits of the result: the value scaled by 10^precision as a whole number.
    const int keep = d.exp10 + 1 + precision; // number of leading digits that stay
    std::string kept;
    bool up = false;
    // keep 0 means the first digit is the one just below the last kept place. Example: 0.005 at
    // precision 2 has exp10 -3, keep 0 and first digit '5', so it rounds up to 0.01. A negative
    // keep always gives 0.
    if (keep <= 0) {
        up = keep == 0 && d.digits[0] >= '5';
        kept = "0";
    } else if (keep >= int(d.digits.size())) {
        kept = d.digits + std::string(keep - d.digits.size(), '0');
    } else {
        kept = d.digits.substr(0, keep);
        up = d.digits[keep] >= '5';
    }
    // The carry moves left through nines. "999" becomes "000", and a '1' is put in front, giving
    // "1000".
    if (up) {
        int i = int(kept.size()) - 1;
        while (i >= 0) {
            if (kept[i] == '9') { kept[i] = '0'; --i; }
            else { ++kept[i]; break; }
        }
        if (i < 0) kept.insert(kept.begin(), '1');
    }
    // Pads so that at least one integer digit remains. Example: kept "1" at precision 2 becomes
    // "001", which splits into "0" and "01".
    if (int(kept.size()) <= precision)
        kept.insert(0, precision + 1 - kept.size(), '0');
    intPart = kept.substr(0, kept.size() - precision);
    fracPart = kept.substr(kept.size() - precision);
    // Leading zeros go, but a zero integer part stays "0".
    const auto nz = intPart.find_first_not_of('0');
    intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
}

// NaN is tested first because v < 0 is false for NaN.
QString specialFloat(double v)
{
    if (std::isnan(v)) return QStringLiteral("NAN");
    return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// Always uses a comma, whatever the decimal separator is. Example: "1234567" gives "1,234,567".
// The caller adds the sign.
QString groupThousands(const std::string &intPart)
{
    QString out;
    const int n = int(intPart.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += QLatin1Char(',');
        out += QLatin1Char(intPart[i]);
    }
    return out;
}

// A negative value that rounds to all zeros loses its sign, so -0.001 at 2 decimals gives "0.00".
// Precision 0 gives no separator.
QString fixedText(double v, int precision, bool thousands)
{
    if (!std::isfinite(v))
        return specialFloat(v);
    const Decimal d = toDecimal(v);
    std::string ip, fp;
    roundDecimal(d, precision, ip, fp);
    const bool zero = ip == "0" && fp.find_first_not_of('0') == std::string::npos;
    QString out = (d.negative && !zero) ? QStringLiteral("-") : QString();
    out += thousands ? groupThousands(ip) : QString::fromLatin1(ip.c_str());
    if (precision > 0)
        out += QChar(decimalSeparator()) + QString::fromLatin1(fp.c_str());
    return out;
}

// Significant-digit rounding (half away) to `precision` digits; returns digits and exp10.
void roundSignificant(double v, int precision, std::string &digits, int &exp10, bool &negative)
{
    Decimal d = toDecimal(v);
    negative = d.negative;
    exp10 = d.exp10;
    if (v == 0) { digits = "0"; exp10 = 0; return; }
    precision = std::clamp(precision, 1, 18);
    digits = d.digits.substr(0, precision);
    if (precision < int(d.digits.size()) && d.digits[precision] >= '5') {
        int i = precision - 1;
        while (i >= 0) {
            if (digits[i] == '9') { digits[i] = '0'; --i; }
            else { ++digits[i]; break; }
        }
        if (i < 0) { digits.insert(digits.begin(), '1'); digits.pop_back(); ++exp10; }
    }
    const auto last = digits.find_last_not_of('0');
    digits = digits.substr(0, last + 1);
}

// Switches to exponent form when there are more integer digits than precision, or when the value
// is below 1e-4. Example: 1234567 at precision 3 gives "1.23E6", and 0.00001 gives "1E-5". The
// exponent carries no plus sign and no padding.
QString generalText(double v, int precision)
{
    if (!std::isfinite(v))
        return specialFloat(v);
    std::string digits;
    int exp10 = 0;
    bool negative = false;
    roundSignificant(v, precision, digits, exp10, negative);
    if (digits == "0" || digits.empty())
        return QStringLiteral("0");
    QString out = negative ? QStringLiteral("-") : QString();
    const int pos = exp10 + 1; // digits before the decimal point
    const QChar sep = decimalSeparator();
    if (pos > precision || pos < -3) {
        out += QLatin1Char(digits[0]);
        if (digits.size() > 1)
            out += sep + QString::fromLatin1(digits.c_str() + 1);
        out += QLatin1Char('E');
        if (exp10 < 0) out += QLatin1Char('-');
        out += QString::number(std::abs(exp10));
        return out;
    }
    // Example: 0.0012 has exp10 -3 and pos -2, giving "0." followed by two zeros and "12".
    if (pos <= 0) {
        out += QLatin1Char('0') + QString(sep) + QString(-pos, QLatin1Char('0')) +
               QString::fromLatin1(digits.c_str());
    } else if (pos >= int(digits.size())) {
        out += QString::fromLatin1(digits.c_str()) + QString(pos - int(digits.size()), QLatin1Char('0'));
    } else {
        out += QString::fromLatin1(digits.substr(0, pos).c_str()) + sep +
               QString::fromLatin1(digits.substr(pos).c_str());
    }
    return out;
}

// Pads digits back to precision with zeros. The exponent always has a sign and at least three
// digits. Example: 1234.5 at precision 3 gives "1.23E+003".
QString scientificText(double v, int precision)
{
    if (!std::isfinite(v))
        return specialFloat(v);
    std::string digits;
    int exp10 = 0;
    bool negative = false;
    roundSignificant(v, precision, digits, exp10, negative);
    if (v == 0) exp10 = 0;
    digits.resize(std::max(1, precision), '0');
    QString out = negative ? QStringLiteral("-") : QString();
    out += QLatin1Char(digits[0]);
    if (digits.size() > 1)
        out += QChar(decimalSeparator()) + QString::fromLatin1(digits.c_str() + 1);
    out += exp10 < 0 ? QStringLiteral("E-") : QStringLiteral("E+");
    out += QStringLiteral("%1").arg(std::abs(exp10), 3, 10, QLatin1Char('0'));
    return out;
}

// Scans an optional sign, digits with one optional decimal separator and an optional exponent.
// On success fills the digit string (without separator), the count of fraction digits and
// the exponent.
bool scanDecimal(const QString &t, bool acceptDot, bool &negative, std::string &digits,
                 int &fractionDigits, int &exponent)
{
    const QChar sep = decimalSeparator();
    int i = 0;
    const int n = int(t.size());
    negative = false;
    if (i < n && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
    digits.clear();
    fractionDigits = 0;
    exponent = 0;
    bool seenSep = false;
    int digitCount = 0;
    for (; i < n; ++i) {
        const QChar c = t[i];
        if (c >= u'0' && c <= u'9') {
            digits += char(c.unicode());
            ++digitCount;
            if (seenSep) ++fractionDigits;
        } else if (!seenSep && (c == sep || (acceptDot && c == u'.'))) {
            seenSep = true;
        } else {
            break;
        }
    }
    if (digitCount == 0)
        return false;
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        bool eneg = false;
        if (i < n && (t[i] == u'+' || t[i] == u'-')) eneg = t[i++] == u'-';
        int ed = 0;
        long long e = 0;
        for (; i < n && t[i] >= u'0' && t[i] <= u'9'; ++i, ++ed)
            e = std::min<long long>(e * 10 + (t[i].unicode() - '0'), 100000);
        if (ed == 0)
            return false;
        exponent = int(eneg ? -e : e);
    }
    return i == n;
}
} // namespace

QChar decimalSeparator() { return QChar(g_decimalSeparator.load()); }
void setDecimalSeparator(QChar c) { g_decimalSeparator.store(c.unicode()); }

// Strips every code up to 0x20, control characters included, but not other Unicode spaces.
QString trim(const QString &s)
{
    int b = 0, e = int(s.size());
    while (b < e && s[b].unicode() <= 0x20) ++b;
    while (e > b && s[e - 1].unicode() <= 0x20) --e;
    return s.mid(b, e - b);
}

QByteArray trim(const QByteArray &s)
{
    int b = 0, e = int(s.size());
    while (b < e && uchar(s[b]) <= 0x20) ++b;
    while (e > b && uchar(s[e - 1]) <= 0x20) --e;
    return s.mid(b, e - b);
}

QString trimLeft(const QString &s)
{
    int b = 0;
    while (b < s.size() && s[b].unicode() <= 0x20) ++b;
    return s.mid(b);
}

QString trimRight(const QString &s)
{
    int e = int(s.size());
    while (e > 0 && s[e - 1].unicode() <= 0x20) --e;
    return s.left(e);
}

// Leading blanks are skipped, but trailing ones make it fail. The hex prefix follows the sign.
std::optional<qint64> tryStrToInt64(const QString &s)
{
    int i = 0;
    const int n = int(s.size());
    while (i < n && isBlank(s[i])) ++i;
    bool negative = false;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
    int base = 10;
    if (i < n && s[i] == u'$') { base = 16; ++i; }
    else if (i < n && (s[i] == u'x' || s[i] == u'X')) { base = 16; ++i; }
    else if (i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) { base = 16; i += 2; }
    if (i >= n)
        return std::nullopt;
    unsigned long long v = 0;
    // Decimal text may reach 2^63 so that "-9223372036854775808" parses; a positive value that
    // large is rejected further down.
    const unsigned long long limit = base == 16 ? std::numeric_limits<unsigned long long>::max()
                                                : (unsigned long long)std::numeric_limits<qint64>::max() + 1;
    for (; i < n; ++i) {
        const int d = base == 16 ? hexDigit(s[i]) : (s[i] >= u'0' && s[i] <= u'9' ? s[i].unicode() - '0' : -1);
        if (d < 0)
            return std::nullopt;
        // Equivalent to v * base + d <= limit, tested without overflowing.
        if (v > (limit - d) / base)
            return std::nullopt;
        v = v * base + d;
    }
    // Hexadecimal texts give the 64-bit pattern; the sign negates it in unsigned arithmetic, so
    // "-$8000000000000000" wraps to the lowest value instead of overflowing.
    if (base == 16)
        return qint64(negative ? 0 - v : v);
    if (!negative && v > (unsigned long long)std::numeric_limits<qint64>::max())
        return std::nullopt;
    return negative ? qint64(0 - v) : qint64(v);
}

// tryStrToInt64 has already refused any other letters, so $, x or X can only be a hex prefix here.
// Example: "-$1" gives -1, since its magnitude 1 is negated as a 32-bit pattern.
std::optional<int> tryStrToInt(const QString &s)
{
    // Hexadecimal texts take the 32-bit pattern ("$FFFFFFFF" is -1), decimal ones must fit.
    const auto v = tryStrToInt64(s);
    if (!v)
        return std::nullopt;
    const QString t = trim(s);
    const bool hex = t.contains(u'$') || t.contains(u'x') || t.contains(u'X');
    if (hex) {
        const quint64 m = *v < 0 ? 0 - quint64(*v) : quint64(*v);
        if (m > 0xFFFFFFFFULL)
            return std::nullopt;
        const quint32 r = quint32(m);
        return int(*v < 0 ? 0u - r : r);
    }
    if (*v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*v);
}

// Takes bare hex with no prefix and no sign, at most 8 digits. Example: "FFFFFFFF" gives -1.
std::optional<int> tryHexToInt(const QString &s)
{
    const QString t = trim(s);
    if (t.isEmpty() || t.size() > 8)
        return std::nullopt;
    quint32 v = 0;
    for (QChar c : t) {
        const int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        v = v * 16 + quint32(d);
    }
    return int(v);
}

// Accepts only the current separator. Rebuilds the text as "int.frac" plus "e" and the exponent
// for strtod. Example: "12,5" with ',' becomes "12.5e0". Results too large for a double fail.
std::optional<double> tryStrToFloat(const QString &s)
{
    const QString t = trim(s);
    bool negative;
    std::string digits;
    int frac, exp;
    if (!scanDecimal(t, false, negative, digits, frac, exp))
        return std::nullopt;
    std::string c = (negative ? "-" : "") + digits.substr(0, digits.size() - frac);
    if (c.empty() || c == "-") c += "0";
    c += "." + digits.substr(digits.size() - frac) + "e" + std::to_string(exp);
    const double v = std::strtod(c.c_str(), nullptr);
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

// Returns the value times 10^decimals as an integer, rounded half away from zero on the first
// dropped digit. Example: "1.235" at 2 decimals gives digits "1235", fraction 3 and shift -1, so
// the cut is 3, "123" rounds up to 124. Both '.' and the current separator are accepted.
std::optional<qint64> tryParseScaled(const QString &s, int decimals)
{
    const QString t = trim(s);
    bool negative;
    std::string digits;
    int frac, exp;
    if (!scanDecimal(t, true, negative, digits, frac, exp))
        return std::nullopt;
    // value = digits * 10^(exp - frac); scaled = value * 10^decimals.
    const int shift = exp - frac + decimals;
    std::string whole;
    bool roundUp = false;
    if (shift >= 0) {
        // Above 30 places any non-zero value is too large, while zeros still give 0.
        if (shift > 30) {
            if (digits.find_first_not_of('0') != std::string::npos)
                return std::nullopt;
            return 0;
        }
        whole = digits + std::string(shift, '0');
    } else {
        const int cut = int(digits.size()) + shift;
        if (cut <= 0) {
            whole = "0";
            roundUp = cut == 0 && digits[0] >= '5';
        } else {
            whole = digits.substr(0, cut);
            roundUp = digits[cut] >= '5';
        }
    }
    const auto nz = whole.find_first_not_of('0');
    whole = nz == std::string::npos ? "0" : whole.substr(nz);
    // At most 18 digits keeps stoll and the rounding increment below the qint64 limit.
    if (whole.size() > 18)
        return std::nullopt;
    qint64 v = std::stoll(whole);
    if (roundUp) ++v;
    return negative ? -v : v;
}

// Non-finite input gives 0. Example: -2.5 gives -3, and 2.5 gives 3.
qint64 roundHalfAway(double x)
{
    if (!std::isfinite(x))
        return 0;
    return qint64(x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5));
}

// Rounds on the 18-digit decimal form, then reads the rounded text back as the nearest double.
// Decimals are clamped to 0..18.
double roundTo(double x, int decimals)
{
    if (!std::isfinite(x))
        return x;
    std::string ip, fp;
    const Decimal d = toDecimal(x);
    roundDecimal(d, std::clamp(decimals, 0, 18), ip, fp);
    const std::string text = (d.negative ? "-" : "") + ip + (fp.empty() ? "" : "." + fp);
    return std::strtod(text.c_str(), nullptr);
}

// Pads on the left with spaces up to width; longer text is not cut.
QString formatFixed(double v, int width, int precision)
{
    QString t = fixedText(v, std::clamp(precision, 0, 18), false);
    if (t.size() < width)
        t = QString(width - t.size(), u' ') + t;
    return t;
}

QString floatToStr(double v) { return generalText(v, 15); }

QString format(const QString &pattern, std::initializer_list<FmtArg> args, bool *ok)
{
    return format(pattern, QList<FmtArg>(args), ok);
}

// Each spec is "%[index:][-][width][.prec]type", with the type letter in either case. An index
// moves the argument position for this spec and those after it. A '*' takes the index, width or
// precision from the next Int argument. Any error returns the pattern unchanged and sets *ok to
// false.
QString format(const QString &pattern, const QList<FmtArg> &args, bool *ok)
{
    QString out;
    int next = 0;
    const int n = int(pattern.size());
    auto fail = [&]() {
        if (ok) *ok = false;
        return pattern;
    };
    // A missing number gives -1, and a number above 100000 fails.
    auto readNumber = [&](int &i, int &value, bool &star) {
        star = false;
        if (i < n && pattern[i] == u'*') {
            star = true;
            ++i;
            return true;
        }
        int start = i;
        long long v = 0;
        while (i < n && pattern[i] >= u'0' && pattern[i] <= u'9') {
            v = v * 10 + (pattern[i].unicode() - '0');
            if (v > 100000) return false;
            ++i;
        }
        value = i > start ? int(v) : -1;
        return true;
    };
    for (int i = 0; i < n; ++i) {
        const QChar c = pattern[i];
        if (c != u'%') {
            out += c;
            continue;
        }
        ++i;
        if (i >= n)
            return fail();
        if (pattern[i] == u'%') {
            out += u'%';
            continue;
        }
        // [index:] [-] [width] [.prec] type
        int num = -1;
        bool star = false;
        // Without a following ':' the number just read was the width, so reading restarts here.
        int save = i;
        if (!readNumber(i, num, star))
            return fail();
        if (i < n && pattern[i] == u':') {
            if (star) {
                if (next >= args.size() || args[next].kind != FmtArg::Int) return fail();
                num = int(args[next++].i);
            }
            if (num < 0) return fail();
            next = num;
            ++i;
        } else {
            i = save;
        }
        bool left = false;
        if (i < n && pattern[i] == u'-') { left = true; ++i; }
        int width = -1, prec = -1;
        if (!readNumber(i, width, star))
            return fail();
        if (star) {
            if (next >= args.size() || args[next].kind != FmtArg::Int) return fail();
            width = int(std::clamp<qint64>(args[next++].i, 0, 100000));
        }
        if (i < n && pattern[i] == u'.') {
            ++i;
            if (!readNumber(i, prec, star))
                return fail();
            if (star) {
                if (next >= args.size() || args[next].kind != FmtArg::Int) return fail();
                prec = int(std::clamp<qint64>(args[next++].i, 0, 100000));
            }
            // A '.' with no digits means precision 0.
            if (prec < 0) prec = 0;
        }
        if (i >= n)
            return fail();
        const QChar type = pattern[i].toLower();
        if (next >= args.size())
            return fail();
        const FmtArg &a = args[next++];
        QString piece;
        switch (type.unicode()) {
        case 'd':
        case 'u': {
            if (a.kind != FmtArg::Int) return fail();
            qint64 v = a.i;
            // 'u' shows a negative as its 32-bit unsigned value, so -1 gives 4294967295.
            if (type == u'u' && v < 0) v = qint64(quint32(v));
            // The magnitude is negated in unsigned arithmetic, so the lowest qint64 does not
            // overflow.
            QString digits = QString::number(v < 0 ? -(quint64)v : (quint64)v);
            if (prec > 0 && digits.size() < prec) digits = QString(prec - digits.size(), u'0') + digits;
            piece = (v < 0 ? QStringLiteral("-") : QString()) + digits;
            break;
        }
        case 'x': {
            if (a.kind != FmtArg::Int) return fail();
            // Negatives within int range show their 32-bit pattern (-1 gives "FFFFFFFF"); lower
            // ones show 64 bits.
            quint64 v = (a.i < 0 && a.i >= std::numeric_limits<int>::min()) ? quint64(quint32(a.i)) : quint64(a.i);
            piece = QString::number(v, 16).toUpper();
            if (prec > 0 && piece.size() < prec) piece = QString(prec - piece.size(), u'0') + piece;
            break;
        }
        case 'p': {
            if (a.kind != FmtArg::Int) return fail();
            // Always 8 uppercase hex digits from the low 32 bits.
            piece = QStringLiteral("%1").arg(quint64(a.i) & 0xFFFFFFFFu, 8, 16, QLatin1Char('0')).toUpper();
            break;
        }
        case 'f':
        case 'n':
        case 'm':
            if (a.kind != FmtArg::Float) return fail();
            // 'f' gives no grouping, while 'n' and 'm' group thousands. The default is 2 decimals.
            piece = fixedText(a.d, prec < 0 ? 2 : std::min(prec, 18), type != u'f');
            break;
        case 'e':
            if (a.kind != FmtArg::Float) return fail();
            piece = scientificText(a.d, prec < 0 ? 15 : std::clamp(prec, 1, 18));
            break;
        case 'g':
            if (a.kind != FmtArg::Float) return fail();
            piece = generalText(a.d, prec < 0 ? 15 : std::clamp(prec, 1, 18));
            break;
        case 's':
            if (a.kind != FmtArg::Str) return fail();
            // For strings, precision is the most characters kept.
            piece = prec >= 0 ? a.s.left(prec) : a.s;
            break;
        default:
            return fail();
        }
        // Pads with spaces, on the right when '-' was given; a longer piece is never cut.
        if (width > piece.size())
            piece = left ? piece + QString(width - piece.size(), u' ') : QString(width - piece.size(), u' ') + piece;
        out += piece;
    }
    if (ok) *ok = true;
    return out;
}

// Counts days from 1899-12-30 in local time, with the time of day as the fraction. Example:
// 1900-01-01 12:00 gives 2.5.
double toDateTimeValue(const QDateTime &dt)
{
    static const QDate epoch(1899, 12, 30);
    const QDateTime local = dt.toLocalTime();
    return double(epoch.daysTo(local.date())) + local.time().msecsSinceStartOfDay() / 86400000.0;
}

QDateTime fromDateTimeValue(double v)
{
    static const QDate epoch(1899, 12, 30);
    // floor counts the fraction forward from the earlier day. Example: -0.25 gives 1899-12-29
    // 18:00.
    const double days = std::floor(v);
    qint64 ms = qint64(std::llround((v - days) * 86400000.0));
    QDate date = epoch.addDays(qint64(days));
    // Rounding to milliseconds can reach a whole day, which is carried into the date.
    if (ms >= 86400000) { date = date.addDays(1); ms -= 86400000; }
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

} // namespace tmk::rtl
