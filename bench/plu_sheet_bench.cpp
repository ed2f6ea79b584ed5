// Reading and writing a full PLU sheet of 20000 PLUs with its message file.
// Goal: each direction under 15 ms on one core, also when the case runs alone in a fresh process
// (a user's read is a first read): scripts/bench_alone.sh runs every case alone and then all in
// one process; --benchmark_filter='^BM_ReadSheet$' is one case alone. The reads count the page
// faults each read takes (fresh memory the process had to be given) beside their time. Beside them the baselines: the same files' bytes
// read (with their lines counted) and written the same safe way (a new file flushed to the disk,
// then renamed over the old), which any reader or writer of these files pays; and the parse and
// the formatting alone, in memory, without the files. The reads' results are freed outside
// their time (a user's read frees nothing; freeing a 20000-PLU sheet costs a few milliseconds
// more, when the sheet is closed or replaced).
#include "core/base/ansi_codec.h"
#include "core/base/files.h"
#include "core/plu_sheet.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

using namespace tmk;

namespace {

constexpr int Plus = 20000;

// The minor page faults of the process so far (every thread's).
long pageFaults()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}
const PluLineOptions Options{PluLineVariant::PluManager, true, true, false};

struct Sheet {
    QList<TPlu> plus;
    QList<AnsiString> messages;
};

Sheet makeSheet()
{
    Sheet s;
    for (int i = 0; i < Plus; ++i) {
        TPlu p;
        p.HotKey = i % 225;
        p.Name = "Fresh produce item number " + QByteArray::number(i);
        p.LfCode = 100000 + i;
        p.Code = QByteArray::number(4000000 + i);
        p.BarcodeType = 7;
        p.UnitPrice = 100 + i * 7 % 99999;
        p.WeightUnit = i % 13;
        p.DeptNo = i % 99;
        p.Tare = (i % 50) * 0.005;
        p.ShelfTime = i % 30;
        p.FixedWeight = (i % 7) * 0.25;
        p.MessageNo = i + 1;
        p.RebateNo = quint8(i);
        p.DateText = "2024-05-01";
        p.RecommendDays = i % 4096;
        p.IcePercent = (i % 100) / 10.0;
        s.plus.append(p);
        s.messages.append("Keep refrigerated\r\nBest before printed date\r\nPLU " + QByteArray::number(i));
    }
    return s;
}

