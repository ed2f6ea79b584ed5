/*
 * Small modal dialogs for the transfer commands: the download selection, the scale address list,
 * the message-map address prompt and the multi-label picker. Each one builds its widgets in code
 * with fixed object names, takes its OK and Cancel buttons from okCancel and calls prepareDialog
 * on itself. The dialogs with an Execute method fill their widgets before exec and read the result
 * back only after the dialog is accepted.
 */
#include "transfer_dialogs.h"
#include "main_form.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace itemdesk {

namespace {

// OK is the default button, so Enter accepts; okName lets a dialog give OK another object name, as
// TIpListFrm does with "btnOk", while Cancel is always "Cancelbtn".
QDialogButtonBox *okCancel(QDialog *d, const char *okName = "Okbtn")
{
    auto *buttons = new QDialogButtonBox(d);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QLatin1String(okName));
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("Cancelbtn"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return buttons;
}

} // namespace

// ------------------------------------------------------------------ TSelectDownFrm

TSelectDownFrm::TSelectDownFrm(const QString &programDir, QWidget *parent) : QDialog(parent), m_programDir(programDir)
{
    setObjectName(QStringLiteral("SelectDownFrm"));
    setWindowTitle(QStringLiteral("Select DownLoad"));
    auto *layout = new QVBoxLayout(this);
    // Pairs of object name and caption, in the same order as the choice fields used in Prepare and
    // accept: plu, info, schedule, hotkey, nutrition.
    const char *const names[5][2] = {{"chkPlu", "Plu"}, {"chkInfo", "Info"}, {"chkSchedule", "Schedule"},
                                     {"chkHotKey", "HotKey"}, {"NutritionChk", "Nutrition"}};
    for (int i = 0; i < 5; ++i) {
        m_boxes[i] = new QCheckBox(QLatin1String(names[i][1]), this);
        m_boxes[i]->setObjectName(QLatin1String(names[i][0]));
        layout->addWidget(m_boxes[i]);
    }
    m_all = new QCheckBox(QStringLiteral("All select"), this);
    m_all->setObjectName(QStringLiteral("chk1"));
    layout->addWidget(m_all);
    // The connection is to clicked, not toggled, so only the user's click on All select copies its
    // state to the five boxes; setChecked in Prepare does not trigger it.
    connect(m_all, &QCheckBox::clicked, this, [this] { chk1Click(); });
    layout->addWidget(okCancel(this));
    prepareDialog(this);
}

void TSelectDownFrm::Prepare()
{
    choices = ReadDownloadChoices(m_programDir);
    const bool values[5] = {choices.plu, choices.info, choices.schedule, choices.hotkey, choices.nutrition};
    for (int i = 0; i < 5; ++i)
        m_boxes[i]->setChecked(values[i]);
    // All select always starts unticked, even when all five boxes are ticked.
    m_all->setChecked(false);
}

bool TSelectDownFrm::Execute()
{
    Prepare();
    // An accepted dialog with nothing ticked returns false, although accept has already stored the
    // empty choices by then.
    return exec() == QDialog::Accepted && choices.any();
}

void TSelectDownFrm::chk1Click()
{
    for (QCheckBox *b : m_boxes)
        b->setChecked(m_all->isChecked());
}

void TSelectDownFrm::accept()
{
    choices = {m_boxes[0]->isChecked(), m_boxes[1]->isChecked(), m_boxes[2]->isChecked(), m_boxes[3]->isChecked(),
               m_boxes[4]->isChecked()};
    // Writing the choices here means the next Prepare shows the user's last selection.
    WriteDownloadChoices(m_programDir, choices);
    QDialog::accept();
}

// ------------------------------------------------------------------ TIpListFrm

TIpListFrm::TIpListFrm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("IpListFrm"));
    setWindowTitle(QStringLiteral("Select Ip Address"));
    auto *layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lst1"));
    layout->addWidget(m_list);
    layout->addWidget(okCancel(this, "btnOk"));
    // A double-click accepts with the clicked row as the current row.
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    prepareDialog(this);
}

