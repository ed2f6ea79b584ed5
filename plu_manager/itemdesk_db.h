#pragma once
// Itemdesk's stored tables: its tables in DB/TMK5824.db (package-type keys, and the custom
// hotkey functions when that option is on), the small statements the forms use, the DB folder
// with the names of a sheet's side files, and the next-free-number rule of the memory tables
// (whose file codec is core/mem_table_file). Every value goes into a statement as a bound
// parameter; only table names from the program itself are part of the statement text.
#include "core/language.h"
#include "core/mem_table_file.h"
#include "core/sqlite_db.h"

#include <QString>

namespace itemdesk {

class ItemdeskDb {
public:
    // `programDir`: the program folder; the database is programDir/DB/TMK5824.db.
    explicit ItemdeskDb(const QString &programDir);

    QString dbDir() const;
    QString databasePath() const;
    QString deptSetFile() const;

    // Makes DB and the database file when missing, creates the tables (the hotkey tables only
    // when `customHotkeys` is on, then PackTypeFun) and closes the connection. Throws DbError.
    void dataModuleCreate(bool customHotkeys);

    // The connection, opened on first use and kept open.
    tmk::SqliteDb &connection();

    // Deletes every row of a table the program names.
    void deleteAllRows(const QString &table);
    void insertHotkeyFunDetail(int hotkey, qint64 keyValue);
    // HotkeyFun := the non-empty [CustomHotkeyFun_Settings] HotkeyFun<n>.Caption, n = 1..20.
    void loadHotkeyFunCaptions(const tmk::LanguageFile &language);
    // True when HotkeyFunDetail has a row for the key (false when the table does not exist).
    bool hotkeyHasFunction(int hotkey);

private:
    QString m_programDir;
    tmk::SqliteDb m_db;
};

// The largest value of the integer field plus 1; 1 for an empty table or an unknown field.
int NextFieldValue(const tmk::MemTable &table, const QString &fieldName);

// DB/NutritionSet_<sheet base name>_<tag>.db and DB/LfcodeNutrition_<...>_<tag>.db of the open
// sheet, where the tag is 8 hex digits of the SHA-1 of the sheet's absolute path, so that sheets
// of one name in different folders keep tables of their own; empty while the sheet has no name.
QString NutritionSetFileName(const QString &programDir, const QString &sheetFile);
QString LfcodeNutritionFileName(const QString &programDir, const QString &sheetFile);
// DB/NutritionSheet_<sheet base name>_<tag>.txt: the absolute path of the sheet the tables of
// that tag belong to (UTF-8), by which they are found again after the sheet has moved.
QString NutritionSheetNoteFile(const QString &programDir, const QString &sheetFile);

} // namespace itemdesk
