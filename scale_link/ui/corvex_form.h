#pragma once
// TMK5824's main window: the scale grid of the current link file with the file list beside it,
// the menus, toolbars and keys, the timers, the transfer status window and the run frame that
// every transfer shares, the exit confirmation and the tray icon.
//
// Commands: every menu item, toolbar button, service key and timer runs a command by name
// (the component name of its menu item). A command that is not registered says plainly that
// it is not available yet; later work registers its command with setCommand() in the window's
// constructor (registerCommands()) and so replaces that answer item by item.
#include "scale_link/corvex_settings.h"
#include "scale_link/scale_grid.h"
#include "scale_link/scale_transfer.h"
#include "scale_link/transfer_run.h"

#include "core/corvex_machine.h"

#include <QHash>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <functional>
#include <memory>

class QAction;
class QFileSystemWatcher;
class QListWidget;
class QSystemTrayIcon;
class QTimer;

namespace tmk {
class Startup;
class TAboutBox;
class TCommDlg;
class TProgressForm;
class TScaleBusComm;
class TStatus;
} // namespace tmk

namespace tmk5824 {

class ScaleGridModel;
class ScaleGridView;
class TStatusForm;

// How the window asks the user and reaches the system; a test replaces these.
struct CorvexHooks {
    std::function<void(QMessageBox::Icon, const QString &)> message;
    // A message box with a caption of its own; when only `message` is given, that one shows it.
    std::function<void(QMessageBox::Icon, const QString &title, const QString &text)> titledMessage;
    // An open (save = false) or save dialog starting in the work folder; empty on Cancel.
    // `filter` as for QFileDialog, `suffix` the default extension.
    std::function<QString(const QString &filter, const QString &suffix, bool save)> askFile;
    // An open dialog for an existing file with a caption of its own, starting in `folder`.
    std::function<QString(const QString &caption, const QString &folder, const QString &filter,
                          const QString &suffix)> askOpenFileIn;
    // The input box; false on Cancel.
    std::function<bool(const QString &caption, const QString &prompt, QString &text)> askText;
    // The exit confirmation: 0 quit, 1 minimise to the tray, 2 cancel.
    std::function<int()> askExitMode;
    // Before quitting with a changed link file: QMessageBox::Save, Discard (don't save) or Cancel.
    std::function<int(const QString &text)> askSaveLinkFile;
    // Starts a program with an argument list (never through a shell), not waited for.
    std::function<bool(const QString &program, const QStringList &args)> startProgram;
    // Opens a file or folder with the desktop's viewer.
    std::function<bool(const QString &path)> openPath;
    // The font dialog preset with `font`; false on Cancel.
    std::function<bool(QFont &font)> askFont;
    // The PLU text import dialog for one foreign file: 1 when the user saved a column map that
    // the file passed, 0 or 2 otherwise (tmk::ImportPluFile).
    std::function<int(const QString &sourceFile)> importPluText;
};

class TCorvexForm : public QMainWindow {
    Q_OBJECT
public:
    // `argument`: the first command-line argument (a link file to open in place of the last one).
    // The hooks given replace the window's own (dialogs, message boxes, starting programs).
    TCorvexForm(tmk::Startup &startup, const QString &argument = QString(), const CorvexHooks &hooks = {},
                QWidget *parent = nullptr);
    ~TCorvexForm() override;

    CorvexHooks &hooks() { return m_hooks; }

    // --- commands --------------------------------------------------------------------------
    void setCommand(const QString &name, std::function<void()> run);
    bool hasCommand(const QString &name) const { return m_commands.contains(name); }
    void runCommand(const QString &name);
    // A command the user gave (menu, toolbar, key): while a run holds the transfer lock only
    // the day log's viewer opens, every other command is answered with the busy notice.
    void userCommand(const QString &name);
    QAction *action(const QString &name) const;

