// The flash tool's texts, numbers and file checks.
#include "test_support.h"

#include "printer_flash/flash_formats.h"

#include <gtest/gtest.h>

using namespace romflash;

namespace {

// Each value becomes four bytes, low byte first, so 0xE59FF018 becomes 18 F0 9F E5, the order the
// checks read words back in.
QByteArray words(std::initializer_list<quint32> values)
{
    QByteArray bytes;
    for (quint32 v : values)
        for (int i = 0; i < 4; ++i)
            bytes += char(v >> (8 * i));
    return bytes;
}

QString blanks(int n) { return QString(n, u' '); }

TEST(FlashFormats, LogHexDumpLinesUpShortLines)
{
    const QStringList full = logHexDump("0123456789:;<=>?");
    ASSERT_EQ(full.size(), 1);
    EXPECT_EQ(full[0], "    30 31 32 33 34 35 36 37    38 39 3A 3B 3C 3D 3E 3F     ;0123456789:;<=>?");

    // 5 bytes: padding for 11 bytes including the gap after the eighth, then 11 blank characters.
    const QStringList five = logHexDump(QByteArray("AB\x01" "CD"));
    ASSERT_EQ(five.size(), 1);
    EXPECT_EQ(five[0], "    41 42 01 43 44 " + blanks(9) + blanks(3) + blanks(24) + "    ;AB CD" + blanks(11));
    // Short lines are padded to the width of a full 16-byte line, so the text column lines up.
    EXPECT_EQ(five[0].size(), full[0].size());

    // 17 bytes give a full line of 16 and a second line of one byte, padded to the same width.
    const QStringList seventeen = logHexDump(QByteArray(17, '\xFF'));
    ASSERT_EQ(seventeen.size(), 2);
    EXPECT_EQ(seventeen[1].size(), full[0].size());
    // Empty input gives no lines at all, not one blank line.
    EXPECT_TRUE(logHexDump({}).isEmpty());
}

TEST(FlashFormats, MemoDumpsWithAddressAndAsText)
{
    // The address prints as two groups of four hex digits joined by a hyphen, and the second
    // line's address is 16 higher: 0001-2350.
    const QStringList hex = memoHexDump(QByteArray("0123456789:;<=>?Z"), 0x00012340u);
    ASSERT_EQ(hex.size(), 2);
    EXPECT_EQ(hex[0], "0001-2340  30 31 32 33 34 35 36 37  38 39 3A 3B 3C 3D 3E 3F   ;0123456789:;<=>?");
    EXPECT_EQ(hex[1], "0001-2350  5A " + blanks(21) + u' ' + blanks(24) + "  ;Z" + blanks(15));
    // Without an address, a line starts directly with the hex bytes.
    EXPECT_TRUE(memoHexDump(QByteArray("x"), std::nullopt)[0].startsWith("78 "));

    EXPECT_EQ(memoTextLines("ab\r\ncd\nef"), (QStringList{"ab", "cd", "ef"}));
    // A lone line break yields one empty line, not two.
    EXPECT_EQ(memoTextLines("\n"), QStringList{""});
}

TEST(FlashFormats, ElapsedProgressAndSizeTexts)
{
    // Under a minute, the time shows as seconds with three decimals; from 60000 ms on, it shows as
    // m:s, and from an hour on as h:m:s, without zero padding. 125900 ms is 2 min 5.9 s, which
    // gives 2:5.
    const std::pair<qint64, const char *> elapsed[] = {
        {0, "0.000 second"}, {12034, "12.034 second"}, {59999, "59.999 second"},
        {60000, "1:0"},      {125900, "2:5"},          {3725000, "1:2:5"},
    };
    for (const auto &[ms, text] : elapsed)
        EXPECT_EQ(formatElapsed(ms), QString::fromLatin1(text)) << ms;

    // A zero total gives no text.
    EXPECT_EQ(progressText(5, 0), QString());
    // The counts in parentheses are 256-byte blocks rounded down: 128/256 gives 0 and 512/256
    // gives 2.
    EXPECT_EQ(progressText(128, 512), "Finished: 25.0%(0/2)");
    EXPECT_EQ(progressText(4096, 4096), "Finished: 100.0%(16/16)");
    // 3000000000/256 is 11718750 and 4000000000/256 is 15625000.
    EXPECT_EQ(progressText(3000000000LL, 4000000000LL), "Finished: 75.0%(11718750/15625000)"); // no 32-bit overflow
    // Done past the total still reads 100.0%, while the block counts show 2/1.
    EXPECT_EQ(progressText(600, 300), "Finished: 100.0%(2/1)");

    EXPECT_EQ(fileSizeText(12345), "    File Size: 12,345 bytes");
    // The highest group is also written with three digits, so 500 reads 0,500.
    EXPECT_EQ(fileSizeText(500), "    File Size: 0,500 bytes");
}

TEST(FlashFormats, ParseNumber)
{
    // Decimal, 0x, 0X and $ hex are accepted, surrounding blanks are trimmed and a minus sign is
    // allowed. An inner blank, a bare prefix or a value above 32 bits gives nothing.
    const std::pair<const char *, std::optional<qint64>> cases[] = {
        {"45", 45},          {" 0x2D ", 45},     {"0X2d", 45},        {"$2D", 45},
        {"0xFFFFFFFF", 0xFFFFFFFFLL}, {"-1", -1}, {"abc", std::nullopt}, {"", std::nullopt},
        {"0x", std::nullopt}, {"12 3", std::nullopt}, {"0x100000000", std::nullopt},
    };
    for (const auto &[text, value] : cases)
        EXPECT_EQ(parseNumber(QString::fromLatin1(text)), value) << text;
}

TEST(FlashFormats, FontJobLinesReadBackUnlessTheCommandIsTooWide)
{
    const FontJobLine job{0x2D, 0x1000, QStringLiteral("fonts/a b.bin")};
    const QString line = formatFontJob(job);
    // The command is right-aligned in two hex digits and the parameter in eight, then the path
    // follows, blanks and all.
    EXPECT_EQ(line, "2D     1000 fonts/a b.bin");
    const auto back = parseFontJob(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->command, 0x2Du);
    EXPECT_EQ(back->parameter, 0x1000u);
    EXPECT_EQ(back->path, job.path);
    EXPECT_EQ(formatFontJob({5, 0, QStringLiteral("x")}), " 5        0 x");

    // 0x100 needs three hex digits, so the formatted line no longer parses back.
    EXPECT_FALSE(parseFontJob(formatFontJob({0x100, 0, QStringLiteral("x.bin")})));
    EXPECT_FALSE(parseFontJob(QStringLiteral("2D     1000 ")));
    EXPECT_FALSE(parseFontJob(QStringLiteral("2D")));
}

TEST(FlashFormats, BootFilePatchMakesTheVectorsSumToZero)
{
    // A usual vector table: eight "LDR PC,[PC,#18h]" words, far from summing to zero.
    QByteArray image = words({0xE59FF018, 0xE59FF018, 0xE59FF018, 0xE59FF018, 0xE59FF018, 0xE59FF018,
                              0xE59FF018, 0xE59FF018}) +
                       QByteArray(96, '\x5A');
    const QByteArray original = image;
    ASSERT_FALSE(vectorChecksumValid(image));
    // The checked image has all eight vector words summing to zero modulo 2^32.
    EXPECT_EQ(checkAndPatchBootFile(image), BootFileCheck::Accepted);
    EXPECT_TRUE(vectorChecksumValid(image));
    // Only the reserved vector at 14h changes.
    EXPECT_EQ(image.left(0x14), original.left(0x14));
    EXPECT_EQ(image.mid(0x18), original.mid(0x18));

    // Already summing to zero: accepted only with its length in the word at offset 4.
    QByteArray zeroSum = words({0, 32, 0, 0, 0, quint32(-32), 0, 0});
    // These are 32 bytes and the word at offset 4 says 32, while the words sum to 32 + (-32) = 0.
    // The next table says 64 for 32 bytes.
    EXPECT_EQ(checkAndPatchBootFile(zeroSum), BootFileCheck::Accepted);
    QByteArray wrongLength = words({0, 64, 0, 0, 0, quint32(-64), 0, 0});
    EXPECT_EQ(checkAndPatchBootFile(wrongLength), BootFileCheck::LengthInvalid);
    // 31 bytes cannot hold the eight-word vector table.
    QByteArray tooShort(31, '\0');
    EXPECT_EQ(checkAndPatchBootFile(tooShort), BootFileCheck::TooShort);
}

TEST(FlashFormats, UpdateFileCheck)
{
    // 256 bytes, the length at offset 4, the last word balancing the sum.
    QByteArray valid = words({0x12345678, 256}) + QByteArray(248, '\x11');
    quint32 sum = 0;
    // The first 63 words are summed, and the last word becomes their negation, so all 64 words sum
    // to zero.
    for (int at = 0; at < 252; at += 4)
        sum += wordAt(valid, at);
    valid.replace(252, 4, words({0u - sum}));
    EXPECT_TRUE(updateFileValid(valid));

    QByteArray trailing = valid + 'x'; // bytes past the last whole word are not added
    // The length word grows by 1, so the last word drops by 1 to keep the sum at zero.
    trailing.replace(4, 4, words({257}));
    trailing.replace(252, 4, words({wordAt(valid, 252) - 1}));
    EXPECT_TRUE(updateFileValid(trailing));

    QByteArray badSum = valid;
    badSum[20] = char(badSum[20] + 1);
    QByteArray badLength = valid;
    badLength.replace(4, 4, words({255}));
    // 255 bytes falls short of the stated 256.
    for (const QByteArray &file : {valid.left(255), badSum, badLength})
        EXPECT_FALSE(updateFileValid(file));
}

TEST(FlashFormats, UuLinesAndLoaderFrames)
{
    // The length character is 32 plus the byte count, so 36 gives 'D' and 3 gives '#'. Each 3
    // bytes become 4 characters, and zero bits encode as a backquote.
    EXPECT_EQ(uuEncodeLine(QByteArray(36, '\0')), "D" + QByteArray(48, '`'));
    EXPECT_EQ(uuEncodeLine("Cat"), "#0V%T");

    const QByteArray frame = buildLoaderFrame(0x20, 0, "DEVICE??");
    // The header is 03 FF, the command in 16 bits low byte first, the parameter in 32 bits, the
    // data length in 16 bits (08 00), then two further bytes.
    EXPECT_EQ(frame.left(12), QByteArray::fromHex("03ff2000000000000800d418"));
    EXPECT_EQ(frame.mid(12), "DEVICE??");
    EXPECT_EQ(buildLoaderFrame(0x2F, 0xFFFFFFFF, {}), QByteArray::fromHex("03ff2f00ffffffff0000d300"));
}

} // namespace
