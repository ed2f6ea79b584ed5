#pragma once
// A thin layer over the SQLite C API: one connection, prepared statements with bound
// parameters and transactions that roll back unless committed. Every failure throws DbError
// with SQLite's message, so callers that store many rows keep their code straight and one
// catch decides what a failure means.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <initializer_list>
#include <memory>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace tmk {

class DbError : public std::runtime_error {
public:
    explicit DbError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

class SqlStatement;

class SqliteDb {
public:
    SqliteDb() = default;
    ~SqliteDb();
    SqliteDb(const SqliteDb &) = delete;
    SqliteDb &operator=(const SqliteDb &) = delete;

    // Whether open() may make the file when nothing is at the path.
    enum class Missing { Create, Refuse };

    // Opens the database file: only a regular file, or the regular file a link names, is opened
    // (a device, a pipe, a link to nothing or a loop of links is refused with the file's name),
    // and a missing file is made only where the path itself is, never through a link. A file
    // that is no database (junk, zeros) is refused when it is opened, naming the file, rather
    // than at the first statement. Another program may hold the file for a moment: statements
    // wait up to busyTimeoutMs for its lock. Throws DbError.
    void open(const QString &path, int busyTimeoutMs = 5000, Missing missing = Missing::Create);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    QString path() const { return m_path; }

    // Runs one statement with its parameters bound by position (1, 2, ...). A null QVariant
    // binds NULL, integers and Booleans bind integers, doubles bind reals, QString binds text
    // and QByteArray binds a blob.
    void exec(const QString &sql, const QVariantList &params = {});
    // First column of the first row, or a null QVariant when there is no row.
    QVariant scalar(const QString &sql, const QVariantList &params = {});
    SqlStatement prepare(const QString &sql);

    void begin();
    void commit();
    void rollback();
    bool inTransaction() const;

    sqlite3 *handle() const { return m_db; }
    [[noreturn]] void fail(const QString &what) const;

private:
    sqlite3 *m_db = nullptr;
    QString m_path;
};

// A prepared statement. Bind, step through the rows, reset to run it again.
class SqlStatement {
public:
    SqlStatement(SqliteDb &db, sqlite3_stmt *stmt) : m_db(&db), m_stmt(stmt) {}
    SqlStatement(SqlStatement &&other) noexcept;
    SqlStatement &operator=(SqlStatement &&other) noexcept;
    ~SqlStatement();

    void bind(int index, const QVariant &value);
    void bindAll(const QVariantList &values);
    // Typed binds for statements that run many times.
    void bindNull(int index);
    void bindInt(int index, qint64 value);
    void bindDouble(int index, double value);
    void bindText(int index, const QByteArray &utf8);
    // Runs the statement with the values bound so far, then resets it (bindings stay).
    void execute();
    // Advances to the next row; false when there is none (the statement then is done).
    bool next();
    // Runs a statement without a result (binds, steps once, resets).
    void run(const QVariantList &values);
    void reset();

    int columnCount() const;
    bool isNull(int col) const;
    qint64 int64(int col) const;
    double real(int col) const;
    QString text(int col) const;
    QByteArray blob(int col) const;
    QVariant value(int col) const;

private:
    // Throws DbError naming the parameter when a bind did not return SQLITE_OK.
    void checkBind(int index, int rc);

    SqliteDb *m_db;
    sqlite3_stmt *m_stmt;
};

// Begins a transaction and rolls it back on leaving the scope unless commit() was called.
class Transaction {
public:
    explicit Transaction(SqliteDb &db) : m_db(db) { m_db.begin(); }
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();
    void rollback();
    bool isActive() const { return m_active; }

private:
    SqliteDb &m_db;
    bool m_active = true;
};

} // namespace tmk
