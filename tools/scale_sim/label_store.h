#pragma once
// What a scale holds of its two labels D0 (6) and D1 (7), read back the way the scale reads
// them, so a test can compare a scale with the label file that was sent.
//
// Label format: command 9 at "Label Format Base" + number / 2, or 90h at number - 6 (55h at
// number - 14 for E0 and E1) on a KM scale of new firmware and for the labels above D1 on KT
// and KM scales. A scale of label memory type 2 files a plain format block in its label area by
// the label number in data byte 0. The others keep the block as it came, at its address: two
// labels share it, the even one (D0) read from byte 0, the odd one (D1) from byte 128, so a
// whole block written for one label is what the scale then reads for both; extended format
// blocks they keep by index, and a pair's read answers with the even label's block whose upper
// half is the odd label's first half. Picture: command 0 at 768 + (number - 6) x 96 + block, or 91h at (number - 6)
// + 256 x block (56h for E0 and E1) where the format went with the extended command. The scale
// reads height rows of its own row length, whatever the label's width: 56 bytes when its
// identification byte 22 is not 01h, else 72 bytes; the QR block's four blocks follow the
// picture's last block. Byte 0 of a format block names the label as its number - 14 (modulo 256:
// F8h D0 .. FFh C1, 00h E0, 01h E1).
#include "command_table.h"

#include <QMap>
#include <array>

namespace scalesim {

struct HeldLabelPart {
    int enabled = 0, x = 0, y = 0, font = 0, direction = 0, format = 0;
    bool operator==(const HeldLabelPart &) const = default;
};

struct HeldLabel {
    bool present = false;
    int number = 0, width = 0, height = 0;
    std::array<HeldLabelPart, 31> parts{};
    QByteArray barcode;    // data bytes 248..255 (part 30's place)
    int rowBytes = 0;      // the scale's row length
    QByteArray picture;    // height x rowBytes
    QByteArray qrBlock;    // the 1024 bytes after the picture's last block
};

struct LabelFormats {
    QMap<int, QByteArray> area;   // memory type 2: the label area's format blocks, by label number
    QMap<int, QByteArray> extendedFormats;       // blocks of 90h and 55h, by label number
    QMap<int, QMap<int, QByteArray>> extended;   // blocks of 91h and 56h: label number -> block
};

// Where the scale's label format block lies: "Label Format Base" + number / 2.
constexpr int kLabelFormatBase = 248;

// The label number a format block's byte 0 names: the number - 14 modulo 256 (F8h..FFh for
// D0..C1, 0 and 1 for E0 and E1). 0 when the byte names no label.
int labelNumberOfByte(quint8 b);

// The label editor's view of a label the scale holds: its format as the scale reads it (from the
// label's first byte on: 256 bytes of a block of its own or of an even label's shared block, the
// 128 bytes of an odd label's half; empty when the scale holds no format naming the label) and
// `blocks` picture and QR blocks of 256 bytes, read back from where each family keeps them (the
// same places the scale answers uploads from).
QByteArray labelFormatHeld(const SimScale &scale, int number);
QByteArray labelBlocksHeld(const SimScale &scale, int number, int blocks);

// Font files sent as 5Fh records, by font id: the 256-byte blocks joined in block order.
struct FontRecords {
    QMap<int, QMap<int, QByteArray>> byId;
};
QByteArray fontRecordsHeld(const SimScale &scale, int id);

// Answer to a block read of region 81h (memory type 2): label `number`, block 0 its format,
// block i + 1 its picture or QR block i.
QByteArray labelRegionBlock(const SimScale &scale, int number, int block);

// The row length this scale reads label pictures with.
int labelRowBytes(const ScaleModel &model, int width);
HeldLabel heldLabel(const SimScale &scale, int number);

void registerLabelCommands(CommandTable &table);

} // namespace scalesim
