// The scale's message records written once in core: the short block layout, the long-message
// records and their count, and the readers, which keep a double-byte scale code whole when its
// low byte is 00h.
#include "core/message_block.h"
#include "core/scale_record.h"

#include <QList>
#include <gtest/gtest.h>

using namespace tmk::wire;

namespace {
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }
}

TEST(MessageBlock, Layout)
{
    QByteArray block = formatMessageBlock("AB\r\nCD");
    EXPECT_EQ(block.left(13), hex("0B000000000000" "4142FFFF4344"));
    EXPECT_EQ(block.mid(13), QByteArray(243, '\0'));
    EXPECT_EQ(formatMessageBlock(QByteArray()), hex("FF") + QByteArray(255, '\0'));

    // Ten lines: lines 2..8 start in bytes 0..6, lines 9 and 10 in bytes 248 and 249.
    QList<QByteArray> lines;
    for (int i = 0; i < 10; ++i)
        lines << QByteArray(1, char('a' + i));
    block = formatMessageBlock(lines.join("\r\n"));
    EXPECT_EQ(block.left(7), hex("0A0D101316191C"));
    EXPECT_EQ(block.mid(248, 3), hex("1F2200"));
    EXPECT_EQ(parseMessageBlock(block), lines.join("\r\n"));

    // The text area ends before byte 248: a line break whose FFh FFh fills its last two bytes
    // is kept; one that would cross the end is left out with the rest of the text.
    const struct {
        QByteArray text;
        QByteArray end;   // bytes 244..247
        QByteArray back;
    } ends[] = {
        {QByteArray(239, 'x') + "\r\n", hex("7878FFFF"), QByteArray(239, 'x') + "\r\n"},
        {QByteArray(238, 'x') + "\r\nY", hex("78FFFF59"), QByteArray(238, 'x') + "\r\nY"},
        {QByteArray(240, 'x') + "\r\nY", hex("78787800"), QByteArray(240, 'x')},
        {QByteArray(241, 'x') + "\r\n", hex("78787878"), QByteArray(241, 'x')},
    };
    for (const auto &e : ends) {
        block = formatMessageBlock(e.text);
        EXPECT_EQ(block.mid(244, 4), e.end) << e.text.size();
        EXPECT_EQ(parseMessageBlock(block), e.back) << e.text.size();
    }
}

// A scale code with a zero low byte (the first user glyph A000h) stays in the text, also at its
// end; 00h 00h at a character's start ends it.
TEST(MessageBlock, ZeroLowBytesAreKept)
{
    const QByteArray text = hex("A000") + "AB\r\n" + hex("A71C") + "C" + hex("A000");
    EXPECT_EQ(parseMessageBlock(formatMessageBlock(text)), text);
    EXPECT_EQ(parseMessageBlock(QByteArray(7, '\0') + "AB" + QByteArray(10, '\0') + "CD"), "AB");

    // A single 00h with more text after it is part of the text, in a message block and in a
    // long message alike; 00h 00h ends both.
    const QByteArray texts[] = {QByteArray("AB\0CD", 5), QByteArray("\0AB", 3), QByteArray("A\0\r\nB", 5)};
    for (const QByteArray &t : texts) {
        EXPECT_EQ(parseMessageBlock(formatMessageBlock(t)), t) << t.toHex().constData();
        const QByteArray blocks = longMessageRecords(0, 1, t + QByteArray(2, '\0') + "XY").mid(kRecordSize + 3, kDataSize);
        EXPECT_EQ(longMessageText(blocks), t) << t.toHex().constData();
    }
}

TEST(MessageBlock, LongMessages)
{
    const struct {
        int length, blocks;
    } counts[] = {{1, 1}, {249, 1}, {250, 2}, {505, 2}, {506, 3}, {1024, 5}};
    for (const auto &c : counts)
        EXPECT_EQ(longMessageBlockCount(c.length), c.blocks) << c.length;

    // Message 3 (index 2) from block 7; its text holds A000h twice, the last at its very end.
    QByteArray text(300, 'x');
    text.replace(10, 2, hex("A000"));
    text.replace(298, 2, hex("A000"));
    const QByteArray r = longMessageRecords(2, 7, text);
    ASSERT_EQ(r.size(), 3 * kRecordSize);
    EXPECT_EQ(r.left(10), hex("620200" "00000300070001"));
    EXPECT_EQ(r.mid(kRecordSize, 9), hex("790700" "2C0100000600"));
    EXPECT_EQ(r.mid(2 * kRecordSize, 3), hex("790800"));
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(RecordSumOk(reinterpret_cast<const quint8 *>(r.constData()) + k * kRecordSize)) << k;
    const QByteArray blocks = r.mid(kRecordSize + 3, 256) + r.mid(2 * kRecordSize + 3, 256);
    EXPECT_EQ(longMessageLength(blocks), 300);
    EXPECT_EQ(longMessageText(blocks), text);
    // Past 1024 bytes the text is cut; a stated length beyond what the blocks hold reads what they hold.
    EXPECT_EQ(longMessageRecords(0, 0, QByteArray(2000, 'y')).size(), 6 * kRecordSize);
    EXPECT_EQ(longMessageText(blocks.left(100)), QByteArray(10, 'x') + hex("A000") + QByteArray(82, 'x'));

    // A block whose piece of the text begins with FFh gives no text; the blocks after it do,
    // each as far as the stated length reaches.
    const QByteArray abc = QByteArray(250, 'a') + QByteArray(256, 'b') + QByteArray(256, 'c') + QByteArray(10, 'd');
    const QByteArray records = longMessageRecords(0, 0, abc);
    QByteArray four;
    for (int k = 1; k <= 4; ++k)
        four += records.mid(k * kRecordSize + 3, 256);
    EXPECT_EQ(longMessageText(four), abc);
    const struct {
        int block;
        QByteArray text;
    } erased[] = {
        {0, QByteArray(256, 'b') + QByteArray(256, 'c') + QByteArray(10, 'd')},
        {1, QByteArray(250, 'a') + QByteArray(256, 'c') + QByteArray(10, 'd')},
        {3, QByteArray(250, 'a') + QByteArray(256, 'b') + QByteArray(256, 'c')},
    };
    for (const auto &e : erased) {
        QByteArray b = four;
        b[e.block == 0 ? 6 : 256 * e.block] = char(0xFF);
        EXPECT_EQ(longMessageText(b), e.text) << e.block;
    }

    const QByteArray blank = blankMessageRecord(0x0102);
    EXPECT_EQ(blank.left(3), hex("620201"));
    EXPECT_EQ(blank.mid(3), QByteArray(kRecordSize - 3, char(0xFF)));
}

