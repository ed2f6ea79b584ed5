#pragma once
// The rules of the part property panel without its widgets: which controls a part enables,
// reading a position typed in millimetres, the overlap check of a moved part, the columns
// and font rules, and what choosing an alignment, direction or style does to a part. The
// panel (ui/part_panel.h) shows and applies them.
#include "label_model.h"

#include <QString>
#include <optional>

namespace tagsmith {

// Text-block parts, whose columns and rows the panel edits.
bool isTextBlock(int part);
// Of those, the parts with a rows box (7, 8, 20, 29) and those whose x box stays disabled
// (2, 4, 10, 11).
bool hasRowsBox(int part);
bool xBoxDisabled(int part);

// A position typed in millimetres (the decimal separator given, '.' also accepted) in dots,
// rounded to the nearest dot with halves to the even dot. Empty when the text is no number.
std::optional<int> millimetresToDots(const QString &text, QChar decimalSeparator);

// Whether the part at (x, y) still overlaps the label less 5 dots on every side.
bool overlapsLabel(Label &label, int part, int x, int y, const LabelEnv &env);

// The columns box. Unit price and price take 1..10; other parts a positive number, capped so
// the part's width in dots stays within the 16-bit field (columns x cell width <= 32767).
enum class ColumnsCheck { Ok, PriceRange, NotInteger, NotPositive };
ColumnsCheck checkColumns(int part, int font, const QString &text, int *columns);

// The name part's rows from its columns and font on a label W dots wide.
int nameRows(int columns, int font, int labelWidth);

// Font 3 only for price, LF code and rebate; font 17 only for unit price, weight, price,
// tare, shelf life and ice content.
bool fontAllowed(int part, int font);
// The font list's keyboard step: from `index` by +1 (Down, Right) or -1 (Up, Left); entry 3
// is passed over unless the part is price or rebate.
int fontKeyStep(int part, int index, int step);

// Alignment (for the barcode its symbology) chosen in the format box: the name moves to the
// left edge (1), a third (0) or two thirds (2) of the label; EAN-13 sets the barcode's width
// to 233 dots, Int25 to 328.
void applyAlignment(Label &label, int part, int index);

// The direction box: the barcode stores the index, other parts index + 1; the style bits stay.
void applyDirectionIndex(PartRecord &r, int part, int index);
// The index the direction box shows for a part.
int directionIndex(const PartRecord &r, int part);
// The style box: 0 normal, 1 bold, in the high 4 bits.
void applyStyle(PartRecord &r, int style);

} // namespace tagsmith
