/*
 * Builds the scale's font libraries as dot tables drawn with the system's fonts and writes each
 * one to a file in the program folder. FontLibrarySettings::from reads the faces and weights.
 * MakeScaleFonts, MakeOtherFont, MakeLfzkFont and MakeBig5LfzkFont draw each item through
 * buildItem or their own loop and then hand the bytes to write, so a file changes only after its
 * whole library is built. fail keeps the reason for a failure and reports it, while an abort from
 * the progress callback returns false with no status line. The last functions turn code lists into
 * text tables.
 */
#include "font_libraries.h"

#include "core/lang_fmt.h"
#include "core/base/files.h"
#include "core/base/user_text.h"
#include "core/file_kinds.h"
#include "core/base/ini_file.h"

#include <QFileInfo>
#include <algorithm>

namespace tmk5824 {

using tmk::GlyphFont;
using tmk::GlyphRaster;

// Weight index 0 or below gives 400; other indexes are clamped to 1..9 and scaled, so 4 gives 400
// and 12 gives 900.
int ScaleFontWeight(int index) { return index <= 0 ? 400 : qBound(1, index, 9) * 100; }

namespace {

struct FixedItem {
    const char *file;
    int width, height;
};
// Indexed by item number; itemFile and buildItem take the file names and cell sizes from here.
constexpr FixedItem kItems[9] = {
    {"8X16.FNT", 8, 16}, {"8X24.FNT", 8, 24}, {"16X32.FNT", 16, 32}, {"12X24.FNT", 12, 24}, {"8H16.FNT", 8, 16},
    {"16H16.FNT", 16, 16}, {"Other.FNT", 24, 24}, {"24L24.FNT", 24, 24}, {"12L24.FNT", 12, 24},
};
constexpr int kGb2312Cells = 87 * 94;
// The Big5 first bytes A1h..F9h make 89 rows, and big5Seconds yields 63 plus 94 = 157 second
// bytes.
constexpr int kBig5Cells = 89 * 157;
// buildLfzk inserts kFillerBytes bytes after each kGroupCells cells of the LFZK table.
constexpr int kGroupCells = 910;
constexpr int kFillerBytes = 16;

int weightOf(int index) { return ScaleFontWeight(index); }

// The Big5 second bytes in order: 40h..7Eh, then A1h..FEh.
QList<int> big5Seconds()
{
    QList<int> s;
    for (int b = 0x40; b <= 0x7E; ++b)
        s << b;
    for (int b = 0xA1; b <= 0xFE; ++b)
        s << b;
    return s;
}

} // namespace

namespace {
// The box of a raster's dots; right < 0 when it has none.
struct InkBox {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

InkBox inkOf(const GlyphRaster &r)
{
    // Left and top start at the far edges so the first dot found lowers them; right stays -1 when
    // nothing is drawn.
    InkBox box{r.width, r.height, -1, -1};
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            if (r.dot(x, y)) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}
} // namespace

GlyphRaster drawWholeGlyphCell(tmk::GlyphRenderer &renderer, const QString &text, int width, int height)
{
    const GlyphFont start = renderer.font();
    GlyphFont font = start;
    GlyphRaster cell(width, height);
    double centreY = 0;
    // Each pass draws the text at the current size until its ink fits the cell or the height
    // reaches 1; a drawing with no ink leaves the cell blank.
    for (bool first = true;; first = false) {
        renderer.setFont(font);
        // The cell's top-left stands at (width, height) of a canvas three cells each way, so
        // that what falls left of or above the cell is drawn too.
        const GlyphRaster wide = renderer.draw(text, 3 * width, 3 * height, width, height);
        const InkBox ink = inkOf(wide);
        if (ink.empty())
            break;
        if (first)
            centreY = (ink.top + ink.bottom) / 2.0 - height;
        const bool fits = ink.width() <= width && ink.height() <= height;
        if (fits || font.height <= 1) {
            // Across: centred. Down: as drawn when the whole drawing is inside the cell; a
            // smaller drawing keeps the middle of the first; either moved only as far as the
            // cell's edges need.
            const int x0 = (width - std::min(ink.width(), width)) / 2;
            int y0 = first ? ink.top - height : int(std::lround(centreY - (ink.height() - 1) / 2.0));
            y0 = std::clamp(y0, 0, std::max(0, height - ink.height()));
            // Copying is clipped to the cell; for example, an 8-dot-wide cell with 6 dots of ink
            // gets x0 = 1.
            for (int y = 0; y < std::min(ink.height(), height); ++y)
                for (int x = 0; x < std::min(ink.width(), width); ++x)
                    if (wide.dot(ink.left + x, ink.top + y))
                        cell.set(x0 + x, y0 + y);
            break;
        }
        // One dot lower, and narrower in proportion: the largest drawing that fits is taken.
        const int h = font.height - 1;
        // Example: a start size of 8 by 16 that overflows tries 15 high and lround(8 * 15 / 16) =
        // 8 wide; a width of 0 stays 0.
        font.width = start.width <= 0 ? 0 : std::max(1, int(std::lround(double(start.width) * h / start.height)));
        font.height = h;
    }
    // The renderer is left with the font it had on entry.
    renderer.setFont(start);
    return cell;
}

FontLibrarySettings FontLibrarySettings::from(const tmk::IniFile &cfg, const QString &area, bool isFullCode,
                                              const QByteArray &codePage,
                                              const tmk::LanguageFile *language)
{
    FontLibrarySettings s;
    const QString section = QStringLiteral("Scale Font");
    s.sbcsFace = cfg.readString(section, QStringLiteral("SBCS Name"), QString());
    // Weights default to 4, which ScaleFontWeight turns into 400.
    s.sbcsWeight = cfg.readInteger(section, QStringLiteral("SBCS Weight"), 4);
    s.dbcsFace = cfg.readString(section, QStringLiteral("DBCS Name"), QString());
    s.dbcsWeight = cfg.readInteger(section, QStringLiteral("DBCS Weight"), 4);
    s.area = area.toUpper();
    s.isFullCode = isFullCode;
    // An empty code page keeps the default of FontLibrarySettings.
    if (!codePage.isEmpty())
        s.codePage = codePage;
    s.language = language;
    return s;
}

FontLibraries::FontLibraries(QString programDir, FontLibrarySettings settings, Status status, Progress progress)
    : m_programDir(std::move(programDir)), m_settings(std::move(settings)), m_status(std::move(status)),
      m_progress(std::move(progress))
{
}

QString FontLibraries::itemFile(int item)
{
    return item >= 0 && item < 9 ? QString::fromLatin1(kItems[item].file) : QString();
}

int FontLibraries::itemCells(int item) const
{
    switch (item) {
    case 0: case 1: case 2: case 3:
        // Under India each of these libraries carries 128 Devanagari cells after its 256
        // single-byte ones.
        return m_settings.india() ? 384 : 256;
    case 4: case 8:
        return 256;
    case 5:
        return m_settings.taiwan() ? kBig5Cells : kGb2312Cells;
    case 7:
        return kGb2312Cells;
    default:
        // Item 6 and unknown items have no fixed cell count.
        return 0;
    }
}

bool FontLibraries::fail(const QString &text)
{
    m_lastError = text;
    if (m_status)
        m_status(text);
    // Returns false so callers can end with return fail(...).
    return false;
}

bool FontLibraries::progress(int current, int total, const QString &text)
{
    if (!m_progress || m_progress(current, total, text))
        return true;
    // An abort leaves a reason in m_lastError but sends no status line; builders then return false
    // with an empty result.
    m_lastError = QStringLiteral("Aborted.");
    return false;
}

bool FontLibraries::write(const QString &name, const QByteArray &bytes)
{
    QString error;
    // findNoCase makes an existing file in another letter case the one that is replaced.
    if (tmk::files::writeAtomic(tmk::files::findNoCase(m_programDir, name), bytes, &error))
        return true;
    return fail(name + QStringLiteral(": ") + error);
}

bool FontLibraries::buildItem(int item, bool wide, QByteArray &bytes, QByteArray *otherHex)
{
    bytes.clear();
    const QString file = itemFile(item);
    if (file.isEmpty())
        return fail(tmk::LangFmtOr(m_settings.language, QStringLiteral("sNoFontLibraryItem"),
                                   QStringLiteral("There is no font library item %d."), {item}));
    const tmk::AnsiCodec codec(m_settings.codePage);
    const QString face = m_useDbcs ? m_settings.dbcsFace : m_settings.sbcsFace;
    const int weight = weightOf(m_useDbcs ? m_settings.dbcsWeight : m_settings.sbcsWeight);
    const FixedItem &it = kItems[item];
    QString result;
    auto step = [&](int current) { return progress(current, 255, file); };
    // The GB2312 block (item 5) and the extra characters draw with their own faces.
    const bool ownFace = item == 5 || (item == 6 && !m_useDbcs);
    m_renderer.setFont(GlyphFont{face, it.height, it.width, weight});
    if (!ownFace && !m_renderer.faceAvailable())
        return fail(tmk::LangFmtOr(m_settings.language, QStringLiteral("sFontFaceMissing"),
                                   QStringLiteral("%s: the font face \"%s\" is not on this system."), {file, face}));

    switch (item) {
    case 0: case 1: case 2: case 3: {
        QString error;
        // Each of the 256 byte values gets one cell. A value with no character in the code page,
        // or one that cannot be drawn, gets a blank cell so the positions stay in step.
        for (int code = 0; code < 256; ++code) {
            if (!step(code))
                return false;
            const QList<QString> chars = tmk::GlyphCharacters(QByteArray(1, char(code)), codec);
            GlyphRaster raster;
            if (chars.value(0).isEmpty()
                || !tmk::DrawGlyphText(m_renderer, raster, chars[0], face, it.height, it.width, weight))
                raster = GlyphRaster(it.width, it.height);
            const QByteArray cell = tmk::PackGlyphCell(raster, tmk::kGlyphRows, it.width, it.height, true, &error);
            if (cell.isEmpty())
                return fail(file + QStringLiteral(": ") + error);
            bytes += cell;
        }
        if (m_settings.india()) {
            // The Devanagari block, drawn with the font of the last fitted cell.
            for (char16_t u = 0x0900; u <= 0x097F; ++u) {
                const GlyphRaster raster = drawWholeGlyphCell(m_renderer, QString(QChar(u)), it.width, it.height);
                bytes += tmk::PackGlyphCell(raster, tmk::kGlyphRows, it.width, it.height, true);
            }
        }
        return true;
    }
    case 4: case 8: {
        const int layout = item == 4 ? tmk::kGlyphColumns : tmk::kGlyphColumns2;
        // An empty result after a false return marks an abort, which progress has already
        // recorded.
        if (!tmk::MakeSingleByteFont(bytes, it.width, it.height, result, weight, face, step, m_renderer, layout, codec))
            return result.isEmpty() ? false : fail(file + QStringLiteral(": ") + result);
        return true;
    }
    case 5:
        if (m_settings.taiwan()) {
            // The Big5 table draws 16 dots high with the DBCS face and an automatic width.
            m_renderer.setFont(GlyphFont{m_settings.dbcsFace, 16, 0, weightOf(m_settings.dbcsWeight)});
            const tmk::AnsiCodec big5("Big5");
            const QList<int> seconds = big5Seconds();
            // There are 89 first bytes times 157 second bytes, one cell each, in code order;
            // progress counts first bytes up to 249.
            for (int first = 0xA1; first <= 0xF9; ++first) {
                if (!progress(first, 249, file))
                    return false;
                for (int second : seconds)
                    tmk::PackCanvasGlyph(QByteArray(1, char(first)) + char(second), bytes, 16, m_renderer,
                                         tmk::kGlyphColumns, 16, big5);
            }
            return true;
        }
        m_renderer.setFont(GlyphFont{kSongFace, 16, 0, 400});   // 12 points on a 96-dpi screen
        if (!tmk::MakeGb2312Font(bytes, 16, 16, result, step, m_renderer, tmk::kGlyphColumns2))
            return result.isEmpty() ? false : fail(file + QStringLiteral(": ") + result);
        return true;
    case 6: {
        QList<QByteArray> lines;
        const QString list = tmk::files::findNoCase(m_programDir, QStringLiteral("OtherFnt.txt"));
        QString error;
        // A missing or unreadable OtherFnt.txt fails the build, with the reader's reason appended
        // when it gives one.
        if (!QFileInfo(list).isFile() || !tmk::readUserAnsiLines(list, lines, &error, tmk::kinds::shortList()))
            return fail(tmk::LangFmtOr(m_settings.language, QStringLiteral("sOtherFntListUnread"),
                                       QStringLiteral("Other.FNT: the character list OtherFnt.txt cannot be read."), {})
                        + (error.isEmpty() ? QString() : u' ' + error));
        QByteArray hex;
        // The face is kSongFace unless DBCS drawing is on and a DBCS face is set.
        if (!tmk::MakeOtherFont(lines, bytes, hex, result, wide, face.isEmpty() || !m_useDbcs ? kSongFace : face,
                                [&](int n) { return progress(n, int(lines.size()), file); }, m_renderer, codec,
                                &error))
            return error.isEmpty() ? false : fail(QStringLiteral("Other.FNT: ") + error);
        // The index bytes go back only to a caller that asks for them, as MakeOtherFont does.
        if (otherHex)
            *otherHex = hex;
        return true;
    }
    case 7:
        m_renderer.setFont(GlyphFont{face, 24, 0, weight});
        if (!tmk::MakeGb2312Font(bytes, 24, 24, result, step, m_renderer, tmk::kGlyphColumns2))
            return result.isEmpty() ? false : fail(file + QStringLiteral(": ") + result);
        return true;
    }
    return false;
}

bool FontLibraries::MakeOtherFont(bool wide)
{
    QByteArray fnt, hex;
    if (!buildItem(6, wide, fnt, &hex))
        return false;
    // The index first: a new Other.Hex beside an old Other.FNT is never sent (the run fails
    // on the second write and both go together only after both are written).
    return write(QStringLiteral("Other.Hex"), hex) && write(QStringLiteral("Other.FNT"), fnt);
}

bool FontLibraries::MakeScaleFonts(int first, int last, bool wide, bool replace)
{
    // The range is clamped to items 0..8. Without replace an existing file is kept, so only
    // missing libraries are built. The loop stops at the first failure and leaves the files
    // written before it in place.
    for (int item = qMax(0, first); item <= qMin(8, last); ++item) {
        const QString file = itemFile(item);
        if (!replace && tmk::files::existsNoCase(m_programDir, file))
            continue;
        if (item == 6) {
            // No extra characters listed: there is nothing to build.
            if (!tmk::files::existsNoCase(m_programDir, QStringLiteral("OtherFnt.txt")))
                continue;
            if (!MakeOtherFont(wide))
                return false;
            continue;
        }
        // Under Taiwan item 5 is the Big5 table, written to the same 16H16.FNT.
        if (item == 5 && m_settings.taiwan()) {
            if (!MakeBig5Font16())
                return false;
            continue;
        }
        QByteArray bytes;
        if (!buildItem(item, wide, bytes) || !write(file, bytes))
            return false;
    }
    return true;
}

bool FontLibraries::MakeBig5Font16()
{
    QByteArray bytes;
    return buildItem(5, false, bytes) && write(QStringLiteral("16H16.FNT"), bytes);
}

bool FontLibraries::buildLfzk(const QList<quint16> &codes, int inUse, QByteArray &bytes)
{
    bytes.clear();
    // inUse is clamped to the list size, so a negative or too large count cannot read past the
    // list.
    const int n = qBound(0, inUse, int(codes.size()));
    const QString face = m_settings.dbcsFace.isEmpty() ? kSongFace : m_settings.dbcsFace;
    m_renderer.setFont(GlyphFont{face, 24, 12, weightOf(m_settings.dbcsWeight)});
    if (!m_renderer.faceAvailable())
        return fail(tmk::LangFmtOr(m_settings.language, QStringLiteral("sFontFaceMissing"),
                                   QStringLiteral("%s: the font face \"%s\" is not on this system."),
                                   {QStringLiteral("LFZK.FNT"), face}));
    const tmk::AnsiCodec codec(m_settings.codePage);
    bytes.reserve(qsizetype(n) * 72 + n / kGroupCells * kFillerBytes);
    for (int i = 0; i < n; ++i) {
        if (i % 10 == 0 && !progress(i, n, QStringLiteral("LFZK.FNT")))
            return false;
        // Before cells 910, 1820 and so on, the first 16 bytes of the previous 72-byte cell are
        // repeated as filler; the reserve above sizes the block to include them.
        if (i > 0 && i % kGroupCells == 0)
            bytes += bytes.mid(bytes.size() - 72, kFillerBytes);
        const QByteArray two = QByteArray(1, char(codes[i] >> 8)) + char(codes[i]);
        tmk::PackCanvasGlyph(two, bytes, 24, m_renderer, tmk::kGlyphRows, 24, codec);
    }
    return true;
}

bool FontLibraries::MakeLfzkFont(const QList<quint16> &codes, int inUse)
{
    // Under Taiwan the code list is ignored and the whole Big5 table is built.
    if (m_settings.taiwan())
        return MakeBig5LfzkFont();
    QByteArray bytes;
    return buildLfzk(codes, inUse, bytes) && write(QStringLiteral("LFZK.FNT"), bytes);
}

bool FontLibraries::MakeBig5LfzkFont()
{
    const QString face = m_settings.dbcsFace.isEmpty() ? kSongFace : m_settings.dbcsFace;
    m_renderer.setFont(GlyphFont{face, 24, 12, weightOf(m_settings.dbcsWeight)});
    if (!m_renderer.faceAvailable())
        return fail(tmk::LangFmtOr(m_settings.language, QStringLiteral("sFontFaceMissing"),
                                   QStringLiteral("%s: the font face \"%s\" is not on this system."),
                                   {QStringLiteral("LFZK.FNT"), face}));
    const tmk::AnsiCodec big5("Big5");
    const QList<int> seconds = big5Seconds();
    QByteArray bytes;
    bytes.reserve(qsizetype(kBig5Cells) * 72);
    for (int first = 0xA1; first <= 0xF9; ++first) {
        if (!progress(first, 249, QStringLiteral("LFZK.FNT")))
            return false;
        for (int second : seconds)
            tmk::PackCanvasGlyph(QByteArray(1, char(first)) + char(second), bytes, 24, m_renderer, tmk::kGlyphRows,
                                 24, big5);
    }
    return write(QStringLiteral("LFZK.FNT"), bytes);
}

QByteArray FontLibraries::drawUserCell(quint16 code)
{
    const QString face = m_settings.dbcsFace.isEmpty() ? kSongFace : m_settings.dbcsFace;
    m_renderer.setFont(GlyphFont{face, 24, 12, weightOf(m_settings.dbcsWeight)});
    QByteArray cell;
    tmk::PackCanvasGlyph(QByteArray(1, char(code >> 8)) + char(code), cell, 24, m_renderer, tmk::kGlyphRows, 24,
                         tmk::AnsiCodec(m_settings.codePage));
    // The cell is cut or padded to exactly 72 bytes, whatever the drawing produced.
    cell.resize(72, '\0');
    return cell;
}

namespace {

QByteArray codeText(quint16 code, int index, bool fullCode)
{
    // Example: code B0A1h gives 176 - 160 = 16 and 161 - 160 = 1, so "1601"; without fullCode,
    // list index 7 gives "0007".
    if (fullCode)
        return QByteArray::number((code >> 8) - 160).rightJustified(2, '0')
               + QByteArray::number((code & 0xFF) - 160).rightJustified(2, '0');
    return QByteArray::number(index).rightJustified(4, '0');
}

} // namespace

QByteArray FontLibraries::LfzkCodeTableText(const QList<quint16> &codes, int perLine, bool fullCode)
{
    QByteArray text;
    // A count per line of zero or less yields empty text rather than a division by zero.
    if (perLine <= 0)
        return text;
    for (int i = 0; i < codes.size(); ++i) {
        text += char(codes[i] >> 8);
        text += char(codes[i]);
        text += codeText(codes[i], i, fullCode);
        // Example with perLine 3 and four codes: e1 TAB e2 TAB e3 CRLF e4 TAB CRLF, since a short
        // last line keeps its tab.
        const bool lineEnd = (i + 1) % perLine == 0;
        if (!lineEnd)
            text += '\t';
        if (lineEnd || i + 1 == codes.size())
            text += "\r\n";
    }
    return text;
}

QByteArray FontLibraries::NonameText(const QByteArray &typed, const QList<quint16> &codes, bool fullCode)
{
    QByteArray text;
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const quint8 first = quint8(typed[i]);
        // Only double-byte characters are listed, one per line; single bytes and a lead byte in
        // the last position are skipped.
        if (first <= 128 || i + 1 >= typed.size())
            continue;
        const quint16 code = quint16(first << 8 | quint8(typed[i + 1]));
        const int index = int(codes.indexOf(code));
        text += typed.mid(i, 2) + ' ';
        text += fullCode ? codeText(code, 0, true) : index >= 0 ? codeText(code, index, false) : QByteArray("????");
        text += "\r\n";
        ++i;
    }
    return text;
}

} // namespace tmk5824
