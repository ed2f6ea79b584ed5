/*
 * Builds the Download data dialog and moves its choices between the check boxes and the
 * configuration. The constructor lays out one row per box in kOrder, with a small button in column
 * 0 for the boxes hasButton names. prepare() loads the stored choices, lets ApplyDataDialogRules
 * adjust ticks and visibility for the context of now, and sizes the frame; confirm() reads the
 * boxes back and saves them. Execute() runs prepare, the modal loop and, on OK, confirm.
 */
#include "data_sel_dlg.h"

#include "core/base/ini_file.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace tmk5824 {

namespace {

// The boxes in the order the panel shows them, and whether a button stands beside each.
constexpr DataBox kOrder[] = {BoxPlu,           BoxLabelD0,        BoxLabelD1,     BoxFunctionSet,
                              BoxSingleFont,    BoxDoubleFont,     BoxClearAccount, BoxUserWeightUnit,
                              BoxInputMethod,   BoxFactory,        BoxOtherFont,   BoxLogo};

// Seven boxes get a button: function set, single and double font, user weight unit, factory, other
// font and logo.
bool hasButton(DataBox b)
{
    switch (b) {
    case BoxFunctionSet: case BoxSingleFont: case BoxDoubleFont: case BoxUserWeightUnit: case BoxFactory:
    case BoxOtherFont: case BoxLogo:
        return true;
    default:
        return false;
    }
}

} // namespace

TDataSel1Dlg::TDataSel1Dlg(tmk::IniFile &cfg, Hooks hooks, QWidget *parent)
    : QDialog(parent), m_cfg(cfg), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("DataSel1Dlg"));
    setWindowTitle(QStringLiteral("Download data"));
    m_frame = new QFrame(this);
    m_frame->setObjectName(QStringLiteral("Bevel1"));
    m_frame->setFrameShape(QFrame::StyledPanel);
    auto *grid = new QGridLayout(m_frame);
    int row = 0;
    for (DataBox b : kOrder) {
        // kDataBoxes, m_boxes and m_buttons are indexed by the box's enum value, not by its place
        // in kOrder; boxes without a button keep a null entry in m_buttons.
        const DataBoxInfo &info = kDataBoxes[size_t(b)];
        auto *box = new QCheckBox(QString::fromUtf8(info.caption), m_frame);
        box->setObjectName(QLatin1String(info.name));
        m_boxes[size_t(b)] = box;
        if (hasButton(b)) {
            auto *button = new QPushButton(QStringLiteral("..."), m_frame);
            button->setObjectName(QLatin1String(info.name) + QStringLiteral("Btn"));
            button->setFixedWidth(28);
            // Not auto-default, so Enter reaches the dialog's OK button rather than one of these.
            button->setAutoDefault(false);
            m_buttons[size_t(b)] = button;
            grid->addWidget(button, row, 0);
            connect(button, &QPushButton::clicked, this, [this, b] {
                // A picked logo path replaces m_logoPath; Cancel's empty path keeps the earlier
                // one. Every other button goes to the hooks' button function, when one is set.
                if (b == BoxLogo) {
                    const QString path = m_hooks.askLogo ? m_hooks.askLogo() : QString();
                    if (!path.isEmpty())
                        m_logoPath = path;
                } else if (m_hooks.button) {
                    m_hooks.button(b);
                }
            });
        }
        grid->addWidget(box, row, 1);
        ++row;
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OKBtn"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelBtn"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_frame);
    layout->addWidget(buttons);
}

void TDataSel1Dlg::LoadChoices()
{
    const DataDialogContext c = m_hooks.context ? m_hooks.context() : DataDialogContext();
    DataChoices loaded;
    // The context tells the loader whether the factory tool is present.
    LoadDataChoices(m_cfg, c.factoryToolPresent, loaded);
    for (int b = 0; b < kDataBoxCount; ++b)
        m_boxes[size_t(b)]->setChecked(loaded.on[size_t(b)]);
}

void TDataSel1Dlg::prepare()
{
    LoadChoices();
    const DataDialogContext c = m_hooks.context ? m_hooks.context() : DataDialogContext();
    DataChoices shown;
    for (int b = 0; b < kDataBoxCount; ++b)
        shown.on[size_t(b)] = m_boxes[size_t(b)]->isChecked();
    // The rules may change ticks as well as visibility, so the adjusted ticks are written back;
    // each button shows or hides with its box.
    const DataDialogLayout l = ApplyDataDialogRules(c, shown);
    for (int b = 0; b < kDataBoxCount; ++b) {
        m_boxes[size_t(b)]->setChecked(shown.on[size_t(b)]);
        m_boxes[size_t(b)]->setVisible(l.visible[size_t(b)]);
        if (m_buttons[size_t(b)])
            m_buttons[size_t(b)]->setVisible(l.visible[size_t(b)]);
    }
    m_frame->setMinimumHeight(l.frameHeight());
    // Only the height follows the rules; the width stays as it is.
    resize(width(), l.formHeight());
}

bool TDataSel1Dlg::confirm()
{
    const DataDialogContext c = m_hooks.context ? m_hooks.context() : DataDialogContext();
    DataChoices chosen;
    for (int b = 0; b < kDataBoxCount; ++b)
        chosen.on[size_t(b)] = m_boxes[size_t(b)]->isChecked();
    // The other-font choice ignores its box: it is on only when the language code is CHINESE.
    chosen[BoxOtherFont] = c.code == QLatin1String("CHINESE");
    chosen.logoPath = m_logoPath;
    m_choices = chosen;
    // m_choices is set before saving, so choices() holds this confirmation even when the save
    // fails.
    return SaveDataChoices(m_cfg, m_choices);
}

bool TDataSel1Dlg::Execute()
{
    prepare();
    if (exec() != QDialog::Accepted)
        return false;
    // Execute returns true after OK whatever the save returned.
    confirm();
    return true;
}

} // namespace tmk5824
