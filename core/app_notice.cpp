#include "app_notice.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tmk {

namespace {

const QString kPrefix = QStringLiteral("notice-");

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// What stands at `name` in the folder `dirFd`, in words, for a refusal.
QString kindAt(int dirFd, const QByteArray &name)
{
    struct stat st {};
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return qt_error_string(errno);
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("it is a link, and the notice folder is never followed through a link");
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("it is not a folder");
    return QStringLiteral("it cannot be opened");
}

// Opens `folder` as a folder without following a link at the notice folder or below it (the
// folders above it are the system's or the user's choice and are followed). With `make`, what is
// missing is made, readable by the user only; nothing that was already there is changed.
// The folder's descriptor, or -1 with *error naming the folder and why.
int openNoticeFolder(const QString &folder, bool make, QString *error)
{
    const auto fail = [&](const QString &path, const QString &why) {
        if (error)
            *error = QStringLiteral("The notice folder %1 cannot be used: %2.").arg(shown(path), why);
        return -1;
    };
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString base = QDir::cleanPath(QFileInfo(noticeFolder()).absoluteFilePath());
    QString top = clean;
    QStringList below;
    if (clean.startsWith(base + u'/')) {
        top = base;
        below = clean.mid(base.size() + 1).split(u'/', Qt::SkipEmptyParts);
    }
    const QFileInfo topInfo(top);
    const QString parent = topInfo.absolutePath();
    if (make && !QDir().mkpath(parent))
        return fail(top, QStringLiteral("the folder %1 cannot be made").arg(shown(parent)));
    int fd = ::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(top, QStringLiteral("%1: %2").arg(shown(parent), qt_error_string(errno)));
    QString path = parent;
    for (const QString &part : QStringList{topInfo.fileName()} + below) {
        path += u'/' + part;
        const QByteArray name = QFile::encodeName(part);
        // mkdir never follows a link in the name's place; the mode is the one of a new folder.
        if (make && ::mkdirat(fd, name.constData(), 0700) != 0 && errno != EEXIST) {
            const int err = errno;
            ::close(fd);
            return fail(path, qt_error_string(err));
        }
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            const QString why = errno == ENOENT ? qt_error_string(errno) : kindAt(fd, name);
            ::close(fd);
            return fail(path, why);
        }
        ::close(fd);
        fd = next;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
            ::close(fd);
            return fail(path, QStringLiteral("it belongs to another user"));
        }
    }
    return fd;
}

// A path to `name` in the open folder that is short whatever the folder's own path: sockets
// have a bound of about 107 bytes, which a deep runtime folder alone may pass.
QString shortPath(int dirFd, const QString &name)
{
    return QStringLiteral("/proc/self/fd/%1/%2").arg(dirFd).arg(name);
}

// The names the listeners give their sockets: notice-<process>-<hex>.
bool isListenerName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^notice-[0-9]+-[0-9a-f]+$"));
    return pattern.match(name).hasMatch();
}

} // namespace

QString noticeFolder()
{
    const QString over = qEnvironmentVariable("SCALESUITE_NOTICE_DIR");
    if (!over.isEmpty())
        return over;
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return base + QStringLiteral("/scalesuite-notices");
}

NoticeListener::NoticeListener(QString word, QString folder, QObject *parent)
    : QObject(parent), m_word(std::move(word)), m_folder(std::move(folder))
{
}

NoticeListener::~NoticeListener()
{
    if (m_server)
        m_server->close();   // removes the socket, through the folder still open
    if (m_dirFd >= 0)
        ::close(m_dirFd);
}

QString NoticeListener::socketName() const
{
    return kPrefix + QString::number(QCoreApplication::applicationPid()) + u'-' + QString::number(quintptr(this), 16);
}

QString NoticeListener::socketPath() const
{
    return m_folder + u'/' + socketName();
}

bool NoticeListener::listen(QString *error)
{
    if (m_dirFd < 0)
        m_dirFd = openNoticeFolder(m_folder, true, error);
    if (m_dirFd < 0)
        return false;
    // A socket of this name left by an ended copy of the same process number goes; anything
    // else of the name is left alone (and the listen then fails, telling it).
    const QByteArray name = QFile::encodeName(socketName());
    struct stat st {};
    if (::fstatat(m_dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode))
        ::unlinkat(m_dirFd, name.constData(), 0);
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *s = m_server->nextPendingConnection()) {
                connect(s, &QLocalSocket::readyRead, this, [this, s] { readFrom(s); });
                connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
                readFrom(s);
            }
        });
    }
    if (!m_server->listen(shortPath(m_dirFd, socketName()))) {
        if (error)
            *error = QStringLiteral("The notice socket %1 cannot be opened: %2.")
                         .arg(shown(socketPath()), m_server->errorString());
        return false;
    }
    return true;
}

void NoticeListener::readFrom(QLocalSocket *socket)
{
    while (socket->canReadLine()) {
        const QList<QByteArray> parts = socket->readLine(256).trimmed().split(' ');
        if (parts.size() == 3 && QString::fromUtf8(parts[0]) == m_word)
            emit noticed(parts[1].toLongLong(), parts[2].toLongLong());
    }
}

int sendNotice(const QString &word, qint64 wParam, qint64 lParam, const QString &folder, int timeoutMs, int totalMs,
               int *untried)
{
    if (untried)
        *untried = 0;
    const int dirFd = openNoticeFolder(folder, false, nullptr);
    if (dirFd < 0)
        return 0;   // no folder, or one that is not the suite's: nobody listens there
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{dirFd};
    QStringList names;
    if (const int listFd = ::dup(dirFd); listFd >= 0) {
        if (DIR *dir = ::fdopendir(listFd)) {
            while (const dirent *e = ::readdir(dir)) {
                const QString name = QFile::decodeName(e->d_name);
                if (name.startsWith(kPrefix))
                    names << name;
            }
            ::closedir(dir);
        } else {
            ::close(listFd);
        }
    }
    const QByteArray line = word.toUtf8() + ' ' + QByteArray::number(wParam) + ' ' + QByteArray::number(lParam) + '\n';
    int reached = 0;
    const QDeadlineTimer budget(totalMs);
    for (const QString &name : names) {
        // Only sockets are listeners; a file, a pipe or a link of the name is someone else's.
        const QByteArray native = QFile::encodeName(name);
        struct stat st {};
        if (::fstatat(dirFd, native.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        const int wait = int(std::min<qint64>(timeoutMs, budget.remainingTime()));
        if (wait <= 0) {
            if (untried)
                ++*untried;
            continue;
        }
        QLocalSocket socket;
        socket.connectToServer(shortPath(dirFd, name));
        if (!socket.waitForConnected(wait)) {
            // Nobody listens: the socket of a listener that ended without closing it. Only one
            // of our listeners' own, of this user, goes.
            if (socket.error() == QLocalSocket::ConnectionRefusedError && st.st_uid == ::geteuid()
                && isListenerName(name))
                ::unlinkat(dirFd, native.constData(), 0);
            continue;
        }
        socket.write(line);
        if (socket.waitForBytesWritten(int(std::clamp<qint64>(budget.remainingTime(), 1, timeoutMs))))
            ++reached;
        socket.disconnectFromServer();
    }
    return reached;
}

} // namespace tmk
