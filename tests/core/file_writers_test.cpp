// Every writer replaces or writes into a regular file, or makes one where nothing is. A link to a
// regular file is written at the file it names and stays a link; a device, a pipe, a socket, a
// folder, a link to one of them and a link to nothing are refused at once with the file named,
// and left as they were. A stopped save's list acts only on the files of its own set.
#include "core/base/files.h"
#include "core/base/ini_file.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSaveFile>
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace files = tmk::files;

namespace {

using Writer = std::function<bool(const QString &path, const QByteArray &bytes, QString *error)>;

// A writer under test, with the name used in traces and in the generated test names.
struct NamedWriter {
    const char *name;
    Writer write;
};

// Every file-writing entry point wrapped in one signature (path, bytes, error), so each can be run
// against every kind of file in kRows.
const NamedWriter kWriters[] = {
    {"writeAtomic", [](const QString &p, const QByteArray &b, QString *e) { return files::writeAtomic(p, b, e); }},
    {"writeRebuiltFile", [](const QString &p, const QByteArray &b, QString *e) { return files::writeRebuiltFile(p, b, e); }},
    {"openForReplace/commitReplace",
     [](const QString &p, const QByteArray &b, QString *e) {
         QSaveFile f(p);
         // The && stops before the commit when the open is refused, and the error is then the
         // open's own.
         return files::openForReplace(f, e) && files::commitReplace(f, b, e);
     }},
    {"writeAtomicBy",
     [](const QString &p, const QByteArray &b, QString *e) {
         // The callback writes the bytes into the temporary path the library gives it and returns
         // true only when every byte was written.
         return files::writeAtomicBy(
             p,
             [&](const QString &temp, QString *) {
                 QFile f(temp);
                 return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
             },
             e);
     }},
    {"writeThroughTemp", [](const QString &p, const QByteArray &b, QString *e) { return files::writeThroughTemp(p, b, e); }},
    {"ReplacementSet",
     [](const QString &p, const QByteArray &b, QString *e) {
         // A set whose only member is its own anchor, which is the simplest case the set allows.
         files::ReplacementSet set(p);
         set.add(p, b);
         return set.commit(e);
     }},
    {"openWritable",
     [](const QString &p, const QByteArray &b, QString *e) {
         QFile f(p);
         // Truncate so that the file ends up holding just the new bytes.
         if (!files::openWritable(f, QIODevice::WriteOnly | QIODevice::Truncate, e))
             return false;
         // flush pushes any bytes still in QFile's buffer to the file, so a failing write shows up
         // in the result here.
         return f.write(b) == b.size() && f.flush();
     }},
    {"settings writer",
     [](const QString &p, const QByteArray &b, QString *e) {
         // The bytes as the settings file holds them: one key, written over whatever was there.
         tmk::IniFile ini(p);
         // Writes one key, K, under section S; on failure the writer's last error is copied out
         // only when the caller asked for it.
         const bool ok = ini.writeString(QStringLiteral("S"), QStringLiteral("K"), QString::fromLatin1(b));
         if (!ok && e)
             *e = ini.lastError();
         return ok;
     }},
};

// Whether the file holds what the writer was given: the bytes, or for the settings writer the key
// among whatever lines the file held.
bool holds(const NamedWriter &w, const QByteArray &file, const QByteArray &bytes)
{
    // For "new", the settings writer passes when the file contains "[S]\r\nK=new\r\n" anywhere
    // among its lines; every other writer must leave exactly the given bytes.
    return QByteArrayView(w.name) == "settings writer" ? file.contains("[S]\r\nK=" + bytes + "\r\n") : file == bytes;
}

// What stands at the target path before a write: nothing, a regular file, a special file, a
// folder, or a link to one of these.
enum class Kind { Nothing, Regular, LinkToRegular, Pipe, LinkToPipe, Device, LinkToDevice, Socket, Folder, LinkToNothing };

// One starting state, and whether a writer is expected to succeed on it; writes is true only for
// nothing there, a regular file and a link to a regular file.
struct Row {
    const char *name;
    Kind kind;
    bool writes;
};

// Ten states; the three marked true must be written, and the other seven must be refused and left
// as they were.
const Row kRows[] = {
    {"nothing there", Kind::Nothing, true},
    {"a regular file", Kind::Regular, true},
    {"a link to a regular file", Kind::LinkToRegular, true},
    {"a pipe", Kind::Pipe, false},
    {"a link to a pipe", Kind::LinkToPipe, false},
    {"a device", Kind::Device, false},
    {"a link to a device", Kind::LinkToDevice, false},
    {"a socket", Kind::Socket, false},
    {"a folder", Kind::Folder, false},
    {"a link to nothing", Kind::LinkToNothing, false},
};

QByteArray nativeOf(const QString &path) { return QFile::encodeName(path); }

// Uses lstat, so a link is described by its own mode and inode rather than by its target's.
struct stat lstatOf(const QString &path)
{
    struct stat st {};
    ::lstat(nativeOf(path).constData(), &st);
    return st;
}

// A device node of the test's own: the null device's numbers, so that even a write into it
// would go nowhere. False where this process may not make one.
bool makeDevice(const QString &path)
{
    // Fails, for example, for a process without the right to make device nodes; the caller then
    // skips the case.
    return ::mknod(nativeOf(path).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

// Binds a Unix-domain socket at path, which makes a socket file there; the descriptor is handed
// back through fd so the caller can close it after the write.
bool makeSocket(const QString &path, int &fd)
{
    fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const QByteArray native = nativeOf(path);
    // sun_path must hold the whole path plus its terminating zero, so a path of sizeof sun_path
    // bytes or more is refused.
    if (fd < 0 || size_t(native.size()) >= sizeof addr.sun_path)
        return false;
    // Copies size + 1 bytes so that the zero QByteArray keeps after its data ends the name.
    std::memcpy(addr.sun_path, native.constData(), size_t(native.size()) + 1);
    // bind makes the socket file at the path; a false result fails the case's ASSERT.
    return ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
}

} // namespace

// Each parameter is a pair: an index into kWriters and an index into kRows.
class FileWriterKinds : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(FileWriterKinds, WritesOnlyARegularFileOrALinkToOneAndRefusesAnythingElse)
{
    {
        {
            const NamedWriter &w = kWriters[std::get<0>(GetParam())];
            const Row &row = kRows[std::get<1>(GetParam())];
            SCOPED_TRACE(std::string(w.name) + " over " + row.name);
            testsupport::TempFolder dir;
            const QString path = dir.file(QStringLiteral("SYSTEM.CFG"));
            // Link cases point at this file; it exists only when its kind makes it.
            const QString other = dir.file(QStringLiteral("elsewhere"));   // what a link names
            // Stays -1 unless a socket is made, and is closed only after the write.
            int socketFd = -1;
            switch (row.kind) {
            case Kind::Nothing: break;
            case Kind::Regular: dir.write(QStringLiteral("SYSTEM.CFG"), "old"); break;
            // Only the target gets "old"; the link to it is made below.
            case Kind::LinkToRegular: dir.write(QStringLiteral("elsewhere"), "old"); break;
            case Kind::Pipe:
            case Kind::LinkToPipe:
                // The pipe goes at the path itself or, in the link case, at the file the link
                // names.
                ASSERT_EQ(::mkfifo(nativeOf(row.kind == Kind::Pipe ? path : other).constData(), 0600), 0);
                break;
            case Kind::Device:
            case Kind::LinkToDevice:
                if (!makeDevice(row.kind == Kind::Device ? path : other))
                    GTEST_SKIP() << "this process may not make a device node";
                break;
            case Kind::Socket: ASSERT_TRUE(makeSocket(path, socketFd)); break;
            case Kind::Folder: ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("SYSTEM.CFG"))); break;
            // other is never made, so the link below points at nothing.
            case Kind::LinkToNothing: break;
            }
            const bool link = row.kind == Kind::LinkToRegular || row.kind == Kind::LinkToPipe
                              || row.kind == Kind::LinkToDevice || row.kind == Kind::LinkToNothing;
            if (link) {
                // A relative target, which resolves in the same folder to the file other.
                ASSERT_EQ(::symlink("elsewhere", nativeOf(path).constData()), 0);
            }
            // Mode and inode before the write, for both the path and the link target, to show that
            // a refused case changed neither.
            const struct stat before = lstatOf(path), otherBefore = lstatOf(other);

            QString error;
            QElapsedTimer took;
            took.start();
            const bool ok = w.write(path, "new", &error);
            // Opening a pipe for writing waits until a reader arrives, so a writer that opened one
            // would stop here; the time bound makes that a failure instead of a hang.
            EXPECT_LT(took.elapsed(), 1000);
            if (socketFd >= 0)
                ::close(socketFd);

            if (row.writes) {
                EXPECT_TRUE(ok) << error.toStdString();
                // For a link, the new bytes must be at the file it names, and the path must stay a
                // link.
                const QString target = link ? other : path;
                EXPECT_TRUE(holds(w, dir.read(QFileInfo(target).fileName()), "new"))
                    << dir.read(QFileInfo(target).fileName()).toStdString();
                EXPECT_EQ(link, QFileInfo(path).isSymLink());
            } else {
                EXPECT_FALSE(ok);
                EXPECT_TRUE(error.contains(QDir::toNativeSeparators(path))) << error.toStdString();
                // Left as it was, and nothing made beside it.
                const struct stat after = lstatOf(path), otherAfter = lstatOf(other);
                // The same mode and inode show that nothing was replaced or remade at either name.
                EXPECT_EQ(after.st_mode, before.st_mode);
                EXPECT_EQ(after.st_ino, before.st_ino);
                EXPECT_EQ(otherAfter.st_mode, otherBefore.st_mode);
                EXPECT_EQ(otherAfter.st_ino, otherBefore.st_ino);
                // Lists every entry, hidden and system ones too, so that a temporary left behind
                // by any writer is found.
                QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
                left.removeAll(QStringLiteral("SYSTEM.CFG"));
                left.removeAll(QStringLiteral("elsewhere"));
                // The settings writer may leave its lock file even when the write is refused; only
                // that name is allowed.
                left.removeAll(QStringLiteral(".SYSTEM.CFG.lock"));   // the settings writer's lock
                EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
            }
        }
    }
}

