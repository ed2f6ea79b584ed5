#pragma once
// Qt's own texts (the standard buttons of message boxes and dialog button boxes, the file, print,
// font and colour dialogs, the "Warning" and "Error" titles of its message boxes) in the language
// the program's language suffix chooses. The translations are Qt's catalogues of the system's Qt
// (qtbase_<locale>.qm in QLibraryInfo::TranslationsPath). Call once, after the application object
// exists and before the first window.
#include <QString>

namespace tmk {

// The Qt locale of a language suffix: "zh_CN" for a Chinese suffix ("_cn" in any case, or empty),
// empty for every other suffix (Qt's built-in English).
QString qtLocaleOfSuffix(const QString &suffix);

// Installs Qt's catalogue for the suffix's locale into the application. True when it is installed
// or none is needed (English); false, with what went wrong in *problem, when the catalogue is
// missing or unreadable (the texts then stay Qt's English).
bool installQtTranslations(const QString &suffix, QString *problem = nullptr);

// Removes what installQtTranslations installed (Qt's English again).
void removeQtTranslations();

// [Language] lngstr of SYSTEM.CFG in the folder as written; "_en" when it is missing or names
// no file of the program folder (see safeLanguageSuffix). Read-only.
QString languageSuffixIn(const QString &programFolder);

} // namespace tmk
