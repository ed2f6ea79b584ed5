/*
 * The PLU manager's main window ties the sheet (PluSheet), its table model and view, the menus,
 * toolbars and a command table together, and handles opening, saving and the setup on first show.
 * Actions built from kMenus and kTools all call runCommand, which runs a function registered with
 * setCommand or reports the name as not available. The constructor builds everything from the
 * program folder's settings. firstShow then applies the language to titles and texts, sizes the
 * columns and opens the start files, so widths are worked out in translated titles. A file is read
 * into a separate sheet that replaces the window's sheet only when the read succeeds.
 */
#include "main_form.h"
#include "barcode_form.h"
#include "department_form.h"
#include "message_forms.h"
#include "nutrition_forms.h"
#include "rebate_select_form.h"
#include "sheet_table_model.h"
#include "sheet_view.h"
#include "transfer_commands.h"
#include "plu_manager/cell_validation.h"
#include "plu_manager/sheet_commands.h"
#include "plu_manager/sheet_file.h"
#include "plu_manager/startup_open.h"

#include "core/base/files.h"
#include "core/base/ini_file.h"
#include "core/plu_line.h"
#include "core/ui/about_box.h"
#include "core/ui/input_box.h"
#include "core/ui/menu_table.h"
#include "core/ui/translate_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QToolTip>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

