// The label images LABELD0.USR and LABELD1.USR, record by record, against records made here
// from the record layout.
#include "core/scale_record.h"
#include "label_fixture.h"
#include "scale_link/label_images.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace tmk5824;
using namespace labelfixture;

namespace {

ScaleProfile profileOf(const char *family, bool oldFirmware, bool a = true, bool b = true, bool c = false)
{
    ScaleProfile p;
    p.Family = QString::fromLatin1(family);
    p.OldFirmware = oldFirmware;
    p.LabelFlagA = a;
    p.LabelFlagB = b;
    p.LabelFlagC = c;
    return p;
}

QByteArray record(int command, int address, QByteArray data)
{
    data.append(256 - data.size(), '\0');
    QByteArray r = char(command) + le16(address) + data;
    int sum = 0;
    for (char ch : r)
        sum += uint8_t(ch);
    return r + le16(sum & 0xFFFF);
}

// The format record's data of the fixture header (header504) as the label format block's layout
// gives it: the label number - 14, the print direction at 5, the name's alignment, the price's
// columns x 16 + alignment, every other part's rows; the composition's six elements at 248 as
// the label's element table names them (35h, a code without an element, goes as 05h; D0h, no
// element either, as 00h), part 30's direction and rows after them.
QByteArray formatData(int number, int width, int height, bool withBarcode)
{
    QByteArray d(256, '\0');
    d[0] = char(number - 14);
    d.replace(1, 2, le16(width));
    d.replace(3, 2, le16(height));
    auto part = [&](int i, int x, int y, int font, int dir, int format) {
        QByteArray p = char(1) + le16(x) + le16(y) + char(font) + char(dir) + char(format);
        d.replace(8 + 8 * i, 8, p);
    };
    part(0, 10, 20, 2, 1, 3);         // rows
    part(1, 300, 40, 5, 0x13, 1);     // alignment
    part(4, 0x1234, 0x0567, 7, 2, 9 * 16 + 2);
    part(12, 64, 128, 3, 0, 6);
    if (withBarcode)
        d.replace(248, 8, QByteArray("\xA6\x05\x66\x91\x00\x00\x06\x04", 8));
    else
        d.replace(248, 8, QByteArray("\xF0\xF0\xF0\xF0\xF0\xF0\x00\x00", 8)); // a legacy file's composition
    return d;
}

QList<QByteArray> recordsOf(const QByteArray &image)
{
    QList<QByteArray> r;
    for (int at = 0; at < image.size(); at += 261)
        r << image.mid(at, 261);
    return r;
}

} // namespace

TEST(LabelImages, FormatAndPictureRecordsPerFamily)
{
    // 448 x 40 dots: 56-byte rows, 2240 bytes, 9 blocks.
    const QByteArray file = alFile(448, 40);
    const QByteArray bits = picture(56 * 40);
    struct Case { const char *name; ScaleProfile profile; int number, fmtCommand, fmtAddress, picCommand;
                  int picBase, picStep, rowBytes; };
    const Case cases[] = {
        {"KN D1", profileOf("KN", false), 7, 9, 251, 0, 768 + 96, 1, 56},
        {"KN D0", profileOf("KN", false), 6, 9, 251, 0, 768, 1, 56},
        {"KM old firmware", profileOf("KM", true), 7, 9, 251, 0, 864, 1, 56},
        {"KM new firmware D0", profileOf("KM", false), 6, 0x90, 0, 0x91, 0, 256, 56},
        {"KM new firmware D1", profileOf("KM", false), 7, 0x90, 1, 0x91, 1, 256, 56},
        {"KT D1, flag B off, flag A on", profileOf("KT", false, true, false), 7, 9, 251, 0, 864, 1, 56},
        {"KT D0, flags A and B off", profileOf("KT", false, false, false), 6, 9, 251, 0, 768, 1, 72},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray image;
        QString error;
        ASSERT_TRUE(BuildLabelImage(file, c.number, c.profile, tmk::MemoryMap{}, image, &error)) << error.toStdString();
        QByteArray rows;
        for (int r = 0; r < 40; ++r) {
            QByteArray row = bits.mid(r * 56, 56);
            row.append(c.rowBytes - 56, '\0');
            rows += row;
        }
        // The picture's last block filled up, then the file's QR block.
        rows.append((256 - rows.size() % 256) % 256, '\0');
        rows += QByteArray(1024, 'q');
        const int blocks = int(rows.size() / 256);
        const QList<QByteArray> got = recordsOf(image);
        ASSERT_EQ(got.size(), 1 + blocks);
        EXPECT_EQ(got[0], record(c.fmtCommand, c.fmtAddress, formatData(c.number, 448, 40, true)));
        for (int e = 0; e < blocks; ++e)
            EXPECT_EQ(got[1 + e], record(c.picCommand, c.picBase + e * c.picStep, rows.mid(e * 256, 256))) << e;
    }
}

