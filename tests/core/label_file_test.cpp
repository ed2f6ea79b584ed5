// Label files in their four forms: "BL", "AL", the older 472-byte header and legacy files.
#include "test_support.h"

#include "core/label_file.h"
#include "core/label_format_block.h"

#include <gtest/gtest.h>

using namespace tmk;

namespace {

// Packs the low 16 bits of v little-endian, low byte first; a negative value goes in as its two's
// complement, so -8 gives 0xF8 0xFF, and 514 gives 0x02 0x02.
QByteArray le16(int v)
{
    QByteArray b(2, '\0');
    b[0] = char(v & 0xFF);
    b[1] = char((v >> 8) & 0xFF);
    return b;
}

// A 504-byte header of the given size with part 1 (the name) placed.
QByteArray header504(int number, int width, int height)
{
    // Byte 0 holds the label number and byte 1 stays zero, so the first header word equals the
    // number (6, 7 or 9 in these tests). Width and height sit at bytes 2 and 4, and the parts
    // begin at byte 6, 16 bytes each.
    QByteArray h(504, '\0');
    h[0] = char(number);
    h.replace(2, 2, le16(width));
    h.replace(4, 2, le16(height));
    // Part 1 starts at 6 + 16 = 22. Within a part, enabled is at +0 and x, y, columns, rows and
    // font are words at +2 to +10. Direction is a byte at +12 and alignment a word at +14.
    const int p = 6 + 16;
    h[p] = char(255);
    h.replace(p + 2, 2, le16(40));
    h.replace(p + 4, 2, le16(-8));
    h.replace(p + 6, 2, le16(12));
    h.replace(p + 8, 2, le16(2));
    h.replace(p + 10, 2, le16(5));
    h[p + 12] = char(0x13);
    h.replace(p + 14, 2, le16(1));
    // Bytes 502 and 503 are read back as printDirection and nameWidth.
    h[502] = char(17);
    h[503] = char(9);
    return h;
}

// Fills the bytes with i * 7, wrapping at 256, so no two neighbouring bytes match and a picture
// read from the wrong offset fails the comparison.
QByteArray picture(int bytes)
{
    QByteArray b(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        b[i] = char(i * 7);
    return b;
}

TEST(LabelFile, ReadsBothCurrentVariantsAtTheirOffsets)
{
    // A 56 x 40 mm label: 448 x 320 dots, rows of 56 bytes.
    const QByteArray bits = picture(56 * 320);
    const QByteArray qr(1024, 'q');
    const QByteArray barcode("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    const QByteArray al = "AL" + header504(7, 448, 320) + barcode + bits + qr;
    const QByteArray bl = "BL" + le16(514) + header504(7, 448, 320) + barcode + bits + qr;
    // AL is 2 + 504 + 8 + 56 * 320 (17920) + 1024 = 19458 bytes. BL adds the two bytes of
    // le16(514) and comes to 19460.
    EXPECT_EQ(al.size(), 19458);
    EXPECT_EQ(bl.size(), 19460);

    for (const QByteArray &file : {al, bl}) {
        LabelFile f;
        ASSERT_TRUE(LabelFile::parse(file, f));
        EXPECT_EQ(f.variant, file.startsWith("BL") ? LabelFile::BL : LabelFile::AL);
        EXPECT_FALSE(f.olderHeader);
        EXPECT_TRUE(f.complete);
        EXPECT_EQ(f.header.number, 7);
        EXPECT_EQ(f.header.width, 448);
        EXPECT_EQ(f.header.height, 320);
        const PartRecord &name = f.header.parts[1];
        EXPECT_EQ(name.enabled, 255);
        EXPECT_EQ(name.x, 40);
        EXPECT_EQ(name.y, -8);
        EXPECT_EQ(name.columns, 12);
        EXPECT_EQ(name.rows, 2);
        EXPECT_EQ(name.font, 5);
        EXPECT_EQ(name.direction, 0x13);
        EXPECT_EQ(name.alignment, 1);
        EXPECT_EQ(f.header.printDirection, 17);
        EXPECT_EQ(f.header.nameWidth, 9);
        EXPECT_EQ(f.barcode, barcode);
        EXPECT_EQ(f.rowBytes, 56);
        EXPECT_EQ(f.picture, bits);
        EXPECT_EQ(f.qrBlock, qr);
        // The 504 bytes are rebuilt from the parsed header and must equal the bytes that went in.
        EXPECT_EQ(f.header.toBytes(), header504(7, 448, 320));
    }

    // Cut right after the picture: no QR block, nothing missing.
    LabelFile cut;
    // Dropping exactly the 1024 QR bytes leaves a file that ends with the last picture row.
    ASSERT_TRUE(LabelFile::parse(bl.left(bl.size() - 1024), cut));
    EXPECT_TRUE(cut.complete);
    EXPECT_TRUE(cut.qrBlock.isEmpty());
}

TEST(LabelFile, ConvertsTheOlderPackedHeader)
{
    // First header word 31 or more: 472 bytes, parts of 15 bytes.
    QByteArray h(472, '\0');
    // The first word is bytes 0 and 1 read little-endian: 40 + 64 * 256 = 16424, which is 31 or
    // more and selects the older layout.
    h[0] = char(40);           // label number 40 and width's low byte make the first word > 30
    h.replace(1, 2, le16(64)); // width
    h.replace(3, 2, le16(16)); // height
    // Older parts start at byte 5 and are 15 bytes long, so part 2 is at 35. Its fields are
    // enabled at +0 and six words at +1 to +11. The word at +11 is read as direction, and
    // alignment has no field, so it reads 0.
    const int p = 5 + 15 * 2;  // part 2
    h[p] = 1;
    h.replace(p + 1, 2, le16(100));
    h.replace(p + 3, 2, le16(200));
    h.replace(p + 5, 2, le16(9));
    h.replace(p + 7, 2, le16(1));
    h.replace(p + 9, 2, le16(3));
    h.replace(p + 11, 2, le16(2));
    h[470] = char(18);
    h[471] = char(4);
    // The 8-byte barcode follows the header, then 8 bytes per row (64 / 8) for 16 rows, with no QR
    // block.
    const QByteArray file = "AL" + h + QByteArray(8, 'b') + picture(8 * 16);
    LabelFile f;
    ASSERT_TRUE(LabelFile::parse(file, f));
    EXPECT_TRUE(f.olderHeader);
    EXPECT_EQ(f.header.number, 40);
    EXPECT_EQ(f.header.width, 64);
    EXPECT_EQ(f.header.height, 16);
    const PartRecord &part = f.header.parts[2];
    EXPECT_EQ(part.enabled, 1);
    EXPECT_EQ(part.x, 100);
    EXPECT_EQ(part.y, 200);
    EXPECT_EQ(part.columns, 9);
    EXPECT_EQ(part.rows, 1);
    EXPECT_EQ(part.font, 3);
    EXPECT_EQ(part.direction, 2);
    EXPECT_EQ(part.alignment, 0);
    EXPECT_EQ(f.header.printDirection, 18);
    EXPECT_EQ(f.header.nameWidth, 4);
    EXPECT_EQ(f.barcode, QByteArray(8, 'b'));
    EXPECT_EQ(f.picture, picture(8 * 16));
}

TEST(LabelFile, ReadsLegacyFilesWithRowsOf56Bytes)
{
    // A legacy file has no AL or BL tag and no barcode. The header is 296 bytes: parts 0 to 17
    // take 6 to 293, and byte 294 holds the print direction.
    QByteArray h(296, '\0');
    h[0] = char(6);
    h.replace(2, 2, le16(448));
    h.replace(4, 2, le16(3));
    h[6 + 16 * 17] = char(1); // part 17, the last of a legacy header
    h[294] = char(16);
    const QByteArray file = h + picture(56 * 3);
    LabelFile f;
    ASSERT_TRUE(LabelFile::parse(file, f));
    EXPECT_EQ(f.variant, LabelFile::Legacy);
    // With no barcode in the file, the parser fills in 8 bytes of 0xF0.
    EXPECT_EQ(f.barcode, QByteArray(8, char(0xF0)));
    EXPECT_EQ(f.rowBytes, 56);
    EXPECT_EQ(f.picture, picture(56 * 3));
    EXPECT_EQ(f.header.parts[17].enabled, 1);
    // Part 18 lies past a legacy header, so it reads as absent.
    EXPECT_EQ(f.header.parts[18].enabled, 0);
    EXPECT_EQ(f.header.printDirection, 16);
}

TEST(LabelFile, ShortAndForgedFilesNeverReadOrAllocateBeyondTheFile)
{
    LabelFile f;
    QString error;
    // The 100 bytes after the BL tag fall short of a 504-byte header, so the parse is refused with
    // an error text.
    EXPECT_FALSE(LabelFile::parse("BL" + le16(514) + QByteArray(100, '\0'), f, &error));
    EXPECT_FALSE(error.isEmpty());

    // The picture ends early: the missing rows are white and the file is marked incomplete.
    const QByteArray cut = "AL" + header504(6, 64, 10) + QByteArray(8, '\0') + QByteArray(30, char(0xFF));
    ASSERT_TRUE(LabelFile::parse(cut, f));
    EXPECT_FALSE(f.complete);
    // A width of 64 gives 8-byte rows, and 10 rows make 80 bytes. The 30 bytes present are kept
    // and the other 50 are zero.
    EXPECT_EQ(f.picture, QByteArray(30, char(0xFF)) + QByteArray(50, '\0'));

    // A header claiming 32767 x 32767 dots in a small file.
    const QByteArray forged = "AL" + header504(6, 32767, 32767) + QByteArray(8, '\0') + QByteArray(64, 'x');
    ASSERT_TRUE(LabelFile::parse(forged, f));
    EXPECT_FALSE(f.complete);
    // Here the picture holds just the 64 bytes present and is not padded out to the claimed size.
    EXPECT_EQ(f.picture, QByteArray(64, 'x'));

    // Negative sizes give no picture.
    ASSERT_TRUE(LabelFile::parse("AL" + header504(6, -8, -1) + QByteArray(8, '\0'), f));
    EXPECT_TRUE(f.picture.isEmpty());
}

TEST(LabelFile, EachProgramReadsLayoutByte10ByItsOwnRules)
{
    // Header byte 502 = 10 (a print direction a scale's format may bring on upload). TMK5824
    // reads it as rows of 56 bytes, one per unit of the width (here 64 rows), and as no print
    // direction (0); the label editor reads height rows of width / 8 bytes whatever the byte
    // holds, as it writes them, and keeps the byte. Each file below is whole by one program's
    // rules: the other reads it differently.
    QByteArray h = header504(6, 64, 40);
    // Byte 502 is the print direction that header504 would otherwise set to 17.
    h[502] = char(10);
    const QByteArray qr(1024, 'q');
    // Each case gives the rule set and what it must produce: bytes per row, row count, the print
    // direction read and whether the 56-byte layout was taken.
    struct Case { const char *program; LabelFile::Rules rules; int rowBytes, rowCount, direction; bool layout; };
    const Case cases[] = {
        {"TMK5824", LabelFile::ScaleLinkRules, 56, 64, 0, true},
        {"label editor", LabelFile::LabelEditorRules, 8, 40, 10, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        // The scale-link picture is 56 * 64 = 3584 bytes and the editor's is 8 * 40 = 320. Each
        // file is whole only under its own case's rules.
        const QByteArray bits = picture(c.rowBytes * c.rowCount);
        for (const QByteArray &file : {"AL" + h + QByteArray(8, '\0') + bits + qr,
                                       "BL" + le16(514) + h + QByteArray(8, '\0') + bits + qr}) {
            LabelFile f;
            QString error;
            ASSERT_TRUE(LabelFile::parse(file, f, &error, c.rules)) << error.toStdString();
            EXPECT_EQ(f.header.printDirection, c.direction);
            EXPECT_EQ(f.layoutByte56, c.layout);
            EXPECT_EQ(f.rowBytes, c.rowBytes);
            EXPECT_EQ(f.rowCount, c.rowCount);
            EXPECT_EQ(f.picture, bits);
            EXPECT_EQ(f.qrBlock, qr);
            EXPECT_TRUE(f.complete);
        }
    }
    // What the label editor writes with byte 502 = 10 it opens again, byte for byte; by
    // TMK5824's rules the same file is a different picture, and no QR block.
    LabelFile written;
    written.header = LabelHeader::fromBytes(h);
    written.barcode = QByteArray(8, 'b');
    written.picture = picture(8 * 40);
    written.qrBlock = qr;
    for (LabelFile::Variant variant : {LabelFile::BL, LabelFile::AL}) {
        written.variant = variant;
        const QByteArray bytes = written.toBytes();
        LabelFile back;
        // The editor rules read back the same picture and QR block, and toBytes reproduces the
        // file exactly.
        ASSERT_TRUE(LabelFile::parse(bytes, back, nullptr, LabelFile::LabelEditorRules));
        EXPECT_EQ(back.picture, written.picture);
        EXPECT_EQ(back.qrBlock, qr);
        EXPECT_EQ(back.toBytes(), bytes);
        LabelFile asTmk;
        ASSERT_TRUE(LabelFile::parse(bytes, asTmk, nullptr, LabelFile::ScaleLinkRules));
        // Under ScaleLinkRules the same file expects 3584 picture bytes. Only 320 + 1024 follow
        // the barcode, so the QR bytes are taken as picture and no QR block remains.
        EXPECT_EQ(asTmk.rowBytes, 56);
        EXPECT_TRUE(asTmk.qrBlock.isEmpty());
    }
}

TEST(LabelFile, OlderHeaderOfLabels256512And768DotsWideIsNotMistakenForTheCurrentOne)
{
    for (int width : {256, 512, 768}) {
        QByteArray h(472, '\0');
        // Widths 256, 512 and 768 all have low byte 0, so bytes 0 and 1 form the word 8. That is
        // under 31, yet the file must still be read as the older header.
        h[0] = char(8);            // A0: with the width's low byte 0 the first word is 8
        h.replace(1, 2, le16(width));
        h.replace(3, 2, le16(16));
        // Part 4 starts at 5 + 15 * 4 = 65, and its x word follows at 66.
        h[5 + 15 * 4] = char(1);   // price present
        h.replace(5 + 15 * 4 + 1, 2, le16(24));
        // Rows are width / 8 bytes: 512, 1024 or 1536 bytes for 16 rows.
        const QByteArray bits = picture(width / 8 * 16);
        for (bool withQr : {false, true}) {
            const QByteArray file = "BL" + le16(514) + h + QByteArray(8, 'c') + bits + (withQr ? QByteArray(1024, 'q') : QByteArray());
            LabelFile f;
            ASSERT_TRUE(LabelFile::parse(file, f, nullptr, LabelFile::LabelEditorRules)) << width;
            EXPECT_TRUE(f.olderHeader) << width;
            EXPECT_EQ(f.header.width, width);
            EXPECT_EQ(f.header.height, 16);
            EXPECT_EQ(f.header.parts[4].x, 24);
            EXPECT_EQ(f.barcode, QByteArray(8, 'c'));
            EXPECT_EQ(f.picture, bits);
            EXPECT_EQ(f.qrBlock.size(), withQr ? 1024 : 0);
        }
    }
}

TEST(LabelFile, StrictReadingRefusesWhatIsNoWholeLabel)
{
    const QByteArray bc(8, '\0');
    struct Case { const char *what; QByteArray file; };
    // Under LabelEditorRules every case below must fail with an error text. Each case breaks one
    // rule and keeps the rest plausible.
    const Case cases[] = {
        {"width not a multiple of 8", "AL" + header504(6, 450, 16) + bc + QByteArray(56 * 16, '\0')},
        {"width too large", "AL" + header504(6, 880, 8) + bc + QByteArray(110 * 8, '\0')},
        {"negative width", "AL" + header504(6, -8, 16) + bc},
        {"height too small", "AL" + header504(6, 64, 4) + bc + QByteArray(8 * 4, '\0')},
        {"height too large", "AL" + header504(6, 8, 1121) + bc + QByteArray(1121, '\0')},
        {"picture cut", "AL" + header504(6, 64, 16) + bc + QByteArray(8 * 15, '\0')},
        {"barcode cut", "AL" + header504(6, 64, 16) + QByteArray(4, '\0')},
        {"random bytes", picture(4000)},
        {"legacy too wide", [] { QByteArray h(296, '\0'); h.replace(2, 2, le16(456)); h.replace(4, 2, le16(8));
                                 // A width of 456 needs 57 bytes per row, more than a legacy
                                 // file's 56.
                                 return h + QByteArray(56 * 8, '\0'); }()},
        {"legacy picture cut", [] { QByteArray h(296, '\0'); h.replace(2, 2, le16(448)); h.replace(4, 2, le16(8));
                                    // This picture has 7 rows of 56 bytes where the header claims
                                    // 8.
                                    return h + QByteArray(56 * 7, '\0'); }()},
    };
    for (const Case &c : cases) {
        LabelFile f;
        QString error;
        EXPECT_FALSE(LabelFile::parse(c.file, f, &error, LabelFile::LabelEditorRules)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
    // TMK5824's lenient reading still takes a cut picture, zero-padded.
    LabelFile f;
    // cases[5] is the cut picture: 120 of its 128 bytes are present, and the lenient default rules
    // pad it to 128.
    ASSERT_TRUE(LabelFile::parse(cases[5].file, f));
    EXPECT_FALSE(f.complete);
    EXPECT_EQ(f.picture.size(), 8 * 16);
}

TEST(LabelFile, WritesBothVariantsThatReadBackByteForByte)
{
    LabelFile f;
    f.header = LabelHeader::fromBytes(header504(9, 448, 320));
    f.barcode = QByteArray("\x05\x7A\xC0\xDF\0\0\0\0", 8);
    f.picture = picture(56 * 320);
    f.qrBlock = QByteArray(1024, 'z');
    f.variant = LabelFile::BL;
    const QByteArray bl = f.toBytes();
    EXPECT_EQ(bl.size(), 19460);
    // The four leading bytes are the tag and le16(514).
    EXPECT_EQ(bl.left(4), QByteArray("BL\x02\x02", 4));
    f.variant = LabelFile::AL;
    const QByteArray al = f.toBytes();
    EXPECT_EQ(al.size(), 19458);
    EXPECT_EQ(al.left(2), QByteArray("AL"));
    for (const QByteArray &file : {bl, al}) {
        LabelFile back;
        ASSERT_TRUE(LabelFile::parse(file, back, nullptr, LabelFile::LabelEditorRules));
        // Both variants must round-trip byte for byte under the strict editor rules.
        EXPECT_EQ(back.toBytes(), file);
    }
}

} // namespace

TEST(LabelPictureArea, BlocksPastALabelsNinetySixNameTheLabelsTheyReach)
{
    // Each case gives the label number, its picture block count, the labels expected to be
    // overwritten and how the message ends.
    struct Case { int number, blocks; QList<int> hit; const char *names; };
    // The expected lists fit areas of 96 blocks per label. With 319 blocks from label 6, blocks
    // 97–192 reach label 7, 193–288 reach label 8 and 289–319 reach label 9. Past label 15 comes
    // memory rather than another label's picture.
    const Case cases[] = {
        {6, 0, {}, ""},
        {6, 96, {}, ""},
        {6, 97, {7}, "the picture of label D1."},
        {7, 127, {8}, "the picture of label A0."},
        {6, 319, {7, 8, 9}, "the picture of label D1, the picture of label A0 and the picture of label A1."},
        {15, 100, {16}, "the memory after label E1."},
        {14, 200, {15, 16}, "the picture of label E1 and the memory after label E1."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.blocks);
        EXPECT_EQ(labelsOverwrittenBy(c.number, c.blocks), c.hit);
        const QString text = labelAreaOverflowText(c.number, c.blocks);
        // A message is produced exactly when some label is reached.
        EXPECT_EQ(text.isEmpty(), c.hit.isEmpty());
        if (!c.hit.isEmpty()) {
            EXPECT_TRUE(text.startsWith(QStringLiteral("Label %1 takes %2 picture blocks")
                                            .arg(labelKindText(c.number)).arg(c.blocks))) << text.toStdString();
            EXPECT_TRUE(text.endsWith(QString::fromLatin1(c.names))) << text.toStdString();
        }
    }
}
