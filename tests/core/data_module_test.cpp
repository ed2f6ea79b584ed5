// The sales database: schema, upgrade of older files, purge, weight units, key functions.
#include "core/data_module.h"
#include "hostile_files.h"
#include "test_support.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace tmk;

namespace {

// Lists the names of schema objects of one type from sqlite_master, sorted by name, leaving out
// SQLite's own objects whose names begin with sqlite_, such as the statistics table that ANALYZE
// adds, so a test compares only the tables and indexes the module made, whatever their creation
// order.
QStringList schemaNames(SqliteDb &db, const char *type)
{
    QStringList names;
    SqlStatement st = db.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' ORDER BY name"));
    st.bind(1, QString::fromLatin1(type));
    while (st.next())
        names << st.text(0);
    return names;
}

// Prefixes the statement with EXPLAIN QUERY PLAN, binds the same parameters, and joins column 3 of
// each row, the detail text of one plan step, one step per line; the tests then look for "USING
// INDEX" or "SCAN" in that text.
QString queryPlan(SqliteDb &db, const QString &sql, const QVariantList &params)
{
    SqlStatement st = db.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
    st.bindAll(params);
    QStringList lines;
    while (st.next())
        lines << st.text(3);
    return lines.join(u'\n');
}

} // namespace

// Start-up on an empty folder makes DB/TMK5824.db with exactly three tables, six indexes and 13
// weight-unit rows.
TEST(DataModule, FreshFolderGetsTablesIndexesAndUnits)
{
    testsupport::TempFolder dir;
    TDM dm(dir.path());
    dm.dataModuleCreate(QDate(2024, 3, 1));
    EXPECT_FALSE(dm.connection().path().isEmpty());
    ASSERT_TRUE(QFile::exists(dir.file(QStringLiteral("DB/TMK5824.db"))));
    SqliteDb &db = dm.connection();
    EXPECT_EQ(schemaNames(db, "table"), (QStringList{"Sales", "SalesMaster", "WeighUnitTable"}));
    EXPECT_EQ(schemaNames(db, "index"),
              (QStringList{"SalesMaster_Saletime", "SalesMaster_ScaleIp", "SalesMaster_TickNo", "Sales_Saletime",
                           "Sales_ScaleId", "Sales_TickNo"}));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM WeighUnitTable")).toInt(), 13);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT UnitName FROM WeighUnitTable WHERE UnitId = 10")).toString(),
              QStringLiteral("pcs(kg)"));
}

// The in-memory tables get their fields when TDM is constructed, without dataModuleCreate, and
// start with no rows.
TEST(DataModule, SharedInMemoryTablesHaveTheirFields)
{
    testsupport::TempFolder dir;
    const TDM dm(dir.path());
    auto names = [](const MemTable &t) {
        QStringList out;
        for (const MemTableField &f : t.fields)
            out << f.name;
        return out;
    };
    EXPECT_EQ(names(dm.dataBarcodeSet), (QStringList{"BarcordNo", "BarcodeKind", "barcodeFormat", "QtyWeightoff"}));
    EXPECT_EQ(dm.dataBarcodeSet.fields[2].size, 26);
    EXPECT_EQ(names(dm.dataSalelist), (QStringList{"ScaleId", "LFcode", "PluName", "UtPric", "WeiUt", "TotPric", "Weight",
                                                   "Quanti", "SaleTime", "Clerk", "SortValue"}));
    EXPECT_EQ(dm.dataSalelist.fields[3].type, MemTableField::Real);
    EXPECT_EQ(names(dm.dataTracecode), (QStringList{"IP", "IsNewMsg", "IsDownloadSucc", "RefreshDate", "DownloadDate"}));
    EXPECT_EQ(dm.dataTracecode.fields[4].type, MemTableField::DateTime);
    EXPECT_EQ(names(dm.dataDeptment), (QStringList{"DeptId", "DeptName", "IsPrintDeptId", "IsPrintDeptName", "CGST", "SGST"}));
    for (const MemTable *t : {&dm.dataBarcodeSet, &dm.dataSalelist, &dm.dataTracecode, &dm.dataDeptment})
        EXPECT_TRUE(t->rows.isEmpty());
    // The lookup ignores case: "isnewmsg" finds the field IsNewMsg at index 1.
    EXPECT_EQ(dm.dataTracecode.fieldIndex(QStringLiteral("isnewmsg")), 1);
}

