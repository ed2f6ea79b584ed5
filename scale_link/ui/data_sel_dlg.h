#pragma once
// TDataSel1Dlg, the Download data dialog: a framed panel of check boxes (PLU, labels, function
// set, fonts, clear account, user weight unit, input method, factory parameters, logo), some
// with a small button to their left, and OK and Cancel. The choices are kept in SYSTEM.CFG
// [ChoiceDownLoad]; which boxes show follows the language, the area, the last identified
// scale and the factory tool's presence (ApplyDataDialogRules).
#include "scale_link/data_downloads.h"

#include <QDialog>
#include <array>
#include <functional>

class QCheckBox;
class QFrame;
class QPushButton;

namespace tmk {
class IniFile;
}

namespace tmk5824 {

class TDataSel1Dlg : public QDialog {
    Q_OBJECT
public:
    struct Hooks {
        // The small button beside a box (function settings, preferences pages, factory tool).
        std::function<void(DataBox)> button;
        // The logo picture: an open dialog with the filter "Bitmaps (*.bmp)|*.bmp"; empty on Cancel.
        std::function<QString()> askLogo;
        // What decides the boxes, read when the dialog opens.
        std::function<DataDialogContext()> context;
    };

    TDataSel1Dlg(tmk::IniFile &cfg, Hooks hooks, QWidget *parent = nullptr);

    // Prepares and shows the dialog; true on OK with the choices stored.
    bool Execute();
    // Reads [ChoiceDownLoad] into the boxes.
    void LoadChoices();
    // Execute's steps before and after the modal loop (the tests drive them without one).
    void prepare();
    bool confirm();

    // The choices of the last OK (the factory choice off until the dialog was confirmed once).
    const DataChoices &choices() const { return m_choices; }
    QCheckBox *box(DataBox b) const { return m_boxes[size_t(b)]; }
    QPushButton *button(DataBox b) const { return m_buttons[size_t(b)]; }
    QFrame *frame() const { return m_frame; }

private:
    tmk::IniFile &m_cfg;
    Hooks m_hooks;
    DataChoices m_choices;
    QString m_logoPath;
    std::array<QCheckBox *, kDataBoxCount> m_boxes{};
    std::array<QPushButton *, kDataBoxCount> m_buttons{};
    QFrame *m_frame = nullptr;
};

} // namespace tmk5824