// Combine runs every writer over every state: 8 writers times 10 states, 80 tests.
INSTANTIATE_TEST_SUITE_P(FileWriters, FileWriterKinds,
                         ::testing::Combine(::testing::Range(0, int(std::size(kWriters))),
                                            ::testing::Range(0, int(std::size(kRows)))),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>> &info) {
                             // gtest accepts only letters, digits and underscores in parameter
                             // names, so every other character becomes '_':
                             // "openForReplace/commitReplace" over "a pipe" is named
                             // openForReplace_commitReplace_over_a_pipe.
                             std::string name = std::string(kWriters[std::get<0>(info.param)].name) + "_over_"
                                                + kRows[std::get<1>(info.param)].name;
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST(FileWriters, AnAppendGrowsTheFileALinkNamesAndKeepsTheLink)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("shared.LOG"), "old\r\n");
    const QString link = dir.file(QStringLiteral("20261215.LOG"));
    // The log's name is a relative link to shared.LOG in the same folder.
    ASSERT_EQ(::symlink("shared.LOG", nativeOf(link).constData()), 0);
    QString error;
    {
        QFile f(link);
        ASSERT_TRUE(files::openWritable(f, QIODevice::WriteOnly | QIODevice::Append, &error)) << error.toStdString();
        // Append adds the 5 bytes of "new\r\n" after the 5 old ones in the linked file.
        EXPECT_EQ(f.write("new\r\n"), 5);
    }
    EXPECT_EQ(dir.read(QStringLiteral("shared.LOG")), QByteArray("old\r\nnew\r\n"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    // The modes QFile knows keep their meaning.
    QFile missing(dir.file(QStringLiteral("missing.LOG")));
    // ExistingOnly on a missing file must fail, name the file, and make nothing.
    EXPECT_FALSE(files::openWritable(missing, QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly, &error));
    EXPECT_TRUE(error.startsWith(QDir::toNativeSeparators(missing.fileName()) + u':')) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(missing.fileName()));
    QFile existing(link);
    // NewOnly on an existing file, reached here through the link, must fail and leave its contents
    // as they were.
    EXPECT_FALSE(files::openWritable(existing, QIODevice::WriteOnly | QIODevice::NewOnly, &error));
    EXPECT_EQ(dir.read(QStringLiteral("shared.LOG")), QByteArray("old\r\nnew\r\n"));
}

