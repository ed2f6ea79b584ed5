#include "message_block.h"

#include "core/base/ansi_codec.h"
#include "core/plu_wire.h"
#include "core/scale_record.h"

#include <algorithm>

namespace tmk::wire {

MessageImageRules itemdeskMessageImageRules()
{
    MessageImageRules r;
    r.blankForEmpty = true;
    r.temporaryText = true;
    return r;
}

QByteArray formatMessageBlock(const QByteArray &text, int textMax)
{
    constexpr int lateStarts = 7 + kShortMessageMax;   // 248: the starts of lines 9..16
    const int textEnd = 7 + std::clamp(textMax, 0, kEightLineMessageMax);
    QByteArray d(kDataSize, '\0');
    if (text.isEmpty()) {
        d[0] = char(0xFF);
        return d;
    }
    // `line` counts the line breaks so far; from the 8th on the text has lines 9.., whose
    // starts take bytes 248..255.
    int pos = 7, line = 0;
    for (qsizetype i = 0; i < text.size() && pos < (line >= 8 ? lateStarts : textEnd); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            if (pos + 2 > (line >= 7 ? lateStarts : textEnd))
                break;
            d[pos++] = char(0xFF);
            d[pos++] = char(0xFF);
            ++i;
            if (line < 7)
                d[line] = char(pos);
            else if (line < 15)
                d[lateStarts + line - 7] = char(pos);
            ++line;
            continue;
        }
        d[pos++] = text[i];
    }
    return d;
}

int messageLineCount(const QByteArray &text) { return int(text.count("\r\n")) + 1; }

bool fitsOneMessageBlock(const QByteArray &text)
{
    return text.size() <= kShortMessageMax || (text.size() <= kEightLineMessageMax && messageLineCount(text) <= 8);
}

QByteArray cutToOneMessageBlock(const QByteArray &text, int *kept)
{
    if (fitsOneMessageBlock(text)) {
        if (kept)
            *kept = messageLineCount(text) <= 8 ? kEightLineMessageMax : kShortMessageMax;
        return text;
    }
    const tmk::AnsiCodec &codec = tmk::AnsiCodec::current();
    const QByteArray eight = codec.cut(text, kEightLineMessageMax);
    const bool fewLines = messageLineCount(eight) <= 8;
    if (kept)
        *kept = fewLines ? kEightLineMessageMax : kShortMessageMax;
    return fewLines ? eight : codec.cut(text, kShortMessageMax);
}

bool cutMessageText(QByteArray &text, int max)
{
    qsizetype end = text.size();
    while (end >= 2 && text[end - 2] == '\r' && text[end - 1] == '\n')
        end -= 2;
    if (end <= max)
        return false;
    text = tmk::AnsiCodec::current().cut(text, max);
    return true;
}

namespace {

// Text in scale codes up to `end`: a byte of 80h and up starts a double-byte code, taken whole
// (its low byte may be 00h); 00h 00h at a character's start ends the text. `lineBreaks` reads
// FFh FFh as CR LF.
QByteArray scaleText(const QByteArray &d, qsizetype from, qsizetype end, bool lineBreaks)
{
    QByteArray text;
    for (qsizetype i = from; i < end; ++i) {
        const quint8 c = quint8(d[i]);
        const bool hasNext = i + 1 < end;
        if (c == 0 && (!hasNext || d[i + 1] == '\0'))
            break;
        if (lineBreaks && c == 0xFF && hasNext && quint8(d[i + 1]) == 0xFF) {
            text += "\r\n";
            ++i;
            continue;
        }
        text += char(c);
        if (c >= 0x80 && hasNext)
            text += d[++i];
    }
    return text;
}

} // namespace

