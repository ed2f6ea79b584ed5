#pragma once
// Field conversions between scale record bytes and values: TSpliter cuts a line at a separator,
// TccEncode reads and writes single fields (hex digits, BCD with leading F, sign-magnitude
// integers, text, BCD dates and times, big-endian doubles, IPv4 addresses). Pure code: every
// operation works on the caller's bytes, checks the field against the buffer and never changes
// the buffer it decodes from (a negative signed field keeps its sign bit, so that it reads the
// same however often it is read). The date rebate table (rebate_schedule) writes and reads its
// records through it.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <span>
#include <variant>

namespace itemdesk {

class TSpliter {
public:
    QStringList list;
    QString separator = QStringLiteral(",");

    // The fields of the line in `list`: "a," gives "a" and an empty field, "" one empty field.
    // Fields are not trimmed.
    bool Split(const QString &line);
};

using FieldValue = std::variant<QString, double, QDateTime>;

class TccEncode {
public:
    // Field types: 0 hex, 1 and 8 BCD, 2 signed, 3 text, 4 date-time, 5 date, 6 time,
    // 7 double, 9 IPv4.
    bool autoAdvance = true;
    // Adds 1 to the magnitude of a negative signed field (80 05 reads -6).
    bool negativeAdjust = true;
    // Reads bit 7 of a signed field's first byte as a value bit, not as the sign.
    bool unsignedRead = false;

    // Decodes `length` bytes (8 for type 7) at `position`. A field that does not lie inside the
    // buffer, and types above 9, give the empty text. Types 0, 1, 3, 8, 9 give text, 2 and 7 a
    // number, 4, 5, 6 a date-time (invalid for a field that is no date or time).
    FieldValue DecodeField(int type, std::span<const quint8> buffer, int &position, int length, int scale = 0) const;
    // Encodes into `length` bytes at `position`. False when the type has no encoder (6, 9 and
    // above), the field does not lie inside the buffer, or the value cannot be written (a
    // character that is no hex digit, a number that does not fit); what was written stays.
    bool EncodeField(int type, const FieldValue &value, int scale, int length, int &position,
                     std::span<quint8> buffer) const;

    // The operations of the slot table.
    static QString DecodeHex(std::span<const quint8> field);
    static QString DecodeBcd(std::span<const quint8> field);
    double DecodeSigned(std::span<const quint8> field, int scale) const;
    static QString DecodeText(std::span<const quint8> field);
    static QDateTime DecodeDateTime(std::span<const quint8> field);   // YY MM DD hh mm ss
    static QDateTime DecodeDate(std::span<const quint8> field);       // YY MM DD
    static QDateTime DecodeTime(std::span<const quint8> field);       // hh mm [ss]
    static double DecodeDouble(std::span<const quint8> field, int scale);
    static QString DecodeIPv4(std::span<const quint8> field);

    static bool EncodeHex(const QString &text, std::span<quint8> field);
    static bool EncodeBcd(const QString &text, std::span<quint8> field);       // leading 0 -> F
    static bool EncodeBcdTrim(const QString &text, std::span<quint8> field);
    static bool EncodeSigned(double value, int scale, std::span<quint8> field);
    static bool EncodeText(const QByteArray &text, std::span<quint8> field);
    // The digits yyyyMMddhhmm (24-hour clock, no seconds) packed as hex digits: six bytes hold
    // the date and then the time, as the date rebate table keeps them. DecodeDateTime reads
    // another layout (YY MM DD hh mm ss) and does not read these back. False for a date-time
    // that is not valid or a year outside 0..9999.
    static bool EncodeDateTime(const QDateTime &value, std::span<quint8> field);
    static bool EncodeDate(const QDateTime &value, std::span<quint8> field);
    static bool EncodeDouble(double value, int scale, std::span<quint8> field);
};

} // namespace itemdesk