TEST(FileWriters, AWriteAtTheFileALinkNamesKeepsThatFilesPermissions)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("shared.cfg"), "old");
    const QString target = dir.file(QStringLiteral("shared.cfg"));
    ASSERT_EQ(::chmod(nativeOf(target).constData(), 0640), 0);
    const QString link = dir.file(QStringLiteral("SYSTEM.CFG"));
    // An absolute link this time, unlike the relative ones above.
    ASSERT_EQ(::symlink(nativeOf(target).constData(), nativeOf(link).constData()), 0);
    QString error;
    ASSERT_TRUE(files::writeAtomic(link, "new", &error)) << error.toStdString();
    EXPECT_EQ(dir.read(QStringLiteral("shared.cfg")), QByteArray("new"));
    // lstat on the target, a regular file, shows its mode bits stayed 0640 after the replacement.
    EXPECT_EQ(lstatOf(target).st_mode & 07777, 0640u);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

TEST(FileWriters, ALinkOrPipeInPlaceOfATemporaryIsNeverWrittenThrough)
{
    // <file>.merging left as a link to another file, or as a pipe: the writer makes its own
    // temporary and the other file is untouched.
    for (const bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe" : "link");
        testsupport::TempFolder dir;
        dir.write(QStringLiteral("victim"), "keep me");
        const QString path = dir.file(QStringLiteral("a.TXP"));
        // The temporary name that writeThroughTemp uses; the test puts a pipe or a link there
        // before the write.
        const QString temp = files::replacementPath(path);
        if (pipe)
            ASSERT_EQ(::mkfifo(nativeOf(temp).constData(), 0600), 0);
        else
            ASSERT_EQ(::symlink("victim", nativeOf(temp).constData()), 0);
        QString error;
        QElapsedTimer took;
        took.start();
        ASSERT_TRUE(files::writeThroughTemp(path, "sheet", &error)) << error.toStdString();
        // Opening a pipe left at the temporary name would wait for a reader, so the time bound
        // shows the writer did not open it.
        EXPECT_LT(took.elapsed(), 1000);
        EXPECT_EQ(dir.read(QStringLiteral("a.TXP")), QByteArray("sheet"));
        // The result is a regular file at the path, not the leftover link moved into place.
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        EXPECT_EQ(dir.read(QStringLiteral("victim")), QByteArray("keep me"));
    }
}

