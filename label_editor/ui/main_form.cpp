/*
 * Builds the main window around one LabelDocument: the File, Component, View and Help menus, a
 * tool bar with kind, face and weight boxes, the component panel on the left, the property panel
 * on the right, and the label surface in a scroll area under the Background tab bar. The
 * constructor reads the settings, fills the DrawContext that the surface and panel draw with, and
 * installs the dialog hooks that every command uses for messages and file choices. Translation,
 * visibility and the first label wait for the first showEvent. Every change to the parts ends in
 * labelChanged, which resizes the surface, updates the size caption and checks the item and button
 * of each part present.
 */
#include "main_form.h"

#include "background_commands.h"
#include "label_surface.h"
#include "part_panel.h"

#include "core/app_notice.h"
#include "core/scale_bus_comm.h"

#include "core/base/ini_file.h"
#include "core/config.h"
#include "core/ui/about_box.h"
#include "core/ui/menu_table.h"
#include "core/ui/translate_form.h"
#include "core/ui/ui_routines.h"

#include <utility>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFontDialog>
#include <QVBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

namespace tagsmith {

namespace {

// Menus: object name, caption before translation, shortcut (see core/ui/menu_table.h).
using tmk::MenuEntry;

// The object names here are the keys that buildMenus maps to commands.
const MenuEntry kFileMenu[] = {
    {">FileMenu", "&File"},
    {"NewItem", "&New"},
    {"Open1", "&Open...", "F3"},
    {"Save1", "&Save", "F2"},
    {"SaveAs1", "Save &As..."},
    {nullptr, nullptr},
    {"ResizeItem", "&Resize"},
    {"Refresh1", "Refresh", "F5"},
    {"mniFont1", "Font..."},
    {nullptr, nullptr},
    {"Exit1", "E&xit"},
};

// The filter of both the Open and the Save As dialogs in labelFileDialog.
const char *const kLabelFilter = "label Script Files (*.scr)";

// The size caption: a double-click on it resizes the label.
class SizeCaption : public QLabel {
public:
    std::function<void()> onDoubleClick;

protected:
    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        QLabel::mouseDoubleClickEvent(e);
        if (onDoubleClick)
            onDoubleClick();
    }
};

// Parts whose component button takes the caption of its Component menu item as its hint
// (valid time, package time, shelf life, manufacture date, clerk number, production date,
// trace image); the menu item of ice content takes the hint of its button instead.
constexpr int kHintFromMenu[] = {22, 23, 24, 25, 26, 28, 29};
constexpr int kMenuFromHint = 27;

} // namespace

