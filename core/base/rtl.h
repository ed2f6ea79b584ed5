#pragma once
// Number and text rules the stored files and the scale formats rely on: whole-integer
// parsing that refuses trailing characters, float parsing with the configured decimal
// separator, rounding half away from zero, and a printf-like formatter that is safe for
// patterns read from files (a wrong or extra conversion never crashes or reads memory).
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <initializer_list>
#include <optional>

namespace tmk::rtl {

// Process-wide decimal separator (taken from the system locale at start-up).
QChar decimalSeparator();
void setDecimalSeparator(QChar c);

// Removes every leading and trailing character at or below the blank (TAB, CR, LF, NUL ...).
QString trim(const QString &s);
QByteArray trim(const QByteArray &s);
QString trimLeft(const QString &s);
QString trimRight(const QString &s);

// Whole 32-bit integer: leading blanks skipped, optional sign, "$" or "0x" for hexadecimal,
// nothing after the digits. Returns nullopt for anything else or out of range.
std::optional<int> tryStrToInt(const QString &s);
std::optional<qint64> tryStrToInt64(const QString &s);
inline int strToIntDef(const QString &s, int def) { return tryStrToInt(s).value_or(def); }
std::optional<int> tryHexToInt(const QString &s); // plain hexadecimal digits, blanks around allowed

// Floating-point text with the configured decimal separator, blanks before and after allowed,
// optional exponent. Returns nullopt for anything else.
std::optional<double> tryStrToFloat(const QString &s);
inline double strToFloatDef(const QString &s, double def) { return tryStrToFloat(s).value_or(def); }

// Exact decimal text to a scaled integer: "4.35" with 2 decimals gives 435, never 434.
// Digits beyond `decimals` round half away from zero. Accepts the configured decimal separator
// and '.', blanks around, a sign and an exponent. Returns nullopt for text that is no number
// or a value that does not fit in 64 bits.
std::optional<qint64> tryParseScaled(const QString &s, int decimals);

// Rounds half away from zero (2.5 -> 3, -2.5 -> -3).
qint64 roundHalfAway(double x);
double roundTo(double x, int decimals); // half away from zero on the decimal expansion

// Fixed notation like "%W.Pf": the value's decimal expansion rounded half away from zero,
// right-aligned in `width` characters, with the configured decimal separator.
QString formatFixed(double v, int width, int precision);
// General notation with 15 significant digits ("0.1", "1E-5", "123456789012345").
QString floatToStr(double v);

// One argument of format(): an integer, a float or a text.
struct FmtArg {
    enum Kind { Int, Float, Str } kind;
    qint64 i = 0;
    double d = 0;
    QString s;
    FmtArg(int v) : kind(Int), i(v) {}
    FmtArg(unsigned v) : kind(Int), i(v) {}
    FmtArg(long v) : kind(Int), i(v) {}
    FmtArg(long long v) : kind(Int), i(v) {}
    FmtArg(unsigned long v) : kind(Int), i(qint64(v)) {}
    FmtArg(unsigned long long v) : kind(Int), i(qint64(v)) {}
    FmtArg(double v) : kind(Float), d(v) {}
    FmtArg(const QString &v) : kind(Str), s(v) {}
    FmtArg(const char *v) : kind(Str), s(QString::fromUtf8(v)) {}
};

// Formats like the pattern language of the stored texts: %[index:][-][width][.prec]type with
// the types d u x X f e g n m s p and "%%"; "*" takes width or precision from the arguments.
// Hexadecimal digits are upper case. A conversion that does not match its argument, a missing
// argument or a malformed directive makes the whole call fail: the result is then the pattern
// itself and *ok is false.
QString format(const QString &pattern, std::initializer_list<FmtArg> args, bool *ok = nullptr);
QString format(const QString &pattern, const QList<FmtArg> &args, bool *ok = nullptr);

// Days since 1899-12-30 with the time of day as the fraction, in local time.
double toDateTimeValue(const QDateTime &dt);
QDateTime fromDateTimeValue(double v);

} // namespace tmk::rtl
