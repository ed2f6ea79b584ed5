/*
 * Integer powers, rounding that tolerates binary fractions, text trimming, splitting and padding,
 * the object list of the PLU picker, the process-wide transfer-busy flag, file times and the
 * calibration-reminder file. Every routine is a free function with no state between calls except
 * the busy flag, which lives in this file and is reached only through the three busy functions.
 */
#include "routines.h"

#include "core/base/event_wait.h"
#include "core/base/files.h"
#include "core/file_kinds.h"
#include "core/base/rtl.h"
#include "core/config.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <cstring>

namespace tmk {

double PowerFloat(double x, int n)
{
    double r = 1;
    // Multiplies |n| times, so the cost grows with |n|; PowerFloat(10, -2) builds r = 100 and
    // returns 0.01.
    for (int i = std::abs(n); i > 0; --i)
        r *= x;
    return n < 0 ? 1 / r : r;
}

qint64 PowerInt(qint64 a, int b)
{
    qint64 r = 1;
    for (int i = std::abs(b); i > 0; --i)
        r *= a;
    if (b >= 0)
        return r;
    // Integer division 1 / r is 0 except for r = ±1; the r == 0 test covers a = 0 with b < 0,
    // which would otherwise divide by zero.
    return r == 0 ? 0 : 1 / r;
}

qint64 CeilDiv(qint64 a, qint64 b)
{
    if (a <= 0 || b <= 0)
        return 0;
    // 7 and 2 give 3 plus 1 for the remainder, so 4; 8 and 2 give exactly 4.
    return a / b + (a % b != 0 ? 1 : 0);
}

qint64 SafeTrunc(double x)
{
    // The nudge is added to the magnitude, so -2.9999999999 gives -3 just as 2.9999999999 gives 3.
    const double whole = std::trunc(std::fabs(x) + 0.0000001);
    return x < 0 ? -qint64(whole) : qint64(whole);
}

double RoundDecimals(int decimals, double x)
{
    const double scale = PowerFloat(10, decimals);
    // 1.005 * 100 is 100.49999999999999 in binary; adding 0.50000001 gives 101.00000001, which
    // truncates to 101, so the result is 1.01. The sign is put back afterwards, so -1.005 gives
    // -1.01.
    const double r = double(SafeTrunc(std::fabs(x) * scale + 0.50000001)) / scale;
    return x < 0 ? -r : r;
}

bool IsInteger(const QString &text)
{
    return rtl::tryStrToInt64(text).has_value();
}

namespace {
template <typename S, typename C>
S trimLeft(const S &text, C c)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == c)
        ++i;
    return text.mid(i);
}

template <typename S, typename C>
S trimRight(const S &text, C c)
{
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1) == c)
        --n;
    return text.left(n);
}

template <typename L, typename S>
L split(const S &text, const S &separator)
{
    L out;
    // With an empty separator, indexOf would match at `from` on every pass and `from` would never
    // advance, so the loop would not end.
    if (separator.isEmpty()) {
        out.append(text);
        return out;
    }
    qsizetype from = 0;
    for (qsizetype at; (at = text.indexOf(separator, from)) >= 0; from = at + separator.size())
        out.append(text.mid(from, at - from));
    out.append(text.mid(from));
    return out;
}
} // namespace

QString TrimLeftChar(const QString &text, QChar c) { return trimLeft(text, c); }
QString TrimRightChar(const QString &text, QChar c) { return trimRight(text, c); }
AnsiString TrimLeftChar(const AnsiString &text, char c) { return trimLeft(text, c); }
AnsiString TrimRightChar(const AnsiString &text, char c) { return trimRight(text, c); }

void StrTrimLeftChar(char *text, char c)
{
    // With c == '\0' the scan would step over the terminator and read past the text.
    if (!text || c == '\0')
        return;
    const char *p = text;
    while (*p == c)
        ++p;
    if (p != text)
        std::memmove(text, p, std::strlen(p) + 1);
}

