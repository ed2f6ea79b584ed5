#pragma once
// The binary sheet (.PLU) of core/plu_file: version 255 (written) has the 144-byte record of
// core/records.h; version 241 files, read only, have 112-byte records of an older layout without
// LF code (the row number becomes the LF code). Texts are ANSI, NUL-ended, at most 255 bytes.
// A file without the mark "PL", or of another version (TMK5824's 251 among them), is refused
// with its version named.
#include "sheet_value.h"

#include "core/plu_file.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace itemdesk {

constexpr int kPluBinaryVersion = tmk::wire::kPluFileItemdesk;
constexpr int kPluBinaryOldVersion = tmk::wire::kPluFileOld;
constexpr int kPluBinaryOldRecordSize = 112;

// The file's bytes for rows 1..PLU count (the caller recounts). Messages and information texts
// longer than 255 bytes are cut; each one cut is named in *warnings. False (with *error) when a
// row has no record.
bool encodePluBinary(const PluSheet &sheet, QByteArray &bytes, QStringList *warnings = nullptr, QString *error = nullptr);
// Fills the (emptied) sheet from the bytes. Counts outside 0..20000, or a file whose length is
// not the one its counts give (cut anywhere, or longer), refuse the file with *error and leave
// the sheet empty. A version-255 file whose records do not read as such (a unit outside 0..12,
// a package type outside 0..5, or a length that fits 112-byte records and not 144-byte ones) is
// read once more as version 241.
bool decodePluBinary(PluSheet &sheet, const QByteArray &bytes, QString *error = nullptr);

bool ReadPluBinary(PluSheet &sheet, const QString &path, QStringList *problems, QString *error);
bool WritePluBinary(PluSheet &sheet, const QString &path, QString *error, QStringList *warnings = nullptr);

} // namespace itemdesk