namespace itemdesk {

namespace {

// Menu items and toolbar buttons (see core/ui/menu_table.h).
using tmk::MenuEntry;
using tmk::ToolEntry;

// Entries whose name begins with '>' head a menu, and entries without a caption stand between
// items as separators; some separators are named so they can be hidden later.
const MenuEntry kMenus[] = {
    {">FileMenu", "&File"},
    {"NewItem", "&New"},
    {"Open1", "&Open...", "F3"},
    {"SaveItem", "&Save", "Ctrl+S"},
    {"Saveas1", "Save &as..."},
    {nullptr, nullptr},
    {"ImportfromExcel1", "Import from Excel..."},
    {"NDataImport", "Data import..."},
    {"ExporttoExcel1", "Export to Excel..."},
    {"ExportPluKey", "Export HotKey to ..."},
    {"PreferencesSeparator", nullptr},
    {"Preferences1", "Pre&ferences..."},
    {nullptr, nullptr},
    {"PrintSetup1", "Page set&up..."},
    {"Print1", "PLU &Print..."},
    {"mniFont1", "Font..."},
    {"KeyBoardPreview1", "Hotkey sheet pre&view..."},
    {nullptr, nullptr},
    {"ExitItem", "E&xit"},
    {">PluMenu", "&Plu"},
    {"CutItem", "Cu&t", "Ctrl+X"},
    {"CopyItem", "&Copy", "Ctrl+C"},
    {"PasteItem", "&Paste", "Ctrl+V"},
    {"MoveItem", "&Move to...", "Ctrl+M"},
    {"InsertItem", "&Insert", "Ins"},
    {"DeleteItem", "&Delete", "Ctrl+Del"},
    {nullptr, nullptr},
    {"Sortbyname1", "Sort by &name"},
    {"SortbyLFcode1", "Sort by &LFCode"},
    {"SortbyCode1", "Sort by &code"},
    {">SelectionsMenu", "&Selections"},
    {"PLU1", "&PLU"},
    {"Field1", "&Field"},
    {"All1", "&All"},
    {nullptr, nullptr},
    {"FillSelectionItem", "F&ill"},
    {"ClearSelectionItem", "&Clear"},
    {nullptr, nullptr},
    {"GenerateHotkey1", "Generate &Hotkey"},
    {"GenerateLFCode1", "Generate &LFCode"},
    {"GenerateCode1", "Generate &Code"},
    {"GenerateMessageID1", "Generate &Message ID"},
    {">OptionsMenu", "&Options"},
    {"InfoItem", "&Information..."},
    {"RebateItem", "&Rebate schedule..."},
    {"MessageItem", "&Edit message..."},
    {"FontItem", "&Font..."},
    {"NNutritionSet", "Nutrition table Set"},
    {"NPacktypeSet", "Package type setting"},
    {">CommunicationMenu", "&Communication"},
    {"DownloadPLUItem", "&Download PLU"},
    {"UpDatePLU1", "&Update PLU"},
    {"UploadPLUItem", "U&pload PLU"},
    {"ClearAccountSeparator", nullptr},
    {"ClearAccountItem", "&Clear account"},
    {">HelpMenu", "&Help"},
    {"AboutItem", "&About..."},
};

// Each button names the action it shares with a menu item; HotkeyBtn and DownloadMsgBtn name
// themselves as their action.
const ToolEntry kTools[] = {
    {"MainToolbar", "NewBtn", "New", "NewItem", QStyle::SP_FileIcon},
    {"MainToolbar", "OpenBtn", "Open", "Open1", QStyle::SP_DialogOpenButton},
    {"MainToolbar", "SaveBtn", "Save", "SaveItem", QStyle::SP_DialogSaveButton},
    {"MainToolbar", "InfoBtn", "Information", "InfoItem", QStyle::SP_MessageBoxInformation},
    {"MainToolbar", "MessageBtn", "Edit message", "MessageItem", QStyle::SP_FileDialogDetailedView},
    {"MainToolbar", "RebateBtn", "Rebate schedule", "RebateItem", QStyle::SP_FileDialogContentsView},
    {"MainToolbar", "HotkeyBtn", "Hotkey", "HotkeyBtn", QStyle::SP_DesktopIcon},
    {"MainToolbar", "DownloadMsgBtn", "DownLoad Msg and information", "DownloadMsgBtn", QStyle::SP_ArrowUp},
    {"MainToolbar", "DownloadBtn", "Download PLU", "DownloadPLUItem", QStyle::SP_ArrowDown},
    {"MainToolbar", "UploadBtn", "Upload PLU", "UploadPLUItem", QStyle::SP_ArrowUp},
    {"MainToolbar", "ExitBtn", "Exit", "ExitItem", QStyle::SP_DialogCloseButton},
};

// The section of GrdFieldcfg.cfg that the column widths are kept under.
const QString kWidthSection = QStringLiteral("Itemdesk StringGrid");

// Itemdesk's hints come up after 518 ms.
class HintPauseStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return 518;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Hints on an aqua ground after their pause; set once for the program.
void useItemdeskHints()
{
    // The proxy style is installed only once; a later call finds it already in place and only sets
    // the palette again.
    if (!dynamic_cast<HintPauseStyle *>(QApplication::style()))
        QApplication::setStyle(new HintPauseStyle(QApplication::style()->name()));
    QPalette tips = QToolTip::palette();
    tips.setColor(QPalette::ToolTipBase, Qt::cyan);
    tips.setColor(QPalette::ToolTipText, Qt::black);
    QToolTip::setPalette(tips);
}

// A relative file argument names a path from the folder the program was started in, also after
// the program moved to its own folder; whether it is there, and as what, the open tells.
QStringList absoluteFileArguments(QStringList arguments)
{
    // Empty and absolute arguments are left as they are.
    for (QString &a : arguments)
        if (!a.isEmpty() && QFileInfo(a).isRelative())
            a = QFileInfo(a).absoluteFilePath();
    return arguments;
}

} // namespace

namespace {
// Line options from the config, marked as the PLU manager variant and carrying the
// old-PLU-structure setting; both the start-up read-ahead and fileEnv use them.
tmk::PluLineOptions lineOptions(const ItemdeskStartup &s)
{
    tmk::PluLineOptions o = tmk::pluLineOptionsFrom(*s.config);
    o.variant = tmk::PluLineVariant::PluManager;
    o.oldPluStruct = s.settings.oldPluStruct;
    return o;
}
} // namespace

TMainForm::TMainForm(const QString &programDir, const QStringList &arguments, QWidget *parent, Hooks hooks)
    : QMainWindow(parent), m_programDir(programDir), m_arguments(absoluteFileArguments(arguments)),
      m_hooks(std::move(hooks)), m_startup(InitItemdeskStartup(programDir))
{
    setObjectName(QStringLiteral("MainForm"));
    // The program works in its own folder, and comes back to it whenever it is activated.
    QDir::setCurrent(programDir);
    // Restoring the current folder on activation undoes any folder change made while the program
    // was in the background.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            QDir::setCurrent(m_programDir);   // a folder that went away is no error here
    });
    // Built in the form font from the start: what it holds is laid out once, in the font it shows.
    setFont(tmk::FormFont(0, programDir));
    useItemdeskHints();
    useItemdeskTexts(m_startup.language.get());
    setWindowTitle(QStringLiteral("PLU manager"));
    resize(1024, 700);   // the size it takes when it is restored
    setWindowState(windowState() | Qt::WindowMaximized);
    // Collected problems are reported together by firstShow, once the window is up.
    m_startupProblems = m_startup.problems;
    // The program's message boxes are titled in its language; the warning title is the
    // language file's text, as the boxes that name it show it.
    tmk::MessageDlgTitles titles = tmk::MessageDlgTitlesOf(m_startup.settings.languageSuffix);
    titles.warning = LangStr(QStringLiteral("sWarning"));
    tmk::SetMessageDlgTitles(titles);
    // The data module comes first.
    m_db = std::make_unique<ItemdeskDb>(programDir);
    try {
        // A database failure does not stop the window from being built; its message joins the
        // start-up problems.
        m_db->dataModuleCreate(m_startup.config->isShowCusHotKeyFun);
        if (m_startup.config->isShowCusHotKeyFun)
            m_db->loadHotkeyFunCaptions(*m_startup.language);
    } catch (const tmk::DbError &e) {
        m_startupProblems << e.message();
    }
    // The scale list of the per-scale file mode.
    m_scales = std::make_unique<tmk::TMachineList>();
    m_scales->Dir = QDir(programDir).absolutePath() + u'/';
    tmk::IniFile cfg(tmk::TConfig::fileIn(programDir));
    // The Corvex key wins; TMK5824's key is the fallback, and false is the default.
    m_perScaleMode = cfg.readBool(QStringLiteral("Corvex"), QStringLiteral("FilterPLUChk"),
                                  cfg.readBool(QStringLiteral("TMK5824"), QStringLiteral("FilterPLUChk"), false));
    m_scales->FilterByIp = m_perScaleMode;
    if (m_perScaleMode) {
        // Per-scale mode takes the arguments as given, not the absolute paths made for file names.
        m_arguments = arguments;   // a download/upload letter and a scale row, no file names
        QString link = cfg.readString(QStringLiteral("Applition"), QStringLiteral("SetIpConfig"), QString());
        // The configured link file is used only when it exists as a file; otherwise tmk5824.CVX is
        // looked up in the program folder through findNoCase.
        if (link.isEmpty() || !QFileInfo(link).isFile())
            link = tmk::files::findNoCase(programDir, QStringLiteral("tmk5824.CVX"));
        QString error;
        if (!m_scales->LoadFromFile(link, &error))
            m_startupProblems << m_startup.language->LangFmt(QStringLiteral("sNoLinkFile"), {link, error});
    }
    // The sheet the window opens when it is first shown is read while the window is built.
    if (const StartupOpening plan = startupPlan(); plan.problemId.isEmpty() && !plan.openFiles.isEmpty())
        m_startSheetAhead.start(plan.openFiles.first(), plan.setFileName ? 2 : 1, lineOptions(m_startup));
    m_sheet = std::make_unique<PluSheet>(SheetRules::from(m_startup.settings, *m_startup.config));
    m_model = new SheetTableModel(*m_sheet, this);
    m_grid = new SheetView(m_model, this);
    setCentralWidget(m_grid);
    // The view asks the window to check cells, to handle typed keys and to run commands through
    // these callbacks.
    m_grid->validate = [this](int col, int row) { return ValidateCell(col, row); };
    m_grid->typedCharacter = [this](int col, int row, QChar key) { return typedCharacter(col, row, key); };
    m_grid->runCommand = [this](const QString &c) { runCommand(c); };
    connect(m_grid, &SheetView::cellEntered, this, [this](int col, int row) {
        // Columns 1..4 are the find combo's entries 0..3.
        if (col >= 1 && col <= 4 && m_findColumn) {
            const QSignalBlocker block(m_findColumn);   // following the cursor is no search
            m_findColumn->setCurrentIndex(col - 1);
        }
        if (m_rowBox)
            m_rowBox->setText(QStringLiteral(" %1").arg(row));
        statusBar()->showMessage(m_model->tip(col));
    });
    // While editing, the loop skips PasteItem, and paste is then turned off on its own; after
    // editing, paste is on only when the clipboard holds text.
    connect(m_grid, &SheetView::editingChanged, this, [this](bool on) {
        // While a cell is edited the row and selection commands (and their keys) are off.
        for (const char *menu : {"PluMenu", "SelectionsMenu"})
            if (QAction *a = action(QLatin1String(menu))) {
                a->setEnabled(!on);
                if (QMenu *m = a->menu())
                    for (QAction *item : m->actions())
                        if (item->objectName() != QLatin1String("PasteItem") || !on)
                            item->setEnabled(!on);
            }
        if (!on)
            if (QAction *paste = action(QStringLiteral("PasteItem")))
                paste->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
        if (on)
            if (QAction *paste = action(QStringLiteral("PasteItem")))
                paste->setEnabled(false);
    });
    // Leaving the grid for another control of this window: the current cell must pass its check.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        // m_leavingCheck stops the focus change back to the grid from running the check again.
        // Focus moving within the grid, to another window or from a control outside the grid is
        // ignored.
        if (m_leavingCheck || !old || !now || now->window() != this || m_grid->isAncestorOf(now) || now == m_grid)
            return;
        if (old != m_grid && !m_grid->isAncestorOf(old))
            return;
        m_leavingCheck = true;
        // A cell that fails its check pulls the focus back to the grid.
        if (!m_grid->checkCurrentCell())
            m_grid->setFocus();
        m_leavingCheck = false;
    });
    connect(m_model, &SheetTableModel::modifiedChanged, this, &TMainForm::updateCaption);
    // Header indices are 0-based and sheet rows 1-based: dragging header 2 to 5 moves sheet row 3
    // to row 6 and refreshes rows 3..6.
    connect(m_grid->verticalHeader(), &QHeaderView::sectionMoved, this, [this](int, int from, int to) {
        // A row dragged by its header: move it in the sheet and put the header back in order.
        QSignalBlocker block(m_grid->verticalHeader());
        // Moving the section back under the blocker keeps the header's visual order equal to the
        // sheet order and keeps this handler from running again.
        m_grid->verticalHeader()->moveSection(to, from);
        m_sheet->MoveRow(from + 1, to + 1);
        ApplyRowMovedCount(*m_sheet, from + 1, to + 1);
        sheetChanged(std::min(from, to) + 1, std::max(from, to) + 1);
    });

    // The actions are built first; the menus and toolbars look them up by name, and the unit menus
    // read the sheet made above.
    buildActions();
    buildMenus();
    buildToolbars();
    buildUnitMenus();
    statusBar()->setObjectName(QStringLiteral("Status1"));
    m_saleTotal = new QLabel(this);
    m_saleTotal->setObjectName(QStringLiteral("SaleTotal"));
    m_saleTotal->hide();
    statusBar()->addPermanentWidget(m_saleTotal);

    // The VENEZUELA edition hides the rebate button and its menu item.
    if (m_startup.settings.languageCode == QLatin1String("VENEZUELA"))
        for (const char *n : {"RebateBtn", "RebateItem"})
            action(QLatin1String(n))->setVisible(false);
    action(QStringLiteral("NPacktypeSet"))->setVisible(m_startup.config->IsShowPT);

    // The message forms exist before any command is registered, since the message commands use
    // them.
    m_messageForms = new MessageForms(*this);
    registerCommands();
    registerSheetCommands(*this);
    registerMessageCommands(*this);
    registerSideTableCommands(*this);
    registerFileCommands(*this);
    registerTransferCommands(*this);
    m_grid->setCurrentCell(1, 1);
    updateCaption();
}

