// The base layer: code pages, number rules, the safe formatter, files and waits.
#include "core/base/ansi_codec.h"
#include "core/base/event_wait.h"
#include "core/base/files.h"
#include "core/base/program_env.h"
#include "core/base/rtl.h"
#include "hostile_files.h"
#include "test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <functional>
#include <memory>
#include <vector>

using namespace tmk;

// Language and area are matched without regard to case ("Chinese", "taiwan"). The area switches
// Chinese to Big5 and leaves Russian alone. A known override wins, and a bare number such as
// "1251" becomes windows-1251. An unknown override falls back to the language's page.
TEST(AnsiCodec, CodePageFromLanguageAndArea)
{
    struct Case { const char *code, *area, *override, *expected; };
    const Case cases[] = {
        {"CHINESE", "CHINA", "", "GBK"},     {"Chinese", "taiwan", "", "Big5"},
        {"CHINESE", "HONGKONG", "", "Big5"}, {"RUSSIAN", "CHINA", "", "windows-1251"},
        {"TURKEY", "", "", "windows-1254"},  {"ENGLISH", "", "", "windows-1252"},
        {"SRI LANKA", "", "", "windows-1252"}, {"CHINESE", "", "1251", "windows-1251"},
        {"ENGLISH", "", "GBK", "GBK"},       {"ENGLISH", "", "no-such-page", "windows-1252"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AnsiCodec::codePageFor(c.code, c.area, c.override), QByteArray(c.expected)) << c.code << c.override;
}

// Charset 0 gives windows-1252 even on a windows-1251 system. Charset 1 and the unlisted 2 and 255
// keep the system's page, and the rest map to fixed pages.
TEST(AnsiCodec, CodePageOfAFontCharacterSet)
{
    struct Case { int charset; const char *system, *expected; };
    const Case cases[] = {
        {0, "windows-1251", "windows-1252"}, {1, "windows-1251", "windows-1251"}, {1, "GBK", "GBK"},
        {204, "windows-1252", "windows-1251"}, {161, "windows-1252", "windows-1253"},
        {178, "windows-1252", "windows-1256"}, {238, "windows-1252", "windows-1250"},
        {134, "windows-1252", "GBK"},          {136, "windows-1252", "Big5"},
        {2, "windows-1253", "windows-1253"},   {255, "windows-1253", "windows-1253"},
    };
    for (const auto &c : cases) {
        const QByteArray page = AnsiCodec::codePageForCharset(c.charset, c.system);
        EXPECT_EQ(page, QByteArray(c.expected)) << c.charset << " on " << c.system;
        // Every page returned must load as a codec, so no mapping yields a name AnsiCodec cannot
        // use.
        EXPECT_TRUE(AnsiCodec(page).isValid()) << page.constData();
    }
}

TEST(AnsiCodec, CutNeverSplitsADoubleByteCharacter)
{
    const AnsiCodec gbk("GBK");
    const QByteArray text = gbk.fromUnicode(QStringLiteral("a苹果b"));
    // "a" and "b" take one byte each and the two Chinese characters two each: 6 bytes and 4
    // characters. Cuts at 2 and 4 therefore fall inside a character, and cut drops that
    // character's lead byte.
    ASSERT_EQ(text.size(), 6);
    EXPECT_EQ(gbk.cut(text, 1), QByteArray("a"));
    EXPECT_EQ(gbk.cut(text, 2), QByteArray("a"));   // would split the first character
    EXPECT_EQ(gbk.cut(text, 3), text.left(3));
    EXPECT_EQ(gbk.cut(text, 4), text.left(3));
    EXPECT_EQ(gbk.cut(text, 5), text.left(5));
    EXPECT_EQ(gbk.cut(text, 99), text);
    EXPECT_EQ(gbk.charCount(text), 4);
    // A single-byte code page cuts anywhere.
    const AnsiCodec west("windows-1252");
    EXPECT_EQ(west.cut(QByteArray("\xE9\xE8x"), 2), QByteArray("\xE9\xE8"));
    // A dangling lead byte at the end is one character.
    EXPECT_EQ(gbk.cut(QByteArray("ab\xC6"), 3), QByteArray("ab\xC6"));
}

TEST(AnsiCodec, RoundTripAndUnmappable)
{
    const AnsiCodec ru("windows-1251");
    EXPECT_EQ(ru.toUnicode(ru.fromUnicode(QStringLiteral("Привет"))), QStringLiteral("Привет"));
    // A character windows-1251 cannot hold becomes a single '?', so "a苹b" stays three characters.
    EXPECT_EQ(ru.fromUnicode(QStringLiteral("a苹b")), QByteArray("a?b"));
    EXPECT_EQ(AnsiCodec("GBK").toUnicode(QByteArray("\x80")), QString(QChar(0x20AC)));
}

// Leading spaces and a sign are accepted, but a trailing space or a fraction is not. "$" and "0x"
// mean hexadecimal, read as a 32-bit pattern. So "$FFFFFFFF" is -1 and "-$FFFFFFFF" negates that
// to 1, while a decimal past 2147483647 or a pattern wider than 32 bits gives nullopt.
TEST(Rtl, WholeIntegers)
{
    struct Case { const char *text; std::optional<int> value; };
    const Case cases[] = {
        {"12", 12},        {"  -7", -7},        {"+3", 3},        {"$1F", 31},      {"0x10", 16},
        {"$FFFFFFFF", -1}, {"2147483647", 2147483647}, {"2147483648", std::nullopt},
        {"12 ", std::nullopt}, {"1.5", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt},
        {"abc", std::nullopt}, {"$", std::nullopt}, {"99999999999999999999999", std::nullopt},
        {"-$FFFFFFFF", 1}, {"-$80000000", std::numeric_limits<int>::min()}, {"$100000000", std::nullopt},
        {"$8000000000000000", std::nullopt}, {"-$8000000000000000", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rtl::tryStrToInt(QString::fromLatin1(c.text)), c.value) << c.text;
    // 64-bit: hexadecimal texts are bit patterns, and a sign before one wraps.
    struct Case64 { const char *text; std::optional<qint64> value; };
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    // The 64-bit rules match. Negating the lowest value wraps back to itself, and decimal
    // 9223372036854775808 is one past the maximum, so it fails.
    const Case64 cases64[] = {
        {"$8000000000000000", lowest}, {"-$8000000000000000", lowest}, {"-9223372036854775808", lowest},
        {"9223372036854775808", std::nullopt}, {"$FFFFFFFFFFFFFFFF", -1}, {"-$FFFFFFFFFFFFFFFF", 1},
        {"$10000000000000000", std::nullopt},
    };
    for (const auto &c : cases64)
        EXPECT_EQ(rtl::tryStrToInt64(QString::fromLatin1(c.text)), c.value) << c.text;
    // tryHexToInt reads bare hex digits with no "$" prefix.
    EXPECT_EQ(rtl::tryHexToInt(QStringLiteral("a")), 10);
    EXPECT_EQ(rtl::tryHexToInt(QStringLiteral("g")), std::nullopt);
}

// The separator is global state set by setDecimalSeparator. With ',' set, "1.5" is refused and
// formatFixed writes a comma. It is set back to '.' before the remaining checks, which rely on a
// point.
TEST(Rtl, FloatsFollowTheConfiguredSeparator)
{
    rtl::setDecimalSeparator(u',');
    EXPECT_EQ(rtl::tryStrToFloat(QStringLiteral(" 1,5 ")), 1.5);
    EXPECT_EQ(rtl::tryStrToFloat(QStringLiteral("1.5")), std::nullopt);
    // The width of 6 pads on the left: "1,250" has five characters, so one space leads.
    EXPECT_EQ(rtl::formatFixed(1.25, 6, 3), QStringLiteral(" 1,250"));
    rtl::setDecimalSeparator(u'.');
    EXPECT_EQ(rtl::tryStrToFloat(QStringLiteral("-2e3")), -2000.0);
    EXPECT_EQ(rtl::tryStrToFloat(QStringLiteral(".")), std::nullopt);
    // An exponent needs digits and a result that fits a double. "1e" and "1e999" give nullopt, as
    // does a lone separator.
    EXPECT_EQ(rtl::tryStrToFloat(QStringLiteral("1e")), std::nullopt);
    EXPECT_EQ(rtl::tryStrToFloat(QStringLiteral("1e999")), std::nullopt);
}

// The result is the value times 10^decimals as an integer, with ties rounded away from zero.
// "1.005" at 2 gives 101, from 100.5, though roundTo(1.005, 2) below gives 1.0. "0.0049" gives 0
// and "0.005" gives 1.
TEST(Rtl, ExactScaledDecimals)
{
    struct Case { const char *text; int decimals; std::optional<qint64> value; };
    const Case cases[] = {
        {"4.35", 2, 435},   {"0.29", 2, 29},    {"1.005", 2, 101}, {"-2.5", 0, -3},   {"2.5", 0, 3},
        {"12", 3, 12000},   {" 7.1 ", 1, 71},   {"1e2", 2, 10000}, {"0.0049", 2, 0},  {"0.005", 2, 1},
        {"abc", 2, std::nullopt}, {"", 2, std::nullopt}, {"1.2.3", 2, std::nullopt},
        {"99999999999999999999", 2, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rtl::tryParseScaled(QString::fromLatin1(c.text), c.decimals), c.value) << c.text;
}

// Ties go away from zero in both directions, and formatFixed rounds the same way. -0.001 at two
// decimals becomes zero and prints with no minus sign, while 999.9996 carries into a fourth
// integer digit.
TEST(Rtl, RoundingIsHalfAwayFromZero)
{
    EXPECT_EQ(rtl::roundHalfAway(2.5), 3);
    EXPECT_EQ(rtl::roundHalfAway(-2.5), -3);
    EXPECT_EQ(rtl::roundHalfAway(2.4999), 2);
    EXPECT_EQ(rtl::formatFixed(2.5, 6, 0), QStringLiteral("     3"));
    EXPECT_EQ(rtl::formatFixed(0.125, 0, 2), QStringLiteral("0.13"));
    EXPECT_EQ(rtl::formatFixed(-0.001, 0, 2), QStringLiteral("0.00"));
    EXPECT_EQ(rtl::formatFixed(999.9996, 0, 3), QStringLiteral("1000.000"));
    EXPECT_DOUBLE_EQ(rtl::roundTo(1.005, 2), 1.0); // 1.005 is 1.00499999... in binary
    // The cases show 15 significant digits written plainly, and E notation with no plus sign or
    // padding both for 1E-5 and for 1E15, whose plain form needs 16 digits.
    EXPECT_EQ(rtl::floatToStr(0.1), QStringLiteral("0.1"));
    EXPECT_EQ(rtl::floatToStr(0.00001), QStringLiteral("1E-5"));
    EXPECT_EQ(rtl::floatToStr(123456789012345.0), QStringLiteral("123456789012345"));
    EXPECT_EQ(rtl::floatToStr(1e15), QStringLiteral("1E15"));
    EXPECT_EQ(rtl::floatToStr(-12.5), QStringLiteral("-12.5"));
}

// "%3.3d" pads with zeros to the precision. "%x" writes uppercase and -1 as its 32-bit pattern.
// "%1:s" picks argument 1, and a plain "%s" after "%0:s" goes on with argument 1. "%*d" takes its
// width from an argument. "%f" with no precision gives two decimals, and "%n" groups thousands.
TEST(Rtl, FormatterConversions)
{
    struct Case { const char *pattern; QList<rtl::FmtArg> args; const char *expected; };
    const QList<Case> cases = {
        {"%d-%s", {5, "x"}, "5-x"},
        {"%3.3d|%5d|%-5d|", {7, 42, 42}, "007|   42|42   |"},
        {"%x %X %2.2x %4x", {255, 10, 5, 171}, "FF A 05   AB"},
        {"%x", {-1}, "FFFFFFFF"},
        {"%6.3f|%.0f|%f", {1.5, 2.5, 1.0}, " 1.500|3|1.00"},
        {"%1:s %0:s %s", {"a", "b"}, "b a b"},
        {"%*d", {4, 7}, "   7"},
        {"100%%", {}, "100%"},
        {"%.2s", {"abcdef"}, "ab"},
        {"%n", {1234567.891}, "1,234,567.89"},
        {"%e", {1234.5}, "1.23450000000000E+003"},
        {"%u", {-1}, "4294967295"},
    };
    for (const auto &c : cases) {
        bool ok = false;
        EXPECT_EQ(rtl::format(QString::fromLatin1(c.pattern), c.args, &ok), QString::fromLatin1(c.expected)) << c.pattern;
        // ok tells whether every conversion matched an argument of its type, so each good pattern
        // must leave it true.
        EXPECT_TRUE(ok) << c.pattern;
    }
}

// Each bad pattern gets one text argument. The failures are a type mismatch, too few arguments, a
// spec that is unknown or cut short, an index past the arguments, and a width too large. Every one
// returns the pattern unchanged with ok false.
TEST(Rtl, FormatterNeverTrustsThePattern)
{
    // Patterns come from language and settings files: mismatches give the pattern back.
    const char *bad[] = {"%d", "%s %s", "%f", "%q", "%", "%5", "%9:d", "%*d", "%.*f", "%99999999999d"};
    for (const char *p : bad) {
        bool ok = true;
        EXPECT_EQ(rtl::format(QString::fromLatin1(p), {"text"}, &ok), QString::fromLatin1(p)) << p;
        EXPECT_FALSE(ok) << p;
    }
    bool ok = true;
    // A double against %d is a mismatch too; it is not truncated to 1.
    EXPECT_EQ(rtl::format(QStringLiteral("%d"), {1.5}, &ok), QStringLiteral("%d"));
    EXPECT_FALSE(ok);
    // Extra arguments are ignored, as before.
    EXPECT_EQ(rtl::format(QStringLiteral("%d"), {1, 2}), QStringLiteral("1"));
}

TEST(Rtl, DateTimeValues)
{
    const QDateTime t(QDate(2026, 12, 14), QTime(18, 0));
    // The value counts days from the date the last check gives for 0, with the time of day as a
    // fraction: 18:00 is 0.75 of a day.
    EXPECT_DOUBLE_EQ(rtl::toDateTimeValue(t), 46370.75);
    EXPECT_EQ(rtl::fromDateTimeValue(46370.75), t);
    EXPECT_EQ(rtl::fromDateTimeValue(0).date(), QDate(1899, 12, 30));
}

TEST(Files, NamesMatchWithoutRegardToCase)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("USER.IDX"), "x");
    dir.write(QStringLiteral("Db/TMK5824.db"), "y");
    // Each part of the path is matched against the folder's entries without regard to case, and
    // backslashes count as separators. A name with no match comes back joined to the folder as
    // given, ready to be created.
    EXPECT_EQ(files::findNoCase(dir.path(), QStringLiteral("User.Idx")), dir.file(QStringLiteral("USER.IDX")));
    EXPECT_EQ(files::findNoCase(dir.path(), QStringLiteral("DB\\tmk5824.DB")), dir.file(QStringLiteral("Db/TMK5824.db")));
    EXPECT_EQ(files::findNoCase(dir.path(), QStringLiteral("new.txt")), dir.file(QStringLiteral("new.txt")));
    EXPECT_TRUE(files::existsNoCase(dir.path(), QStringLiteral("user.idx")));
    EXPECT_FALSE(files::existsNoCase(dir.path(), QStringLiteral("db")));
    // A relative backslashed path is resolved case-blind under the folder. A path with a drive
    // letter and an empty second argument goes under the third argument, with the drive letter
    // turned into a folder: "C:\data" becomes "C/data".
    EXPECT_EQ(files::mapWindowsPath(QStringLiteral("db\\tmk5824.db"), dir.path()), dir.file(QStringLiteral("Db/TMK5824.db")));
    EXPECT_EQ(files::mapWindowsPath(QStringLiteral("C:\\data\\a.txp"), QString(), dir.path()),
              dir.file(QStringLiteral("C/data/a.txp")));
}

TEST(Files, AtomicWriteReplacesWholeOrNothing)
{
    testsupport::TempFolder dir;
    const QString p = dir.file(QStringLiteral("a.cvx"));
    // The second write replaces the first whole. The listing at the end must hold only a.cvx, so
    // the writes leave no temporary file beside it.
    ASSERT_TRUE(files::writeAtomic(p, "first"));
    ASSERT_TRUE(files::writeAtomic(p, "second"));
    EXPECT_EQ(dir.read(QStringLiteral("a.cvx")), QByteArray("second"));
    QString error;
    // A write into a folder that does not exist fails with a reason rather than creating the
    // folders.
    EXPECT_FALSE(files::writeAtomic(dir.file(QStringLiteral("no/such/dir/x")), "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.cvx")});
}

