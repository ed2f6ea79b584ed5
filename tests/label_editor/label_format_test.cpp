// The label format block a download sends and an upload reads back, and the barcode
// composition. Expected bytes are put together here from the block's table.
#include "test_support.h"

#include "label_editor/label_format.h"

#include <gtest/gtest.h>

using namespace tagsmith;

namespace {

int word(const QByteArray &b, int at) { return quint8(b[at]) | quint8(b[at + 1]) << 8; }

Label sampleLabel(int number)
{
    LabelEnv env;
    Label l = NewLabel(56, 40, number, env);
    placePart(l, PartBarcode, 16, 200, env);
    placePart(l, PartName, 100, 16, env);
    placePart(l, PartUnitPrice, 40, 80, env);
    placePart(l, PartPrice, 200, 120, env);
    placePart(l, PartMessage1, 0, 160, env);
    l.header.printDirection = 18;
    return l;
}

} // namespace

TEST(LabelFormatBlock, NumberSizeAndPartRecordsForEveryKind)
{
    const int expected[10] = {0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF, 0x00, 0x01};
    LabelEnv env;
    for (int number = 6; number <= 15; ++number) {
        SCOPED_TRACE(number);
        Label l = sampleLabel(number);
        const QByteArray b = MakeLabelFormat(l, CompositionPanel{}, env);
        ASSERT_EQ(b.size(), 256);
        EXPECT_EQ(quint8(b[0]), expected[number - 6]);
        EXPECT_EQ(word(b, 1), 448);
        EXPECT_EQ(word(b, 3), 320);
        EXPECT_EQ(quint8(b[5]), 18);
        EXPECT_EQ(word(b, 6), 0);
        // Barcode: present, x, y, font, direction 0, rows 110.
        EXPECT_EQ(b.mid(8, 8), QByteArray("\x01\x10\x00\xC8\x00\x00\x00\x6E", 8));
        // Message 1 (part 7): rows 1, font 0, direction 1.
        EXPECT_EQ(b.mid(8 + 8 * 7, 8), QByteArray("\x01\x00\x00\xA0\x00\x00\x01\x01", 8));
        // Absent part 5 still goes with its place; the absent QR part is all zero.
        EXPECT_EQ(quint8(b[8 + 8 * 5]), 0);
        EXPECT_EQ(b.mid(240, 8), QByteArray(8, '\0'));
        // Make -> Extract gives the header back.
        LabelHeader back;
        back.number = uint8_t(number);
        QByteArray comp;
        ExtractLabelFormat(b, 2, back, comp);
        EXPECT_EQ(back.width, 448);
        EXPECT_EQ(back.height, 320);
        EXPECT_EQ(back.printDirection, 18);
        for (int p : {PartBarcode, PartName, PartPrice, PartMessage1}) {
            EXPECT_EQ(back.parts[p].enabled != 0, l.present(p)) << p;
            EXPECT_EQ(back.parts[p].y, l.part(p).y) << p;
            EXPECT_EQ(back.parts[p].font, l.part(p).font) << p;
            EXPECT_EQ(back.parts[p].direction, l.part(p).direction) << p;
        }
        EXPECT_EQ(back.parts[PartPrice].columns, l.part(PartPrice).columns);
        EXPECT_EQ(back.parts[PartMessage1].rows, 1);
        EXPECT_EQ(back.parts[PartQr].enabled, 0);
    }
}

TEST(LabelFormatBlock, RightAlignedPartsGoWithTheirRightEdge)
{
    LabelEnv env;
    Label l = sampleLabel(6);
    l.part(PartName).alignment = 2;           // name width 448 / 3 = 149
    l.part(PartUnitPrice).columns = 9;
    l.part(PartUnitPrice).alignment = 0;
    l.part(PartPrice).columns = 16;           // 16 x 16 + 2 = 258 -> 2 modulo 256: right aligned
    l.part(PartPrice).alignment = 2;
    const int priceWidth = GetPartWidth(l, PartPrice, env);
    const QByteArray b = MakeLabelFormat(l, CompositionPanel{}, env);
    EXPECT_EQ(word(b, 8 + 8 * PartName + 1), 249);
    EXPECT_EQ(quint8(b[8 + 8 * PartName + 7]), 2);
    EXPECT_EQ(quint8(b[8 + 8 * PartUnitPrice + 7]), 0x90);
    EXPECT_EQ(word(b, 8 + 8 * PartUnitPrice + 1), 40);
    EXPECT_EQ(quint8(b[8 + 8 * PartPrice + 7]), 2);
    EXPECT_EQ(word(b, 8 + 8 * PartPrice + 1), 200 + priceWidth);
    // Taken back, the right edge stays the x.
    LabelHeader back;
    back.number = 6;
    QByteArray comp;
    ExtractLabelFormat(b, 0, back, comp);
    EXPECT_EQ(back.parts[PartName].x, 249);
    EXPECT_EQ(back.parts[PartName].alignment, 2);
    EXPECT_EQ(back.parts[PartUnitPrice].columns, 9);
    EXPECT_EQ(back.parts[PartUnitPrice].alignment, 0);
    EXPECT_EQ(back.parts[PartPrice].alignment, 2);
}

