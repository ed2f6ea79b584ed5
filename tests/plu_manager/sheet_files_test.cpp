// The sheet on disk: the open dispatch, text and update sheets with their side files, the .CSV
// sheet, the binary .PLU file, and the window's New / Open / Save / Save as / ask-to-save.
#include "test_support.h"
#include "itemdesk_window.h"
#include "plu_manager/itemdesk_db.h"
#include "plu_manager/nutrition.h"
#include "plu_manager/plu_binary_file.h"
#include "plu_manager/sheet_file.h"

#include "core/base/ansi_codec.h"
#include "core/base/files.h"
#include "core/base/ini_file.h"
#include "core/base/parallel_chunks.h"
#include "core/config.h"

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace itemdesk;
using itemdesk_test::ItemdeskWindow;

namespace {

SheetRules rules2()
{
    SheetRules r;
    r.priceDecimals = 2;
    return r;
}

SheetFileEnv textEnv(const QString &programDir = {})
{
    SheetFileEnv env;
    env.options = {tmk::PluLineVariant::PluManager, false, false, false};
    env.programDir = programDir;
    return env;
}

void fillRow(PluSheet &s, int row, const QString &name, int lf, const QString &price)
{
    s.setCell(ColName, row, name);
    s.setCell(ColLfCode, row, QString::number(lf));
    s.setCell(ColPrice, row, price);
}

} // namespace

TEST(SheetFiles, OpenDialogEntriesChooseTheirReaders)
{
    EXPECT_EQ(OpenDialogFilters().size(), 17);
    const struct {
        int index;
        const char *file;
        SheetReader reader;
    } cases[] = {
        {1, "x.PLU", SheetReader::Binary}, {1, "x.plu", SheetReader::Binary}, {1, "x.csv", SheetReader::Csv},
        {1, "x.txt", SheetReader::Text},   {1, "x", SheetReader::Text},       {2, "x.CSV", SheetReader::Text},
        {4, "x.txp", SheetReader::Csv},    {5, "x.TXT", SheetReader::Yamato}, {9, "x.TXT", SheetReader::Toledo},
        {12, "x.TXT", SheetReader::Text},  {16, "x.CSV", SheetReader::IndonesiaCsv},
        {17, "x.xls", SheetReader::Pexlun7Xls}, {17, "x.plu", SheetReader::Pexlun7Text}, {40, "x.TXT", SheetReader::Text},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReaderOfFilter(c.index, QString::fromLatin1(c.file)), c.reader) << c.index << " " << c.file;
    EXPECT_TRUE(isForeignReader(SheetReader::Yamato));
    EXPECT_FALSE(isForeignReader(SheetReader::Binary));
}

TEST(SheetFiles, TextSheetSideFilesRoundTrip)
{
    testsupport::TempFolder folder;
    PluSheet s(rules2());
    fillRow(s, 1, QStringLiteral("Apples"), 11, QStringLiteral("4.35"));
    fillRow(s, 2, QStringLiteral("Pears"), 12, QStringLiteral("1.00"));
    s.setCell(ColRebate, 1, QStringLiteral("131"));
    s.setPluCount(2);
    // A message of 10 lines: the file takes the 16-line form so it cannot shift message 2.
    QStringList ten;
    for (int i = 1; i <= 10; ++i)
        ten << QStringLiteral("l%1").arg(i);
    s.messages = {ten.join(QStringLiteral("\r\n")), QStringLiteral("second")};
    s.infoTexts[1] = QStringLiteral("Head");
    s.infoTexts[2] = QStringLiteral("Bottom only");
    const QString path = folder.file(QStringLiteral("fruit.TXP"));
    QString error;
    ASSERT_TRUE(SaveSheet(s, path, 0, textEnv(folder.path()), &error)) << error.toStdString();
    EXPECT_EQ(s.fileName(), QFileInfo(path).absoluteFilePath());

    const QList<QByteArray> msg = folder.read(QStringLiteral("fruit.MSG")).split('\n');
    ASSERT_GE(msg.size(), 34);
    EXPECT_EQ(msg.at(16), "second\r");
    EXPECT_EQ(msg.at(32), "\x1C\r");
    EXPECT_EQ(folder.read(QStringLiteral("fruit.INFO")), "Head\r\nBottom only\r\n");
    EXPECT_EQ(folder.read(QStringLiteral("fruit.REB")), "11\t131\r\n12\t0\r\n");
    EXPECT_EQ(tmk::IniFile(tmk::TConfig::fileIn(folder.path())).readString(QStringLiteral("Applition"), QStringLiteral("REBATEFILE"), {}),
              QFileInfo(folder.file(QStringLiteral("fruit.REB"))).absoluteFilePath());
    const QList<QByteArray> rsc = folder.read(QStringLiteral("fruit.RSC")).split('\n');
    EXPECT_EQ(rsc.first(), "M0,S0,00,00,100\r");
    EXPECT_EQ(rsc.at(49), "M9,S4,00,00,100\r");

    // The .REB gives the rebate where it has the LF code; a code it lacks keeps the line's value.
    folder.write(QStringLiteral("fruit.REB"), "11\t7\r\n");
    PluSheet back(rules2());
    QStringList problems;
    ASSERT_TRUE(OpenSheet(back, path, 1, textEnv(folder.path()), &problems, &error)) << error.toStdString();
    EXPECT_EQ(back.pluCount(), 2);
    EXPECT_EQ(back.cell(ColRebate, 1), QStringLiteral("7"));
    EXPECT_EQ(back.cell(ColRebate, 2), QStringLiteral("0"));
    EXPECT_EQ(back.cell(ColPrice, 1), QStringLiteral("4.35"));
    EXPECT_EQ(back.messages, s.messages);
    EXPECT_TRUE(back.sixteenLines);
    EXPECT_EQ(back.infoTexts[2], QStringLiteral("Bottom only"));
    EXPECT_FALSE(back.modified());
    // No .REB at all: every line keeps its own rebate.
    QFile::remove(folder.file(QStringLiteral("fruit.REB")));
    ASSERT_TRUE(OpenSheet(back, path, 2, textEnv(), &problems, &error));
    EXPECT_EQ(back.cell(ColRebate, 1), QStringLiteral("131"));
}

