// The glyph packer: cell layouts and bit order on synthetic rasters, the renderer's geometry
// (bitmaps cannot match the Windows faces dot for dot), the library makers' file layout, the
// extra-character index Other.Hex and the logo picture.
#include "core/glyph_packer.h"
#include "test_support.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace tmk;

namespace {

// A raster with the dots of a pattern: '#' set, anything else clear.
GlyphRaster rasterOf(const QStringList &rows)
{
    GlyphRaster r(int(rows.value(0).size()), int(rows.size()));
    for (int y = 0; y < rows.size(); ++y)
        for (int x = 0; x < rows[y].size(); ++x)
            r.set(x, y, rows[y][x] == u'#');
    return r;
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

int countDots(const GlyphRaster &r)
{
    int n = 0;
    for (quint8 d : r.dots)
        n += d;
    return n;
}

} // namespace

TEST(GlyphPacker, LayoutsAndBitOrder)
{
    // Top-left dot, the dot at (9, 1) and the dot at (0, 8).
    GlyphRaster r(16, 16);
    r.set(0, 0);
    r.set(9, 1);
    r.set(0, 8);

    const QByteArray rows = PackGlyphCell(r, kGlyphRows, 16, 16);
    ASSERT_EQ(rows.size(), 32);
    EXPECT_EQ(quint8(rows[0]), 0x80);            // bit 7 the leftmost dot
    EXPECT_EQ(quint8(rows[1 * 2 + 1]), 0x40);    // row 1, second byte, dot 9
    EXPECT_EQ(quint8(rows[8 * 2]), 0x80);

    const QByteArray cols = PackGlyphCell(r, kGlyphColumns, 16, 16);
    ASSERT_EQ(cols.size(), 32);
    EXPECT_EQ(quint8(cols[0]), 0x01);            // bit 0 the topmost dot of column 0
    EXPECT_EQ(quint8(cols[1]), 0x01);            // second byte of column 0: dot row 8
    EXPECT_EQ(quint8(cols[9 * 2]), 0x02);        // column 9, row 1
    EXPECT_EQ(PackGlyphCell(r, kGlyphColumns2, 16, 16), cols);   // layouts 1 and 2 alike

    struct Size { int layout, width, height, bytes; };
    for (const Size &s : {Size{kGlyphColumns2, 12, 24, 36}, Size{kGlyphColumns, 8, 16, 16}, Size{kGlyphRows, 24, 24, 72},
                          Size{kGlyphRows, 12, 24, 48}, Size{kGlyphRows, 16, 32, 64}})
        EXPECT_EQ(PackGlyphCell(GlyphRaster(32, 32), s.layout, s.width, s.height).size(), s.bytes)
            << s.layout << ' ' << s.width << 'x' << s.height;

    // Larger than the 72-byte buffer: refused with a reason.
    QString error;
    EXPECT_TRUE(PackGlyphCell(GlyphRaster(32, 32), kGlyphRows, 32, 32, false, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(PackGlyphCell(GlyphRaster(32, 32), 3, 8, 8).isEmpty());
}

TEST(GlyphPacker, PartialRowBytesAreSampledOnlyWhenAsked)
{
    const GlyphRaster r = rasterOf({QStringLiteral("############"), QStringLiteral("..........#.")});
    // Layout 0 samples whole bytes: the 4 dots of the second byte stay clear.
    EXPECT_EQ(PackGlyphCell(r, kGlyphRows, 12, 2), bytes({0xFF, 0x00, 0x00, 0x00}));
    // The fixed single-byte libraries sample every dot of the row's bytes.
    EXPECT_EQ(PackGlyphCell(r, kGlyphRows, 12, 2, true), bytes({0xFF, 0xF0, 0x00, 0x20}));
}

TEST(GlyphRenderer, DrawsWithinTheCellWithoutGreyDots)
{
    GlyphRenderer renderer(GlyphFont{QStringLiteral("宋体"), 24, 12, 400});
    EXPECT_TRUE(renderer.faceAvailable());
    EXPECT_TRUE(GlyphRenderer(GlyphFont{QStringLiteral("Arial"), 16, 8, 400}).faceAvailable());
    EXPECT_TRUE(GlyphRenderer(GlyphFont{QString(), 16, 8, 400}).faceAvailable());
    EXPECT_FALSE(GlyphRenderer(GlyphFont{QStringLiteral("No Such Face 123"), 16, 8, 400}).faceAvailable());
    EXPECT_LE(renderer.textSize(QStringLiteral("中")).height(), 24);

    // A CJK character fills a good part of its 24 x 24 cell and stays inside it.
    const GlyphRaster han = renderer.draw(QStringLiteral("中"), 32, 32);
    int inside = 0, outside = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            (x < 24 && y < 24 ? inside : outside) += han.dot(x, y);
    EXPECT_GT(inside, 40);
    EXPECT_EQ(outside, 0);
    // The vertical stroke of 中 crosses the middle rows near the centre column.
    bool stroke = false;
    for (int x = 8; x < 16; ++x)
        stroke = stroke || (han.dot(x, 3) && han.dot(x, 17));
    EXPECT_TRUE(stroke);

    // Nothing is drawn for an empty text; a blank character gives a blank raster.
    EXPECT_TRUE(renderer.draw(QString(), 24, 24).blank());
    EXPECT_TRUE(renderer.draw(QStringLiteral(" "), 24, 24).blank());
}

// The face is sized to the largest cell (ascent + descent) that fits the height asked for. A
// height that is exactly such a cell keeps that size: asked again for the cell it chose, the
// calibration gives the same cell, never one a size smaller.
TEST(GlyphRenderer, AFaceExactlyAsTallAsItsCellKeepsItsSize)
{
    for (const QString &face : {QStringLiteral("Arial"), QStringLiteral("Times New Roman")})
        for (const int weight : {400, 700})
            for (int height = 8; height <= 48; height += 5) {
                const int cell = GlyphRenderer(GlyphFont{face, height, 0, weight}).textSize(QStringLiteral("0")).height();
                EXPECT_LE(cell, height) << face.toStdString() << " " << height;
                EXPECT_GE(cell, height * 3 / 4) << face.toStdString() << " " << height;
                EXPECT_EQ(GlyphRenderer(GlyphFont{face, cell, 0, weight}).textSize(QStringLiteral("0")).height(), cell)
                    << face.toStdString() << " weight " << weight << ", cell " << cell << " chosen for " << height;
            }
}

namespace {

// Groups of dots that touch (also corner to corner): a stroke a hinted rendering keeps whole.
int strokeGroups(const GlyphRaster &r)
{
    std::vector<int> seen(r.dots.size(), 0);
    int groups = 0;
    for (int y0 = 0; y0 < r.height; ++y0)
        for (int x0 = 0; x0 < r.width; ++x0) {
            if (!r.dot(x0, y0) || seen[size_t(y0 * r.width + x0)])
                continue;
            ++groups;
            std::vector<std::pair<int, int>> todo{{x0, y0}};
            seen[size_t(y0 * r.width + x0)] = 1;
            while (!todo.empty()) {
                const auto [x, y] = todo.back();
                todo.pop_back();
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (r.dot(x + dx, y + dy) && !seen[size_t((y + dy) * r.width + x + dx)]) {
                            seen[size_t((y + dy) * r.width + x + dx)] = 1;
                            todo.push_back({x + dx, y + dy});
                        }
            }
        }
    return groups;
}

// Runs of dots met along a row (or a column).
int runsAlong(const GlyphRaster &r, int fixed, bool row)
{
    int runs = 0;
    bool in = false;
    for (int i = 0; i < (row ? r.width : r.height); ++i) {
        const bool on = row ? r.dot(i, fixed) : r.dot(fixed, i);
        runs += on && !in;
        in = on;
    }
    return runs;
}

int mostRuns(const GlyphRaster &r, bool row)
{
    int most = 0;
    for (int i = 0; i < (row ? r.height : r.width); ++i)
        most = std::max(most, runsAlong(r, i, row));
    return most;
}

// The cell of one character as the single-byte libraries (8x16.fnt, 8x24.fnt) make it.
GlyphRaster libraryCell(GlyphRenderer &renderer, QChar c, const QString &face, int width, int height, int weight)
{
    GlyphRaster drawn;
    if (!DrawGlyphText(renderer, drawn, QString(c), face, height, width, weight))
        return GlyphRaster(width, height);
    const QByteArray cell = PackGlyphCell(drawn, kGlyphRows, width, height, true);
    GlyphRaster r(width, height);
    const int rowBytes = (width + 7) / 8;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            r.set(x, y, quint8(cell[y * rowBytes + x / 8]) & (0x80 >> (x % 8)));
    return r;
}

} // namespace

TEST(GlyphRenderer, SmallLibraryCellsKeepEveryStroke)
{
    // The scale's everyday fonts, with the default face (the CJK stand-in) and a Latin one, plain
    // and bold. Letters and digits drawn in one stroke stay one group of touching dots (an
    // unhinted rendering loses the thin diagonals of M, N and W), and the letters with several
    // stems show them all: the three legs of m, the three points of w and W, the three bars of 8.
    GlyphRenderer renderer;
    const QString oneStroke = QStringLiteral("ABCDEFGHKLMNOPRSTUVWXYZabcdefghklmnopqrstuvwxyz0123456789");
    for (const QString &face : {QString(), QStringLiteral("Arial")})
        for (const int height : {16, 24})
            for (const int weight : {400, 700}) {
                for (const QChar c : oneStroke) {
                    const GlyphRaster r = libraryCell(renderer, c, face, 8, height, weight);
                    EXPECT_EQ(strokeGroups(r), 1) << "'" << c.toLatin1() << "' 8x" << height << " weight " << weight
                                                  << " face '" << face.toStdString() << "'";
                }
                const auto cell = [&](char c) { return libraryCell(renderer, QChar(c), face, 8, height, weight); };
                const std::string where = "8x" + std::to_string(height) + " weight " + std::to_string(weight) + " face '"
                                          + face.toStdString() + "'";
                EXPECT_GE(mostRuns(cell('m'), true), 3) << where;
                EXPECT_GE(mostRuns(cell('w'), true), 3) << where;
                EXPECT_GE(mostRuns(cell('W'), true), 3) << where;
                EXPECT_GE(mostRuns(cell('M'), true), 2) << where;
                EXPECT_GE(mostRuns(cell('N'), true), 2) << where;
                EXPECT_GE(mostRuns(cell('8'), false), 3) << where;
            }
}

TEST(GlyphRenderer, FittedTextShrinksAndCentres)
{
    GlyphRenderer renderer;
    GlyphRaster r;
    // A wide letter in an 8 x 16 cell fits after the width shrank.
    ASSERT_TRUE(DrawGlyphText(renderer, r, QStringLiteral("W"), QStringLiteral("Arial"), 16, 8, 400));
    for (int y = 0; y < r.height; ++y)
        for (int x = 8; x < r.width; ++x)
            EXPECT_FALSE(r.dot(x, y)) << x << ',' << y;
    EXPECT_GT(countDots(r), 5);

    // A narrow letter is centred: no dot in the leftmost columns of a 16-dot cell.
    ASSERT_TRUE(DrawGlyphText(renderer, r, QStringLiteral("i"), QStringLiteral("Arial"), 32, 16, 400));
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_FALSE(r.dot(x, y)) << x << ',' << y;
    EXPECT_GT(countDots(r), 3);

    // A text that cannot fit one dot of width: false and a blank raster.
    EXPECT_FALSE(DrawGlyphText(renderer, r, QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"),
                               QStringLiteral("Arial"), 16, 1, 400));
    EXPECT_TRUE(r.blank());
}

TEST(GlyphPacker, FittedGlyphThatFailsIsBlankNotThePreviousOne)
{
    GlyphRenderer renderer;
    const AnsiCodec codec("windows-1252");
    QByteArray file;
    ASSERT_TRUE(PackFittedGlyph("M", file, 8, 400, QStringLiteral("Arial"), renderer, kGlyphColumns, 16, codec));
    ASSERT_EQ(file.size(), 16);
    EXPECT_NE(file, QByteArray(16, '\0'));
    // A control code draws nothing: its cell is blank, whatever was drawn before.
    ASSERT_TRUE(PackFittedGlyph(QByteArray(1, '\x01'), file, 8, 400, QStringLiteral("Arial"), renderer,
                                kGlyphColumns, 16, codec));
    EXPECT_EQ(file.mid(16), QByteArray(16, '\0'));
    // A cell larger than the buffer is refused and nothing is appended.
    QString error;
    EXPECT_FALSE(PackFittedGlyph("M", file, 32, 400, QStringLiteral("Arial"), renderer, kGlyphColumns, 32, codec, &error));
    EXPECT_EQ(file.size(), 32);
    EXPECT_FALSE(error.isEmpty());
}

TEST(GlyphPacker, CanvasGlyphKeepsTheLastCharacterOfTheText)
{
    GlyphRenderer renderer(GlyphFont{QStringLiteral("SimSun"), 24, 0, 400});
    const AnsiCodec gbk("GBK");
    QByteArray one, two, pair;
    ASSERT_TRUE(PackCanvasGlyph(gbk.fromUnicode(QStringLiteral("一")), one, 24, renderer, kGlyphRows, 24, gbk));
    ASSERT_TRUE(PackCanvasGlyph(gbk.fromUnicode(QStringLiteral("国")), two, 24, renderer, kGlyphRows, 24, gbk));
    ASSERT_TRUE(PackCanvasGlyph(gbk.fromUnicode(QStringLiteral("一国")), pair, 24, renderer, kGlyphRows, 24, gbk));
    EXPECT_EQ(one.size(), 72);
    EXPECT_NE(one, two);
    EXPECT_EQ(pair, two);
}

TEST(GlyphPacker, LibraryMakersWriteEveryCellInCodeOrder)
{
    GlyphRenderer renderer(GlyphFont{QStringLiteral("宋体"), 16, 0, 400});
    QByteArray gb;
    QString result;
    int lastProgress = 0;
    ASSERT_TRUE(MakeGb2312Font(gb, 16, 16, result, [&](int c) { lastProgress = c; return true; }, renderer,
                               kGlyphColumns2));
    EXPECT_EQ(result, QStringLiteral("OK"));
    EXPECT_EQ(gb.size(), 8178 * 32);
    EXPECT_EQ(lastProgress, 0xF7);
    // 啊 (B0A1h) is cell (B0h - A1h) x 94; the cell of the same character drawn alone matches.
    QByteArray alone;
    const AnsiCodec gbk("GBK");
    ASSERT_TRUE(PackCanvasGlyph(QByteArray("\xB0\xA1"), alone, 16, renderer, kGlyphColumns2, 16, gbk));
    EXPECT_EQ(gb.mid((0xB0 - 0xA1) * 94 * 32, 32), alone);
    EXPECT_NE(alone, QByteArray(32, '\0'));

    // Stopped: false and no "OK".
    QByteArray stopped;
    EXPECT_FALSE(MakeGb2312Font(stopped, 16, 16, result, [](int c) { return c < 0xA3; }, renderer, kGlyphColumns2));
    EXPECT_TRUE(result.isEmpty());
    // A cell that does not fit the buffer fails the build.
    EXPECT_FALSE(MakeGb2312Font(stopped, 32, 32, result, {}, renderer, kGlyphColumns2));
    EXPECT_NE(result, QStringLiteral("OK"));

    QByteArray sb;
    ASSERT_TRUE(MakeSingleByteFont(sb, 12, 24, result, 400, QStringLiteral("Arial"), {}, renderer, kGlyphColumns2,
                                   AnsiCodec("GBK")));
    EXPECT_EQ(sb.size(), 256 * 36);
    EXPECT_EQ(sb.left(32 * 36), QByteArray(32 * 36, '\0'));   // control codes are blank
    EXPECT_NE(sb.mid('A' * 36, 36), QByteArray(36, '\0'));
    EXPECT_NE(sb.mid(0xE9 * 36, 36), QByteArray(36, '\0'));   // é through windows-1252
}

TEST(GlyphPacker, OtherFontAndItsIndex)
{
    GlyphRenderer renderer;
    const AnsiCodec gbk("GBK");
    const QList<QByteArray> lines{QByteArray("\x81\x40"), QByteArray("A"), QByteArray(), QByteArray("\xFE\x4F  ")};
    QByteArray fnt, hex;
    QString result, error;
    ASSERT_TRUE(MakeOtherFont(lines, fnt, hex, result, false, QStringLiteral("宋体"), {}, renderer, gbk, &error)) << error.toStdString();
    EXPECT_EQ(result, QStringLiteral("OK"));
    EXPECT_EQ(fnt.size(), 3 * 104);
    EXPECT_EQ(hex, bytes({0x81, 0x40, 0x00, 0x00, 'A', 0x00, 0x00, 0x68, 0xFE, 0x4F, 0x00, 0xD0}));

    fnt.clear();
    hex.clear();
    ASSERT_TRUE(MakeOtherFont(lines, fnt, hex, result, true, QStringLiteral("宋体"), {}, renderer, gbk, &error));
    EXPECT_EQ(fnt.size(), 3 * 144);
    EXPECT_EQ(hex.mid(4), bytes({'A', 0x00, 0x00, 0x90, 0xFE, 0x4F, 0x01, 0x20}));

    // Two characters on a line: the cells of the second, the index entry of the first.
    QByteArray twoFnt, twoHex, secondFnt, secondHex;
    ASSERT_TRUE(MakeOtherFont({QByteArray("\xB0\xA1\xB0\xA2")}, twoFnt, twoHex, result, false, QStringLiteral("宋体"),
                              {}, renderer, gbk, &error));
    EXPECT_EQ(result, QStringLiteral("OK"));
    ASSERT_TRUE(MakeOtherFont({QByteArray("\xB0\xA2")}, secondFnt, secondHex, result, false, QStringLiteral("宋体"), {},
                              renderer, gbk, &error));
    EXPECT_EQ(twoHex, bytes({0xB0, 0xA1, 0x00, 0x00}));
    EXPECT_EQ(twoFnt, secondFnt);
    EXPECT_NE(twoFnt, QByteArray(104, '\0'));

    // A list without characters (none, or blank lines only): "OK" with no cells and no entries.
    for (const QList<QByteArray> &empty : {QList<QByteArray>{}, QList<QByteArray>{QByteArray(" ")}}) {
        QByteArray f, h;
        result.clear();
        EXPECT_TRUE(MakeOtherFont(empty, f, h, result, false, QStringLiteral("宋体"), {}, renderer, gbk, &error));
        EXPECT_EQ(result, QStringLiteral("OK"));
        EXPECT_TRUE(f.isEmpty());
        EXPECT_TRUE(h.isEmpty());
    }

    // Refused: a list past the 16-bit offsets (its later entries would name other cells).
    {
        QByteArray f, h;
        error.clear();
        result.clear();
        EXPECT_FALSE(MakeOtherFont(QList<QByteArray>(457, QByteArray("\xB0\xA1")), f, h, result, true,
                                   QStringLiteral("宋体"), {}, renderer, gbk, &error));
        EXPECT_NE(result, QStringLiteral("OK"));
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(OtherFontCapacity(false), 631);
    EXPECT_EQ(OtherFontCapacity(true), 456);
    QByteArray f, h;
    EXPECT_TRUE(MakeOtherFont(QList<QByteArray>(631, QByteArray("\xB0\xA1")), f, h, result, false,
                              QStringLiteral("宋体"), {}, renderer, gbk));
    EXPECT_EQ(quint8(h[630 * 4 + 2]) << 8 | quint8(h[630 * 4 + 3]), 630 * 104);
}

TEST(GlyphPacker, LogoLayouts)
{
    QImage picture(400, 16, QImage::Format_RGB32);
    picture.fill(Qt::white);
    picture.setPixel(0, 0, qRgb(0, 0, 0));
    picture.setPixel(9, 9, qRgb(0, 0, 0));
    picture.setPixel(390, 0, qRgb(0, 0, 0));   // beyond 384: cut

    QByteArray x;
    ASSERT_TRUE(PackLogoImage(picture, x, 1));
    EXPECT_EQ(x.left(3), QByteArray("PPX"));
    EXPECT_EQ(x.mid(3, 253), QByteArray(253, '\0'));
    EXPECT_EQ(x.size(), 256 + 48 * 16);
    EXPECT_EQ(quint8(x[256]), 0x80);
    EXPECT_EQ(quint8(x[256 + 9 * 48 + 1]), 0x40);
    EXPECT_EQ(x.mid(256 + 47, 1), QByteArray(1, '\0'));

    QByteArray d;
    ASSERT_TRUE(PackLogoImage(picture, d, 0));
    EXPECT_EQ(d.left(3), QByteArray("PPD"));
    EXPECT_EQ(d.size(), 256 + 2 * 384);
    EXPECT_EQ(quint8(d[256]), 0x01);                  // band 0, column 0, top row
    EXPECT_EQ(quint8(d[256 + 384 + 9]), 0x02);        // band 1, column 9, row 9

    QImage narrow(100, 3, QImage::Format_RGB32);
    narrow.fill(Qt::white);
    ASSERT_TRUE(PackLogoImage(narrow, x, 1));
    EXPECT_EQ(x.size(), 256 + 13 * 3);

    QImage small(10, 10, QImage::Format_RGB32);
    small.fill(qRgb(60, 60, 60));                     // dark grey: black once made one-bit
    QByteArray y;
    ASSERT_TRUE(PackLogoImage(small, y, 2));
    EXPECT_EQ(y.left(3), QByteArray("PPY"));
    EXPECT_EQ(y.size(), 1312);
    EXPECT_EQ(quint8(y[256]), 0xFF);
    EXPECT_EQ(quint8(y[256 + 132]), 0x03);            // band 1: rows 8 and 9
    EXPECT_EQ(quint8(y[256 + 10]), 0x00);             // outside the picture

    testsupport::TempFolder dir;
    dir.write(QStringLiteral("bad.bmp"), "not a picture");
    QString error;
    EXPECT_FALSE(PackLogoImage(dir.file(QStringLiteral("bad.bmp")), y, 0, &error));
    EXPECT_FALSE(error.isEmpty());
}

// The picture is made one bit per dot before it is read: a grey dot is set in every layout or
// in none, never in Y alone.
TEST(GlyphPacker, LogoGreyDotsAgreeAcrossLayouts)
{
    struct Case { int grey; bool set; };
    const Case cases[] = {{0, true}, {60, true}, {127, true}, {128, false}, {200, false},
                          {254, false}, {255, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.grey);
        QImage picture(16, 8, QImage::Format_ARGB32);
        picture.fill(Qt::white);
        picture.setPixel(0, 0, qRgb(c.grey, c.grey, c.grey));
        QByteArray d, x, y;
        ASSERT_TRUE(PackLogoImage(picture, d, 0));
        ASSERT_TRUE(PackLogoImage(picture, x, 1));
        ASSERT_TRUE(PackLogoImage(picture, y, 2));
        EXPECT_EQ((quint8(d[256]) & 0x01) != 0, c.set);
        EXPECT_EQ((quint8(x[256]) & 0x80) != 0, c.set);
        EXPECT_EQ((quint8(y[256]) & 0x01) != 0, c.set);
    }
    QImage mono(8, 8, QImage::Format_Mono);           // a one-bit file with a grey palette
    mono.setColorTable({qRgb(200, 200, 200), qRgb(40, 40, 40)});
    mono.fill(0);
    mono.setPixel(1, 0, 1);
    QByteArray x, y;
    ASSERT_TRUE(PackLogoImage(mono, x, 1));
    ASSERT_TRUE(PackLogoImage(mono, y, 2));
    EXPECT_EQ(quint8(x[256]), 0x40);
    EXPECT_EQ(quint8(y[256]), 0x00);
    EXPECT_EQ(quint8(y[256 + 1]), 0x01);
}
