/*
 * Builds the Import rule dialog: a checkable list of grid columns beside a letter combo and the
 * From, To and Start spin boxes. m_columns maps list items to grid columns, and m_values holds
 * each item's letter index (0 for none, 1..26 for $A..$Z). The list, combo and item-change
 * handlers keep the check marks, the combo and m_values in step, and block each other's signals so
 * no change feeds back. Execute loads a rule into these widgets, runs the dialog and writes the
 * rule back only on OK.
 */
#include "import_dialog.h"
#include "main_form.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace itemdesk {

TImportDlg::TImportDlg(const QStringList &titles, const SheetRules &rules, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ImportDlg"));
    setWindowTitle(QStringLiteral("Import rule"));
    const int last = ImportRule::lastColumn(rules.showIce);
    const bool brazil = rules.languageCode == QLatin1String("BRAZIL");
    // Grid columns 2 up to lastColumn are offered in order; the BRAZIL edition drops some of them.
    for (int c = 2; c <= last; ++c) {
        if (brazil && (c == 10 || c == 12 || c == 13 || c == 14 || (c == 16 && rules.scaleType == QLatin1String("KT"))))
            continue;
        m_columns << c;
    }
    m_list = new QListWidget(this);
    m_letter = new QComboBox(this);
    // Combo index 0 is the empty entry; indices 1..26 are $A..$Z, matching the values in m_values.
    m_letter->addItem(QString());
    for (int k = 1; k <= 26; ++k)
        m_letter->addItem(QStringLiteral("$") + QChar(u'A' + k - 1));
    m_from = new QSpinBox(this);
    // From takes 1..5120; To's range follows From through applyLimits.
    m_from->setRange(1, 5120);
    m_to = new QSpinBox(this);
    m_start = new QSpinBox(this);
    m_start->setRange(1, 4096);
    for (int c : m_columns) {
        auto *item = new QListWidgetItem(titles.value(c), m_list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    // Selecting a list row shows that item's letter; a stored value outside 0..26 is clamped for
    // display.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int i) {
        const QSignalBlocker b(m_letter);
        m_letter->setCurrentIndex(i >= 0 && i < m_values.size() ? std::clamp(m_values.at(i), 0, 26) : 0);
    });
    // Checking an item that has no letter gives it 1 ($A), and unchecking sets 0. An item that is
    // already checked keeps its letter, so a value of 5 stays 5.
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        const int i = m_list->row(item);
        if (i < 0 || i >= m_values.size())
            return;
        const bool on = item->checkState() == Qt::Checked;
        if (on != (m_values.at(i) > 0))
            m_values[i] = on ? 1 : 0;
        if (i == m_list->currentRow()) {
            const QSignalBlocker b(m_letter);
            m_letter->setCurrentIndex(m_values.at(i));
        }
    });
    // Choosing a letter stores it and checks the item. Choosing the empty entry (k = 0) leaves the
    // value and the check mark as they are.
    connect(m_letter, &QComboBox::currentIndexChanged, this, [this](int k) {
        const int i = m_list->currentRow();
        if (i < 0 || i >= m_values.size() || k <= 0)
            return;
        m_values[i] = k;
        const QSignalBlocker b(m_list);
        m_list->item(i)->setCheckState(Qt::Checked);
    });
    connect(m_from, &QSpinBox::valueChanged, this, [this] { applyLimits(); });
    connect(m_start, &QSpinBox::valueChanged, this, [this] { applyLimits(); });

    auto *form = new QFormLayout;
    const auto label = [this](const char *name, const char *text) {
        auto *l = new QLabel(QLatin1String(text), this);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    form->addRow(label("lblColumn", "Column"), m_letter);
    form->addRow(label("lblFrom", "From"), m_from);
    form->addRow(label("lblTo", "To"), m_to);
    form->addRow(label("lblStart", "Start"), m_start);
    auto *buttons = okCancelButtons(this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *row = new QHBoxLayout;
    row->addWidget(m_list, 1);
    row->addLayout(form);
    auto *top = new QVBoxLayout(this);
    top->addLayout(row);
    top->addWidget(buttons);
    prepareDialog(this);
}

// To spans From..From + 5119, which is 5120 rows: From 10 allows To 10..5129. QSpinBox clamps To's
// current value into the new range.
void TImportDlg::applyLimits()
{
    const int from = m_from->value();
    m_to->setRange(from, from + 5119);
}

// m_values is rebuilt from rule.map, where grid column c is entry c - 2; an entry past the map's
// end reads as 0 and leaves the item unchecked.
bool TImportDlg::Execute(ImportRule &rule, int rowCount)
{
    m_values.clear();
    {
        const QSignalBlocker b(m_list);
        for (int i = 0; i < m_columns.size(); ++i) {
            const int c = m_columns.at(i);
            const int v = c - 2 < rule.map.size() ? rule.map.at(c - 2) : 0;
            m_values << v;
            m_list->item(i)->setCheckState(v > 0 ? Qt::Checked : Qt::Unchecked);
        }
    }
    // From is set first and applyLimits run, so To's range exists before To takes rowCount; a
    // rowCount below From is raised to From by that range.
    m_from->setValue(std::clamp(rule.rangeStart, 1, 5120));
    applyLimits();
    m_to->setValue(std::max(rowCount, 1));
    m_start->setValue(std::clamp(rule.to, 1, 4096));
    m_list->setCurrentRow(0);
    if (exec() != QDialog::Accepted)
        return false;
    // Map entries of columns not in the list keep their values.
    for (int i = 0; i < m_columns.size(); ++i) {
        const int c = m_columns.at(i);
        // Grows the map with zeros until entry c - 2 exists: for c = 7 the map needs 6 entries and
        // index 5 is written.
        while (rule.map.size() < c - 1)
            rule.map << 0;
        rule.map[c - 2] = m_values.at(i);
    }
    rule.rangeStart = m_from->value();
    rule.rangeEnd = m_to->value();
    rule.to = m_start->value();
    return true;
}

} // namespace itemdesk
