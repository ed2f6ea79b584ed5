/*
 * Implements the program's main window: a grid of scales and their files, a list of files in the
 * work folder, menus, toolbars, service shortcuts, timers and a tray icon. Every menu item,
 * toolbar button and shortcut goes by name through userCommand(), which refuses while a transfer
 * holds the lock, then to runCommand() and the m_commands table filled by registerCommands() and
 * the install* functions. Timer ticks likewise go by name to handlers registered elsewhere. Link
 * files flow from the file into m_machines and then into m_grid; m_savedGrid holds the last loaded
 * or saved grid, so comparing it with m_grid tells whether the user must be asked to save. User
 * interaction goes through the replaceable hooks in m_hooks.
 */
#include "corvex_form.h"
#include "appearance.h"
#include "broadcast_commands.h"
#include "comm_timing.h"
#include "data_download_commands.h"
#include "download_commands.h"
#include "font_commands.h"
#include "key_layout_commands.h"
#include "prefer_dlg.h"
#include "program_update_commands.h"
#include "report_commands.h"
#include "schedule_commands.h"
#include "sales_commands.h"
#include "service_commands.h"
#include "settings_commands.h"

#include "scale_grid_view.h"
#include "small_dialogs.h"
#include "small_forms.h"
#include "status_form.h"

#include "scale_link/grid_texts.h"
#include "scale_link/main_look.h"

#include "core/base/rtl.h"
#include "core/base/files.h"
#include "core/base/ini_file.h"
#include "core/routines.h"
#include "core/scale_bus_comm.h"
#include "core/serial_port_map.h"
#include "core/startup.h"
#include "core/ui/about_box.h"
#include "core/ui/comm_dlg.h"
#include "core/ui/import_plu_set_form.h"
#include "core/ui/input_box.h"
#include "core/ui/menu_table.h"
#include "core/ui/own_controls.h"
#include "core/ui/progress_form.h"
#include "core/ui/translate_form.h"
#include "core/ui/ui_routines.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFontDialog>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <utility>

