/*
 * Builds the list of block areas a scale's memory holds from a ScaleAreaPlan and a MemoryMap, and
 * checks that list for overlaps. MemoryMapFrom fills the map from [Address] keys through a reader
 * callback. ScaleAreasOf turns the plan's PLU type and feature flags into named areas, each with
 * the keys that can move it. ScaleAreaOverlap compares every pair and returns a message for the
 * first shared range. The message names the keys to change, or says that none can be moved.
 */
#include "scale_memory_map.h"

#include "label_format_block.h"

#include <algorithm>

namespace tmk {

namespace {

// Blocks of the user font: 72 bytes a glyph and 16 filler bytes after every 910th, for the 1820
// user codes of a 1024-PLU scale or the 512 of the others; the index takes 2 bytes a glyph.
constexpr int fontBlocks(int glyphs) { return (glyphs * 72 + glyphs / 910 * 16 + 255) / 256; }
// Two index bytes a glyph, rounded up to whole 256-byte blocks.
constexpr int indexBlocks(int glyphs) { return (glyphs * 2 + 255) / 256; }
// With 1820 glyphs, fontBlocks gives (131040 + 2*16 + 255) / 256 = 512 blocks and indexBlocks 15;
// with 512 glyphs they give 144 and 4.
constexpr int kUserGlyphs1024 = 1820, kUserGlyphsOthers = 512;

// The blocks the scale keeps its key table in.
constexpr int kKeyBlock1 = 0x1FD, kKeyBlock2 = 0x0FD, kNoLimitKeyBlock = 0x3F8;

// A label's picture area with the plain block command.
constexpr int kLabelPictureBlocks = 96;


// A one-block area is named alone; any other is named by its range first..last().
QString blocksText(const ScaleArea &a)
{
    return a.count == 1 ? QStringLiteral("block %1").arg(a.first) : QStringLiteral("blocks %1..%2").arg(a.first).arg(a.last());
}

// Each key is put in double quotes and joined with " or "; an empty list gives an empty string.
QString quoted(const QStringList &keys)
{
    QStringList q;
    for (const QString &k : keys)
        q << u'"' + k + u'"';
    return q.join(QStringLiteral(" or "));
}

// An area with no keys is reported as fixed by the scale, since no [Address] entry can move it.
QString describe(const ScaleArea &a)
{
    const QString where = a.keys.isEmpty() ? QStringLiteral("fixed by the scale")
                                           : QStringLiteral("[Address] ") + quoted(a.keys);
    return QStringLiteral("the %1 (%2, %3)").arg(a.name, blocksText(a), where);
}

} // namespace

QList<ScaleArea> ScaleAreasOf(const ScaleAreaPlan &p)
{
    const MemoryMap &m = p.map;
    // pluType 2 is treated as a scale without limit and 0 as the small (1024) scale; any other
    // value takes neither branch.
    const bool noLimit = p.pluType == 2;
    const bool small = p.pluType == 0;
    QList<ScaleArea> areas;
    const QString pluBase = QStringLiteral("PLU Base"), pluBaseExt = QStringLiteral("PLU Base Ext");
    // The PLU areas are cleared whole before a PLU download, on a scale without limit too.
    areas << ScaleArea{QStringLiteral("PLU area"), {pluBase}, m.pluBase, 256};
    if (!small)
        areas << ScaleArea{QStringLiteral("extended PLU area"), {pluBaseExt}, m.pluBaseExt, 1024};

    // Without limit, the message base is the fixed kNoLimitMessageBase and the keys stay empty, so
    // these areas read as unmovable.
    const int messageBase = noLimit ? kNoLimitMessageBase : m.messageBase;
    const QStringList messageKeys = noLimit ? QStringList() : QStringList{QStringLiteral("Message Base")};
    areas << ScaleArea{QStringLiteral("message area"), messageKeys, messageBase, 197};
    // With sellerText, the information texts are blocks base+197..base+199 (3 blocks); without it,
    // base+198..base+199 (2 blocks).
    const int firstText = p.sellerText ? 197 : 198;
    areas << ScaleArea{QStringLiteral("information texts"), messageKeys, messageBase + firstText, 200 - firstText};
    if (p.temporaryText)
        areas << ScaleArea{QStringLiteral("temporary information text"), messageKeys, messageBase + 203, 1};

    // Without limit, one 3-block key table; otherwise two single blocks, one for each half of the
    // keys.
    if (noLimit) {
        areas << ScaleArea{QStringLiteral("key table"), {}, kNoLimitKeyBlock, 3};
    } else {
        areas << ScaleArea{QStringLiteral("key table (keys 1..84)"), {}, kKeyBlock1, 1};
        areas << ScaleArea{QStringLiteral("key table (keys 85..168)"), {}, kKeyBlock2, 1};
    }

    // The small scale uses the 1820-glyph size and the plain 24x24 keys; every other type uses 512
    // glyphs and the Ext keys.
    if (p.userFont) {
        const int glyphs = small ? kUserGlyphs1024 : kUserGlyphsOthers;
        areas << ScaleArea{QStringLiteral("user font"), {small ? QStringLiteral("24x24 Font") : QStringLiteral("24x24 Font Ext")},
                           small ? m.font24 : m.font24Ext, fontBlocks(glyphs)};
        areas << ScaleArea{QStringLiteral("user font index"),
                           {small ? QStringLiteral("24x24 Index") : QStringLiteral("24x24 Index Ext")},
                           small ? m.index24 : m.index24Ext, indexBlocks(glyphs)};
    }

    // A scale without limit keeps its messages at 816..1012, across the 16x32 font's blocks
    // 960..1023 that both font senders use: it holds the fixed fonts apart, as it does labels.
    if (p.fixedFonts && !noLimit) {
        areas << ScaleArea{QStringLiteral("8x16 font"), {QStringLiteral("8x16 Font")}, m.font8x16, kFont8x16Blocks};
        areas << ScaleArea{QStringLiteral("8x24 font"), {QStringLiteral("8x24 Font")}, m.font8x24, kFont8x24Blocks};
        areas << ScaleArea{QStringLiteral("16x32 font"), {QStringLiteral("16x32 Font")}, m.font16x32, kFont16x32Blocks};
    }
    if (p.inputMethodBlocks > 0)
        areas << ScaleArea{QStringLiteral("input method"), {QStringLiteral("IM")}, m.im, p.inputMethodBlocks};

    // Labels D0 and D1 (A0 and A1 ...) share one format block: one area for the pair.
    QList<int> formatBlocks;
    // Numbers 6 and 7 both give pair 3, so a single area at labelFormatBase+3 is added and the
    // second number is skipped.
    for (int number : p.plainLabels) {
        const int pair = number / 2;
        if (formatBlocks.contains(pair))
            continue;
        formatBlocks << pair;
        areas << ScaleArea{QStringLiteral("label %1/%2 format").arg(labelKindText(pair * 2), labelKindText(pair * 2 + 1)),
                           {QStringLiteral("Label Format Base")}, m.labelFormatBase + pair, 1};
    }
    // Each picture is 96 blocks from backgroundBase, offset by number - 6: label 6 starts at the
    // base and label 7 at base+96.
    for (int number : p.plainLabels)
        areas << ScaleArea{QStringLiteral("label %1 picture").arg(labelKindText(number)), {QStringLiteral("Background Base")},
                           m.backgroundBase + (number - 6) * kLabelPictureBlocks, kLabelPictureBlocks};

    // Counted from block 0 with no keys, so an overlap with it can only be reported as unmovable.
    if (p.longMessageBlocks > 0)
        areas << ScaleArea{QStringLiteral("long messages"), {}, 0, p.longMessageBlocks};
    return areas;
}

// Each key falls back to the MemoryMap default; whatever the reader returns for a key is taken as
// it is.
MemoryMap MemoryMapFrom(const std::function<int(const QString &key, int def)> &read)
{
    MemoryMap m;
    const auto r = [&read](const char *key, int def) { return read(QString::fromLatin1(key), def); };
    m.pluBase = r("PLU Base", m.pluBase);
    m.pluBaseExt = r("PLU Base Ext", m.pluBaseExt);
    m.messageBase = r("Message Base", m.messageBase);
    m.font24 = r("24x24 Font", m.font24);
    m.font24Ext = r("24x24 Font Ext", m.font24Ext);
    m.index24 = r("24x24 Index", m.index24);
    m.index24Ext = r("24x24 Index Ext", m.index24Ext);
    m.lfzk = r("LFZK", m.lfzk);
    m.lfzkExt = r("LFZK Ext", m.lfzkExt);
    m.backgroundBase = r("Background Base", m.backgroundBase);
    m.labelFormatBase = r("Label Format Base", m.labelFormatBase);
    m.font8x16 = r("8x16 Font", m.font8x16);
    m.font8x24 = r("8x24 Font", m.font8x24);
    m.font16x32 = r("16x32 Font", m.font16x32);
    m.im = r("IM", m.im);
    return m;
}

// Every pair is compared once, and only the first overlap found is reported; an empty string means
// no area shares a block.
QString ScaleAreaOverlap(const QList<ScaleArea> &areas)
{
    for (qsizetype i = 0; i < areas.size(); ++i)
        for (qsizetype j = i + 1; j < areas.size(); ++j) {
            const ScaleArea &a = areas[i], &b = areas[j];
            // Areas with no blocks cannot overlap anything.
            if (a.count <= 0 || b.count <= 0)
                continue;
            // The shared range runs from the larger first to the smaller last(): areas with last()
            // 355 and 310 that start at 100 and 300 share 300..310, which is 11 blocks.
            const int first = std::max(a.first, b.first), last = std::min(a.last(), b.last());
            if (first > last)
                continue;
            const ScaleArea shared{QString(), {}, first, last - first + 1};
            // The keys of both areas, each named once, so the message lists every setting that
            // could move either area.
            QStringList keys = a.keys;
            for (const QString &k : b.keys)
                if (!keys.contains(k))
                    keys << k;
            const QString change = keys.isEmpty()
                                       ? QStringLiteral("Neither can be moved in SYSTEM.CFG")
                                       : QStringLiteral("Change [Address] %1 in SYSTEM.CFG").arg(quoted(keys));
            return QStringLiteral("The scale's memory map overlaps: %1 and %2 share %3. %4; nothing is sent to this scale.")
                .arg(describe(a), describe(b), blocksText(shared), change);
        }
    return {};
}

} // namespace tmk
