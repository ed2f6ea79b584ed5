// Download PLU speed goals.
//  - BM_BuildPluImages: a 20000-PLU sheet with 2000 messages into the binary PLU file, PLU.USR
//    and MES.USR. Goal: under 100 ms.
//  - BM_DownloadPlu: Download PLU of that sheet to one simulated scale over UDP on loopback
//    (connect, identification, clears, 5000 PLU blocks, messages, disconnect), against the
//    plain stop-and-wait sender of plain_udp_sender.h sending as many records, in the same
//    run. Goal: at least 80 % of the plain sender's records per second (share_of_plain).
#include "core/base/files.h"
#include "core/base/ini_file.h"
#include "core/plu_line.h"
#include "core/scale_bus_comm.h"
#include "plain_sender_compare.h"
#include "qt_benchmark_main.h"
#include "scale_link/download_runs.h"
#include "core/font_codes.h"
#include "scale_link/scale_grid.h"
#include "scale_sim/simulator.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>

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
        tmk::TPlu p;
        p.Name = "Fresh item number " + QByteArray::number(i);
        p.LfCode = 100000 + i;
        p.Code = QByteArray::number(2000000 + i);
        p.UnitPrice = 100 + i;
        p.WeightUnit = 4;
        p.Tare = 0.005;
        p.ShelfTime = 3;
        p.MessageNo = i % 10 ? 0 : i / 10 + 1;
        lines << tmk::FormatPluLine(p, {});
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
    for (auto _ : state) {
        bool readable = false;
        const QList<tmk::TPlu> plus = builder.readSheetPlus(sheet, &readable);
        if (!readable || !builder.BuildPLUImage(sheet, plus)) {
            state.SkipWithError("no image");
            break;
        }
    }
}
BENCHMARK(BM_BuildPluImages)->Unit(benchmark::kMillisecond);

void BM_DownloadPlu(benchmark::State &state)
{
    static scalesim::SimulatorThread sim;
    static const bool started = sim.start([](scalesim::Simulator &s) {
        scalesim::SimScale scale;
        scale.udpAddress = QStringLiteral("127.0.0.1");
        scale.udpPort = 0;
        scale.model.plu = scalesim::ScaleModel::PluUnlimited;
        scale.model.family = scalesim::ScaleModel::KM;
        scale.model.messages = scalesim::ScaleModel::Msg20000;
        s.addScale(scale);
    });
    if (!started) {
        state.SkipWithError("no simulated scale");
        return;
    }
    const quint16 port = sim.sim().udpPort(0);
    QTemporaryDir dir;
    writeSheet(dir.path());
    tmk::IniFile cfg(dir.path() + QStringLiteral("/SYSTEM.CFG"));
    tmk::LanguageFile language(dir.path() + QStringLiteral("/none.lng"));
    ScaleGrid grid;
    grid.setText(1, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
    grid.setText(1, ScaleGrid::Address, QStringLiteral("127.0.0.1"));
    grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    tmk::TScaleBusComm comm(dir.path());
    ScaleProfile profile;
    tmk::FontCodeMap fonts;
    TransferControl control;
    NullSink sink;
    DayLog log(dir.path());
    DownloadRuns::Env e;
    e.programDir = e.workDir = dir.path();
    e.cfg = &cfg;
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
    DownloadRuns runs(e);
    CompareWithPlainSender(state, sim, port, "the download failed", "download_per_second",
                           [&] { return runs.run(DownloadRuns::DownloadPlu) && sink.marks.value(1) == MarkOk; });
}
BENCHMARK(BM_DownloadPlu)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

QT_BENCHMARK_MAIN()
