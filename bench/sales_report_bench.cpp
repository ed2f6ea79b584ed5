// The sales reports on a database of 1,000,000 sales: each detail form's filtered query with its
// footer and the first screen of rows, beside a bare prepared SQLite query stepping through the
// same rows in the same run (goal: within 2 times of it); and the text report by PLU over a sale
// list of 100,000 sales (goal: under 500 ms).
#include "core/data_module.h"
#include "qt_benchmark_main.h"
#include "scale_link/sale_reports.h"
#include "scale_link/sales_queries.h"

#include <QFile>
#include <QTemporaryDir>
#include <sqlite3.h>

using namespace tmk5824;

namespace {

constexpr int kSales = 1000000;
constexpr int kScreenRows = 40;
const QDate kFirstDay(2026, 11, 10);   // 1,000,000 sales over 25 days

// The database, built once for every benchmark of the run.
struct SalesDatabase {
    QTemporaryDir dir;
    tmk::TDM dm{dir.path()};
    SalesDatabase()
    {
        dm.dataModuleCreate(kFirstDay.addDays(30));
        tmk::SqliteDb &db = dm.connection();
        tmk::Transaction t(db);
        auto st = db.prepare(QStringLiteral(
            "INSERT INTO Sales (ScaleId, User, Lfcode, PluName, UnitPrice, WeightUnit, TotalPrice, Weight, Saletime, "
            "OnlineTime, rebate, quantity, Clerk, PackWeight, ErrorWeight, SerialNum, CGST, CGSTMoney, SGST, SGSTMoney, "
            "TickNo) VALUES (?,1,?,?,4.35,4,?,?,?,?,0,1,?,1.0,0.05,?,2.5,0.1,2.5,0.1,?)"));
        auto master = db.prepare(QStringLiteral("INSERT INTO SalesMaster (ScaleIp, TickNo, Saletime, TotalMoney, CGSTMoney, "
                                                "SGSTMoney, RoundingMoney, Weight) VALUES (?,?,?,10.5,0.2,0.2,0.01,1.5)"));
        const QDateTime start(kFirstDay, QTime(7, 0));
        for (int i = 0; i < kSales; ++i) {
            const QByteArray when = start.addSecs(qint64(i) * 2).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
            const QByteArray scale = "192.168.1." + QByteArray::number(10 + i % 20);
            st.bindText(1, scale);
            st.bindInt(2, 100000 + i % 5000);
            st.bindText(3, "Item " + QByteArray::number(i % 5000));
            st.bindDouble(4, 1.0 + (i % 100) / 10.0);
            st.bindDouble(5, 0.9 + (i % 20) / 100.0);
            st.bindText(6, when);
            st.bindText(7, when);
            st.bindInt(8, i % 10);
            st.bindInt(9, i);
            st.bindText(10, QByteArray::number(i / 5));
            st.execute();
            if (i % 5 == 0) {
                master.bindText(1, scale);
                master.bindText(2, QByteArray::number(i / 5));
                master.bindText(3, when);
                master.execute();
            }
        }
        t.commit();
    }
};

SalesDatabase &database()
{
    static SalesDatabase d;
    return d;
}

// One day of the range (about 43,000 sales) from one group of scales.
SalesQueryFilter dayFilter()
{
    SalesQueryFilter f;
    f.from = QDateTime(kFirstDay.addDays(10), QTime(0, 0));
    f.to = QDateTime(kFirstDay.addDays(10), QTime(23, 59, 59));
    f.scale = QStringLiteral("192.168.1.1");
    return f;
}

const SalesReportForm kForms[] = {SalesReportForm::Detail, SalesReportForm::Dalvey, SalesReportForm::ZuduzivedDetail,
                                  SalesReportForm::GstTotal};

// The bare query: the same statement prepared, bound and stepped through every row.
void BM_BareQuery(benchmark::State &state)
{
    const SalesReportForm form = kForms[state.range(0)];
    tmk::SqliteDb &db = database().dm.connection();
    const BoundQuery q = buildSalesQuery(form, dayFilter());
    const QByteArray sql = q.sql.toUtf8();
    qint64 rows = 0;
    for (auto _ : state) {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db.handle(), sql.constData(), int(sql.size()), &st, nullptr);
        for (int i = 0; i < q.params.size(); ++i) {
            const QByteArray v = q.params[i].toString().toUtf8();
            sqlite3_bind_text(st, i + 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        }
        rows = 0;
        const int cols = sqlite3_column_count(st);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < cols; ++c)
                benchmark::DoNotOptimize(sqlite3_column_text(st, c));
            ++rows;
        }
        sqlite3_finalize(st);
    }
    state.counters["rows"] = double(rows);
}

// The form's Find: the footer sums and the first screen of rows as the grid shows them.
void BM_FormFirstScreen(benchmark::State &state)
{
    const SalesReportForm form = kForms[state.range(0)];
    tmk::SqliteDb &db = database().dm.connection();
    SalesQueryModel model(db, form);
    for (auto _ : state) {
        QString error;
        if (!model.run(dayFilter(), &error)) {
            state.SkipWithError(error.toUtf8().constData());
            return;
        }
        for (int r = 0; r < kScreenRows && r < model.rowCount(); ++r)
            for (int c = 0; c < model.columnCount(); ++c)
                benchmark::DoNotOptimize(model.data(model.index(r, c)));
    }
    state.counters["footerRows"] = model.footer().value(model.columnOf(form == SalesReportForm::GstTotal
                                                                           ? QStringLiteral("ScaleIp")
                                                                           : QStringLiteral("ScaleId"))).toDouble();
}

void BM_SalesReportByPlu(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("salelist.txt")), report = dir.filePath(QStringLiteral("SalesR1.txt"));
    {
        QByteArray out = "ScaleId\tUser\tLF\tPluName\tUtPric\tWeiUt\tTotPric\tWeight\tSaleTime\tRebate\tLinTime\tQuanti\tClerk\r\n";
        const QDateTime start(QDate(2026, 12, 14), QTime(0, 0));
        for (int i = 0; i < 100000; ++i) {
            const QByteArray when = start.addSecs(i / 2).toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
            out += "192.168.1." + QByteArray::number(10 + i % 3) + "\t1\t" + QByteArray::number(100000 + i % 2000)
                + "\tItem\t4.35\t4\t6.53\t 1.500\t" + when + "\t0\t" + when + "\t1\t0\r\n";
        }
        QFile f(list);
        f.open(QIODevice::WriteOnly);
        f.write(out);
    }
    SaleReportFilter filter;
    filter.fromDate = filter.toDate = QDate(2026, 12, 14);
    for (auto _ : state) {
        QString error;
        if (!MakeSaleReport(list, report, filter, {}, &error))
            state.SkipWithError(error.toUtf8().constData());
    }
}

} // namespace

// The text report first, before the million-row database takes the memory.
BENCHMARK(BM_SalesReportByPlu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareQuery)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormFirstScreen)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

QT_BENCHMARK_MAIN();