// A PLU's keys beyond its hotkey cell (an upload found them) are kept in the sheet's key file,
// a 224-line key table of every row's key and the further ones, and come back on open as further
// keys, also those of an LF code the sheet does not hold. A sheet without further keys writes no
// key file, but rewrites one that is there; one that could not be read is not written over; a
// .CSV sheet keeps no keys.
TEST(SheetFiles, FurtherKeysOfAPluAreKeptInTheSheetsKeyFile)
{
    testsupport::TempFolder folder;
    PluSheet s(rules2());
    fillRow(s, 1, QStringLiteral("Bread"), 5, QStringLiteral("1.00"));
    fillRow(s, 2, QStringLiteral("Fish"), 6, QStringLiteral("2.00"));
    s.setCell(ColHotkey, 1, QStringLiteral("1"));
    s.setCell(ColHotkey, 2, QStringLiteral("3"));
    s.setPluCount(2);
    s.moreKeys = {{2, QStringLiteral("5")}, {40, QStringLiteral("77")}};
    const QString path = folder.file(QStringLiteral("shop.TXP"));
    QString error;
    QStringList warnings;
    ASSERT_TRUE(SaveSheet(s, path, 0, textEnv(folder.path()), &error, &warnings)) << error.toStdString();
    QList<QByteArray> want(224, "-1");
    want[0] = "5";
    want[1] = "5";
    want[2] = "6";
    want[39] = "77";
    EXPECT_EQ(folder.read(QStringLiteral("shop.Key")), tmk::files::joinAnsiLines(want));

    PluSheet back(rules2());
    QStringList problems;
    ASSERT_TRUE(OpenSheet(back, path, 1, textEnv(folder.path()), &problems, &error)) << error.toStdString();
    EXPECT_EQ(back.moreKeys, s.moreKeys);
    EXPECT_EQ(back.cell(ColHotkey, 1), QStringLiteral("1"));

    // The same sheet without further keys: no key file where there was none ...
    s.moreKeys.clear();
    ASSERT_TRUE(SaveSheet(s, folder.file(QStringLiteral("plain.TXP")), 0, textEnv(folder.path()), &error, &warnings));
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("plain.Key"))));
    // ... and the one that is there no longer names them.
    back.moreKeys.clear();
    ASSERT_TRUE(SaveSheet(back, path, 0, textEnv(folder.path()), &error, &warnings));
    want[1] = "-1";
    want[39] = "-1";
    EXPECT_EQ(folder.read(QStringLiteral("shop.Key")), tmk::files::joinAnsiLines(want));
    ASSERT_TRUE(OpenSheet(back, path, 1, textEnv(folder.path()), &problems, &error)) << error.toStdString();
    EXPECT_TRUE(back.moreKeys.isEmpty());

    // A key file past the bound of a key table is told on open and left as it is by the save.
    const QByteArray huge = QByteArray("5\r\n").repeated(40000);
    folder.write(QStringLiteral("shop.Key"), huge);
    problems.clear();
    ASSERT_TRUE(OpenSheet(back, path, 1, textEnv(folder.path()), &problems, &error)) << error.toStdString();
    EXPECT_TRUE(problems.join(u'\n').contains(QStringLiteral("shop.Key"))) << problems.join(u'\n').toStdString();
    back.moreKeys = {{2, QStringLiteral("5")}};
    warnings.clear();
    ASSERT_TRUE(SaveSheet(back, path, 0, textEnv(folder.path()), &error, &warnings)) << error.toStdString();
    EXPECT_EQ(folder.read(QStringLiteral("shop.Key")), huge);
    EXPECT_TRUE(warnings.join(u'\n').contains(QStringLiteral("shop.Key"))) << warnings.join(u'\n').toStdString();

    // A .CSV sheet has no hotkeys: it writes no key file.
    s.moreKeys = {{2, QStringLiteral("5")}};
    ASSERT_TRUE(SaveSheet(s, folder.file(QStringLiteral("list.CSV")), 0, textEnv(folder.path()), &error, &warnings));
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("list.Key"))));
}

// Bytes the code page (GBK) cannot show go back to the files as they came until the user
// edits their cell or text; the open tells how many there are.
TEST(SheetFiles, BytesTheCodePageCannotShowSurviveOpenAndSave)
{
    tmk::AnsiCodec::setCurrent("GBK");
    testsupport::TempFolder folder;
    PluSheet s(rules2());
    fillRow(s, 1, QStringLiteral("NAMEONE"), 11, QStringLiteral("4.35"));
    fillRow(s, 2, QStringLiteral("\u4F60\u597D"), 12, QStringLiteral("1.00"));
    s.setPluCount(2);
    s.messages = {QStringLiteral("MESSAGE\r\nline two")};
    s.infoTexts[1] = QStringLiteral("HEADTEXT");
    const QString path = folder.file(QStringLiteral("shop.TXP"));
    QString error;
    ASSERT_TRUE(SaveSheet(s, path, 0, textEnv(), &error)) << error.toStdString();
    // Bytes another program wrote: a byte no GBK character starts with, a lead byte with a
    // trail byte GBK does not have, and a lead byte at the end of a text.
    const auto patch = [&](const QString &name, const QByteArray &from, const QByteArray &to) {
        QByteArray b = folder.read(name);
        ASSERT_TRUE(b.contains(from)) << from.constData();
        folder.write(name, b.replace(from, to));
    };
    patch(QStringLiteral("shop.TXP"), "NAMEONE", "Bad\xFF\x81\x20one");
    patch(QStringLiteral("shop.MSG"), "MESSAGE", "Msg\xFE");
    patch(QStringLiteral("shop.INFO"), "HEADTEXT", "\x81\x7FHead");
    const QByteArray sheetBytes = folder.read(QStringLiteral("shop.TXP"));
    const QByteArray msgBytes = folder.read(QStringLiteral("shop.MSG"));
    const QByteArray infoBytes = folder.read(QStringLiteral("shop.INFO"));

    PluSheet opened(rules2());
    QStringList problems;
    ASSERT_TRUE(OpenSheet(opened, path, 1, textEnv(), &problems, &error)) << error.toStdString();
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].startsWith(QStringLiteral("3 cells or texts hold bytes that the code page GBK cannot show")))
        << problems[0].toStdString();
    EXPECT_EQ(opened.cell(ColName, 2), QStringLiteral("\u4F60\u597D"));
    ASSERT_TRUE(SaveSheet(opened, path, 0, textEnv(), &error)) << error.toStdString();
    EXPECT_EQ(folder.read(QStringLiteral("shop.TXP")), sheetBytes);
    EXPECT_EQ(folder.read(QStringLiteral("shop.MSG")), msgBytes);
    EXPECT_EQ(folder.read(QStringLiteral("shop.INFO")), infoBytes);

    // Edited, a cell or text is written as it now reads.
    opened.setCell(ColName, 1, QStringLiteral("Plain"));
    opened.messages[0] = QStringLiteral("New");
    ASSERT_TRUE(SaveSheet(opened, path, 0, textEnv(), &error)) << error.toStdString();
    EXPECT_TRUE(folder.read(QStringLiteral("shop.TXP")).startsWith("0\tPlain\t11\t"));
    EXPECT_TRUE(folder.read(QStringLiteral("shop.MSG")).startsWith("New\r\n"));
    EXPECT_EQ(folder.read(QStringLiteral("shop.INFO")), infoBytes);
}

// Opening a sheet whose messages are a table turns the table into lines and leaves the sheet
// file as it was, recommend days included while they are not shown.
TEST(SheetFiles, OpeningASheetWithAMessageTableLeavesTheSheetFile)
{
    testsupport::TempFolder folder;
    const QByteArray sheet = "0\tApples\t11\t\t0\t435\t4\t0\t0.000\t0\t0\t0.000\t5\t1\t0\t0\t0\t0\t0\t\t0\t30\t0\t0.0\r\n";
    folder.write(QStringLiteral("shop.TXP"), sheet);
    folder.write(QStringLiteral("shop.MSG"), "[MessageTable]\r\n11=<MessageID=1>Fresh today\r\n");
    PluSheet s(rules2());
    QString error;
    ASSERT_TRUE(OpenSheet(s, folder.file(QStringLiteral("shop.TXP")), 1, textEnv(), nullptr, &error)) << error.toStdString();
    EXPECT_EQ(folder.read(QStringLiteral("shop.TXP")), sheet);
    EXPECT_EQ(s.messages.value(0), QStringLiteral("Fresh today"));
    EXPECT_FALSE(s.modified());
}

