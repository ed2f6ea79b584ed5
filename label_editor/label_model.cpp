/*
 * Holds the part catalogue and the label-kind names as static tables, derives each part's defaults
 * from the catalogue and the editor settings, and measures parts on the label. The font, barcode,
 * QR and width helpers forward to core's label codec, while GetPartHeight is computed here; like
 * GetPartWidth it writes the rows it computes back into the part record, so measuring a part
 * changes the label. NewLabel, placePart and removePart are the commands that edit parts, and
 * fitBitmap keeps the background picture at the header's size. Stored print-direction values
 * 16..20 map to box entries 1..5.
 */
#include "label_model.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace tagsmith {

namespace {

// Indexed by label number minus 6, so label 8 reads "A0" and label 15 reads "E1".
const char *const kKindNames[kLabelKindCount] = {"D0", "D1", "A0", "A1", "B0", "B1", "C0", "C1", "E0", "E1"};

// A columns value of -1 marks an automatic-width part: placePart puts it at x 0 and GetPartHeight
// measures it as a single row.
struct CatalogueRow {
    const char *name;
    int columns;
    int rows;
    const char *sample;
};

// Rows follow the Part enum, so kCatalogue[p] is part p's row; every lookup goes through
// clampPart.
const CatalogueRow kCatalogue[kPartCount] = {
    {"BarCode", 233, 110, ""},
    {"PLU Name", 8, 1, "PLU Name"},
    {"Unit Price", 9, 1, ""},
    {"Weight", 8, 1, "12345kg"},
    {"Price", 9, 1, ""},
    {"Valid date", 8, 1, "09-03-98"},
    {"Package date", 8, 1, "07-02-98"},
    {"Message1", -1, 1, "Message1"},
    {"Message2", -1, 1, "Message2"},
    {"LF Code", 10, 1, "LF12345678"},
    {"Head", -1, 1, "Head"},
    {"Bottom", -1, 2, "Bottom"},
    {"Rebate", 9, 1, "123456789"},
    {"Unit price rebate", 12, 1, "1234567/kg"},
    {"Code", 12, 1, "Goods123456"},
    {"Trace code", 12, 1, "Asc123456789"},
    {"Sells number", 12, 1, "Sale Number"},
    {"Sale date", 8, 1, "09-08-05"},
    {"Tare", 12, 1, "Tare-10kg"},
    {"Gross weight", 12, 1, "Gs-12345kg"},
    {"Nutrition information", -1, 1, ""},
    {"Page Number", 3, 1, "123"},
    {"Valid time", 12, 1, "0:00:00"},
    {"Package time", 12, 1, "0:00:00"},
    {"Shelf life", 12, 1, "5/Day"},
    {"Manufacture date", 12, 1, "GST"},
    {"Clerk No.", 12, 1, "Clerk No.:1"},
    {"Ice content", 12, 1, "10%"},
    {"Production date", 12, 1, "11-10-12"},
    {"Trace image", 12, 6, ""},
    {"None", 12, 1, ""},
};

// When turned, these four free-text blocks get as many rows as the label height holds font widths.
bool isTextBlockPart(int p)
{
    return p == PartMessage1 || p == PartMessage2 || p == PartHeader || p == PartBottom;
}

// An out-of-range part number is read as part 0 or part 30 instead of indexing past the tables.
int clampPart(int p)
{
    return std::clamp(p, 0, kPartCount - 1);
}

} // namespace

QString labelKindName(int labelNumber)
{
    const int i = labelNumber - kFirstLabelNumber;
    return i >= 0 && i < kLabelKindCount ? QString::fromLatin1(kKindNames[i]) : QString();
}

PartDefaults partDefaults(int part, const LabelEnv &env)
{
    // The catalogue row is read through the clamped number, but the decimal and nutrition cases
    // below compare the unclamped part.
    const CatalogueRow &row = kCatalogue[clampPart(part)];
    PartDefaults d{row.columns, row.rows, QString::fromLatin1(row.sample)};
    const int dp = env.decimalPosition;
    // With a decimal position, unit price, price and rebate take price's 9 columns plus one, so
    // 10.
    if (dp > 0 && (part == PartUnitPrice || part == PartPrice || part == PartRebate))
        d.columns = kCatalogue[PartPrice].columns + 1;
    if (part == PartRebate && dp > 0) {
        const QString digits = QStringLiteral("123456789");
        // Position 1 puts the separator before the last digit ("12345678.9"); any other positive
        // position puts it before the last two ("1234567.89").
        d.sample = dp == 1 ? digits.left(8) + env.decimalSeparator + digits.mid(8)
                           : digits.left(7) + env.decimalSeparator + digits.mid(7);
    }
    if (part == PartNutrition)
        d.sample = env.nutritionSample;
    return d;
}

