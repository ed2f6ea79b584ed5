// Storing uploaded sales, side by side with a bare prepared-statement insert of the same rows
// in one transaction. The store must reach at least half the bare insert's rows per second.
#include "core/data_module.h"
#include "scale_link/sales_store.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

using namespace tmk5824;

namespace {

// Rows per batch; both benchmarks report items as iterations times this count, so their
// rows-per-second figures compare directly.
constexpr int kRows = 1000;

// Builds kRows sales that differ by index: the slot is the index, the 128 payload bytes all hold
// char(i), so they repeat every 256 rows, and the LF code is 100000 + i.
QList<UploadedSale> makeSales()
{
    QList<UploadedSale> sales;
    for (int i = 0; i < kRows; ++i) {
        UploadedSale s;
        s.slot = quint32(i);
        s.bytes = QByteArray(128, char(i));
        tmk::TNewAccount &r = s.record;
        r.ScaleId = "192.168.1.20";
        r.User = 12;
        // The name carries 30 NUL bytes after the six letters, while the bare insert binds the six
        // letters alone.
        r.PluName = QByteArray("Apples") + QByteArray(30, '\0');
        r.LfCode = 100000 + i;
        r.UnitPrice = 4.35;
        r.WeightUnit = 4;
        r.TotalPrice = 6.53;
        r.Weight = 1.5;
        // The sale time grows by 1/86400 per row, and OnlineTime copies it, so both time columns
        // get the same text.
        r.SaleTime = 45352.43 + i / 86400.0;
        r.OnlineTime = r.SaleTime;
        r.Quantity = 1;
        sales << s;
    }
    return sales;
}

// Members initialise in declaration order, so dir exists before dm is given its path; the
// constructor creates the tables before either benchmark reaches the Sales table.
struct Database {
    QTemporaryDir dir;
    tmk::TDM dm{dir.path()};
    Database() { dm.dataModuleCreate(); }
};

void BM_BareInsert(benchmark::State &state)
{
    Database d;
    tmk::SqliteDb &db = d.dm.connection();
    const QList<UploadedSale> sales = makeSales();
    // The rows as they reach the database, prepared before the clock runs.
    QList<QByteArray> times;
    // Each row's time text is converted once, outside the timed loop, so the loop only binds and
    // steps.
    for (const UploadedSale &s : sales)
        times << dateTimeText(s.record.SaleTime, 1).toLatin1();
    // The thirteen placeholders follow the thirteen listed columns in order.
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db.handle(),
                       "INSERT INTO Sales (ScaleId, User, Lfcode, PluName, UnitPrice, WeightUnit, TotalPrice, Weight, "
                       "Saletime, OnlineTime, rebate, quantity, Clerk) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &st, nullptr);
    // Each pass writes all rows inside one BEGIN/COMMIT, paying one commit per pass; rows from
    // earlier passes stay in the table.
    for (auto _ : state) {
        sqlite3_exec(db.handle(), "BEGIN", nullptr, nullptr, nullptr);
        for (qsizetype i = 0; i < sales.size(); ++i) {
            const tmk::TNewAccount &r = sales[i].record;
            // SQLITE_STATIC keeps the pointer without a copy, so the bound text must outlive the
            // step: literals, and times, which lives to the end of the function.
            sqlite3_bind_text(st, 1, "192.168.1.20", -1, SQLITE_STATIC);
            sqlite3_bind_int(st, 2, r.User);
            sqlite3_bind_int(st, 3, r.LfCode);
            sqlite3_bind_text(st, 4, "Apples", -1, SQLITE_STATIC);
            sqlite3_bind_double(st, 5, r.UnitPrice);
            sqlite3_bind_int(st, 6, r.WeightUnit);
            sqlite3_bind_double(st, 7, r.TotalPrice);
            sqlite3_bind_double(st, 8, r.Weight);
            sqlite3_bind_text(st, 9, times[i].constData(), -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 10, times[i].constData(), -1, SQLITE_STATIC);
            sqlite3_bind_int(st, 11, r.Rebate);
            sqlite3_bind_int(st, 12, r.Quantity);
            sqlite3_bind_int(st, 13, r.Clerk);
            sqlite3_step(st);
            // Reset lets the statement run again; every parameter is rebound on the next row
            // anyway.
            sqlite3_reset(st);
        }
        sqlite3_exec(db.handle(), "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(st);
    // Items per iteration make the report show rows per second.
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_BareInsert)->Unit(benchmark::kMillisecond);

void BM_StoreUploadedSales(benchmark::State &state)
{
    Database d;
    tmk::SqliteDb &db = d.dm.connection();
    const QList<UploadedSale> sales = makeSales();
    // Incremented before use, so the first pass uses scale number 1 and no two passes share one.
    int scale = 0;
    for (auto _ : state) {
        // Each pass is another scale, so nothing counts as stored before.
        StoreUploadedSales(db, QStringLiteral("10.0.0.%1").arg(++scale), SalesEdition::Default, sales, {});
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_StoreUploadedSales)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
