// The sales store: sale list lines and files, and the database rows of each edition.
#include "core/data_module.h"
#include "core/mem_table_file.h"
#include "scale_link/sales_store.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

using namespace tmk5824;
using tmk::TNewAccount;

namespace {

// Builds the day-count time value that records carry from a date and clock time; the value 0
// stands for 1899-12-30 00:00:00, as the time test checks.
double at(int y, int m, int d, int h = 0, int n = 0, int s = 0)
{
    return dateTimeValue(QDate(y, m, d), QTime(h, n, s));
}

// The baseline record that every test copies and changes. The sale list prints its name as
// "Apples", while the Sales table keeps "  Apples" with the leading spaces and without the NUL
// padding.
TNewAccount sale()
{
    TNewAccount r;
    r.ScaleId = "192.168.1.20";
    r.User = 12;
    // Two leading spaces followed by 28 NUL bytes: the line test shows the list trims both ends,
    // and the row test shows the database keeps only the front spaces.
    r.PluName = QByteArray("  Apples") + QByteArray(28, '\0');
    r.LfCode = 123456;
    r.UnitPrice = 4.35;
    r.WeightUnit = 4;
    r.TotalPrice = 6.53;
    r.Weight = 1.5;
    r.SaleTime = at(2024, 3, 1, 10, 20);
    r.Rebate = 3;
    r.OnlineTime = at(2024, 3, 1, 10, 21, 5);
    r.Quantity = 1;
    r.Clerk = 2;
    return r;
}

// Member order matters because members are initialised in declaration order: the folder exists
// before the data module is built on its path, and db is bound last.
struct Db {
    testsupport::TempFolder dir;
    tmk::TDM dm{dir.path()};
    tmk::SqliteDb &db;
    // The comma expression creates the database for 2024-03-01 before connection() is taken, so
    // the reference points at a created database.
    Db() : db((dm.dataModuleCreate(QDate(2024, 3, 1)), dm.connection())) {}
    QVariant value(const QString &sql) { return db.scalar(sql); }
};

} // namespace

TEST(SaleList, HeaderAndLinesInBothForms)
{
    EXPECT_EQ(SaleListHeader(), QByteArray("ScaleId       \tUser \tLF     \tPluName        \tUtPric\tWeiUt\tTotPric\t"
                                           "Weight\tSaleTime\tRebate\tLinTime\tQuanti\tClerk"));
    TNewAccount r = sale();
    // With arguments 0 and 2, prices keep two decimals, times are packed as yyyyMMddhhmmss, and
    // the unit-4 weight 1.5 is padded to six characters as " 1.500".
    EXPECT_EQ(SaleListLine(r, 0, 2), QByteArray("192.168.1.20\t12\t123456\tApples\t4.35\t4\t6.53\t 1.500\t"
                                                "20240301102000\t3\t20240301102105\t1\t2"));
    // With arguments 1 and 0, the prices come out as whole numbers (4.35 to 4, 6.53 to 7), and the
    // times take dashes and colons.
    EXPECT_EQ(SaleListLine(r, 1, 0), QByteArray("192.168.1.20\t12\t123456\tApples\t4\t4\t7\t 1.500\t"
                                                "2024-03-01 10:20:00\t3\t2024-03-01 10:21:05\t1\t2"));
    // The weight's text follows WeightUnit. Unit 10 prints 3 as "3", unit 5 prints 123.4 with one
    // decimal in six characters, unit 1 prints 700 right-aligned in six characters, and unit 12
    // prints 2.5 as "3".
    struct Case { int unit; double weight; const char *text; };
    for (const Case &c : {Case{10, 3, "\t3\t"}, Case{5, 123.4, "\t 123.4\t"}, Case{1, 700, "\t   700\t"},
                          Case{12, 2.5, "\t3\t"}}) {
        r.WeightUnit = c.unit;
        r.Weight = c.weight;
        EXPECT_TRUE(SaleListLine(r, 0, 2).contains(c.text)) << c.unit << SaleListLine(r, 0, 2).constData();
    }
    r.WeightUnit = 10;
    // Field 5 is the WeiUt column, counting ScaleId as 0, and shows unit 10 as "A".
    EXPECT_EQ(SaleListLine(r, 0, 2).split('\t')[5], QByteArray("A"));
}