TEST(LabelFormatBlock, OddLabelsOfTheHalfBlockScalesAreReadAtOffset128)
{
    QByteArray block(256, '\0');
    block[128 + 1] = char(0x40);
    block[128 + 2] = char(0x01);             // width 320
    block[128 + 3] = char(0xA0);             // height 160
    block[128 + 8] = 1;                      // barcode present
    block[128 + 9] = 24;
    block[128 + 8 + 8 * 13] = 1;             // part 13 (part 14 lies under the composition)
    block[128 + 8 + 8 * 13 + 7] = 3;
    block.replace(248, 8, QByteArray("\x05\x7A\xC0\xDF\x00\x00\x00\x00", 8));
    for (int memoryType : {0, 1, 3}) {
        LabelHeader h;
        h.number = 7;
        h.parts[20].enabled = 255;
        QByteArray comp;
        ExtractLabelFormat(block, memoryType, h, comp);
        EXPECT_EQ(h.width, 320);
        EXPECT_EQ(h.height, 160);
        EXPECT_EQ(h.parts[0].enabled, 255);
        EXPECT_EQ(h.parts[0].x, 24);
        EXPECT_EQ(h.parts[13].rows, 3);
        EXPECT_EQ(h.parts[15].enabled, 0);
        EXPECT_EQ(h.parts[20].enabled, 0);   // nothing of part 20 lies in the half block
        EXPECT_EQ(comp, block.mid(248, 8));
    }
    LabelHeader even;
    even.number = 7;
    QByteArray comp;
    ExtractLabelFormat(block, 2, even, comp);  // memory type 2 keeps a block per label
    EXPECT_EQ(even.width, 0);
}

TEST(BarcodeComposition, SpecialElementsAndTheEndByte)
{
    // Weight 5 digits (05h), unit price 10 digits (7Ah), constant II of 9 digits.
    CompositionPanel panel{};
    const tmk::BarcodeElementTable &t = labelElements();
    panel[0] = {t.BarcodeNameByCode(0), 0, 5, 1, 0, 1};
    panel[1] = {t.BarcodeNameByCode(7), 7, 10, 0, 0, 1};
    panel[2] = {t.BarcodeNameByCode(12), kConstantII, 9, 0, 0, 1};
    QByteArray file(8, '\0');
    EncodeBarcodeComposition(panel, file);
    EXPECT_EQ(file, QByteArray("\x05\x7A\xC0\xDF\x00\x00\x00\x00", 8));

    LabelEnv env;
    Label l = sampleLabel(6);
    const QByteArray b = MakeLabelFormat(l, panel, env);
    EXPECT_EQ(b.mid(248, 3), QByteArray("\x05\x7A\xC9", 3));
    // Bytes 254..255 keep part 30's direction (1) and rows (1), so the end byte lands at 255.
    EXPECT_EQ(quint8(b[254]), 1);
    EXPECT_EQ(quint8(b[255]), 0xDF);

    // Back to the panel: the constant keeps its digit count, the quantity its high nibble.
    CompositionPanel back = panel;
    DecodeBarcodeComposition(QByteArray("\x05\x7A\xC0\x16\x00\x00\x00\x00", 8), back);
    EXPECT_EQ(back[0].code, 0);
    EXPECT_EQ(back[0].quantity, 1);
    EXPECT_EQ(back[0].digits, 5);
    EXPECT_EQ(back[1].code, 7);
    EXPECT_EQ(back[2].code, kConstantII);
    EXPECT_EQ(back[2].digits, 9);
    EXPECT_EQ(back[3].quantity, 1);
    EXPECT_EQ(back[3].highNibble, 1);
    EXPECT_EQ(back[3].digits, 6);
}

TEST(BarcodeComposition, EveryCompositionSurvivesDecodeAndEncodeByteForByte)
{
    // The compositions of the label file examples, every element code 0..15 (with the
    // quantity's high nibble 1), the specials with their end byte in each place it can take,
    // a constant II as a scale gives it back (C9h), and trailing bytes 6 and 7 in use.
    QList<QByteArray> cases = {
        QByteArray("\x05\x7A\xC0\xDF\x00\x00\x00\x00", 8),
        QByteArray("\x05\x7A\xC0\x16\x00\x00\x00\x00", 8),
        QByteArray("\x05\x7A\xC9\xDF\x00\x00\x00\x00", 8),
        QByteArray("\xA6\x35\x66\x91\xD0\x00\x00\x00", 8),
        QByteArray("\xF0\x00\x00\x00\x00\x00\x00\x00", 8),
        QByteArray("\x42\x55\xE0\xD7\x00\x00\x00\x00", 8),
        QByteArray("\xC0\xD0\x00\x00\x00\x00\x00\x00", 8),
        QByteArray("\x42\x55\x65\x79\x81\xC0\xD0\x00", 8),  // six elements: the end byte at 6
        QByteArray("\x42\x55\xC0\x65\x79\x81\xDB\x00", 8),
        QByteArray("\x15\x7A\xE0\xDF\x00\x00\x01\x01", 8),
        QByteArray(8, '\0'),
    };
    for (int code = 0; code < 16; ++code)
        for (int digits : {0, 5, 15})
            cases << QByteArray(1, char(code * 16 + digits)) + QByteArray("\x7A\x00\x00\x00\x00\x00\x00", 7);
    LabelEnv env;
    for (const QByteArray &bytes : std::as_const(cases)) {
        SCOPED_TRACE(bytes.toHex(' ').toStdString());
        CompositionPanel panel{};
        DecodeBarcodeComposition(bytes, panel);
        QByteArray again = bytes;
        EncodeBarcodeComposition(panel, again);
        EXPECT_EQ(again.toHex(' '), bytes.toHex(' '));
    }
}

