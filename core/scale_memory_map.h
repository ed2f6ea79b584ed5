#pragma once
// The areas of a scale's block memory that the download programs write or clear, placed by the
// scale's model and the [Address] bases of SYSTEM.CFG, and the check that no two of them share
// a block. Itemdesk and TMK5824 run the check after identifying a scale and before anything
// is sent to it: a map whose areas overlap would let one area overwrite another on the scale
// (messages over PLUs, keys over PLUs ...) while the run reports success, so it is refused with
// a line that names both areas and the keys to change.
//
// Only areas addressed as blocks of the one memory the scale's commands 0..9 write count here;
// records the scale places itself (PLUs of a scale without limit, numbered messages, long-message
// text blocks of command 121, files sent to block 0 on) have spaces of their own.
#include "core/startup.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace tmk {

struct ScaleArea {
    QString name;        // "PLU area", "message area", ...
    QStringList keys;    // the [Address] keys that move it; empty for blocks the scale fixes
    int first = 0;       // first block
    int count = 0;       // blocks

    int last() const { return first + count - 1; }
};

// What the programs put on a scale of one model. The bases are the configured ones; the
// blocks the scale fixes (the key table, the message area of a scale without limit) and the
// sizes of the areas come from the model. The three programs build their plan over the same
// areas, so a label, a font or a PLU lands on the same blocks whichever program sends it.
struct ScaleAreaPlan {
    MemoryMap map;
    int pluType = 0;               // 0 = 1024 PLUs, 1 = 5120 PLUs, 2 = no limit
    bool sellerText = false;       // information text at message base + 197 (BRAZIL edition, KT family)
    bool temporaryText = false;    // information text at message base + 203 (Itemdesk, the same scales)
    bool userFont = false;         // user glyphs and their index at the 24x24 bases
    // Labels whose format and picture blocks go with the plain commands to "Label Format Base" +
    // number / 2 and "Background Base" + (number - 6) x 96 (96 blocks each); labels D0 and D1
    // share their format block. Scales without limit keep these in their label region instead.
    QList<int> plainLabels;
    bool fixedFonts = false;       // 8x16, 8x24 and 16x32 fonts at their bases (not on scales without limit)
    int inputMethodBlocks = 0;     // IM.BIN at "IM"; 0 when it does not go there
    int longMessageBlocks = 0;     // blocks from block 0 that long messages of the 197-message kinds take
};

// Blocks the input method is given in the map: the room below the next area with the default map.
inline constexpr int kInputMethodBlocks = 96;
// Blocks of the fixed fonts: 256 glyphs of 8 x 16, 8 x 24 and 16 x 32 dots.
inline constexpr int kFont8x16Blocks = 16, kFont8x24Blocks = 24, kFont16x32Blocks = 64;

// The message area of a scale without limit starts at this block whatever the settings say.
inline constexpr int kNoLimitMessageBase = 816;

// The areas of the plan, in a fixed order (PLU, message, information texts, keys, user font,
// fixed fonts, input method, labels, long messages).
QList<ScaleArea> ScaleAreasOf(const ScaleAreaPlan &plan);

// The first two areas that share a block, as one line naming both with their blocks and the
// SYSTEM.CFG keys to change; empty when no two overlap.
QString ScaleAreaOverlap(const QList<ScaleArea> &areas);

// The [Address] map as `read` (key, default) gives it, with the suite's defaults; the "IM" key
// has its own default, not one taken from "Background Base".
MemoryMap MemoryMapFrom(const std::function<int(const QString &key, int def)> &read);

// ScaleAreaOverlap(ScaleAreasOf(plan)).
inline QString ScaleMemoryMapOverlap(const ScaleAreaPlan &plan) { return ScaleAreaOverlap(ScaleAreasOf(plan)); }

} // namespace tmk