TEST(DataModule, OlderSalesTableGainsTheLaterColumnsOnce)
{
    testsupport::TempFolder dir;
    QDir(dir.path()).mkpath(QStringLiteral("DB"));
    {
        SqliteDb db;
        db.open(dir.file(QStringLiteral("DB/TMK5824.db")));
        db.exec(QStringLiteral("CREATE TABLE Sales (ID INTEGER PRIMARY KEY, ScaleId varchar(30) NULL, User integer, "
                               "Lfcode integer, PluName varchar(40), UnitPrice DECIMAL, WeightUnit integer, "
                               "TotalPrice DECIMAL, Weight DECIMAL, Saletime datetime, OnlineTime datetime, "
                               "rebate integer, quantity integer, Clerk integer)"));
        // The sale time 2024-02-28 lies within 40 days of 2024-03-01, so the purge at start-up
        // keeps this row and the count below stays 1.
        db.exec(QStringLiteral("INSERT INTO Sales (ScaleId, Saletime) VALUES ('1.2.3.4', '2024-02-28 10:00:00')"));
    }
    TDM dm(dir.path());
    dm.dataModuleCreate(QDate(2024, 3, 1));
    // sqlite_master holds the table's CREATE text, and each added column extends that text, so its
    // contents show which columns the upgrade added.
    const QString after = dm.connection().scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'Sales'")).toString();
    for (const char *col : {"PackWeight DECIMAL", "SerialNum integer", "CGSTMoney DECIMAL", "SGST DECIMAL", "TickNo varchar(25)"})
        EXPECT_TRUE(after.contains(QLatin1String(col))) << col;
    EXPECT_EQ(dm.connection().scalar(QStringLiteral("SELECT count(*) FROM Sales")).toInt(), 1);
    dm.closeConnection();

    // A second start-up on a table that already has the later columns must leave the CREATE text
    // as it was, so no column is added twice.
    dm.dataModuleCreate(QDate(2024, 3, 1));
    EXPECT_EQ(dm.connection().scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'Sales'")).toString(), after);
}

TEST(DataModule, PurgeKeepsFortyDays)
{
    testsupport::TempFolder dir;
    TDM dm(dir.path());
    dm.dataModuleCreate(QDate(2024, 3, 1));
    SqliteDb &db = dm.connection();
    // 2024-03-01 minus 40 days is 2024-01-21.
    for (const char *t : {"2024-01-20 23:59:59", "2024-01-21 00:00:00", "2024-01-22 08:00:00"}) {
        db.exec(QStringLiteral("INSERT INTO Sales (Saletime) VALUES (?)"), {QString::fromLatin1(t)});
        db.exec(QStringLiteral("INSERT INTO SalesMaster (Saletime) VALUES (?)"), {QString::fromLatin1(t)});
    }
    // Closing and creating again runs the start-up purge over the rows just inserted.
    dm.closeConnection();
    dm.dataModuleCreate(QDate(2024, 3, 1));
    // Of the three times, only 2024-01-20 23:59:59 falls before 2024-01-21 00:00:00 and is
    // removed; the boundary row stays, so the minimum is the boundary and two rows remain in each
    // table.
    for (const char *table : {"Sales", "SalesMaster"}) {
        EXPECT_EQ(dm.connection().scalar(QStringLiteral("SELECT min(Saletime) FROM %1").arg(QLatin1String(table))).toString(),
                  QStringLiteral("2024-01-21 00:00:00")) << table;
        EXPECT_EQ(dm.connection().scalar(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))).toInt(), 2);
    }
}

TEST(DataModule, WeightUnitTableRefilledOnlyWhenShort)
{
    testsupport::TempFolder dir;
    TDM dm(dir.path());
    dm.dataModuleCreate(QDate(2024, 3, 1));
    SqliteDb &db = dm.connection();
    // Leaves 12 rows, fewer than 13, so the fill below restores the missing row and also writes
    // UnitId 0 back to "50g".
    db.exec(QStringLiteral("DELETE FROM WeighUnitTable WHERE UnitId = 12"));
    db.exec(QStringLiteral("UPDATE WeighUnitTable SET UnitName = 'mine' WHERE UnitId = 0"));
    fillWeightUnitTable(db);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM WeighUnitTable")).toInt(), 13);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT UnitName FROM WeighUnitTable WHERE UnitId = 0")).toString(), QStringLiteral("50g"));

    db.exec(QStringLiteral("UPDATE WeighUnitTable SET UnitName = 'mine' WHERE UnitId = 0"));
    // With 14 rows, more than 13, the fill leaves the table as it is and the changed name "mine"
    // stays.
    db.exec(QStringLiteral("INSERT INTO WeighUnitTable VALUES (13, 'extra')"));
    fillWeightUnitTable(db);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT UnitName FROM WeighUnitTable WHERE UnitId = 0")).toString(), QStringLiteral("mine"));
}

