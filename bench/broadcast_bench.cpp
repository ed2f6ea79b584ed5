// Broadcast data speed goal: one pass of a 5120-PLU image (connect, the three clears, 1280 PLU
// blocks, the message area, flush, the checks of three scales, disconnect) to three simulated
// serial scales that pace the bus at 115200 baud. Goal: at most 110 % of the pass's wire time,
// the pauses after each record counted as wire time (counter share_of_wire_time).
// BROADCAST_BENCH_PLUS, when set, gives the image fewer PLUs (the ctest smoke run: the same steps,
// a few hundred records less of line time).
#include "core/base/files.h"
#include "core/base/ini_file.h"
#include "core/plu_line.h"
#include "core/scale_bus_comm.h"
#include "qt_benchmark_main.h"
#include "scale_link/broadcast_run.h"
#include "core/font_codes.h"
#include "scale_link/font_libraries.h"
#include "scale_link/scale_grid.h"
#include "scale_link/transfer_run.h"
#include "scale_sim/simulator.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

using namespace tmk5824;

class NoProgress : public BroadcastProgress {
public:
    void showText(const QString &) override {}
    void setTotal(int) override {}
    void setCurrent(int) override {}
    void close() override {}
};

constexpr int kPauseMs = 2;   // broadcast, clear and flush delays

void BM_BroadcastPass5120(benchmark::State &state)
{
    static scalesim::SimulatorThread sim;
    static const bool started = sim.start([](scalesim::Simulator &s) {
        for (qint64 serial : {3001, 3002, 3003}) {
            scalesim::SimScale scale;
            scale.serial = serial;
            scale.model.plu = scalesim::ScaleModel::Plu5120;
            s.addScale(scale);
        }
        s.setThrottle(true);
    });
    QTemporaryDir dir;
    QList<QByteArray> lines;
    const int plus = qEnvironmentVariableIntValue("BROADCAST_BENCH_PLUS") > 0
                         ? qMin(qEnvironmentVariableIntValue("BROADCAST_BENCH_PLUS"), 5120)
                         : 5120;
    for (int i = 0; i < plus; ++i) {
        tmk::TPlu p;
        p.Name = "Item " + QByteArray::number(i);
        p.LfCode = 100000 + i;
        p.UnitPrice = 100 + i;
        p.WeightUnit = 4;
        lines << tmk::FormatPluLine(p, {});
    }
    tmk::files::writeAtomic(dir.filePath(QStringLiteral("shop.TXP")), tmk::files::joinAnsiLines(lines));

    tmk::TScaleBusComm comm(dir.path());
    comm.setRetryInterval(300);
    tmk::SerialPortMap map;
    map.setDevice(1, sim.sim().serialDevice());
    comm.setPortMap(map);
    tmk::IniFile cfg(dir.filePath(QStringLiteral("SYSTEM.CFG")));
    tmk::LanguageFile language(dir.filePath(QStringLiteral("none.lng")));
    ScaleGrid grid;
    ScaleProfile profile;
    tmk::FontCodeMap fonts;
    FontLibraries libraries(dir.path(), FontLibrarySettings());
    TransferControl control;
    NoProgress progress;
    const tmk::BarcodeElementTable elements =
        tmk::BarcodeElementTable::builtIn(tmk::BarcodeElementTable::Kind::ScaleLink);
    BroadcastRun::Env e;
    e.programDir = e.workDir = dir.path();
    e.cfg = &cfg;
    e.language = &language;
    e.images.code = QStringLiteral("ENGLISH");
    e.grid = &grid;
    e.comm = &comm;
    e.profile = &profile;
    e.fonts = &fonts;
    e.libraries = &libraries;
    e.control = &control;
    e.progress = &progress;
    e.commPort = 1;
    e.lineRate = tmk::tbr115200;
    e.broadcastDelay = e.clearDelay = e.flashDelay = kPauseMs;
    e.elements = &elements;
    BroadcastRun run(e);
    BroadcastChoice choice;
    choice.plu = true;
    choice.pluFile = dir.filePath(QStringLiteral("shop.TXP"));
    QList<int> items;
    if (!started || !run.prepare(choice, items)) {
        state.SkipWithError("no simulated bus or no image");
        return;
    }
    const auto recordsIn = [&](const char *name) {
        return int(QFileInfo(dir.filePath(QLatin1String(name))).size() / 261);
    };
    // Sent once each: 3 connects, 3 clears (one of them paced 4 times), the image, the flush,
    // 3 disconnects; every one followed by its pause. Then three checks: request and answer.
    const int sent = 3 + 3 + recordsIn("PLU.USR") + recordsIn("MES.USR") + 1 + 3;
    const double frame = 302 * 10.0 / 115200;
    const double wire = sent * frame + (sent + 3) * kPauseMs / 1000.0 + 3 * (302 + 301) * 10.0 / 115200;

    double seconds = 0;
    for (auto _ : state) {
        comm.FScales.fill(tmk::TBroadcastScale{});
        for (int i = 0; i < 3; ++i)
            comm.FScales[size_t(i)].Serial = 3001 + i;
        const auto start = std::chrono::steady_clock::now();
        if (!run.pass(0, items, QDateTime::currentDateTime(), true)) {
            state.SkipWithError("pass failed");
            break;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (comm.FScales[0].Serial != 0 || comm.FScales[1].Serial != 0 || comm.FScales[2].Serial != 0) {
            state.SkipWithError("a scale did not get every record");
            break;
        }
    }
    state.counters["records"] = sent;
    state.counters["plus"] = plus;
    if (state.iterations() > 0)
        state.counters["share_of_wire_time"] = seconds / double(state.iterations()) / wire;
}
BENCHMARK(BM_BroadcastPass5120)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

QT_BENCHMARK_MAIN()
