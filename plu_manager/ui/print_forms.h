#pragma once
// The PLU list print's dialogs: TPageDlg "Page setup" (margins, the columns to print, header
// and footer, kept in [PLU,Page Setup]), TPrnDlg "Print" (all, one department or a row range),
// TPrintingDlg "Printing" (the page in progress and Cancel), and the File menu's commands.
#include "plu_list_painter.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QSpinBox;

namespace itemdesk {

class TMainForm;

class TPageDlg : public QDialog {
    Q_OBJECT
public:
    TPageDlg(const SheetRules &rules, const QStringList &titles, QWidget *parent = nullptr);
    // Loads `setup` into the controls, shows the dialog; on OK reads them back into `setup`
    // (columns the list leaves out keep their flags).
    bool Execute(PageSetup &setup);
    // The "Options" button's action (the printer set-up).
    std::function<void()> options;

    QListWidget *columns() const { return m_columns; }
    QSpinBox *margin(int i) const { return m_margins[i]; }   // left, top, right, bottom, header, footer
    QLineEdit *header() const { return m_header; }
    QCheckBox *pageNumber() const { return m_pageNumber; }
    QCheckBox *date() const { return m_date; }

private:
    QList<int> m_listed;
    QListWidget *m_columns = nullptr;
    QSpinBox *m_margins[6] = {};
    QLineEdit *m_header = nullptr;
    QCheckBox *m_pageNumber = nullptr;
    QCheckBox *m_date = nullptr;
};

class TPrnDlg : public QDialog {
    Q_OBJECT
public:
    explicit TPrnDlg(QWidget *parent = nullptr);
    bool Execute(PrintRange &range);
    // The "Options" button's action (the printer set-up).
    std::function<void()> options;

    QRadioButton *mode(int m) const { return m_modes[m]; }
    QSpinBox *department() const { return m_dept; }
    QSpinBox *fromBox() const { return m_from; }
    QSpinBox *toBox() const { return m_to; }

private:
    QRadioButton *m_modes[3] = {};
    QSpinBox *m_dept = nullptr;
    QSpinBox *m_from = nullptr;
    QSpinBox *m_to = nullptr;
};

class TPrintingDlg : public QDialog {
    Q_OBJECT
public:
    explicit TPrintingDlg(QWidget *parent = nullptr);
    void ShowPage(const QString &printingPage, int page);
    QLabel *text() const { return m_text; }

private:
    QLabel *m_text = nullptr;
};

void registerPrintCommands(TMainForm &form);

} // namespace itemdesk
