#include "label_records.h"

namespace tmk {

namespace {

bool isKm(QStringView family) { return family == u"KM"; }
bool below(int number) { return number < kFirstExtendedPair; }

} // namespace

bool extendedLabelFormat(QStringView family, bool oldFirmware, int number)
{
    return (isKm(family) && !oldFirmware) || (family == u"KT" && number > 7);
}

bool extendedLabelPictures(QStringView family, bool oldFirmware)
{
    return isKm(family) && !oldFirmware;
}

int extendedLabelIndex(int number)
{
    return below(number) ? number - 6 : number - kFirstExtendedPair;
}

LabelRecordAddress labelFormatRecord(QStringView family, bool oldFirmware, int number, int labelFormatBase)
{
    if (extendedLabelFormat(family, oldFirmware, number))
        return {quint8(below(number) ? 0x90 : 0x55), quint16(extendedLabelIndex(number))};
    return {9, quint16(labelFormatBase + number / 2)};
}

LabelRecordAddress labelPictureRecord(QStringView family, bool oldFirmware, int number, int block, int backgroundBase)
{
    if (extendedLabelPictures(family, oldFirmware))
        return {quint8(below(number) ? 0x91 : 0x56), quint16(extendedLabelIndex(number) + block * 256)};
    return {0, quint16(backgroundBase + (number - 6) * 96 + block)};
}

LabelRecordAddress labelFormatRead(int number)
{
    return {quint8(below(number) ? 0xA0 : 0x57), quint16(extendedLabelIndex(number))};
}

LabelRecordAddress labelPictureRead(int number, int block)
{
    return {quint8(below(number) ? 0xA1 : 0x58), quint16(extendedLabelIndex(number) + block * 256)};
}

} // namespace tmk
