// The areas a download puts in a scale's block memory and the check that no two of them share
// a block: the default map fits every model, and maps that overlap are told with both areas,
// their blocks and the keys to change.
#include "core/scale_memory_map.h"

#include <gtest/gtest.h>

using namespace tmk;

namespace {

// Builds a plan that asks for every area a download can place for the given PLU type. Type 2 takes
// the seller and temporary texts but no user font and no plain labels; types 0 and 1 take the user
// font and plain labels 6 and 7. Fixed fonts and the input method blocks are on for all three.
ScaleAreaPlan everything(int pluType)
{
    ScaleAreaPlan p;
    p.pluType = pluType;
    p.sellerText = p.temporaryText = pluType == 2;   // the BRAZIL texts go to KT scales, which have no limit
    p.userFont = pluType != 2;
    if (pluType != 2)   // scales without limit keep labels apart
        p.plainLabels = {6, 7};
    p.fixedFonts = true;
    p.inputMethodBlocks = kInputMethodBlocks;
    return p;
}

} // namespace

TEST(ScaleMemoryMap, TheDefaultMapFitsEveryModel)
{
    for (int type = 0; type <= 2; ++type) {
        SCOPED_TRACE(type);
        EXPECT_EQ(ScaleMemoryMapOverlap(everything(type)), QString());
        // The areas lie where the scale keeps them.
        const QList<ScaleArea> areas = ScaleAreasOf(everything(type));
        // With the default PLU Base, area 0 covers blocks 512..767. The second overlap case below
        // quotes the same range as the PLU area of a type 1 scale.
        EXPECT_EQ(areas[0].first, 512);
        EXPECT_EQ(areas[0].count, 256);
    }
    const QList<ScaleArea> small = ScaleAreasOf(everything(0));
    // A name that is not found gives a default ScaleArea. A renamed area then fails the
    // expectation instead of reading past the list.
    const auto find = [&](const QString &name) {
        for (const ScaleArea &a : small)
            if (a.name == name)
                return a;
        return ScaleArea{};
    };
    EXPECT_EQ(find(QStringLiteral("message area")).last(), 508);
    // The information texts start 198 blocks after the message base. The message area here covers
    // 312..508, and 312 + 198 = 510.
    EXPECT_EQ(find(QStringLiteral("information texts")).first, 510);
    EXPECT_EQ(find(QStringLiteral("user font")).last(), 2559);        // 1820 glyphs, two fillers
    EXPECT_EQ(find(QStringLiteral("user font index")).last(), 3053);  // 15 blocks, as the upload reads
    EXPECT_EQ(find(QStringLiteral("label D0/D1 format")).first, 251);
    EXPECT_EQ(find(QStringLiteral("label D0 picture")).first, 768);
    EXPECT_EQ(find(QStringLiteral("label D1 picture")).last(), 959);
    EXPECT_EQ(find(QStringLiteral("16x32 font")).first, 960);
    EXPECT_EQ(find(QStringLiteral("input method")).first, 3984);
    // A scale without limit keeps its messages at 816, whatever the settings say.
    ScaleAreaPlan unlimited = everything(2);
    unlimited.map.messageBase = 600;
    EXPECT_EQ(ScaleMemoryMapOverlap(unlimited), QString());
}

