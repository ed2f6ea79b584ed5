#pragma once
// The small dialogs of Itemdesk's scale communication: what a PLU download sends
// (TSelectDownFrm, kept in [ChoiceDownLoad]), the choice of a scale of the link file
// (TIpListFrm), the address prompt of the message-usage map reader (TMapipfrm) and the
// multi-label choice of the sheet's multi-label column (TMultiLabelDlg).
#include "plu_manager/transfer_runs.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QLineEdit;
class QListWidget;

namespace itemdesk {

class TSelectDownFrm : public QDialog {
    Q_OBJECT
public:
    explicit TSelectDownFrm(const QString &programDir, QWidget *parent = nullptr);
    // Shows the dialog with the stored choices; on OK stores them. True when OK was pressed
    // and a box is ticked.
    bool Execute();
    // The boxes filled from [ChoiceDownLoad] (Execute's first step).
    void Prepare();
    DownloadChoices choices;
    QCheckBox *box(int i) const { return m_boxes[i]; }   // Plu, Info, Schedule, HotKey, Nutrition
    QCheckBox *allBox() const { return m_all; }
    void chk1Click();

public slots:
    void accept() override;

private:
    QString m_programDir;
    QCheckBox *m_boxes[5];
    QCheckBox *m_all;
};

class TIpListFrm : public QDialog {
    Q_OBJECT
public:
    explicit TIpListFrm(QWidget *parent = nullptr);
    QListWidget *list() const { return m_list; }
    // The chosen row; -1 when the list is empty.
    int chosen() const;

protected:
    void showEvent(QShowEvent *e) override;

private:
    QListWidget *m_list;
};

class TMapipfrm : public QDialog {
    Q_OBJECT
public:
    explicit TMapipfrm(QWidget *parent = nullptr);
    QLineEdit *addressEdit() const { return m_edit; }
    QCheckBox *checkMessage() const { return m_check; }
    void CheckMessageClick();

private:
    QLineEdit *m_edit;
    QCheckBox *m_check;
};

class TMultiLabelDlg : public QDialog {
    Q_OBJECT
public:
    explicit TMultiLabelDlg(QWidget *parent = nullptr);
    // Ticks the box of the code, shows the dialog; on OK the code of the first ticked box
    // (0 when none). Cancel keeps the code.
    bool Execute(int &code);
    void Prepare(int code);
    int chosenCode() const;
    QCheckBox *box(int i) const { return m_boxes.at(i); }   // in the order of kMultiLabelBoxes

private:
    void BorCheck1Click(int i);
    QList<QCheckBox *> m_boxes;
};

} // namespace itemdesk
