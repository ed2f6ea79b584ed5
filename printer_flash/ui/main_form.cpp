/*
 * The main window of a flashing tool for a printer. It builds a Debug, ISP, UPDATE, FONT and AUTO
 * page, and loads and saves their settings in iap.ini in the program's folder. Each command
 * handler reads its page, checks the values, fills the fields of the TCommThread worker and runs
 * one job through runJob. showResult then reports the outcome four ways: in the log, in the status
 * bar, on the page's result line and by a sound. CommandScope counts the commands that are
 * running; enabling the job actions and a close deferred until the job ends both depend on that
 * count. AUTO runs ISP, UPDATE and FONT in turn and stops at m_autoError, at CANCEL or at a close
 * request.
 */
#include "main_form.h"
#include "core/base/program_env.h"
#include "core/ui/ui_routines.h"

#include "job_sounds.h"
#include "param_dialogs.h"
#include "printer_flash/flash_formats.h"

#include "core/base/event_wait.h"
#include "core/base/files.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace romflash {

namespace {

// A one-line label that shows a text wider than itself shortened in the middle ("..."), its
// whole text in the hint; text() stays the whole text.
class ElidedLabel : public QLabel {
public:
    // Expanding lets the label take the free width of the status bar, while the minimum hint below
    // still lets it shrink.
    ElidedLabel() { setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred); }
    // As narrow as the window needs; as wide as its text where there is room.
    QSize minimumSizeHint() const override { return {16, QLabel::minimumSizeHint().height()}; }

protected:
    // The elided text is worked out at each paint from the current width. A resize therefore
    // re-shortens the text without any other code being involved.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QRect r = contentsRect();
        // An example: a 120-character path in a 300-pixel label keeps its start and end and puts
        // "..." in the middle, so the file name stays readable.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, r.width());
        // The hint is set only when the text was shortened. A text that fits shows no tooltip at
        // all.
        setToolTip(shown == text() ? QString() : text());
        p.setPen(palette().color(foregroundRole()));
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
};

// This is the settings file name inside the program's folder, used at start-up, at close and in
// the destructor.
const QString kIniName = QStringLiteral("iap.ini");
const QString kBinaryFilter = QStringLiteral("BINARY FILE (*.bin);;ALL FILE (*)");
// These are item data roles on the FONT list. They carry the numbers and path of each font line,
// so that saving does not depend on reading the shown text back.
constexpr int kCommandRole = Qt::UserRole;
constexpr int kParameterRole = Qt::UserRole + 1;
constexpr int kPathRole = Qt::UserRole + 2;
// This is the full rate ladder. rateCombo keeps only the rates up to a given ceiling, so a start
// rate can never be offered above what that stage allows.
const QList<int> kRates = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600, 1152000};

// The port list refills itself each time it drops down.
class PortCombo : public QComboBox {
public:
    // This is set by buildWindow to RefreshPortList. An unset callback just opens the popup with
    // the old list.
    std::function<void()> aboutToDrop;
    void showPopup() override
    {
        // The list is rebuilt before the popup opens, so a port plugged in a moment ago is already
        // listed when the user looks.
        if (aboutToDrop)
            aboutToDrop();
        QComboBox::showPopup();
    }
};

// For example, highest 230400 gives the nine-entry table cut to 9600 through 230400, which is six
// entries, with `initial` chosen when it is among them.
QComboBox *rateCombo(const QString &name, int highest, int initial)
{
    auto *combo = new QComboBox;
    combo->setObjectName(name);
    // Rates above `highest` are left out rather than disabled, so they cannot be chosen or loaded
    // from the settings.
    for (int rate : kRates)
        if (rate <= highest)
            combo->addItem(QString::number(rate));
    combo->setCurrentText(QString::number(initial));
    return combo;
}

// These are the window sizes offered for UPDATE and FONT, with 2 as the default. The jobs read the
// chosen text with toInt.
QComboBox *windowCombo(const QString &name)
{
    auto *combo = new QComboBox;
    combo->setObjectName(name);
    combo->addItems({QStringLiteral("0"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                     QStringLiteral("5"), QStringLiteral("6")});
    combo->setCurrentText(QStringLiteral("2"));
    return combo;
}

// Selects the entry with the same text; a text not in the list leaves the list without a selection.
void selectText(QComboBox *combo, const QString &text)
{
    // findText returns -1 for an unknown text, and index -1 empties the selection. takeRate then
    // refuses the empty text rather than using a stale rate.
    combo->setCurrentIndex(combo->findText(text));
}

// The monospace style hint makes Qt pick another fixed-width font when Courier New is not
// installed, so hex columns stay lined up.
QFont fixedFont()
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    return font;
}

// Keeps the window's state "a command runs" for one command.
struct CommandScope {
    // This is a reference to the window's counter. The scope must not outlive the window that owns
    // that counter.
    int &depth;
    std::function<void()> changed;
    // The counter is raised before `changed` runs, so updateActions already sees a command
    // running. An example: AUTO raises it to 1, the ISP step inside raises it to 2 and back to 1,
    // and only the end of AUTO brings it to 0.
    CommandScope(int &d, std::function<void()> c) : depth(d), changed(std::move(c)) { ++depth; changed(); }
    ~CommandScope() { --depth; changed(); }
};

} // namespace

// Construction order matters. buildWindow makes the widgets that the worker's signals and
// LoadSettings write into. The worker is created before updateActions, which reads its port.
TfrmMain::TfrmMain(const QString &programDir, QWidget *parent) : QMainWindow(parent), m_programDir(programDir)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("LPC2103 PRINTER"));
    buildWindow();
    m_fontPara = new TfrmFontPara(this);
    m_rwPara = new TfrmRWPara(this);
    m_worker = new TCommThread(m_programDir, this);
    // Worker signals arrive as queued or direct Qt connections onto this window. Progress, status
    // text, log lines and debug bytes each go to their own widget.
    connect(m_worker, &TCommThread::progress, this, [this](qint64 position, qint64 total) {
        // A total of zero shows no progress text. The previous text, or the empty status that
        // clearResult left, stays as it is.
        if (total != 0)
            m_status1->setText(progressText(position, total));
    });
    connect(m_worker, &TCommThread::statusText, this, &TfrmMain::showStatusLine);
    connect(m_worker, &TCommThread::windowLine, this, &TfrmMain::AddLogLine);
    connect(m_worker, &TCommThread::debugData, this,
            [this](const QByteArray &bytes) { ShowData(bytes, m_actShowHex->isChecked(), std::nullopt); });
    resize(800, 600);
    // Placed by the program within the screen's free part, never under a desktop panel.
    tmk::PlaceWithinScreen(this);
    // Settings are loaded after the window is placed. A missing port is then reported through the
    // log and status line, which already exist.
    LoadSettings(QDir(m_programDir).filePath(kIniName));
    m_pages->setCurrentIndex(0);
    updateActions();
    // Another copy on this folder writes debug.log: say where this copy's jobs are logged.
    if (QFileInfo(m_worker->logFileName()).fileName() != QLatin1String("debug.log"))
        AddLogLine(QStringLiteral("Another Romflash writes debug.log here: this window's jobs are logged in %1")
                       .arg(QDir::toNativeSeparators(m_worker->logFileName())));
}

