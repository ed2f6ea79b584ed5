#pragma once
// Other makers' PLU files, read into the emptied sheet from the open dialog's entries 5..17.
#include "sheet_file.h"

namespace itemdesk {

// Reads a file of another maker with the reader chosen by the open dialog. False with *error
// (naming the file, and the line where one stopped the reading) when the file cannot be read;
// rows read before stay.
bool ReadForeignSheet(PluSheet &sheet, const QString &path, SheetReader reader, const SheetFileEnv &env,
                      QStringList *problems, QString *error);

} // namespace itemdesk
