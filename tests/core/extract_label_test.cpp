// Label picture re-packing: rows of 72, 56 or width / 8 bytes, compared with a dot-by-dot
// reference that paints the picture and reads it back.
#include "core/extract_label.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace tmk;

namespace {

bool dotAt(const QByteArray &bytes, int rowBytes, int x, int y)
{
    return (uint8_t(bytes[y * rowBytes + x / 8]) >> (7 - x % 8)) & 1;
}

// Paints every dot of the picture and packs rows of `outRow` bytes from it.
QByteArray reference(const QByteArray &picture, int width, int height, int outRow)
{
    const int inRow = width / 8;
    QByteArray out(outRow * height, '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < inRow * 8 && x < outRow * 8; ++x)
            if (dotAt(picture, inRow, x, y))
                out[y * outRow + x / 8] = char(uint8_t(out[y * outRow + x / 8]) | (0x80 >> (x % 8)));
    return out;
}

QByteArray randomPicture(int bytes, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray b(bytes, '\0');
    for (char &c : b)
        c = char(gen.bounded(256));
    return b;
}

} // namespace

TEST(ExtractLabel, RepacksRowsForEachLayout)
{
    struct Case { int width, height, layout, rowLength; };
    const Case cases[] = {
        {448, 40, 0, 72}, // rows padded: the last 16 bytes are 0
        {576, 30, 1, 56}, // dots beyond 448 dropped
        {450, 20, 2, 56}, // the last 2 dots are no whole byte
        {576, 25, 0, 72}, {240, 9, 1, 56}, {320, 17, 2, 40}, {7, 3, 0, 72},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " layout " << c.layout);
        const QByteArray pic = randomPicture(c.width / 8 * c.height, quint32(c.width * 31 + c.layout));
        TExtractLabel x;
        x.Width = c.width;
        x.Height = c.height;
        ASSERT_TRUE(x.Convert(pic, uint32_t(c.layout) | (7u << 16)));
        EXPECT_EQ(x.Layout, c.layout);
        EXPECT_EQ(x.Flag, 7);
        EXPECT_EQ(x.Stream.size(), c.rowLength * c.height);
        EXPECT_EQ(x.Stream, reference(pic, c.width, c.height, c.rowLength));
        if (c.width == 448 && c.layout == 0) {
            EXPECT_EQ(x.Stream.mid(56, 16), QByteArray(16, '\0'));
        }
        if (c.layout == 2) {
            EXPECT_EQ(x.Stream, pic); // the picture as it stands
        }
    }
}

TEST(ExtractLabel, HeightZeroIsAnEmptyPicture)
{
    TExtractLabel x;
    x.Width = 448;
    x.Height = 0;
    EXPECT_TRUE(x.Convert(QByteArray(), 1));
    EXPECT_TRUE(x.Stream.isEmpty());
}

TEST(ExtractLabel, RefusesOtherLayoutsAndSizesThePictureCannotHold)
{
    TExtractLabel x;
    x.Width = 64;
    x.Height = 4;
    const QByteArray pic(32, char(0xFF));
    for (uint32_t mode : {3u, 10u, 256u, 257u, 0xFFFFu}) {
        EXPECT_FALSE(x.Convert(pic, mode)) << mode;
        EXPECT_TRUE(x.Stream.isEmpty());
    }
    EXPECT_FALSE(x.Convert(pic.left(31), 2)); // one byte short
    x.Width = -8;
    EXPECT_FALSE(x.Convert(pic, 0));
    x.Width = 64;
    x.Height = TExtractLabel::MaxHeight + 1;
    EXPECT_FALSE(x.Convert(pic, 0));
    x.Height = 4;
    x.Width = TExtractLabel::MaxWidth + 8;
    EXPECT_FALSE(x.Convert(pic, 0));
}