TEST(Files, TextFilesDetectTheByteOrderMark)
{
    // This sets the process-wide ANSI page that encodeAnsiLines and decodeLines use, so it must
    // come before them.
    AnsiCodec::setCurrent("GBK");
    const QStringList lines{QStringLiteral("苹果\t1"), QString(), QStringLiteral("b")};
    // Output starts with the little-endian byte-order mark and ends every line with CR LF, empty
    // lines included.
    const QByteArray utf16 = files::encodeUtf16Lines(lines);
    EXPECT_TRUE(utf16.startsWith("\xFF\xFE"));
    EXPECT_TRUE(utf16.endsWith(QByteArray("\r\0\n\0", 4)));
    // decodeLines spots the byte-order mark. Without one it decodes with the current page, and it
    // splits on LF, CR or CR LF alike.
    EXPECT_EQ(files::decodeLines(utf16), lines);
    const QByteArray ansi = files::encodeAnsiLines(lines);
    EXPECT_EQ(ansi, QByteArray("\xC6\xBB\xB9\xFB\t1\r\n\r\nb\r\n"));
    EXPECT_EQ(files::decodeLines(ansi), lines);
    // decodeAnsiLines gives bytes in the current page even from UTF-16 input, so its first line
    // equals the ANSI encoding's first line.
    EXPECT_EQ(files::decodeAnsiLines(utf16).first(), ansi.left(6));
    EXPECT_EQ(files::decodeLines("a\nb\rc\r\n"), (QStringList{"a", "b", "c"}));
}

