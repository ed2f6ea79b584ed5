/*
 * Keeps Itemdesk's database file in the program folder's DB directory and runs its few statements
 * through the one connection that ItemdeskDb holds. dataModuleCreate is meant to run first: it
 * makes the folder and the file, creates the tables and closes the connection. Every later method
 * reaches the database through connection(), which reopens that same path when needed and then
 * keeps it open. Values go into statements only as bound parameters. Beside the class,
 * NextFieldValue finds the next free number of a memory table, and the nutrition name helpers
 * build each sheet's side-file paths in DB from the sheet's base name and a hash of its full path.
 */
#include "itemdesk_db.h"
#include "core/data_module.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace itemdesk {

ItemdeskDb::ItemdeskDb(const QString &programDir) : m_programDir(programDir) {}

// The paths are rebuilt from m_programDir on every call; databasePath and deptSetFile append with
// '/', the separator that QDir::filePath also uses.
QString ItemdeskDb::dbDir() const { return QDir(m_programDir).filePath(QStringLiteral("DB")); }
QString ItemdeskDb::databasePath() const { return dbDir() + QStringLiteral("/TMK5824.db"); }
QString ItemdeskDb::deptSetFile() const { return dbDir() + QStringLiteral("/DeptSet.db"); }

void ItemdeskDb::dataModuleCreate(bool customHotkeys)
{
    // mkpath also returns true when the folder already exists, so only a real failure throws, and
    // the message names both the folder and the database that stays unopened.
    if (!QDir().mkpath(dbDir()))
        throw tmk::DbError(QStringLiteral("The folder %1 cannot be made, so %2 is not opened.")
                               .arg(QDir::toNativeSeparators(dbDir()), QDir::toNativeSeparators(databasePath())));
    // The file is made before the open because this open, like the later ones in connection(), is
    // given Missing::Refuse.
    tmk::createEmptyFile(databasePath());
    // Any connection left open from earlier is closed first, so the open below is on the path just
    // made.
    m_db.close();
    m_db.open(databasePath(), 5000, tmk::SqliteDb::Missing::Refuse);
    // The hotkey tables are made only with the custom hotkey option; PackTypeFun is made in either
    // case, and "if not exists" leaves an existing table and its rows as they are.
    if (customHotkeys)
        tmk::createHotkeyTables(m_db);
    m_db.exec(QStringLiteral("CREATE TABLE if not exists PackTypeFun (ID INTEGER PRIMARY KEY, FunName varchar(30) NULL, "
                             "KeyValue varchar(10), remark varchar(60))"));
    // Closed at the end, so the first connection() afterwards opens the file afresh.
    m_db.close();
}

tmk::SqliteDb &ItemdeskDb::connection()
{
    // Only the file the start-up work accepted or made is opened: one gone since, or a link put
    // in its place, is told, never made anew where a link points.
    if (!m_db.isOpen())
        m_db.open(databasePath(), 5000, tmk::SqliteDb::Missing::Refuse);
    return m_db;
}

void ItemdeskDb::deleteAllRows(const QString &table)
{
    // The table name is joined into the statement text rather than bound, so only names the
    // program itself holds may be passed; the caption loader passes HotkeyFun.
    connection().exec(QStringLiteral("DELETE FROM ") + table);
}

void ItemdeskDb::insertHotkeyFunDetail(int hotkey, qint64 keyValue)
{
    connection().exec(QStringLiteral("INSERT INTO HotkeyFunDetail (iHotKey, KeyValue) VALUES (?, ?)"),
                      {hotkey, keyValue});
}

void ItemdeskDb::loadHotkeyFunCaptions(const tmk::LanguageFile &language)
{
    tmk::SqliteDb &db = connection();
    // The delete and all the inserts share one transaction, which is committed only after the last
    // caption.
    tmk::Transaction t(db);
    deleteAllRows(QStringLiteral("HotkeyFun"));
    // Captions 1..20 are looked up and an empty one is skipped, so the stored numbers can have
    // gaps: if only captions 1, 2 and 4 are non-empty, three rows with KeyValue 1, 2 and 4 result.
    for (int n = 1; n <= 20; ++n) {
        const QString caption = language.text(QStringLiteral("CustomHotkeyFun_Settings"),
                                              QStringLiteral("HotkeyFun%1.Caption").arg(n), QString());
        if (!caption.isEmpty())
            db.exec(QStringLiteral("INSERT INTO HotkeyFun (FunName, KeyValue) VALUES (?, ?)"), {caption, n});
    }
    t.commit();
}

bool ItemdeskDb::hotkeyHasFunction(int hotkey)
{
    tmk::SqliteDb &db = connection();
    // A database made without the custom-hotkey option has no HotkeyFunDetail table, so false is
    // returned instead of running a query on a missing table.
    if (!tmk::tableExists(db, QStringLiteral("HotkeyFunDetail")))
        return false;
    // Any number of rows for the key above zero gives true.
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM HotkeyFunDetail WHERE iHotKey = ?"), {hotkey}).toLongLong() > 0;
}

int NextFieldValue(const tmk::MemTable &table, const QString &fieldName)
{
    const int f = table.fieldIndex(fieldName);
    if (f < 0)
        return 1;
    int best = 0;
    bool any = false;
    for (const QVariantList &row : table.rows) {
        // Rows too short for the field and null cells are skipped; a cell that does not convert
        // counts as 0.
        if (f >= row.size() || row.at(f).isNull())
            continue;
        const int v = row.at(f).toInt();
        // Seeding best from the first counted value rather than from 0 lets a column of negatives
        // give its own maximum: -5 and -2 give -1, while 3, null and 7 give 8.
        best = any ? std::max(best, v) : v;
        any = true;
    }
    return any ? best + 1 : 1;
}

namespace {
QString sideFile(const QString &programDir, const QString &sheetFile, const QString &prefix,
                 const QString &suffix = QStringLiteral(".db"))
{
    // A blank sheet name gives an empty path, which the three name functions pass on unchanged.
    if (sheetFile.trimmed().isEmpty())
        return {};
    // The base name keeps the file recognisable; the tag of the sheet's full path keeps sheets
    // of one name in different folders from sharing (and pruning) each other's tables.
    const QFileInfo sheet(sheetFile);
    // The cleaned absolute path gives one tag for the relative and the "./" or "../" spellings of
    // one file, and only the first 8 hex digits of the SHA-1 are kept; completeBaseName drops only
    // the last suffix, so a.b.plu yields a.b.
    const QByteArray tag = QCryptographicHash::hash(QDir::cleanPath(sheet.absoluteFilePath()).toUtf8(),
                                                    QCryptographicHash::Sha1).toHex().left(8);
    return QDir(programDir).filePath(QStringLiteral("DB/") + prefix + sheet.completeBaseName() + u'_'
                                     + QString::fromLatin1(tag) + suffix);
}
} // namespace

QString NutritionSetFileName(const QString &programDir, const QString &sheetFile)
{
    return sideFile(programDir, sheetFile, QStringLiteral("NutritionSet_"));
}

QString LfcodeNutritionFileName(const QString &programDir, const QString &sheetFile)
{
    return sideFile(programDir, sheetFile, QStringLiteral("LfcodeNutrition_"));
}

// The same prefix-free base name and tag as the two tables, with .txt in place of .db, so the note
// pairs with that sheet's tables.
QString NutritionSheetNoteFile(const QString &programDir, const QString &sheetFile)
{
    return sideFile(programDir, sheetFile, QStringLiteral("NutritionSheet_"), QStringLiteral(".txt"));
}

} // namespace itemdesk
