#include "encoding_guess.h"

#include "core/base/byte_scan.h"

#include <QChar>
#include <QHash>
#include <QMutex>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <vector>

namespace tmk {

namespace {

enum class Family { SingleByte, Gbk, Big5, ShiftJis, Korean };

Family familyOf(const AnsiCodec &codec)
{
    const QByteArray n = codec.codePage().toUpper();
    if (n == "GBK" || n == "GB18030" || n == "GB2312" || n == "CP936")
        return Family::Gbk;
    if (n == "BIG5" || n == "CP950")
        return Family::Big5;
    if (n == "SHIFT_JIS" || n == "CP932")
        return Family::ShiftJis;
    if (n == "WINDOWS-949" || n == "CP949" || n == "EUC-KR")
        return Family::Korean;
    return Family::SingleByte;
}

// The characters of bytes 80h..FFh of a single-byte code page (U+FFFD where it has none),
// made once per code page.
using HighTable = std::array<char32_t, 128>;

const HighTable &highTable(const QByteArray &codePage)
{
    static QMutex lock;
    static QHash<QByteArray, HighTable *> tables;
    QMutexLocker hold(&lock);
    if (HighTable *t = tables.value(codePage))
        return *t;
    auto *t = new HighTable;
    for (int b = 0x80; b < 0x100; ++b) {
        QStringDecoder d(codePage.constData(), QStringDecoder::Flag::Stateless);
        const char byte = char(b);
        const QString s = d.decode(QByteArrayView(&byte, 1));
        (*t)[size_t(b - 0x80)] = s.size() == 1 && !d.hasError() ? char32_t(s.at(0).unicode()) : char32_t(0xFFFD);
    }
    tables.insert(codePage, t);
    return *t;
}

constexpr int Undefined = -10;   // a byte or pair the code page has no character for

bool asciiLetter(int b) { return b >= 0 && ((b | 0x20) >= 'a' && (b | 0x20) <= 'z'); }
bool asciiLower(int b) { return b >= 'a' && b <= 'z'; }
bool asciiDigit(int b) { return b >= '0' && b <= '9'; }

// The length of the well-formed UTF-8 sequence at p (RFC 3629), 0 when there is none.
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

char32_t utf8Char(const uchar *p, int n)
{
    switch (n) {
    case 2: return char32_t((p[0] & 0x1F) << 6 | (p[1] & 0x3F));
    case 3: return char32_t((p[0] & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
    default: return char32_t((p[0] & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F));
    }
}

// A character beside the one weighed: -1 for none (the file's start or end).
struct Near {
    char32_t ch = 0;
    bool none = true;
    // A space with an ASCII letter beyond it: a Latin word beside the character weighed.
    bool wordBeyond = false;
    bool letter() const { return !none && (ch < 0x80 ? asciiLetter(int(ch)) : QChar::isLetter(ch)); }
    bool lower() const { return !none && (ch < 0x80 ? asciiLower(int(ch)) : QChar::isLower(ch)); }
    bool digit() const { return !none && ch < 0x80 && asciiDigit(int(ch)); }
    bool asciiLetterHere() const { return !none && ch < 0x80 && asciiLetter(int(ch)); }
    QChar::Script script() const { return ch < 0x80 ? QChar::Script_Latin : QChar::script(ch); }
};

Near nearByte(const uchar *b, qsizetype at, qsizetype size)
{
    Near n;
    if (at >= 0 && at < size) {
        n.ch = b[at];
        n.none = false;
    }
    return n;
}

// The ASCII byte at `at` beside a run, and whether it is a space with an ASCII letter beyond it
// (at `beyond`).
Near nearAscii(const uchar *b, qsizetype at, qsizetype beyond, qsizetype size)
{
    Near n = nearByte(b, at, size);
    n.wordBeyond = !n.none && n.ch == ' ' && beyond >= 0 && beyond < size && asciiLetter(b[beyond]);
    return n;
}

// The Han characters in everyday use: those of the first level of GB2312, the frequent set of
// Big5 and the first level of JIS X 0208, read off the code pages once. A code-page text read
// as UTF-8 by mistake gives Han characters at random, mostly rare ones.
class CommonHan {
public:
    static constexpr char32_t First = 0x4E00, Last = 0x9FFF;
    CommonHan()
    {
        QString all;
        all.reserve(Last - First + 1);
        for (char32_t c = First; c <= Last; ++c)
            all += QChar(char16_t(c));
        mark(all, "GBK", [](int w) { return w >= 0xB0A1 && w <= 0xD7FE; });
        mark(all, "Big5", [](int w) { return w >= 0xA440 && w <= 0xC67E; });
        mark(all, "Shift_JIS", [](int w) { return w >= 0x889F && w <= 0x9872; });
    }
    bool has(char32_t c) const { return c >= First && c <= Last && m_common[c - First]; }

private:
    template <typename F> void mark(const QString &all, const char *page, F common)
    {
        // One character at a time would cost a coder each; the block goes through at once, a
        // character the page lacks as one byte ("?").
        const AnsiCodec codec(page);
        const QByteArray b = codec.fromUnicode(all);
        qsizetype at = 0;
        for (qsizetype k = 0; k < all.size() && at < b.size(); ++k) {
            const uchar l = uchar(b[at]);
            if (codec.isLeadByte(l) && at + 1 < b.size()) {
                if (common(l << 8 | uchar(b[at + 1])))
                    m_common[size_t(k)] = true;
                at += 2;
            } else {
                ++at;
            }
        }
    }
    std::vector<bool> m_common = std::vector<bool>(Last - First + 1, false);
};

const CommonHan &commonHan()
{
    static const CommonHan table;
    return table;
}

bool eastAsian(QChar::Script s)
{
    return s == QChar::Script_Han || s == QChar::Script_Hiragana || s == QChar::Script_Katakana
           || s == QChar::Script_Hangul || s == QChar::Script_Bopomofo;
}

// How much one character of a UTF-8 reading weighs as text, between its neighbours.
int weighUnicode(char32_t c, const Near &prev, const Near &next, bool doubleByte)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Other_Surrogate:
        return -5;
    case QChar::Other_Format:
        return 0;
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        // A mark sits on a letter (a decomposed accent, a Thai vowel); on nothing it is noise.
        return prev.letter() ? 1 : -3;
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Other: {
        const QChar::Script s = QChar::script(c);
        if (eastAsian(s)) {
            const int w = s != QChar::Script_Han ? 3 : commonHan().has(c) ? 4 : 1;
            return w - (prev.asciiLetterHere() ? 2 : 0) - (next.asciiLetterHere() ? 2 : 0);
        }
        const bool sameScript = (prev.letter() && prev.script() == s) || (next.letter() && next.script() == s);
        const bool otherScript = (prev.letter() && prev.script() != s) || (next.letter() && next.script() != s);
        if (s == QChar::Script_Latin) {
            // Latin Extended-B and the phonetic letters are seldom in a shop's text; where the
            // code page is a single-byte one they are what its capitals before a sign read as
            // in UTF-8 (CAFÉ™ C9 99, "ə"), and the page could not store them anyway.
            if (c >= 0x180 && c <= 0x2AF)
                return doubleByte ? 0 : -2;
            // A letter of a word of its own beside Latin words ("Item ç 1").
            return sameScript ? 3 : prev.wordBeyond || next.wordBeyond ? 2 : 1;
        }
        // An alphabet's letter beside letters of another script is more likely something else.
        // A double-byte code page stores Greek and Cyrillic but no other alphabet: letters of
        // one of those in a file for it are a misreading.
        if (doubleByte && s != QChar::Script_Cyrillic && s != QChar::Script_Greek)
            return 0;
        return sameScript ? 2 : otherScript ? 0 : 1;
    }
    default:
        break;
    }
    if ((c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF))
        return 2;   // CJK and full-width punctuation
    if (c == 0x30FC)
        return 3;   // the katakana long vowel mark (バター)
    if ((c >= 0x2010 && c <= 0x205E) || c == 0x20AC || c == 0xAB || c == 0xBB)
        return 1;   // typographic dashes, quotes, guillemets, ellipsis; the euro
    // A sign beside a figure: 4°C, ±2, ½, £5, 40° 70cl.
    if (prev.digit() || next.digit())
        return 4;
    // A sign after a word: Brand®, Cola©, Brand™, 4 °C.
    if ((c == 0xAE || c == 0xA9 || c == 0x2122 || c == 0xB0) && (prev.letter() || prev.ch == ' '))
        return 2;
    return 0;
}

// The UTF-8 reading of bytes s..e (of 80h and above, well-formed UTF-8).
int weighUtf8Run(const uchar *b, qsizetype s, qsizetype e, qsizetype size, bool doubleByte)
{
    int weight = 0;
    Near prev = nearAscii(b, s - 1, s - 2, size);
    Near cur;
    qsizetype at = s;
    const auto take = [&](Near &n) {
        if (at < e) {
            const int len = utf8Length(b + at, b + e);
            n.ch = utf8Char(b + at, len);
            n.none = false;
            at += len;
        } else {
            n = nearAscii(b, e, e + 1, size);
            at = e + 1;
        }
    };
    take(cur);
    while (at <= e) {
        Near next;
        take(next);
        weight += weighUnicode(cur.ch, prev, next, doubleByte);
        prev = cur;
        cur = next;
    }
    return weight;
}

// A single-byte code page's reading of the run.
int weighSingleByteRun(const uchar *b, qsizetype s, qsizetype e, qsizetype size, const HighTable &table)
{
    const auto charAt = [&](qsizetype i) {
        Near n = nearByte(b, i, size);
        if (!n.none && n.ch >= 0x80)
            n.ch = table[n.ch - 0x80];
        return n;
    };
    int weight = 0;
    Near prev = charAt(s - 1);
    for (qsizetype i = s; i < e; ++i) {
        const char32_t c = table[b[i] - 0x80];
        const Near next = charAt(i + 1);
        int w;
        if (c == 0xFFFD || (c >= 0x80 && c <= 0x9F)) {
            w = Undefined;
        } else if (QChar::isLetter(c)) {
            // The page's own alphabet lies at C0h..FFh; the letters below are the rarer ones.
            // Upper case after lower case inside a word is how text read in the wrong page looks.
            w = QChar::isUpper(c) && prev.lower() ? -2 : b[i] >= 0xC0 ? 2 : 0;
        } else if (QChar::isMark(c)) {
            w = prev.letter() ? 1 : -2;
        } else {
            // A sign inside a word, or stuck to an accented letter ("Â©", "Ã¨").
            w = (prev.letter() && next.letter()) || (prev.letter() && prev.ch >= 0x80) ? -3 : -1;
        }
        weight += w;
        prev.ch = c;
        prev.none = false;
    }
    return weight;
}

// Whether byte t can follow a lead byte as its second byte in the family's code page.
bool validTrail(Family f, uchar t)
{
    switch (f) {
    case Family::Gbk: return t >= 0x40 && t != 0x7F && t != 0xFF;
    case Family::Big5: return (t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE);
    case Family::ShiftJis: return (t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC);
    case Family::Korean:
        return (t >= 0x41 && t <= 0x5A) || (t >= 0x61 && t <= 0x7A) || (t >= 0x81 && t <= 0xFE);
    case Family::SingleByte: break;
    }
    return false;
}

// How a pair weighs in a double-byte code page; Undefined when the second byte cannot follow.
int weighGbkPair(uchar l, uchar t)
{
    if (!validTrail(Family::Gbk, t))
        return Undefined;
    if (t >= 0xA1) {
        if (l >= 0xB0 && l <= 0xD7)
            return 3;   // first-level hanzi
        if (l >= 0xD8 && l <= 0xF7)
            return 1;   // second-level hanzi
        if (l >= 0xA1 && l <= 0xA9)
            return 1;   // punctuation, full-width forms, kana, Greek, Cyrillic, pinyin
        if ((l >= 0xAA && l <= 0xAF) || l >= 0xF8)
            return -6;  // user-defined
        return 0;       // extension hanzi: rare, but characters all the same (藠 CB 8A)
    }
    return l >= 0xA1 && l <= 0xA7 ? -6 : 0;
}

int weighBig5Pair(uchar l, uchar t)
{
    if (!validTrail(Family::Big5, t))
        return Undefined;
    const int w = l << 8 | t;
    if (w >= 0xA440 && w <= 0xC67E)
        return 3;   // frequent hanzi
    if (w >= 0xC940 && w <= 0xF9D5)
        return 1;   // less frequent hanzi
    if (w >= 0xA140 && w <= 0xA3BF)
        return 1;   // punctuation and signs
    return -6;
}

int weighShiftJisPair(uchar l, uchar t)
{
    if (!validTrail(Family::ShiftJis, t))
        return Undefined;
    const int w = l << 8 | t;
    if ((w >= 0x889F && w <= 0x9872) || (w >= 0x829F && w <= 0x82F1) || (w >= 0x8340 && w <= 0x8396))
        return 3;   // first-level kanji, hiragana, katakana
    if ((w >= 0x8140 && w <= 0x81FC) || (w >= 0x824F && w <= 0x829A) || (w >= 0x8440 && w <= 0x84BE))
        return 1;   // punctuation, full-width letters and figures, Greek, Cyrillic
    if ((w >= 0x9873 && w <= 0xEAA4) || (w >= 0x8740 && w <= 0x879C) || (w >= 0xED40 && w <= 0xEEFC)
        || (w >= 0xFA40 && w <= 0xFC4B))
        return 0;   // second-level kanji, vendor characters
    return -6;
}

int weighKoreanPair(uchar l, uchar t)
{
    const bool wide = t >= 0xA1 && t <= 0xFE;
    if (!validTrail(Family::Korean, t))
        return Undefined;
    if (wide && l >= 0xB0 && l <= 0xC8)
        return 3;   // Hangul syllables
    if (wide && ((l >= 0xCA && l <= 0xFD) || (l >= 0xA1 && l <= 0xAC)))
        return 1;   // hanja, signs
    if (!wide && l <= 0xC6)
        return 0;   // the extended Hangul syllables
    return -6;
}

// A double-byte code page's reading of the run; its last lead byte may take the ASCII byte after
// the run as its second byte.
int weighDoubleByteRun(const uchar *b, qsizetype s, qsizetype e, qsizetype size, Family f, const AnsiCodec &codec)
{
    int weight = 0;
    if (asciiLetter(s > 0 ? b[s - 1] : -1))
        weight -= 2;   // a CJK character right after a Latin letter, inside a word
    qsizetype i = s;
    while (i < e) {
        const uchar l = b[i];
        if (f == Family::ShiftJis && l >= 0xA1 && l <= 0xDF) {
            // half-width katakana come in words of their own
            const bool kanaNear = (i > s && b[i - 1] >= 0xA1 && b[i - 1] <= 0xDF)
                                  || (i + 1 < e && b[i + 1] >= 0xA1 && b[i + 1] <= 0xDF);
            weight += kanaNear ? 1 : 0;
            ++i;
            continue;
        }
        if (!codec.isLeadByte(l) || i + 1 >= size) {
            weight += Undefined;
            ++i;
            continue;
        }
        const uchar t = b[i + 1];
        int w = 0;
        switch (f) {
        case Family::Gbk: w = weighGbkPair(l, t); break;
        case Family::Big5: w = weighBig5Pair(l, t); break;
        case Family::ShiftJis: w = weighShiftJisPair(l, t); break;
        default: w = weighKoreanPair(l, t); break;
        }
        weight += w;
        i += w == Undefined ? 1 : 2;
    }
    if (asciiLetter(i < size ? b[i] : -1))
        weight -= 2;
    // One character standing as a word among Latin words ("Item 莽 1") is what a Latin letter
    // in UTF-8 reads as, rather than a name.
    const bool amongLatin = (s >= 2 && b[s - 1] == ' ' && asciiLetter(b[s - 2]))
                            || (e + 1 < size && b[e] == ' ' && asciiLetter(b[e + 1]));
    if (e - s == 2 && amongLatin)
        weight = std::min(weight, 1);
    return weight;
}

} // namespace

EncodingGuess guessEncoding(QByteArrayView bytes, const AnsiCodec &codec)
{
    const uchar *const b = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype size = bytes.size();
    const Family family = familyOf(codec);
    const bool doubleByte = family != Family::SingleByte;
    const HighTable *table = doubleByte ? nullptr : &highTable(codec.codePage());
    qsizetype firstStray = -1;
    bool utf8Run = false;
    bool longSequence = false;   // a UTF-8 sequence of three or four bytes
    qint64 utf8Weight = 0, codePageWeight = 0;
    for (qsizetype at = 0; at < size;) {
        // ASCII (most of a sheet) is passed over sixteen bytes at a time.
        at += qsizetype(bytes::firstBeyondAscii(bytes.data() + at, size_t(size - at)));
        if (at >= size)
            break;
        const qsizetype start = at;
        // A double-byte code page's run is taken pair by pair: a second byte in the ASCII range
        // (Big5 針 B0 77) is part of its character, never a letter, and the run goes on past it.
        qsizetype end = at;
        while (end < size && b[end] >= 0x80) {
            if (doubleByte && end + 1 < size && codec.isLeadByte(b[end]) && validTrail(family, b[end + 1]))
                end += 2;
            else
                ++end;
        }
        // The UTF-8 reading: every stretch of bytes 80h and above in the run must be UTF-8.
        bool valid = true;
        for (qsizetype i = start; i < end;) {
            if (b[i] < 0x80) {
                ++i;
            } else if (const int n = utf8Length(b + i, b + end)) {
                longSequence = longSequence || n > 2;
                i += n;
            } else {
                if (valid && firstStray < 0)
                    firstStray = i;
                valid = false;
                break;
            }
        }
        at = end;
        if (!valid) {
            if (utf8Run)
                break;   // a mix: nothing more to learn
            continue;
        }
        // A mix is known once a run that reads as UTF-8 meets one that is no UTF-8; with no
        // such run seen yet the weights are still wanted.
        int u = 0;
        for (qsizetype i = start; i < end;) {
            if (b[i] < 0x80) {
                ++i;
                continue;
            }
            qsizetype j = i;
            while (j < end && b[j] >= 0x80)
                ++j;
            u += weighUtf8Run(b, i, j, size, doubleByte);
            i = j;
        }
        const int c = table ? weighSingleByteRun(b, start, end, size, *table)
                            : weighDoubleByteRun(b, start, end, size, family, codec);
        utf8Weight += u;
        codePageWeight += c;
        if (u > c) {
            utf8Run = true;
            if (firstStray >= 0)
                break;
        }
    }
    EncodingGuess g;
    if (firstStray >= 0) {
        if (utf8Run) {
            g.reading = EncodingGuess::Mixed;
            g.firstStray = firstStray;
        }
        return g;
    }
    // Text of a double-byte code page is UTF-8 as well only through two-byte pairs: a sequence
    // of three or four bytes in a file that is UTF-8 throughout is UTF-8 (鱿鱼, 饽饽, バター).
    if (doubleByte && longSequence) {
        g.reading = EncodingGuess::Utf8;
        return g;
    }
    g.reading = utf8Weight > codePageWeight ? EncodingGuess::Utf8 : EncodingGuess::CodePage;
    return g;
}

qsizetype firstNonUtf8(QByteArrayView bytes)
{
    const uchar *const b = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype size = bytes.size();
    for (qsizetype at = 0; at < size;) {
        at += qsizetype(bytes::firstBeyondAscii(bytes.data() + at, size_t(size - at)));
        if (at >= size)
            break;
        const int n = utf8Length(b + at, b + size);
        if (!n)
            return at;
        at += n;
    }
    return -1;
}

} // namespace tmk
