// Barcode elements of the three programs and their lookups.
#include "core/barcode_elements.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace tmk;
using Kind = BarcodeElementTable::Kind;

namespace {
// Turns UTF-8 source text into GBK bytes, the form the built-in tables keep names in. Names can
// then be compared as AnsiString bytes.
AnsiString gbk(const char *utf8) { return AnsiCodec("GBK").fromUnicode(QString::fromUtf8(utf8)); }
}

TEST(BarcodeElements, ScaleLinkTable)
{
    const auto t = BarcodeElementTable::builtIn(Kind::ScaleLink);
    ASSERT_EQ(t.size(), 43);
    // These are the ids the table ships switched off. Every other element must have Enabled 1, and
    // only the first element carries ExtraFlag 1.
    const QList<int> disabled{19, 23, 24, 25, 27, 28, 29, 30, 31, 32, 34, 35, 36, 37, 38, 39, 40};
    for (int i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].Id, i + 1);
        EXPECT_EQ(t[i].Enabled, disabled.contains(i + 1) ? 0 : 1) << "element " << i + 1;
        EXPECT_EQ(t[i].ExtraFlag, i == 0 ? 1 : 0);
    }
    EXPECT_EQ(t[0].Name, gbk("数(重)量"));
    // Element 41's name is the single byte 0x80. The test pins the raw byte, and the next check
    // shows what GBK turns it into.
    EXPECT_EQ(t[40].Name, AnsiString("\x80"));
    EXPECT_EQ(AnsiCodec("GBK").toUnicode(t[40].Name), QString(QChar(0x20AC)));
    EXPECT_EQ(t[12].Digits, 6); // date
    EXPECT_EQ(t[14].Digits, 10); // GS1 weight
    EXPECT_EQ(t[42].Code, 0x4E);
}

TEST(BarcodeElements, LookupsStopAtTheFirstMatchAndFallBackToNull)
{
    // Plain auto makes t a local table of its own, whatever builtIn returns. That is why row 42's
    // name can be changed below without touching other tests.
    auto t = BarcodeElementTable::builtIn(Kind::ScaleLink);
    // Shared code bytes find the first row: department, constant, check digit, LF code.
    EXPECT_EQ(t.BarcodeElementByCode(0x04).Id, 2);
    EXPECT_EQ(t.BarcodeElementByCode(0x08).Id, 6);
    EXPECT_EQ(t.BarcodeElementByCode(0x09).Id, 7);
    EXPECT_EQ(t.BarcodeElementByCode(0x0A).Id, 8);
    // A code, id or name that no row holds gives the null element, whose Id is kNullId, rather
    // than failing.
    EXPECT_EQ(t.BarcodeElementByCode(0x55).Id, BarcodeElementTable::kNullId);
    EXPECT_EQ(t.BarcodeElementById(99).Id, BarcodeElementTable::kNullId);
    EXPECT_EQ(t.BarcodeElementById(42).Name, AnsiString("PT"));
    EXPECT_EQ(t.BarcodeElementByName("nothing").Id, BarcodeElementTable::kNullId);
    EXPECT_EQ(t.BarcodeCodeByName("nothing"), 0);
    EXPECT_EQ(t.BarcodeCodeByName(gbk("单价")), 0x07);
    EXPECT_EQ(t.BarcodeExtraFlagByName(gbk("数(重)量")), 1);

    // The row's name is trimmed, the looked-up text is not.
    t[41].Name = "PT  ";
    EXPECT_EQ(t.BarcodeCodeByName("PT"), 0x40);
    EXPECT_EQ(t.BarcodeCodeByName("PT "), 0);
}

TEST(BarcodeElements, ProgramVariants)
{
    // This table numbers its elements from 0, where the ScaleLink table starts at 1.
    const auto plu = BarcodeElementTable::builtIn(Kind::PluManager);
    ASSERT_EQ(plu.size(), 14);
    EXPECT_EQ(plu[3].Length, 8);
    EXPECT_EQ(plu[4].Length, 8);
    EXPECT_EQ(plu[13].Name, AnsiString("NULL"));
    EXPECT_EQ(plu[0].Id, 0);

    const auto label = BarcodeElementTable::builtIn(Kind::LabelEditor);
    ASSERT_EQ(label.size(), 13);
    EXPECT_EQ(label.BarcodeNameByCode(0x0C), gbk("常数II"));
    EXPECT_EQ(label.BarcodeNameByCode(0x0E), gbk("计价方式"));
    EXPECT_EQ(label[10].Enabled, 0);
    // An unknown code gives an empty name, unless a fallback is passed as the second argument;
    // that fallback then comes back as is.
    EXPECT_EQ(label.BarcodeNameByCode(0xC0), AnsiString());
    EXPECT_EQ(label.BarcodeNameByCode(0xC0, "kept"), AnsiString("kept"));
    // Code 0 is the first row, so its ExtraFlag is 1. An unknown code gives 0.
    EXPECT_EQ(label.BarcodeExtraFlagByCode(0x00), 1);
    EXPECT_EQ(label.BarcodeExtraFlagByCode(0x77), 0);
    EXPECT_EQ(label.BarcodeElementByName("x").Name, AnsiString("NULL"));
}