// A save's temporaries are the file's name followed by ".saving-" and exactly six more characters;
// only those are removed.
TEST(FileWriters, TheTemporariesOfAStoppedSaveAreRemovedAndNothingElse)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("a.scr"), "label");
    // Both names match: six characters after ".saving-".
    for (const char *name : {"a.scr.saving-Ab12Cd", "a.scr.saving-000000"})
        dir.write(QString::fromLatin1(name), "part of a label");
    // A user's own files of similar names stay.
    for (const char *name : {"a.scr.backup", "a.scr.saving-toolong", "b.scr.saving-Ab12Cd", "a.scr.saving-Ab1"})
        dir.write(QString::fromLatin1(name), "keep");
    // Removes the two matching temporaries; the four decoys differ in suffix, in length after
    // ".saving-" (7 and 3 characters) or in base name, and stay.
    files::removeStaleTemporaries(dir.file(QStringLiteral("a.scr")));
    QStringList left = QDir(dir.path()).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("a.scr"), QStringLiteral("a.scr.backup"), QStringLiteral("a.scr.saving-Ab1"),
                                 QStringLiteral("a.scr.saving-toolong"), QStringLiteral("b.scr.saving-Ab12Cd")}));

    // A writer stopped before its rename leaves exactly such a temporary.
    const pid_t child = fork();
    if (child == 0) {
        // The hook runs before the rename, and exit code 9 tells the parent that the child stopped
        // there.
        files::setReplaceHook([](const QString &) { _exit(9); });
        files::writeAtomic(dir.file(QStringLiteral("a.scr")), "new label");
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An exit code other than 9 would mean the hook was never reached and no temporary was left as
    // intended.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    const QStringList temps = QDir(dir.path()).entryList({QStringLiteral("a.scr.saving-??????")}, QDir::Files);
    ASSERT_EQ(temps.size(), 1);
    files::removeStaleTemporaries(dir.file(QStringLiteral("a.scr")));
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("a.scr.saving-??????")}, QDir::Files).isEmpty());
    EXPECT_EQ(dir.read(QStringLiteral("a.scr")), QByteArray("label"));
}