QString partName(int part)
{
    return QString::fromLatin1(kCatalogue[clampPart(part)].name);
}

QByteArray defaultQrBlock()
{
    return tmk::defaultLabelQrBlock();
}

void Label::fitBitmap()
{
    // Negative header sizes are treated as 0.
    const int w = std::max<int>(header.width, 0), h = std::max<int>(header.height, 0);
    // Returning early keeps the same image, so its cacheKey and the packer's one-bit copy made
    // from it stay valid.
    if (bitmap.width() == w && bitmap.height() == h && bitmap.format() == QImage::Format_RGB32)
        return;
    QImage fresh(w, h, QImage::Format_RGB32);
    fresh.fill(Qt::white);
    // Old pixels are painted at the origin; whatever lies past the new size is clipped, and the
    // new area keeps the white fill. A picture in another format is converted this way as well.
    if (!bitmap.isNull() && w > 0 && h > 0) {
        QPainter p(&fresh);
        p.drawImage(0, 0, bitmap);
    }
    bitmap = fresh;
}

int GetFontWidth(int font)
{
    return tmk::labelFontWidth(font);
}

int fontCellHeight(int font)
{
    return tmk::labelFontHeight(font);
}

double fontXFactor(int font)
{
    return tmk::labelFontXFactor(font);
}

double fontYFactor(int font)
{
    return tmk::labelFontYFactor(font);
}

int barcodeHeight(int h)
{
    return tmk::labelBarcodeHeight(h);
}

int qrSide(int q)
{
    return tmk::labelQrSide(q);
}

bool isTurned(int part, const PartRecord &r)
{
    const int d = direction(r);
    // The barcode counts directions 1 and 2 as turned, other parts 2 and 3, matching the barcode's
    // own default direction of 0 against the others' 1.
    return part == PartBarcode ? (d == 1 || d == 2) : (d == 2 || d == 3);
}

int roundHalfEven(double v)
{
    // For example, 2.5 becomes 2 and 3.5 becomes 4.
    return int(std::nearbyint(v)); // the default rounding mode goes to the even neighbour
}

namespace {

int qrIndexOf(const Label &label)
{
    // Byte 5 of the QR block is the cell width index; a block too short to hold it reads as index
    // 1.
    return label.qrBlock.size() > 5 ? uint8_t(label.qrBlock[5]) : 1;
}

// The barcode's height index; a value outside 0..6 is reset to 0 first.
int barcodeIndex(PartRecord &r)
{
    if (r.font < 0 || r.font > 6)
        r.font = 0;
    return r.font;
}

} // namespace

int GetPartWidth(Label &label, int p, const LabelEnv &env)
{
    return tmk::labelPartWidth(label.header, p, {env.unitOnUnitPrice, qrIndexOf(label)});
}

int GetPartHeight(Label &label, int p, const LabelEnv &env)
{
    PartRecord &r = label.part(clampPart(p));
    const int d = direction(r);
    const int W = label.width(), H = label.height();
    // A turned barcode's height is its columns, since the bars lie across. Otherwise its height
    // comes from the height index table, for example index 0 gives 71 dots.
    if (p == PartBarcode)
        return (d == 1 || d == 2) ? r.columns : barcodeHeight(barcodeIndex(r));
    int c = fontCellHeight(r.font);
    const int fw = GetFontWidth(r.font);
    if (p == PartQr) {
        // Rows are half the QR side rounded up: for a side of 21 this gives (21 + 1) / 2 = 11
        // rows, and the height is 11 cell heights.
        r.rows = int16_t((qrSide(qrIndexOf(label)) + 1) / 2);
        return c * r.rows;
    }
    // Automatic-width parts are always stored as one row. The nutrition part is three cell heights
    // tall, and every other such part is one.
    if (r.columns == -1) {
        r.rows = 1;
        return p == PartNutrition ? c * 3 : c;
    }
    const bool turned = d == 2 || d == 3;
    if (p == PartName) {
        // Unturned, rows are the columns divided by the characters per line, plus one. With W 448,
        // fw 16 and 8 columns, that is 8 / 29 + 1 = 1 row. Turned, it is H / (2c).
        r.rows = int16_t(turned ? H / (2 * c) : r.columns / (W / fw + 1) + 1);
        return c * r.rows;
    }
    // Stored rows are kept at least 1 before they are used.
    r.rows = int16_t(std::max<int>(r.rows, 1));
    int rows = r.rows;
    // Turned text is measured along its characters. The cell becomes the font width (24 for font
    // 17). Text blocks fill H / fw rows; other parts take one row per column, and unit price takes
    // 3 more when the weight unit is printed.
    if (turned) {
        c = r.font == 17 ? 24 : fw;
        if (isTextBlockPart(p))
            rows = H / fw;
        else
            rows = r.columns + (p == PartUnitPrice && env.unitOnUnitPrice ? 3 : 0);
    }
    // The nutrition part adds two rows to the rows counted.
    return p == PartNutrition ? c * (rows + 2) : c * rows;
}