TMainForm::~TMainForm()
{
    // Hidden while the sheet and its model still live: hiding an open cell editor lays it out
    // again, which reads its cell.
    hide();
    releaseItemdeskTexts(m_startup.language.get());
}

void TMainForm::buildActions()
{
    // Every action runs the command of its own name through runCommand.
    const tmk::CommandRunner run = [this](const QString &name) { runCommand(name); };
    tmk::CreateMenuActions(this, kMenus, m_actions, run);
    tmk::CreateToolActions(this, kTools, m_actions, run, true);
    // The editor's own keys win over the shortcuts while a cell is being edited.
    for (const char *n : {"CutItem", "CopyItem", "PasteItem", "InsertItem", "DeleteItem", "MoveItem"})
        m_actions.value(QLatin1String(n))->setShortcutContext(Qt::WidgetWithChildrenShortcut);
}

void TMainForm::buildMenus()
{
    tmk::BuildMenuBar(this, kMenus, m_actions);
    // The grid's pop-up menu: the six row commands.
    m_grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The same action objects serve the menu bar and the pop-up, so enabling or disabling one
    // changes both.
    for (const char *n : {"CutItem", "CopyItem", "PasteItem", "MoveItem", "InsertItem", "DeleteItem"})
        m_grid->addAction(m_actions.value(QLatin1String(n)));
}

void TMainForm::buildToolbars()
{
    QToolBar *bar = addToolBar(QStringLiteral("Main"));
    bar->setObjectName(QStringLiteral("MainToolbar"));
    m_rowBox = new QLineEdit(QStringLiteral("1"), bar);
    m_rowBox->setObjectName(QStringLiteral("Edit1"));
    m_rowBox->setMaximumWidth(64);
    bar->addWidget(m_rowBox);
    // Enter in the row box moves to that row in the current column when it lies in
    // 1..SheetRowCount; any other text empties the box.
    connect(m_rowBox, &QLineEdit::returnPressed, this, [this] {
        const auto row = tmk::rtl::tryStrToInt(m_rowBox->text().trimmed());
        if (row && *row >= 1 && *row <= SheetRowCount) {
            m_grid->setCurrentCell(m_grid->currentCol(), *row);
            m_grid->setFocus();
        } else {
            m_rowBox->clear();
        }
    });
    tmk::FillToolbar(bar, kTools, m_actions);
    QToolBar *search = addToolBar(QStringLiteral("Search"));
    search->setObjectName(QStringLiteral("SearchToolbar"));
    m_findColumn = new QComboBox(search);
    m_findColumn->setObjectName(QStringLiteral("FindComboBox"));
    m_findColumn->setToolTip(QStringLiteral("Find"));
    m_findColumn->addItems({QStringLiteral("Hotkey"), QStringLiteral("Name"), QStringLiteral("LFCode"), QStringLiteral("Code")});
    m_findColumn->setCurrentIndex(1);
    m_findText = new QComboBox(search);
    m_findText->setObjectName(QStringLiteral("FindText"));
    m_findText->setEditable(true);
    m_findText->setToolTip(QStringLiteral("Find what?"));
    m_findText->setMinimumWidth(200);
    m_findText->setInsertPolicy(QComboBox::NoInsert);
    search->addWidget(m_findColumn);
    search->addWidget(m_findText);
    // Runs on every edit and column change; combo index 0..3 maps to sheet columns 1..4. The found
    // items replace the combo's list under a blocker, so the refill does not search again, and the
    // typed text is put back.
    auto find = [this] {
        const int col = std::clamp(m_findColumn->currentIndex() + 1, 1, 4);
        const QString text = m_findText->currentText();
        if (text.isEmpty())
            return;
        const FindResult r = FindInSheet(*m_sheet, col, text);
        QSignalBlocker block(m_findText);
        m_findText->clear();
        m_findText->addItems(r.items);
        m_findText->setCurrentIndex(0);
        m_findText->setEditText(text);
        // A zero row means no match, and the cursor stays.
        if (r.row)
            m_grid->setCurrentCell(col, r.row);
    };
    connect(m_findText, &QComboBox::editTextChanged, this, find);
    connect(m_findColumn, &QComboBox::currentIndexChanged, this, find);
}

