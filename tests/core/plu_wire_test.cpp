// The 64-byte PLU record, the PLU block and the price record of core/plu_wire, byte for byte,
// with each program's rules. What both programs give for the same inputs is pinned in
// tests/wire; these are the field codings themselves.
#include "core/base/ansi_codec.h"
#include "core/plu_wire.h"
#include "core/scale_record.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tmk::wire;

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

tmk::TPlu apple()
{
    tmk::TPlu p;
    p.Name = "APPLE";
    p.LfCode = 123;
    p.DeptNo = 5;
    p.UnitPrice = 1299;
    p.WeightUnit = 4;
    p.ShelfTime = -3;
    p.Tare = 0.015;
    p.Tolerance = 5;
    p.Code = "2468";
    p.MessageNo = 7;
    return p;
}

} // namespace

TEST(PluWireRecord, AppleIsByteExact)
{
    PluWireContext c;
    const QByteArray r = packPluRecord(apple(), c, tmk5824WireRules());
    EXPECT_EQ(r, QByteArray("APPLE").leftJustified(36, ' ')
                     + hex("000123" "00" "00" "05" "00" "00001299" "04" "0380" "07" "00" "000000" "05" "000015" "0000002468"));

    // The 30-byte name layout, and an empty name leaving the whole area zero (TMK5824) or laid out
    // (Itemdesk).
    c.nameLength = 30;
    EXPECT_EQ(packPluRecord(apple(), c, tmk5824WireRules()).left(36), QByteArray("APPLE").leftJustified(30, ' ') + hex("FF0000000000"));
    tmk::TPlu unnamed = apple();
    unnamed.Name.clear();
    EXPECT_EQ(packPluRecord(unnamed, c, tmk5824WireRules()).left(36), QByteArray(36, '\0'));
    EXPECT_EQ(packPluRecord(unnamed, c, itemdeskWireRules()).left(36), QByteArray(30, '\0') + hex("FF0000000000"));
    EXPECT_EQ(packPluRecord(tmk::TPlu{}, c, itemdeskWireRules()), QByteArray(64, '\0'));

    // A name is cut where the code page lets it end: a double-byte character across the end of
    // the area stays out, and a blank takes its place.
    ASSERT_TRUE(tmk::AnsiCodec::current().isDoubleByte());
    tmk::TPlu wide = apple();
    wide.Name = QByteArray(35, 'A') + "\xB0\xA1";
    EXPECT_EQ(packPluRecord(wide, PluWireContext{}, tmk5824WireRules()).left(36), QByteArray(35, 'A') + ' ');
    wide.Name = QByteArray(34, 'A') + "\xB0\xA1" + "BB";
    EXPECT_EQ(packPluRecord(wide, PluWireContext{}, tmk5824WireRules()).left(36), QByteArray(34, 'A') + "\xB0\xA1");
}