TEST(ScaleMemoryMap, AnOverlapNamesBothAreasAndTheKeys)
{
    struct Case {
        const char *what;
        ScaleAreaPlan plan;
        QString line;
    };
    // A PLU Base of 128 gives blocks 128..383 (256 blocks). These run into the default message
    // area 312..508, so the shared range is 312..383.
    ScaleAreaPlan oldItemdesk = everything(0);
    oldItemdesk.map.pluBase = 128;
    // Moving the message base to 315 puts the information texts at 315 + 198 = 513, inside the PLU
    // area 512..767.
    ScaleAreaPlan textsInPlus = everything(1);
    textsInPlus.map.messageBase = 315;
    // A Label Format Base of 250 brings the label format onto block 253. That block is held by the
    // key table, which the scale fixes, so only the format's key is offered for change.
    ScaleAreaPlan labelOnKeys = everything(0);
    labelOnKeys.map.labelFormatBase = 250;
    // On a type 2 scale, PLU blocks 700..955 meet the fixed message area 816..1012. Only PLU Base
    // is named, because the other area has no key.
    ScaleAreaPlan unlimitedPlus = everything(2);
    unlimitedPlus.map.pluBase = 700;
    // The user font spans 144 blocks, so 4000..4143 covers the index at 4089..4092.
    ScaleAreaPlan fontOnIndex = everything(1);
    fontOnIndex.map.font24Ext = 4000;
    // Here 254 long message blocks run from 0 to 253 and reach the key table's block 253. Both
    // areas are fixed, so the text says that neither can be moved.
    ScaleAreaPlan longMessages = everything(0);
    longMessages.plainLabels.clear();
    longMessages.longMessageBlocks = 254;
    // Each expected line names the two areas in the order given, then their blocks and each one's
    // key or "fixed by the scale". It ends with the shared range and only the keys that can
    // change.
    const Case cases[] = {
        {"PLU Base 128 on a 1024-PLU scale", oldItemdesk,
         QStringLiteral("The scale's memory map overlaps: the PLU area (blocks 128..383, [Address] \"PLU Base\") and the "
                        "message area (blocks 312..508, [Address] \"Message Base\") share blocks 312..383. Change "
                        "[Address] \"PLU Base\" or \"Message Base\" in SYSTEM.CFG; nothing is sent to this scale.")},
        {"texts over PLUs", textsInPlus,
         QStringLiteral("The scale's memory map overlaps: the PLU area (blocks 512..767, [Address] \"PLU Base\") and the "
                        "information texts (blocks 513..514, [Address] \"Message Base\") share blocks 513..514. Change "
                        "[Address] \"PLU Base\" or \"Message Base\" in SYSTEM.CFG; nothing is sent to this scale.")},
        {"a fixed block", labelOnKeys,
         QStringLiteral("The scale's memory map overlaps: the key table (keys 85..168) (block 253, fixed by the scale) "
                        "and the label D0/D1 format (block 253, [Address] \"Label Format Base\") share block 253. Change "
                        "[Address] \"Label Format Base\" in SYSTEM.CFG; nothing is sent to this scale.")},
        {"the fixed message area of a scale without limit", unlimitedPlus,
         QStringLiteral("The scale's memory map overlaps: the PLU area (blocks 700..955, [Address] \"PLU Base\") and the "
                        "message area (blocks 816..1012, fixed by the scale) share blocks 816..955. Change [Address] "
                        "\"PLU Base\" in SYSTEM.CFG; nothing is sent to this scale.")},
        {"user font over its index", fontOnIndex,
         QStringLiteral("The scale's memory map overlaps: the user font (blocks 4000..4143, [Address] \"24x24 Font Ext\") "
                        "and the user font index (blocks 4089..4092, [Address] \"24x24 Index Ext\") share blocks "
                        "4089..4092. Change [Address] \"24x24 Font Ext\" or \"24x24 Index Ext\" in SYSTEM.CFG; nothing "
                        "is sent to this scale.")},
        {"nothing to change", longMessages,
         QStringLiteral("The scale's memory map overlaps: the key table (keys 85..168) (block 253, fixed by the scale) "
                        "and the long messages (blocks 0..253, fixed by the scale) share block 253. Neither can be "
                        "moved in SYSTEM.CFG; nothing is sent to this scale.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ScaleMemoryMapOverlap(c.plan), c.line);
    }

    // Areas that only touch do not overlap; one block more does.
    ScaleAreaPlan touching = everything(0);
    // PLU blocks 1024..1279 followed by a font at 1280 only touch. Moving the font to 1279 shares
    // exactly one block, which the text writes in the singular as "block 1279".
    touching.map.pluBase = 1024;
    touching.map.font24 = 1024 + 256;
    EXPECT_EQ(ScaleMemoryMapOverlap(touching), QString());
    touching.map.font24 = 1024 + 255;
    EXPECT_TRUE(ScaleMemoryMapOverlap(touching).contains(QStringLiteral("share block 1279.")));
}