TEST(DataModule, HotkeyFunctionsFillTheKeyListWithinItsSize)
{
    testsupport::TempFolder dir;
    TDM dm(dir.path());
    dm.dataModuleCreate(QDate(2024, 3, 1));
    SqliteDb &db = dm.connection();
    // One slot per hot key, 224 in all, each starting as "0".
    QStringList keys(224, QStringLiteral("0"));
    // Before createHotkeyTables runs there is no table to read, and the list stays as it was.
    loadHotkeyFunctions(db, keys); // no table yet: nothing changes
    EXPECT_EQ(keys, QStringList(224, QStringLiteral("0")));

    createHotkeyTables(db);
    // iHotKey n fills keys[n - 1]: key 1 puts 0xAAAA05, written in decimal as 11184645, in
    // keys[0], and key 224 puts 11184641 in keys[223]; keys 225 and 0 fall outside 1..224 and are
    // ignored, so 222 slots stay "0".
    for (auto [key, value] : {std::pair{1, 0xAAAA05}, {224, 0xAAAA01}, {225, 0xAAAA02}, {0, 0xAAAA03}})
        db.exec(QStringLiteral("INSERT INTO HotkeyFunDetail (iHotKey, KeyValue) VALUES (?, ?)"), {key, value});
    loadHotkeyFunctions(db, keys);
    EXPECT_EQ(keys[0], QStringLiteral("11184645"));
    EXPECT_EQ(keys[223], QStringLiteral("11184641"));
    EXPECT_EQ(keys.count(QStringLiteral("0")), 222);
}

TEST(DataModule, StartUpFailureIsAnErrorNotACrash)
{
    testsupport::TempFolder dir;
    // A directory stands where the database file belongs, so opening it must fail with DbError
    // rather than crash.
    QDir(dir.path()).mkpath(QStringLiteral("DB/TMK5824.db")); // a folder where the file belongs
    TDM dm(dir.path());
    EXPECT_THROW(dm.dataModuleCreate(), DbError);

    testsupport::TempFolder garbage;
    QDir(garbage.path()).mkpath(QStringLiteral("DB"));
    // 4096 bytes of 'x' have no SQLite header, so the file is refused as damaged.
    garbage.write(QStringLiteral("DB/TMK5824.db"), QByteArray(4096, 'x'));
    TDM damaged(garbage.path());
    EXPECT_THROW(damaged.dataModuleCreate(), DbError);
}

TEST(DataModule, DayQueriesAndPurgeUseIndexes)
{
    testsupport::TempFolder dir;
    TDM dm(dir.path());
    dm.dataModuleCreate();
    SqliteDb &db = dm.connection();
    // A million sales over 40 days, with the planner's statistics taken, as a full shop has them.
    db.exec(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999999) "
        "INSERT INTO Sales (ScaleId, Lfcode, WeightUnit, Saletime, TickNo) "
        "SELECT '10.0.0.' || (i % 20), i % 5000, 4, datetime('2024-01-22', '+' || (i * 3) || ' seconds'), NULL FROM n"));
    // Copies every tenth sale into SalesMaster, 100,000 rows, so both tables are large enough for
    // the plan choice to matter.
    db.exec(QStringLiteral("INSERT INTO SalesMaster (ScaleIp, Saletime) SELECT ScaleId, Saletime FROM Sales WHERE ID % 10 = 0"));
    // ANALYZE stores row statistics that the planner uses to choose between an index and a full
    // scan.
    db.exec(QStringLiteral("ANALYZE"));
    const QVariantList day{QStringLiteral("2024-03-01 00:00:00"), QStringLiteral("2024-03-01 23:59:59")};
    // Both queries select one day by Saletime bounds; each plan must use an index and never scan
    // the whole table.
    for (const char *sql : {"SELECT * FROM Sales LEFT JOIN WeighUnitTable ON Sales.WeightUnit = WeighUnitTable.UnitId "
                            "WHERE Saletime >= ? AND Saletime <= ?",
                            "SELECT * FROM SalesMaster WHERE Saletime >= ? AND Saletime <= ?"}) {
        const QString plan = queryPlan(db, QString::fromLatin1(sql), day);
        EXPECT_TRUE(plan.contains(QLatin1String("USING INDEX"))) << plan.toStdString();
        EXPECT_FALSE(plan.contains(QLatin1String("SCAN"))) << plan.toStdString();
    }
    for (const char *table : {"Sales", "SalesMaster"}) {
        const QString plan = queryPlan(db, QStringLiteral("DELETE FROM %1 WHERE Saletime < ?").arg(QLatin1String(table)),
                                       {day[0]});
        // "INDEX Sales" also matches SalesMaster's index SalesMaster_Saletime, so one check covers
        // the purge of both tables.
        EXPECT_TRUE(plan.contains(QLatin1String("INDEX Sales"))) << plan.toStdString();
        EXPECT_FALSE(plan.contains(QLatin1String("SCAN"))) << plan.toStdString();
    }
}