    // --- state the commands use --------------------------------------------------------------
    tmk::Startup &startup() { return m_startup; }
    const CorvexSettings &settings() const { return m_settings; }
    CorvexSettings &settings() { return m_settings; }
    QString programDir() const { return m_settings.programDir; }
    QString workDir() const { return m_settings.workDir; }
    QString currentLinkFile() const { return m_linkFile; }
    QString baseCaption() const;
    ScaleGrid &scaleGrid() { return m_grid; }
    tmk::TMachineList &machineList() { return *m_machines; }
    ScaleGridView *gridView() const { return m_view; }
    QListWidget *fileList() const { return m_fileList; }
    tmk::TStatus *statusLine() const { return m_status; }
    QString LangStr(const QString &id) const;
    // A report or log in the desktop's viewer (hooks().openPath); when that fails, its text in a
    // read-only window, or a warning with its full path.
    bool openInViewer(const QString &path, bool atEnd = false);

    // --- the run frame ------------------------------------------------------------------------
    TransferControl &transfers() { return m_transfers; }
    TStatusForm &statusForm() { return *m_statusForm; }
    const DayLog &dayLog() const { return m_dayLog; }
    tmk::TProgressForm &progressForm() { return *m_progress; }
    // The transport of every transfer: serial port "COM" + [Comm] Port at [Comm] BaudRate,
    // retry and broadcast intervals from [Comm] "Retry delay" and "Broadcast delay".
    tmk::TScaleBusComm &transport() { return *m_transport; }
    // Gives the transport the current settings, [SerialDevices] read afresh; each run calls it
    // before it opens the transport.
    void applyCommSettings();
    // What the last identification found out about a scale; every run identifies into it.
    ScaleProfile &scaleProfile() { return m_profile; }
    // "sSystemBusy" for a command that finds a run going.
    void showSystemBusy();
    // Appends one line to today's day log; a failure is shown.
    bool AppendLogLine(const QString &text);
    // SYSTEM.CFG in the program folder; a failure is shown.
    bool WriteCfgString(const QString &section, const QString &key, const QString &value);
    QString ReadCfgString(const QString &section, const QString &key, const QString &def) const;

    // --- link-file commands -------------------------------------------------------------------
    void ClearScaleGrid();
    bool OpenLinkFile(const QString &fileName);
    bool SaveLinkFile(const QString &fileName);
    // New and Open lose the grid: a changed one is offered for saving first, as on Exit.
    void NewLinkFile()
    {
        if (AskSaveLinkFile(false))
            ClearScaleGrid();
    }
    void OpenCommand();
    // True when the link file was saved.
    bool SaveCommand();
    bool SaveAsCommand();
    // The grid differs from the link file as last opened, saved or started new.
    bool linkFileChanged() const;
    // Before quitting (or, `quitting` false, before New or Open replaces the grid): a changed
    // link file is offered for saving; false when the user cancels or the save failed (the
    // program, or the grid, then stays).
    bool AskSaveLinkFile(bool quitting = true);

    // --- other programs -------------------------------------------------------------------------
    bool StartPLUManager(const QStringList &args = {});
    bool StartLabelEditor(const QStringList &args = {});
    // The space bar or a double click on a file cell.
    void activateFileCell(int row, int col, bool empty);
    // Double click, Enter or space on a file of the file list.
    void activateListedFile(const QString &name);
    void refreshFileList();
    // After the work folder changed in the settings: the day log and the file list follow it.
    void applyWorkDir();

    // The calibration reminder check of the first show.
    void CheckCalibrationReminder();
    // The grid's row height and column widths from its font, then the stored widths.
    void LayoutScaleGrid();
    // The columns widened to their longest texts (after a layout or a link file opened).
    void FitGridToTexts();
    // GrdFieldcfg.cfg [TMK5824 StringGrid] CorvexForm.StringGrid1[1..11].
    void LoadGridWidths();
    bool SaveGridWidths();
    // A problem found while building the window: shown at once, or at the first show.
    void reportProblem(const QString &text);
    // Hides the application into the tray (or minimises it when there is no tray).
    void hideToTray();
    void restoreFromTray();
    // A second start on this folder: the window in front now (the transfer status window while
    // it stands for the main window), restored when minimised or in the tray.
    void comeForward();
    // Ends the program at once, without the exit confirmation (tray menu "Quit", termination).
    void quitNow();

