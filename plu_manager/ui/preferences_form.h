#pragma once
// The preferences dialog TDefineDlg (File, Preferences...): the hotkey download mode and the
// keyboard sheet type, kept in SYSTEM.CFG [PLU]; and, on controls the user does not see, the
// largest number of price digits, the price x100 flag and the sheet's custom heading labels.
#include "plu_manager/preferences.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QSpinBox;
class QTabWidget;
class QTableWidget;

namespace itemdesk {

class TMainForm;

class TDefineDlg : public QDialog {
    Q_OBJECT
public:
    explicit TDefineDlg(TMainForm &form);
    // Refreshes the run values from SYSTEM.CFG, shows the dialog and on OK stores what it
    // holds. True whatever the button.
    bool Execute();

    QButtonGroup *hotkeyWay() const { return m_way; }
    QButtonGroup *sheetType() const { return m_sheet; }
    QSpinBox *priceDigits() const { return m_digits; }
    QCheckBox *exportCheck() const { return m_export; }
    QTableWidget *labels() const { return m_labels; }

private:
    void store();

    TMainForm &m_form;
    QButtonGroup *m_way;
    QButtonGroup *m_sheet;
    QSpinBox *m_digits;
    QCheckBox *m_export;
    QTableWidget *m_labels;
    QList<int> m_columns;
};

} // namespace itemdesk