// DB/TMK5824.db that is no database file: a link to nothing outside the folder, a loop of links,
// a pipe, a device, junk, zeros and a sparse file of 2 GB. The start-up work and every later
// connection refuse it with the file's name and why (no statement text), nothing is made where
// a link points, and nothing outside the program folder changes.
TEST(DataModule, ADatabaseThatIsNoDatabaseFileIsRefusedByNameAndNothingIsMadeOutside)
{
    using testsupport::Hostile;
    // One hostile file: what describes it, make builds it at the path and returns whether it
    // could, and reason is the text the refusal must contain.
    struct Case {
        const char *what;
        std::function<bool(const testsupport::Sandbox &box, const QString &path)> make;
        QString reason;
    };
    // Adapts one of the shared hostile kinds into a make function.
    const auto hostile = [](Hostile h) {
        return [h](const testsupport::Sandbox &, const QString &path) { return testsupport::makeHostile(h, path); };
    };
    // Makes a make function that writes the given bytes as a regular file and succeeds only if
    // every byte was written.
    const auto bytes = [](QByteArray content) {
        return [content](const testsupport::Sandbox &, const QString &path) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
        };
    };
    const Case cases[] = {
        {"a link to nothing outside the folder",
         [](const testsupport::Sandbox &box, const QString &path) {
             // The link is relative to the DB folder, so it leads two levels up, out of the
             // program folder, to a file that does not exist.
             return QFile::link(QStringLiteral("../../outside/nothing.db"), path);
         },
         QStringLiteral("which does not exist")},
        {"a link to itself", hostile(Hostile::LinkLoop), QStringLiteral("link")},
        {"a pipe", hostile(Hostile::Pipe), QStringLiteral("not a regular file")},
        {"a link to a device node", hostile(Hostile::LinkToOwnDevice), QStringLiteral("not a regular file")},
        {"junk", bytes(QByteArray(4096, 'x')), QStringLiteral("file is not a database")},
        {"zeros", bytes(QByteArray(8192, '\0')), QStringLiteral("file is not a database")},
        {"2 GB of zeros", hostile(Hostile::Huge), QStringLiteral("file is not a database")},
    };
    for (const Case &c : cases) {
        testsupport::Sandbox box;
        QDir(box.program()).mkpath(QStringLiteral("DB"));
        const QString path = box.inProgram(QStringLiteral("DB/TMK5824.db"));
        // A case that cannot be built here is recorded as a failure and skipped rather than tested
        // against the wrong file.
        if (!c.make(box, path)) {
            ADD_FAILURE() << c.what << ": could not be made";
            continue;
        }
        // Snapshots taken before start-up, so that any file made or changed, inside or outside,
        // shows up as a difference afterwards.
        const QStringList outside = box.outsideState();
        const QStringList inside = testsupport::treeSnapshot(box.program());
        TDM dm(box.program());
        QString told;
        try {
            dm.dataModuleCreate(QDate(2024, 3, 1));
            ADD_FAILURE() << c.what << ": the start-up work took it";
        } catch (const DbError &e) {
            told = e.message();
        }
        EXPECT_TRUE(told.contains(path)) << c.what << ": " << told.toStdString();
        EXPECT_TRUE(told.contains(c.reason)) << c.what << ": " << told.toStdString();
        EXPECT_TRUE(told.startsWith(path)) << c.what << ": " << told.toStdString();
        // The path must appear exactly once, followed by ':' or ' ', so the message names the file
        // without repeating it.
        EXPECT_EQ(told.count(path + u':') + told.count(path + u' '), 1) << c.what << ": " << told.toStdString();
        EXPECT_FALSE(told.contains(QLatin1String("CREATE"))) << c.what << ": " << told.toStdString();
        // A later connection (a report, an upload) is refused the same way, and makes nothing.
        told.clear();
        try {
            // After the failed start-up, a later request for the connection must be refused again,
            // not open or make the file.
            dm.connection();
            ADD_FAILURE() << c.what << ": a connection was opened";
        } catch (const DbError &e) {
            told = e.message();
        }
        EXPECT_TRUE(told.contains(path) && told.contains(c.reason)) << c.what << ": " << told.toStdString();
        EXPECT_EQ(box.outsideState(), outside) << c.what;
        EXPECT_EQ(testsupport::treeSnapshot(box.program()), inside) << c.what;
    }
}

