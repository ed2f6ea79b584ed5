#pragma once
// The PLUs of the download benchmarks of both programs: item i of a 20000-PLU sheet, every
// tenth with a message, its name `namePrefix` and the number.
#include "core/records.h"

inline tmk::TPlu freshItem(int i, const QByteArray &namePrefix = QByteArrayLiteral("Fresh item number "))
{
    tmk::TPlu p;
    p.Name = namePrefix + QByteArray::number(i);
    p.LfCode = 100000 + i;
    p.Code = QByteArray::number(2000000 + i);
    p.UnitPrice = 100 + i;
    p.WeightUnit = 4;
    p.Tare = 0.005;
    p.ShelfTime = 3;
    p.MessageNo = i % 10 ? 0 : i / 10 + 1;
    return p;
}
