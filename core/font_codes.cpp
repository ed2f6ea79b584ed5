/*
 * Turns double-byte characters into scale font codes. Characters in the loaded list map to their
 * list position in a fixed range, and any other character gets a glyph cell drawn and appended to
 * a growing user font, with its code added to a parallel two-byte index. That user state builds up
 * across map calls, so beginUserFont or takeOverScaleGlyphs must come first for each new font.
 * characterOf and readUserIndex go the other way, from scale codes and stored index blocks back to
 * characters.
 */
#include "font_codes.h"

#include "core/base/ansi_codec.h"
#include "core/base/files.h"
#include "core/file_kinds.h"
#include "core/glyph_packer.h"

#include <QFileInfo>

namespace tmk {

FontCodeMap::FontCodeMap() : m_face(QStringLiteral("SimSun")) {}

// Bytes up to 128 are single characters and are skipped. A higher byte takes the next byte with
// it: B0 A1 41 gives the single code B0A1h. Codes past kMaxListCodes are only counted.
QList<quint16> FontCodeMap::readCharList(const QByteArray &bytes, const QString &name, QStringList *notes)
{
    QList<quint16> codes;
    int beyond = 0;
    bool cut = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const quint8 first = quint8(bytes[i]);
        if (first <= 128)
            continue;
        if (i + 1 >= bytes.size()) {
            cut = true;
            break;
        }
        const quint8 second = quint8(bytes[i + 1]);
        ++i;
        if (codes.size() >= kMaxListCodes) {
            ++beyond;
            continue;
        }
        codes << quint16(first << 8 | second);
    }
    // Without a notes list, a truncated character or an overflow is dropped silently.
    if (!notes)
        return codes;
    if (cut)
        *notes << QStringLiteral("%1 ends in the middle of a character; the last byte was left out.").arg(name);
    if (beyond > 0)
        *notes << QStringLiteral("%1: %2 characters beyond the %3 the list can hold were left out.")
                      .arg(name)
                      .arg(beyond)
                      .arg(kMaxListCodes);
    return codes;
}

bool FontCodeMap::LoadLfzkCharList(const QString &path)
{
    QByteArray bytes;
    m_loadNotes.clear();
    // The list is replaced whether or not the read succeeded; ok only reports the read.
    const bool ok = tmk::files::readAll(path, bytes, nullptr, kinds::shortList());
    setCodes(readCharList(bytes, QFileInfo(path).fileName(), &m_loadNotes));
    return ok;
}

void FontCodeMap::setCodes(const QList<quint16> &codes)
{
    m_codes = codes;
    m_listed.clear();
    // Inserting from the back means a code that appears twice keeps its first position: [X, Y, X]
    // maps X to 0.
    for (int i = int(codes.size()) - 1; i >= 0; --i)
        m_listed.insert(codes[i], i);
}

void FontCodeMap::beginUserFont()
{
    m_userCodes.clear();
    m_user.clear();
    m_userFont.clear();
    m_userIndex.clear();
    m_fontStart = 0;
    m_refused = 0;
    m_beyond.clear();
}

// The partial block is the end of the scale's font. m_fontStart is set so that this block ends
// exactly where the next cell would start. A duplicate code is still added to the code list and
// the index, but keeps its first position.
void FontCodeMap::takeOverScaleGlyphs(const QList<quint16> &codes, const QByteArray &partialBlock)
{
    beginUserFont();
    for (quint16 c : codes) {
        if (!m_user.contains(c))
            m_user.insert(c, int(m_userCodes.size()));
        m_userCodes << c;
        m_userIndex.append(char(c >> 8));
        m_userIndex.append(char(c));
    }
    m_userFont = partialBlock;
    m_fontStart = userCellOffset(int(codes.size())) - partialBlock.size();
}

std::optional<quint16> FontCodeMap::map(quint16 code, int pluType, int inUse, bool ownCodes)
{
    if (ownCodes)
        return code;
    // Type 0 puts listed codes at A71Ch + position and user glyphs at A000h; other types put
    // listed codes at A000h and user glyphs at B346h.
    const bool small = pluType == 0;
    const int listed = m_listed.value(code, -1);
    if (listed >= 0 && listed < listedCodeRoom(pluType, inUse))
        return quint16((small ? 0xA71C : 0xA000) + listed);
    // A code in use but beyond the listed room is noted in m_beyond, then falls through to the
    // user font.
    if (listed >= 0 && listed < inUse)
        m_beyond.insert(code);
    const quint16 userBase = small ? 0xA000 : 0xB346;
    const int room = std::min<int>(userCodeRoom(pluType), kMaxUserCodes);
    if (const auto it = m_user.constFind(code); it != m_user.constEnd() && *it < room)
        return quint16(userBase + *it);
    if (m_userCodes.size() >= room) {
        ++m_refused;
        return std::nullopt;
    }
    QByteArray cell = m_drawer ? m_drawer(code) : drawCell(code, m_face);
    cell.resize(kCellBytes, '\0');
    m_userIndex.append(char(code >> 8));
    m_userIndex.append(char(code));
    m_userFont.append(cell);
    m_user.insert(code, int(m_userCodes.size()));
    m_userCodes << code;
    const int n = int(m_userCodes.size());
    // The next glyph's place: a finished group of 910 cells is filled up to its 64 KB with the
    // first bytes of its last cell.
    const qint64 next = userCellOffset(n) - m_fontStart;
    if (m_userFont.size() < next)
        m_userFont.append(cell.left(next - m_userFont.size()));
    // The new glyph's slot is its index, n - 1, after the user base.
    return quint16(userBase + n - 1);
}

