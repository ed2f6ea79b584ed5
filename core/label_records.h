#pragma once
// Where a label's records go on a scale: the command and address of the label format record and
// of each picture (and QR) block, for TMK5824's label images and the label editor's transfers.
// The bytes of the format block itself are core/label_format_block.h.
//
// The scale takes a label with the plain commands (9 at "Label Format Base" + number / 2 for
// the format block, 0 at "Background Base" + (number - 6) x 96 + block for picture blocks) or
// with the extended ones, which address a label by its index (90h / 91h for D0..C1, 55h / 56h
// for E0 and E1; picture block b at index + 256 x b). TMK5824 sends labels D0 and D1 to a KM
// scale with the extended commands unless its firmware is old (the firmware word below 1560h, or
// no answer to it), and then with the plain ones; the label editor sends every label to a KM
// scale with the extended commands, whatever the firmware (it passes oldFirmware false). KN and
// KT scales take D0 and D1 with the plain commands. The labels above D1, which only the label editor sends, go with the
// extended commands to KT and KM scales (format and picture alike, so the upload's extended
// reads find them) and with the plain ones to KN scales. The upload reads the extended records
// back with A0h / A1h (57h / 58h for E0 and E1) at the same addresses.
//
// The extended picture address holds the block in its high byte: a label keeps at most 256
// blocks there (picture and QR block), and a 257th would land on the label's own first block.
//
// Both programs read the bases from the suite's one [Address] map (tmk::MemoryMap).
#include <QStringView>
#include <QtGlobal>

namespace tmk {

struct LabelRecordAddress {
    quint8 command = 0;
    quint16 address = 0;
    bool operator==(const LabelRecordAddress &) const = default;
};

// Label numbers: 6 D0, 7 D1, 8 A0, 9 A1, 10 B0, 11 B1, 12 C0, 13 C1, 14 E0, 15 E1.
constexpr int kFirstExtendedPair = 14;   // E0: the second range of extended commands

// Whether the format record of label `number` goes to a scale of `family` ("KN", "KT", "KM")
// with the extended command, and whether its picture blocks do (the two always agree);
// `oldFirmware` as tmk::req::isOldFirmware says.
bool extendedLabelFormat(QStringView family, bool oldFirmware, int number);
bool extendedLabelPictures(QStringView family, bool oldFirmware, int number);

// Blocks one label can take with the extended picture command (picture and QR blocks).
inline constexpr int kExtendedLabelBlocks = 256;
// The user's sentence for a label of `blocks` blocks sent with the extended commands when they
// do not fit the label's 256 (`qrBlocks` of them the QR block's); empty when they fit.
QString extendedLabelOverflowText(int number, int blocks, int qrBlocks);
// The index of a label for the extended commands: number - 6 below E0, number - 14 for E0, E1.
int extendedLabelIndex(int number);

// The format record of label `number`, and its picture block `block` (picture blocks first, the
// QR block's four after them). The bases are [Address] "Label Format Base" and "Background Base".
LabelRecordAddress labelFormatRecord(QStringView family, bool oldFirmware, int number, int labelFormatBase);
LabelRecordAddress labelPictureRecord(QStringView family, bool oldFirmware, int number, int block, int backgroundBase);

// The extended reads of the upload: the format record and picture block `block` of label `number`.
LabelRecordAddress labelFormatRead(int number);
LabelRecordAddress labelPictureRead(int number, int block);

} // namespace tmk
