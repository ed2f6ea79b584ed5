#pragma once
// A label as a scale takes it, built the same way by TMK5824's label download and by Tagsmith's:
// the 256-byte label format block (core/label_format_block.h for its bytes) filled from a label
// header, the barcode composition and the part geometry; the background picture re-packed into
// the rows the scale reads; and the 1024-byte QR block after the picture. Tagsmith's upload
// reads a format block back with ExtractLabelFormat.
//
// The format block: byte 0 the label number - 14 (modulo 256), width and height, the print
// direction (header byte 502), eight bytes a part (the name's format byte its alignment, unit
// price's and price's columns x 16 + alignment, every other part's its rows; a part whose format
// byte is 2 among these three goes with its right edge as x), the QR part all zero while absent,
// and the composition's six elements at 248 with the end byte after the last non-zero byte of
// 248..254.
//
// The picture: a scale reads rows of 72 bytes when its identification byte 22 is 01h, else rows
// of 56 bytes, whatever its family; only the label's own width / 8 bytes of a row carry dots.
#include "core/barcode_elements.h"
#include "core/label_file.h"

#include <QByteArray>
#include <QList>
#include <array>
#include <cstdint>

namespace tmk {

// Part numbers of the label header that the codec treats apart.
namespace labelpart {
constexpr int Barcode = 0, Name = 1, UnitPrice = 2, Price = 4, Message1 = 7, Message2 = 8, Header = 10,
              Bottom = 11, Nutrition = 20, Qr = 29, None = 30;
}

// ---- fonts and geometry of the parts ----

struct LabelFont {
    const char *listText;
    int cellWidth, cellHeight; // one single-byte character on the label, dots
    int baseFont;
    double xFactor, yFactor;
    int winWidth, winHeight;   // the character cell a preview is drawn with
};
constexpr int kLabelFontCount = 18;
// Fonts 0..17; nullptr for any other number.
const LabelFont *labelFont(int font);
int labelFontWidth(int font);       // cell width; 8 for a number outside 0..17
int labelFontHeight(int font);      // 1 outside 0..17
double labelFontXFactor(int font);  // 1 outside 0..17
double labelFontYFactor(int font);  // 1 outside 0..17
int labelBarcodeHeight(int heightIndex); // 71 x 1.00, 0.75, 0.50, 1.25, 1.50, 1.75, 2.00
int labelQrSide(int cellWidthIndex);     // QR part columns by the QR block's byte 5

// The 1024-byte QR block with its defaults: marker A1h B2h, level 1, cell width index 1,
// content item 0 "ABC" (text 1) then item 1 (end).
QByteArray defaultLabelQrBlock();
// The cell width index a QR block holds (byte 5; 1 for a block too short).
int labelQrCellIndex(const QByteArray &qrBlock);

// What a part's extent depends on besides the header.
struct LabelGeometry {
    bool unitOnUnitPrice = true;   // [Default] "Print weight unit of unit price"
    int qrCellIndex = 1;           // byte 5 of the label's QR block
};
// Width of a part in dots. Stores what it computes into the record: the columns of an
// automatic-width part (columns -1), the QR part's columns, a turned name's rows.
int labelPartWidth(LabelHeader &header, int part, const LabelGeometry &geometry);

// ---- barcode composition ----

// Special element bytes of a composition: constant II and pricing mode.
constexpr uint8_t kConstantII = kConstantIIByte, kPricingMode = 0xE0;
constexpr uint8_t kCompositionEnd = 0xD0; // OR the digits before the first special element

struct CompositionEntry {
    AnsiString name;        // element name as the element table holds it
    uint8_t code = 0;       // element code; C0h and E0h for the special elements
    uint8_t digits = 0;
    uint8_t quantity = 0;   // 1 for the quantity-or-weight element
    uint8_t highNibble = 0; // its stored high nibble (0 or 1)
    uint8_t enabled = 0;
    bool operator==(const CompositionEntry &) const = default;
};
using CompositionPanel = std::array<CompositionEntry, 6>;

// The label's 13-entry element table.
const BarcodeElementTable &labelElements();

// Panel -> the 8 bytes of a label file; bytes 6 and 7 keep what `bytes` held. A panel that
// still shows `bytes` as decoded leaves them as they are, byte for byte.
void EncodeBarcodeComposition(const CompositionPanel &panel, QByteArray &bytes);
// The 8 bytes -> the panel. Each entry is what its byte says, whatever the panel showed before:
// a special element's byte carries no digits in a label file (C0h, E0h), so it takes its
// element's own length (a constant II 9), which a download sends. The end byte (D0h | total)
// after a special element is no element: its entry is left empty.
void DecodeBarcodeComposition(const QByteArray &bytes, CompositionPanel &panel);
// Whether the panel shows `bytes` as they decode (the user changed nothing since).
bool compositionUnchanged(const CompositionPanel &panel, const QByteArray &bytes);
// The panel a label file's composition shows when nothing was shown before (what a label file
// sent without an editor goes with).
CompositionPanel compositionPanelOf(const QByteArray &bytes);

// ---- the label format block ----

// The block of a header (its label number as it is to be sent) and a composition panel; the
// header is measured on the way (labelPartWidth may store).
QByteArray MakeLabelFormat(LabelHeader &header, const CompositionPanel &panel, const LabelGeometry &geometry);
// Fills `header` (whose number the caller has set) and `composition` (8 bytes) from a block
// read from a scale. Memory type 2 keeps a label per block; other scales keep an odd label in
// the block's upper half, which carries parts 0..14 only (the rest come back absent). A part
// sent with its right edge keeps that edge as its x here; `rightEdge`, when given, marks those
// parts so that the caller can take the width off once the label is whole.
void ExtractLabelFormat(const QByteArray &block, int memoryType, LabelHeader &header, QByteArray &composition,
                        std::array<bool, LabelHeader::PartCount> *rightEdge = nullptr);
// Whether a part with this format byte goes with its right edge as x.
bool labelFormatRightEdge(int part, uint8_t formatByte);

// ---- the picture ----

enum LabelRowLayout { LabelRows72 = 0, LabelRows56 = 1, LabelRowsOfWidth = 2 };
// The rows a scale reads its label pictures in, by its identification byte 22 (labelFlagA: any
// value but 01h): 56 bytes, else 72 bytes.
int labelScaleRowLayout(bool labelFlagA);
// Bytes of one row of a layout for a picture `width` dots wide.
int labelRowBytes(int layout, int width);
// Picture blocks of a W x H label in a layout (0 when the product is 0 or less).
int labelPictureBlocks(int width, int height, int layout);
// Whether the label is wider than the layout's row (its right-hand dots do not reach the scale).
bool labelPictureCropped(int width, int layout);
// The picture re-packed from `rowBytes`-byte rows (`rowCount` of them) into the layout's rows
// (core/extract_label.h), filled up with zero bytes to whole 256-byte blocks; empty when the
// rows are fewer than they claim.
QByteArray labelPictureForScale(const QByteArray &rows, int rowBytes, int rowCount, int layout);

// ---- the whole label ----

struct LabelForScale {
    QByteArray format;        // 256 bytes
    QByteArray blocks;        // picture blocks, then the 4 blocks of the QR block: 256 bytes each
    int pictureBlocks = 0;
    int blockCount() const { return int(blocks.size() / 256); }
};
constexpr int kLabelQrBlocks = LabelFile::QrBlockSize / 256;
// Everything a download sends of a label: the format block, the picture (rows of `rowBytes`,
// `rowCount` of them) in the scale's layout, and the QR block (the defaults when `qrBlock` is not
// a whole block).
LabelForScale labelForScale(LabelHeader header, const CompositionPanel &panel, const QByteArray &rows, int rowBytes,
                            int rowCount, const QByteArray &qrBlock, int layout, bool unitOnUnitPrice);

} // namespace tmk
