// The external program and the FTP source: programs started without a shell and waited for
// until they end (however they end), and files fetched from a real FTP server on loopback.
#include "core/base/ini_file.h"
#include "core/des_cipher.h"
#include "ftp_peer.h"
#include "hostile_files.h"
#include "recording_report.h"
#include "scale_link/external_sources.h"
#include "test_support.h"
#include "core/base/ansi_codec.h"
#include "window_texts.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

using namespace tmk5824;

namespace {

// A shell script as the external program (run by its #! line, not through a shell command).
QString writeScript(const testsupport::TempFolder &dir, const QString &name, const QByteArray &body)
{
    dir.write(name, "#!/bin/sh\n" + body);
    QFile::setPermissions(dir.file(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir.file(name);
}

struct ProgramFixture {
    testsupport::TempFolder tools, work;
    RecordingReport report;
    tmk::IniFile cfg{work.file(QStringLiteral("SYSTEM.CFG"))};

    void configure(const QString &app1, const QString &app2 = QString())
    {
        cfg.writeBool(QStringLiteral("External Program"), QStringLiteral("Start"), true);
        cfg.writeString(QStringLiteral("External Program"), QStringLiteral("App1"), app1);
        cfg.writeString(QStringLiteral("External Program"), QStringLiteral("App2"), app2);
    }
    bool run(bool update = false, std::function<bool()> aborted = {})
    {
        return RunExternalProgram(cfg, update, report, report.language, aborted);
    }
};

} // namespace

TEST(ExternalProgram, NothingConfiguredRunsNothing)
{
    ProgramFixture f;
    EXPECT_TRUE(f.run());  // no [External Program] at all
    f.configure(QString(), QStringLiteral("/nonexistent/conv"));
    EXPECT_TRUE(f.run(false));  // Start on, App1 empty
    f.cfg.writeBool(QStringLiteral("External Program"), QStringLiteral("Start"), false);
    EXPECT_TRUE(f.run(true));   // App2 set, Start off
    EXPECT_TRUE(f.report.all.isEmpty());
}

TEST(ExternalProgram, RunsInItsFolderWithArgumentsTakenLiterally)
{
    ProgramFixture f;
    const QString conv = writeScript(f.tools, QStringLiteral("conv.sh"),
                                     "pwd > out.txt\nfor a in \"$@\"; do echo \"[$a]\" >> out.txt; done\n");
    // The quoted argument carries a shell command that must arrive as text.
    f.configure(QString(), conv + QStringLiteral(" /all \"a b;touch hacked\""));
    ASSERT_TRUE(f.run(true));
    EXPECT_EQ(f.tools.read(QStringLiteral("out.txt")), f.tools.path().toUtf8() + "\n[/all]\n[a b;touch hacked]\n");
    EXPECT_FALSE(QFile::exists(f.tools.file(QStringLiteral("hacked"))));
    EXPECT_EQ(f.report.all, QStringList{QStringLiteral("sExecute") + conv + QStringLiteral(" /all \"a b;touch hacked\"")});
}

// A program that ends counts as done however it ends: its exit code is no verdict, and a
// program killed by a signal has ended too. A key of a time limit stops nothing. Only a
// program that cannot be started ends the run, with the system's reason.
TEST(ExternalProgram, AnEndedProgramCountsAsDoneAndOnlyAFailedStartEndsTheRun)
{
    ProgramFixture f;
    // An old [External Program] Timeout shorter than the program's run is not obeyed.
    f.cfg.writeInteger(QStringLiteral("External Program"), QStringLiteral("Timeout"), 1);
    const QByteArray bodies[] = {
        "echo ran > ran.txt\nexit 1\n",
        "echo ran > ran.txt\nkill -9 $$\n",
        "sleep 2\necho ran > ran.txt\nexit 3\n",
    };
    for (const QByteArray &body : bodies) {
        f.report.all.clear();
        QFile::remove(f.tools.file(QStringLiteral("ran.txt")));
        const QString prog = writeScript(f.tools, QStringLiteral("p.sh"), body);
        f.configure(prog);
        EXPECT_TRUE(f.run()) << body.constData();
        EXPECT_EQ(f.tools.read(QStringLiteral("ran.txt")), QByteArray("ran\n")) << body.constData();
        EXPECT_EQ(f.report.all, QStringList{QStringLiteral("sExecute") + prog}) << body.constData();
    }

    f.report.all.clear();
    const QString missing = f.tools.file(QStringLiteral("missing.sh"));
    f.configure(missing);
    EXPECT_FALSE(f.run());
    ASSERT_EQ(f.report.all.size(), 3);
    EXPECT_EQ(f.report.all[1], QStringLiteral("sExecuteError") + missing);
    EXPECT_FALSE(f.report.all[2].isEmpty());  // the system's reason
}

TEST(ExternalProgram, AbortEndsTheWaitAndLeavesTheProgramRunning)
{
    ProgramFixture f;
    // The program ends only once the test lets it (or after half a minute).
    const QString prog = writeScript(f.tools, QStringLiteral("slow.sh"),
                                     "i=0\nwhile [ ! -e go ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
                                     "echo done > done.txt\n");
    f.configure(prog);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(f.run(false, [&t] { return t.elapsed() > 200; }));
    EXPECT_EQ(f.report.all.size(), 2) << f.report.all.join(u'|').toStdString();   // sExecute, sExecuteError
    f.tools.write(QStringLiteral("go"), "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(f.tools.file(QStringLiteral("done.txt"))); }, 20000));
}

namespace {

struct FtpFixture {
    explicit FtpFixture(int bytesPerSecond = 0) : server(root.path(), bytesPerSecond) {}
    testsupport::TempFolder root, work;
    FtpServer server;
    RecordingReport report;
    FtpSource source{work.path(), report, report.language};

    FtpSettings settings(const QString &dir = QStringLiteral("/plu"), bool binary = true) const
    {
        FtpSettings s;
        s.useFtp = true;
        s.host = QStringLiteral("127.0.0.1");
        s.port = server.port();
        s.user = QStringLiteral("shop");
        s.password = "pw 1";
        s.dir = dir;
        s.binaryMode = binary;
        return s;
    }
};

} // namespace

TEST(FtpSource, SettingsComeFromTheConfigWithThePasswordDeciphered)
{
    testsupport::TempFolder dir;
    tmk::IniFile cfg(dir.file(QStringLiteral("SYSTEM.CFG")));
    const FtpSettings d = readFtpSettings(cfg);
    EXPECT_FALSE(d.useFtp);
    EXPECT_EQ(d.port, 21);
    EXPECT_EQ(d.user, QStringLiteral("anonymous"));
    EXPECT_EQ(d.dir, QStringLiteral("/"));

    cfg.writeBool(QStringLiteral("FTP"), QStringLiteral("UseFtp"), true);
    cfg.writeString(QStringLiteral("FTP"), QStringLiteral("Port"), QStringLiteral("twenty-one"));
    cfg.writeBytes(QStringLiteral("FTP"), QStringLiteral("Pass"), *tmk::storedPassword("secret"));
    const FtpSettings s = readFtpSettings(cfg);
    EXPECT_TRUE(s.useFtp);
    EXPECT_EQ(s.port, 21);
    EXPECT_EQ(s.password, QByteArray("secret"));
}

TEST(FtpSource, FetchesIntoTheWorkFolderInBinaryAndTextMode)
{
    FtpFixture f;
    ASSERT_NE(f.server.port(), 0) << "no FTP server (python3-pyftpdlib)";
    f.root.write(QStringLiteral("plu/SHOP A.TXP"), "line 1\nline 2\n");
    f.work.write(QStringLiteral("SHOP A.TXP"), "old");

    ASSERT_TRUE(f.source.ConnectFtpServer(f.settings()));
    EXPECT_TRUE(f.source.FetchFtpFile(QStringLiteral("SHOP A.TXP")));
    EXPECT_EQ(f.work.read(QStringLiteral("SHOP A.TXP")), QByteArray("line 1\nline 2\n"));
    EXPECT_TRUE(f.source.FetchFtpFile(QString()));
    // A path names the local file; the server file is taken by its name.
    QDir(f.work.path()).mkdir(QStringLiteral("own"));
    EXPECT_TRUE(f.source.FetchFtpFile(f.work.file(QStringLiteral("own/SHOP A.TXP"))));
    EXPECT_EQ(f.work.read(QStringLiteral("own/SHOP A.TXP")), QByteArray("line 1\nline 2\n"));
    EXPECT_TRUE(f.source.DisconnectFtpServer());

    ASSERT_TRUE(f.source.ConnectFtpServer(f.settings(QStringLiteral("plu"), false)));
    EXPECT_TRUE(f.source.FetchFtpFile(QStringLiteral("SHOP A.TXP")));
    // Text mode: the lines come over with this system's line ends.
    EXPECT_EQ(f.work.read(QStringLiteral("SHOP A.TXP")), QByteArray("line 1\nline 2\n"));
    EXPECT_TRUE(f.report.hasLine(QStringLiteral("sConnectTo127.0.0.1...")));
    EXPECT_TRUE(f.report.hasLine(QStringLiteral("sChangeTo/plu...")));
    EXPECT_TRUE(f.report.hasLine(QStringLiteral("sGetFromServer")));
}

TEST(FtpSource, FailuresLeaveTheLocalFileAsItWas)
{
    FtpFixture f;
    ASSERT_NE(f.server.port(), 0) << "no FTP server (python3-pyftpdlib)";
    f.root.write(QStringLiteral("plu/broken.txp"), QByteArray(5000, 'x'));
    f.work.write(QStringLiteral("broken.txp"), "good");
    f.work.write(QStringLiteral("gone.txp"), "good");

    ASSERT_TRUE(f.source.ConnectFtpServer(f.settings()));
    EXPECT_FALSE(f.source.FetchFtpFile(QStringLiteral("gone.txp")));   // not on the server
    EXPECT_FALSE(f.source.FetchFtpFile(QStringLiteral("broken.txp"))); // cut short
    EXPECT_EQ(f.work.read(QStringLiteral("broken.txp")), QByteArray("good"));
    EXPECT_EQ(f.work.read(QStringLiteral("gone.txp")), QByteArray("good"));
    EXPECT_EQ(f.report.all.count(QStringLiteral("sCanNotGetFromServer")), 2);
    EXPECT_EQ(QDir(f.work.path()).entryList(QDir::Files).size(), 2);  // no temporary file left

    f.report.all.clear();
    EXPECT_FALSE(f.source.ConnectFtpServer(f.settings(QStringLiteral("/nowhere"))));
    EXPECT_TRUE(f.report.hasLine(QStringLiteral("sCanNotChangeToThisDirectory")));
    EXPECT_FALSE(f.source.FetchFtpFile(QStringLiteral("broken.txp")));  // every row's fetch fails
    EXPECT_TRUE(f.source.useFtp());

    FtpSettings wrong = f.settings();
    wrong.password = "guess";
    EXPECT_FALSE(f.source.ConnectFtpServer(wrong));
    EXPECT_TRUE(f.report.hasLine(QStringLiteral("sCanNotConnectToServer")));

    FtpSettings off = f.settings();
    off.useFtp = false;
    f.report.all.clear();
    EXPECT_TRUE(f.source.ConnectFtpServer(off));
    EXPECT_TRUE(f.report.all.isEmpty());
}

// A body cut short is told in the program's language (the shipped Chinese file here).
TEST(FtpSource, ABodyCutShortIsToldInTheProgramsLanguage)
{
    FtpFixture f;
    ASSERT_NE(f.server.port(), 0) << "no FTP server (python3-pyftpdlib)";
    tmk::AnsiCodec::setCurrent("GBK");   // the code page of the Chinese file
    testsupport::TempFolder lang;
    lang.write(QStringLiteral("tmk5824_cn.lng"), testsupport::shippedLanguageFile("scale_link", "tmk5824_cn.lng"));
    const tmk::LanguageFile chinese(lang.file(QStringLiteral("tmk5824_cn.lng")));
    FtpSource source{f.work.path(), f.report, chinese};
    f.root.write(QStringLiteral("plu/short.txp"), QByteArray(39, 'x') + '\n');
    ASSERT_TRUE(source.ConnectFtpServer(f.settings(QStringLiteral("/plu"), false)));
    EXPECT_FALSE(source.FetchFtpFile(QStringLiteral("short.txp")));
    EXPECT_TRUE(f.report.hasLine(QStringLiteral("short.txp：服务器给出的长度为 100000 字节，但只发送了 40 字节；文件不完整，因此不使用。")))
        << f.report.all.join(u'\n').toStdString();
    EXPECT_TRUE(source.DisconnectFtpServer());
}

// A server that gives a file's length as 100000 bytes (in its answer to SIZE and when it starts
// sending), sends 40 and ends the transfer as if all went well: the fetch fails in both modes,
// saying what was given and what came, and the local file stays as it was.
TEST(FtpSource, ABodyShorterThanTheLengthTheServerGaveFailsTheFetch)
{
    FtpFixture f;
    ASSERT_NE(f.server.port(), 0) << "no FTP server (python3-pyftpdlib)";
    f.root.write(QStringLiteral("plu/short.txp"), QByteArray(39, 'x') + '\n');
    f.root.write(QStringLiteral("plu/whole.txp"), "line 1\nline 2\n");
    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        f.work.write(QStringLiteral("short.txp"), "good");
        f.report.all.clear();
        ASSERT_TRUE(f.source.ConnectFtpServer(f.settings(QStringLiteral("/plu"), binary)));
        EXPECT_FALSE(f.source.FetchFtpFile(QStringLiteral("short.txp")));
        EXPECT_EQ(f.work.read(QStringLiteral("short.txp")), QByteArray("good"));
        EXPECT_TRUE(f.report.hasLine(QStringLiteral("sCanNotGetFromServer")));
        if (!binary) {   // in binary mode the transfer library finds the short file itself
            EXPECT_TRUE(f.report.hasLine(QStringLiteral("short.txp: the server gave its length as 100000 bytes but sent 40; "
                                                        "the file is cut short, so it is not used.")))
                << f.report.all.join(u'\n').toStdString();
        }
        // A file the server gives no wrong length for still comes whole.
        EXPECT_TRUE(f.source.FetchFtpFile(QStringLiteral("whole.txp")));
        EXPECT_EQ(f.work.read(QStringLiteral("whole.txp")), QByteArray("line 1\nline 2\n"));
        EXPECT_TRUE(f.source.DisconnectFtpServer());
    }
}

// A server that gives the length only in its answer to SIZE (nothing when it starts sending) and
// sends 40 of 100000 bytes: in text mode too the length is asked and the fetch fails, naming the
// file; the local file and the folder stay as they were. A whole file of CR LF lines, whose text
// body is shorter than its length on the server by one byte a line, comes whole.
TEST(FtpSource, TextModeAsksTheLengthAndFailsABodyCutShort)
{
    FtpFixture f;
    ASSERT_NE(f.server.port(), 0) << "no FTP server (python3-pyftpdlib)";
    f.root.write(QStringLiteral("plu/sizeonly.TXP"), QByteArray(39, 'x') + '\n');
    f.root.write(QStringLiteral("plu/dos.TXP"), QByteArray("line 1\r\n").repeated(2000));
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        f.work.write(QStringLiteral("sizeonly.TXP"), "good");
        const QStringList before = testsupport::treeSnapshot(f.work.path());
        f.report.all.clear();
        ASSERT_TRUE(f.source.ConnectFtpServer(f.settings(QStringLiteral("/plu"), binary)));
        EXPECT_FALSE(f.source.FetchFtpFile(QStringLiteral("sizeonly.TXP")));
        EXPECT_EQ(f.work.read(QStringLiteral("sizeonly.TXP")), QByteArray("good"));
        EXPECT_EQ(testsupport::treeSnapshot(f.work.path()), before);
        EXPECT_TRUE(f.report.hasLine(QStringLiteral("sCanNotGetFromServer")));
        if (!binary) {
            EXPECT_TRUE(f.report.hasLine(QStringLiteral("sizeonly.TXP: the server gave its length as 100000 bytes but "
                                                        "sent 40; the file is cut short, so it is not used.")))
                << f.report.all.join(u'\n').toStdString();
        }
        EXPECT_TRUE(f.source.FetchFtpFile(QStringLiteral("dos.TXP"))) << f.report.all.join(u'\n').toStdString();
        const QByteArray dos = f.work.read(QStringLiteral("dos.TXP"));
        EXPECT_EQ(dos.count('\n'), 2000);
        EXPECT_TRUE(dos.startsWith("line 1")) << dos.left(20).toStdString();
        EXPECT_TRUE(f.source.DisconnectFtpServer());
    }
}

// With Binary Mode off too the body is taken only when its length is the server's exactly, and
// it comes as the server stores it (LF or CR LF line ends). A body one line or one byte short, or
// longer than the server's length, is refused, naming the file, and the local file stays as it was. 100 lines of 20 bytes: one byte of slack a line would take a
// body five lines short.
TEST(FtpSource, TextModeTakesOnlyABodyOfExactlyTheServersLength)
{
    FtpFixture f;
    ASSERT_NE(f.server.port(), 0) << "no FTP server (python3-pyftpdlib)";
    QByteArray unix, dos;
    for (int k = 0; k < 100; ++k) {
        const QByteArray line = QByteArray::number(1000 + k) + QByteArray(15, 'a' + char(k % 26));
        unix += line + '\n';
        dos += line + "\r\n";
    }
    ASSERT_EQ(unix.size(), 2000);
    const struct {
        const char *name;
        QByteArray whole;   // the file on the server, whose length SIZE gives
        QByteArray sent;    // what the server sends of it
        bool taken;
        bool longer = false;   // sent past the server's length
    } cases[] = {
        {"unix-whole.TXP", unix, unix, true},
        {"dos-whole.TXP", dos, dos, true},
        {"unix-line.TXP", unix, unix.left(unix.size() - 20), false},
        {"dos-line.TXP", dos, dos.left(dos.size() - 21), false},
        {"unix-byte.TXP", unix, unix.left(unix.size() - 1), false},
        {"dos-byte.TXP", dos, dos.left(dos.size() - 3) + "\r\n", false},
        {"unix-inner.TXP", unix, unix.left(1000) + unix.mid(1001), false},
        {"unix-longer.TXP", unix, unix + "1100zzzzzzzzzzzzzzz\n", false, true},
        {"dos-longer.TXP", dos, dos + "1100zzzzzzzzzzzzzzz\r\n", false, true},
        {"unix-byte-longer.TXP", unix, unix + "z", false, true},
    };
    ASSERT_TRUE(QDir(f.root.path()).mkdir(QStringLiteral("plu")));
    ASSERT_TRUE(f.source.ConnectFtpServer(f.settings(QStringLiteral("/plu"), false)));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QLatin1String(c.name);
        f.root.write(QStringLiteral("plu/") + name, c.sent);
        f.root.write(QStringLiteral("plu/") + name + QStringLiteral(".size"), QByteArray::number(c.whole.size()));
        f.work.write(name, "good");
        f.report.all.clear();
        EXPECT_EQ(f.source.FetchFtpFile(name), c.taken) << f.report.all.join(u'\n').toStdString();
        if (c.taken) {
            EXPECT_EQ(f.work.read(name), c.whole);   // the bytes as the server stores them
            continue;
        }
        EXPECT_EQ(f.work.read(name), QByteArray("good"));
        EXPECT_TRUE(f.report.hasLine(QStringLiteral("sCanNotGetFromServer")));
        if (c.longer) {
            EXPECT_TRUE(f.report.hasLine(QStringLiteral("sFtpBodyNotItsLength"))) << f.report.all.join(u'\n').toStdString();
            continue;
        }
        EXPECT_TRUE(f.report.anyLineContains(name + QStringLiteral(": the server gave its length as %1 bytes")
                                                       .arg(c.whole.size())))
            << f.report.all.join(u'\n').toStdString();
    }
    EXPECT_TRUE(f.source.DisconnectFtpServer());
}

