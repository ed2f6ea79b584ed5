#pragma once
// Files that no real file of any kind is, for the tables over the readers: a device node of the
// test's own (a copy of /dev/null made with mknod: it reads as empty, so a reader that does not
// learn the kind takes it for an empty file), a pipe, a link to /dev/zero (never ends), a link
// to a pipe, and a sparse file of 2 GB (past every bound, costing no disk). All are made in the
// test's own folder; no writer is ever pointed at them.
//
// `refusedInTime` runs a reader on a thread and waits at most a second for it. A reader that
// hangs on a pipe is set free by opening the pipe for writing and closing it, so a fault fails
// the row instead of hanging the suite. `expectEveryKindRefused` runs one reader of a table
// against every kind.
#include "test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace testsupport {

// LinkToOwnDevice links to a device node of the test's own: for files a program may also write
// (settings), so that a fault in a writer could never reach a device of the machine.
// DanglingLink (a link to nothing) and LinkLoop (a link to itself) are in kLinkKinds only: a
// reader finds no file behind them, a writer must not make one.
enum class Hostile { Device, Pipe, LinkToDevice, LinkToOwnDevice, LinkToPipe, Huge, DanglingLink, LinkLoop };
inline constexpr Hostile kHostileKinds[] = {Hostile::Device, Hostile::Pipe, Hostile::LinkToDevice, Hostile::LinkToPipe,
                                            Hostile::Huge};
inline constexpr Hostile kHostileKindsForWrittenFiles[] = {Hostile::Device, Hostile::Pipe, Hostile::LinkToOwnDevice,
                                                           Hostile::LinkToPipe, Hostile::Huge};
inline constexpr Hostile kLinkKinds[] = {Hostile::DanglingLink, Hostile::LinkLoop};

inline const char *hostileName(Hostile h)
{
    switch (h) {
    case Hostile::Device: return "a device node";
    case Hostile::Pipe: return "a pipe";
    case Hostile::LinkToDevice: return "a link to /dev/zero";
    case Hostile::LinkToOwnDevice: return "a link to a device node";
    case Hostile::LinkToPipe: return "a link to a pipe";
    case Hostile::Huge: return "a file of 2 GB";
    case Hostile::DanglingLink: return "a link to nothing";
    case Hostile::LinkLoop: return "a link to itself";
    }
    return "";
}

// What a refusal of the kind says.
inline QString hostileReason(Hostile h)
{
    switch (h) {
    case Hostile::Huge: return QStringLiteral("is 2.0 GB;");
    case Hostile::DanglingLink: return QStringLiteral("which does not exist");
    case Hostile::LinkLoop: return QStringLiteral("leads back to itself");
    default: return QStringLiteral("not a regular file");
    }
}

