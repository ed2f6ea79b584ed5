/*
 * A department dialog that works on an in-memory DepartmentList, m_list, in one of two modes.
 * SelectDepartment reloads the list from the department file, reports any load problems and shows
 * defaults when the list is empty. It then runs modally; in select mode a double-click stores the
 * row's id and accepts. Edit mode makes the cells editable, swaps the button set and shows the
 * check-all boxes. cellChanged copies each edit into m_list after range checks, and fill rebuilds
 * the whole grid from m_list, so the grid always mirrors the list. Save refuses duplicate ids
 * before it writes. pickDepartment puts the chosen id into the sheet's department column.
 */
#include "plu_manager/ui/department_form.h"

#include "plu_manager/ui/main_form.h"
#include "plu_manager/ui/transfer_commands.h"
#include "plu_manager/ui/sheet_table_model.h"
#include "plu_manager/ui/grid_styles.h"

#include "core/ui/translate_form.h"
#include "core/ui/ui_routines.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace itemdesk {

TFrmDepartmentSet::TFrmDepartmentSet(TMainForm &form) : QDialog(&form), m_form(form)
{
    setObjectName(QStringLiteral("FrmDepartmentSet"));
    resize(640, 480);
    m_grid = new QTableWidget(0, ColumnCount, this);
    m_grid->setObjectName(QStringLiteral("cxGrid1"));
    m_grid->setHorizontalHeaderLabels({QStringLiteral("No."), QStringLiteral("Print Dept ID"), QStringLiteral("Dept ID"),
                                       QStringLiteral("Print Dept Name"), QStringLiteral("Dept Name"),
                                       QStringLiteral("CGST(%)"), QStringLiteral("SGST(%)")});
    QStringList columns;
    for (const char *field : {"RecId", "IsPrintDeptId", "DeptId", "IsPrintDeptName", "DeptName", "CGST", "SGST"})
        columns << QStringLiteral("cxGrid1DBTableView1") + QLatin1String(field);
    m_grid->setProperty("columnNames", columns);
    // The No. column is computed by fill and is never shown.
    m_grid->setColumnHidden(ColNo, true);
    // Both GST columns are hidden unless IsShowGST is set in the config.
    if (!m_form.startup().config->IsShowGST) {
        m_grid->setColumnHidden(ColCgst, true);
        m_grid->setColumnHidden(ColSgst, true);
    }
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    useGridStyles(m_grid);
    useRowIndicator(m_grid);
    connect(m_grid, &QTableWidget::itemChanged, this, &TFrmDepartmentSet::cellChanged);
    // In edit mode chooseRow ignores the double-click, so it only edits the cell.
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { chooseRow(row); });

    auto button = [this](const char *name, const char *caption, auto slot) {
        auto *b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    m_selectButtons = {button("btnEdit", "Edit", [this] { edit(); }),
                       button("btnDownLoad", "download", [this] { sendDepartments(m_form, m_list.rows); }),
                       button("btnUpLoad", "upload", [this] {
                           // What the scale gave is saved at once, duplicate numbers and all.
                           if (readDepartments(m_form, m_list.rows)) {
                               // writeList already returns to select mode and refills the grid.
                               // The fill that follows rebuilds the grid again from the same list.
                               writeList();
                               fill();
                           }
                       }),
                       button("btnClose", "Close", [this] { reject(); })};
    m_editButtons = {button("btnAdd", "Add", [this] { addDepartment(); }),
                     button("Button1", "Delete", [this] { deleteDepartment(); }),
                     button("Button2", "Save", [this] { saveList(); }),
                     button("btnCancel", "Cancel", [this] { cancelEdit(); })};
    m_allId = new QCheckBox(QStringLiteral("Select all print Dept ID"), this);
    m_allId->setObjectName(QStringLiteral("ChkSetDeptId"));
    m_allName = new QCheckBox(QStringLiteral("Select all print Dept Name"), this);
    m_allName->setObjectName(QStringLiteral("ChkSetDeptName"));
    connect(m_allId, &QCheckBox::clicked, this, [this](bool on) { setAll(ColPrintId, on); });
    connect(m_allName, &QCheckBox::clicked, this, [this](bool on) { setAll(ColPrintName, on); });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_allId);
    buttons->addWidget(m_allName);
    buttons->addStretch();
    // All eight buttons are laid out here; setMode decides which group is visible.
    for (QPushButton *b : m_selectButtons + m_editButtons)
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid);
    layout->addLayout(buttons);

    tmk::TranslateForm(this, *m_form.startup().language);
    tmk::ApplyFormFont(this, 0, m_form.programDir());
}

