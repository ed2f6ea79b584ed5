#pragma once
// The font libraries TMK5824 builds in the program folder and sends to the scales: the fixed
// libraries (items 0..8: 8X16, 8X24, 16X32, 12X24, 8H16, 16H16 (GB2312 or Big5), Other.FNT with
// Other.Hex, 24L24, 12L24), the fresh-food library LFZK.FNT of the character list, and the text
// outputs around the list (LFZK.TXT, NONAME.TXT).
//
// Every library is built in memory and written under a temporary name, then renamed, so an
// aborted or failed build leaves the earlier file (or none) and never half a library. Glyphs
// come from core/glyph_packer with the [Scale Font] faces; failures go to the status sink.
#include "core/glyph_packer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

namespace tmk {
class IniFile;
class LanguageFile;
}

namespace tmk5824 {

// The settings the libraries follow.
struct FontLibrarySettings {
    QString sbcsFace;            // [Scale Font] SBCS Name (empty: the system's default face)
    int sbcsWeight = 4;          // [Scale Font] SBCS Weight, index 0..9 (x 100)
    QString dbcsFace;            // [Scale Font] DBCS Name
    int dbcsWeight = 4;          // [Scale Font] DBCS Weight
    QString area = QStringLiteral("CHINA");   // [Language] Area, upper-cased
    bool isFullCode = false;     // [Language] isFullCode
    QByteArray codePage = "GBK"; // the ANSI code page of the language
    const tmk::LanguageFile *language = nullptr; // the words of the refusals; English without

    bool india() const { return area == QLatin1String("INDIA"); }
    bool taiwan() const { return area == QLatin1String("TAIWAN"); }
    static FontLibrarySettings from(const tmk::IniFile &systemCfg, const QString &area, bool isFullCode,
                                    const QByteArray &codePage, const tmk::LanguageFile *language = nullptr);
};

// A character drawn whole into a width x height cell, starting with the renderer's font: a
// drawing that reaches out of the cell (a wide letter, a sign above the head line or one that
// stands left of its place) is drawn again a dot lower at a time (narrower in proportion)
// until all of it fits, then centred across.
// The renderer keeps its font.
tmk::GlyphRaster drawWholeGlyphCell(tmk::GlyphRenderer &renderer, const QString &text, int width, int height);

// A weight index 0..9 of [Scale Font] as the font weight the libraries draw with (index x 100;
// 0, DON'T CARE, draws normal).
int ScaleFontWeight(int index);

// The face that stands for "宋体" in the GB2312 block and the extra characters.
inline const QString kSongFace = QStringLiteral("宋体");

class FontLibraries {
public:
    // Status lines (what failed and why); progress: (current, total, text); false = abort.
    using Status = std::function<void(const QString &)>;
    using Progress = std::function<bool(int current, int total, const QString &text)>;

    FontLibraries(QString programDir, FontLibrarySettings settings, Status status = {}, Progress progress = {});

    void setSettings(const FontLibrarySettings &s) { m_settings = s; }
    const FontLibrarySettings &settings() const { return m_settings; }
    // The double-byte face and weight also for the single-byte items (Download data's choice).
    void setUseDbcsFace(bool on) { m_useDbcs = on; }

    // File name of a fixed library item 0..8.
    static QString itemFile(int item);
    // Cells of an item as built with the current settings (for the tests and the checks).
    int itemCells(int item) const;

    // Builds the fixed libraries of items first..last whose files are missing (`replace`: every
    // one, each file replaced only once its new one is built). `wide`: the last identified scale
    // is of sub-type 117 (Other.FNT takes two 24 x 24 cells a character). False on abort or when
    // an item could not be built (told in the status lines); the files not reached stay.
    bool MakeScaleFonts(int first, int last, bool wide = false, bool replace = false);
    // Other.FNT and Other.Hex from OtherFnt.txt, written afresh.
    bool MakeOtherFont(bool wide);
    // LFZK.FNT afresh from the first `inUse` codes of the list (TAIWAN: the Big5 block).
    bool MakeLfzkFont(const QList<quint16> &codes, int inUse);
    bool MakeBig5LfzkFont();
    bool MakeBig5Font16();

    // The library bytes, without writing them.
    bool buildItem(int item, bool wide, QByteArray &bytes, QByteArray *otherHex = nullptr);
    bool buildLfzk(const QList<quint16> &codes, int inUse, QByteArray &bytes);

    // The glyph drawer of user-font cells: 24 rows of 3 bytes, double-byte face and weight at
    // character width 12 and height 24.
    QByteArray drawUserCell(quint16 code);

    // LFZK.TXT: `perLine` entries a line, each the character's two bytes and its code (index
    // "%4.4d", or area and position "%2.2d%2.2d" with isFullCode); a TAB after every entry but
    // the last of a full line.
    static QByteArray LfzkCodeTableText(const QList<quint16> &codes, int perLine, bool fullCode);
    // NONAME.TXT of typed text: one line a double-byte character with its code or "????".
    static QByteArray NonameText(const QByteArray &typed, const QList<quint16> &codes, bool fullCode);

    QString lastError() const { return m_lastError; }
    const QString &programDir() const { return m_programDir; }

private:
    bool fail(const QString &text);
    bool progress(int current, int total, const QString &text);
    bool write(const QString &name, const QByteArray &bytes);
    int sbcsWeight() const { return qBound(0, m_settings.sbcsWeight, 9) * 100; }
    int dbcsWeight() const { return qBound(0, m_settings.dbcsWeight, 9) * 100; }

    QString m_programDir;
    FontLibrarySettings m_settings;
    Status m_status;
    Progress m_progress;
    bool m_useDbcs = false;
    QString m_lastError;
    tmk::GlyphRenderer m_renderer;
};

} // namespace tmk5824
