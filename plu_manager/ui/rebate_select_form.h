#pragma once
// The rebate picker TRebateselectfrm ("Rebate window") of the sheet's rebate column: a fixed
// percentage, a period mode (1..10) or a date mode (1..45). The box takes digits only (no
// Backspace) and says "DiscountRage" when it is left holding no percentage 0..127. OK takes the
// value (a period without a mode gives 128; a date without one is refused); Cancel leaves the
// cell as it was.
#include "plu_manager/rebate_choice.h"

#include <QDialog>

class QButtonGroup;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace itemdesk {

class TMainForm;

class TRebateselectfrm : public QDialog {
    Q_OBJECT
public:
    explicit TRebateselectfrm(TMainForm &form);
    // Shows the window on the kind and number; the modal result.
    int Execute(RebateKind kind, int number);
    // The value of the choice; nothing when the box or the mode choice is not valid.
    std::optional<int> GetRebateValue() const;

    QRadioButton *kindButton(RebateKind k) const { return m_kinds[int(k)]; }
    QLineEdit *box() const { return m_box; }
    QButtonGroup *periodGroup() const { return m_period; }
    QButtonGroup *dateGroup() const { return m_date; }
    QPushButton *editButton() const { return m_edit; }
    void ok();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setKind(RebateKind k);
    // The box was left: a value outside 0..127 (or none) is told with "DiscountRage" and the
    // focus goes back to the box.
    void checkBoxLeft();

    TMainForm &m_form;
    RebateKind m_kind = RebateKind::Fixed;
    QRadioButton *m_kinds[3];
    QLineEdit *m_box;
    QButtonGroup *m_period;
    QButtonGroup *m_date;
    QWidget *m_periodBox;
    QWidget *m_dateBox;
    QPushButton *m_edit;
};

// Opens the picker from the rebate cell of `row`; OK puts the chosen value in the cell.
void pickRebate(TMainForm &form, int row);

} // namespace itemdesk