// A sheet read ahead (at the program's start) opens as it would without: what was read ahead
// is taken only while the files hold the bytes it came from. Files changed in between in place
// (the same sizes), a message file in table form that the open merges, and another sheet opened
// instead all read what the files hold at the open.
TEST(SheetFiles, ASheetReadAheadOpensAsTheFilesAreAtTheOpen)
{
    const QByteArray apples = "0\tApples\t11\t\t0\t435\t4\t0\t0.000\t0\t0\t0.000\t1\t1\t0\t0\t0\t0\t0\r\n";
    const QByteArray melons = "0\tMelons\t12\t\t0\t999\t4\t0\t0.000\t0\t0\t0.000\t1\t1\t0\t0\t0\t0\t0\r\n";
    const auto messages = [](const QByteArray &first) { return first + QByteArray("\r\n").repeated(8); };
    enum class Change { None, InPlace, MessageTable, OtherSheet };
    for (const Change change : {Change::None, Change::InPlace, Change::MessageTable, Change::OtherSheet}) {
        SCOPED_TRACE(int(change));
        testsupport::TempFolder folder;
        folder.write(QStringLiteral("shop.TXP"), apples);
        folder.write(QStringLiteral("shop.MSG"), messages("Fresh today"));
        folder.write(QStringLiteral("other.TXP"), melons);
        const QString path = folder.file(QStringLiteral("shop.TXP"));
        SheetFileEnv env = textEnv();
        SheetReadAhead ahead;
        ahead.start(path, 1, env.options);
        env.readAhead = &ahead;
        // The read ahead is done before the files change (the work set aside runs in order).
        tmk::startAside([] {}).wait();
        QThreadPool::globalInstance()->waitForDone();
        QString expectName = QStringLiteral("Apples"), expectMessage = QStringLiteral("Fresh today");
        QString opened = path;
        if (change == Change::InPlace) {
            folder.write(QStringLiteral("shop.TXP"), melons);
            folder.write(QStringLiteral("shop.MSG"), messages("Keep frozen"));
            expectName = QStringLiteral("Melons");
            expectMessage = QStringLiteral("Keep frozen");
        } else if (change == Change::MessageTable) {
            folder.write(QStringLiteral("shop.MSG"), "[MessageTable]\r\n11=<MessageID=1>From the table\r\n");
            expectMessage = QStringLiteral("From the table");
        } else if (change == Change::OtherSheet) {
            opened = folder.file(QStringLiteral("other.TXP"));
            expectName = QStringLiteral("Melons");
            expectMessage.clear();
        }
        PluSheet s(rules2());
        QStringList problems;
        QString error;
        ASSERT_TRUE(OpenSheet(s, opened, 1, env, &problems, &error)) << error.toStdString();
        EXPECT_EQ(s.cell(ColName, 1), expectName);
        EXPECT_EQ(s.messages.value(0), expectMessage);
        EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
        // Taken once: a second open reads the files.
        folder.write(QStringLiteral("shop.TXP"), melons);
        ASSERT_TRUE(OpenSheet(s, path, 1, env, nullptr, &error));
        EXPECT_EQ(s.cell(ColName, 1), QStringLiteral("Melons"));
    }
}

