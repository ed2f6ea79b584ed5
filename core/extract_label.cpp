/*
 * Re-packs a 1-bit picture into a scale's row layout. RowLength gives the target row length, and
 * Convert checks the sizes, then copies each row into a zero-filled buffer, cutting or padding it
 * to that length.
 */
#include "extract_label.h"

#include <algorithm>
#include <cstring>

namespace tmk {

int TExtractLabel::RowLength(int layout, int width)
{
    switch (layout) {
    case 0: return 72;
    case 1: return 56;
    case 2: return std::max(width, 0) / 8;
    default: return 0;
    }
}

bool TExtractLabel::Convert(const QByteArray &picture, uint32_t mode)
{
    Stream.clear();
    Layout = uint16_t(mode & 0xFFFF);
    Flag = uint16_t(mode >> 16);
    if (Layout > 2 || Width < 0 || Height < 0 || Width > MaxWidth || Height > MaxHeight)
        return false;
    const int inRow = Width / 8;
    if (picture.size() < qint64(inRow) * Height)
        return false;
    // Whole bytes of the picture carry whole bytes of the row: bit 7 stays the leftmost dot.
    const int outRow = RowLength(Layout, Width);
    // Width 640 gives 80 source bytes; layout 0 keeps 72 of them. Width 400 gives 50 bytes, and
    // the other 22 stay zero.
    const int copy = std::min(inRow, outRow);
    Stream = QByteArray(qsizetype(outRow) * Height, '\0');
    char *out = Stream.data();
    const char *in = picture.constData();
    for (int r = 0; r < Height; ++r)
        std::memcpy(out + qsizetype(r) * outRow, in + qsizetype(r) * inRow, size_t(copy));
    return true;
}

} // namespace tmk
