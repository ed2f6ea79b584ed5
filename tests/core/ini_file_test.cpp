// INI files as the programs share them.
#include "core/base/ansi_codec.h"
#include "core/base/ini_file.h"
#include "hostile_files.h"
#include "test_support.h"

#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace tmk;

TEST(IniFile, NamesMatchWithoutRegardToCaseAndStayAsWritten)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("SYSTEM.CFG"),
              "; settings\r\n[Comm]\r\nRetry delay = 900\r\n\r\n[PLU,Import]\r\nMainForm.StringGrid1[7]=60\r\n"
              "[comm]\r\nretry DELAY=1\r\n");
    IniFile ini(dir.file(QStringLiteral("SYSTEM.CFG")));
    EXPECT_EQ(ini.readInteger(QStringLiteral("COMM"), QStringLiteral("retry delay"), 800), 900);
    EXPECT_EQ(ini.readInteger(QStringLiteral("plu,import"), QStringLiteral("mainform.stringgrid1[7]"), 0), 60);
    EXPECT_EQ(ini.readSections(), (QStringList{"Comm", "PLU,Import"}));
    ASSERT_TRUE(ini.writeInteger(QStringLiteral("comm"), QStringLiteral("RETRY DELAY"), 700));
    ASSERT_TRUE(ini.writeString(QStringLiteral("Comm"), QStringLiteral("Port"), QStringLiteral("2")));
    ASSERT_TRUE(ini.writeBool(QStringLiteral("Function"), QStringLiteral("isShowIce"), true));
    EXPECT_EQ(dir.read(QStringLiteral("SYSTEM.CFG")),
              QByteArray("; settings\r\n[Comm]\r\nRetry delay=700\r\nPort=2\r\n\r\n[PLU,Import]\r\n"
                         "MainForm.StringGrid1[7]=60\r\n[comm]\r\nretry DELAY=1\r\n\r\n[Function]\r\nisShowIce=1\r\n"));
}

TEST(IniFile, ValuesReadWithTheirDefaults)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("a.ini"), "[S]\nB1=5\nB0=0\nBx=yes\nI=12abc\nH=$10\nQ=\"quoted\"\nE=\nF=1.5\n");
    IniFile ini(dir.file(QStringLiteral("a.ini")));
    EXPECT_TRUE(ini.readBool("S", "B1", false));
    EXPECT_FALSE(ini.readBool("S", "B0", true));
    EXPECT_TRUE(ini.readBool("S", "Bx", true));
    EXPECT_FALSE(ini.readBool("S", "Bx", false));
    EXPECT_EQ(ini.readInteger("S", "I", -1), -1);
    EXPECT_EQ(ini.readInteger("S", "H", -1), 16);
    EXPECT_EQ(ini.readInteger("S", "E", 4), 4);
    EXPECT_EQ(ini.readInteger("S", "missing", 4), 4);
    EXPECT_EQ(ini.readString("S", "Q", ""), QStringLiteral("quoted"));
    EXPECT_EQ(ini.readString("S", "E", "d"), QString());
    EXPECT_EQ(ini.readString("T", "E", "d"), QStringLiteral("d"));
    EXPECT_DOUBLE_EQ(ini.readFloat("S", "F", 0), 1.5);
}

TEST(IniFile, MissingFileIsCreatedOnFirstWrite)
{
    testsupport::TempFolder dir;
    IniFile ini(dir.file(QStringLiteral("new.cfg")));
    EXPECT_EQ(ini.readString("A", "k", "def"), QStringLiteral("def"));
    ASSERT_TRUE(ini.writeString("A", "k", "v"));
    EXPECT_EQ(dir.read(QStringLiteral("new.cfg")), QByteArray("[A]\r\nk=v\r\n"));
    IniFile unwritable(dir.file(QStringLiteral("no/dir/x.cfg")));
    EXPECT_FALSE(unwritable.writeString("A", "k", "v"));
    EXPECT_TRUE(unwritable.lastWriteFailed());
}

