#pragma once
// Itemdesk's main window: the PLU sheet grid over the sheet value, the menus and the two
// toolbars with the row box and the find boxes, the status bar, the weight-unit and package
// menus, the start-up opening of a sheet and the interface and grid font commands.
//
// Commands: every menu item and toolbar button runs a command by name (its component name).
// A command that is not registered says plainly that it is not available yet; command groups
// (sheet_commands_ui.cpp, message_forms.cpp) register theirs with setCommand(). Dialogs and
// message boxes go through Hooks, which tests replace.
#include "plu_manager/itemdesk_db.h"
#include "plu_manager/itemdesk_startup.h"
#include "plu_manager/sheet_file.h"
#include "plu_manager/sheet_value.h"

#include "core/corvex_machine.h"
#include "core/ui/ui_routines.h"

#include <QHash>
#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QDialog;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolBar;

namespace itemdesk {

struct StartupOpening;

class SheetTableModel;
class SheetView;
class MessageForms;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    struct Hooks {
        // A message box; returns the ModalResult of the button pressed.
        std::function<int(const QString &text, tmk::MsgDlgType type, tmk::MsgDlgButtons buttons)> message;
        // Open or save dialog; empty when cancelled.
        std::function<QString(bool save, const QString &filter)> askFile;
        // The same for dialogs whose chosen filter matters: `filters` are the entries, and
        // filterIndex (1-based) comes in as the one to show and goes out as the one chosen.
        // When not set, askFile answers and the index stays.
        std::function<QString(bool save, const QStringList &filters, int &filterIndex)> askFileIndexed;
        // One-line input box; false when cancelled.
        std::function<bool(const QString &caption, const QString &prompt, QString &result)> inputBox;
    };

    // `arguments`: the program's arguments without the program itself.
    explicit TMainForm(const QString &programDir, const QStringList &arguments = {}, QWidget *parent = nullptr,
                       Hooks hooks = {});
    ~TMainForm() override;

    QString programDir() const { return m_programDir; }
    ItemdeskStartup &startup() { return m_startup; }
    ItemdeskDb &db() { return *m_db; }
    PluSheet &sheet() { return *m_sheet; }
    SheetTableModel *model() const { return m_model; }
    SheetView *grid() const { return m_grid; }
    tmk::TMachineList &scales() { return *m_scales; }
    QAction *action(const QString &name) const { return m_actions.value(name); }
    QMenu *weightUnitMenu() const { return m_weightUnitMenu; }
    QMenu *packageMenu() const { return m_packageMenu; }
    MessageForms &messageForms() { return *m_messageForms; }

    QString LangStr(const QString &id) const { return m_startup.LangStr(id); }
    int message(const QString &text, tmk::MsgDlgType type = tmk::MsgDlgType::Warning,
                tmk::MsgDlgButtons buttons = tmk::mbOK);
    QString askFile(bool save, const QString &filter);
    // A file dialog over several filter entries; *filterIndex (1-based) in and out.
    // `startIn`: the folder the dialog opens in (empty: the dialog's own choice).
    QString askFile(bool save, const QStringList &filters, int *filterIndex, const QString &defaultSuffix = {},
                    const QString &startIn = {});
    bool inputBox(const QString &caption, const QString &prompt, QString &result);
    // Translates a window of this program from the language file (its section is the window's
    // name) and gives it the interface font; every dialog gets it when it is created.
    void prepareForm(QWidget *window);

    void setCommand(const QString &name, std::function<void()> run);
    // Runs a command; false when it is not available.
    bool runCommand(const QString &name);
    // "<what> is not available in this version yet."
    void notAvailable(const QString &what);