TMainForm::TMainForm(const QString &programDir, QWidget *parent)
    : QMainWindow(parent), m_programDir(programDir)
{
    setObjectName(QStringLiteral("MainForm"));
    // Start-up values, language file (completed with the built-in texts) and settings objects.
    m_startup = readEditorStartup(programDir);
    // Holds the language file's problem; it is later joined with the settings problem and shown in
    // the status bar.
    QString problem;
    m_language = openEditorLanguage(m_startup, &problem);
    m_systemCfg = TSystemCfg::load(programDir);
    m_config = std::make_unique<TConfig>(programDir);
    {
        // Read straight from the configuration file, with defaults of true, point size 10 and
        // character set 1 when a key is absent.
        const tmk::IniFile cfg(tmk::TConfig::fileIn(programDir));
        m_unitOnUnitPrice = cfg.readBool(QStringLiteral("Default"), QStringLiteral("Print weight unit of unit price"), true);
        m_interfaceFont = QFont(cfg.readString(QStringLiteral("Font Option"), QStringLiteral("FontName"), QStringLiteral("MS Sans Serif")),
                                cfg.readInteger(QStringLiteral("Font Option"), QStringLiteral("FontSize"), 10));
        m_interfaceCharset = cfg.readInteger(QStringLiteral("Font Option"), QStringLiteral("FontCharset"), 1);
    }
    // LangStr needs m_language, so the language must already be open here.
    m_ctx = DrawContext::standard(labelEnvFor(m_startup, m_unitOnUnitPrice, LangStr("sNutriName1")));
    m_ctx.face = m_startup.sbcsName;
    m_ctx.isMakeFont = m_systemCfg.IsMakeFont;
    m_ctx.weightIndex = m_startup.sbcsWeight;
    m_ctx.projectItem = LangStr("sProjectItem");
    m_ctx.content100g = LangStr("sContent100g");
    m_ctx.nrv = LangStr("SNRV");
    m_ctx.backStep = m_startup.backStep;
    // The QR picture: qrcodebmp.bmp of the program folder when there is one (without one, the
    // picture readers are not loaded at all).
    const QString qrPath = QDir(programDir).filePath(QStringLiteral("qrcodebmp.bmp"));
    // The file is checked before it is read, so a folder without it leaves qrPicture untouched.
    if (QFileInfo::exists(qrPath))
        if (const QImage qrFile(qrPath); !qrFile.isNull())
            m_ctx.qrPicture = qrFile.convertToFormat(QImage::Format_RGB32);
    // A first label of the first kind, so that everything built below has a label to show;
    // showEvent replaces it.
    m_doc.label = tagsmith::NewLabel(56, 40, kFirstLabelNumber, m_ctx.env);

    m_hooks.askSave = [this](const QString &text, const QString &title) {
        const auto b = QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // Any answer other than Yes or No, an Escape for example, counts as Cancel.
        return b == QMessageBox::Yes ? SaveAnswer::Yes : b == QMessageBox::No ? SaveAnswer::No : SaveAnswer::Cancel;
    };
    m_hooks.confirm = [this](const QString &text) {
        // While confirmRisky runs, No is the default button, so Enter does not agree by accident.
        return showBox(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No,
                       m_riskyQuestion ? QMessageBox::No : QMessageBox::Yes)
               == QMessageBox::Yes;
    };
    m_hooks.chooseFile = [this](bool forSave, const QString &folder) {
        const std::unique_ptr<QFileDialog> dlg = labelFileDialog(forSave, folder);
        // An empty string means the dialog was cancelled or gave no file.
        return dlg->exec() == QDialog::Accepted && !dlg->selectedFiles().isEmpty() ? dlg->selectedFiles().first() : QString();
    };
    m_hooks.input = [this](const QString &title, const QString &prompt, const QString &preset) -> std::optional<QString> {
        bool ok = false;
        const QString text = QInputDialog::getText(this, title, prompt, QLineEdit::Normal, preset, &ok);
        // A cancel gives nullopt; an accepted empty text comes back as an empty string, which
        // askMillimetres also treats as a cancel.
        return ok ? std::optional<QString>(text) : std::nullopt;
    };
    m_hooks.showError = [this](const QString &text) { showBox(QMessageBox::Critical, text); };
    m_hooks.showWarning = [this](const QString &text) { showBox(QMessageBox::Warning, text); };
    m_hooks.choosePicture = [this](bool forSave, const QStringList &history) {
        QFileDialog dlg(this, forSave ? QStringLiteral("Copy to...") : QStringLiteral("Load Background..."), QString(),
                        QStringLiteral("BMP File (*.bmp)"));
        dlg.setDefaultSuffix(QStringLiteral("bmp"));
        dlg.setHistory(history);
        dlg.setAcceptMode(forSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dlg.setFileMode(forSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first() : QString();
    };

    // The surface and scroll area must exist before the menus, since the face box's handler and
    // buildEditing use m_surface.
    m_surface = new LabelSurface(m_doc, m_ctx, m_editor);
    m_surface->onPlaced = [this](int) { labelChanged(); };
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("ScrollBox1"));
    m_scroll->setWidget(m_surface);
    m_scroll->setBackgroundRole(QPalette::Dark);

    // Order matters: buildMenus makes the CompPanelItem and CompPropertyItem actions that
    // buildComponentPanel and buildEditing look up by name, and buildEditing makes m_panel, which
    // setQrSettingsHandler and labelChanged need.
    buildMenus();
    buildComponentPanel();
    buildTransferCommands();
    auto *sizeCaption = new SizeCaption;
    sizeCaption->onDoubleClick = [this] { ResizeItemClick(); };
    m_sizeLabel = sizeCaption;
    m_sizeLabel->setObjectName(QStringLiteral("lblSize"));
    statusBar()->addWidget(m_sizeLabel);
    buildEditing();
    setQrSettingsHandler([this] { QrButtonClick(); });
    // Hints show on aqua.
    QPalette hints = QToolTip::palette();
    hints.setColor(QPalette::ToolTipBase, QColor(0, 255, 255));
    hints.setColor(QPalette::ToolTipText, Qt::black);
    QToolTip::setPalette(hints);
    // Other programs ask for a full repaint of the label area with a notice.
    m_repaintListener = new tmk::NoticeListener(kRepaintNotice, tmk::noticeFolder(), this);
    // When listening fails the listener is dropped and the window goes on without repaint notices.
    if (QString why; !m_repaintListener->listen(&why)) {
        qWarning("Tagsmith does not hear repaint notices: %s", qPrintable(why));
        delete m_repaintListener;
        m_repaintListener = nullptr;
    } else {
        connect(m_repaintListener, &tmk::NoticeListener::noticed, this, [this] { invalidateLabel(); });
    }
    if (!m_startup.settingsProblem.isEmpty())
        problem = problem.isEmpty() ? m_startup.settingsProblem : m_startup.settingsProblem + u' ' + problem;
    if (!problem.isEmpty())
        statusBar()->showMessage(problem);
    resize(1000, 720);
    refreshCaption();
    labelChanged();
    // labelChanged does not change the flag, but it is cleared here so that the start-up label is
    // not counted as a change.
    m_doc.modified = false;
}

TMainForm::~TMainForm() = default;

std::unique_ptr<QFileDialog> TMainForm::labelFileDialog(bool forSave, const QString &folder)
{
    // A folder that does not exist would come up as a file name typed in the name box.
    const QString start = QFileInfo(folder).isDir() ? QDir::cleanPath(folder) : m_programDir;
    auto dlg = std::make_unique<QFileDialog>(this, QString(), start, QString::fromLatin1(kLabelFilter));
    dlg->setDefaultSuffix(QStringLiteral("scr"));
    dlg->setHistory(m_labelHistory);
    dlg->setAcceptMode(forSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg->setFileMode(forSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    return dlg;
}

QString TMainForm::LangStr(const char *id) const
{
    return m_language->LangStr(QString::fromLatin1(id));
}

QAction *TMainForm::action(const QString &name) const
{
    return findChild<QAction *>(name);
}

QToolButton *TMainForm::componentButton(int part) const
{
    // A part outside the button list gives nullptr.
    return part >= 0 && part < m_partButtons.size() ? m_partButtons[part] : nullptr;
}

QString TMainForm::sizeCaption() const
{
    // Dots are divided by 8 and rounded down: a label 450 dots wide shows 56 mm.
    return QStringLiteral("%1x%2 mm").arg(m_doc.label.width() / 8).arg(m_doc.label.height() / 8);
}

QMessageBox::StandardButton TMainForm::showBox(QMessageBox::Icon icon, const QString &text,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton)
{
    // confirmTitled sets m_boxTitle for the length of one question; otherwise the window title
    // serves.
    QMessageBox box(icon, m_boxTitle.value_or(windowTitle()), text, buttons, this);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    // A short text (a Chinese "OK") would make the box narrower than its title.
    tmk::KeepTitleShown(&box);
    box.exec();
    return box.standardButton(box.clickedButton());
}

bool TMainForm::confirmRisky(const QString &text)
{
    // The old value is put back, not false, so nested questions keep the outer one's setting.
    const bool before = std::exchange(m_riskyQuestion, true);
    const bool yes = m_hooks.confirm(text);
    m_riskyQuestion = before;
    return yes;
}

bool TMainForm::confirmTitled(const QString &text, const QString &title)
{
    // As in confirmRisky, the title holds only while this one question is asked.
    const std::optional<QString> before = std::exchange(m_boxTitle, title);
    const bool yes = m_hooks.confirm(text);
    m_boxTitle = before;
    return yes;
}

void TMainForm::buildMenus()
{
    const QHash<QString, std::function<void()>> commands = {
        {QStringLiteral("NewItem"), [this] { NewItemClick(); }},
        {QStringLiteral("Open1"), [this] { Open1Click(); }},
        {QStringLiteral("Save1"), [this] { Save1Click(); }},
        {QStringLiteral("SaveAs1"), [this] { SaveAs1Click(); }},
        {QStringLiteral("ResizeItem"), [this] { ResizeItemClick(); }},
        {QStringLiteral("Refresh1"), [this] { Refresh1Click(); }},
        {QStringLiteral("mniFont1"), [this] { mniFont1Click(); }},
        {QStringLiteral("Exit1"), [this] { Exit1Click(); }},
    };
    tmk::ActionMap actions;
    tmk::CreateMenuActions(this, kFileMenu, actions, [commands](const QString &name) {
        // A name with no command, such as a menu header, gives an empty function and nothing runs.
        if (const auto run = commands.value(name))
            run();
    });
    tmk::BuildMenuBar(this, kFileMenu, actions);

    QMenu *parts = menuBar()->addMenu(QStringLiteral("Co&mponent"));
    parts->setObjectName(QStringLiteral("Component1"));
    // One checkable item per part below PartNone: part 0 is BarCode1, and part 3 for example is
    // Part4Item.
    for (int p = 0; p < PartNone; ++p) {
        QAction *a = parts->addAction(partName(p));
        a->setObjectName(p == 0 ? QStringLiteral("BarCode1") : QStringLiteral("Part%1Item").arg(p + 1));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, p] { togglePart(p); });
        m_partActions << a;
    }

    QMenu *view = menuBar()->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("View1"));
    QAction *panel = view->addAction(QStringLiteral("&Component panel"));
    panel->setObjectName(QStringLiteral("CompPanelItem"));
    panel->setCheckable(true);
    panel->setChecked(true);
    QAction *property = view->addAction(QStringLiteral("Component &property"));
    property->setObjectName(QStringLiteral("CompPropertyItem"));
    property->setCheckable(true);
    property->setChecked(true);
    for (const auto &[name, caption] : {std::pair{"PaintToolItem", "Paint &tool"}, std::pair{"PaintPropertyItem", "&Paint property"}}) {
        QAction *a = view->addAction(QString::fromLatin1(caption));
        a->setObjectName(QString::fromLatin1(name));
        // The paint items are shown but never enabled here.
        a->setEnabled(false);
    }

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    QAction *about = help->addAction(QStringLiteral("&About..."));
    about->setObjectName(QStringLiteral("About1"));
    connect(about, &QAction::triggered, this, [this] {
        // The configuration is read afresh each time the About box opens.
        tmk::IniFile cfg(tmk::TConfig::fileIn(m_programDir));
        tmk::TAboutBox box(cfg, m_programDir, QStringLiteral("Tagsmith"), this);
        tmk::TranslateForm(&box, *m_language);
        box.exec();
    });

    QToolBar *bar = addToolBar(QStringLiteral("Tools"));
    bar->setObjectName(QStringLiteral("ToolBar"));
    // These lookups find the File actions that CreateMenuActions made above.
    for (const char *name : {"NewItem", "Open1", "Save1", "Exit1"})
        bar->addAction(action(QString::fromLatin1(name)));
    bar->addSeparator();
    m_kindBox = new QComboBox;
    m_kindBox->setObjectName(QStringLiteral("LabelKind"));
    // The item text is the kind's name and its data the label number, which LabelKindChange reads.
    for (int n = kFirstLabelNumber; n < kFirstLabelNumber + kLabelKindCount; ++n)
        m_kindBox->addItem(labelKindName(n), n);
    connect(m_kindBox, &QComboBox::activated, this, &TMainForm::LabelKindChange);
    // The kind changes first, then the focus goes back to the label.
    connect(m_kindBox, &QComboBox::activated, this, &TMainForm::returnFocusToLabel);
    bar->addWidget(m_kindBox);
    m_faceBox = new QFontComboBox;
    m_faceBox->setObjectName(QStringLiteral("FontComboBox"));
    m_faceBox->setToolTip(QStringLiteral("Scale font"));
    if (!m_startup.sbcsName.isEmpty())
        m_faceBox->setCurrentFont(QFont(m_startup.sbcsName));
    connect(m_faceBox, &QFontComboBox::currentFontChanged, this, [this](const QFont &f) {
        m_ctx.face = f.family();
        m_surface->update();
    });
    connect(m_faceBox, &QComboBox::activated, this, &TMainForm::returnFocusToLabel);
    bar->addWidget(m_faceBox);
    m_weightBox = new QComboBox;
    m_weightBox->setObjectName(QStringLiteral("WeightComboBox"));
    m_weightBox->setToolTip(QStringLiteral("Scale font weight"));
    m_weightBox->addItems({"DON'T CARE", "THIN", "ULTRALIGHT", "LIGHT", "NORMAL", "MEDIUM", "SEMIBOLD", "BOLD",
                           "ULTRABOLD", "HEAVY"});
    // The index is clamped to the ten names: a stored weight of 12 shows HEAVY.
    m_weightBox->setCurrentIndex(std::clamp(m_startup.sbcsWeight, 0, 9));
    connect(m_weightBox, &QComboBox::activated, this, [this](int i) {
        m_ctx.weightIndex = i;
        m_surface->update();
        returnFocusToLabel();
    });
    // The weight box is hidden when fonts are made by the scale (IsMakeFont).
    m_weightBox->setVisible(!m_systemCfg.IsMakeFont);
    bar->addWidget(m_weightBox);
}

