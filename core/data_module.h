#pragma once
// The sales database DB/TMK5824.db in the program folder: its schema (sales, ticket totals,
// weight-unit names and the layout of the PLU manager's custom hotkey tables), the column
// upgrade of older files, the 40-day purge and the connection the windows share. The PLU
// manager keeps its own tables in the same file.
#include "core/mem_table_file.h"
#include "core/sqlite_db.h"

#include <QDate>
#include <QStringList>

namespace tmk {

// Creates a zero-length file when none exists (SQLite takes it as an empty database).
void createEmptyFile(const QString &path);

// Sales, WeighUnitTable (with its fill) and SalesMaster with their indexes.
void createSalesTables(SqliteDb &db);
// Refills WeighUnitTable with the 13 unit names when it holds fewer than 13 rows.
void fillWeightUnitTable(SqliteDb &db);
// Deletes the Sales and SalesMaster rows sold before `today` minus 40 days.
void purgeOldSales(SqliteDb &db, const QDate &today);
// Adds the column when no table statement of `table` holds its definition. Table names and
// definitions come from the program only.
void addColumnIfMissing(SqliteDb &db, const QString &table, const QString &columnDefinition);
// The ten Sales columns that older files lack, then the ticket-number index.
void upgradeSalesColumns(SqliteDb &db);
// HotkeyFun and HotkeyFunDetail, as the PLU manager creates them.
void createHotkeyTables(SqliteDb &db);
// Puts the custom key functions of HotkeyFunDetail (AAAA00h + n, as decimal text) into the
// key list at position iHotKey - 1; rows outside the list are passed over. Nothing changes
// when the table does not exist.
void loadHotkeyFunctions(SqliteDb &db, QStringList &keys);
bool tableExists(SqliteDb &db, const QString &table);

// The data module: the database file of a program folder and the connection shared by the
// windows that query it.
class TDM {
public:
    explicit TDM(const QString &programDir);

    QString databasePath() const;

    // Start-up work: makes DB, creates the file, creates missing tables and columns, purges
    // sales older than 40 days and closes the connection again. Throws DbError.
    void dataModuleCreate(const QDate &today = QDate::currentDate());

    // The shared connection, opened on first use.
    SqliteDb &connection();
    void closeConnection() { m_db.close(); }

    // The in-memory tables several windows share. Each has its fields from the start and no
    // rows; the windows that use a table fill and empty it.
    MemTable dataBarcodeSet; // the user barcode formats
    MemTable dataSalelist;   // field template of the temporary table of the report by clerk
    MemTable dataTracecode;  // trace-code state per scale
    MemTable dataDeptment;   // the departments of the PLU manager's department file

private:
    QString m_programDir;
    SqliteDb m_db;
};

} // namespace tmk
