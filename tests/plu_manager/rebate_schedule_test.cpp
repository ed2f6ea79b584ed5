// The rebate schedule without a screen: the period table's order rule, its .RSC lines and its
// Schedule.USR record; the date rebates' .RSN lines and scale table; hand-edited side files.
#include "test_support.h"
#include "plu_manager/rebate_schedule.h"
#include "plu_manager/sheet_file.h"
#include "plu_manager/sheet_value.h"

#include "core/base/files.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace itemdesk;
using testsupport::TempFolder;

namespace {

// Fixed time that the managers give fresh entries as their dates, so the expected text lines can
// spell it out.
const QDateTime kNow(QDate(2026, 3, 1), QTime(12, 0, 0));

// Writes hour, minute and rate straight into the section's first three bytes, without the order
// rule that normalizeMode applies.
void setSection(PeriodRebateTable &t, int m, int s, int hour, int minute, int rate)
{
    quint8 *b = t.section(m, s);
    b[0] = quint8(hour);
    b[1] = quint8(minute);
    b[2] = quint8(rate);
}

} // namespace

TEST(PeriodRebates, ResetSectionsOrderAndRscText)
{
    // Ten modes of five sections, eight bytes each, make 400 bytes. A reset table holds only the
    // rate 100, at offset 2 of every section.
    PeriodRebateTable t;
    ASSERT_EQ(t.bytes().size(), 400);
    for (int i = 0; i < 400; ++i)
        EXPECT_EQ(quint8(t.bytes()[i]), i % 8 == 2 ? 100 : 0) << i;
    const QByteArray fresh = t.toRscText();
    // There is one CRLF-ended line per section, M0,S0 first and M9,S4 last, with a two-digit hour
    // and minute.
    EXPECT_TRUE(fresh.startsWith("M0,S0,00,00,100\r\nM0,S1,00,00,100\r\n"));
    EXPECT_TRUE(fresh.endsWith("M9,S4,00,00,100\r\n"));
    EXPECT_EQ(fresh.count('\n'), 50);

    // A section starting before the one above it becomes a copy of it.
    setSection(t, 3, 0, 6, 0, 100);
    setSection(t, 3, 1, 9, 30, 90);
    setSection(t, 3, 2, 8, 0, 50);
    setSection(t, 3, 3, 20, 0, 70);
    setSection(t, 3, 4, 19, 50, 60);
    t.normalizeMode(3);
    EXPECT_EQ(t.toRscText().split('\n').mid(15, 5),
              (QList<QByteArray>{"M3,S0,06,00,100\r", "M3,S1,09,30,90\r", "M3,S2,09,30,90\r", "M3,S3,20,00,70\r",
                                 "M3,S4,20,00,70\r"}));

    PeriodRebateTable back;
    QStringList problems;
    // decodeAnsiLines turns the text back into lines; reading them into a fresh table gives an
    // equal table and no problems.
    back.readRsc(tmk::files::decodeAnsiLines(t.toRscText()), problems);
    EXPECT_TRUE(problems.isEmpty());
    EXPECT_EQ(back, t);
}

TEST(PeriodRebates, HandEditedRscKeepsTheSoundLinesAndNamesTheRest)
{
    PeriodRebateTable t;
    QStringList problems;
    t.readRsc({"M0,S0,08,30,90", "M0,S1,09", "M0,S2,xx,10,80", "M0,S3,10,00,300", "M0,S4,11,20,70"}, problems);
    EXPECT_EQ(problems.size(), 3) << problems.join(u'\n').toStdString();
    EXPECT_TRUE(problems[0].contains(QStringLiteral("line 2")));
    const auto sec = [&](int s) { return QList<int>{t.section(0, s)[0], t.section(0, s)[1], t.section(0, s)[2]}; };
    EXPECT_EQ(sec(0), (QList<int>{8, 30, 90}));
    EXPECT_EQ(sec(1), (QList<int>{9, 0, 100}));     // short line: what was read, the rest unchanged
    EXPECT_EQ(sec(2), (QList<int>{0, 10, 80}));
    EXPECT_EQ(sec(3), (QList<int>{10, 0, 0}));
    EXPECT_EQ(sec(4), (QList<int>{11, 20, 70}));
    EXPECT_EQ(sec(0 + 0), sec(0));
    EXPECT_EQ(t.section(1, 0)[2], 100);             // lines not in the file keep their values
}

