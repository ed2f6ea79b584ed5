#include "download_commands.h"

#include "core/app_notice.h"
#include "core/base/files.h"
#include "core/base/ansi_codec.h"
#include "core/corvex_machine.h"
#include "core/plu_import.h"
#include "core/startup.h"
#include "scale_link/download_runs.h"
#include "core/font_codes.h"
#include "scale_link/font_libraries.h"
#include "scale_link/trace_codes.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/status_form.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>
#include <optional>

namespace tmk5824 {

namespace {

// The objects the download commands keep between runs; owned by the window.
class DownloadCommands : public QObject {
public:
    explicit DownloadCommands(TCorvexForm &form) : QObject(&form), m_form(form) {}

    // A run from a menu, a key, the schedule or the queue; `task` is a queued scale, `fromWatch`
    // Update PLU with the changed lines of the watched update file.
    bool run(DownloadRuns::Kind kind, tmk::TCorvexMachine *task = nullptr, bool fromWatch = false, bool quiet = false)
    {
        if (m_form.transfers().isBusy()) {
            if (!task && !quiet)
                m_form.showSystemBusy();
            return false;
        }
        refresh();
        return m_runs->run(kind, task, fromWatch);
    }

    void updateInTurn()
    {
        refresh();
        m_runs->UpdatePLUInTurn();
    }

    // Every 10 seconds while trace codes are on: the day's trace files of the trace folder
    // go into the message files of the selected scales, which are then sent. A tick that finds
    // a transfer running waits for the next one, so no file is rewritten under a run.
    void traceTick()
    {
        QTimer *timer = m_form.timer(QStringLiteral("TraceCodeTimer"));
        if (timer)
            timer->stop();
        if (!m_form.transfers().isBusy()) {
            if (!m_traceStatesLoaded) {
                m_traceStatesLoaded = true;
                QString error;
                int skipped = 0;
                if (!m_traceStates.load(TraceStateTable::defaultPath(m_form.programDir()), &error, &skipped))
                    noteTrace({error});
                else if (skipped > 0)
                    noteTrace({QStringLiteral("Trace codes: %1 broken line(s) of Tracecode.db passed over.").arg(skipped)});
            }
            // Read at each tick: the preferences may have changed the folder.
            const TLocalConfig local(m_form.programDir() + QStringLiteral("/ParamCfg.dat"));
            const QString statePath = TraceStateTable::defaultPath(m_form.programDir());
            if (!local.TraceCodeDir().isEmpty()) {
                const TraceScanner::Result r = m_traceScanner.ScanTraceFiles(
                    tmk::files::mapWindowsPath(local.TraceCodeDir(), m_form.programDir()), m_form.scaleGrid(),
                    m_form.workDir(), m_traceStates, statePath, QDateTime::currentDateTime(),
                    [] { QCoreApplication::processEvents(); });
                noteTrace(r.problems);
                refresh();
                m_runs->DownloadTraceMessages(m_traceStates, statePath);
            }
        }
        QCoreApplication::processEvents();
        if (timer && m_form.startup().config().isShowTraceCode)
            timer->start();
    }

private:
    // Trace problems go to the day log once, not at every tick.
    void noteTrace(const QStringList &problems)
    {
        if (problems == m_lastTraceProblems)
            return;
        m_lastTraceProblems = problems;
        if (!problems.isEmpty())
            m_form.dayLog().append(problems);
    }

    // The runs are made at the first command, when the window has its status window; then the
    // settings the preferences may have changed since the last run.
    void refresh()
    {
        tmk::Startup &startup = m_form.startup();
        loadCharList(startup.values().isFullCode);
        if (!m_runs) {
            const tmk::StartupValues &v = startup.values();
            DownloadRuns::Env e;
            e.programDir = m_form.programDir();
            e.cfg = &startup.systemCfg();
            e.language = &startup.language();
            e.images = imageSettingsFrom(v, startup.config());   // the memory map is fixed from here on
            e.grid = &m_form.scaleGrid();
            e.comm = &m_form.transport();
            e.profile = &m_form.scaleProfile();
            e.fonts = &m_fonts;
            e.control = &m_form.transfers();
            e.status = &m_form.statusForm();
            e.log = &m_form.dayLog();
            e.city = v.city;
            e.message = [this](const QString &text) { m_form.hooks().message(QMessageBox::Warning, text); };
            e.notify = [] { tmk::sendNotice(QStringLiteral("TMK5824"), 0, 0); };
            m_runs = std::make_unique<DownloadRuns>(e);
        }
        DownloadRuns::Env &e = m_runs->env();
        e.images = imageSettingsFrom(startup.values(), startup.config());
        // User glyphs are drawn as LFZK.FNT draws its cells: the [Scale Font] double-byte face
        // and weight of now.
        m_libraries.setSettings(FontLibrarySettings::from(startup.systemCfg(), startup.values().area,
                                                          startup.values().isFullCode,
                                                          tmk::AnsiCodec::current().codePage(), &startup.language()));
        m_fonts.setGlyphDrawer([this](quint16 code) { return m_libraries.drawUserCell(code); });
        e.workDir = m_form.workDir();
        e.perScaleMode = m_form.settings().filterPluChk;
        e.importSettings = [this] {
            return tmk::importSettingsFrom(m_form.startup().config(), m_form.startup().values().decimalPosition,
                                           m_form.workDir());
        };
        m_form.applyCommSettings();
    }

    // The character list of the full-charset setting of now (LFZK.DAT or LFZKFULL.DAT): read at
    // the first run and again after the preferences changed the setting.
    void loadCharList(bool isFullCode)
    {
        if (m_listFullCode == isFullCode)
            return;
        LoadCharList(m_fonts, m_form.programDir(), isFullCode);
        for (const QString &note : m_fonts.loadNotes())
            m_form.statusForm().addLine(note);
        m_listFullCode = isFullCode;
    }

    TCorvexForm &m_form;
    tmk::FontCodeMap m_fonts;
    std::optional<bool> m_listFullCode;   // the setting the list was read for
    FontLibraries m_libraries{m_form.programDir(), FontLibrarySettings()};
    std::unique_ptr<DownloadRuns> m_runs;
    TraceScanner m_traceScanner;
    TraceStateTable m_traceStates;
    bool m_traceStatesLoaded = false;
    QStringList m_lastTraceProblems;
};

} // namespace

DownloadStarter installDownloadCommands(TCorvexForm &form)
{
    auto *c = new DownloadCommands(form);
    form.setCommand(QStringLiteral("DownloadPLU1"), [c] { c->run(DownloadRuns::DownloadPlu); });
    form.setCommand(QStringLiteral("UpdatePLU1"), [c] { c->run(DownloadRuns::UpdatePlu); });
    form.setCommand(QStringLiteral("Updateprice1"), [c] { c->run(DownloadRuns::UpdatePrice); });
    form.setCommand(QStringLiteral("UpdatePLUInTurn"), [c] { c->updateInTurn(); });
    form.setTimerHandler(QStringLiteral("TraceCodeTimer"), [c] { c->traceTick(); });
    return [c](DownloadRuns::Kind kind, tmk::TCorvexMachine *task, bool fromWatch) {
        return c->run(kind, task, fromWatch, true);
    };
}

} // namespace tmk5824
