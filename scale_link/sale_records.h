#pragma once
// The 128-byte sale records of the scales' sales memory. A 256-byte data area of a scale
// record holds two of them (bytes 0..127 and 128..255). The layout depends on the customer
// edition: the default layout, DALVEY (pack and error weights, serial number) and ZUDUZIVED
// (ticket number, department and, in the ticket total record, GST amounts and rounding).
#include "core/records.h"

#include <QList>

namespace tmk5824 {

constexpr int kSaleRecordSize = 128;

// The PLU types that scale identification reports.
enum ScalePluType { kPluType1024 = 0, kPluType5120 = 1, kPluTypeNoLimit = 2 };

// What the decoders need of the settings and of the identified scale.
struct SaleDecodeOptions {
    int decimals = 2;        // [Decimal] Position: prices are counted in 10^-decimals
    int lfcodeLen = 6;       // [PLU] LfcodeLen
    int nameLength = 36;     // the name length identification reports
    bool chinese = false;    // [Language] Code is CHINESE: name codes map back to GBK
    bool fullCode = false;   // [Language] isFullCode
    int pluType = kPluTypeNoLimit;
    // The characters of the LF character list and the characters that the latest PLU image
    // build gave user glyphs, as double-byte codes, in the order of their scale codes.
    QList<quint16> codeTable;
    QList<quint16> userCodes;
};

// (b AND 0Fh) + (b SHR 4) x 10, nibbles unchecked.
int ByteBCDtoBin(quint8 b);

// The name character code of the scale to the character's double-byte code. A position that
// the lists do not hold gives two blanks (2020h), as a code beyond the font does.
quint16 ScaleCodeToGbk(quint16 code, const SaleDecodeOptions &options);

// Decode `count` (1 or 2) records of the data area; every record starts all zero with ScaleId
// set to the address text. A date or time that does not exist leaves its field 0.
void DecodeSaleRecords(const tmk::AnsiString &address, const quint8 *data, tmk::TNewAccount *out, int count,
                       const SaleDecodeOptions &options);
void DecodePackSaleRecords(const tmk::AnsiString &address, const quint8 *data, tmk::TNewAccount *out, int count,
                           const SaleDecodeOptions &options);
void DecodeGstSaleRecords(const tmk::AnsiString &address, const quint8 *data, tmk::TNewAccount *out, int count,
                          const SaleDecodeOptions &options);

} // namespace tmk5824
