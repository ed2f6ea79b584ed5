#pragma once
// The font part of Download data: which font libraries the run builds before it serves the
// scales and which image items (Other.Hex / Other.FNT, the single-byte libraries, 16H16 and
// LFZK.FNT) it then sends. Libraries are built now, from the current settings; a library that
// cannot be built ends the run before any scale is served.
#include "scale_link/font_libraries.h"

#include <QList>

namespace tmk5824 {

struct FontDownloadChoice {
    bool singleByte = false;   // the single-byte fonts (items 7, 8, 9, 10, 15, 22)
    bool doubleByte = false;   // 16H16.FNT and LFZK.FNT (items 16, 11)
    bool other = false;        // the extra characters (items 17, 18)
    bool rebuild = false;      // the user agreed to rebuild the fixed libraries
};

struct FontDownloadContext {
    QList<quint16> codes;      // the character list
    int inUse = 0;             // characters of the list the libraries carry
    bool chineseChina = true;  // [Language] Code CHINESE and Area CHINA
    bool fixedLfzk = false;    // [Language] isFixedLFZK: LFZK.FNT is not rebuilt
    QString family = QStringLiteral("KM");   // family of the last identified scale
    bool wide = false;         // the last identified scale is of sub-type 117
};

// Whether any library the choice would rebuild is on disk (else there is nothing to ask about:
// the missing ones are built anyway).
bool FontFilesToRebuildExist(const QString &dir, const FontDownloadChoice &choice, bool fixedLfzk);

// Builds what the choice needs and appends the items to send, in item order. False when a
// library could not be built (the reason is in the status lines).
bool PrepareFontItems(FontLibraries &libraries, const FontDownloadChoice &choice, const FontDownloadContext &context,
                      QList<int> &items);

} // namespace tmk5824