// Another program's database in the suite's place (a sound SQLite file without the suite's tables
// or columns): a query is refused naming the file, not with the statement.
TEST(DataModule, ADatabaseWithoutTheSuitesTablesIsToldByName)
{
    testsupport::TempFolder folder;
    const QString path = folder.file(QStringLiteral("TMK5824.db"));
    {
        tmk::SqliteDb other;
        // The other program's file is made with Create; the suite's open below uses Refuse, which
        // opens only a file that already exists.
        other.open(path, 5000, tmk::SqliteDb::Missing::Create);
        other.exec(QStringLiteral("CREATE TABLE PackTypeFun (Other INTEGER)"));
    }
    tmk::SqliteDb db;
    db.open(path, 5000, tmk::SqliteDb::Missing::Refuse);
    // The first statement fails because PackTypeFun lacks the ID and KeyValue columns, the second
    // because HotkeyFun is missing; both must get the same message naming the file, with no
    // statement text.
    for (const char *sql : {"select ID, KeyValue from PackTypeFun order by ID", "select * from HotkeyFun"}) {
        QString told;
        try {
            db.prepare(QLatin1String(sql));
            ADD_FAILURE() << sql << ": prepared";
        } catch (const DbError &e) {
            told = e.message();
        }
        EXPECT_TRUE(told.startsWith(path + QStringLiteral(" is not a database of the suite"))) << told.toStdString();
        EXPECT_FALSE(told.contains(QLatin1String("select"))) << told.toStdString();
    }
}

// A database that goes away while the program runs is told, not made anew by the next query.
TEST(DataModule, AConnectionMakesNoDatabaseTheStartUpDidNotAccept)
{
    testsupport::Sandbox box;
    TDM dm(box.program());
    dm.dataModuleCreate(QDate(2024, 3, 1));
    const QString path = box.inProgram(QStringLiteral("DB/TMK5824.db"));
    // Replaces the accepted database with a link to a file that does not exist outside the program
    // folder.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::link(box.inOutside(QStringLiteral("nothing.db")), path));
    try {
        dm.connection();
        ADD_FAILURE() << "a connection was opened";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
    }
    // The refused connection made nothing at the place the link names.
    EXPECT_FALSE(QFileInfo::exists(box.inOutside(QStringLiteral("nothing.db"))));
    ASSERT_TRUE(QFile::remove(path));
    // With the link removed as well, the connection still throws instead of making a new empty
    // database, and the path stays absent.
    EXPECT_THROW(dm.connection(), DbError);
    EXPECT_FALSE(QFileInfo::exists(path));
    // A link to a database file elsewhere is the user's choice: it is opened at the file it names.
    {
        SqliteDb real;
        real.open(box.inOutside(QStringLiteral("real.db")));
        real.exec(QStringLiteral("CREATE TABLE Kept (x)"));
    }
    // A link to an existing database is opened at its target: the table Kept is visible through
    // the connection, and the path stays a link.
    ASSERT_TRUE(QFile::link(box.inOutside(QStringLiteral("real.db")), path));
    EXPECT_TRUE(tableExists(dm.connection(), QStringLiteral("Kept")));
    EXPECT_TRUE(QFileInfo(path).isSymLink());
}