void TMainForm::buildComponentPanel()
{
    // A dock of the full window height whose buttons scroll: a large interface font or a
    // short window still reaches every part.
    auto *panel = m_compPanel = new QDockWidget(QStringLiteral("Components"));
    panel->setObjectName(QStringLiteral("CompPanel"));
    panel->setFeatures(QDockWidget::NoDockWidgetFeatures);
    // An empty widget as title bar hides the dock's title.
    panel->setTitleBarWidget(new QWidget(panel));
    auto *grid = new QWidget;
    auto *layout = new QVBoxLayout(grid);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    // The panel grows with its widest caption, also when a translation makes one longer.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    // Runs through PartNone as well, so there is one more button than Component menu items; the
    // PartNone button is hidden below.
    for (int p = 0; p <= PartNone; ++p) {
        auto *b = new QToolButton;
        b->setObjectName(QStringLiteral("Comp%1").arg(p + 1));
        b->setCheckable(true);
        b->setText(partName(p));
        b->setToolTip(partName(p));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setMinimumWidth(120);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(b, &QToolButton::clicked, this, [this, p] { togglePart(p); });
        layout->addWidget(b);
        m_partButtons << b;
    }
    layout->addStretch();
    m_partButtons[PartNone]->setVisible(false);
    m_compScroll = new QScrollArea;
    m_compScroll->setObjectName(QStringLiteral("CompScroll"));
    m_compScroll->setWidget(grid);
    m_compScroll->setWidgetResizable(true);
    m_compScroll->setFrameShape(QFrame::NoFrame);
    m_compScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panel->setWidget(m_compScroll);
    addDockWidget(Qt::LeftDockWidgetArea, panel);
    fitComponentPanel();
    QAction *toggle = action(QStringLiteral("CompPanelItem"));
    // The two connections keep the View item and the panel's visibility in step in both
    // directions.
    connect(toggle, &QAction::toggled, panel, &QWidget::setVisible);
    connect(panel, &QDockWidget::visibilityChanged, toggle, &QAction::setChecked);
}

