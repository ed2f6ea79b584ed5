#pragma once
// The label Tagsmith edits, as a plain value: the header with its 31 part records (core's
// LabelHeader, the bytes label files carry), the 8-byte barcode composition, the background
// picture (one pixel a dot, white = paper) and the QR block. The catalogues of parts and
// fonts and the geometry of a part on the label live here too; the surface widget draws what
// this describes. Nothing here needs a screen.
#include "core/label_codec.h"
#include "core/label_file.h"

#include <QByteArray>
#include <QChar>
#include <QImage>
#include <QString>

namespace tagsmith {

using tmk::LabelHeader;
using tmk::PartRecord;

constexpr int kPartCount = LabelHeader::PartCount;
constexpr int kFontCount = tmk::kLabelFontCount;
constexpr int kDotsPerMm = 8;
constexpr int kQrBlockSize = tmk::LabelFile::QrBlockSize;
constexpr int kBarcodeBaseHeight = 71; // dots of a barcode at factor 1.00

// Part numbers (index into the header's part records).
enum Part {
    PartBarcode = 0, PartName = 1, PartUnitPrice = 2, PartWeight = 3, PartPrice = 4,
    PartValidDate = 5, PartPackageDate = 6, PartMessage1 = 7, PartMessage2 = 8, PartLfCode = 9,
    PartHeader = 10, PartBottom = 11, PartRebate = 12, PartUnitPriceRebate = 13, PartCode = 14,
    PartTraceCode = 15, PartSellsNumber = 16, PartSaleDate = 17, PartTare = 18, PartGross = 19,
    PartNutrition = 20, PartPageNumber = 21, PartValidTime = 22, PartPackageTime = 23,
    PartShelfLife = 24, PartManufactureDate = 25, PartClerk = 26, PartIce = 27,
    PartProductionDate = 28, PartQr = 29, PartNone = 30
};

// Label kinds D0..E1 are label numbers 6..15 (kind box index + 6).
constexpr int kFirstLabelNumber = 6;
constexpr int kLabelKindCount = 10;
QString labelKindName(int labelNumber); // "D0" .. "E1"; empty outside 6..15

// The label's fonts are the scale's (core/label_codec.h).
using FontInfo = tmk::LabelFont;
// Rows 0..17; nullptr for any other font number.
inline const FontInfo *fontInfo(int font) { return tmk::labelFont(font); }

// What a part's defaults and the geometry depend on besides the label.
struct LabelEnv {
    bool unitOnUnitPrice = true;   // [Default] "Print weight unit of unit price"
    int decimalPosition = 0;       // [Decimal] Position, 0..2
    QChar decimalSeparator = u'.';
    QString scaleType = QStringLiteral("KN"); // KN, KT or KM
    bool moveName = false;         // [Default] "Move PLUName"
    QString nutritionSample = QStringLiteral("Nutrition name"); // language text sNutriName1
};

struct PartDefaults {
    int columns = 0;
    int rows = 0;
    QString sample;
};
// The catalogue of a part (0..30) as the start-up values shape it: with a decimal position
// unit price and price take one column more, rebate the columns of price and a sample with
// the decimal separator.
PartDefaults partDefaults(int part, const LabelEnv &env);
// English name of a part (the language file replaces it on the window).
QString partName(int part);

// The 1024-byte QR block with its defaults: marker A1h B2h, level 1, cell width index 1,
// content item 0 "ABC" (text 1) then item 1 (end).
QByteArray defaultQrBlock();

struct Label {
    LabelHeader header;
    QByteArray composition = QByteArray(tmk::LabelFile::BarcodeSize, '\0');
    QImage bitmap;             // width x height, Format_RGB32; white is paper
    QByteArray qrBlock = defaultQrBlock();
    // The bitmap at one bit a dot (Format_Mono: bit 7 the leftmost dot, 1 black), made by the
    // packer and kept with the bitmap's cacheKey(), which changes whenever the bitmap is
    // changed: a picture downloaded or saved again is not converted again.
    QImage monoBitmap;
    qint64 monoBitmapKey = 0;

    int width() const { return header.width; }
    int height() const { return header.height; }
    PartRecord &part(int p) { return header.parts[size_t(p)]; }
    const PartRecord &part(int p) const { return header.parts[size_t(p)]; }
    bool present(int p) const { return p >= 0 && p < kPartCount && header.parts[size_t(p)].enabled != 0; }
    // Sizes the bitmap to the header's size, keeping what fits of the old pixels; new area white.
    void fitBitmap();
};

// --- geometry (dots) ---
int GetFontWidth(int font);     // cell width; 8 for a number outside 0..17
int fontCellHeight(int font);   // 1 outside 0..17
double fontXFactor(int font);   // 1 outside 0..17
double fontYFactor(int font);   // 1 outside 0..17
int barcodeHeight(int heightIndex); // 71 x 1.00, 0.75, 0.50, 1.25, 1.50, 1.75, 2.00
int qrSide(int cellWidthIndex);     // QR part columns by the block's byte 5
// Extent of a part. Both store what they compute into the record: the columns of an
// automatic-width part, the rows of name and QR parts, rows of at least 1.
int GetPartWidth(Label &label, int part, const LabelEnv &env);
int GetPartHeight(Label &label, int part, const LabelEnv &env);
inline int direction(const PartRecord &r) { return r.direction & 0x0F; }
bool isTurned(int part, const PartRecord &r);

// Rounds half to even, as every rounding of the drawing does.
int roundHalfEven(double v);

// --- commands on the label ---
// A fresh label of w x h millimetres of the given number: picture white, parts absent with
// their catalogue columns and rows, alignment 100, direction 1 (the barcode 0), font 0; x and
// y keep what `previous` held, and so does the barcode composition (eight zero bytes without
// one). QR block at its defaults.
Label NewLabel(int widthMm, int heightMm, int labelNumber, const LabelEnv &env, const Label *previous = nullptr);
// Places an armed part at a click point with its defaults; the caller makes it current.
void placePart(Label &label, int part, int x, int y, const LabelEnv &env);
// Switches a part off. Returns the part that is current afterwards: `current` when still
// present, else the first present part, else `current` unchanged.
int removePart(Label &label, int part, int current);
int firstPresentPart(const Label &label); // -1 when none

// Width in mm a new label may have (109 on KT, or on KM with the SOUTH AFRICA code, else 56)
// and the height limit for a label number and family (40 for D0 and D1 on KT, else 140).
int maxNewWidthMm(const QString &scaleType, const QString &languageCode);
int maxHeightMm(int labelNumber, const QString &scaleType);

// The print-direction box: entry of a stored value and value of an entry.
int PrintDirectionIndex(uint8_t value);
uint8_t printDirectionValue(int entry);

} // namespace tagsmith