TEST(Files, ReadsOnlyRegularFilesWithinTheirBound)
{
    testsupport::TempFolder dir;
    // As the messages below show, the bound holds a 40 MB byte cap, the name used in messages and
    // a cap of 1000 lines.
    const files::ReadBound list{40ll * 1024 * 1024, QStringLiteral("a Yamato PLU file"), true, 1000};
    QByteArray bytes;
    QString error;
    // No read may wait on a pipe or run on through a device, with a bound or without.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file(QStringLiteral("pipe"))).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), dir.file(QStringLiteral("zero.txt"))));
    // A pipe would block an open, and /dev/zero behind a link never ends. Both must be refused by
    // their file type before any read, by readAll and by checkReadable alike.
    for (const char *name : {"pipe", "zero.txt"}) {
        EXPECT_FALSE(files::readAll(dir.file(QLatin1String(name)), bytes, &error)) << name;
        EXPECT_TRUE(error.contains(QStringLiteral("is not a regular file"))) << error.toStdString();
        EXPECT_FALSE(files::checkReadable(dir.file(QLatin1String(name)), list, &error)) << name;
    }
    // 2 GB that take no disk: refused with the size and the bound.
    {
        QFile huge(dir.file(QStringLiteral("huge.txt")));
        // resize makes a sparse 2 GB file, so the size cap is tested without filling the disk.
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(2ll * 1024 * 1024 * 1024));
    }
    QStringList lines;
    EXPECT_FALSE(files::readLines(dir.file(QStringLiteral("huge.txt")), lines, &error, list));
    EXPECT_EQ(error, QDir::toNativeSeparators(dir.file(QStringLiteral("huge.txt"))) +
                         QStringLiteral(" is 2.0 GB; a Yamato PLU file holds at most 40 MB, so it is not read."));
    // A text of zeros is no text; UTF-16 with byte-order mark holds NUL bytes rightly.
    dir.write(QStringLiteral("zeros.txt"), QByteArray(100, '\0'));
    EXPECT_FALSE(files::readLines(dir.file(QStringLiteral("zeros.txt")), lines, &error, list));
    EXPECT_TRUE(error.contains(QStringLiteral("holds NUL bytes: it is no text file, so it is not read as a Yamato PLU file")));
    // readAll takes no bound, so the NUL check applies only to readLines given a bound.
    EXPECT_TRUE(files::readAll(dir.file(QStringLiteral("zeros.txt")), bytes, &error));   // not a text kind
    EXPECT_EQ(bytes.size(), 100);
    dir.write(QStringLiteral("wide.txt"), files::encodeUtf16Lines({QStringLiteral("a"), QStringLiteral("b")}));
    ASSERT_TRUE(files::readLines(dir.file(QStringLiteral("wide.txt")), lines, &error, list)) << error.toStdString();
    EXPECT_EQ(lines, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // More line ends than a real file has (CR LF counts once).
    dir.write(QStringLiteral("empty.txt"), QByteArray(1001, '\n'));
    EXPECT_FALSE(files::readLines(dir.file(QStringLiteral("empty.txt")), lines, &error, list));
    EXPECT_TRUE(error.contains(QStringLiteral("has more than 1000 lines; a Yamato PLU file holds at most 1000")));
    QByteArray crlf;
    for (int i = 0; i < 1000; ++i)
        crlf += "x\r\n";
    dir.write(QStringLiteral("crlf.txt"), crlf);
    EXPECT_TRUE(files::readLines(dir.file(QStringLiteral("crlf.txt")), lines, &error, list));
    EXPECT_EQ(lines.size(), 1000);
    // A missing file still says the system's reason.
    EXPECT_FALSE(files::readAll(dir.file(QStringLiteral("gone")), bytes, &error));
    // The error is exactly the system's text for ENOENT, with no path added, unlike the bound
    // messages above.
    EXPECT_EQ(error, qt_error_string(ENOENT));

    // Sizes step by 1024. Whole values print plainly and others with one decimal, so 1536 KB is
    // "1.5 MB".
    EXPECT_EQ(files::sizeText(17), QStringLiteral("17 bytes"));
    EXPECT_EQ(files::sizeText(512 * 1024), QStringLiteral("512 KB"));
    EXPECT_EQ(files::sizeText(40ll * 1024 * 1024), QStringLiteral("40 MB"));
    EXPECT_EQ(files::sizeText(1536ll * 1024), QStringLiteral("1.5 MB"));
}