TEST(SaleList, DateRuleAndFilesAppendedThenReplaced)
{
    testsupport::TempFolder work;
    TNewAccount onlyOnline = sale();
    onlyOnline.SaleTime = 0;
    onlyOnline.OnlineTime = at(2012, 5, 1, 10, 20);
    TNewAccount empty = sale();
    empty.SaleTime = 0;
    empty.OnlineTime = at(1999, 12, 31, 23, 59);
    // With a zero sale time, the online time decides: the 2012 time counts as a sale date, while
    // 1999-12-31 23:59 does not.
    EXPECT_TRUE(HasSaleDate(onlyOnline));
    EXPECT_FALSE(HasSaleDate(empty));

    QString error;
    // Appends to salelist.txt and its twin salelist.xls. The header is written only when the file
    // is new. The record without a sale date is left out, so the two calls give two sale lines.
    ASSERT_TRUE(AppendSaleListLines(work.path(), QStringLiteral("salelist.txt"), {sale(), empty}, 2, &error)) << error.toStdString();
    ASSERT_TRUE(AppendSaleListLines(work.path(), QStringLiteral("salelist.txt"), {onlyOnline}, 2, &error));
    const QList<QByteArray> txt = work.read(QStringLiteral("salelist.txt")).split('\n');
    const QList<QByteArray> xls = work.read(QStringLiteral("salelist.xls")).split('\n');
    ASSERT_EQ(txt.size(), 4); // header, two sales, and the empty rest after the last CR LF
    EXPECT_EQ(txt[0], SaleListHeader() + "\r");
    // The second sale line is the online-only record, whose zero sale time is printed as
    // 18991230000000 rather than taken from the online time.
    EXPECT_TRUE(txt[2].contains("\t18991230000000\t"));
    // The .xls twin carries the same sale in the dashed time form.
    EXPECT_TRUE(xls[1].contains("\t2024-03-01 10:20:00\t"));

    ASSERT_TRUE(DeleteSaleListFiles(work.path(), QStringLiteral("salelist.txt")));
    ASSERT_TRUE(AppendSaleListLines(work.path(), QStringLiteral("salelist.txt"), {sale()}, 2, &error));
    // After the delete, the next append starts new files: a header and one sale, so two line ends.
    EXPECT_EQ(work.read(QStringLiteral("salelist.xls")).count('\n'), 2);

    // The text file without its twin (removed by hand during a run) is an error, not a new twin.
    QFile::remove(work.file(QStringLiteral("salelist.xls")));
    EXPECT_FALSE(AppendSaleListLines(work.path(), QStringLiteral("salelist.txt"), {sale()}, 2, &error));
    EXPECT_TRUE(error.contains(QLatin1String("salelist.xls")));
}

TEST(SalesStore, DefaultAndPackRows)
{
    Db d;
    SalesStore store(d.db);
    TNewAccount dropped = sale();
    dropped.SaleTime = dropped.OnlineTime = 0;
    // InsertSaleRecord refuses a record whose sale and online times are both zero, so only one row
    // is written.
    EXPECT_TRUE(store.InsertSaleRecord(sale()));
    EXPECT_FALSE(store.InsertSaleRecord(dropped));
    EXPECT_EQ(d.value(QStringLiteral("SELECT count(*) FROM Sales")).toInt(), 1);
    // Times are stored as dashed text and the weight as 1.5. The name keeps its leading spaces.
    EXPECT_EQ(d.value(QStringLiteral("SELECT ScaleId || '|' || User || '|' || Lfcode || '|' || PluName || '|' || UnitPrice || '|' || "
                                     "WeightUnit || '|' || TotalPrice || '|' || Weight || '|' || Saletime || '|' || OnlineTime || '|' || "
                                     "rebate || '|' || quantity || '|' || Clerk FROM Sales")).toString(),
              QStringLiteral("192.168.1.20|12|123456|  Apples|4.35|4|6.53|1.5|2024-03-01 10:20:00|2024-03-01 10:21:05|3|1|2"));

    TNewAccount pack = sale();
    pack.PackWeight = 1.2;
    pack.ErrorWeight = 0.05;
    pack.SerialNum = 77;
    TNewAccount noSaleTime = pack;
    noSaleTime.SaleTime = 0; // the online time does not save a DALVEY record
    // The Dalvey edition stores the pack weight, error weight and serial number, leaves OnlineTime
    // null, and refuses a record with no sale time.
    EXPECT_TRUE(store.Store(SalesEdition::Dalvey, pack, {}));
    EXPECT_FALSE(store.Store(SalesEdition::Dalvey, noSaleTime, {}));
    EXPECT_EQ(d.value(QStringLiteral("SELECT coalesce(OnlineTime, 'null') || '|' || PackWeight || '|' || ErrorWeight || '|' || SerialNum "
                                     "FROM Sales WHERE SerialNum IS NOT NULL")).toString(),
              QStringLiteral("null|1.2|0.05|77"));
}

