/*
 * Decides how a user's text file is read, from its byte-order mark or else from guessEncoding's
 * weighing of UTF-8 against the code page. It refuses the file with a line-numbered message for a
 * mix, broken UTF-16, a NUL or characters the code page cannot store. Otherwise it hands back
 * lines as characters, code-page bytes or code-page lines. decide() is the first step of every
 * decode function; checkUnicodeLines runs only on text read as Unicode, because bytes read in the
 * code page need no round trip. userTextToWrite goes the other way, choosing bytes that the same
 * rule reads back unchanged. Refusal words come from one shared struct behind a mutex, with
 * English fallbacks.
 */
#include "user_text.h"

#include "core/base/byte_scan.h"
#include "core/base/encoding_guess.h"
#include "core/base/rtl.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cstring>

namespace tmk {

namespace {

// setUserTextWords replaces the words under this lock and wordOf copies one under it, so a refusal
// never reads a half-assigned struct.
QMutex wordsLock;
// A function-local static, built on first use, so its construction does not depend on the order in
// which globals start.
UserTextWords &words()
{
    static UserTextWords w;
    return w;
}

// Picks one member through the member pointer, copies it while the lock is held, and falls back to
// the English pattern when that member is empty.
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

QString notUtf16Refusal(qsizetype line)
{
    return lineRefusal(line, wordOf(&UserTextWords::notUtf16,
                                    "the file is marked as UTF-16, but this line is no UTF-16 (a byte too many or too "
                                    "few, or half a character), so the file is not read. Save it again as UTF-16 or "
                                    "as UTF-8."));
}

// Stores the text only when the caller asked for it and always returns false, so refusals can be
// written as "return fail(why, ...)".
bool fail(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return false;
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

// Works on both QString and QByteArray. CR LF is consumed as one end. Text after the last end
// becomes a line only when it is not empty, so "a\nb\n" gives two lines, "a\n\n" gives "a" and "",
// and empty input gives no lines.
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

// Whether a character (one, or a surrogate pair) goes through the code page and back; each
// character is tried once for the whole of a file.
bool storable(const QString &ch, const AnsiCodec &codec, QHash<QString, bool> &known)
{
    const auto it = known.constFind(ch);
    if (it != known.cend())
        return *it;
    // A character is storable when encoding it into the code page and decoding it again gives
    // exactly the same text; one that comes back as "?" or as another character is not.
    const bool kept = codec.toUnicode(codec.fromUnicode(ch)) == ch;
    known.insert(ch, kept);
    return kept;
}

// Returns 2 only for a high surrogate directly followed by a low one. An unpaired surrogate counts
// as 1, so every walk still moves forward.
qsizetype charLength(const QString &text, qsizetype i)
{
    return text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
}

QString charactersNotIn(const QString &text, const AnsiCodec &codec, QHash<QString, bool> &known)
{
    QString lost;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype n = charLength(text, i);
        const QString ch = text.mid(i, n);
        // Steps past the low half of a pair, so the loop's ++i lands on the next character.
        i += n - 1;
        // ASCII is never tested, and a character already in `lost` is not tested again, so the
        // result holds each character once, in first-seen order.
        if (ch.at(0).unicode() < 0x80 || lost.contains(ch))
            continue;
        if (!storable(ch, codec, known))
            lost += ch;
    }
    return lost;
}


// How the rule reads the bytes: `encoding` and the text when they are read as Unicode (a
// byte-order mark, or UTF-8 that reads as text), CodePage otherwise. False with *why when they
// are refused as a mix, or (in the code page) for a NUL.
bool decide(const QByteArray &bytes, UserTextEncoding &encoding, QString &text, const AnsiCodec &codec, QString *why)
{
    // `little` is worked out first, so both UTF-16 marks share one branch and one decoder setup.
    const bool little = bytes.startsWith("\xFF\xFE");
    if (little || bytes.startsWith("\xFE\xFF")) {
        encoding = little ? UserTextEncoding::Utf16LE : UserTextEncoding::Utf16BE;
        QStringDecoder decoder(little ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless);
        text = decoder.decode(QByteArrayView(bytes).sliced(2));
        // A byte left over or half a character: the decoder puts U+FFFD there, a character the
        // file does not hold; the refusal names the line where UTF-16 stops.
        qsizetype at = bytes.size() % 2 ? text.size() : -1;
        for (qsizetype i = 0; at < 0 && i < text.size(); ++i) {
            if (text.at(i).isLowSurrogate())
                at = i;
            else if (text.at(i).isHighSurrogate() && charLength(text, i) == 1)
                at = i;
            else
                i += charLength(text, i) - 1;
        }
        // Any other decoder error is placed at the first replacement character in the decoded
        // text.
        if (at < 0 && decoder.hasError())
            at = text.indexOf(QChar(QChar::ReplacementCharacter));
        if (at >= 0)
            return fail(why, notUtf16Refusal(lineAt(text, at)));
        return true;
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        // A file marked as UTF-8 that is not has no one right reading.
        const QByteArrayView body = QByteArrayView(bytes).sliced(3);
        // The offset is counted within the body, and so is the line, so the three mark bytes never
        // shift the line number.
        if (const qsizetype bad = firstNonUtf8(body); bad >= 0)
            return fail(why, mixedRefusal(lineAt(body, bad)));
        text = QString::fromUtf8(body);
        encoding = UserTextEncoding::Utf8Marked;
        return true;
    }
    const EncodingGuess guess = guessEncoding(bytes, codec);
    // A Mixed reading carries the offset of the first stray byte, which names the refusal's line.
    if (guess.reading == EncodingGuess::Mixed)
        return fail(why, mixedRefusal(lineAt(bytes, guess.firstStray)));
    if (guess.reading == EncodingGuess::Utf8) {
        encoding = UserTextEncoding::Utf8;
        text = QString::fromUtf8(bytes);
        return true;
    }
    // In the code page `text` is left empty; each caller converts the raw bytes itself.
    encoding = UserTextEncoding::CodePage;
    // NUL is searched for only in code-page bytes here; text read as Unicode is checked for NUL as
    // characters in checkUnicodeLines.
    if (const void *nul = std::memchr(bytes.constData(), 0, size_t(bytes.size())))
        return fail(why, nulRefusal(lineAt(bytes, static_cast<const char *>(nul) - bytes.constData())));
    return true;
}

// True when the whole text holds no NUL and is plain or goes through the code page and back
// unchanged.
bool wholeTextStorable(const QString &text, const AnsiCodec &codec)
{
    // A NUL makes the whole text fail, so checkUnicodeLines goes on and names the line that holds
    // it.
    if (text.contains(QChar(0)))
        return false;
    bool plain = true;
    for (const QChar c : text)
        if (c.unicode() >= 0x80) {
            plain = false;
            break;
        }
    // Plain ASCII skips the codec entirely; otherwise the whole text makes one round trip before
    // any line is split.
    return plain || codec.toUnicode(codec.fromUnicode(text)) == text;
}

} // namespace

QString namedCharacters(const QString &chars)
{
    QStringList named;
    qsizetype beyond = 0;
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const bool pair = charLength(chars, i) == 2;
        // Past this step `i` stands on the low half of a pair, which is why the high half is read
        // at i - 1.
        i += pair ? 1 : 0;
        // Once NamedCharactersMost are named, the rest are only counted: 22 characters give 20
        // names and then " and 2 more".
        if (named.size() >= NamedCharactersMost) {
            ++beyond;
            continue;
        }
        const char32_t cp = pair ? QChar::surrogateToUcs4(chars.at(i - 1), chars.at(i)) : chars.at(i).unicode();
        // The code point is printed in upper-case hex, padded to at least four digits: "é" gives
        // "é (U+00E9)".
        named << chars.mid(pair ? i - 1 : i, pair ? 2 : 1) + QStringLiteral(" (U+")
                     + QString::number(uint(cp), 16).toUpper().rightJustified(4, u'0') + u')';
    }
    QString text = named.join(QStringLiteral(", "));
    if (beyond > 0)
        text += u' ' + rtl::format(wordOf(&UserTextWords::moreCharacters, "and %d more"), {qint64(beyond)});
    return text;
}

