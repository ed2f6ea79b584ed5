#pragma once
// TImportDlg, "Import rule": which grid columns an import takes (a column letter $A..$Z each),
// the source rows From..To and the first target row Start, kept in [PLU,Import].
#include "plu_manager/spreadsheet_io.h"

#include <QDialog>

class QComboBox;
class QListWidget;
class QSpinBox;

namespace itemdesk {

class TImportDlg : public QDialog {
    Q_OBJECT
public:
    // `titles`: grid column titles 0..24. The BRAZIL edition leaves out columns 10, 12, 13 and
    // 14, and 16 with a KT scale.
    TImportDlg(const QStringList &titles, const SheetRules &rules, QWidget *parent = nullptr);

    // Shows the rule with "To" = the source's row count; on OK the rule is read back.
    bool Execute(ImportRule &rule, int rowCount);

    QListWidget *list() const { return m_list; }
    QComboBox *letter() const { return m_letter; }
    QSpinBox *fromBox() const { return m_from; }
    QSpinBox *toBox() const { return m_to; }
    QSpinBox *startBox() const { return m_start; }
    // The grid column of list item i.
    int columnOfItem(int i) const { return m_columns.value(i); }

private:
    void applyLimits();
    QList<int> m_columns;
    QList<int> m_values;     // map value per list item
    QListWidget *m_list = nullptr;
    QComboBox *m_letter = nullptr;
    QSpinBox *m_from = nullptr;
    QSpinBox *m_to = nullptr;
    QSpinBox *m_start = nullptr;
};

} // namespace itemdesk