TEST(SalesStore, GstItemsAndTicketTotal)
{
    Db d;
    SalesStore store(d.db);
    // Department 3 has CGST 9 and SGST 2.5. Any other department gets rate 0 and amount 0.
    const DeptRateTable depts{{3, DeptRates{9, 2.5}}};
    TNewAccount item = sale();
    item.SaleTime = 0; // stored all the same, as 1899-12-30
    item.SerialNum = 7;
    item.DeptId = 3;
    item.TotalPrice = 10.05;
    item.Weight = 0.75;
    TNewAccount item2 = item;
    item2.DeptId = 99; // unknown department: rates and amounts 0
    item2.Weight = 0.5;
    TNewAccount total = item;
    // The ticket-total code sends this record to SalesMaster instead of Sales, which is why Sales
    // ends with three rows.
    total.LfCode = kTicketTotalLfCode;
    total.TotalPrice = 20.1;
    total.CgstMoney = 0.9;
    total.SgstMoney = 0.25;
    total.GstRounding = -0.05;
    TNewAccount otherScale = item;
    otherScale.ScaleId = "192.168.1.21";
    for (const TNewAccount &r : {item, item2, otherScale, total})
        EXPECT_TRUE(store.Store(SalesEdition::Zuduzived, r, depts));

    // The key is the sale time packed as 14 digits followed by the serial padded to five digits:
    // 18991230000000 and 00007.
    EXPECT_EQ(SalesStore::TicketKey(item), QStringLiteral("1899123000000000007"));
    // 0.9 and 0.25 match 9% and 2.5% of 10.05 rounded to cents (0.9045 and 0.25125).
    EXPECT_EQ(d.value(QStringLiteral("SELECT Saletime || '|' || TickNo || '|' || CGST || '|' || CGSTMoney || '|' || SGST || '|' || SGSTMoney "
                                     "|| '|' || SerialNum || '|' || DeptId FROM Sales WHERE DeptId = 3 AND ScaleId = '192.168.1.20'")).toString(),
              QStringLiteral("1899-12-30 00:00:00|1899123000000000007|9|0.9|2.5|0.25|7|3"));
    EXPECT_EQ(d.value(QStringLiteral("SELECT CGST || '|' || CGSTMoney FROM Sales WHERE DeptId = 99")).toString(), QStringLiteral("0|0"));
    // The master weight 1.25 is 0.75 + 0.5 from this scale's two items; the other scale's 0.75 is
    // not added.
    EXPECT_EQ(d.value(QStringLiteral("SELECT ScaleIp || '|' || TickNo || '|' || TotalMoney || '|' || CGSTMoney || '|' || SGSTMoney || '|' || "
                                     "RoundingMoney || '|' || Weight FROM SalesMaster")).toString(),
              QStringLiteral("192.168.1.20|1899123000000000007|20.1|0.9|0.25|-0.05|1.25"));
    EXPECT_EQ(d.value(QStringLiteral("SELECT count(*) FROM Sales")).toInt(), 3);
}

// 2024-03-31 and 2024-03-10 are nights when common time zones skip the 02:00 hour, yet 02:30 still
// prints as 02:30.
TEST(SalesStore, TimesKeepTheirClockTime)
{
    // A day count never passes through the local time zone: 02:30 stays 02:30 on any night.
    EXPECT_EQ(dateTimeText(at(2024, 3, 31, 2, 30), 1), QStringLiteral("2024-03-31 02:30:00"));
    EXPECT_EQ(dateTimeText(at(2024, 3, 10, 2, 30, 59), 0), QStringLiteral("20240310023059"));
    EXPECT_EQ(dateTimeText(0, 1), QStringLiteral("1899-12-30 00:00:00"));
}

