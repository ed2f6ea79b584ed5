/*
 * Converts single scale-record fields between raw bytes and sheet values, and cuts text lines at a
 * separator. DecodeField and EncodeField choose the routine for a type number and check that the
 * field lies inside the caller's buffer. Whenever autoAdvance is set they move the shared position
 * by the field length, even for an out-of-range field or an unknown type, so a run of calls walks
 * a record field by field. Decoders only read the buffer. Encoders write only inside the field's
 * subspan, and one that fails part way can leave some of its bytes already written.
 */
#include "field_codec.h"

#include "core/base/ansi_codec.h"

#include <QtEndian>
#include <cmath>
#include <cstring>

namespace itemdesk {

bool TSpliter::Split(const QString &line)
{
    // Appending one separator and dropping the last piece is what gives the trailing empty field:
    // "a," becomes "a,," which splits to a, "", "" and keeps a, ""; an empty line becomes "," and
    // keeps one "".
    list = (line + separator).split(separator);
    list.removeLast();
    return true;
}

namespace {

// A negative scale gives a fraction, so dividing by it on decode multiplies instead.
double power10(int scale) { return std::pow(10.0, scale); }

// -1 marks a character that is no hex digit; EncodeHex turns it into a failure.
int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// One BCD byte as a decimal number; -1 when a nibble is above 9.
int bcdByte(quint8 b) { return (b >> 4) > 9 || (b & 15) > 9 ? -1 : (b >> 4) * 10 + (b & 15); }

// Text form of a value for the text-based encoders: a number is rounded to whole digits with no
// decimals (12.6 gives "13"), and a date-time becomes its yyyyMMddhhmmss digits.
QString fieldText(const FieldValue &v)
{
    if (const QString *s = std::get_if<QString>(&v))
        return *s;
    if (const double *d = std::get_if<double>(&v))
        return QString::number(*d, 'f', 0);
    return std::get<QDateTime>(v).toString(QStringLiteral("yyyyMMddhhmmss"));
}

// False for a date-time, for text that does not parse once trimmed, and for infinity or NaN.
bool fieldNumber(const FieldValue &v, double *out)
{
    if (const double *d = std::get_if<double>(&v)) {
        *out = *d;
        return std::isfinite(*d);
    }
    if (const QString *s = std::get_if<QString>(&v)) {
        bool ok = false;
        *out = s->trimmed().toDouble(&ok);
        return ok && std::isfinite(*out);
    }
    return false;
}

// Leading '0' characters turned into 'F' (the BCD convention that keeps leading zeros).
QString leadingZerosToF(QString text)
{
    // Only the leading run changes, because the loop stops at the first other character: "0012"
    // becomes "FF12".
    for (qsizetype i = 0; i < text.size() && text[i] == u'0'; ++i)
        text[i] = u'F';
    return text;
}

} // namespace

QString TccEncode::DecodeHex(std::span<const quint8> field)
{
    // Each byte becomes two upper-case hex digits, so bytes 0A 1F give "0A1F".
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(field.data()), qsizetype(field.size())).toHex().toUpper());
}

QString TccEncode::DecodeBcd(std::span<const quint8> field)
{
    // Leading '0' digits are dropped first, and then leading 'F' digits become '0': bytes 00 F1 23
    // give "00F123", then "F123", then "0123". A field of only zero bytes gives empty text.
    QString text = DecodeHex(field);
    qsizetype i = 0;
    while (i < text.size() && text[i] == u'0')
        ++i;
    text.remove(0, i);
    for (qsizetype j = 0; j < text.size() && text[j] == u'F'; ++j)
        text[j] = u'0';
    return text;
}

double TccEncode::DecodeSigned(std::span<const quint8> field, int scale) const
{
    // More than 8 bytes would not fit the 64-bit accumulator, so such a field reads 0, as an empty
    // one does.
    if (field.empty() || field.size() > 8)
        return 0;
    // Sign-magnitude: the sign bit is masked off the first byte before the bytes are gathered
    // big-endian.
    const bool negative = (field[0] & 0x80) && !unsignedRead;
    quint64 v = 0;
    for (size_t i = 0; i < field.size(); ++i)
        v = v << 8 | (i == 0 && negative ? field[0] & 0x7F : field[i]);
    if (!negative)
        return double(v) / power10(scale);
    // The increment comes before scaling, so with scale 2 the bytes 80 05 read -0.06.
    if (negativeAdjust)
        ++v;
    return 0 - double(v) / power10(scale);
}

QString TccEncode::DecodeText(std::span<const quint8> field)
{
    QByteArray bytes;
    // Byte 0 ends the text and byte 1 reads as a blank; the bytes are then turned into text by the
    // ANSI codec.
    for (quint8 b : field) {
        if (b == 0)
            break;
        bytes += char(b == 1 ? ' ' : b);
    }
    return tmk::fromAnsi(bytes);
}

