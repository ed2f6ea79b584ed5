#pragma once
// How the main window looks and remembers it, without widgets: the skin picture (SKIN.JPG in
// the program folder or the built-in one) and the background tile made from it, tiling aligned
// to a control's origin, the user-interface font of [Font Option] with its character set, the
// scale grid's computed column widths and the stored widths of GrdFieldcfg.cfg.
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>

class QPainter;

namespace tmk5824 {

// --- skin ----------------------------------------------------------------------------------------

// The size of the tile for a picture: w * (480 div w + 1) by h * (420 div h + 1); an empty
// size for a picture with no pixels (it is not tiled).
QSize skinTileSize(const QSize &picture);
// nx x ny copies of the picture side by side; a null image for a picture with no pixels.
QImage BuildSkinTile(const QImage &picture);

// The picture that serves when SKIN.JPG is missing or unusable.
QImage builtInSkin();

// The longest side a skin picture keeps: a larger one is scaled down while it is read, so a
// huge file never needs a huge bitmap.
constexpr int kMaxSkinSide = 1024;

// SKIN.JPG of the program folder (name case ignored), read and scaled down to kMaxSkinSide;
// the built-in picture when the file is missing, and also (with *problem set to a line for the
// user) when it is empty, corrupt or has no pixels.
QImage loadSkinPicture(const QString &programDir, QString *problem = nullptr);
// The path SKIN.JPG has (or gets) in the program folder.
QString skinPath(const QString &programDir);
// Change skin: reads the picture (as loadSkinPicture does), and only when it is usable writes
// it as SKIN.JPG (a temporary file renamed over the old one). Null image and *error otherwise.
QImage installSkin(const QString &picturePath, const QString &programDir, QString *error);

// Fills `rect` with the tile so that the copies sit on multiples of the tile size from the
// control's origin `origin` (neighbouring cells join seamlessly). The clipped form restricts
// the drawing to `rect` and restores the painter's clipping afterwards.
void TileBitmap(QPainter &p, const QPixmap &tile, const QRect &rect, const QPoint &origin = {});
void TileBitmapClipped(QPainter &p, const QPixmap &tile, const QRect &rect, const QPoint &origin = {});

// --- user-interface font --------------------------------------------------------------------------

// The writing system of a Windows character set (FontCharset); DEFAULT_CHARSET (1) and
// ANSI_CHARSET (0) take the one of the code page (a name such as "GBK" or "windows-1251").
QFontDatabase::WritingSystem writingSystemOf(int charset, const QByteArray &codePage);

// The font of [Font Option]: the face at `pointSize`; a face this system does not have is
// replaced by an installed face that writes the character set's script (never by nothing).
QFont uiFont(const QString &name, int pointSize, int charset, const QByteArray &codePage);

// --- scale grid widths ---------------------------------------------------------------------------

// Widths of the grid columns 0..11 from the font's average character width `a`, the width of
// "100" and the titles' widths (index 1..11; `titlePad` added to each): column 0 the row
// number, 1 a, 2 8a, 3 a, 4 8a, 5 8a, 6 18a, 7..11 10a, each at least its title.
QList<int> scaleGridWidths(int a, int width100, const QList<int> &titleWidths, int titlePad);

// GrdFieldcfg.cfg in the program folder: section [TMK5824 StringGrid], keys
// "<form>.<grid>[<col>]" with the width in pixels. Other sections of the file are kept.
QString gridWidthsPath(const QString &programDir);
// For the columns first..last: a stored value above 0 replaces a width that is above 0.
void LoadGridWidths(const QString &file, const QString &section, const QString &gridKey, QList<int> &widths,
                    int first, int last);
bool SaveGridWidths(const QString &file, const QString &section, const QString &gridKey, const QList<int> &widths,
                    int first, int last, QString *error = nullptr);

} // namespace tmk5824
