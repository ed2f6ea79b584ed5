/*
 * Reads and writes the QR settings block as a byte array, and turns its items into a preview text
 * and a preview picture. LoadQrItems takes the settings bytes and looks up each dialog row with
 * FindQrItem, which walks the content area record by record. BuildQrBlock writes the rows back in
 * order, each text cut by cutQrText to the code-page byte limit, then writes the settings.
 * qrPreviewText joins the items using the samples of kTypes, and qrPreviewImage encodes that text
 * with libqrencode and paints the modules with QPainter.
 */
#include "qr_block.h"

#include "core/base/ansi_codec.h"

namespace tagsmith {

namespace {

// Two of these bytes in a row open every item record.
constexpr uint8_t kMark = 0xFE;

uint8_t at(const QByteArray &b, int i)
{
    // A read outside the array gives 0, so a short block reads as zeros and ends the walks and
    // settings reads.
    return i >= 0 && i < b.size() ? uint8_t(b[i]) : 0;
}

struct TypeRow {
    const char *key;
    const char *sample;
};

// Indexed by item type; qrTypeKey and qrTypeSample read it, and the array length must equal
// kQrTypeCount.
const TypeRow kTypes[kQrTypeCount] = {
    {"s__end", ""},
    {"s__text", ""},
    {"s__unit_price", " 1234"},
    {"s__total_price", " 8899"},
    {"s__weight", " 0.245kg"},
    {"s__lfcode", " 100234"},
    {"s__code", " 1234567890"},
    {"s__department", " 20"},
    {"s__original_price", " 9988"},
    {"s__time_of_seconds", " 1414488825"},
    {"s__round_string", " 2A34B6C8"},
    {"s__md5_value", " 0123456789ABCDEF0123456789ABCDEF"},
    {"s__remain_12", "no use"}, {"s__remain_13", "no use"}, {"s__remain_14", "no use"},
    {"s__remain_15", "no use"}, {"s__remain_16", "no use"}, {"s__remain_17", "no use"},
    {"s__remain_18", "no use"}, {"s__remain_19", "no use"},
};

} // namespace

bool hasQrMarker(const QByteArray &block)
{
    return at(block, 0) == 0xA1 && at(block, 1) == 0xB2;
}

bool FindQrItem(const QByteArray &block, int n, QrItem *item)
{
    // The walk is bounded by the content area, or by the block's end when the block is shorter.
    const int end = std::min<int>(kQrContentAt + kQrContentSize, int(block.size()));
    int pos = kQrContentAt;
    while (pos + 1 < end) {
        // Bytes that do not start a mark pair are passed over one at a time, so a stray byte does
        // not end the walk.
        if (at(block, pos) != kMark || at(block, pos + 1) != kMark) {
            ++pos;
            continue;
        }
        // A mark pair with no room left for its number and type ends the walk.
        if (pos + 3 >= end)
            break;
        const int number = at(block, pos + 2), type = at(block, pos + 3);
        int stop = pos + 4;
        // The text runs to the next FE byte or NUL. Valid UTF-8 never contains the byte FE, so a
        // well-formed text cannot end early.
        while (stop < end && at(block, stop) != kMark && at(block, stop) != 0)
            ++stop;
        // The first record with the number wins. The end record itself can be found, because this
        // test comes before the type 0 check.
        if (number == n) {
            if (item) {
                item->type = type;
                item->text = cutQrText(QString::fromUtf8(block.constData() + pos + 4, stop - (pos + 4)));
            }
            return true;
        }
        // A type 0 record ends the list, so items numbered after it are not found.
        if (type == 0)
            return false;
        // The walk resumes at the terminator, which the next round passes over as a non-mark byte.
        pos = stop;
    }
    return false;
}

QString cutQrText(const QString &text)
{
    int bytes = 0, i = 0;
    while (i < text.size()) {
        // A surrogate pair is measured as one character, so a character outside the BMP is never
        // split.
        const int n = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        // Each character is measured in the code page on its own. With 248 bytes already used, a
        // double-byte character would make 250 > 249, so the text is cut before it.
        const int b = int(tmk::toAnsi(text.mid(i, n)).size());
        if (bytes + b > kQrTextLimit)
            break;
        bytes += b;
        i += n;
    }
    return text.left(i);
}

QrSettings qrSettingsOf(const QByteArray &block)
{
    QrSettings s;
    s.level = at(block, 4);
    s.cellWidth = at(block, 5);
    s.mode = at(block, 6);
    s.rotation = at(block, 7);
    s.model = at(block, 8);
    s.mask = at(block, 16);
    return s;
}

bool LoadQrItems(const QByteArray &block, QrSettings &settings, QrItems &items)
{
    if (!hasQrMarker(block))
        return false;
    settings = qrSettingsOf(block);
    for (int k = 0; k < kQrRows; ++k) {
        QrItem found;
        // A row that is not found is reset to an empty item, so nothing from an earlier load stays
        // in it.
        items[size_t(k)] = FindQrItem(block, k, &found) ? found : QrItem{};
    }
    return true;
}

int BuildQrBlock(QByteArray &block, const QrSettings &settings, const QrItems &items)
{
    // Resizing keeps the bytes already in the block and zeroes only the new ones, so header bytes
    // other than the marker and the six settings are left unchanged.
    block.resize(kQrContentAt + kQrContentSize, '\0');
    block[0] = char(0xA1);
    block[1] = char(0xB2);
    QByteArray area;
    int left = 0;
    for (int k = 0; k < kQrWrittenRows; ++k) {
        const QrItem &item = items[size_t(k)];
        QByteArray rec;
        // Record layout: mark, mark, row number, type. The text and its NUL are added only when
        // the text is not empty, so an empty item takes 4 bytes.
        rec.append(char(kMark)).append(char(kMark)).append(char(k)).append(char(item.type));
        const QString text = cutQrText(item.text);
        if (!text.isEmpty())
            rec.append(text.toUtf8()).append('\0');
        // With 760 bytes already in the area and a 10-byte record, 770 > 768, so this row and
        // every later row are left out, and left = 13 - k.
        if (area.size() + rec.size() > kQrContentSize) {
            left = kQrWrittenRows - k;
            break;
        }
        area += rec;
    }
    // The bytes after the last record keep what they held, except when rows were dropped for
    // want of room: then they are cleared, so that no record of an earlier block stands in
    // for a dropped row.
    if (left > 0)
        area.append(kQrContentSize - area.size(), '\0');
    block.replace(kQrContentAt, area.size(), area);
    // The settings are written after the area; each one is cut to its low byte by the char cast.
    block[4] = char(settings.level);
    block[5] = char(settings.cellWidth);
    block[6] = char(settings.mode);
    block[7] = char(settings.rotation);
    block[8] = char(settings.model);
    block[16] = char(settings.mask);
    return left;
}

const char *qrTypeKey(int type)
{
    // An unknown type reads as the end item's key.
    return type >= 0 && type < kQrTypeCount ? kTypes[type].key : "s__end";
}

QString qrTypeSample(int type)
{
    return type >= 0 && type < kQrTypeCount ? QString::fromLatin1(kTypes[type].sample) : QString();
}

QString qrPreviewText(const QrItems &items)
{
    QString out;
    for (const QrItem &item : items) {
        // Type 0 rows are skipped here, but later rows are still joined.
        if (item.type == 0)
            continue;
        if (item.type == 1)
            out += item.text;
        else
            out += qrTypeSample(item.type) + item.text;
    }
    return out;
}

} // namespace tagsmith

#include <QPainter>
#include <qrencode.h>

namespace tagsmith {

QImage qrPreviewImage(const QString &text, int level, int scale)
{
    if (text.isEmpty())
        return QImage();
    // The level index is clamped, so any value picks one of L, M, Q or H.
    static const QRecLevel levels[4] = {QR_ECLEVEL_L, QR_ECLEVEL_M, QR_ECLEVEL_Q, QR_ECLEVEL_H};
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets libqrencode choose the smallest version that fits the data.
    QRcode *code = QRcode_encodeData(int(utf8.size()), reinterpret_cast<const unsigned char *>(utf8.constData()), 0,
                                     levels[std::clamp(level, 0, 3)]);
    if (!code)
        return QImage();
    // A symbol 21 modules wide gives 21 + 8 = 29 modules a side, so 116 pixels at scale 4.
    const int quiet = 4, side = code->width + 2 * quiet;
    scale = std::max(scale, 1);
    QImage img(side * scale, side * scale, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                p.fillRect((x + quiet) * scale, (y + quiet) * scale, scale, scale, Qt::black);
    p.end();
    // The painter is ended before the code is freed, and the image stays valid after both.
    QRcode_free(code);
    return img;
}

} // namespace tagsmith
