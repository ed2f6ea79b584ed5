#pragma once
// Persian (solar hijri) dates for the markets whose scales and reports count in that
// calendar: conversion to and from the Gregorian dates the programs keep.
#include <QDate>
#include <QString>

namespace tmk {

struct PersianDate {
    int year = 0;
    int month = 0; // 1..12
    int day = 0;   // 1..31
    bool isValid() const { return year != 0; }
    bool operator==(const PersianDate &) const = default;
};

// The Persian date of a Gregorian date; not valid for an invalid date.
PersianDate toPersianDate(const QDate &date);
// The Gregorian date of a Persian date; invalid when the Persian date does not exist.
QDate fromPersianDate(int year, int month, int day);
// "yyyy/mm/dd" (with the given separator) of the Persian date of a Gregorian date.
QString formatPersianDate(const QDate &date, QChar separator = u'/');

} // namespace tmk
