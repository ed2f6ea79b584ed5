#pragma once
// Opening and saving the sheet through core's sheet reader and writer: the PLU lines of a
// .TXP or .TXU, its message file <sheet>.MSG (16-line form with the end line when the
// sheet's messages have more than 8 lines), its information texts <sheet>.INFO and its
// rebate schedule (<sheet>.RSC, <sheet>.RSN).
#include "core/plu_line.h"
#include "sheet_value.h"

#include <QString>
#include <QStringList>

namespace itemdesk {

// The side file of a sheet with another extension, found without regard to case.
QString sheetSideFile(const QString &sheetPath, const QString &extension);

// Reads the sheet into `sheet` (cleared first). Lines that cannot be read are passed over and
// told in *problems. False with *error only when the sheet file cannot be read; the sheet is
// then left as it was.
bool OpenSheetFile(PluSheet &sheet, const QString &path, const tmk::PluLineOptions &options,
                   QStringList *problems = nullptr, QString *error = nullptr);

// Writes rows 1..PLU count, the message file and the information file, each replaced whole.
// False with *error when a row has no record (a hotkey that is no number) or a file cannot be
// written. On success the sheet takes the name and is no longer modified.
bool SaveSheetFile(PluSheet &sheet, const QString &path, const tmk::PluLineOptions &options, QString *error = nullptr);

} // namespace itemdesk