TEST(PluWireRecord, FieldCodings)
{
    PluWireContext c;
    const struct {
        std::function<void(tmk::TPlu &)> set;
        int offset;
        QByteArray bytes;
    } cases[] = {
        {[](tmk::TPlu &p) { p.RebateNo = quint8(-10); }, 40, hex("8A")},
        {[](tmk::TPlu &p) { p.RebateNo = 10; }, 40, hex("0A")},
        {[](tmk::TPlu &p) { p.PackageType = 4, p.Tolerance = 3; }, 55, hex("23")},
        {[](tmk::TPlu &p) { p.PackageType = 5, p.Tolerance = 0; }, 55, hex("A0")},
        {[](tmk::TPlu &p) { p.PackageType = 2, p.Tolerance = 20; }, 55, hex("94")},
        {[](tmk::TPlu &p) { p.FixedWeight = 1.25; }, 52, hex("001250")},
        {[](tmk::TPlu &p) { p.WeightUnit = 5, p.Tare = 1.5; }, 56, hex("000015")},   // ounces in tenths
        {[](tmk::TPlu &p) { p.UnitPrice = 123456789; }, 43, hex("23456789")},          // the low 8 digits
        {[](tmk::TPlu &p) { p.DeptNo = 123; }, 41, hex("23")},
        {[](tmk::TPlu &p) { p.PcsType = 2, p.WeightUnit = 12; }, 47, hex("2C")},
        {[](tmk::TPlu &p) { p.MessageNo = 300; }, 50, hex("2C01")},
        {[](tmk::TPlu &p) { p.LfCode = 1234567; }, 36, hex("12D687")},                 // long codes binary
        {[](tmk::TPlu &p) { p.Code = "12345678901"; }, 59, hex("2345678901")},
    };
    for (const auto &k : cases) {
        tmk::TPlu p = apple();
        k.set(p);
        c.lfcodeLen = p.LfCode > 999999 ? 7 : 6;
        EXPECT_EQ(packPluRecord(p, c, tmk5824WireRules()).mid(k.offset, k.bytes.size()), k.bytes) << "offset " << k.offset;
    }

    // The rebate byte read back is the byte itself, by both programs' rules: 8Ah is period
    // rebate mode 10.
    for (const quint8 byte : {quint8(0x8A), quint8(0x0A), quint8(0xFF), quint8(0x7F), quint8(0xB7)}) {
        QByteArray r = packPluRecord(apple(), c, tmk5824WireRules());
        r[40] = char(byte);
        const auto *d = reinterpret_cast<const quint8 *>(r.constData());
        EXPECT_EQ(unpackPluRecord(d, c, tmk5824WireRules()).RebateNo, byte) << int(byte);
        EXPECT_EQ(unpackPluRecord(d, c, itemdeskWireRules()).RebateNo, byte) << int(byte);
    }

    // Layouts of the name area and the tare by switches.
    tmk::TPlu p = apple();
    p.RecommendDays = 300;
    p.IcePercent = 12.5;
    c.lfcodeLen = 6;
    c.showRecommendDays = true;
    c.showIce = true;
    QByteArray r = packPluRecord(p, c, tmk5824WireRules());
    EXPECT_EQ(r.mid(32, 4), QByteArray("  ") + hex("A12C"));
    // Byte 34 is A0h + days div 256, modulo 256, whatever the count; byte 35 the low byte.
    const struct {
        int days;
        QByteArray bytes;
    } recommend[] = {{4095, hex("AFFF")}, {5000, hex("B388")}, {0x6000, hex("0000")}, {30000, hex("1530")}};
    for (const auto &k : recommend) {
        tmk::TPlu d = p;
        d.RecommendDays = k.days;
        EXPECT_EQ(packPluRecord(d, c, tmk5824WireRules()).mid(34, 2), k.bytes) << k.days;
    }
    EXPECT_EQ(r.mid(56, 3), hex("0F401F"));   // 15 + 125 x 16384, low byte first
    // The ice field's tare has 14 bits: 3FFFh units is the largest it holds; one more, or a
    // negative tare, goes masked and is told.
    const struct {
        double tare;
        QByteArray bytes;
        bool told;
    } iceTares[] = {
        {16.383, hex("FF7F1F"), false},
        {16.384, hex("00401F"), true},
        {0, hex("00401F"), false},
        {-0.001, hex("FF7F1F"), true},
    };
    for (const auto &k : iceTares) {
        p.Tare = k.tare;
        unsigned notes = 0;
        r = packPluRecord(p, c, tmk5824WireRules(), &notes);
        EXPECT_EQ(r.mid(56, 3), k.bytes) << k.tare;
        EXPECT_EQ((notes & TareBeyondIceField) != 0, k.told) << k.tare;
    }
    c = PluWireContext();
    c.sriLanka = true;
    p.Code = "ABCDE12345";
    r = packPluRecord(p, c, tmk5824WireRules());
    EXPECT_EQ(r.mid(30, 6), QByteArray("ABCDE") + hex("01"));
    EXPECT_EQ(r.mid(59, 5), QByteArray("12345"));
}