// A text of at most 8 lines fills the block to byte 254: read back, every character comes,
// whatever its length up to 248; a text of more lines stops at byte 247, where the starts of its
// lines 9.. begin. The cut to one block keeps 248 characters of 8 lines, else 241.
TEST(MessageBlock, EightLinesReadBackWholeUpTo248Characters)
{
    // `lines` lines filling `length` characters in all (the line breaks counted).
    const auto text = [](int length, int lines) {
        QList<QByteArray> parts;
        const int chars = length - 2 * (lines - 1);
        for (int k = 0; k < lines; ++k)
            parts << QByteArray(chars / lines + (k < chars % lines ? 1 : 0), char('a' + k));
        return parts.join("\r\n");
    };
    const struct {
        int length, lines;
        bool whole;   // one block holds it all
    } cases[] = {{241, 8, true}, {242, 8, true}, {246, 8, true}, {247, 8, true}, {248, 8, true}, {248, 1, true},
                 {249, 8, false}, {241, 9, true}, {242, 9, false}, {248, 16, false}};
    for (const auto &c : cases) {
        const QByteArray t = text(c.length, c.lines);
        ASSERT_EQ(t.size(), c.length);
        ASSERT_EQ(messageLineCount(t), c.lines);
        SCOPED_TRACE(testing::Message() << c.length << " characters in " << c.lines << " lines");
        EXPECT_EQ(fitsOneMessageBlock(t), c.whole);
        int kept = 0;
        const QByteArray cut = cutToOneMessageBlock(t, &kept);
        EXPECT_EQ(kept, c.lines <= 8 ? kEightLineMessageMax : kShortMessageMax);
        EXPECT_EQ(cut, c.whole ? t : t.left(kept));
        const QByteArray block = formatMessageBlock(cut, kEightLineMessageMax);
        EXPECT_EQ(parseMessageBlock(block), cut);
        if (c.lines <= 8)
            EXPECT_EQ(block.mid(7, cut.size()).replace("\xFF\xFF", "\r\n"), cut);
    }
    // A double-byte scale code in bytes 253..254 is taken whole, a text ending with A000h too.
    const QByteArray coded = text(246, 8) + QByteArray::fromHex("A000");
    EXPECT_EQ(parseMessageBlock(formatMessageBlock(coded, kEightLineMessageMax)), coded);
}

// The pointer of a long message holds the message's number + 1, low byte first, in bytes 2..3
// after two zero bytes: it is told from a short message for every number, also where the high
// byte is not below the low one; a short message of one line, of two, of eight is none.
TEST(MessageBlock, LongMessagePointersOfEveryNumber)
{
    for (int n : {0, 1, 254, 255, 256, 257, 511, 512, 513, 514, 767, 768, 769, 770, 771, 1000, 1028, 19999}) {
        const QByteArray pointer = longMessageRecords(n, 5 + n, QByteArray(300, 'x')).mid(3, kDataSize);
        EXPECT_TRUE(isLongMessagePointer(pointer)) << n;
        EXPECT_EQ(longMessageFirstBlock(pointer), 5 + n) << n;
    }
    for (const QByteArray &t : {QByteArray("A"), QByteArray("A\r\nB"), QByteArray("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8"),
                                QByteArray(248, 'z')})
        EXPECT_FALSE(isLongMessagePointer(formatMessageBlock(t, kEightLineMessageMax))) << t.constData();
    EXPECT_FALSE(isLongMessagePointer(formatMessageBlock({})));
    EXPECT_FALSE(isLongMessagePointer(QByteArray(kDataSize, char(0xFF))));
}
