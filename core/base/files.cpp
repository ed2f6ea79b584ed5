#include "files.h"

#include "byte_scan.h"
#include "ansi_codec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tmk::files {

namespace {
QString matchEntry(const QString &dir, const QString &part)
{
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
        return part;
    if (QFileInfo::exists(dir + u'/' + part))
        return part;
    const QDir d(dir);
    if (!d.exists())
        return part;
    const QStringList entries = d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &e : entries)
        if (e.compare(part, Qt::CaseInsensitive) == 0)
            return e;
    return part;
}
} // namespace

QString findNoCase(const QString &dir, const QString &name)
{
    QString rel = name;
    rel.replace(u'\\', u'/');
    if (QDir::isAbsolutePath(rel)) {
        // Match from the root, part by part.
        QString cur = QStringLiteral("/");
        const QStringList parts = rel.split(u'/', Qt::SkipEmptyParts);
        for (const QString &p : parts)
            cur = QDir::cleanPath(cur + u'/' + matchEntry(cur, p));
        return cur;
    }
    QString cur = dir.isEmpty() ? QStringLiteral(".") : dir;
    const QStringList parts = rel.split(u'/', Qt::SkipEmptyParts);
    for (const QString &p : parts)
        cur = cur + u'/' + matchEntry(cur, p);
    return QDir::cleanPath(cur);
}

bool existsNoCase(const QString &dir, const QString &name)
{
    return QFileInfo(findNoCase(dir, name)).isFile();
}

QString mapWindowsPath(const QString &path, const QString &baseDir, const QString &driveRoot)
{
    QString p = path.trimmed();
    p.replace(u'\\', u'/');
    if (p.size() >= 2 && p[1] == u':' && p[0].isLetter()) {
        const QString drive = p.left(1).toUpper();
        QString rest = p.mid(2);
        while (rest.startsWith(u'/')) rest.remove(0, 1);
        if (!driveRoot.isEmpty())
            return findNoCase(driveRoot + u'/' + drive, rest);
        return findNoCase(QStringLiteral("/"), rest);
    }
    if (p.startsWith(u'/'))
        return findNoCase(QString(), p);
    return findNoCase(baseDir, p);
}

namespace {
std::function<void(const QString &)> &replaceHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}
void aboutToReplace(const QString &path)
{
    if (replaceHook())
        replaceHook()(path);
}
} // namespace

void setReplaceHook(std::function<void(const QString &path)> hook) { replaceHook() = std::move(hook); }

namespace {
QString nodeKind(mode_t mode)
{
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISFIFO(mode))
        return QStringLiteral("a pipe");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    return QStringLiteral("no regular file");
}

// A new file beside `target` named <target's name>.saving-XXXXXX, made by this call alone (no
// link or pipe left in its place is followed): its descriptor, or -1 with errno.
int makeTemporary(const QByteArray &target, QByteArray &temp)
{
    static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray suffix(6, '0');
        for (char &c : suffix)
            c = chars[QRandomGenerator::global()->bounded(62)];
        temp = target + ".saving-" + suffix;
        const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Makes `path` a new regular file of this call's own: whatever is in its place (a link, a pipe,
// a file) is removed first, so nothing is written through it. Its descriptor, or -1 with errno.
int makeFresh(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        return -1;
    return ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// Writes all the bytes to `fd`; false with errno (ENOSPC for a write of nothing).
bool writeFully(int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}
} // namespace

bool checkWritable(const QString &path, QString *target, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    const auto refuse = [&](const QString &what) {
        if (error)
            *error = QStringLiteral("%1: %2; nothing was written.").arg(QDir::toNativeSeparators(path), what);
        return false;
    };
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            return refuse(qt_error_string(errno));
        // Nothing there: a new file (a missing folder is told by the write).
        *target = path;
        return true;
    }
    if (S_ISREG(st.st_mode)) {
        *target = path;
        return true;
    }
    if (!S_ISLNK(st.st_mode))
        return refuse(QStringLiteral("it is %1, not a regular file").arg(nodeKind(st.st_mode)));
    const QString linked = QDir::toNativeSeparators(QFileInfo(path).symLinkTarget());
    struct stat to {};
    if (::stat(native.constData(), &to) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return refuse(QStringLiteral("it is a link to %1, which does not exist").arg(linked));
        return refuse(QStringLiteral("it is a link that cannot be followed (%1)").arg(qt_error_string(errno)));
    }
    if (!S_ISREG(to.st_mode))
        return refuse(QStringLiteral("it is a link to %1, which is %2, not a regular file").arg(linked, nodeKind(to.st_mode)));
    char *real = ::realpath(native.constData(), nullptr);
    if (!real)
        return refuse(qt_error_string(errno));
    *target = QFile::decodeName(real);
    std::free(real);
    return true;
}