TEST(IniFile, OtherObjectsAndProgramsSeeWritesAtOnce)
{
    testsupport::TempFolder dir;
    const QString path = dir.file(QStringLiteral("SYSTEM.CFG"));
    IniFile a(path), b(path);
    EXPECT_EQ(b.readString("X", "k", "none"), QStringLiteral("none"));
    a.writeString("X", "k", "one");
    EXPECT_EQ(b.readString("X", "k", "none"), QStringLiteral("one"));
    // Another program replaces the file: seen on a read after the short re-check interval.
    dir.write(QStringLiteral("SYSTEM.CFG"), "[X]\r\nk=two\r\nother=1\r\n");
    QThread::msleep(30);
    EXPECT_EQ(a.readString("X", "k", "none"), QStringLiteral("two"));
    // A write starts from the file as it is on disk, so the other program's line survives.
    dir.write(QStringLiteral("SYSTEM.CFG"), "[X]\r\nk=two\r\nother=2\r\n");
    a.writeString("X", "k", "three");
    EXPECT_EQ(dir.read(QStringLiteral("SYSTEM.CFG")), QByteArray("[X]\r\nk=three\r\nother=2\r\n"));
}

TEST(IniFile, BatchedWritesReachTheDiskOnce)
{
    testsupport::TempFolder dir;
    IniFile ini(dir.file(QStringLiteral("l.lng")));
    ini.beginUpdate();
    for (int i = 0; i < 50; ++i)
        ini.writeInteger("Strings", QStringLiteral("k%1").arg(i), i);
    EXPECT_EQ(ini.readInteger("Strings", "k49", -1), 49);
    EXPECT_TRUE(dir.read(QStringLiteral("l.lng")).isEmpty());
    ASSERT_TRUE(ini.endUpdate());
    EXPECT_EQ(ini.readSection("Strings").size(), 50);
    EXPECT_TRUE(dir.read(QStringLiteral("l.lng")).startsWith("[Strings]\r\nk0=0\r\n"));
}

TEST(IniFile, DamagedAndForeignFilesReadAsDefaults)
{
    testsupport::TempFolder dir;
    AnsiCodec::setCurrent("GBK");
    // Binary junk, a truncated section header and a UTF-16 file all read without harm.
    dir.write(QStringLiteral("junk.cfg"), QByteArray("\x00\x01[Se\xFF\xFE\nk", 10));
    IniFile junk(dir.file(QStringLiteral("junk.cfg")));
    EXPECT_EQ(junk.readInteger("Se", "k", 3), 3);
    QByteArray utf16("\xFF\xFE", 2);
    for (char c : QByteArray("[A]\r\nk=7\r\n")) { utf16 += c; utf16 += '\0'; }
    dir.write(QStringLiteral("u.cfg"), utf16);
    IniFile u(dir.file(QStringLiteral("u.cfg")));
    EXPECT_EQ(u.readInteger("A", "k", 0), 7);
    u.writeInteger("A", "j", 8);
    IniFile u2(dir.file(QStringLiteral("u.cfg")));
    EXPECT_EQ(u2.readInteger("A", "j", 0), 8);
    EXPECT_TRUE(dir.read(QStringLiteral("u.cfg")).startsWith("\xFF\xFE"));
    // Section erase and key delete keep the rest.
    u.eraseSection("A");
    EXPECT_FALSE(u.sectionExists("a"));
    EXPECT_EQ(u.readInteger("A", "k", 0), 0);
}

