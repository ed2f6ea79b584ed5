#pragma once
// The message and information editors of the PLU manager: the message editor TMesEditDlg
// (16 line rows by one column per message, over MessageGrid without an item per cell), the
// one-message editor TInputForm opened from a message cell, and the information editors
// TInfoForm and TInform (BRAZIL on a KT scale). Cancel discards what was typed in every one;
// lines beginning with "<@" (trace codes) refuse typing and Delete.
#include "plu_manager/message_editing.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <array>
#include <functional>
#include <optional>
#include <utility>

class QLineEdit;
class QTableView;
class QTableWidget;

namespace itemdesk {

class TMainForm;

class MessageGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    MessageGridModel(MessageGrid &grid, bool protectTraceLines, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void reset();
    std::function<QString(int line)> lineTitle;
    std::function<QString(int column)> columnTitle;

private:
    MessageGrid &m_grid;
    bool m_protect;
};

class TMesEditDlg : public QDialog {
    Q_OBJECT
public:
    TMesEditDlg(TMainForm &form, QWidget *parent = nullptr);
    // Fills the editor from the sheet's list, shows it and stores the grid back into the list
    // whatever button closed it (no Cancel discards); true.
    bool Execute();
    // With trace codes on, the sheet's message file, when another program changed it, is read
    // into the list first; then the grid takes the list.
    void LoadFromMessageList();
    // The first step of LoadFromMessageList alone; true when the list was read again (the grid
    // takes it when next used).
    bool reloadTraceMessages();
    // The sheet's list as it is now goes into the grid when the grid is next used (a sheet of
    // 20000 messages is opened without splitting them all).
    void LoadFromMessageListLater();
    // The sheet's rules changed (an identified scale's type): the columns and their titles
    // follow, and the grid takes the list again at its next use.
    void rulesChanged();
    void StoreToMessageList();
    MessageGrid &grid()
    {
        loadPending();
        return m_grid;
    }
    QTableView *view()
    {
        loadPending();
        return m_view;
    }
    void loadFile(const QString &path);   // Load...: a .msg or a TAB-separated .txt into the grid
    bool saveFile(const QString &path);   // Save: store, then the .msg export

private:
    void loadPending();
    TMainForm &m_form;
    std::optional<std::pair<QStringList, bool>> m_pending;   // the list and its 16-line flag
    MessageGrid m_grid;
    MessageGridModel *m_model;
    QTableView *m_view;
};

class TInputForm : public QDialog {
    Q_OBJECT
public:
    // `protectTraceLines` ([Function] isShowTraceCode): Delete leaves lines that begin with "<@".
    explicit TInputForm(QWidget *parent = nullptr, bool protectTraceLines = false);
    QTableWidget *table() const { return m_table; }
    void setLines(int message, const std::array<QString, MessageLines> &lines);
    std::array<QString, MessageLines> lines() const;

private:
    QTableWidget *m_table;
};

class TInfoForm : public QDialog {
    Q_OBJECT
public:
    explicit TInfoForm(QWidget *parent = nullptr);
    QLineEdit *head, *bottom1, *bottom2;
};

class TInform : public QDialog {
    Q_OBJECT
public:
    explicit TInform(QWidget *parent = nullptr);
    QTableWidget *table;
};

// The editors of one main window and what they share.
class MessageForms {
public:
    explicit MessageForms(TMainForm &form);
    ~MessageForms();

    // The editors, each made when first asked for.
    TMesEditDlg &editor();
    TInputForm &inputForm();
    TInfoForm &infoForm();
    TInform &inform();

    // The sheet was read or cleared: the editor's grid takes its list.
    void sheetOpened();
    // The sheet's rules changed: the editors follow them.
    void rulesChanged();
    // Edits message n alone; true when confirmed (the list is rebuilt then).
    bool EditMessage(int n);
    void editInformation();

private:
    template <class Dialog>
    Dialog *made(Dialog *&dialog, const std::function<Dialog *()> &make);

    TMainForm &m_form;
    TMesEditDlg *m_editor = nullptr;
    TInputForm *m_input = nullptr;
    TInfoForm *m_info = nullptr;
    TInform *m_inform = nullptr;
    std::array<QString, 8> m_temporary;   // the Temporary column of TInform between showings
};

} // namespace itemdesk
