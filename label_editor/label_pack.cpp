/*
 * Turns the label's background picture into the row bytes a scale takes, and draws received rows
 * back onto a picture. BuildLabelBitmap sizes the picture and converts it to one bit a dot only
 * when the picture has changed, using the copy cached on the Label by cacheKey. It then copies
 * whole bytes per row, optionally stores the name width byte, and for the 72- and 56-byte layouts
 * re-packs the rows through core's TExtractLabel. DrawBitmapBuffer goes the other way and only
 * ever sets black dots.
 */
#include "label_pack.h"

#include "core/extract_label.h"
#include "core/label_codec.h"

#include <algorithm>
#include <cstring>

namespace tagsmith {

int rowBytesOf(int layout, int width)
{
    // Scale layouts have fixed row lengths. Any other layout uses the whole bytes of the width, so
    // 450 dots give 56 bytes.
    switch (layout) {
    case Rows72: return 72;
    case Rows56: return 56;
    default: return std::max(width, 0) / 8;
    }
}

uint8_t nameWidthByte(int x, int partWidth, int labelWidth)
{
    const int xb = x / 8, wb = partWidth / 8, Wb = labelWidth / 8;
    // In bytes: x 400, part 100 and label 448 give 50, 12 and 56. Since 56 < 62, the result is 56
    // - 50 = 6.
    const int v = Wb < wb + xb ? Wb - xb : wb;
    return uint8_t(std::clamp(v, 0, 255)); // a name past the edge gives 0, never a wrapped byte
}

namespace {

// The picture at one bit a dot: any pixel that is not white (alpha aside) is a black dot.
// Bits past the width are 0.
QImage monoOf(const QImage &picture)
{
    const int W = picture.width(), H = picture.height();
    QImage mono(W, H, QImage::Format_Mono);
    // An empty picture gives a null image, which BuildLabelBitmap then leaves as all-zero rows.
    if (mono.isNull())
        return mono;
    // Index 0 is white and index 1 is black, so a set bit is a black dot.
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    const qsizetype pitch = mono.bytesPerLine();
    uchar *out = mono.bits();
    for (int y = 0; y < H; ++y, out += pitch) {
        // The scan line is read as 32-bit pixels; BuildLabelBitmap calls fitBitmap first, which
        // guarantees Format_RGB32.
        const auto *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        std::memset(out, 0, size_t(pitch));
        uchar *dot = out;
        int x = 0;
        // Whole bytes first, eight dots at a time, with the leftmost dot shifted into bit 7.
        for (; x + 8 <= W; x += 8) {
            unsigned b = 0;
            for (int k = 0; k < 8; ++k)
                b = b << 1 | unsigned((line[x + k] & 0xFFFFFF) != 0xFFFFFF);
            *dot++ = uchar(b);
        }
        // The last dots are ORed into the partial byte from bit 7 down.
        for (int k = 0; x < W; ++x, ++k)
            if ((line[x] & 0xFFFFFF) != 0xFFFFFF)
                *dot |= uchar(0x80 >> k);
    }
    return mono;
}

} // namespace

QByteArray BuildLabelBitmap(Label &label, int layout, const LabelEnv &env, bool *cropped)
{
    label.fitBitmap();
    const int W = label.width(), H = std::max<int>(label.height(), 0);
    // Dots past the last whole byte are not sent: a width of 450 gives 56 bytes, and the last 2
    // dots are dropped.
    const int R = std::max(W, 0) / 8;
    if (cropped)
        *cropped = (layout == Rows72 || layout == Rows56) && tmk::labelPictureCropped(W, layout);
    QByteArray rows(qsizetype(R) * H, '\0');
    const QImage &img = label.bitmap;
    // A size check guards against a cached copy whose key matches but whose size does not.
    if (label.monoBitmapKey != img.cacheKey() || label.monoBitmap.size() != img.size()) {
        label.monoBitmap = monoOf(img);
        label.monoBitmapKey = img.cacheKey();
    }
    const QImage &mono = label.monoBitmap;
    if (R > 0 && !mono.isNull()) {
        for (int y = 0; y < H; ++y)
            std::memcpy(rows.data() + qsizetype(y) * R, mono.constScanLine(y), size_t(R));
    }
    // Measuring the name can store its columns, and the byte records how far the name fits inside
    // the label.
    if (env.moveName) {
        const int wPart = GetPartWidth(label, PartName, env);
        label.header.nameWidth = nameWidthByte(label.part(PartName).x, wPart, W);
    }
    // Layouts other than the two scale layouts get the plain R x H rows.
    if (layout != Rows72 && layout != Rows56)
        return rows;
    // The scale's rows come from the one re-packing both programs use.
    tmk::TExtractLabel extract;
    extract.Width = R * 8;
    extract.Height = H;
    extract.Convert(rows, uint32_t(layout));
    return extract.Stream;
}

// Rows past the picture height or rowCount are skipped, and reading stops at the first row the
// buffer cannot fully hold. Zero bits leave pixels as they are, so white is never written; set
// bits become opaque black.
void DrawBitmapBuffer(QImage &bitmap, const QByteArray &rows, int rowBytes, int rowCount)
{
    if (bitmap.format() != QImage::Format_RGB32)
        bitmap = bitmap.convertToFormat(QImage::Format_RGB32);
    const int W = bitmap.width(), H = std::min(bitmap.height(), rowCount);
    const int used = std::min(W / 8, rowBytes);
    const auto *src = reinterpret_cast<const uchar *>(rows.constData());
    for (int y = 0; y < H; ++y) {
        const qsizetype at = qsizetype(y) * rowBytes;
        if (at + used > rows.size())
            break;
        auto *line = reinterpret_cast<QRgb *>(bitmap.scanLine(y));
        for (int i = 0; i < used; ++i) {
            const uchar b = src[at + i];
            if (!b)
                continue;
            for (int k = 0; k < 8; ++k)
                if (b & (0x80 >> k))
                    line[8 * i + k] = 0xFF000000;
        }
    }
}

} // namespace tagsmith
