#pragma once
// Text files a user hands to the programs (an import, a list or sheet to open). A file the
// user wrote may come in the ANSI code page of the settings, as the programs' own files, or in
// UTF-8, which is what a Linux desktop writes: a file with a byte-order mark is read as it
// says; a file without one that is valid UTF-8 and holds characters beyond ASCII is read as
// UTF-8; any other in the ANSI code page. What a reader then keeps in the code page is checked
// with charactersNotIn: a character the code page cannot store is refused by name, never
// turned into "?".
#include "core/base/ansi_codec.h"
#include "core/base/files.h"

#include <QString>
#include <QStringList>

namespace tmk {

// True when the bytes are valid UTF-8 and at least one of them is beyond ASCII.
bool isUtf8BeyondAscii(QByteArrayView bytes);

// The lines of a user's text file by the rules above (line ends as files::decodeLines).
QStringList decodeUserLines(const QByteArray &bytes);
bool readUserLines(const QString &path, QStringList &lines, QString *error = nullptr,
                   const files::ReadBound &bound = {});

// The characters of the text (each once, in order) that the code page cannot store: they would
// come back as something else ("?").
QString charactersNotIn(const QString &text, const AnsiCodec &codec);

} // namespace tmk