void TMainForm::buildUnitMenus()
{
    m_weightUnitMenu = new QMenu(this);
    m_weightUnitMenu->setObjectName(QStringLiteral("WeightUnitMenu"));
    const SheetRules &r = m_sheet->rules();
    const bool certified = r.certiStatus == QLatin1String("1");
    const QString lang = r.languageCode;
    const bool reduced = lang == QLatin1String("BRAZIL") || lang == QLatin1String("AUSTRALIA") || lang == QLatin1String("VENEZUELA");
    // Thirteen units, with a separator before unit 9 that shows only outside the certified and
    // reduced editions.
    for (int unit = 0; unit < 13; ++unit) {
        if (unit == 9) {
            QAction *sep = m_weightUnitMenu->addSeparator();
            sep->setObjectName(QStringLiteral("WeightUnitSeparator"));
            sep->setVisible(!certified && !reduced);
        }
        QAction *a = m_weightUnitMenu->addAction(m_sheet->unitNames().at(unit));
        a->setObjectName(QStringLiteral("Unit%1").arg(unit));
        a->setData(unit);
        // By default the weightUnitMask bit decides: a mask of 0b10001 shows units 0 and 4. A
        // certified or reduced edition overrides the mask, and the reduced rule is applied last,
        // so it wins over the certified one.
        bool visible = (m_startup.settings.weightUnitMask >> unit) & 1;
        if (certified)
            visible = unit == 4 || unit == 10;
        if (reduced)
            visible = unit == 4 || unit == 10 || (unit == 6 && lang == QLatin1String("VENEZUELA"));
        a->setVisible(visible);
        connect(a, &QAction::triggered, this, [this, unit] { chooseUnit(unit); });
    }
    m_packageMenu = new QMenu(this);
    m_packageMenu->setObjectName(QStringLiteral("FixUnitMenu"));
    // Six package entries, with the first set apart by a separator.
    for (int i = 0; i < 6; ++i) {
        if (i == 1)
            m_packageMenu->addSeparator();
        QAction *a = m_packageMenu->addAction(m_sheet->packageTexts().at(i));
        a->setObjectName(QStringLiteral("Package%1").arg(i));
        connect(a, &QAction::triggered, this, [this, i] { choosePackage(i); });
    }
}

void TMainForm::chooseUnit(int unit)
{
    const int row = m_grid->currentSheetRow();
    const QString newUnit = m_sheet->unitNames().at(unit);
    // The row's weights are converted from the old unit name to the new one before the unit cell
    // is overwritten.
    m_sheet->ConvertRowWeights(m_sheet->cell(ColUnit, row), newUnit, row);
    m_sheet->setCell(ColUnit, row, newUnit);
    // Units above 8 also reset the package cell to the first package text.
    if (unit > 8)
        m_sheet->setCell(ColPackage, row, m_sheet->packageTexts().at(0));
    // Choosing on a row beyond the PLU count raises the count to that row.
    if (row > m_sheet->pluCount())
        m_sheet->setPluCount(row);
    m_sheet->setModified();
    sheetChanged(row, row);
}

void TMainForm::choosePackage(int index)
{
    const int row = m_grid->currentSheetRow();
    m_sheet->setCell(ColPackage, row, m_sheet->packageTexts().at(index));
    if (row > m_sheet->pluCount())
        m_sheet->setPluCount(row);
    m_sheet->setModified();
    sheetChanged(row, row);
}

// Returns true when the key is handled here and must not start normal editing, false to let the
// view edit the cell. The checks run in order, so the BRAZIL block wins over every column case
// below it, and space in the department column opens the picker before the other rules.
bool TMainForm::typedCharacter(int col, int row, QChar key)
{
    const SheetRules &r = m_sheet->rules();
    const QString lang = r.languageCode;
    auto popupAtCell = [this](QMenu *menu) {
        const QRect rect = m_grid->visualRect(m_grid->currentIndex());
        menu->popup(m_grid->viewport()->mapToGlobal(rect.bottomLeft()));
    };
    if (lang == QLatin1String("BRAZIL") && (col == 10 || col == 12 || col == 13 || col == 14 || col == 19)) {
        QApplication::beep();
        return true;
    }
    if (key == u' ' && col == ColDept) {
        pickDepartment(*this, row);
        return true;
    }
    // In the SRI LANKA edition the code column is edited normally, before the switch can take the
    // key.
    if (lang == QLatin1String("SRI LANKA") && col == ColCode)
        return false;
    if (r.scaleType == QLatin1String("KT") && col == ColMessage2) {
        QApplication::beep();
        return true;
    }
    switch (col) {
    case ColNutrition:
        editNutrition(*this, row);
        return true;
    case ColUnit:
        popupAtCell(m_weightUnitMenu);
        return true;
    // The package menu opens only when the unit text is shorter than 5 characters; the key is
    // taken either way.
    case ColPackage:
        if (m_sheet->cell(ColUnit, row).size() < 5)
            popupAtCell(m_packageMenu);
        return true;
    case ColRebate:
        pickRebate(*this, row);
        return true;
    case ColMultiLabel:
        pickMultiLabel(*this, row);
        return true;
    case ColFlag21: {
        // "0" becomes "1", and any other text becomes "0". The model index row is row - 1 because
        // sheet rows start at 1.
        const QString t = m_sheet->cell(col, row).trimmed();
        m_model->setData(m_model->index(row - 1, col), t == QLatin1String("0") ? QStringLiteral("1") : QStringLiteral("0"));
        return true;
    }
    // The total column takes the key and does nothing.
    case ColTotal:
        return true;
    default:
        break;
    }
    if (key == u' ' && col == ColBarcode) {
        pickBarcodeType(*this, row);
        return true;
    }
    if (key == u' ' && (col == ColMessage1 || col == ColMessage2)) {
        // With a TW area code and a KT scale the key is taken without opening the message editor.
        if (!(m_startup.settings.areaCode == QLatin1String("TW") && r.scaleType == QLatin1String("KT"))) {
            // A cell without a positive number opens message 1.
            int n = tmk::rtl::tryStrToInt(m_sheet->cell(col, row).trimmed()).value_or(0);
            if (n <= 0)
                n = 1;
            // Only a confirmed edit changes the cell.
            if (m_messageForms->EditMessage(n))
                m_model->setData(m_model->index(row - 1, col), QString::number(n));
        }
        return true;
    }
    return false;
}

int TMainForm::message(const QString &text, tmk::MsgDlgType type, tmk::MsgDlgButtons buttons)
{
    // A message hook, when set, replaces the dialog, and its return value is used as the button
    // result.
    if (m_hooks.message)
        return m_hooks.message(text, type, buttons);
    return tmk::ShowMessageDlg(text, type, buttons, 0, this);
}

