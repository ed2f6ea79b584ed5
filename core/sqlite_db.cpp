#include "core/sqlite_db.h"

#include <sqlite3.h>

namespace tmk {

SqliteDb::~SqliteDb()
{
    close();
}

void SqliteDb::open(const QString &path, int busyTimeoutMs)
{
    close();
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        sqlite3_close(db);
        throw DbError(QStringLiteral("%1: %2").arg(path, msg));
    }
    m_db = db;
    m_path = path;
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
}

void SqliteDb::close()
{
    if (!m_db)
        return;
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void SqliteDb::fail(const QString &what) const
{
    const QString msg = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("database not open");
    throw DbError(what.isEmpty() ? msg : QStringLiteral("%1: %2").arg(msg, what));
}

SqlStatement SqliteDb::prepare(const QString &sql)
{
    if (!m_db)
        fail(sql);
    sqlite3_stmt *stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK)
        fail(sql);
    return SqlStatement(*this, stmt);
}

void SqliteDb::exec(const QString &sql, const QVariantList &params)
{
    prepare(sql).run(params);
}

QVariant SqliteDb::scalar(const QString &sql, const QVariantList &params)
{
    SqlStatement st = prepare(sql);
    st.bindAll(params);
    return st.next() ? st.value(0) : QVariant();
}

void SqliteDb::begin() { exec(QStringLiteral("BEGIN")); }
void SqliteDb::commit() { exec(QStringLiteral("COMMIT")); }
void SqliteDb::rollback()
{
    if (inTransaction())
        exec(QStringLiteral("ROLLBACK"));
}
bool SqliteDb::inTransaction() const { return m_db && !sqlite3_get_autocommit(m_db); }

SqlStatement::SqlStatement(SqlStatement &&other) noexcept : m_db(other.m_db), m_stmt(other.m_stmt)
{
    other.m_stmt = nullptr;
}

SqlStatement &SqlStatement::operator=(SqlStatement &&other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_db = other.m_db;
        m_stmt = other.m_stmt;
        other.m_stmt = nullptr;
    }
    return *this;
}

SqlStatement::~SqlStatement()
{
    sqlite3_finalize(m_stmt);
}

void SqlStatement::bind(int index, const QVariant &value)
{
    if (value.isNull())
        return bindNull(index);
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return bindDouble(index, value.toDouble());
    case QMetaType::QString:
        return bindText(index, value.toString().toUtf8());
    case QMetaType::QByteArray: {
        const QByteArray b = value.toByteArray();
        return checkBind(index, sqlite3_bind_blob(m_stmt, index, b.constData(), int(b.size()), SQLITE_TRANSIENT));
    }
    default:
        return bindInt(index, value.toLongLong());
    }
}

void SqlStatement::checkBind(int index, int rc)
{
    if (rc != SQLITE_OK)
        m_db->fail(QStringLiteral("parameter %1").arg(index));
}

void SqlStatement::bindNull(int index)
{
    checkBind(index, sqlite3_bind_null(m_stmt, index));
}

void SqlStatement::bindInt(int index, qint64 value)
{
    checkBind(index, sqlite3_bind_int64(m_stmt, index, value));
}

void SqlStatement::bindDouble(int index, double value)
{
    checkBind(index, sqlite3_bind_double(m_stmt, index, value));
}

void SqlStatement::bindText(int index, const QByteArray &utf8)
{
    checkBind(index, sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
}

void SqlStatement::execute()
{
    while (next()) {
    }
    sqlite3_reset(m_stmt);
}

void SqlStatement::bindAll(const QVariantList &values)
{
    for (int i = 0; i < values.size(); ++i)
        bind(i + 1, values[i]);
}

bool SqlStatement::next()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    const QString sql = QString::fromUtf8(sqlite3_sql(m_stmt));
    sqlite3_reset(m_stmt);
    m_db->fail(sql);
}

void SqlStatement::run(const QVariantList &values)
{
    reset();
    bindAll(values);
    execute();
}

void SqlStatement::reset()
{
    sqlite3_reset(m_stmt);
}

int SqlStatement::columnCount() const { return sqlite3_column_count(m_stmt); }
bool SqlStatement::isNull(int col) const { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }
qint64 SqlStatement::int64(int col) const { return sqlite3_column_int64(m_stmt, col); }
double SqlStatement::real(int col) const { return sqlite3_column_double(m_stmt, col); }

QString SqlStatement::text(int col) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, col));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, col)) : QString();
}

QByteArray SqlStatement::blob(int col) const
{
    const void *p = sqlite3_column_blob(m_stmt, col);
    return p ? QByteArray(static_cast<const char *>(p), sqlite3_column_bytes(m_stmt, col)) : QByteArray();
}

QVariant SqlStatement::value(int col) const
{
    switch (sqlite3_column_type(m_stmt, col)) {
    case SQLITE_INTEGER: return QVariant(int64(col));
    case SQLITE_FLOAT: return QVariant(real(col));
    case SQLITE_TEXT: return QVariant(text(col));
    case SQLITE_BLOB: return QVariant(blob(col));
    default: return QVariant();
    }
}

Transaction::~Transaction()
{
    if (!m_active)
        return;
    try {
        m_db.rollback();
    } catch (const DbError &) {
        // The connection rolls back by itself when it is closed; nothing more to do here.
    }
}

void Transaction::commit()
{
    m_db.commit();
    m_active = false;
}

void Transaction::rollback()
{
    m_active = false;
    m_db.rollback();
}

} // namespace tmk
