#include "user_text.h"

#include "core/base/byte_scan.h"
#include "core/base/rtl.h"

#include <QFileInfo>
#include <QMutex>
#include <QStringDecoder>

#include <cstring>

namespace tmk {

namespace {

QMutex wordsLock;
UserTextWords &words()
{
    static UserTextWords w;
    return w;
}

QString wordOf(QString UserTextWords::*which, const char *english)
{
    QMutexLocker lock(&wordsLock);
    const QString w = words().*which;
    return w.isEmpty() ? QString::fromUtf8(english) : w;
}

QString lineRefusal(qsizetype line, const QString &what)
{
    return rtl::format(wordOf(&UserTextWords::line, "line %d: %s"), {qint64(line), what});
}

QString mixedRefusal(qsizetype line)
{
    return lineRefusal(line, wordOf(&UserTextWords::mixed,
                                    "this line holds bytes that are not UTF-8, while the file holds UTF-8 elsewhere: "
                                    "no one reading of the file is right, so it is not read. Save the whole file as "
                                    "UTF-8."));
}

QString nulRefusal(qsizetype line)
{
    return lineRefusal(line, wordOf(&UserTextWords::nul,
                                    "this line holds a NUL character, which is no text, so the file is not read."));
}

QString unstorableRefusal(qsizetype line, const QString &lost, const AnsiCodec &codec)
{
    const QString pattern = wordOf(&UserTextWords::unstorable,
                                   "%s cannot be stored in the code page %s: the sheet and the scale would get \"?\" "
                                   "instead, so the file is not read. Write the text without %s.");
    return lineRefusal(line, rtl::format(pattern, {lost, QString::fromLatin1(codec.codePage()), lost}));
}

bool fail(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return false;
}

// The length of the well-formed UTF-8 sequence at p (RFC 3629: no overlong forms, no
// surrogates, nothing past U+10FFFF), 0 when there is none.
int utf8Length(const uchar *p, const uchar *end)
{
    const auto in = [&](int k, uchar lo, uchar hi) { return p + k < end && p[k] >= lo && p[k] <= hi; };
    const uchar c = p[0];
    if (c >= 0xC2 && c <= 0xDF)
        return in(1, 0x80, 0xBF) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const uchar lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        return in(1, lo, hi) && in(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const uchar lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        return in(1, lo, hi) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

struct Utf8Scan {
    qsizetype sequences = 0;      // valid multi-byte sequences
    qsizetype strays = 0;         // bytes beyond ASCII that are part of none
    qsizetype firstStray = -1;    // offset of the first of them
};

Utf8Scan scanUtf8(QByteArrayView bytes)
{
    Utf8Scan s;
    const uchar *const b = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = b + bytes.size();
    for (const uchar *p = b; p < end;) {
        if (*p < 0x80) {
            // ASCII runs (most of a sheet) are passed over eight bytes at a time.
            p += tmk::bytes::firstBeyondAscii(reinterpret_cast<const char *>(p), size_t(end - p));
            continue;
        }
        if (const int n = utf8Length(p, end)) {
            ++s.sequences;
            p += n;
            continue;
        }
        if (s.firstStray < 0)
            s.firstStray = p - b;
        ++s.strays;
        ++p;
    }
    return s;
}

// The number (from 1) of the line that holds offset `at`, lines split as files::decodeLines
// splits them (CR LF, LF or CR).
template <typename T> qsizetype lineAt(const T &text, qsizetype at)
{
    qsizetype line = 1;
    for (qsizetype i = 0; i < at && i < text.size(); ++i) {
        const auto c = text.at(i);
        if (c == '\n' || (c == '\r' && !(i + 1 < text.size() && text.at(i + 1) == '\n')))
            ++line;
    }
    return line;
}

template <typename T> QList<T> splitLines(const T &text)
{
    QList<T> lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const auto c = text.at(i);
        if (c == '\r' || c == '\n') {
            lines.append(text.mid(start, i - start));
            if (c == '\r' && i + 1 < n && text.at(i + 1) == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

// How the rule reads the bytes: `unicode` set with the text when they are read as Unicode
// (a byte-order mark, or UTF-8 throughout), the code page otherwise. False with *why when
// they are refused as a mix, or (in the code page) for a NUL.
bool decide(const QByteArray &bytes, bool &unicode, QString &text, QString *why)
{
    unicode = true;
    if (bytes.startsWith("\xFF\xFE")) {
        text = QStringDecoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless).decode(QByteArrayView(bytes).sliced(2));
        return true;
    }
    if (bytes.startsWith("\xFE\xFF")) {
        text = QStringDecoder(QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless).decode(QByteArrayView(bytes).sliced(2));
        return true;
    }
    const bool utf8Mark = bytes.startsWith("\xEF\xBB\xBF");
    const QByteArrayView body = QByteArrayView(bytes).sliced(utf8Mark ? 3 : 0);
    const Utf8Scan scan = scanUtf8(body);
    // A file marked as UTF-8 that is not, and a mix, have no one right reading.
    if (scan.strays > 0 && (utf8Mark || scan.sequences >= scan.strays))
        return fail(why, mixedRefusal(lineAt(body, scan.firstStray)));
    if (utf8Mark || (scan.sequences > 0 && scan.strays == 0)) {
        text = QString::fromUtf8(body);
        return true;
    }
    unicode = false;
    if (const void *nul = std::memchr(bytes.constData(), 0, size_t(bytes.size())))
        return fail(why, nulRefusal(lineAt(bytes, static_cast<const char *>(nul) - bytes.constData())));
    return true;
}

// True when the whole text holds no NUL and is plain or goes through the code page and back
// unchanged.
bool wholeTextStorable(const QString &text, const AnsiCodec &codec)
{
    if (text.contains(QChar(0)))
        return false;
    bool plain = true;
    for (const QChar c : text)
        if (c.unicode() >= 0x80) {
            plain = false;
            break;
        }
    return plain || codec.toUnicode(codec.fromUnicode(text)) == text;
}

// A NUL or a character the code page cannot store in the lines read as Unicode. `text` is the
// whole of them: when it is plain, or goes through the code page and back unchanged, no line
// need be looked at on its own.
bool checkUnicodeLines(const QString &text, const QStringList &lines, const AnsiCodec &codec, QString *why)
{
    if (wholeTextStorable(text, codec))
        return true;
    for (qsizetype k = 0; k < lines.size(); ++k) {
        const QString &l = lines[k];
        bool plain = true;
        for (const QChar c : l) {
            if (c.unicode() == 0)
                return fail(why, nulRefusal(k + 1));
            plain = plain && c.unicode() < 0x80;
        }
        if (plain || codec.toUnicode(codec.fromUnicode(l)) == l)
            continue;
        if (const QString lost = charactersNotIn(l, codec); !lost.isEmpty())
            return fail(why, unstorableRefusal(k + 1, lost, codec));
    }
    return true;
}

} // namespace

QString userTextFileRefusal(const QString &path, const QString &why)
{
    return rtl::format(wordOf(&UserTextWords::file, "%s, %s"), {QFileInfo(path).fileName(), why});
}

void setUserTextWords(const UserTextWords &w)
{
    QMutexLocker lock(&wordsLock);
    words() = w;
}

bool isUtf8BeyondAscii(QByteArrayView bytes)
{
    const Utf8Scan s = scanUtf8(bytes);
    return s.sequences > 0 && s.strays == 0;
}

bool decodeUserLines(const QByteArray &bytes, QStringList &lines, QString *why, const AnsiCodec &codec)
{
    bool unicode = false;
    QString text;
    if (!decide(bytes, unicode, text, why))
        return false;
    if (!unicode) {
        lines = splitLines(codec.toUnicode(bytes));
        return true;
    }
    QStringList l = splitLines(text);
    if (!checkUnicodeLines(text, l, codec, why))
        return false;
    lines = std::move(l);
    return true;
}

bool decodeUserAnsiText(const QByteArray &bytes, QByteArray &ansi, QString *why, const AnsiCodec &codec)
{
    bool unicode = false;
    QString text;
    if (!decide(bytes, unicode, text, why))
        return false;
    if (!unicode) {
        ansi = bytes;
        return true;
    }
    // The lines are split only when one must be named.
    if (!wholeTextStorable(text, codec) && !checkUnicodeLines(text, splitLines(text), codec, why))
        return false;
    ansi = codec.fromUnicode(text);
    return true;
}

bool decodeUserAnsiLines(const QByteArray &bytes, QList<QByteArray> &lines, QString *why, const AnsiCodec &codec)
{
    bool unicode = false;
    QString text;
    if (!decide(bytes, unicode, text, why))
        return false;
    if (!unicode) {
        lines = splitLines(bytes);
        return true;
    }
    const QStringList l = splitLines(text);
    if (!checkUnicodeLines(text, l, codec, why))
        return false;
    lines.clear();
    lines.reserve(l.size());
    for (const QString &s : l)
        lines.append(codec.fromUnicode(s));
    return true;
}

bool readUserLines(const QString &path, QStringList &lines, QString *error, const files::ReadBound &bound)
{
    QByteArray bytes;
    if (!files::readAll(path, bytes, error, bound))
        return false;
    QString why;
    if (!decodeUserLines(bytes, lines, &why))
        return fail(error, userTextFileRefusal(path, why));
    return true;
}

bool readUserAnsiText(const QString &path, QByteArray &ansi, QString *error, const files::ReadBound &bound)
{
    QByteArray bytes;
    if (!files::readAll(path, bytes, error, bound))
        return false;
    QString why;
    if (!decodeUserAnsiText(bytes, ansi, &why))
        return fail(error, userTextFileRefusal(path, why));
    return true;
}

bool readUserAnsiLines(const QString &path, QList<QByteArray> &lines, QString *error, const files::ReadBound &bound)
{
    QByteArray bytes;
    if (!files::readAll(path, bytes, error, bound))
        return false;
    QString why;
    if (!decodeUserAnsiLines(bytes, lines, &why))
        return fail(error, userTextFileRefusal(path, why));
    return true;
}

bool userTextToWrite(const QByteArray &ansi, QByteArray &out, QString *why, const AnsiCodec &codec)
{
    if (const void *nul = std::memchr(ansi.constData(), 0, size_t(ansi.size())))
        return fail(why, nulRefusal(lineAt(ansi, static_cast<const char *>(nul) - ansi.constData())));
    const Utf8Scan scan = scanUtf8(ansi);
    const bool marked = ansi.startsWith("\xFF\xFE") || ansi.startsWith("\xFE\xFF") || ansi.startsWith("\xEF\xBB\xBF");
    // What the rule reads in the code page is written as it is.
    if (!marked && (scan.sequences == 0 || scan.strays > scan.sequences)) {
        out = ansi;
        return true;
    }
    out = QByteArray("\xEF\xBB\xBF") + codec.toUnicode(ansi).toUtf8();
    return true;
}

bool userLinesToWrite(const QStringList &lines, QString *why)
{
    for (qsizetype k = 0; k < lines.size(); ++k)
        if (lines[k].contains(QChar(0)))
            return fail(why, nulRefusal(k + 1));
    return true;
}

QString charactersNotIn(const QString &text, const AnsiCodec &codec)
{
    QString lost;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString ch = text.mid(i, n);
        i += n - 1;
        if (ch.at(0).unicode() < 0x80 || lost.contains(ch))
            continue;
        if (codec.toUnicode(codec.fromUnicode(ch)) != ch)
            lost += ch;
    }
    return lost;
}

} // namespace tmk
