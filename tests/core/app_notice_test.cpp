// The notices between the programs: the notice folder is the user's own and never followed
// through a link, nothing the suite did not make there is removed or changed, and the sockets
// are reached however deep the folder lies.
#include "hostile_files.h"
#include "test_support.h"

#include "core/app_notice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Sets SCALESUITE_NOTICE_DIR for the scope.
struct NoticeDir {
    explicit NoticeDir(const QString &dir) { qputenv("SCALESUITE_NOTICE_DIR", QFile::encodeName(dir)); }
    ~NoticeDir() { qunsetenv("SCALESUITE_NOTICE_DIR"); }
};

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A socket file nobody listens on, as a listener that was killed leaves it.
bool makeStaleSocket(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    if (size_t(p.size()) >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// A socket whose listener never takes another connection: its queue holds one already, and the
// listener never accepts. The descriptors stay open for the test.
struct HungSocket {
    int listener = -1, queued = -1;
    explicit HungSocket(const QString &path)
    {
        const QByteArray p = QFile::encodeName(path);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        if (size_t(p.size()) >= sizeof addr.sun_path)
            return;
        std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
        listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(listener, 0) != 0)
            return;
        queued = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (queued >= 0 && ::connect(queued, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            ::close(queued);
            queued = -1;
        }
    }
    ~HungSocket()
    {
        for (int fd : {queued, listener})
            if (fd >= 0)
                ::close(fd);
    }
    bool ok() const { return listener >= 0 && queued >= 0; }
};

} // namespace

// Listeners that never take the line (a hung program's): each holds a notice at most its own
// wait, and all of them together at most the whole wait; the ones left when that is up are not
// tried at all.
TEST(AppNotice, HungListenersHoldANoticeNoLongerThanItsWholeWait)
{
    testsupport::TempFolder folder;
    const QString dir = folder.file(QStringLiteral("n"));
    ASSERT_TRUE(QDir().mkpath(dir));
    std::vector<std::unique_ptr<HungSocket>> hung;
    for (int i = 0; i < 20; ++i) {
        hung.push_back(std::make_unique<HungSocket>(dir + QStringLiteral("/notice-1-hung%1").arg(i)));
        ASSERT_TRUE(hung.back()->ok()) << i;
    }
    int untried = -1;
    EXPECT_EQ(tmk::sendNotice(QStringLiteral("front"), 0, 0, dir, 300, 900, &untried), 0);
    // 900 ms at 300 a socket: three are waited on (a fourth gets what the three left over, and
    // fewer are when the waits run over).
    EXPECT_GE(untried, 16);
    EXPECT_LT(untried, 20);
    // The hung listeners' sockets are theirs: left where they are.
    EXPECT_EQ(QDir(dir).entryList(QDir::System).size(), 20);
}

// The notice folder (SCALESUITE_NOTICE_DIR, and a program's folder in it) as a link to a user's
// folder, or as a file: refused with the folder's name and why; the linked folder keeps its
// mode and gets nothing. A folder the user made is used as it is (its mode kept); a missing one
// is made for the user alone.
TEST(AppNotice, TheNoticeFolderIsNeverFollowedThroughALinkAndKeepsItsMode)
{
    struct Case {
        const char *what;
        QString base;   // SCALESUITE_NOTICE_DIR, under the program folder
        QString sub;    // the listener's folder below it, or empty
        std::function<void(const testsupport::Sandbox &)> make;
        bool listens;
        QString told;
    };
    const auto linkToOutside = [](const QString &at) {
        return [at](const testsupport::Sandbox &box) { ASSERT_TRUE(QFile::link(box.outside(), box.inProgram(at))); };
    };
    const Case cases[] = {
        {"the notice folder as a link", QStringLiteral("notice"), QString(), linkToOutside(QStringLiteral("notice")),
         false, QStringLiteral("is a link")},
        {"the notice folder as a link, a program's folder in it", QStringLiteral("notice"),
         QStringLiteral("TMK5824-0123"), linkToOutside(QStringLiteral("notice")), false, QStringLiteral("is a link")},
        {"a program's folder as a link", QStringLiteral("notice"), QStringLiteral("TMK5824-0123"),
         [](const testsupport::Sandbox &box) {
             ASSERT_TRUE(QDir(box.program()).mkpath(QStringLiteral("notice")));
             ASSERT_TRUE(QFile::link(box.outside(), box.inProgram(QStringLiteral("notice/TMK5824-0123"))));
         },
         false, QStringLiteral("is a link")},
        {"the notice folder as a file", QStringLiteral("notice"), QString(),
         [](const testsupport::Sandbox &box) {
             QFile f(box.inProgram(QStringLiteral("notice")));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         false, QStringLiteral("not a folder")},
        {"the user's own folder of mode 755", QStringLiteral("notice"), QString(),
         [](const testsupport::Sandbox &box) {
             ASSERT_TRUE(QDir(box.program()).mkpath(QStringLiteral("notice")));
             ::chmod(QFile::encodeName(box.inProgram(QStringLiteral("notice"))).constData(), 0755);
         },
         true, QString()},
        {"no folder yet", QStringLiteral("notice"), QStringLiteral("TMK5824-0123"), [](const testsupport::Sandbox &) {},
         true, QString()},
    };
    for (const Case &c : cases) {
        testsupport::Sandbox box;
        c.make(box);
        const QString base = box.inProgram(c.base);
        const NoticeDir env(base);
        const QString folder = c.sub.isEmpty() ? base : base + u'/' + c.sub;
        const mode_t baseMode = modeOf(base);
        const QStringList outside = box.outsideState();
        tmk::NoticeListener listener(QStringLiteral("W"), folder);
        QString error;
        EXPECT_EQ(listener.listen(&error), c.listens) << c.what << ": " << error.toStdString();
        if (!c.listens) {
            EXPECT_TRUE(error.contains(QStringLiteral("The notice folder"))) << c.what << ": " << error.toStdString();
            EXPECT_TRUE(error.contains(c.told)) << c.what << ": " << error.toStdString();
            EXPECT_EQ(tmk::sendNotice(QStringLiteral("W"), 0, 0, folder, 200), 0) << c.what;
        } else {
            EXPECT_EQ(tmk::sendNotice(QStringLiteral("W"), 0, 0, folder, 2000), 1) << c.what;
            if (baseMode != 0)
                EXPECT_EQ(modeOf(base), baseMode) << c.what << ": the user's folder changed its mode";
            else
                EXPECT_EQ(modeOf(folder), mode_t(0700)) << c.what;
        }
        EXPECT_EQ(box.outsideState(), outside) << c.what;
    }
}

// A notice removes only a socket of a listener that nobody listens on any more; a file, a
// pipe, a link, a 2 GB file or another socket of a notice-* name is left as it is.
TEST(AppNotice, ASentNoticeRemovesOnlyTheSuitesOwnDeadSockets)
{
    testsupport::Sandbox box;
    const QString dir = box.inProgram(QStringLiteral("notices"));
    ASSERT_TRUE(QDir().mkpath(dir));
    tmk::NoticeListener live(QStringLiteral("TMK5824"), dir);
    ASSERT_TRUE(live.listen());
    int heard = 0;
    QObject::connect(&live, &tmk::NoticeListener::noticed, [&] { ++heard; });
    QFile(dir + QStringLiteral("/notice-1-dead")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(testsupport::makeHostile(testsupport::Hostile::Pipe, dir + QStringLiteral("/notice-pipe")));
    ASSERT_TRUE(testsupport::makeHostile(testsupport::Hostile::Huge, dir + QStringLiteral("/notice-2-huge")));
    QFile(box.inOutside(QStringLiteral("mine.txt"))).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(box.inOutside(QStringLiteral("mine.txt")), dir + QStringLiteral("/notice-3-abc")));
    ASSERT_TRUE(makeStaleSocket(dir + QStringLiteral("/notice-users-own")));
    ASSERT_TRUE(makeStaleSocket(dir + QStringLiteral("/notice-999999-dead")));
    const QStringList outside = box.outsideState();
    QStringList kept = testsupport::treeSnapshot(dir);
    kept.removeIf([](const QString &line) { return line.startsWith(QLatin1String("/notice-999999-dead")); });

    EXPECT_EQ(tmk::sendNotice(QStringLiteral("TMK5824"), 0, 0, dir), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return heard == 1; }, 5000));
    EXPECT_EQ(testsupport::treeSnapshot(dir), kept);
    EXPECT_EQ(box.outsideState(), outside);
}

// A notice folder far deeper than a socket path may be long (about 107 bytes): the listener
// listens and is reached, and so is a program's folder in it.
TEST(AppNotice, ADeepNoticeFolderStillCarriesNotices)
{
    testsupport::Sandbox box;
    const QString deep = box.inProgram(QString(60, u'r') + u'/' + QString(60, u'u') + QStringLiteral("/notices"));
    ASSERT_GT(QFile::encodeName(deep).size(), 140);
    const NoticeDir env(deep);
    for (const QString &folder : {deep, deep + QStringLiteral("/TMK5824-0123456789abcdef0123")}) {
        tmk::NoticeListener listener(QStringLiteral("front"), folder);
        QString error;
        ASSERT_TRUE(listener.listen(&error)) << error.toStdString();
        int heard = 0;
        QObject::connect(&listener, &tmk::NoticeListener::noticed, [&] { ++heard; });
        EXPECT_EQ(tmk::sendNotice(QStringLiteral("front"), 0, 0, folder, 2000), 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return heard == 1; }, 5000));
        EXPECT_TRUE(QFileInfo::exists(listener.socketPath()));
    }
}
