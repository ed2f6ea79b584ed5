// Packed BCD, big-endian numbers, LF codes and scale address texts.
#include "core/scale_packing.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace tmk;

namespace {
// Wraps a raw byte buffer in a QByteArray so that whole buffers can be compared in one
// expectation.
QByteArray bytes(const quint8 *b, int n) { return QByteArray(reinterpret_cast<const char *>(b), n); }
}

// IntToBcd keeps the lowest `digits` decimal digits, packed two per byte with an odd count led by
// a zero nibble. For example, 1234567 with 6 digits gives 23 45 67 and with 7 digits gives 01 23
// 45 67. The remaining bytes of the five-byte buffer become 00, and a negative value clears all
// five.
TEST(Packing, IntToBcdDropsHighDigitsAndClearsTheRest)
{
    struct Case { qint64 value; int digits; const char *expected; };
    const Case cases[] = {
        {1234567, 7, "\x01\x23\x45\x67\x00"},
        {1234567, 6, "\x23\x45\x67\x00\x00"},
        {123456, 4, "\x34\x56\x00\x00\x00"},
        {5, 1, "\x05\x00\x00\x00\x00"},
        {2147483647, 10, "\x21\x47\x48\x36\x47"},
        {-3, 4, "\x00\x00\x00\x00\x00"},
    };
    for (const auto &c : cases) {
        quint8 buf[5];
        // Filling with EEh shows that every byte up to the fifth is written, not only the digit
        // bytes.
        std::memset(buf, 0xEE, 5);
        IntToBcd(c.value, c.digits, buf);
        EXPECT_EQ(bytes(buf, 5), QByteArray(c.expected, 5)) << c.value << " " << c.digits;
    }
}

TEST(Packing, BcdToIntGuardsNibblesOnlyInTheScaleLinkReading)
{
    // By default an F nibble reads as 0, so 12 3F gives 1230. With AsTheyAre it counts as 15:
    // 1·1000 + 2·100 + 3·10 + 15 = 1245.
    const quint8 mixed[] = {0x12, 0x3F};
    EXPECT_EQ(BcdToInt(mixed, 4), 1230);
    EXPECT_EQ(BcdToInt(mixed, 4, BcdNibbles::AsTheyAre), 1245);
    const quint8 filler[] = {0xFF, 0xFF, 0xFF};
    EXPECT_EQ(BcdToInt(filler, 6), 0);
    // Read as they are, the two digits FF give 15·10 + 15 = 165; guarded, all six read as 0.
    EXPECT_EQ(BcdToInt(filler, 2, BcdNibbles::AsTheyAre), 165);
    const quint8 ten[] = {0x99, 0x99, 0x99, 0x99, 0x99};
    // Ten nines need more than 32 bits, so the result is a 64-bit value.
    EXPECT_EQ(BcdToInt(ten, 10), Q_INT64_C(9999999999));
}

TEST(Packing, BigEndianBytes)
{
    quint8 buf[5];
    std::memset(buf, 0xEE, 5);
    // Three bytes keep only the low 24 bits, high byte first, and the bytes after them are cleared
    // to 00.
    IntToBytesBE(0x11223344, 3, buf);
    EXPECT_EQ(bytes(buf, 5), QByteArray("\x22\x33\x44\x00\x00", 5));
    EXPECT_EQ(BytesBEToInt(buf, 3), 0x223344u);
    IntToBytesBE(0xFFFFFFFF, 4, buf);
    EXPECT_EQ(BytesBEToInt(buf, 4), 0xFFFFFFFFu);
    EXPECT_EQ(SwapBytes32(0x11223344), 0x44332211);
}