std::optional<int> TFrmDepartmentSet::SelectDepartment()
{
    QStringList problems;
    m_list.load(ItemdeskDb(m_form.programDir()).deptSetFile(), problems);
    if (!problems.isEmpty())
        m_form.message(problems.join(QLatin1Char('\n')));
    if (m_list.rows.isEmpty())
        m_list.addDefaults();   // shown, not saved until the user saves
    // Without this reset, a choice from an earlier opening of the same dialog could be returned
    // again.
    m_chosen.reset();
    setMode(false);
    fill();
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return m_chosen;
}

void TFrmDepartmentSet::setMode(bool editing)
{
    m_editing = editing;
    setWindowTitle(m_form.LangStr(editing ? QStringLiteral("sEditDept") : QStringLiteral("sSelectDept")));
    for (QPushButton *b : m_selectButtons)
        b->setVisible(!editing);
    for (QPushButton *b : m_editButtons)
        b->setVisible(editing);
    m_allId->setVisible(editing);
    m_allName->setVisible(editing);
    // The trigger setting alone is not enough: fill also sets each item's flags for the current
    // mode.
    m_grid->setEditTriggers(editing ? QAbstractItemView::AllEditTriggers : QAbstractItemView::NoEditTriggers);
    fill();
}

void TFrmDepartmentSet::fill()
{
    // setItem emits itemChanged. m_filling makes cellChanged ignore these signals, so a rebuild
    // does not write back into m_list.
    m_filling = true;
    // The previous row is restored after clamping. If row 5 was current and 3 rows remain, row 2
    // becomes current; with no current row (-1), row 0 does.
    const int current = m_grid->currentRow();
    m_grid->setRowCount(m_list.rows.size());
    for (int r = 0; r < m_list.rows.size(); ++r) {
        const Department &d = m_list.rows[r];
        auto text = [&](int col, const QString &t) {
            auto *item = new QTableWidgetItem(t);
            if (!m_editing)
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            m_grid->setItem(r, col, item);
        };
        auto check = [&](int col, bool on) {
            auto *item = new QTableWidgetItem;
            Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
            // Check boxes can only be toggled in edit mode; in select mode they only display the
            // state.
            if (m_editing)
                f |= Qt::ItemIsUserCheckable;
            item->setFlags(f);
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            m_grid->setItem(r, col, item);
        };
        text(ColNo, QString::number(r + 1));
        check(ColPrintId, d.printId);
        text(ColId, QString::number(d.id));
        check(ColPrintName, d.printName);
        text(ColName, d.name);
        text(ColCgst, QString::number(d.cgst, 'f', 2));
        text(ColSgst, QString::number(d.sgst, 'f', 2));
    }
    if (m_list.rows.size() > 0)
        m_grid->setCurrentCell(std::clamp(current, 0, int(m_list.rows.size()) - 1), ColId);
    m_filling = false;
}

