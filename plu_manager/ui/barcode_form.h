#pragma once
// The barcode type form TFrmBarcode, opened from the sheet's barcode type column: the catalogue
// grouped by symbology, the type box (digits only, at most 3) and the buttons that take the type
// for this PLU or for all weighed or all counted PLUs of the sheet.
#include "plu_manager/barcode_catalogue.h"

#include <QDialog>

class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace itemdesk {

class TMainForm;

class TFrmBarcode : public QDialog {
    Q_OBJECT
public:
    explicit TFrmBarcode(TMainForm &form);
    // Set before showing; the result after OK.
    int barcodeType = 0;
    BarcodeApply mode = BarcodeApply::Nothing;

    int exec() override;
    QTreeWidget *grid() const { return m_grid; }
    QLineEdit *typeBox() const { return m_type; }
    // The apply buttons: mode 1..3.
    void apply(BarcodeApply how);

private:
    TMainForm &m_form;
    QTreeWidget *m_grid;
    QLineEdit *m_type;
    QList<QTreeWidgetItem *> m_rows;   // in catalogue order
};

// Opens the form from the barcode cell of `row` and applies what the user chose.
void pickBarcodeType(TMainForm &form, int row);

} // namespace itemdesk
