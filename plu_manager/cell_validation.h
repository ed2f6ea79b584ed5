#pragma once
// The check every sheet cell must pass before the cursor may leave it, and before a save or
// a download: ranges of the integer columns, the price rule (exact decimal text, never binary
// fractions), the weight rule in the row's unit, the LF code duplicate test and the rewrites
// (trimmed name, code without leading zeros, prices and weights in their formats). Also the
// key classes of typing. No widgets: the main window shows the message a failed check gives.
#include "sheet_value.h"

#include <QChar>
#include <QHash>
#include <QString>
#include <functional>
#include <vector>

namespace tmk {
class LanguageFile;
}

namespace itemdesk {

struct CellCheck {
    bool ok = true;
    QString message;   // empty for a silent failure (a text that is only too long)
};

struct ValidationContext {
    const tmk::LanguageFile *language = nullptr;   // texts; identifiers themselves when null
    std::function<bool(int)> hotkeyHasFunction;    // custom hotkey functions; none when empty
    // LF code text -> rows holding it, for checking many rows at once (see LfCodeIndex).
    const QHash<QString, QList<int>> *lfIndex = nullptr;
    // For each row (index 0 unused), the first other row holding its LF code, 0 when none;
    // read before lfIndex.
    const std::vector<int> *lfOther = nullptr;
};

// The rows of every LF code other than "0" and empty.
QHash<QString, QList<int>> LfCodeIndex(const PluSheet &sheet);

// The check of one cell; rewrites the cell where the rules say so.
CellCheck ValidateCell(PluSheet &sheet, int col, int row, const ValidationContext &context);
// The same check without rewriting anything (for checks the user did not start in the cell).
CellCheck CheckCell(const PluSheet &sheet, int col, int row, const ValidationContext &context);

// Highest value the scale's record can hold for a tare (or fixed weight) in the unit:
// 5 BCD digits of the unit's wire factor, or 14 bits for the tare when ice content is on.
double WeightFieldCapacity(int unit, bool tareWithIce);

// Key classes of typing: "-" and digits; digits and the decimal separator when the text with
// the key appended still reads as a number.
bool IntValidKey(QChar key);
bool FloatValidKey(QChar key, const QString &cellText);
// Whether a printable character may be added to a cell's text while editing (length and key
// class of the column).
bool TypedKeyAllowed(const PluSheet &sheet, int col, const QString &cellText, QChar key);

} // namespace itemdesk
