// The scale list of a link file: parsing and writing lines, bad lines, per-scale paths and the
// firing of timed tasks on an injected clock.
#include "test_support.h"

#include "core/base/files.h"
#include "core/corvex_machine.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace tmk;

namespace {

// Parses only the fixed yyyy-MM-dd HH:mm:ss form; any other text gives an invalid QDateTime.
QDateTime at(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A full line: 11 columns, id, five tasks, three paths.
QByteArray fullLine()
{
    // Twelve leading fields, with the address at index 5 and the id at 11, then five tasks of five
    // fields from index 12, then three paths: 40 in all. Task k has Enabled k % 2, a Start, an
    // End, Repeat 1 only for k = 2 and Cycle 15 * k, so task 3's cycle is 45.
    QList<QByteArray> f = {"Y", "Meat", "Y", "Scale 1", "left counter", "192.168.1.20", "a.SCR", "b.SCR",
                           "meat.TXP", "meat.TXU", "meat.KEY", "7"};
    for (int k = 0; k < 5; ++k)
        f << QByteArray::number(k % 2) << "2026-12-13 08:00:00" << "2026-12-20 23:59:00" << QByteArray::number(k == 2)
          << QByteArray::number(15 * k);
    f << "/old/DPLU" << "/old/UPLU" << "/old/HK";
    return f.join('\t');
}

TEST(TSplitterTab, SplitsAtEveryTabAndReadsNullBeyond)
{
    // Split keeps the empty field between adjacent tabs, so two tabs give three fields; Field past
    // the last index reads the text NULL, and an empty line still counts as one field.
    TSplitterTab s;
    s.Split("a\t\tb");
    EXPECT_EQ(s.Count(), 3);
    EXPECT_EQ(s.Field(1), QByteArray());
    EXPECT_EQ(s.Field(2), QByteArray("b"));
    EXPECT_EQ(s.Field(3), QByteArray("NULL"));
    s.Split("");
    EXPECT_EQ(s.Count(), 1);
}

TEST(TCorvexMachine, ParsesAndWritesTheFortyFields)
{
    TCorvexMachine m;
    QList<LinkFileIssue> issues;
    // The line number only tags any issue; a full 40-field line raises none.
    m.ParseLine(fullLine(), 1, &issues);
    EXPECT_TRUE(issues.isEmpty());
    EXPECT_EQ(m.text(TCorvexMachine::Address), QByteArray("192.168.1.20"));
    EXPECT_EQ(m.id(), QByteArray("7"));
    EXPECT_EQ(m.tasks[2].Repeat, 1);
    EXPECT_EQ(m.tasks[3].Cycle, 45);
    EXPECT_EQ(m.tasks[1].Enabled, 1);
    EXPECT_EQ(m.tasks[4].Start, at("2026-12-13 08:00:00"));
    EXPECT_EQ(m.tasks[4].End, at("2026-12-20 23:59:00"));

    // Written back: the first 37 fields as read, the paths as the list holds them.
    m.DPLUPath = QStringLiteral("/old/DPLU");
    m.UPLUPath = QStringLiteral("/old/UPLU");
    m.HKPath = QStringLiteral("/old/HK");
    // FormatLine rebuilds the same tab-joined bytes, so a list can be rewritten without losing
    // fields.
    EXPECT_EQ(m.FormatLine(), fullLine());
}

TEST(TCorvexMachine, ReadsTheDateFormsOfOtherInstallations)
{
    // Accepted forms include slashes with a one-digit hour, a date alone read as midnight with a
    // one-digit day, and dots with a one-digit month and day and no seconds; the text NULL gives
    // an invalid time.
    EXPECT_EQ(parseLinkDateTime(QStringLiteral("2026/12/13 8:30:00")), at("2026-12-13 08:30:00"));
    EXPECT_EQ(parseLinkDateTime(QStringLiteral("2026-12-3")), at("2026-12-03 00:00:00"));
    EXPECT_EQ(parseLinkDateTime(QStringLiteral("2026.1.2 23:59")), at("2026-01-02 23:59:00"));
    EXPECT_FALSE(parseLinkDateTime(QStringLiteral("NULL")).isValid());
}

// One bad-line case: its name for gtest, the line, the issue kinds expected in order, and the
// address text and task 0 Enabled value the parse must still produce.
struct BadLine {
    const char *name;
    QByteArray line;
    QList<LinkFileIssue::Kind> issues;
    QByteArray address;
    int task0Enabled;
};

// Lets gtest print a case by its name rather than dumping the raw struct bytes.
void PrintTo(const BadLine &c, std::ostream *os)
{
    *os << c.name;
}

class LinkFileLines : public ::testing::TestWithParam<BadLine> {};

TEST_P(LinkFileLines, KeepsWhatCanBeReadAndReportsEachProblemOnce)
{
    const BadLine &c = GetParam();
    const QDateTime now = at("2026-05-05 10:00:00");
    // The fixed now is handed to the machine, so the parse does not read the wall clock.
    TCorvexMachine m(now);
    QList<LinkFileIssue> issues;
    m.ParseLine(c.line, 4, &issues);
    QList<LinkFileIssue> want;
    for (auto k : c.issues)
        want.append({4, k});
    EXPECT_EQ(issues, want);
    EXPECT_EQ(m.text(TCorvexMachine::Address), c.address);
    EXPECT_EQ(m.tasks[0].Enabled, c.task0Enabled);
    // Fields the line lacks are empty, never an invented text.
    for (const auto &t : m.texts)
        EXPECT_NE(t, QByteArray("NULL"));
}

// Replaces one field of the full line; index 5 is the address, 13 is task 0's Start and 17 is task
// 1's Enabled.
QByteArray withField(int index, const QByteArray &value)
{
    QList<QByteArray> f = fullLine().split('\t');
    f[index] = value;
    return f.join('\t');
}

// An 11-column line without tasks is accepted with no issue. Problems are reported while the
// address text is kept as it stood: an address with a group over 255, a name, the all-zero and the
// all-ones address are each flagged, while zero-padded three-digit groups pass. A binary line
// reports its control bytes before its missing columns.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkFileLines,
    ::testing::Values(
        BadLine{"ElevenColumns", "Y\tA\tY\tS\t\t1234\t\t\t\t\t", {}, "1234", 0},
        BadLine{"FiveFields", "\tA\t\tS\t", {LinkFileIssue::MissingColumns}, "", 0},
        BadLine{"CutInsideTasks", fullLine().split('\t').mid(0, 20).join('\t'), {LinkFileIssue::IncompleteTasks},
                "192.168.1.20", 0},
        BadLine{"BadDate", withField(13, "someday"), {LinkFileIssue::BadTaskField}, "192.168.1.20", 0},
        BadLine{"BadNumber", withField(17, "1a"), {LinkFileIssue::BadTaskField}, "192.168.1.20", 0},
        BadLine{"LongLine", fullLine() + "\tmore\tand more", {LinkFileIssue::ExtraFields}, "192.168.1.20", 0},
        BadLine{"UnknownAddress", withField(5, "192.168.1.300"), {LinkFileIssue::BadAddress}, "192.168.1.300", 0},
        BadLine{"NameAsAddress", withField(5, "back office"), {LinkFileIssue::BadAddress}, "back office", 0},
        BadLine{"NoScaleAddress", withField(5, "0.0.0.0"), {LinkFileIssue::BadAddress}, "0.0.0.0", 0},
        BadLine{"EveryHost", withField(5, "255.255.255.255"), {LinkFileIssue::BadAddress}, "255.255.255.255", 0},
        BadLine{"ThreeDigitGroups", withField(5, "192.168.001.020"), {}, "192.168.001.020", 0},
        BadLine{"Binary", QByteArray("\x01\x02\tZ\x00q\t\xff\xfe", 10),
                {LinkFileIssue::ControlChars, LinkFileIssue::MissingColumns}, "", 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TMachineList, ALineOfNulBytesIsToldBeforeTheSaveDropsIt)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("a.CVX"), QByteArray("\t\t\tOne\t\t1\r\n\r\n \t\r\n\0\0\0\0\r\n\t\t\tFive\t\t5\r\n", 31));
    TMachineList list;
    list.Dir = dir.path();
    QList<LinkFileIssue> issues;
    // A null error pointer is allowed while issues are still collected.
    ASSERT_TRUE(list.LoadFromFile(dir.file(QStringLiteral("a.CVX")), nullptr, &issues));
    EXPECT_EQ(list.Count(), 2);
    // Lines 1 and 5 are short (MissingColumns); the blank lines 2 and 3 are no issue.
    EXPECT_EQ(issues, (QList<LinkFileIssue>{{1, LinkFileIssue::MissingColumns}, {4, LinkFileIssue::DroppedLine},
                                            {5, LinkFileIssue::MissingColumns}}));
}

TEST(TMachineList, LoadsLinesWithIdsByLineNumberAndKeepsBlankLinesCounted)
{
    testsupport::TempFolder dir;
    // Each short line has only six fields; the id follows the line number, so the blank lines in
    // between still count and the last line gets id 4.
    dir.write(QStringLiteral("a.CVX"), "\t\t\tOne\t\t1\r\n\r\n  \t \r\n\t\t\tFour\t\t4\r\n");
    TMachineList list;
    list.Dir = dir.path();
    QList<LinkFileIssue> issues;
    ASSERT_TRUE(list.LoadFromFile(dir.file(QStringLiteral("a.CVX")), nullptr, &issues));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetMachine(0)->id(), QByteArray("1"));
    EXPECT_EQ(list.GetMachine(1)->id(), QByteArray("4"));
    // With no path in the line, DPLUPath is built from the list's Dir and the address digits.
    EXPECT_EQ(list.GetMachine(1)->DPLUPath, dir.file(QStringLiteral("DPLU4")));
    EXPECT_EQ(list.FindById("4"), list.GetMachine(1));
    // FindById compares the id text exactly, so a leading zero does not match.
    EXPECT_EQ(list.FindById("04"), nullptr);
    EXPECT_EQ(list.GetMachine(2), nullptr);