    // The sheet's check of one cell, with its message shown; used by the grid and by Save.
    bool ValidateCell(int col, int row);
    // Opening and saving; they report failures themselves. `filterIndex` is the open dialog's
    // entry 1..17 (1: by extension) or the save dialog's (0: by extension). A file that cannot
    // be read leaves the window's sheet as it was; with `asNew` (the Open command) the window is
    // cleared as New does before the file's sheet takes its place.
    bool OpenFile(const QString &path, int filterIndex = 1, bool asNew = false);
    bool SaveFile(const QString &path, int filterIndex = 0);
    // Save: under the current name, else through Save as; false when nothing was saved.
    bool Save();
    bool SaveAs();
    // Asks to save a modified sheet; false when the user cancels or saving did not succeed.
    bool AskSaveChanges();
    void ClearSheet();
    // [Applition] FileName, reopened at the next start.
    void StoreLastFileName(const QString &path);
    const QStringList &recentFiles() const { return m_recentFiles; }
    // The file settings of the sheet files.
    SheetFileEnv fileEnv() const;
    // Repaints rows first..last after a command changed the sheet, and the status.
    void sheetChanged(int first = 1, int last = SheetRowCount);
    void FontChanged();
    // The sheet's rules changed while the window is open (an identified scale's type): the
    // columns, the cells and the message editors follow them.
    void sheetRulesChanged();
    void SaveColumnWidths();
    // The width the column's cells need to show every text it can hold whole (0: no such rule).
    int cellTextsWidth(int col) const;
    void LoadColumnWidths();
    // The columns hidden by the edition and the settings.
    QList<int> hiddenColumns() const;
    // The sum of the sale totals of the last upload, in a field of the status bar that column
    // tips and the PLU count leave alone, until the next upload or open; empty hides it.
    void setSaleTotal(const QString &text);
    QString saleTotalText() const;

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void buildActions();
    void buildMenus();
    void buildToolbars();
    void buildUnitMenus();
    void registerCommands();
    void firstShow();
    void openAtStart();
    // What the window opens when it is first shown.
    StartupOpening startupPlan() const;
    bool typedCharacter(int col, int row, QChar key);
    void chooseUnit(int unit);
    void choosePackage(int index);
    void updateStatus();
    void updateCaption();
    void interfaceFont();
    void gridFont();
    void applyEditionRules();

    QString m_programDir;
    QStringList m_arguments;
    Hooks m_hooks;
    ItemdeskStartup m_startup;
    std::unique_ptr<ItemdeskDb> m_db;
    std::unique_ptr<PluSheet> m_sheet;
    std::unique_ptr<tmk::TMachineList> m_scales;
    // The sheet opened at the start, read while the window is built (taken by its open).
    mutable SheetReadAhead m_startSheetAhead;
    QString m_rowMode = QStringLiteral("D");   // the scale list's row mode: "D" download file, "U" update file
    SheetTableModel *m_model = nullptr;
    SheetView *m_grid = nullptr;
    QHash<QString, QAction *> m_actions;
    QHash<QString, std::function<void()>> m_commands;
    QMenu *m_weightUnitMenu = nullptr;
    QMenu *m_packageMenu = nullptr;
    QLineEdit *m_rowBox = nullptr;
    QComboBox *m_findColumn = nullptr;
    QComboBox *m_findText = nullptr;
    MessageForms *m_messageForms = nullptr;
    QLabel *m_saleTotal = nullptr;
    bool m_shown = false;
    bool m_leavingCheck = false;
    bool m_perScaleMode = false;
    bool m_storeNameOnSave = true;   // the first save after New, Open or an import records the name
    QStringList m_refusedFiles;      // files an open refused: Save never writes over them
    QStringList m_recentFiles;
    QStringList m_startupProblems;

    friend class SheetCommandsUi;
};

// An OK and a Cancel button in a button box of `dialog`, named for the language file; the
// caller connects them.
QDialogButtonBox *okCancelButtons(QDialog *dialog, const char *okName = "OKBtn", const char *cancelName = "CancelBtn");
// The main window that `w` is or belongs to, or null.
TMainForm *mainFormOf(QWidget *w);
// prepareForm of the main window `dialog` belongs to (through its parent); nothing without one.
void prepareDialog(QWidget *dialog);

// The command groups' registration, each in its own file.
void registerSheetCommands(TMainForm &form);
void registerMessageCommands(TMainForm &form);
void registerSideTableCommands(TMainForm &form);
void registerFileCommands(TMainForm &form);
void registerTransferCommands(TMainForm &form);
// The multi-label dialog for the cell of the row.
void pickMultiLabel(TMainForm &form, int row);

} // namespace itemdesk
