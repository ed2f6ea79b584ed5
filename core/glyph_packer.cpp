/*
 * Turns characters into packed dot cells for scale font files. A GlyphRenderer draws text through
 * FreeType, with faces chosen by fontconfig, into a one-bit GlyphRaster, and PackGlyphCell packs
 * that raster row by row or column by column. The Make* routines loop over GB2312 codes, the 256
 * single-byte codes or a list of other characters, and append one cell per character to the file.
 * Each renderer's Engine is rebuilt lazily whenever the font it was sized for differs from the
 * renderer's font. The face-match and calibration caches are process-wide and guarded by mutexes.
 * PackLogoImage turns a picture into a 256-byte header followed by bands or rows of dots.
 */
#include "glyph_packer.h"

#include <QFontDatabase>
#include <QHash>
#include <QMutex>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

namespace tmk {

namespace {

// Gives the UTF-8 text back untranslated; the error messages below are built with it.
QString tr(const char *text) { return QString::fromUtf8(text); }

// Windows double-byte faces and the families that draw them here.
bool isDoubleByteWindowsFace(const QString &face)
{
    static const QStringList faces{
        QStringLiteral("宋体"), QStringLiteral("新宋体"), QStringLiteral("黑体"), QStringLiteral("楷体"),
        QStringLiteral("仿宋"), QStringLiteral("楷体_GB2312"), QStringLiteral("仿宋_GB2312"),
        QStringLiteral("微软雅黑"), QStringLiteral("細明體"), QStringLiteral("新細明體"), QStringLiteral("標楷體"),
        QStringLiteral("SimSun"), QStringLiteral("NSimSun"), QStringLiteral("SimHei"), QStringLiteral("KaiTi"),
        QStringLiteral("FangSong"), QStringLiteral("Microsoft YaHei"), QStringLiteral("MingLiU"),
        QStringLiteral("PMingLiU"), QStringLiteral("DFKai-SB"), QStringLiteral("SimSun-ExtB")};
    for (const QString &f : faces)
        if (face.compare(f, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Windows single-byte faces that fontconfig stands in for (by a face of the same kind).
bool isLatinWindowsFace(const QString &face)
{
    // faceAvailable counts these faces as available even when they are not installed, because
    // fontconfig is left to pick a face of the same kind.
    static const QStringList faces{
        QStringLiteral("Arial"), QStringLiteral("Arial Black"), QStringLiteral("Arial Narrow"),
        QStringLiteral("Times New Roman"), QStringLiteral("Courier New"), QStringLiteral("Courier"),
        QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"), QStringLiteral("MS Serif"),
        QStringLiteral("Tahoma"), QStringLiteral("Verdana"), QStringLiteral("System"), QStringLiteral("Fixedsys"),
        QStringLiteral("Terminal"), QStringLiteral("Small Fonts"), QStringLiteral("Lucida Console"),
        QStringLiteral("Segoe UI"), QStringLiteral("Calibri"), QStringLiteral("Georgia"), QStringLiteral("Impact"),
        QStringLiteral("Trebuchet MS"), QStringLiteral("Comic Sans MS"), QStringLiteral("Consolas")};
    for (const QString &f : faces)
        if (face.compare(f, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString cjkStandIn()
{
    // Resolved once per process: the first family of the fixed list that QFontDatabase reports, or
    // an empty string when none of them is installed.
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        for (const char *name : {"WenQuanYi Zen Hei", "WenQuanYi Zen Hei Sharp", "Noto Sans CJK SC",
                                 "Droid Sans Fallback", "AR PL UMing CN", "AR PL SungtiL GB"})
            if (families.contains(QString::fromLatin1(name), Qt::CaseInsensitive))
                return QString::fromLatin1(name);
        return QString();
    }();
    return family;
}

// GlyphCharacters turns these bytes into an empty string, so a control code packs as a blank cell.
bool isControl(quint8 b) { return b < 0x20 || b == 0x7F; }

} // namespace

// ------------------------------------------------------------------ raster and cells

bool GlyphRaster::blank() const
{
    // True when no dot is set; an empty raster also counts as blank.
    return std::all_of(dots.begin(), dots.end(), [](quint8 d) { return d == 0; });
}

GlyphRaster GlyphRaster::fromImage(const QImage &image)
{
    // Other formats are converted so each pixel reads as a QRgb. Alpha is ignored and any colour
    // but pure white is a dot, so FEFEFEh counts as set.
    const QImage rgb = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                           ? image
                           : image.convertToFormat(QImage::Format_RGB32);
    GlyphRaster r(rgb.width(), rgb.height());
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        quint8 *out = r.dots.data() + size_t(y) * size_t(r.width);
        for (int x = 0; x < rgb.width(); ++x)
            out[x] = (line[x] & 0xFFFFFF) != 0xFFFFFF ? 1 : 0;
    }
    return r;
}

// Rows layout: height rows of ceil(width/8) bytes; column layouts: width columns of ceil(height/8)
// bytes. Example: 12 x 24 gives 24 x 2 = 48 bytes in rows and 12 x 3 = 36 in columns. A size that
// is not positive gives 0.
int GlyphCellBytes(int layout, int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    return layout == kGlyphRows ? height * ((width + 7) / 8) : width * ((height + 7) / 8);
}

QByteArray PackGlyphCell(const GlyphRaster &raster, int layout, int width, int height, bool sampleWholeRow,
                         QString *error)
{
    // On any refusal the error text is set and an empty array is returned; callers treat an empty
    // cell as failure.
    if (layout < kGlyphRows || layout > kGlyphColumns2) {
        if (error)
            *error = tr("Unknown glyph layout %1.").arg(layout);
        return {};
    }
    const int bytes = GlyphCellBytes(layout, width, height);
    if (bytes <= 0 || bytes > kMaxGlyphCellBytes) {
        if (error)
            *error = tr("A glyph cell of %1 x %2 dots does not fit the %3-byte cell buffer.")
                         .arg(width)
                         .arg(height)
                         .arg(kMaxGlyphCellBytes);
        return {};
    }
    QByteArray cell(bytes, '\0');
    if (layout == kGlyphRows) {
        const int rowBytes = (width + 7) / 8;
        // Without sampleWholeRow only the width/8 whole bytes are filled. At width 12, rowBytes is
        // 2 but only the first byte of each row is sampled, so dots 8..11 stay 0.
        const int sampled = sampleWholeRow ? rowBytes : width / 8;
        for (int y = 0; y < height; ++y)
            for (int b = 0; b < sampled; ++b) {
                quint8 v = 0;
                for (int i = 0; i < 8; ++i)
                    if (raster.dot(b * 8 + i, y))
                        v |= quint8(0x80 >> i);
                cell[y * rowBytes + b] = char(v);
            }
    } else {
        // Every layout other than rows is packed the same way here: the bytes of column x lie
        // together, top group first, with bit 0 the top dot of each 8-dot group.
        const int colBytes = (height + 7) / 8;
        for (int x = 0; x < width; ++x)
            for (int b = 0; b < colBytes; ++b) {
                quint8 v = 0;
                for (int i = 0; i < 8; ++i)
                    if (raster.dot(x, b * 8 + i))
                        v |= quint8(1 << i);
                cell[x * colBytes + b] = char(v);
            }
    }
    return cell;
}

// ------------------------------------------------------------------ renderer

QString GlyphStandInFace(const QString &face)
{
    if (face.isEmpty())
        return cjkStandIn().isEmpty() ? QFont().defaultFamily() : cjkStandIn();
    if (QFontDatabase::hasFamily(face))
        return face;
    if (isDoubleByteWindowsFace(face) && !cjkStandIn().isEmpty())
        return cjkStandIn();
    return face;   // fontconfig substitutes
}

namespace {

// A face file as fontconfig names it for a family, a weight and (for a fallback) a character.
struct FaceFile {
    // Path of the matched font file; empty means no match, so valid() is false.
    QByteArray file;
    // Face index inside a collection file; stays 0 when fontconfig reports none.
    int index = 0;
    bool embolden = false;   // fontconfig's synthetic bold: the bold asked for is not in the file
    bool valid() const { return !file.isEmpty(); }
};

// Asks fontconfig for an upright, scalable face of the family. The weight is clamped to the
// OpenType range 100..900 and converted to fontconfig's scale. When ch is not 0, the face must
// also cover that character. Any failure returns an invalid FaceFile.
FaceFile matchFaceNow(const QString &family, int weight, char32_t ch)
{
    FaceFile out;
    FcPattern *pattern = FcPatternCreate();
    if (!pattern)
        return out;
    const QByteArray name = family.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(name.constData()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight, 100, 900)));
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    if (ch) {
        FcCharSet *set = FcCharSetCreate();
        FcCharSetAddChar(set, ch);
        FcPatternAddCharSet(pattern, FC_CHARSET, set);
        FcCharSetDestroy(set);
    }
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return out;
    FcChar8 *file = nullptr;
    FcCharSet *set = nullptr;
    // fontconfig always returns a best match, even one lacking ch, so the file is kept only when
    // the match's charset really holds the character.
    const bool covers = !ch || (FcPatternGetCharSet(match, FC_CHARSET, 0, &set) == FcResultMatch
                                && FcCharSetHasChar(set, ch));
    if (covers && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        out.file = QByteArray(reinterpret_cast<const char *>(file));
        FcPatternGetInteger(match, FC_INDEX, 0, &out.index);
        FcBool embolden = FcFalse;
        FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden);
        out.embolden = embolden == FcTrue;
    }
    FcPatternDestroy(match);
    return out;
}

// Cached: a font change asks for the same face again and again while a cell is fitted.
FaceFile matchFace(const QString &family, int weight, char32_t ch = 0)
{
    // Key is family|weight|character, e.g. "Sans|700|0" for a main face. The lock is not held
    // during matching, so two threads may match the same key; both store the same result. Past
    // 4096 entries the whole cache is dropped.
    static QMutex lock;
    static QHash<QString, FaceFile> cache;
    const QString key = family + u'|' + QString::number(weight) + u'|' + QString::number(quint32(ch));
    {
        const QMutexLocker locked(&lock);
        if (const auto it = cache.constFind(key); it != cache.constEnd())
            return *it;
    }
    const FaceFile f = matchFaceNow(family, weight, ch);
    const QMutexLocker locked(&lock);
    if (cache.size() > 4096)
        cache.clear();
    cache.insert(key, f);
    return f;
}

// A TrueType face without a font program and a control-value program carries no hinting worth
// the name: its glyph programs alone leave thin strokes to chance at 16 dots (M, N and W lose
// their diagonals). The autohinter fits such a face's stems to the dot grid instead. Faces
// with real hinting (and other outline formats) use their own.
bool wantsAutohinter(FT_Face face)
{
    // A null buffer makes FT_Load_Sfnt_Table report a table's length only. Non-SFNT faces and SFNT
    // faces without a glyf table keep their own hinting. A glyf face with neither fpgm nor prep
    // gets the autohinter.
    if (!FT_IS_SFNT(face))
        return false;
    FT_ULong glyf = 0, fpgm = 0, prep = 0;
    if (FT_Load_Sfnt_Table(face, TTAG_glyf, 0, nullptr, &glyf) != 0 || glyf == 0)
        return false;
    FT_Load_Sfnt_Table(face, TTAG_fpgm, 0, nullptr, &fpgm);
    FT_Load_Sfnt_Table(face, TTAG_prep, 0, nullptr, &prep);
    return fpgm == 0 && prep == 0;
}

struct Face {
    // Borrowed from Engine::opened, which owns and frees every FT_Face; copies of Face never free
    // it.
    FT_Face face = nullptr;
    bool autohint = false;
    bool embolden = false;
};

} // namespace

// FreeType's state of one renderer: the library, the faces opened, the face of the current
// font and the fallback faces of characters it lacks.
struct GlyphRenderer::Engine {
    FT_Library library = nullptr;
    // A file that FreeType could not open is stored as null, so it is not tried again.
    QHash<QByteArray, FT_Face> opened;     // file + '|' + index
    Face main;
    QString family;                        // the current font's, after the stand-in
    int weight = 400;
    // Depends on the family and weight, so rebuild() clears it.
    QHash<char32_t, Face> fallback;        // for the current family and weight
    int xPixels = 0, yPixels = 0;          // the current size
    int baseline = 0;                      // dots from the top of the cell
    int cellHeight = 0;
    // built and builtFor let engine() skip rebuilding while the renderer's font stays equal to
    // builtFor.
    bool built = false;                    // sized for builtFor
    GlyphFont builtFor;

