// The PLU manager's files at the full sheet of 20000 PLUs.
// Goals: saving and opening the text sheet with its side files (.REB, .MSG, .INFO, .RSC, .RSN)
// each under 100 ms; writing and reading the binary .PLU each under 100 ms; writing the
// 20000-PLU export as an .xlsx under 150 ms and reading it under 300 ms. The same cells
// written and read as TAB text (the other export) run beside them as the baseline, and the
// workbook written cell by cell through libxlsxwriter (the export's former way) as a reference.
#include "plu_manager/plu_binary_file.h"
#include "plu_manager/sheet_file.h"
#include "plu_manager/spreadsheet_io.h"
#include "plu_manager/workbook_reader.h"

#include "core/xlsx_file.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

using namespace itemdesk;

namespace {

constexpr int Plus = 20000;

SheetRules rules()
{
    SheetRules r;
    r.priceDecimals = 2;
    return r;
}

PluSheet &fullSheet()
{
    static PluSheet sheet = [] {
        PluSheet s(rules());
        for (int i = 1; i <= Plus; ++i) {
            tmk::TPlu p;
            p.Name = "Fresh produce item " + QByteArray::number(i);
            p.LfCode = 100000 + i;
            p.Code = QByteArray::number(4000000 + i);
            p.UnitPrice = 100 + i * 7 % 99999;
            p.WeightUnit = 4;
            p.Tare = (i % 10) * 0.005;
            p.MessageNo = i;
            p.RebateNo = quint8(i % 100);
            s.PluToGridRow(p, i);
            s.messages << QStringLiteral("Keep refrigerated\r\nPLU %1").arg(i);
        }
        s.setPluCount(Plus);
        s.infoTexts[1] = QStringLiteral("Shop head");
        return s;
    }();
    return sheet;
}

SheetFileEnv env()
{
    SheetFileEnv e;
    e.options.variant = tmk::PluLineVariant::PluManager;
    return e;
}

void BM_SaveTextSheetWithSideFiles(benchmark::State &state)
{
    QTemporaryDir dir;
    PluSheet &s = fullSheet();
    for (auto _ : state)
        if (!SaveSheet(s, dir.filePath(QStringLiteral("S.TXP")), 0, env()))
            state.SkipWithError("save failed");
}
BENCHMARK(BM_SaveTextSheetWithSideFiles)->Unit(benchmark::kMillisecond);

void BM_OpenTextSheetWithSideFiles(benchmark::State &state)
{
    QTemporaryDir dir;
    SaveSheet(fullSheet(), dir.filePath(QStringLiteral("S.TXP")), 0, env());
    PluSheet s(rules());
    for (auto _ : state)
        if (!OpenSheet(s, dir.filePath(QStringLiteral("S.TXP")), 1, env()) || s.pluCount() != Plus)
            state.SkipWithError("open failed");
}
BENCHMARK(BM_OpenTextSheetWithSideFiles)->Unit(benchmark::kMillisecond);

void BM_WritePluBinary(benchmark::State &state)
{
    QTemporaryDir dir;
    for (auto _ : state)
        if (!WritePluBinary(fullSheet(), dir.filePath(QStringLiteral("S.PLU")), nullptr))
            state.SkipWithError("write failed");
}
BENCHMARK(BM_WritePluBinary)->Unit(benchmark::kMillisecond);

void BM_ReadPluBinary(benchmark::State &state)
{
    QByteArray bytes;
    encodePluBinary(fullSheet(), bytes);
    PluSheet s(rules());
    for (auto _ : state)
        if (!decodePluBinary(s, bytes) || s.pluCount() != Plus)
            state.SkipWithError("read failed");
}
BENCHMARK(BM_ReadPluBinary)->Unit(benchmark::kMillisecond);

// With --benchmark_repetitions the fastest and slowest run beside the median.
void withRange(benchmark::internal::Benchmark *b)
{
    b->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); });
}

QList<QStringList> exportRows()
{
    SpreadsheetOptions o;
    for (int n = 0; n <= 24; ++n)
        o.titles << QStringLiteral("T%1").arg(n);
    QList<QStringList> rows;
    ExportRows(fullSheet(), o, rows, nullptr);
    return rows;
}

void BM_WriteXlsx(benchmark::State &state)
{
    QTemporaryDir dir;
    const QList<QStringList> rows = exportRows();
    for (auto _ : state)
        if (!WriteXlsxWorkbook(dir.filePath(QStringLiteral("S.xlsx")), rows, nullptr))
            state.SkipWithError("write failed");
}
BENCHMARK(BM_WriteXlsx)->Apply(withRange);

// Baseline: the same cells as ANSI TAB text, through the same temporary-file commit.
void BM_WriteTabTextBaseline(benchmark::State &state)
{
    QTemporaryDir dir;
    const QList<QStringList> rows = exportRows();
    for (auto _ : state)
        if (!WriteTabText(dir.filePath(QStringLiteral("S.xls")), rows, false, nullptr))
            state.SkipWithError("write failed");
}
BENCHMARK(BM_WriteTabTextBaseline)->Apply(withRange);

// Reference: the same cells through libxlsxwriter's own cell writing (constant-memory mode,
// default deflate), as the export wrote them before.
void BM_WriteXlsxLibraryReference(benchmark::State &state)
{
    QTemporaryDir dir;
    const QList<QStringList> rows = exportRows();
    for (auto _ : state) {
        const bool ok = tmk::writeXlsxFile(dir.filePath(QStringLiteral("L.xlsx")), true, [&](lxw_workbook *book, QString *) {
            lxw_worksheet *ws = workbook_add_worksheet(book, nullptr);
            for (int r = 0; r < rows.size(); ++r) {
                for (int c = 0; c < rows.at(r).size(); ++c) {
                    const QString &t = rows.at(r).at(c);
                    bool number = false;
                    const double v = r > 0 && !t.isEmpty() && !(t.size() > 1 && t.at(0) == u'0') ? t.toDouble(&number) : 0;
                    if (number)
                        worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), v, nullptr);
                    else if (!t.isEmpty())
                        worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), t.toUtf8().constData(), nullptr);
                }
            }
            return true;
        });
        if (!ok)
            state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_WriteXlsxLibraryReference)->Apply(withRange);

void BM_ReadXlsx(benchmark::State &state)
{
    QTemporaryDir dir;
    WriteXlsxWorkbook(dir.filePath(QStringLiteral("S.xlsx")), exportRows(), nullptr);
    for (auto _ : state) {
        WorkbookSheet book;
        if (!ReadWorkbook(dir.filePath(QStringLiteral("S.xlsx")), book, nullptr) || book.rows.size() != Plus + 1)
            state.SkipWithError("read failed");
    }
}
BENCHMARK(BM_ReadXlsx)->Apply(withRange);

void BM_ReadTabTextBaseline(benchmark::State &state)
{
    QTemporaryDir dir;
    WriteTabText(dir.filePath(QStringLiteral("S.xls")), exportRows(), false, nullptr);
    for (auto _ : state) {
        QList<QStringList> rows;
        if (!ReadTabText(dir.filePath(QStringLiteral("S.xls")), rows, nullptr) || rows.size() != Plus + 1)
            state.SkipWithError("read failed");
    }
}
BENCHMARK(BM_ReadTabTextBaseline)->Apply(withRange);

} // namespace

BENCHMARK_MAIN();
