// The patrol self test's evaluation, its log and its error summary.
#include "scale_link/sale_records.h"
#include "scale_link/self_test.h"

#include <gtest/gtest.h>

using namespace tmk5824;

namespace {

// Packs a value from 0 to 99 as two BCD digits, with the tens in the high nibble: 24 gives 0x24,
// and 5 gives 0x05.
quint8 bcd(int v) { return quint8((v / 10) << 4 | (v % 10)); }

// A sound 1024-PLU scale on an old mainboard; `clockSeconds` of clock test.
std::array<quint8, 256> resultBlock(int clockSeconds = 55)
{
    // Bytes that are not set stay zero. The expected log in LogBlockOfAScale reads bytes 61..62
    // (0x34, 0x12) as Flash rom test:1234 and bytes 63..64 (0x00, 0x80) as Ram test:8000, low byte
    // first.
    std::array<quint8, 256> b{};
    b[60] = 0x00;
    b[61] = 0x34;
    b[62] = 0x12;
    b[63] = 0x00;
    b[64] = 0x80;
    // The scale clock is stored in BCD as year, month, day, hour, minute and second, and the log
    // shows it as 24-03-09 14:05:07.
    const int clock[] = {24, 3, 9, 14, 5, 7};
    for (int i = 0; i < 6; ++i)
        b[65 + i] = bcd(clock[i]);
    // The A/D value 20000 is stored low byte first, and the log shows it as AD:20000.
    b[71] = quint8(20000 & 0xFF);
    b[72] = quint8(20000 >> 8);
    // flash test 10:50 .. 11:02 (12 s); clock test from 59:30 over the hour
    const int flash[] = {10, 50, 11, 2};
    for (int i = 0; i < 4; ++i)
        b[73 + i] = bcd(flash[i]);
    // The clock test starts at 59:30 and ends clockSeconds later, past the hour. With 55, end is
    // 85, so the end minute is (59 + 1) % 60 = 0 and the second is 25. The pair therefore reads
    // 59:30 to 00:25.
    const int end = 30 + clockSeconds;
    const int ck[] = {59, 30, (59 + end / 60) % 60, end % 60};
    for (int i = 0; i < 4; ++i)
        b[77 + i] = bcd(ck[i]);
    return b;
}

// kStart is the start of the patrol. kPc is the PC time passed with each result, one second after
// the scale clock that resultBlock builds.
const QDateTime kStart(QDate(2024, 3, 9), QTime(14, 0, 0));
const QDateTime kPc(QDate(2024, 3, 9), QTime(14, 5, 8));

} // namespace

TEST(SelfTest, LogBlockOfAScale)
{
    SelfTestBook book;
    book.start(kStart);
    book.beginRound(1);
    book.serve(2, 77343338, QStringLiteral("77343338"), false, 1);
    const auto b = resultBlock();
    book.addResult(2, kPluType1024, b.data(), kPc);
    EXPECT_EQ(book.logLines(),
              (QStringList{QString(44, u'*'), "Count:1", "", QString(44, u'-'), "S/N:77343338",
                           "Scale type(PC detected):1024PLU", "Scale type(Scale detected):1024PLU", "Mainboardold",
                           "PC time:2024-03-09 14:05:08", "Scale time:24-03-09 14:05:07", "Flash rom test:1234",
                           "Flash rom retry count:0", "Flash rom retry address:0000", "Ram test:8000", "AD:20000",
                           "Test flash rom:12s", "Test time keeper chip:55s"}));
}

