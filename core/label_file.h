#pragma once
// Label files (*.scr) as the label editor writes them and the scale-link program reads them:
//   "BL": magic, version word, 504-byte header, 8-byte barcode composition, picture, QR block;
//   "AL": the same without the version word;
//   legacy (no magic): 296-byte header, then rows of 56 bytes.
// A header whose first 16-bit word is above 30 is the older packed 472-byte form and is
// converted. All numbers little endian; picture rows top first, bit 7 the leftmost dot.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

namespace tmk {

struct PartRecord {
    uint8_t enabled = 0;   // 0 absent
    uint8_t reserved = 0;
    int16_t x = 0, y = 0;
    int16_t columns = 0;   // characters per row; the barcode's bar width in dots
    int16_t rows = 0;
    int16_t font = 0;
    uint8_t direction = 0; // low 4 bits direction, high 4 bits style
    uint8_t reserved2 = 0;
    uint16_t alignment = 0;
};

struct LabelHeader {
    static constexpr int Size = 504;
    static constexpr int PartCount = 31;
    uint8_t number = 0;
    uint8_t reserved = 0;
    int16_t width = 0;  // dots
    int16_t height = 0; // dots
    std::array<PartRecord, PartCount> parts{};
    uint8_t printDirection = 0; // byte 502
    uint8_t nameWidth = 0;      // byte 503

    // The 504 bytes of a label file's header (missing bytes read as 0).
    static LabelHeader fromBytes(const QByteArray &b);
    // The older 472-byte header converted; part alignments are 0.
    static LabelHeader fromOlderBytes(const QByteArray &b);
    // The 296-byte header of a legacy file: parts 0..17; the other parts are switched off.
    static LabelHeader fromLegacyBytes(const QByteArray &b);
    QByteArray toBytes() const;
};

struct LabelFile {
    enum Variant { BL, AL, Legacy };
    static constexpr int BarcodeSize = 8;
    static constexpr int QrBlockSize = 1024;
    static constexpr int LegacyRowBytes = 56;

    Variant variant = BL;
    bool olderHeader = false;  // the header was the packed 472-byte form
    LabelHeader header;
    QByteArray barcode;        // 8 bytes; eight F0h for a legacy file
    int rowBytes = 0;          // bytes of one picture row: width / 8, or 56 for a legacy file
    QByteArray picture;        // rowBytes x height bytes; rows a short file lacks are white (0)
    QByteArray qrBlock;        // the 1024 bytes after the picture, empty when the file has not exactly that
    bool complete = true;      // false when the file ended before the header, barcode or picture did

    // Reads a label file's bytes; never reads or allocates beyond what the file holds. Returns
    // false (with *error) only for a file too short to hold a header.
    static bool parse(const QByteArray &bytes, LabelFile &out, QString *error = nullptr);
    static bool load(const QString &path, LabelFile &out, QString *error = nullptr);
};

} // namespace tmk
