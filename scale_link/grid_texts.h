#pragma once
// The texts our data grids and their filter controls show (empty-grid line, "(All)", "is blank",
// the filter dialog and filter builder captions...), taken once at start from [Strings] of the
// language file by their identifiers. Report and settings forms read them with gridText().
#include <QString>
#include <QStringList>

namespace tmk {
class LanguageFile;
}

namespace tmk5824 {

// The identifiers, in the order the language file lists them.
const QStringList &gridTextIds();

// Reads every identifier from the language file; a missing one keeps its English default.
void LocalizeGridTexts(const tmk::LanguageFile &language);

// The text of an identifier (English default until LocalizeGridTexts ran); the identifier
// itself when it is none of ours.
QString gridText(const QString &id);

// The six comparison operators of the filters are shown as symbols, not words.
enum class FilterCompare { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };
QString filterCompareSymbol(FilterCompare op);

} // namespace tmk5824