// A stopped save's list that names files outside its sheet's set: nothing listed is touched,
// the list is kept aside under another name, and the refusal names the list.
TEST(FileWriters, AStoppedSavesListNamingFilesOutsideItsSetIsNotActedOn)
{
    // A stopped save's list: a state line, then the listed names; %1 in a name stands for the
    // test's folder.
    struct Case {
        const char *name;
        QByteArray state;
        QStringList listed;   // %1: the test's folder
    };
    const Case cases[] = {
        {"replacing, a file in another folder", "replacing", {QStringLiteral("../outside/victim.txt")}},
        {"replacing, an absolute path", "replacing", {QStringLiteral("%1/other.txt")}},
        {"writing, a file in another folder", "writing", {QStringLiteral("../outside/victim.txt")}},
        {"replacing, a member then another file of the folder", "replacing",
         {QStringLiteral("a.TXP"), QStringLiteral("notes.txt")}},
        {"replacing, a side file's name in another folder", "replacing", {QStringLiteral("../outside/a.MSG")}},
        {"an unknown state", "whatever", {QStringLiteral("a.TXP")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempFolder dir;
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("sheets")));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("outside")));
        // The sheet is the anchor; it sits in sheets/, so ../outside leads out of the anchor's
        // folder.
        const QString anchor = dir.file(QStringLiteral("sheets/a.TXP"));
        dir.write(QStringLiteral("sheets/a.TXP"), "old sheet");
        dir.write(QStringLiteral("sheets/a.TXP.merging"), "new sheet");
        dir.write(QStringLiteral("sheets/notes.txt"), "notes");
        // Decoy new files beside names a list could point at; each must still hold "evil"
        // afterwards.
        dir.write(QStringLiteral("sheets/notes.txt.merging"), "evil");
        dir.write(QStringLiteral("outside/victim.txt"), "victim");
        dir.write(QStringLiteral("outside/victim.txt.merging"), "evil");
        dir.write(QStringLiteral("outside/a.MSG.merging"), "evil");
        dir.write(QStringLiteral("other.txt.merging"), "evil");
        // The list's format: the state on the first line, then one name per line.
        QByteArray list = c.state + '\n';
        for (const QString &l : c.listed)
            list += QString(l).replace(QStringLiteral("%1"), dir.path()).toUtf8() + '\n';
        const QString listPath = files::replacementListPath(anchor);
        dir.write(QStringLiteral("sheets/a.TXP.replacing"), list);

        QString error;
        // Each case's list must be refused as a whole, before any listed file is replaced, made or
        // removed.
        EXPECT_FALSE(files::finishReplacement(anchor, &error));
        EXPECT_TRUE(error.startsWith(QDir::toNativeSeparators(listPath) + u':')) << error.toStdString();
        // The refusal says where the list was moved: its own name plus ".refused".
        EXPECT_TRUE(error.contains(QStringLiteral("kept as ") + QDir::toNativeSeparators(listPath + QStringLiteral(".refused"))))
            << error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(listPath));
        EXPECT_EQ(dir.read(QStringLiteral("sheets/a.TXP.replacing.refused")), list);
        // Nothing listed was replaced, made or removed.
        EXPECT_EQ(dir.read(QStringLiteral("sheets/a.TXP")), QByteArray("old sheet"));
        EXPECT_EQ(dir.read(QStringLiteral("sheets/a.TXP.merging")), QByteArray("new sheet"));
        EXPECT_EQ(dir.read(QStringLiteral("sheets/notes.txt")), QByteArray("notes"));
        EXPECT_EQ(dir.read(QStringLiteral("outside/victim.txt")), QByteArray("victim"));
        for (const char *kept : {"sheets/notes.txt.merging", "outside/victim.txt.merging", "outside/a.MSG.merging",
                                 "other.txt.merging"})
            EXPECT_EQ(dir.read(QString::fromLatin1(kept)), QByteArray("evil")) << kept;
        EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("other.txt"))));
        EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("outside/a.MSG"))));

        // Set aside, it stands in the way of nothing: the next save of the sheet goes ahead,
        // and a second refused list does not take the first one's place.
        files::ReplacementSet set(anchor);
        set.add(anchor, "saved sheet");
        // The list set aside under ".refused" does not block a new save of the sheet.
        ASSERT_TRUE(set.commit(&error)) << error.toStdString();
        EXPECT_EQ(dir.read(QStringLiteral("sheets/a.TXP")), QByteArray("saved sheet"));
        dir.write(QStringLiteral("sheets/a.TXP.replacing"), list);
        EXPECT_FALSE(files::finishReplacement(anchor, &error));
        EXPECT_EQ(dir.read(QStringLiteral("sheets/a.TXP.replacing.refused")), list);
        // A second refused list is kept as ".refused2", so the first refused list is kept as it
        // was.
        EXPECT_EQ(dir.read(QStringLiteral("sheets/a.TXP.replacing.refused2")), list);
    }
}

