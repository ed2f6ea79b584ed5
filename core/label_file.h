#pragma once
// Label files (*.scr) as the label editor writes them and the scale-link program reads them:
//   "BL": magic, version word, 504-byte header, 8-byte barcode composition, picture, QR block;
//   "AL": the same without the version word;
//   legacy (no magic): 296-byte header, then rows of 56 bytes.
// A header whose first 16-bit word is above 30 is the older packed 472-byte form and is
// converted; when that choice gives a length the file does not have and the other header
// form gives the file's exact length, the other one is taken (a 472-byte header of a label
// 256, 512 or 768 dots wide starts with a word of 30 or less). The picture is height rows of
// width / 8 bytes. All numbers little endian; picture rows top first, bit 7 the leftmost dot.
// One reader for both programs, each with its own rules: TMK5824 reads leniently (a short
// file gives zero bytes) and takes header byte 502 = 10 as a picture of width x 56 bytes (rows
// of 56 bytes, one per unit of the width); the label editor reads strictly (only a whole,
// plausible label) and reads height rows of width / 8 bytes whatever byte 502 holds, as it
// writes them. By TMK5824's rules byte 502 = 10 is the picture's layout and no print
// direction: such a file's header holds print direction 0 (not set); any other value is the
// print direction the label editor gave it, read alike by both programs.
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
    static constexpr int RowLayoutByte56 = 10; // header byte 502 value: width x 56 bytes (TMK5824's rules)
    // Sizes a label may have, in dots; the width is a multiple of 8.
    static constexpr int MinWidth = 8, MaxWidth = 872, MinHeight = 8, MaxHeight = 1120;
    static constexpr int LegacyMaxWidth = 448;

    // Lenient: a file that ends early still reads, its missing bytes zero (what TMK5824
    // sends). Strict: only a label of a valid size whose header, barcode composition and
    // picture are all in the file, and a file without magic only when it is a plausible
    // legacy label; anything else is refused with a message.
    enum Check { Lenient, Strict };
    // How one program reads label files.
    struct Rules {
        Check check = Lenient;
        // Header byte 502 = 10 marks a picture of width x 56 bytes; otherwise (and always when
        // off) the picture is height rows of width / 8 bytes.
        bool layoutByte56 = true;
    };
    static constexpr Rules ScaleLinkRules{Lenient, true};
    static constexpr Rules LabelEditorRules{Strict, false};

    Variant variant = BL;
    bool olderHeader = false;  // the header was the packed 472-byte form
    LabelHeader header;
    QByteArray barcode;        // 8 bytes; eight F0h for a legacy file
    int rowBytes = 0;          // bytes of one picture row: width / 8, or 56 (legacy; layout 10 by TMK5824's rules)
    int rowCount = 0;          // picture rows in the file: height, or width with layout 10 by TMK5824's rules
    bool layoutByte56 = false; // header byte 502 was the layout 10 by the reading rules (the header holds 0 there)
    QByteArray picture;        // rowBytes x rowCount bytes; rows a short file lacks are white (0)
    QByteArray qrBlock;        // the 1024 bytes after the picture, empty when the file has not exactly that
    bool complete = true;      // false when the file ended before the header, barcode or picture did

    // Reads a label file's bytes by a program's rules; never reads or allocates beyond what the
    // file holds. Lenient reading returns false (with *error) only for a file too short to hold
    // a header; strict reading also for the faults named above. `out` is reset first.
    static bool parse(const QByteArray &bytes, LabelFile &out, QString *error = nullptr, Rules rules = ScaleLinkRules);
    static bool load(const QString &path, LabelFile &out, QString *error = nullptr, Rules rules = ScaleLinkRules);

    // The bytes of a "BL" (with the version word 514) or "AL" file: magic, header, the
    // barcode composition (cut or zero-padded to 8 bytes), the picture as given and the QR
    // block (cut or zero-padded to 1024 bytes). A legacy variant is written as "AL".
    QByteArray toBytes() const;
    static constexpr uint16_t Version = 514;
};

} // namespace tmk
