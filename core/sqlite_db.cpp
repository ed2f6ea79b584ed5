#include "core/sqlite_db.h"

#include "core/base/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace tmk {

namespace {

// Failures that are the file's own (not a database, damaged, unreadable, full, read-only):
// they are told with the file's name, not with the statement that met them.
bool isFileFault(int rc)
{
    switch (rc & 0xFF) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return true;
    default:
        return false;
    }
}

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

SqliteDb::~SqliteDb()
{
    close();
}

void SqliteDb::open(const QString &path, int busyTimeoutMs, Missing missing)
{
    close();
    // What is at the path: a regular file, a link to one (opened at the file it names), or
    // nothing. Everything else, a link to nothing included, is refused by its kind.
    QString target, error;
    if (!files::checkWritable(path, &target, &error))
        throw DbError(error.replace(QStringLiteral("nothing was written"), QStringLiteral("it is not opened")));
    if (!QFileInfo::exists(target)) {
        if (missing == Missing::Refuse)
            throw DbError(QStringLiteral("%1 does not exist, so it is not opened.").arg(shown(path)));
        // Made only where the path is: O_EXCL with O_NOFOLLOW makes nothing through a link put
        // there meanwhile.
        const int fd = ::open(QFile::encodeName(target).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            throw DbError(QStringLiteral("%1: %2").arg(shown(path), qt_error_string(errno)));
        if (fd >= 0)
            ::close(fd);
    }
    // The folders of the path are followed once here; SQLite then opens the file without
    // following any link, so a link put in the file's place since the check is refused.
    const QFileInfo info(target);
    const QString folder = info.dir().canonicalPath();
    if (folder.isEmpty())
        throw DbError(QStringLiteral("%1: the folder %2 does not exist, so it is not opened.")
                          .arg(shown(path), shown(info.absolutePath())));
    const QString real = folder + u'/' + info.fileName();
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(real.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        sqlite3_close(db);
        throw DbError(QStringLiteral("%1 cannot be opened as a database: %2.").arg(shown(path), msg));
    }
    // The first read of the file: junk or a file of zeros is told here, naming the file.
    sqlite3_busy_timeout(db, busyTimeoutMs);
    const int probe = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (probe != SQLITE_OK) {
        const QString msg = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        throw DbError(QStringLiteral("%1 cannot be opened as a database: %2.").arg(shown(path), msg));
    }
    m_db = db;
    m_path = path;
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
    if (!m_db)
        throw DbError(what.isEmpty() ? QStringLiteral("database not open")
                                     : QStringLiteral("database not open: %1").arg(what));
    const QString msg = QString::fromUtf8(sqlite3_errmsg(m_db));
    // A fault of the file is told with the file's name; the statement would say nothing more.
    if (isFileFault(sqlite3_extended_errcode(m_db)))
        throw DbError(QStringLiteral("%1: %2.").arg(shown(m_path), msg));
    // So is a database that lacks what the suite keeps there (another program's file in its
    // place): the statement would name only the table.
    if (msg.startsWith(QLatin1String("no such table")) || msg.startsWith(QLatin1String("no such column")))
        throw DbError(QStringLiteral("%1 is not a database of the suite (%2).").arg(shown(m_path), msg));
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
