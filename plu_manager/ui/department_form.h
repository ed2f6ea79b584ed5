#pragma once
// The department list form TFrmDepartmentSet, opened from the department column of the sheet:
// in select mode a double-click chooses a department for the cell; in edit mode the list is
// changed and saved whole to DB/DeptSet.db. Each opening reads the file anew; Close and Cancel
// drop what was not saved.
#include "plu_manager/department_list.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace itemdesk {

class TMainForm;

class TFrmDepartmentSet : public QDialog {
    Q_OBJECT
public:
    explicit TFrmDepartmentSet(TMainForm &form);
    // Shows the form modally; the chosen number when a row was double-clicked in select mode.
    std::optional<int> SelectDepartment();

    bool editing() const { return m_editing; }
    const DepartmentList &list() const { return m_list; }
    QTableWidget *grid() const { return m_grid; }
    // The buttons' actions, as the buttons run them.
    void edit();
    void addDepartment();
    void deleteDepartment();
    bool saveList();
    // Writes the list to DB/DeptSet.db as it is (no duplicate check); tells a failure.
    bool writeList();
    void cancelEdit();

private:
    enum Column { ColNo, ColPrintId, ColId, ColPrintName, ColName, ColCgst, ColSgst, ColumnCount };
    void fill();
    void setMode(bool editing);
    void cellChanged(QTableWidgetItem *item);
    void chooseRow(int row);
    void setAll(int column, bool on);

    TMainForm &m_form;
    DepartmentList m_list;
    QTableWidget *m_grid;
    QList<QPushButton *> m_selectButtons;
    QList<QPushButton *> m_editButtons;
    QCheckBox *m_allId;
    QCheckBox *m_allName;
    bool m_editing = false;
    bool m_filling = false;
    std::optional<int> m_chosen;
};

// Opens the list from the department cell of `row` and puts the chosen number in the cell.
void pickDepartment(TMainForm &form, int row);

} // namespace itemdesk