namespace tmk5824 {

namespace {

using tmk::MenuEntry;
using tmk::ToolEntry;

// Menu items: component name, caption, shortcut (see core/ui/menu_table.h).
const MenuEntry kMenus[] = {
    {">FileMenu", "&File"},
    {"New1", "&New"},
    {"Open1", "&Open...", "F3"},
    {"SaveItem", "&Save", "Ctrl+S"},
    {"Saveas1", "Save &as..."},
    {nullptr, nullptr},
    {"Preferences1", "Pre&ferences..."},
    {"Setfunction1", "Set function...", "F6"},
    {nullptr, nullptr},
    {"ChangeskinItem", "Change skin..."},
    {"FontItem", "Font..."},
    {nullptr, nullptr},
    {"ViewLFZKcode1", "View LFZK code..."},
    {"PrintLFZK1", "&Print LFZK..."},
    {"ExitSeparator", nullptr},
    {"ExitItem", "E&xit"},
    {">CommMenu", "&Communication"},
    {"CommsetItem", "&Set..."},
    {"Detectport1", "&Detect port..."},
    {">NetworkMenu", "&Network"},
    {"UpdateItem", "&Update program..."},
    {nullptr, nullptr},
    {"Test1", "&Test network", "F12"},
    {"Cycletest1", "&Cycle test"},
    {"Reversetest1", "&Reverse test..."},
    {"BroadcastSeparator", nullptr},
    {"Broadcastdata1", "&Broadcast data..."},
    {nullptr, nullptr},
    {"Download1", "&Download data..."},
    {"DownloadPLU1", "Download PLU", "F9"},
    {"Downloadshortcut1", "Download &hotkey", "F2"},
    {"UpdatePLU1", "Update PLU", "F8"},
    {"Updateprice1", "Update price", "F7"},
    {nullptr, nullptr},
    {"UploadAccount1", "Upload account"},
    {"UploadParameter1", "Upload Parameter"},
    {"UpdatePLU2", "Update PLU && upload account"},
    {nullptr, nullptr},
    {"Salereport1", "Sale report"},
    {"NSaleDetail", "Sales detail inquiry"},
    {"UploadSecurityLog", "Upload &security log"},
    {nullptr, nullptr},
    {"Viewlog1", "&View log..."},
    {">Program1", "&Programs"},
    {"Label3", "&Label editor"},
    {"PluManagesystemItem", "&PLU manager"},
    {"FendrelManager1", "&Fendrel manager"},
    {">HelpMenu", "&Help"},
    {"AboutItem", "&About..."},
};

// Toolbar buttons: toolbar, component name, hint, the command they run, icon.
const ToolEntry kTools[] = {
    {"MainToolbar", "NewBtn", "New", "New1", QStyle::SP_FileIcon},
    {"MainToolbar", "OpenBtn", "Open", "Open1", QStyle::SP_DialogOpenButton},
    {"MainToolbar", "SaveBtn", "Save", "SaveItem", QStyle::SP_DialogSaveButton},
    {"MainToolbar", "PreferencesBtn", "Preferences", "Preferences1", QStyle::SP_FileDialogDetailedView},
    {"MainToolbar", "CommBtn", "Set communication parameter", "CommsetItem", QStyle::SP_DriveNetIcon},
    {"MainToolbar", "ViewLFZKCodeBtn", "View LFZK code", "ViewLFZKcode1", QStyle::SP_FileDialogContentsView},
    {"MainToolbar", "ExitBtn", "Exit", "ExitItem", QStyle::SP_DialogCloseButton},
    {"CorvexToolbar", "TestBtn", "Test", "Test1", QStyle::SP_ComputerIcon},
    {"CorvexToolbar", "DownLoadBtn", "Download data", "Download1", QStyle::SP_ArrowDown},
    {"CorvexToolbar", "BroadcastBtn", "Broadcast data", "Broadcastdata1", QStyle::SP_MediaVolume},
    {"CorvexToolbar", "ViewLogBtn", "View log", "ViewLogBtn", QStyle::SP_FileDialogInfoView},
    {"EditToolbar", "LabelBtn", "Start label editor", "Label3", QStyle::SP_FileDialogNewFolder},
    {"EditToolbar", "PLUBtn", "Start PLU manager", "PluManagesystemItem", QStyle::SP_FileDialogListView},
    {"EditToolbar", "FendrelBtn", "Start Fendrel manager", "FendrelManager1", QStyle::SP_DirHomeIcon},
    {"EditToolbar", "SetFunBtn", "Set function of label scale", "Setfunction1", QStyle::SP_BrowserReload},
};

// The service keys (Ctrl+Alt, with or without Shift) and the commands they run.
const std::pair<const char *, const char *> kServiceKeys[] = {
    {"F12", "TemperatureAdjust"}, {"F11", "CounterTemperatureTable"}, {"F9", "SelfTest"},
    {"F6", "UploadMemoryRange"},  {"F5", "UploadScaleProgram"},       {"F3", "ClearMemoryRange"},
    {"F4", "CommTiming"},         {"L", "WriteLfzkCodeTable"},
};

// Captions of the commands that have no menu item of their own.
QString commandCaption(const QString &name)
{
    // A name missing from this table is shown as it stands (value's default), so a new command
    // still gets some caption.
    static const QHash<QString, QString> captions = {
        {QStringLiteral("TemperatureAdjust"), QStringLiteral("Temperature adjustment")},
        {QStringLiteral("CounterTemperatureTable"), QStringLiteral("Counter-temperature table")},
        {QStringLiteral("SelfTest"), QStringLiteral("Self test")},
        {QStringLiteral("UploadMemoryRange"), QStringLiteral("Upload a memory range")},
        {QStringLiteral("UploadScaleProgram"), QStringLiteral("Upload the scale program")},
        {QStringLiteral("ClearMemoryRange"), QStringLiteral("Clear a memory range")},
        {QStringLiteral("CommTiming"), QStringLiteral("Communication timing")},
        {QStringLiteral("WriteLfzkCodeTable"), QStringLiteral("Write the LFZK code table")},
        {QStringLiteral("LineStatus"), QStringLiteral("Line status")},
        {QStringLiteral("KeyboardLayoutEditor"), QStringLiteral("Keyboard layout editor")},
    };
    return captions.value(name, name);
}

// Turns one problem kind into its text; a kind outside the switch yields an empty text.
QString linkIssueText(tmk::LinkFileIssue::Kind k)
{
    switch (k) {
    case tmk::LinkFileIssue::MissingColumns:
        return QStringLiteral("fewer than the 11 grid columns; the missing cells are empty");
    case tmk::LinkFileIssue::IncompleteTasks:
        return QStringLiteral("the timed-task fields end early; the rest keep their defaults");
    case tmk::LinkFileIssue::BadTaskField:
        return QStringLiteral("a timed-task field is no number or date; it and the rest keep their defaults");
    case tmk::LinkFileIssue::ExtraFields:
        return QStringLiteral("more than 40 fields; the extra ones are not kept");
    case tmk::LinkFileIssue::BadAddress:
        return QStringLiteral("the address is neither a scale's IPv4 address nor a serial number");
    case tmk::LinkFileIssue::ControlChars:
        return QStringLiteral("control characters (binary data) in the line");
    case tmk::LinkFileIssue::DroppedLine:
        return QStringLiteral("only control characters (binary data); the line is not kept");
    }
    return {};
}

} // namespace

TCorvexForm::TCorvexForm(tmk::Startup &startup, const QString &argument, const CorvexHooks &hooks, QWidget *parent)
    : QMainWindow(parent), m_startup(startup), m_machines(std::make_unique<tmk::TMachineList>()),
      m_dayLog(startup.programFolder())
{
    // The main window's object name, like every other object name set here, lets windows, actions
    // and widgets be looked up by name.
    setObjectName(QStringLiteral("CorvexForm"));
    // The program's message boxes are titled in its language.
    tmk::SetMessageDlgTitles(tmk::MessageDlgTitlesOf(startup.values().lngstr));
    // Installed first: every message() below, including reportProblem(), goes through m_hooks.
    installHooks(hooks);

    // Creation: settings, folders, the scale list.
    m_settings.load(m_startup.systemCfg(), startup.programFolder(), m_startup.values().barcodeElements);
    // When the PT element is not to be shown, it is switched off in the shared barcode element
    // table, so every later user of that table sees it disabled.
    if (!m_startup.config().IsShowPT) {
        tmk::BarcodeElementTable &elements = m_startup.values().barcodeElements;
        for (int i = 0; i < elements.size(); ++i)
            if (elements[i].Name == "PT")
                elements[i].Enabled = 0;
    }
    // The day log follows the work folder just loaded from the settings; applyWorkDir() repeats
    // this when the folder changes.
    m_dayLog.setWorkDir(m_settings.workDir);
    if (!canCreateFilesIn(m_settings.workDir))
        reportProblem(QStringLiteral("The work folder %1 cannot be written to: sheets, logs and sales files cannot be "
                                     "saved there. Choose another work folder in Preferences.")
                          .arg(QDir::toNativeSeparators(m_settings.workDir)));
    // mkpath succeeds without change when the folder exists already.
    QDir(programDir()).mkpath(QStringLiteral("bak"));
    QDir(programDir()).mkpath(QStringLiteral("DB"));
    // Parented to the window, so Qt deletes it with the window.
    m_transport = new tmk::TScaleBusComm(programDir(), this);
    m_transport->setLanguage(&m_startup.language());
    // A datagram that cannot leave (no socket, an address no scale has) is shown at once.
    connect(m_transport, &tmk::TScaleBusComm::sendException, this,
            [this](const QString &text) { message(QMessageBox::Information, text); });
    // Needs m_transport to exist; called again when the user confirms the communication dialog.
    applyCommSettings();
    // Lets an abort request of the transfer control also stop what the transport is doing at that
    // moment.
    m_transfers.setTransportAbort([this] { m_transport->Abort(); });
    m_machines->Dir = programDir();
    m_machines->FilterByIp = m_settings.filterPluChk;
    m_machines->OnSaveError = [this](const QString &file, const QString &error) {
        message(QMessageBox::Critical, QStringLiteral("%1\n%2").arg(QDir::toNativeSeparators(file), error));
    };
    // The bare caption; SaveAsCommand() adds the file name in brackets.
    setWindowTitle(baseCaption());
    resize(1024, 768);

    m_model = new ScaleGridModel(m_grid, this);
    m_view = new ScaleGridView(m_model, this);
    // The model asks this whether a column's title fits its current width: e.g. title 80 px,
    // header margin 3 px each side, section 85 px → 86 > 85, so it does not fit.
    m_model->setTitleFits([this](int section) {
        const QHeaderView *h = m_view->horizontalHeader();
        const int margins = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
        const QString title = m_model->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
        return QFontMetrics(h->font()).horizontalAdvance(title) + margins <= h->sectionSize(section);
    });
    m_fileList = new QListWidget(this);
    m_fileList->setObjectName(QStringLiteral("FileListBox1"));
    m_folderWatch = new QFileSystemWatcher(this);
    // Single-shot and restarted by each directoryChanged, so a burst of folder changes ends in one
    // refresh 100 ms after the last of them.
    m_fileListRefill = new QTimer(this);
    m_fileListRefill->setSingleShot(true);
    m_fileListRefill->setInterval(100);
    connect(m_fileListRefill, &QTimer::timeout, this, [this] { refreshFileList(); });
    connect(m_folderWatch, &QFileSystemWatcher::directoryChanged, m_fileListRefill, qOverload<>(&QTimer::start));
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    splitter->addWidget(m_view);
    splitter->addWidget(m_fileList);
    splitter->setStretchFactor(0, 1);
    // Initial sizes for a 1024-pixel-wide window; the stretch factor gives the grid any later
    // extra width.
    splitter->setSizes({855, 169});
    setCentralWidget(splitter);
    m_status = new tmk::TStatus(this);
    m_status->setObjectName(QStringLiteral("Status1"));
    statusBar()->addWidget(m_status, 1);

    // The actions must exist before the menus and toolbars look them up by name in m_actions, and
    // before registerCommands() fills the table they run through.
    buildActions();
    buildMenus();
    buildToolbars();
    buildKeys();
    buildTimers();
    buildTray();
    registerCommands();

    connect(m_view, &ScaleGridView::fileCellActivated, this, &TCorvexForm::activateFileCell);
    // A name typed on a file cell goes through the same box as the space bar on an empty one.
    connect(m_view, &ScaleGridView::fileNameTyped, this, [this](int row, int col, const QString &typed) {
        if (m_transfers.isBusy()) {
            showSystemBusy();
            return;
        }
        // m_nameTyped tells askText to pass the box the keys typed before it has the keyboard; the
        // old value is restored afterwards so a nested call does not clear it early.
        const bool was = std::exchange(m_nameTyped, true);
        askCellFileName(row, col, typed);
        m_nameTyped = was;
    });
    connect(m_view, &ScaleGridView::cellSelected, this, &TCorvexForm::cellSelected);
    connect(m_fileList, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *it) { activateListedFile(it->text()); });
    connect(m_status, &tmk::TStatus::clicked, this, [this] { userCommand(QStringLiteral("LineStatus")); });
    m_fileList->installEventFilter(this);
    // Filtering every application event lets eventFilter() see keys before the focused control
    // does and pause hints.
    qApp->installEventFilter(this);

