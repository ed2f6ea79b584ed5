/*
 * Lets the user pick a rebate for one sheet row from three kinds: a fixed percentage typed into a
 * box, a period mode, or a date mode. The three kind buttons are not auto-exclusive; setKind
 * checks exactly one of them and enables only the controls of that kind. Every value is turned
 * into a number by rebateValueOf from the kind, the box text and the checked mode. Edit opens
 * TRebateDlg on the chosen mode. pickRebate reads the row's cell through rebateChoiceOf, runs the
 * dialog and writes the result back through the form's model.
 */
#include "plu_manager/ui/rebate_select_form.h"
#include "plu_manager/ui/rebate_form.h"

#include "plu_manager/ui/main_form.h"
#include "plu_manager/ui/sheet_table_model.h"

#include "core/base/rtl.h"
#include "core/ui/translate_form.h"
#include "core/ui/ui_routines.h"

#include <QButtonGroup>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace itemdesk {

TRebateselectfrm::TRebateselectfrm(TMainForm &form) : QDialog(&form), m_form(form)
{
    setObjectName(QStringLiteral("Rebateselectfrm"));
    setWindowTitle(QStringLiteral("Rebate window"));
    auto *layout = new QVBoxLayout(this);
    const char *names[] = {"DiscountRg", "DiscountperiodRg", "DiscountdateRg"};
    const char *captions[] = {"Discount", "Discount period", "Discount date"};
    for (int i = 0; i < 3; ++i) {
        // Each is checked alone; the kinds are not one exclusive group on the form.
        m_kinds[i] = new QRadioButton(QString::fromLatin1(captions[i]), this);
        m_kinds[i]->setObjectName(QLatin1String(names[i]));
        // With auto-exclusion off, a click on an already checked button unchecks it, and setKind
        // then checks it again.
        m_kinds[i]->setAutoExclusive(false);
        connect(m_kinds[i], &QRadioButton::clicked, this, [this, i] { setKind(RebateKind(i)); });
    }
    auto *fixed = new QHBoxLayout;
    fixed->addWidget(m_kinds[0]);
    m_box = new QLineEdit(this);
    m_box->setObjectName(QStringLiteral("Edit1"));
    m_box->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_box));
    m_box->installEventFilter(this);
    fixed->addWidget(m_box);
    auto *percent = new QLabel(QStringLiteral("%"), this);
    percent->setObjectName(QStringLiteral("lbl1"));
    fixed->addWidget(percent);
    layout->addLayout(fixed);

    // Builds one group box of mode buttons whose ids are the 0-based modes, five to a row; mode
    // index 7 goes to row 1, column 2.
    auto modes = [&](int count, QButtonGroup *&group, QWidget *&box, const char *name) {
        auto *g = new QGroupBox(this);
        g->setObjectName(QLatin1String(name));
        auto *grid = new QGridLayout(g);
        group = new QButtonGroup(g);
        for (int i = 0; i < count; ++i) {
            auto *b = new QRadioButton(m_form.LangStr(QStringLiteral("sMode")) + QString::number(i + 1), g);
            group->addButton(b, i);
            grid->addWidget(b, i / 5, i % 5);
        }
        box = g;
    };
    layout->addWidget(m_kinds[1]);
    modes(PeriodModes, m_period, m_periodBox, "RadioGroup1");
    layout->addWidget(m_periodBox);
    layout->addWidget(m_kinds[2]);
    modes(DateModes, m_date, m_dateBox, "RadioGroup2");
    layout->addWidget(m_dateBox);

    auto *buttons = new QHBoxLayout;
    m_edit = new QPushButton(QStringLiteral("Edit"), this);
    m_edit->setObjectName(QStringLiteral("btnEdit"));
    connect(m_edit, &QPushButton::clicked, this, [this] {
        TRebateDlg schedule(m_form);
        // The period id is passed as it is, because ShowMode counts period modes from 0. Date ids
        // get 1 added, because date modes count from 1.
        if (m_kind == RebateKind::Period && m_period->checkedId() >= 0)
            schedule.ShowMode(1, m_period->checkedId());
        else if (m_kind == RebateKind::Date && m_date->checkedId() >= 0)
            schedule.ShowMode(2, m_date->checkedId() + 1);
        else
            schedule.Execute();
    });
    auto *okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("btnOk"));
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &TRebateselectfrm::ok);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addStretch();
    buttons->addWidget(m_edit);
    buttons->addWidget(okButton);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    tmk::TranslateForm(this, *m_form.startup().language);
    tmk::ApplyFormFont(this, 0, m_form.programDir());
}

