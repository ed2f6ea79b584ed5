#pragma once
// The catalogue of the barcode types Itemdesk knows (69 rows, grouped by symbology) with the
// digit layout of each element, shown by the barcode type form of the sheet's barcode column,
// and the batch change that sets one type on all weighed or all counted PLUs of a sheet.
#include <QList>
#include <QString>

namespace itemdesk {

class PluSheet;

// One row, the texts as shown ("-" when the element is absent; "21(2)" a fixed prefix of two
// digits; "XX.XXX(5)" five digits read with three decimals).
struct BarcodeTypeRow {
    const char *barcodeType;
    const char *barcodeName;
    const char *deptMent;
    const char *code;
    const char *lfcode;
    const char *totalPrice;
    const char *unitPrice;
    const char *weight;
    const char *batchNum;
    const char *discount;
    const char *checkSum;
};

// The rows in catalogue order (not numeric order).
const QList<BarcodeTypeRow> &barcodeCatalogue();
// The index of the row of a type (printed with at least two digits); -1 when not listed.
int catalogueIndexOf(int type);

enum class BarcodeApply { Nothing = 0, ThisPlu = 1, AllWeighed = 2, AllCounted = 3 };

// Writes the type into the barcode cell of every weighed (AllWeighed) or counted (AllCounted)
// PLU of rows 1..PLU count; a row is counted when its unit cell begins with "PCS" in any case.
// Returns the number of rows changed.
int SetBarcodeTypeByUnit(PluSheet &sheet, int type, BarcodeApply mode);

} // namespace itemdesk