    LocalizeGridTexts(m_startup.language());
    // The dialogs that live as long as the program.
    QStringList statusTitles;
    // Five titles for the status window's fields, taken from the language file by number.
    for (int c = 0; c < 5; ++c)
        statusTitles << LangStr(QStringLiteral("StatusFieldTitle%1").arg(c));
    m_statusForm = std::make_unique<TStatusForm>(m_grid, statusTitles, this);
    // Column 0 of the status form matches the grid's row header, column n the grid's column n-1,
    // so both line up.
    m_statusForm->setColumnWidths([this](int col) {
        return col == 0 ? m_view->verticalHeader()->width() : m_view->columnWidth(col - 1);
    });
    connect(m_statusForm.get(), &TStatusForm::abortRequested, &m_transfers, &TransferControl::requestAbort);
    m_commDlg = std::make_unique<tmk::TCommDlg>(m_startup.config(), tmk::TCommDlg::Variant::ScaleLink, this);
    m_progress = std::make_unique<tmk::TProgressForm>(tmk::TProgressForm::Variant::ScaleLink, this);
    m_progress->setMainWindow(this);
    m_progress->setOnCancel([this] { m_transfers.requestAbort(); });
    m_about = std::make_unique<tmk::TAboutBox>(m_startup.systemCfg(), programDir(),
                                               QFileInfo(QCoreApplication::applicationFilePath()).fileName(), this);

    // The link file: the last one (or the one named after the language file), or the argument.
    const StartLinkFile start = startLinkFile(argument, m_settings, m_startup.language().path());
    // No start file (empty path) leaves the grid as it is. A file named on the command line
    // replaces the grid, and ClearScaleGrid() also makes that emptied grid count as saved.
    if (!start.path.isEmpty()) {
        if (start.fromArgument)
            ClearScaleGrid();
        OpenLinkFile(start.path);
    }
    // After the link file, so edition switches are the last word on which actions are visible.
    applyEditionSwitches();
    refreshFileList();
    m_view->setCurrentCell(1, 1);
}

TCorvexForm::~TCorvexForm()
{
    qApp->removeEventFilter(this);
    // Notices have no parent (see showNotice), so the window deletes any that are still open; a
    // notice already gone has a null QPointer, which delete ignores.
    for (const QPointer<QMessageBox> &open : std::as_const(m_notices))
        delete open.data();
}

void TCorvexForm::installHooks(const CorvexHooks &given)
{
    // Maps the Qt icon onto the program's own dialog types; any icon other than Critical or
    // Warning becomes Information.
    m_hooks.message = [this](QMessageBox::Icon icon, const QString &text) {
        const tmk::MsgDlgType type = icon == QMessageBox::Critical  ? tmk::MsgDlgType::Error
                                     : icon == QMessageBox::Warning ? tmk::MsgDlgType::Warning
                                                                    : tmk::MsgDlgType::Information;
        // While a run holds the transfer lock, the window's events come through the run's own
        // pumps: a box that waited there for its answer would hold the run until then.
        if (m_transfers.isBusy()) {
            showNotice(icon, tmk::MessageDlgTitle(type), text);
            return;
        }
        tmk::ShowMessageDlg(text, type, tmk::mbOK, 0, this);
    };
    m_hooks.titledMessage = [this](QMessageBox::Icon icon, const QString &title, const QString &text) {
        if (m_transfers.isBusy()) {
            showNotice(icon, title, text);
            return;
        }
        QMessageBox box(icon, title, text, QMessageBox::Ok, this);
        tmk::KeepTitleShown(&box);
        box.exec();
    };
    // Starts in the work folder; an empty result means Cancel or no file chosen. For saving, any
    // name is allowed and the default suffix is added.
    m_hooks.askFile = [this](const QString &filter, const QString &suffix, bool save) {
        QFileDialog d(this, QString(), workDir(), filter);
        d.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        d.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        d.setDefaultSuffix(suffix);
        return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().first() : QString();
    };
    m_hooks.askOpenFileIn = [this](const QString &caption, const QString &folder, const QString &filter,
                                   const QString &suffix) {
        QFileDialog d(this, caption, folder, filter);
        d.setAcceptMode(QFileDialog::AcceptOpen);
        d.setFileMode(QFileDialog::ExistingFile);
        d.setDefaultSuffix(suffix);
        return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().first() : QString();
    };
    // `text` is replaced by the box's result even when the box is cancelled.
    m_hooks.askText = [this](const QString &caption, const QString &prompt, QString &text) {
        QString result;
        // A name typed on a file cell: the box takes the keys typed on before it has the keyboard.
        const bool ok = tmk::ShowInputBox([this](const QString &id) { return LangStr(id); }, programDir(), caption,
                                          prompt, text, false, result, this, m_nameTyped ? this : nullptr);
        text = result;
        return ok;
    };
    m_hooks.askExitMode = [this] { return AskExitMode(&m_startup.language(), programDir(), this); };
    // Returns the QMessageBox button pressed; AskSaveLinkFile() tells Save, Discard and anything
    // else apart.
    m_hooks.askSaveLinkFile = [this](const QString &text) {
        QMessageBox box(QMessageBox::Warning, baseCaption(), text,
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
        box.setObjectName(QStringLiteral("LinkFileNotSaved"));
        box.button(QMessageBox::Save)->setText(LangStr(QStringLiteral("sSaveLinkFile")));
        box.button(QMessageBox::Discard)->setText(LangStr(QStringLiteral("sDontSaveLinkFile")));
        box.button(QMessageBox::Cancel)->setText(LangStr(QStringLiteral("sButtonCancel")));
        box.setDefaultButton(QMessageBox::Save);
        return box.exec();
    };
    // Started detached with the program folder as working folder; the program is not waited for.
    m_hooks.startProgram = [this](const QString &program, const QStringList &args) {
        return QProcess::startDetached(program, args, programDir());
    };
    m_hooks.openPath = [](const QString &path) { return tmk::OpenWithDesktop(path); };
    m_hooks.importPluText = [this](const QString &file) {
        return tmk::ImportPluFile(file, m_startup.config(), m_startup.language(), m_startup.values().decimalPosition,
                                  m_weightMap, this);
    };
    m_hooks.askFont = [this](QFont &font) {
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, font, this);
        if (ok)
            font = chosen;
        return ok;
    };
    // A hook the caller left empty keeps the default above, so m_hooks never holds an empty
    // function after this.
    auto take = [](auto &mine, const auto &theirs) {
        if (theirs)
            mine = theirs;
    };
    take(m_hooks.message, given.message);
    // A caller that gives only a plain message hook gets its titled messages through that hook
    // too, without the title; the take() below then changes nothing, since the given titled hook
    // is empty.
    if (given.message && !given.titledMessage)
        m_hooks.titledMessage = [show = given.message](QMessageBox::Icon icon, const QString &, const QString &text) {
            show(icon, text);
        };
    take(m_hooks.titledMessage, given.titledMessage);
    take(m_hooks.askFile, given.askFile);
    take(m_hooks.askOpenFileIn, given.askOpenFileIn);
    take(m_hooks.askText, given.askText);
    take(m_hooks.askExitMode, given.askExitMode);
    take(m_hooks.askSaveLinkFile, given.askSaveLinkFile);
    take(m_hooks.startProgram, given.startProgram);
    take(m_hooks.importPluText, given.importPluText);
    take(m_hooks.openPath, given.openPath);
    take(m_hooks.askFont, given.askFont);
}