TEST(SalesStore, DepartmentRatesFromThePluManagersFile)
{
    testsupport::TempFolder dir;
    // The rates come from DB/DeptSet.db under the given folder. A missing file gives an empty
    // table.
    EXPECT_TRUE(LoadDeptRates(dir.path()).isEmpty());
    tmk::MemTable t{tmk::departmentFields(), {}};
    // Row fields are id, name, two flags, CGST and SGST. Department 3 appears twice, and only the
    // first row's rates are kept.
    t.rows << QVariantList{3, QByteArray("Fruit"), true, false, 9.0, 2.5} << QVariantList{4, QByteArray("Meat"), true, true, QVariant(), 5.0}
           << QVariantList{3, QByteArray("Again"), true, true, 1.0, 1.0};
    QDir(dir.path()).mkpath(QStringLiteral("DB"));
    dir.write(QStringLiteral("DB/DeptSet.db"), tmk::writeMemTable(t));
    const DeptRateTable rates = LoadDeptRates(dir.path());
    ASSERT_EQ(rates.size(), 2);
    EXPECT_EQ(rates[3].cgst, 9.0);
    EXPECT_EQ(rates[3].sgst, 2.5);
    // A null CGST reads as 0.
    EXPECT_EQ(rates[4].cgst, 0.0);
    dir.write(QStringLiteral("DB/DeptSet.db"), "garbage");
    // An unreadable file gives an empty table rather than an error.
    EXPECT_TRUE(LoadDeptRates(dir.path()).isEmpty());
}

TEST(SalesStore, UploadedSalesStoredOnceAcrossAnInterruptedUpload)
{
    Db d;
    // Each record is a ring slot, its 128 raw bytes and the decoded sale. LfCode is slot + 1, so
    // every stored row can be told apart.
    const auto raw = [](quint32 slot, char fill) {
        UploadedSale s{slot, QByteArray(128, fill), sale()};
        s.record.LfCode = int(slot) + 1;
        return s;
    };
    const QString id = QStringLiteral("192.168.1.20");
    const auto rows = [&d] { return d.value(QStringLiteral("SELECT count(*) FROM Sales")).toInt(); };

    // Committed, but the scale never took the end record: it still holds the three and a new one.
    EXPECT_EQ(StoreUploadedSales(d.db, id, SalesEdition::Default, {raw(0, 'a'), raw(1, 'b'), raw(2, 'c')}, {}).earlier, 0);
    // The three records kept from the first call match this call's first three, so they count as
    // earlier and only slot 3 adds a row.
    EXPECT_EQ(StoreUploadedSales(d.db, id, SalesEdition::Default, {raw(0, 'a'), raw(1, 'b'), raw(2, 'c'), raw(3, 'd')}, {}).earlier, 3);
    EXPECT_EQ(rows(), 4);
    EXPECT_EQ(d.value(QStringLiteral("SELECT count(DISTINCT Lfcode) FROM Sales")).toInt(), 4);

    // The end record reached the scale but its answer was lost: the scale's records are new ones,
    // even where one of them looks like a kept one.
    EXPECT_EQ(StoreUploadedSales(d.db, id, SalesEdition::Default, {raw(0, 'a'), raw(1, 'x')}, {}).earlier, 0);
    EXPECT_EQ(rows(), 6);
    // Another scale's kept records do not count for this one.
    EXPECT_EQ(StoreUploadedSales(d.db, QStringLiteral("192.168.1.21"), SalesEdition::Default, {raw(0, 'a'), raw(1, 'x')}, {}).earlier, 0);
    EXPECT_EQ(rows(), 8);
    // Forgetting clears this scale's kept records, so the same two records are stored once more.
    ForgetUploadedSales(d.db, id);
    EXPECT_EQ(StoreUploadedSales(d.db, id, SalesEdition::Default, {raw(0, 'a'), raw(1, 'x')}, {}).earlier, 0);
    EXPECT_EQ(rows(), 10);

    // A ring's padding record (no sale date) was kept with the others but gave no row: it
    // counts neither as stored now nor as stored before. The stored records come back in order.
    ForgetUploadedSales(d.db, id);
    UploadedSale padding{5, QByteArray(128, '\0'), tmk::TNewAccount()};
    // The padding record gives no row. Only the slot 4 record is returned in stored.
    const StoredSales first = StoreUploadedSales(d.db, id, SalesEdition::Default, {raw(4, 'e'), padding}, {});
    ASSERT_EQ(first.stored.size(), 1);
    EXPECT_EQ(first.stored[0].LfCode, 5);
    // Only slot 4 counts as earlier. The returned list holds just the new slot 6 sale, with LfCode
    // 7.
    const StoredSales again = StoreUploadedSales(d.db, id, SalesEdition::Default, {raw(4, 'e'), padding, raw(6, 'g')}, {});
    EXPECT_EQ(again.earlier, 1);
    ASSERT_EQ(again.stored.size(), 1);
    EXPECT_EQ(again.stored[0].LfCode, 7);
    EXPECT_EQ(rows(), 12);

    // What runs before the commit and throws takes the call's rows with it.
    ForgetUploadedSales(d.db, id);
    // The callback runs before the commit, and its exception rolls back the row for slot 7.
    EXPECT_THROW(StoreUploadedSales(d.db, id, SalesEdition::Default, {raw(7, 'h')}, {},
                                    [](const StoredSales &) { throw tmk::DbError(QStringLiteral("sale list")); }),
                 tmk::DbError);
    EXPECT_EQ(rows(), 12);

    // A failing store keeps nothing of the call, not even its kept records.
    d.db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Sales WHEN NEW.Lfcode = 3 BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    ForgetUploadedSales(d.db, id);
    EXPECT_THROW(StoreUploadedSales(d.db, id, SalesEdition::Default, {raw(0, 'q'), raw(1, 'r'), raw(2, 's')}, {}), tmk::DbError);
    EXPECT_EQ(rows(), 12);
    // The rollback also removes the records that this call would have kept for the scale.
    EXPECT_EQ(d.value(QStringLiteral("SELECT count(*) FROM SalesUploadPending WHERE ScaleId = '192.168.1.20'")).toInt(), 0);
    EXPECT_FALSE(d.db.inTransaction());
}

