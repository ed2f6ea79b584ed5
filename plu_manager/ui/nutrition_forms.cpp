/*
 * Provides two dialogs for nutrition data tied to the saved sheet. TFrmNutritionSet edits the list
 * of nutrient elements (choice, id, name, unit) and also serves as a picker of elements.
 * TFrmLfcodeNutritionSet edits the content and NRV values that one lfcode has in a separate table
 * file. Both copy their data into a QTableWidget in fill(), with m_filling set so itemChanged
 * raised while filling is ignored. User edits are written into the data in cellChanged, and the
 * grid is then rebuilt by a queued fill, so each cell shows the value actually stored.
 * editNutrition writes the second dialog's result into the sheet's nutrition column.
 */
#include "plu_manager/ui/nutrition_forms.h"

#include "plu_manager/itemdesk_db.h"
#include "plu_manager/nutrition.h"
#include "plu_manager/ui/main_form.h"
#include "plu_manager/ui/sheet_table_model.h"
#include "plu_manager/ui/transfer_commands.h"
#include "plu_manager/ui/grid_styles.h"

#include "core/ui/translate_form.h"
#include "core/ui/ui_routines.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace itemdesk {

namespace {

// autoDefault is off so that Enter, which moves between cells, does not press a button of the
// dialog.
QPushButton *makeButton(QDialog *owner, const char *name, const char *caption, std::function<void()> run)
{
    auto *b = new QPushButton(QString::fromLatin1(caption), owner);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    // The action is moved into the connected lambda, which keeps it for as long as the connection
    // lives.
    QObject::connect(b, &QPushButton::clicked, owner, [run = std::move(run)] { run(); });
    return b;
}

// The grid columns' names in the language file: the view's name and the field.
QStringList gridColumnNames(std::initializer_list<const char *> fields)
{
    // For example, "name" becomes "cxGrid1DBTableView1name".
    QStringList names;
    for (const char *f : fields)
        names << QStringLiteral("cxGrid1DBTableView1") + QLatin1String(f);
    return names;
}

QTableWidgetItem *textItem(const QString &text, bool editable)
{
    auto *item = new QTableWidgetItem(text);
    if (!editable)
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

} // namespace

// ---- element list ----

TFrmNutritionSet::TFrmNutritionSet(TMainForm &form) : QDialog(&form), m_form(form)
{
    setObjectName(QStringLiteral("FrmNutritionSet"));
    resize(520, 420);
    m_grid = new QTableWidget(0, ColumnCount, this);
    m_grid->setObjectName(QStringLiteral("cxGrid1"));
    m_grid->setHorizontalHeaderLabels({QStringLiteral("Option"), QStringLiteral("NO."), QStringLiteral("Nutritional name"),
                                       QStringLiteral("Unit")});
    m_grid->setProperty("columnNames", gridColumnNames({"Choice", "id", "name", "Unit"}));
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    useGridStyles(m_grid);
    moveOnEnter(m_grid, Qt::Horizontal);
    connect(m_grid, &QTableWidget::itemChanged, this, &TFrmNutritionSet::cellChanged);

    // The two button groups are shown alternately by setMode.
    m_settingButtons = {makeButton(this, "btnSave", "Save", [this] { saveList(); }),
                        makeButton(this, "btnCancel", "Cancel", [this] { cancel(); }),
                        makeButton(this, "btnDownload", "Download", [this] { download(); })};
    m_pickerButtons = {makeButton(this, "btnSelectAll", "Check all", [this] { selectAll(); }),
                       makeButton(this, "btnUnSelectAll", "Invert", [this] { invert(); }),
                       makeButton(this, "btnOK", "OK", [this] { ok(); }),
                       makeButton(this, "btnEdit", "Edit", [this] { edit(); })};
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    // Picker buttons come first, then setting buttons; setMode hides one group or the other.
    for (QPushButton *b : m_pickerButtons + m_settingButtons)
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid);
    layout->addLayout(buttons);

