#pragma once
// The background picture as packed one-bit rows (what label files and downloads carry) and
// back. Row layouts: 0 rows of 72 bytes (576 dots), 1 rows of 56 bytes (448 dots), 2 rows of
// width / 8 bytes. Only the first min(width / 8, row bytes) bytes of a row carry dots (bit 7
// the leftmost, 1 black); the rest of a row is 0.
#include "label_model.h"

namespace tagsmith {

enum RowLayout { Rows72 = 0, Rows56 = 1, RowsOfWidth = 2 };

int rowBytesOf(int layout, int width);

// Packs the label's bitmap (any pixel not white is black) into height rows of the layout,
// copying the rows of the label's one-bit picture (label.monoBitmap, made again only when the
// bitmap has changed); rows of 72 or 56 bytes are re-packed from the label's own rows by the
// re-packing TMK5824 uses (core/extract_label.h). Refreshes header byte 503 when the name width is kept (env.moveName).
// *cropped is set when the label is wider than the layout's row, so its right-hand dots are lost.
QByteArray BuildLabelBitmap(Label &label, int layout, const LabelEnv &env, bool *cropped = nullptr);

// Paints the set bits of `rows` (rows of `rowBytes` bytes, `rowCount` of them) black into
// the bitmap; clear bits leave their pixel alone. Reads only what `rows` holds.
void DrawBitmapBuffer(QImage &bitmap, const QByteArray &rows, int rowBytes, int rowCount);

// Header byte 503 for a name part at x with a part width in dots on a label W dots wide.
uint8_t nameWidthByte(int x, int partWidth, int labelWidth);

} // namespace tagsmith
