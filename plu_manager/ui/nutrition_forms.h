#pragma once
// The two nutrition forms of a sheet. TFrmNutritionSet edits the nutrient element list (setting
// mode, from the menu) or ticks elements for one PLU (picker mode, from the per-PLU form);
// TFrmLfcodeNutritionSet edits one PLU's contents and NRV%, opened from the sheet's nutrition
// column. Both read their files anew at each opening and write them only on Save.
#include "plu_manager/nutrition.h"

#include <QDialog>

class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QLabel;

namespace itemdesk {

class TMainForm;

class TFrmNutritionSet : public QDialog {
    Q_OBJECT
public:
    explicit TFrmNutritionSet(TMainForm &form);
    // The list in setting mode, modally.
    void ShowNutritionSet();
    // The list in picker mode with the elements numbered in `ids` ticked; on OK true and `ids`
    // the ticked numbers in list order.
    bool PickNutrients(QString &ids);

    bool picking() const { return m_picking; }
    const NutrientElementList &list() const { return m_list; }
    QTableWidget *grid() const { return m_grid; }
    // The buttons' actions, as the buttons run them.
    bool saveList();
    void cancel();
    void download();
    void selectAll();
    void invert();
    void ok();
    void edit();

private:
    enum Column { ColChoice, ColId, ColName, ColUnit, ColumnCount };
    void open();
    void setMode(bool picking);
    void fill();
    void cellChanged(QTableWidgetItem *item);

    TMainForm &m_form;
    QString m_file;
    NutrientElementList m_list;
    QTableWidget *m_grid;
    QList<QPushButton *> m_settingButtons;
    QList<QPushButton *> m_pickerButtons;
    bool m_picking = false;
    bool m_pickerUse = false;   // opened as a picker (Edit switched to setting mode)
    bool m_filling = false;
    QString m_ids;
};

class TFrmLfcodeNutritionSet : public QDialog {
    Q_OBJECT
public:
    explicit TFrmLfcodeNutritionSet(TMainForm &form);
    // The form for one PLU: 0 when closed without saving (or when its file cannot be read), 1
    // when saved with rows for the PLU, 2 when saved without.
    int EditLfcodeNutrition(const QString &lfcode, const QString &pluName);

    const LfcodeNutritionTable &table() const { return m_table; }
    QTableWidget *grid() const { return m_grid; }
    // The buttons' actions, as the buttons run them.
    void addRows();
    void deleteRow();
    bool saveTable();

private:
    enum Column { ColItemId, ColName, ColUnitName, ColContent, ColNrv, ColumnCount };
    void fill();
    void cellChanged(QTableWidgetItem *item);
    void loadElements();

    TMainForm &m_form;
    QString m_elementFile;
    QString m_file;
    QString m_lfcode;
    NutrientElementList m_elements;
    LfcodeNutritionTable m_table;
    QList<int> m_shown;   // indexes into m_table.rows of the grid's rows
    QTableWidget *m_grid;
    QLabel *m_pluName;
    QPushButton *m_delete;
    bool m_filling = false;
    int m_result = 0;
};

// The nutrition cell of `row` (1-based): opens the per-PLU form and sets the cell to "1" or "0"
// after a save.
void editNutrition(TMainForm &form, int row);
// The menu's element list; refused with "Please save the plu file!" while the sheet has no name.
void showNutritionSet(TMainForm &form);

} // namespace itemdesk
