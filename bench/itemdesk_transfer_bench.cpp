// Itemdesk transfer speed goals, against one simulated scale without a PLU limit over UDP on
// loopback, each beside the plain stop-and-wait sender of plain_udp_sender.h exchanging as many
// records in the same run:
//  - BM_ItemdeskDownload: Download PLU of a 20000-PLU sheet (the check of every row, images,
//    clears, 5000 PLU blocks, disconnect). Goal: at least 90 % of the plain sender's records per
//    second (share_of_plain).
//  - BM_ItemdeskUpload: Upload PLU of the same 20000 PLUs into a new sheet. Goal: the same.
#include "core/scale_bus_comm.h"
#include "plain_sender_compare.h"
#include "plu_manager/transfer_runs.h"
#include "qt_benchmark_main.h"
#include "scale_sim/simulator.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

using namespace itemdesk;

struct NullUi : TransferUi {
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

scalesim::SimulatorThread &simulator(bool *started)
{
    static scalesim::SimulatorThread sim;
    static const bool ok = sim.start([](scalesim::Simulator &s) {
        scalesim::SimScale scale;
        scale.udpAddress = QStringLiteral("127.0.0.1");
        scale.udpPort = 0;
        scale.model.plu = scalesim::ScaleModel::PluUnlimited;
        scale.model.family = scalesim::ScaleModel::KT;
        s.addScale(scale);
    });
    *started = ok;
    return sim;
}

struct Rig {
    QTemporaryDir dir;
    ItemdeskStartup startup;
    std::unique_ptr<PluSheet> sheet;
    std::unique_ptr<tmk::TScaleBusComm> comm;
    NullUi ui;
    ScaleFontCodes fonts;
    ScaleDescription description;
    std::unique_ptr<TransferRuns> runs;

    explicit Rig(quint16 port)
    {
        QFile cfg(dir.filePath(QStringLiteral("SYSTEM.CFG")));
        cfg.open(QIODevice::WriteOnly);
        cfg.write("[Language]\r\nCode=ENGLISH\r\nArea=ENGLAND\r\n");
        cfg.close();
        startup = InitItemdeskStartup(dir.path());
        sheet = std::make_unique<PluSheet>(SheetRules::from(startup.settings, *startup.config));
        sheet->InitStringGrid();
        for (int r = 1; r <= SheetRowCount; ++r) {
            sheet->setCell(ColName, r, QStringLiteral("Fresh item number %1").arg(r));
            sheet->setCell(ColLfCode, r, QString::number(r));
            sheet->setCell(ColCode, r, QString::number(2000000 + r));
            sheet->setCell(ColPrice, r, QString::number(100 + r));
        }
        sheet->UpdatePluCount();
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
            c = tmk::LinkTarget::network(QStringLiteral("127.0.0.1"), quint16(port), 1234);
            return true;
        };
        env.selectDownload = [](DownloadChoices &c) {
            c = DownloadChoices{};
            return true;
        };
        // As the window's commands: every row is checked before a download, and an uploaded
        // sheet takes the window's place.
        env.validateRows = [this] {
            ValidationContext ctx;
            ctx.language = startup.language.get();
            return ValidateSheetRows(*sheet, ctx);
        };
        env.installSheet = [this](PluSheet &uploaded) { InstallUploadedSheet(*sheet, uploaded); };
        runs = std::make_unique<TransferRuns>(env);
    }
};

void compare(benchmark::State &state, bool upload)
{
    bool started = false;
    scalesim::SimulatorThread &sim = simulator(&started);
    if (!started) {
        state.SkipWithError("no simulated scale");
        return;
    }
    const quint16 port = sim.sim().udpPort(0);
    Rig rig(port);
    if (upload && !rig.runs->DownloadPLU()) {
        state.SkipWithError("the download failed");
        return;
    }
    CompareWithPlainSender(state, sim, port, upload ? "the upload failed" : "the download failed", "run_per_second", [&] {
        rig.sheet->setModified(false);
        return upload ? rig.runs->UploadPLU() && rig.sheet->pluCount() == SheetRowCount : rig.runs->DownloadPLU();
    }, int(state.range(0)), [&rig] { return rig.comm->waitedMs(); });
}

void BM_ItemdeskDownload(benchmark::State &state) { compare(state, false); }
void BM_ItemdeskUpload(benchmark::State &state) { compare(state, true); }
BENCHMARK(BM_ItemdeskDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->ArgName("delay_ms")->Arg(0)->Arg(10);
BENCHMARK(BM_ItemdeskUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->ArgName("delay_ms")->Arg(0)->Arg(10);

} // namespace

QT_BENCHMARK_MAIN()
