// Reading and writing a full PLU sheet of 20000 PLUs with its message file.
// Goal: each direction under 50 ms on one core.
#include "core/base/files.h"
#include "core/plu_sheet.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace tmk;

namespace {

constexpr int Plus = 20000;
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
    for (auto _ : state) {
        QList<SheetRow> rows;
        MessageList messages;
        if (!readPluSheet(dir.filePath("S.TXP"), Options, rows) || !LoadMessageFile(dir.filePath("S.MSG"), messages)
            || rows.size() != Plus || messages.messages.size() != Plus)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_ReadSheet)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