TEST(Packing, LfCodes)
{
    // Up to LfcodeLen 6 six BCD digits, above a 24-bit number; the scale reads the code back by
    // the same setting. A code the setting cannot carry as itself (a seven-digit code under 6
    // would read back as 120687) is refused: zero bytes, never another code.
    struct Case { qint32 code; int lfcodeLen; const char *packed; bool packs; };
    // Under LfcodeLen 7 the code is a plain 24-bit number: 123456 is 01E240h and 1234567 is
    // 12D687h. Negative codes are refused under every setting tried here.
    const Case cases[] = {
        {123456, 6, "\x12\x34\x56", true},
        {1234567, 6, "\x00\x00\x00", false},
        {123456, 7, "\x01\xE2\x40", true},
        {1234567, 7, "\x12\xD6\x87", true},
        {42, 6, "\x00\x00\x42", true},
        {0, 6, "\x00\x00\x00", true},
        {-5, 6, "\x00\x00\x00", false},
        {-100000, 8, "\x00\x00\x00", false},
    };
    for (const auto &c : cases) {
        quint8 buf[5];
        std::memset(buf, 0xEE, 5);
        EXPECT_EQ(PackLfCode(c.code, c.lfcodeLen, buf), c.packs) << c.code;
        EXPECT_EQ(bytes(buf, 3), QByteArray(c.packed, 3)) << c.code;
        // Only a code that was packed is read back; a refused code leaves 00 00 00.
        if (c.packs) {
            EXPECT_EQ(UnpackLfCode(buf, c.lfcodeLen), c.code) << c.code;
        }
    }
    // A key's value: the custom key functions as AAh AAh nn whatever the setting.
    for (int len : {6, 8}) {
        quint8 buf[5];
        ASSERT_TRUE(PackKeyCode(0xAAAA05, len, buf));
        EXPECT_EQ(bytes(buf, 3), QByteArray("\xAA\xAA\x05", 3));
        // A value of 1000000 has seven digits, which six BCD digits cannot hold, so the key
        // packing refuses it.
        EXPECT_FALSE(PackKeyCode(1000000, 6, buf));
    }
    const quint8 key[] = {0xAA, 0xAA, 0x05};
    // AAh AAh nn reads back as the same key value under both settings.
    EXPECT_EQ(UnpackLfCode(key, 6), 0xAAAA05);
    EXPECT_EQ(UnpackLfCode(key, 8), 0xAAAA05);
}

TEST(Packing, ScaleAddressTexts)
{
    // In network form a text must be exactly four dot-separated decimal parts of 0..255 each, with
    // leading zeros allowed and no trailing space. Otherwise it is decimal of at most eight digits
    // with leading spaces allowed, or hexadecimal after a "$".
    struct Case { const char *text; bool network; std::optional<quint32> value; };
    const Case cases[] = {
        {"192.168.1.100", true, 0xC0A80164u}, {"1.2.3.4", true, 0x01020304u},
        {"001.002.003.004", true, 0x01020304u}, {"192.168.1.256", true, std::nullopt},
        {"1.2.3", true, std::nullopt},        {"1.2.3.4.5", true, std::nullopt},
        {"1..2.3", true, std::nullopt},       {"1.2.3.4 ", true, std::nullopt},
        {"a.b.c.d", true, std::nullopt},      {"1.2.3.-4", true, std::nullopt},
        {"12345678", false, 12345678u},       {"123456789", false, std::nullopt},
        {"", false, std::nullopt},            {"  42", false, 42u},
        {"$FF", false, 255u},                 {"12a", false, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TryParseScaleSN(c.text, c.network), c.value) << c.text;
        // ParseScaleSN gives 1234 for any text that does not parse, while the checked form throws
        // InvalidScaleSN.
        EXPECT_EQ(ParseScaleSN(c.text, c.network), c.value.value_or(1234u)) << c.text;
        if (c.value)
            EXPECT_EQ(ParseScaleSNChecked(c.text, c.network), *c.value);
        else
            EXPECT_THROW(ParseScaleSNChecked(c.text, c.network), InvalidScaleSN) << c.text;
    }
    try {
        ParseScaleSNChecked(QStringLiteral("x"), false);
    } catch (const InvalidScaleSN &e) {
        EXPECT_STREQ(e.what(), "Invalid S/N");
    }
    // Network form prints dotted bytes with the high byte first; otherwise the full unsigned
    // decimal is printed.
    EXPECT_EQ(FormatScaleSN(0xC0A80164u, true), QStringLiteral("192.168.1.100"));
    EXPECT_EQ(FormatScaleSN(0xFFFFFFFFu, false), QStringLiteral("4294967295"));
}

TEST(Packing, DayCodeFollowsTheDate)
{
    const QDate d(2026, 3, 14);
    // The code depends only on its two inputs: the same seed and day repeat it, and changing
    // either one changes it.
    EXPECT_EQ(DayCode(0x5A5A, d), DayCode(0x5A5A, d));
    EXPECT_NE(DayCode(0x5A5A, d), DayCode(0x5A5A, d.addDays(1)));
    EXPECT_NE(DayCode(0x5A5A, d), DayCode(0x1234, d));
}

TEST(Packing, ReadBlockWordIsBigEndian)
{
    quint8 block[256] = {};
    block[10] = 0x04; block[11] = 0xC4; block[18] = 0x15; block[19] = 0x60;
    // The high byte comes first: 04h C4h is 4·256 + 196 = 1220.
    EXPECT_EQ(ReadBlockWord(block, 10), 1220);
    EXPECT_EQ(ReadBlockWord(block, 18), 0x1560);
}