    // Each dialog is translated when it is built.
    tmk::TranslateForm(this, *m_form.startup().language);
    tmk::ApplyFormFont(this, 0, m_form.programDir());
}

void TFrmNutritionSet::open()
{
    // An empty m_file skips loading, and saveList and download then refuse with "sSaveplufile".
    m_file = NutritionSetFileName(m_form.programDir(), m_form.sheet().fileName());
    QStringList problems;
    m_list.rows.clear();
    if (!m_file.isEmpty())
        m_list.load(NutritionSetFileToRead(m_form.programDir(), m_form.sheet().fileName()), problems);
    if (!problems.isEmpty())
        m_form.message(problems.join(u'\n'));
    if (m_list.rows.isEmpty())
        m_list.addDefaults();   // shown, not saved until the user saves
}

void TFrmNutritionSet::ShowNutritionSet()
{
    open();
    // m_pickerUse remembers how the dialog was opened, so Save and Cancel in setting mode return
    // to picking when it was opened as a picker.
    m_pickerUse = false;
    setMode(false);
    exec();
}

bool TFrmNutritionSet::PickNutrients(QString &ids)
{
    open();
    // Elements listed in ids are ticked before the dialog is shown.
    m_list.tick(ids);
    m_pickerUse = true;
    setMode(true);
    if (exec() != QDialog::Accepted)
        return false;
    // ids changes only after OK; Escape or a reject leaves it as it was and returns false.
    ids = m_ids;
    return true;
}

void TFrmNutritionSet::setMode(bool picking)
{
    m_picking = picking;
    setWindowTitle(m_form.LangStr(picking ? QStringLiteral("AddProduceNutrielement") : QStringLiteral("NutrielementSetting")));
    for (QPushButton *b : m_settingButtons)
        b->setVisible(!picking);
    for (QPushButton *b : m_pickerButtons)
        b->setVisible(picking);
    // The choice column is shown only while picking. In that mode nothing can be edited, and ids
    // and names are editable only in setting mode.
    m_grid->setColumnHidden(ColChoice, !picking);
    m_grid->setEditTriggers(picking ? QAbstractItemView::NoEditTriggers : QAbstractItemView::AllEditTriggers);
    fill();
}

void TFrmNutritionSet::fill()
{
    m_filling = true;
    m_grid->setRowCount(m_list.rows.size());
    for (int r = 0; r < m_list.rows.size(); ++r) {
        const NutrientElement &e = m_list.rows[r];
        auto *choice = new QTableWidgetItem;
        // The checkbox is user-checkable only while picking, but its state is set in both modes.
        choice->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | (m_picking ? Qt::ItemIsUserCheckable : Qt::NoItemFlags));
        choice->setCheckState(e.choice ? Qt::Checked : Qt::Unchecked);
        m_grid->setItem(r, ColChoice, choice);
        m_grid->setItem(r, ColId, textItem(QString::number(e.id), !m_picking));
        m_grid->setItem(r, ColName, textItem(e.name, !m_picking));
        // The previous unit combo box is removed so that picking mode shows the plain unit name.
        m_grid->removeCellWidget(r, ColUnit);
        m_grid->setItem(r, ColUnit, textItem(NutrientUnitName(e.unit), false));
        if (!m_picking) {
            // The four unit names; an element without a unit shows none chosen.
            auto *units = new QComboBox;
            for (int u = 1; u <= 4; ++u)
                units->addItem(NutrientUnitName(u));
            // Units 1 to 4 map to indices 0 to 3. Unit 0 gives index -1, so no unit is shown as
            // chosen.
            units->setCurrentIndex(e.unit - 1);
            // r is captured by value and checked against the list size before use. The unit is
            // written directly, with no refill.
            connect(units, &QComboBox::activated, this, [this, r](int index) {
                if (r < m_list.rows.size() && index >= 0)
                    m_list.rows[r].unit = index + 1;
            });
            m_grid->setCellWidget(r, ColUnit, units);
        }
    }
    m_filling = false;
}