TEST(FileWriters, AStoppedSavesListOfItsOwnSetIsCompletedAndALinkedNewFileIsRefused)
{
    testsupport::TempFolder dir;
    const QString anchor = dir.file(QStringLiteral("a.TXP"));
    dir.write(QStringLiteral("a.TXP"), "old sheet");
    dir.write(QStringLiteral("a.MSG"), "old messages");
    dir.write(QStringLiteral("a.TXP.merging"), "new sheet");
    dir.write(QStringLiteral("A.msg.merging"), "new messages");
    // The list names a.TXP, A.msg and a.INFO; the first two have new files under their ".merging"
    // names, and a.INFO has none.
    dir.write(QStringLiteral("a.TXP.replacing"), "replacing\na.TXP\nA.msg\na.INFO\n");
    QString error;
    // Completing moves each listed new file into place: A.msg.merging becomes A.msg, and a.INFO,
    // with no new file, does not stop the rest.
    ASSERT_TRUE(files::finishReplacement(anchor, &error)) << error.toStdString();
    EXPECT_EQ(dir.read(QStringLiteral("a.TXP")), QByteArray("new sheet"));
    EXPECT_EQ(dir.read(QStringLiteral("A.msg")), QByteArray("new messages"));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("a.TXP.replacing"))));

    // The list names a member, but its new file is a link to another file: moving the link in
    // would make the sheet a link to that file.
    dir.write(QStringLiteral("victim"), "keep me");
    ASSERT_EQ(::symlink("victim", nativeOf(dir.file(QStringLiteral("a.TXP.merging"))).constData()), 0);
    dir.write(QStringLiteral("a.TXP.replacing"), "replacing\na.TXP\n");
    // The member's new file is a link, so the list is refused; the error names a.TXP.merging, the
    // sheet keeps "new sheet" and stays a regular file, and the list goes to ".refused".
    EXPECT_FALSE(files::finishReplacement(anchor, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("a.TXP.merging"))) << error.toStdString();
    EXPECT_FALSE(QFileInfo(anchor).isSymLink());
    EXPECT_EQ(dir.read(QStringLiteral("a.TXP")), QByteArray("new sheet"));
    EXPECT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("a.TXP.replacing.refused"))));

    // A set refuses a file that is not its anchor's own.
    files::ReplacementSet set(anchor);
    set.add(anchor, "x");
    // victim is in the anchor's folder but not in its set, so the commit is refused: victim keeps
    // "keep me" and the sheet keeps "new sheet".
    set.add(dir.file(QStringLiteral("victim")), "x");
    EXPECT_FALSE(set.commit(&error));
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(dir.file(QStringLiteral("victim"))))) << error.toStdString();
    EXPECT_EQ(dir.read(QStringLiteral("victim")), QByteArray("keep me"));
    EXPECT_EQ(dir.read(QStringLiteral("a.TXP")), QByteArray("new sheet"));
}

TEST(FileWriters, AFileItsUserMadeReadOnlyIsNotReplaced)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("a.scr"), "kept");
    const QString path = dir.file(QStringLiteral("a.scr"));
    // 0444 gives write permission to no one, so a writer that respects the mode must refuse.
    ASSERT_EQ(::chmod(nativeOf(path).constData(), 0444), 0);
    // The check runs as a user whom the file's mode binds (root writes anything).
    const auto attempt = [&] {
        QString error;
        const bool ok = files::writeAtomic(path, "new", &error);
        // Passes only when the write fails and the error begins with the file's name and a colon.
        return !ok && error.startsWith(QDir::toNativeSeparators(path) + u':');
    };
    if (::getuid() != 0) {
        EXPECT_TRUE(attempt());
    } else {
        // The folder is opened to everyone, so the child without root can still make files there
        // and any refusal comes from the file's own mode.
        ASSERT_EQ(::chmod(nativeOf(dir.path()).constData(), 0777), 0);
        const pid_t child = fork();
        if (child == 0)
            _exit(::setgid(65534) == 0 && ::setuid(65534) == 0 && attempt() ? 0 : 1);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child must have run to its end and exited with 0.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Whichever user ran the attempt, the read-only file keeps its contents.
    EXPECT_EQ(dir.read(QStringLiteral("a.scr")), QByteArray("kept"));
}
