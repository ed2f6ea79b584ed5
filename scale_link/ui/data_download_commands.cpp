/*
 * Registers the Download data, Download hotkey and function-set download commands on the main
 * window through one DataDownloadCommands object owned by the window as its child. Each command
 * first refuses while a transfer holds the lock, then calls refresh(), which builds the
 * DataDownloads runs at first use and afterwards copies the settings of now into their
 * environment. Download data also runs the TDataSel1Dlg dialog, built once at first use, and hands
 * its confirmed choices to the runs. DownloadHotkeyTask finds the object by its object name, so
 * installDataDownloadCommands must have run first.
 */
#include "data_download_commands.h"
#include "program_update_commands.h"

#include "core/base/ansi_codec.h"
#include "core/base/files.h"
#include "core/data_module.h"
#include "core/startup.h"
#include "core/ui/translate_form.h"
#include "scale_link/data_downloads.h"
#include "core/font_codes.h"
#include "scale_link/font_libraries.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/data_sel_dlg.h"
#include "scale_link/ui/prefer_dlg.h"
#include "scale_link/ui/status_form.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTabWidget>
#include <QTimer>
#include <optional>

namespace tmk5824 {

namespace {

// Looked for case-insensitively in the program folder, both to decide whether the dialog offers
// the factory box and to start the tool from that box's button.
const QString kFactoryTool = QStringLiteral("benchprep.exe");

class DataDownloadCommands : public QObject {
public:
    explicit DataDownloadCommands(TCorvexForm &form) : QObject(&form), m_form(form)
    {
        // DownloadHotkeyTask finds this object among the window's direct children by this name;
        // the object is deleted with the window.
        setObjectName(QStringLiteral("DataDownloadCommands"));
    }

    void downloadData()
    {
        // Runs share this thread: one that holds the lock is further down the stack, waiting in
        // the transport, and cannot end while this command waits for it.
        if (m_form.transfers().isBusy()) {
            m_form.showSystemBusy();
            return;
        }
        tmk::Startup &startup = form().startup();
        // "Use Message2" may have been changed by the PLU manager since the start.
        startup.values().useMessage2 =
            startup.systemCfg().readBool(QStringLiteral("Default"), QStringLiteral("Use Message2"), false);
        // On Cancel nothing is sent; on OK the dialog has already stored its choices in the
        // configuration before choices() is read below.
        if (!dialog().Execute())
            return;
        // Called after the dialog so that settings changed through its buttons (preferences pages,
        // function settings) reach this run.
        refresh();
        m_runs->Download1Click(dialog().choices());
    }

    bool downloadHotkey(tmk::TCorvexMachine *task = nullptr)
    {
        if (m_form.transfers().isBusy()) {
            // A queued task gets false without the busy notice; only the key's own command shows
            // it.
            if (!task)
                m_form.showSystemBusy();
            return false;
        }
        refresh();
        return m_runs->Downloadshortcut1Click(task);
    }

    void downloadFunctionSet()
    {
        if (m_form.transfers().isBusy()) {
            m_form.showSystemBusy();
            return;
        }
        refresh();
        m_runs->DownloadFunctionSet();
    }

private:
    TCorvexForm &form() { return m_form; }