// -1 for an empty list; otherwise the current row, which showEvent sets to 0.
int TIpListFrm::chosen() const { return m_list->count() ? m_list->currentRow() : -1; }

void TIpListFrm::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // The first address is preselected and focused each time the dialog is shown.
    if (m_list->count()) {
        m_list->setCurrentRow(0);
        m_list->setFocus();
    }
}

// ------------------------------------------------------------------ TMapipfrm

TMapipfrm::TMapipfrm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Mapipfrm"));
    setWindowTitle(QStringLiteral("Ip Address"));
    auto *layout = new QVBoxLayout(this);
    auto *prompt = new QLabel(QStringLiteral("Please,input ipaddress:"), this);
    prompt->setObjectName(QStringLiteral("Label1"));
    layout->addWidget(prompt);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("edtIp"));
    layout->addWidget(m_edit);
    m_check = new QCheckBox(QStringLiteral("Check Message"), this);
    m_check->setObjectName(QStringLiteral("CheckMessage"));
    layout->addWidget(m_check);
    layout->addWidget(okCancel(this));
    connect(m_check, &QCheckBox::toggled, this, [this] { CheckMessageClick(); });
    // The box starts unticked, so this direct call disables the edit from the start; toggled
    // covers every later change.
    CheckMessageClick();
    prepareDialog(this);
}

void TMapipfrm::CheckMessageClick()
{
    const bool on = m_check->isChecked();
    m_edit->setEnabled(on);
    // A disabled edit takes the button background so that it looks inactive.
    m_edit->setBackgroundRole(on ? QPalette::Base : QPalette::Button);
    if (on)
        m_edit->setFocus();
}

// ------------------------------------------------------------------ TMultiLabelDlg

TMultiLabelDlg::TMultiLabelDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("MultiLabelDlg"));
    setWindowTitle(QStringLiteral("Multiple label"));
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    for (int i = 0; i < 10; ++i) {
        auto *b = new QCheckBox(QLatin1String(kMultiLabelBoxes[i].caption), this);
        b->setObjectName(QStringLiteral("BorCheck%1").arg(i + 1));
        // Ten boxes in two columns: box i goes to row i/2 and column i%2, so box 5 lands at row 2,
        // column 1. Captions and codes come from kMultiLabelBoxes in the same order.
        grid->addWidget(b, i / 2, i % 2);
        connect(b, &QCheckBox::clicked, this, [this, i] { BorCheck1Click(i); });
        m_boxes << b;
    }
    layout->addLayout(grid);
    layout->addWidget(okCancel(this));
    prepareDialog(this);
}

void TMultiLabelDlg::BorCheck1Click(int i)
{
    // The boxes act like radio buttons that can all be off: ticking one clears the others, and
    // unticking it leaves none ticked.
    if (!m_boxes[i]->isChecked())
        return;
    for (int k = 0; k < m_boxes.size(); ++k)
        if (k != i)
            m_boxes[k]->setChecked(false);
}

void TMultiLabelDlg::Prepare(int code)
{
    // Ticks the box whose code equals code, or no box when none matches.
    for (int i = 0; i < m_boxes.size(); ++i)
        m_boxes[i]->setChecked(kMultiLabelBoxes[i].code == code);
}

int TMultiLabelDlg::chosenCode() const
{
    // The code of the first ticked box, or 0 when none is ticked.
    for (int i = 0; i < m_boxes.size(); ++i)
        if (m_boxes[i]->isChecked())
            return kMultiLabelBoxes[i].code;
    return 0;
}

bool TMultiLabelDlg::Execute(int &code)
{
    Prepare(code);
    // code changes only when the dialog is accepted; an accepted dialog with no box ticked gives
    // 0.
    if (exec() != QDialog::Accepted)
        return false;
    code = chosenCode();
    return true;
}

} // namespace itemdesk