    // Timers: the handler of a timer runs on its ticks while no transfer holds the lock (the
    // on-line probe runs regardless). Timers: "OnlineTimer" 1000 ms, "ScheduleTimer" 6000 ms,
    // "TaskQueueTimer" 500 ms (started by the task queue), "TraceCodeTimer" 10000 ms.
    void setTimerHandler(const QString &timer, std::function<void()> run);
    QTimer *timer(const QString &name) const;

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void changeEvent(QEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void buildActions();
    void buildMenus();
    void buildToolbars();
    void buildKeys();
    void buildTimers();
    void buildTray();
    void registerCommands();
    void applyEditionSwitches();
    void firstShow();
    void notAvailableYet(const QString &name);
    // The PLU text import dialog for a file of the work folder, with the schedule timer stopped
    // meanwhile; true when the import reports success.
    bool importPluText(const QString &file);
    void message(QMessageBox::Icon icon, const QString &text);
    // A message box that waits for nothing (object name "RunNotice"), for what is said while a
    // run holds the transfer lock.
    void showNotice(QMessageBox::Icon icon, const QString &title, const QString &text);
    void reportLinkFileIssues(const QString &fileName, const QList<tmk::LinkFileIssue> &issues, const QList<int> &beyond);
    void cellSelected(int row, int col);
    void askCellFileName(int row, int col, const QString &typed = QString());
    bool startProgram(const QString &baseName, const QStringList &args);
    void viewLog(bool todayFirst);
    void timerTick(const QString &name);
    void installHooks(const CorvexHooks &given);

    tmk::Startup &m_startup;
    CorvexSettings m_settings;
    CorvexHooks m_hooks;
    QHash<QString, std::function<void()>> m_commands;
    QHash<QString, QAction *> m_actions;
    QHash<QString, QTimer *> m_timers;
    QHash<QString, std::function<void()>> m_timerHandlers;

    ScaleGrid m_grid;
    ScaleGrid m_savedGrid;   // the grid as the link file holds it
    std::unique_ptr<tmk::TMachineList> m_machines;
    QString m_linkFile;
    TransferControl m_transfers;
    QList<QPointer<QMessageBox>> m_notices;   // the notices of showNotice still open
    tmk::TScaleBusComm *m_transport = nullptr;
    ScaleProfile m_profile;
    DayLog m_dayLog;
    QStringList m_columnTips;
    QStringList m_pendingMessages; // found before the first show
    QStringList m_weightMap;       // the weight-unit texts the import dialog edits

    ScaleGridModel *m_model = nullptr;
    ScaleGridView *m_view = nullptr;
    QListWidget *m_fileList = nullptr;
    // The work folder, watched so that the file list follows files made or deleted there (by
    // this program or another); the list is refilled once a burst of changes has passed.
    QFileSystemWatcher *m_folderWatch = nullptr;
    QTimer *m_fileListRefill = nullptr;
    bool m_nameTyped = false;      // the name box runs for a name typed on a file cell
    tmk::TStatus *m_status = nullptr;
    std::unique_ptr<TStatusForm> m_statusForm;
    std::unique_ptr<tmk::TCommDlg> m_commDlg;
    std::unique_ptr<tmk::TProgressForm> m_progress;
    std::unique_ptr<tmk::TAboutBox> m_about;
    QSystemTrayIcon *m_tray = nullptr;
    bool m_shown = false;
    bool m_quitting = false;
    bool m_wasMaximized = true;
};

} // namespace tmk5824