bool openWritable(QFile &file, QIODeviceBase::OpenMode mode, QString *error)
{
    const QString path = file.fileName();
    QString target;
    if (!checkWritable(path, &target, error))
        return false;
    const auto fail = [&](int err) {
        if (error)
            *error = QDir::toNativeSeparators(path) + QStringLiteral(": ") + qt_error_string(err);
        return false;
    };
    // The target is no link (a link was followed above): one put there since is not followed.
    int flags = O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
    if (!(mode & QIODevice::ExistingOnly))
        flags |= O_CREAT;
    if (mode & QIODevice::NewOnly)
        flags |= O_EXCL;
    if (mode & QIODevice::Append)
        flags |= O_APPEND;
    const int fd = ::open(QFile::encodeName(target).constData(), flags, 0666);
    if (fd < 0)
        return fail(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        ::close(fd);
        if (st.st_mode != 0 && !S_ISREG(st.st_mode)) {
            if (error)
                *error = QStringLiteral("%1: it is %2, not a regular file; nothing was written.")
                             .arg(QDir::toNativeSeparators(path), nodeKind(st.st_mode));
            return false;
        }
        return fail(err);
    }
    // Only a regular file is cut: QFile cuts a file opened for writing without Append.
    if ((::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        || (!(mode & QIODevice::Append) && ::ftruncate(fd, 0) != 0)) {
        const int err = errno;
        ::close(fd);
        return fail(err);
    }
    if (!file.open(fd, QIODevice::WriteOnly | (mode & QIODevice::Append), QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (error)
            *error = QDir::toNativeSeparators(path) + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}

int openLockFile(const QString &path, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    const auto refuse = [&](const QString &what) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), what);
        return -1;
    };
    const auto refuseKind = [&](mode_t mode) {
        return refuse(QStringLiteral("it is %1, not a regular file; a lock file is only used as a regular file in its "
                                     "folder, never through a link")
                          .arg(S_ISLNK(mode) ? QStringLiteral("a link") : nodeKind(mode)));
    };
    // Checked before the open, so that no device or pipe is opened; the open itself follows no
    // link and waits for nothing, and what it opened is checked again.
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return refuseKind(st.st_mode);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int err = errno;
        if (::lstat(native.constData(), &st) == 0 && !S_ISREG(st.st_mode))
            return refuseKind(st.st_mode);
        return refuse(qt_error_string(err));
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuseKind(st.st_mode);
    }
    return fd;
}

QString lockHolder(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return QString();
    // Lines as "1: FLOCK  ADVISORY  WRITE 1234 08:01:56789 0 EOF"; a waiter's line has "->".
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray file = QByteArray::number(quint64(st.st_ino));
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 6 || f.at(1) != "FLOCK")
            continue;
        const QList<QByteArray> id = f.at(5).split(':');
        bool okMajor = false, okMinor = false;
        if (id.size() != 3 || id.at(2) != file || id.at(0).toUInt(&okMajor, 16) != major(st.st_dev)
            || id.at(1).toUInt(&okMinor, 16) != minor(st.st_dev) || !okMajor || !okMinor)
            continue;
        const QByteArray pid = f.at(4);
        QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid)));
        const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed()) : QString();
        return name.isEmpty() ? QStringLiteral("process %1").arg(QString::fromLatin1(pid))
                              : QStringLiteral("%1, process %2").arg(name, QString::fromLatin1(pid));
    }
    return QString();
}

