// The simulated scale's own decoders, checked against the record tables: packed BCD and LF codes,
// a PLU slot read back field by field, a message block with a scale font code whose low byte is
// 00h, and the numbers of a scale description.
#include "scale_sim/plu_store.h"
#include "scale_sim/scale_model.h"
#include "scale_sim/sim_bcd.h"

#include <gtest/gtest.h>

using namespace scalesim;

namespace {

const quint8 *bytes(const QByteArray &b) { return reinterpret_cast<const quint8 *>(b.constData()); }

QByteArray lfBytes(qint32 lf, int lfcodeLen)
{
    quint8 out[kLfBytes] = {};
    writeLf(lf, lfcodeLen, out);
    return QByteArray(reinterpret_cast<const char *>(out), kLfBytes);
}

// The PLU of the record table's worked example: APPLE, LF code 123, department 5, price 1299,
// kilogram, shelf time -3, tare 0.015 kg, tolerance 5, code 2468, message 7.
QByteArray appleSlot()
{
    QByteArray s = QByteArray("APPLE").leftJustified(36, ' ');
    s += QByteArray::fromHex("000123" "00" "00" "05" "00" "00001299" "04" "0380" "07" "00" "000000" "05" "000015"
                             "0000002468");
    return s;
}

} // namespace

TEST(ScaleSimDecode, PackedNumbersAndLfCodes)
{
    quint8 out[5] = {};
    toBcd(1234567, 7, out);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(out), 4), QByteArray::fromHex("01234567"));
    toBcd(123456, 4, out);   // digits above the field are dropped
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(out), 2), QByteArray::fromHex("3456"));
    EXPECT_EQ(fromBcd(bytes(QByteArray::fromHex("0001234567")), 10), 1234567);
    EXPECT_EQ(fromBcd(bytes(QByteArray::fromHex("123F")), 4), -1) << "a nibble above 9 is no digit";
    EXPECT_EQ(fromBcd(bytes(QByteArray::fromHex("FFFFFF")), 6), -1);
    EXPECT_EQ(bcdByte(0x59), 59);
    EXPECT_EQ(bcdByte(0x5A), -1);
    EXPECT_EQ(toBcdByte(2026), 0x26);
    EXPECT_EQ(toBcdLowFirst(87654321, 4), QByteArray::fromHex("21436587"));
    EXPECT_EQ(bcdDigits(bytes(QByteArray::fromHex("0000002468")), 5), "2468");
    EXPECT_EQ(bcdDigits(bytes(QByteArray::fromHex("0000000000")), 5), "");
    EXPECT_EQ(bcdDigits(bytes(QByteArray::fromHex("00000A2468")), 5), "A2468") << "a stray nibble shows";

    const struct {
        qint32 lf;
        int lfcodeLen;
        const char *hex;
        qint32 readBack;
    } lfs[] = {
        {123456, 6, "123456", 123456},
        {123, 6, "000123", 123},
        {123456, 7, "01e240", 123456},
        // Seven digits go as the 24-bit number, which only a scale set to long codes reads.
        {1234567, 6, "12d687", -1},
        {1234567, 7, "12d687", 1234567},
    };
    for (const auto &c : lfs) {
        SCOPED_TRACE(c.lf);
        EXPECT_EQ(lfBytes(c.lf, c.lfcodeLen).toHex(), QByteArray(c.hex));
        EXPECT_EQ(readLf(bytes(QByteArray::fromHex(c.hex)), c.lfcodeLen), c.readBack);
    }
    EXPECT_EQ(readLf(bytes(QByteArray::fromHex("aaaa05")), 6), 0xAAAA05) << "a key function";
    EXPECT_EQ(readLf(bytes(QByteArray::fromHex("aaaa05")), 7), 0xAAAA05);
    EXPECT_EQ(readLf(bytes(QByteArray::fromHex("0012a3")), 6), -1);
}

