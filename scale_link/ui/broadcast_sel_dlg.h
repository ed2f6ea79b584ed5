#pragma once
// TDataSelDlg: the choices of Broadcast data. It keeps, as long as the program runs, the PLU
// file and the two label files, the eight items (PLU, label D0, label D1, function set,
// single-byte fonts, double-byte font, clear account, user weight unit) and the scale type.
// Execute() shows it modally; OK keeps what the user set, Cancel keeps nothing.
#include "scale_link/broadcast_run.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QToolButton;

namespace tmk5824 {

class TDataSelDlg : public QDialog {
    Q_OBJECT
public:
    struct Hooks {
        // An open dialog with this filter and default extension; empty on Cancel.
        std::function<QString(const QString &filter, const QString &suffix)> askFile;
        // The function settings form (broadcast mode).
        std::function<void()> functionSet;
        // The preferences dialog on the page of the fonts (0) or of the weight units (1).
        std::function<void(int page)> preferences;
    };

    // `chinese`: [Language] Code is CHINESE; only then is the double-byte font offered.
    TDataSelDlg(bool chinese, Hooks hooks, QWidget *parent = nullptr);

    // Puts the kept file names into the edits and shows the dialog; true on OK.
    bool Execute();
    // What the dialog keeps between showings.
    BroadcastChoice choice;

    void BitBtn1Click();   // PLU file
    void BitBtn2Click();   // label D0
    void BitBtn3Click();   // label D1

    QCheckBox *box(int n) const { return m_boxes.value(n - 1); }   // BorCheck1..8
    QLineEdit *pluEdit() const { return m_plu; }
    QLineEdit *labelD0Edit() const { return m_d0; }
    QLineEdit *labelD1Edit() const { return m_d1; }
    QRadioButton *type1024() const { return m_1024; }
    QRadioButton *type5120() const { return m_5120; }

private:
    void load();
    void keep();

    Hooks m_hooks;
    QList<QCheckBox *> m_boxes;
    QLineEdit *m_plu = nullptr, *m_d0 = nullptr, *m_d1 = nullptr;
    QRadioButton *m_1024 = nullptr, *m_5120 = nullptr;
};

} // namespace tmk5824