// The sheet's set of files is written only when every file can be: a name with a backslash
// (which would put the side files elsewhere) is refused before anything is written.
TEST(SheetFiles, ANameWithABackslashIsRefusedBeforeAnyFile)
{
    testsupport::TempFolder folder;
    PluSheet s(rules2());
    fillRow(s, 1, QStringLiteral("Apples"), 11, QStringLiteral("4.35"));
    s.setPluCount(1);
    QString error;
    EXPECT_FALSE(SaveSheet(s, folder.file(QStringLiteral("shop\\week.TXP")), 0, textEnv(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("nothing was written"))) << error.toStdString();
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST(SheetFiles, UpdateSheetKeepsItsUnchangedFields)
{
    testsupport::TempFolder folder;
    const QByteArray line = "-1\t-1\t1234\t-1\t-1\t500\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t0\t0\t\t0\t0\t0\t0.0\r\n";
    folder.write(QStringLiteral("upd.TXU"), line);
    PluSheet s(rules2());
    QString error;
    ASSERT_TRUE(OpenSheet(s, folder.file(QStringLiteral("upd.TXU")), 1, textEnv(), nullptr, &error));
    EXPECT_EQ(s.pluCount(), 1);
    EXPECT_EQ(s.cell(ColPrice, 1), QStringLiteral("5.00"));
    EXPECT_EQ(s.cell(ColName, 1), QStringLiteral("-1"));
    EXPECT_EQ(s.cell(ColDept, 1), QStringLiteral("-1"));
    ASSERT_TRUE(SaveSheet(s, folder.file(QStringLiteral("upd.TXU")), 0, textEnv(), &error)) << error.toStdString();
    const QList<QByteArray> f = folder.read(QStringLiteral("upd.TXU")).split('\t');
    ASSERT_GE(f.size(), 19);
    // (The weight unit is a hexadecimal field that reads "-1" as 0; message 2 and multi-label are
    // bytes whose -1 is FFh.)
    for (int i : {0, 1, 3, 4, 7, 9, 10, 11, 12, 13})
        EXPECT_EQ(f.at(i).trimmed(), "-1") << "field " << i;
    EXPECT_EQ(f.at(14), "255");
    EXPECT_EQ(f.at(16), "255");
    EXPECT_EQ(f.at(5), "500");
}

TEST(SheetFiles, CsvSheetQuotesAndKeepsEightLineMessages)
{
    testsupport::TempFolder folder;
    PluSheet s(rules2());
    fillRow(s, 1, QStringLiteral("Apples, red"), 11, QStringLiteral("4.35"));
    s.setCell(ColCode, 1, QStringLiteral("0077"));
    s.setCell(ColUnit, 1, s.unitNames().at(12));
    s.setCell(ColRebate, 1, QStringLiteral("5"));
    s.setCell(ColPcsType, 1, QStringLiteral("3"));
    s.setPluCount(1);
    QStringList ten;
    for (int i = 1; i <= 10; ++i)
        ten << QStringLiteral("l%1").arg(i);
    // Message 3 has 16 lines whose last 8 are empty: nothing of it is lost.
    s.messages = {ten.join(QStringLiteral("\r\n")), QStringLiteral("second"),
                  QStringLiteral("third") + QStringLiteral("\r\n").repeated(15), ten.join(QStringLiteral("\r\n"))};
    const QString path = folder.file(QStringLiteral("list.CSV"));
    QString error;
    QStringList warnings;
    ASSERT_TRUE(SaveSheet(s, path, 0, textEnv(folder.path()), &error, &warnings)) << error.toStdString();
    // The weight unit in upper-case hex; the messages that lost lines named.
    EXPECT_TRUE(folder.read(QStringLiteral("list.CSV")).startsWith("1,\"Apples, red\",11,0077,0,435,C,0,"));
    EXPECT_EQ(warnings, QStringList{QStringLiteral("list.MSG keeps 8 lines a message: the lines after the 8th of messages 1, 4 were not written.")});
    for (const char *none : {"list.REB", "list.RSC", "list.RSN"})
        EXPECT_FALSE(QFileInfo::exists(folder.file(QLatin1String(none)))) << none;
    const QList<QByteArray> msg = folder.read(QStringLiteral("list.MSG")).split('\n');
    EXPECT_EQ(msg.at(8), "second\r");   // the long message was cut to its block
    EXPECT_FALSE(folder.read(QStringLiteral("list.MSG")).contains('\x1C'));

    PluSheet back(rules2());
    ASSERT_TRUE(OpenSheet(back, path, 1, textEnv(), nullptr, &error)) << error.toStdString();
    EXPECT_EQ(back.cell(ColName, 1), QStringLiteral("Apples, red"));
    EXPECT_EQ(back.cell(ColCode, 1), QStringLiteral("77"));   // leading zeros go
    EXPECT_EQ(back.cell(ColUnit, 1), s.unitNames().at(12));
    EXPECT_EQ(back.cell(ColRebate, 1), QStringLiteral("5"));
    EXPECT_EQ(back.cell(ColPcsType, 1), QStringLiteral("3"));
    EXPECT_EQ(back.messages.at(1), QStringLiteral("second"));

    // Fields 16..18 may be missing; fewer than 16 stops the reading with file and line.
    folder.write(QStringLiteral("short.CSV"), "1,A,1,,0,100,4,0,0,0,0,0,0,0,0,0\r\n2,B,2,,0,100,4,0,0\r\n");
    ASSERT_FALSE(OpenSheet(back, folder.file(QStringLiteral("short.CSV")), 4, textEnv(), nullptr, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("short.CSV, line 2"))) << error.toStdString();
    EXPECT_EQ(back.pluCount(), 1);
    EXPECT_TRUE(back.fileName().isEmpty());
}

// .CSV and .TXP sheets are read by the rule of every user text: UTF-8 opens in the code page,
// and a mix of UTF-8 with other bytes, a NUL (UTF-16 included) or a character the code page
// cannot store is refused naming file, line and character. What is saved opens again as it
// was; a .CSV sheet holding a NUL is not saved at all.
TEST(SheetFiles, TextAndCsvSheetsFollowTheRuleOfUserTexts)
{
    const QByteArray before = tmk::AnsiCodec::current().codePage();
    struct Restore {
        QByteArray page;
        ~Restore() { tmk::AnsiCodec::setCurrent(page); }
    } restore{before};
    const auto line = [](const QString &name) { return QStringLiteral("1,%1,11,,0,435,4,0,0,0,0,0,0,0,0,0\r\n").arg(name); };
    const auto txp = [](const QString &name) {
        tmk::TPlu p;
        p.Name = "NAME";
        p.LfCode = 11;
        p.UnitPrice = 435;
        p.WeightUnit = 4;
        return QString::fromLatin1(tmk::FormatPluLine(p, textEnv().options)).replace(QStringLiteral("NAME"), name)
               + QStringLiteral("\r\n");
    };
    const QString creme = QStringLiteral("Crème fraîche"), leeks = QStringLiteral("Leeks 韭菜");
    const auto utf16 = [](const QString &t) {
        return QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(t.utf16()), t.size() * 2);
    };
    const struct {
        const char *page, *file;
        QByteArray bytes;
        QString name;      // the name read; empty when refused
        QString refusal;   // what the refusal says beside the file's name
    } cases[] = {
        {"windows-1252", "utf8.CSV", line(creme).toUtf8(), creme, {}},
        {"GBK", "utf8.CSV", line(leeks).toUtf8(), leeks, {}},
        {"windows-1252", "mixed.CSV", (line(creme) + line(QStringLiteral("Pur"))).toUtf8() + "\xE9" "e\r\n", {},
         QStringLiteral("line 3: ")},
        {"windows-1252", "bomnul.CSV", "\xEF\xBB\xBF" + line(QStringLiteral("A") + QChar(0)).toUtf8(), {},
         QStringLiteral("line 1")},
        {"windows-1252", "nul16.CSV", utf16(line(creme) + line(QStringLiteral("A") + QChar(0))), {},
         QStringLiteral("line 2: ")},
        {"GBK", "fraiche.CSV", line(creme).toUtf8(), {}, QStringLiteral("line 1: î ")},
        {"windows-1252", "leeks.CSV", (line(creme) + line(leeks)).toUtf8(), {},
         QStringLiteral("line 2: 韭 (U+97ED), 菜 (U+83DC) ")},
        {"windows-1252", "utf8.TXP", txp(creme).toUtf8(), creme, {}},
        {"windows-1252", "mixed.TXP", (txp(creme) + txp(QStringLiteral("Pur"))).toUtf8() + "\xE9" "e\r\n", {},
         QStringLiteral("line 3: ")},
        {"windows-1252", "nul16.TXP", utf16(txp(creme) + txp(QStringLiteral("A") + QChar(0))), {}, QStringLiteral("line 2: ")},
        {"GBK", "fraiche.TXP", txp(creme).toUtf8(), {}, QStringLiteral("line 1: î ")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.file);
        tmk::AnsiCodec::setCurrent(c.page);
        testsupport::TempFolder folder;
        const QString path = folder.file(QLatin1String(c.file));
        folder.write(QLatin1String(c.file), c.bytes);
        PluSheet s(rules2());
        QString error;
        const bool opened = OpenSheet(s, path, 1, textEnv(), nullptr, &error);
        ASSERT_EQ(opened, c.refusal.isEmpty()) << error.toStdString();
        if (!opened) {
            EXPECT_TRUE(error.contains(QLatin1String(c.file)) && error.contains(c.refusal)) << error.toStdString();
            EXPECT_EQ(folder.read(QLatin1String(c.file)), c.bytes);
            continue;
        }
        EXPECT_EQ(s.cell(ColName, 1), c.name);
        ASSERT_TRUE(SaveSheet(s, folder.file(QStringLiteral("saved.CSV")), 0, textEnv(), &error)) << error.toStdString();
        PluSheet back(rules2());
        ASSERT_TRUE(OpenSheet(back, folder.file(QStringLiteral("saved.CSV")), 1, textEnv(), nullptr, &error))
            << error.toStdString();
        EXPECT_EQ(back.cell(ColName, 1), c.name);
    }

    // A NUL in a cell: the .CSV save is refused naming the file and the line, and nothing is
    // written; a text sheet's line ends a text at its NUL, as it always has, and opens again.
    tmk::AnsiCodec::setCurrent("windows-1252");
    testsupport::TempFolder folder;
    PluSheet s(rules2());
    fillRow(s, 1, QStringLiteral("Bread"), 11, QStringLiteral("1.00"));
    fillRow(s, 2, QStringLiteral("Bu") + QChar(0) + QStringLiteral("tter"), 12, QStringLiteral("2.00"));
    s.setPluCount(2);
    QString error;
    EXPECT_FALSE(SaveSheet(s, folder.file(QStringLiteral("nul.CSV")), 0, textEnv(), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("nul.CSV, line 2: "))) << error.toStdString();
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
    ASSERT_TRUE(SaveSheet(s, folder.file(QStringLiteral("nul.TXP")), 0, textEnv(), &error)) << error.toStdString();
    PluSheet back(rules2());
    ASSERT_TRUE(OpenSheet(back, folder.file(QStringLiteral("nul.TXP")), 1, textEnv(), nullptr, &error)) << error.toStdString();
    EXPECT_EQ(back.cell(ColName, 2), QStringLiteral("Bu"));
}

TEST(SheetFiles, OpeningReadsNutritionButNeverChangesIt)
{
    testsupport::TempFolder folder;
    const QString path = folder.file(QStringLiteral("shop.TXP"));
    folder.write(QStringLiteral("shop.TXP"), "0\tA\t11\t\t0\t100\t4\r\n0\tB\t12\t\t0\t100\t4\r\n");
    QDir(folder.path()).mkpath(QStringLiteral("DB"));
    LfcodeNutritionTable table;
    table.rows << NutritionRow{QStringLiteral("12"), 1, 5, 0, 0} << NutritionRow{QStringLiteral("99"), 2, 5, 0, 0};
    const QString db = LfcodeNutritionFileName(folder.path(), path);
    ASSERT_TRUE(table.save(db));
    QFile f(db);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    PluSheet s(rules2());
    QString error;
    ASSERT_TRUE(OpenSheet(s, path, 1, textEnv(folder.path()), nullptr, &error));
    EXPECT_EQ(s.cell(ColNutrition, 1), QStringLiteral("0"));
    EXPECT_EQ(s.cell(ColNutrition, 2), QStringLiteral("1"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);   // the record of LF code 99 is still there
}

// The sheet counts up to its last named row when it is opened and before it is written as
// .TXP or .CSV: unnamed rows after it are neither kept nor written; an unnamed row between
// named ones stays.
TEST(SheetFiles, RowsAfterTheLastNameAreDroppedOnOpenAndWrite)
{
    testsupport::TempFolder folder;
    struct Case { const char *file; QByteArray content; };
    const Case opened[] = {
        {"open.TXP", "0\tA\t11\t\t0\t100\t4\r\n0\t\t12\t\t0\t100\t4\r\n0\tB\t13\t\t0\t100\t4\r\n"
                     "0\t\t14\t\t0\t100\t4\r\n0\t\t15\t\t0\t100\t4\r\n"},
        {"open.CSV", "1,A,11,,0,100,4,0,0,0,0,0,0,0,0,0\r\n2,,12,,0,100,4,0,0,0,0,0,0,0,0,0\r\n"
                     "3,B,13,,0,100,4,0,0,0,0,0,0,0,0,0\r\n4,,14,,0,100,4,0,0,0,0,0,0,0,0,0\r\n"},
    };
    for (const Case &c : opened) {
        SCOPED_TRACE(c.file);
        folder.write(QLatin1String(c.file), c.content);
        PluSheet s(rules2());
        QString error;
        ASSERT_TRUE(OpenSheet(s, folder.file(QLatin1String(c.file)), 1, textEnv(), nullptr, &error)) << error.toStdString();
        EXPECT_EQ(s.pluCount(), 3);
        EXPECT_EQ(s.cell(ColName, 3), QStringLiteral("B"));
        EXPECT_EQ(s.cell(ColLfCode, 2), QStringLiteral("12"));
        EXPECT_TRUE(s.cell(ColLfCode, 4).trimmed() == QStringLiteral("0") || s.cell(ColLfCode, 4).isEmpty())
            << s.cell(ColLfCode, 4).toStdString();
    }

    for (const char *file : {"write.TXP", "write.CSV"}) {
        SCOPED_TRACE(file);
        PluSheet s(rules2());
        fillRow(s, 1, QStringLiteral("A"), 11, QStringLiteral("1.00"));
        fillRow(s, 2, QString(), 12, QStringLiteral("2.00"));
        fillRow(s, 3, QStringLiteral("B"), 13, QStringLiteral("3.00"));
        fillRow(s, 4, QString(), 14, QStringLiteral("4.00"));
        fillRow(s, 5, QString(), 15, QStringLiteral("5.00"));
        s.setPluCount(5);
        QString error;
        ASSERT_TRUE(SaveSheet(s, folder.file(QLatin1String(file)), 0, textEnv(), &error)) << error.toStdString();
        const QList<QByteArray> lines = folder.read(QLatin1String(file)).split('\n');
        EXPECT_EQ(lines.size(), 4);   // three rows and the end
        EXPECT_EQ(s.pluCount(), 3);
    }
}

// A sheet line's nutrition flag is 0 unless the sheet's nutrition table has rows of its LF code.
TEST(SheetFiles, NutritionFlagIsZeroWithoutTheSheetsNutritionTable)
{
    testsupport::TempFolder folder;
    const QByteArray line = "0\tA\t11\t\t0\t100\t4\t0\t0\t0\t0\t0\t5\t0\t0\t0\t0\t0\t0\t\t0\t0\t1\t0.0\r\n";
    folder.write(QStringLiteral("flag.TXP"), line);
    for (const QString &programDir : {QString(), folder.path()}) {
        PluSheet s(rules2());
        QString error;
        ASSERT_TRUE(OpenSheet(s, folder.file(QStringLiteral("flag.TXP")), 1, textEnv(programDir), nullptr, &error))
            << error.toStdString();
        ASSERT_EQ(s.pluCount(), 1);
        EXPECT_EQ(s.cell(ColNutrition, 1), QStringLiteral("0")) << programDir.toStdString();
    }
}

TEST(SheetFiles, TraceCodeModeKeepsAMessageFileChangedElsewhere)
{
    testsupport::TempFolder folder;
    const QString path = folder.file(QStringLiteral("t.TXP"));
    PluSheet s(rules2());
    fillRow(s, 1, QStringLiteral("A"), 1, QStringLiteral("1.00"));
    s.setPluCount(1);
    s.messages = {QStringLiteral("mine")};
    SheetFileEnv env = textEnv();
    env.showTraceCode = true;
    QString error;
    ASSERT_TRUE(SaveSheet(s, path, 0, env, &error));
    folder.write(QStringLiteral("t.MSG"), "theirs\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
    QFile::setPermissions(folder.file(QStringLiteral("t.MSG")), QFile::permissions(folder.file(QStringLiteral("t.MSG"))));
    s.messageFileTime = s.messageFileTime.addSecs(-60);   // as when the other program wrote later
    ASSERT_TRUE(SaveSheet(s, path, 0, env, &error));
    EXPECT_TRUE(folder.read(QStringLiteral("t.MSG")).startsWith("theirs"));
    env.showTraceCode = false;
    ASSERT_TRUE(SaveSheet(s, path, 0, env, &error));
    EXPECT_TRUE(folder.read(QStringLiteral("t.MSG")).startsWith("mine"));
}

TEST(SheetFiles, BrazilKtSheetsKeepFourInformationBlocks)
{
    testsupport::TempFolder folder;
    SheetRules r = rules2();
    r.languageCode = QStringLiteral("BRAZIL");
    r.scaleType = QStringLiteral("KT");
    PluSheet s(r);
    fillRow(s, 1, QStringLiteral("A"), 1, QStringLiteral("1.00"));
    s.setPluCount(1);
    s.infoTexts = {QStringLiteral("seller"), QStringLiteral("head\r\nline 2"), QStringLiteral("bottom"), QStringLiteral("temp")};
    const QString path = folder.file(QStringLiteral("br.TXP"));
    QString error;
    ASSERT_TRUE(SaveSheet(s, path, 0, textEnv(), &error)) << error.toStdString();
    EXPECT_EQ(folder.read(QStringLiteral("br.INFO")).count('\n'), 32);
    PluSheet back(r);
    ASSERT_TRUE(OpenSheet(back, path, 1, textEnv(), nullptr, &error));
    for (int i = 0; i < 4; ++i) {
        QString t = back.infoTexts[size_t(i)];
        while (t.endsWith(QLatin1String("\r\n")))
            t.chop(2);
        EXPECT_EQ(t, s.infoTexts[size_t(i)]) << "text " << i + 1;
    }
}

TEST(SheetFiles, MissingFileLeavesAnEmptySheetWithoutName)
{
    testsupport::TempFolder folder;
    PluSheet s(rules2());
    fillRow(s, 1, QStringLiteral("A"), 1, QStringLiteral("1.00"));
    s.setPluCount(1);
    s.setFileName(folder.file(QStringLiteral("old.TXP")));
    QString error;
    EXPECT_FALSE(OpenSheet(s, folder.file(QStringLiteral("gone.TXP")), 1, textEnv(), nullptr, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("gone.TXP")));
    EXPECT_TRUE(s.fileName().isEmpty());
    EXPECT_EQ(s.pluCount(), 0);
}

// ---- the binary .PLU file

TEST(PluBinaryFile, EveryColumnButTheDateSurvives)
{
    testsupport::TempFolder folder;
    SheetRules r = rules2();
    r.showRecommendDays = true;
    PluSheet s(r);
    tmk::TPlu p;
    p.HotKey = 7;
    p.Name = "Apples";
    p.LfCode = 123456;
    p.Code = "A77";
    p.BarcodeType = 22;
    p.UnitPrice = 435;
    p.WeightUnit = 2;
    p.PcsType = 1;
    p.DeptNo = 9;
    p.Tare = 0.15;
    p.ShelfTime = -3;
    p.PackageType = 1;
    p.FixedWeight = 0.5;
    p.Tolerance = 7;
    p.MessageNo = 12;
    p.Message2No = 3;
    p.MultiLabel = 2;
    p.RebateNo = 131;
    p.AccountTotal = 1000;
    p.DateText = "2024-01-02";
    p.ExtraValue = 5;
    p.RecommendDays = 30;
    p.NutritionFlag = 1;
    p.IcePercent = 12.5;
    s.PluToGridRow(p, 1);
    s.setCell(ColName, 2, QStringLiteral("Pears"));
    s.setPluCount(2);
    s.messages = {QStringLiteral("one\r\ntwo"), QString(QStringLiteral("x")).repeated(300)};
    s.infoTexts = {QStringLiteral("seller"), QStringLiteral("head"), QStringLiteral("bottom\r\nline"), QStringLiteral("temp")};
    const QString path = folder.file(QStringLiteral("all.PLU"));
    QString error;
    QStringList warnings;
    ASSERT_TRUE(SaveSheet(s, path, 0, textEnv(), &error, &warnings)) << error.toStdString();
    EXPECT_EQ(warnings.size(), 1);   // message 2 was cut
    const QByteArray bytes = folder.read(QStringLiteral("all.PLU"));
    EXPECT_EQ(bytes.size(), 6 + 2 * 256 + 2 + 2 * 144 + 3 * 256);
    EXPECT_EQ(bytes.left(4), QByteArray("PL\xFF\x00", 4));
    EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("all.RSC"))));

    PluSheet back(r);
    ASSERT_TRUE(OpenSheet(back, path, 1, textEnv(), nullptr, &error)) << error.toStdString();
    EXPECT_EQ(back.pluCount(), 2);
    for (int c = 1; c <= 24; ++c) {
        const QString want = c == ColDate ? QString() : s.cell(c, 1);
        EXPECT_EQ(back.cell(c, 1).trimmed(), want.trimmed()) << "column " << c;
    }
    EXPECT_EQ(back.messages.at(0), s.messages.at(0));
    EXPECT_EQ(back.messages.at(1).size(), 255);
    EXPECT_EQ(back.infoTexts[2], QStringLiteral("bottom\r\nline"));
}