void TCorvexForm::applyCommSettings()
{
    m_transport->setPortMap(tmk::SerialPortMap::fromSettings(m_startup.systemCfg()));
    m_transport->setCommName(QStringLiteral("COM%1").arg(m_settings.commPort));
    // Limits the stored index to 0..4: a stored 7 becomes 4 and -1 becomes 0.
    m_transport->SetBaudRate(tmk::TBaudRate(std::clamp(m_settings.baudRate, 0, 4)));
    m_transport->setRetryInterval(m_startup.values().retryDelay);
    m_transport->setBroadCastInterval(m_startup.values().broadcastDelay);
}

// --- building --------------------------------------------------------------------------------

void TCorvexForm::buildActions()
{
    // Every menu and toolbar action runs its command by name through userCommand(), so the busy
    // check applies to them all.
    const tmk::CommandRunner run = [this](const QString &name) { userCommand(name); };
    tmk::CreateMenuActions(this, kMenus, m_actions, run);
    tmk::CreateToolActions(this, kTools, m_actions, run);
}

void TCorvexForm::buildMenus()
{
    tmk::BuildMenuBar(this, kMenus, m_actions);
}

void TCorvexForm::buildToolbars()
{
    // Object names and titles of the three toolbars; the toolbar names are the first field of
    // kTools.
    const std::pair<const char *, const char *> bars[] = {
        {"MainToolbar", "Main"}, {"CorvexToolbar", "Corvex"}, {"EditToolbar", "Edit"}};
    for (const auto &[name, title] : bars) {
        QToolBar *bar = addToolBar(QString::fromLatin1(title));
        bar->setObjectName(QLatin1String(name));
        bar->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
        bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        tmk::FillToolbar(bar, kTools, m_actions);
    }
}

void TCorvexForm::buildKeys()
{
    // Each of the 8 service keys gets two shortcuts, with and without Shift, 16 in all. Each
    // shortcut is named after its command and runs it by name.
    for (const auto &[key, command] : kServiceKeys) {
        const QString name = QString::fromLatin1(command);
        for (const char *mods : {"Ctrl+Alt+", "Ctrl+Alt+Shift+"}) {
            auto *s = new QShortcut(QKeySequence(QLatin1String(mods) + QLatin1String(key)), this);
            s->setObjectName(name);
            connect(s, &QShortcut::activated, this, [this, name] { userCommand(name); });
        }
    }
}

void TCorvexForm::buildTimers()
{
    // A timer without a handler (setTimerHandler) ticks but does nothing. TaskQueueTimer starts
    // stopped, and TraceCodeTimer runs only when the configuration asks for trace codes.
    const struct {
        const char *name;
        int ms;
        bool running;
    } timers[] = {
        {"OnlineTimer", 1000, true},
        {"ScheduleTimer", 6000, true},
        {"TaskQueueTimer", 500, false},
        {"TraceCodeTimer", 10000, m_startup.config().isShowTraceCode},
    };
    for (const auto &t : timers) {
        auto *timer = new QTimer(this);
        const QString name = QString::fromLatin1(t.name);
        timer->setObjectName(name);
        timer->setInterval(t.ms);
        connect(timer, &QTimer::timeout, this, [this, name] { timerTick(name); });
        if (t.running)
            timer->start();
        // Kept by name so timer() and closeEvent() can reach them.
        m_timers.insert(name, timer);
    }
}

void TCorvexForm::buildTray()
{
    // Without a system tray m_tray stays null; hideToTray() then minimises instead.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    // Falls back to a standard icon when the window has none, since a tray icon needs one.
    m_tray = new QSystemTrayIcon(windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon) : windowIcon(),
                                 this);
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("TrayMenu"));
    QAction *restore = menu->addAction(QStringLiteral("恢复"));
    restore->setObjectName(QStringLiteral("NRestore"));
    QAction *quit = menu->addAction(QStringLiteral("退出"));
    quit->setObjectName(QStringLiteral("NExitApp"));
    connect(restore, &QAction::triggered, this, &TCorvexForm::restoreFromTray);
    // The tray's quit item asks only about the unsaved link file and then leaves through
    // quitNow(), without the exit-mode question of closeEvent().
    connect(quit, &QAction::triggered, this, [this] {
        if (AskSaveLinkFile())
            quitNow();
    });
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick)
            restoreFromTray();
    });
    m_tray->setContextMenu(menu);
    m_tray->setToolTip(baseCaption());
    m_tray->show();
}

void TCorvexForm::registerCommands()
{
    // The command names are the component names of kMenus and kTools. A name with no command here
    // reaches notAvailableYet().
    setCommand(QStringLiteral("New1"), [this] { NewLinkFile(); });
    setCommand(QStringLiteral("Open1"), [this] { OpenCommand(); });
    setCommand(QStringLiteral("SaveItem"), [this] { SaveCommand(); });
    setCommand(QStringLiteral("Saveas1"), [this] { SaveAsCommand(); });
    setCommand(QStringLiteral("ExitItem"), [this] { close(); });
    setCommand(QStringLiteral("CommsetItem"), [this] {
        if (m_commDlg->Execute(QString())) {
            m_settings.commPort = m_commDlg->Port;
            m_settings.baudRate = m_commDlg->BaudRate;
            applyCommSettings();
        }
    });
    setCommand(QStringLiteral("Viewlog1"), [this] { viewLog(false); });
    setCommand(QStringLiteral("ViewLogBtn"), [this] { viewLog(true); });
    setCommand(QStringLiteral("Label3"), [this] { StartLabelEditor(); });
    setCommand(QStringLiteral("PluManagesystemItem"), [this] { StartPLUManager(); });
    setCommand(QStringLiteral("FendrelManager1"), [this] { startProgram(QStringLiteral("Fendrel"), {}); });
    setCommand(QStringLiteral("AboutItem"), [this] { m_about->exec(); });
    installSalesCommands(*this);
    installReportCommands(*this);
    // The schedule commands take what installDownloadCommands() returns, so the download commands
    // must be installed first.
    installScheduleCommands(*this, installDownloadCommands(*this));
    installProgramUpdateCommands(*this);
    installDataDownloadCommands(*this);
    setQueueHotkeyRun(*this, [this](tmk::TCorvexMachine *m) { DownloadHotkeyTask(*this, m); });
    installFontCommands(*this);
    installSettingsCommands(*this);
    installCommTimingCommand(*this);
    installPreferencesCommand(*this);
    installAppearance(*this);
    installKeyLayoutCommands(*this);
    installServiceCommands(*this);
    installBroadcastCommand(*this);
}

void TCorvexForm::applyEditionSwitches()
{
    // Looks in the program folder, ignoring case, for the label editor; hiddenByEdition() weighs
    // this with the language code and company id.
    const bool labelEditor = tmk::files::existsNoCase(programDir(), QStringLiteral("Tagsmith"));
    const auto &v = m_startup.values();
    for (const QString &name : hiddenByEdition(v.code, v.companyId, labelEditor))
        if (QAction *a = m_actions.value(name))
            a->setVisible(false);
}

// --- commands ----------------------------------------------------------------------------------

void TCorvexForm::setCommand(const QString &name, std::function<void()> run)
{
    // The table runCommand() searches by name; install* functions in other files fill it through
    // this method.
    m_commands.insert(name, std::move(run));
}

QAction *TCorvexForm::action(const QString &name) const
{
    return m_actions.value(name);
}

void TCorvexForm::runCommand(const QString &name)
{
    // A command sees the grid with the text of the cell being edited, as typed so far.
    m_view->commitEditing();
    const auto it = m_commands.constFind(name);
    if (it != m_commands.constEnd())
        (*it)();
    else
        notAvailableYet(name);
}