void BM_WriteSheet(benchmark::State &state)
{
    const Sheet sheet = makeSheet();
    QTemporaryDir dir;
    for (auto _ : state) {
        bool ok = writePluSheet(dir.filePath("S.TXP"), sheet.plus, Options);
        ok = ok && files::writeAtomic(dir.filePath("S.MSG"),
                                      formatMessageFile(sheet.messages, 8, false));
        if (!ok)
            state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_WriteSheet)->Unit(benchmark::kMillisecond);

void BM_ReadSheet(benchmark::State &state)
{
    const Sheet sheet = makeSheet();
    QTemporaryDir dir;
    writePluSheet(dir.filePath("S.TXP"), sheet.plus, Options);
    files::writeAtomic(dir.filePath("S.MSG"), formatMessageFile(sheet.messages, 8, false));
    const long faults = pageFaults();
    for (auto _ : state) {
        QList<SheetRow> rows;
        MessageList messages;
        if (!readPluSheet(dir.filePath("S.TXP"), Options, rows) || !LoadMessageFile(dir.filePath("S.MSG"), messages)
            || rows.size() != Plus || messages.messages.size() != Plus)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(rows);
        // A user's read frees nothing: the run's rows and messages are freed outside the time.
        state.PauseTiming();
        rows = {};
        messages = {};
        state.ResumeTiming();
    }
    state.counters["faults"] = benchmark::Counter(double(pageFaults() - faults), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ReadSheet)->Unit(benchmark::kMillisecond);

// Baseline: the bytes of both files written as the writer writes them.
void BM_WriteSheetBytesOnly(benchmark::State &state)
{
    const Sheet sheet = makeSheet();
    const AnsiString text = formatPluSheet(sheet.plus, Options);
    const AnsiString messages = formatMessageFile(sheet.messages, 8, false);
    QTemporaryDir dir;
    for (auto _ : state) {
        if (!files::writeAtomic(dir.filePath("S.TXP"), text) || !files::writeAtomic(dir.filePath("S.MSG"), messages))
            state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_WriteSheetBytesOnly)->Unit(benchmark::kMillisecond);

// Baseline: the bytes of both files read and their lines counted.
void BM_ReadSheetBytesOnly(benchmark::State &state)
{
    const Sheet sheet = makeSheet();
    QTemporaryDir dir;
    writePluSheet(dir.filePath("S.TXP"), sheet.plus, Options);
    files::writeAtomic(dir.filePath("S.MSG"), formatMessageFile(sheet.messages, 8, false));
    for (auto _ : state) {
        qsizetype lines = 0;
        for (const char *name : {"S.TXP", "S.MSG"}) {
            QFile f(dir.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                state.SkipWithError("read failed");
            const QByteArray bytes = f.readAll();
            lines += std::count(bytes.begin(), bytes.end(), '\n');
        }
        if (lines < Plus)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_ReadSheetBytesOnly)->Unit(benchmark::kMillisecond);

// The formatting of both files alone, in memory.
void BM_FormatSheetInMemory(benchmark::State &state)
{
    const Sheet sheet = makeSheet();
    for (auto _ : state) {
        AnsiString text = formatPluSheet(sheet.plus, Options);
        AnsiString messages = formatMessageFile(sheet.messages, 8, false);
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(messages);
    }
}
BENCHMARK(BM_FormatSheetInMemory)->Unit(benchmark::kMillisecond);

// The parse of the sheet's bytes alone, in memory.
void BM_ParseSheetInMemory(benchmark::State &state)
{
    const Sheet sheet = makeSheet();
    const AnsiString text = formatPluSheet(sheet.plus, Options);
    for (auto _ : state) {
        QList<SheetRow> rows = parsePluSheet(QByteArrayView(text), Options);
        if (rows.size() != Plus)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(rows);
        state.PauseTiming();
        rows = {};
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ParseSheetInMemory)->Unit(benchmark::kMillisecond);

// The reading of a sheet whose every name is Chinese, in the code page (GBK) and in UTF-8: the
// rule of user texts weighs each run of bytes beyond ASCII that could be either, so these
// show what that costs beside the plain sheet of BM_ReadSheet.
void BM_ReadSheetChineseNames(benchmark::State &state)
{
    const bool utf8 = state.range(0) == 1;
    const AnsiCodec gbk("GBK");
    AnsiCodec::setCurrent("GBK");
    Sheet sheet = makeSheet();
    const QString names[] = {QStringLiteral("卤味"), QStringLiteral("小蟹"), QStringLiteral("山药"), QStringLiteral("猪肉"),
                             QStringLiteral("西红柿"), QStringLiteral("花生油")};
    for (int i = 0; i < Plus; ++i)
        sheet.plus[i].Name = gbk.fromUnicode(names[i % 6] + QString::number(i));
    const AnsiString text = formatPluSheet(sheet.plus, Options);
    QTemporaryDir dir;
    files::writeAtomic(dir.filePath("S.TXP"), utf8 ? gbk.toUnicode(text).toUtf8() : text);
    for (auto _ : state) {
        QList<SheetRow> rows;
        if (!readPluSheet(dir.filePath("S.TXP"), Options, rows) || rows.size() != Plus || rows[0].plu.Name != sheet.plus[0].Name)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(rows);
        state.PauseTiming();
        rows = {};
        state.ResumeTiming();
    }
    state.SetLabel(utf8 ? "UTF-8" : "GBK");
}
BENCHMARK(BM_ReadSheetChineseNames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