namespace {
QByteArray le16(int v)
{
    QByteArray b(2, '\0');
    qToLittleEndian<qint16>(qint16(v), b.data());
    return b;
}
QByteArray le32(int v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<qint32>(v, b.data());
    return b;
}
QByteArray oldRecord(const QByteArray &name, int price, int unit)
{
    QByteArray r(112, '\0');
    r.replace(0, name.size(), name);
    r.replace(41, 3, "C12");
    r.replace(56, 4, le32(price));
    r.replace(60, 4, le32(unit));
    r.replace(64, 4, le32(6));
    return r;
}
} // namespace

TEST(PluBinaryFile, OldRecordsCountsAndDamage)
{
    PluSheet s(rules2());
    QString error;
    // Version 241: LF codes 1..N in file order.
    QByteArray old = QByteArray("PL") + le16(241) + le16(0) + le16(2) + oldRecord("Fish", 1250, 4) +
                     oldRecord("Eggs", 99, 10) + QByteArray(768, '\0');
    ASSERT_TRUE(decodePluBinary(s, old, &error)) << error.toStdString();
    EXPECT_EQ(s.pluCount(), 2);
    EXPECT_EQ(s.cell(ColLfCode, 1), QStringLiteral("1"));
    EXPECT_EQ(s.cell(ColLfCode, 2), QStringLiteral("2"));
    EXPECT_EQ(s.cell(ColName, 2), QStringLiteral("Eggs"));
    EXPECT_EQ(s.cell(ColCode, 1), QStringLiteral("C12"));
    EXPECT_EQ(s.cell(ColPrice, 1), QStringLiteral("12.50"));
    EXPECT_EQ(s.cell(ColUnit, 2), s.unitNames().at(10));
    EXPECT_EQ(s.cell(ColDept, 1), QStringLiteral("6"));
    // The same records under version 255 do not fit as 144-byte records: read as old ones.
    QByteArray retry = old;
    retry.replace(2, 2, le16(255));
    ASSERT_TRUE(decodePluBinary(s, retry, &error));
    EXPECT_EQ(s.cell(ColName, 1), QStringLiteral("Fish"));
    // M = N = 0: an empty sheet with empty information texts.
    ASSERT_TRUE(decodePluBinary(s, QByteArray("PL") + le16(255) + le16(0) + le16(0) + QByteArray(768, '\0'), &error));
    EXPECT_EQ(s.pluCount(), 0);
    EXPECT_TRUE(s.infoTexts[1].isEmpty());
    // Two messages, the count of no PLUs and the information texts: the messages and no PLUs.
    // Without the count or the texts the file is cut (see AFileNotWholeOrNotOursIsRefusedAndNeverSaved);
    // one byte less ends inside the messages.
    const QByteArray messagesOnly = QByteArray("PL") + le16(255) + le16(2) + QByteArray("one").leftJustified(256, '\0') +
                                    QByteArray("two").leftJustified(256, '\0');
    ASSERT_TRUE(decodePluBinary(s, messagesOnly + le16(0) + QByteArray(768, '\0'), &error)) << error.toStdString();
    EXPECT_EQ(s.pluCount(), 0);
    EXPECT_EQ(s.messages, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_FALSE(decodePluBinary(s, messagesOnly.chopped(1), &error));
    EXPECT_EQ(error, QStringLiteral("The file ends inside its 2 messages."));
    EXPECT_TRUE(s.messages.isEmpty());
    // Counts the file cannot hold are refused with nothing read.
    const QByteArray bad[] = {
        QByteArray("PL") + le16(255) + le16(0) + le16(30000),
        QByteArray("PL") + le16(255) + le16(0) + le16(-5),
        QByteArray("PL") + le16(255) + le16(25000),
        QByteArray("PL") + le16(255) + le16(0) + le16(3) + QByteArray(144, '\0'),
    };
    for (const QByteArray &b : bad) {
        error.clear();
        EXPECT_FALSE(decodePluBinary(s, b, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(s.pluCount(), 0);
    }
    // No mark, or a version this program does not read: refused, not taken for an empty sheet.
    const QByteArray foreign[] = {QByteArray(5000, '\0'), QByteArray("XX") + le16(241) + le16(0) + le16(0),
                                  QByteArray("PL") + le16(0) + le16(0) + le16(0) + QByteArray(768, '\0'),
                                  QByteArray("PL") + le16(254) + le16(0) + le16(0)};
    for (const QByteArray &b : foreign) {
        error.clear();
        EXPECT_FALSE(decodePluBinary(s, b, &error)) << b.left(4).toHex().toStdString();
        EXPECT_TRUE(error.contains(QLatin1String("mark PL")) || error.contains(QLatin1String("of version")))
            << error.toStdString();
    }
    // Information texts whole: read up to their NUL.
    ASSERT_TRUE(decodePluBinary(s, QByteArray("PL") + le16(255) + le16(0) + le16(0) + QByteArray("seller").leftJustified(768, '\0'),
                                &error));
    EXPECT_EQ(s.infoTexts[0], QStringLiteral("seller"));
}

// A binary sheet is opened only whole: cut at any boundary or inside any part, longer than its
// counts, without the mark PL or of a version Itemdesk does not read, it is refused naming the
// file and what it lacks, the sheet stays empty and without a name, and Save never writes over
// the file (it asks for a name, and a cancelled dialog writes nothing).
TEST(PluBinaryFile, AFileNotWholeOrNotOursIsRefusedAndNeverSaved)
{
    testsupport::TempFolder folder;
    PluSheet whole(rules2());
    whole.messages = {QStringLiteral("Fresh\r\ntoday"), QStringLiteral("Keep cool")};
    for (int row = 1; row <= 3; ++row) {
        whole.setCell(ColName, row, QStringLiteral("Item %1").arg(row));
        whole.setCell(ColLfCode, row, QString::number(100 + row));
    }
    whole.setPluCount(3);
    whole.infoTexts[1] = QStringLiteral("HEAD");
    QByteArray good;
    ASSERT_TRUE(encodePluBinary(whole, good));
    const int messagesEnd = 6 + 2 * 256, recordsAt = messagesEnd + 2, infoAt = recordsAt + 3 * 144;
    ASSERT_EQ(good.size(), infoAt + 768);
    const auto withWord = [&](int at, int value) {
        QByteArray b = good;
        b.replace(at, 2, le16(value));
        return b;
    };
    const QByteArray noMessages = withWord(4, 0).remove(6, 512);
    QByteArray foreignMark = good;
    foreignMark.replace(0, 2, "XX");
    struct Case {
        const char *what;
        QByteArray bytes;
        const char *told;
    };
    const Case cases[] = {
        {"empty", QByteArray(), "too short for a .PLU file (0 bytes)"},
        {"the mark only", good.left(2), "too short for a .PLU file (2 bytes)"},
        {"mark and version", good.left(4), "too short for a .PLU file (4 bytes)"},
        {"header without messages or count", noMessages.left(6), "ends after its 0 messages, before its count of PLUs"},
        {"one byte of the count", noMessages.left(7), "ends after its 0 messages, before its count of PLUs"},
        {"the count of no messages, no records", noMessages.left(8), "ends inside its 3 PLU records"},
        {"header of two messages", good.left(6), "ends inside its 2 messages"},
        {"inside message 1", good.left(6 + 100), "ends inside its 2 messages"},
        {"after message 1", good.left(6 + 256), "ends inside its 2 messages"},
        {"after the messages", good.left(messagesEnd), "ends after its 2 messages, before its count of PLUs"},
        {"after the count", good.left(recordsAt), "ends inside its 3 PLU records"},
        {"inside record 1", good.left(recordsAt + 40), "ends inside its 3 PLU records"},
        {"after record 1", good.left(recordsAt + 144), "ends inside its 3 PLU records"},
        {"after record 2", good.left(recordsAt + 2 * 144), "ends inside its 3 PLU records"},
        {"inside record 3", good.left(infoAt - 1), "ends inside its 3 PLU records"},
        {"after the records", good.left(infoAt), "ends inside its three information texts"},
        {"after information text 1", good.left(infoAt + 256), "ends inside its three information texts"},
        {"one byte short", good.chopped(1), "it has 1719 bytes; its 2 messages and 3 PLUs take 1720."},
        {"one byte more", good + '\0', "longer than its counts state: it has 1721 bytes"},
        {"a count of fewer PLUs than it holds", withWord(messagesEnd, 2), "longer than its counts state"},
        {"mark XX", foreignMark, "does not start with the mark PL"},
        {"zeros", QByteArray(good.size(), '\0'), "does not start with the mark PL"},
        {"version 251", withWord(2, 251), "of version 251, which TMK5824 writes"},
        {"version 250", withWord(2, 250), "of version 250; Itemdesk reads versions 255 and 241"},
        {"version 0", withWord(2, 0), "of version 0;"},
        {"version FFFFh", withWord(2, 0xFFFF), "of version 65535;"},
        {"version 241 with records of 144 bytes", withWord(2, 241), "it has 1720 bytes; its 2 messages and 3 PLUs take 1624."},
    };
    int saveDialogs = 0;
    TMainForm::Hooks hooks;
    QStringList messages;
    QString path;
    hooks.message = [&](const QString &text, tmk::MsgDlgType, tmk::MsgDlgButtons) {
        messages << text;
        return int(tmk::mrOk);
    };
    hooks.askFileIndexed = [&](bool save, const QStringList &, int &index) {
        if (save) {
            ++saveDialogs;
            return QString();   // cancelled
        }
        index = 1;
        return path;
    };
    TMainForm form(folder.path(), {}, nullptr, hooks);
    form.show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        path = folder.file(QStringLiteral("shop.PLU"));
        folder.write(QStringLiteral("shop.PLU"), c.bytes);
        messages.clear();
        // A refused file leaves the window's sheet as it was.
        const int before = form.sheet().pluCount();
        EXPECT_TRUE(form.runCommand(QStringLiteral("Open1")));
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith(QDir::toNativeSeparators(path) + QStringLiteral(": "))) << messages[0].toStdString();
        EXPECT_TRUE(messages[0].contains(QLatin1String(c.told))) << messages[0].toStdString();
        EXPECT_EQ(form.sheet().pluCount(), before);
        EXPECT_TRUE(form.sheet().messages.isEmpty());
        EXPECT_TRUE(form.sheet().fileName().isEmpty());
        // The user types a row and saves: a name is asked for, and the file stays as it was.
        form.sheet().setCell(ColName, 1, QStringLiteral("Typed"));
        form.sheet().setPluCount(1);
        form.sheet().setModified();
        const int dialogs = saveDialogs;
        EXPECT_FALSE(form.Save());
        EXPECT_EQ(saveDialogs, dialogs + 1);
        EXPECT_EQ(itemdesk_test::readFile(path), c.bytes);
        form.sheet().setModified(false);
    }
    // The whole file opens.
    folder.write(QStringLiteral("shop.PLU"), good);
    messages.clear();
    EXPECT_TRUE(form.runCommand(QStringLiteral("Open1")));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
    EXPECT_EQ(form.sheet().pluCount(), 3);
    EXPECT_EQ(form.sheet().messages, whole.messages);
}

// ---- the window's file commands

TEST(SheetFileCommands, SaveAnswerGoesOnOnlyWhenTheSheetWasSaved)
{
    testsupport::TempFolder folder;
    ItemdeskWindow w(folder.path());
    int answer = tmk::mrYes;
    QString saveName;
    TMainForm::Hooks hooks;
    w.form.reset();
    hooks.message = [&](const QString &text, tmk::MsgDlgType, tmk::MsgDlgButtons buttons) {
        w.messages << text;
        return (buttons & tmk::mbYes) ? answer : int(tmk::mrOk);
    };
    hooks.askFileIndexed = [&](bool, const QStringList &, int &) { return saveName; };
    w.form = std::make_unique<TMainForm>(folder.path(), QStringList{}, nullptr, hooks);
    w.form->show();
    PluSheet &s = w.sheet();
    s.setCell(ColName, 1, QStringLiteral("A"));
    s.setPluCount(1);
    s.setModified();
    // Yes, then the save dialog cancelled: do not go on.
    EXPECT_FALSE(w.form->AskSaveChanges());
    // Yes, and the save fails (a folder that does not exist): do not go on.
    saveName = folder.file(QStringLiteral("no/such/dir/x.TXP"));
    EXPECT_FALSE(w.form->AskSaveChanges());
    EXPECT_TRUE(s.modified());
    // Yes with a name typed as .CSV: the text sheet is written under .TXP.
    saveName = folder.file(QStringLiteral("typed.CSV"));
    EXPECT_TRUE(w.form->AskSaveChanges());
    EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("typed.TXP"))));
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("typed.CSV"))));
    EXPECT_TRUE(w.form->windowTitle().endsWith(QDir::toNativeSeparators(folder.file(QStringLiteral("typed.TXP"))) + u']'));
    EXPECT_EQ(tmk::IniFile(tmk::TConfig::fileIn(folder.path())).readString(QStringLiteral("Applition"), QStringLiteral("FileName"), {}),
              QFileInfo(folder.file(QStringLiteral("typed.TXP"))).absoluteFilePath());
    // No: go on without saving; Cancel: stay.
    s.setModified();
    answer = tmk::mrNo;
    EXPECT_TRUE(w.form->AskSaveChanges());
    answer = tmk::mrCancel;
    EXPECT_FALSE(w.form->AskSaveChanges());
}