QString TMainForm::askFile(bool save, const QString &filter)
{
    if (m_hooks.askFile)
        return m_hooks.askFile(save, filter);
    return save ? QFileDialog::getSaveFileName(this, QString(), QString(), filter)
                : QFileDialog::getOpenFileName(this, QString(), QString(), filter);
}

QString TMainForm::askFile(bool save, const QStringList &filters, int *filterIndex, const QString &defaultSuffix,
                           const QString &startIn)
{
    // filterIndex is 1-based and clamped into the filter list before use; it is written back only
    // when a path was chosen.
    int index = filterIndex ? std::clamp(*filterIndex, 1, int(filters.size())) : 1;
    QString path;
    if (m_hooks.askFileIndexed) {
        path = m_hooks.askFileIndexed(save, filters, index);
    } else if (m_hooks.askFile) {
        path = m_hooks.askFile(save, filters.join(QStringLiteral(";;")));
    } else {
        QFileDialog dlg(this);
        dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dlg.setNameFilters(filters);
        if (index >= 1 && index <= filters.size())
            dlg.selectNameFilter(filters.at(index - 1));
        // The dialog's history lists the files opened and saved in this session, newest first.
        dlg.setHistory(m_recentFiles);
        if (!startIn.isEmpty())
            dlg.setDirectory(startIn);
        if (!defaultSuffix.isEmpty())
            dlg.setDefaultSuffix(defaultSuffix);
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) {
            path = dlg.selectedFiles().first();
            // A name filter missing from the list gives indexOf -1, so index 0, which is written
            // back as 1.
            index = int(filters.indexOf(dlg.selectedNameFilter())) + 1;
        }
    }
    if (filterIndex && !path.isEmpty())
        *filterIndex = std::max(index, 1);
    return path;
}

// Each form is translated, given the form font and kept titled, in that order.
void TMainForm::prepareForm(QWidget *window)
{
    tmk::TranslateForm(window, *m_startup.language);
    tmk::ApplyFormFont(window, 0, m_programDir);
    tmk::KeepTitleShown(window);
}

QDialogButtonBox *okCancelButtons(QDialog *dialog, const char *okName, const char *cancelName)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QLatin1String(okName));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QLatin1String(cancelName));
    return buttons;
}

TMainForm *mainFormOf(QWidget *w)
{
    // The walk starts at w itself, so a TMainForm passed in is returned as is.
    for (; w; w = w->parentWidget())
        if (auto *m = qobject_cast<TMainForm *>(w))
            return m;
    return nullptr;
}

void prepareDialog(QWidget *dialog)
{
    // A dialog with no TMainForm among its ancestors is neither translated nor given the form
    // font.
    if (TMainForm *m = mainFormOf(dialog->parentWidget()))
        m->prepareForm(dialog);
}

bool TMainForm::inputBox(const QString &caption, const QString &prompt, QString &result)
{
    if (m_hooks.inputBox)
        return m_hooks.inputBox(caption, prompt, result);
    return tmk::ShowInputBoxPlu([this](const QString &id) { return LangStr(id); }, caption, prompt, result, this);
}

void TMainForm::setCommand(const QString &name, std::function<void()> run) { m_commands.insert(name, std::move(run)); }

bool TMainForm::runCommand(const QString &name)
{
    const auto it = m_commands.constFind(name);
    if (it != m_commands.constEnd()) {
        it.value()();
        return true;
    }
    // An unregistered name shows the "not available yet" message and returns false.
    notAvailable(name);
    return false;
}

void TMainForm::notAvailable(const QString &what)
{
    message(m_startup.language->LangFmt(QStringLiteral("sNotAvailableYet"), {what}), tmk::MsgDlgType::Information);
}

bool TMainForm::ValidateCell(int col, int row)
{
    ValidationContext ctx;
    ctx.language = m_startup.language.get();
    // A database error counts as the key having no function.
    ctx.hotkeyHasFunction = [this](int key) {
        try {
            return m_db->hotkeyHasFunction(key);
        } catch (const tmk::DbError &) {
            return false;
        }
    };
    const CellCheck k = itemdesk::ValidateCell(*m_sheet, col, row, ctx);
    // A failed check with an empty message fails without a box.
    if (!k.ok && !k.message.isEmpty())
        message(k.message, tmk::MsgDlgType::Warning);
    return k.ok;
}

SheetFileEnv TMainForm::fileEnv() const
{
    SheetFileEnv env;
    env.options = lineOptions(m_startup);
    env.programDir = m_programDir;
    env.showTraceCode = m_sheet->rules().showTraceCode;
    // readAhead points at the read started in the constructor for the first start file.
    env.readAhead = &m_startSheetAhead;
    env.allPluBarcodeType99 = m_startup.settings.allPluBarcode99;
    // The TransferCommands child is looked up at call time; without one the map is null.
    env.tianHongMap = [this]() -> TMessagemap * {
        auto *commands = findChild<TransferCommands *>();
        return commands ? commands->readMessageMap() : nullptr;
    };
    return env;
}

bool TMainForm::OpenFile(const QString &path, int filterIndex, bool asNew)
{
    // The file is read beside the window's sheet, which it replaces only when it was read: a
    // file that is refused leaves the window as it was (its sheet, name and modified mark).
    PluSheet opened(m_sheet->rules());
    // The current package texts are copied, so the opened sheet shows them in the current
    // language.
    for (int i = 0; i < int(m_sheet->packageTexts().size()); ++i)
        opened.setPackageText(i, m_sheet->packageTexts().at(i));
    QStringList problems;
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = OpenSheet(opened, path, filterIndex, fileEnv(), &problems, &error);
    QApplication::restoreOverrideCursor();
    if (!ok) {
        // A file the program could not read is never written over by Save (only by Save as).
        if (QFileInfo(path).exists())
            m_refusedFiles << QFileInfo(path).absoluteFilePath();
        message(error, tmk::MsgDlgType::Error);
        return false;
    }
    // Clearing also empties the file name and, in per-scale mode, chooses a scale again before the
    // opened sheet takes its place.
    if (asNew)
        ClearSheet();
    *m_sheet = std::move(opened);
    setSaleTotal({});   // the total of an upload belongs to the sheet it came with
    m_model->sheetReset();
    m_messageForms->sheetOpened();
    m_grid->setCurrentCell(1, 1);
    m_storeNameOnSave = true;
    m_refusedFiles.removeAll(QFileInfo(path).absoluteFilePath());   // read whole now
    if (!m_sheet->fileName().isEmpty()) {
        m_recentFiles.removeAll(m_sheet->fileName());
        m_recentFiles.prepend(m_sheet->fileName());
        StoreLastFileName(m_sheet->fileName());
    }
    // At most the first 20 problems are shown.
    if (!problems.isEmpty())
        message(problems.mid(0, 20).join(u'\n'), tmk::MsgDlgType::Warning);
    updateCaption();
    return true;
}