// A file comes as the server stores it whatever Binary Mode says, and only at the length SIZE
// gives: a body short by exactly as many bytes as it holds LFs, or a whole file of mixed line
// ends, is told right. Without any length from the server (SIZE refused, none as it sends) a
// body whose last line has no line end is refused, and the row says the length could not be
// checked; a whole one is taken with that said.
TEST(FtpSource, FilesComeAsStoredAndAreCheckedByTheirExactLength)
{
    FtpFixture f;
    ASSERT_NE(f.server.port(), 0) << "no FTP server (python3-pyftpdlib)";
    QByteArray unix, mixed;
    for (int k = 0; k < 40; ++k) {
        const QByteArray line = "7436\tItem " + QByteArray::number(k);
        unix += line + '\n';
        mixed += line + (k % 3 ? "\r\n" : k % 2 ? "\r" : "\n");
    }
    const qsizetype lfs = unix.count('\n');
    const struct {
        const char *name;
        QByteArray whole;   // the file whose length SIZE gives (none for nosize*)
        QByteArray sent;    // what the server sends
        bool taken;
        const char *told;   // a line that says so
    } cases[] = {
        {"unix.TXP", unix, unix, true, nullptr},
        {"mixed.TXP", mixed, mixed, true, nullptr},
        {"short-by-lfs.TXP", unix, unix.left(unix.size() - lfs), false, "the server gave its length as"},
        {"nosize-whole.TXP", {}, unix, true, "sFtpLengthNotGiven"},
        {"nosize-cut.TXP", {}, unix.left(unix.size() - 3), false, "sFtpLastLineCut"},
        {"nosize-empty.TXP", {}, {}, true, "sFtpLengthNotGiven"},
    };
    ASSERT_TRUE(QDir(f.root.path()).mkdir(QStringLiteral("plu")));
    for (const bool binary : {false, true}) {
        ASSERT_TRUE(f.source.ConnectFtpServer(f.settings(QStringLiteral("/plu"), binary)));
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (binary ? " binary" : " text"));
            const QString name = QLatin1String(c.name);
            f.root.write(QStringLiteral("plu/") + name, c.sent);
            if (!name.startsWith(QLatin1String("nosize")))
                f.root.write(QStringLiteral("plu/") + name + QStringLiteral(".size"), QByteArray::number(c.whole.size()));
            f.work.write(name, "good");
            f.report.all.clear();
            EXPECT_EQ(f.source.FetchFtpFile(name), c.taken) << f.report.all.join(u'\n').toStdString();
            EXPECT_EQ(f.work.read(name), c.taken ? c.sent : QByteArray("good"));
            if (c.told)
                EXPECT_TRUE(f.report.anyLineContains(QLatin1String(c.told))) << f.report.all.join(u'\n').toStdString();
            else
                EXPECT_FALSE(f.report.anyLineContains(QStringLiteral("sFtpLengthNotGiven")));
        }
        EXPECT_TRUE(f.source.DisconnectFtpServer());
    }
}

