// The PLU manager's sheet at its full size of 20000 PLUs with messages.
// Goals: opening the sheet into the sheet value the grid shows under 100 ms; sorting by name
// under 50 ms; checking every cell of every row under 50 ms.
// BM_ValidateSheetRows: the check of every row before a download (ValidateSheetRows, as the
// Download PLU command calls it), /0 with every row shown once, /1 as the sheet file opened.
#include "core/base/files.h"
#include "core/plu_sheet.h"
#include "plu_manager/cell_validation.h"
#include "plu_manager/sheet_commands.h"
#include "plu_manager/sheet_file.h"
#include "plu_manager/transfer_runs.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace itemdesk;

namespace {

// The sheet's size; the opening and the checks compare the loaded rows and messages against it.
constexpr int Plus = 20000;
// The same options write the file and open it, so each opening reads back exactly what writeSheet
// wrote.
const tmk::PluLineOptions Options{tmk::PluLineVariant::PluManager, true, true, false};

// Writes S.TXP and its S.MSG into `dir`; PLU i names message i+1, so every message has one row
// pointing at it.
void writeSheet(const QString &dir)
{
    QList<tmk::TPlu> plus;
    QList<tmk::AnsiString> messages;
    for (int i = 0; i < Plus; ++i) {
        tmk::TPlu p;
        // The first 224 PLUs get hot keys 1 to 224; every later one has none.
        p.HotKey = i < 224 ? i + 1 : 0;
        // 7919 shares no factor with 20000, so each number 0 to 19999 appears once and the names
        // come out in scrambled order (i=1 gives 7919, i=3 gives 3757).
        p.Name = "Fresh produce item " + QByteArray::number((i * 7919) % Plus);
        p.LfCode = 100000 + i;
        p.Code = QByteArray::number(4000000 + i);
        p.BarcodeType = 7;
        // Reads as 100 + ((i*7) % 99999); the last PLU, i=19999, gets 100 + 39994 = 40094.
        p.UnitPrice = 100 + i * 7 % 99999;
        p.WeightUnit = i % 13;
        p.DeptNo = i % 99;
        p.Tare = (i % 10) * 0.005;
        p.ShelfTime = i % 30;
        p.FixedWeight = (i % 7) * 0.25;
        p.Tolerance = 5;
        p.MessageNo = i + 1;
        p.RebateNo = quint8(i % 100);
        p.DateText = "2024-05-01";
        p.RecommendDays = i % 4096;
        p.IcePercent = (i % 100) / 10.0;
        plus.append(p);
        messages.append("Keep refrigerated\r\nBest before printed date\r\nPLU " + QByteArray::number(i));
    }
    tmk::writePluSheet(dir + QStringLiteral("/S.TXP"), plus, Options);
    tmk::files::writeAtomic(dir + QStringLiteral("/S.MSG"), tmk::formatMessageFile(messages, 8, false));
}

SheetRules rules()
{
    SheetRules r;
    r.priceDecimals = 2;
    r.showRecommendDays = true;
    r.showIce = true;
    return r;
}

void BM_OpenSheetIntoGrid(benchmark::State &state)
{
    QTemporaryDir dir;
    writeSheet(dir.path());
    PluSheet sheet(rules());
    for (auto _ : state) {
        // Every round opens into the same sheet again, so a count off in either list means the
        // reopened sheet was not fully replaced.
        if (!OpenSheetFile(sheet, dir.filePath(QStringLiteral("S.TXP")), Options) || sheet.pluCount() != Plus
            || sheet.messages.size() != Plus)
            state.SkipWithError("open failed");
    }
}
BENCHMARK(BM_OpenSheetIntoGrid)->Unit(benchmark::kMillisecond);

void BM_SortByName(benchmark::State &state)
{
    QTemporaryDir dir;
    writeSheet(dir.path());
    PluSheet sheet(rules());
    OpenSheetFile(sheet, dir.filePath(QStringLiteral("S.TXP")), Options);
    // Every round sorts the rows in a scrambled order again.
    std::vector<int> scramble(Plus + 1);
    for (int i = 1; i <= Plus; ++i)
        scramble[size_t(i)] = 1 + int((qint64(i) * 7919) % Plus);
    for (auto _ : state) {
        // Scrambling is kept out of the time, so only the sort is measured.
        state.PauseTiming();
        sheet.reorderRows(scramble);
        state.ResumeTiming();
        SortRows(sheet, SortKey::Name);
    }
}
BENCHMARK(BM_SortByName)->Unit(benchmark::kMillisecond);

void BM_ValidateAllRows(benchmark::State &state)
{
    QTemporaryDir dir;
    writeSheet(dir.path());
    PluSheet sheet(rules());
    OpenSheetFile(sheet, dir.filePath(QStringLiteral("S.TXP")), Options);
    for (auto _ : state) {
        // The LF code index is rebuilt inside the time, because the check of a full sheet pays for
        // it.
        const auto index = LfCodeIndex(sheet);
        ValidationContext ctx;
        ctx.lfIndex = &index;
        int failed = 0;
        for (int row = 1; row <= sheet.pluCount(); ++row)
            for (int col = 1; col < SheetColumnCount; ++col)
                failed += ValidateCell(sheet, col, row, ctx).ok ? 0 : 1;
        if (failed)
            state.SkipWithError("a cell failed its check");
    }
}
BENCHMARK(BM_ValidateAllRows)->Unit(benchmark::kMillisecond);

void BM_ValidateSheetRows(benchmark::State &state)
{
    QTemporaryDir dir;
    writeSheet(dir.path());
    const QString path = dir.filePath(QStringLiteral("S.TXP"));
    PluSheet sheet(rules());
    OpenSheetFile(sheet, path, Options);
    const bool opened = state.range(0) == 1;
    // For /0, every row's name cell is read once before timing, so the check runs on rows already
    // shown.
    if (!opened)
        for (int row = 1; row <= sheet.pluCount(); ++row)
            (void)sheet.cell(ColName, row);
    for (auto _ : state) {
        if (opened) {
            state.PauseTiming();
            // For /1, the sheet is reopened outside the time, so every round checks rows fresh
            // from the file.
            OpenSheetFile(sheet, path, Options);
            state.ResumeTiming();
        }
        if (!ValidateSheetRows(sheet, ValidationContext{}).isEmpty())
            state.SkipWithError("a row failed its check");
    }
}
BENCHMARK(BM_ValidateSheetRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
