#include "files.h"
#include "ansi_codec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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

QString replacementPath(const QString &path) { return path + QStringLiteral(".merging"); }

void removeStaleReplacement(const QString &path) { QFile::remove(replacementPath(path)); }

bool writeThroughTemp(const QString &path, const QByteArray &bytes, QString *error)
{
    const QString temp = replacementPath(path);
    QFile f(temp);
    const auto fail = [&](const QString &name, const QString &reason) {
        if (error)
            *error = QDir::toNativeSeparators(name) + QStringLiteral(": ") + reason;
        f.close();
        QFile::remove(temp);
        return false;
    };
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(temp, f.errorString());
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 n = f.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return fail(temp, f.errorString());
        done += n;
    }
    if (!f.flush())
        return fail(temp, f.errorString());
    if (::fsync(f.handle()) != 0)
        return fail(temp, qt_error_string(errno));
    f.close();
    aboutToReplace(path);
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(path, qt_error_string(errno));
    return true;
}

bool openForReplace(QSaveFile &f, QString *error)
{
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

// Writes and syncs a new file; on failure it is removed and *error names it with the reason.
bool writeSynced(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile f(path);
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = QDir::toNativeSeparators(path) + QStringLiteral(": ") + reason;
        f.close();
        QFile::remove(path);
        return false;
    };
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(f.errorString());
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 n = f.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return fail(f.errorString());
        done += n;
    }
    if (!f.flush())
        return fail(f.errorString());
    if (::fsync(f.handle()) != 0)
        return fail(qt_error_string(errno));
    f.close();
    return true;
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

bool ReplacementSet::commit(QString *error)
{
    if (!finishReplacement(m_anchor, error))
        return false;
    const QString list = replacementListPath(m_anchor);
    const QDir dir = QFileInfo(m_anchor).absoluteDir();
    // The list comes first, so that the temporary files of a stopped set are always found.
    if (!writeThroughTemp(list, setList(kListWriting, dir, m_files), error))
        return false;
    const auto undo = [&] {
        for (const auto &f : m_files)
            removeStaleReplacement(f.first);
        QFile::remove(list);
        return false;
    };
    for (const auto &f : m_files)
        if (!writeSynced(replacementPath(f.first), f.second, error))
            return undo();
    if (!writeThroughTemp(list, setList(kListReplacing, dir, m_files), error))
        return undo();
    syncFolder(dir.path());
    // From here the new set is complete on the disk: a stop is finished by finishReplacement.
    for (const auto &f : m_files) {
        aboutToReplace(f.first);
        if (::rename(QFile::encodeName(replacementPath(f.first)).constData(), QFile::encodeName(f.first).constData()) != 0) {
            if (error)
                *error = QDir::toNativeSeparators(f.first) + QStringLiteral(": ") + qt_error_string(errno);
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
    removeStaleReplacement(list);
    if (!QFileInfo::exists(list))
        return true;
    QByteArray bytes;
    if (!readAll(list, bytes, error)) {
        if (error)
            *error = QDir::toNativeSeparators(list) + QStringLiteral(": ") + *error;
        return false;
    }
    QList<QByteArray> lines = bytes.split('\n');
    const bool replacing = !lines.isEmpty() && lines.takeFirst() == kListReplacing;
    const QDir dir = QFileInfo(anchor).absoluteDir();
    for (const QByteArray &name : lines) {
        if (name.isEmpty())
            continue;
        const QString path = dir.filePath(QString::fromUtf8(name));
        const QString temp = replacementPath(path);
        if (!QFileInfo::exists(temp))
            continue;
        if (!replacing) {
            QFile::remove(temp);
        } else if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
            if (error)
                *error = QDir::toNativeSeparators(path) + QStringLiteral(": ") + qt_error_string(errno);
            return false;
        }
    }
    syncFolder(dir.path());
    QFile::remove(list);
    return true;
}

bool writeAtomic(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile f(path);
    return openForReplace(f, error) && commitReplace(f, bytes, error);
}

bool writeRebuiltFile(const QString &path, const QByteArray &bytes, QString *error)
{
    const QByteArray target = QFile::encodeName(path);
    // The temporary file is made with the mode of a new file (the process's umask applies), so
    // the umask is never changed, not even for a moment, under other threads making files.
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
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
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : ENOSPC);
        done += n;
    }
    // A replaced file keeps its own permissions.
    struct stat old;
    if (::stat(target.constData(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0)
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

bool writeAtomicBy(const QString &path, const std::function<bool(const QString &temp, QString *reason)> &write,
                   QString *error)
{
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = QDir::toNativeSeparators(path) + QStringLiteral(": ") + reason;
        return false;
    };
    const QFileInfo info(path);
    QTemporaryFile temp(info.absolutePath() + u'/' + info.fileName() + QStringLiteral(".XXXXXX"));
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
        QFile::setPermissions(temp.fileName(), QFile::permissions(path));
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(tempName.constData(), 0666 & ~mask);
    }
    aboutToReplace(path);
    if (::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0)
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
    if (fd < 0)
        return fail(qt_error_string(errno));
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
    if (!bytes && !bound.text)
        return true;
    QByteArray local;
    QByteArray &out = bytes ? *bytes : local;
    out.clear();
    if (bytes)
        out.reserve(qsizetype(st.st_size));
    char buf[1 << 16];
    qint64 total = 0;
    qint64 lf = 0, cr = 0;   // line ends are at most the larger count (CR LF counts once)
    bool wide = false;   // UTF-16 with byte-order mark: NUL bytes belong to its characters
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(QStringLiteral("%1: %2").arg(shown, qt_error_string(errno)));
        }
        if (n == 0)
            break;
        if (total == 0 && n >= 2)
            wide = (uchar(buf[0]) == 0xFF && uchar(buf[1]) == 0xFE) || (uchar(buf[0]) == 0xFE && uchar(buf[1]) == 0xFF);
        total += n;
        if (bound.maxBytes >= 0 && total > bound.maxBytes)   // it grew while being read
            return tooLarge(total);
        if (bound.text && !wide && std::memchr(buf, 0, size_t(n)))
            return fail(QStringLiteral("%1 holds NUL bytes: it is no text file, so it is not read as %2.").arg(shown, kind));
        if (bound.text && bound.maxLines >= 0) {
            lf += std::count(buf, buf + n, '\n');
            cr += std::count(buf, buf + n, '\r');
            if (std::max(lf, cr) > bound.maxLines)
                return fail(QStringLiteral("%1 has more than %2 lines; %3 holds at most %2, so it is not read.")
                                .arg(shown).arg(bound.maxLines).arg(kind));
        }
        if (bytes)
            out.append(buf, qsizetype(n));
    }
    // UTF-16 is two bytes a character: a lone last byte is a file cut short (a copy that
    // stopped), which would otherwise read as less text than the file holds.
    if (bound.text && wide && total % 2 != 0)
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
