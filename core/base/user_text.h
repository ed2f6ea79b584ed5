#pragma once
// Text files a user hands to the programs (sheets, imports, other makers' lists, message and
// info files, character lists). A file the user wrote may come in the ANSI code page of the
// settings, as the programs' own files, or in UTF-8, which is what a Linux desktop writes. One
// rule for every such file:
// - a file with a byte-order mark is read as the mark says; one marked UTF-8 that holds bytes
//   that are not is refused, naming the first line with such bytes, and so is one marked UTF-16
//   that is not (an odd number of bytes, half a character);
// - a file without one is read in UTF-8 or in the code page as encoding_guess.h weighs it: the
//   reading that reads as text, the code page when neither does better. A file that mixes
//   UTF-8 with bytes that are not UTF-8 is refused, naming the first line that holds such
//   bytes: no one reading of it is right.
// A NUL anywhere, and in a file read as Unicode characters the code page cannot store, refuse
// the file naming the line and the characters (every line with such characters, up to a
// screenful): the text would reach the sheet and the scale as something else.
#include "core/base/ansi_codec.h"
#include "core/base/files.h"

#include <QString>
#include <QStringList>

namespace tmk {

// How a file was read, so that it can be written back the same way.
enum class UserTextEncoding { CodePage, Utf8, Utf8Marked, Utf16LE, Utf16BE };

// The words of the refusals, each a pattern of the language file (rtl::format): `mixed` and
// `nul` without arguments, `unstorable` with three %s (the characters, the code page, the
// characters of the whole file), `line` with %d and %s (the line, the refusal), `file` with two
// %s (the file's name, the refusal with its line), `more` with %d (the lines with characters
// the code page cannot store beyond those named), `moreCharacters` with %d (the characters
// beyond those a list names) and `notUtf16` without arguments. A program sets them at its start
// from its language file; empty ones keep the English words.
struct UserTextWords {
    QString mixed, nul, unstorable, line, file, more, moreCharacters, notUtf16;
};
void setUserTextWords(const UserTextWords &words);

// The lines of a user's text file (line ends CR LF, LF or CR; a last empty line is dropped),
// by the rule above. False with *why ("line 3: ...") when the file is refused; *read says how
// it was read.
bool decodeUserLines(const QByteArray &bytes, QStringList &lines, QString *why = nullptr,
                     const AnsiCodec &codec = AnsiCodec::current(), UserTextEncoding *read = nullptr);
// The same text in the code page: the bytes as they are for a file read in the code page, the
// characters converted for one read as Unicode. `ansi` keeps the file's line ends.
bool decodeUserAnsiText(const QByteArray &bytes, QByteArray &ansi, QString *why = nullptr,
                        const AnsiCodec &codec = AnsiCodec::current(), UserTextEncoding *read = nullptr);
bool decodeUserAnsiLines(const QByteArray &bytes, QList<QByteArray> &lines, QString *why = nullptr,
                         const AnsiCodec &codec = AnsiCodec::current(), UserTextEncoding *read = nullptr);

// A refusal (`why`, "line 3: ...") named with the file's name, in the words set for it:
// "shop.TXP, line 3: ...".
QString userTextFileRefusal(const QString &path, const QString &why);

// The file read within the bound, then decoded as above; *error names the file
// ("shop.TXP, line 3: ...") when it is refused.
bool readUserLines(const QString &path, QStringList &lines, QString *error = nullptr,
                   const files::ReadBound &bound = {}, UserTextEncoding *read = nullptr);
bool readUserAnsiText(const QString &path, QByteArray &ansi, QString *error = nullptr,
                      const files::ReadBound &bound = {}, UserTextEncoding *read = nullptr);
bool readUserAnsiLines(const QString &path, QList<QByteArray> &lines, QString *error = nullptr,
                       const files::ReadBound &bound = {}, UserTextEncoding *read = nullptr);

// The bytes to write for text kept in the code page, in the encoding `as` (the one the file
// was read in), so that the readers above give it back as it is. In the code page: the bytes
// themselves when the rule reads them in the code page, else UTF-8 with its byte-order mark
// (names whose code-page bytes happen to read as UTF-8). In UTF-8: without the mark when the
// rule reads it back as UTF-8, else with it. UTF-16 with its mark. False with *why
// ("line 3: ...") when a line holds a NUL, which no reader takes: nothing is to be written then.
bool userTextToWrite(const QByteArray &ansi, QByteArray &out, QString *why = nullptr,
                     const AnsiCodec &codec = AnsiCodec::current(),
                     UserTextEncoding as = UserTextEncoding::CodePage);

// The same for lines written as Unicode (UTF-16 with byte-order mark): false with *why
// ("line 3: ...") when a line holds a NUL.
bool userLinesToWrite(const QStringList &lines, QString *why = nullptr);

// The characters of the text (each once, in order) that the code page cannot store: they would
// come back as something else ("?").
QString charactersNotIn(const QString &text, const AnsiCodec &codec);

// The characters as a refusal names them, each with its code point: "î (U+00EE), ü (U+00FC)".
// Where the text goes through the code page (a day log) the character shows as "?"; the code
// point still says which one it is. At most NamedCharactersMost are named, then how many more
// there are ("..., 鱼 (U+9C7C) and 4375 more"), so that a refusal stays a line.
constexpr qsizetype NamedCharactersMost = 20;
QString namedCharacters(const QString &chars);

} // namespace tmk