void StrTrimRightChar(char *text, char c)
{
    if (!text || c == '\0')
        return;
    for (size_t n = std::strlen(text); n > 0 && text[n - 1] == c; --n)
        text[n - 1] = '\0';
}

QList<AnsiString> SplitString(const AnsiString &text, const AnsiString &separator)
{
    return split<QList<AnsiString>>(text, separator);
}

QStringList SplitStringWide(const QString &text, const QString &separator)
{
    return split<QStringList>(text, separator);
}

QString PadSpaces(const QString &text, int width, bool left)
{
    return left ? text.rightJustified(width, u' ') : text.leftJustified(width, u' ');
}

QString PadLeftChar(const QString &text, int width, QChar c)
{
    return text.rightJustified(width, c);
}

TObjValue *FindObjectByText(const TObjectList &list, const QString &text)
{
    for (const TObjectListItem &item : list)
        if (item.Object && item.Object->LfCode == text)
            return item.Object.get();
    return nullptr;
}

void ClearObjectList(TObjectList &list)
{
    for (TObjectListItem &item : list)
        item.Object.reset();
    list.clear();
}

const QStringList &importFieldSeparators()
{
    // Built once. The PLU text import picks a separator by its index here, so this order must stay
    // as it is.
    static const QStringList separators{QStringLiteral(","), QStringLiteral("\t"), QStringLiteral(";"),
                                        QStringLiteral(" "), QString()};
    return separators;
}

bool IsUseMessage2(const QString &programFolder)
{
    // SYSTEM.CFG is read again on every call, so a changed setting takes effect at the next call.
    return IniFile(TConfig::fileIn(programFolder))
        .readBool(QStringLiteral("Default"), QStringLiteral("Use Message2"), false);
}

namespace {
BusyFlag g_systemBusy;
}

bool IsSystemBusy() { return g_systemBusy.isBusy(); }
bool TryBeginSystemBusy() { return g_systemBusy.tryAcquire(); }
void SetSystemBusy(bool busy)
{
    // Setting the flag ignores whether it was taken, so calling it while the flag is already held
    // leaves it held.
    if (busy)
        g_systemBusy.tryAcquire();
    else
        g_systemBusy.release();
}

QDateTime FileModifiedTime(const QString &path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    // A plain name goes through the case-insensitive file finder. A wildcard name lists the folder
    // sorted by name without regard to case and takes the first entry.
    if (!name.contains(u'*') && !name.contains(u'?')) {
        const QFileInfo found(files::findNoCase(info.path(), name));
        return found.exists() ? found.lastModified() : QDateTime();
    }
    QDir dir(info.path());
    dir.setNameFilters({name}); // wildcards match without regard to case
    dir.setFilter(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    const QFileInfoList list = dir.entryInfoList();
    return list.isEmpty() ? QDateTime() : list.first().lastModified();
}

namespace {
const QString kRemindFile = QStringLiteral("DB/CalibtrationRemind.dat");
}

QString ReadCalibrationRemind(const QString &programFolder)
{
    QList<QByteArray> lines;
    // A missing file, a failed read or an empty file all give an empty text.
    if (!files::readAnsiLines(files::findNoCase(programFolder, kRemindFile), lines, nullptr, kinds::shortList()) || lines.isEmpty())
        return QString();
    return fromAnsi(lines.first());
}

bool WriteCalibrationRemind(const QString &programFolder, const QString &line, QString *error)
{
    const QString path = files::findNoCase(programFolder, kRemindFile);
    // The folder is created first because writeAtomic replaces the whole file at the final path.
    if (!QDir().mkpath(QFileInfo(path).path())) {
        if (error)
            *error = QStringLiteral("Cannot create the folder %1").arg(QFileInfo(path).path());
        return false;
    }
    return files::writeAtomic(path, files::joinAnsiLines({toAnsi(line)}), error);
}

} // namespace tmk