TEST(ScaleSimDecode, PluSlotFieldByField)
{
    const HeldPlu p = decodePluRecord(appleSlot(), 36);
    EXPECT_EQ(p.name, "APPLE");
    EXPECT_EQ(p.lfCode, 123);
    EXPECT_EQ(p.dept, 5);
    EXPECT_EQ(p.unitPrice, 1299);
    EXPECT_EQ(p.weightUnit, 4);
    EXPECT_EQ(p.pcsType, 0);
    EXPECT_EQ(p.shelfWord, 0x8003);
    EXPECT_EQ(p.shelfTime(), -3);
    EXPECT_EQ(p.messageNo(), 7);
    EXPECT_EQ(p.fixedCount, 0);
    EXPECT_EQ(p.packageType(), 0);
    EXPECT_EQ(p.tolerance(), 5);
    EXPECT_EQ(p.tareCount, 15);
    EXPECT_DOUBLE_EQ(p.tare(), 0.015);
    EXPECT_EQ(p.code, "2468");
    EXPECT_EQ(p.rebate(), 0);

    // Rebate -10, package type 4 with tolerance 3, then type 5; the 30-byte name of a scale
    // without the 36-byte name.
    QByteArray slot = appleSlot();
    slot[40] = char(0x8A);
    slot[55] = char(0x23);
    EXPECT_EQ(decodePluRecord(slot, 30).rebate(), -10);
    EXPECT_EQ(decodePluRecord(slot, 30).packageType(), 4);
    EXPECT_EQ(decodePluRecord(slot, 30).tolerance(), 3);
    slot[55] = char(0xA0);
    EXPECT_EQ(decodePluRecord(slot, 30).packageType(), 5);
    slot.replace(30, 6, QByteArray::fromHex("ff0000000000"));
    EXPECT_EQ(decodePluRecord(slot, 30).name, "APPLE");
    EXPECT_EQ(decodePluRecord(slot, 30).nameArea.mid(30).toHex(), "ff0000000000");

    // Bytes that are no BCD read as no number, not as a near one.
    slot = appleSlot();
    slot[45] = char(0x1F);
    slot[62] = char(0x2A);
    EXPECT_EQ(decodePluRecord(slot, 36).unitPrice, -1);
    EXPECT_EQ(decodePluRecord(slot, 36).code, "2A68");
}

TEST(ScaleSimDecode, MessageTextEndsAtTwoZeroBytes)
{
    // Line 2 starts at data byte 13; the first character is the scale font code A000h.
    QByteArray block(256, '\0');
    block[0] = char(13);
    block.replace(7, 8, QByteArray::fromHex("a000" "4142" "ffff" "4344"));
    EXPECT_EQ(decodeMessageBlock(block), QByteArray::fromHex("a000") + "AB\r\nCD");

    QByteArray last(256, '\0');
    last.replace(7, 249, QByteArray(248, 'x') + char(0xA8));   // a text on to the block's last byte
    EXPECT_EQ(decodeMessageBlock(last), QByteArray(248, 'x') + char(0xA8));
    last[255] = '\0';   // a 00h at the end of the block ends the text
    EXPECT_EQ(decodeMessageBlock(last), QByteArray(248, 'x'));

    // Eight lines with blank ones among them (FF FF FF FF is two breaks, not three), 248
    // characters in all: the text runs on to byte 254, as a text of eight lines does.
    QByteArray eight = QByteArray(60, 'a') + "\xFF\xFF\xFF\xFF" + QByteArray(60, 'b') + "\xFF\xFF\xFF\xFF"
                       + QByteArray(60, 'c') + "\xFF\xFF\xFF\xFF" + QByteArray(46, 'd') + "\xFF\xFF";
    eight += QByteArray(248 - eight.size(), 'e');
    QByteArray lines8(256, '\0');
    lines8.replace(7, 248, eight);
    EXPECT_EQ(decodeMessageBlock(lines8), QByteArray(eight).replace("\xFF\xFF", "\r\n"));

    QByteArray blank(256, '\0');
    blank[0] = char(0xFF);
    EXPECT_TRUE(decodeMessageBlock(blank).isEmpty());
    EXPECT_TRUE(decodeMessageBlock(QByteArray(256, char(0xFF))).isEmpty());
}

TEST(ScaleSimModel, NumbersOfADescription)
{
    const struct {
        const char *text;
        std::optional<int> value;
    } cases[] = {
        {"1560", 1560}, {" 42 ", 42}, {"$1561", 0x1561}, {"0x1a", 0x1A}, {"-3", -3}, {"+7", 7},
        {"", std::nullopt}, {"12a", std::nullopt}, {"$", std::nullopt}, {"$-5", std::nullopt},
        {"1 2", std::nullopt}, {"99999999999", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseNumber(QString::fromLatin1(c.text)), c.value) << c.text;

    ScaleModel m;
    ASSERT_TRUE(m.set(QStringLiteral("firmware"), QStringLiteral("$1550")));
    EXPECT_EQ(m.firmwareWord, 0x1550);
    EXPECT_FALSE(m.set(QStringLiteral("flaga"), QStringLiteral("2")));
    EXPECT_FALSE(m.set(QStringLiteral("stated"), QStringLiteral("-1")));
}