// The entry point for user-started commands; internal callers that have checked already use
// runCommand() directly.
void TCorvexForm::userCommand(const QString &name)
{
    // A run lets the window's events through while it waits on the scales: a command started
    // there (the window comes back when the status window is minimised) would open its boxes
    // on top of the run and hold it until they are answered. Only the day log's viewer, which
    // waits for nothing, opens.
    if (m_transfers.isBusy() && name != QLatin1String("Viewlog1") && name != QLatin1String("ViewLogBtn")) {
        showSystemBusy();
        return;
    }
    runCommand(name);
}

void TCorvexForm::showNotice(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    // Parentless and non-modal so the box does not block the run that is pumping events;
    // WA_DeleteOnClose frees it and the QPointer in m_notices then turns null.
    auto *box = new QMessageBox(icon, title, text, QMessageBox::Ok, nullptr);
    box->setObjectName(QStringLiteral("RunNotice"));
    tmk::KeepTitleShown(box);
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The same notice again replaces the one still open rather than piling up.
    for (const QPointer<QMessageBox> &open : std::as_const(m_notices))
        if (open && open->text() == text)
            open->close();
    // Drops the pointers of notices already deleted, so the list does not grow with every notice.
    m_notices.removeAll(nullptr);
    m_notices << box;
    box->show();
    box->raise();
}

void TCorvexForm::notAvailableYet(const QString &name)
{
    const QAction *a = m_actions.value(name);
    QString caption = a ? a->text() : commandCaption(name);
    // Drops mnemonic markers: "&Cycle test" is shown as "Cycle test".
    caption.remove(u'&');
    message(QMessageBox::Information, QStringLiteral("\"%1\" is not available yet in this version.").arg(caption));
}

void TCorvexForm::message(QMessageBox::Icon icon, const QString &text)
{
    m_hooks.message(icon, text);
}

QString TCorvexForm::LangStr(const QString &id) const
{
    return m_startup.LangStr(id);
}

QString TCorvexForm::baseCaption() const
{
    return m_startup.values().mainCaption;
}

void TCorvexForm::showSystemBusy()
{
    message(QMessageBox::Information, systemBusyText([this](const char *key) { return LangStr(QLatin1String(key)); }));
}

bool TCorvexForm::AppendLogLine(const QString &text)
{
    QString error;
    // On failure the day log gives its error text, which is shown as a critical message; false
    // tells the caller the line was not written.
    if (m_dayLog.append({text}, &error))
        return true;
    message(QMessageBox::Critical, error);
    return false;
}

bool TCorvexForm::WriteCfgString(const QString &section, const QString &key, const QString &value)
{
    // Writes go to systemCfg() and report cfg.lastError() on failure; false lets the caller stop
    // there.
    tmk::IniFile &cfg = m_startup.systemCfg();
    if (cfg.writeString(section, key, value))
        return true;
    message(QMessageBox::Critical, cfg.lastError());
    return false;
}

QString TCorvexForm::ReadCfgString(const QString &section, const QString &key, const QString &def) const
{
    return m_startup.config().readString(section, key, def);
}

// --- timers ----------------------------------------------------------------------------------

void TCorvexForm::setTimerHandler(const QString &timer, std::function<void()> run)
{
    m_timerHandlers.insert(timer, std::move(run));
}

QTimer *TCorvexForm::timer(const QString &name) const
{
    return m_timers.value(name);
}

void TCorvexForm::timerTick(const QString &name)
{
    // A tick with no registered handler is ignored.
    const auto it = m_timerHandlers.constFind(name);
    if (it == m_timerHandlers.constEnd())
        return;
    // A run holds the transfer lock: the transfer timers step back and try on a later tick.
    if (m_transfers.isBusy() && name != QLatin1String("OnlineTimer"))
        return;
    (*it)();
}

// --- link files --------------------------------------------------------------------------------

void TCorvexForm::ClearScaleGrid()
{
    // Empties the grid, the file name and the machine list together, so no part still refers to
    // the old file.
    m_grid.clear();
    m_model->refresh();
    m_linkFile.clear();
    setWindowTitle(baseCaption());
    m_machines->Clear();
    // The emptied list belongs to no file: the task timer must not write it over the last one.
    m_machines->FileName.clear();
    // The empty grid is the saved state, so a cleared grid never asks to be saved.
    m_savedGrid = m_grid;
}

bool TCorvexForm::OpenLinkFile(const QString &fileName)
{
    // The name is kept even when the read fails, so Save writes to the file that was meant.
    m_linkFile = fileName;
    QString error;
    QList<tmk::LinkFileIssue> issues;
    const bool ok = m_machines->LoadFromFile(fileName, &error, &issues);
    // A refusal of the read names the file already.
    if (!ok)
        message(QMessageBox::Critical, error.contains(QDir::toNativeSeparators(fileName))
                                           ? error
                                           : QStringLiteral("%1\n%2").arg(QDir::toNativeSeparators(fileName), error));
    // The grid is filled from whatever the machine list holds after the read, even when the read
    // failed; line numbers of scales that do not fit the grid come back in `beyond`.
    const QList<int> beyond = m_grid.loadFrom(*m_machines);
    // The grid as loaded counts as saved; only later edits make linkFileChanged() true.
    m_savedGrid = m_grid;
    m_model->refresh();
    // Before the window is shown, fitting waits for firstShow(), which lays out the grid with the
    // right fonts.
    if (m_shown)
        FitGridToTexts();
    reportLinkFileIssues(fileName, issues, beyond);
    // Turns the machine list's task processing on or off per the task-timer setting, now for the
    // new list.
    m_machines->SetActive(m_startup.values().taskTimer);
    return ok;
}

void TCorvexForm::reportLinkFileIssues(const QString &fileName, const QList<tmk::LinkFileIssue> &issues,
                                       const QList<int> &beyond)
{
    // Nothing to report: no dialog.
    if (issues.isEmpty() && beyond.isEmpty())
        return;
    // One text line per file line with all of its problems; a long list is cut short.
    constexpr int MaxListed = 20;
    QStringList lines;
    int fileLines = 0;
    for (int i = 0; i < issues.size(); ++i) {
        if (i > 0 && issues[i].line == issues[i - 1].line) {
            // The test is <=, so further problems of the 20th listed line are still joined to it.
            if (fileLines <= MaxListed)
                lines.last() += QStringLiteral("; ") + linkIssueText(issues[i].kind);
            continue;
        }
        if (++fileLines <= MaxListed)
            lines << QStringLiteral("Line %1: %2").arg(issues[i].line).arg(linkIssueText(issues[i].kind));
    }
    // E.g. 25 file lines with problems: 20 listed, then "... and 5 more lines with problems."
    if (fileLines > MaxListed)
        lines << QStringLiteral("... and %1 more lines with problems.").arg(fileLines - MaxListed);
    if (!beyond.isEmpty())
        lines << QStringLiteral("%1 scale lines (from line %2 on) lie beyond the %3 rows of the grid: they are not "
                                "shown and are kept as they are when the file is saved.")
                     .arg(beyond.size())
                     .arg(*std::min_element(beyond.begin(), beyond.end()))
                     .arg(ScaleGrid::RowCount);
    const QString text = QStringLiteral("%1\n\n%2").arg(QDir::toNativeSeparators(fileName), lines.join(u'\n'));
    // At start the report waits until the window shows.
    if (m_shown)
        message(QMessageBox::Warning, text);
    else
        m_pendingMessages << text;
}