    QString error;
    // A missing file fails with an error text and leaves the list empty, clearing what was loaded
    // before.
    EXPECT_FALSE(list.LoadFromFile(dir.file(QStringLiteral("missing.CVX")), &error));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(error.isEmpty());
}

TEST(TMachineList, PerScalePathsComeFromTheAddressDigitsOnly)
{
    // The dots of a dotted address are dropped and its digits appended to the prefix; an address
    // holding path characters gives an empty path.
    EXPECT_EQ(perScaleFilePath(QStringLiteral("/p"), QStringLiteral("DPLU"), QStringLiteral("192.168.1.20")),
              QStringLiteral("/p/DPLU192168120"));
    EXPECT_EQ(perScaleFilePath(QStringLiteral("/p"), QStringLiteral("HK"), QStringLiteral("1234")),
              QStringLiteral("/p/HK1234"));
    EXPECT_EQ(perScaleFilePath(QStringLiteral("/p"), QStringLiteral("UPLU"), QStringLiteral("../../etc/x")), QString());
}

TEST(TMachineList, NewRowsAreKeptInIdOrderSoLinesMatchRows)
{
    TMachineList list;
    std::array<QByteArray, 11> cols{};
    cols[3] = "three";
    // AddOrUpdate places machines in id order whatever order the calls come in, and a repeated id
    // updates that machine's columns in place instead of adding a row.
    list.AddOrUpdate("3", cols);
    cols[3] = "one";
    list.AddOrUpdate("1", cols);
    cols[3] = "two";
    list.AddOrUpdate("2", cols);
    cols[3] = "one again";
    list.AddOrUpdate("1", cols);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.GetMachine(0)->text(TCorvexMachine::Name), QByteArray("one again"));
    EXPECT_EQ(list.GetMachine(1)->id(), QByteArray("2"));
    EXPECT_EQ(list.GetMachine(2)->id(), QByteArray("3"));
    // A newly added machine starts with task 0 in State 1.
    EXPECT_EQ(list.GetMachine(1)->tasks[0].State, 1);
}