TEST(PeriodRebates, ScheduleRecordByteByByte)
{
    PeriodRebateTable t;
    // A slot counts 10-minute steps from midnight: 7 × 6 + 45 / 10 = 46, and 23 × 6 + 50 / 10 =
    // 143.
    setSection(t, 0, 1, 7, 45, 90);    // 07:45 is slot 46
    setSection(t, 9, 4, 23, 50, 1);    // slot 143, the last one
    const QByteArray r = t.MakeRebateSchedule();
    // The record is 261 bytes: a header of 14, 9 and a zero, a 256-byte body from offset 3, and a
    // two-byte sum at the end.
    QByteArray expected(261, '\0');
    expected[0] = 14;
    expected[1] = 9;
    for (int k = 0; k < 50; ++k)
        expected[3 + 157 + 2 * k] = 100;
    // Mode 0 section 1 is k = 1; mode 9 section 4 is k = 49, at offset 98.
    expected[3 + 156 + 2] = 46;
    expected[3 + 157 + 2] = 90;
    expected[3 + 156 + 98] = char(143);
    expected[3 + 157 + 98] = 1;
    // 14 + 9 + 48 x 100 + 46 + 90 + 143 + 1 = 5103 = 13EFh
    expected[259] = char(0xEF);
    expected[260] = char(0x13);
    EXPECT_EQ(r.toHex(' '), expected.toHex(' '));

    PeriodRebateTable back;
    // The reader takes only the body, without header or sum. Slot 46 reads back as 46 / 6 = 7
    // hours and 46 % 6 × 10 = 40 minutes.
    back.ReadRebateSchedule(r.mid(3, 256));
    EXPECT_EQ(back.section(0, 1)[0], 7);
    EXPECT_EQ(back.section(0, 1)[1], 40);   // the slot keeps 10-minute steps
    EXPECT_EQ(back.section(0, 1)[2], 90);
    EXPECT_EQ(back.section(9, 4)[0], 23);
    EXPECT_EQ(back.section(9, 4)[1], 50);
}

TEST(DateRebates, EntriesSelectionAndTextRoundTrip)
{
    // There are 135 entries, three per mode, with ids 1 to 45 in order; entry e of mode n is
    // items[(n − 1) × 3 + e].
    TRebateManager m(2, kNow);
    ASSERT_EQ(m.items.size(), 135);
    EXPECT_EQ(m.items[0].id, 1);
    EXPECT_EQ(m.items[134].id, 45);
    // items[7] carries the constructor's 2 in AmtRP and kNow as its start date.
    EXPECT_EQ(m.items[7].AmtRP, 2);
    EXPECT_EQ(m.items[7].SDate, kNow);
    // SelectMode(2) selects mode 2's three entries; GetSelected(2) is its third, items[(2 − 1) × 3
    // + 2] = items[5].
    m.SelectMode(2);
    ASSERT_EQ(m.SelectedCount(), 3);
    TRebateDisItem &e = m.GetSelected(2);
    EXPECT_EQ(&e, &m.items[5]);
    e.SDate = QDateTime(QDate(2024, 1, 31), QTime(0, 0));
    e.STime = QDateTime(QDate(2024, 1, 31), QTime(8, 30));
    e.Discount = 15;
    e.DisAmt = 12.5;
    e.Flag = 1;
    e.isUse = true;
    // Each line holds the id, start date, start time, end date, end time, discount, amount with
    // two decimals, Flag, two zeros and Use, ending in CR before the LF. A fresh entry has kNow as
    // its dates and 1899-12-30 00:00:00 as its times.
    const QList<QByteArray> lines = m.toText().split('\n');
    EXPECT_EQ(lines[5], "2,2024-01-31 00:00:00,2024-01-31 08:30:00,2026-03-01 12:00:00,1899-12-30 00:00:00,15,12.50,1,0,0,1\r");
    EXPECT_EQ(lines[0], "1,2026-03-01 12:00:00,1899-12-30 00:00:00,2026-03-01 12:00:00,1899-12-30 00:00:00,0,0.00,0,0,0,0\r");

    // Built a day later, so equal items show that every value came from the text and not from the
    // constructor.
    TRebateManager back(2, kNow.addDays(1));
    QStringList problems;
    back.readText(tmk::files::decodeAnsiLines(m.toText()), problems);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    EXPECT_EQ(back.items, m.items);
}

