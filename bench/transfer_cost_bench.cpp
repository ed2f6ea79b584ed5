// What each transfer run costs on the line: every run kind against one simulated scale over UDP
// on loopback, timed, with the exchanges it took beside its time (counters `requests`: the
// records the scale took, `answers`: the answers it gave, both from the simulator's log, per
// run), against a scale that answers at once and one that takes 2 and 10 ms for every answer
// as a real scale does (the simulator's answer delay).
//  - BM_UpdatePrice / BM_UpdatePlu: TMK5824's Update price and Update PLU of 10 PLUs, on a 5120
//    scale and on one without a PLU limit whose table holds `fill` PLUs (1000, 5000) from a
//    Download PLU of the same sheet (set-up, not timed, before every run). The 10 PLUs sit
//    `early` (the first ten of the sheet) or `late` (the last ten) in the table, or are
//    `absent` (LF codes the scale does not hold: new PLUs for Update PLU, lines the scale cannot
//    apply for Update price); `one_absent` (Update price): nine early and one absent.
//    `two_edited_one_new` (Update PLU): two PLUs of the sheet changed and one new.
//  - BM_PricesAfterUpdate: TMK5824's Update price of 10 PLUs that an Update PLU added after the
//    Download PLU (both set-up, not timed), on the same two scales and fills.
//  - BM_UpdatePluScales: TMK5824's Update PLU of two changed PLUs and one new on 30 scales of
//    5120 PLUs, each holding 5000 from a Download PLU of the same sheet.
//  - BM_DownloadPlu2000: TMK5824's Download PLU of 2000 PLUs to a 1024, a 5120 and an unlimited
//    scale (a 1024 scale takes what fits; `row_ok` says how the run ended).
//  - BM_DownloadPluMaps: TMK5824's Download PLU of 2000 PLUs (1000 to a 1024 scale) to a 1024, a 5120 and an unlimited
//    scale that shows its usage maps (`maps:shown`) or acknowledges their reads instead
//    (`maps:unshown`); `first_run`: the program's first run to the scale, `later_run`: after a
//    Download PLU of the same program (set-up, not timed). Beside the time: `waited_ms`, the
//    transport's waits beyond the answers (TScaleBusComm::waitedMs()), and on a scale without its
//    maps the requests of the same case with them (`requests_with_map`, `ratio`). Goals: a scale
//    without its maps waits at most 150 ms more than one with them, and takes at most 1.1 times
//    their exchanges.
//  - BM_UpdatePluMaps: TMK5824's Update PLU of 10 new PLUs (`ten_new`) or of two PLUs of the
//    sheet changed and one new (`two_edited_one_new`) to a 1024 or 5120 scale holding `fill` PLUs
//    from a Download PLU of the sheet (set-up, not timed), that shows its usage maps
//    (`maps:shown`) or acknowledges their reads instead (`maps:unshown`); the latter prints the
//    former's requests beside its own (`requests_with_map`, and `ratio`: its own over those).
//    Goal: at most twice the exchanges with the map.
//  - BM_ItemdeskUpdateMaps: the same for Itemdesk's Update PLU of 10 new PLUs to a 5120 scale
//    holding 1000 from the same program's Download PLU.
//  - BM_ItemdeskDownloadMaps: Itemdesk's Download PLU of 200 PLUs and three messages to a 5120
//    scale with and without its maps, the latter with the former's requests beside its own.
//  - BM_ItemdeskUploadMaps: Itemdesk's Upload PLU of the 200 PLUs and three messages a Download PLU
//    of the same program put on a 5120 scale (set-up, not timed), from the scale with its maps
//    and (with --all_cases) without them: every PLU block and message number is then read; the
//    latter with the former's requests beside its own.
//  - BM_ItemdeskUpdate: Itemdesk's Update PLU of a sheet of 10 PLUs with new prices, the last
//    ten of the 5000 the scale holds from the same program's download of a larger sheet (set-up,
//    not timed): the window then holds the other, smaller sheet.
//  - BM_LargestLabel: Tagsmith's label download of its largest label (109 x 140 mm) to a KM scale.
//  - BM_SalesUpload: TMK5824's sales upload of 1000 sales from a scale's sale list.
//  - BM_WindowUpdatePlu: TMK5824's Update PLU as a user runs it: the main window (offscreen) on a
//    link file naming the sheet of 1000 PLUs and the update file, the menu's Update PLU (F8), an
//    update of 8 PLUs of the sheet changed (spread over it) and 4 new ones, to a KT scale holding
//    the sheet from the window's Download PLU (F9; set-up, not timed). `same_run`: the update in
//    the program run that downloaded; `fresh_run`: in a new window on the same folder, as after
//    a restart (the places an earlier run found are gone; the sheet's image is on the disk).
//    `after:download`: the update follows the download; `after:update`: an Update PLU of 8
//    changed and 20 new PLUs came between (set-up), and the update changes two of those.
// Each benchmark is one run an iteration (--benchmark_repetitions=N for more). Beside the time:
// `wait_s`, the part of the run's time its thread spent waiting (for answers, quiet lines and
// settles: the run's time less the processor time of its thread).
//
// The smoke run (ctest) has the quick cases only: those that answer at once on the smaller
// tables. The answer delays, the 5000 fills, the unlimited scale and the late and absent PLUs
// are registered only with the opt-in flag --all_cases, e.g.
//   transfer_cost_bench --all_cases
//   transfer_cost_bench --all_cases --benchmark_filter='BM_UpdatePrice/unlimited/fill:1000/absent/delay_ms:(0|2)/'
#include "core/base/files.h"
#include "core/base/ini_file.h"
#include "core/data_module.h"
#include "core/font_codes.h"
#include "core/language.h"
#include "core/plu_line.h"
#include "core/records.h"
#include "core/scale_bus_comm.h"
#include "label_editor/label_transfer.h"
#include "plu_manager/itemdesk_startup.h"
#include "plu_manager/transfer_runs.h"
#include "scale_link/download_runs.h"
#include "scale_link/sales_upload.h"
#include "scale_link/scale_grid.h"
#include "scale_link/scale_transfer.h"
#include "scale_link/transfer_run.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/status_form.h"
#include "core/startup.h"
#include "scale_sim/plu_store.h"
#include "scale_sim/sales_commands.h"
#include "scale_sim/simulator.h"

