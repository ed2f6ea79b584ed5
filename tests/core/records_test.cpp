// PLU record byte layouts and the text form of central-server messages.
#include "core/records.h"
#include "test_support.h"

#include <QtEndian>
#include <gtest/gtest.h>

using namespace tmk;

namespace {

TPlu samplePlu()
{
    TPlu p;
    p.Name = "Apples";
    p.LfCode = 123456;
    p.Code = "0012345";
    p.BarcodeType = 7;
    p.UnitPrice = 435;
    p.WeightUnit = 4;
    p.DeptNo = 21;
    p.Tare = 0.015;
    p.ShelfTime = -3;
    p.PackageType = 2;
    p.FixedWeight = 1.25;
    p.Tolerance = 5;
    p.MessageNo = 9;
    p.Message2No = 0xFF;
    p.PcsType = 3;
    p.MultiLabel = 0x40;
    p.RebateNo = 200;
    p.AccountTotal = -77;
    p.HotKey = 224;
    p.RecommendDays = 4095;
    p.IcePercent = 12.5;
    return p;
}

} // namespace

TEST(PluRecord, ScaleLinkLayoutOffsets)
{
    const TPlu p = samplePlu();
    const QByteArray b = encodePluRecord(p);
    ASSERT_EQ(b.size(), 136);
    const auto *u = reinterpret_cast<const uchar *>(b.constData());
    EXPECT_EQ(b.left(7), QByteArray("Apples\0", 7));
    EXPECT_EQ(qFromLittleEndian<qint32>(u + 40), 123456);
    EXPECT_EQ(b.mid(44, 8), QByteArray("0012345\0", 8));
    EXPECT_EQ(qFromLittleEndian<qint32>(u + 60), 435);
    EXPECT_EQ(qFromLittleEndian<qint32>(u + 80), -3);
    EXPECT_EQ(quint8(b[104]), 0xFF);
    EXPECT_EQ(quint8(b[105]), 3);
    EXPECT_EQ(quint8(b[106]), 0x40);
    EXPECT_EQ(quint8(b[107]), 200);
    EXPECT_EQ(qFromLittleEndian<qint32>(u + 108), -77);
    EXPECT_EQ(qFromLittleEndian<qint32>(u + 112), 224);
    EXPECT_EQ(b.mid(116, 8), QByteArray(8, '\0'));
    EXPECT_EQ(qFromLittleEndian<qint32>(u + 124), 4095);
    EXPECT_EQ(decodePluRecord(b), p);
}

TEST(PluRecord, PluManagerLayoutKeepsItsFieldsButNotTheDateText)
{
    TPlu p = samplePlu();
    p.ExtraValue = 17;
    p.NutritionFlag = 1;
    p.DateText = "2024-01-01";
    p.BarcodeFlag = 1;
    const QByteArray b = encodePluManagerRecord(p);
    ASSERT_EQ(b.size(), 144);
    const auto *u = reinterpret_cast<const uchar *>(b.constData());
    EXPECT_EQ(b.mid(116, 4), QByteArray(4, '\0'));
    EXPECT_EQ(qFromLittleEndian<qint32>(u + 120), 1); // the barcode flag is kept
    EXPECT_EQ(qFromLittleEndian<qint32>(u + 124), 17);
    EXPECT_EQ(qFromLittleEndian<qint32>(u + 128), 4095);
    EXPECT_EQ(qFromLittleEndian<qint32>(u + 132), 1);
    TPlu back = decodePluManagerRecord(b);
    p.DateText.clear();
    EXPECT_EQ(back, p);
    // The scale-link program's record has no place for the flag.
    EXPECT_EQ(encodePluRecord(p).mid(116, 8), QByteArray(8, '\0'));
}

TEST(PluRecord, OverlongTextsAreCutAndShortInputReadsAsZeros)
{
    TPlu p;
    p.Name = QByteArray(60, 'N');
    p.Code = QByteArray(20, '9');
    const QByteArray b = encodePluRecord(p);
    ASSERT_EQ(b.size(), 136);
    EXPECT_EQ(b[39], '\0');
    EXPECT_EQ(b[55], '\0');
    const TPlu back = decodePluRecord(b.left(50));
    EXPECT_EQ(back.Name, QByteArray(39, 'N'));
    EXPECT_EQ(back.Code, QByteArray(6, '9'));
    EXPECT_EQ(back.HotKey, 0);
}

TEST(PluRecord, InPlaceWritesOverOldBytesAndViewedTextsReadAsCopiesDo)
{
    // A record written into bytes that held something else is the record written alone.
    const TPlu p = samplePlu();
    for (const auto &c : {std::pair{PluRecordSize, &encodePluRecordAt}, std::pair{PluManagerRecordSize, &encodePluManagerRecordAt}}) {
        SCOPED_TRACE(c.first);
        QByteArray at(c.first, char(0xA5));
        c.second(reinterpret_cast<uchar *>(at.data()), p);
        EXPECT_EQ(at, c.first == PluRecordSize ? encodePluRecord(p) : encodePluManagerRecord(p));
        EXPECT_EQ(at.mid(6, 34), QByteArray(34, '\0'));   // the rest of the name field
    }
    // Viewed texts are the copied ones, read where they stand in the record.
    const QByteArray b = encodePluRecord(p);
    const TPlu viewed = decodePluRecord(b, RecordTexts::Viewed);
    EXPECT_EQ(viewed, decodePluRecord(b));
    EXPECT_EQ(viewed.Name.constData(), b.constData());
    EXPECT_EQ(viewed.Code.constData(), b.constData() + 44);
    // A short record is read from a padded copy of its own: its texts are copies whatever was
    // asked, and stay when the bytes go.
    TPlu shortRead;
    {
        const QByteArray part = b.left(50);
        shortRead = decodePluRecord(part, RecordTexts::Viewed);
    }
    EXPECT_GT(shortRead.Name.capacity(), 0);   // owned, not a view
    EXPECT_EQ(shortRead.Name, QByteArray("Apples"));
    EXPECT_EQ(shortRead.Code, QByteArray("001234"));
}

TEST(IPData, TextFormRoundTrip)
{
    const TIPData d = TextToIPData("  12 201payload");
    EXPECT_EQ(d.Length, 12);
    EXPECT_EQ(d.Command, 201);
    EXPECT_EQ(d.Text, QByteArray("payload"));
    EXPECT_EQ(IPDataToText(d), QByteArray("  12 201payload"));
    const TIPData bad = TextToIPData("ab");
    EXPECT_EQ(bad.Length, 0);
    EXPECT_EQ(bad.Command, 0);
    EXPECT_TRUE(bad.Text.isEmpty());
}
