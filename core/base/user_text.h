#pragma once
// Text files a user hands to the programs (sheets, imports, other makers' lists, message and
// info files, character lists). A file the user wrote may come in the ANSI code page of the
// settings, as the programs' own files, or in UTF-8, which is what a Linux desktop writes. One
// rule for every such file:
// - a file with a byte-order mark is read as the mark says;
// - a file without one that is valid UTF-8 throughout is read as UTF-8;
// - a file that mixes UTF-8 with bytes that are not UTF-8 is refused, naming the first line
//   that holds such bytes: no one reading of it is right. It counts as mixed when its valid
//   multi-byte UTF-8 sequences are at least as many as its other bytes beyond ASCII (a file in
//   a double-byte or Cyrillic code page holds a few pairs that look like UTF-8 by chance, far
//   fewer than its other bytes);
// - any other file is read in the ANSI code page, its bytes as they are.
// A NUL anywhere, and in a file read as Unicode a character the code page cannot store, refuse
// the file naming the line and the character: the text would reach the sheet and the scale
// as something else.
#include "core/base/ansi_codec.h"
#include "core/base/files.h"

#include <QString>
#include <QStringList>

namespace tmk {

// True when the bytes are valid UTF-8 and at least one of them is beyond ASCII.
bool isUtf8BeyondAscii(QByteArrayView bytes);

// The words of the refusals, each a pattern of the language file (rtl::format): `mixed` and
// `nul` without arguments, `unstorable` with three %s (the characters, the code page, the
// characters again), `line` with %d and %s (the line, the refusal) and `file` with two %s (the
// file's name, the refusal with its line). A program sets them at its start from its language
// file; empty ones keep the English words.
struct UserTextWords {
    QString mixed, nul, unstorable, line, file;
};
void setUserTextWords(const UserTextWords &words);

// The lines of a user's text file (line ends CR LF, LF or CR; a last empty line is dropped),
// by the rule above. False with *why ("line 3: ...") when the file is refused.
bool decodeUserLines(const QByteArray &bytes, QStringList &lines, QString *why = nullptr,
                     const AnsiCodec &codec = AnsiCodec::current());
// The same text in the code page: the bytes as they are for a file read in the code page, the
// characters converted for one read as Unicode. `ansi` keeps the file's line ends.
bool decodeUserAnsiText(const QByteArray &bytes, QByteArray &ansi, QString *why = nullptr,
                        const AnsiCodec &codec = AnsiCodec::current());
bool decodeUserAnsiLines(const QByteArray &bytes, QList<QByteArray> &lines, QString *why = nullptr,
                         const AnsiCodec &codec = AnsiCodec::current());

// A refusal (`why`, "line 3: ...") named with the file's name, in the words set for it:
// "shop.TXP, line 3: ...".
QString userTextFileRefusal(const QString &path, const QString &why);

// The file read within the bound, then decoded as above; *error names the file
// ("shop.TXP, line 3: ...") when it is refused.
bool readUserLines(const QString &path, QStringList &lines, QString *error = nullptr,
                   const files::ReadBound &bound = {});
bool readUserAnsiText(const QString &path, QByteArray &ansi, QString *error = nullptr,
                      const files::ReadBound &bound = {});
bool readUserAnsiLines(const QString &path, QList<QByteArray> &lines, QString *error = nullptr,
                       const files::ReadBound &bound = {});

// The bytes to write for text kept in the code page, so that the readers above give it back
// as it is: the bytes themselves when the rule reads them in the code page; UTF-8 with its
// byte-order mark when they would pass for UTF-8 or for a mix (names whose code-page bytes
// happen to be valid UTF-8). False with *why ("line 3: ...") when a line holds a NUL, which
// no reader takes: nothing is to be written then.
bool userTextToWrite(const QByteArray &ansi, QByteArray &out, QString *why = nullptr,
                     const AnsiCodec &codec = AnsiCodec::current());

// The same for lines written as Unicode (UTF-16 with byte-order mark): false with *why
// ("line 3: ...") when a line holds a NUL.
bool userLinesToWrite(const QStringList &lines, QString *why = nullptr);

// The characters of the text (each once, in order) that the code page cannot store: they would
// come back as something else ("?").
QString charactersNotIn(const QString &text, const AnsiCodec &codec);

} // namespace tmk