TEST(SheetFileCommands, OpenUsesTheChosenEntry)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("list.txt"), "1,Plums,31,,0,250,4,0,0,0,0,0,0,0,0,0\r\n");
    TMainForm::Hooks hooks;
    QStringList messages;
    int chosen = 4;
    hooks.message = [&](const QString &text, tmk::MsgDlgType, tmk::MsgDlgButtons) {
        messages << text;
        return int(tmk::mrOk);
    };
    hooks.askFileIndexed = [&](bool, const QStringList &filters, int &index) {
        EXPECT_EQ(filters.size(), 17);
        index = chosen;
        return folder.file(QStringLiteral("list.txt"));
    };
    TMainForm form(folder.path(), {}, nullptr, hooks);
    form.show();
    ASSERT_TRUE(form.runCommand(QStringLiteral("Open1")));
    EXPECT_EQ(form.sheet().pluCount(), 1);
    EXPECT_EQ(form.sheet().cell(ColName, 1), QStringLiteral("Plums"));
    EXPECT_EQ(form.sheet().fileName(), QFileInfo(folder.file(QStringLiteral("list.txt"))).absoluteFilePath());
    EXPECT_EQ(form.recentFiles().value(0), form.sheet().fileName());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
}

// A plain Save writes a sheet and its message file back the way they were read: a code-page
// sheet (GBK names whose bytes are valid UTF-8 as well) stays in the code page, a UTF-8 one
// stays UTF-8 (with its byte-order mark when it had one), a UTF-16 one UTF-16.
TEST(SheetFiles, SaveWritesEachFileTheWayItWasRead)
{
    struct Restore {
        QByteArray page = tmk::AnsiCodec::current().codePage();
        ~Restore() { tmk::AnsiCodec::setCurrent(page); }
    } restore;
    const auto txp = [](const QString &name, int price) {
        tmk::TPlu p;
        p.Name = "NAME";
        p.LfCode = 11;
        p.UnitPrice = price;
        p.WeightUnit = 4;
        p.MessageNo = 1;
        return QString::fromLatin1(tmk::FormatPluLine(p, textEnv().options)).replace(QStringLiteral("NAME"), name)
               + QStringLiteral("\r\n");
    };
    const auto utf16 = [](const QString &t) {
        return QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(t.utf16()), t.size() * 2);
    };
    enum Form { CodePage, Utf8, Utf8Marked, Utf16 };
    const auto encode = [&](Form f, const QString &text) {
        switch (f) {
        case CodePage: return tmk::AnsiCodec::current().fromUnicode(text);
        case Utf8: return text.toUtf8();
        case Utf8Marked: return "\xEF\xBB\xBF" + text.toUtf8();
        default: return utf16(text);
        }
    };
    const struct {
        const char *page;
        QString name, message;
        Form form;
    } cases[] = {
        {"GBK", QStringLiteral("卤味"), QStringLiteral("小蟹 山药"), CodePage},
        {"GBK", QStringLiteral("卤味"), QStringLiteral("小蟹 山药"), Utf8},
        {"GBK", QStringLiteral("卤味"), QStringLiteral("小蟹 山药"), Utf8Marked},
        {"GBK", QStringLiteral("卤味"), QStringLiteral("小蟹 山药"), Utf16},
        {"windows-1251", QStringLiteral("Мёд"), QStringLiteral("Молоко"), CodePage},
        {"windows-1251", QStringLiteral("Мёд"), QStringLiteral("Молоко"), Utf8},
        {"windows-1252", QStringLiteral("Crème"), QStringLiteral("Purée"), CodePage},
        {"windows-1252", QStringLiteral("Crème"), QStringLiteral("Purée"), Utf8},
        {"Big5", QStringLiteral("滷味"), QStringLiteral("牛肉麵"), Utf8},
        {"Shift_JIS", QStringLiteral("りんご"), QStringLiteral("牛肉"), Utf8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + std::to_string(c.form) + " " + c.name.toStdString());
        tmk::AnsiCodec::setCurrent(c.page);
        testsupport::TempFolder folder;
        const QString path = folder.file(QStringLiteral("shop.TXP"));
        folder.write(QStringLiteral("shop.TXP"), encode(c.form, txp(c.name, 435)));
        folder.write(QStringLiteral("shop.MSG"), encode(c.form, c.message + QStringLiteral("\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n")));
        PluSheet s(rules2());
        QString error;
        ASSERT_TRUE(OpenSheet(s, path, 1, textEnv(), nullptr, &error)) << error.toStdString();
        ASSERT_EQ(s.cell(ColName, 1), c.name);
        ASSERT_EQ(s.messages.value(0), c.message);
        s.setCell(ColPrice, 1, QStringLiteral("5.00"));
        ASSERT_TRUE(SaveSheet(s, path, 0, textEnv(), &error)) << error.toStdString();
        EXPECT_EQ(folder.read(QStringLiteral("shop.TXP")), encode(c.form, txp(c.name, 500)));
        EXPECT_TRUE(folder.read(QStringLiteral("shop.MSG")).startsWith(encode(c.form, c.message + QStringLiteral("\r\n"))));
        PluSheet back(rules2());
        ASSERT_TRUE(OpenSheet(back, path, 1, textEnv(), nullptr, &error)) << error.toStdString();
        EXPECT_EQ(back.cell(ColName, 1), c.name);
        EXPECT_EQ(back.messages.value(0), c.message);
    }
}
