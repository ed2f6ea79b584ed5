/*
 * Registers the "Broadcastdata1" command through one BroadcastCommand object, owned by the main
 * window. That object keeps the data-selection dialog, the font code map and the font libraries
 * across runs. Each run refuses while the transfer lock is held and prefills the dialog with files
 * taken from the scale grid. After confirmation it reloads the fonts and libraries, applies the
 * comm settings, fills a BroadcastRun::Env from the startup values and window settings, and runs.
 * ProgressAdapter forwards the run's progress to the main window's progress form.
 */
#include "broadcast_commands.h"

#include "core/base/ansi_codec.h"
#include "core/scale_bus_comm.h"
#include "core/ui/ui_routines.h"
#include "core/startup.h"
#include "core/ui/progress_form.h"
#include "core/ui/translate_form.h"
#include "scale_link/broadcast_run.h"
#include "scale_link/function_block.h"
#include "core/font_codes.h"
#include "scale_link/font_libraries.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/broadcast_sel_dlg.h"
#include "scale_link/ui/prefer_dlg.h"
#include "scale_link/ui/settings_commands.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

namespace tmk5824 {

namespace {

// The progress dialog of the main window as the passes use it.
class ProgressAdapter : public BroadcastProgress {
public:
    explicit ProgressAdapter(tmk::TProgressForm &form) : m_form(form) {}
    // The form is shown on the first text, and events are processed so the form repaints while the
    // run blocks the event loop.
    void showText(const QString &text) override
    {
        m_form.SetStatus(false, text);
        if (!m_form.isVisible())
            m_form.show();
        QCoreApplication::processEvents();
    }
    void setTotal(int total) override { m_form.SetTotal(total); }
    void setCurrent(int current) override { m_form.SetCurrent(current); }
    void close() override { m_form.hide(); }

private:
    tmk::TProgressForm &m_form;
};

class BroadcastCommand : public QObject {
public:
    explicit BroadcastCommand(TCorvexForm &form) : QObject(&form), m_form(form) {}

    void run()
    {
        // The lock is checked before the dialog opens, so the user is not asked to choose files
        // for a run that cannot start.
        if (m_form.transfers().isBusy()) {
            m_form.showSystemBusy();
            return;
        }
        TDataSelDlg &dialog = dlg();
        BroadcastRowFiles files;
        // When the grid yields no files, the dialog keeps the choice left from its previous use.
        if (BroadcastFilesFromGrid(m_form.scaleGrid(), m_form.workDir(), files)) {
            dialog.choice.pluFile = files.pluFile;
            dialog.choice.labelD0File = files.labelD0File;
            dialog.choice.labelD1File = files.labelD1File;
        }
        if (!dialog.Execute())
            return;

        tmk::Startup &startup = m_form.startup();
        const tmk::StartupValues &v = startup.values();
        // Fonts and library settings are reloaded on every run, so settings changed since the last
        // run take effect.
        LoadCharList(m_fonts, m_form.programDir(), v.isFullCode);
        m_libraries.setSettings(FontLibrarySettings::from(startup.systemCfg(), v.area, v.isFullCode,
                                                          tmk::AnsiCodec::current().codePage(), &startup.language()));
        // The drawer captures this; the map and the libraries are both members of this object, so
        // neither outlives the other.
        m_fonts.setGlyphDrawer([this](quint16 code) { return m_libraries.drawUserCell(code); });
        m_form.applyCommSettings();

        // The progress dialog's Cancel aborts the transport (set up by the window).
        ProgressAdapter progress(m_form.progressForm());
        tmk::TScaleBusComm &comm = m_form.transport();

        BroadcastRun::Env e;
        e.programDir = m_form.programDir();
        e.workDir = m_form.workDir();
        e.cfg = &startup.systemCfg();
        e.language = &startup.language();
        e.images = imageSettingsFrom(v, startup.config());
        e.grid = &m_form.scaleGrid();
        e.comm = &comm;
        e.profile = &m_form.scaleProfile();
        e.fonts = &m_fonts;
        e.libraries = &m_libraries;
        e.control = &m_form.transfers();
        e.progress = &progress;
        e.commPort = m_form.settings().commPort;
        e.broadcastDelay = v.broadcastDelay;
        e.clearDelay = v.clear64kDelay;
        e.flashDelay = v.flashDataDelay;
        e.fixedFontLib = v.isFixedFontLib;
        e.fixedLfzk = v.isFixedLFZK;
        e.function.decimalPosition = v.decimalPosition;
        e.function.lockTareFlag = v.lockTareFlag;
        e.function.isFullCode = v.isFullCode;
        e.function.useSameSetting = m_form.settings().useSameSetting;
        e.function.defaultPin = defaultScalePin(startup.systemCfg());
        e.barcodeFormat = m_form.settings().currentBarcodeFormat;
        e.elements = &v.barcodeElements;
        e.userWeightUnits = m_form.settings().userWeightUnits;
        // A Yes/No box with a warning or question icon chosen by the flag; the answer is true only
        // for Yes.
        e.ask = [this](const QString &text, const QString &caption, bool warning) {
            QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Question, caption, text,
                            QMessageBox::Yes | QMessageBox::No, &m_form);
            tmk::KeepTitleShown(&box);
            return box.exec() == QMessageBox::Yes;
        };
        e.message = [this](const QString &text) { m_form.hooks().message(QMessageBox::Warning, text); };
        e.openLog = [this](const QString &path) { m_form.openInViewer(path); };
        BroadcastRun(e).run(dialog.choice);
        // Hidden once more after the run, whatever state the run left the progress form in.
        m_form.progressForm().hide();
    }

private:
    TDataSelDlg &dlg()
    {
        // Created once, parented to the form and translated once; later runs reuse it with its
        // earlier choices.
        if (!m_dlg) {
            TDataSelDlg::Hooks h;
            h.askFile = [this](const QString &filter, const QString &suffix) {
                // Without an askFile hook the dialog gets an empty name.
                return m_form.hooks().askFile ? m_form.hooks().askFile(filter, suffix, false) : QString();
            };
            h.functionSet = [this] { functionSet(); };
            h.preferences = [this](int page) {
                // Page 1 opens the weight-unit page; any other page opens the scale-fonts page.
                openPreferences(m_form, page == 1 ? PreferPage::WeightUnit : PreferPage::ScaleFonts);
            };
            // The language code is compared case-insensitively by upper-casing it.
            const bool chinese = m_form.startup().values().code.toUpper() == QLatin1String("CHINESE");
            m_dlg = new TDataSelDlg(chinese, h, &m_form);
            tmk::TranslateForm(m_dlg, m_form.startup().language());
        }
        return *m_dlg;
    }

    // The function settings form in broadcast mode: "Use Same Setting" stays as it is.
    void functionSet() { openFunctionSettings(m_form, true, m_dlg); }

    TCorvexForm &m_form;
    TDataSelDlg *m_dlg = nullptr;
    tmk::FontCodeMap m_fonts;
    // Valid because m_form is declared, and so initialised, before this member; the empty settings
    // are replaced at the start of each run.
    FontLibraries m_libraries{m_form.programDir(), FontLibrarySettings()};
};

} // namespace

void installBroadcastCommand(TCorvexForm &form)
{
    // Parented to the form, so it lives as long as the window that holds the lambda's pointer to
    // it.
    auto *c = new BroadcastCommand(form);
    form.setCommand(QStringLiteral("Broadcastdata1"), [c] { c->run(); });
}

} // namespace tmk5824
