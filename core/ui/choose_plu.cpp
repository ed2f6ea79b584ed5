/*
 * Offers PLUs as a checkable table. The constructor copies each source record that has a name into
 * m_rows and builds one table row per entry: a check column, then name, LF code and price, none
 * editable. Row r of the table always stands for m_rows[r]; filtering only hides rows and never
 * removes or sorts them, and applyFilter and confirm rely on that. Typing in the search box or
 * switching the search field re-runs the whole filter. confirm gathers the checked rows, visible
 * or not, and ChoosePlu runs the dialog modally and appends the picks to the caller's list.
 */
#include "core/ui/choose_plu.h"

#include "core/base/rtl.h"
#include "core/hotkey_layout.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tmk {

TFrmChoicePlu::TFrmChoicePlu(const QList<TObjValue> &source, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmChoicePlu"));
    setWindowTitle(QStringLiteral("PLU载入"));
    // report is public, so it can be replaced before confirm runs.
    report = [this](const QString &t) { QMessageBox::information(this, windowTitle(), t); };
    for (const TObjValue &o : source) {
        if (o.PluName.isEmpty())
            continue;
        // The price goes through strToFloatDef with 0, so text that does not parse is shown as
        // floatToStr(0); the LF code is trimmed and the fourth field is left empty.
        m_rows.append({rtl::trim(o.LfCode), o.PluName, rtl::floatToStr(rtl::strToFloatDef(o.Price, 0)), QString()});
    }
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    m_field = new QComboBox(this);
    m_field->setObjectName(QStringLiteral("cbbField"));
    m_field->addItems({QStringLiteral("名称"), QStringLiteral("生鲜码")});
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("edtSearch"));
    top->addWidget(m_field);
    top->addWidget(m_search, 1);
    layout->addLayout(top);
    m_table = new QTableWidget(int(m_rows.size()), 4, this);
    m_table->setObjectName(QStringLiteral("grdPlu"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("选择"), QStringLiteral("名称"), QStringLiteral("生鲜码"), QStringLiteral("单价")});
    m_table->setProperty("columnNames", QStringList{QStringLiteral("ColChoice"), QStringLiteral("ColPluName"),
                                                    QStringLiteral("ColLfCode"), QStringLiteral("ColPrice")});
    m_table->verticalHeader()->setFixedWidth(30);
    for (int r = 0; r < m_rows.size(); ++r) {
        m_table->setVerticalHeaderItem(r, new QTableWidgetItem(QString::number(r + 1)));
        auto *check = new QTableWidgetItem;
        // Without ItemIsEditable the user can tick the box but cannot edit the cell.
        check->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        check->setCheckState(Qt::Unchecked);
        m_table->setItem(r, 0, check);
        // Same order as the headers in columns 1–3, hence c + 1.
        const QStringList texts = {m_rows[r].PluName, m_rows[r].LfCode, m_rows[r].Price};
        for (int c = 0; c < 3; ++c) {
            auto *item = new QTableWidgetItem(texts[c]);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            m_table->setItem(r, c + 1, item);
        }
    }
    layout->addWidget(m_table, 1);
    // The message of OK with nothing checked: a hidden label, so the language file translates it.
    m_noPlu = new QLabel(QStringLiteral("您没有选择PLU"), this);
    m_noPlu->setObjectName(QStringLiteral("lblNoPlu"));
    m_noPlu->hide();
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("btnOk"));
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TFrmChoicePlu::confirm);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The focused row's number in bold red; the others in the form's font and colour.
    connect(m_table, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous) {
        // On first focus previous is -1, which markRowNumber ignores; a move within the same row
        // only re-marks it.
        if (previous != row)
            markRowNumber(previous, false);
        markRowNumber(row, true);
    });
    connect(m_search, &QLineEdit::textChanged, this, &TFrmChoicePlu::applyFilter);
    connect(m_field, &QComboBox::currentIndexChanged, this, &TFrmChoicePlu::applyFilter);
}

// Done at show time, so titles translated by `prepare` after construction reach the combo; item 0
// gets column 1 (name), matching applyFilter's index 0 = by name.
void TFrmChoicePlu::showEvent(QShowEvent *e)
{
    // The search field names the columns it searches, as their (translated) titles say.
    for (int i = 0; i < 2; ++i)
        if (QTableWidgetItem *title = m_table->horizontalHeaderItem(i + 1))
            m_field->setItemText(i, title->text());
    QDialog::showEvent(e);
}

void TFrmChoicePlu::markRowNumber(int row, bool focused)
{
    QTableWidgetItem *number = row >= 0 ? m_table->verticalHeaderItem(row) : nullptr;
    if (!number)
        return;
    if (focused) {
        QFont bold = m_table->verticalHeader()->font();
        bold.setBold(true);
        number->setFont(bold);
        number->setForeground(QColor(Qt::red));
    } else {
        // Clearing the roles falls back to the header's own font and colour instead of storing a
        // copy.
        number->setData(Qt::FontRole, QVariant());
        number->setData(Qt::ForegroundRole, QVariant());
    }
}

void TFrmChoicePlu::applyFilter()
{
    // Trimmed, so leading or trailing spaces in the box do not change the match.
    const QString filter = rtl::trim(m_search->text());
    const bool byName = m_field->currentIndex() == 0;
    for (int r = 0; r < m_rows.size(); ++r)
        m_table->setRowHidden(r, !pluFilterPasses(byName ? m_rows[r].PluName : m_rows[r].LfCode, filter));
}

int TFrmChoicePlu::visibleRows() const
{
    int n = 0;
    for (int r = 0; r < m_table->rowCount(); ++r)
        n += !m_table->isRowHidden(r);
    return n;
}

void TFrmChoicePlu::confirm()
{
    // The checked PLUs in list order, whatever the search shows; the search stays as it was.
    QList<TObjValue> picked;
    for (int r = 0; r < m_rows.size(); ++r)
        if (m_table->item(r, 0)->checkState() == Qt::Checked)
            picked.append(m_rows[r]);
    // With nothing checked the dialog stays open and result is left unchanged.
    if (picked.isEmpty()) {
        report(m_noPlu->text());
        return;
    }
    result = picked;
    accept();
}

bool ChoosePlu(const QList<TObjValue> &source, QList<TObjValue> &result, QWidget *parent,
               const std::function<void(QWidget *)> &prepare)
{
    TFrmChoicePlu form(source, parent);
    // Runs before exec, so its changes are in place when showEvent copies the header titles.
    if (prepare)
        prepare(&form);
    if (form.exec() != QDialog::Accepted)
        return false;
    // Appended: entries already in the caller's list are kept, and on cancel the list is not
    // touched.
    result.append(form.result);
    return true;
}

} // namespace tmk
