// Download PLU speed goals.
//  - BM_BuildPluImages: a 20000-PLU sheet with 2000 messages into the binary PLU file, PLU.USR
//    and MES.USR, as the download reads and builds them before its first PLU block goes out;
//    with the page faults each build takes. A download is a first build: the case alone in a
//    fresh process (--benchmark_filter='^BM_BuildPluImages$', or scripts/bench_alone.sh) counts.
//  - BM_DownloadPlu: Download PLU of that sheet to one simulated scale over UDP on loopback
//    (connect, identification, clears, 5000 PLU blocks, messages, disconnect), started as the
//    user starts it: the main window's command (F9) on the offscreen platform, with the
//    transfer status window showing the run. Against the plain stop-and-wait sender of
//    plain_udp_sender.h sending the same records again to a second scale of the same model, in
//    the same run. Goal: at least 90 % of the plain sender's records per second (share_of_plain).
#include "core/base/files.h"
#include "core/scale_bus_comm.h"
#include "core/plu_line.h"
#include "fresh_items.h"
#include "plain_sender_compare.h"
#include "qt_benchmark_main.h"
#include "scale_link/download_runs.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/status_form.h"
#include "core/startup.h"
#include "core/font_codes.h"
#include "scale_link/scale_grid.h"
#include "scale_sim/simulator.h"

#include <QAction>
#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

using namespace tmk5824;

class NullSink : public StatusSink {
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

// The sheet and its message file in the folder: 20000 PLUs, every tenth with a message.
void writeSheet(const QString &dir)
{
    QList<QByteArray> lines, messages;
    for (int i = 0; i < 20000; ++i) {
        lines << tmk::FormatPluLine(freshItem(i), {});
    }
    for (int m = 0; m < 2000; ++m) {
        messages << "Message " + QByteArray::number(m + 1) << "Keep below 5 C" << "Best before the date";
        for (int l = 3; l < 8; ++l)
            messages << QByteArray();
    }
    tmk::files::writeAtomic(dir + QStringLiteral("/shop.TXP"), tmk::files::joinAnsiLines(lines));
    tmk::files::writeAtomic(dir + QStringLiteral("/shop.MSG"), tmk::files::joinAnsiLines(messages));
}

void BM_BuildPluImages(benchmark::State &state)
{
    QTemporaryDir dir;
    writeSheet(dir.path());
    NullSink sink;
    tmk::LanguageFile language(dir.path() + QStringLiteral("/none.lng"));
    ImageSettings settings;
    settings.code = QStringLiteral("ENGLISH");
    ScaleProfile profile;
    profile.PluType = kPluTypeNoLimit;
    profile.MessageType = 2;
    tmk::FontCodeMap fonts;
    ImageBuilder builder(dir.path(), settings, profile, fonts, sink, language);
    const QString sheet = dir.path() + QStringLiteral("/shop.TXP");
    const auto pageFaults = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return u.ru_minflt;
    };
    const long faults = pageFaults();
    for (auto _ : state) {
        bool readable = false;
        QList<tmk::TPlu> plus = builder.readSheetPlus(sheet, &readable);
        if (!readable || !builder.BuildPLUImage(sheet, plus)) {
            state.SkipWithError("no image");
            break;
        }
        // The download frees the sheet's PLUs on a pool thread; here they are freed outside the time.
        state.PauseTiming();
        plus = {};
        state.ResumeTiming();
    }
    state.counters["faults"] = benchmark::Counter(double(pageFaults() - faults), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BuildPluImages)->Unit(benchmark::kMillisecond);

void BM_DownloadPlu(benchmark::State &state)
{
    // Scale 0 at the address and port the window's runs use; scale 1 on a free port of
    // 127.0.0.1 for the plain sender, answered by the same simulator thread.
    static scalesim::SimulatorThread sim;
    static const bool started = sim.start([](scalesim::Simulator &s) {
        scalesim::SimScale scale;
        scale.udpAddress = QStringLiteral("127.0.226.1");
        scale.model.plu = scalesim::ScaleModel::PluUnlimited;
        scale.model.family = scalesim::ScaleModel::KM;
        scale.model.messages = scalesim::ScaleModel::Msg20000;
        s.addScale(scale);
        // The same model, so the records sent again cost it what they cost scale 0.
        scalesim::SimScale plain = scale;
        plain.udpAddress = QStringLiteral("127.0.0.1");
        plain.udpPort = 0;
        s.addScale(plain);
    });
    if (!started) {
        state.SkipWithError("no simulated scale");
        return;
    }
    QTemporaryDir dir;
    writeSheet(dir.path());
    tmk::files::writeAtomic(dir.path() + QStringLiteral("/SYSTEM.CFG"), "[Language]\r\nCode=English\r\nArea=English\r\n");
    tmk::Startup startup = tmk::InitStartup(dir.path());
    CorvexHooks hooks;
    hooks.message = [](QMessageBox::Icon, const QString &) {};
    TCorvexForm form(startup, QString(), hooks);
    ScaleGrid &grid = form.scaleGrid();
    grid.setText(1, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
    grid.setText(1, ScaleGrid::Address, QStringLiteral("127.0.226.1"));
    grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    QAction *download = form.action(QStringLiteral("DownloadPLU1"));
    CompareWithPlainSender(state, sim, sim.sim().udpPort(1), "the download failed", "download_per_second", [&] {
        download->trigger();
        return form.statusForm().rowMark(1) == MarkOk;
    }, int(state.range(0)), [&form] { return form.transport().waitedMs(); });
}
// Three downloads (each beside its plain sender) a repetition: one run is at the mercy of
// whatever else the machine does in its 300 ms.
BENCHMARK(BM_DownloadPlu)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->ArgName("delay_ms")->Arg(0)->Arg(10);

} // namespace

// The download runs from the main window: a widget application.
QT_GUI_BENCHMARK_MAIN(QApplication)