// The bytes both programs decide alike: the rebate byte (fixed rebates and the rebate tables'
// selections as they are, a negative rebate of a line as its magnitude with bit 7), the second
// message on the scales of 197 messages, and a tolerance the package byte cannot carry beside
// its type, which leaves the slot empty and is told.
TEST(PluWireRecord, RebateMessageAndPackageBytesAreOneRuleForBothPrograms)
{
    const struct {
        int rebate;   // as a line holds it
        quint8 byte;
    } rebates[] = {{0, 0x00},     {10, 0x0A},   {127, 0x7F},  {128, 0x80},  {129, 0x81}, {130, 0x82}, {138, 0x8A},
                   {139, 0x8B},   {150, 0x96},  {183, 0xB7},  {-10, 0x8A},  {-1, 0x81},  {-72, 0xC8}, {184, 0xC8},
                   {246, 0x8A},   {255, 0x81}};
    for (const auto &k : rebates)
        for (const WireRules &rules : {tmk5824WireRules(), itemdeskWireRules()}) {
            tmk::TPlu p = apple();
            p.RebateNo = quint8(k.rebate);
            EXPECT_EQ(quint8(packPluRecord(p, PluWireContext{}, rules)[40]), k.byte) << k.rebate;
        }

    // Byte 51: the second message on the 197-message and mapped scales, with Use Message2 on
    // any scale; else the first message's high byte.
    const struct {
        bool small, useMessage2;
        QByteArray bytes;   // 50..51
        int readMessage, readMessage2;
    } messages[] = {
        {true, false, hex("0305"), 3, 5},
        {true, true, hex("0305"), 3, 5},
        {false, true, hex("0305"), 3, 5},
        {false, false, hex("0300"), 3, 0},
    };
    for (const auto &k : messages)
        for (const WireRules &rules : {tmk5824WireRules(), itemdeskWireRules()}) {
            PluWireContext c;
            c.smallMessageModel = k.small;
            c.useMessage2 = k.useMessage2;
            tmk::TPlu p = apple();
            p.MessageNo = 3;
            p.Message2No = 5;
            const QByteArray r = packPluRecord(p, c, rules);
            EXPECT_EQ(r.mid(50, 2), k.bytes) << k.small << k.useMessage2;
            const tmk::TPlu back = unpackPluRecord(reinterpret_cast<const quint8 *>(r.constData()), c, rules);
            EXPECT_EQ(back.MessageNo, k.readMessage);
            EXPECT_EQ(back.Message2No, k.readMessage2);
        }

    // Type 4 keeps its code in bits 7..3 and so tolerances 0..7; the others 0..31.
    const struct {
        int type, tolerance;
        QByteArray byte;   // empty: refused
    } packages[] = {
        {4, 7, hex("27")}, {4, 8, {}}, {4, 10, {}}, {0, 31, hex("1F")}, {0, 32, {}}, {5, 20, hex("B4")}, {3, 8, hex("C8")},
    };
    for (const auto &k : packages)
        for (const WireRules &rules : {tmk5824WireRules(), itemdeskWireRules()}) {
            tmk::TPlu p = apple();
            p.PackageType = k.type;
            p.Tolerance = k.tolerance;
            unsigned notes = 0;
            const QByteArray r = packPluRecord(p, PluWireContext{}, rules, &notes);
            EXPECT_EQ((notes & PackageRefused) != 0, k.byte.isEmpty()) << k.type << " " << k.tolerance;
            if (k.byte.isEmpty())
                EXPECT_EQ(r, QByteArray(64, '\0')) << k.type << " " << k.tolerance;
            else
                EXPECT_EQ(r.mid(55, 1), k.byte) << k.type << " " << k.tolerance;
        }
}

