#pragma once
// The parts a scale barcode is composed of (barcode elements) and their lookups. Each program
// has its own table: TMK5824 the full one of 43 elements, Itemdesk 14 and Tagsmith 13. The
// start-up settings may rename elements and enable them all (see startup.h).
#include "core/base/ansi_codec.h"

#include <QList>

namespace tmk {

// One barcode element. Names are bytes in the ANSI code page as the settings file stores them;
// the built-in names are GBK texts (element 41 is the single byte 80h, the currency sign).
struct TSetBarCode {
    int Id = 0;            // element number (1..43 in TMK5824's table; 0 in the other programs)
    AnsiString Name;       // display name; the function settings store elements by it
    int Code = 0;          // element code byte on the scale (low 8 bits used)
    int Length = 0;        // default number of digits
    quint8 Digits = 0;     // digits the element takes in a format (0 when not fixed)
    quint8 ExtraFlag = 0;  // 1 for the quantity or weight element
    int Option = 0;        // decimals of the weight element in a composed barcode
    int Enabled = 0;       // 1 when the element is offered in the function settings

    bool operator==(const TSetBarCode &) const = default;
};

// A constant II goes to a scale as C0h OR its digit count: in the function block's barcode
// composition and in a label's format block alike.
constexpr quint8 kConstantIIByte = 0xC0;
constexpr quint8 constantIIByte(int digits)
{
    return quint8(kConstantIIByte | (digits & 0x0F));
}

class BarcodeElementTable {
public:
    enum class Kind { ScaleLink, PluManager, LabelEditor };
    static constexpr int kNullId = 14; // Id of the NULL element in TMK5824's table

    // The built-in table of a program.
    static BarcodeElementTable builtIn(Kind kind);

    const QList<TSetBarCode> &elements() const { return m_rows; }
    int size() const { return int(m_rows.size()); }
    // Mutable access for the start-up settings (names, enabled flags).
    TSetBarCode &operator[](int index) { return m_rows[index]; }
    const TSetBarCode &operator[](int index) const { return m_rows[index]; }

    // Lookups walk the rows in order and stop at the first match. A name is compared exactly
    // with the row's name trimmed of blanks (the looked-up text itself is not trimmed).
    int BarcodeCodeByName(const AnsiString &name) const;            // 0 when none
    quint8 BarcodeExtraFlagByName(const AnsiString &name) const;    // 0 when none
    quint8 BarcodeExtraFlagByCode(int code) const;                  // 0 when none
    // Name of the first row with that code; `notFound` (empty by default) when none.
    AnsiString BarcodeNameByCode(int code, const AnsiString &notFound = AnsiString()) const;
    // Copies of a row; the NULL row when nothing matches.
    TSetBarCode BarcodeElementByName(const AnsiString &name) const;
    TSetBarCode BarcodeElementById(int id) const;
    // Code bytes shared by several rows (04h, 08h, 09h, 0Ah) find the first of them.
    TSetBarCode BarcodeElementByCode(int code) const;
    TSetBarCode nullElement() const;

private:
    const TSetBarCode *findByName(const AnsiString &name) const;
    const TSetBarCode *findByCode(int code) const;
    QList<TSetBarCode> m_rows;
};

} // namespace tmk
