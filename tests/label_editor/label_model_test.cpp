// The label model, its geometry, the label file commands and the picture packing, without a
// screen. Expected file bytes are put together here from the tables of the file format, not
// with the product's writer.
#include "file_size_limit.h"
#include "test_support.h"

#include "label_editor/label_document.h"
#include "label_editor/label_pack.h"

#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace tagsmith;

namespace {

QByteArray le16(int v)
{
    QByteArray b(2, '\0');
    b[0] = char(v & 0xFF);
    b[1] = char((v >> 8) & 0xFF);
    return b;
}

// One 16-byte part record by the table: enabled, reserved, x, y, columns, rows, font,
// direction/style, reserved, alignment.
QByteArray partBytes(int enabled, int x, int y, int columns, int rows, int font, int dir, int align)
{
    return QByteArray(1, char(enabled)) + QByteArray(1, '\0') + le16(x) + le16(y) + le16(columns) + le16(rows)
         + le16(font) + QByteArray(1, char(dir)) + QByteArray(1, '\0') + le16(align);
}

// The QR block's defaults by its table: marker, level 1, cell index 1, "ABC" then the end item.
QByteArray qrDefaults()
{
    QByteArray b(1024, '\0');
    b[0] = char(0xA1);
    b[1] = char(0xB2);
    b[4] = 1;
    b[5] = 1;
    const char content[] = {char(0xFE), char(0xFE), 0, 1, 'A', 'B', 'C', char(0xFE), char(0xFE), 1, 0};
    b.replace(256, 11, QByteArray(content, 11));
    return b;
}

const int kCatalogueColumns[31] = {233, 8, 9, 8, 9, 8, 8, -1, -1, 10, -1, -1, 9, 12, 12, 12,
                                   12, 8, 12, 12, -1, 3, 12, 12, 12, 12, 12, 12, 12, 12, 12};
const int kCatalogueRows[31] = {110, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1,
                                1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 6, 1};

Label newLabel56x40()
{
    return NewLabel(56, 40, 6, LabelEnv());
}

TEST(LabelModel, GeometryFollowsTheFontAndPartTables)
{
    LabelEnv env;
    Label l = newLabel56x40();
    // Message 1 with automatic columns in font 0: 448 / 8 = 56 columns, stored.
    placePart(l, PartMessage1, 10, 10, env);
    EXPECT_EQ(GetPartWidth(l, PartMessage1, env), 448);
    EXPECT_EQ(l.part(PartMessage1).columns, 56);
    EXPECT_EQ(GetPartHeight(l, PartMessage1, env), 16);
    // Name, direction 1: a third of the label whatever its columns.
    placePart(l, PartName, 0, 0, env);
    l.part(PartName).columns = 40;
    EXPECT_EQ(GetPartWidth(l, PartName, env), 149);
    // Barcode heights by index.
    const int heights[8][2] = {{0, 71}, {1, 53}, {2, 35}, {3, 88}, {4, 106}, {5, 124}, {6, 142}, {9, 71}};
    placePart(l, PartBarcode, 0, 0, env);
    for (const auto &h : heights) {
        l.part(PartBarcode).font = int16_t(h[0]);
        EXPECT_EQ(GetPartHeight(l, PartBarcode, env), h[1]) << h[0];
    }
    EXPECT_EQ(l.part(PartBarcode).font, 0); // an index outside 0..6 was reset
    EXPECT_EQ(GetPartWidth(l, PartBarcode, env), 233);
    l.part(PartBarcode).direction = 1;      // turned: width is the height formula
    EXPECT_EQ(GetPartWidth(l, PartBarcode, env), 71);
    EXPECT_EQ(GetPartHeight(l, PartBarcode, env), 233);
    // A font number of 20: character width 8, cell height 1, no read past the table.
    placePart(l, PartLfCode, 0, 0, env);
    l.part(PartLfCode).font = 20;
    EXPECT_EQ(GetFontWidth(20), 8);
    EXPECT_EQ(GetFontWidth(-3), 8);
    EXPECT_EQ(GetPartWidth(l, PartLfCode, env), 80);
    EXPECT_EQ(GetPartHeight(l, PartLfCode, env), 1);
    // Unit price with the unit flag: 9 + 3 columns of font 2 (16 dots).
    placePart(l, PartUnitPrice, 0, 0, env);
    EXPECT_EQ(GetPartWidth(l, PartUnitPrice, env), 16 * 12);
    env.unitOnUnitPrice = false;
    EXPECT_EQ(GetPartWidth(l, PartUnitPrice, env), 16 * 9);
    // QR part: columns from the block's cell index (1 -> 12), rows (12 + 1) / 2 = 6.
    placePart(l, PartQr, 0, 0, env);
    EXPECT_EQ(GetPartWidth(l, PartQr, env), 96);
    EXPECT_EQ(GetPartHeight(l, PartQr, env), 16 * 6);
    l.qrBlock[5] = 9;
    EXPECT_EQ(GetPartWidth(l, PartQr, env), 8 * 55);
    // Nutrition: automatic columns, three cell heights.
    placePart(l, PartNutrition, 0, 0, env);
    EXPECT_EQ(GetPartHeight(l, PartNutrition, env), 24 * 3);
    // A turned weight (font 2): height is the columns times the character width.
    placePart(l, PartWeight, 0, 0, env);
    l.part(PartWeight).direction = 2;
    EXPECT_EQ(GetPartHeight(l, PartWeight, env), 16 * 8);
    EXPECT_EQ(GetPartWidth(l, PartWeight, env), 32 * 1);
}

TEST(LabelModel, NewLabelAndPlacingGiveTheCatalogueDefaults)
{
    LabelEnv env;
    Label old = newLabel56x40();
    old.part(PartPrice).x = 77;
    old.part(PartPrice).y = 99;
    old.composition = QByteArray("\x05\x7A\xC0\xDF\0\0\0\0", 8);
    old.qrBlock[300] = 'x';
    const Label l = NewLabel(40, 30, 9, env, &old);
    // The barcode composition stays as the window held it; the QR block is reset.
    EXPECT_EQ(l.composition.toHex(' '), old.composition.toHex(' '));
    EXPECT_EQ(NewLabel(40, 30, 9, env).composition, QByteArray(8, '\0'));
    EXPECT_EQ(l.header.number, 9);
    EXPECT_EQ(l.width(), 320);
    EXPECT_EQ(l.height(), 240);
    EXPECT_EQ(l.bitmap.size(), QSize(320, 240));
    for (int p = 0; p < kPartCount; ++p) {
        EXPECT_EQ(l.part(p).enabled, 0);
        EXPECT_EQ(l.part(p).columns, kCatalogueColumns[p]) << p;
        EXPECT_EQ(l.part(p).rows, kCatalogueRows[p]) << p;
        EXPECT_EQ(l.part(p).alignment, 100);
        EXPECT_EQ(l.part(p).direction, p == 0 ? 0 : 1);
        EXPECT_EQ(l.part(p).font, 0);
    }
    EXPECT_EQ(l.part(PartPrice).x, 77); // x and y kept
    EXPECT_EQ(l.part(PartPrice).y, 99);
    EXPECT_EQ(l.qrBlock, qrDefaults());

    // Two decimals: unit price, price and rebate 10 columns; rebate sample with the separator.
    LabelEnv dec;
    dec.decimalPosition = 2;
    dec.decimalSeparator = u',';
    EXPECT_EQ(partDefaults(PartUnitPrice, dec).columns, 10);
    EXPECT_EQ(partDefaults(PartPrice, dec).columns, 10);
    EXPECT_EQ(partDefaults(PartRebate, dec).columns, 10);
    EXPECT_EQ(partDefaults(PartRebate, dec).sample, QStringLiteral("1234567,89"));
    dec.decimalPosition = 1;
    EXPECT_EQ(partDefaults(PartRebate, dec).sample, QStringLiteral("12345678,9"));

    Label m = l;
    placePart(m, PartPrice, 30, 40, env);
    placePart(m, PartMessage1, 30, 50, env);
    placePart(m, PartName, 5, 6, env);
    EXPECT_EQ(m.part(PartPrice).font, 3);
    EXPECT_EQ(m.part(PartName).font, 2);
    EXPECT_EQ(m.part(PartMessage1).x, 0); // automatic width starts at the left edge
    EXPECT_EQ(m.part(PartPrice).enabled, 255);
    EXPECT_EQ(m.part(PartPrice).alignment, 0);
    // Removing the current part moves to the first present one.
    EXPECT_EQ(removePart(m, PartPrice, PartPrice), PartName);
    EXPECT_EQ(removePart(m, PartMessage1, PartName), PartName);
    EXPECT_EQ(removePart(m, PartName, PartName), PartName); // none left: unchanged

    EXPECT_EQ(maxNewWidthMm("KN", "CHINESE"), 56);
    EXPECT_EQ(maxNewWidthMm("KT", "CHINESE"), 109);
    EXPECT_EQ(maxNewWidthMm("KM", "SOUTH AFRICA"), 109);
    EXPECT_EQ(maxHeightMm(7, "KT"), 40);
    EXPECT_EQ(maxHeightMm(8, "KT"), 140);
    EXPECT_EQ(PrintDirectionIndex(0), 0);
    EXPECT_EQ(PrintDirectionIndex(18), 3);
    EXPECT_EQ(PrintDirectionIndex(10), 0);
    EXPECT_EQ(printDirectionValue(1), 16);
    EXPECT_EQ(printDirectionValue(0), 0);
}

// A 56 x 40 mm D1 label with a price part and a small picture.
Label sampleLabel()
{
    LabelEnv env;
    Label l = NewLabel(56, 40, 7, env);
    placePart(l, PartPrice, 100, 200, env);
    for (int x = 0; x < 16; ++x)
        l.bitmap.setPixel(x, 0, 0xFF000000);         // row 0: bytes FF FF
    l.bitmap.setPixel(447, 319, 0xFF808080);         // grey counts as black
    l.composition = QByteArray("\x05\x7A\xC0\xDF\0\0\0\0", 8);
    return l;
}

QByteArray expectedPicture()
{
    QByteArray rows(56 * 320, '\0');
    rows[0] = char(0xFF);
    rows[1] = char(0xFF);
    rows[56 * 320 - 1] = char(0x01);
    return rows;
}

QByteArray expectedHeader()
{
    QByteArray h;
    h += char(7);
    h += char(0);
    h += le16(448) + le16(320);
    for (int p = 0; p < 31; ++p) {
        if (p == 4)
            h += partBytes(255, 100, 200, 9, 1, 3, 1, 0);
        else
            h += partBytes(0, 0, 0, kCatalogueColumns[p], kCatalogueRows[p], 0, p == 0 ? 0 : 1, 100);
    }
    h += char(0);
    h += char(0);
    return h;
}

TEST(LabelFiles, GoldenBytesOfBothVariantsAndAByteIdenticalResave)
{
    testsupport::TempFolder dir;
    LabelEnv env;
    Label l = sampleLabel();
    const QByteArray al = "AL" + expectedHeader() + QByteArray("\x05\x7A\xC0\xDF\0\0\0\0", 8) + expectedPicture() + qrDefaults();
    const QByteArray bl = "BL" + le16(514) + al.mid(2);
    EXPECT_EQ(al.size(), 19458);
    EXPECT_EQ(bl.size(), 19460);
    EXPECT_EQ(labelFileBytes(l, tmk::LabelFile::AL, env), al);
    EXPECT_EQ(labelFileBytes(l, tmk::LabelFile::BL, env), bl);

    // Open a BL file and save it again: the same bytes.
    dir.write("a.scr", bl);
    LabelDocument doc;
    doc.label = newLabel56x40();
    QString error;
    ASSERT_TRUE(openLabelFile(doc, dir.file("a.scr"), env, &error)) << error.toStdString();
    EXPECT_FALSE(doc.modified);
    EXPECT_EQ(doc.fileName, dir.file("a.scr"));
    EXPECT_EQ(doc.currentPart, PartPrice);
    ASSERT_TRUE(saveLabelFile(doc, dir.file("b.scr"), tmk::LabelFile::BL, env, &error));
    EXPECT_EQ(dir.read("b.scr"), bl);
    EXPECT_EQ(doc.fileName, dir.file("b.scr"));
}

TEST(LabelFiles, LargestLabelWithItsQrBlockAndOlderForms)
{
    LabelEnv env;
    Label l = NewLabel(109, 140, 8, env);
    l.qrBlock[5] = 4;
    l.bitmap.setPixel(871, 1119, 0xFF000000);
    const QByteArray bytes = labelFileBytes(l, tmk::LabelFile::AL, env);
    EXPECT_EQ(bytes.size(), 2 + 504 + 8 + 122080 + 1024);
    Label back = newLabel56x40();
    QString error;
    ASSERT_TRUE(readLabelBytes(bytes, back, env, &error)) << error.toStdString();
    EXPECT_EQ(back.qrBlock, l.qrBlock);
    EXPECT_EQ(back.bitmap.pixel(871, 1119), 0xFF000000u);
    EXPECT_EQ(back.bitmap.pixel(870, 1119), 0xFFFFFFFFu);

    // Cut right after the picture: the QR block takes its defaults.
    ASSERT_TRUE(readLabelBytes(bytes.left(bytes.size() - 1024), back, env, &error));
    EXPECT_EQ(back.qrBlock, qrDefaults());

    // A legacy file: composition eight F0h, rows of 56 bytes, parts 18..30 as held.
    QByteArray legacy(296, '\0');
    legacy[0] = char(6);
    legacy.replace(2, 2, le16(64));
    legacy.replace(4, 2, le16(8));
    legacy.replace(6 + 16 * 3, 16, partBytes(255, 8, 9, 5, 1, 2, 1, 0));
    QByteArray rows(56 * 8, '\0');
    rows[56 * 2 + 7] = char(0x01); // dot 63 of row 2; byte 8 onwards lie beyond the width
    rows[56 * 2 + 8] = char(0xFF);
    Label held = newLabel56x40();
    held.part(PartTare).enabled = 255;
    held.part(PartTare).x = 33;
    ASSERT_TRUE(readLabelBytes(legacy + rows, held, env, &error)) << error.toStdString();
    EXPECT_EQ(held.composition, QByteArray(8, char(0xF0)));
    EXPECT_EQ(held.width(), 64);
    EXPECT_EQ(held.part(PartWeight).x, 8);
    EXPECT_EQ(held.part(PartTare).x, 33);
    EXPECT_EQ(held.bitmap.pixel(63, 2), 0xFF000000u);
    EXPECT_EQ(held.bitmap.pixel(62, 2), 0xFFFFFFFFu);
    EXPECT_EQ(held.part(PartBarcode).columns, 233);
}

TEST(LabelFiles, BadFilesAreRefusedAndTheOpenLabelStaysAsItWas)
{
    testsupport::TempFolder dir;
    LabelEnv env;
    LabelDocument doc;
    doc.label = sampleLabel();
    doc.modified = true;
    doc.fileName = QStringLiteral("/somewhere/kept.scr");
    const Label before = doc.label;
    const QByteArray good = labelFileBytes(doc.label, tmk::LabelFile::BL, env);

    QRandomGenerator rng(25);
    QByteArray random(5000, '\0');
    for (char &c : random)
        c = char(rng.bounded(256));
    QByteArray tooWide = good;
    tooWide.replace(4 + 2, 2, le16(880));
    QByteArray notMultiple = good;
    notMultiple.replace(4 + 2, 2, le16(450));
    const QByteArray files[] = {good.left(10), good.left(600), good.left(good.size() - 1024 - 5), random,
                                tooWide, notMultiple, QByteArray()};
    int i = 0;
    for (const QByteArray &bytes : files) {
        const QString name = QStringLiteral("bad%1.scr").arg(i++);
        dir.write(name, bytes);
        QString error;
        EXPECT_FALSE(openLabelFile(doc, dir.file(name), env, &error)) << name.toStdString();
        // The refusal names the file (once) before why.
        EXPECT_TRUE(error.startsWith(dir.file(name) + QStringLiteral(": "))) << error.toStdString();
        EXPECT_EQ(error.count(dir.file(name)), 1) << error.toStdString();
        EXPECT_EQ(doc.fileName, QStringLiteral("/somewhere/kept.scr"));
        EXPECT_TRUE(doc.modified);
        EXPECT_EQ(doc.label.header.toBytes(), before.header.toBytes());
        EXPECT_EQ(doc.label.bitmap, before.bitmap);
    }
    QString error;
    EXPECT_FALSE(openLabelFile(doc, dir.file("missing.scr"), env, &error));
    dir.write("huge.scr", good + QByteArray(5 * 1024 * 1024, '\0'));
    EXPECT_FALSE(openLabelFile(doc, dir.file("huge.scr"), env, &error));
    EXPECT_EQ(error.count(dir.file("huge.scr")), 1) << error.toStdString();
    EXPECT_EQ(doc.fileName, QStringLiteral("/somewhere/kept.scr"));

    // A save that cannot be written keeps the name and the modified flag.
    EXPECT_FALSE(saveLabelFile(doc, dir.file("no/such/folder/x.scr"), tmk::LabelFile::BL, env, &error));
    EXPECT_TRUE(doc.modified);
    EXPECT_EQ(doc.fileName, QStringLiteral("/somewhere/kept.scr"));
    // So does a full disk, which names the file and the system's reason; the label saved before
    // stays as it was (a label once came out as 0 bytes without a word).
    dir.write("saved.scr", "the label saved before");
    error.clear();
    {
        testsupport::FileSizeLimit limit(1024);   // the disk fills in the middle of the label
        EXPECT_FALSE(saveLabelFile(doc, dir.file("saved.scr"), tmk::LabelFile::BL, env, &error));
    }
    EXPECT_TRUE(error.endsWith(QDir::toNativeSeparators(dir.file("saved.scr")) + QStringLiteral(": ")
                               + testsupport::FileSizeLimit::reason()))
        << error.toStdString();
    EXPECT_EQ(dir.read("saved.scr"), QByteArray("the label saved before"));
    EXPECT_TRUE(doc.modified);
    EXPECT_EQ(doc.fileName, QStringLiteral("/somewhere/kept.scr"));

    // Bytes after the QR block: the label opens, with the QR block at its defaults.
    dir.write("long.scr", good + QByteArray(10, 'x'));
    doc.label.qrBlock[4] = 3;
    ASSERT_TRUE(openLabelFile(doc, dir.file("long.scr"), env, &error)) << error.toStdString();
    EXPECT_EQ(doc.label.qrBlock, qrDefaults());
    EXPECT_EQ(doc.label.header.toBytes(), before.header.toBytes());
}

TEST(LabelFiles, SaveQuestionAsksForQrChangesAndGoesOnOnlyAfterASave)
{
    LabelDocument doc;
    doc.label = newLabel56x40();
    int asked = 0;
    const auto yes = [&] { ++asked; return SaveAnswer::Yes; };
    EXPECT_TRUE(AskSaveChanges(doc, yes, [] { return false; }));
    EXPECT_EQ(asked, 0);
    doc.label.qrBlock[4] = 3; // only the QR settings changed
    EXPECT_FALSE(AskSaveChanges(doc, yes, [] { return false; })); // the save failed
    EXPECT_TRUE(AskSaveChanges(doc, yes, [] { return true; }));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(AskSaveChanges(doc, [] { return SaveAnswer::No; }, [] { return false; }));
    EXPECT_FALSE(AskSaveChanges(doc, [] { return SaveAnswer::Cancel; }, [] { return true; }));
}

TEST(LabelPacking, RowLayoutsNameWidthAndCropping)
{
    LabelEnv env;
    Label l = sampleLabel();
    // Layout 0: rows of 72 bytes, bytes 56..71 zero.
    bool cropped = true;
    const QByteArray r72 = BuildLabelBitmap(l, Rows72, env, &cropped);
    EXPECT_FALSE(cropped);
    ASSERT_EQ(r72.size(), 72 * 320);
    EXPECT_EQ(r72.left(3), QByteArray("\xFF\xFF\x00", 3));
    EXPECT_EQ(r72.mid(56, 16), QByteArray(16, '\0'));
    EXPECT_EQ(uint8_t(r72[72 * 319 + 55]), 0x01);
    // Layout 2 round trip.
    const QByteArray r2 = BuildLabelBitmap(l, RowsOfWidth, env);
    QImage back(448, 320, QImage::Format_RGB32);
    back.fill(Qt::white);
    DrawBitmapBuffer(back, r2, 56, 320);
    QImage bw = l.bitmap;
    bw.setPixel(447, 319, 0xFF000000);
    EXPECT_EQ(back, bw);

    // A 72 mm label in rows of 56 bytes is cropped, and says so.
    Label wide = NewLabel(72, 20, 8, env);
    wide.bitmap.setPixel(500, 0, 0xFF000000);
    const QByteArray r56 = BuildLabelBitmap(wide, Rows56, env, &cropped);
    EXPECT_TRUE(cropped);
    EXPECT_EQ(r56.size(), 56 * 160);
    EXPECT_EQ(r56.left(56), QByteArray(56, '\0'));

    // Name width byte: a name at x 400 on a 448-dot label, part width 149 -> 6.
    env.moveName = true;
    placePart(l, PartName, 400, 0, env);
    BuildLabelBitmap(l, RowsOfWidth, env);
    EXPECT_EQ(l.header.nameWidth, 6);
    EXPECT_EQ(nameWidthByte(40, 149, 448), 18);
    EXPECT_EQ(nameWidthByte(500, 149, 448), 0); // past the edge: clamped, not wrapped
}

// The rows of a layout packed dot by dot from the picture as it is now: bit 7 the leftmost,
// set for any pixel that is not white; only whole bytes of the width; the rest of a row 0.
QByteArray packedByDots(const QImage &picture, int rowBytes)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    const int used = std::min(rgb.width() / 8, rowBytes);
    QByteArray rows(qsizetype(rowBytes) * rgb.height(), '\0');
    for (int y = 0; y < rgb.height(); ++y)
        for (int i = 0; i < used; ++i)
            for (int k = 0; k < 8; ++k)
                if ((rgb.pixel(8 * i + k, y) & 0xFFFFFF) != 0xFFFFFF)
                    rows[qsizetype(y) * rowBytes + i] = char(rows[qsizetype(y) * rowBytes + i] | (0x80 >> k));
    return rows;
}