TEST(DateRebates, HandEditedRsnReadsTheSoundLinesAndSaysWhichAreNot)
{
    // Every written entry has discount 5 and Use on, so any entry still at 0 and off was not taken
    // from the file.
    TRebateManager written(0, kNow);
    for (TRebateDisItem &e : written.items) {
        e.Discount = 5;
        e.isUse = true;
    }
    QList<QByteArray> lines = tmk::files::decodeAnsiLines(written.toText());
    lines[1] = "1,2024-02-30 00:00:00,2024-01-01 00:00:00,2024-03-01 00:00:00,2024-01-01 00:00:00,5,0.00,0,0,0,1"; // no 30 February
    lines[2] = "1,2024-02-01 00:00:00,2024-01-01 00:00:00";                                                     // cut short
    lines[3] = "2,2024-02-01 00:00:00,2024-01-01 00:00:00,2024-03-01 00:00:00,2024-01-01 00:00:00,abc,0.00,0,0,0,1";
    lines[5] = "9" + lines[5].mid(1);                                                                             // mode 2's line says 9
    lines = lines.mid(0, 10);                                                                                     // truncated file

    TRebateManager m(0, kNow);
    QStringList problems;
    m.readText(lines, problems);
    ASSERT_EQ(problems.size(), 4) << problems.join(u'\n').toStdString();
    EXPECT_TRUE(problems[0].contains(QStringLiteral("line 2")));
    EXPECT_TRUE(problems[0].contains(QStringLiteral("2024-02-30")));
    EXPECT_TRUE(problems[1].contains(QStringLiteral("line 3")));
    EXPECT_TRUE(problems[2].contains(QStringLiteral("line 4")));
    EXPECT_TRUE(problems[3].contains(QStringLiteral("line 6")));
    for (int i = 0; i < 135; ++i) {
        const bool read = i < 10 && (i < 1 || i > 3) && i != 5;
        EXPECT_EQ(m.items[i].isUse, read) << i;
        EXPECT_EQ(m.items[i].Discount, read ? 5 : 0) << i;
    }
}

TEST(DateRebates, ScaleTableBytesAndUpload)
{
    TRebateManager m(2, kNow);
    TRebateDisItem &e = m.items[3];   // mode 2, first entry
    e.SDate = QDateTime(QDate(2024, 1, 31), QTime(0, 0));
    // Times sit on the 1899-12-30 day; the table takes the date from SDate and EDate and the time
    // from STime and ETime.
    e.STime = QDateTime(QDate(1899, 12, 30), QTime(8, 30));
    e.EDate = QDateTime(QDate(2024, 2, 29), QTime(0, 0));
    e.ETime = QDateTime(QDate(1899, 12, 30), QTime(23, 59));
    e.Discount = 10;
    e.DisAmt = 12.5;
    e.Flag = 1;
    e.isUse = true;
    m.items[4] = e;
    m.items[4].Discount = 100;   // rate 0
    m.items[5] = e;
    m.items[5].Discount = 101;   // rate 101 as it is
    m.items[6] = e;
    m.items[6].isUse = false;    // zeros, whatever it holds

    // 16 header bytes plus 24 for each of the 135 entries: 16 + 135 × 24 = 3256.
    const QByteArray t = m.BuildScaleTable();
    ASSERT_EQ(t.size(), 3256);
    EXPECT_EQ(t.left(16), QByteArray("TIMEDISCTBL\0\0\0\0\0", 16));
    // Entry 3 holds start and end as BCD year, month, day, hour and minute, then 5a = 90 = 100 −
    // discount 10, then amount 12.50 in BCD over four bytes, then 81 with Flag 1 and Use on, then
    // six zero bytes.
    EXPECT_EQ(t.mid(16 + 24 * 3, 24).toHex(' '),
              QByteArray("20 24 01 31 08 30 20 24 02 29 23 59 5a 00 00 12 50 81 00 00 00 00 00 00"));
    // Byte 12 of an entry is its rate.
    EXPECT_EQ(quint8(t[16 + 24 * 4 + 12]), 0);
    EXPECT_EQ(quint8(t[16 + 24 * 5 + 12]), 101);
    EXPECT_EQ(t.mid(16 + 24 * 6, 24), QByteArray(24, '\0'));
    // Entries never set, like the last one, are all zeros.
    EXPECT_EQ(t.mid(16 + 24 * 134, 24), QByteArray(24, '\0'));

    QByteArray lower = t;
    lower.replace(0, 11, "timedisctbl");
    TRebateManager up(2, kNow);
    // The tag is matched without regard to case; this stream ends after entry 4.
    ASSERT_TRUE(up.ReadScaleTable(lower.left(16 + 24 * 5)));   // a short stream reads as zeros after its end
    // Date and time come back joined, in SDate and in ETime.
    EXPECT_EQ(up.items[3].SDate, QDateTime(QDate(2024, 1, 31), QTime(8, 30)));
    EXPECT_EQ(up.items[3].ETime, QDateTime(QDate(2024, 2, 29), QTime(23, 59)));
    EXPECT_EQ(up.items[3].Discount, 10);
    EXPECT_DOUBLE_EQ(up.items[3].DisAmt, 12.5);
    EXPECT_EQ(up.items[3].Flag, 1);
    EXPECT_TRUE(up.items[3].isUse);
    // A written rate of 0 reads back as discount 0.
    EXPECT_EQ(up.items[4].Discount, 0);
    EXPECT_FALSE(up.items[5].isUse);
    // Entry 5 lies past the stream's end and reads as unused with the zero date.
    EXPECT_EQ(up.items[5].SDate, zeroDateTime());

    QByteArray wrong = t;
    wrong[0] = 'X';
    // A wrong tag fails the read but still clears the entries: items[3], read in as used above, is
    // now off.
    EXPECT_FALSE(up.ReadScaleTable(wrong));
    EXPECT_FALSE(up.items[3].isUse);
}

