// The scale record, its serial frame and the BCD forms the transport writes into records.
#include "core/scale_record.h"
#include "test_support.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace tmk::wire;

namespace {
QByteArray bytes(const quint8 *b, int n) { return QByteArray(reinterpret_cast<const char *>(b), n); }
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }
}

TEST(ScaleFrame, DisconnectExampleIsByteExact)
{
    quint8 data[kDataSize] = {0x21, 0x43, 0x65, 0x87};
    quint8 record[kRecordSize];
    BuildRecord(record, 14, 2, data);
    EXPECT_EQ(bytes(record, 7), hex("0E020021436587"));
    EXPECT_EQ(bytes(record + 259, 2), hex("6001"));

    quint8 frame[400];
    ASSERT_EQ(EncodeFrame(record, kRecordSize, frame), kFrameSize);
    QByteArray expected = hex("03") + hex("8E8280A1C3E587C0") + QByteArray(36 * 8, char(0x80)) + hex("E0818004FF");
    EXPECT_EQ(bytes(frame, kFrameSize), expected);

    quint8 back[kRecordSize];
    EXPECT_TRUE(DecodeFrame(frame, kRecordSize, back));
    EXPECT_EQ(bytes(back, kRecordSize), bytes(record, kRecordSize));
}

TEST(ScaleFrame, AllZeroRecord)
{
    quint8 record[kRecordSize] = {};
    SetRecordSum(record);
    quint8 frame[400];
    EncodeFrame(record, kRecordSize, frame);
    EXPECT_EQ(bytes(frame, kFrameSize), hex("03") + QByteArray(299, char(0x80)) + hex("04FF"));
}

TEST(ScaleFrame, HighBitsOfDataAndSum)
{
    struct Case { quint8 d0, d1; quint8 frame299; };
    // Data bytes chosen so the sum's low byte, high byte, both or neither have bit 7 set.
    const Case cases[] = {{0x00, 0x00, 0x80}, {0x70, 0x10, 0x81}, {0x20, 0x30, 0x80}};
    for (const auto &c : cases) {
        quint8 data[kDataSize] = {};
        data[0] = c.d0; data[1] = c.d1;
        quint8 record[kRecordSize];
        BuildRecord(record, 0, 0, data);
        quint8 frame[400];
        EncodeFrame(record, kRecordSize, frame);
        EXPECT_EQ(frame[299], c.frame299) << int(c.d0);
    }
    // A high sum byte of 80h or more sets bit 1: 128 data bytes of FFh sum to 7F80h, plus
    // command FFh gives 807Fh.
    quint8 data[kDataSize] = {};
    std::memset(data, 0xFF, 128);
    quint8 record[kRecordSize];
    BuildRecord(record, 0xFF, 0, data);
    EXPECT_EQ(bytes(record + 259, 2), hex("7F80"));
    quint8 frame[400];
    EncodeFrame(record, kRecordSize, frame);
    EXPECT_EQ(frame[299], 0x82);
    // A data byte FFh stays FFh in its group and sets its bit in the group's eighth byte.
    EXPECT_EQ(frame[4], 0xFF);           // record byte 3 = data byte 0
    EXPECT_EQ(frame[8] & 0x08, 0x08);
}

TEST(ScaleFrame, RoundTripOfAnyRecordKeepsMarkersFree)
{
    QRandomGenerator rng(7);
    for (int length : {kRecordSize, 262}) {
        for (int round = 0; round < 50; ++round) {
            quint8 record[kMaxRecordSize];
            for (int i = 0; i < length; ++i)
                record[i] = quint8(rng.bounded(256));
            SetRecordSum(record, length);
            quint8 frame[400];
            const int n = EncodeFrame(record, length, frame);
            ASSERT_EQ(n, FrameLength(length));
            ASSERT_EQ(RecordLengthForFrame(n - 3), length);
            EXPECT_EQ(frame[0], kFrameStart);
            EXPECT_EQ(frame[n - 2], kFrameEnd);
            EXPECT_EQ(frame[n - 1], kFrameTrailer);
            for (int i = 1; i < n - 2; ++i)
                ASSERT_TRUE(frame[i] & 0x80) << i;
            quint8 back[kMaxRecordSize];
            EXPECT_TRUE(DecodeFrame(frame, length, back));
            EXPECT_EQ(bytes(back, length), bytes(record, length));
            // A damaged sum still decodes fully; only the sum check tells.
            frame[5] ^= 0x01;
            EXPECT_FALSE(DecodeFrame(frame, length, back));
            EXPECT_EQ(bytes(back + 5, length - 5), bytes(record + 5, length - 5));
        }
    }
    EXPECT_EQ(FrameLength(262), 303);
}

TEST(ScaleFrame, SerialNumbersAsRecordsCarryThem)
{
    struct Case { quint32 serial; const char *bcd; };
    const Case cases[] = {
        {87654321u, "21436587"},
        {0u, "00000000"},
        {1234u, "34120000"},
        {123456789u, "89674523"},       // more than eight digits keep the lowest eight
        {0xC0A80164u, "E0EC8D9E"},      // 192.168.1.100: signed division, bytes kept as sent
    };
    for (const auto &c : cases) {
        quint8 out[4];
        PutSerialBcd(c.serial, out);
        EXPECT_EQ(bytes(out, 4), hex(c.bcd)) << c.serial;
    }
    EXPECT_EQ(TwoDigitsToBcd(2026), 0x26);
    EXPECT_EQ(TwoDigitsToBcd(7), 0x07);
}