// The length SIZE gives decides over the one a server names as it starts sending: a sheet of
// 33500 bytes whose transfer names 33050 and ends there, inside its last line, is refused and the
// local sheet stays; a whole body is taken though its transfer names less. Without SIZE the
// named length is the check.
TEST(FtpSource, TheLengthSizeGivesDecidesOverTheOneTheTransferNames)
{
    FtpFixture f;
    ASSERT_NE(f.server.port(), 0) << "no FTP server (python3-pyftpdlib)";
    QByteArray sheet;
    for (int k = 0; sheet.size() < 33500; ++k)
        sheet += "594\t" + QByteArray::number(100000 + k) + "\tItem " + QByteArray::number(k) + "\t1234\r\n";
    sheet = sheet.left(33500 - 2) + "\r\n";
    const QByteArray cut = sheet.left(33050);
    ASSERT_FALSE(cut.endsWith('\n'));
    const struct {
        const char *name;
        QByteArray sent;
        qint64 size;        // SIZE's answer, -1 for none
        qint64 announced;   // named as the transfer starts
        bool taken;
    } cases[] = {
        {"cut.TXP", cut, 33500, 33050, false},
        {"whole.TXP", sheet, 33500, 33050, true},
        {"nosize-cut.TXP", cut, -1, 33500, false},
        {"nosize-whole.TXP", sheet, -1, 33500, true},
    };
    ASSERT_TRUE(QDir(f.root.path()).mkdir(QStringLiteral("plu")));
    for (const bool binary : {true, false}) {
        ASSERT_TRUE(f.source.ConnectFtpServer(f.settings(QStringLiteral("/plu"), binary)));
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (binary ? " binary" : " text"));
            const QString name = QLatin1String(c.name);
            f.root.write(QStringLiteral("plu/") + name, c.sent);
            if (c.size >= 0)
                f.root.write(QStringLiteral("plu/") + name + QStringLiteral(".size"), QByteArray::number(c.size));
            f.root.write(QStringLiteral("plu/") + name + QStringLiteral(".announce"), QByteArray::number(c.announced));
            f.work.write(name, "good");
            f.report.all.clear();
            bool absent = true;
            EXPECT_EQ(f.source.FetchFtpFile(name, &absent), c.taken) << f.report.all.join(u'\n').toStdString();
            EXPECT_FALSE(absent);
            EXPECT_EQ(f.work.read(name), c.taken ? sheet : QByteArray("good"));
            if (!c.taken) {
                EXPECT_TRUE(f.report.anyLineContains(name + QStringLiteral(": the server gave its length as 33500 bytes but "
                                                                         "sent 33050")))
                    << f.report.all.join(u'\n').toStdString();
            }
        }
        // A file the server does not have is told apart from one that came wrong.
        bool absent = false;
        EXPECT_FALSE(f.source.FetchFtpFile(QStringLiteral("gone.TXP"), &absent));
        EXPECT_TRUE(absent);
        EXPECT_TRUE(f.source.DisconnectFtpServer());
    }
}

