#pragma once
// Where a label's records go on a scale: the command and address of the label format record and
// of each picture (and QR) block, for TMK5824's label images and the label editor's transfers.
// The bytes of the format block itself are core/label_format_block.h.
//
// The scale takes a label with the plain commands (9 at "Label Format Base" + number / 2 for
// the format block, 0 at "Background Base" + (number - 6) x 96 + block for picture blocks) or
// with the extended ones, which address a label by its index (90h / 91h for D0..C1, 55h / 56h
// for E0 and E1; picture block b at index + 256 x b). A KM scale takes D0 and D1 with the
// extended commands unless its firmware is old (the firmware word below 1560h, or no answer to
// it): old firmware knows only the plain ones. KN and KT scales take D0 and D1 with the plain
// commands. The labels above D1 go with the extended commands to KT and KM scales and with the
// plain ones to KN scales. TMK5824's label images, the label editor's download and its upload all
// choose here, so a label is read back where it went: the extended records with A0h / A1h
// (57h / 58h for E0 and E1) at the same addresses, the plain ones from the blocks they went to.
//
// The extended picture address holds the block in its high byte: a label keeps at most 256
// blocks there (picture and QR block), and a 257th would land on the label's own first block.
//
// Both programs read the bases from the suite's one [Address] map (tmk::MemoryMap).
#include <QByteArray>
#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace tmk {

struct ScaleIdentity;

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

// How a scale keeps its label formats, from its identification: 0 (1024 PLUs), 1 (5120 PLUs),
// 2 (without limit), 3 (without limit, identification byte 9 AEh).
int labelMemoryType(const ScaleIdentity &identity);
// Every memory type but 2 keeps two labels in one format block: the even label (D0, A0 ...) in
// its lower half, the odd one (D1, A1 ...) in its upper half, each label's first 128 bytes.
bool labelFormatsPaired(int memoryType);
// Where label `number`'s format begins in the block the scale keeps it in: 128 for an odd label
// in a paired block, else 0.
int labelFormatOffset(int number, int memoryType);

// A plain format record (command 9) on a paired scale is a whole block of the scale's memory
// that holds the pair's other label too: it must be written over what the scale holds, read
// first. True when the format record `command` of a label goes so.
bool labelFormatWrittenOverHeld(quint8 command, int memoryType);
// The 256 bytes a shared format block is written with for label `number` whose own block is
// `own`, the scale holding `held` (256 bytes read from that block): the label's own half (its
// first 128 bytes) in its place, and the other half as the scale holds it. The even label keeps
// its own upper half (its parts 15..30 and composition) while that half holds no odd label, whose
// number byte stands first in it. An unreadable block (`held` empty) gives nothing: writing the
// label then would lose the other one.
std::optional<QByteArray> sharedLabelFormat(const QByteArray &own, const QByteArray &held, int number);

} // namespace tmk