bool TCorvexForm::SaveLinkFile(const QString &fileName)
{
    // Restored before any message so the error box does not show the wait cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_view->commitEditing();
    // Copies the grid into the machine list; the file is then written from the list, which also
    // holds any scale lines beyond the grid rows.
    m_grid.saveTo(*m_machines);
    QString error;
    const bool ok = m_machines->SaveToFile(fileName, &error);
    QApplication::restoreOverrideCursor();
    // On failure neither the list's file name nor m_savedGrid change, so the grid still counts as
    // unsaved.
    if (!ok) {
        // A refusal of the write (a full disk among them) names the file already.
        message(QMessageBox::Critical, error.contains(QDir::toNativeSeparators(fileName))
                                           ? error
                                           : QStringLiteral("%1\n%2").arg(QDir::toNativeSeparators(fileName), error));
        return false;
    }
    m_machines->FileName = fileName;
    m_savedGrid = m_grid;
    // Records the saved file in the configuration; a failure there shows its own message and makes
    // the save report false.
    return WriteCfgString(QStringLiteral("Applition"), QStringLiteral("SetIpConfig"), fileName);
}

bool TCorvexForm::linkFileChanged() const
{
    // Compares every cell, rows and columns 1-based, against the grid as last loaded or saved.
    for (int row = 1; row <= ScaleGrid::RowCount; ++row)
        for (int col = 1; col <= ScaleGrid::ColumnCount; ++col)
            if (m_grid.cell(row, col) != m_savedGrid.cell(row, col))
                return true;
    return false;
}

bool TCorvexForm::AskSaveLinkFile(bool quitting)
{
    // The cell being edited counts, as typed so far.
    m_view->commitEditing();
    if (!linkFileChanged())
        return true;
    // `quitting` only chooses the text of the question.
    switch (m_hooks.askSaveLinkFile(LangStr(quitting ? QStringLiteral("sLinkFileNotSaved")
                                                     : QStringLiteral("sLinkFileNotSavedFirst")))) {
    // Save reports whether the save really happened, so a cancelled Save as or a failed write also
    // stops the caller.
    case QMessageBox::Save: return SaveCommand();
    case QMessageBox::Discard: return true;
    default: return false;
    }
}

void TCorvexForm::OpenCommand()
{
    // Asks first, so the unsaved grid is handled before any file box shows.
    if (!AskSaveLinkFile(false))
        return;
    const QString f = m_hooks.askFile(QStringLiteral("Corvexer file (*.CVX *.cvx);;Pos config file (*.POS *.pos)"),
                                      QStringLiteral("CVX"), false);
    if (f.isEmpty())
        return;
    // Cleared only once a file was chosen; Cancel leaves the current grid and file.
    ClearScaleGrid();
    OpenLinkFile(f);
}

bool TCorvexForm::SaveCommand()
{
    // No file yet, or a file with the upper-case POS suffix, goes through Save as, which offers
    // only the CVX type.
    if (m_linkFile.isEmpty() || QFileInfo(m_linkFile).suffix() == QLatin1String("POS"))
        return SaveAsCommand();
    return SaveLinkFile(m_linkFile);
}

bool TCorvexForm::SaveAsCommand()
{
    const QString f = m_hooks.askFile(QStringLiteral("Corvexer file (*.CVX *.cvx)"), QStringLiteral("CVX"), true);
    if (f.isEmpty())
        return false;
    // Made absolute so the title and the saved configuration value hold the full path.
    m_linkFile = QFileInfo(f).absoluteFilePath();
    if (!SaveLinkFile(m_linkFile))
        return false;
    setWindowTitle(baseCaption() + QStringLiteral("~[") + QDir::toNativeSeparators(m_linkFile) + u']');
    return true;
}

// --- the grid and the file list ------------------------------------------------------------------

void TCorvexForm::cellSelected(int row, int col)
{
    // The list's filter depends on the selected column, so it is refilled before a match is looked
    // for.
    refreshFileList();
    m_fileList->clearSelection();
    if (ScaleGrid::isFileColumn(col)) {
        const QString name = m_grid.text(row, col);
        for (int i = 0; i < m_fileList->count(); ++i) {
            // Case-insensitive, as file names in the grid may differ in case from those in the
            // folder.
            if (m_fileList->item(i)->text().compare(name, Qt::CaseInsensitive) == 0) {
                m_fileList->setCurrentRow(i);
                break;
            }
        }
    }
    // m_columnTips[0] is empty, and columns past the tips list give no tip.
    m_status->setText(col >= 1 && col < m_columnTips.size() ? m_columnTips[col] : QString());
}

void TCorvexForm::refreshFileList()
{
    const QString folder = workDir();
    // Re-targets the watcher only when the work folder changed; a folder that does not exist is
    // not watched.
    if (m_folderWatch->directories() != QStringList{folder}) {
        if (!m_folderWatch->directories().isEmpty())
            m_folderWatch->removePaths(m_folderWatch->directories());
        if (QFileInfo(folder).isDir())
            m_folderWatch->addPath(folder);
    }
    const int col = m_view ? m_view->currentGridColumn() : 0;
    const QString current = m_fileList->currentItem() ? m_fileList->currentItem()->text() : QString();
    m_fileList->clear();
    QStringList filters = ScaleGrid::fileFilter(col);
    // QDir's "*.*" matches only names with a dot, while "*" also lists files without an extension.
    if (filters == QStringList{QStringLiteral("*.*")})
        filters = {QStringLiteral("*")};
    const QStringList names = QDir(workDir()).entryList(filters, QDir::Files, QDir::Name | QDir::IgnoreCase);
    m_fileList->addItems(names);
    // Keeps the previously current file selected when it is still in the folder.
    const auto found = m_fileList->findItems(current, Qt::MatchExactly);
    if (!found.isEmpty())
        m_fileList->setCurrentItem(found.first());
}

void TCorvexForm::applyWorkDir()
{
    m_dayLog.setWorkDir(m_settings.workDir);
    refreshFileList();
}

void TCorvexForm::activateListedFile(const QString &name)
{
    const int row = m_view->currentGridRow();
    const int col = m_view->currentGridColumn();
    // Outside a file column, activating a file just opens the work folder on the desktop.
    if (!ScaleGrid::isFileColumn(col)) {
        if (!m_hooks.openPath(workDir()))
            message(QMessageBox::Warning, QStringLiteral("The folder %1 could not be shown.").arg(workDir()));
        return;
    }
    const QString upper = name.toUpper();
    // A foreign list goes into the update file cell only once the import has taken it.
    if (col == ScaleGrid::UpdateFile && !upper.endsWith(QLatin1String(".TXP")) && !upper.endsWith(QLatin1String(".TXU"))
        && !importPluText(QDir(workDir()).filePath(name)))
        return;
    // Takes the bare name, as listed from the work folder.
    m_grid.setText(row, col, name);
    m_model->refresh();
}

bool TCorvexForm::importPluText(const QString &file)
{
    // The schedule timer is stopped while the import dialog is open, so scheduled work does not
    // start under it.
    QTimer *schedule = m_timers.value(QStringLiteral("ScheduleTimer"));
    const bool wasActive = schedule && schedule->isActive();
    if (schedule)
        schedule->stop();
    const bool saved = m_hooks.importPluText(file) == tmk::TFrmImportPluSet::Saved;
    // Restarted only if it was running, so an import never starts a stopped schedule.
    if (wasActive)
        schedule->start();
    return saved;
}

