/*
 * Builds and runs the Broadcast data choice dialog: eight check boxes, three file rows with browse
 * buttons, settings buttons that call the host's hooks, and a scale-type pair of radio buttons.
 * The public `choice` is what the dialog keeps. load() copies it into the widgets and keep()
 * copies the widgets back. Execute() runs load(), then the modal loop, then keep() only on OK, so
 * Cancel leaves `choice` untouched. The browse buttons only fill the edits, and nothing reaches
 * `choice` before OK.
 */
#include "broadcast_sel_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tmk5824 {

namespace {

// The first entry lists both the PLU and the sheet extensions, so a browse without another choice
// shows both kinds.
const QString kPluFilter =
    QStringLiteral("All Files (*.PLU *.plu *.TXP *.txp);;PLU files (*.PLU *.plu);;PLU sheet files (*.TXP *.txp)");
const QString kLabelFilter = QStringLiteral("Label files (*.SCR *.scr)");

// Every control gets an object name (the edits, boxes and radios as well) so it can be looked up
// by name.
QToolButton *toolButton(const char *name, const QString &text, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    return b;
}

} // namespace

TDataSelDlg::TDataSelDlg(bool chinese, Hooks hooks, QWidget *parent) : QDialog(parent), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("DataSelDlg"));
    setWindowTitle(QStringLiteral("Broadcast data"));
    // Index i is check box BorCheck(i+1), box(i+1), grid row i and, in load() and keep(), the i-th
    // choice field; reordering any of these breaks the pairing.
    static const char *const captions[8] = {"PLU",
                                            "Label-D0",
                                            "Label-D1",
                                            "Function set",
                                            "Single byte scale font (eg. English)",
                                            "Double byte scale font (eg. Chinese)-LFZK",
                                            "Clear account data",
                                            "User weight unit"};
    auto *grid = new QGridLayout;
    // Each check box sits in column 0 of its own row, so a file edit or settings button added for
    // row i lines up with box i.
    for (int i = 0; i < 8; ++i) {
        auto *b = new QCheckBox(QString::fromLatin1(captions[i]), this);
        b->setObjectName(QStringLiteral("BorCheck%1").arg(i + 1));
        m_boxes << b;
        grid->addWidget(b, i, 0);
    }
    // Puts an edit in column 1 and a "..." button in column 2 of the given row, and wires the
    // button to the given member slot; the edit is returned so the caller can store it.
    const auto fileRow = [&](int row, const char *edit, const char *button, void (TDataSelDlg::*click)()) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(edit));
        e->setMinimumWidth(260);
        grid->addWidget(e, row, 1);
        QToolButton *b = toolButton(button, QStringLiteral("..."), this);
        connect(b, &QToolButton::clicked, this, click);
        grid->addWidget(b, row, 2);
        return e;
    };
    m_plu = fileRow(0, "PLUNameEdit", "BitBtn1", &TDataSelDlg::BitBtn1Click);
    m_d0 = fileRow(1, "LabelD0Edit", "BitBtn2", &TDataSelDlg::BitBtn2Click);
    m_d1 = fileRow(2, "LabelD1Edit", "BitBtn3", &TDataSelDlg::BitBtn3Click);
    // Row 6 (clear account) gets no button. An empty std::function is checked before the call, so
    // a button without an action does nothing when clicked.
    const auto settingsButton = [&](int row, const char *name, std::function<void()> run) {
        QToolButton *b = toolButton(name, QStringLiteral("..."), this);
        connect(b, &QToolButton::clicked, this, [run = std::move(run)] {
            if (run)
                run();
        });
        grid->addWidget(b, row, 2);
        return b;
    };
    settingsButton(3, "SpeedButton4", [this] {
        if (m_hooks.functionSet)
            m_hooks.functionSet();
    });
    // Both font rows (single- and double-byte) open the preferences on page 0; only the
    // weight-unit row asks for page 1.
    settingsButton(4, "SpeedButton5", [this] {
        if (m_hooks.preferences)
            m_hooks.preferences(0);
    });
    QToolButton *lfzkButton = settingsButton(5, "SpeedButton6", [this] {
        if (m_hooks.preferences)
            m_hooks.preferences(0);
    });
    settingsButton(7, "SpeedButton8", [this] {
        if (m_hooks.preferences)
            m_hooks.preferences(1);
    });
    // The double-byte row and its button exist in every case but are shown only for the Chinese
    // language; keep() reads that box only while it is shown.
    m_boxes[5]->setVisible(chinese);
    lfzkButton->setVisible(chinese);

    auto *type = new QGroupBox(QStringLiteral("Scale type"), this);
    type->setObjectName(QStringLiteral("RadioGroup1"));
    auto *typeLayout = new QHBoxLayout(type);
    m_1024 = new QRadioButton(QStringLiteral("1024 PLU"), type);
    m_1024->setObjectName(QStringLiteral("RadioType1024"));
    m_5120 = new QRadioButton(QStringLiteral("5120 PLU"), type);
    m_5120->setObjectName(QStringLiteral("RadioType5120"));
    typeLayout->addWidget(m_1024);
    typeLayout->addWidget(m_5120);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OKBtn"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelBtn"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(type);
    layout->addWidget(buttons);
    // Fills the widgets from the default `choice` so they hold sensible values even before the
    // first Execute().
    load();
}

