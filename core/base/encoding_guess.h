#pragma once
// Which reading of a text file without a byte-order mark is the text: UTF-8 or the ANSI code
// page. Many byte pairs of a double-byte code page are valid UTF-8 as well (GBK 卤味 C2 B1 CE B6
// is UTF-8 "±ζ"), and a few of a single-byte page (windows-1251 Мё CC B8), so validity alone
// does not tell. The bytes are taken run by run (a run: bytes of 80h and above between ASCII
// bytes; a UTF-8 character never spans ASCII). A run that is no UTF-8 can only be the code
// page. In a double-byte code page a run is taken pair by pair: a second byte in the ASCII range
// belongs to its character (Big5 針 B0 77) and the run goes on past it. A run that is UTF-8 is
// read both ways and each reading is weighed as text: common
// characters of the code page (the first-level hanzi of GBK, the frequent ones of Big5, kana
// and first-level kanji of Shift-JIS, Hangul syllables, the letters of a single-byte page)
// against rare, private and undefined ones and letter case changing inside a word; for UTF-8,
// letters beside letters of their own script (an accented Latin letter inside an ASCII word),
// CJK characters, typographic punctuation, signs after a figure or a word, against controls,
// private characters and combining marks on nothing. The reading that weighs more wins the run;
// a tie goes to the code page.
// - No run but UTF-8 ones: in a double-byte code page a file with a UTF-8 sequence of three or
//   four bytes is UTF-8 (text of such a page is UTF-8 as well only through two-byte pairs);
//   otherwise the reading that weighs more over the whole file wins, the code page when they
//   weigh the same.
// - Runs that are no UTF-8 and runs that read as UTF-8: the file is a mix of both, which no one
//   reading gives right.
// - Otherwise the code page.
#include "core/base/ansi_codec.h"

#include <QByteArrayView>

namespace tmk {

struct EncodingGuess {
    enum Reading { CodePage, Utf8, Mixed };
    Reading reading = CodePage;
    // Mixed: the offset of the first byte that is no UTF-8.
    qsizetype firstStray = -1;
};

EncodingGuess guessEncoding(QByteArrayView bytes, const AnsiCodec &codec);

// The offset of the first byte that is part of no well-formed UTF-8 sequence, -1 when there is
// none.
qsizetype firstNonUtf8(QByteArrayView bytes);

} // namespace tmk