void TCorvexForm::activateFileCell(int row, int col, bool empty)
{
    // The cell's boxes would hold a running transfer (see userCommand).
    if (m_transfers.isBusy()) {
        showSystemBusy();
        return;
    }
    if (empty) {
        askCellFileName(row, col);
        return;
    }
    const CellAction a = cellAction(m_grid, row, col, m_machines->FilterByIp, workDir());
    // The configuration value for the cell's action is written first; if that write fails, the
    // program or dialog is not started.
    if (!a.cfgKey.isEmpty() && !WriteCfgString(a.cfgSection, a.cfgKey, a.cfgValue))
        return;
    switch (a.kind) {
    case CellAction::PluManager:
        StartPLUManager(a.arguments);
        break;
    case CellAction::LabelEditor:
        StartLabelEditor(a.arguments);
        break;
    case CellAction::ImportDialog:
        importPluText(a.file);
        break;
    case CellAction::KeyEditor:
        // runCommand, not userCommand: the busy check was made on entry.
        runCommand(QStringLiteral("KeyboardLayoutEditor"));
        break;
    case CellAction::None:
        break;
    }
}

void TCorvexForm::askCellFileName(int row, int col, const QString &typed)
{
    QString name = typed;
    for (;;) {
        // Cancel ends the loop; otherwise `name` holds the last text, so after an invalid name the
        // box shows it again for correction.
        if (!m_hooks.askText(LangStr(QStringLiteral("sInputFileName")), LangStr(QStringLiteral("sPleaseInputFileName")),
                             name))
            return;
        // prepareCellFile() returns the name to store, or nothing for a name that is not accepted,
        // which beeps and asks again.
        if (const auto accepted = prepareCellFile(col, name, workDir())) {
            m_grid.setText(row, col, *accepted);
            m_model->refresh();
            cellSelected(row, col);
            // A new key file goes straight into the keyboard layout editor.
            if (col == ScaleGrid::KeyFile)
                runCommand(QStringLiteral("KeyboardLayoutEditor"));
            return;
        }
        QApplication::beep();
        message(QMessageBox::Critical, LangStr(QStringLiteral("sInvalidFileName")));
    }
}

// --- other programs ------------------------------------------------------------------------------

// Not waited for, and a start that fails is not told: the program simply does not appear.
bool TCorvexForm::startProgram(const QString &baseName, const QStringList &args)
{
    // Found by base name ignoring case; a program that is not there is not started and the call
    // reports false.
    const QString path = tmk::files::findNoCase(programDir(), baseName);
    return QFileInfo(path).isFile() && m_hooks.startProgram(path, args);
}

bool TCorvexForm::StartPLUManager(const QStringList &args)
{
    return startProgram(QStringLiteral("Itemdesk"), args);
}

bool TCorvexForm::StartLabelEditor(const QStringList &args)
{
    return startProgram(QStringLiteral("Tagsmith"), args);
}

void TCorvexForm::viewLog(bool todayFirst)
{
    // Only the toolbar button tries today's log; the menu item, or a missing day log, opens the
    // file box.
    QString path = todayFirst ? m_dayLog.todayPath() : QString();
    if (path.isEmpty() || !QFileInfo::exists(path))
        path = m_hooks.askFile(QStringLiteral("Log file (*.LOG *.log)"), QStringLiteral("LOG"), false);
    if (path.isEmpty())
        return;
    // A day log grows at its end: the viewer opens at the newest runs.
    openInViewer(path, true);
}

bool TCorvexForm::openInViewer(const QString &path, bool atEnd)
{
    // The desktop's own viewer comes first; the built-in text window is the fallback, and the
    // message comes only when both fail.
    if (m_hooks.openPath(path))
        return true;
    QString error;
    if (QWidget *viewer = tmk::ShowFileText(path, this, &error)) {
        // The built-in viewer's text widget is found by its object name; it scrolls to the end
        // only when atEnd is asked for.
        if (auto *text = atEnd ? viewer->findChild<QPlainTextEdit *>(QStringLiteral("FileText")) : nullptr) {
            text->moveCursor(QTextCursor::End);
            text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum());
        }
        return true;
    }
    // A language file of an earlier version may not have the text yet.
    QString text = LangStr(QStringLiteral("sFileNotOpened"));
    // LangStr returns the id itself for a missing text, which is how the fallback is recognised;
    // its %s places take the path and the error.
    if (text == QLatin1String("sFileNotOpened"))
        text = QStringLiteral("%s could not be opened: %s");
    const QString full = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    // A refusal of the read names the file itself.
    message(QMessageBox::Warning, error.contains(full) ? error : tmk::rtl::format(text, {full, error}));
    return false;
}

// --- show, activation, keys, close ---------------------------------------------------------------

void TCorvexForm::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    // The first-show work runs once, however often the window is hidden and shown again.
    if (!m_shown) {
        m_shown = true;
        firstShow();
    }
}

void TCorvexForm::firstShow()
{
    const tmk::LanguageFile &lng = m_startup.language();
    tmk::TranslateForm(this, lng);
    // The long-lived dialogs are translated here because they are not shown yet and may not yet be
    // visible windows.
    for (QWidget *w : std::initializer_list<QWidget *>{m_statusForm.get(), m_commDlg.get(), m_progress.get(), m_about.get()})
        tmk::TranslateForm(w, lng);
    // Every other window made at start (Set function ...) from its own section; the preferences
    // are translated when they are made (preferencesDialog()).
    for (QWidget *w : findChildren<QWidget *>())
        if (w->isWindow() && !w->objectName().isEmpty())
            tmk::TranslateForm(w, lng);
    QStringList titles;
    // ColumnCount+1 titles, index 0 for the row header; tips are 1-based with an empty slot 0 to
    // match cellSelected().
    for (int c = 0; c <= ScaleGrid::ColumnCount; ++c)
        titles << LangStr(QStringLiteral("sCorvexFieldTitle%1").arg(c));
    m_model->setTitles(titles);
    m_columnTips = {QString()};
    for (int c = 1; c <= ScaleGrid::ColumnCount; ++c)
        m_columnTips << LangStr(QStringLiteral("sCorvexFieldtips%1").arg(c));
    // The layout with the grid's own font, then the user-interface font of [Font Option] and
    // the layout again, so no row is lower than the font it shows.
    LayoutScaleGrid();
    ApplyUIFont(*this, m_settings.fontName, m_settings.fontSize, m_settings.fontCharset);
    LayoutScaleGrid();
    // Applied again after the window shows, with the same task-timer setting as in OpenLinkFile().
    m_machines->SetActive(m_startup.values().taskTimer);
    if (QAction *test = m_actions.value(QStringLiteral("TestBtn")))
        test->setToolTip(m_actions.value(QStringLiteral("Test1"))->text().remove(u'&'));
    m_view->setFocus();
    // Queued so the warnings and the calibration reminder come after the window has painted, not
    // inside its show event.
    QMetaObject::invokeMethod(
        this,
        [this] {
            for (const QString &text : std::exchange(m_pendingMessages, {}))
                message(QMessageBox::Warning, text);
            CheckCalibrationReminder();
        },
        Qt::QueuedConnection);
}