quint16 FontCodeMap::MapCharToFontCode(quint16 code, int pluType, int inUse, bool ownCodes)
{
    return map(code, pluType, inUse, ownCodes).value_or(quint16('?' << 8 | '?'));
}

void FontCodeMap::mapText(QByteArray &bytes, int n, int pluType, int inUse, bool ownCodes)
{
    // A lead byte at position n - 1 has no partner inside n and stays unchanged.
    n = int(std::min<qsizetype>(n, bytes.size()));
    for (int i = 0; i + 1 < n; ++i) {
        if (quint8(bytes[i]) <= 0x80)
            continue;
        const quint16 c = MapCharToFontCode(quint16(quint8(bytes[i]) << 8 | quint8(bytes[i + 1])), pluType, inUse, ownCodes);
        bytes[i] = char(c >> 8);
        bytes[i + 1] = char(c);
        ++i;
    }
}

// One renderer is shared by all calls, and setFont is applied again each time.
QByteArray FontCodeMap::drawCell(quint16 code, const QString &face)
{
    // The cell as LFZK.FNT draws it: character width 12, height 24, rows of 3 bytes.
    static tmk::GlyphRenderer renderer;
    renderer.setFont(tmk::GlyphFont{face, 24, 12, 400});
    QByteArray cell;
    tmk::PackCanvasGlyph(QByteArray(1, char(code >> 8)) + char(code), cell, 24, renderer, tmk::kGlyphRows, 24,
                         tmk::AnsiCodec::current());
    cell.resize(kCellBytes, '\0');
    return cell;
}

// Listed characters within the first limit codes become scale codes, and any other double-byte
// character becomes two spaces. A lead byte that ends the text is copied as it is.
QByteArray FontCodeMap::listedOnlyText(const QByteArray &text, const QList<quint16> &codes, int limit, int pluType,
                                       bool isFullCode)
{
    if (isFullCode)
        return text;
    const int n = qBound(0, limit, int(codes.size()));
    const int offset = pluType == 0 ? 0xA71C : 0xA000;
    QByteArray out;
    for (int i = 0; i < text.size(); ++i) {
        const quint8 b = quint8(text[i]);
        if (b > 0x80 && i + 1 < text.size()) {
            const quint16 code = quint16(b << 8 | quint8(text[i + 1]));
            ++i;
            const auto found = std::find(codes.begin(), codes.begin() + n, code);
            if (found == codes.begin() + n) {
                out += "  ";
            } else {
                const int scaleCode = int(found - codes.begin()) + offset;
                out += char(scaleCode >> 8);
                out += char(scaleCode);
            }
        } else {
            out += char(b);
        }
    }
    return out;
}

// Collects, once each, every pair in the first 37 bytes whose lead byte is above 7Fh and whose
// second byte is above 40h, except pairs with both bytes inside the A1h range checked below.
void FontCodeMap::collectOtherChars(const QByteArray &nameIn, QList<QByteArray> &list)
{
    // Bytes past the name read as NUL (the name padded to 37 bytes), without copying it.
    const qsizetype size = nameIn.size();
    const char *name = nameIn.constData();
    const auto at = [&](int k) { return k < size ? quint8(name[k]) : quint8(0); };
    for (int i = 0; i < 36; ++i) {
        const quint8 a = at(i), b = at(i + 1);
        if (a <= 0x7F || b <= 0x40)
            continue;
        ++i;
        if (a >= 0xA1 && a <= 0xF7 && b >= 0xA1 && b <= 0xFE)
            continue;
        const QByteArray two = QByteArray(1, char(a)) + char(b);
        if (!list.contains(two))
            list << two;
    }
}

quint16 FontCodeMap::characterOf(quint16 code, int pluType, bool ownCodes, const QList<quint16> &codes,
                                 const QList<quint16> &userCodes)
{
    if (ownCodes)
        return code;
    const int k = quint16(code - 0xA000);   // a code below A000h wraps past both ranges
    const auto entry = [](const QList<quint16> &list, int i) -> quint16 {
        // A position outside the list reads as 2020h, two spaces.
        return i >= 0 && i < list.size() ? list[i] : 0x2020;
    };
    // Type 0 has user codes first and listed codes after kUserCodes1024. Other types have listed
    // codes first and user codes after kListedCodes5120.
    if (pluType == 0) {
        if (k >= 2 * kUserCodes1024)
            return 0x2020;
        return k >= kUserCodes1024 ? entry(codes, k - kUserCodes1024) : entry(userCodes, k);
    }
    if (k >= kListedCodes5120 + kUserCodes5120)
        return 0x2020;
    return k >= kListedCodes5120 ? entry(userCodes, k - kListedCodes5120) : entry(codes, k);
}

std::optional<QList<quint16>> FontCodeMap::readUserIndex(const std::function<QByteArray(quint16 block)> &readBlock,
                                                         int firstBlock, int room)
{
    // Two bytes per code, rounded up to whole 256-byte blocks: room 200 needs 400 bytes, so 2
    // blocks.
    const int blocks = (room * 2 + 255) / 256;
    QList<quint16> codes;
    bool ended = false;
    for (int k = 0; k < blocks && !ended; ++k) {
        const QByteArray block = readBlock ? readBlock(quint16(firstBlock + k)) : QByteArray();
        // A missing or short block makes the whole read fail, not just stop early.
        if (block.size() < 256)
            return std::nullopt;
        for (int i = 0; i + 1 < 256 && !ended; i += 2) {
            const quint16 c = quint16(quint8(block[i]) << 8 | quint8(block[i + 1]));
            // The index ends at the first 0 or FFFFh code, or when room codes have been read.
            if (c == 0 || c == 0xFFFF || codes.size() >= room)
                ended = true;
            else
                codes << c;
        }
    }
    return codes;
}

} // namespace tmk