void TFrmNutritionSet::cellChanged(QTableWidgetItem *item)
{
    if (m_filling)
        return;
    const int r = item->row();
    if (r < 0 || r >= m_list.rows.size())
        return;
    NutrientElement &e = m_list.rows[r];
    switch (item->column()) {
    // A tick needs no refill and returns here.
    case ColChoice: e.choice = item->checkState() == Qt::Checked; return;
    case ColName: e.name = NutrientElementList::cutName(item->text()); break;
    case ColId: {
        // The scale numbers its entries in one byte; anything else keeps the old number.
        bool ok = false;
        const int v = item->text().trimmed().toInt(&ok);
        // For example, " 7 " is trimmed and accepted as 7. "300" or "x" keeps the old id, and the
        // refill shows it again.
        if (ok && v >= 1 && v <= 255)
            e.id = v;
        break;
    }
    default: return;
    }
    // The refill is queued so the grid is not rebuilt inside its own itemChanged signal, while the
    // item is still being reported.
    QMetaObject::invokeMethod(this, [this] { fill(); }, Qt::QueuedConnection);
}

bool TFrmNutritionSet::saveList()
{
    if (m_file.isEmpty()) {
        m_form.message(m_form.LangStr(QStringLiteral("sSaveplufile")));
        return false;
    }
    QString error;
    if (!m_list.save(m_file, &error)) {
        m_form.message(error, tmk::MsgDlgType::Error);
        return false;
    }
    // When opened as a picker, a save returns to picking; in setting use it closes the dialog.
    if (m_pickerUse)
        setMode(true);
    else
        accept();
    return true;
}

void TFrmNutritionSet::cancel()
{
    if (m_pickerUse)
        setMode(true);   // unsaved edits stay on screen
    else
        reject();
}

void TFrmNutritionSet::download()
{
    if (m_file.isEmpty()) {
        m_form.message(m_form.LangStr(QStringLiteral("sSaveplufile")));
        return;
    }
    sendNutrientList(m_form, m_list);   // a download that went through says "sDownloadSucc" itself
}

void TFrmNutritionSet::selectAll()
{
    // fill() redraws the checkboxes from the updated choices.
    for (NutrientElement &e : m_list.rows)
        e.choice = true;
    fill();
}

void TFrmNutritionSet::invert()
{
    for (NutrientElement &e : m_list.rows)
        e.choice = !e.choice;
    fill();
}

void TFrmNutritionSet::ok()
{
    // OK is the only picker path that accepts, and it sets the ids that PickNutrients returns.
    m_ids = m_list.tickedIds();
    accept();
}

// The dialog switches to setting mode in place; m_pickerUse stays as it was, so Save and Cancel
// bring picking back.
void TFrmNutritionSet::edit() { setMode(false); }

// ---- one PLU's values ----

TFrmLfcodeNutritionSet::TFrmLfcodeNutritionSet(TMainForm &form) : QDialog(&form), m_form(form)
{
    setObjectName(QStringLiteral("FrmLfcodeNutritionSet"));
    setWindowTitle(QStringLiteral("Product nutrition table setting"));
    resize(560, 420);
    m_pluName = new QLabel(this);
    m_pluName->setObjectName(QStringLiteral("lblPluname"));
    m_grid = new QTableWidget(0, ColumnCount, this);
    m_grid->setObjectName(QStringLiteral("cxGrid1"));
    m_grid->setHorizontalHeaderLabels({QStringLiteral("Nutrition No."), QStringLiteral("Name of nutrient element"),
                                       QStringLiteral("Unit"), QStringLiteral("content"), QStringLiteral("NRV%")});
    m_grid->setProperty("columnNames", gridColumnNames({"ItemId", "NutritionName", "UnitName", "content", "NRV"}));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    useGridStyles(m_grid);
    connect(m_grid, &QTableWidget::itemChanged, this, &TFrmLfcodeNutritionSet::cellChanged);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(makeButton(this, "btnAdd", "New", [this] { addRows(); }));
    m_delete = makeButton(this, "btnDelete", "Delete", [this] { deleteRow(); });
    buttons->addWidget(m_delete);
    buttons->addWidget(makeButton(this, "btnSave", "Save", [this] { saveTable(); }));
    // Close always gives result 0.
    buttons->addWidget(makeButton(this, "btnCancel", "Close", [this] {
        m_result = 0;
        reject();
    }));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pluName);
    layout->addWidget(m_grid);
    layout->addLayout(buttons);

    tmk::TranslateForm(this, *m_form.startup().language);
    tmk::ApplyFormFont(this, 0, m_form.programDir());
}

