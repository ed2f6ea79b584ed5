/*
 * Edits the hotkey and price preferences kept in the program folder, and the titles of some sheet
 * columns. Execute reloads the stored preferences and copies them into the startup settings and
 * the sheet's rules. It then fills the form and runs it modally. Only on OK does store write the
 * form back into the settings, the sheet rules, the grid model's titles and the preference file.
 * Radio button ids are the stored indexes, so a preference value selects its button directly.
 */
#include "plu_manager/ui/preferences_form.h"

#include "plu_manager/ui/main_form.h"
#include "plu_manager/ui/sheet_table_model.h"

#include "core/ui/translate_form.h"
#include "core/ui/ui_routines.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace itemdesk {

TDefineDlg::TDefineDlg(TMainForm &form) : QDialog(&form), m_form(form)
{
    setObjectName(QStringLiteral("DefineDlg"));
    setWindowTitle(QStringLiteral("Preferences"));
    auto *tabs = new QTabWidget(this);
    auto *options = new QWidget(tabs);
    options->setObjectName(QStringLiteral("TabSheet1"));
    auto *optionsLayout = new QVBoxLayout(options);
    auto radioGroup = [&](const char *name, const QString &caption, const QStringList &items) {
        auto *box = new QGroupBox(caption, options);
        box->setObjectName(QLatin1String(name));
        auto *group = new QButtonGroup(box);
        auto *l = new QVBoxLayout(box);
        for (int i = 0; i < items.size(); ++i) {
            auto *b = new QRadioButton(items[i], box);
            // The button's id is its index, which is the value stored for that choice.
            group->addButton(b, i);
            l->addWidget(b);
        }
        optionsLayout->addWidget(box);
        return group;
    };
    const QString key = m_form.LangStr(QStringLiteral("sKey"));
    m_way = radioGroup("RadioGroup1", QStringLiteral("&Download hotkey with PLU?"),
                       {m_form.LangStr(QStringLiteral("sAskMeFirst")), m_form.LangStr(QStringLiteral("sAlwaysSo")),
                        m_form.LangStr(QStringLiteral("sNeedNot"))});
    m_sheet = radioGroup("RadioGroup2", QStringLiteral("&Hotkey sheet type"),
                         {QStringLiteral("112") + key + QStringLiteral(" X 2"), QStringLiteral("56") + key + QStringLiteral(" X 2"),
                          QStringLiteral("60") + key + QStringLiteral(" X 2")});
    // Kept on the form, not shown.
    m_digits = new QSpinBox(options);
    m_digits->setObjectName(QStringLiteral("SpinEdit1"));
    // Values outside 1 to 9 are clamped when set: a stored 12 shows as 9 and is written as 9 on
    // OK.
    m_digits->setRange(1, 9);
    m_digits->setVisible(false);
    m_export = new QCheckBox(QStringLiteral("单价导入导出乘以100"), options);
    m_export->setObjectName(QStringLiteral("CheckBox1"));
    m_export->setVisible(false);
    optionsLayout->addWidget(m_digits);
    optionsLayout->addWidget(m_export);
    tabs->addTab(options, QStringLiteral("Options"));

    m_labels = new QTableWidget(0, 2, tabs);
    m_labels->setObjectName(QStringLiteral("TabSheet2"));
    m_labels->horizontalHeader()->setStretchLastSection(true);
    // Editing starts as soon as a cell becomes current.
    m_labels->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::AllEditTriggers);
    const int labelsTab = tabs->addTab(m_labels, QStringLiteral("Custom field label"));
    // Hidden, but still filled: its cells keep the model's titles, which store writes back on OK.
    tabs->setTabVisible(labelsTab, false);

    auto *buttons = okCancelButtons(this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);

    tmk::TranslateForm(this, *m_form.startup().language);
    tmk::ApplyFormFont(this, 0, m_form.programDir());
}

bool TDefineDlg::Execute()
{
    ItemdeskSettings &s = m_form.startup().settings;
    const Preferences p = readPreferences(m_form.programDir(), s.languageCode);
    // The file's values reach the settings and the sheet's rules before the dialog is shown, so
    // they hold even when it is cancelled.
    s.hotkeyWay = p.hotkeyWay;
    s.hotkeySheetType = p.hotkeySheetType;
    s.priceMaxDigits = p.priceMaxDigit;
    SheetRules rules = m_form.sheet().rules();
    rules.priceMaxDigits = p.priceMaxDigit;
    m_form.sheet().setRules(rules);
    s.exportCheck = p.exportCheck;
    m_digits->setValue(p.priceMaxDigit);
    m_export->setChecked(p.exportCheck);

    m_columns = customLabelColumns(s.languageCode);
    m_labels->setRowCount(m_columns.size());
    for (int i = 0; i < m_columns.size(); ++i) {
        auto *title = new QTableWidgetItem(m_form.LangStr(QStringLiteral("sPluFieldTitle%1").arg(m_columns[i])));
        // Only enabled: the default title can be neither selected nor edited.
        title->setFlags(Qt::ItemIsEnabled);
        m_labels->setItem(i, 0, title);
        m_labels->setItem(i, 1, new QTableWidgetItem(m_form.model()->title(m_columns[i])));
    }
    // A stored index with no matching button leaves its group unchecked.
    if (QAbstractButton *b = m_way->button(p.hotkeyWay))
        b->setChecked(true);
    if (QAbstractButton *b = m_sheet->button(p.hotkeySheetType))
        b->setChecked(true);
    if (exec() == QDialog::Accepted)
        store();
    // True whether the dialog was accepted or cancelled.
    return true;
}

void TDefineDlg::store()
{
    ItemdeskSettings &s = m_form.startup().settings;
    QStringList titles, tips;
    // Titles and tips of every column are gathered so setTitles gets full lists, with only the
    // label columns replaced.
    for (int c = 0; c < SheetColumnCount; ++c) {
        titles << m_form.model()->title(c);
        tips << m_form.model()->tip(c);
    }
    for (int i = 0; i < m_columns.size(); ++i) {
        const QString shown = m_labels->item(i, 1)->text();
        // An emptied label falls back to the translated default title in column 0.
        titles[m_columns[i]] = shown.isEmpty() ? m_labels->item(i, 0)->text() : shown;
    }
    m_form.model()->setTitles(titles, tips);

    Preferences p;
    // checkedId is -1 when nothing is checked, which is stored as 0.
    p.hotkeyWay = std::max(0, m_way->checkedId());
    p.hotkeySheetType = std::max(0, m_sheet->checkedId());
    p.exportCheck = m_export->isChecked();
    p.priceMaxDigit = m_digits->value();
    s.hotkeyWay = p.hotkeyWay;
    s.hotkeySheetType = p.hotkeySheetType;
    s.exportCheck = p.exportCheck;
    s.priceMaxDigits = p.priceMaxDigit;
    SheetRules rules = m_form.sheet().rules();
    rules.priceMaxDigits = p.priceMaxDigit;
    m_form.sheet().setRules(rules);
    QString error;
    // On a failed write the error is shown, but the settings, rules and titles set above stay
    // changed.
    if (!storePreferences(m_form.programDir(), p, &error))
        m_form.message(error, tmk::MsgDlgType::Error);
}

} // namespace itemdesk