QByteArray parseMessageBlock(const QByteArray &block)
{
    const QByteArray d = block.leftJustified(kDataSize, '\0', true);
    if (d.count(char(0xFF)) == kDataSize || (quint8(d[0]) == 0xFF && d.count('\0') == kDataSize - 1))
        return {};
    // The text runs to byte 254 while it has at most 8 lines; its 8th line break (the start of
    // line 9) ends within byte 247, and from there bytes 248..255 hold line starts.
    constexpr qsizetype lateStarts = 7 + kShortMessageMax;         // 248
    constexpr qsizetype eightLineEnd = 7 + kEightLineMessageMax;   // 255
    QByteArray text;
    int breaks = 0;
    for (qsizetype i = 7; i < (breaks >= 8 ? lateStarts : eightLineEnd); ++i) {
        const qsizetype end = breaks >= 8 ? lateStarts : eightLineEnd;
        const quint8 c = quint8(d[i]);
        const bool hasNext = i + 1 < end;
        if (c == 0 && (!hasNext || d[i + 1] == '\0'))
            break;
        if (c == 0xFF && hasNext && quint8(d[i + 1]) == 0xFF) {
            text += "\r\n";
            ++i;
            ++breaks;
            continue;
        }
        text += char(c);
        if (c >= 0x80 && hasNext)
            text += d[++i];
    }
    return text;
}

bool isLongMessagePointer(const QByteArray &block)
{
    if (block.size() < 7)
        return false;
    const quint8 *d = reinterpret_cast<const quint8 *>(block.constData());
    return d[0] == 0 && d[1] == 0 && (d[2] | d[3] << 8) != 0;
}

int longMessageFirstBlock(const QByteArray &pointer)
{
    return pointer.size() < 6 ? 0 : quint8(pointer[4]) | quint8(pointer[5]) << 8;
}

int longMessageLength(const QByteArray &firstBlock)
{
    if (firstBlock.size() < 2 || quint8(firstBlock[0]) == 0xFF)
        return 0;
    return quint8(firstBlock[0]) | quint8(firstBlock[1]) << 8;
}

QByteArray longMessageText(const QByteArray &blocks)
{
    const int length = std::min(longMessageLength(blocks), kLongMessageMax);
    // The pieces: bytes 6..255 of the first block (250 text bytes), then 256 of each block after
    // it, none longer than what the stated length leaves.
    QByteArray t;
    int o = 0;
    for (int k = 0; o < length; ++k) {
        const int at = k == 0 ? 6 : 256 * k;
        if (at >= blocks.size())
            break;
        const int size = std::min(length - o, k == 0 ? 250 : 256);
        const QByteArray piece = blocks.mid(at, size);
        // A piece that begins with FFh (a block the scale holds erased) carries no text.
        if (!piece.isEmpty() && quint8(piece[0]) != 0xFF)
            t += piece;
        o += size;
    }
    return scaleText(t, 0, t.size(), false);
}

int longMessageBlockCount(int length) { return length < 250 ? 1 : 2 + (length - 250) / 256; }

QByteArray longMessageRecords(int index, int firstBlock, const QByteArray &codedText)
{
    const QByteArray t = codedText.left(kLongMessageMax);
    const int length = int(t.size());
    QByteArray pointer(kDataSize, '\0');
    pointer[2] = char(index + 1);
    pointer[3] = char((index + 1) >> 8);
    pointer[4] = char(firstBlock);
    pointer[5] = char(firstBlock >> 8);
    pointer[6] = 1;
    QByteArray out = record(kMessageCommand, quint16(index), pointer);
    QByteArray first(6, '\0');
    first[0] = char(length);
    first[1] = char(length >> 8);
    first[4] = 6;
    out += record(kLongTextCommand, quint16(firstBlock), first + t.left(250));
    const int blocks = longMessageBlockCount(length);
    for (int k = 1; k < blocks; ++k)
        out += record(kLongTextCommand, quint16(firstBlock + k), t.mid(250 + 256 * (k - 1), 256));
    return out;
}

QByteArray blankMessageRecord(quint16 address)
{
    QByteArray r(kRecordSize, char(0xFF));
    r[0] = char(kMessageCommand);
    r[1] = char(address);
    r[2] = char(address >> 8);
    return r;
}

} // namespace tmk::wire