void TMainForm::fitComponentPanel()
{
    // As wide as the widest button plus the scroll bar, so no caption is cut.
    QWidget *grid = m_compScroll->widget();
    grid->adjustSize();
    const int bar = m_compScroll->verticalScrollBar()->sizeHint().width();
    // The extra 2 pixels are a margin beyond the button and scroll bar widths.
    m_compScroll->setMinimumWidth(grid->sizeHint().width() + bar + 2);
}

void TMainForm::returnFocusToLabel()
{
    // A box that keeps the focus takes the next typed key as a choice ("2" picks 270).
    m_surface->setFocus(Qt::OtherFocusReason);
}

void TMainForm::applyVisibility()
{
    const Visibility v = visibilityFor(m_startup, m_systemCfg.IsShowGST);
    for (int p = 0; p < m_partButtons.size(); ++p)
        m_partButtons[p]->setVisible(v.button[size_t(p)]);
    for (int p = 0; p < m_partActions.size(); ++p)
        m_partActions[p]->setVisible(v.menuItem[size_t(p)]);
    // Items are removed from the end so that the indices still to be checked do not shift.
    for (int i = m_kindBox->count() - 1; i >= 0; --i)
        if (!v.labelKinds.contains(m_kindBox->itemText(i)))
            m_kindBox->removeItem(i);
}

