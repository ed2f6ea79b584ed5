// Sale records as the scales send them, decoded byte by byte in each edition's layout.
#include "scale_link/sale_records.h"
#include "scale_link/sales_store.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace tmk5824;
using tmk::TNewAccount;

namespace {

struct Area {
    quint8 b[256] = {};
    void set(int at, std::initializer_list<int> bytes)
    {
        for (int v : bytes)
            b[at++] = quint8(v);
    }
    void name(int record, const QByteArray &text) { memcpy(b + 128 * record + 32, text.constData(), size_t(text.size())); }
};

// A default record of the second half of the area, as a scale writes it.
Area defaultRecord()
{
    Area a;
    a.set(128, {0x00, 0x12, 0x34,           // user
                0x12, 0x34, 0x56,           // LF code
                0x00, 0x00, 0x04, 0x35,     // unit price
                0x00, 0x00, 0x00, 0x06, 0x53, // total price
                0xF5, 0x04, 0xD2,           // clerk F -> 0, unit 5 (oz); weight 1234
                0x03, 0x01, 0x10, 0x20, 0x77, 0x24, // 2024-03-01 10:20, byte 22 unused
                0x07,                       // rebate
                0x13, 0x01, 0x10, 0x20, 0x00, 0x24, // month 13h: no such time
                0x02});                     // quantity
    a.name(1, "Apples");
    return a;
}

double at(int y, int m, int d, int h, int n, int s = 0)
{
    return dateTimeValue(QDate(y, m, d), QTime(h, n, s));
}

} // namespace

TEST(SaleRecords, DefaultLayout)
{
    const Area a = defaultRecord();
    TNewAccount r[2];
    r[0].LfCode = 99; // a used array slot is cleared
    SaleDecodeOptions o;
    DecodeSaleRecords("10.0.0.7", a.b, r, 2, o);
    EXPECT_EQ(r[0], (TNewAccount{.ScaleId = "10.0.0.7", .PluName = QByteArray(36, '\0')}));
    const TNewAccount &s = r[1];
    EXPECT_EQ(s.ScaleId, QByteArray("10.0.0.7"));
    EXPECT_EQ(s.User, 1234);
    EXPECT_EQ(s.LfCode, 123456);
    EXPECT_DOUBLE_EQ(s.UnitPrice, 4.35);
    EXPECT_DOUBLE_EQ(s.TotalPrice, 6.53);
    EXPECT_EQ(s.Clerk, 0);
    EXPECT_EQ(s.WeightUnit, 5);
    EXPECT_DOUBLE_EQ(s.Weight, 123.4);
    EXPECT_DOUBLE_EQ(s.SaleTime, at(2024, 3, 1, 10, 20));
    EXPECT_EQ(s.Rebate, 7);
    EXPECT_EQ(s.OnlineTime, 0);
    EXPECT_EQ(s.Quantity, 2);
    EXPECT_EQ(s.PluName, QByteArray("Apples") + QByteArray(30, '\0'));

    // Other decimals, other weight units, clerks and counts.
    struct Case { quint8 unitByte; int count; int unit; double weight; int clerk; };
    for (const Case &c : {Case{0x0D, 1500, 4, 1.5, 0}, Case{0x1E, 1500, 4, 1.5, 1}, Case{0x03, 7, 3, 700, 0},
                          Case{0x02, 7, 2, 70, 0}, Case{0x2A, 3000, 10, 3, 2}, Case{0x09, 2000, 9, 2, 0},
                          Case{0x06, 2205, 6, 2.205, 0}, Case{0x00, 40, 0, 40, 0}}) {
        Area b = defaultRecord();
        b.set(128 + 15, {c.unitByte, c.count >> 8, c.count & 0xFF});
        DecodeSaleRecords("1", b.b + 128, r, 1, o);
        EXPECT_EQ(r[0].WeightUnit, c.unit) << int(c.unitByte);
        EXPECT_DOUBLE_EQ(r[0].Weight, c.weight) << int(c.unitByte);
        EXPECT_EQ(r[0].Clerk, c.clerk) << int(c.unitByte);
    }
    o.decimals = 0;
    DecodeSaleRecords("1", a.b + 128, r, 1, o);
    EXPECT_EQ(r[0].UnitPrice, 435);
    // LF codes: 24-bit with a longer LF code, custom key functions always.
    Area c = defaultRecord();
    c.set(128 + 3, {0x12, 0xD6, 0x87});
    o.lfcodeLen = 7;
    DecodeSaleRecords("1", c.b + 128, r, 1, o);
    EXPECT_EQ(r[0].LfCode, 1234567);
}

