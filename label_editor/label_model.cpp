#include "label_model.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace tagsmith {

namespace {

const char *const kKindNames[kLabelKindCount] = {"D0", "D1", "A0", "A1", "B0", "B1", "C0", "C1", "E0", "E1"};

const FontInfo kFonts[kFontCount] = {
    {"CN16x16 EN8x16 Font", 8, 16, 0, 1, 1, 8, 16},
    {"CN12x24 EN8x24 Font", 8, 24, 1, 1, 1, 8, 24},
    {"16x32 Font", 16, 32, 2, 1, 1, 16, 32},
    {"24x72 Number Font", 24, 72, 3, 1, 1, 24, 85},
    {"CN32x16 EN16x16 Font", 16, 16, 0, 2, 1, 8, 16},
    {"CN48x24 EN16x24 Font", 16, 24, 1, 2, 1, 8, 24},
    {"32x32 Font", 32, 32, 2, 2, 1, 16, 32},
    {"CN48x24 EN32x24 Font", 32, 24, 1, 4, 1, 8, 24},
    {"CN32x64 EN16x64 Font", 16, 64, 2, 1, 2, 16, 32},
    {"CN16x48 EN16x48 Font", 16, 48, 1, 2, 2, 8, 24},
    {"32x64 Font", 32, 64, 2, 2, 2, 16, 32},
    {"CN48x96 EN16x96 Font", 16, 96, 2, 1, 3, 16, 32},
    {"CN48x72 EN16x72 Font", 16, 72, 1, 2, 3, 8, 24},
    {"32x96 Font", 32, 96, 2, 2, 3, 16, 32},
    {"CN24x24 EN14x24 Font", 24, 24, 14, 1, 1, 24, 24},
    {"CN48x48 EN48x48 Font", 48, 48, 14, 2, 2, 24, 24},
    {"24x12 Font", 24, 12, 14, 1, 0.5, 24, 24},
    {"64x192 Font", 48, 128, 1, 1.5, 2, 8, 16},
};

struct CatalogueRow {
    const char *name;
    int columns;
    int rows;
    const char *sample;
};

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

bool isTextBlockPart(int p)
{
    return p == PartMessage1 || p == PartMessage2 || p == PartHeader || p == PartBottom;
}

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

const FontInfo *fontInfo(int font)
{
    return font >= 0 && font < kFontCount ? &kFonts[font] : nullptr;
}

PartDefaults partDefaults(int part, const LabelEnv &env)
{
    const CatalogueRow &row = kCatalogue[clampPart(part)];
    PartDefaults d{row.columns, row.rows, QString::fromLatin1(row.sample)};
    const int dp = env.decimalPosition;
    if (dp > 0 && (part == PartUnitPrice || part == PartPrice || part == PartRebate))
        d.columns = kCatalogue[PartPrice].columns + 1;
    if (part == PartRebate && dp > 0) {
        const QString digits = QStringLiteral("123456789");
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
    QByteArray b(kQrBlockSize, '\0');
    b[0] = char(0xA1);
    b[1] = char(0xB2);
    b[4] = 1; // level M 15%
    b[5] = 1; // cell width 2
    const QByteArray content("\xFE\xFE\x00\x01" "ABC" "\xFE\xFE\x01\x00", 11);
    b.replace(256, content.size(), content);
    return b;
}

void Label::fitBitmap()
{
    const int w = std::max<int>(header.width, 0), h = std::max<int>(header.height, 0);
    if (bitmap.width() == w && bitmap.height() == h && bitmap.format() == QImage::Format_RGB32)
        return;
    QImage fresh(w, h, QImage::Format_RGB32);
    fresh.fill(Qt::white);
    if (!bitmap.isNull() && w > 0 && h > 0) {
        QPainter p(&fresh);
        p.drawImage(0, 0, bitmap);
    }
    bitmap = fresh;
}

int GetFontWidth(int font)
{
    const FontInfo *f = fontInfo(font);
    return f ? f->cellWidth : 8;
}

int fontCellHeight(int font)
{
    const FontInfo *f = fontInfo(font);
    return f ? f->cellHeight : 1;
}

double fontXFactor(int font)
{
    const FontInfo *f = fontInfo(font);
    return f ? f->xFactor : 1;
}

double fontYFactor(int font)
{
    const FontInfo *f = fontInfo(font);
    return f ? f->yFactor : 1;
}

int barcodeHeight(int h)
{
    if (h < 0 || h > 6)
        h = 0;
    return h < 3 ? (4 - h) * kBarcodeBaseHeight / 4 : (h - 2) * kBarcodeBaseHeight / 4 + kBarcodeBaseHeight;
}

int qrSide(int q)
{
    static const int sides[10] = {6, 12, 17, 23, 29, 34, 40, 45, 51, 55};
    return q >= 0 && q < 10 ? sides[q] : 12;
}

bool isTurned(int part, const PartRecord &r)
{
    const int d = direction(r);
    return part == PartBarcode ? (d == 1 || d == 2) : (d == 2 || d == 3);
}

int roundHalfEven(double v)
{
    return int(std::nearbyint(v)); // the default rounding mode goes to the even neighbour
}

namespace {

int qrIndexOf(const Label &label)
{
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
    PartRecord &r = label.part(clampPart(p));
    const int d = direction(r);
    const int W = label.width(), H = label.height();
    if (p == PartName && d <= 1)
        return W / 3;
    if (p == PartBarcode)
        return (d == 1 || d == 2) ? barcodeHeight(barcodeIndex(r)) : r.columns;
    const int fw = GetFontWidth(r.font);
    if (r.columns == -1)
        r.columns = int16_t(W / fw);
    int n = r.columns;
    if (p == PartUnitPrice && env.unitOnUnitPrice)
        n += 3;
    if (p == PartQr) {
        r.columns = int16_t(qrSide(qrIndexOf(label)));
        n = r.columns;
    }
    n = std::max(n, 1);
    if (!(d == 2 || d == 3))
        return GetFontWidth(r.font) * n;
    int rows = 0;
    if (p == PartName) {
        r.rows = int16_t(r.columns / (H / fw + 1) + 1);
        rows = r.rows;
    } else if (isTextBlockPart(p)) {
        rows = r.rows;
    } else {
        rows = int(fontXFactor(r.font));
    }
    return fontCellHeight(r.font) * rows;
}

int GetPartHeight(Label &label, int p, const LabelEnv &env)
{
    PartRecord &r = label.part(clampPart(p));
    const int d = direction(r);
    const int W = label.width(), H = label.height();
    if (p == PartBarcode)
        return (d == 1 || d == 2) ? r.columns : barcodeHeight(barcodeIndex(r));
    int c = fontCellHeight(r.font);
    const int fw = GetFontWidth(r.font);
    if (p == PartQr) {
        r.rows = int16_t((qrSide(qrIndexOf(label)) + 1) / 2);
        return c * r.rows;
    }
    if (r.columns == -1) {
        r.rows = 1;
        return p == PartNutrition ? c * 3 : c;
    }
    const bool turned = d == 2 || d == 3;
    if (p == PartName) {
        r.rows = int16_t(turned ? H / (2 * c) : r.columns / (W / fw + 1) + 1);
        return c * r.rows;
    }
    r.rows = int16_t(std::max<int>(r.rows, 1));
    int rows = r.rows;
    if (turned) {
        c = r.font == 17 ? 24 : fw;
        if (isTextBlockPart(p))
            rows = H / fw;
        else
            rows = r.columns + (p == PartUnitPrice && env.unitOnUnitPrice ? 3 : 0);
    }
    return p == PartNutrition ? c * (rows + 2) : c * rows;
}

Label NewLabel(int widthMm, int heightMm, int labelNumber, const LabelEnv &env, const Label *previous)
{
    Label label;
    if (previous) {
        label.header = previous->header;
        // The barcode composition is the window's: only Open and an upload change it.
        label.composition = previous->composition;
    }
    LabelHeader &h = label.header;
    h.number = uint8_t(labelNumber);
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
    r.font = (p == PartName || p == PartUnitPrice || p == PartWeight) ? 2
           : p == PartPrice                                           ? 3
           : p == PartNutrition                                       ? 1
                                                                      : 0;
    r.x = int16_t(d.columns == -1 ? 0 : x);
    r.y = int16_t(y);
    r.enabled = 255;
}

int firstPresentPart(const Label &label)
{
    for (int p = 0; p < kPartCount; ++p)
        if (label.present(p))
            return p;
    return -1;
}

int removePart(Label &label, int p, int current)
{
    label.part(clampPart(p)).enabled = 0;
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
    return (labelNumber == 6 || labelNumber == 7) && scaleType == QLatin1String("KT") ? 40 : 140;
}

int PrintDirectionIndex(uint8_t value)
{
    return value >= 16 && value <= 20 ? value - 15 : 0;
}

uint8_t printDirectionValue(int entry)
{
    return entry <= 0 || entry > 5 ? 0 : uint8_t(entry + 15);
}

} // namespace tagsmith