void TMainForm::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    // Everything below runs only on the first show, when every form exists to be translated.
    if (m_shown)
        return;
    m_shown = true;
    tmk::TranslateAllForms(*m_language);
    // A component button and the Component menu item of its part show one text.
    for (int p : kHintFromMenu)
        m_partButtons[p]->setToolTip(m_partActions[p]->text());
    m_partActions[kMenuFromHint]->setText(m_partButtons[kMenuFromHint]->toolTip());
    // A component button shows its hint; menu items of parts 0..21 take its text.
    for (int p = 0; p < m_partButtons.size(); ++p)
        m_partButtons[p]->setText(m_partButtons[p]->toolTip());
    // Menu items of parts past PartPageNumber keep their own translated text.
    for (int p = 0; p <= PartPageNumber && p < m_partActions.size(); ++p)
        m_partActions[p]->setText(m_partButtons[p]->text());
    applyInterfaceFont();
    applyVisibility();
    // Fitted again because translation and the interface font can widen the captions.
    fitComponentPanel();
    {
        QStringList names;
        for (QToolButton *b : std::as_const(m_partButtons))
            names << b->toolTip();
        m_panel->setPartNames(names);
        m_panel->CboxPrintDirect->setItemText(0, LangStr("sNotSet"));
        m_panel->CboxPrintDirect->setItemText(1, LangStr("sAuto"));
        m_panel->CboxFontStyle->setItemText(0, LangStr("sNormal"));
        m_panel->CboxFontStyle->setItemText(1, LangStr("sBold"));
        m_background->tabs()->setTabText(0, LangStr("sComponent"));
        m_background->tabs()->setTabText(1, LangStr("sBackground"));
    }
    m_kindBox->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, so the kind change is called directly.
    LabelKindChange(0);
    // The label named in the settings (a new one under its name while that file is empty), or a
    // new 56 x 40 mm label.
    if (!(QFileInfo(m_startup.labelFileName).isFile() && OpenNamedLabel(m_startup.labelFileName)))
        NewLabel(56, 40);
}

void TMainForm::closeEvent(QCloseEvent *e)
{
    // Closing is refused when the answer is Cancel or the save fails.
    if (!AskSaveChanges()) {
        e->ignore();
        return;
    }
    e->accept();
}

bool TMainForm::AskSaveChanges()
{
    return tagsmith::AskSaveChanges(
        m_doc, [this] { return m_hooks.askSave(LangStr("sFileNotSaved"), LangStr("sWarning")); },
        [this] { return Save1Click(); });
}

void TMainForm::Exit1Click()
{
    if (m_hooks.confirm(LangStr("sConfirmExit")))
        close();
}

void TMainForm::refreshCaption()
{
    const QString base = LangStr("sLabeleditor");
    // With a file the title reads as the editor name followed by ~[path], in the platform's own
    // separators.
    setWindowTitle(m_doc.fileName.isEmpty() ? base : base + QStringLiteral("~[") + QDir::toNativeSeparators(m_doc.fileName) + u']');
}

void TMainForm::labelChanged()
{
    m_surface->resize(m_surface->sizeHint());
    m_surface->update();
    m_sizeLabel->setText(sizeCaption());
    // With a back step of 60 dots or more the label area shows no hints.
    m_surface->setToolTip(m_startup.backStep >= 60 ? QString() : sizeCaption());
    ConfigPartsMenu();
}

void TMainForm::ConfigPartsMenu()
{
    // The property panel is refreshed first, then the checks follow which parts are present.
    m_panel->FillPartsList();
    m_panel->RefreshPartPanel();
    for (int p = 0; p < m_partActions.size(); ++p)
        m_partActions[p]->setChecked(m_doc.label.present(p));
    for (int p = 0; p < m_partButtons.size(); ++p)
        m_partButtons[p]->setChecked(m_doc.label.present(p));
}

void TMainForm::LabelKindChange(int index)
{
    const int number = m_kindBox->itemData(index).toInt();
    // An item with no number gives 0 and is ignored, as is the kind already set.
    if (number < kFirstLabelNumber || number == m_doc.label.header.number)
        return;
    // The kind alone does not make the label one to save.
    m_doc.label.header.number = uint8_t(number);
}

void TMainForm::togglePart(int p)
{
    if (m_doc.label.present(p)) {
        // A present part is removed at once, and removePart returns the part that becomes current.
        m_doc.currentPart = removePart(m_doc.label, p, m_doc.currentPart);
        m_doc.modified = true;
    } else {
        // Armed: the next click on the label places it.
        m_doc.armedPart = p;
        m_doc.workState = 1;
        // The drag-copy cursor shows the armed state until LabelSurface places the part.
        m_surface->setCursor(Qt::DragCopyCursor);
    }
    labelChanged();
}