    TDataSel1Dlg &dialog()
    {
        // Built at first use and then reused, so the logo path last picked stays between opens;
        // its texts are translated only at creation.
        if (!m_dialog) {
            TDataSel1Dlg::Hooks h;
            // Read afresh each time the dialog asks, on opening and on OK, so a changed code, area
            // or newly identified scale family takes effect at the next open; code and area are
            // uppercased so the dialog's comparisons match whatever case the settings hold.
            h.context = [this] {
                const tmk::StartupValues &v = m_form.startup().values();
                DataDialogContext c;
                c.code = v.code.toUpper();
                c.area = v.area.toUpper();
                c.family = m_form.scaleProfile().Family;
                c.factoryToolPresent = tmk::files::existsNoCase(m_form.programDir(), kFactoryTool);
                return c;   // TMK5824 asks no login: no user is restricted
            };
            // Without an askFile hook the logo button yields an empty path, which the dialog
            // ignores, keeping its earlier logo.
            h.askLogo = [this] {
                return m_form.hooks().askFile ? m_form.hooks().askFile(QStringLiteral("Bitmaps (*.bmp)"),
                                                                        QStringLiteral("bmp"), false)
                                              : QString();
            };
            // Boxes with a button but no case here (other font) do nothing; the logo button never
            // reaches this function, the dialog handles it itself.
            h.button = [this](DataBox b) {
                switch (b) {
                case BoxFunctionSet:
                    // Runs the function settings by command name, so it answers as the window does
                    // for any command name.
                    m_form.runCommand(QStringLiteral("Setfunction1"));
                    break;
                case BoxSingleFont:
                case BoxDoubleFont:
                    openPreferences(m_form, PreferPage::ScaleFonts);
                    break;
                case BoxUserWeightUnit:
                    openPreferences(m_form, PreferPage::WeightUnit);
                    break;
                case BoxFactory:
                    // The tool gets the single argument TMK5824 and is not waited for.
                    m_form.hooks().startProgram(tmk::files::findNoCase(m_form.programDir(), kFactoryTool),
                                                {QStringLiteral("TMK5824")});
                    break;
                default:
                    break;
                }
            };
            m_dialog = std::make_unique<TDataSel1Dlg>(m_form.startup().systemCfg(), h, &m_form);
            tmk::TranslateForm(m_dialog.get(), m_form.startup().language());
        }
        return *m_dialog;
    }

