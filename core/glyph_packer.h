#pragma once
// Dot-matrix glyphs for the scales' font libraries: one small renderer that draws a character
// as desktops draw monochrome text (FreeType's monochrome hinting), the packers that turn its dots into cells, and the
// makers of the shared libraries (GB2312 block, single-byte codes, extra characters with their
// index Other.Hex) and of the logo picture. Makers append to a byte buffer that the caller
// writes out (under a temporary name, then renamed), so a failed build never replaces a file.
//
// Cell layouts: 0 = dot rows from the top, ceil(width / 8) bytes a row, bit 7 the leftmost dot;
// 1 and 2 = dot columns from the left, ceil(height / 8) bytes a column, bit 0 the topmost dot.
// A cell holds at most 72 bytes (24 x 24 dots); a larger one is refused.
#include "core/base/ansi_codec.h"

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace tmk {

enum GlyphLayout { kGlyphRows = 0, kGlyphColumns = 1, kGlyphColumns2 = 2 };
constexpr int kMaxGlyphCellBytes = 72;

// One-bit dots: a dot is set where the drawing left a pixel that is not pure white.
struct GlyphRaster {
    int width = 0;
    int height = 0;
    std::vector<quint8> dots;   // row-major, 0 or 1

    GlyphRaster() = default;
    GlyphRaster(int w, int h) : width(w), height(h), dots(size_t(w) * size_t(h), 0) {}
    bool dot(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height && dots[size_t(y) * size_t(width) + size_t(x)];
    }
    void set(int x, int y, bool on = true) { dots[size_t(y) * size_t(width) + size_t(x)] = on ? 1 : 0; }
    bool blank() const;
    static GlyphRaster fromImage(const QImage &image);   // not pure white = dot
};

// Bytes of one cell: layout 0 height x ceil(width / 8), layouts 1 and 2 width x ceil(height / 8).
int GlyphCellBytes(int layout, int width, int height);

// Packs the top-left width x height dots of the raster (dots outside it are clear). In layout 0
// a partial last byte of a row is sampled only with `sampleWholeRow` (the fixed single-byte
// libraries); otherwise it stays 0. An empty result (and *error) when the cell is larger than
// 72 bytes or the layout is unknown.
QByteArray PackGlyphCell(const GlyphRaster &raster, int layout, int width, int height,
                         bool sampleWholeRow = false, QString *error = nullptr);

// What the renderer draws with. `width` is the average character width in dots as a Windows
// font takes it (a double-byte character is two of them wide); 0 keeps the face's own.
struct GlyphFont {
    QString face;
    int height = 16;       // character cell height in dots
    int width = 0;
    int weight = 400;      // 100..900
    bool operator==(const GlyphFont &) const = default;
};

// The face that draws for a configured one. Windows faces this system lacks get stand-ins: the
// double-byte faces (宋体, SimSun, 黑体, MingLiU, ...) the installed CJK face (WenQuanYi Zen
// Hei), the others what fontconfig substitutes.
QString GlyphStandInFace(const QString &face);

// Draws texts at the top of a white canvas with FreeType: the face fontconfig gives for the
// family and weight (synthetic bold where fontconfig asks for it), hinted for monochrome dots
// so that thin strokes keep one dot each and stems fall on whole dots. A character the face
// lacks comes from the face fontconfig chooses for it. Not thread-safe; one per maker (copies
// share their FreeType state).
class GlyphRenderer {
public:
    GlyphRenderer();
    explicit GlyphRenderer(const GlyphFont &font) : GlyphRenderer() { setFont(font); }

    void setFont(const GlyphFont &font);
    const GlyphFont &font() const { return m_font; }
    // The family the renderer draws with (after the stand-in and fontconfig).
    QString family() const;
    // False when the face is not on the system and is no Windows face with a stand-in here.
    bool faceAvailable() const;

    // Drawn size of the text with the current font (advance width x cell height).
    QSize textSize(const QString &text) const;
    // Draws the text with its cell's top-left at (x, y) on a width x height canvas.
    GlyphRaster draw(const QString &text, int width, int height, int x = 0, int y = 0);

    struct Engine;

private:
    // Sizes the face for m_font; done at the first use, so that a renderer that never draws
    // needs no fonts (nor a GUI application).
    void rebuild() const;
    Engine &engine() const;
    GlyphFont m_font;
    std::shared_ptr<Engine> m_engine;
};

// Progress of a maker: the current value; false stops the build (the user cancelled).
using GlyphProgress = std::function<bool(int current)>;

// The text of character bytes in the code page: a one-byte text is one character, else each
// pair of bytes is one double-byte character. Bytes of a single-byte code that the code page
// cannot show alone (lead bytes of a double-byte page) are read as windows-1252.
QList<QString> GlyphCharacters(const QByteArray &text, const AnsiCodec &codec);

// Appends one cell of Text drawn at (0, 0) with the renderer's current font: Count dot rows
// (layout 0) or dot columns (layouts 1, 2) by Width. Only the last character of the text is
// kept. False (nothing appended) when the cell is too large.
bool PackCanvasGlyph(const QByteArray &text, QByteArray &file, int count, GlyphRenderer &renderer, int layout,
                     int width, const AnsiCodec &codec, QString *error = nullptr);

// Draws the text fitted into width x height: the character width shrinks until the text fits
// the width, then the height; centred when more than 2 dots are left. False when it cannot fit
// (the raster is then blank).
bool DrawGlyphText(GlyphRenderer &renderer, GlyphRaster &raster, const QString &text, const QString &face,
                   int height, int width, int weight);

// Appends one fitted cell (layouts 1 and 2: Width columns x ceil(Height / 8) bytes). A text that
// does not fit packs as a blank cell.
bool PackFittedGlyph(const QByteArray &text, QByteArray &file, int width, int weight, const QString &face,
                     GlyphRenderer &renderer, int layout, int height, const AnsiCodec &codec,
                     QString *error = nullptr);

// The 8178 cells of the GB2312 block (A1h..F7h x A1h..FEh, first byte outer) with the
// renderer's current font. False when stopped or a cell is refused; `result` is "OK" only on
// success.
bool MakeGb2312Font(QByteArray &file, int count, int width, QString &result, const GlyphProgress &progress,
                    GlyphRenderer &renderer, int layout);

// One fitted cell for each code 0..255, drawn as the one-character text of that code.
bool MakeSingleByteFont(QByteArray &file, int width, int height, QString &result, int weight, const QString &face,
                        const GlyphProgress &progress, GlyphRenderer &renderer, int layout, const AnsiCodec &codec);

// The extra characters: two cells a line of the list (a 24 x 24 cell in rows, then a 16 x 16
// cell in columns, or with `wide` a second 24 x 24 cell in layout 2) and the 4-byte index
// entries of Other.Hex (the line's first two bytes, then the offset n x 104, or x 144 when wide,
// high byte first). A line of more than one character gives the cells of its last character
// under the first one's bytes, as the cell routine draws only the last. Empty lines (blanks at
// the end cut off) are skipped; a list without characters is "OK" with no cells and no entries.
// False when an offset would pass 16 bits (entries past it would name other characters' cells).
bool MakeOtherFont(const QList<QByteArray> &lines, QByteArray &file, QByteArray &index, QString &result, bool wide,
                   const QString &face, const GlyphProgress &progress, GlyphRenderer &renderer,
                   const AnsiCodec &codec, QString *error = nullptr);
// The most lines Other.Hex can index: 631 at step 104, 456 at step 144.
int OtherFontCapacity(bool wide);

// The logo picture with its 256-byte header "PP" + the layout letter (0 D, 1 X, 2 Y). False
// (and *error) when the file is not a picture.
bool PackLogoImage(const QString &fileName, QByteArray &out, int layout, QString *error = nullptr);
bool PackLogoImage(const QImage &picture, QByteArray &out, int layout);

} // namespace tmk