void TMainForm::NewLabel(int widthMm, int heightMm)
{
    m_doc.label = tagsmith::NewLabel(widthMm, heightMm, m_kindBox->currentData().toInt(), m_ctx.env, &m_doc.label);
    // The QR block is held as saved, as it is when a file is opened.
    m_doc.savedQr = m_doc.label.qrBlock;
    loadQrDialog();
    m_doc.undo.clear();
    m_doc.fileName.clear();
    m_doc.workState = 0;
    m_surface->unsetCursor(); // a part armed before is not placed any more
    m_doc.modified = false;
    refreshCaption();
    labelChanged();
}

std::optional<int> TMainForm::askMillimetres(const QString &title, const QString &prompt, const QString &preset,
                                             int nonNumber, int low, int high, const QString &rangeMessage)
{
    for (;;) {
        // Asks again until a value is in range or the user cancels. Text that is not a number
        // becomes nonNumber: under New, "abc" as width becomes maxWidth and is accepted, while
        // "abc" as height becomes 73 and is refused unless maxHeight is at least 73.
        const std::optional<QString> answer = m_hooks.input(title, prompt, preset);
        if (!answer || answer->trimmed().isEmpty())
            return std::nullopt;
        bool ok = false;
        int v = answer->trimmed().toInt(&ok);
        if (!ok)
            v = nonNumber;
        if (v >= low && v <= high)
            return v;
        m_hooks.showError(rangeMessage);
    }
}

void TMainForm::NewItemClick()
{
    // The print direction is "not set" from here on, also when the command is cancelled.
    m_doc.label.header.printDirection = 0;
    m_panel->showPrintDirection();
    // The width limit depends on the scale type and the settings' code.
    const int maxWidth = maxNewWidthMm(m_ctx.env.scaleType, m_startup.code);
    if (!AskSaveChanges())
        return;
    const QString title = LangStr("sUserDefineLabel");
    const auto w = askMillimetres(title, LangStr("sInputWidth"), QStringLiteral("56"), maxWidth, 1, maxWidth,
                                  m_language->LangFmt(QStringLiteral("sWidthRange"), {maxWidth}));
    if (!w)
        return;
    const int number = m_kindBox->currentData().toInt();
    // The height limit depends on the kind chosen in the box, not on the current label's kind.
    const int maxHeight = maxHeightMm(number, m_ctx.env.scaleType);
    const auto h = askMillimetres(title, LangStr("sInputHeight"), QStringLiteral("40"), 73, 1, maxHeight,
                                  maxHeight == 40 ? LangStr("sHeightRange1") : LangStr("sHeightRange"));
    if (!h)
        return;
    NewLabel(*w, *h);
}

void TMainForm::ResizeItemClick()
{
    // Resizing is refused without a word while the picture editor holds a selection.
    if (m_editor.hasSelection())
        return;
    const QString title = LangStr("sResize");
    // Under Resize the width is always 1..109, and text that is not a number becomes 56.
    const auto w = askMillimetres(title, LangStr("sInputWidth"), QStringLiteral("56"), 56, 1, 109,
                                  m_language->LangFmt(QStringLiteral("sWidthRange"), {109}));
    if (!w)
        return;
    const int maxHeight = maxHeightMm(m_doc.label.header.number, m_ctx.env.scaleType);
    const auto h = askMillimetres(title, LangStr("sInputHeight"), QStringLiteral("40"), 73, 1, maxHeight,
                                  maxHeight == 40 ? LangStr("sHeightRange1") : LangStr("sHeightRange"));
    if (!h)
        return;
    m_doc.currentPart = ResizeLabel(m_doc.label, *w, *h, m_doc.currentPart);
    m_doc.undo.clear(); // snapshots of the former size never come back into this one
    m_doc.modified = true;
    labelChanged();
}

void TMainForm::Open1Click()
{
    if (!AskSaveChanges())
        return;
    // The start folder is ../demos beside the program folder; labelFileDialog falls back when it
    // is missing.
    const QString path = m_hooks.chooseFile(false, QDir(m_programDir).filePath(QStringLiteral("../demos")));
    if (!path.isEmpty())
        OpenscrFile(path);
}

bool TMainForm::OpenscrFile(const QString &path)
{
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = openLabelFile(m_doc, path, m_ctx.env, &error);
    // The wait cursor is restored before any error box comes up.
    QApplication::restoreOverrideCursor();
    if (!ok) {
        m_hooks.showError(error);
        return false;
    }
    loadQrDialog();
    DecodeBarcodeComposition(m_doc.label.composition, m_composition);
    m_surface->unsetCursor(); // a part armed before is not placed any more
    // Only a label that was read becomes the current file and the one to open next time.
    if (QString why; !WriteCfgString(m_programDir, QStringLiteral("Application"), QStringLiteral("LabelFileName"),
                                     m_doc.fileName, &why))
        statusBar()->showMessage(why);
    // The path moves to the front of the history without duplicates.
    m_labelHistory.removeAll(m_doc.fileName);
    m_labelHistory.prepend(m_doc.fileName);
    // A kind that this edition's visibility removed from the box is not found, and the box stays
    // as it was.
    const int kind = m_kindBox->findData(int(m_doc.label.header.number));
    if (kind >= 0)
        m_kindBox->setCurrentIndex(kind);
    // The face that Save stored for this label number, when there is one.
    const QString face = m_config->fontName(m_doc.label.header.number);
    if (!face.isEmpty())
        m_faceBox->setCurrentFont(QFont(face));
    refreshCaption();
    labelChanged();
    return true;
}