namespace {

constexpr qsizetype UnstorableLinesShown = 20;   // a screenful

QString moreLines(qsizetype count)
{
    return rtl::format(wordOf(&UserTextWords::more, "and %d more lines"), {qint64(count)});
}

// A NUL or characters the code page cannot store in the lines read as Unicode. `text` is the
// whole of them: when it is plain, or goes through the code page and back unchanged, no line
// need be looked at on its own. Every line with such characters is named in one refusal, so
// that one round of mending is enough, up to a screenful of lines.
bool checkUnicodeLines(const QString &text, const QStringList &lines, const AnsiCodec &codec, QString *why)
{
    // The fast case: when the whole text passes, no line is walked and no character is tested on
    // its own.
    if (wholeTextStorable(text, codec))
        return true;
    struct Lost {
        qsizetype line;
        QString chars;
    };
    // Holds at most UnstorableLinesShown entries; linesLost counts every line that loses
    // characters, so the lines left over can be counted in the message.
    QList<Lost> lost;
    QString every;   // each character once, over all lines
    QSet<char32_t> seen;
    QHash<QString, bool> known;
    qsizetype linesLost = 0;
    for (qsizetype k = 0; k < lines.size(); ++k) {
        const QString &l = lines[k];
        bool plain = true;
        for (const QChar c : l) {
            // A NUL stops the check at once, naming the first line that holds one, even when
            // earlier lines lost characters.
            if (c.unicode() == 0)
                return fail(why, nulRefusal(k + 1));
            plain = plain && c.unicode() < 0x80;
        }
        // A line that survives the round trip as a whole is skipped without testing its characters
        // one by one.
        if (plain || codec.toUnicode(codec.fromUnicode(l)) == l)
            continue;
        const QString chars = charactersNotIn(l, codec, known);
        // A line is counted only when at least one of its characters fails on its own.
        if (chars.isEmpty())
            continue;
        ++linesLost;
        if (lost.size() < UnstorableLinesShown)
            lost.append({k + 1, chars});
        // `every` gathers characters from all lost lines, not only those shown. The set is keyed
        // by code point so that a surrogate pair is compared as a whole.
        for (qsizetype i = 0; i < chars.size(); ++i) {
            const qsizetype n = charLength(chars, i);
            const char32_t cp = n == 2 ? QChar::surrogateToUcs4(chars.at(i), chars.at(i + 1)) : chars.at(i).unicode();
            if (!seen.contains(cp)) {
                seen.insert(cp);
                every += chars.mid(i, n);
            }
            i += n - 1;
        }
    }
    if (lost.isEmpty())
        return true;
    QStringList told;
    const QString pattern = wordOf(&UserTextWords::unstorable,
                                   "%s cannot be stored in the code page %s: the sheet and the scale would get \"?\" "
                                   "instead, so the file is not read. Write the text without %s.");
    // Only the first named line gets the full sentence, with the code page and every lost
    // character of the file. The others give just their line and characters. With 25 lost lines,
    // 20 are named and a last line says "and 5 more lines".
    told << lineRefusal(lost[0].line, rtl::format(pattern, {namedCharacters(lost[0].chars),
                                                            QString::fromLatin1(codec.codePage()), namedCharacters(every)}));
    for (qsizetype i = 1; i < lost.size(); ++i)
        told << lineRefusal(lost[i].line, namedCharacters(lost[i].chars));
    if (linesLost > lost.size())
        told << moreLines(linesLost - lost.size());
    return fail(why, told.join(u'\n'));
}

} // namespace