#include <QDir>
#include <QFile>
#include <QAction>
#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>

namespace {

using scalesim::ScaleModel;
using Clock = std::chrono::steady_clock;

const int kDelays[] = {0, 2, 10};

// ---------------------------------------------------------------- the scales

ScaleModel modelOf(ScaleModel::Plu plu, ScaleModel::Family family = ScaleModel::KN)
{
    ScaleModel m;
    m.plu = plu;
    m.family = family;
    return m;
}

const char *modelName(ScaleModel::Plu plu)
{
    switch (plu) {
    case ScaleModel::Plu1024: return "1024";
    case ScaleModel::Plu5120: return "5120";
    default: return "unlimited";
    }
}

// One simulated scale on 127.0.0.1 (a free port) on a thread of its own, for a benchmark's runs.
class BenchScale {
public:
    explicit BenchScale(const scalesim::SimScale &scale)
    {
        scalesim::SimScale s = scale;
        s.udpAddress = QStringLiteral("127.0.0.1");
        s.udpPort = 0;
        m_started = m_thread.start([&](scalesim::Simulator &sim) { sim.addScale(s); });
    }
    bool started() const { return m_started; }
    scalesim::Simulator &sim() { return m_thread.sim(); }
    quint16 port() { return sim().udpPort(0); }
    void setAnswerDelay(int ms) { sim().withScale(0, [ms](scalesim::SimScale &s) { s.answerDelayMs = ms; }); }

private:
    scalesim::SimulatorThread m_thread;
    bool m_started = false;
};

// The records the scale took and the answers it gave since the log was cleared.
struct Exchanges {
    qint64 requests = 0, answers = 0;
    void add(const scalesim::Simulator &sim)
    {
        for (const scalesim::LogEntry &e : sim.log()) {
            if (e.length <= 0)
                continue;
            ++requests;
            if (e.outcome.startsWith(QLatin1String("ack")) || e.outcome.startsWith(QLatin1String("nak"))
                || e.outcome.startsWith(QLatin1String("data")))
                ++answers;
        }
    }
};

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// One timed run an iteration: `setUp` (not timed) makes the scale and the folder ready, `run`
// is timed and says whether it ended OK. The scale answers at once during the set-up and after
// `delayMs` during the run.
template <class SetUp, class Run>
void timeRuns(benchmark::State &state, scalesim::Simulator &sim, int scales, int delayMs, SetUp setUp, Run run)
{
    const auto delay = [&](int ms) {
        for (int i = 0; i < scales; ++i)
            sim.withScale(i, [ms](scalesim::SimScale &s) { s.answerDelayMs = ms; });
    };
    Exchanges counted;
    int ok = 0;
    double waited = 0;
    for (auto _ : state) {
        delay(0);
        if (!setUp()) {
            state.SkipWithError("the set-up failed");
            return;
        }
        delay(delayMs);
        sim.clearLog();
        const auto t0 = Clock::now();
        const double cpu0 = threadCpuSeconds();
        ok += run() ? 1 : 0;
        const double cpu1 = threadCpuSeconds();
        const auto t1 = Clock::now();
        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(seconds);
        waited += std::max(0.0, seconds - (cpu1 - cpu0));
        counted.add(sim);
    }
    delay(0);
    const double n = double(qMax<qint64>(1, state.iterations()));
    state.counters["requests"] = double(counted.requests) / n;
    state.counters["answers"] = double(counted.answers) / n;
    state.counters["wait_s"] = waited / n;
    state.counters["row_ok"] = double(ok) / n;
}

template <class SetUp, class Run>
void timeRuns(benchmark::State &state, BenchScale &scale, int delayMs, SetUp setUp, Run run)
{
    timeRuns(state, scale.sim(), 1, delayMs, setUp, run);
}

// ---------------------------------------------------------------- TMK5824

class NullSink : public tmk5824::StatusSink {
public:
    void beginRun() override { m_lines.clear(); }
    void setRowMark(int row, char mark) override { marks[row] = mark; }
    void addLine(const QString &text) override { m_lines << text; }
    void showCount(const QString &, int, int) override {}
    QStringList lines() const override { return m_lines; }
    QHash<int, char> marks;

private:
    QStringList m_lines;
};

// PLU number i of a sheet: LF code 100 + i.
tmk::TPlu makePlu(int i)
{
    tmk::TPlu p;
    p.Name = "Item " + QByteArray::number(i) + (i % 3 ? " fresh" : "");
    p.LfCode = 100 + i;
    p.Code = QByteArray::number(1000 + i * 7);
    p.BarcodeType = i % 40;
    p.UnitPrice = 99 + i * 13;
    p.WeightUnit = i % 2 ? 4 : 1;
    p.DeptNo = i % 99;
    p.ShelfTime = i % 400;
    p.PackageType = i % 4;
    p.Tolerance = i % 20;
    return p;
}

QByteArray sheetBytes(const QList<tmk::TPlu> &plus)
{
    QList<QByteArray> lines;
    for (const tmk::TPlu &p : plus)
        lines << tmk::FormatPluLine(p, {});
    return tmk::files::joinAnsiLines(lines);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// TMK5824's download runs with one grid row aimed at the scale, in a folder of their own.
struct TmkRig {
    QTemporaryDir dir;
    tmk::TScaleBusComm comm{dir.path()};
    std::unique_ptr<tmk::IniFile> cfg;
    tmk5824::ScaleGrid grid;
    tmk5824::ScaleProfile profile;
    tmk::FontCodeMap fonts;
    tmk5824::TransferControl control;
    NullSink sink;
    tmk::LanguageFile language{QStringLiteral("/nonexistent/none.lng")};
    tmk5824::DayLog log{dir.path()};
    std::unique_ptr<tmk5824::DownloadRuns> runs;

    explicit TmkRig(quint16 port)
    {
        comm.setCommName(QStringLiteral("COM1"));
        cfg = std::make_unique<tmk::IniFile>(dir.filePath(QStringLiteral("SYSTEM.CFG")));
        using tmk5824::ScaleGrid;
        grid.setText(1, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
        grid.setText(1, ScaleGrid::Name, QStringLiteral("Scale 1"));
        grid.setText(1, ScaleGrid::Address, QStringLiteral("127.0.0.1"));
        grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
        grid.setText(1, ScaleGrid::UpdateFile, QStringLiteral("shop.TXU"));
        tmk5824::DownloadRuns::Env e;
        e.programDir = e.workDir = dir.path();
        e.cfg = cfg.get();
        e.language = &language;
        e.images.code = QStringLiteral("ENGLISH");
        e.grid = &grid;
        e.comm = &comm;
        e.profile = &profile;
        e.fonts = &fonts;
        e.control = &control;
        e.status = &sink;
        e.log = &log;
        e.udpPort = port;
        e.message = [](const QString &) {};
        e.notify = [] {};
        runs = std::make_unique<tmk5824::DownloadRuns>(e);
    }
    QString file(const QString &name) const { return dir.filePath(name); }
    bool run(tmk5824::DownloadRuns::Kind kind)
    {
        sink.marks.clear();
        return runs->run(kind) && sink.marks.value(1) == tmk5824::MarkOk;
    }
};

// One simulated scale of each model for the TMK5824 runs, kept for the whole benchmark binary;
// `maps` false: one that acknowledges the reads of its usage maps instead of answering them.
BenchScale &tmkScale(ScaleModel::Plu plu, bool maps = true)
{
    static std::map<int, std::unique_ptr<BenchScale>> scales;
    auto &s = scales[2 * int(plu) + (maps ? 0 : 1)];
    if (!s) {
        scalesim::SimScale x;
        x.model = plu == ScaleModel::PluUnlimited ? modelOf(plu, ScaleModel::KM) : modelOf(plu);
        x.model.usageMaps = maps;
        s = std::make_unique<BenchScale>(x);
    }
    return *s;
}

enum class Where { Early, Late, Absent, OneAbsent, TwoEditedOneNew };

const char *whereName(Where w)
{
    switch (w) {
    case Where::Early: return "early";
    case Where::Late: return "late";
    case Where::Absent: return "absent";
    case Where::OneAbsent: return "one_absent";
    case Where::TwoEditedOneNew: return "two_edited_one_new";
    }
    return "?";
}

// The 10 lines of the update: PLUs of the sheet of `fill` PLUs with a new price (and, for
// Update PLU, a new name), or PLUs the sheet does not have.
QList<tmk::TPlu> updateLines(int fill, Where where, bool plu)
{
    QList<tmk::TPlu> lines;
    for (int k = 0; k < (where == Where::TwoEditedOneNew ? 3 : 10); ++k) {
        int i = k;
        if (where == Where::TwoEditedOneNew)
            i = k < 2 ? fill / 2 + k : fill + 1000;
        else if (where == Where::Late)
            i = fill - 10 + k;
        else if (where == Where::Absent || (where == Where::OneAbsent && k == 9))
            i = fill + 1000 + k;
        tmk::TPlu p = makePlu(i);
        p.UnitPrice += 5;
        if (plu)
            p.Name = "Changed " + QByteArray::number(i);
        lines << p;
    }
    return lines;
}

void BM_TmkUpdate(benchmark::State &state, tmk5824::DownloadRuns::Kind kind, ScaleModel::Plu plu, int fill, Where where,
                  int delayMs, bool maps = true)
{
    BenchScale &scale = tmkScale(plu, maps);
    if (!scale.started()) {
        state.SkipWithError("no simulated scale");
        return;
    }
    TmkRig rig(scale.port());
    QList<tmk::TPlu> sheet;
    for (int i = 0; i < fill; ++i)
        sheet << makePlu(i);
    const QByteArray sheetFile = sheetBytes(sheet);
    const QByteArray updateFile = sheetBytes(updateLines(fill, where, kind == tmk5824::DownloadRuns::UpdatePlu));
    timeRuns(state, scale, delayMs, [&] {
        // The scale's table from a Download PLU of the sheet; Update price rewrites the sheet's
        // prices, so the sheet is written again first.
        writeFile(rig.file(QStringLiteral("shop.TXP")), sheetFile);
        writeFile(rig.file(QStringLiteral("shop.TXU")), updateFile);
        return rig.run(tmk5824::DownloadRuns::DownloadPlu);
    }, [&] { return rig.run(kind); });
}

// Update price of the 10 PLUs an Update PLU added after the Download PLU.
void BM_PricesAfterUpdate(benchmark::State &state, ScaleModel::Plu plu, int fill, int delayMs)
{
    BenchScale &scale = tmkScale(plu);
    if (!scale.started()) {
        state.SkipWithError("no simulated scale");
        return;
    }
    TmkRig rig(scale.port());
    QList<tmk::TPlu> sheet;
    for (int i = 0; i < fill; ++i)
        sheet << makePlu(i);
    const QByteArray sheetFile = sheetBytes(sheet);
    const QByteArray added = sheetBytes(updateLines(fill, Where::Absent, true));
    QList<tmk::TPlu> cheaper = updateLines(fill, Where::Absent, true);
    for (tmk::TPlu &p : cheaper)
        p.UnitPrice += 7;
    const QByteArray prices = sheetBytes(cheaper);
    timeRuns(state, scale, delayMs, [&] {
        writeFile(rig.file(QStringLiteral("shop.TXP")), sheetFile);
        writeFile(rig.file(QStringLiteral("shop.TXU")), added);
        if (!rig.run(tmk5824::DownloadRuns::DownloadPlu) || !rig.run(tmk5824::DownloadRuns::UpdatePlu))
            return false;
        writeFile(rig.file(QStringLiteral("shop.TXU")), prices);
        return true;
    }, [&] { return rig.run(tmk5824::DownloadRuns::UpdatePrice); });
}

// Update PLU of two changed PLUs and one new on 30 scales of 5120 PLUs holding 5000 each: the
// first scale's table comes from a Download PLU, the others get a copy of it.
void BM_UpdatePluScales(benchmark::State &state, int delayMs)
{
    constexpr int kScales = 30, kFill = 5000;
    static scalesim::SimulatorThread thread;
    static const bool started = thread.start([](scalesim::Simulator &sim) {
        for (int k = 0; k < kScales; ++k) {
            scalesim::SimScale s;
            s.model = modelOf(ScaleModel::Plu5120);
            s.udpAddress = QStringLiteral("127.0.250.%1").arg(k + 1);
            s.udpPort = 5001;
            sim.addScale(s);
        }
    });
    if (!started) {
        state.SkipWithError("no simulated scales");
        return;
    }
    scalesim::Simulator &sim = thread.sim();
    TmkRig rig(5001);
    using tmk5824::ScaleGrid;
    QList<tmk::TPlu> sheet;
    for (int i = 0; i < kFill; ++i)
        sheet << makePlu(i);
    const QByteArray sheetFile = sheetBytes(sheet);
    const QByteArray updateFile = sheetBytes(updateLines(kFill, Where::TwoEditedOneNew, true));
    const auto rows = [&](int count) {
        for (int row = 1; row <= kScales; ++row) {
            rig.grid.setText(row, ScaleGrid::ScaleFlag, row <= count ? QStringLiteral("Y") : QString());
            rig.grid.setText(row, ScaleGrid::Name, QStringLiteral("Scale %1").arg(row));
            rig.grid.setText(row, ScaleGrid::Address, QStringLiteral("127.0.250.%1").arg(row));
        }
    };
    timeRuns(state, sim, kScales, delayMs, [&] {
        writeFile(rig.file(QStringLiteral("shop.TXP")), sheetFile);
        writeFile(rig.file(QStringLiteral("shop.TXU")), updateFile);
        rows(1);
        if (!rig.run(tmk5824::DownloadRuns::DownloadPlu))
            return false;
        const QList<QByteArray> blocks = sim.withScale(0, [](scalesim::SimScale &s) {
            QList<QByteArray> b;
            for (int i = 0; i < 1280; ++i)
                b << scalesim::pluTableBlock(s, i);
            return b;
        });
        for (int k = 1; k < kScales; ++k)
            sim.withScale(k, [&](scalesim::SimScale &s) {
                for (int i = 0; i < 1280; ++i)
                    scalesim::setPluTableBlock(s, i, blocks[i]);
            });
        rows(kScales);
        return true;
    }, [&] {
        rig.sink.marks.clear();
        if (!rig.runs->run(tmk5824::DownloadRuns::UpdatePlu))
            return false;
        for (int row = 1; row <= kScales; ++row)
            if (rig.sink.marks.value(row) != tmk5824::MarkOk)
                return false;
        return true;
    });
}

void BM_DownloadPlu2000(benchmark::State &state, ScaleModel::Plu plu, int delayMs)
{
    BenchScale &scale = tmkScale(plu);
    if (!scale.started()) {
        state.SkipWithError("no simulated scale");
        return;
    }
    TmkRig rig(scale.port());
    QList<tmk::TPlu> sheet;
    for (int i = 0; i < 2000; ++i)
        sheet << makePlu(i);
    writeFile(rig.file(QStringLiteral("shop.TXP")), sheetBytes(sheet));
    timeRuns(state, scale, delayMs, [] { return true; }, [&] { return rig.run(tmk5824::DownloadRuns::DownloadPlu); });
}

// Download PLU of 2000 PLUs to a 1024 or 5120 scale that shows its usage maps or does not,
// `first_run`: the program's first run to that scale, `later_run`: after a Download PLU of the
// same program (set-up, not timed). Beside the time: `waited_ms`, the transport's waits beyond
// the answers (TScaleBusComm::waitedMs()).
void BM_DownloadPluMaps(benchmark::State &state, ScaleModel::Plu plu, bool maps, bool laterRun, int delayMs)
{
    BenchScale &scale = tmkScale(plu, maps);
    if (!scale.started()) {
        state.SkipWithError("no simulated scale");
        return;
    }
    QList<tmk::TPlu> sheet;   // what the scale takes: 1000 PLUs on a 1024 scale
    for (int i = 0; i < (plu == ScaleModel::Plu1024 ? 1000 : 2000); ++i)
        sheet << makePlu(i);
    qint64 waited = 0;
    std::unique_ptr<TmkRig> rig;
    qint64 waitedBefore = 0;
    timeRuns(state, scale, delayMs, [&] {
        if (rig)
            waited += rig->comm.waitedMs() - waitedBefore;
        rig = std::make_unique<TmkRig>(scale.port());
        writeFile(rig->file(QStringLiteral("shop.TXP")), sheetBytes(sheet));
        if (laterRun && !rig->run(tmk5824::DownloadRuns::DownloadPlu))
            return false;
        waitedBefore = rig->comm.waitedMs();
        return true;
    }, [&] { return rig->run(tmk5824::DownloadRuns::DownloadPlu); });
    if (rig)
        waited += rig->comm.waitedMs() - waitedBefore;
    state.counters["waited_ms"] = double(waited) / double(qMax<qint64>(1, state.iterations()));
}

// The exchanges of the cases on a scale that shows its maps, by the case's name without its
// `maps:` part: the same case on a scale without them prints them beside its own.
std::map<std::string, double> &requestsWithMaps()
{
    static std::map<std::string, double> shown;
    return shown;
}

// Runs a case of BM_UpdatePluMaps or BM_ItemdeskUpdateMaps and keeps or prints its exchanges
// beside the map's: `requests_with_map` and `ratio` (this case's requests over the map's).
template <class F>
void besideMaps(benchmark::State &state, const std::string &key, bool maps, F run)
{
    run();
    const auto it = state.counters.find("requests");
    if (it == state.counters.end())
        return;
    const double requests = it->second.value;
    if (maps) {
        requestsWithMaps()[key] = requests;
    } else if (const auto shown = requestsWithMaps().find(key); shown != requestsWithMaps().end()) {
        state.counters["requests_with_map"] = shown->second;
        state.counters["ratio"] = shown->second > 0 ? requests / shown->second : 0.0;
    }
}

void BM_SalesUpload(benchmark::State &state, int delayMs)
{
    static BenchScale scale([] {
        scalesim::SimScale x;
        x.model = modelOf(ScaleModel::PluUnlimited, ScaleModel::KM);
        return x;
    }());
    if (!scale.started()) {
        state.SkipWithError("no simulated scale");
        return;
    }
    const QList<QByteArray> sales = scalesim::generateSales(1000, QDateTime(QDate::currentDate(), QTime(7, 0)));
    // A fresh folder and sales database every run, and the scale's 1000 sales back.
    struct Upload {
        QTemporaryDir dir;
        tmk::TScaleBusComm comm{dir.path()};
        tmk::TDM dm{dir.path()};
        tmk5824::ScaleGrid grid;
        NullSink sink;
        tmk::LanguageFile language{QStringLiteral("/nonexistent/none.lng")};
        tmk5824::TransferControl control;
        tmk5824::ScaleProfile profile;
        std::unique_ptr<tmk5824::ScaleTransfer> transfer;
        std::unique_ptr<tmk5824::SalesUpload> upload;
    };
    std::unique_ptr<Upload> u;
    timeRuns(state, scale, delayMs, [&] {
        scale.sim().withScale(0, [&](scalesim::SimScale &s) { scalesim::loadSales(s, sales); });
        u = std::make_unique<Upload>();
        u->dm.dataModuleCreate();
        using tmk5824::ScaleGrid;
        u->grid.setText(1, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
        u->grid.setText(1, ScaleGrid::Name, QStringLiteral("Scale 1"));
        u->grid.setText(1, ScaleGrid::Address, QStringLiteral("127.0.0.1"));
        tmk5824::SalesUpload::Options o;
        o.workDir = o.programDir = u->dir.path();
        o.scalePort = scale.port();
        u->transfer = std::make_unique<tmk5824::ScaleTransfer>(u->comm, u->profile, u->sink, u->dir.path(), tmk::MemoryMap());
        u->upload = std::make_unique<tmk5824::SalesUpload>(u->comm, *u->transfer, u->profile, u->dm, u->sink, u->language,
                                                           u->control, o);
        return true;
    }, [&] { return u->upload->UploadNewAccountInTurn(u->grid) && u->sink.marks.value(1) == tmk5824::MarkOk; });
}

// ---------------------------------------------------------------- TMK5824's window

// Update PLU from the main window, on the link file a user keeps: a row for the scale with the
// sheet and the update file. The update: 8 PLUs of the sheet changed, spread over it, and 4 new
// ones. After an earlier update (`after:update`: 8 changed and 20 new, as a few days of updates
// add) it changes two of those new PLUs in place of two of the sheet's.
QList<tmk::TPlu> windowUpdate(int fill, int newPlus, bool secondUpdate)
{
    QList<tmk::TPlu> update;
    for (int k = 0; k < 8; ++k) {
        tmk::TPlu p = makePlu(secondUpdate && k < 2 ? fill + 500 + 7 * k : 37 + k * 123);
        p.UnitPrice += secondUpdate ? 9 : 5;
        p.Name = "Changed " + QByteArray::number(p.LfCode);
        update << p;
    }
    for (int k = 0; k < newPlus; ++k)
        update << makePlu(fill + (secondUpdate ? 600 : 500) + k);
    return update;
}

void BM_WindowUpdatePlu(benchmark::State &state, bool freshRun, bool afterUpdate, int delayMs)
{
    constexpr int kFill = 1000;
    static scalesim::SimulatorThread thread;
    static const bool started = thread.start([](scalesim::Simulator &sim) {
        scalesim::SimScale s;
        s.model = modelOf(ScaleModel::PluUnlimited, ScaleModel::KT);
        s.udpAddress = QStringLiteral("127.0.199.1");
        s.udpPort = 5001;
        sim.addScale(s);
    });
    if (!started) {
        state.SkipWithError("no simulated scale");
        return;
    }
    scalesim::Simulator &sim = thread.sim();
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("SYSTEM.CFG")), "[Language]\r\nCode=English\r\nArea=English\r\n");
    writeFile(dir.filePath(QStringLiteral("shop.cvx")),
              "\t\tY\tCounter 1\tfresh food\t127.0.199.1\t\t\tshop.TXP\tshop.TXU\t\t1\t0\r\n");
    QList<tmk::TPlu> sheet;
    for (int i = 0; i < kFill; ++i)
        sheet << makePlu(i);
    const QByteArray sheetFile = sheetBytes(sheet);
    const QByteArray earlierUpdate = sheetBytes(windowUpdate(kFill, 20, false));
    const QByteArray updateFile = sheetBytes(windowUpdate(kFill, 4, afterUpdate));
    tmk5824::CorvexHooks hooks;
    QStringList messages;
    hooks.message = [&messages](QMessageBox::Icon, const QString &t) { messages << t; };
    // A window is a program run: its own start-up, transport and remembered places.
    struct Run {
        tmk::Startup startup;
        std::unique_ptr<tmk5824::TCorvexForm> form;
        Run(const QString &folder, const tmk5824::CorvexHooks &hooks)
            : startup(tmk::InitStartup(folder)),
              form(std::make_unique<tmk5824::TCorvexForm>(startup, QStringLiteral("shop.cvx"), hooks))
        {
        }
        bool trigger(const char *command)
        {
            form->action(QLatin1String(command))->trigger();
            return form->statusForm().rowMark(1) == tmk5824::MarkOk;
        }
    };
    std::unique_ptr<Run> run;
    timeRuns(state, sim, 1, delayMs, [&] {
        writeFile(dir.filePath(QStringLiteral("shop.TXP")), sheetFile);
        run.reset();
        run = std::make_unique<Run>(dir.path(), hooks);
        if (!run->trigger("DownloadPLU1"))
            return false;
        if (afterUpdate) {
            writeFile(dir.filePath(QStringLiteral("shop.TXU")), earlierUpdate);
            if (!run->trigger("UpdatePLU1"))
                return false;
        }
        writeFile(dir.filePath(QStringLiteral("shop.TXU")), updateFile);
        if (freshRun) {
            run.reset();
            run = std::make_unique<Run>(dir.path(), hooks);
        }
        return messages.isEmpty();
    }, [&] {
        const bool ok = run->trigger("UpdatePLU1") && messages.isEmpty();
        if (!ok)
            state.SetLabel((messages + run->form->statusForm().lines()).join(QStringLiteral(" | ")).left(300).toStdString());
        return ok;
    });
    run.reset();
}

// ---------------------------------------------------------------- Itemdesk

struct NullUi : itemdesk::TransferUi {
    QStringList errors;
    void show(const QString &) override {}
    void status(const QString &) override {}
    void setTotal(int) override {}
    void setCurrent(int) override {}
    void error(const QString &t) override { errors << t; }
    void close() override {}
    bool cancelled() const override { return false; }
    bool ask(const QString &, const QString &) override { return true; }
    void inform(const QString &) override {}
};

struct DeskRig {
    QTemporaryDir dir;
    itemdesk::ItemdeskStartup startup;
    std::unique_ptr<itemdesk::PluSheet> sheet;
    std::unique_ptr<tmk::TScaleBusComm> comm;
    NullUi ui;
    itemdesk::ScaleFontCodes fonts;
    itemdesk::ScaleDescription description;
    std::unique_ptr<itemdesk::TransferRuns> runs;

    // Rows 1..rows hold the PLUs first..first + rows - 1 (LF code n, price 100 + n).
    void fill(int rows, int first = 1)
    {
        using namespace itemdesk;
        sheet->InitStringGrid();
        for (int r = 1; r <= rows; ++r) {
            const int n = first + r - 1;
            sheet->setCell(ColName, r, QStringLiteral("Fresh item number %1").arg(n));
            sheet->setCell(ColLfCode, r, QString::number(n));
            sheet->setCell(ColCode, r, QString::number(2000000 + n));
            sheet->setCell(ColPrice, r, QString::number(100 + n));
        }
        sheet->UpdatePluCount();
    }

    DeskRig(quint16 port, int rows, int first = 1)
    {
        using namespace itemdesk;
        writeFile(dir.filePath(QStringLiteral("SYSTEM.CFG")), "[Language]\r\nCode=ENGLISH\r\nArea=ENGLAND\r\n");
        startup = InitItemdeskStartup(dir.path());
        sheet = std::make_unique<PluSheet>(SheetRules::from(startup.settings, *startup.config));
        fill(rows, first);
        comm = std::make_unique<tmk::TScaleBusComm>(dir.path());
        TransferRuns::Env env;
        env.programDir = dir.path();
        env.settings = &startup.settings;
        env.language = startup.language.get();
        env.sheet = sheet.get();
        env.comm = comm.get();
        env.ui = &ui;
        env.fonts = &fonts;
        env.description = &description;
        env.linkDialog = [port](const QString &, tmk::LinkTarget &c) {
            c = tmk::LinkTarget::network(QStringLiteral("127.0.0.1"), port, 1234);
            return true;
        };
        env.selectDownload = [](DownloadChoices &c) {
            c = DownloadChoices{};
            return true;
        };
        env.validateRows = [this] {
            ValidationContext ctx;
            ctx.language = startup.language.get();
            return ValidateSheetRows(*sheet, ctx);
        };
        env.warn = [this](const QStringList &w) { ui.errors += w; };
        runs = std::make_unique<TransferRuns>(env);
    }
};

void BM_ItemdeskUpdate(benchmark::State &state, int delayMs)
{
    static BenchScale scale([] {
        scalesim::SimScale x;
        x.model = modelOf(ScaleModel::PluUnlimited, ScaleModel::KT);
        return x;
    }());
    if (!scale.started()) {
        state.SkipWithError("no simulated scale");
        return;
    }
    // The scale holds the 5000 PLUs of one sheet from this program's download; then the window
    // holds another sheet, the last ten of them with new prices, and that is the update.
    constexpr int kRows = 5000;
    DeskRig rig(scale.port(), kRows);
    timeRuns(state, scale, delayMs, [&] {
        rig.fill(kRows);
        if (!rig.runs->DownloadPLU())
            return false;
        rig.fill(10, kRows - 9);
        for (int r = 1; r <= 10; ++r)
            rig.sheet->setCell(itemdesk::ColPrice, r, QString::number(100 + kRows - 10 + r + 7));
        return true;
    }, [&] {
        rig.ui.errors.clear();
        const bool ok = rig.runs->UpdatePLU() && rig.ui.errors.isEmpty();
        if (!ok)
            state.SetLabel(rig.ui.errors.join(QStringLiteral(" | ")).left(200).toStdString());
        return ok;
    });
}

// Itemdesk's Update PLU of 10 new PLUs (LF codes `fill` + 1 on) to a 5120 scale holding `fill`
// from the same program's Download PLU of a sheet (set-up, not timed), on a scale that shows its
// usage maps or acknowledges their reads instead.
void BM_ItemdeskUpdateMaps(benchmark::State &state, bool maps, int fill, int delayMs)
{
    static std::map<bool, std::unique_ptr<BenchScale>> scales;
    auto &scale = scales[maps];
    if (!scale) {
        scalesim::SimScale x;
        x.model = modelOf(ScaleModel::Plu5120);
        x.model.usageMaps = maps;
        scale = std::make_unique<BenchScale>(x);
    }
    if (!scale->started()) {
        state.SkipWithError("no simulated scale");
        return;
    }
    DeskRig rig(scale->port(), fill);
    timeRuns(state, *scale, delayMs, [&] {
        rig.fill(fill);
        if (!rig.runs->DownloadPLU())
            return false;
        rig.fill(10, fill + 1);
        return true;
    }, [&] {
        rig.ui.errors.clear();
        const bool ok = rig.runs->UpdatePLU() && rig.ui.errors.isEmpty();
        if (!ok)
            state.SetLabel(rig.ui.errors.join(QStringLiteral(" | ")).left(200).toStdString());
        return ok;
    });
}

// Itemdesk's Download PLU of a sheet of 200 PLUs and three messages to a 5120 scale that shows
// its usage maps or acknowledges their reads instead.
void BM_ItemdeskDownloadMaps(benchmark::State &state, bool maps, int delayMs)
{
    static std::map<bool, std::unique_ptr<BenchScale>> scales;
    auto &scale = scales[maps];
    if (!scale) {
        scalesim::SimScale x;
        x.model = modelOf(ScaleModel::Plu5120);
        x.model.usageMaps = maps;
        scale = std::make_unique<BenchScale>(x);
    }
    if (!scale->started()) {
        state.SkipWithError("no simulated scale");
        return;
    }
    DeskRig rig(scale->port(), 200);
    timeRuns(state, *scale, delayMs, [&] {
        rig.fill(200);
        rig.sheet->messages = {QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third")};
        return true;
    }, [&] {
        rig.ui.errors.clear();
        // Without the maps the run ends with its note that the scale does not show them.
        const bool ok = rig.runs->DownloadPLU();
        if (!ok)
            state.SetLabel(rig.ui.errors.join(QStringLiteral(" | ")).left(200).toStdString());
        return ok;
    });
}

// Itemdesk's Upload PLU from a 5120 scale holding the 200 PLUs and three messages of the same
// program's Download PLU (set-up, not timed), that shows its usage maps or acknowledges their
// reads instead.
void BM_ItemdeskUploadMaps(benchmark::State &state, bool maps, int delayMs)
{
    static std::map<bool, std::unique_ptr<BenchScale>> scales;
    auto &scale = scales[maps];
    if (!scale) {
        scalesim::SimScale x;
        x.model = modelOf(ScaleModel::Plu5120);
        x.model.usageMaps = maps;
        scale = std::make_unique<BenchScale>(x);
    }
    if (!scale->started()) {
        state.SkipWithError("no simulated scale");
        return;
    }
    DeskRig rig(scale->port(), 200);
    timeRuns(state, *scale, delayMs, [&] {
        rig.fill(200);
        rig.sheet->messages = {QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third")};
        rig.ui.errors.clear();
        if (!rig.runs->DownloadPLU())
            return false;
        rig.sheet->setModified(false);
        return true;
    }, [&] {
        rig.ui.errors.clear();
        const bool ok = rig.runs->UploadPLU() && rig.runs->uploadCompleted() && rig.sheet->pluCount() == 200;
        if (!ok)
            state.SetLabel(rig.ui.errors.join(QStringLiteral(" | ")).left(200).toStdString());
        return ok;
    });
}

// ---------------------------------------------------------------- Tagsmith

void BM_LargestLabel(benchmark::State &state, int delayMs)
{
    static BenchScale scale([] {
        scalesim::SimScale x;
        x.model = modelOf(ScaleModel::PluUnlimited, ScaleModel::KM);
        return x;
    }());
    if (!scale.started()) {
        state.SkipWithError("no simulated scale");
        return;
    }
    QTemporaryDir dir;
    tmk::TScaleBusComm comm(dir.path());
    tagsmith::ScaleDescription desc;
    tagsmith::LabelTransfer::Env env;
    env.comm = &comm;
    env.model = &desc;
    env.status = [](bool, const QString &) {};
    env.waitForUser = [] {};
    env.ask = [](const QString &) { return true; };
    env.addresses = {248, 768};
    env.link = tmk::LinkTarget::network(QStringLiteral("127.0.0.1"), scale.port(), 1234);
    tagsmith::LabelEnv labelEnv;
    labelEnv.scaleType = QStringLiteral("KM");
    tagsmith::Label label = tagsmith::NewLabel(109, 140, 6, labelEnv);
    for (int y = 0; y < label.height(); y += 2)
        label.bitmap.setPixel(y % label.width(), y, 0xFF000000);
    timeRuns(state, scale, delayMs, [] { return true; },
             [&] { return tagsmith::LabelTransfer(env).download(label, tagsmith::CompositionPanel{}); });
}

// ---------------------------------------------------------------- registration

template <class F>
void add(const std::string &name, F f)
{
    benchmark::RegisterBenchmark(name.c_str(), f)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
}

std::string delayed(const std::string &name, int ms) { return name + "/delay_ms:" + std::to_string(ms); }

void registerAll(bool allCases)
{
    using tmk5824::DownloadRuns;
    for (const int ms : kDelays) {
        if (ms > 0 && !allCases)
            continue;
        for (const auto &[kindName, kind] : {std::pair{"BM_UpdatePrice", DownloadRuns::UpdatePrice},
                                             std::pair{"BM_UpdatePlu", DownloadRuns::UpdatePlu}}) {
            for (const ScaleModel::Plu plu : {ScaleModel::Plu5120, ScaleModel::PluUnlimited}) {
                for (const int fill : {1000, 5000}) {
                    for (const Where where : {Where::Early, Where::Late, Where::Absent, Where::OneAbsent,
                                              Where::TwoEditedOneNew}) {
                        if (where == Where::OneAbsent && kind != DownloadRuns::UpdatePrice)
                            continue;
                        if (where == Where::TwoEditedOneNew && kind != DownloadRuns::UpdatePlu)
                            continue;
                        const bool quick = plu == ScaleModel::Plu5120 && fill == 1000 && where == Where::Early;
                        if (!quick && !allCases)
                            continue;
                        const std::string name = std::string(kindName) + "/" + modelName(plu) + "/fill:" + std::to_string(fill)
                                                 + "/" + whereName(where);
                        add(delayed(name, ms), [=, kind = kind](benchmark::State &s) { BM_TmkUpdate(s, kind, plu, fill, where, ms); });
                    }
                }
            }
        }
        if (allCases) {
            for (const ScaleModel::Plu plu : {ScaleModel::Plu5120, ScaleModel::PluUnlimited})
                for (const int fill : {1000, 5000})
                    add(delayed(std::string("BM_PricesAfterUpdate/") + modelName(plu) + "/fill:" + std::to_string(fill), ms),
                        [=](benchmark::State &s) { BM_PricesAfterUpdate(s, plu, fill, ms); });
            add(delayed("BM_UpdatePluScales/scales:30/fill:5000/two_edited_one_new", ms),
                [=](benchmark::State &s) { BM_UpdatePluScales(s, ms); });
        }
        for (const ScaleModel::Plu plu : {ScaleModel::Plu1024, ScaleModel::Plu5120, ScaleModel::PluUnlimited}) {
            if (plu != ScaleModel::Plu5120 && !allCases)
                continue;
            add(delayed(std::string("BM_DownloadPlu2000/") + modelName(plu), ms),
                [=](benchmark::State &s) { BM_DownloadPlu2000(s, plu, ms); });
        }
        for (const ScaleModel::Plu plu : {ScaleModel::Plu1024, ScaleModel::Plu5120, ScaleModel::PluUnlimited})
            for (const bool maps : {true, false})
                for (const bool later : {false, true})
                    if (allCases || (plu == ScaleModel::Plu5120 && ms == 0))
                        add(delayed(std::string("BM_DownloadPluMaps/") + modelName(plu) + (maps ? "/maps:shown" : "/maps:unshown")
                                        + (later ? "/later_run" : "/first_run"),
                                    ms),
                            [=](benchmark::State &s) {
                                const std::string key = delayed(std::string("BM_DownloadPluMaps/") + modelName(plu)
                                                                    + (later ? "/later_run" : "/first_run"), ms);
                                besideMaps(s, key, maps, [&] { BM_DownloadPluMaps(s, plu, maps, later, ms); });
                            });
        // Update PLU with new PLUs on a scale that acknowledges its map reads, each beside the same
        // case on one that shows them (run first).
        for (const ScaleModel::Plu plu : {ScaleModel::Plu1024, ScaleModel::Plu5120})
            for (const int fill : {1000, 5000})
                for (const Where where : {Where::Absent, Where::TwoEditedOneNew})
                    for (const bool maps : {true, false}) {
                        if (plu == ScaleModel::Plu1024 && fill > 1000)
                            continue;
                        const bool quick = plu == ScaleModel::Plu5120 && fill == 1000 && where == Where::Absent && ms == 0;
                        if (!quick && !allCases)
                            continue;
                        const std::string key = std::string("BM_UpdatePluMaps/") + modelName(plu) + "/fill:"
                                                + std::to_string(fill) + "/" + (where == Where::Absent ? "ten_new" : whereName(where));
                        add(delayed(key + (maps ? "/maps:shown" : "/maps:unshown"), ms), [=](benchmark::State &s) {
                            besideMaps(s, delayed(key, ms), maps, [&] {
                                BM_TmkUpdate(s, tmk5824::DownloadRuns::UpdatePlu, plu, fill, where, ms, maps);
                            });
                        });
                    }
        for (const bool maps : {true, false})
            if (allCases || ms == 0) {
                const std::string key = "BM_ItemdeskUpdateMaps/5120/fill:1000/ten_new";
                add(delayed(key + (maps ? "/maps:shown" : "/maps:unshown"), ms), [=](benchmark::State &s) {
                    besideMaps(s, delayed(key, ms), maps, [&] { BM_ItemdeskUpdateMaps(s, maps, 1000, ms); });
                });
            }
        for (const bool maps : {true, false})
            if (allCases || ms == 0) {
                const std::string key = "BM_ItemdeskDownloadMaps/5120/plus:200";
                add(delayed(key + (maps ? "/maps:shown" : "/maps:unshown"), ms), [=](benchmark::State &s) {
                    besideMaps(s, delayed(key, ms), maps, [&] { BM_ItemdeskDownloadMaps(s, maps, ms); });
                });
            }
        for (const bool maps : {true, false})
            if (allCases || (ms == 0 && maps)) {
                const std::string key = "BM_ItemdeskUploadMaps/5120/plus:200";
                add(delayed(key + (maps ? "/maps:shown" : "/maps:unshown"), ms), [=](benchmark::State &s) {
                    besideMaps(s, delayed(key, ms), maps, [&] { BM_ItemdeskUploadMaps(s, maps, ms); });
                });
            }
        if (allCases)
            add(delayed("BM_ItemdeskUpdate/rows:5000/other_sheet", ms), [=](benchmark::State &s) { BM_ItemdeskUpdate(s, ms); });
        for (const bool fresh : {false, true})
            for (const bool afterUpdate : {false, true})
                if (allCases || (!fresh && !afterUpdate))
                    add(delayed(std::string("BM_WindowUpdatePlu/KT/fill:1000/eight_changed_four_new/")
                                    + (fresh ? "fresh_run" : "same_run") + (afterUpdate ? "/after:update" : "/after:download"),
                                ms),
                        [=](benchmark::State &s) { BM_WindowUpdatePlu(s, fresh, afterUpdate, ms); });
        add(delayed("BM_LargestLabel/KM", ms), [=](benchmark::State &s) { BM_LargestLabel(s, ms); });
        add(delayed("BM_SalesUpload/sales:1000", ms), [=](benchmark::State &s) { BM_SalesUpload(s, ms); });
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // --all_cases is ours: taken out before the benchmark library reads the rest.
    bool allCases = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--all_cases") == 0)
            allCases = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    // TMK5824's window cases run its main window: a widget application.
    QApplication app(argc, argv);
    registerAll(allCases);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