TEST(LabelImages, FileFormsGiveTheSameLabel)
{
    const ScaleProfile kn = profileOf("KN", false);
    QByteArray fromAl, fromBl;
    ASSERT_TRUE(BuildLabelImage(alFile(448, 40), 7, kn, {}, fromAl, nullptr));
    ASSERT_TRUE(BuildLabelImage(blFile(448, 40), 7, kn, {}, fromBl, nullptr));
    EXPECT_EQ(fromAl, fromBl);

    // The older 472-byte header: 15-byte parts from offset 5, layout bytes at 470; no alignments.
    QByteArray old(472, '\0');
    old[0] = 3;
    old.replace(1, 2, le16(448));
    old.replace(3, 2, le16(40));
    auto oldPart = [&](int i, int x, int y, int cols, int rows, int font, int dir) {
        QByteArray p = char(1) + le16(x) + le16(y) + le16(cols) + le16(rows) + le16(font) + le16(dir) + QByteArray(2, '\0');
        old.replace(5 + 15 * i, 15, p);
    };
    oldPart(0, 10, 20, 8, 3, 2, 1);
    oldPart(4, 100, 200, 9, 1, 7, 2);
    const QByteArray converted = ConvertOldLabelHeader(old);
    ASSERT_EQ(converted.size(), 504);
    EXPECT_EQ(converted.mid(6 + 64, 16), part16(1, 100, 200, 9, 1, 7, 2, 0));
    QByteArray image;
    ASSERT_TRUE(BuildLabelImage("AL" + old + barcode() + picture(56 * 40), 6, kn, {}, image, nullptr));
    QByteArray d(256, '\0');
    d[0] = char(0xF8);
    d.replace(1, 2, le16(448));
    d.replace(3, 2, le16(40));
    d.replace(8, 8, char(1) + le16(10) + le16(20) + char(2) + char(1) + char(3));
    d.replace(8 + 32, 8, char(1) + le16(100) + le16(200) + char(7) + char(2) + char(9 * 16));
    d.replace(248, 6, QByteArray("\xA6\x05\x66\x91\x00\x00", 6));
    EXPECT_EQ(image.left(261), record(9, 251, d));
    EXPECT_EQ(image.mid(261, 261), record(0, 768, picture(256)));

    // Legacy: 296 header bytes, parts 0..17, rows of 56 bytes one per unit of the height; its
    // composition is eight F0h bytes (parts 18..30 stay off), and the QR block its defaults.
    QByteArray legacy = header504(0, 448, 24).left(296);
    legacy.replace(294, 2, QByteArray(2, '\0'));
    ASSERT_TRUE(BuildLabelImage(legacy + picture(56 * 24), 7, kn, {}, image, nullptr));
    EXPECT_EQ(image.left(261), record(9, 251, formatData(7, 448, 24, false)));
    EXPECT_EQ(image.size(), 261 * (1 + (56 * 24 + 255) / 256 + 4));
    EXPECT_EQ(image.mid(image.size() - 4 * 261 + 3, 2), QByteArray("\xA1\xB2", 2));
}