bool TMainForm::SaveFile(const QString &path, int filterIndex)
{
    // A cell that fails its check cancels the save.
    if (!m_grid->checkCurrentCell())
        return false;
    QString error;
    QStringList warnings;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = SaveSheet(*m_sheet, path, filterIndex, fileEnv(), &error, &warnings);
    QApplication::restoreOverrideCursor();
    if (!ok) {
        message(error, tmk::MsgDlgType::Error);
        return false;
    }
    m_model->sheetReset();   // the recount may have reset rows after the last name
    m_refusedFiles.removeAll(QFileInfo(path).absoluteFilePath());   // the user chose to write it
    m_recentFiles.removeAll(m_sheet->fileName());
    m_recentFiles.prepend(m_sheet->fileName());
    // m_storeNameOnSave is set by an open or a clear, so only the first save after one of these
    // records the file name in the settings.
    if (m_storeNameOnSave)
        StoreLastFileName(m_sheet->fileName());
    m_storeNameOnSave = false;
    if (!warnings.isEmpty())
        message(warnings.join(u'\n'), tmk::MsgDlgType::Warning);
    updateCaption();
    return true;
}

bool TMainForm::Save()
{
    if (!m_grid->checkCurrentCell())
        return false;
    // In per-scale file mode the sheet is saved as the chosen scale's own file, whatever file
    // it was opened from: its update file in row mode U, else its download file.
    if (m_scales) {
        // Row mode "U" saves to the scale's update file, and any other mode to its download file.
        const bool update = m_rowMode == QLatin1String("U");
        ChooseLinkScale(*this, update);
        // The file name is replaced only when FilterByIp is on and the selected index names a
        // machine.
        if (const tmk::TCorvexMachine *m = m_scales->FilterByIp ? m_scales->GetMachine(m_scales->Selected) : nullptr)
            m_sheet->setFileName(update ? m->UPLUPath : m->DPLUPath);
    }
    if (m_sheet->fileName().isEmpty())
        return SaveAs();
    // A file that could not be read is never overwritten by Save; the user has to choose a path in
    // Save as.
    if (m_refusedFiles.contains(QFileInfo(m_sheet->fileName()).absoluteFilePath())) {
        message(m_startup.language->LangFmt(QStringLiteral("sRefusedFileNotSaved"),
                                            {QDir::toNativeSeparators(m_sheet->fileName())}),
                tmk::MsgDlgType::Warning);
        return SaveAs();
    }
    return SaveFile(m_sheet->fileName(), 0);
}

bool TMainForm::SaveAs()
{
    if (!m_grid->checkCurrentCell())
        return false;
    int index = 1;
    QString path = askFile(true, SaveDialogFilters(m_sheet->rules()), &index, QStringLiteral("TXP"));
    if (path.isEmpty())
        return false;
    // Outside the VENEZUELA edition the text sheet is written: its name says so, so that the
    // file is never taken for a .CSV or a .PLU later.
    const bool choice = m_sheet->rules().languageCode == QLatin1String("VENEZUELA");
    // In VENEZUELA filter 3 gives CSV, 2 TXU and any other TXP, and the index is passed through;
    // other editions always write TXP with filter index 1.
    const QString wanted = choice ? (index == 3 ? QStringLiteral("CSV") : index == 2 ? QStringLiteral("TXU") : QStringLiteral("TXP"))
                                  : QStringLiteral("TXP");
    const QFileInfo fi(path);
    // The suffix is compared in upper case, so "a.txp" is kept; "a.txt" becomes "a.TXP", and "a"
    // becomes "a.TXP".
    if (fi.suffix().toUpper() != wanted)
        path = fi.absolutePath() + u'/' + (fi.suffix().isEmpty() ? fi.fileName() : fi.completeBaseName()) + u'.' + wanted;
    return SaveFile(path, choice ? index : 1);
}

bool TMainForm::AskSaveChanges()
{
    if (!m_sheet->modified())
        return true;
    // Yes saves, No goes on without saving, Cancel stops.
    const int r = message(LangStr(QStringLiteral("sFileNotSaved")), tmk::MsgDlgType::Warning,
                          tmk::mbYes | tmk::mbNo | tmk::mbCancel);
    if (r == tmk::mrCancel)
        return false;
    if (r != tmk::mrYes)
        return true;
    // Going on is allowed only when the sheet really was saved.
    return Save();
}

void TMainForm::StoreLastFileName(const QString &path)
{
    tmk::IniFile(tmk::TConfig::fileIn(m_programDir)).writeString(QStringLiteral("Applition"), QStringLiteral("FileName"), path);
}

void TMainForm::ClearSheet()
{
    // Resets the grid, messages, info texts and rebates, and marks the sheet unmodified with no
    // file name.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_sheet->InitStringGrid();
    m_sheet->messages.clear();
    m_sheet->rawMessages.clear();
    m_sheet->sixteenLines = false;
    m_sheet->messageFileTime = QDateTime();
    m_sheet->ClearInfoTexts();
    m_sheet->rebates.reset();
    m_sheet->setFileName(QString());
    m_sheet->setModified(false);
    m_model->sheetReset();
    m_messageForms->sheetOpened();
    m_grid->setCurrentCell(1, 1);
    m_storeNameOnSave = true;
    QApplication::restoreOverrideCursor();
    updateCaption();
    // In per-scale file mode a new sheet belongs to a scale of the link file again.
    if (m_scales) {
        // The row mode goes back to "D" and no scale is selected before the user picks one.
        m_rowMode = QStringLiteral("D");
        m_scales->Selected = -1;
        ChooseLinkScale(*this, false);
    }
}

void TMainForm::sheetChanged(int first, int last)
{
    // The model repaints rows first..last, and the caption and PLU count follow.
    m_model->rowsChanged(first, last);
    updateCaption();
}

void TMainForm::setSaleTotal(const QString &text)
{
    m_saleTotal->setText(text);
    // An empty text hides the label in the status bar.
    m_saleTotal->setVisible(!text.isEmpty());
}

QString TMainForm::saleTotalText() const
{
    return m_saleTotal->text();
}

void TMainForm::updateCaption()
{
    QString caption = m_startup.language->text(QStringLiteral("MainForm"), QStringLiteral("Caption"), QStringLiteral("PLU manager"));
    if (!m_sheet->fileName().isEmpty())
        caption += QStringLiteral("~[") + QDir::toNativeSeparators(m_sheet->fileName()) + u']';
    setWindowTitle(caption);
    // The status bar's PLU count is refreshed with the caption, replacing any cell tip.
    statusBar()->showMessage(QStringLiteral("PLU: %1").arg(m_sheet->pluCount()));
}