void TDataSelDlg::load()
{
    m_plu->setText(choice.pluFile);
    m_d0->setText(choice.labelD0File);
    m_d1->setText(choice.labelD1File);
    const bool on[8] = {choice.plu,          choice.labelD0,         choice.labelD1,      choice.functionSet,
                        choice.singleByteFonts, choice.doubleByteFont, choice.clearAccount, choice.userWeightUnit};
    for (int i = 0; i < 8; ++i)
        m_boxes[i]->setChecked(on[i]);
    (choice.type5120 ? m_5120 : m_1024)->setChecked(true);
}

void TDataSelDlg::keep()
{
    // Trimmed, so a name with stray spaces around it is kept without them.
    choice.pluFile = m_plu->text().trimmed();
    choice.labelD0File = m_d0->text().trimmed();
    choice.labelD1File = m_d1->text().trimmed();
    choice.plu = m_boxes[0]->isChecked();
    choice.labelD0 = m_boxes[1]->isChecked();
    choice.labelD1 = m_boxes[2]->isChecked();
    choice.functionSet = m_boxes[3]->isChecked();
    choice.singleByteFonts = m_boxes[4]->isChecked();
    // keep() runs after exec() has hidden the dialog, when isVisible() is false for every child;
    // isVisibleTo(this) tests only the explicit hiding done in the constructor.
    choice.doubleByteFont = m_boxes[5]->isVisibleTo(this) && m_boxes[5]->isChecked();
    choice.clearAccount = m_boxes[6]->isChecked();
    choice.userWeightUnit = m_boxes[7]->isChecked();
    choice.type5120 = m_5120->isChecked();
}

// Reloads first, so edits abandoned with Cancel last time are replaced by the kept values.
bool TDataSelDlg::Execute()
{
    load();
    if (exec() != QDialog::Accepted)
        return false;
    keep();
    return true;
}

// With no askFile hook the button does nothing; an empty answer (Cancel) leaves the edit as it
// was.
void TDataSelDlg::BitBtn1Click()
{
    if (!m_hooks.askFile)
        return;
    const QString f = m_hooks.askFile(kPluFilter, QStringLiteral("PLU"));
    if (!f.isEmpty())
        m_plu->setText(f);
}

void TDataSelDlg::BitBtn2Click()
{
    if (!m_hooks.askFile)
        return;
    const QString f = m_hooks.askFile(kLabelFilter, QStringLiteral("SCR"));
    if (!f.isEmpty())
        m_d0->setText(f);
}

void TDataSelDlg::BitBtn3Click()
{
    if (!m_hooks.askFile)
        return;
    // Label D1 browses with the same filter and suffix as label D0.
    const QString f = m_hooks.askFile(kLabelFilter, QStringLiteral("SCR"));
    if (!f.isEmpty())
        m_d1->setText(f);
}

} // namespace tmk5824