bool TRebateselectfrm::eventFilter(QObject *watched, QEvent *event)
{
    // Only the fixed-rebate box is filtered; every other object goes straight to QDialog.
    if (watched != m_box)
        return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        // Only the digits are typed; every other key that types something (Backspace among
        // them) is dropped. Keys that move the caret or delete forward still work, and so do
        // the window's keys (Tab, Enter, Esc).
        const auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            break;
        default: {
            const QString text = key->text();
            const bool digit = text.size() == 1 && text.at(0) >= u'0' && text.at(0) <= u'9';
            // Keys with no text, such as the arrows and Delete, get through. Backspace and any
            // text other than one digit are consumed.
            if (key->key() == Qt::Key_Backspace || (!text.isEmpty() && !digit))
                return true;
        }
        }
    } else if (event->type() == QEvent::FocusOut) {
        // Leaving the box within the window checks its value (not when the window itself loses
        // the focus, such as to the warning box).
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // The check is queued so it runs after the focus has moved. checkBoxLeft therefore tests
        // the state again before warning.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && m_kind == RebateKind::Fixed
            && isVisible())
            QMetaObject::invokeMethod(this, &TRebateselectfrm::checkBoxLeft, Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, event);
}

void TRebateselectfrm::checkBoxLeft()
{
    // A value that resolves needs no warning; otherwise the focus goes back to the box before the
    // warning is shown.
    if (!isVisible() || m_kind != RebateKind::Fixed || rebateValueOf(RebateKind::Fixed, m_box->text(), -1))
        return;
    m_box->setFocus();
    m_form.message(m_form.LangStr(QStringLiteral("DiscountRage")), tmk::MsgDlgType::Warning);
}

void TRebateselectfrm::setKind(RebateKind k)
{
    m_kind = k;
    for (int i = 0; i < 3; ++i)
        m_kinds[i]->setChecked(i == int(k));
    m_box->setEnabled(k == RebateKind::Fixed);
    m_periodBox->setEnabled(k == RebateKind::Period);
    m_dateBox->setEnabled(k == RebateKind::Date);
    m_edit->setEnabled(k != RebateKind::Fixed);
    // Focus is set only on a shown dialog; Execute calls this before exec.
    if (isVisible()) {
        if (k == RebateKind::Fixed)
            m_box->setFocus();
    }
}

int TRebateselectfrm::Execute(RebateKind kind, int number)
{
    setKind(kind);
    if (kind == RebateKind::Fixed)
        m_box->setText(QString::number(number));
    else if (QAbstractButton *b = (kind == RebateKind::Period ? m_period : m_date)->button(number))
        b->setChecked(true);
    return exec();
}

std::optional<int> TRebateselectfrm::GetRebateValue() const
{
    // The position is -1 for the fixed kind, and also when no mode button is checked.
    const int position = m_kind == RebateKind::Period ? m_period->checkedId()
                         : m_kind == RebateKind::Date ? m_date->checkedId()
                                                      : -1;
    return rebateValueOf(m_kind, m_box->text(), position);
}

void TRebateselectfrm::ok()
{
    // The dialog closes only when the current kind and input give a value; otherwise it stays open
    // with a message.
    if (GetRebateValue()) {
        accept();
        return;
    }
    // A bad fixed value brings up DiscountRage and the focus goes back to the box. With no mode
    // picked, sChooseRebateMode is shown.
    if (m_kind == RebateKind::Fixed) {
        m_form.message(m_form.LangStr(QStringLiteral("DiscountRage")));
        m_box->setFocus();
    } else {
        m_form.message(m_form.LangStr(QStringLiteral("sChooseRebateMode")));
    }
}

void pickRebate(TMainForm &form, int row)
{
    // `row` is 1-based, as the index(row - 1) below shows; a cell that does not read as an integer
    // counts as 0.
    const RebateChoice c = rebateChoiceOf(tmk::rtl::tryStrToInt(form.sheet().cell(ColRebate, row).trimmed()).value_or(0));
    TRebateselectfrm picker(form);
    if (picker.Execute(c.kind, c.number) != QDialog::Accepted)
        return;
    // The value is written through the model rather than straight into the sheet, and only after
    // OK with a value that resolves.
    if (const auto v = picker.GetRebateValue())
        form.model()->setData(form.model()->index(row - 1, ColRebate), QString::number(*v));
}

} // namespace itemdesk
