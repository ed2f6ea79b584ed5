#pragma once
// The codes that PLU and message images carry in place of double-byte characters, written once
// for every program that sends names and messages to scales.
//
// The fresh-food character list (LFZK.DAT, or LFZKFULL.DAT with [Language] isFullCode) gives
// each listed character its index; a character outside the list gets a glyph of the user font
// built with the images: its 24 x 24 cell goes to USER.FNT (16 filler bytes after every 910th
// cell, so each group of 910 cells fills 64 KB) and its two bytes to User.Idx.
//
//   scale              listed character k     user glyph n
//   1024 PLUs          k + A71Ch              n + A000h
//   5120 PLUs          k + A000h              n + B346h
//   no limit / full    the character's own code
//
// Each program supplies how a user glyph is drawn (setGlyphDrawer: its face and weight) and what
// to do when the user font is full (map() gives nullopt: TMK5824 sends "??" and tells it,
// Itemdesk stops the build). The scale's user index (User.Idx) is read with readUserIndex().
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <optional>

namespace tmk {

// The texts whose double-byte characters carry scale codes that a run sends to a scale.
struct ScaleCodeTexts {
    bool names = false;       // the PLU table, every name
    bool messages = false;    // the message image, every message
    bool shopTexts = false;   // the head and bottom texts
};

class FontCodeMap {
public:
    // Whether the user font of a run's images starts from glyph 0 (true) or continues after the
    // glyphs the scale holds (their codes kept, new cells after theirs). From 0 only when the run
    // sends every text that can name a user glyph: a text left on the scale would otherwise name
    // a cell the new font gives another character.
    static bool userFontFromZero(const ScaleCodeTexts &sent)
    {
        return sent.names && sent.messages && sent.shopTexts;
    }
    static constexpr int kCellBytes = 72;       // 24 rows of 3 bytes, bit 7 the leftmost dot
    static constexpr int kCellsPerGroup = 910;
    static constexpr int kFillerBytes = 16;
    static constexpr int kMaxUserCodes = 2050;
    static constexpr int kMaxListCodes = 30722;
    // The code spaces of the scales: on 1024-PLU scales the user codes A000h..A71Bh lie below
    // the listed characters' (1820 user glyphs); on 5120-PLU scales the listed characters'
    // codes A000h..B345h lie below the user codes B346h..B545h (4934 listed, 512 user glyphs).
    static constexpr int kUserCodes1024 = 1820;
    static constexpr int kListedCodes5120 = 4934;
    static constexpr int kUserCodes5120 = 512;
    // Where user glyph n's cell starts in the scale's user font area, in bytes: each group of
    // 910 cells fills 64 KB (16 filler bytes after its last cell). USER.FNT of a full image
    // starts at byte 0; an update's continues the scale's font from here.
    static constexpr qint64 userCellOffset(int n)
    {
        return qint64(n / kCellsPerGroup) * 65536 + qint64(n % kCellsPerGroup) * kCellBytes;
    }
    // User glyphs a scale of the PLU type (0 = 1024, 1 = 5120) can hold.
    static int userCodeRoom(int pluType) { return pluType == 0 ? kUserCodes1024 : kUserCodes5120; }
    // Listed characters a scale of the PLU type can code (`inUse` at most).
    static int listedCodeRoom(int pluType, int inUse)
    {
        return pluType == 1 ? std::min(inUse, kListedCodes5120) : inUse;
    }

    // Draws one double-byte character (first byte x 256 + second byte) into a 72-byte cell.
    using GlyphDrawer = std::function<QByteArray(quint16 code)>;

    FontCodeMap();

    // The character list of LFZK.DAT's bytes: every byte above 128 starts a character whose
    // second byte follows, whatever that byte is; anything else is skipped. Every pair is kept,
    // also one that draws as nothing: the scale's LFZK.FNT is drawn from this list and the index
    // of every later character is its code on the scale, the same in every program that sends
    // names. At most 30722 characters are taken. `notes` (named after `name`) tell what was left out.
    static QList<quint16> readCharList(const QByteArray &bytes, const QString &name, QStringList *notes = nullptr);
    // Loads the character list from the file (readCharList). A missing file leaves the list
    // empty; what was left out is told in loadNotes().
    bool LoadLfzkCharList(const QString &path);
    const QStringList &loadNotes() const { return m_loadNotes; }
    void setCodes(const QList<quint16> &codes);
    const QList<quint16> &codes() const { return m_codes; }
    int loadedCount() const { return int(m_codes.size()); }