void removeStaleTemporaries(const QString &path)
{
    QString target;
    if (!checkWritable(path, &target))
        return;
    const QFileInfo info(target);
    const QRegularExpression stale(QStringLiteral("^%1\\.saving-[A-Za-z0-9]{6}$")
                                       .arg(QRegularExpression::escape(info.fileName())));
    const QDir dir(info.absolutePath());
    const QStringList names = dir.entryList({info.fileName() + QStringLiteral(".saving-*")},
                                            QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::CaseSensitive);
    for (const QString &name : names) {
        if (!stale.match(name).hasMatch())
            continue;
        const QByteArray native = QFile::encodeName(dir.filePath(name));
        struct stat st {};
        if (::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(native.constData());
    }
}

QString replacementPath(const QString &path) { return path + QStringLiteral(".merging"); }

void removeStaleReplacement(const QString &path)
{
    QFile::remove(replacementPath(path));
    // For a link, its writer's temporary is beside the file it names.
    QString target;
    if (checkWritable(path, &target) && target != path)
        QFile::remove(replacementPath(target));
}

bool writeThroughTemp(const QString &path, const QByteArray &bytes, QString *error)
{
    QString target;
    if (!checkWritable(path, &target, error))
        return false;
    const QString temp = replacementPath(target);
    int fd = makeFresh(temp);
    const auto fail = [&](const QString &name, int err) {
        if (error)
            *error = QDir::toNativeSeparators(name) + QStringLiteral(": ") + qt_error_string(err);
        if (fd >= 0)
            ::close(fd);
        ::unlink(QFile::encodeName(temp).constData());
        return false;
    };
    if (fd < 0)
        return fail(temp, errno);
    if (!writeFully(fd, bytes) || ::fsync(fd) != 0)
        return fail(temp, errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        return fail(temp, errno);
    aboutToReplace(path);
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0)
        return fail(path, errno);
    return true;
}

bool openForReplace(QSaveFile &f, QString *error)
{
    // QSaveFile follows a link itself; what the link names must be a regular file or nothing.
    QString target;
    if (!checkWritable(f.fileName(), &target, error))
        return false;
    if (f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return true;
    if (error)
        *error = QDir::toNativeSeparators(f.fileName()) + QStringLiteral(": ") + f.errorString();
    return false;
}

bool commitReplace(QSaveFile &f, const QByteArray &bytes, QString *error)
{
    const QString path = f.fileName();
    const auto fail = [&] {
        if (error)
            *error = QDir::toNativeSeparators(path) + QStringLiteral(": ") + f.errorString();
        f.cancelWriting();
        return false;
    };
    if (!f.isOpen() && !openForReplace(f, error))
        return false;
    // A full disk first gives a short write with no reason; the next write gives the system's
    // reason ("No space left on device").
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 n = f.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return fail();
        done += n;
    }
    if (!f.flush() || f.error() != QFileDevice::NoError)
        return fail();
    aboutToReplace(path);
    if (!f.commit()) {
        if (error)
            *error = QDir::toNativeSeparators(path) + QStringLiteral(": ") + f.errorString();
        return false;
    }
    return true;
}

namespace {
const QByteArray kListWriting = "writing";
const QByteArray kListReplacing = "replacing";

// Writes and syncs a new file of its own (whatever was in its place is removed first); on
// failure it is removed and *error names it with the reason.
// `shown` is the file a failure names: the file the user knows, not the temporary.
bool writeSynced(const QString &path, const QByteArray &bytes, const QString &shown, QString *error)
{
    int fd = makeFresh(path);
    const auto fail = [&](int err) {
        if (error)
            *error = QDir::toNativeSeparators(shown) + QStringLiteral(": ") + qt_error_string(err)
                     + QStringLiteral("; nothing was written.");
        if (fd >= 0)
            ::close(fd);
        ::unlink(QFile::encodeName(path).constData());
        return false;
    };
    if (fd < 0)
        return fail(errno);
    if (!writeFully(fd, bytes) || ::fsync(fd) != 0)
        return fail(errno);
    const int closed = ::close(fd);
    fd = -1;
    return closed == 0 || fail(errno);
}

// Makes the renames and removals in a folder last.
void syncFolder(const QString &dir)
{
    QFile d(dir);
    if (d.open(QIODevice::ReadOnly)) {
        ::fsync(d.handle());
        d.close();
    }
}

// The list of a set: its state, then each file's name relative to the anchor's folder.
QByteArray setList(const QByteArray &state, const QDir &dir, const QList<std::pair<QString, QByteArray>> &files)
{
    QByteArray out = state + '\n';
    for (const auto &f : files)
        out += dir.relativeFilePath(f.first).toUtf8() + '\n';
    return out;
}
} // namespace

QString replacementListPath(const QString &anchor) { return anchor + QStringLiteral(".replacing"); }

namespace {
// Whether `name`, as a set's list gives it (relative to the anchor's folder), is the anchor or
// one of its side files in its folder.
bool isSetMember(const QFileInfo &anchor, const QString &name)
{
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name == QLatin1String(".")
        || name == QLatin1String(".."))
        return false;
    if (name.compare(anchor.fileName(), Qt::CaseInsensitive) == 0)
        return true;
    for (const char *side : {".REB", ".MSG", ".INFO", ".RSC", ".RSN", ".Key"})
        if (name.compare(anchor.completeBaseName() + QLatin1String(side), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
} // namespace

void ReplacementSet::add(const QString &path, const QByteArray &bytes)
{
    const QString abs = QFileInfo(path).absoluteFilePath();
    for (auto &f : m_files)
        if (f.first == abs) {
            f.second = bytes;
            return;
        }
    m_files.append({abs, bytes});
}

bool ReplacementSet::drop(const QString &path)
{
    const QString abs = QFileInfo(path).absoluteFilePath();
    return m_files.removeIf([&](const auto &f) { return f.first == abs; }) > 0;
}

bool ReplacementSet::commit(QString *error)
{
    if (!finishReplacement(m_anchor, error))
        return false;
    const QString list = replacementListPath(m_anchor);
    const QFileInfo anchor(m_anchor);
    const QDir dir = anchor.absoluteDir();
    // Where each new file goes: the member itself, or the file a member that is a link names.
    // Nothing is written when a member is no file of the set or cannot be written.
    QStringList targets;
    for (const auto &f : m_files) {
        if (!isSetMember(anchor, dir.relativeFilePath(f.first))) {
            if (error)
                *error = QStringLiteral("%1: no file of the set of %2; nothing was written.")
                             .arg(QDir::toNativeSeparators(f.first), anchor.fileName());
            return false;
        }
        QString target;
        if (!checkWritable(f.first, &target, error))
            return false;
        targets << target;
    }
    // The list comes first, so that the temporary files of a stopped set are always found.
    // A failure names the sheet (the anchor) the user saves, not the list or a temporary.
    if (!writeSynced(replacementPath(list), setList(kListWriting, dir, m_files), m_anchor, error))
        return false;
    aboutToReplace(list);
    if (::rename(QFile::encodeName(replacementPath(list)).constData(), QFile::encodeName(list).constData()) != 0) {
        if (error)
            *error = QDir::toNativeSeparators(m_anchor) + QStringLiteral(": ") + qt_error_string(errno)
                     + QStringLiteral("; nothing was written.");
        ::unlink(QFile::encodeName(replacementPath(list)).constData());
        return false;
    }
    const auto undo = [&] {
        for (const QString &t : targets)
            ::unlink(QFile::encodeName(replacementPath(t)).constData());
        QFile::remove(list);
        return false;
    };
    for (qsizetype i = 0; i < m_files.size(); ++i)
        if (!writeSynced(replacementPath(targets[i]), m_files[i].second, m_files[i].first, error))
            return undo();
    if (!writeThroughTemp(list, setList(kListReplacing, dir, m_files), error)) {
        if (error)
            *error = QDir::toNativeSeparators(m_anchor) + QStringLiteral(": ") + error->section(QStringLiteral(": "), -1)
                     + QStringLiteral("; nothing was written.");
        return undo();
    }
    syncFolder(dir.path());
    for (const QString &t : targets)
        if (QFileInfo(t).absolutePath() != dir.absolutePath())
            syncFolder(QFileInfo(t).absolutePath());
    // From here the new set is complete on the disk: a stop is finished by finishReplacement.
    for (qsizetype i = 0; i < m_files.size(); ++i) {
        aboutToReplace(m_files[i].first);
        if (::rename(QFile::encodeName(replacementPath(targets[i])).constData(), QFile::encodeName(targets[i]).constData())
            != 0) {
            if (error)
                *error = QDir::toNativeSeparators(m_files[i].first) + QStringLiteral(": ") + qt_error_string(errno);
            return false;
        }
    }
    syncFolder(dir.path());
    QFile::remove(list);
    return true;
}

bool finishReplacement(const QString &anchor, QString *error)
{
    const QString list = replacementListPath(anchor);
    const QByteArray nativeList = QFile::encodeName(list);
    // The list's own temporary (a stop while the list was written) is removed, never what a
    // link in the list's place names: a list that is no regular file is refused below before
    // anything is touched.
    struct stat st {};
    const bool listThere = ::lstat(nativeList.constData(), &st) == 0;
    if (!listThere || S_ISREG(st.st_mode)) {
        const QByteArray temp = QFile::encodeName(replacementPath(list));
        struct stat ts {};
        if (::lstat(temp.constData(), &ts) == 0 && !S_ISDIR(ts.st_mode))
            ::unlink(temp.constData());
    }
    if (!listThere)
        return true;
    const QFileInfo anchorInfo(anchor);
    const QDir dir = anchorInfo.absoluteDir();

    // Every name is checked before anything is done: a list naming anything but the set's own
    // files is no list this program wrote.
    QString refusal;
    QList<std::pair<QString, QString>> moves;   // new file, the file it replaces
    bool replacing = false;
    QByteArray bytes;
    QString why;
    if (!S_ISREG(st.st_mode)) {
        refusal = QStringLiteral("it is %1, not a list this program wrote").arg(S_ISLNK(st.st_mode) ? QStringLiteral("a link") : nodeKind(st.st_mode));
    } else if (!readAll(list, bytes, &why, ReadBound{64 * 1024, QStringLiteral("the list of a set being saved")})) {
        refusal = why;
    } else {
        QList<QByteArray> lines = bytes.split('\n');
        const QByteArray state = lines.isEmpty() ? QByteArray() : lines.takeFirst();
        replacing = state == kListReplacing;
        if (!replacing && state != kListWriting)
            refusal = QStringLiteral("it does not begin with the state of a save");
        for (const QByteArray &line : lines) {
            if (!refusal.isEmpty())
                break;
            if (line.isEmpty())
                continue;
            const QString name = QString::fromUtf8(line);
            if (!isSetMember(anchorInfo, name)) {
                refusal = QStringLiteral("it names %1, which is no file of the set of %2 (the sheet and its side "
                                         "files in its folder)")
                              .arg(name, anchorInfo.fileName());
                break;
            }
            // A member is the file itself: one that is a link (whose new file would be beside
            // what the link names, anywhere) is not acted on.
            const QString target = dir.filePath(name);
            struct stat ms {};
            if (::lstat(QFile::encodeName(target).constData(), &ms) == 0 && !S_ISREG(ms.st_mode)) {
                refusal = QStringLiteral("it names %1, which is %2, not a regular file")
                              .arg(name, S_ISLNK(ms.st_mode) ? QStringLiteral("a link") : nodeKind(ms.st_mode));
                break;
            }
            const QString temp = replacementPath(target);
            struct stat ts {};
            if (::lstat(QFile::encodeName(temp).constData(), &ts) != 0)
                continue;
            if (!S_ISREG(ts.st_mode)) {
                refusal = QStringLiteral("%1 is %2, not a file this program wrote")
                              .arg(QDir::toNativeSeparators(temp),
                                   S_ISLNK(ts.st_mode) ? QStringLiteral("a link") : nodeKind(ts.st_mode));
                break;
            }
            moves.append({temp, target});
        }
    }
    if (!refusal.isEmpty()) {
        while (refusal.endsWith(u'.'))
            refusal.chop(1);
        // Kept aside, not removed: it is told, and whoever put it there may look at it.
        QString aside = list + QStringLiteral(".refused");
        struct stat as {};
        for (int n = 2; ::lstat(QFile::encodeName(aside).constData(), &as) == 0 && n < 1000; ++n)
            aside = list + QStringLiteral(".refused") + QString::number(n);
        const bool kept = ::rename(nativeList.constData(), QFile::encodeName(aside).constData()) == 0;
        if (error)
            *error = QStringLiteral("%1: %2. The stopped save it describes was not completed or undone; %3")
                         .arg(QDir::toNativeSeparators(list), refusal,
                              kept ? QStringLiteral("the list is kept as %1.").arg(QDir::toNativeSeparators(aside))
                                   : QStringLiteral("it could not be set aside (%1).").arg(qt_error_string(errno)));
        return false;
    }
    for (const auto &[temp, target] : moves) {
        if (!replacing) {
            QFile::remove(temp);
        } else if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
            if (error)
                *error = QDir::toNativeSeparators(target) + QStringLiteral(": ") + qt_error_string(errno);
            return false;
        }
    }
    syncFolder(dir.path());
    QFile::remove(list);
    return true;
}

namespace {
// Writes the bytes to a temporary file of its own beside what `path` names (checkWritable),
// flushes it to the disk when `sync` is set and renames it over that file. A new file gets the
// permissions of a new file (the process's umask applies; the umask is never changed, not even
// for a moment, under other threads making files), a replaced one keeps its own.
bool replaceWhole(const QString &path, const QByteArray &bytes, bool sync, QString *error)
{
    QString targetPath;
    if (!checkWritable(path, &targetPath, error))
        return false;
    const QByteArray target = QFile::encodeName(targetPath);
    // A file the user made read-only stays as it is (a working file rebuilt on every run is
    // the program's own and replaced all the same).
    if (sync && ::access(target.constData(), W_OK) != 0 && errno == EACCES) {
        if (error)
            *error = QDir::toNativeSeparators(path) + QStringLiteral(": ") + qt_error_string(EACCES);
        return false;
    }
    QByteArray temp;
    int fd = makeTemporary(target, temp);
    const auto fail = [&](int err) {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(temp.constData());
        }
        if (error)
            *error = QDir::toNativeSeparators(path) + QStringLiteral(": ") + qt_error_string(err);
        return false;
    };
    if (fd < 0)
        return fail(errno);
    if (!writeFully(fd, bytes))
        return fail(errno);
    struct stat old;
    if (::stat(target.constData(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0)
        return fail(errno);
    if (sync && ::fsync(fd) != 0)
        return fail(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        return fail(err);
    }
    aboutToReplace(path);
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        return fail(err);
    }
    return true;
}
} // namespace

bool writeAtomic(const QString &path, const QByteArray &bytes, QString *error)
{
    return replaceWhole(path, bytes, true, error);
}

bool writeRebuiltFile(const QString &path, const QByteArray &bytes, QString *error)
{
    return replaceWhole(path, bytes, false, error);
}

bool writeAtomicBy(const QString &path, const std::function<bool(const QString &temp, QString *reason)> &write,
                   QString *error)
{
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = QDir::toNativeSeparators(path) + QStringLiteral(": ") + reason;
        return false;
    };
    QString target;
    if (!checkWritable(path, &target, error))
        return false;
    const QFileInfo info(target);
    QTemporaryFile temp(info.absolutePath() + u'/' + info.fileName() + QStringLiteral(".saving-XXXXXX"));
    if (!temp.open())
        return fail(temp.errorString());
    temp.close();   // the writer opens it by its name
    QString reason;
    if (!write(temp.fileName(), &reason))
        return fail(reason.isEmpty() ? QStringLiteral("the file could not be written") : reason);
    const QByteArray tempName = QFile::encodeName(temp.fileName());
    const int fd = ::open(tempName.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const QString why = qt_error_string(errno);
        if (fd >= 0)
            ::close(fd);
        return fail(why);
    }
    ::close(fd);
    // The new file gets the old one's permissions, or those of a new file.
    if (info.exists()) {
        QFile::setPermissions(temp.fileName(), QFile::permissions(target));
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(tempName.constData(), 0666 & ~mask);
    }
    aboutToReplace(path);
    if (::rename(tempName.constData(), QFile::encodeName(target).constData()) != 0)
        return fail(qt_error_string(errno));
    temp.setAutoRemove(false);
    return true;
}

QString sizeText(qint64 bytes)
{
    constexpr qint64 K = 1024, M = K * K, G = M * K;
    if (bytes >= G)
        return QString::number(double(bytes) / double(G), 'f', 1) + QStringLiteral(" GB");
    if (bytes >= M)
        return (bytes % M ? QString::number(double(bytes) / double(M), 'f', 1) : QString::number(bytes / M))
            + QStringLiteral(" MB");
    if (bytes >= K)
        return QString::number(bytes / K) + QStringLiteral(" KB");
    return QString::number(bytes) + QStringLiteral(" bytes");
}

namespace {

// Opens without waiting (a pipe would wait for a writer), refuses what is not a regular file
// or is over the bound, and reads the file into *bytes (or only scans it when bytes is null).
// A large file's read builds megabytes of lists and texts, on this thread and on the parse
// threads, and frees them when the sheet is closed or read again. By glibc's defaults each of
// those blocks is a fresh mapping, and a thread's heap gives its freed end back to the system,
// so every read paid again for the same pages, fault by fault (a read took four times what a
// read after another had grown the heap takes). From the first large read on, the process keeps
// what it has freed (up to 64 MB a heap) and takes blocks below 32 MB from its heaps, so the
// next read reuses the pages of the last. Once a process; harmless where it is never reached.
static void keepMemoryForLargeReads()
{
#if defined(__GLIBC__)
    static const bool kept = [] {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
        return true;
    }();
    (void)kept;
#endif
}

bool readBounded(const QString &path, const ReadBound &bound, QByteArray *bytes, QString *error)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QString kind = bound.kind.isEmpty() ? QStringLiteral("a file of this kind") : bound.kind;
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        struct stat ls {};
        if ((err == ENOENT || err == ELOOP) && ::lstat(QFile::encodeName(path).constData(), &ls) == 0
            && S_ISLNK(ls.st_mode)) {
            if (err == ELOOP)
                return fail(QStringLiteral("%1 is a link that leads back to itself (a loop of links), so it is not read.")
                                .arg(shown));
            return fail(QStringLiteral("%1 is a link to %2, which does not exist, so it is not read.")
                            .arg(shown, QDir::toNativeSeparators(QFileInfo(path).symLinkTarget())));
        }
        return fail(qt_error_string(err));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(qt_error_string(errno));
    if (!S_ISREG(st.st_mode))
        return fail(QStringLiteral("%1 is not a regular file (it is a device, a pipe or a folder), so it is not read.")
                        .arg(shown));
    const auto tooLarge = [&](qint64 size) {
        return fail(QStringLiteral("%1 is %2; %3 holds at most %4, so it is not read.")
                        .arg(shown, sizeText(size), kind, sizeText(bound.maxBytes)));
    };
    if (bound.maxBytes >= 0 && st.st_size > bound.maxBytes)
        return tooLarge(st.st_size);
    if (bytes && st.st_size >= 256 * 1024)
        keepMemoryForLargeReads();
    if (!bytes && !bound.text && !bound.wholeUtf16)
        return true;
    // A file is read straight into *bytes; a scan alone goes through a buffer of its own.
    char scanBuf[1 << 16];
    constexpr qsizetype kChunk = qsizetype(sizeof scanBuf);
    if (bytes) {
        bytes->clear();
        bytes->resize(qsizetype(st.st_size) + 1);   // one more byte shows a file that grew
    }
    qint64 total = 0;
    qint64 lf = 0, cr = 0;   // line ends are at most the larger count (CR LF counts once)
    qint64 ends = 0;         // in a scan, the line ends before the chunk give the line of a NUL
    bool crLast = false;     // the chunk before ended in a CR (with an LF first here: one end)
    const auto lineEnds = [](const tmk::bytes::LineEnds &e) { return e.lf + e.cr - e.crLf; };
    bool wide = false;   // UTF-16 with byte-order mark: NUL bytes belong to its characters
    while (true) {
        char *dst = scanBuf;
        size_t room = sizeof scanBuf;
        if (bytes) {
            if (bytes->size() - total < 1)
                bytes->resize(qsizetype(total) + kChunk);
            dst = bytes->data() + total;
            room = size_t(bytes->size() - total);
        }
        const ssize_t n = ::read(fd, dst, room);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(QStringLiteral("%1: %2").arg(shown, qt_error_string(errno)));
        }
        if (n == 0)
            break;
        if (total == 0 && n >= 2)
            wide = (uchar(dst[0]) == 0xFF && uchar(dst[1]) == 0xFE) || (uchar(dst[0]) == 0xFE && uchar(dst[1]) == 0xFF);
        total += n;
        if (bound.maxBytes >= 0 && total > bound.maxBytes)   // it grew while being read
            return tooLarge(total);
        if (bound.text && !wide) {
            if (const void *nul = std::memchr(dst, 0, size_t(n))) {
                // Read into *bytes, the lines before the chunk are there to count.
                const char *const from = bytes ? bytes->constData() : dst;
                qint64 line = 1 + lineEnds(tmk::bytes::countLineEnds(from, size_t(static_cast<const char *>(nul) - from)));
                if (!bytes)
                    line += ends - (crLast && dst[0] == '\n' ? 1 : 0);
                return fail(QStringLiteral("%1 holds NUL bytes: it is no text file, so it is not read as %2 (line %3 "
                                           "holds the first).")
                                .arg(shown, kind)
                                .arg(line));
            }
        }
        // Line ends are counted for a bound on them, and in a scan for the line of a NUL.
        if (bound.text && (bound.maxLines >= 0 || !bytes)) {
            const tmk::bytes::LineEnds chunk = tmk::bytes::countLineEnds(dst, size_t(n));
            lf += chunk.lf;
            cr += chunk.cr;
            ends += lineEnds(chunk) - (crLast && dst[0] == '\n' ? 1 : 0);
            crLast = dst[n - 1] == '\r';
            if (bound.maxLines >= 0 && std::max(lf, cr) > bound.maxLines)
                return fail(QStringLiteral("%1 has more than %2 lines; %3 holds at most %2, so it is not read.")
                                .arg(shown).arg(bound.maxLines).arg(kind));
        }
    }
    if (bytes)
        bytes->resize(qsizetype(total));
    // UTF-16 is two bytes a character: a lone last byte is a file cut short (a copy that
    // stopped), which would otherwise read as less text than the file holds.
    if ((bound.text || bound.wholeUtf16) && wide && total % 2 != 0)
        return fail(QStringLiteral("%1 is cut: it is UTF-16 text, two bytes a character, and ends in half a character, "
                                   "so it is not read as %2.")
                        .arg(shown, kind));
    return true;
}

} // namespace