TEST(SaleRecords, NamesTrimmedCutAndMappedBack)
{
    SaleDecodeOptions o;
    TNewAccount r;
    Area a = defaultRecord();
    a.name(1, QByteArray(32, 'N') + "    " + "XXXX"); // 36 bytes of name, then bytes the scale does not count
    o.nameLength = 40;
    DecodeSaleRecords("1", a.b + 128, &r, 1, o);
    EXPECT_EQ(r.PluName, QByteArray(32, 'N') + QByteArray(4, '\0'));
    o.nameLength = 30;
    a.name(1, QByteArray(36, 'M'));
    DecodeSaleRecords("1", a.b + 128, &r, 1, o);
    EXPECT_EQ(r.PluName, QByteArray(30, 'M') + QByteArray(6, '\0'));

    // Chinese names: codes of the scale's fonts back to GBK; a lead byte in the last place stays.
    o.nameLength = 36;
    o.chinese = true;
    o.pluType = kPluType1024;
    o.codeTable = {0xC6BB, 0xB9FB};  // the LF character list
    o.userCodes = {0xD0A1};          // one user glyph
    a.name(1, QByteArray("\xA7\x1C\xA7\x1D\xA0\x00\xA0\x05x", 9) + QByteArray(26, ' ') + "\xA7");
    DecodeSaleRecords("1", a.b + 128, &r, 1, o);
    EXPECT_EQ(r.PluName.left(9), QByteArray("\xC6\xBB\xB9\xFB\xD0\xA1\x20\x20x", 9));
    EXPECT_EQ(quint8(r.PluName[35]), 0xA7);

    struct Case { int type; bool full; quint16 code, expected; };
    for (const Case &c : {Case{kPluType1024, false, 0xA000 + 3640, 0x2020}, Case{kPluType1024, false, 0xA000 + 1821, 0xB9FB},
                          Case{kPluType5120, false, 0xA000 + 1, 0xB9FB}, Case{kPluType5120, false, 0xA000 + 4934, 0xD0A1},
                          Case{kPluType5120, false, 0xA000 + 5446, 0x2020}, Case{kPluType5120, false, 0xA000 + 4935, 0x2020},
                          Case{kPluType5120, true, 0xA123, 0xA123}, Case{kPluTypeNoLimit, false, 0xA123, 0xA123}}) {
        o.pluType = c.type;
        o.fullCode = c.full;
        EXPECT_EQ(ScaleCodeToGbk(c.code, o), c.expected) << c.type << " " << c.code;
    }
}

TEST(SaleRecords, PackLayout)
{
    Area a = defaultRecord();
    a.set(128 + 15, {0x34, 0x05, 0xDC});       // unit 4, weight 1500, clerk nibble not read
    a.set(128 + 18, {0x05, 0x14, 0x00, 0x32,  // pack weight 1300, error weight 50
                     0x03, 0x01, 0x10, 0x20, 0x7B, 0x24, // seconds 7Bh -> 59
                     0x01, 0x02});            // serial 258
    TNewAccount r;
    DecodePackSaleRecords("1", a.b + 128, &r, 1, {});
    EXPECT_DOUBLE_EQ(r.Weight, 1.5);
    EXPECT_DOUBLE_EQ(r.PackWeight, 1.3);
    EXPECT_DOUBLE_EQ(r.ErrorWeight, 0.05);
    EXPECT_DOUBLE_EQ(r.SaleTime, at(2024, 3, 1, 10, 20, 59));
    EXPECT_EQ(r.SerialNum, 258);
    EXPECT_EQ(r.Clerk, 0);
    EXPECT_EQ(r.Rebate, 0);
    EXPECT_EQ(r.Quantity, 0);
    EXPECT_EQ(r.OnlineTime, 0);
    // Unit 3 divides by its divisor only (no factor 100).
    a.set(128 + 15, {0x03});
    DecodePackSaleRecords("1", a.b + 128, &r, 1, {});
    EXPECT_DOUBLE_EQ(r.PackWeight, 1300);
    a.set(128 + 26, {0x3C}); // 60 seconds: no such time
    DecodePackSaleRecords("1", a.b + 128, &r, 1, {});
    EXPECT_EQ(r.SaleTime, 0);
}

TEST(SaleRecords, GstLayout)
{
    Area a = defaultRecord();
    a.set(0, {0x00, 0x00, 0x01, 0x99, 0x00, 0x00, // ticket total: LF 990000
              0x00, 0x19, 0x00, 0x5A,             // SGST 0.25, CGST 0.90
              0x00, 0x00, 0x00, 0x20, 0x10,       // total 20.10
              0x24, 0x00, 0x00,
              0x03, 0x01, 0x10, 0x20, 0x05, 0x24, // seconds 5
              0x00, 0x00, 0x07,                   // rebate, ticket 7
              0x85});                             // rounding +0.05
    a.set(128 + 18, {0x03, 0x01, 0x10, 0x20, 0x05, 0x24, 0x01, 0x00, 0x07, 0x05, 0, 0, 0x1E, 0x03}); // item: dept 30, qty 3
    TNewAccount r[2];
    DecodeGstSaleRecords("1", a.b, r, 2, {});
    EXPECT_EQ(r[0].LfCode, kTicketTotalLfCode);
    EXPECT_EQ(r[0].UnitPrice, 0);
    EXPECT_DOUBLE_EQ(r[0].SgstMoney, 0.25);
    EXPECT_DOUBLE_EQ(r[0].CgstMoney, 0.9);
    EXPECT_DOUBLE_EQ(r[0].TotalPrice, 20.1);
    EXPECT_DOUBLE_EQ(r[0].GstRounding, 0.05);
    EXPECT_EQ(r[0].SerialNum, 7);
    EXPECT_EQ(r[0].Clerk, 2);
    EXPECT_EQ(r[0].DeptId, 0);
    EXPECT_DOUBLE_EQ(r[0].SaleTime, at(2024, 3, 1, 10, 20, 5));

    EXPECT_EQ(r[1].LfCode, 123456);
    EXPECT_DOUBLE_EQ(r[1].UnitPrice, 4.35);
    EXPECT_EQ(r[1].DeptId, 30);
    EXPECT_EQ(r[1].Quantity, 3);
    EXPECT_EQ(r[1].Rebate, 1);
    EXPECT_EQ(r[1].SerialNum, 7);
    EXPECT_EQ(r[1].GstRounding, 0); // only a ticket total carries it
    EXPECT_EQ(r[1].OnlineTime, 0);

    a.set(27, {0x05});
    DecodeGstSaleRecords("1", a.b, r, 1, {});
    EXPECT_DOUBLE_EQ(r[0].GstRounding, -0.05);
}
