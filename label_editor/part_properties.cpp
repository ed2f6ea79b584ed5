/*
 * Pure rules behind the part property panel, taking a part number and returning what the panel
 * enables, a checked value, or a change to a PartRecord. The parsers return nothing, or a
 * ColumnsCheck other than Ok, instead of writing a bad value. The direction byte of a record holds
 * two fields: the direction in the low four bits and the style in the high four bits.
 * applyDirectionIndex and applyStyle each keep the other's bits, and directionIndex maps the
 * stored direction back to the box.
 */
#include "part_properties.h"

#include <algorithm>
#include <cmath>

namespace tagsmith {

bool isTextBlock(int p)
{
    return p == PartName || p == PartUnitPrice || p == PartPrice || p == PartMessage1 || p == PartMessage2
        || p == PartHeader || p == PartBottom || p == PartNutrition || p == PartQr;
}

bool hasRowsBox(int p)
{
    return p == PartMessage1 || p == PartMessage2 || p == PartNutrition || p == PartQr;
}

bool xBoxDisabled(int p)
{
    return p == PartUnitPrice || p == PartPrice || p == PartHeader || p == PartBottom;
}

std::optional<int> millimetresToDots(const QString &text, QChar decimalSeparator)
{
    QString t = text.trimmed();
    if (decimalSeparator != u'.')
        t.replace(decimalSeparator, u'.');
    bool ok = false;
    const double mm = t.toDouble(&ok);
    // A failed parse, an infinite or NaN value, or more than 100000 mm in either direction gives
    // no position, so the caller keeps the old one.
    if (!ok || !std::isfinite(mm) || std::fabs(mm) > 100000)
        return std::nullopt;
    return roundHalfEven(mm * kDotsPerMm);
}

bool overlapsLabel(Label &label, int part, int x, int y, const LabelEnv &env)
{
    // The part's size in dots as it would be at the new (x, y).
    const int w = GetPartWidth(label, part, env), h = GetPartHeight(label, part, env);
    // Windows IntersectRect: both rectangles non-empty and overlapping.
    const int l = std::max(x, 5), t = std::max(y, 5);
    // The part is clipped to the inner area from 5 to width-5 and from 5 to height-5. On a label
    // 400 wide, a part 20 wide at x=390 gives l=390 and r=min(410, 395)=395, so it overlaps. At
    // x=395 both are 395, so it does not.
    const int r = std::min(x + w, label.width() - 5), b = std::min(y + h, label.height() - 5);
    return l < r && t < b;
}

ColumnsCheck checkColumns(int part, int font, const QString &text, int *columns)
{
    bool ok = false;
    const qlonglong n = text.trimmed().toLongLong(&ok);
    // The price range check comes first, so for unit price and price a non-number gives
    // PriceRange, not NotInteger.
    if (part == PartUnitPrice || part == PartPrice) {
        if (!ok || n < 1 || n > 10)
            return ColumnsCheck::PriceRange;
    }
    if (!ok)
        return ColumnsCheck::NotInteger;
    if (n <= 0)
        return ColumnsCheck::NotPositive;
    // The font width is taken as at least 1 before dividing. With a cell 12 dots wide the cap is
    // 2730, so a typed 5000 becomes 2730. *columns is written only on Ok.
    const qlonglong cap = 32767 / std::max(GetFontWidth(font), 1);
    *columns = int(std::min(n, cap));
    return ColumnsCheck::Ok;
}

int nameRows(int columns, int font, int labelWidth)
{
    // With a label 400 dots wide and a font 12 wide, one row holds 400/12+1 = 34 columns, so 70
    // columns give 70/34+1 = 3 rows.
    return columns / (labelWidth / GetFontWidth(font) + 1) + 1;
}

bool fontAllowed(int p, int font)
{
    // Fonts 3 and 17 are limited to the parts listed; every other font is allowed on every part.
    if (font == 3)
        return p == PartPrice || p == PartLfCode || p == PartRebate;
    if (font == 17)
        return p == PartUnitPrice || p == PartWeight || p == PartPrice || p == PartTare || p == PartShelfLife
            || p == PartIce;
    return true;
}

int fontKeyStep(int part, int index, int step)
{
    // At either end of the list the index stays where it is.
    int next = std::clamp(index + step, 0, kFontCount - 1);
    // The step is taken a second time to pass over entry 3. For the name, 2 with +1 becomes 4, and
    // 4 with -1 becomes 2. At the list's end the clamp can land on 3 again.
    if (next == 3 && part != PartPrice && part != PartRebate)
        next = std::clamp(next + step, 0, kFontCount - 1);
    return next;
}

void applyAlignment(Label &label, int part, int index)
{
    PartRecord &r = label.part(part);
    // An index of -1 (nothing chosen) is stored as alignment 0.
    r.alignment = uint16_t(std::max(index, 0));
    // Only the name moves. An index other than 0, 1 or 2 keeps its x.
    if (part == PartName) {
        if (index == 1)
            r.x = 0;
        else if (index == 0)
            r.x = int16_t(label.width() / 3);
        else if (index == 2)
            r.x = int16_t(label.width() * 2 / 3);
    } else if (part == PartBarcode) {
        // The barcode's columns field holds its width in dots. Any other symbology index leaves
        // the width as it was.
        if (index == 0)
            r.columns = 233;
        else if (index == 1)
            r.columns = 328;
    }
}

void applyDirectionIndex(PartRecord &r, int part, int index)
{
    // The low four bits are replaced and the high four bits kept. For a name, index 2 stores 3, so
    // 0x12 becomes 0x13.
    const int d = part == PartBarcode ? index : index + 1;
    r.direction = uint8_t((r.direction & 0xF0) | (d & 0x0F));
}

int directionIndex(const PartRecord &r, int part)
{
    // The inverse of applyDirectionIndex. For parts other than the barcode, a stored 2 or 3 shows
    // 1 or 2, a stored 0 or 1 shows 0, and anything above 3 shows 2. The barcode's value is
    // clamped to 0..2.
    const int d = direction(r);
    if (part == PartBarcode)
        return std::clamp(d, 0, 2);
    return d > 1 ? std::min(d - 1, 2) : 0;
}

void applyStyle(PartRecord &r, int style)
{
    // Style 1 on a direction byte of 0x03 gives 0x13.
    r.direction = uint8_t((r.direction & 0x0F) | ((style & 0x0F) << 4));
}

} // namespace tagsmith
