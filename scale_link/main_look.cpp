/*
 * Builds and loads the main window's look without widgets. The skin comes from SKIN.JPG, found in
 * the program folder with any letter case. readSkin decodes it and scales it down to kMaxSkinSide,
 * and builtInSkin takes its place when it is missing or unusable. installSkin checks a new picture
 * the same way before writing its bytes over SKIN.JPG. BuildSkinTile repeats a picture into a
 * large tile, which TileBitmap draws aligned to a control's origin. uiFont picks a face for the
 * script that writingSystemOf gets from a charset or code page, and the grid functions compute
 * column widths and load or save them in GrdFieldcfg.cfg.
 */
#include "main_look.h"

#include "core/base/files.h"
#include "core/file_kinds.h"
#include "core/base/ini_file.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>

namespace tmk5824 {

// --- skin ----------------------------------------------------------------------------------------

QSize skinTileSize(const QSize &picture)
{
    const int w = picture.width(), h = picture.height();
    // Guards the divisions below; a picture with a zero side gets an empty size, which
    // BuildSkinTile turns into a null image.
    if (w <= 0 || h <= 0)
        return {};
    // Each side is the smallest multiple of the picture's side that is above 480 or 420: a 64 x 32
    // picture gives 64 * (7 + 1) = 512 by 32 * (13 + 1) = 448.
    return {w * (480 / w + 1), h * (420 / h + 1)};
}

QImage BuildSkinTile(const QImage &picture)
{
    const QSize size = skinTileSize(picture.size());
    if (size.isEmpty())
        return {};
    QImage tile(size, QImage::Format_RGB32);
    QPainter p(&tile);
    // The tile is an exact multiple of the picture, so the copies cover it with no partial copy at
    // the right or bottom edge.
    for (int y = 0; y < size.height(); y += picture.height())
        for (int x = 0; x < size.width(); x += picture.width())
            p.drawImage(x, y, picture);
    return tile;
}

QImage builtInSkin()
{
    // A quiet brushed-steel pattern: a vertical gradient with faint horizontal lines.
    QImage img(64, 32, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, img.height());
    g.setColorAt(0, QColor(0xE4, 0xE9, 0xF0));
    g.setColorAt(1, QColor(0xC9, 0xD2, 0xDE));
    p.fillRect(img.rect(), g);
    p.setPen(QColor(255, 255, 255, 70));
    // Semi-transparent white lines on every fourth row, starting at row 1, lay the streaks over
    // the gradient.
    for (int y = 1; y < img.height(); y += 4)
        p.drawLine(0, y, img.width() - 1, y);
    return img;
}

QString skinPath(const QString &programDir)
{
    const QString found = tmk::files::findNoCase(programDir, QStringLiteral("SKIN.JPG"));
    // When no name matches in any case, or the match is not a regular file, the upper-case name in
    // the folder is returned, so installSkin writes there.
    return QFileInfo(found).isFile() ? found : QDir(programDir).filePath(QStringLiteral("SKIN.JPG"));
}

namespace {

// Reads a picture scaled down to kMaxSkinSide; a null image and *error when it cannot be used.
QImage readSkin(QIODevice *device, QString *error)
{
    QImageReader reader(device);
    reader.setAutoTransform(true);
    // The size comes from the header, so the check and the scale are settled before any pixels are
    // decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        *error = QStringLiteral("it is no picture or has no pixels");
        return {};
    }
    if (size.width() > kMaxSkinSide || size.height() > kMaxSkinSide)
        reader.setScaledSize(size.scaled(kMaxSkinSide, kMaxSkinSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage img = reader.read();
    if (img.isNull() || img.width() <= 0 || img.height() <= 0) {
        *error = reader.errorString();
        return {};
    }
    return img;
}

} // namespace

QImage loadSkinPicture(const QString &programDir, QString *problem)
{
    const QString path = skinPath(programDir);
    // Only a missing picture is passed over in silence: a pipe, a folder or a link to nothing
    // in its place is told.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return builtInSkin();
    QString error;
    QImage img;
    QByteArray bytes;
    // The file is read into memory with its kind checked by readAll and then decoded from a
    // buffer; a failed read leaves img null and error set.
    if (tmk::files::readAll(path, bytes, &error, tmk::kinds::picture())) {
        QBuffer buf(&bytes);
        buf.open(QIODevice::ReadOnly);
        img = readSkin(&buf, &error);
    }
    if (!img.isNull())
        return img;
    if (problem)
        *problem = error.contains(QDir::toNativeSeparators(path))
                       ? QStringLiteral("%1 The built-in skin is shown.").arg(error)
                       : QStringLiteral("The skin picture %1 cannot be used (%2); the built-in skin is shown.")
                             .arg(QDir::toNativeSeparators(path), error);
    return builtInSkin();
}

QImage installSkin(const QString &picturePath, const QString &programDir, QString *error)
{
    // The kind is learnt before the picture is read: a pipe would wait for a writer for ever.
    QByteArray bytes;
    if (!tmk::files::readAll(picturePath, bytes, error, tmk::kinds::picture())) {
        *error = tmk::files::namedReadError(picturePath, *error);
        return {};
    }
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    QString why;
    const QImage img = readSkin(&buf, &why);
    if (img.isNull()) {
        *error = QStringLiteral("%1 cannot be used as a skin: %2").arg(QDir::toNativeSeparators(picturePath), why);
        return {};
    }
    // The original bytes are written, not the scaled image, and only after readSkin accepted them,
    // so an unusable picture never replaces the current SKIN.JPG.
    if (!tmk::files::writeAtomic(skinPath(programDir), bytes, error))
        return {};
    // The caller gets the decoded, possibly scaled picture to show at once.
    return img;
}

void TileBitmap(QPainter &p, const QPixmap &tile, const QRect &rect, const QPoint &origin)
{
    if (tile.isNull() || rect.isEmpty())
        return;
    // The offset into the tile at the rectangle's corner, so copies sit on multiples of the tile
    // size counted from the control's origin.
    const auto mod = [](int v, int m) { return ((v % m) + m) % m; };
    const QPoint offset(mod(rect.left() - origin.x(), tile.width()), mod(rect.top() - origin.y(), tile.height()));
    p.drawTiledPixmap(rect, tile, offset);
}

void TileBitmapClipped(QPainter &p, const QPixmap &tile, const QRect &rect, const QPoint &origin)
{
    // save and restore bracket the clip, so the caller's own clipping is back in force after the
    // call.
    p.save();
    p.setClipRect(rect, Qt::IntersectClip);
    TileBitmap(p, tile, rect, origin);
    p.restore();
}

// --- user-interface font --------------------------------------------------------------------------

QFontDatabase::WritingSystem writingSystemOf(int charset, const QByteArray &codePage)
{
    switch (charset) {
    case 128: return QFontDatabase::Japanese;
    case 129: case 130: return QFontDatabase::Korean;
    case 134: return QFontDatabase::SimplifiedChinese;
    case 136: return QFontDatabase::TraditionalChinese;
    case 161: return QFontDatabase::Greek;
    case 177: return QFontDatabase::Hebrew;
    case 178: return QFontDatabase::Arabic;
    case 204: return QFontDatabase::Cyrillic;
    case 222: return QFontDatabase::Thai;
    case 163: return QFontDatabase::Vietnamese;
    // Charsets 0 and 1 name no script, so the code page decides below; any other number not listed
    // is taken as a Latin script.
    case 0: case 1: break;
    default: return QFontDatabase::Latin;   // Turkish, Baltic, East European: Latin scripts
    }
    const QByteArray cp = codePage.toLower();
    if (cp == "gbk" || cp == "gb2312" || cp == "gb18030" || cp == "936" || cp == "cp936")
        return QFontDatabase::SimplifiedChinese;
    if (cp == "big5" || cp == "950" || cp == "cp950")
        return QFontDatabase::TraditionalChinese;
    // Substring tests accept names such as windows-1251 or cp1251; they run in this order, so a
    // name that holds two of these numbers takes the first match.
    if (cp.contains("1251") || cp.contains("866") || cp.contains("koi8"))
        return QFontDatabase::Cyrillic;
    if (cp.contains("1253"))
        return QFontDatabase::Greek;
    if (cp.contains("1255"))
        return QFontDatabase::Hebrew;
    if (cp.contains("1256"))
        return QFontDatabase::Arabic;
    if (cp.contains("874") || cp.contains("tis"))
        return QFontDatabase::Thai;
    if (cp.contains("932") || cp.contains("shift") || cp.contains("sjis"))
        return QFontDatabase::Japanese;
    if (cp.contains("949") || cp.contains("kr"))
        return QFontDatabase::Korean;
    return QFontDatabase::Latin;
}

QFont uiFont(const QString &name, int pointSize, int charset, const QByteArray &codePage)
{
    QFont f;
    // Sizes outside 4..72 points are clamped, so 2 becomes 4 and 100 becomes 72.
    f.setPointSize(std::clamp(pointSize, 4, 72));
    const QFontDatabase::WritingSystem ws = writingSystemOf(charset, codePage);
    const QStringList installed = QFontDatabase::families(ws);
    // The named face is kept when it is installed and the script either lists no faces or lists
    // this one. When no face lists the script, an installed name still wins; otherwise the default
    // QFont family stays.
    if (QFontDatabase::hasFamily(name) && (installed.isEmpty() || installed.contains(name, Qt::CaseInsensitive))) {
        f.setFamily(name);
    } else if (!installed.isEmpty()) {
        // The default face when it writes the script, else the first that does.
        const QString def = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
        f.setFamily(installed.contains(def, Qt::CaseInsensitive) ? def : installed.first());
    } else if (QFontDatabase::hasFamily(name)) {
        f.setFamily(name);
    }
    return f;
}

// --- scale grid widths ---------------------------------------------------------------------------

QList<int> scaleGridWidths(int a, int width100, const QList<int> &titleWidths, int titlePad)
{
    // Characters per column in units of a; entry 0 is unused because column 0 takes width100.
    static const int chars[12] = {0, 1, 8, 1, 8, 8, 18, 10, 10, 10, 10, 10};
    QList<int> w(12);
    w[0] = width100;
    for (int c = 1; c < 12; ++c)
        w[c] = chars[c] * a;
    // Each column widens to fit its title plus padding: with a = 7 column 6 is 126, and a title
    // 130 wide with titlePad 8 makes it 138.
    for (int c = 0; c < 12 && c < titleWidths.size(); ++c)
        w[c] = std::max(w[c], titleWidths[c] + titlePad);
    return w;
}

QString gridWidthsPath(const QString &programDir)
{
    const QString found = tmk::files::findNoCase(programDir, QStringLiteral("GrdFieldcfg.cfg"));
    return QFileInfo(found).isFile() ? found : QDir(programDir).filePath(QStringLiteral("GrdFieldcfg.cfg"));
}

void LoadGridWidths(const QString &file, const QString &section, const QString &gridKey, QList<int> &widths, int first,
                    int last)
{
    if (!QFileInfo(file).isFile())
        return;
    const tmk::IniFile ini(file);
    for (int c = first; c <= last && c < widths.size(); ++c) {
        // Keys read as <gridKey>[c]; a missing key reads 0, which leaves the computed width.
        const int stored = ini.readInteger(section, QStringLiteral("%1[%2]").arg(gridKey).arg(c), 0);
        // A column whose computed width is 0 keeps 0, whatever is stored.
        if (stored > 0 && widths[c] > 0)
            widths[c] = stored;
    }
}

bool SaveGridWidths(const QString &file, const QString &section, const QString &gridKey, const QList<int> &widths,
                    int first, int last, QString *error)
{
    tmk::IniFile ini(file);
    // The writes are batched between beginUpdate and endUpdate, which reports whether the file was
    // written; on failure lastError becomes *error.
    ini.beginUpdate();
    for (int c = first; c <= last && c < widths.size(); ++c)
        ini.writeInteger(section, QStringLiteral("%1[%2]").arg(gridKey).arg(c), widths[c]);
    if (ini.endUpdate())
        return true;
    if (error)
        *error = ini.lastError();
    return false;
}

} // namespace tmk5824