bool TMainForm::OpenNamedLabel(const QString &path, const QString &newKind)
{
    const QFileInfo file(path);
    // A broken symbolic link counts as something there and goes to OpenscrFile.
    const bool nothingThere = !file.exists() && !file.isSymLink();
    if (!nothingThere && !(file.isFile() && file.size() == 0))
        return OpenscrFile(path);
    // Nothing to read yet: a new label that Save writes there without asking for a name (a
    // folder that is not there is told as a file that cannot be opened).
    if (!file.absoluteDir().exists())
        return OpenscrFile(path);
    // The kind the caller names for it (label D1 for TMK5824's second label cell), where this
    // edition offers that kind.
    if (const int kind = newKind.isEmpty() ? -1 : m_kindBox->findText(newKind); kind >= 0) {
        m_kindBox->setCurrentIndex(kind);
        LabelKindChange(kind);
    }
    // NewLabel clears the file name, so the name is set only afterwards.
    NewLabel(56, 40);
    m_doc.fileName = file.absoluteFilePath();
    refreshCaption();
    return true;
}

bool TMainForm::writeLabel(const QString &path, tmk::LabelFile::Variant variant)
{
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = saveLabelFile(m_doc, path, variant, m_ctx.env, &error);
    QApplication::restoreOverrideCursor();
    if (!ok) {
        m_hooks.showError(error);
        return false;
    }
    refreshCaption();
    return true;
}

bool TMainForm::Save1Click()
{
    // Characters per message row for TMK5824, and this kind's face.
    const int k = m_kindBox->currentIndex() + 1;
    if (QString why; !WriteCfgString(m_programDir, QStringLiteral("LabelEditor"), QStringLiteral("Label%1").arg(k),
                                     QString::number(m_doc.messageRowChars), &why))
        statusBar()->showMessage(why);
    // The face is remembered under the label number, for OpenscrFile to restore.
    m_config->setFontName(m_doc.label.header.number, m_ctx.face);
    if (m_doc.fileName.isEmpty())
        return SaveAs1Click();
    // A floating selection or typed text would otherwise be missing from the written picture.
    finishSelection();
    // Save writes variant BL, while Save As writes variant AL.
    return writeLabel(m_doc.fileName, tmk::LabelFile::BL);
}

bool TMainForm::SaveAs1Click()
{
    const QString path = m_hooks.chooseFile(true, QDir(m_programDir).filePath(QStringLiteral("../demos")));
    if (path.isEmpty())
        return false;
    finishSelection();
    if (!writeLabel(path, tmk::LabelFile::AL))
        return false;
    m_labelHistory.removeAll(m_doc.fileName);
    m_labelHistory.prepend(m_doc.fileName);
    return true;
}

void TMainForm::mniFont1Click()
{
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, m_interfaceFont, this);
    // A cancelled dialog changes nothing.
    if (!ok)
        return;
    tmk::IniFile cfg(tmk::TConfig::fileIn(m_programDir));
    // The three writes are made in one batch; when writing fails the error is shown, but the font
    // is still used.
    cfg.beginUpdate();
    cfg.writeString(QStringLiteral("Font Option"), QStringLiteral("FontName"), f.family());
    cfg.writeInteger(QStringLiteral("Font Option"), QStringLiteral("FontSize"), f.pointSize());
    // The font dialog offers no character set: the one held is kept and written with the font.
    cfg.writeInteger(QStringLiteral("Font Option"), QStringLiteral("FontCharset"), m_interfaceCharset);
    if (!cfg.endUpdate())
        m_hooks.showError(cfg.lastError());
    m_interfaceFont = f;
    applyInterfaceFont();
    // The text tool writes in the interface font too.
    m_background->setTextFont(f);
}

void TMainForm::applyInterfaceFont()
{
    // Windows' "MS Sans Serif" is not there: the font's own fallback face serves.
    for (QWidget *w : findChildren<QWidget *>())
        if (w != m_surface && w->property("tag").toInt() != -1)
            w->setFont(m_interfaceFont);
    fitComponentPanel();
    update();
}

// --- editing: the label area's tabs, the property panel, the Background tab ---

