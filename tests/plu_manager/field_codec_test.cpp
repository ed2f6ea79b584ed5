// The field codec: the splitter, every decoder and encoder on their edge cases, decode of
// encode for each type, and decoders that never change the buffer.
#include "plu_manager/field_codec.h"

#include <gtest/gtest.h>
#include <vector>

using namespace itemdesk;

namespace {

// Each int is narrowed to quint8, so a value above 255 would wrap modulo 256; the tests only pass
// values in 0..255 or characters.
std::vector<quint8> bytes(std::initializer_list<int> b)
{
    std::vector<quint8> v;
    for (int x : b)
        v.push_back(quint8(x));
    return v;
}

// std::get throws std::bad_variant_access when the decoder returns another alternative, so a wrong
// result type fails the test rather than comparing as unequal.
QString text(const FieldValue &v) { return std::get<QString>(v); }
double number(const FieldValue &v) { return std::get<double>(v); }

} // namespace

// Fields keep their surrounding spaces, a trailing separator adds an empty last field, and an
// empty input gives one empty field, not an empty list.
TEST(FieldCodec, SplitsAtTheSeparator)
{
    TSpliter s;
    ASSERT_TRUE(s.Split(QStringLiteral("a,b")));
    EXPECT_EQ(s.list, QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    s.Split(QStringLiteral("a,"));
    EXPECT_EQ(s.list, QStringList({QStringLiteral("a"), QString()}));
    s.Split(QString());
    EXPECT_EQ(s.list, QStringList({QString()}));
    s.Split(QStringLiteral(" x , y"));
    EXPECT_EQ(s.list, QStringList({QStringLiteral(" x "), QStringLiteral(" y")}));
}

TEST(FieldCodec, DecodesEachFieldType)
{
    TccEncode c;
    struct Case {
        int type;
        std::vector<quint8> in;
        int scale;
        QString expected;
    };
    const Case texts[] = {
        {0, bytes({0x01, 0x2A}), 0, QStringLiteral("012A")},
        {1, bytes({0x00, 0x00}), 0, QString()},
        {1, bytes({0x0F, 0xFF, 0x12}), 0, QStringLiteral("00012")},
        {8, bytes({0x12, 0x34}), 0, QStringLiteral("1234")},
        {3, bytes({'A', 1, 'B', 0, 'C'}), 0, QStringLiteral("A B")},
        {9, bytes({192, 168, 1, 20}), 0, QStringLiteral("192.168.1.20")},
        {12, bytes({1, 2}), 0, QString()},
    };
    for (const Case &k : texts) {
        int pos = 0;
        EXPECT_EQ(text(c.DecodeField(k.type, k.in, pos, int(k.in.size()), k.scale)), k.expected) << k.type;
        // pos is taken by reference and must end at the field's length, even when the decoded text
        // is empty.
        EXPECT_EQ(pos, int(k.in.size())) << "position advances, type " << k.type;
    }

    int pos = 0;
    EXPECT_EQ(number(c.DecodeField(2, bytes({0x00, 0x05}), pos, 2, 0)), 5);
    // Negative adjust is on from the start: 80 05 reads -6, and again -6 (the sign bit stays).
    std::vector<quint8> neg = bytes({0x80, 0x05});
    // Two reads of the same buffer must both give -6; a decoder that cleared the sign bit would
    // return 5 the second time.
    for (int read = 0; read < 2; ++read) {
        pos = 0;
        EXPECT_EQ(number(c.DecodeField(2, neg, pos, 2, 0)), -6) << read;
        EXPECT_EQ(neg[0], 0x80) << "the buffer is left as it was";
    }
    TccEncode plain;
    plain.negativeAdjust = false;
    pos = 0;
    // Without negative adjust, 0x80 is only the sign and 0x05 the magnitude: -5.
    EXPECT_EQ(number(plain.DecodeField(2, neg, pos, 2, 0)), -5);
    TccEncode unsignedRead;
    unsignedRead.unsignedRead = true;
    pos = 0;
    // An unsigned read takes all 16 bits: 0x80 * 256 + 0x05 = 32768 + 5 = 32773.
    EXPECT_EQ(number(unsignedRead.DecodeField(2, neg, pos, 2, 0)), 32773);

    pos = 0;
    EXPECT_EQ(std::get<QDateTime>(c.DecodeField(4, bytes({0x24, 0x01, 0x31, 0x23, 0x59, 0x58}), pos, 6, 0)),
              QDateTime(QDate(2024, 1, 31), QTime(23, 59, 58)));
    // The four inputs give month 00, 30 February, month digits 1A and hour 24; each must decode to
    // an invalid QDateTime rather than a wrapped date.
    for (const auto &bad : {bytes({0x24, 0x00, 0x31, 0, 0, 0}), bytes({0x24, 0x02, 0x30, 0, 0, 0}),
                            bytes({0x24, 0x1A, 0x01, 0, 0, 0}), bytes({0x24, 0x01, 0x01, 0x24, 0, 0})}) {
        pos = 0;
        EXPECT_FALSE(std::get<QDateTime>(c.DecodeField(4, bad, pos, 6, 0)).isValid());
    }
    pos = 0;
    EXPECT_EQ(std::get<QDateTime>(c.DecodeField(6, bytes({0x07, 0x45}), pos, 2, 0)).time(), QTime(7, 45, 0));
    pos = 0;
    EXPECT_EQ(std::get<QDateTime>(c.DecodeField(5, bytes({0x26, 0x12, 0x14}), pos, 3, 0)).date(), QDate(2026, 12, 14));

    // A field past the end of the buffer reads nothing.
    pos = 1;
    EXPECT_EQ(text(c.DecodeField(0, bytes({1, 2}), pos, 4, 0)), QString());
    pos = 0;
    EXPECT_EQ(text(c.DecodeField(7, bytes({1, 2, 3}), pos, 3, 0)), QString());
}

TEST(FieldCodec, EncodesEachFieldType)
{
    TccEncode c;
    struct Case {
        int type;
        FieldValue value;
        int scale;
        std::vector<quint8> before, after;
        bool ok;
    };
    // Type 2 at scale 1 writes -1.5 as magnitude 15 (0x0F) with the 0x80 sign bit. 40000 exceeds
    // the 15-bit limit of 32767, so nothing is written. Text is cut at the field length or ended
    // by one zero byte. Hex and date fields are right-aligned, and a date-time drops its seconds.
    const Case cases[] = {
        {2, -1.5, 1, bytes({0, 0}), bytes({0x80, 0x0F}), true},
        {2, 2.5, 0, bytes({0, 0}), bytes({0x00, 0x02}), true},      // halves to even
        {2, 40000.0, 0, bytes({9, 9}), bytes({9, 9}), false},        // does not fit 15 bits
        {3, QStringLiteral("AB"), 0, bytes({9, 9, 9, 9}), bytes({'A', 'B', 0, 9}), true},
        {3, QStringLiteral("ABCDE"), 0, bytes({9, 9, 9, 9}), bytes({'A', 'B', 'C', 'D'}), true},
        {1, QStringLiteral("00123"), 0, bytes({0, 0, 0}), bytes({0x0F, 0xF1, 0x23}), true},
        {8, QStringLiteral(" 123 "), 0, bytes({0, 0, 0}), bytes({0x00, 0x01, 0x23}), true},
        {0, QStringLiteral("ABC"), 0, bytes({9, 9, 9}), bytes({9, 0x0A, 0xBC}), true},
        {0, QStringLiteral("1G23"), 0, bytes({9, 9}), bytes({9, 0x23}), false},   // stops, says so
        {4, QDateTime(QDate(2024, 1, 31), QTime(23, 59, 30)), 0, bytes({0, 0, 0, 0, 0, 0}),
         bytes({0x20, 0x24, 0x01, 0x31, 0x23, 0x59}), true},                // yyyyMMddhhmm
        {4, QDateTime(QDate(2024, 1, 31), QTime(7, 5)), 0, bytes({9, 9, 9, 9, 9, 9, 9}),
         bytes({9, 0x20, 0x24, 0x01, 0x31, 0x07, 0x05}), true},               // 24-hour, right-aligned
        {4, QDateTime(), 0, bytes({9, 9, 9, 9, 9, 9}), bytes({9, 9, 9, 9, 9, 9}), false},
        {5, QDateTime(QDate(2024, 1, 31), QTime()), 0, bytes({0, 0, 0}), bytes({0x24, 0x01, 0x31}), true},
        {6, QDateTime(), 0, bytes({9}), bytes({9}), false},
        {9, QStringLiteral("1.2.3.4"), 0, bytes({9, 9, 9, 9}), bytes({9, 9, 9, 9}), false},
    };
    for (const Case &k : cases) {
        std::vector<quint8> buf = k.before;
        int pos = 0;
        // The argument order differs from DecodeField: here it is value, scale, length, pos,
        // buffer; there it is buffer, pos, length, scale.
        EXPECT_EQ(c.EncodeField(k.type, k.value, k.scale, int(buf.size()), pos, buf), k.ok) << k.type;
        EXPECT_EQ(buf, k.after) << k.type;
        // pos advances by the whole field length even when encoding fails, so the next field's
        // position does not depend on success.
        EXPECT_EQ(pos, int(buf.size())) << k.type;
    }
    // A field past the end writes nothing.
    std::vector<quint8> small = bytes({7, 7});
    int pos = 0;
    // Type 7 with a two-byte field returns false and leaves both bytes as they were.
    EXPECT_FALSE(c.EncodeField(7, 1.0, 0, 2, pos, small));
    EXPECT_EQ(small, bytes({7, 7}));
}

TEST(FieldCodec, DecodeReadsBackWhatEncodeWrote)
{
    TccEncode c;
    std::vector<quint8> buf(8, 0);
    // Signed fields read back as written without negative adjust; with it (the default) a
    // negative one reads one unit of its last decimal more: -1.5 at scale 1 is 80 0F, read -1.6.
    TccEncode plain;
    plain.negativeAdjust = false;
    // At scale 2, 327.67 is stored as 32767, the largest 15-bit magnitude. With adjust, -1.5
    // stored as 150 reads back as -1.51.
    for (double v : {0.0, 1.0, -1.5, 327.67, -327.67, 12.34}) {
        int pos = 0;
        ASSERT_TRUE(c.EncodeField(2, v, 2, 2, pos, buf)) << v;
        pos = 0;
        EXPECT_DOUBLE_EQ(number(plain.DecodeField(2, buf, pos, 2, 2)), v);
        pos = 0;
        EXPECT_DOUBLE_EQ(number(c.DecodeField(2, buf, pos, 2, 2)), v < 0 ? v - 0.01 : v);
    }
    // Type 7 at length 8 reads back 1e9 and the fractions exactly at scale 3, with no negative
    // adjust.
    for (double v : {0.0, -2.75, 1e9, 3.125}) {
        int pos = 0;
        ASSERT_TRUE(c.EncodeField(7, v, 3, 8, pos, buf));
        pos = 0;
        EXPECT_DOUBLE_EQ(number(c.DecodeField(7, buf, pos, 8, 3)), v);
    }
    // Five bytes hold up to ten digits, so "0000000001" still fits. Leading zeros must survive the
    // round trip.
    for (const char *t : {"00012", "1234", "9", "0000000001"}) {
        std::vector<quint8> f(5, 0);
        int pos = 0;
        ASSERT_TRUE(c.EncodeField(1, QString::fromLatin1(t), 0, 5, pos, f));
        pos = 0;
        EXPECT_EQ(text(c.DecodeField(1, f, pos, 5, 0)), QString::fromLatin1(t));
    }
    // A date-time is written yyyyMMddhhmm, which the date-time decoder (YY MM DD hh mm ss) does
    // not read back: 20 24 01 31 23 59 is year 2020, month 24.
    const QDateTime when(QDate(2031, 7, 4), QTime(6, 5, 43));
    std::vector<quint8> f(6, 0);
    int pos = 0;
    ASSERT_TRUE(c.EncodeField(4, QDateTime(QDate(2024, 1, 31), QTime(23, 59)), 0, 6, pos, f));
    pos = 0;
    EXPECT_FALSE(std::get<QDateTime>(c.DecodeField(4, f, pos, 6, 0)).isValid());
    std::vector<quint8> d(3, 0);
    pos = 0;
    // Type 5 keeps only year, month and day, so only the date parts are compared; the time
    // 06:05:43 is lost.
    ASSERT_TRUE(c.EncodeField(5, when, 0, 3, pos, d));
    pos = 0;
    EXPECT_EQ(std::get<QDateTime>(c.DecodeField(5, d, pos, 3, 0)).date(), when.date());
    std::vector<quint8> t(6, 0);
    pos = 0;
    // Six bytes leave room for the five letters and a zero byte, which the decoder stops at.
    ASSERT_TRUE(c.EncodeField(3, QStringLiteral("Hello"), 0, 6, pos, t));
    pos = 0;
    EXPECT_EQ(text(c.DecodeField(3, t, pos, 6, 0)), QStringLiteral("Hello"));

    // No decoder changes its input.
    std::vector<quint8> any = bytes({0xFF, 0x80, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC});
    const std::vector<quint8> copy = any;
    // Every type from 0 to 10 reads the same eight bytes with length 8 and scale 1. The results
    // are discarded; only the unchanged buffer is checked.
    for (int type = 0; type <= 10; ++type) {
        pos = 0;
        c.DecodeField(type, any, pos, 8, 1);
    }
    EXPECT_EQ(any, copy);
}
