#include "font_downloads.h"

#include "core/base/files.h"
#include "scale_link/scale_transfer.h"

#include <QFile>
#include <algorithm>

namespace tmk5824 {

namespace {

void removeNoCase(const QString &dir, const QString &name)
{
    const QString path = tmk::files::findNoCase(dir, name);
    if (QFile::exists(path))
        QFile::remove(path);
}

} // namespace

bool PrepareFontItems(FontLibraries &libraries, const FontDownloadChoice &choice, const FontDownloadContext &context,
                      QList<int> &items)
{
    const QString dir = libraries.programDir();
    // With no extra characters listed (no OtherFnt.txt) there is no Other.FNT to build or send.
    if (choice.other && context.chineseChina && context.family != QLatin1String("KT")
        && tmk::files::existsNoCase(dir, QStringLiteral("OtherFnt.txt"))) {
        if (!libraries.MakeOtherFont(context.wide))
            return false;
        items << ImgOtherHex << ImgOtherFnt;
    }
    if (choice.singleByte) {
        if (choice.rebuild)
            for (int item : {0, 1, 2, 3, 8, 4, 7})
                removeNoCase(dir, FontLibraries::itemFile(item));
        if (!libraries.MakeScaleFonts(0, 3) || !libraries.MakeScaleFonts(8, 8) || !libraries.MakeScaleFonts(4, 4))
            return false;
        items << Img8x16 << Img8x24 << Img16x32 << Img12x24 << Img8H16 << Img12L24;
    }
    if (choice.doubleByte) {
        if (choice.rebuild) {
            removeNoCase(dir, FontLibraries::itemFile(5));
            if (!context.fixedLfzk)
                removeNoCase(dir, QStringLiteral("LFZK.FNT"));
        }
        if (!libraries.MakeScaleFonts(5, 5))
            return false;
        if (!context.fixedLfzk && !libraries.MakeLfzkFont(context.codes, context.inUse))
            return false;
        items << ImgLfzk << Img16H16;
    }
    std::sort(items.begin(), items.end());
    return true;
}

} // namespace tmk5824
