/*
 * Converts between the Gregorian dates the programs keep and Persian dates through one Jalali
 * QCalendar, built on first use and shared by every call.
 */
#include "persian_date.h"

#include <QCalendar>

namespace tmk {

namespace {
const QCalendar &persian()
{
    static const QCalendar calendar(QCalendar::System::Jalali);
    return calendar;
}
} // namespace

PersianDate toPersianDate(const QDate &date)
{
    if (!date.isValid())
        return {};
    const QCalendar::YearMonthDay p = persian().partsFromDate(date);
    return {p.year, p.month, p.day};
}

QDate fromPersianDate(int year, int month, int day)
{
    return persian().dateFromParts(year, month, day);
}

QString formatPersianDate(const QDate &date, QChar separator)
{
    const PersianDate p = toPersianDate(date);
    // An invalid Gregorian date gives year 0, so the text is empty.
    if (!p.isValid())
        return QString();
    return QString::asprintf("%04d", p.year) + separator + QString::asprintf("%02d", p.month) + separator
        + QString::asprintf("%02d", p.day);
}

} // namespace tmk
