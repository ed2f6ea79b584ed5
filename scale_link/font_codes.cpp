/*
 * Maps double-byte text codes to the codes a scale font uses, and builds a user font block for the
 * characters the loaded list does not carry. LoadLfzkCharList or setCodes fixes the list.
 * beginUserFont or takeOverScaleGlyphs then starts the user block. Each later MapCharToFontCode or
 * mapText call appends a drawn cell for every new character it meets, so the user codes, index
 * bytes and font bytes grow in step.
 */
#include "font_codes.h"

#include "core/base/ansi_codec.h"
#include "core/base/files.h"

#include <QFont>
#include <QImage>
#include <QPainter>

namespace tmk5824 {

FontCodeMap::FontCodeMap() : m_face(QStringLiteral("SimSun")) {}

bool FontCodeMap::LoadLfzkCharList(const QString &path)
{
    QList<quint16> codes;
    QByteArray bytes;
    const bool ok = tmk::files::readAll(path, bytes);
    // Any byte above 128 starts a pair with the next byte, and a lead byte in the last position is
    // dropped; the list is replaced even when the read fails.
    for (qsizetype i = 0; i + 1 < bytes.size(); ++i) {
        const quint8 first = quint8(bytes[i]);
        if (first > 128) {
            codes << quint16(first << 8 | quint8(bytes[i + 1]));
            ++i;
        }
    }
    setCodes(codes);
    return ok;
}

void FontCodeMap::setCodes(const QList<quint16> &codes)
{
    m_codes = codes;
    m_listed.clear();
    // Walking backwards lets the first of duplicate codes keep its index.
    for (int i = int(codes.size()) - 1; i >= 0; --i)
        m_listed.insert(codes[i], i);
}

void FontCodeMap::beginUserFont()
{
    m_userCodes.clear();
    m_user.clear();
    m_userFont.clear();
    m_userIndex.clear();
    m_refused = 0;
}

void FontCodeMap::takeOverScaleGlyphs(const QList<quint16> &codes, const QByteArray &partialBlock)
{
    beginUserFont();
    for (quint16 c : codes) {
        m_user.insert(c, int(m_userCodes.size()));
        m_userCodes << c;
        m_userIndex.append(char(c >> 8));
        m_userIndex.append(char(c));
    }
    // The given block is taken as it stands; no filler is added for the codes taken over.
    m_userFont = partialBlock;
}

quint16 FontCodeMap::MapCharToFontCode(quint16 code, int pluType, int inUse, bool ownCodes)
{
    if (ownCodes)
        return code;
    const bool small = pluType == 0;
    const int listed = m_listed.value(code, -1);
    // A listed code at or beyond inUse falls through to the user font like an unlisted one.
    if (listed >= 0 && listed < inUse)
        return quint16((small ? 0xA71C : 0xA000) + listed);
    const quint16 userBase = small ? 0xA000 : 0xB346;
    if (const auto it = m_user.constFind(code); it != m_user.constEnd())
        return quint16(userBase + *it);
    // With PLU type 0 the user codes start at the user base and must end before its listed base,
    // so the room is their distance; when the block is full, each further new code becomes a fixed
    // pair and is counted in m_refused.
    const int room = small ? 0xA71C - 0xA000 : kMaxUserCodes;
    if (m_userCodes.size() >= room) {
        ++m_refused;
        return quint16('?' << 8 | '?');
    }
    QByteArray cell = m_drawer ? m_drawer(code) : drawCell(code, m_face);
    cell.resize(kCellBytes, '\0');
    m_userIndex.append(char(code >> 8));
    m_userIndex.append(char(code));
    m_userFont.append(cell);
    m_user.insert(code, int(m_userCodes.size()));
    m_userCodes << code;
    const int n = int(m_userCodes.size());
    if (n % kCellsPerGroup == 0)
        m_userFont.append(cell.left(kFillerBytes));
    // The user code is the position counted without fillers: the third new code of a block gets
    // userBase + 2.
    return quint16(userBase + n - 1);
}

void FontCodeMap::mapText(QByteArray &bytes, int n, int pluType, int inUse, bool ownCodes)
{
    n = int(std::min<qsizetype>(n, bytes.size()));
    // Bytes at or below 0x80 pass unchanged, and a lead byte in the last position within n is left
    // as it is.
    for (int i = 0; i + 1 < n; ++i) {
        if (quint8(bytes[i]) <= 0x80)
            continue;
        const quint16 c = MapCharToFontCode(quint16(quint8(bytes[i]) << 8 | quint8(bytes[i + 1])), pluType, inUse, ownCodes);
        bytes[i] = char(c >> 8);
        bytes[i + 1] = char(c);
        ++i;
    }
}

QByteArray FontCodeMap::drawCell(quint16 code, const QString &face)
{
    QImage image(24, 24, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QFont font(face);
        font.setPixelSize(24);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const QByteArray two = QByteArray(1, char(code >> 8)) + char(code);
        painter.drawText(QRect(0, 0, 24, 24), Qt::AlignLeft | Qt::AlignTop, tmk::fromAnsi(two));
    }
    QByteArray cell(kCellBytes, '\0');
    // Any pixel not pure white sets its dot, three bytes a row, with the leftmost pixel in the
    // highest bit.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                cell[y * 3 + x / 8] = char(quint8(cell[y * 3 + x / 8]) | (0x80 >> (x % 8)));
    return cell;
}

} // namespace tmk5824