TEST(LabelImages, RefusedFilesLeaveNoImage)
{
    testsupport::TempFolder dir;
    const ScaleProfile kn = profileOf("KN", false);
    const QByteArray good = alFile(448, 40);
    struct Case { const char *name; QByteArray bytes; };
    QByteArray wide = good;
    wide.replace(2 + 2, 2, le16(880));
    QByteArray zeroHeight = good;
    zeroHeight.replace(2 + 4, 2, le16(0));
    QByteArray rows56Wide = "AL" + header504(3, 456, 40, 10) + barcode() + picture(56 * 456);
    const Case cases[] = {
        {"empty", QByteArray()},
        {"header cut", good.left(300)},
        {"picture cut", good.left(2 + 504 + 8 + 56 * 40 - 1)},
        {"oversized", good + QByteArray(int(kMaxLabelFileSize), '\0')},
        {"width past every label", wide},
        {"zero height", zeroHeight},
        {"rows of 56 bytes but wider than 448 dots", rows56Wide},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dir.write(QStringLiteral("LABELD1.USR"), QByteArray("stale"));
        dir.write(QStringLiteral("bad.scr"), c.bytes);
        QString error;
        EXPECT_FALSE(BuildLabelImages(dir.path(), dir.file(QStringLiteral("bad.scr")), 7, kn, {}, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("LABELD1.USR"))));
    }
    dir.write(QStringLiteral("good.scr"), good);
    QString error;
    ASSERT_TRUE(BuildLabelImages(dir.path(), dir.file(QStringLiteral("good.scr")), 7, kn, {}, &error));
    EXPECT_EQ(dir.read(QStringLiteral("LABELD1.USR")).size(), 261 * 14); // format, 9 picture, 4 QR blocks
}

// Header byte 502 of 10 tells TMK5824 the picture's layout (rows of 56 bytes, one per unit of
// the width), no print direction: the format record goes with print direction 0 (not set).
// A print direction the label editor wrote (0, 16..20) goes as it is; a legacy file's layout
// byte 10 is no print direction either.
TEST(LabelImages, LayoutByte10IsNoPrintDirection)
{
    const ScaleProfile kn = profileOf("KN", false);
    QByteArray legacy = header504(0, 448, 24).left(296);
    legacy[294] = char(10);
    legacy[295] = char(0);
    struct Case { const char *name; QByteArray file; int width, height, direction; bool withBarcode; };
    const Case cases[] = {
        {"layout 10", "AL" + header504(3, 160, 40, 10) + barcode() + picture(56 * 160) + QByteArray(1024, 'q'), 160,
         40, 0, true},
        {"layout 10, BL", "BL" + le16(514) + header504(3, 200, 40, 10) + barcode() + picture(56 * 200), 200, 40, 0, true},
        {"90 degrees", "AL" + header504(3, 448, 40, 18) + barcode() + picture(56 * 40), 448, 40, 18, true},
        {"automatic", "AL" + header504(3, 448, 40, 16) + barcode() + picture(56 * 40), 448, 40, 16, true},
        {"not set", "AL" + header504(3, 448, 40, 0) + barcode() + picture(56 * 40), 448, 40, 0, true},
        {"legacy, layout byte 10", legacy + picture(56 * 24), 448, 24, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray image;
        QString error;
        ASSERT_TRUE(BuildLabelImage(c.file, 7, kn, {}, image, &error)) << error.toStdString();
        QByteArray want = formatData(7, c.width, c.height, c.withBarcode);
        want[5] = char(c.direction);
        EXPECT_EQ(recordsOf(image).value(0).toHex(' '), record(9, 251, want).toHex(' '));
    }
}
