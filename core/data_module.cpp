/*
 * Sets up the SQLite sales database DB/TMK5824.db under the program folder and the memory-table
 * layouts of the data module. dataModuleCreate makes the folder and an empty file when needed,
 * opens the file refusing a missing one, creates Sales, SalesMaster and WeighUnitTable with their
 * indexes, adds the later Sales columns to a table that lacks them, deletes old sales and closes
 * it again; connection() later reopens the same file on demand. The table helpers may run again on
 * an existing database: every CREATE uses "if not exists" and a column is only added when its
 * definition is not found.
 */
#include "core/data_module.h"

#include "core/base/files.h"
#include "core/weight_units.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tmk {

namespace {

// Added by upgradeSalesColumns to a Sales table made without them; each text must match the
// wording of the CREATE statement exactly, since addColumnIfMissing looks for it in the table's
// SQL.
const char *const kLaterSalesColumns[] = {
    "PackWeight DECIMAL", "ErrorWeight DECIMAL", "SerialNum integer", "GstRounding DECIMAL",
    "DeptId integer",     "CGST DECIMAL",        "CGSTMoney DECIMAL", "SGST DECIMAL",
    "SGSTMoney DECIMAL",  "TickNo varchar(25)",
};

} // namespace

void createEmptyFile(const QString &path)
{
    // Only a regular file (or one a link names) is a database: a device or a pipe in its place
    // is refused with its name, and a link to nothing makes nothing where it points.
    QString target, error;
    // checkWritable gives in target the path a link resolves to, so an existing file there is left
    // as it is.
    if (!files::checkWritable(path, &target, &error))
        throw DbError(error);
    if (QFileInfo::exists(target))
        return;
    QFile f(path);
    // NewOnly fails rather than truncating when a file has appeared at the path after the check;
    // the empty file is closed when f goes out of scope.
    if (!files::openWritable(f, QIODevice::WriteOnly | QIODevice::NewOnly, &error))
        throw DbError(error);
}

bool tableExists(SqliteDb &db, const QString &table)
{
    // The table name is bound as a parameter, not pasted into the SQL.
    return db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"),
                     {table}).toInt() > 0;
}

void createSalesTables(SqliteDb &db)
{
    db.exec(QStringLiteral(
        "CREATE TABLE if not exists Sales (ID INTEGER PRIMARY KEY, ScaleId varchar(30) NULL, User integer, "
        "Lfcode integer, PluName varchar(40), UnitPrice DECIMAL, WeightUnit integer, TotalPrice DECIMAL, "
        "Weight DECIMAL, Saletime datetime, OnlineTime datetime, rebate integer, quantity integer, "
        "Clerk integer, PackWeight DECIMAL, ErrorWeight DECIMAL, SerialNum integer, GstRounding DECIMAL, "
        "DeptId integer, CGST DECIMAL, CGSTMoney DECIMAL, SGST DECIMAL, SGSTMoney DECIMAL, TickNo varchar(25))"));
    // The TickNo index is made in upgradeSalesColumns, after an existing table has been given that
    // column.
    db.exec(QStringLiteral("CREATE INDEX if not exists Sales_Saletime ON Sales (Saletime)"));
    db.exec(QStringLiteral("CREATE INDEX if not exists Sales_ScaleId ON Sales (ScaleId)"));
    fillWeightUnitTable(db);
    db.exec(QStringLiteral(
        "CREATE TABLE if not exists SalesMaster (ID INTEGER PRIMARY KEY, ScaleIp varchar(30) NULL, "
        "TickNo varchar(25), Saletime datetime, TotalMoney DECIMAL, CGSTMoney DECIMAL, SGSTMoney DECIMAL, "
        "RoundingMoney DECIMAL, Weight DECIMAL)"));
    db.exec(QStringLiteral("CREATE INDEX if not exists SalesMaster_TickNo ON SalesMaster (TickNo)"));
    db.exec(QStringLiteral("CREATE INDEX if not exists SalesMaster_ScaleIp ON SalesMaster (ScaleIp)"));
    db.exec(QStringLiteral("CREATE INDEX if not exists SalesMaster_Saletime ON SalesMaster (Saletime)"));
}

void fillWeightUnitTable(SqliteDb &db)
{
    db.exec(QStringLiteral("CREATE TABLE if not exists WeighUnitTable (UnitId integer PRIMARY KEY, UnitName varchar(10))"));
    // A table with at least kWeightUnitCount rows is left alone; with fewer, all rows are replaced
    // by the full set in one transaction, ids 0 to kWeightUnitCount - 1 with names from
    // weightUnitName.
    if (db.scalar(QStringLiteral("SELECT count(*) FROM WeighUnitTable")).toInt() >= kWeightUnitCount)
        return;
    Transaction t(db);
    db.exec(QStringLiteral("DELETE FROM WeighUnitTable"));
    SqlStatement insert = db.prepare(QStringLiteral("INSERT INTO WeighUnitTable (UnitId, UnitName) VALUES (?, ?)"));
    for (int i = 0; i < kWeightUnitCount; ++i)
        insert.run({i, weightUnitName(i)});
    t.commit();
}

void purgeOldSales(SqliteDb &db, const QDate &today)
{
    // The limit is midnight 40 days before today as "yyyy-MM-dd HH:mm:ss" text and is compared
    // with Saletime as text, which orders by time when Saletime holds the same form.
    const QString limit = today.addDays(-40).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    db.exec(QStringLiteral("DELETE FROM Sales WHERE Saletime < ?"), {limit});
    db.exec(QStringLiteral("DELETE FROM SalesMaster WHERE Saletime < ?"), {limit});
}