void TFrmDepartmentSet::cellChanged(QTableWidgetItem *item)
{
    if (m_filling || !m_editing)
        return;
    const int r = item->row();
    if (r < 0 || r >= m_list.rows.size())
        return;
    Department &d = m_list.rows[r];
    bool ok = false;
    switch (item->column()) {
    // A check cell already shows its new state, so it returns without the refill.
    case ColPrintId: d.printId = item->checkState() == Qt::Checked; return;
    case ColPrintName: d.printName = item->checkState() == Qt::Checked; return;
    // cutName shortens the name, and the refill then shows the shortened text.
    case ColName: d.name = DepartmentList::cutName(item->text()); break;
    case ColId: {
        // The editor takes numbers 1..99 only; anything else keeps the old number.
        const int v = item->text().trimmed().toInt(&ok);
        if (ok && v >= DepartmentList::MinId && v <= DepartmentList::MaxId)
            d.id = v;
        break;
    }
    case ColCgst:
    case ColSgst: {
        // Only 0..99.99 is accepted, rounded to two decimals. For example, 12.345 becomes
        // round(1234.5) / 100 = 12.35. Any other input keeps the old value, and the refill
        // restores the cell.
        const double v = item->text().trimmed().toDouble(&ok);
        if (ok && v >= 0 && v <= 99.99)
            (item->column() == ColCgst ? d.cgst : d.sgst) = std::round(v * 100) / 100;
        break;
    }
    default: return;
    }
    // The refill is queued because fill replaces every item, which would delete the item still
    // being handled inside its own itemChanged signal.
    QMetaObject::invokeMethod(this, [this] { fill(); }, Qt::QueuedConnection);
}

void TFrmDepartmentSet::chooseRow(int row)
{
    if (m_editing || row < 0 || row >= m_list.rows.size())
        return;
    m_chosen = m_list.rows[row].id;
    accept();
}

void TFrmDepartmentSet::setAll(int column, bool on)
{
    // The change applies to every row, including rows that scroll out of view.
    for (Department &d : m_list.rows)
        (column == ColPrintId ? d.printId : d.printName) = on;
    fill();
}

void TFrmDepartmentSet::edit() { setMode(true); }

void TFrmDepartmentSet::addDepartment()
{
    // add fails once the list holds MaxDepartments rows, and the message reports that limit.
    if (!m_list.add()) {
        m_form.message(m_form.startup().language->LangFmt(QStringLiteral("sDeptNumsOut"), {DepartmentList::MaxDepartments}));
        return;
    }
    fill();
    // The new row is the last one, and the Id cell gets focus so it can be numbered.
    m_grid->setCurrentCell(m_list.rows.size() - 1, ColId);
}

void TFrmDepartmentSet::deleteDepartment()
{
    if (m_list.rows.isEmpty())
        return;
    // With no current row, the first row is removed.
    m_list.remove(m_grid->currentRow() < 0 ? 0 : m_grid->currentRow());
    fill();
}

bool TFrmDepartmentSet::saveList()
{
    // firstDuplicate returns the repeated id, which the message shows; nothing is written.
    if (const auto dup = m_list.firstDuplicate()) {
        m_form.message(m_form.startup().language->LangFmt(QStringLiteral("sDeptIdDupli"), {*dup}));
        return false;
    }
    return writeList();
}

bool TFrmDepartmentSet::writeList()
{
    QString error;
    // The error text comes from save and is shown as is.
    if (!m_list.save(ItemdeskDb(m_form.programDir()).deptSetFile(), &error)) {
        m_form.message(error, tmk::MsgDlgType::Error);
        return false;
    }
    // Only a successful write leaves edit mode.
    setMode(false);
    return true;
}

void TFrmDepartmentSet::cancelEdit()
{
    // Unsaved edits are only in m_list, and the next SelectDepartment reloads it from the file.
    setMode(false);
    reject();
}

void pickDepartment(TMainForm &form, int row)
{
    TFrmDepartmentSet dialog(form);
    // The cell is written only when a row was double-clicked. row counts from 1, so the model
    // index uses row - 1.
    if (const auto id = dialog.SelectDepartment())
        form.model()->setData(form.model()->index(row - 1, ColDept), QString::number(*id));
}

} // namespace itemdesk
