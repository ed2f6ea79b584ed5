#pragma once
// TFrmOtherBarCodeSet: the grid of the user barcode formats 101..110 (length, pattern,
// decimals of the weight or quantity), opened modally from the function settings. Keys are
// checked as they are typed, a pattern when its cell is left, all lengths before saving into
// BarcodeSet.db; Close leaves without saving.
#include "core/barcode_elements.h"
#include "core/language.h"
#include "scale_link/other_barcodes.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QLabel;

namespace tmk5824 {

class TFrmOtherBarCodeSet : public QDialog {
    Q_OBJECT
public:
    TFrmOtherBarCodeSet(const QString &programDir, const tmk::LanguageFile &language,
                        const tmk::BarcodeElementTable &elements, bool showPt, QWidget *parent = nullptr);

    // Information boxes (no caption); tests replace it.
    std::function<void(const QString &)> message;

    // Fills the grid from BarcodeSet.db, one row a record (LoadFormats of other_barcodes.h).
    void LoadFormats();
    // The pattern cell of `row` left: true when its pattern passes (it is then upper-cased and
    // cut to the length); else the cell keeps its text and shows the message as its error.
    bool commitPattern(int row);
    // Save: false (with the message shown) when a length does not fit or the file failed.
    bool save();
    QList<OtherBarcodeRecord> records() const;

    QTableWidget *grid() const { return m_grid; }
    QLineEdit *patternEdit(int row) const;
    QComboBox *kindBox(int row) const;
    QSpinBox *offsetBox(int row) const;
    QPushButton *saveButton() const { return m_save; }
    QString patternError(int row) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString text(const char *key, const QString &def) const;
    void kindChanged(int row);
    // Grows or shrinks the grid, giving new rows their cells.
    void setRowCount(int rows);

    QString m_path;
    const tmk::LanguageFile &m_language;
    const tmk::BarcodeElementTable &m_elements;
    bool m_showPt;
    QTableWidget *m_grid = nullptr;
    QPushButton *m_save = nullptr;
    QList<int> m_numbers;
};

} // namespace tmk5824
