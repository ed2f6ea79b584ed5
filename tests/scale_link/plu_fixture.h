#pragma once
// PLU sheets for the download tests: varied PLUs, the sheet and message files written from
// them, and the comparison of what a scale holds with what was sent.
#include "core/base/files.h"
#include "core/plu_line.h"
#include "core/records.h"
#include "scale_sim/plu_store.h"

#include <QList>
#include <QString>
#include <gtest/gtest.h>

namespace plufixture {

// PLU number i (from 0): every field varies, within what the scale records carry.
inline tmk::TPlu makePlu(int i)
{
    tmk::TPlu p;
    p.Name = "Item " + QByteArray::number(i) + (i % 3 ? " fresh" : "");
    p.LfCode = 100 + i;
    p.Code = QByteArray::number(1000 + i * 7);
    p.BarcodeType = i % 40;
    p.UnitPrice = 99 + i * 13;
    p.WeightUnit = i % 2 ? 4 : 1;
    p.DeptNo = i % 99;
    p.Tare = p.WeightUnit == 4 ? (i % 20) * 5 / 1000.0 : 0;
    p.ShelfTime = i % 5 == 0 ? -(i % 30) : i % 400;
    p.PackageType = i % 4;
    p.FixedWeight = p.WeightUnit == 4 ? (i % 3) * 250 / 1000.0 : 0;
    p.Tolerance = i % 20;
    p.MessageNo = i % 6;   // messages 1..5, 0 = none
    p.PcsType = quint8(i % 3);
    p.MultiLabel = quint8(i % 2);
    p.RebateNo = quint8(i % 7);
    return p;
}

inline QList<tmk::TPlu> makePlus(int n, int first = 0)
{
    QList<tmk::TPlu> plus;
    for (int i = first; i < first + n; ++i)
        plus << makePlu(i);
    return plus;
}

inline QByteArray sheetBytes(const QList<tmk::TPlu> &plus)
{
    QList<QByteArray> lines;
    for (const tmk::TPlu &p : plus)
        lines << tmk::FormatPluLine(p, {});
    return tmk::files::joinAnsiLines(lines);
}

// A message file in line form: message k (from 1) has two lines.
inline QByteArray messageBytes(int count)
{
    QList<QByteArray> lines;
    for (int k = 1; k <= count; ++k) {
        lines << "Message " + QByteArray::number(k) << "keep cool";
        for (int l = 2; l < 8; ++l)
            lines << QByteArray();
    }
    return tmk::files::joinAnsiLines(lines);
}

// The fields a scale record carries, as the scale reads them back.
inline void expectSame(const scalesim::HeldPlu &held, const tmk::TPlu &sent, int nameBytes = 36)
{
    QByteArray name = sent.Name.left(nameBytes);
    while (name.endsWith(' '))
        name.chop(1);
    EXPECT_EQ(held.name, name);
    EXPECT_EQ(held.lfCode, sent.LfCode);
    EXPECT_EQ(held.code, sent.Code);   // the fixture's codes have no leading zeros
    EXPECT_EQ(held.barcodeByte, sent.BarcodeType);
    EXPECT_EQ(held.unitPrice, sent.UnitPrice);
    EXPECT_EQ(held.weightUnit, sent.WeightUnit);
    EXPECT_EQ(held.dept, sent.DeptNo);
    EXPECT_DOUBLE_EQ(held.tare(), sent.Tare);
    EXPECT_EQ(held.shelfTime(), sent.ShelfTime);
    EXPECT_EQ(held.packageType(), sent.PackageType);
    EXPECT_DOUBLE_EQ(held.fixedWeight(), sent.FixedWeight);
    EXPECT_EQ(held.tolerance(), sent.Tolerance);
    EXPECT_EQ(held.messageNo(), sent.MessageNo);
    EXPECT_EQ(held.pcsType, sent.PcsType);
    EXPECT_EQ(held.multiLabel, sent.MultiLabel);
    EXPECT_EQ(held.rebate(), qint8(sent.RebateNo));   // the rebate byte: a signed number
}

inline void expectHolds(const QList<scalesim::HeldPlu> &held, const QList<tmk::TPlu> &sent, int nameBytes = 36)
{
    ASSERT_EQ(held.size(), sent.size());
    for (int i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        expectSame(held[i], sent[i], nameBytes);
    }
}

// The binary PLU file a run leaves beside its sheet: magic "PL", version 251, no messages, the
// PLU count, 136 bytes a PLU and the three 256-byte information blocks; the LF code of each
// record (little endian at offset 40) as `lfCodes` lists them.
inline void expectBinaryPluFile(const QByteArray &bytes, const QList<int> &lfCodes)
{
    const qsizetype n = lfCodes.size();
    ASSERT_EQ(bytes.size(), 8 + 136 * n + 768);
    const QByteArray head = QByteArray::fromHex("504CFB000000") + char(n & 0xFF) + char(n >> 8);
    EXPECT_EQ(bytes.left(8).toHex(), head.toHex());
    for (qsizetype i = 0; i < n; ++i) {
        const auto *r = reinterpret_cast<const quint8 *>(bytes.constData() + 8 + 136 * i);
        EXPECT_EQ(int(r[40] | r[41] << 8 | r[42] << 16 | quint32(r[43]) << 24), lfCodes[i]) << i;
    }
}

} // namespace plufixture