TEST(EventWait, WakesOrTimesOutWhileTheLoopRuns)
{
    EventWait w;
    bool timerRan = false;
    // wait runs the event loop until wake or the timeout, which lets the single-shot timer fire
    // inside the first wait.
    QTimer::singleShot(10, [&] { timerRan = true; w.wake(); });
    EXPECT_TRUE(w.wait(5000));
    EXPECT_TRUE(timerRan);
    QElapsedTimer t;
    t.start();
    // The earlier wake does not carry over: with nobody waking it, this wait returns false after
    // about 30 ms, and 25 ms is the floor allowed for timer slack.
    EXPECT_FALSE(w.wait(30));
    EXPECT_GE(t.elapsed(), 25);

    BusyFlag flag;
    {
        BusyScope outer(flag);
        EXPECT_TRUE(outer.acquired());
        // BusyScope takes the flag only when it is free, so a nested scope on the same flag does
        // not acquire it.
        BusyScope inner(flag);
        EXPECT_FALSE(inner.acquired());
    }
    EXPECT_FALSE(flag.isBusy());
}

TEST(InstanceLock, OneHolderPerFolderUntilItEnds)
{
    testsupport::TempFolder dir;
    // The lock is a "<name>.lock" file in the folder, one per program name. A second lock for the
    // same name while the first lives gets HeldElsewhere, and a different name is independent.
    auto first = std::make_unique<InstanceLock>(dir.path(), QStringLiteral("TMK5824"));
    EXPECT_EQ(first->result(), InstanceLock::Acquired);
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("TMK5824.lock"))));
    InstanceLock second(dir.path(), QStringLiteral("TMK5824"));
    EXPECT_EQ(second.result(), InstanceLock::HeldElsewhere);
    // Another program's lock in the same folder is its own.
    EXPECT_EQ(InstanceLock(dir.path(), QStringLiteral("Itemdesk")).result(), InstanceLock::Acquired);
    // Destroying the holder is what frees the lock for the next InstanceLock.
    first.reset();
    EXPECT_EQ(InstanceLock(dir.path(), QStringLiteral("TMK5824")).result(), InstanceLock::Acquired);
    // A folder that does not exist gives Unavailable with an error text, not HeldElsewhere.
    const InstanceLock missing(dir.file(QStringLiteral("no/such/folder")), QStringLiteral("TMK5824"));
    EXPECT_EQ(missing.result(), InstanceLock::Unavailable);
    EXPECT_FALSE(missing.error().isEmpty());
}