TEST(PluWireRecord, ItemCodesAndPriceRecords)
{
    unsigned notes = 0;
    const std::array<quint8, 5> bcd = itemCodeBcd("0012345", &notes);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(bcd.data()), 5).toHex(), "0000012345");
    EXPECT_EQ(notes, 0u);
    EXPECT_EQ(itemCodeText(bcd.data()), "12345");

    std::vector<tmk::TPlu> plus(37);
    for (int i = 0; i < 37; ++i) {
        plus[size_t(i)].LfCode = 100 + i;
        plus[size_t(i)].UnitPrice = 99 + i * 13;
    }
    const QByteArray first = packPriceRecord(std::span(plus).first(36), 6);
    const QByteArray second = packPriceRecord(std::span(plus).subspan(36), 6);
    EXPECT_EQ(first.left(3), hex("0E0600"));
    EXPECT_EQ(first.mid(3 + 7 * 35, 7), hex("000135" "00000554"));   // PLU 35: LF 135, price 99 + 455
    EXPECT_EQ(second.mid(3, 7), hex("000136" "00000567"));
    EXPECT_EQ(second.mid(10, 249), QByteArray(249, '\0'));
    EXPECT_TRUE(RecordSumOk(reinterpret_cast<const quint8 *>(second.constData())));
}

// A name read back loses only whole blank characters (20h, 00h) at its end: the low byte of a
// two-byte scale code or of a code page's character stays, also where the name fills its field.
TEST(PluWireRecord, NamesReadBackKeepTheirLastCharacterWhole)
{
    struct Page {
        QByteArray before = tmk::AnsiCodec::current().codePage();
        ~Page() { tmk::AnsiCodec::setCurrent(before); }
    } restore;
    struct Row {
        const char *what;
        const char *codePage;
        bool scaleCodes;
        QByteArray field;   // the 36 name bytes (blank-padded here when shorter)
        QByteArray name;
    };
    const QByteArray full34 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWX";
    const Row rows[] = {
        {"user glyph A000h", "GBK", true, QByteArray("AB\xA0\x00", 4), QByteArray("AB\xA0\x00", 4)},
        {"listed A020h", "GBK", true, "AB\xA0\x20", "AB\xA0\x20"},
        {"code 8120h", "GBK", true, "AB\x81\x20", "AB\x81\x20"},
        {"code A000h then zeros", "GBK", true, QByteArray("AB\xA0\x00\x00\x00", 6), QByteArray("AB\xA0\x00", 4)},
        {"A020h filling the field", "GBK", true, full34 + "\xA0\x20", full34 + "\xA0\x20"},
        {"A000h filling the field", "GBK", true, full34 + QByteArray("\xA0\x00", 2), full34 + QByteArray("\xA0\x00", 2)},
        {"blanks after a code", "GBK", true, "\xA0\x20\x20\x20", "\xA0\x20"},
        {"a lone lead byte at the end", "GBK", true, full34 + "A\xA0", full34 + "A\xA0"},
        {"GBK text without scale codes", "GBK", false, "\xC4\xE3\xBA\xC3  ", "\xC4\xE3\xBA\xC3"},
        {"a single-byte code page cuts a blank after a letter", "windows-1251", false, "\xD1\xFB\xF0 ", "\xD1\xFB\xF0"},
        {"only blanks", "GBK", true, QByteArray(" \0 ", 3), ""},
    };
    for (const Row &row : rows) {
        tmk::AnsiCodec::setCurrent(row.codePage);
        QByteArray record(64, '\0');
        const QByteArray field = row.field.leftJustified(36, ' ', true);
        record.replace(0, 36, field);
        PluWireContext c;
        c.scaleCodeNames = row.scaleCodes;
        const tmk::TPlu p =
            unpackPluRecord(reinterpret_cast<const quint8 *>(record.constData()), c, itemdeskWireRules());
        EXPECT_EQ(p.Name.toHex().toStdString(), row.name.toHex().toStdString()) << row.what;
    }
}