Label NewLabel(int widthMm, int heightMm, int labelNumber, const LabelEnv &env, const Label *previous)
{
    Label label;
    if (previous) {
        // Copying the previous header carries over x, y and the other header fields; the loop
        // below resets the rest of each part record.
        label.header = previous->header;
        // The barcode composition is the window's: only Open and an upload change it.
        label.composition = previous->composition;
    }
    LabelHeader &h = label.header;
    h.number = uint8_t(labelNumber);
    // Eight dots a millimetre, so 56 mm becomes 448 dots.
    h.width = int16_t(widthMm * kDotsPerMm);
    h.height = int16_t(heightMm * kDotsPerMm);
    h.printDirection = 0;
    for (int p = 0; p < kPartCount; ++p) {
        PartRecord &r = label.part(p);
        const PartDefaults d = partDefaults(p, env);
        r.enabled = 0;
        r.columns = int16_t(d.columns);
        r.rows = int16_t(d.rows);
        r.alignment = 100;
        r.direction = 1;
        r.font = 0;
    }
    label.part(PartBarcode).direction = 0;
    // The picture is never taken from `previous`, so the label starts with a white picture of the
    // new size.
    label.fitBitmap();
    label.bitmap.fill(Qt::white);
    return label;
}

void placePart(Label &label, int p, int x, int y, const LabelEnv &env)
{
    PartRecord &r = label.part(clampPart(p));
    const PartDefaults d = partDefaults(p, env);
    r.columns = int16_t(d.columns);
    r.rows = int16_t(d.rows);
    r.alignment = 0;
    r.direction = p == PartBarcode ? 0 : 1;
    // Name, unit price and weight start at font 2, price at 3, nutrition at 1, and every other
    // part at 0.
    r.font = (p == PartName || p == PartUnitPrice || p == PartWeight) ? 2
           : p == PartPrice                                           ? 3
           : p == PartNutrition                                       ? 1
                                                                      : 0;
    // Automatic-width parts ignore the click's x and start at the left edge.
    r.x = int16_t(d.columns == -1 ? 0 : x);
    r.y = int16_t(y);
    // present() tests only for a non-zero value.
    r.enabled = 255;
}

int firstPresentPart(const Label &label)
{
    // Searches in part-number order.
    for (int p = 0; p < kPartCount; ++p)
        if (label.present(p))
            return p;
    return -1;
}

int removePart(Label &label, int p, int current)
{
    label.part(clampPart(p)).enabled = 0;
    // Removing part 4 while 4 is current and parts 1 and 9 are present returns 1. With nothing
    // left present, the returned part is the absent `current`.
    if (label.present(current))
        return current;
    const int first = firstPresentPart(label);
    return first >= 0 ? first : current;
}

int maxNewWidthMm(const QString &scaleType, const QString &languageCode)
{
    if (scaleType == QLatin1String("KT"))
        return 109;
    if (scaleType == QLatin1String("KM") && languageCode == QLatin1String("SOUTH AFRICA"))
        return 109;
    return 56;
}

int maxHeightMm(int labelNumber, const QString &scaleType)
{
    // Label numbers 6 and 7 are kinds D0 and D1.
    return (labelNumber == 6 || labelNumber == 7) && scaleType == QLatin1String("KT") ? 40 : 140;
}

int PrintDirectionIndex(uint8_t value)
{
    // Values 16..20 give entries 1..5; any other value gives 0. printDirectionValue is the
    // inverse, so entry 3 maps to 18, and entries outside 1..5 map to 0.
    return value >= 16 && value <= 20 ? value - 15 : 0;
}

uint8_t printDirectionValue(int entry)
{
    return entry <= 0 || entry > 5 ? 0 : uint8_t(entry + 15);
}

} // namespace tagsmith
