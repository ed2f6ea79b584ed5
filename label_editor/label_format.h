#pragma once
// The label as the scale keeps it: the 256-byte label format block and the barcode composition
// with its six panel entries, built and read by core's label codec (core/label_codec.h), the one
// TMK5824's label download uses too. MakeLabelFormat builds the block a download sends;
// ExtractLabelFormat takes a block read from a scale back into a header.
// Encode/DecodeBarcodeComposition move the composition between the panel and the eight bytes
// label files carry. Pure; no screen.
#include "core/barcode_elements.h"
#include "core/label_codec.h"
#include "core/label_format_block.h"
#include "label_model.h"

#include <array>

namespace tagsmith {

using tmk::kCompositionEnd;
using tmk::kConstantII;
using tmk::kPricingMode;
using tmk::CompositionEntry;
using tmk::CompositionPanel;
using tmk::labelElements;
using tmk::EncodeBarcodeComposition;
using tmk::DecodeBarcodeComposition;
using tmk::compositionUnchanged;

// The geometry of this label's parts with the editor's settings.
inline tmk::LabelGeometry labelGeometry(const Label &label, const LabelEnv &env)
{
    return {env.unitOnUnitPrice, tmk::labelQrCellIndex(label.qrBlock)};
}

// The block a download sends (the label is measured on the way: GetPartWidth may store).
// Bytes 248..253 are the panel's six elements in their encoded form (constant II with its
// digits); the end byte follows the last non-zero byte of 248..254, and 254..255 otherwise
// keep part 30's direction and rows.
QByteArray MakeLabelFormat(Label &label, const CompositionPanel &panel, const LabelEnv &env);
// Fills `header` (whose number the caller has set) and `composition` (8 bytes) from a block
// read from a scale. Memory type 2 keeps a label per block; other scales keep an odd label in
// the block's upper half, which carries parts 0..14 only (the rest come back absent).
using tmk::ExtractLabelFormat;

} // namespace tagsmith