    Engine()
    {
        // When FreeType cannot start, library stays null and open() gives empty faces, so nothing
        // is measured or drawn.
        if (FT_Init_FreeType(&library) != 0)
            library = nullptr;
    }
    ~Engine()
    {
        for (FT_Face f : std::as_const(opened))
            FT_Done_Face(f);
        if (library)
            FT_Done_FreeType(library);
    }
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    Face open(const FaceFile &file)
    {
        Face f;
        if (!library || !file.valid())
            return f;
        // Opened faces are keyed by file and index, so a fallback that resolves to the main face's
        // file reuses the same FT_Face. Whether to autohint is decided again on every open.
        const QByteArray key = file.file + '|' + QByteArray::number(file.index);
        auto it = opened.find(key);
        if (it == opened.end()) {
            FT_Face face = nullptr;
            if (FT_New_Face(library, file.file.constData(), file.index, &face) != 0)
                face = nullptr;
            it = opened.insert(key, face);
        }
        f.face = *it;
        f.autohint = f.face && wantsAutohinter(f.face);
        f.embolden = file.embolden;
        return f;
    }

    void setSize(FT_Face face, int x, int y) { FT_Set_Pixel_Sizes(face, FT_UInt(std::max(1, x)), FT_UInt(std::max(1, y))); }

