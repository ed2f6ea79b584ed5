// The PLU manager's reading of the identification block, and the identification over the
// shared exchange against a simulated scale.
#include "plu_manager/scale_description.h"
#include "scale_rig.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace itemdesk;
using namespace testsupport;

namespace {

// Builds a 256-byte reply in three steps, each winning over the one before. First all zeros, or
// with pattern a descending run in bytes 1..255 (byte 1 = 255, byte 255 = 1). Then the version
// over bytes 1..6. Then each listed byte.
QByteArray block(std::initializer_list<std::pair<int, int>> bytes, const char *version = nullptr, bool pattern = false)
{
    QByteArray b(256, '\0');
    if (pattern)
        for (int i = 0; i < 255; ++i)
            b[1 + i] = char(255 - i);
    if (version)
        b.replace(1, 6, version);
    for (const auto &[at, value] : bytes)
        b[at] = char(value);
    return b;
}

} // namespace

TEST(ScaleDescription, DerivedFromTheIdentificationBlock)
{
    struct Case {
        QByteArray reply;
        int memoryType;
        const char *family;
        int model, subType, mapLimit, recordSize, codes;
        bool newRebate;
    };
    // The pattern row puts 255 - 24 = 231 in byte 25, the record size it expects; the last row
    // sets byte 25 to 30 and expects 30. Rows 6 to 9 add one marker at a time and the model rises
    // 1, 2, 3, 4. With bytes 9..11 set, byte 10 drives the map limit: 7 gives 1792, 14 gives 3584.
    const Case cases[] = {
        {block({}), 0, "KN", 0, 0, 1792, 36, 1500, false},
        {block({}, nullptr, true), 1, "KN", 0, 0, 1792, 231, 4000, false},
        {block({{8, 80}}, "KN1.00"), 2, "KT", 0, 0, 1792, 36, 4000, false},
        {block({{8, 117}}, "KN1.00"), 2, "KM", 0, 4, 1792, 36, 4000, false},
        {block({{8, 18}}), 0, "KN", 0, 3, 1792, 36, 1500, false},
        {block({{0, 0xAA}}), 0, "KN", 1, 0, 1792, 36, 1500, false},
        {block({{0, 0xAA}, {7, 0xAA}}), 0, "KN", 2, 0, 1792, 36, 1500, false},
        {block({{0, 0xAA}, {8, 2}}), 0, "KN", 3, 0, 1792, 36, 1500, false},
        {block({{0, 0xAA}, {8, 2}, {9, 0xAB}, {10, 0x07}, {11, 0x00}}), 0, "KN", 4, 0, 1792, 36, 1500, false},
        {block({{9, 0xAB}, {10, 0x0E}, {11, 0x00}}), 0, "KN", 4, 0, 3584, 36, 1500, false},
        {block({{23, 1}, {25, 30}}), 0, "KN", 0, 0, 1792, 30, 1500, true},
    };
    for (const auto &c : cases) {
        ScaleDescription d;
        ApplyIdentification(d, c.reply, 4000);
        // The first 12 bytes in hex tag each failure with its row.
        const QByteArray id = c.reply.left(12).toHex();
        EXPECT_EQ(d.memoryType, c.memoryType) << id.constData();
        EXPECT_EQ(d.familyCode, QLatin1String(c.family)) << id.constData();
        EXPECT_EQ(d.messageModel, c.model) << id.constData();
        EXPECT_EQ(d.fontSubType, c.subType) << id.constData();
        EXPECT_EQ(d.mapLimit, c.mapLimit) << id.constData();
        EXPECT_EQ(d.pluRecordSize, c.recordSize) << id.constData();
        EXPECT_EQ(d.usableLibraryCodes, c.codes) << id.constData();
        EXPECT_EQ(d.newRebateTable, c.newRebate) << id.constData();
    }
    // A scale that names no sub-type keeps the one known before; the capacity follows the model.
    ScaleDescription d;
    // Byte 8 = 117 is the value the table pairs with sub-type 4; the next block's byte 8 is zero,
    // which on a fresh description gives 0.
    ApplyIdentification(d, block({{8, 117}}), 10);
    ApplyIdentification(d, block({{0, 0xAA}}), 10);
    EXPECT_EQ(d.fontSubType, 4);
    EXPECT_EQ(d.messageCapacity(), 1221);
    ApplyIdentification(d, block({{9, 0xAB}, {10, 0x01}, {11, 0x00}}), 10);
    EXPECT_EQ(d.messageCapacity(), 256);
}

TEST(ScaleDescription, IdentifiesAScaleOverTheSharedExchange)
{
    ScaleRig rig;
    scalesim::ScaleModel model;
    model.plu = scalesim::ScaleModel::PluUnlimited;
    model.family = scalesim::ScaleModel::KT;
    model.statedMessages = 3584;
    model.nameLength = 30;
    rig.addUdpScale(QStringLiteral("127.0.0.4"), model);
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    ScaleDescription d;
    // Preset so that the check below shows the reply replaced KN with the simulated scale's KT.
    d.familyCode = QStringLiteral("KN");
    ASSERT_TRUE(IdentifyScale(rig.comm, d, 100));
    EXPECT_EQ(d.memoryType, 2);
    EXPECT_EQ(d.familyCode, QStringLiteral("KT"));
    EXPECT_EQ(d.messageModel, 4);
    EXPECT_EQ(d.mapLimit, 3584);
    EXPECT_EQ(d.pluRecordSize, 30);

    // No answer: false, and only the record size goes back to 36.
    scalesim::FaultRule silent;
    silent.kind = scalesim::FaultRule::Silence;
    silent.count = 0;
    // Scale 0 is the one added above and chosen by useUdp(0).
    rig.sim.addFault(0, silent);
    rig.comm.setRetryCount(0);
    EXPECT_FALSE(IdentifyScale(rig.comm, d, 100));
    EXPECT_EQ(d.pluRecordSize, 36);
    // The family learned by the successful call survives the failed one.
    EXPECT_EQ(d.familyCode, QStringLiteral("KT"));
}
