#pragma once
// What the PLU text import dialogs check and write, apart from their windows: the required
// choices of the column map, the check of one source file against the map
// (ValidateImportSource), the weight-unit texts of [WeightIDSet], and the how-to file
// ImportReadMe<suffix>.txt.
#include "core/plu_import.h"

#include <QString>
#include <QStringList>

namespace tmk {

class IniFile;
class LanguageFile;

// The language key of the first required choice that is missing (name and LF code taken with
// a column above 0, a non-blank custom separator when that is the choice); empty when all are
// there.
QString ImportChoicesProblem(const PluImportSettings &settings, bool customSeparator);
// The choices, then the file line by line (a missing file passes). False with the message, and
// in *valueField the item whose value in the file is out of range or format. `pump` is called
// every 50 lines.
bool ValidateImportSource(const QString &path, const PluImportSettings &settings, bool customSeparator,
                          const LanguageFile &texts, QString *message, const std::function<void()> &pump = {},
                          std::optional<ImportField> *valueField = nullptr);

// The 13 texts that stand for the weight units in other makers' files: false when two are the
// same regardless of case (two empty ones too).
bool WeightUnitTextsDistinct(const QStringList &texts);
// Writes the trimmed texts to [WeightIDSet] 0..12 in one replace of the file and returns them.
QStringList SaveWeightUnitTexts(IniFile &cfg, const QStringList &texts, bool *ok = nullptr);
// The message a repeat shows.
QString weightUnitRepeatText();

// The how-to file of the import in the program folder, ImportReadMe + the language suffix
// ([Language] lngstr) + .txt, written from the built-in text (Chinese for the suffix "_cn",
// English otherwise) when missing. Empty with *error when it cannot be, or when the suffix holds
// a path separator or "..": the suffix comes from the settings file and names no other folder.
QString ImportReadMeFile(const QString &programDir, const QString &languageSuffix, QString *error = nullptr);

} // namespace tmk