void TMainForm::registerCommands()
{
    setCommand(QStringLiteral("ExitItem"), [this] { close(); });
    setCommand(QStringLiteral("mniFont1"), [this] { interfaceFont(); });
    setCommand(QStringLiteral("FontItem"), [this] { gridFont(); });
    setCommand(QStringLiteral("AboutItem"), [this] {
        tmk::IniFile cfg(tmk::TConfig::fileIn(m_programDir));
        tmk::TAboutBox box(cfg, m_programDir, QApplication::applicationFilePath(), this);
        prepareForm(&box);
        box.exec();
    });
}

void TMainForm::interfaceFont()
{
    tmk::IniFile cfg(tmk::TConfig::fileIn(m_programDir));
    // The defaults, MS Sans Serif at size 10, apply when the settings have no font.
    QFont current(cfg.readString(QStringLiteral("Font Option"), QStringLiteral("FontName"), QStringLiteral("MS Sans Serif")),
                  cfg.readInteger(QStringLiteral("Font Option"), QStringLiteral("FontSize"), 10));
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, current, this);
    if (!ok)
        return;
    // The character set is the one the settings name (the dialog does not choose one).
    const int charset = cfg.readInteger(QStringLiteral("Font Option"), QStringLiteral("FontCharset"), 1);
    // The writes are grouped between beginUpdate and endUpdate, and the new font is then applied
    // to every top-level window.
    cfg.beginUpdate();
    cfg.writeString(QStringLiteral("Font Option"), QStringLiteral("FontName"), f.family());
    cfg.writeInteger(QStringLiteral("Font Option"), QStringLiteral("FontSize"), f.pointSize());
    cfg.writeInteger(QStringLiteral("Font Option"), QStringLiteral("FontCharset"), charset);
    cfg.endUpdate();
    for (QWidget *w : QApplication::topLevelWidgets())
        tmk::ApplyFormFont(w, 0, m_programDir);
}

void TMainForm::gridFont()
{
    bool ok = false;
    QFont f = QFontDialog::getFont(&ok, m_grid->font(), this);
    if (!ok)
        return;
    // The grid takes sizes 10 to 72.
    if (f.pointSize() > 0)
        f.setPointSize(std::clamp(f.pointSize(), 10, 72));
    m_grid->setFont(f);
    // FontChanged sizes the rows and columns for the new font.
    FontChanged();
}

void TMainForm::sheetRulesChanged()
{
    // After new rules the model is reset, the columns are resized and hidden again, and the
    // message forms are told.
    m_model->sheetReset();
    FontChanged();
    m_messageForms->rulesChanged();
}

QList<int> TMainForm::hiddenColumns() const
{
    const SheetRules &r = m_sheet->rules();
    const QString lang = r.languageCode;
    // Columns 19 and 21 are always hidden; the others follow the sheet's rules and the edition.
    QList<int> hidden{19, 21};
    if (!r.showRecommendDays)
        hidden << 22;
    if (r.showUnitPrice == 0)
        hidden << 6;
    if (r.showTare == 0)
        hidden << 10 << 13;
    if (!r.showProductionDate)
        hidden << 20;
    if (lang == QLatin1String("VENEZUELA"))
        hidden << 18;
    if (!r.showIce)
        hidden << 24;
    return hidden;
}

void TMainForm::FontChanged()
{
    const QFontMetrics fm(m_grid->font());
    const SheetRules &r = m_sheet->rules();
    // The row height is the font's height plus leading plus 4 pixels.
    m_grid->verticalHeader()->setDefaultSectionSize(fm.height() + fm.leading() + 4);
    QHeaderView *h = m_grid->horizontalHeader();
    const int avg = fm.averageCharWidth();
    // Some columns get starting widths in average character widths: with avg = 7, column 2 is 140
    // and column 4 is 84.
    h->resizeSection(2, 20 * avg);
    h->resizeSection(4, 6 * avg * 2);
    h->resizeSection(5, 2 * avg * 2);
    h->resizeSection(6, r.showUnitPrice ? 7 * avg * 2 : 0);
    h->resizeSection(7, 4 * avg * 2);
    h->resizeSection(9, 2 * avg * 2);
    for (int c = 1; c < SheetColumnCount; ++c) {
        // Every column is then widened to its title plus 12 or its cell texts, whichever is wider;
        // column 6 stays 0 while unit prices are hidden.
        const int need = std::max(fm.horizontalAdvance(m_model->title(c)) + 12, cellTextsWidth(c));
        if (h->sectionSize(c) < need && !(c == 6 && !r.showUnitPrice))
            h->resizeSection(c, need);
    }
    QList<int> zero;
    if (r.languageCode == QLatin1String("BRAZIL"))
        zero << 10 << 12 << 13 << 14 << 19;
    if (r.languageCode == QLatin1String("AUSTRALIA"))
        zero << 10 << 19;
    if ((r.languageCode == QLatin1String("BRAZIL") || r.languageCode == QLatin1String("AUSTRALIA"))
        && r.scaleType == QLatin1String("KT"))
        zero << 16;
    // Edition-specific columns get width 0, which hides them without marking them hidden.
    for (int c : zero)
        h->resizeSection(c, 0);
    const QList<int> hidden = hiddenColumns();
    for (int c = 1; c < SheetColumnCount; ++c)
        m_grid->setColumnHidden(c, hidden.contains(c));
    // Stored widths come last, so they win over the computed ones.
    LoadColumnWidths();
}

int TMainForm::cellTextsWidth(int col) const
{
    // The unit column shows one of a few fixed names ("PCS(Kg)"): each is shown whole.
    if (col != ColUnit)
        return 0;
    const QFontMetrics fm(m_grid->font());
    int widest = 0;
    for (const QString &name : m_sheet->unitNames())
        widest = std::max(widest, fm.horizontalAdvance(name));
    // Example: a widest unit name of 60 pixels and a focus-frame margin of 1 give 60 + 2 + 8 = 70.
    return widest + 2 * m_grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_grid) + 8;
}

void TMainForm::SaveColumnWidths()
{
    tmk::IniFile ini(tmk::files::findNoCase(m_programDir, QStringLiteral("GrdFieldcfg.cfg")));
    ini.beginUpdate();
    // Columns are kept under keys "MainForm.StringGrid1[c]" for c from 1; column 0 is left out.
    for (int c = 1; c < SheetColumnCount; ++c)
        ini.writeInteger(kWidthSection, QStringLiteral("MainForm.StringGrid1[%1]").arg(c),
                         m_grid->horizontalHeader()->sectionSize(c));
    ini.endUpdate();
}