TEST(TimedTasks, AddMinutesToTime)
{
    // The minutes must lie from 0 to 1499 and a time must be given, or the result is empty. Sums
    // wrap past midnight: 90 minutes after 23:30 gives 01:00, and 1440 minutes gives the same time
    // back.
    struct Case {
        int minutes;
        const char *t, *want;
    } cases[] = {{0, "10:00", "10:00"},  {45, "10:30", "11:15"}, {90, "23:30", "01:00"},
                 {1440, "08:15", "08:15"}, {1499, "08:00", "08:59"}, {1500, "08:00", ""},
                 {-5, "08:00", ""},      {10, "", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(AddMinutesToTime(c.minutes, QString::fromLatin1(c.t)), QString::fromLatin1(c.want))
            << c.minutes << " " << c.t;
}

// A list with one scale and a clock the test moves.
struct TaskFixture {
    QDateTime clock;
    TMachineList list;
    QList<QDateTime> fired;
    TCorvexTask *task;

    explicit TaskFixture(const char *now) : clock(at(now))
    {
        // The list reads the fixture's clock field, so moving that field moves the list's now;
        // each OnTask call records the clock at the firing.
        list.setClock([this] { return clock; });
        list.OnTask = [this](TCorvexMachine *) { fired << clock; };
        std::array<QByteArray, 11> cols{};
        list.AddOrUpdate("1", cols);
        task = &list.GetMachine(0)->tasks[0];
        task->Enabled = 1;
    }
    // One tick per second from now for `seconds` seconds.
    void run(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            // Each TimerTick sees the current clock before it moves one second, so the i-th tick
            // runs at now plus i seconds.
            list.TimerTick();
            clock = clock.addSecs(1);
        }
    }
};

TEST(TimedTasks, RepeatingTaskFiresOncePerCycleAndWrapsAtMidnight)
{
    // Ticks run for two minutes from a minute before NextTime; the task fires once at the first
    // tick of that minute, and NextTime moves on by the 90-minute cycle, wrapping past midnight to
    // 01:00.
    TaskFixture f("2026-12-13 23:29:00");
    f.task->Repeat = 1;
    f.task->Cycle = 90;
    f.task->Start = at("2026-12-13 00:00:00");
    f.task->End = at("2026-12-14 23:59:00");
    f.task->NextTime = QStringLiteral("23:30");
    f.run(120);
    ASSERT_EQ(f.fired.size(), 1);
    EXPECT_EQ(f.fired[0], at("2026-12-13 23:30:00"));
    EXPECT_EQ(f.task->NextTime, QStringLiteral("01:00"));
}

TEST(TimedTasks, DailyTaskFiresOnEachDayUntilItsEnd)
{
    TaskFixture f("2026-12-13 07:59:30");
    f.task->Start = at("2026-12-13 08:00:00");
    f.task->End = at("2026-12-20 23:59:00");
    // ResetNextTimes takes the daily firing time from Start. Each of the ten days runs 90 seconds
    // across that time, but only the eight days from the Start day through the End day fire, each
    // at the exact minute.
    f.list.ResetNextTimes();
    for (int day = 0; day < 10; ++day) {
        f.clock = at("2026-12-13 07:59:30").addDays(day);
        f.run(90);
    }
    ASSERT_EQ(f.fired.size(), 8);
    EXPECT_EQ(f.fired.front(), at("2026-12-13 08:00:00"));
    EXPECT_EQ(f.fired.back(), at("2026-12-20 08:00:00"));
}

TEST(TimedTasks, DailyTaskCatchesUpMissedDaysOnePerTick)
{
    TaskFixture f("2026-12-13 08:00:00");
    f.task->Start = at("2026-12-10 08:00:00");
    f.task->End = at("2026-12-31 00:00:00");
    // Start lies three days before now, so the task is behind; each tick fires once and moves
    // Start on a day, giving firings at ticks 0 to 3.
    f.list.ResetNextTimes();
    f.run(60);
    // 10th, 11th, 12th and today: four firings on successive ticks, then the Start is tomorrow.
    ASSERT_EQ(f.fired.size(), 4);
    EXPECT_EQ(f.fired[3], at("2026-12-13 08:00:03"));
    EXPECT_EQ(f.task->Start, at("2026-12-14 08:00:00"));
}

TEST(TimedTasks, DisabledTaskAndCycleZero)
{
    TaskFixture off("2026-12-13 08:00:00");
    off.task->Enabled = 0;
    off.task->Repeat = 1;
    off.task->End = at("2027-01-01 00:00:00");
    // A disabled task never fires over two minutes, even with Repeat set.
    off.list.ResetNextTimes();
    off.run(120);
    EXPECT_TRUE(off.fired.isEmpty());

    TaskFixture zero("2026-12-13 08:00:00");
    zero.task->Repeat = 1;
    // A cycle of 0 does not move NextTime on, so the task fires on all 60 ticks of its minute and
    // stops once the minute changes.
    zero.task->Cycle = 0;
    zero.task->Start = at("2026-12-13 00:00:00");
    zero.task->End = at("2027-01-01 00:00:00");
    zero.list.ResetNextTimes();
    zero.run(180);
    EXPECT_EQ(zero.fired.size(), 60); // every tick of its minute, then no more
}

TEST(TMachineList, TimerTickWritesTheListBackOnlyWhenItsFileExistsAndChanged)
{
    testsupport::TempFolder dir;
    const QString path = dir.file(QStringLiteral("shop.CVX"));
    dir.write(QStringLiteral("shop.CVX"), "\t\t\tOne\t\t1\r\n");
    TMachineList list;
    list.Dir = dir.path();
    ASSERT_TRUE(list.LoadFromFile(path));
    // The first tick rewrites the six-field line in the full 40-field form, the same bytes ToBytes
    // gives.
    list.TimerTick();
    const QByteArray first = dir.read(QStringLiteral("shop.CVX"));
    EXPECT_EQ(first, list.ToBytes());
    EXPECT_EQ(first.split('\t').size(), 40);

    const QDateTime stamp = QFileInfo(path).lastModified();
    list.TimerTick(); // nothing changed: the file is not touched
    EXPECT_EQ(QFileInfo(path).lastModified(), stamp);

    QFile::remove(path);
    list.TimerTick(); // the file is gone: the tick does not bring it back
    EXPECT_FALSE(QFile::exists(path));

    QString error;
    // SaveToFile into a folder that does not exist fails and sets the error.
    EXPECT_FALSE(list.SaveToFile(dir.file(QStringLiteral("no/such/folder/x.CVX")), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(TMachineList, TimerWriteThatFailsIsReportedOnce)
{
    testsupport::TempFolder dir;
    const QString path = dir.file(QStringLiteral("shop.CVX"));
    dir.write(QStringLiteral("shop.CVX"), "\t\t\tOne\t\t1\r\n");
    TMachineList list;
    list.Dir = dir.path();
    QStringList reports;
    // OnSaveError gets the file path and a non-empty error for each reported failure of a timer
    // write.
    list.OnSaveError = [&](const QString &file, const QString &error) {
        EXPECT_FALSE(error.isEmpty());
        reports << file;
    };
    ASSERT_TRUE(list.LoadFromFile(path));
    // The link file's name now holds a folder with a file in it: it cannot be replaced.
    QFile::remove(path);
    // A folder holding a file now sits at the link file's path, so the write cannot replace it;
    // three failing ticks still give a single report.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("shop.CVX")));
    dir.write(QStringLiteral("shop.CVX/keep"), "x");
    for (int i = 0; i < 3; ++i)
        list.TimerTick();
    EXPECT_EQ(reports, QStringList{path});
    // Writable again: the next tick writes, and a later failure is reported anew.
    ASSERT_TRUE(QDir(path).removeRecursively());
    // A file with different bytes makes the list differ from disk, so the next tick writes it;
    // after that success, the failure once the sub folder is created is reported again.
    dir.write(QStringLiteral("shop.CVX"), "old\r\n");
    list.TimerTick();
    EXPECT_EQ(dir.read(QStringLiteral("shop.CVX")), list.ToBytes());
    QFile::remove(path);
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("shop.CVX/sub")));
    list.TimerTick();
    EXPECT_EQ(reports.size(), 2);
}

} // namespace
