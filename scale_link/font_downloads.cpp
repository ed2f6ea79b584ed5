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

bool FontFilesToRebuildExist(const QString &dir, const FontDownloadChoice &choice, bool fixedLfzk)
{
    QStringList files;
    if (choice.singleByte)
        for (int item : {0, 1, 2, 3, 8, 4, 7})
            files << FontLibraries::itemFile(item);
    if (choice.doubleByte) {
        files << FontLibraries::itemFile(5);
        if (!fixedLfzk)
            files << QStringLiteral("LFZK.FNT");
    }
    return std::any_of(files.cbegin(), files.cend(),
                       [&](const QString &f) { return tmk::files::existsNoCase(dir, f); });
}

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
    // A rebuild replaces each library once its new one is built: a build that fails or is
    // aborted leaves the libraries it did not reach as they were.
    const bool re = choice.rebuild;
    if (choice.singleByte) {
        if (!libraries.MakeScaleFonts(0, 3, false, re) || !libraries.MakeScaleFonts(8, 8, false, re)
            || !libraries.MakeScaleFonts(4, 4, false, re))
            return false;
        // 24L24.FNT is not built here: a rebuild lets it be made afresh where it is needed.
        if (re)
            removeNoCase(dir, FontLibraries::itemFile(7));
        items << Img8x16 << Img8x24 << Img16x32 << Img12x24 << Img8H16 << Img12L24;
    }
    if (choice.doubleByte) {
        // LFZK.FNT is written afresh whenever it is built.
        if (!libraries.MakeScaleFonts(5, 5, false, re))
            return false;
        if (!context.fixedLfzk && !libraries.MakeLfzkFont(context.codes, context.inUse))
            return false;
        items << ImgLfzk << Img16H16;
    }
    std::sort(items.begin(), items.end());
    return true;
}

} // namespace tmk5824
