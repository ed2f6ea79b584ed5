#pragma once
// A language text used as a format pattern, with the program's own English pattern behind it:
// for the lines a run adds after its language file was shipped, so that an older file still
// gives whole sentences.
#include "core/base/rtl.h"
#include "core/language.h"

namespace tmk {

// language.LangFmt(id, args); the English pattern when the file lacks the identifier or holds a
// pattern that does not fit the arguments, and when there is no language file.
QString LangFmtOr(const LanguageFile *language, const QString &id, const QString &english,
                  std::initializer_list<rtl::FmtArg> args);

} // namespace tmk