// A file put in the database's place that is not this program's sales database (another
// program's SQLite file) gets nothing written into it: storing, forgetting and keeping uploaded
// sales refuse it, naming the file, and its bytes stay as they were.
TEST(SalesStore, AForeignDatabaseGetsNothingWrittenIntoIt)
{
    // Builds another program's SQLite file at the path where the sales database is expected.
    testsupport::TempFolder dir;
    const QString path = dir.file(QStringLiteral("TMK5824.db"));
    {
        tmk::SqliteDb other;
        other.open(path);
        other.exec(QStringLiteral("CREATE TABLE Notes (ID INTEGER PRIMARY KEY, Text varchar(40))"));
        other.exec(QStringLiteral("INSERT INTO Notes (Text) VALUES ('keep me')"));
    }
    const QByteArray before = dir.read(QStringLiteral("TMK5824.db"));
    tmk::SqliteDb db;
    // The Refuse option is used so that opening the file does not add this program's tables.
    db.open(path, 5000, tmk::SqliteDb::Missing::Refuse);
    const QString id = QStringLiteral("192.168.1.20");
    const UploadedSale one{0, QByteArray(128, 'a'), sale()};
    // Each of the three calls must throw a DbError naming the file in native separators.
    const std::pair<const char *, std::function<void()>> calls[] = {
        {"store", [&] { StoreUploadedSales(db, id, SalesEdition::Default, {one}, {}); }},
        {"forget", [&] { ForgetUploadedSales(db, id); }},
        {"keep", [&] { KeepUploadedSales(db, id, {0}); }},
    };
    for (const auto &[what, call] : calls) {
        SCOPED_TRACE(what);
        try {
            call();
            ADD_FAILURE() << "not refused";
        } catch (const tmk::DbError &e) {
            EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(path))) << e.what();
        }
        // After each refusal, the schema still holds only Notes and no transaction is left open.
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT group_concat(name) FROM sqlite_master")).toString(), QStringLiteral("Notes"));
        EXPECT_FALSE(db.inTransaction());
    }
    db.close();
    // After closing, the file's bytes are identical to those taken before the calls.
    EXPECT_EQ(dir.read(QStringLiteral("TMK5824.db")), before);
}
