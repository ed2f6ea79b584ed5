// The simulated scale's own reading of the bus: the worked example of the protocol (a
// disconnect of the scale whose serial number gives the BCD bytes 21 43 65 87) byte for byte.
#include "scale_sim/bus_codec.h"

#include <gtest/gtest.h>

using namespace scalesim::bus;

TEST(BusCodec, DisconnectFrameOfTheWorkedExample)
{
    QByteArray record(kRecordSize, '\0');
    record[0] = char(0x0E);
    record[1] = char(0x02);
    record.replace(3, 4, QByteArray("\x21\x43\x65\x87", 4));
    record[259] = char(0x60);
    record[260] = char(0x01);
    EXPECT_EQ(serialBcd(87654321), QByteArray("\x21\x43\x65\x87", 4));
    EXPECT_EQ(makeRecord(14, 2, serialBcd(87654321)), record);
    EXPECT_TRUE(recordSumOk(record));

    QByteArray frame("\x03\x8E\x82\x80\xA1\xC3\xE5\x87\xC0", 9);
    for (int g = 0; g < 36; ++g)
        frame += QByteArray(8, char(0x80));
    frame += QByteArray("\xE0\x81\x80\x04", 4);
    ASSERT_EQ(frame.size(), 301);
    EXPECT_EQ(encodeReplyFrame(record), frame);
    EXPECT_EQ(frameLength(kRecordSize), 302);

    bool sumOk = false;
    EXPECT_EQ(decodeFrame(frame.mid(1, 299), &sumOk), record);
    EXPECT_TRUE(sumOk);
    QByteArray broken = frame.mid(1, 299);
    broken[3] = char(0x81);   // one data bit flipped on the line
    decodeFrame(broken, &sumOk);
    EXPECT_FALSE(sumOk);
    EXPECT_EQ(recordLengthFor(299), kRecordSize);
    EXPECT_EQ(recordLengthFor(300), kRecordSize + 1);   // the label editor's 262-byte records
}