TEST(IniFile, BatchKeepsWhatAnotherProgramWroteMeanwhile)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("SYSTEM.CFG"), "[A]\r\nk=1\r\n[B]\r\nx=1\r\n");
    IniFile ini(dir.file(QStringLiteral("SYSTEM.CFG")));
    ini.beginUpdate();
    ini.writeString("A", "k", "2");
    ini.writeString("C", "n", "3");
    ini.deleteKey("B", "gone");
    // Another program changes a key of its own before the batch ends.
    dir.write(QStringLiteral("SYSTEM.CFG"), "[A]\r\nk=1\r\n[B]\r\nx=99\r\ngone=1\r\n");
    ASSERT_TRUE(ini.endUpdate());
    // The batch's delete found no key then, so the key the other program added stays.
    EXPECT_EQ(dir.read(QStringLiteral("SYSTEM.CFG")),
              QByteArray("[A]\r\nk=2\r\n[B]\r\nx=99\r\ngone=1\r\n\r\n[C]\r\nn=3\r\n"));
    EXPECT_EQ(ini.readInteger("B", "x", 0), 99);
}

TEST(IniFile, EditsKeepTheLinesAroundThem)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("e.ini"), "top=1\r\n[S]\r\na=1\r\n; note\r\nb=2\r\nA=3\r\n\r\n[T]\r\nc=4\r\n[s]\r\nd=5\r\n");
    IniFile ini(dir.file(QStringLiteral("e.ini")));
    EXPECT_EQ(ini.readSectionValues("S"), (QStringList{"a=1", "b=2"}));
    EXPECT_EQ(ini.readString("", "top", "none"), QStringLiteral("none")); // keys before any section do not count
    // The first key of a name counts; deleted, the next one of that name takes its place.
    ASSERT_TRUE(ini.deleteKey("s", "A"));
    EXPECT_EQ(ini.readInteger("S", "a", 0), 3);
    EXPECT_EQ(ini.readSection("S"), (QStringList{"b", "A"}));
    // Removing the section's last key: a new key goes after the line before it.
    ASSERT_TRUE(ini.deleteKey("S", "a"));
    ASSERT_TRUE(ini.writeInteger("S", "e", 6));
    ASSERT_TRUE(ini.writeInteger("T", "f", 7));
    EXPECT_EQ(dir.read(QStringLiteral("e.ini")),
              QByteArray("top=1\r\n[S]\r\n; note\r\nb=2\r\ne=6\r\n\r\n[T]\r\nc=4\r\nf=7\r\n[s]\r\nd=5\r\n"));
    EXPECT_FALSE(ini.valueExists("S", "a"));
    // Erasing a section removes its repeated headers with their lines as well.
    ASSERT_TRUE(ini.eraseSection("S"));
    EXPECT_EQ(dir.read(QStringLiteral("e.ini")), QByteArray("top=1\r\n[T]\r\nc=4\r\nf=7\r\n"));
    EXPECT_EQ(ini.readSections(), QStringList{"T"});
    // Many changes of one key leave one line and a compact copy.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(ini.writeInteger("T", "c", i));
    EXPECT_EQ(dir.read(QStringLiteral("e.ini")), QByteArray("top=1\r\n[T]\r\nc=199\r\nf=7\r\n"));
    EXPECT_EQ(ini.readSectionValues("T"), (QStringList{"c=199", "f=7"}));
}

TEST(IniFile, BatchDeletesAndAddsAtTheEndOfTheFile)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("iap.ini"), "[FONT]\r\nCOUNT=3\r\nCmd1=1\r\nCmd2=2\r\nCmd3=3\r\n");
    IniFile ini(dir.file(QStringLiteral("iap.ini")));
    ini.beginUpdate();
    for (int i = 3; i >= 1; --i)
        ini.deleteKey("FONT", QStringLiteral("Cmd%1").arg(i));
    ini.writeInteger("FONT", "COUNT", 1);
    ini.writeInteger("FONT", "Cmd1", 9);
    ini.writeString("COMM", "COM", "ttyS0");
    ASSERT_TRUE(ini.endUpdate());
    EXPECT_EQ(dir.read(QStringLiteral("iap.ini")), QByteArray("[FONT]\r\nCOUNT=1\r\nCmd1=9\r\n\r\n[COMM]\r\nCOM=ttyS0\r\n"));
}

