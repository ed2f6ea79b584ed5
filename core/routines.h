#pragma once
// Small routines shared by the programs: integer powers, rounding of money that is not fooled
// by binary fractions, splitting and padding of texts, the transfer-busy flag, file times and
// the calibration-reminder file. Widget helpers are in core/ui/ui_routines.h.
#include "core/base/ansi_codec.h"
#include "core/records.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace tmk {

// x to the integer power n (n < 0 gives 1 / x^-n, n = 0 gives 1).
double PowerFloat(double x, int n);
// a to the integer power b (1 for b = 0; for b < 0, 1 div a^-b, which is 0 unless a is 1 or -1).
qint64 PowerInt(qint64 a, int b);

// a div b rounded up; 0 when a is 0 or less (and when b is 0 or less).
qint64 CeilDiv(qint64 a, qint64 b);

// Truncation toward zero that is not fooled by binary fractions just below a whole number:
// sign(x) * whole part of (|x| + 0.0000001). 2.9999999999 gives 3, 2.99 gives 2.
qint64 SafeTrunc(double x);
// x rounded to n decimals, halves away from zero: RoundDecimals(2, 1.005) gives 1.01.
double RoundDecimals(int decimals, double x);
template <typename A, typename B>
double RoundDecimals(A, B) = delete; // the decimals come first

// True when the whole text is a 64-bit integer (rules of rtl::tryStrToInt64).
bool IsInteger(const QString &text);
inline bool IsDigitChar(QChar c) { return c >= u'0' && c <= u'9'; }

template <typename T>
const T &ChooseVariant(bool flag, const T &first, const T &second) { return flag ? first : second; }

// Copies without the leading (trailing) occurrences of a character.
QString TrimLeftChar(const QString &text, QChar c);
QString TrimRightChar(const QString &text, QChar c);
AnsiString TrimLeftChar(const AnsiString &text, char c);
AnsiString TrimRightChar(const AnsiString &text, char c);
// In place on a NUL-terminated text: the leading occurrences are removed; the trailing ones
// are overwritten with NUL.
void StrTrimLeftChar(char *text, char c);
void StrTrimRightChar(char *text, char c);

// Splits at every occurrence of the separator: adjacent separators give empty items, the rest
// after the last separator is the last item (empty when the text ends with it), a text without
// the separator (or an empty separator) is one item, an empty text one empty item.
QList<AnsiString> SplitString(const AnsiString &text, const AnsiString &separator);
QStringList SplitStringWide(const QString &text, const QString &separator);

// Blanks up to `width`, on the left when `left` is set, else on the right; a longer text is
// kept whole.
QString PadSpaces(const QString &text, int width, bool left);
QString PadLeftChar(const QString &text, int width, QChar c);
inline QString PadLeftBlanks(const QString &text, int width) { return PadLeftChar(text, width, u' '); }

// A list of texts with an object on each item, as the PLU picker and the keyboard layout
// editor keep their PLUs; the list owns its objects.
struct TObjectListItem {
    QString Text;
    std::unique_ptr<TObjValue> Object;
};
using TObjectList = std::vector<TObjectListItem>;
// The object of the first item whose LfCode text equals `text` exactly; nullptr when none.
TObjValue *FindObjectByText(const TObjectList &list, const QString &text);
// Frees every object of the list, then empties it.
void ClearObjectList(TObjectList &list);

// The separators of the PLU text import by choice index: ",", TAB, ";", " ", then an empty
// text for fixed columns.
const QStringList &importFieldSeparators();

// SYSTEM.CFG in the program folder, [Default] "Use Message2" (default off).
bool IsUseMessage2(const QString &programFolder);

// The transfer-busy flag: set by the transfer commands of the main window while one runs;
// other commands refuse to start while it is set. TryBeginSystemBusy takes it only when it is
// free (the program's transfer lock, see scale_link/transfer_run.h).
bool IsSystemBusy();
bool TryBeginSystemBusy();
void SetSystemBusy(bool busy);

// The last-write time (local) of the first file that matches the path; the file name part may
// hold the wildcards * and ?, matched without regard to case. Invalid when nothing matches.
QDateTime FileModifiedTime(const QString &path);

// The next calibration date ("YYYY-MM-DD") kept in DB/CalibtrationRemind.dat of the program
// folder: the first line of the file, empty when the file (or its folder) is missing or empty.
QString ReadCalibrationRemind(const QString &programFolder);
// Writes the one line as the whole file (creating the folder DB when needed).
bool WriteCalibrationRemind(const QString &programFolder, const QString &line, QString *error = nullptr);

} // namespace tmk