QString userTextFileRefusal(const QString &path, const QString &why)
{
    // QFileInfo::fileName keeps only the last part of the path, so the message never shows the
    // folder.
    return rtl::format(wordOf(&UserTextWords::file, "%s, %s"), {QFileInfo(path).fileName(), why});
}

void setUserTextWords(const UserTextWords &w)
{
    QMutexLocker lock(&wordsLock);
    words() = w;
}

// The code-page path converts all the bytes and then splits them; the Unicode path splits first so
// checkUnicodeLines can number its lines. `lines` and *read are written only on success.
bool decodeUserLines(const QByteArray &bytes, QStringList &lines, QString *why, const AnsiCodec &codec,
                     UserTextEncoding *read)
{
    UserTextEncoding encoding = UserTextEncoding::CodePage;
    QString text;
    if (!decide(bytes, encoding, text, codec, why))
        return false;
    if (encoding == UserTextEncoding::CodePage) {
        lines = splitLines(codec.toUnicode(bytes));
    } else {
        QStringList l = splitLines(text);
        if (!checkUnicodeLines(text, l, codec, why))
            return false;
        lines = std::move(l);
    }
    if (read)
        *read = encoding;
    return true;
}

bool decodeUserAnsiText(const QByteArray &bytes, QByteArray &ansi, QString *why, const AnsiCodec &codec,
                        UserTextEncoding *read)
{
    UserTextEncoding encoding = UserTextEncoding::CodePage;
    QString text;
    if (!decide(bytes, encoding, text, codec, why))
        return false;
    if (encoding == UserTextEncoding::CodePage) {
        // Bytes read in the code page pass through unchanged, line ends included.
        ansi = bytes;
    } else {
        // The lines are split only when one must be named.
        if (!wholeTextStorable(text, codec) && !checkUnicodeLines(text, splitLines(text), codec, why))
            return false;
        // Every character is storable by this point, so the conversion loses nothing.
        ansi = codec.fromUnicode(text);
    }
    if (read)
        *read = encoding;
    return true;
}

bool decodeUserAnsiLines(const QByteArray &bytes, QList<QByteArray> &lines, QString *why, const AnsiCodec &codec,
                         UserTextEncoding *read)
{
    UserTextEncoding encoding = UserTextEncoding::CodePage;
    QString text;
    if (!decide(bytes, encoding, text, codec, why))
        return false;
    if (encoding == UserTextEncoding::CodePage) {
        // Code-page lines are split as bytes and never decoded.
        lines = splitLines(bytes);
    } else {
        const QStringList l = splitLines(text);
        if (!checkUnicodeLines(text, l, codec, why))
            return false;
        lines.clear();
        lines.reserve(l.size());
        for (const QString &s : l)
            lines.append(codec.fromUnicode(s));
    }
    if (read)
        *read = encoding;
    return true;
}

