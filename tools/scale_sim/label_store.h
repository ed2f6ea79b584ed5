#pragma once
// What a scale holds of its two labels D0 (6) and D1 (7), read back the way the scale reads
// them, so a test can compare a scale with the label file that was sent.
//
// Label format: command 9 at "Label Format Base" + number / 2 (both labels share block 251,
// the scale keeps each by the label number in data byte 0), or 90h at number - 6 on a KM scale
// of new firmware (and a KT scale's labels above 7). Picture: command 0 at 768 + (number - 6) x
// 96 + block, or 91h at (number - 6) + 256 x block on a KM scale of new firmware. The scale
// reads height rows of its own row length: the label's width / 8 with flag B (KT: bit 0 of
// identification byte 23; the other families always), else 56 bytes with flag A, else 72.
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
};

struct LabelFormats {
    QMap<int, QByteArray> byNumber;   // data of the command-9 records, by label number
};

// The row length this scale reads label pictures with.
int labelRowBytes(const ScaleModel &model, int width);
HeldLabel heldLabel(const SimScale &scale, int number);

void registerLabelCommands(CommandTable &table);

} // namespace scalesim