void TMainForm::buildEditing()
{
    setMinimumSize(476, 422);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("Status1"));
    statusBar()->addWidget(m_status, 1);
    // The read-out label stays hidden until the first mouse move sends text.
    m_status->hide();

    const LabelSurface::Rules rules{m_startup.disenableEdit, m_startup.code == QLatin1String("AUSTRALIA"),
                                    m_startup.backStep, m_startup.barcode18};
    m_surface->rules = rules;
    m_surface->onStatus = [this](const QString &text) {
        m_status->setText(text);
        m_status->show();
    };
    m_surface->onCurrentChanged = [this] { m_panel->RefreshPartPanel(); };
    m_surface->onRemoved = [this](int) { labelChanged(); };
    m_surface->onDragEnded = [this] { m_panel->RefreshPartPanel(); };
    m_surface->onBarcodeTooLong = [this] { m_hooks.showWarning(LangStr("sBarcodeTooLong")); };
    m_surface->onBackgroundChanged = [this] { m_background->refreshActions(); };

    m_panel = new PartPanel(m_doc, m_ctx.env);
    m_panel->langStr = [this](const char *key) { return LangStr(key); };
    m_panel->showError = [this](const QString &text) { m_hooks.showError(text); };
    m_panel->showWarning = [this](const QString &text) { m_hooks.showWarning(text); };
    m_panel->labelChanged = [this] { m_surface->update(); };
    m_panel->currentChanged = [this] { m_surface->update(); };
    // The text tool's direction is stored on the editor, and the label repaints to show it.
    m_panel->directionChosen = [this](int index) { m_editor.textDirection = index; m_surface->update(); };
    m_panel->returnFocus = [this] { returnFocusToLabel(); };
    m_panel->decimalSeparator = m_startup.decimalSeparator;
    m_panel->setStyleBoxShown(m_systemCfg.IsMakeFont);
    auto *dock = new QDockWidget(QStringLiteral("Component property"));
    dock->setObjectName(QStringLiteral("CompPropertyDock"));
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    dock->setWidget(m_panel);
    addDockWidget(Qt::RightDockWidgetArea, dock);
    QAction *toggle = action(QStringLiteral("CompPropertyItem"));
    connect(toggle, &QAction::toggled, dock, &QWidget::setVisible);

    // BackgroundCommands takes the surface and panel, so it is made after both.
    m_background = new BackgroundCommands(*this, m_editor, *m_surface, *m_panel);
    m_background->langStr = [this](const char *key) { return LangStr(key); };
    m_background->showError = [this](const QString &text) { m_hooks.showError(text); };
    m_background->choosePicture = [this](bool forSave, const QStringList &history) {
        return m_hooks.choosePicture(forSave, history);
    };
    m_background->onModeChanged = [this](bool background) { backgroundModeChanged(background); };
    m_background->setTextFont(m_interfaceFont);
    auto *area = new QWidget;
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_background->tabs());
    // The tab bar sits above the scroll area, which takes all the remaining height.
    column->addWidget(m_scroll, 1);
    setCentralWidget(area);
}

void TMainForm::backgroundModeChanged(bool background)
{
    if (QMenu *parts = findChild<QMenu *>(QStringLiteral("Component1")))
        parts->menuAction()->setVisible(!background);
    // A name with no action here is passed over.
    for (const char *name : {"Open1", "UploadItem", "ResizeItem", "NewItem"})
        if (QAction *a = action(QString::fromLatin1(name)))
            a->setEnabled(!background);
    if (background) {
        m_compPanel->hide();
        return;
    }
    m_compPanel->show();
    // A part armed before the switch keeps its drag-copy cursor on the way back.
    if (m_doc.workState != 0)
        m_surface->setCursor(Qt::DragCopyCursor);
    else
        m_surface->unsetCursor();
    m_doc.currentPart = PartNone; // no part until one is selected
    m_panel->RefreshPartPanel();
}

void TMainForm::finishSelection()
{
    // What floats or is being typed goes into the picture before it is written.
    m_editor.UnSelect();
    // Pending text is committed only while the text tool is chosen.
    if (m_editor.tool() == ToolText)
        m_editor.CommitPendingText();
}

void TMainForm::Refresh1Click()
{
    const tmk::IniFile cfg(tmk::TConfig::fileIn(m_programDir));
    // Face and weights are read afresh from the configuration file.
    m_startup.sbcsName = cfg.readString(QStringLiteral("Scale Font"), QStringLiteral("SBCS Name"), QString());
    m_startup.sbcsWeight = cfg.readInteger(QStringLiteral("Scale Font"), QStringLiteral("SBCS Weight"), 4);
    m_startup.dbcsWeight = cfg.readInteger(QStringLiteral("Scale Font"), QStringLiteral("DBCS Weight"), 4);
    // Index 0 comes first, so an empty face name leaves the box's first font, whose family then
    // becomes the face.
    m_faceBox->setCurrentIndex(0);
    if (!m_startup.sbcsName.isEmpty())
        m_faceBox->setCurrentFont(QFont(m_startup.sbcsName));
    m_ctx.face = m_startup.sbcsName.isEmpty() ? m_faceBox->currentFont().family() : m_startup.sbcsName;
    m_weightBox->setCurrentIndex(std::clamp(m_startup.sbcsWeight, 0, 9));
    m_ctx.weightIndex = m_startup.sbcsWeight;
    // An immediate repaint, not a queued update.
    m_surface->repaint();
}

void TMainForm::setQrSettingsHandler(std::function<void()> handler)
{
    // Forwarded to the panel, so it must come after buildEditing has made m_panel.
    m_panel->setQrSettingsHandler(std::move(handler));
}

void TMainForm::invalidateLabel()
{
    // A queued repaint of the whole label area, the reply to another program's notice.
    m_surface->update();
}

} // namespace tagsmith