// saveSettings reads the widgets, so it runs here before the worker is deleted and while the child
// widgets still exist.
TfrmMain::~TfrmMain()
{
    // A window destroyed without being closed (the program ended from outside) still saves;
    // with no window left to show it, a failure goes to the error output.
    if (!m_savedAtClose) {
        QString error;
        if (!saveSettings(QDir(m_programDir).filePath(kIniName), &error))
            qWarning("%s", qPrintable(error));
    }
    delete m_worker; // stops the worker thread
    m_worker = nullptr;
}

// Builds every action, menu, page and the status bar, and keeps the members that later handlers
// need. It must run before any settings are loaded.
void TfrmMain::buildWindow()
{
    // Actions.
    const auto action = [this](const QString &text, const QString &name, void (TfrmMain::*handler)()) {
        // Each action is parented to the window and triggers one member handler. The object name
        // makes it findable by name.
        auto *a = new QAction(text, this);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    QAction *actISP = action(QStringLiteral("ISP"), QStringLiteral("actISP"), &TfrmMain::actISPExecute);
    QAction *actIAP = action(QStringLiteral("UPDATE"), QStringLiteral("actIAP"), &TfrmMain::actIAPExecute);
    QAction *actFont = action(QStringLiteral("FONT"), QStringLiteral("actFont"), &TfrmMain::actFontExecute);
    QAction *actAuto = action(QStringLiteral("AUTO"), QStringLiteral("actAuto"), &TfrmMain::actAutoExecute);
    QAction *actCancel = action(QStringLiteral("CANCEL"), QStringLiteral("actCancel"), &TfrmMain::actCancelExecute);
    QAction *actTest = action(QStringLiteral("TEST"), QStringLiteral("actTest"), &TfrmMain::actTestExecute);
    QAction *actDebug = action(QStringLiteral("DEBUG"), QStringLiteral("actDebug"), &TfrmMain::actDebugExecute);
    QAction *actBoot = action(QStringLiteral("BOOT"), QStringLiteral("actBoot"), &TfrmMain::actBootExecute);
    QAction *actRead = action(QStringLiteral("READ"), QStringLiteral("actRead"), &TfrmMain::actReadExecute);
    QAction *actSendFile = action(QStringLiteral("Send File..."), QStringLiteral("actSendFile"), &TfrmMain::actSendFileExecute);
    QAction *actAdd = action(QStringLiteral("ADD"), QStringLiteral("actAddFontFile"), &TfrmMain::actAddFontFileExecute);
    m_actDelete = action(QStringLiteral("DELETE"), QStringLiteral("actDeleteFontFile"), &TfrmMain::actDeleteFontFileExecute);
    m_actUp = action(QStringLiteral("UP"), QStringLiteral("actUpFontFile"), &TfrmMain::actUpFontFileExecute);
    m_actDown = action(QStringLiteral("DOWN"), QStringLiteral("actDownFontFile"), &TfrmMain::actDownFontFileExecute);
    // Only these actions are greyed while a job runs or the port is held. CANCEL, Send File,
    // ShowHex and the font list actions stay usable.
    m_jobActions = {actISP, actIAP, actFont, actAuto, actTest, actRead, actBoot, actDebug};
    m_actShowHex = new QAction(QStringLiteral("ShowHex"), this);
    m_actShowHex->setObjectName(QStringLiteral("actShowHex"));
    // ShowHex only holds a checked state that the debugData handler reads. It has no handler of
    // its own.
    m_actShowHex->setCheckable(true);

    // Menus.
    QMenu *fileMenu = menuBar()->addMenu(QStringLiteral("&FILE"));
    fileMenu->addAction(action(QStringLiteral("&Load ini file..."), QStringLiteral("Loadinifile1"), &TfrmMain::Loadinifile1Click));
    fileMenu->addAction(action(QStringLiteral("&Save ini file..."), QStringLiteral("Saveinifile1"), &TfrmMain::Saveinifile1Click));
    QAction *exit = fileMenu->addAction(QStringLiteral("&Exit"));
    connect(exit, &QAction::triggered, this, &QWidget::close);
    QMenu *debugMenu = menuBar()->addMenu(QStringLiteral("DEBUG"));
    // The same action objects are shared between menu, tool bar and page buttons, so enabling one
    // greys it everywhere.
    debugMenu->addActions({actBoot, actRead, m_actShowHex, actSendFile});

    // Tool bar.
    QToolBar *bar = addToolBar(QStringLiteral("Tools"));
    QFont bold = bar->font();
    bold.setBold(true);
    bar->setFont(bold);
    auto *port = new PortCombo;
    port->aboutToDrop = [this] { RefreshPortList(); };
    // NoInsert keeps a typed device path out of the item list. runJob records it in m_typedPorts
    // instead, if the port exists.
    port->setEditable(true); // a device path may be typed
    port->setInsertPolicy(QComboBox::NoInsert);
    port->setMinimumContentsLength(16);
    // A long device path (/dev/serial/by-id/...) widens the box rather than being cut.
    port->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    port->setObjectName(QStringLiteral("comboPort"));
    m_comboPort = port;
    bar->addWidget(m_comboPort);
    bar->addActions({actISP, actIAP, actFont, actAuto, actCancel});

    // Page order fixes the tab indices. The constructor opens index 0, which is the Debug page.
    m_pages = new QTabWidget;
    m_pages->setObjectName(QStringLiteral("pages"));
    // The outcome of a page's last job, under its settings.
    const auto resultLine = [](const QString &name) {
        // Result lines wrap and are mouse-selectable, so a long error can be copied from the page.
        auto *l = new QLabel;
        l->setObjectName(name);
        l->setWordWrap(true);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };
    setCentralWidget(m_pages);
    // Tool buttons reuse an action's text, enabled state and trigger instead of wiring each one
    // separately.
    const auto button = [](QAction *a) {
        auto *b = new QToolButton;
        b->setDefaultAction(a);
        return b;
    };

    // Debug page.
    auto *debugPage = new QWidget;
    auto *debugLayout = new QVBoxLayout(debugPage);
    auto *debugBar = new QHBoxLayout;
    // SBaud and TBaud serve TEST, READ and DEBUG. READ and TEST take both; DEBUG uses SBaud for
    // both rates.
    m_comboSBaud = rateCombo(QStringLiteral("comboSBaud"), 115200, 9600);
    m_comboTBaud = rateCombo(QStringLiteral("comboTBaud"), 1152000, 115200);
    debugBar->addWidget(new QLabel(QStringLiteral("SBaud:")));
    debugBar->addWidget(m_comboSBaud);
    debugBar->addWidget(new QLabel(QStringLiteral("TBaud:")));
    debugBar->addWidget(m_comboTBaud);
    debugBar->addWidget(button(actTest));
    debugBar->addWidget(button(actDebug));
    debugBar->addWidget(button(actBoot));
    debugBar->addStretch();
    debugLayout->addLayout(debugBar);
    m_memo = new QPlainTextEdit;
    m_memo->setObjectName(QStringLiteral("memo"));
    m_memo->setFont(fixedFont());
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The log is read-only and unwrapped, so hex dump columns stay aligned and only AddLogLine
    // adds to it.
    m_memo->setReadOnly(true);
    debugLayout->addWidget(m_memo);
    m_pages->addTab(debugPage, QStringLiteral("Debug"));

    // ISP page.
    auto *ispPage = new QWidget;
    auto *ispForm = new QFormLayout(ispPage);
    m_editIspFile = new QLineEdit;
    m_editIspFile->setObjectName(QStringLiteral("editIspFile"));
    auto *ispFileButton = new QPushButton(QStringLiteral("ISP FILE..."));
    connect(ispFileButton, &QPushButton::clicked, this, [this] { chooseFile(m_editIspFile); });
    // The window filters this edit's events, so a double-click opens the file chooser (see
    // eventFilter).
    m_editIspFile->installEventFilter(this);
    ispForm->addRow(ispFileButton, m_editIspFile);
    m_comboIspBaud = rateCombo(QStringLiteral("comboIspBaud"), 115200, 9600);
    ispForm->addRow(QStringLiteral("Baudrate:"), m_comboIspBaud);
    m_comboCpu = new QComboBox;
    m_comboCpu->setObjectName(QStringLiteral("comboCpu"));
    // Changing the CPU rereads that CPU's flash settings into m_cpu, which actISPExecute hands to
    // the worker.
    connect(m_comboCpu, &QComboBox::currentIndexChanged, this, &TfrmMain::ComboFlashSizeChange);
    ispForm->addRow(QStringLiteral("CPU:"), m_comboCpu);
    m_ispResult = resultLine(QStringLiteral("ispResult"));
    ispForm->addRow(m_ispResult);
    m_pages->addTab(ispPage, QStringLiteral("ISP"));

    // UPDATE page.
    auto *updatePage = new QWidget;
    auto *updateForm = new QFormLayout(updatePage);
    m_editUpdateFile = new QLineEdit;
    m_editUpdateFile->setObjectName(QStringLiteral("editUpdateFile"));
    auto *updateFileButton = new QPushButton(QStringLiteral("PROGRAM FILE ..."));
    connect(updateFileButton, &QPushButton::clicked, this, [this] { chooseFile(m_editUpdateFile); });
    m_editUpdateFile->installEventFilter(this);
    updateForm->addRow(updateFileButton, m_editUpdateFile);
    // The start rate is capped at 230400 and the download rate at 1152000. A saved rate outside
    // these lists leaves no selection.
    m_comboUpdateStart = rateCombo(QStringLiteral("comboUpdateStart"), 230400, 9600);
    m_comboUpdateDown = rateCombo(QStringLiteral("comboUpdateDown"), 1152000, 9600);
    m_comboUpdateWindows = windowCombo(QStringLiteral("comboUpdateWindows"));
    updateForm->addRow(QStringLiteral("Start  Baud:"), m_comboUpdateStart);
    updateForm->addRow(QStringLiteral("Down Baud:"), m_comboUpdateDown);
    updateForm->addRow(QStringLiteral("Windows:"), m_comboUpdateWindows);
    m_editIp = new QLineEdit(QStringLiteral("192.168.1.200"));
    m_editIp->setObjectName(QStringLiteral("editIp"));
    m_editUdpPort = new QLineEdit(QStringLiteral("5100"));
    m_editUdpPort->setObjectName(QStringLiteral("editUdpPort"));
    updateForm->addRow(QStringLiteral("IP:"), m_editIp);
    updateForm->addRow(QStringLiteral("PORT:"), m_editUdpPort);
    m_updateResult = resultLine(QStringLiteral("updateResult"));
    updateForm->addRow(m_updateResult);
    m_pages->addTab(updatePage, QStringLiteral("UPDATE"));

    // FONT page.
    auto *fontPage = new QWidget;
    auto *fontLayout = new QVBoxLayout(fontPage);
    m_listFont = new QListWidget;
    m_listFont->setObjectName(QStringLiteral("listFont"));
    m_listFont->setFont(fixedFont());
    m_listFont->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_listFont->addActions({actAdd, m_actDelete, m_actUp, m_actDown});
    // The row change drives the enabled state of DELETE, UP and DOWN, including the moves that
    // setCurrentRow makes.
    connect(m_listFont, &QListWidget::currentRowChanged, this, &TfrmMain::updateFontActions);
    fontLayout->addWidget(m_listFont);
    auto *fontBar = new QHBoxLayout;
    m_comboFontWindows = windowCombo(QStringLiteral("comboFontWindows"));
    m_comboFontStart = rateCombo(QStringLiteral("comboFontStart"), 230400, 9600);
    m_comboFontDown = rateCombo(QStringLiteral("comboFontDown"), 1152000, 9600);
    fontBar->addWidget(new QLabel(QStringLiteral("Windows:")));
    fontBar->addWidget(m_comboFontWindows);
    fontBar->addWidget(new QLabel(QStringLiteral("Start  Baud:")));
    fontBar->addWidget(m_comboFontStart);
    fontBar->addWidget(new QLabel(QStringLiteral("Down Baud:")));
    fontBar->addWidget(m_comboFontDown);
    for (QAction *a : {actAdd, m_actDelete, m_actUp, m_actDown})
        fontBar->addWidget(button(a));
    fontLayout->addLayout(fontBar);
    m_fontResult = resultLine(QStringLiteral("fontResult"));
    fontLayout->addWidget(m_fontResult);
    m_pages->addTab(fontPage, QStringLiteral("FONT"));

    // AUTO page.
    m_listAuto = new QListWidget;
    m_listAuto->setObjectName(QStringLiteral("listAuto"));
    // The rows are created in the order ISP, UPDATE, FONT. actAutoExecute checks rows 0, 1 and 2
    // by that same order.
    for (const QString &step : {QStringLiteral("ISP"), QStringLiteral("UPDATE"), QStringLiteral("FONT")}) {
        auto *item = new QListWidgetItem(step, m_listAuto);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    m_pages->addTab(m_listAuto, QStringLiteral("AUTO"));

    // Status bar: progress, then the worker's status texts.
    m_status1 = new QLabel;
    m_status1->setObjectName(QStringLiteral("status1"));
    // The last result line is long (the file, its size, the port and what happened): the
    // status bar never grows the window past the screen for it, and shows what does not fit
    // shortened in the middle, the whole line in its hint (and on the job's page).
    m_status2 = new ElidedLabel;
    m_status2->setObjectName(QStringLiteral("status2"));
    statusBar()->addWidget(m_status1);
    // A stretch of 1 gives the result line all the width that the fixed-width progress label
    // leaves.
    statusBar()->addWidget(m_status2, 1);
    // With the list still empty, this starts DELETE, UP and DOWN disabled.
    updateFontActions();
}

// Used for worker status texts, job results and refusals alike, so the newest of these always
// replaces the last.
void TfrmMain::showStatusLine(const QString &text)
{
    // The window keeps the size the user gave it: a line it cannot show whole is shortened in the
    // middle, whole in its hint and on the job's page.
    m_status2->setText(text);
}

void TfrmMain::resizeEvent(QResizeEvent *event)
{
    // The base handler runs first, so width() below is already the new window width.
    QMainWindow::resizeEvent(event);
    // The progress takes the room its longest text needs; the result line the rest, so that it
    // shows whole wherever the window is wide enough.
    const int progress = m_status1->fontMetrics().horizontalAdvance(progressText(0x7FFFFF00, 0x7FFFFF00)) + 16;
    // For example, a 500-pixel window whose progress text needs 250 pixels gets clamp(250, 0,
    // 200), which is 200. At least 300 pixels are left for the result line, and a window under 300
    // wide gives the progress 0.
    m_status1->setFixedWidth(std::clamp(progress, 0, std::max(0, width() - 300)));
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    // Only the ISP and UPDATE path edits are installed with this filter. Every other object and
    // event goes on to the base class.
    if (event->type() == QEvent::MouseButtonDblClick && (watched == m_editIspFile || watched == m_editUpdateFile)) {
        chooseFile(static_cast<QLineEdit *>(watched));
        // Returning true consumes the double-click, so the edit does not also select a word under
        // the cursor.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Closing has two routes. A running command is cancelled and the close is retried once the count
// drops to 0. Otherwise the settings are saved and the window closes.
void TfrmMain::closeEvent(QCloseEvent *event)
{
    // A running job is cancelled first; the window closes once it has ended.
    if (m_commandDepth > 0) {
        // This flag makes AUTO stop between steps and makes commandStateChanged close later.
        m_closeRequested = true;
        actCancelExecute();
        event->ignore();
        return;
    }
    QString error;
    // On a termination request no one is there to answer a box: the failure goes to the
    // error output.
    if (!saveSettings(QDir(m_programDir).filePath(kIniName), &error)) {
        if (tmk::terminationRequested())
            qWarning("%s", qPrintable(error));
        else
            showMessage(QMessageBox::Critical, QString(), error);
    }
    // This marks the settings as written, so the destructor does not save them a second time.
    m_savedAtClose = true;
    QMainWindow::closeEvent(event);
}

// --- settings --------------------------------------------------------------------------------

void TfrmMain::LoadSettings(const QString &path)
{
    // A read problem is only logged. The values that were loaded are still applied to the widgets.
    const IapSettings s = IapSettings::load(path);
    if (!s.readError.isEmpty())
        AddLogLine(s.readError);
    // CPU flash settings are read later from this same file, so the file in use becomes their
    // source too.
    m_cpuSource = path;
    // A saved device path that still exists is kept as a typed port, so the refreshed list can
    // include it even though the system listing does not.
    if (!s.com.isEmpty() && s.com != kUdpPortName && TMyUart::PortExists(s.com) && !m_typedPorts.contains(s.com))
        m_typedPorts << s.com;
    {
        // The port being replaced is not the one to tell about when it is gone.
        QSignalBlocker block(m_comboPort);
        m_comboPort->setCurrentIndex(-1);
    }
    // With the current text emptied, RefreshPortList has nothing to report as gone. Only the
    // notice below names the saved port.
    RefreshPortList();
    const int port = m_comboPort->findText(s.com);
    // An unknown saved port falls back to the first entry. The list always holds at least the UDP
    // entry, so index 0 exists.
    m_comboPort->setCurrentIndex(port >= 0 ? port : 0);
    if (port < 0 && !s.com.isEmpty())
        showRefusal(QStringLiteral("The saved port %1 is not there; %2 is chosen instead.")
                        .arg(s.com, m_comboPort->currentText()),
                    nullptr);
    selectText(m_comboIspBaud, s.ispBaud);
    m_editIspFile->setText(s.ispFile);
    {
        // Signals are blocked while the CPU list is refilled. ComboFlashSizeChange then runs once,
        // below, even when the index ends up unchanged.
        QSignalBlocker block(m_comboCpu);
        m_comboCpu->clear();
        m_comboCpu->addItems(s.cpus);
        const int cpu = m_comboCpu->findText(s.ispCpu);
        // The saved CPU is chosen if it is listed, else the first CPU. An empty list leaves index
        // -1, which gives all-zero CPU settings.
        m_comboCpu->setCurrentIndex(cpu >= 0 ? cpu : (s.cpus.isEmpty() ? -1 : 0));
    }
    ComboFlashSizeChange();
    selectText(m_comboUpdateStart, s.updateStartBaud);
    selectText(m_comboUpdateDown, s.updateBaud);
    selectText(m_comboUpdateWindows, s.updateWindows);
    m_editUpdateFile->setText(s.updateFile);
    selectText(m_comboFontStart, s.fontStartBaud);
    selectText(m_comboFontDown, s.fontBaud);
    selectText(m_comboFontWindows, s.fontWindows);
    // The font lines are rebuilt from the file's numbers and paths, not from shown text, so each
    // item's role data matches what was loaded.
    m_listFont->clear();
    for (const FontJobLine &job : s.fontJobs)
        addFontLine(job);
    updateFontActions();
}

// This is the menu route. A failure goes only to the log, and the result tells the caller whether
// the file was written.
bool TfrmMain::SaveSettings(const QString &path)
{
    QString error;
    if (saveSettings(path, &error))
        return true;
    AddLogLine(error);
    return false;
}

bool TfrmMain::saveSettings(const QString &path, QString *failure)
{
    // Every value is taken from the widgets as shown. A combo with no selection is saved as an
    // empty text.
    IapSettings s;
    s.com = m_comboPort->currentText().trimmed();
    s.ispBaud = m_comboIspBaud->currentText();
    s.ispFile = m_editIspFile->text();
    s.ispCpu = m_comboCpu->currentText();
    // The whole CPU list is saved, not just the chosen CPU, so loading it back restores the same
    // choices.
    for (int i = 0; i < m_comboCpu->count(); ++i)
        s.cpus << m_comboCpu->itemText(i);
    s.updateStartBaud = m_comboUpdateStart->currentText();
    s.updateBaud = m_comboUpdateDown->currentText();
    s.updateWindows = m_comboUpdateWindows->currentText();
    s.updateFile = m_editUpdateFile->text();
    s.fontStartBaud = m_comboFontStart->currentText();
    s.fontBaud = m_comboFontDown->currentText();
    s.fontWindows = m_comboFontWindows->currentText();
    for (int i = 0; i < m_listFont->count(); ++i) {
        const QListWidgetItem *item = m_listFont->item(i);
        // The numbers and path come from the item roles. A line whose shown text would not parse
        // is still saved as it was loaded.
        s.fontJobs << FontJobLine{item->data(kCommandRole).toUInt(), item->data(kParameterRole).toUInt(),
                                  item->data(kPathRole).toString()};
    }
    QString error;
    // The settings are written together with CPU data from m_cpuSource, which is the file last
    // loaded, not necessarily `path`.
    if (!s.save(path, m_cpuSource, &error)) {
        // The file is named once: a reason that starts with its name gives the rest.
        const QString named = QDir::toNativeSeparators(path) + QStringLiteral(": ");
        *failure = QStringLiteral("Settings not saved to %1: %2")
                       .arg(path, error.startsWith(named) ? error.mid(named.size()) : error);
        return false;
    }
    return true;
}

void TfrmMain::ComboFlashSizeChange()
{
    // With no CPU chosen, the ISP values become zeros and not stale values of the CPU chosen
    // before.
    m_cpu = m_comboCpu->currentIndex() < 0 ? CpuSettings{0, 0, 0, false}
                                           : readCpuSettings(m_cpuSource, m_comboCpu->currentText());
}

void TfrmMain::RefreshPortList()
{
    // The old index is the fallback when the current text is gone. For example, with A, B, UDP and
    // B chosen at index 1, unplugging B leaves A, UDP, and index 1 picks UDP.
    const int position = m_comboPort->currentIndex();
    const QString current = m_comboPort->currentText().trimmed();
    QStringList ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        if (TMyUart::PortExists(info.portName()))
            ports << info.portName();
    for (const QString &typed : std::as_const(m_typedPorts))
        if (!ports.contains(typed) && TMyUart::PortExists(typed))
            ports << typed;
    // The UDP entry is always last and always present, so the list is never empty.
    ports << kUdpPortName;
    // Signals are blocked while the list is refilled, so clearing and refilling it reach no other
    // code as a change.
    QSignalBlocker block(m_comboPort);
    m_comboPort->clear();
    m_comboPort->addItems(ports);
    int index = int(ports.indexOf(current));
    if (index < 0)
        index = position >= 0 && position < ports.size() ? position : 0;
    m_comboPort->setCurrentIndex(index);
    // The chosen port is gone (unplugged, or a saved one that no longer exists): said, not swapped quietly.
    if (!current.isEmpty() && !ports.contains(current))
        showRefusal(QStringLiteral("The port %1 is not there now; %2 is chosen instead.")
                        .arg(current, m_comboPort->currentText()),
                    nullptr);
}

// --- user questions --------------------------------------------------------------------------

QString TfrmMain::chooseOpenFile(const QString &filter)
{
    // Returns an empty string when cancelled. Callers treat that as "do nothing".
    return QFileDialog::getOpenFileName(this, QString(), m_programDir, filter);
}

QString TfrmMain::chooseSaveFile(const QString &filter, const QString &defaultSuffix)
{
    QFileDialog dialog(this, QString(), m_programDir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The default suffix is added when the typed name has none, so "dump" is saved as "dump.bin"
    // from READ or "x.ini" from the menu.
    dialog.setDefaultSuffix(defaultSuffix);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

// cmd and para are both input and output. They keep their passed values when the dialog is
// cancelled, and the result says which happened.
bool TfrmMain::askFontPara(QString &cmd, QString &para)
{
    m_fontPara->editCmd->setText(cmd);
    m_fontPara->editPara->setText(para);
    if (m_fontPara->exec() != QDialog::Accepted)
        return false;
    cmd = m_fontPara->editCmd->text();
    para = m_fontPara->editPara->text();
    return true;
}

// This is the same in-out pattern as askFontPara, with a third field for the length to read.
bool TfrmMain::askReadPara(QString &cmd, QString &para, QString &len)
{
    m_rwPara->editCmd->setText(cmd);
    m_rwPara->editPara->setText(para);
    m_rwPara->editLen->setText(len);
    if (m_rwPara->exec() != QDialog::Accepted)
        return false;
    cmd = m_rwPara->editCmd->text();
    para = m_rwPara->editPara->text();
    len = m_rwPara->editLen->text();
    return true;
}

void TfrmMain::showMessage(QMessageBox::Icon icon, const QString &caption, const QString &text)
{
    // An empty caption falls back to the window title, so the boxes all carry the program's name.
    QMessageBox box(icon, caption.isEmpty() ? windowTitle() : caption, text, QMessageBox::Ok, this);
    tmk::KeepTitleShown(&box);
    box.exec();
}

// --- helpers ---------------------------------------------------------------------------------

QString TfrmMain::fullPath(const QString &path) const
{
    // Paths are stored relative to the program folder (see relativePath) and mapped back against
    // that folder before a file is opened.
    return tmk::files::mapWindowsPath(path, m_programDir);
}

QString TfrmMain::relativePath(const QString &path) const
{
    // A chosen file is kept relative to the program folder, so a moved folder with its files still
    // loads the same settings.
    return QDir(m_programDir).relativeFilePath(path);
}

void TfrmMain::chooseFile(QLineEdit *edit)
{
    const QString file = chooseOpenFile(kBinaryFilter);
    if (!file.isEmpty())
        edit->setText(relativePath(file));
}

// Returns false for a text that is not a number or is not above 0, for example an empty selection
// after an unknown saved rate. The user is told which field it was.
bool TfrmMain::takeRate(QComboBox *combo, const QString &field, int &rate)
{
    bool ok = false;
    rate = combo->currentText().toInt(&ok);
    if (!ok || rate <= 0) {
        showMessage(QMessageBox::Warning, QString(), QStringLiteral("No baud rate chosen in %1").arg(field));
        return false;
    }
    return true;
}

void TfrmMain::commandStateChanged()
{
    // Called on every entry to and exit from a command, so the actions follow the running state at
    // once.
    updateActions();
    // A close asked for while a command ran is carried out once the last one has ended.
    if (m_commandDepth == 0 && m_closeRequested)
        QTimer::singleShot(0, this, &QWidget::close);
}

void TfrmMain::updateActions()
{
    // A port the worker still holds keeps the jobs greyed even with no command counted.
    const bool idle = m_commandDepth == 0 && !m_worker->uart().hasHandle();
    for (QAction *a : std::as_const(m_jobActions))
        a->setEnabled(idle);
}

void TfrmMain::updateFontActions()
{
    const int row = m_listFont->currentRow();
    // For example, with 3 rows and row 2 current, DELETE and UP are enabled and DOWN is not. With
    // no row current, all three are disabled.
    m_actDelete->setEnabled(row >= 0);
    m_actUp->setEnabled(row > 0);
    m_actDown->setEnabled(row >= 0 && row < m_listFont->count() - 1);
}

void TfrmMain::AddLogLine(const QString &line)
{
    m_memo->appendPlainText(line);
}

// With hex set, the bytes become a dump whose line addresses come from `address`. Otherwise they
// become text lines. Empty input adds nothing.
void TfrmMain::ShowData(const QByteArray &bytes, bool hex, std::optional<quint32> address)
{
    if (bytes.isEmpty())
        return;
    for (const QString &line : hex ? memoHexDump(bytes, address) : memoTextLines(bytes))
        AddLogLine(line);
}

// The previous sound object is replaced and deleted. The new one is parented to the window, which
// then owns it.
void TfrmMain::setJobSounds(JobSounds *sounds)
{
    delete m_sounds;
    m_sounds = sounds;
    m_sounds->setParent(this);
}

void TfrmMain::playSound(const QString &name)
{
    // The real sound player is made at the first sound, unless one was set beforehand.
    if (!m_sounds)
        setJobSounds(new JobSounds);
    m_sounds->play(QDir(m_programDir).filePath(name));
}

// Runs a job on the worker and returns its error code. Port and UDP values are copied into the
// worker each time, so edits made since the last job take effect.
int TfrmMain::runJob(int code, qint64 first, qint64 second)
{
    const QString port = m_comboPort->currentText().trimmed();
    // A typed device path that is not listed but exists is remembered, so later refreshes keep
    // offering it.
    if (port != kUdpPortName && m_comboPort->findText(port) < 0 && TMyUart::PortExists(port))
        m_typedPorts << port;
    m_worker->portName = port;
    m_worker->udpHost = m_editIp->text();
    m_worker->udpPort = m_editUdpPort->text();
    // Called without a page, this clears only the status bar. The page's own line was cleared when
    // the command began.
    clearResult();
    return m_worker->runJob(code, first, second);
}

void TfrmMain::showOutcome(int error, const QString &successPrefix, const QString &done)
{
    // Each outcome adds exactly one line to the log and plays one sound. showResult depends on
    // that line being the last one.
    if (error != ErrNone) {
        QString text = QStringLiteral("ERROR:") + TCommThread::errorText(error);
        if (!m_worker->errorDetail().isEmpty())
            text += QStringLiteral(" (") + m_worker->errorDetail() + u')';
        AddLogLine(text);
        playSound(QStringLiteral("error.wav"));
        return;
    }
    // For example, a success gives "ISP Time used: " plus the elapsed time, then "; " and the done
    // text when one is given.
    AddLogLine(successPrefix + formatElapsed(m_worker->elapsedMs()) + (done.isEmpty() ? QString() : QStringLiteral("; ") + done));
    playSound(QStringLiteral("ok.wav"));
}

void TfrmMain::showResult(int error, const QString &successPrefix, QLabel *pageResult, const QString &done)
{
    showOutcome(error, successPrefix, done);
    // The line the log just got.
    const QString line = m_memo->document()->lastBlock().text();
    showStatusLine(line);
    if (pageResult) {
        pageResult->setText(line);
        // Errors are shown in dark red. A success clears any red left from an earlier failure.
        pageResult->setStyleSheet(error != ErrNone ? QStringLiteral("color: #b00000;") : QString());
    }
}

// A refusal is a job that was never started. It is shown like a failed result but plays no sound.
void TfrmMain::showRefusal(const QString &text, QLabel *pageResult)
{
    AddLogLine(text);
    showStatusLine(text);
    if (pageResult) {
        pageResult->setText(text);
        pageResult->setStyleSheet(QStringLiteral("color: #b00000;"));
    }
}

void TfrmMain::clearResult(QLabel *pageResult)
{
    m_status1->clear();
    m_status2->clear();
    if (pageResult)
        pageResult->clear();
}

// --- commands --------------------------------------------------------------------------------

void TfrmMain::actISPExecute()
{
    // This scope counts the command for its whole run and updates the actions on every return path
    // below.
    CommandScope scope(m_commandDepth, [this] { commandStateChanged(); });
    clearResult(m_ispResult);
    int rate = 0;
    // Every refusal below sets m_autoError, so an AUTO run stops after a failed ISP step.
    if (!takeRate(m_comboIspBaud, QStringLiteral("\"Baudrate:\" of the ISP page"), rate)) {
        m_autoError = true;
        return;
    }
    if (m_editIspFile->text().trimmed().isEmpty()) {
        showRefusal(QStringLiteral("ISP not started: no BOOT file is chosen on the ISP page."), m_ispResult);
        m_autoError = true;
        return;
    }
    const QString path = fullPath(m_editIspFile->text());
    QByteArray image;
    QString unread;
    // The read is bounded by bootFileBound(). A failure is told both on the page and in a box.
    if (!readUserFile(path, bootFileBound(), image, &unread)) {
        showRefusal(QStringLiteral("ISP not started: ") + unread, m_ispResult);
        showMessage(QMessageBox::Warning, QString(), unread);
        m_autoError = true;
        return;
    }
    switch (checkAndPatchBootFile(image)) {
    case BootFileCheck::TooShort:
        AddLogLine(QStringLiteral("BOOT file is invalid"));
        showMessage(QMessageBox::Warning, QString(), QStringLiteral("BOOT file invalid"));
        m_autoError = true;
        return;
    case BootFileCheck::LengthInvalid:
        AddLogLine(QStringLiteral("BOOT file length is invalid"));
        showMessage(QMessageBox::Warning, QString(), QStringLiteral("BOOT file invalid"));
        m_autoError = true;
        return;
    case BootFileCheck::Accepted:
        break;
    }
    // The size limit is tested after the file has passed checkAndPatchBootFile.
    if (image.size() > kMaxBootFileSize) {
        showMessage(QMessageBox::Warning, QString(), QStringLiteral("BOOT file is too big"));
        m_autoError = true;
        return;
    }
    // The CPU's sector count must be valid before anything is sent, because it tells the worker
    // how much flash to erase.
    if (!ispSectorCountValid(m_cpu.sectors)) {
        showMessage(QMessageBox::Warning, QString(),
                    QStringLiteral("SECTORS of CPU %1 is %2; the last sector to erase must be from 0 to %3")
                        .arg(m_comboCpu->currentText())
                        .arg(m_cpu.sectors)
                        .arg(kMaxIspSector));
        m_autoError = true;
        return;
    }
    m_worker->sectorCount = m_cpu.sectors;
    m_worker->ramAddress = m_cpu.ramAddress;
    m_worker->runAddress = m_cpu.runAddress;
    m_worker->thumbMode = m_cpu.thumb;
    // ISP uses one rate for both stages.
    m_worker->startRate = m_worker->downloadRate = rate;
    m_worker->dataStream = image;
    // All worker fields for this job are set before it runs.
    const int error = runJob(JobIsp);
    showResult(error, QStringLiteral("ISP Time used: "), m_ispResult,
               QStringLiteral("%1 (%2 bytes) written to the flash through %3 and started.")
                   .arg(QFileInfo(path).fileName())
                   .arg(image.size())
                   .arg(m_worker->portName));
    if (error != ErrNone)
        m_autoError = true;
}

void TfrmMain::actIAPExecute()
{
    CommandScope scope(m_commandDepth, [this] { commandStateChanged(); });
    clearResult(m_updateResult);
    int startRate = 0, rate = 0;
    // Both rates must be valid before anything else is checked. The second is read only if the
    // first passes.
    if (!takeRate(m_comboUpdateStart, QStringLiteral("\"Start  Baud:\" of the UPDATE page"), startRate) ||
        !takeRate(m_comboUpdateDown, QStringLiteral("\"Down Baud:\" of the UPDATE page"), rate)) {
        m_autoError = true;
        return;
    }
    // No program file, or one that is not there: nothing is sent and AUTO goes on (the line
    // says so); a file that is there but cannot be read stops AUTO.
    if (m_editUpdateFile->text().trimmed().isEmpty()) {
        showRefusal(QStringLiteral("UPDATE not started: no program file is chosen on the UPDATE page."),
                    m_updateResult);
        return;
    }
    const QString path = fullPath(m_editUpdateFile->text());
    if (!QFileInfo::exists(path)) {
        showRefusal(QStringLiteral("UPDATE not started: %1 is not there.").arg(QDir::toNativeSeparators(path)),
                    m_updateResult);
        return;
    }
    QByteArray file;
    QString unread;
    if (!readUserFile(path, updateFileBound(), file, &unread)) {
        showRefusal(QStringLiteral("UPDATE not started: ") + unread, m_updateResult);
        showMessage(QMessageBox::Warning, QString(), unread);
        m_autoError = true;
        return;
    }
    // An invalid file returns without setting m_autoError, so AUTO goes on with FONT.
    if (!updateFileValid(file)) {
        // Told in its box; AUTO goes on with FONT.
        showMessage(QMessageBox::Critical, QStringLiteral("IAP for LPC2103 Printer"), QStringLiteral("Invalid file"));
        return;
    }
    // The window size is read as text. An empty selection gives 0.
    m_worker->windowSize = m_comboUpdateWindows->currentText().toInt();
    m_worker->startRate = startRate;
    m_worker->downloadRate = rate;
    m_worker->dataStream = file;
    AddLogLine(QStringLiteral("Update Program"));
    AddLogLine(QStringLiteral("    ") + path);
    AddLogLine(fileSizeText(file.size()));
    // The second argument is passed as 0 and no third is given.
    const int error = runJob(JobProgramUpdate, 0);
    showResult(error, QStringLiteral("UPDATE Time used: "), m_updateResult,
               QStringLiteral("%1 (%2 bytes) sent to the printer through %3.")
                   .arg(QFileInfo(path).fileName())
                   .arg(file.size())
                   .arg(m_worker->portName));
    if (error != ErrNone)
        m_autoError = true;
    // The progress text is cleared after the result line has been shown.
    m_status1->clear();
}

void TfrmMain::actFontExecute()
{
    CommandScope scope(m_commandDepth, [this] { commandStateChanged(); });
    clearResult(m_fontResult);
    int startRate = 0, rate = 0;
    if (!takeRate(m_comboFontStart, QStringLiteral("\"Start  Baud:\" of the FONT page"), startRate) ||
        !takeRate(m_comboFontDown, QStringLiteral("\"Down Baud:\" of the FONT page"), rate)) {
        m_autoError = true;
        return;
    }
    AddLogLine(QStringLiteral("Download font"));
    QList<FontJob> jobs;
    for (int i = 0; i < m_listFont->count(); ++i) {
        // Jobs are parsed from each line's shown text. A line loaded with a command above FFh is
        // left out here, though it is still saved.
        const QString line = m_listFont->item(i)->text();
        const auto job = parseFontJob(line);
        if (!job) {
            AddLogLine(QStringLiteral("Font job left out (unreadable line): ") + line);
            continue;
        }
        // The full path is used to open the file, and the bare file name is kept for the worker.
        jobs << FontJob{fullPath(job->path), QFileInfo(job->path).fileName(), job->command, job->parameter};
    }
    // A list that is empty, or has no readable line, is refused and stops AUTO.
    if (jobs.isEmpty()) {
        showRefusal(QStringLiteral("FONT not started: the font list holds no font to send."), m_fontResult);
        m_autoError = true;
        return;
    }
    m_worker->fontJobs = jobs;
    m_worker->windowSize = m_comboFontWindows->currentText().toInt();
    m_worker->startRate = startRate;
    m_worker->downloadRate = rate;
    const int error = runJob(JobFontDownload);
    showResult(error, QStringLiteral("Font Time used: "), m_fontResult,
               QStringLiteral("%1 font file(s) sent to the printer through %2.").arg(jobs.size()).arg(m_worker->portName));
    if (error != ErrNone)
        m_autoError = true;
}

void TfrmMain::actAutoExecute()
{
    // This outer scope keeps the count above 0 through every step and pause, so the job actions
    // stay greyed and a close waits for the whole run.
    CommandScope scope(m_commandDepth, [this] { commandStateChanged(); });
    // Both flags are reset at the start, so an error or CANCEL from an earlier run does not stop
    // this one.
    m_autoError = false;
    m_cancelRequested = false;
    const auto checked = [this](int row) { return m_listAuto->item(row)->checkState() == Qt::Checked; };
    // CANCEL and closing end the sequence at any moment, also in the pauses between the steps
    // (the next job would clear the worker's cancel flag).
    const auto stop = [this] { return m_autoError || m_cancelRequested || m_closeRequested; };
    // Runs one step, then waits `pauseMs` unless it must stop already. The result says whether
    // AUTO may go on.
    const auto stepAndPause = [&](void (TfrmMain::*step)(), int pauseMs) {
        (this->*step)();
        if (stop())
            return false;
        tmk::delayMs(pauseMs);
        return !stop();
    };
    // ISP is followed by a 100 ms pause and UPDATE by a 500 ms pause. FONT is last and needs no
    // pause after it.
    if (checked(0) && !stepAndPause(&TfrmMain::actISPExecute, 100))
        return;
    if (checked(1) && !stepAndPause(&TfrmMain::actIAPExecute, 500))
        return;
    if (checked(2))
        actFontExecute();
}

void TfrmMain::actTestExecute()
{
    CommandScope scope(m_commandDepth, [this] { commandStateChanged(); });
    int startRate = 0, rate = 0;
    if (!takeRate(m_comboSBaud, QStringLiteral("\"SBaud:\" of the Debug page"), startRate) ||
        !takeRate(m_comboTBaud, QStringLiteral("\"TBaud:\" of the Debug page"), rate))
        return;
    m_worker->startRate = startRate;
    m_worker->downloadRate = rate;
    // The "device found" line is added before showResult, so the result line read back from the
    // log is still the time line.
    const int error = runJob(JobTest);
    if (error == ErrNone)
        AddLogLine(QStringLiteral("device \"%1\" is found").arg(m_worker->deviceName()));
    showResult(error, QStringLiteral("Time used: "));
}

void TfrmMain::actReadExecute()
{
    CommandScope scope(m_commandDepth, [this] { commandStateChanged(); });
    // These defaults fill the dialog: command 0x2c, address 0 and 256 bytes.
    QString cmdText = QStringLiteral("0x2c"), paraText = QStringLiteral("0"), lenText = QStringLiteral("256");
    if (!askReadPara(cmdText, paraText, lenText))
        return;
    const auto cmd = parseNumber(cmdText), para = parseNumber(paraText), len = parseNumber(lenText);
    // The command must fit 16 bits and the length must not be negative. Any parse failure refuses
    // the whole request.
    if (!cmd || !para || !len || *cmd < 0 || *cmd > 0xFFFF || *len < 0) {
        showMessage(QMessageBox::Warning, QString(), QStringLiteral("Cmd or Para or len ERROR"));
        return;
    }
    int startRate = 0, rate = 0;
    if (!takeRate(m_comboSBaud, QStringLiteral("\"SBaud:\" of the Debug page"), startRate) ||
        !takeRate(m_comboTBaud, QStringLiteral("\"TBaud:\" of the Debug page"), rate))
        return;
    m_worker->readCommand = quint16(*cmd);
    // The worker's buffer is emptied first, so the data read back holds only this job's bytes.
    m_worker->dataStream.clear();
    m_worker->startRate = startRate;
    m_worker->downloadRate = rate;
    const quint32 address = quint32(*para);
    const int error = runJob(JobDataRead, address, *len);
    showResult(error, QStringLiteral("Time used: "));
    if (error != ErrNone)
        return;
    const QByteArray data = m_worker->dataStream;
    // Reads longer than 1024 bytes go to a file instead of the log. Cancelling the save dialog
    // drops the data silently.
    if (*len > 1024) {
        const QString file = chooseSaveFile(kBinaryFilter, QStringLiteral("bin"));
        QString writeError;
        if (!file.isEmpty() && !tmk::files::writeAtomic(file, data, &writeError))
            showMessage(QMessageBox::Critical, QString(), QStringLiteral("Not written: %1").arg(writeError));
        return;
    }
    // The dump is cut to the length asked for, and its lines are numbered from the read address.
    ShowData(data.left(int(*len)), true, address);
}

void TfrmMain::actBootExecute()
{
    CommandScope scope(m_commandDepth, [this] { commandStateChanged(); });
    // This job takes no rates and shows no result line.
    runJob(JobBootTrigger);
}

void TfrmMain::actDebugExecute()
{
    CommandScope scope(m_commandDepth, [this] { commandStateChanged(); });
    int startRate = 0;
    if (!takeRate(m_comboSBaud, QStringLiteral("\"SBaud:\" of the Debug page"), startRate))
        return;
    // The debug monitor uses the SBaud rate for both stages.
    m_worker->startRate = m_worker->downloadRate = startRate;
    runJob(JobDebugMonitor);
}

void TfrmMain::actCancelExecute()
{
    // This flag stops AUTO between steps. The worker's own cancel ends the job now running.
    m_cancelRequested = true;
    m_worker->Cancel();
}

void TfrmMain::actSendFileExecute()
{
    const QString path = chooseOpenFile(kBinaryFilter);
    if (path.isEmpty())
        return;
    QByteArray bytes;
    QString unread;
    if (!readUserFile(path, dataFileBound(), bytes, &unread)) {
        showMessage(QMessageBox::Warning, QString(), unread);
        return;
    }
    TMyUart &uart = m_worker->uart();
    // Send File writes to the worker's port only when it is already open. It never opens the port
    // itself.
    if (!uart.isOpen()) {
        AddLogLine(QStringLiteral("Send File: the port is not open"));
        return;
    }
    // The file is written in pieces of 1024 bytes. For example, 2500 bytes go as 1024, 1024 and
    // 452. A failure reports the bytes written before the piece that failed.
    for (qsizetype at = 0; at < bytes.size(); at += 1024) {
        const QByteArray piece = bytes.mid(at, 1024);
        if (!uart.Write(piece.constData(), int(piece.size()))) {
            AddLogLine(QStringLiteral("Send File: write failed after %1 bytes").arg(at));
            return;
        }
    }
}

void TfrmMain::actAddFontFileExecute()
{
    const QString file = chooseOpenFile(kBinaryFilter);
    if (file.isEmpty())
        return;
    QString cmdText = QStringLiteral("0x2d"), paraText = QStringLiteral("0");
    if (!askFontPara(cmdText, paraText))
        return;
    // The command must fit the two digits of the job line, or the line would not read back.
    const auto cmd = parseNumber(cmdText), para = parseNumber(paraText);
    // The parameter must not be negative.
    if (!cmd || !para || *cmd < 0 || *cmd > 0xFF || *para < 0) {
        showMessage(QMessageBox::Warning, QString(), QStringLiteral("Cmd or Para ERROR"));
        return;
    }
    // The path is stored relative to the program folder, the same way the settings file keeps it.
    addFontLine({quint32(*cmd), quint32(*para), relativePath(file)});
    updateFontActions();
}

void TfrmMain::addFontLine(const FontJobLine &job)
{
    // The numbers ride along with the line, so a line that does not read back (a command from
    // the settings file above FFh) is still saved as it was loaded.
    auto *item = new QListWidgetItem(formatFontJob(job), m_listFont);
    item->setData(kCommandRole, job.command);
    item->setData(kParameterRole, job.parameter);
    item->setData(kPathRole, job.path);
}

void TfrmMain::actDeleteFontFileExecute()
{
    // With no row current, takeItem returns null and nothing is removed.
    delete m_listFont->takeItem(m_listFont->currentRow());
    updateFontActions();
}

void TfrmMain::actUpFontFileExecute()
{
    const int row = m_listFont->currentRow();
    if (row <= 0)
        return;
    // The item is taken out and reinserted one row up. Making it current again moves the selection
    // with it and updates the actions.
    m_listFont->insertItem(row - 1, m_listFont->takeItem(row));
    m_listFont->setCurrentRow(row - 1);
}

void TfrmMain::actDownFontFileExecute()
{
    const int row = m_listFont->currentRow();
    // The last row and "no row" both leave the list unchanged.
    if (row < 0 || row >= m_listFont->count() - 1)
        return;
    m_listFont->insertItem(row + 1, m_listFont->takeItem(row));
    m_listFont->setCurrentRow(row + 1);
}

void TfrmMain::Loadinifile1Click()
{
    const QString file = chooseOpenFile(QStringLiteral("INI FILE (*.ini);;ALL FILE (*)"));
    // Loading replaces every page value and the CPU source. Cancelling the dialog leaves
    // everything as it was.
    if (!file.isEmpty())
        LoadSettings(file);
}

void TfrmMain::Saveinifile1Click()
{
    const QString file =
        chooseSaveFile(QStringLiteral("INI FILE (*.ini);;BIN FILE (*.bin);;ALL FILE (*)"), QStringLiteral("ini"));
    // Saving here does not change the file loaded at start-up or the one written at close.
    if (!file.isEmpty())
        SaveSettings(file);
}

} // namespace romflash