    void refresh()
    {
        tmk::Startup &startup = m_form.startup();
        const tmk::StartupValues &v = startup.values();
        // The character list of the full-charset setting of now: read at the first run and again
        // after the preferences changed the setting.
        if (m_listFullCode != v.isFullCode) {
            LoadCharList(m_fonts, m_form.programDir(), v.isFullCode);
            // Load notes go to the transfer status window.
            for (const QString &note : m_fonts.loadNotes())
                m_form.statusForm().addLine(note);
            m_listFullCode = v.isFullCode;
        }
        // Built once; the pointers set here bind the runs to the window's grid, transport,
        // profile, run control, status window and day log for their whole life.
        if (!m_runs) {
            DataDownloads::Env e;
            e.programDir = m_form.programDir();
            e.cfg = &startup.systemCfg();
            e.language = &startup.language();
            e.images = imageSettingsFrom(v, startup.config());   // the memory map is fixed from here on
            e.grid = &m_form.scaleGrid();
            e.comm = &m_form.transport();
            e.profile = &m_form.scaleProfile();
            e.fonts = &m_fonts;
            e.libraries = &m_libraries;
            e.control = &m_form.transfers();
            e.status = &m_form.statusForm();
            e.log = &m_form.dayLog();
            e.elements = &v.barcodeElements;
            e.barcodeFormat = &m_form.settings().currentBarcodeFormat;
            // Messages from the runs show as information boxes through the window's hooks.
            e.message = [this](const QString &text) { m_form.hooks().message(QMessageBox::Information, text); };
            // The runs switch the trace timer; it starts again only while trace codes are enabled
            // in the config of now.
            e.traceTimer = [this](bool on) {
                QTimer *t = m_form.timer(QStringLiteral("TraceCodeTimer"));
                if (!t)
                    return;
                if (!on)
                    t->stop();
                else if (m_form.startup().config().isShowTraceCode)
                    t->start();
            };
            e.askRebuild = [this] {
                // Not asked where the installation says so, or when [Function] IsConfirmMakeFont is 0.
                if (QFileInfo::exists(QStringLiteral("C:/orvane/ovconfig.ini"))
                    || !m_form.startup().config().IsConfirmMakeFont)
                    return false;
                return QMessageBox::question(&m_form, QStringLiteral("TMK5824"), m_form.LangStr(QStringLiteral("saskrebuildfnt")),
                                             QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
            };
            e.factoryDownload = [this] { return DownloadFactoryFromConfig(m_form); };
            m_runs = std::make_unique<DataDownloads>(e);
        }
        // Everything below is copied at every call, the first included, so preference changes made
        // between runs reach the next run.
        DataDownloads::Env &e = m_runs->env();
        e.images = imageSettingsFrom(v, startup.config());
        // Follows the image settings recomputed just above, so this line must stay after that one.
        e.keys.lfcodeLen = e.images.lfcodeLen;
        e.keys.customFunctions = startup.config().isShowCusHotKeyFun;
        e.keys.databasePath = tmk::TDM(m_form.programDir()).databasePath();
        e.workDir = m_form.workDir();
        e.perScaleMode = m_form.settings().filterPluChk;
        e.fixedLfzk = v.isFixedLFZK;
        e.userWeightUnits = m_form.settings().userWeightUnits;
        e.showPt = startup.config().IsShowPT;
        e.function.decimalPosition = v.decimalPosition;
        e.function.lockTareFlag = v.lockTareFlag;
        e.function.isFullCode = v.isFullCode;
        e.function.useSameSetting = m_form.settings().useSameSetting;
        e.function.defaultPin = defaultScalePin(startup.systemCfg());
        e.retryInterval = v.retryDelay;
        // The libraries get the area, charset and ANSI code page of now; the glyph drawer is set
        // again so user cells are drawn with these settings.
        m_libraries.setSettings(FontLibrarySettings::from(startup.systemCfg(), v.area, v.isFullCode,
                                                          tmk::AnsiCodec::current().codePage(), &startup.language()));
        m_fonts.setGlyphDrawer([this](quint16 code) { return m_libraries.drawUserCell(code); });
        // The transport gets the current communication settings before the run opens it.
        m_form.applyCommSettings();
    }

    TCorvexForm &m_form;
    tmk::FontCodeMap m_fonts;
    std::optional<bool> m_listFullCode;   // the full-charset setting the list was read for
    // Initialised after m_form, whose members its arguments use, so the declaration order must
    // keep m_form first. The progress callback processes events and returns false once an abort
    // was requested.
    FontLibraries m_libraries{m_form.programDir(), FontLibrarySettings(),
                              [this](const QString &text) { m_form.statusForm().addLine(text); },
                              [this](int, int, const QString &) {
                                  QCoreApplication::processEvents();
                                  return !m_form.transfers().abortRequested();
                              }};
    std::unique_ptr<DataDownloads> m_runs;
    std::unique_ptr<TDataSel1Dlg> m_dialog;
};

} // namespace

bool DownloadHotkeyTask(TCorvexForm &form, tmk::TCorvexMachine *machine)
{
    // Searches only the window's direct children; the cast relies on this object name being set
    // only by DataDownloadCommands.
    auto *c = static_cast<DataDownloadCommands *>(form.findChild<QObject *>(QStringLiteral("DataDownloadCommands"),
                                                                            Qt::FindDirectChildrenOnly));
    // False when the commands are not installed or when downloadHotkey refuses or fails.
    return c && c->downloadHotkey(machine);
}

void installDataDownloadCommands(TCorvexForm &form)
{
    // Each lambda captures the raw pointer, which stays valid while the window, its parent, lives.
    auto *c = new DataDownloadCommands(form);
    form.setCommand(QStringLiteral("Download1"), [c] { c->downloadData(); });
    form.setCommand(QStringLiteral("Downloadshortcut1"), [c] { c->downloadHotkey(); });
    form.setCommand(QStringLiteral("DownloadFunctionSet"), [c] { c->downloadFunctionSet(); });
}

} // namespace tmk5824