// Black, greys, near-white and white-with-any-alpha dots scattered over the picture.
void scatter(QImage &picture, quint32 seed)
{
    static const QRgb inks[] = {0xFF000000, 0xFF808080, 0xFFFEFFFF, 0xFFFFFFFE, 0x00FFFFFF, 0x7FFFFFFF, 0xFF00FF00};
    QRandomGenerator random(seed);
    for (int n = picture.width() * picture.height() / 5; n > 0; --n)
        picture.setPixel(random.bounded(picture.width()), random.bounded(picture.height()),
                         inks[random.bounded(int(std::size(inks)))]);
}

// The packed picture is the same, byte for byte, as packing dot by dot, for every row layout,
// widths that are not whole bytes or are wider than the row, a quarter-turned pasted picture,
// and after each way the picture changes between two downloads of the same label.
TEST(LabelPacking, PackedRowsMatchTheDotsForEveryLayoutAndAfterEachChange)
{
    struct Shape {
        const char *name;
        int width, height;
        bool turned; // the picture is a pasted one turned a quarter
    };
    const Shape shapes[] = {
        {"one byte less a dot", 7, 5, false},       {"odd width", 13, 9, false},
        {"row of 56 and a dot", 449, 6, false},     {"wider than 72 bytes", 589, 4, false},
        {"109 mm", 872, 3, false},                  {"turned, odd width", 45, 61, true},
    };
    const LabelEnv env;
    for (const Shape &shape : shapes) {
        Label label = NewLabel(10, 10, 7, env);
        label.header.width = int16_t(shape.width);
        label.header.height = int16_t(shape.height);
        if (shape.turned) {
            QImage pasted(shape.height, shape.width, QImage::Format_ARGB32);
            pasted.fill(Qt::white);
            scatter(pasted, 11);
            label.bitmap = pasted.transformed(QTransform().rotate(90));
        } else {
            label.bitmap = QImage();
            label.fitBitmap();
            label.bitmap.fill(Qt::white);
            scatter(label.bitmap, quint32(shape.width));
        }
        const auto expectSame = [&](const char *step) {
            for (int layout : {Rows72, Rows56, RowsOfWidth}) {
                SCOPED_TRACE(std::string(shape.name) + ", " + step + ", layout " + std::to_string(layout));
                const QByteArray packed = BuildLabelBitmap(label, layout, env);
                EXPECT_EQ(packed, packedByDots(label.bitmap, rowBytesOf(layout, shape.width)));
            }
        };
        expectSame("first download");
        expectSame("same picture again");
        const QImage before = label.bitmap;
        label.bitmap.setPixel(shape.width - 1, 0, 0xFF000000);
        label.bitmap.setPixel(0, shape.height - 1, 0xFF000000);
        expectSame("dots set");
        {
            QPainter painter(&label.bitmap);
            painter.fillRect(0, 0, shape.width / 2 + 1, shape.height / 2 + 1, Qt::white);
        }
        expectSame("painted over");
        Label copy = label;
        copy.bitmap.fill(Qt::black);
        expectSame("a copy painted black"); // the label keeps its own picture
        EXPECT_EQ(BuildLabelBitmap(copy, RowsOfWidth, env), packedByDots(copy.bitmap, shape.width / 8));
        label.bitmap = before;
        expectSame("undone");
        DrawBitmapBuffer(label.bitmap, QByteArray(shape.height * 8, '\xAA'), 8, shape.height);
        expectSame("picture of a label file drawn");
    }
}

} // namespace