// A body past the most a fetched file holds is refused by the size the server states, and when
// it states none, while it arrives; a body of exactly the most is fetched either way; a transfer
// that goes on too long is stopped. Each says which bound stopped it, and the local file stays as
// it was.
TEST(FtpSource, ABodyPastItsBoundOrATransferPastItsTimeIsStoppedAndTold)
{
    FtpFixture f;
    ASSERT_NE(f.server.port(), 0) << "no FTP server (python3-pyftpdlib)";
    constexpr int kMost = 64 * 1024;
    const QString stated = QStringLiteral("The server gives %1 as larger than 64 KB, the most a file fetched from the "
                                          "server may hold; it was not fetched.");
    const QString arriving = QStringLiteral("%1 is larger than 64 KB, the most a file fetched from the server may "
                                            "hold; it was not fetched.");
    // The server states no size for files named nosize*.
    struct Case { const char *name; int bytes; QString refusal; };
    const Case cases[] = {
        {"big.txp", 100 * 1024, stated},
        {"nosize.txp", 100 * 1024, arriving},
        {"fits.txp", 4 * 1024, {}},
        {"exact.txp", kMost, {}},
        {"nosize-exact.txp", kMost, {}},
        {"over.txp", kMost + 1, stated},
        {"nosize-over.txp", kMost + 1, arriving},
    };
    // Lines of x: a file the server gives no length for shows by its last line end that it is whole.
    const auto body = [](int bytes) { return QByteArray(bytes - 1, 'x') + '\n'; };
    for (const Case &c : cases) {
        f.root.write(QStringLiteral("plu/") + QLatin1String(c.name), body(c.bytes));
        f.work.write(QLatin1String(c.name), "good");
    }
    FtpSettings s = f.settings();
    s.maxFileBytes = kMost;
    ASSERT_TRUE(f.source.ConnectFtpServer(s));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QLatin1String(c.name);
        f.report.all.clear();
        const bool fetched = f.source.FetchFtpFile(name);
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(fetched) << f.report.all.join(u'\n').toStdString();
            EXPECT_EQ(f.work.read(name), body(c.bytes));
        } else {
            EXPECT_FALSE(fetched);
            EXPECT_TRUE(f.report.hasLine(c.refusal.arg(name))) << f.report.all.join(u'\n').toStdString();
            EXPECT_EQ(f.work.read(name), QByteArray("good"));
        }
    }

    // 100 KB at 2 KB a second would take 50 seconds; a limit of 2 stops it.
    FtpFixture slow(2048);
    ASSERT_NE(slow.server.port(), 0);
    slow.root.write(QStringLiteral("plu/slow.txp"), QByteArray(100 * 1024, 'x'));
    slow.work.write(QStringLiteral("slow.txp"), "good");
    FtpSettings t = slow.settings();
    t.transferLimitSecs = 2;
    ASSERT_TRUE(slow.source.ConnectFtpServer(t));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(slow.source.FetchFtpFile(QStringLiteral("slow.txp")));
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(slow.report.hasLine(QStringLiteral("The transfer of slow.txp took longer than 2 seconds, the most one "
                                                   "transfer may take; it was stopped.")))
        << slow.report.all.join(u'\n').toStdString();
    EXPECT_EQ(slow.work.read(QStringLiteral("slow.txp")), QByteArray("good"));
}