QDateTime TccEncode::DecodeDateTime(std::span<const quint8> field)
{
    // Every one of the six bytes must be valid BCD, and the year is 2000 plus the first byte, so
    // only years 2000 to 2099 can come back.
    if (field.size() < 6)
        return {};
    int v[6];
    for (int i = 0; i < 6; ++i)
        if ((v[i] = bcdByte(field[size_t(i)])) < 0)
            return {};
    const QDate date(2000 + v[0], v[1], v[2]);
    const QTime time(v[3], v[4], v[5]);
    // A field that holds BCD digits but no real day, such as day 30 in month 02, gives an invalid
    // date-time.
    if (v[1] == 0 || v[2] == 0 || !date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

QDateTime TccEncode::DecodeDate(std::span<const quint8> field)
{
    if (field.size() < 3)
        return {};
    const int y = bcdByte(field[0]), m = bcdByte(field[1]), d = bcdByte(field[2]);
    const QDate date(2000 + y, m, d);
    if (y < 0 || m < 0 || d < 0 || !date.isValid())
        return {};
    return QDateTime(date, QTime(0, 0));
}

QDateTime TccEncode::DecodeTime(std::span<const quint8> field)
{
    if (field.size() < 2)
        return {};
    const int h = bcdByte(field[0]), m = bcdByte(field[1]);
    // The seconds byte is optional: a two-byte field reads as hh:mm:00.
    const int s = field.size() >= 3 ? bcdByte(field[2]) : 0;
    const QTime time(h, m, s);
    if (h < 0 || m < 0 || s < 0 || !time.isValid())
        return {};
    // The time is set on a fixed base day so that a time-only value still fits a QDateTime.
    return QDateTime(QDate(1899, 12, 30), time);
}

double TccEncode::DecodeDouble(std::span<const quint8> field, int scale)
{
    if (field.size() < 8)
        return 0;
    // The eight big-endian bytes are taken as the bit pattern of a double, then divided by
    // 10^scale; an infinite or NaN result reads 0.
    const quint64 bits = qFromBigEndian<quint64>(field.data());
    double d;
    std::memcpy(&d, &bits, 8);
    const double r = d / power10(scale);
    return std::isfinite(r) ? r : 0;
}

QString TccEncode::DecodeIPv4(std::span<const quint8> field)
{
    if (field.size() < 4)
        return QString();
    // Only the first four bytes are used, each written in decimal and joined by dots.
    return QStringLiteral("%1.%2.%3.%4").arg(field[0]).arg(field[1]).arg(field[2]).arg(field[3]);
}

bool TccEncode::EncodeHex(const QString &text, std::span<quint8> field)
{
    // Pairs from the right end, stored from the last byte backwards; an odd first digit gets a
    // 0 in front; digits beyond the field are dropped; bytes left of a short text stay.
    const QString t = text.trimmed();
    qsizetype end = t.size();
    // Example: "ABC" into two bytes. The first pass takes "BC" into the last byte (BC); the second
    // has only "A" left, takes hi as 0 and writes 0A into the first byte.
    for (size_t b = field.size(); b-- > 0 && end > 0;) {
        const int lo = hexValue(t[end - 1]);
        const int hi = end >= 2 ? hexValue(t[end - 2]) : 0;
        // Bytes to the right of a bad character have already been written when this returns.
        if (lo < 0 || hi < 0)
            return false;
        field[b] = quint8(hi << 4 | lo);
        end -= 2;
    }
    return true;
}

bool TccEncode::EncodeBcd(const QString &text, std::span<quint8> field)
{
    // Not trimmed: a blank is no digit and stops the packing.
    QString t = leadingZerosToF(text);
    // Leading or trailing whitespace makes the text differ from its trimmed form and fails here;
    // blanks inside the text reach EncodeHex and fail there.
    if (t != t.trimmed())
        return false;
    // Example: "0012" turns into "FF12", which gives FF 12 in two bytes.
    return EncodeHex(t, field);
}

bool TccEncode::EncodeBcdTrim(const QString &text, std::span<quint8> field)
{
    // Blanks around the text are removed before the zero run becomes F: " 012 " turns into "F12",
    // which gives 0F 12 in two bytes.
    return EncodeHex(leadingZerosToF(text.trimmed()), field);
}

bool TccEncode::EncodeSigned(double value, int scale, std::span<quint8> field)
{
    if (field.empty() || field.size() > 8 || !std::isfinite(value))
        return false;
    const double magnitude = std::nearbyint(std::fabs(value) * power10(scale));   // halves to even
    // The magnitude must stay below the sign bit, so a two-byte field holds scaled values up to
    // 32767.
    const double limit = std::ldexp(1.0, int(field.size()) * 8 - 1);
    if (magnitude >= limit)
        return false;
    quint64 v = quint64(magnitude);
    // The bytes are written big-endian from the last one back; the limit check makes sure no bits
    // are left over.
    for (size_t i = field.size(); i-- > 0;) {
        field[i] = quint8(v);
        v >>= 8;
    }
    // A value that rounds to zero, such as -0.004 at scale 2, gets no sign bit.
    if (value < 0 && magnitude > 0)
        field[0] |= 0x80;
    return true;
}

bool TccEncode::EncodeText(const QByteArray &text, std::span<quint8> field)
{
    if (field.empty())
        return false;
    // Text stops at an embedded NUL. A text shorter than the field is followed by one 0 byte and
    // the later bytes stay, so "AB" into five bytes writes 'A', 'B', 0. A text as long as the
    // field or longer fills every byte and leaves no 0.
    const qsizetype nul = text.indexOf('\0');
    const QByteArray t = nul >= 0 ? text.left(nul) : text;
    const size_t k = std::min(size_t(t.size()), field.size() - 1);
    for (size_t i = 0; i <= k; ++i)
        field[i] = i < size_t(t.size()) ? quint8(t[qsizetype(i)]) : 0;
    return true;
}

bool TccEncode::EncodeDateTime(const QDateTime &value, std::span<quint8> field)
{
    // The twelve digits fill six bytes; a shorter field keeps only the rightmost digits, the time
    // end, because EncodeHex drops digits from the left.
    if (!value.isValid() || value.date().year() < 0 || value.date().year() > 9999)
        return false;
    return EncodeHex(value.toString(QStringLiteral("yyyyMMddHHmm")), field);
}

bool TccEncode::EncodeDate(const QDateTime &value, std::span<quint8> field)
{
    if (!value.isValid())
        return false;
    // The eight digits fill four bytes, with the century packed as well, unlike the single year
    // byte that DecodeDate reads.
    return EncodeHex(value.toString(QStringLiteral("yyyyMMdd")), field);
}

bool TccEncode::EncodeDouble(double value, int scale, std::span<quint8> field)
{
    if (field.size() < 8 || !std::isfinite(value))
        return false;
    // The value is scaled up before it is stored, so DecodeDouble with the same scale reads it
    // back; bytes after the eighth stay as they were.
    const double d = value * power10(scale);
    quint64 bits;
    std::memcpy(&bits, &d, 8);
    qToBigEndian(bits, field.data());
    return true;
}

FieldValue TccEncode::DecodeField(int type, std::span<const quint8> buffer, int &position, int length, int scale) const
{
    FieldValue result = QString();
    // Type 7 always spans 8 bytes, whatever length says, and the range check uses that span.
    const int bytes = type == 7 ? 8 : length;
    // A negative position or length, or a field running past the end of the buffer, skips decoding
    // and leaves the empty text as the result.
    const bool inside = position >= 0 && bytes >= 0 && size_t(position) + size_t(bytes) <= buffer.size();
    if (inside) {
        const std::span<const quint8> f = buffer.subspan(size_t(position), size_t(bytes));
        switch (type) {
        case 0: result = DecodeHex(f); break;
        case 1:
        case 8: result = DecodeBcd(f); break;
        case 2: result = DecodeSigned(f, scale); break;
        case 3: result = DecodeText(f); break;
        case 4: result = DecodeDateTime(f); break;
        case 5: result = DecodeDate(f); break;
        case 6: result = DecodeTime(f); break;
        case 7: result = DecodeDouble(f, scale); break;
        case 9: result = DecodeIPv4(f); break;
        default: break;
        }
    }
    // The step is `length` even for type 7, which reads 8 bytes, so the caller's length decides
    // where the next field starts.
    if (autoAdvance)
        position += length;
    return result;
}

bool TccEncode::EncodeField(int type, const FieldValue &value, int scale, int length, int &position,
                            std::span<quint8> buffer) const
{
    const int bytes = type == 7 ? 8 : length;
    const bool inside = position >= 0 && bytes >= 0 && size_t(position) + size_t(bytes) <= buffer.size();
    bool ok = false;
    if (inside) {
        const std::span<quint8> f = buffer.subspan(size_t(position), size_t(bytes));
        double number = 0;
        switch (type) {
        case 0: ok = EncodeHex(fieldText(value), f); break;
        case 1: ok = EncodeBcd(fieldText(value), f); break;
        case 8: ok = EncodeBcdTrim(fieldText(value), f); break;
        // Signed and double fields take either a number or numeric text; a date-time value fails.
        case 2: ok = fieldNumber(value, &number) && EncodeSigned(number, scale, f); break;
        case 3: ok = EncodeText(tmk::toAnsi(fieldText(value)), f); break;
        case 4:
        case 5: {
            // Any value that is not a date-time leaves dt invalid, and both encoders reject an
            // invalid value.
            QDateTime dt;
            if (const QDateTime *p = std::get_if<QDateTime>(&value))
                dt = *p;
            ok = type == 4 ? EncodeDateTime(dt, f) : EncodeDate(dt, f);
            break;
        }
        case 7: ok = fieldNumber(value, &number) && EncodeDouble(number, scale, f); break;
        default: break;
        }
    }
    if (autoAdvance)
        position += length;
    return ok;
}

} // namespace itemdesk
