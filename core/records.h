#pragma once
// The records in which the programs hold a PLU, its message lines, a sale read from a scale,
// a sale line of the sale list and a message of the central-server link, with the byte layouts
// of the PLU record where files keep it as a block.
//
// Texts stay bytes in the ANSI code page (AnsiString); numbers are the record's own types.
// One TPlu carries the fields of both programs: the scale-link program leaves the PLU
// manager's fields (DateText, BarcodeFlag, ExtraValue, NutritionFlag) at zero.
#include "core/base/ansi_codec.h"

#include <QByteArray>
#include <QString>
#include <array>

namespace tmk {

// Longest name and item code a PLU keeps (bytes in the ANSI code page).
constexpr int PluNameMax = 36;
constexpr int PluCodeMax = 10;

struct TPlu {
    AnsiString Name;         // line field 1, at most 36 bytes
    qint32 LfCode = 0;       // 2, fresh-food code, the PLU's key
    AnsiString Code;         // 3, item code, at most 10 bytes
    qint32 BarcodeType = 0;  // 4
    qint32 UnitPrice = 0;    // 5, price x 10^decimals
    qint32 WeightUnit = 0;   // 6, 0..12 (kept as read; a value outside is formatted as kg)
    qint32 DeptNo = 0;       // 7
    double Tare = 0;         // 8, in the PLU's weight unit
    qint32 ShelfTime = 0;    // 9, days, may be negative
    qint32 PackageType = 0;  // 10, 0..5
    double FixedWeight = 0;  // 11, in the PLU's weight unit
    qint32 Tolerance = 0;    // 12, 0..20
    qint32 MessageNo = 0;    // 13, 1-based message number, 0 = none
    quint8 Message2No = 0;   // 14, FFh stands for -1
    quint8 PcsType = 0;      // 18
    quint8 MultiLabel = 0;   // 16
    quint8 RebateNo = 0;     // 17, the rebate byte (the scale-link line writes it signed)
    qint32 AccountTotal = 0; // 15, money kept with the PLU (smallest currency unit)
    qint32 HotKey = 0;       // 0, key number 0..224, 0 = none
    // The PLU manager's fields.
    AnsiString DateText;     // 19
    qint32 BarcodeFlag = 0;  // not in lines; sets bit 7 of the barcode byte on the wire
    qint32 ExtraValue = 0;   // 20, carried through
    qint32 NutritionFlag = 0; // 22
    // Both programs, each behind its own switch.
    qint32 RecommendDays = 0; // 21, 0..4095
    double IcePercent = 0;   // 23, 0..99.9

    bool operator==(const TPlu &) const = default;
};

// Byte layouts of TPlu as files hold it, little endian. The scale-link program's record is
// 136 bytes, the PLU manager's 144 (with BarcodeFlag at offset 120); both agree up to offset
// 116. The text at offset 116 is a reference in memory and is always stored as zero bytes (the
// date text is not kept there).
constexpr int PluRecordSize = 136;        // scale-link program
constexpr int PluManagerRecordSize = 144; // PLU manager
QByteArray encodePluRecord(const TPlu &plu);
QByteArray encodePluManagerRecord(const TPlu &plu);
// The same records written in place, into the record's size of bytes at `out`.
void encodePluRecordAt(uchar *out, const TPlu &plu);
void encodePluManagerRecordAt(uchar *out, const TPlu &plu);
// How a read record's texts hold their bytes: copies of their own, or views of the record's
// bytes (no allocation; valid only while those bytes are, and only when the record is whole).
enum class RecordTexts { Copied, Viewed };
// Short input is read as if padded with zero bytes (its texts are then always copies).
TPlu decodePluRecord(const QByteArray &bytes, RecordTexts texts = RecordTexts::Copied);
TPlu decodePluManagerRecord(const QByteArray &bytes, RecordTexts texts = RecordTexts::Copied);

// The eight message lines of one PLU (lines 1..8).
struct TPLUMSG {
    std::array<AnsiString, 8> Lines;
    bool operator==(const TPLUMSG &) const = default;
};

// One message of the central-server link. Text form: "%4d%4d%s" of Length, Command, Text.
struct TIPData {
    qint32 Length = 0;   // length of Text plus 8
    qint32 Command = 0;
    AnsiString Text;
    bool operator==(const TIPData &) const = default;
};
// Characters 1-4 are Length and 5-8 Command (integer or 0, leading blanks allowed), the rest Text.
TIPData TextToIPData(const AnsiString &text);
AnsiString IPDataToText(const TIPData &data);

// One sale as read from a scale's sales memory. A fresh record is all zero and empty, so the
// fields a record layout does not carry stay so.
struct TNewAccount {
    AnsiString ScaleId;      // the scale's address text
    qint32 User = 0;         // operator number
    AnsiString PluName;      // at most 36 bytes, trailing blanks removed
    qint32 LfCode = 0;       // 990000 marks the total record of a ticket
    double UnitPrice = 0;    // currency units
    qint32 WeightUnit = 0;   // 0..12
    double TotalPrice = 0;   // currency units
    double Weight = 0;       // in the unit
    double SaleTime = 0;     // days since 1899-12-30 with the time as the fraction
    qint32 Rebate = 0;
    double OnlineTime = 0;
    qint32 Quantity = 0;
    qint32 Clerk = 0;
    double PackWeight = 0;
    double ErrorWeight = 0;
    qint32 SerialNum = 0;    // record serial number or ticket number
    double GstRounding = 0;
    qint32 DeptId = 0;
    double SgstMoney = 0;
    double CgstMoney = 0;
    bool operator==(const TNewAccount &) const = default;
};

// One sale as read back from a line of the sale list file.
struct TAccount {
    AnsiString ScaleId;
    qint32 User = 0;
    qint32 LfCode = 0;
    double UnitPrice = 0;
    qint32 WeightUnit = 0;   // written and read as hexadecimal
    double TotalPrice = 0;
    double Weight = 0;
    double SaleTime = 0;
    qint32 Rebate = 0;
    double OnlineTime = 0;
    qint32 Quantity = 0;
    qint32 Clerk = 0;
    AnsiString Remark;       // left empty by the sale list reader
    bool operator==(const TAccount &) const = default;
};

// What the PLU picker and the keyboard layout editor hang on each item of a list.
// These texts are for display and editing, so they are Unicode.
class TObjValue {
public:
    QString LfCode;
    QString PluName;
    QString Price;
    QString HotKey;          // key number text; "-1" when the PLU has no key
};

} // namespace tmk