    // The face that draws ch at the current size; null when no face here has it.
    FT_Face faceFor(char32_t ch, Face *which)
    {
        // A glyph index of 0 means the face lacks the character. Missing characters get a fallback
        // face matched once per character; a null result is also stored, so the lookup is not
        // repeated.
        if (main.face && FT_Get_Char_Index(main.face, ch) != 0) {
            *which = main;
            return main.face;
        }
        auto it = fallback.find(ch);
        if (it == fallback.end())
            it = fallback.insert(ch, open(matchFace(family, weight, ch)));   // once per character
        if (!it->face || FT_Get_Char_Index(it->face, ch) == 0)
            return nullptr;
        // The fallback is sized on every use, because its FT_Face is shared through opened and
        // keeps whatever size was last set on it.
        setSize(it->face, xPixels, yPixels);
        *which = *it;
        return it->face;
    }

    // Loads ch hinted for monochrome dots; the slot holds the outline (or the face's own bitmap).
    FT_GlyphSlot load(const Face &f, char32_t ch)
    {
        // FT_LOAD_TARGET_MONO hints for one-bit output. The glyph replaces whatever the face's
        // slot held, so each load must be used before the next one.
        const FT_UInt index = FT_Get_Char_Index(f.face, ch);
        const FT_Int32 flags = FT_LOAD_TARGET_MONO | (f.autohint ? FT_LOAD_FORCE_AUTOHINT : 0);
        if (FT_Load_Glyph(f.face, index, flags) != 0)
            return nullptr;
        const FT_GlyphSlot slot = f.face->glyph;
        if (f.embolden && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            // Synthetic bold as FreeType makes it, but measured on each axis: the horizontal
            // size of a narrow cell is much smaller than the vertical one, and strokes grown by
            // the vertical measure would fill the gaps between the legs of m.
            const FT_Pos x = FT_MulFix(f.face->units_per_EM, f.face->size->metrics.x_scale) / 24;
            const FT_Pos y = FT_MulFix(f.face->units_per_EM, f.face->size->metrics.y_scale) / 24;
            FT_Outline_EmboldenXY(&slot->outline, x, y);
            const FT_Pos grow = (x + 63) & ~63;   // whole dots, as the advance is hinted
            slot->advance.x += grow;
            slot->metrics.horiAdvance += grow;
        } else if (f.embolden) {
            // Faces that give bitmaps instead of outlines use FreeType's own slot emboldening.
            FT_GlyphSlot_Embolden(slot);
        }
        return slot;
    }
};

namespace {

struct Calibration {
    // pixelSize is the vertical size handed to FreeType.
    int pixelSize = 1;
    int xPixels = 1;      // the horizontal size that gives the wanted average character width
    int baseline = 0;     // dots from the top of the cell
    int cellHeight = 0;   // the height a text takes
};

// Ascent and descent of the face at a pixel size, from its design metrics rounded as
// QFontMetrics rounds them.
int scaledUnits(FT_Face face, FT_Short units, int pixels)
{
    // Rounds to the nearest dot: an ascender of 880 in 1000 units at 16 pixels gives 14.08, so 14.
    return int(std::lround(double(units) * pixels / std::max<int>(1, face->units_per_EM)));
}

// Hinted advance of a character in whole dots at the current size.
int advanceOf(GlyphRenderer::Engine &engine, const Face &face, char32_t ch)
{
    const FT_GlyphSlot slot = engine.load(face, ch);
    // The advance is in 26.6 fixed point and rounds to the nearest dot: 577 gives (577 + 32) >> 6
    // = 9. A glyph that fails to load counts as 0.
    return slot ? int((slot->advance.x + 32) >> 6) : 0;
}

// Pixel size whose cell (ascent + descent) is at most the wanted height, and the horizontal
// size that makes the average character width (the width of '0') the wanted width. Cached per
// face: sizing is the slow part of a font change.
Calibration calibrate(GlyphRenderer::Engine &engine, const QString &family, const GlyphFont &font)
{
    // Key is family|height|width|weight. The measurements use engine.main, so rebuild() must open
    // the main face before calling. A font with no face returns the plain height without being
    // cached, and so is measured again next time.
    static QMutex lock;
    static QHash<QString, Calibration> cache;
    const QString key = family + u'|' + QString::number(font.height) + u'|' + QString::number(font.width) + u'|'
                        + QString::number(font.weight);
    {
        const QMutexLocker locked(&lock);
        if (const auto it = cache.constFind(key); it != cache.constEnd())
            return *it;
    }
    Calibration c;
    FT_Face face = engine.main.face;
    int size = std::max(1, font.height);
    c.pixelSize = c.xPixels = size;
    c.cellHeight = size;
    if (!face)
        return c;
    const int designHeight = std::max(1, face->ascender - face->descender);
    if (!cjkStandIn().isEmpty() && family == cjkStandIn()) {
        // The Windows double-byte faces fill their cell with the em square: the em is the
        // cell height and the ideographs sit in it as the face's ascent and descent divide it.
        c.baseline = int(std::lround(double(size) * face->ascender / designHeight));
    } else {
        const auto height = [&](int px) { return scaledUnits(face, face->ascender, px) + scaledUnits(face, -face->descender, px); };
        // Other faces shrink from the wanted height until the rounded ascent plus descent fits.
        // With ascent 0.9 em and descent 0.25 em, a height of 16 gives 18 dots at size 16 and 17
        // at 14, and fits at 13 (12 + 3 = 15).
        while (size > 1 && height(size) > font.height)
            --size;
        c.baseline = scaledUnits(face, face->ascender, size);
        c.cellHeight = height(size);
    }
    c.pixelSize = c.xPixels = size;
    // Width is fitted by the advance of '0' at a square size. Size 13, wanted width 8 and natural
    // advance 7 give 13 x 8 / 7 = 14.86, so 15. This resizes the main face; rebuild() sets the
    // final size afterwards.
    if (font.width > 0) {
        engine.setSize(face, size, size);
        const int natural = advanceOf(engine, engine.main, U'0');
        if (natural > 0)
            c.xPixels = std::clamp(int(std::lround(double(size) * font.width / natural)), 1, size * 40);
    }
    const QMutexLocker locked(&lock);
    if (cache.size() > 4096)
        cache.clear();
    cache.insert(key, c);
    return c;
}

} // namespace

GlyphRenderer::GlyphRenderer() : m_engine(std::make_shared<Engine>()) {}

void GlyphRenderer::setFont(const GlyphFont &font) { m_font = font; }

GlyphRenderer::Engine &GlyphRenderer::engine() const
{
    // Copies share the engine; it follows the font of the copy that uses it.
    if (!m_engine->built || !(m_engine->builtFor == m_font) || !m_engine->main.face)
        rebuild();
    return *m_engine;
}

void GlyphRenderer::rebuild() const
{
    Engine &e = *m_engine;
    // Order matters: calibrate() measures with the main face just opened, and only then is that
    // face given its final size. Fallbacks from the old font are dropped.
    e.built = true;
    e.builtFor = m_font;
    e.family = GlyphStandInFace(m_font.face);
    e.weight = m_font.weight;
    e.main = e.open(matchFace(e.family, e.weight));
    e.fallback.clear();
    const Calibration c = calibrate(e, e.family, m_font);
    e.xPixels = c.xPixels;
    e.yPixels = c.pixelSize;
    if (e.main.face)
        e.setSize(e.main.face, e.xPixels, e.yPixels);
    e.baseline = c.baseline;
    e.cellHeight = c.cellHeight;
}

QString GlyphRenderer::family() const
{
    // The family name of the face FreeType actually opened, which can differ from the face asked
    // for.
    const FT_Face face = engine().main.face;
    return face && face->family_name ? QString::fromUtf8(face->family_name) : QString();
}

bool GlyphRenderer::faceAvailable() const
{
    const QString &face = m_font.face;
    if (face.isEmpty() || isLatinWindowsFace(face))
        return true;   // the system's default face, or fontconfig's stand-in
    return QFontDatabase::hasFamily(GlyphStandInFace(face));
}

QSize GlyphRenderer::textSize(const QString &text) const
{
    Engine &e = engine();
    int width = 0;
    for (const char32_t ch : text.toUcs4()) {
        Face face;
        if (e.faceFor(ch, &face))
            width += advanceOf(e, face, ch);
    }
    return QSize(width, e.cellHeight);
}

// The pen starts at x, and each glyph's baseline sits at y0 + baseline. Dots falling outside the
// raster are clipped.
GlyphRaster GlyphRenderer::draw(const QString &text, int width, int height, int x, int y0)
{
    if (width <= 0 || height <= 0)
        return GlyphRaster();
    GlyphRaster raster(width, height);
    Engine &e = engine();
    int pen = x;
    for (const char32_t ch : text.toUcs4()) {
        Face face;
        if (!e.faceFor(ch, &face))
            continue;
        const FT_GlyphSlot slot = e.load(face, ch);
        if (!slot)
            continue;
        // Outline glyphs are rendered to one-bit dots; a face's own bitmap is used as it is.
        if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0)
            continue;
        const FT_Bitmap &b = slot->bitmap;
        const int left = pen + slot->bitmap_left;
        const int top = y0 + e.baseline - slot->bitmap_top;
        for (unsigned row = 0; row < b.rows; ++row) {
            const int y = top + int(row);
            if (y < 0 || y >= height)
                continue;
            const unsigned char *line = b.buffer + qptrdiff(row) * b.pitch;
            for (unsigned col = 0; col < b.width; ++col) {
                const int dx = left + int(col);
                if (dx < 0 || dx >= width)
                    continue;
                // Grey bitmaps count a pixel of 128 or more as a dot; other pixel modes draw
                // nothing.
                const bool on = b.pixel_mode == FT_PIXEL_MODE_MONO ? (line[col / 8] & (0x80 >> (col % 8))) != 0
                                : b.pixel_mode == FT_PIXEL_MODE_GRAY ? line[col] >= 128
                                                                      : false;
                if (on)
                    raster.set(dx, y);
            }
        }
        // Characters that were skipped do not move the pen.
        pen += int((slot->advance.x + 32) >> 6);
    }
    return raster;
}

// ------------------------------------------------------------------ characters

QList<QString> GlyphCharacters(const QByteArray &text, const AnsiCodec &codec)
{
    QList<QString> chars;
    // Control bytes decode to an empty string. A high byte alone, under a double-byte or invalid
    // codec, is read as windows-1252 (or as the same code point when that codec is missing). Any
    // decoding with a replacement character or NUL becomes empty, which callers draw as a blank
    // cell.
    auto decode = [&](const QByteArray &bytes) {
        if (bytes.size() == 1) {
            const quint8 b = quint8(bytes[0]);
            if (isControl(b))
                return QString();
            if (b >= 0x80 && (codec.isDoubleByte() || !codec.isValid())) {
                QStringDecoder latin("windows-1252");
                return latin.isValid() ? QString(latin(bytes)) : QString(QChar(b));
            }
        }
        const QString s = codec.toUnicode(bytes);
        return s.contains(QChar::ReplacementCharacter) || s.contains(QChar(0)) ? QString() : s;
    };
    if (text.size() == 1) {
        chars << decode(text);
        return chars;
    }
    // Longer texts are split into two-byte pairs, and an odd last byte is ignored.
    for (qsizetype i = 0; i + 1 < text.size(); i += 2)
        chars << decode(text.mid(i, 2));
    return chars;
}

// ------------------------------------------------------------------ packing routines

bool PackCanvasGlyph(const QByteArray &text, QByteArray &file, int count, GlyphRenderer &renderer, int layout,
                     int width, const AnsiCodec &codec, QString *error)
{
    // The rows layout makes the cell width dots wide and count dots high, while column layouts
    // swap the two. Example: count 24 and width 24 give 72 bytes. An oversized cell calls
    // PackGlyphCell only so that the error text is set.
    const int cols = layout == kGlyphRows ? width : count;
    const int rows = layout == kGlyphRows ? count : width;
    if (GlyphCellBytes(layout, cols, rows) > kMaxGlyphCellBytes || cols <= 0 || rows <= 0) {
        PackGlyphCell(GlyphRaster(), layout, cols, rows, false, error);
        return false;
    }
    const QList<QString> chars = GlyphCharacters(text, codec);
    const QString last = chars.isEmpty() ? QString() : chars.last();
    // Only the last decoded character is drawn, at the renderer's current font, on a canvas
    // rounded up to whole bytes.
    const GlyphRaster raster = renderer.draw(last, (cols + 7) / 8 * 8, (rows + 7) / 8 * 8);
    const QByteArray cell = PackGlyphCell(raster, layout, cols, rows, false, error);
    if (cell.isEmpty())
        return false;
    file += cell;
    return true;
}

bool DrawGlyphText(GlyphRenderer &renderer, GlyphRaster &raster, const QString &text, const QString &face,
                   int height, int width, int weight)
{
    // Narrows the font one width step at a time until the text fits the width. A font width that
    // drops below 1 fails with a blank canvas, so a width of 0 or 1 that is still too wide fails
    // at once.
    const int canvasW = std::max(8, (width + 7) / 8 * 8);
    const int canvasH = std::max(8, (height + 7) / 8 * 8);
    GlyphFont font{face, height, width, weight};
    renderer.setFont(font);
    int textWidth = renderer.textSize(text).width();
    while (textWidth > width) {
        if (--font.width < 1) {
            raster = GlyphRaster(canvasW, canvasH);
            return false;
        }
        renderer.setFont(font);
        textWidth = renderer.textSize(text).width();
    }
    // Centres only when more than 2 dots are spare: a width of 24 with text 18 wide gives an
    // offset of 3. The offset is taken before the height is lowered.
    const int offset = textWidth >= 1 && width - textWidth > 2 ? (width - textWidth) / 2 : 0;
    // Lowers the font height until the calibrated cell height fits; below 1 it fails with a blank
    // canvas.
    while (renderer.textSize(text).height() > height) {
        if (--font.height < 1) {
            raster = GlyphRaster(canvasW, canvasH);
            return false;
        }
        renderer.setFont(font);
    }
    raster = renderer.draw(text, canvasW, canvasH, offset);
    return true;
}

bool PackFittedGlyph(const QByteArray &text, QByteArray &file, int width, int weight, const QString &face,
                     GlyphRenderer &renderer, int layout, int height, const AnsiCodec &codec, QString *error)
{
    // The last decoded character is fitted into width x height. A character that cannot be drawn
    // still packs as a blank cell, so the file keeps one cell per code.
    if (GlyphCellBytes(layout, width, height) > kMaxGlyphCellBytes || width <= 0 || height <= 0) {
        PackGlyphCell(GlyphRaster(), layout, width, height, false, error);
        return false;
    }
    const QList<QString> chars = GlyphCharacters(text, codec);
    const QString last = chars.isEmpty() ? QString() : chars.last();
    GlyphRaster raster;
    if (last.isEmpty() || !DrawGlyphText(renderer, raster, last, face, height, width, weight))
        raster = GlyphRaster(width, height);   // a glyph that cannot be drawn is a blank cell
    const QByteArray cell = PackGlyphCell(raster, layout, width, height, false, error);
    if (cell.isEmpty())
        return false;
    file += cell;
    return true;
}

bool MakeGb2312Font(QByteArray &file, int count, int width, QString &result, const GlyphProgress &progress,
                    GlyphRenderer &renderer, int layout)
{
    // Appends 87 lead bytes (A1h..F7h) x 94 trail bytes (A1h..FEh) = 8178 cells in code order. The
    // cell for A1h A1h comes first and the cell for F7h FEh last. Progress receives the lead byte,
    // and a false answer stops with result empty. The file is appended to, never cleared.
    result.clear();
    static const AnsiCodec gbk("GBK");
    QByteArray two(2, '\0');
    QString error;
    for (int first = 0xA1; first <= 0xF7; ++first) {
        if (progress && !progress(first))
            return false;
        two[0] = char(first);
        for (int second = 0xA1; second <= 0xFE; ++second) {
            two[1] = char(second);
            if (!PackCanvasGlyph(two, file, count, renderer, layout, width, gbk, &error)) {
                result = error;
                return false;
            }
        }
    }
    result = QStringLiteral("OK");
    return true;
}

bool MakeSingleByteFont(QByteArray &file, int width, int height, QString &result, int weight, const QString &face,
                        const GlyphProgress &progress, GlyphRenderer &renderer, int layout, const AnsiCodec &codec)
{
    result.clear();
    QString error;
    // One cell for each byte value 0..255 in order, each packed at width x height dots. Bytes the
    // codec cannot decode pack as blank cells.
    for (int code = 0; code < 256; ++code) {
        if (progress && !progress(code))
            return false;
        if (!PackFittedGlyph(QByteArray(1, char(code)), file, width, weight, face, renderer, layout, height, codec,
                             &error)) {
            result = error;
            return false;
        }
    }
    result = QStringLiteral("OK");
    return true;
}

// Index offsets are 16 bits: 65535 / 144 + 1 = 456 wide entries, or 65535 / 104 + 1 = 631 narrow
// ones, so the last entry's offset (455 x 144 = 65520) still fits.
int OtherFontCapacity(bool wide) { return 0xFFFF / (wide ? 144 : 104) + 1; }

bool MakeOtherFont(const QList<QByteArray> &lines, QByteArray &file, QByteArray &index, QString &result, bool wide,
                   const QString &face, const GlyphProgress &progress, GlyphRenderer &renderer,
                   const AnsiCodec &codec, QString *error)
{
    result.clear();
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    QList<QByteArray> chars;
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        // Trailing blanks, tabs and CRs are trimmed and empty lines skipped; each remaining line
        // is one entry, drawn from its last decoded character.
        while (!line.isEmpty() && (line.endsWith(' ') || line.endsWith('\t') || line.endsWith('\r')))
            line.chop(1);
        if (line.isEmpty())
            continue;
        chars << line;
    }
    // Bytes per entry: a 24 x 24 rows cell (72) plus a 24 x 24 column cell (72) when wide, or plus
    // a 16 x 16 column cell (32) when narrow.
    const int step = wide ? 144 : 104;
    if (chars.size() > OtherFontCapacity(wide))
        return fail(tr("OtherFnt.txt holds %1 characters; Other.Hex can index at most %2.")
                        .arg(chars.size())
                        .arg(OtherFontCapacity(wide)));
    QString cellError;
    for (int n = 0; n < chars.size(); ++n) {
        if (progress && !progress(n + 1))
            return false;
        const QByteArray &c = chars[n];
        // Set again for every entry, because the narrow branch switches the renderer to 16 dots.
        renderer.setFont(GlyphFont{face, 24, 0, 400});
        if (!PackCanvasGlyph(c, file, 24, renderer, kGlyphRows, 24, codec, &cellError))
            return fail(cellError);
        if (wide) {
            if (!PackCanvasGlyph(c, file, 24, renderer, kGlyphColumns2, 24, codec, &cellError))
                return fail(cellError);
        } else {
            renderer.setFont(GlyphFont{face, 16, 0, 400});
            if (!PackCanvasGlyph(c, file, 16, renderer, kGlyphColumns, 16, codec, &cellError))
                return fail(cellError);
        }
        const int offset = n * step;
        // Each index entry is 4 bytes: the line's first two bytes (0 for a missing second byte)
        // and the entry's offset, high byte first. Example: wide entry 2 sits at 288, stored as
        // 01h 20h.
        index.append(c[0]);
        index.append(c.size() > 1 ? c[1] : '\0');
        index.append(char(offset >> 8));
        index.append(char(offset));
    }
    result = QStringLiteral("OK");
    return true;
}

