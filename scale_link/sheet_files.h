#pragma once
// The file operations of the download runs around the PLU sheets: prices of an update file
// patched into the full sheet, a foreign update file converted to PLU lines, message files in
// INI form turned into message update files, and sent files moved aside.
#include "core/plu_line.h"
#include "core/plu_sheet.h"

#include <QString>
#include <functional>

namespace tmk {
class LanguageFile;
struct PluImportSettings;
}

namespace tmk5824 {

class StatusSink;

// Brings the unit prices of the update file's PLUs into the full sheet of the same name with
// extension ".TXP": a sheet line of the same LF code (and, for barcode types 36..38, the same
// last four digits of the item code) gets the new price, written back in the 19-field layout
// with any further fields kept; an update line without a match is appended. Running it again
// with the same file changes nothing. A missing sheet is created; a sheet or update file that
// exists but cannot be read fails (false, *error) and the sheet is left as it was.
bool PatchSheetPrices(const QString &updateFile, const tmk::PluLineOptions &options, StatusSink &status,
                      const tmk::LanguageFile &language, QString *error = nullptr);

// The file an update run sends: a .TXP or .TXU file or a file without extension (the per-scale
// update files) as it is; any other file converted with the
// PLU text import into "updatefile.txm" in the work folder (deleted first). Empty (with *error)
// when the conversion fails or gives no line; a line that stops the conversion is named with
// the file and its line number.
QString MakeUpdateFile(const QString &file, const QString &workDir, const tmk::PluImportSettings &import,
                       QString *error = nullptr);

// Copies the file over the destination and deletes the source when the copy succeeded.
bool MoveSentFile(const QString &source, const QString &destination);

// The [extra_text_ex] section of an INI message file as a message update file: for every key
// in order the key, then the value's first 8 lines ("<br>" a line break, markup tags removed).
bool ConvertIniMessages(const QString &ini, const QString &msu, QString *error = nullptr);

} // namespace tmk5824