void TFrmLfcodeNutritionSet::loadElements()
{
    QStringList problems;
    m_elements.rows.clear();
    m_elementFile = NutritionSetFileToRead(m_form.programDir(), m_form.sheet().fileName());   // the picker may have saved it
    if (!m_elementFile.isEmpty())
        m_elements.load(m_elementFile, problems);
    if (!problems.isEmpty())
        m_form.message(problems.join(u'\n'));
}

int TFrmLfcodeNutritionSet::EditLfcodeNutrition(const QString &lfcode, const QString &pluName)
{
    // The result is reset on each call; only a successful saveTable sets it to anything else.
    m_result = 0;
    m_lfcode = lfcode;
    m_file = LfcodeNutritionFileName(m_form.programDir(), m_form.sheet().fileName());
    loadElements();
    QStringList problems;
    QString error;
    m_table.rows.clear();
    // A load error shows its message and returns 0 without opening the dialog. Problems are only
    // shown as a note, and the dialog still opens.
    if (!m_file.isEmpty()
        && !m_table.load(LfcodeNutritionFileToRead(m_form.programDir(), m_form.sheet().fileName()), problems, &error)) {
        m_form.message(error, tmk::MsgDlgType::Error);
        return 0;
    }
    if (!problems.isEmpty())
        m_form.message(problems.join(u'\n'));
    m_pluName->setText(pluName);
    fill();
    m_delete->setEnabled(!m_table.rows.isEmpty());
    exec();
    return m_result;
}

void TFrmLfcodeNutritionSet::fill()
{
    m_filling = true;
    // m_shown maps each grid row to an index in m_table.rows, limited to this lfcode's rows.
    m_shown = m_table.rowsOf(m_lfcode);
    m_grid->setRowCount(m_shown.size());
    for (int r = 0; r < m_shown.size(); ++r) {
        const NutritionRow &n = m_table.rows[m_shown[r]];
        const NutrientElement *e = m_elements.find(n.itemId);
        // An id missing from the element list gives unit 0 and an empty name.
        const int unit = e ? e->unit : 0;
        m_grid->setItem(r, ColItemId, textItem(QString::number(n.itemId), false));
        m_grid->setItem(r, ColName, textItem(e ? e->name : QString(), false));
        m_grid->setItem(r, ColUnitName, textItem(NutrientUnitName(unit), false));
        // A value of the file that is no number shows as an empty cell.
        const auto number = [](double v, int decimals) { return std::isfinite(v) ? QString::number(v, 'f', decimals) : QString(); };
        // Only content and NRV are editable. The number of content decimals depends on the unit.
        m_grid->setItem(r, ColContent, textItem(number(n.content, ContentDecimals(unit)), true));
        m_grid->setItem(r, ColNrv, textItem(number(n.nrv, 2), true));
    }
    m_filling = false;
}

