#pragma once
// Re-packs a label's background picture for a scale. The label file holds the picture as
// Height rows of Width / 8 bytes (bit 7 the leftmost dot, 1 black); a scale takes rows of 72
// bytes (layout 0), 56 bytes (layout 1) or exactly Width / 8 bytes (layout 2). Bits are moved
// directly, row by row: bytes beyond the picture's width are 0, dots beyond the row are dropped.
// The label image builder sets Width and Height, then calls Convert once per label.
#include <QByteArray>
#include <cstdint>

namespace tmk {

class TExtractLabel {
public:
    // Largest picture Convert takes, in dots: wider than any label and any scale row.
    static constexpr int MaxWidth = 8192;
    static constexpr int MaxHeight = 8192;

    int Width = 0;       // picture width in dots
    int Height = 0;      // picture rows
    uint16_t Layout = 0; // last layout converted to
    uint16_t Flag = 0;   // the high half of the mode; kept, not used by the conversion
    QByteArray Stream;   // the re-packed picture: Height rows of the layout's row length

    // The row length of a layout for a picture `width` dots wide; 0 for an unknown layout.
    static int RowLength(int layout, int width);

    // Re-packs `picture` with the low 16 bits of `mode` as the layout and the high 16 bits as
    // the flag. False, with Stream empty, for a layout other than 0..2, a width or height below
    // 0 or above the maxima, or a picture shorter than Height x (Width / 8) bytes. Height 0
    // gives an empty stream and true.
    bool Convert(const QByteArray &picture, uint32_t mode);
};

} // namespace tmk