// A lock file is opened only as a regular file in its folder, never through a link: a link to a
// user's file leaves that file as it was (no process id written over it), a link to nothing
// makes no file where it points, and a pipe or device in its place is not opened. Each is told
// with the lock file's name.
TEST(InstanceLock, ALockFileThatIsALinkOrNoRegularFileIsNeverOpenedThrough)
{
    // This is user content to compare after the attempt, showing that nothing was written through
    // the link.
    const QByteArray mine(1900, 'm');
    struct Row {
        std::string name;
        std::function<bool(const testsupport::TempFolder &, const QString &lock)> make;
    };
    std::vector<Row> rows{{"a link to a user's file", [&](const testsupport::TempFolder &dir, const QString &lock) {
                               dir.write(QStringLiteral("notes.txt"), mine);
                               return QFile::link(dir.file(QStringLiteral("notes.txt")), lock);
                           }}};
    // Each kind is made at the lock file's path. A kind the test user cannot create makes make
    // return false, and that row is skipped.
    for (testsupport::Hostile h : {testsupport::Hostile::Device, testsupport::Hostile::Pipe, testsupport::Hostile::LinkToOwnDevice,
                                   testsupport::Hostile::LinkToPipe, testsupport::Hostile::DanglingLink, testsupport::Hostile::LinkLoop})
        rows.push_back({testsupport::hostileName(h),
                        [h](const testsupport::TempFolder &, const QString &lock) { return testsupport::makeHostile(h, lock); }});
    for (const Row &r : rows) {
        testsupport::TempFolder dir;
        const QString lock = dir.file(QStringLiteral("TMK5824.lock"));
        if (!r.make(dir, lock))
            continue;   // a device node needs the right to make one
        struct stat before {};
        // lstat looks at the entry itself, not at a link's target. The inode must be the same
        // afterwards, so the entry was neither replaced nor removed.
        ASSERT_EQ(::lstat(QFile::encodeName(lock).constData(), &before), 0) << r.name;
        const InstanceLock taken(dir.path(), QStringLiteral("TMK5824"));
        EXPECT_EQ(taken.result(), InstanceLock::Unavailable) << r.name;
        EXPECT_TRUE(taken.error().contains(lock) && taken.error().contains(QStringLiteral("not a regular file")))
            << r.name << ": " << taken.error().toStdString();
        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(lock).constData(), &after), 0) << r.name;
        EXPECT_EQ(after.st_ino, before.st_ino) << r.name;
        // notes.txt exists only in the first row, and there its bytes must be unchanged.
        if (QFile::exists(dir.file(QStringLiteral("notes.txt")))) {
            EXPECT_EQ(dir.read(QStringLiteral("notes.txt")), mine) << r.name;
        }
        EXPECT_FALSE(QFileInfo::exists(lock + QStringLiteral(".gone"))) << r.name;
    }
}