TEST(SelfTest, ErrorsCountedAndListed)
{
    SelfTestSettings settings;
    settings.flashRom2 = false;
    SelfTestBook book(settings);
    book.start(kStart);
    book.beginRound(1);
    struct Case {
        int clockSeconds;
        bool clockError;
    };
    // 57 and 53 seconds pass, while 58 and 52 each count a clock error. Each case uses a fresh
    // book with default settings, so the counts of one case do not reach another.
    for (const Case c : {Case{57, false}, Case{53, false}, Case{58, true}, Case{52, true}}) {
        SelfTestBook one;
        one.start(kStart);
        one.beginRound(1);
        one.serve(1, 1, QStringLiteral("1"), false, 1);
        const auto b = resultBlock(c.clockSeconds);
        one.addResult(1, kPluType1024, b.data(), kPc);
        EXPECT_EQ(one.row(1).clockErrors, c.clockError ? 1 : 0) << c.clockSeconds;
    }

    // Row 1: identified as 5120 while the scale says 1024, RAM failing, ROM chip 1 retried.
    book.serve(1, 0x0A000001, QStringLiteral("10.0.0.1"), true, 1);
    auto b = resultBlock();
    // The expected summary below reads these two bytes as the RAM error address 1234.
    b[63] = 0x34;
    b[64] = 0x12;
    // Two retries at address 0910 on ROM chip 1, as the error record below shows.
    b[81] = 2;
    b[82] = 0x10;
    b[83] = 0x09;
    b[71] = 0;   // A/D 0: counted, not listed
    b[72] = 0;
    book.addResult(1, kPluType5120, b.data(), kPc);
    // Row 2: only a retry on chip 2, which is not checked.
    book.serve(2, 2, QStringLiteral("2"), false, 1);
    b = resultBlock();
    // One retry with chip 2 flagged. With flashRom2 turned off, this adds no ROM error to the row.
    b[81] = 1;
    b[83] = 0x20;
    book.addResult(2, kPluType1024, b.data(), kPc);
    // Rows 3 and 4: no connection, no answer.
    book.serve(3, 3, QStringLiteral("3"), false, 1);
    book.addCommError(3, false);
    book.serve(4, 4, QStringLiteral("4"), false, 1);
    book.addCommError(4, true);

    const SelfTestRecord &r1 = book.row(1);
    EXPECT_EQ(r1.typeErrors, 1);
    EXPECT_EQ(r1.ramErrors, 1);
    EXPECT_EQ(r1.romErrors, 1);
    EXPECT_EQ(r1.adErrors, 1);
    EXPECT_EQ(r1.count5120, 1);
    EXPECT_EQ(book.row(2).romErrors, 0);

    // The end at 15:30 is 1.5 hours after kStart at 14:00, which the summary prints as 1.500000.
    const QStringList err = book.errLines(QDateTime(QDate(2024, 3, 9), QTime(15, 30, 0)));
    // Row 1 has a type error, so its PLU column is empty, because typeText returns nothing in that
    // case.
    const QStringList expected{
        "巡检开始时间:2024-03-09,14:00:00",
        "巡检结束时间:2024-03-09,15:30:00",
        "巡检耗时:1.500000小时",
        "错误一览表:",
        "  标签秤秤号    通讯错误 PLU数目错误 Rom错误 Ram错误 时钟错误 测试次数 PLU数目",
        "       10.0.0.1        0           1       1       1        0        1 ",
        "              2        0           0       0       0        0        1 1024[1]",
        "              3        1           0       0       0        0        1 5120[0]",
        "              4        1           0       0       0        0        1 5120[0]",
        "",
        "错误纪录:",
        "",
        QString(44, u'-'),
        "第 1次测试 秤号:       10.0.0.1 在日志文件中的行号:   3",
        "标签秤类型检查错误！电脑检查的是5120条PLU的秤,标签秤检查的是1024条PLU的秤。",
        "Flash rom出错! 错误地址:0910 重试次数:2 所花时间:12秒 出错芯片:Rom1",
        "Ram出错! 错误地址:1234",
        QString(44, u'-'),
        "测试次数: 1  秤号:              3",
        "连接失败！",
        QString(44, u'-'),
        "测试次数: 1  秤号:              4",
        "连接上了，但通讯错误！"};
    EXPECT_EQ(err, expected);
}

TEST(SelfTest, TypeTextAndNoErrors)
{
    SelfTestRecord r;
    r.count1024 = 2;
    EXPECT_EQ(SelfTestBook::typeText(r), QStringLiteral("1024[2]"));
    r.count5120 = 1;
    EXPECT_EQ(SelfTestBook::typeText(r), QStringLiteral("1024[2]/5120[1]"));
    // Any type error empties the text, whatever the counts are.
    r.typeErrors = 1;
    EXPECT_EQ(SelfTestBook::typeText(r), QString());

    SelfTestBook book;
    book.start(kStart);
    book.beginRound(1);
    const QStringList err = book.errLines(kStart);
    // With no rows served, the error record ends with the single line saying that no errors were
    // found.
    EXPECT_EQ(err.mid(err.size() - 3), (QStringList{"错误纪录:", "", "没有发现错误."}));
}