// ------------------------------------------------------------------ logo

bool PackLogoImage(const QString &fileName, QByteArray &out, int layout, QString *error)
{
    // Only a file QImage cannot read sets the error; the image overload reports failures by its
    // return value alone.
    QImage picture(fileName);
    if (picture.isNull()) {
        if (error)
            *error = tr("%1 is not a picture that can be read.").arg(fileName);
        return false;
    }
    return PackLogoImage(picture, out, layout);
}

bool PackLogoImage(const QImage &source, QByteArray &out, int layout)
{
    // Layouts 0, 1 and 2 are named 'D', 'X' and 'Y' in byte 2 of the 256-byte header, after "PP";
    // the rest of the header stays 0.
    if (layout < 0 || layout > 2 || source.isNull())
        return false;
    // The picture is made one bit per dot first (grey below the middle goes black, the rest
    // white), so every layout sets the same dots: black in D and X, not white in Y. A one-bit
    // file with a coloured palette goes through the same rule.
    const QImage picture = source.convertToFormat(QImage::Format_RGB32)
                               .convertToFormat(QImage::Format_Mono, Qt::ThresholdDither | Qt::AvoidDither)
                               .convertToFormat(QImage::Format_RGB32);
    // Places past the picture's edge count as white, so the bands are padded with blank dots.
    auto black = [&](int x, int y) {
        if (x >= picture.width() || y >= picture.height())
            return false;
        return qGray(picture.pixel(x, y)) < 128;
    };
    auto notWhite = [&](int x, int y) {
        if (x >= picture.width() || y >= picture.height())
            return false;
        return (picture.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    };
    out = QByteArray(256, '\0');
    out[0] = 'P';
    out[1] = 'P';
    out[2] = "DXY"[layout];
    // Layout Y always writes 8 bands of 132 columns (64 rows), 1056 bytes after the header,
    // whatever the picture's size. Each byte holds a column of 8 dots, bit 0 on top.
    if (layout == 2) {
        for (int band = 0; band < 8; ++band)
            for (int x = 0; x < 132; ++x) {
                quint8 v = 0;
                for (int i = 0; i < 8; ++i)
                    if (notWhite(x, band * 8 + i))
                        v |= quint8(1 << i);
                out.append(char(v));
            }
        return true;
    }
    // Width is clipped to 384 dots and rounded up to whole bytes: a picture 100 dots wide gives
    // 104.
    const int width = (std::min(picture.width(), 384) + 7) / 8 * 8;
    const int height = picture.height();
    if (layout == 0) {
        // Layout D writes bands of 8 rows with one byte per column, bit 0 on top. Only whole bands
        // are written: a picture 70 rows high gives 8 bands (64 rows).
        for (int band = 0; band < height / 8; ++band)
            for (int x = 0; x < width; ++x) {
                quint8 v = 0;
                for (int i = 0; i < 8; ++i)
                    if (black(x, band * 8 + i))
                        v |= quint8(1 << i);
                out.append(char(v));
            }
    } else {
        // Layout X writes every row as width/8 bytes, bit 7 the leftmost dot.
        for (int y = 0; y < height; ++y)
            for (int b = 0; b < width / 8; ++b) {
                quint8 v = 0;
                for (int i = 0; i < 8; ++i)
                    if (black(b * 8 + i, y))
                        v |= quint8(0x80 >> i);
                out.append(char(v));
            }
    }
    return true;
}

} // namespace tmk
