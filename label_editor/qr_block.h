#pragma once
// The 1024-byte QR settings block of a label: marker A1h B2h, the six settings (error
// correction level @4, cell width index @5, mode @6, rotation @7, model @8, mask @16) and a
// content area of 768 bytes @256 holding item records FE FE number type [UTF-8 text, 0].
// The scale builds the QR code from it; the editor keeps it, shows it in the QR dialog and
// sends it after the picture. Pure; the dialog lives in ui/qr_settings_dialog.h.
#include <QByteArray>
#include <QString>
#include <algorithm>
#include <array>

namespace tagsmith {

constexpr int kQrContentAt = 256;
constexpr int kQrContentSize = 768;
constexpr int kQrRows = 14;         // rows of the dialog; only rows 0..12 are written
constexpr int kQrWrittenRows = 13;
constexpr int kQrTextLimit = 249;   // bytes of one item's text in the code page
constexpr int kQrTypeCount = 20;

struct QrItem {
    int type = 0;      // 0 end, 1 text, 2.. a PLU field followed by the text
    QString text;
    bool operator==(const QrItem &) const = default;
};

struct QrSettings {
    int level = 1, cellWidth = 1, mode = 0, rotation = 0, model = 0, mask = 0;
    bool operator==(const QrSettings &) const = default;
};

using QrItems = std::array<QrItem, kQrRows>;

// The block starts with the marker A1h B2h.
bool hasQrMarker(const QByteArray &block);
// Item number n of the content area (type and text, at most 249 code-page bytes); nullopt-like:
// false when the walk meets the end item, or the area's end, first.
bool FindQrItem(const QByteArray &block, int n, QrItem *item);
// The longest start of `text` whose code-page form takes at most 249 bytes (a double-byte
// character is never split).
QString cutQrText(const QString &text);
// The six settings of a block.
QrSettings qrSettingsOf(const QByteArray &block);
// Every row's item (type 0 and empty when not found). False, nothing set, without the marker.
bool LoadQrItems(const QByteArray &block, QrSettings &settings, QrItems &items);

// Writes the marker, rows 0..12 and the settings into `block` (made 1024 bytes). A record that
// would end past the content area is not written, nor any after it; the rest of the area is
// zero. Returns the number of rows left out (0 when all fit).
int BuildQrBlock(QByteArray &block, const QrSettings &settings, const QrItems &items);

// Language key and preview sample of an item type (0..19).
const char *qrTypeKey(int type);
QString qrTypeSample(int type);
// The preview text of the items: nothing for type 0, the text for type 1, sample + text else.
QString qrPreviewText(const QrItems &items);

} // namespace tagsmith

#include <QImage>
namespace tagsmith {
// A QR symbol of `text` at error correction level 0..3 (L, M, Q, H), one pixel a module with a
// four-module quiet zone, scaled by `scale`; a null image when the text cannot be encoded.
QImage qrPreviewImage(const QString &text, int level, int scale = 4);
} // namespace tagsmith