void TCorvexForm::LayoutScaleGrid()
{
    // Row height from the font; widths in average characters, at least the title's width.
    const QFontMetrics fm(m_view->font());
    const int a = fm.averageCharWidth();
    // E.g. height 16 and leading 1 give rows of 21 pixels.
    m_view->verticalHeader()->setDefaultSectionSize(fm.height() + fm.leading() + 4);
    const QFontMetrics header(m_view->horizontalHeader()->font());
    QList<int> titles{0};
    for (int c = 1; c <= ScaleGrid::ColumnCount; ++c)
        titles << header.horizontalAdvance(m_model->headerData(c - 1, Qt::Horizontal, Qt::DisplayRole).toString());
    // The header's own margins come on top of the title's 4 pixels.
    const int margins = 2 * m_view->horizontalHeader()->style()->pixelMetric(QStyle::PM_HeaderMargin);
    // scaleGridWidths() works from the average character width and the width of "100", each column
    // at least its title plus padding; index 0 is the row header's width.
    const QList<int> widths =
        scaleGridWidths(a, fm.horizontalAdvance(QStringLiteral("100")), titles, 4 + margins);
    m_view->verticalHeader()->setMinimumWidth(widths[0]);
    for (int c = 1; c <= ScaleGrid::ColumnCount; ++c)
        m_view->setColumnWidth(c - 1, widths[c]);
    // Widths stored from an earlier session override the computed ones, then are widened back
    // where a title would be cut.
    LoadGridWidths();
    // A width kept from another language (or another font) never cuts this one's title.
    for (int c = 1; c <= ScaleGrid::ColumnCount; ++c)
        if (m_view->columnWidth(c - 1) < titles[c] + 4 + margins)
            m_view->setColumnWidth(c - 1, titles[c] + 4 + margins);
    FitGridToTexts();
    m_view->viewport()->update();
}

void TCorvexForm::FitGridToTexts()
{
    // A column is widened (never narrowed) to show its longest text whole, up to a third of the
    // window's width, so names and file names are not cut to "simul..." or "demo.T...".
    const QFontMetrics fm(m_view->font());
    // E.g. a 1200-pixel window caps a column at 400, while any window narrower than 900 still
    // allows 300.
    const int cap = std::max(width(), 900) / 3;
    for (int c = 1; c <= ScaleGrid::ColumnCount; ++c) {
        int widest = 0;
        for (int row = 1; row <= ScaleGrid::RowCount; ++row)
            widest = std::max(widest, fm.horizontalAdvance(m_grid.text(row, c)));
        // 12 pixels of room beyond the text; E.g. widest 150 → 162, unless the cap is lower.
        const int need = std::min(widest + 12, cap);
        if (m_view->columnWidth(c - 1) < need)
            m_view->setColumnWidth(c - 1, need);
    }
}

namespace {
const QString kGridSection = QStringLiteral("TMK5824 StringGrid");
const QString kGridKey = QStringLiteral("CorvexForm.StringGrid1");
} // namespace

void TCorvexForm::LoadGridWidths()
{
    // Slot 0 is a placeholder so widths[c] is grid column c; the view's columns are 0-based, hence
    // c-1.
    QList<int> widths{0};
    for (int c = 1; c <= ScaleGrid::ColumnCount; ++c)
        widths << m_view->columnWidth(c - 1);
    // Reads the saved widths into `widths` for columns 1..ColumnCount; what it does not find stays
    // as the current width.
    tmk5824::LoadGridWidths(gridWidthsPath(programDir()), kGridSection, kGridKey, widths, 1, ScaleGrid::ColumnCount);
    for (int c = 1; c <= ScaleGrid::ColumnCount; ++c)
        m_view->setColumnWidth(c - 1, widths[c]);
}

bool TCorvexForm::SaveGridWidths()
{
    QList<int> widths{0};
    for (int c = 1; c <= ScaleGrid::ColumnCount; ++c)
        widths << m_view->columnWidth(c - 1);
    QString error;
    // A failed write shows a warning and returns false; closeEvent() goes on closing either way.
    if (tmk5824::SaveGridWidths(gridWidthsPath(programDir()), kGridSection, kGridKey, widths, 1, ScaleGrid::ColumnCount,
                                &error))
        return true;
    message(QMessageBox::Warning, error);
    return false;
}

void TCorvexForm::reportProblem(const QString &text)
{
    // Before the first show the text waits in m_pendingMessages, which firstShow() shows once the
    // window is up.
    if (m_shown)
        message(QMessageBox::Warning, text);
    else
        m_pendingMessages << text;
}

void TCorvexForm::CheckCalibrationReminder()
{
    if (!m_startup.config().isCalibrationRemind)
        return;
    // Only when reminders are on in the configuration and the stored reminder falls due by today.
    if (!calibrationDue(tmk::ReadCalibrationRemind(programDir()), QDate::currentDate()))
        return;
    TFrmWeightCalibrationRemindSet d(programDir(), &m_startup.language(), this);
    d.exec();
}

void TCorvexForm::changeEvent(QEvent *e)
{
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        QDir::setCurrent(programDir());
}

bool TCorvexForm::eventFilter(QObject *o, QEvent *e)
{
    // Every event passes this first, whatever the filter does with it afterwards.
    applyHintHidePause(o, e);
    if (e->type() == QEvent::KeyPress) {
        auto *w = qobject_cast<QWidget *>(o);
        const auto *k = static_cast<QKeyEvent *>(e);
        // Only keys aimed at a widget of this window; keys in other windows pass untouched.
        if (w && w->window() == this) {
            // Keys the window sees before its controls.
            if (k->key() == Qt::Key_Escape)
                m_transfers.setAbort();
            // Plain F5 refreshes the file list and goes no further; with modifiers it passes on.
            if (k->key() == Qt::Key_F5 && k->modifiers() == Qt::NoModifier) {
                refreshFileList();
                return true;
            }
        }
        // Space and Enter in the file list act like activating the item, and are consumed even
        // when no item is current.
        if (o == m_fileList && (k->key() == Qt::Key_Space || k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
            if (QListWidgetItem *it = m_fileList->currentItem())
                activateListedFile(it->text());
            return true;
        }
    }
    return QMainWindow::eventFilter(o, e);
}

void TCorvexForm::closeEvent(QCloseEvent *e)
{
    // Set by quitNow() or an earlier confirmed quit, so the close goes through without asking
    // again.
    if (m_quitting) {
        e->accept();
        return;
    }
    switch (m_hooks.askExitMode()) {
    case TfrmExitConfirm::Quit:
        // A cancelled or failed save keeps the window open.
        if (!AskSaveLinkFile()) {
            e->ignore();
            break;
        }
        // TraceCodeTimer is always created in buildTimers(), so the lookup does find it.
        m_timers.value(QStringLiteral("TraceCodeTimer"))->stop();
        SaveGridWidths();
        m_quitting = true;
        e->accept();
        if (m_tray)
            m_tray->hide();
        break; // the last window closed ends the program
    case TfrmExitConfirm::Minimize:
        e->ignore();
        // Minimize keeps the program running, hidden in the tray.
        hideToTray();
        break;
    default:
        e->ignore();
        break;
    }
}

void TCorvexForm::quitNow()
{
    // Marks the quit so the closeEvent() that follows accepts without asking.
    m_quitting = true;
    // exit() also ends the loop of a modal box that happens to be open.
    QCoreApplication::exit(0);
}

void TCorvexForm::hideToTray()
{
    // A window already minimised keeps the state remembered earlier, since its maximised flag is
    // not read then.
    if (!isMinimized())
        m_wasMaximized = isMaximized();
    if (m_tray) {
        hide();
        m_tray->show();
    } else {
        showMinimized();
    }
}

void TCorvexForm::comeForward()
{
    // During a run the status window comes forward instead of the main window, raised and
    // maximised if it was minimised.
    if (m_statusForm && m_statusForm->isVisible()) {
        if (m_statusForm->isMinimized())
            m_statusForm->setWindowState((m_statusForm->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        m_statusForm->raise();
        m_statusForm->activateWindow();
        return;
    }
    restoreFromTray();
}

void TCorvexForm::restoreFromTray()
{
    // Returns to the state remembered by hideToTray().
    if (m_wasMaximized)
        showMaximized();
    else
        showNormal();
    raise();
    activateWindow();
    // The tray icon stays after a restore.
    if (m_tray)
        m_tray->show();
}

} // namespace tmk5824