    void setGlyphDrawer(GlyphDrawer drawer) { m_drawer = std::move(drawer); }
    // The double-byte face the default drawer uses ([Scale Font] of the preferences).
    void setFontFace(const QString &face) { m_face = face; }

    // A new user font: no user glyphs, USER.FNT and User.Idx empty.
    void beginUserFont();
    // The user characters already on the scale come first, and USER.FNT starts with the part
    // of the block holding userCellOffset(codes.size()) that lies before that place.
    void takeOverScaleGlyphs(const QList<quint16> &codes, const QByteArray &partialBlock);

    // The scale font code of the character. `inUse` is the part of the list the scale holds;
    // with `ownCodes` (no-limit scales, isFullCode) the code is given back unchanged.
    // `pluType`: 0 = 1024, 1 = 5120 PLUs. A character met for the first time gets a user glyph;
    // nullopt when the user font has no room for it (counted in userGlyphsRefused()).
    std::optional<quint16> map(quint16 code, int pluType, int inUse, bool ownCodes);
    // map(), a character without room as "??" (3F3Fh).
    quint16 MapCharToFontCode(quint16 code, int pluType, int inUse, bool ownCodes);
    // Replaces every double-byte character (a byte above 80h and the byte after it) of the
    // first `n` bytes by its code, high byte first. A lead byte in the last place is left.
    void mapText(QByteArray &bytes, int n, int pluType, int inUse, bool ownCodes);

    int userGlyphCount() const { return int(m_userCodes.size()); }
    // Characters that found no room in the user font (1820 glyphs on 1024-PLU scales, 512 on
    // 5120-PLU scales); they print as "??".
    int userGlyphsRefused() const { return m_refused; }
    // Listed characters beyond the 4934 codes of a 5120-PLU scale's list, which took user
    // glyphs instead (counted once a character).
    int listedBeyondCodes() const { return int(m_beyond.size()); }
    const QByteArray &userFont() const { return m_userFont; }
    const QByteArray &userIndex() const { return m_userIndex; }

    // Draws the character with a font of the face at 24 dots into a 24 x 24 cell; a dot is
    // any pixel that is not white.
    static QByteArray drawCell(quint16 code, const QString &face);

    // The text with each double-byte character as the code of its place among the first `limit`
    // listed characters (A71Ch + k on 1024-PLU scales, A000h + k on the others), two blanks for
    // one not listed; unchanged with `isFullCode`. For texts the scale shows only from its
    // character list (the weight unit names), so no user glyph is made.
    static QByteArray listedOnlyText(const QByteArray &text, const QList<quint16> &codes, int limit, int pluType,
                                     bool isFullCode);

    // Adds to `list` (once each) the double-byte characters of the first 36 bytes of a PLU name
    // that lie outside GB2312 (the scale's own font has no glyph for them: they go to Other.FNT).
    static void collectOtherChars(const QByteArray &name, QList<QByteArray> &list);

    // The character a scale code stands for: listed character k or user glyph n by the table at
    // the top (`userCodes` the scale's user index), the code itself with `ownCodes`, two blanks
    // (2020h) for a code outside both ranges or past the lists.
    static quint16 characterOf(quint16 code, int pluType, bool ownCodes, const QList<quint16> &codes,
                               const QList<quint16> &userCodes);

    // The user characters a scale holds, read from its user index blocks (User.Idx) from
    // `firstBlock` on: two bytes a character, high byte first, up to the first unused entry
    // (0000h or FFFFh) or `room` characters. nullopt when a block could not be read.
    static std::optional<QList<quint16>> readUserIndex(const std::function<QByteArray(quint16 block)> &readBlock,
                                                       int firstBlock, int room);

private:
    QList<quint16> m_codes;
    QHash<quint16, int> m_listed;      // code -> first index in the list
    QList<quint16> m_userCodes;
    QHash<quint16, int> m_user;        // code -> user glyph
    QByteArray m_userFont;
    qint64 m_fontStart = 0;            // the byte of the scale's user font area USER.FNT starts at
    QByteArray m_userIndex;
    int m_refused = 0;
    QSet<quint16> m_beyond;
    QStringList m_loadNotes;
    QString m_face;
    GlyphDrawer m_drawer;
};

} // namespace tmk