void addColumnIfMissing(SqliteDb &db, const QString &table, const QString &columnDefinition)
{
    // SQLite keeps each table's CREATE text in sqlite_master and extends it on ALTER TABLE, so the
    // definition is searched there; backslash, % and _ are escaped so that "_" matches only
    // itself, and LIKE ignores ASCII case. Example: "PackWeight DECIMAL" becomes the pattern
    // "%PackWeight DECIMAL%".
    const int found = db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ? "
                                               "AND sql LIKE ? ESCAPE '\\'"),
                                {table, QStringLiteral("%") + QString(columnDefinition)
                                                                  .replace(u'\\', QStringLiteral("\\\\"))
                                                                  .replace(u'%', QStringLiteral("\\%"))
                                                                  .replace(u'_', QStringLiteral("\\_"))
                                            + QStringLiteral("%")})
                          .toInt();
    if (found == 0)
        db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(table, columnDefinition));
}

void upgradeSalesColumns(SqliteDb &db)
{
    for (const char *def : kLaterSalesColumns)
        addColumnIfMissing(db, QStringLiteral("Sales"), QString::fromLatin1(def));
    // Made after the columns, so TickNo exists even in a Sales table made without it.
    db.exec(QStringLiteral("CREATE INDEX if not exists Sales_TickNo ON Sales (TickNo)"));
}

void createHotkeyTables(SqliteDb &db)
{
    db.exec(QStringLiteral("CREATE TABLE if not exists HotkeyFun (ID INTEGER PRIMARY KEY, FunName varchar(30) NULL, "
                           "KeyValue integer, remark varchar(60))"));
    db.exec(QStringLiteral("CREATE TABLE if not exists HotkeyFunDetail (ID INTEGER PRIMARY KEY, iHotKey integer, "
                           "KeyValue integer)"));
}

void loadHotkeyFunctions(SqliteDb &db, QStringList &keys)
{
    // Without the table, keys are left as they are.
    if (!tableExists(db, QStringLiteral("HotkeyFunDetail")))
        return;
    SqlStatement st = db.prepare(QStringLiteral("SELECT iHotKey, KeyValue FROM HotkeyFunDetail"));
    while (st.next()) {
        const qint64 key = st.int64(0);
        // iHotKey is 1-based into keys; rows outside 1 to keys.size() are skipped, and a later row
        // for the same key overwrites an earlier one.
        if (key >= 1 && key <= keys.size())
            keys[int(key - 1)] = QString::number(st.int64(1));
    }
}

namespace {
using F = MemTableField;
QList<MemTableField> barcodeSetFields()
{
    // Each memory table's columns as name, type and size.
    return {{QStringLiteral("BarcordNo"), F::Integer, 4}, {QStringLiteral("BarcodeKind"), F::Integer, 4},
            {QStringLiteral("barcodeFormat"), F::Text, 26}, {QStringLiteral("QtyWeightoff"), F::Integer, 4}};
}
QList<MemTableField> salelistFields()
{
    return {{QStringLiteral("ScaleId"), F::Text, 30}, {QStringLiteral("LFcode"), F::Integer, 4},
            {QStringLiteral("PluName"), F::Text, 50},  {QStringLiteral("UtPric"), F::Real, 8},
            {QStringLiteral("WeiUt"), F::Integer, 4},  {QStringLiteral("TotPric"), F::Real, 8},
            {QStringLiteral("Weight"), F::Real, 8},    {QStringLiteral("Quanti"), F::Integer, 4},
            {QStringLiteral("SaleTime"), F::Text, 20}, {QStringLiteral("Clerk"), F::Integer, 4},
            {QStringLiteral("SortValue"), F::Text, 30}};
}
QList<MemTableField> tracecodeFields()
{
    return {{QStringLiteral("IP"), F::Text, 30}, {QStringLiteral("IsNewMsg"), F::Boolean, 2},
            {QStringLiteral("IsDownloadSucc"), F::Boolean, 2}, {QStringLiteral("RefreshDate"), F::DateTime, 8},
            {QStringLiteral("DownloadDate"), F::DateTime, 8}};
}
} // namespace

// Each memory table starts with its field list and no rows; the database stays closed until
// dataModuleCreate or connection() opens it.
TDM::TDM(const QString &programDir)
    : dataBarcodeSet{barcodeSetFields(), {}}, dataSalelist{salelistFields(), {}},
      dataTracecode{tracecodeFields(), {}}, dataDeptment{departmentFields(), {}}, m_programDir(programDir)
{
}

QString TDM::databasePath() const
{
    // findNoCase matches the folder and file names without regard to case.
    return files::findNoCase(m_programDir, QStringLiteral("DB/TMK5824.db"));
}

void TDM::dataModuleCreate(const QDate &today)
{
    const QString dbDir = files::findNoCase(m_programDir, QStringLiteral("DB"));
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(dbDir))
        throw DbError(QStringLiteral("The folder %1 cannot be made, so %2 is not opened.")
                          .arg(QDir::toNativeSeparators(dbDir), QDir::toNativeSeparators(databasePath())));
    const QString path = databasePath();
    createEmptyFile(path);
    // Closing first lets a second call open the file anew.
    m_db.close();
    m_db.open(path, 5000, SqliteDb::Missing::Refuse);
    createSalesTables(m_db);
    upgradeSalesColumns(m_db);
    purgeOldSales(m_db, today);
    // Closed at the end; connection() opens it again on first use.
    m_db.close();
}

SqliteDb &TDM::connection()
{
    // The file the start-up work accepted, or made: a file that is gone since, or a link put in
    // its place, is told rather than made anew where the link points.
    if (!m_db.isOpen())
        m_db.open(databasePath(), 5000, SqliteDb::Missing::Refuse);
    return m_db;
}

} // namespace tmk