void TFrmLfcodeNutritionSet::cellChanged(QTableWidgetItem *item)
{
    if (m_filling)
        return;
    const int r = item->row();
    if (r < 0 || r >= m_shown.size())
        return;
    NutritionRow &n = m_table.rows[m_shown[r]];
    const NutrientElement *e = m_elements.find(n.itemId);
    const int unit = e ? e->unit : 0;
    bool ok = false;
    const double v = item->text().trimmed().toDouble(&ok);
    if (item->column() == ColContent) {
        // The value is rounded to the unit's decimals. With 1 decimal, scale is 10: "3.14" becomes
        // 31.4, rounds to 31 and is stored as 3.1. The refusal message quotes 65535 / scale, here
        // 6553.5.
        const double scale = std::pow(10.0, ContentDecimals(unit));
        const double rounded = std::round(v * scale) / scale;
        if (ok && ContentFits(rounded, unit))
            n.content = rounded;
        else
            m_form.message(m_form.startup().LangFmt(QStringLiteral("sNutriContentRange"),
                                                    {QString::number(65535 / scale, 'f', ContentDecimals(unit))}));
    } else if (item->column() == ColNrv) {
        // NRV is kept to two decimals, so 12.346 becomes 12.35.
        const double rounded = std::round(v * 100) / 100;
        if (ok && NrvFits(rounded))
            n.nrv = rounded;
        else
            m_form.message(m_form.startup().LangFmt(QStringLiteral("sNutriNrvRange"), {QString::number(MaxNrv, 'f', 2)}));
    } else {
        return;
    }
    // Refilling shows the stored value again, so a refused entry reverts on screen.
    QMetaObject::invokeMethod(this, [this] { fill(); }, Qt::QueuedConnection);
}

void TFrmLfcodeNutritionSet::addRows()
{
    if (m_file.isEmpty()) {
        m_form.message(m_form.LangStr(QStringLiteral("sSaveplufile")));
        return;
    }
    // The lfcode's current ids arrive in the picker already ticked.
    QString ids = m_table.idsOf(m_lfcode);
    TFrmNutritionSet picker(m_form);
    if (!picker.PickNutrients(ids))
        return;
    loadElements();   // the picker may have changed names or units
    // The pick is applied to this lfcode's rows, and the grid is then rebuilt from the table.
    m_table.applyPick(m_lfcode, ids);
    fill();
    m_delete->setEnabled(!m_shown.isEmpty());
}

void TFrmLfcodeNutritionSet::deleteRow()
{
    if (m_shown.isEmpty())
        return;
    // With no current row, currentRow is -1 and clamps to 0, so the first shown row is deleted.
    const int r = std::clamp(m_grid->currentRow(), 0, int(m_shown.size()) - 1);
    // The row is removed from the whole table through m_shown, then the grid is rebuilt.
    m_table.rows.removeAt(m_shown[r]);
    fill();
    m_delete->setEnabled(!m_shown.isEmpty());
}

bool TFrmLfcodeNutritionSet::saveTable()
{
    if (m_file.isEmpty()) {
        m_form.message(m_form.LangStr(QStringLiteral("sSaveplufile")));
        return false;
    }
    QString error;
    if (!m_table.save(m_file, &error)) {
        m_form.message(error, tmk::MsgDlgType::Error);
        return false;
    }
    // The dialog closes only after a successful save, with the result savedResult gives for this
    // lfcode.
    m_result = m_table.savedResult(m_lfcode);
    accept();
    return true;
}

void editNutrition(TMainForm &form, int row)
{
    TFrmLfcodeNutritionSet dialog(form);
    // row counts from 1 here, and the model index uses row - 1.
    const int result = dialog.EditLfcodeNutrition(form.sheet().cell(ColLfCode, row), form.sheet().cell(ColName, row));
    // Result 1 writes "1", result 2 writes "0". Any other result, including a close or a failed
    // load, leaves the column as it is.
    if (result == 1 || result == 2)
        form.model()->setData(form.model()->index(row - 1, ColNutrition), result == 1 ? QStringLiteral("1") : QStringLiteral("0"));
}

void showNutritionSet(TMainForm &form)
{
    // The list belongs to a saved sheet: without a sheet name it does not open.
    if (form.sheet().fileName().isEmpty()) {
        form.message(QStringLiteral("请先保存plu文件"), tmk::MsgDlgType::Custom);
        return;
    }
    TFrmNutritionSet dialog(form);
    dialog.ShowNutritionSet();
}

} // namespace itemdesk