TEST(BarcodeComposition, TheBlockSendsThePanelEncodedWithPart30sLastBytes)
{
    // The block's 248..253 come from the panel read from the file; 254..255 are part 30's
    // direction and rows unless the end byte lands there. The constant II goes with its
    // element's own length, 9, whatever the panel showed before the file was read: nothing, or
    // a label given back by a scale with constant IIs of other digit counts.
    struct Case { QByteArray file; int direction30; QByteArray block; };
    const Case cases[] = {
        {QByteArray("\x05\x7A\xC0\xDF\x00\x00\x00\x00", 8), 1, QByteArray("\x05\x7A\xC9\x00\x00\x00\x01\xDF", 8)},
        {QByteArray("\x05\x7A\xC0\xDF\x00\x00\x00\x00", 8), 0, QByteArray("\x05\x7A\xC9\xDF\x00\x00\x00\x01", 8)},
        // as a scale gives the label back: the end byte is kept, not sent as an element
        {QByteArray("\x05\x7A\xC9\xDF\x00\x00\x00\x00", 8), 0, QByteArray("\x05\x7A\xC9\xDF\x00\x00\x00\x01", 8)},
        {QByteArray("\x42\x55\xE0\xD7\x00\x00\x00\x00", 8), 0, QByteArray("\x42\x55\xE0\xD7\x00\x00\x00\x01", 8)},
        {QByteArray("\x42\x55\x65\x79\x81\xC0\xD0\x00", 8), 0, QByteArray("\x42\x55\x65\x79\x81\xC9\xD6\x01", 8)},
        {QByteArray("\x42\x55\x65\x79\x81\xC0\xD0\x00", 8), 3, QByteArray("\x42\x55\x65\x79\x81\xC9\x03\xD6", 8)},
        // no special element: no end byte; the file's bytes 6 and 7 are not sent
        {QByteArray("\x15\x7A\x00\x00\x00\x00\x01\x01", 8), 2, QByteArray("\x15\x7A\x00\x00\x00\x00\x02\x01", 8)},
        // a code with no element goes as the element the panel shows for it
        {QByteArray("\x25\x7A\x00\x00\x00\x00\x00\x00", 8), 0, QByteArray("\x05\x7A\x00\x00\x00\x00\x00\x01", 8)},
    };
    const QByteArray before[] = {QByteArray(), QByteArray("\x05\x7A\xC5\xDF\x00\x00\x00\x00", 8),
                                 QByteArray("\xC1\xC2\xC3\xC4\xC5\xC6\x00\x00", 8)};
    LabelEnv env;
    for (const Case &c : cases) {
        for (const QByteArray &shown : before) {
            SCOPED_TRACE(c.file.toHex(' ').toStdString() + " / " + std::to_string(c.direction30) + " after "
                         + shown.toHex(' ').toStdString());
            CompositionPanel panel{};
            DecodeBarcodeComposition(shown, panel);
            DecodeBarcodeComposition(c.file, panel);
            EXPECT_EQ(panel, tmk::compositionPanelOf(c.file));   // the panel TMK5824 sends with
            Label l = sampleLabel(6);
            l.composition = c.file;
            l.part(30).direction = int16_t(c.direction30);
            l.part(30).rows = 1;
            EXPECT_EQ(MakeLabelFormat(l, panel, env).mid(248, 8).toHex(' '), c.block.toHex(' '));
        }
    }
}

TEST(BarcodeComposition, TheEndByteIsNoElementWhenThePanelChanges)
{
    const QByteArray file("\x05\x7A\xC0\xDF\x00\x00\x00\x00", 8);
    CompositionPanel panel{};
    DecodeBarcodeComposition(file, panel);
    EXPECT_EQ(panel[3].enabled, 0);
    EXPECT_EQ(panel[3].digits, 0);
    EXPECT_TRUE(panel[3].name.isEmpty());
    // The unit price goes to 9 digits: the end byte follows the constant with the new total.
    panel[1].digits = 9;
    QByteArray bytes = file;
    EncodeBarcodeComposition(panel, bytes);
    EXPECT_EQ(bytes.toHex(' '), QByteArray("05 79 c0 de 00 00 00 00"));
}