bool checkReadable(const QString &path, const ReadBound &bound, QString *error)
{
    return readBounded(path, bound, nullptr, error);
}

bool scanFile(const QString &path, const std::function<bool(QByteArrayView)> &piece)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0 || !piece(QByteArrayView(buffer, n)))
            return true;
    }
}

bool readAll(const QString &path, QByteArray &bytes, QString *error, const ReadBound &bound)
{
    return readBounded(path, bound, &bytes, error);
}

QString namedReadError(const QString &path, const QString &why)
{
    const QString shown = QDir::toNativeSeparators(path);
    return why.startsWith(shown) ? why : shown + QStringLiteral(": ") + why;
}

namespace {
// Calls fn(start, length) for every line; line ends CR LF, LF or CR; a last empty line is dropped.
template <typename T, typename F> void forEachLine(const T &text, F fn)
{
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const auto c = text.at(i);
        if (c == '\r' || c == '\n') {
            fn(start, i - start);
            if (c == '\r' && i + 1 < n && text.at(i + 1) == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        fn(start, n - start);
}

template <typename T> QList<T> splitLines(const T &text)
{
    QList<T> lines;
    forEachLine(text, [&](qsizetype start, qsizetype len) { lines.append(text.mid(start, len)); });
    return lines;
}

// Non-null when the bytes carry a Unicode byte-order mark: the decoded text.
bool decodeBom(const QByteArray &bytes, QString &text)
{
    if (bytes.startsWith("\xFF\xFE")) {
        text = QStringDecoder(QStringDecoder::Utf16LE).decode(QByteArrayView(bytes).sliced(2));
        return true;
    }
    if (bytes.startsWith("\xFE\xFF")) {
        text = QStringDecoder(QStringDecoder::Utf16BE).decode(QByteArrayView(bytes).sliced(2));
        return true;
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(bytes.mid(3));
        return true;
    }
    return false;
}
} // namespace

QStringList decodeLines(const QByteArray &bytes)
{
    QString text;
    if (!decodeBom(bytes, text))
        text = AnsiCodec::current().toUnicode(bytes);
    return splitLines(text);
}

bool readLines(const QString &path, QStringList &lines, QString *error, const ReadBound &bound)
{
    QByteArray b;
    if (!readAll(path, b, error, bound))
        return false;
    lines = decodeLines(b);
    return true;
}

QList<QByteArray> decodeAnsiLines(const QByteArray &bytes)
{
    QString text;
    if (decodeBom(bytes, text)) {
        QList<QByteArray> out;
        for (const QString &l : splitLines(text))
            out.append(AnsiCodec::current().fromUnicode(l));
        return out;
    }
    return splitLines(bytes);
}

QByteArray decodeAnsiText(const QByteArray &bytes)
{
    QString text;
    return decodeBom(bytes, text) ? AnsiCodec::current().fromUnicode(text) : bytes;
}

QList<QByteArrayView> lineViews(const QByteArray &ansi)
{
    QList<QByteArrayView> lines;
    lines.reserve(ansi.count('\n') + 1);
    forEachLine(ansi, [&](qsizetype start, qsizetype len) { lines.append(QByteArrayView(ansi).sliced(start, len)); });
    return lines;
}

bool readAnsiLines(const QString &path, QList<QByteArray> &lines, QString *error, const ReadBound &bound)
{
    QByteArray b;
    if (!readAll(path, b, error, bound))
        return false;
    lines = decodeAnsiLines(b);
    return true;
}

QByteArray encodeUtf16Lines(const QStringList &lines)
{
    QString text;
    for (const QString &l : lines)
        text += l + QStringLiteral("\r\n");
    QByteArray out("\xFF\xFE", 2);
    out.reserve(2 + text.size() * 2);
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

QByteArray encodeAnsiLines(const QStringList &lines)
{
    QByteArray out;
    for (const QString &l : lines)
        out += AnsiCodec::current().fromUnicode(l) + "\r\n";
    return out;
}

QByteArray joinAnsiLines(const QList<QByteArray> &lines)
{
    QByteArray out;
    qsizetype total = 0;
    for (const auto &l : lines) total += l.size() + 2;
    out.reserve(total);
    for (const auto &l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

} // namespace tmk::files