void TMainForm::LoadColumnWidths()
{
    tmk::IniFile ini(tmk::files::findNoCase(m_programDir, QStringLiteral("GrdFieldcfg.cfg")));
    QHeaderView *h = m_grid->horizontalHeader();
    // A width kept under another language (or another font) is not let cut the title it has now.
    const QFontMetrics cells(m_grid->font());
    const QFontMetrics titles(h->font());
    for (int c = 1; c < SheetColumnCount; ++c) {
        const int w = ini.readInteger(kWidthSection, QStringLiteral("MainForm.StringGrid1[%1]").arg(c), 0);
        const int title = std::max(cells.horizontalAdvance(m_model->title(c)), titles.horizontalAdvance(m_model->title(c))) + 12;
        // Only a stored width above 0 on a shown column of nonzero width is applied. It is raised
        // to the title's width in the wider of the cell and header fonts plus 12, or to the unit
        // names' width: a stored 40 against a 60-pixel title gives 72.
        if (w > 0 && h->sectionSize(c) > 0 && !m_grid->isColumnHidden(c))
            h->resizeSection(c, std::max({w, title, cellTextsWidth(c)}));
    }
}

void TMainForm::applyEditionRules()
{
    const QString lang = m_sheet->rules().languageCode;
    // Update PLU shows only when the setting is exactly 1.
    action(QStringLiteral("UpDatePLU1"))->setVisible(m_startup.settings.showUpdatePlu == 1);
    if (lang == QLatin1String("INDONESIA")) {
        action(QStringLiteral("ClearAccountItem"))->setVisible(false);
        action(QStringLiteral("ClearAccountSeparator"))->setVisible(false);
    }
    if (lang == QLatin1String("BRAZIL") || lang == QLatin1String("AUSTRALIA") || lang == QLatin1String("VENEZUELA")) {
        action(QStringLiteral("PreferencesSeparator"))->setVisible(false);
        // These editions also get fixed column widths and no grid lines.
        m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        m_grid->setShowGrid(false);
    }
}

void TMainForm::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    // firstShow runs on the first show only; later shows only pass the event on.
    if (!m_shown) {
        m_shown = true;
        firstShow();
    }
}

void TMainForm::firstShow()
{
    tmk::TranslateAllForms(*m_startup.language);
    QStringList titles, tips;
    for (int n = 0; n < SheetColumnCount; ++n) {
        titles << LangStr(QStringLiteral("sPluFieldTitle%1").arg(n));
        tips << (n == 0 ? QString() : LangStr(QStringLiteral("sPluFieldtip%1").arg(n)));
    }
    m_model->setTitles(titles, tips);
    // Five package texts come from the language file; the sixth keeps its text, and all six menu
    // entries are then relabelled.
    for (int i = 0; i < 5; ++i)
        m_sheet->setPackageText(i, LangStr(QStringLiteral("sFixUnitVals%1").arg(i)));
    for (int i = 0; i < 6; ++i)
        if (QAction *a = m_packageMenu->findChild<QAction *>(QStringLiteral("Package%1").arg(i)))
            a->setText(m_sheet->packageTexts().at(i));
    m_findColumn->clear();
    // The find combo is refilled with the translated titles of columns 1..4, and Name is selected.
    m_findColumn->addItems(titles.mid(1, 4));
    m_findColumn->setCurrentIndex(1);
    FontChanged();
    applyEditionRules();
    // An empty, unmodified sheet is rebuilt, so its default package cells use the language's
    // texts.
    if (m_sheet->pluCount() == 0 && !m_sheet->modified())
        m_sheet->InitStringGrid();   // default package cells in the language's text
    // Start files are opened only after titles, widths and edition rules are in place.
    openAtStart();
    for (QWidget *w : QApplication::topLevelWidgets())
        tmk::ApplyFormFont(w, 0, m_programDir);
    // The toolbars' names (as the window's context menu lists them).
    for (QToolBar *bar : findChildren<QToolBar *>())
        bar->setWindowTitle(m_startup.language->text(QStringLiteral("MainForm"), bar->objectName() + QStringLiteral(".Caption"),
                                                     bar->windowTitle()));
    // The toolbar buttons show their (translated) hints; the hotkey button's is the caption of
    // the hidden menu item "Hotkey sheet input".
    for (const ToolEntry &t : kTools)
        if (QAction *a = action(QLatin1String(t.name)))
            a->setToolTip(a->statusTip());
    // The '&' is removed from the caption, so "Hotkey sheet &input..." becomes "Hotkey sheet
    // input...".
    QAction *hotkey = action(QStringLiteral("HotkeyBtn"));
    hotkey->setToolTip(m_startup.language->text(QStringLiteral("MainForm"), QStringLiteral("Hotkeydefine1.Caption"),
                                                QStringLiteral("Hotkey sheet &input..."))
                           .remove(u'&'));
    hotkey->setStatusTip(hotkey->toolTip());
    m_model->sheetReset();
    m_grid->setCurrentCell(1, 1);
    // Problems from the database, the link file and start-up are reported together once the window
    // is shown.
    if (!m_startupProblems.isEmpty())
        tmk::ReportProblems(this, QStringLiteral("Itemdesk"), m_startupProblems);
}

StartupOpening TMainForm::startupPlan() const
{
    tmk::IniFile cfg(tmk::TConfig::fileIn(m_programDir));
    // The scale list is passed only in per-scale mode; the last file name comes from the settings.
    return PlanStartupOpening(m_arguments, m_perScaleMode, m_perScaleMode ? m_scales.get() : nullptr,
                              cfg.readString(QStringLiteral("Applition"), QStringLiteral("FileName"), QStringLiteral(" ")),
                              m_startup.language->path());
}

void TMainForm::openAtStart()
{
    const StartupOpening plan = startupPlan();
    if (!plan.problemId.isEmpty()) {
        // The plan's problem is shown and nothing is opened.
        message(m_startup.language->LangFmt(plan.problemId, {plan.problemArg, QStringLiteral("no such scale")}),
                tmk::MsgDlgType::Warning);
        return;
    }
    // A scale chosen by the arguments becomes the selected scale and sets the row mode before any
    // file is opened.
    if (plan.selectedIndex >= 0) {
        m_scales->Selected = plan.selectedIndex;
        m_rowMode = plan.rowMode;
    }
    for (const QString &f : plan.openFiles)
        OpenFile(f, plan.setFileName ? 2 : 1);   // a scale's own file is a sheet whatever its name
    // A scale's file name is set after the open, so Save writes to the scale's path.
    if (plan.setFileName) {
        m_sheet->setFileName(plan.fileName);
        updateCaption();
    }
}

void TMainForm::closeEvent(QCloseEvent *e)
{
    // The widths are saved only when the close goes ahead; Cancel or a failed save keeps the
    // window open.
    if (!AskSaveChanges()) {
        e->ignore();
        return;
    }
    SaveColumnWidths();
    e->accept();
}

} // namespace itemdesk