bool readUserLines(const QString &path, QStringList &lines, QString *error, const files::ReadBound &bound,
                   UserTextEncoding *read)
{
    QByteArray bytes;
    // A read failure keeps *error as files::readAll set it; only a decoding refusal is wrapped
    // with the file's name.
    if (!files::readAll(path, bytes, error, bound))
        return false;
    QString why;
    if (!decodeUserLines(bytes, lines, &why, AnsiCodec::current(), read))
        return fail(error, userTextFileRefusal(path, why));
    return true;
}

bool readUserAnsiText(const QString &path, QByteArray &ansi, QString *error, const files::ReadBound &bound,
                      UserTextEncoding *read)
{
    QByteArray bytes;
    if (!files::readAll(path, bytes, error, bound))
        return false;
    QString why;
    if (!decodeUserAnsiText(bytes, ansi, &why, AnsiCodec::current(), read))
        return fail(error, userTextFileRefusal(path, why));
    return true;
}

bool readUserAnsiLines(const QString &path, QList<QByteArray> &lines, QString *error, const files::ReadBound &bound,
                       UserTextEncoding *read)
{
    QByteArray bytes;
    if (!files::readAll(path, bytes, error, bound))
        return false;
    QString why;
    if (!decodeUserAnsiLines(bytes, lines, &why, AnsiCodec::current(), read))
        return fail(error, userTextFileRefusal(path, why));
    return true;
}

bool userTextToWrite(const QByteArray &ansi, QByteArray &out, QString *why, const AnsiCodec &codec,
                     UserTextEncoding as)
{
    // A NUL refuses every encoding before any is chosen. Its line is counted in the code-page
    // bytes.
    if (const void *nul = std::memchr(ansi.constData(), 0, size_t(ansi.size())))
        return fail(why, nulRefusal(lineAt(ansi, static_cast<const char *>(nul) - ansi.constData())));
    // Text that begins with a byte-order mark would be read back by that mark, so it is never
    // written bare.
    const auto marked = [](const QByteArray &b) {
        return b.startsWith("\xFF\xFE") || b.startsWith("\xFE\xFF") || b.startsWith("\xEF\xBB\xBF");
    };
    switch (as) {
    case UserTextEncoding::CodePage:
        // What the rule reads in the code page is written as it is.
        if (!marked(ansi) && guessEncoding(ansi, codec).reading == EncodingGuess::CodePage) {
            out = ansi;
            return true;
        }
        // Falls through to UTF-8 with a mark below.
        break;
    case UserTextEncoding::Utf8: {
        // Without the mark while the rule reads it back as UTF-8.
        const QByteArray utf8 = codec.toUnicode(ansi).toUtf8();
        if (!marked(utf8) && guessEncoding(utf8, codec).reading != EncodingGuess::CodePage) {
            out = utf8;
            return true;
        }
        // Plain text is the same in both: no mark is needed either.
        if (bytes::firstBeyondAscii(utf8.constData(), size_t(utf8.size())) == size_t(utf8.size())) {
            out = utf8;
            return true;
        }
        break;
    }
    case UserTextEncoding::Utf16LE:
    case UserTextEncoding::Utf16BE: {
        const bool big = as == UserTextEncoding::Utf16BE;
        QStringEncoder e(big ? QStringEncoder::Utf16BE : QStringEncoder::Utf16LE);
        // UTF-16 always carries its mark, so it needs no weighing and returns at once.
        out = (big ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE")) + QByteArray(e.encode(codec.toUnicode(ansi)));
        return true;
    }
    case UserTextEncoding::Utf8Marked:
        break;
    }
    // Reached for Utf8Marked and for each case that did not return. The mark makes the reader take
    // UTF-8 whatever guessEncoding would say.
    out = QByteArray("\xEF\xBB\xBF") + codec.toUnicode(ansi).toUtf8();
    return true;
}

bool userLinesToWrite(const QStringList &lines, QString *why)
{
    // Only NUL is checked, and line numbers are the list index plus one.
    for (qsizetype k = 0; k < lines.size(); ++k)
        if (lines[k].contains(QChar(0)))
            return fail(why, nulRefusal(k + 1));
    return true;
}


QString charactersNotIn(const QString &text, const AnsiCodec &codec)
{
    // A fresh cache serves this one call only.
    QHash<QString, bool> known;
    return charactersNotIn(text, codec, known);
}

} // namespace tmk