// Settings in UTF-16 that end in half a character (a copy that stopped) are not read with the
// half character dropped and written back: they are told as cut and never written over.
TEST(IniFile, Utf16SettingsOfOddLengthAreToldAsCutAndNeverWrittenOver)
{
    testsupport::TempFolder dir;
    QByteArray bytes("\xFF\xFE[\0A\0]\0\r\0\n\0K\0=\0" "1\0\r\0\n\0", 24);
    bytes.chop(1);
    dir.write(QStringLiteral("SYSTEM.CFG"), bytes);
    tmk::IniFile cfg(dir.file(QStringLiteral("SYSTEM.CFG")));
    EXPECT_TRUE(cfg.readError().contains(QStringLiteral("SYSTEM.CFG is cut: it is UTF-16 text"))) << cfg.readError().toStdString();
    EXPECT_FALSE(cfg.writeString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("2")));
    EXPECT_EQ(dir.read(QStringLiteral("SYSTEM.CFG")), bytes);
}

// The lock file that orders the writes of several programs: one held by another program is
// waited for a bounded time, after which the write is refused saying who holds it (the change
// stays in this program) and later writes do not wait again while it is held; once let go,
// writes go to the disk again. A lock file that is a link or no regular file is never opened
// through: the writes are refused naming it, and what it names is untouched.
TEST(IniFile, ALockHeldElsewhereIsWaitedForABoundedTimeAndTold)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("SYSTEM.CFG"), "[A]\r\nK=1\r\n");
    const QString lock = dir.file(QStringLiteral(".SYSTEM.CFG.lock"));
    const int held = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);   // another open file: a holder of its own
    tmk::IniFile cfg(dir.file(QStringLiteral("SYSTEM.CFG")));
    bool written = true;
    ASSERT_TRUE(testsupport::refusedInTime([&] { written = cfg.writeString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("2")); },
                                           QString(), 10.0));
    EXPECT_FALSE(written);
    const QString told = cfg.lastError();
    EXPECT_TRUE(told.contains(lock) && told.contains(QStringLiteral("process %1").arg(::getpid()))
                && told.contains(QStringLiteral("SYSTEM.CFG is not written")))
        << told.toStdString();
    EXPECT_EQ(cfg.readString(QStringLiteral("A"), QStringLiteral("K"), QString()), QStringLiteral("2"));
    EXPECT_EQ(dir.read(QStringLiteral("SYSTEM.CFG")), QByteArray("[A]\r\nK=1\r\n"));
    // Still held: refused at once (a second full wait would show here as a hang of the row).
    EXPECT_TRUE(testsupport::refusedInTime([&] { written = cfg.writeString(QStringLiteral("A"), QStringLiteral("L"), QStringLiteral("3")); },
                                           QString(), 1.0));
    EXPECT_FALSE(written);
    ::close(held);
    EXPECT_TRUE(cfg.writeString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("4"))) << cfg.lastError().toStdString();
    EXPECT_TRUE(dir.read(QStringLiteral("SYSTEM.CFG")).contains("K=4"));

    for (testsupport::Hostile h : {testsupport::Hostile::DanglingLink, testsupport::Hostile::Pipe}) {
        testsupport::TempFolder other;
        other.write(QStringLiteral("SYSTEM.CFG"), "[A]\r\nK=1\r\n");
        const QString otherLock = other.file(QStringLiteral(".SYSTEM.CFG.lock"));
        ASSERT_TRUE(testsupport::makeHostile(h, otherLock));
        tmk::IniFile settings(other.file(QStringLiteral("SYSTEM.CFG")));
        EXPECT_FALSE(settings.writeString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("2"))) << testsupport::hostileName(h);
        EXPECT_TRUE(settings.lastError().contains(otherLock) && settings.lastError().contains(QStringLiteral("not a regular file")))
            << settings.lastError().toStdString();
        EXPECT_FALSE(QFileInfo::exists(otherLock + QStringLiteral(".gone")));   // nothing made where the link points
        EXPECT_EQ(other.read(QStringLiteral("SYSTEM.CFG")), QByteArray("[A]\r\nK=1\r\n"));
    }
}