// Makes `path` the hostile file (removing what was there). False when the system does not let
// the test make it (a device node needs the right to make one): the row is then skipped.
// *pipe is set to the pipe to set free when the reader hangs (empty for other kinds).
inline bool makeHostile(Hostile h, const QString &path, QString *pipe = nullptr)
{
    const QByteArray p = QFile::encodeName(path);
    ::unlink(p.constData());
    if (pipe)
        pipe->clear();
    switch (h) {
    case Hostile::Device:
        return ::mknod(p.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    case Hostile::Pipe:
        if (pipe)
            *pipe = path;
        return ::mkfifo(p.constData(), 0600) == 0;
    case Hostile::LinkToDevice:
        return ::symlink("/dev/zero", p.constData()) == 0;
    case Hostile::LinkToOwnDevice: {
        const QByteArray target = p + ".dev";
        ::unlink(target.constData());
        return ::mknod(target.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0
               && ::symlink(target.constData(), p.constData()) == 0;
    }
    case Hostile::LinkToPipe: {
        const QByteArray target = p + ".fifo";
        ::unlink(target.constData());
        if (pipe)
            *pipe = path + QStringLiteral(".fifo");
        return ::mkfifo(target.constData(), 0600) == 0 && ::symlink(target.constData(), p.constData()) == 0;
    }
    case Hostile::Huge: {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.resize(2ll * 1024 * 1024 * 1024);
    }
    case Hostile::DanglingLink:
        return ::symlink((p + ".gone").constData(), p.constData()) == 0;
    case Hostile::LinkLoop:
        return ::symlink(p.constData(), p.constData()) == 0;
    }
    return false;
}

// Text files a text reader refuses by what they hold, for a kind of at most `maxLines` lines:
// one NUL byte, UTF-16 that ends in half a character, one line end past the bound.
struct BadText {
    const char *name;
    QByteArray bytes;
    QString reason;   // what the refusal says
};
inline QList<BadText> badTexts(qint64 maxLines)
{
    return {{"a text with one NUL byte", QByteArray("one\r\ntw\0o\r\n", 11), QStringLiteral("holds NUL bytes")},
            {"UTF-16 of odd length", QByteArray("\xFF\xFEo\0n\0e\0\r", 9), QStringLiteral("is cut: it is UTF-16 text")},
            {"a text past its line bound", QByteArray(maxLines + 1, '\n'), QStringLiteral("lines; ")}};
}

// Runs `reader` and gives true when it ended within `seconds`. When it did not and `pipe` is a
// pipe, the pipe is opened for writing and closed, which ends a reader waiting on it.
inline bool refusedInTime(const std::function<void()> &reader, const QString &pipe = QString(), double seconds = 1.0)
{
    auto done = std::async(std::launch::async, reader);
    if (done.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::ready) {
        done.get();
        return true;
    }
    if (!pipe.isEmpty()) {
        for (int i = 0; i < 50 && done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready; ++i) {
            const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
    }
    done.wait();
    return false;
}

// What a reader did with a hostile file: whether it took it as read, and what it told.
struct HostileRead {
    bool read = false;
    QString told;
};

// For each of kHostileKinds, in a folder of its own: makes `name` that kind of file, runs `read`
// on it and expects it to end within the time, not to take the file and to tell the file's
// name and the reason. `more` checks what else the row holds to; `kind` names the reader in the
// rows' messages.
inline void expectEveryKindRefused(
    const std::string &kind, const QString &name,
    const std::function<HostileRead(const TempFolder &folder, const QString &path)> &read,
    const std::function<void(const HostileRead &result, const QString &path, const std::string &row)> &more = {})
{
    for (Hostile h : kHostileKinds) {
        TempFolder folder;
        const QString path = folder.file(name);
        QString pipe;
        const std::string row = kind + " as " + hostileName(h);
        if (!makeHostile(h, path, &pipe)) {
            EXPECT_EQ(h, Hostile::Device) << row << ": could not be made";
            continue;   // making a device node needs the right to
        }
        HostileRead result;
        EXPECT_TRUE(refusedInTime([&] { result = read(folder, path); }, pipe)) << row << ": it hung";
        EXPECT_FALSE(result.read) << row;
        EXPECT_TRUE(result.told.contains(name)) << row << ": " << result.told.toStdString();
        EXPECT_TRUE(result.told.contains(hostileReason(h))) << row << ": " << result.told.toStdString();
        if (more)
            more(result, path, row);
    }
}

// Every name under `dir` (links not followed into) with its kind, size and mode, one line each
// in name order: compared before and after a run, it shows that the run changed nothing there.
inline QStringList treeSnapshot(const QString &dir)
{
    QStringList lines;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        lines << QStringLiteral("%1 mode %2 size %3")
                     .arg(path.mid(dir.size()))
                     .arg(uint(st.st_mode), 0, 8)
                     .arg(S_ISDIR(st.st_mode) ? 0 : qint64(st.st_size));
    }
    lines.sort();
    return lines;
}

// A test folder with a program folder and a folder beside it that stands for the rest of the
// machine: links made in the program folder lead there, and a row checks that nothing there
// (nor beside the two) changed.
class Sandbox {
public:
    Sandbox()
    {
        QDir(m_root.path()).mkpath(QStringLiteral("program"));
        QDir(m_root.path()).mkpath(QStringLiteral("outside"));
        ::chmod(QFile::encodeName(outside()).constData(), 0755);
    }
    QString program() const { return m_root.file(QStringLiteral("program")); }
    QString outside() const { return m_root.file(QStringLiteral("outside")); }
    QString inProgram(const QString &name) const { return program() + u'/' + name; }
    QString inOutside(const QString &name) const { return outside() + u'/' + name; }
    // The state outside the program folder: the folder beside it and the test folder's own names.
    QStringList outsideState() const
    {
        return treeSnapshot(outside()) + QDir(m_root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                                       | QDir::NoDotAndDotDot);
    }

private:
    TempFolder m_root;
};

} // namespace testsupport
