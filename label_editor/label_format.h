#pragma once
// The label as the scale keeps it: the 256-byte label format block (core's LabelFormatBlock
// filled by the label editor's rules) and the barcode composition with its six panel entries.
// MakeLabelFormat builds the block a download sends; ExtractLabelFormat takes a block read
// from a scale back into a header. Encode/DecodeBarcodeComposition move the composition
// between the panel and the eight bytes label files carry. Pure; no screen.
#include "core/barcode_elements.h"
#include "core/label_format_block.h"
#include "label_model.h"

#include <array>

namespace tagsmith {

// Special element bytes of a composition: constant II and pricing mode.
constexpr uint8_t kConstantII = 0xC0, kPricingMode = 0xE0;
constexpr uint8_t kCompositionEnd = 0xD0; // OR the digits before the first special element

struct CompositionEntry {
    tmk::AnsiString name;   // element name as the element table holds it
    uint8_t code = 0;       // element code; C0h and E0h for the special elements
    uint8_t digits = 0;
    uint8_t quantity = 0;   // 1 for the quantity-or-weight element
    uint8_t highNibble = 0; // its stored high nibble (0 or 1)
    uint8_t enabled = 0;
    bool operator==(const CompositionEntry &) const = default;
};
using CompositionPanel = std::array<CompositionEntry, 6>;

// Tagsmith's 13-entry element table.
const tmk::BarcodeElementTable &labelElements();

// Panel -> the 8 bytes of a label file; bytes 6 and 7 keep what `bytes` held. A panel that
// still shows `bytes` as decoded leaves them as they are, byte for byte.
void EncodeBarcodeComposition(const CompositionPanel &panel, QByteArray &bytes);
// The 8 bytes -> the panel (a special element keeps the digit count the panel held). The end
// byte (D0h | total) after a special element is no element: its entry is left empty.
void DecodeBarcodeComposition(const QByteArray &bytes, CompositionPanel &panel);
// Whether the panel shows `bytes` as they decode (the user changed nothing since).
bool compositionUnchanged(const CompositionPanel &panel, const QByteArray &bytes);

// The block a download sends (the label is measured on the way: GetPartWidth may store).
// Bytes 248..253 are the panel's six elements in their encoded form (constant II with its
// digits); the end byte follows the last non-zero byte of 248..254, and 254..255 otherwise
// keep part 30's direction and rows.
QByteArray MakeLabelFormat(Label &label, const CompositionPanel &panel, const LabelEnv &env);
// Fills `header` (whose number the caller has set) and `composition` (8 bytes) from a block
// read from a scale. Memory type 2 keeps a label per block; other scales keep an odd label in
// the block's upper half, which carries parts 0..14 only (the rest come back absent).
void ExtractLabelFormat(const QByteArray &block, int memoryType, LabelHeader &header, QByteArray &composition);

} // namespace tagsmith