// The side files go with the sheet's own path: two sheets of one name in two folders keep
// their own schedules; a damaged .RSN is told, the rest read and nothing written back.
TEST(RebateSideFiles, KeptBesideTheSheetAndReadBack)
{
    TempFolder dir;
    QDir(dir.path()).mkpath(QStringLiteral("a"));
    QDir(dir.path()).mkpath(QStringLiteral("b"));
    // The same file name is used in two folders; each sheet's shop.RSC and shop.RSN are written
    // beside its own shop.TXP.
    const QString a = dir.file(QStringLiteral("a/shop.TXP")), b = dir.file(QStringLiteral("b/shop.TXP"));
    PluSheet sheet;
    sheet.setCell(ColName, 1, QStringLiteral("Apples"));
    sheet.UpdatePluCount();
    setSection(sheet.rebates.period, 2, 1, 9, 30, 80);
    sheet.rebates.dates.items[0].isUse = true;
    sheet.rebates.dates.items[0].Discount = 20;
    ASSERT_TRUE(SaveSheetFile(sheet, a, {}));
    // reset() gives b a default schedule, so a's edits must not show up in b's files.
    sheet.rebates.reset();
    ASSERT_TRUE(SaveSheetFile(sheet, b, {}));
    EXPECT_TRUE(dir.read(QStringLiteral("a/shop.RSC")).contains("M2,S1,09,30,80\r\n"));
    EXPECT_FALSE(dir.read(QStringLiteral("b/shop.RSC")).contains("M2,S1,09,30,80\r\n"));

    PluSheet opened;
    QStringList problems;
    // Opening reads the side files beside a into opened.rebates, and problems gets one entry for
    // each part it cannot read.
    ASSERT_TRUE(OpenSheetFile(opened, a, {}, &problems));
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    EXPECT_EQ(opened.rebates.period.section(2, 1)[2], 80);
    EXPECT_TRUE(opened.rebates.dates.items[0].isUse);
    // Opening b replaces a's values with b's defaults in the same sheet object.
    ASSERT_TRUE(OpenSheetFile(opened, b, {}, &problems));
    EXPECT_EQ(opened.rebates.period.section(2, 1)[2], 100);
    EXPECT_FALSE(opened.rebates.dates.items[0].isUse);

    QByteArray damaged = dir.read(QStringLiteral("a/shop.RSN"));
    damaged.truncate(damaged.indexOf('\n') + 20);
    problems.clear();
    dir.write(QStringLiteral("a/shop.RSN"), damaged);
    ASSERT_TRUE(OpenSheetFile(opened, a, {}, &problems));
    ASSERT_EQ(problems.size(), 1);
    // The problem names the side file and the section, then the line counted from 1.
    EXPECT_TRUE(problems[0].startsWith(QStringLiteral("shop.RSN: Date rebates, line 2")));
    EXPECT_TRUE(opened.rebates.dates.items[0].isUse);
    EXPECT_EQ(opened.rebates.period.section(2, 1)[2], 80);
    // Reading with problems neither marks the sheet modified nor rewrites the damaged file.
    EXPECT_FALSE(opened.modified());
    EXPECT_EQ(dir.read(QStringLiteral("a/shop.RSN")), damaged);
}
