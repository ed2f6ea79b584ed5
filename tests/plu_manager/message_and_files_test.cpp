// The message list and its editors' logic, the start-up opening plan and the sheet files.
#include "hostile_files.h"
#include "test_support.h"
#include "plu_manager/message_editing.h"
#include "plu_manager/sheet_file.h"
#include "plu_manager/startup_open.h"

#include "core/corvex_machine.h"

#include <gtest/gtest.h>

using namespace itemdesk;

TEST(MessageEditing, GridAndListBothWays)
{
    MessageGrid g(20000);
    g.setCell(1, 1, QStringLiteral("one"));
    g.setCell(1, 3, QStringLiteral("three"));
    bool sixteen = true;
    QStringList list = g.StoreToMessageList(&sixteen);
    EXPECT_EQ(list, QStringList{QStringLiteral("one\r\n\r\nthree")});
    EXPECT_FALSE(sixteen);
    g.setCell(4, 9, QStringLiteral("nine"));
    list = g.StoreToMessageList(&sixteen);
    EXPECT_EQ(list.size(), 4);
    EXPECT_EQ(list.at(1), QString());
    EXPECT_TRUE(sixteen);

    MessageGrid back(255);
    back.LoadFromMessageList(list, false);   // 8 lines: line 9 is not shown
    EXPECT_EQ(back.cell(1, 3), QStringLiteral("three"));
    EXPECT_EQ(back.cell(4, 9), QString());
    back.LoadFromMessageList(list, true);
    EXPECT_EQ(back.cell(4, 9), QStringLiteral("nine"));
    // With the first argument true, area CHINA with type KN gives 255 columns and area TW with
    // type KT gives 20000.
    EXPECT_EQ(messageColumnCount(true, QStringLiteral("CHINA"), QStringLiteral("KN")), 255);
    EXPECT_EQ(messageColumnCount(true, QStringLiteral("TW"), QStringLiteral("KT")), 20000);

    // For TW with KT only odd columns get a title, (column + 1) / 2, and even columns are blank:
    // column 5 shows "3", column 19999 shows "10000" and column 20000 shows nothing. The other
    // pairs listed show the column number itself.
    struct Title { int column; const char *area, *type, *shown; };
    const Title titles[] = {
        {1, "CHINA", "KN", "1"}, {2, "CHINA", "KN", "2"}, {7, "TW", "KN", "7"}, {2, "CHINA", "KT", "2"},
        {1, "TW", "KT", "1"},    {2, "TW", "KT", ""},     {3, "TW", "KT", "2"}, {4, "TW", "KT", ""},
        {5, "TW", "KT", "3"},    {19999, "TW", "KT", "10000"}, {20000, "TW", "KT", ""},
    };
    for (const Title &t : titles)
        EXPECT_EQ(messageColumnTitle(t.column, QLatin1String(t.area), QLatin1String(t.type)), QLatin1String(t.shown))
            << t.column << ' ' << t.area << ' ' << t.type;
}

TEST(MessageEditing, ImportExportAndInformation)
{
    int bad = 0;
    // Each import line is a one-based message number, a tab, then one field per message line. "3"
    // lands at index 2 and "7" at index 6. Number 20001 does not stop the import even though it is
    // past the 20000 messages.
    auto im = ParseMessageImport({QStringLiteral("3\ta\tb"), QStringLiteral("7\tx\t1\t2\t3\t4\t5\t6\t7\t8\t9"),
                                  QStringLiteral("20001\tlost")}, &bad);
    ASSERT_TRUE(im.has_value());
    EXPECT_EQ(im->messages.at(2)[1], QStringLiteral("b"));
    EXPECT_EQ(im->messages.at(6)[7], QStringLiteral("7"));   // fields beyond the eighth line are dropped
    // One line whose number is not a number fails the whole import, and the count is set to 2, the
    // one-based line where it was found.
    EXPECT_FALSE(ParseMessageImport({QStringLiteral("1\tok"), QStringLiteral("x\tbad")}, &bad).has_value());
    EXPECT_EQ(bad, 2);

    // Every message is written as eight CRLF-ended lines, padded where shorter, so two messages
    // give 16 line ends.
    const QByteArray eight = FormatMessageExport({QStringLiteral("a\r\nb"), QStringLiteral("c")});
    EXPECT_EQ(eight.count("\r\n"), 16);
    const QByteArray longer = FormatMessageExport({QStringLiteral("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9")});
    // A message of nine lines makes the export end with the 0x1C byte on its own line.
    EXPECT_TRUE(longer.endsWith("\x1C\r\n"));

    std::array<QString, 4> texts{QStringLiteral("seller"), QStringLiteral("head\r\nsecond"), QStringLiteral("b1\r\nb2\r\nb3"), QStringLiteral("tmp")};
    // The head field is only the first line of the second text.
    const InfoFields f = infoFieldsFrom(texts);
    EXPECT_EQ(f.head, QStringLiteral("head"));
    // Storing writes the head back alone, which drops "second", and clips the third field to 255
    // characters. The fourth text is left as it was.
    storeInfoFields(texts, {f.head, f.bottom1, QString(300, u'x')});
    EXPECT_EQ(texts[1], QStringLiteral("head"));
    EXPECT_EQ(texts[2].size(), 255);
    EXPECT_EQ(texts[3], QStringLiteral("tmp"));
    EXPECT_TRUE(isTraceCodeLine(QStringLiteral("<@123")));
}

// A sheet named on the command line that is there but is no file (a pipe, a folder, a link to
// nothing or to itself) is opened rather than passed over, and the open tells the file and what
// it is.
TEST(StartupOpening, AnArgumentThatIsNoFileIsOpenedAndTold)
{
    const testsupport::Hostile kinds[] = {testsupport::Hostile::Pipe, testsupport::Hostile::LinkToPipe,
                                          testsupport::Hostile::DanglingLink, testsupport::Hostile::LinkLoop};
    for (testsupport::Hostile h : kinds) {
        testsupport::TempFolder folder;
        const QString path = folder.file(QStringLiteral("shop.TXP"));
        ASSERT_TRUE(testsupport::makeHostile(h, path));
        // The path is not in per-scale mode, there is no machine list and there is no last file.
        // It must still be planned for opening even though it is no regular file.
        const StartupOpening p = PlanStartupOpening({path}, false, nullptr, QString(), folder.file(QStringLiteral("itemdesk_en.lng")));
        EXPECT_EQ(p.openFiles, QStringList{path}) << testsupport::hostileName(h);
        PluSheet sheet;
        SheetFileEnv env;
        QStringList problems;
        QString error;
        // The open fails, and the error must name both the path and the kind of non-file that was
        // met.
        EXPECT_FALSE(OpenSheet(sheet, path, 1, env, &problems, &error));
        EXPECT_TRUE(error.contains(path) && error.contains(testsupport::hostileReason(h)))
            << testsupport::hostileName(h) << ": " << error.toStdString();
    }
}

TEST(StartupOpening, PerScaleRowsArgumentAndLastFile)
{
    testsupport::TempFolder folder;
    QByteArray link;
    for (const char *addr : {"1001", "192.168.0.2", "1003"})
        link += QByteArray("1\tD\t1\tScale\t\t") + addr + "\r\n";
    folder.write(QStringLiteral("tmk5824.CVX"), link);
    folder.write(QStringLiteral("DPLU1003"), "x\r\n");
    tmk::TMachineList list;
    list.Dir = folder.path() + u'/';
    ASSERT_TRUE(list.LoadFromFile(folder.file(QStringLiteral("tmk5824.CVX"))));
    const QString lng = folder.file(QStringLiteral("itemdesk_en.lng"));

    // Row "3" is one-based and selects index 2. It opens "D" + "PLU" + the third address,
    // "DPLU1003", because that file exists.
    StartupOpening p = PlanStartupOpening({QStringLiteral("D"), QStringLiteral("3")}, true, &list, QString(), lng);
    EXPECT_EQ(p.selectedIndex, 2);
    EXPECT_EQ(p.openFiles, QStringList{folder.file(QStringLiteral("DPLU1003"))});
    // For row 2 the dots are taken out of the address, which gives "UPLU19216802". That file does
    // not exist, so it is only named and not opened.
    p = PlanStartupOpening({QStringLiteral("U"), QStringLiteral("2")}, true, &list, QString(), lng);
    EXPECT_TRUE(p.openFiles.isEmpty());
    EXPECT_EQ(p.fileName, folder.file(QStringLiteral("UPLU19216802")));
    // A row past the list, a row that is no number and row 0 all give the same problem and open
    // nothing.
    for (const char *row : {"99", "x", "0"}) {
        p = PlanStartupOpening({QStringLiteral("D"), QLatin1String(row)}, true, &list, QString(), lng);
        EXPECT_EQ(p.problemId, QStringLiteral("sBadStartRow")) << row;
        EXPECT_TRUE(p.openFiles.isEmpty());
    }
    // Per-scale mode with no link file: an empty list, a message, no crash.
    tmk::TMachineList empty;
    EXPECT_EQ(PlanStartupOpening({QStringLiteral("D"), QStringLiteral("1")}, true, &empty, QString(), lng).problemId,
              QStringLiteral("sBadStartRow"));

    folder.write(QStringLiteral("last.TXU"), "x\r\n");
    folder.write(QStringLiteral("other.CSV"), "x\r\n");
    // Outside per-scale mode the arguments are not used for the choice, and the existing last file
    // with a .TXU suffix is opened.
    p = PlanStartupOpening({QStringLiteral("D"), QStringLiteral("3")}, false, nullptr, folder.file(QStringLiteral("last.TXU")), lng);
    EXPECT_EQ(p.openFiles, QStringList{folder.file(QStringLiteral("last.TXU"))});
    // A last file with a .CSV suffix is not reopened.
    p = PlanStartupOpening({}, false, nullptr, folder.file(QStringLiteral("other.CSV")), lng);
    EXPECT_TRUE(p.openFiles.isEmpty());
    folder.write(QStringLiteral("itemdesk_en.txp"), "x\r\n");
    // A blank last file falls back to the language file's name with a .txp suffix, found in the
    // same folder.
    p = PlanStartupOpening({}, false, nullptr, QStringLiteral(" "), lng);
    EXPECT_EQ(p.openFiles, QStringList{folder.path() + QStringLiteral("/itemdesk_en.txp")});
}

TEST(SheetFiles, SaveAndOpenKeepRowsMessagesAndInformation)
{
    testsupport::TempFolder folder;
    SheetRules rules;
    // With two price decimals "4.35" is saved as 435, and the 500 read from the update file below
    // comes back as "5.00".
    rules.priceDecimals = 2;
    PluSheet s(rules);
    s.setCell(ColName, 1, QStringLiteral("Apples"));
    s.setCell(ColLfCode, 1, QStringLiteral("1234"));
    s.setCell(ColPrice, 1, QStringLiteral("4.35"));
    s.setCell(ColName, 2, QStringLiteral("Pears"));
    s.setPluCount(2);
    s.messages = {QStringLiteral("line1\r\nline2")};
    s.infoTexts[1] = QStringLiteral("Shop head");
    s.setModified();
    const tmk::PluLineOptions opt{tmk::PluLineVariant::PluManager, false, false, false};
    const QString path = folder.file(QStringLiteral("fruit.TXP"));
    QString error;
    // A successful save clears the modified mark and writes tab-separated fields, starting with 0
    // and then the name.
    ASSERT_TRUE(SaveSheetFile(s, path, opt, &error)) << error.toStdString();
    EXPECT_FALSE(s.modified());
    EXPECT_TRUE(folder.read(QStringLiteral("fruit.TXP")).startsWith("0\tApples\t1234\t\t0\t435\t4\t"));
    PluSheet back(rules);
    ASSERT_TRUE(OpenSheetFile(back, path, opt, nullptr, &error));
    EXPECT_EQ(back.pluCount(), 2);
    EXPECT_EQ(back.cell(ColPrice, 1), QStringLiteral("4.35"));
    EXPECT_EQ(back.messages, s.messages);
    EXPECT_EQ(back.infoTexts[1], QStringLiteral("Shop head"));
    EXPECT_EQ(back.fileName(), path);
    // An update sheet whose lines keep the name ("-1") still has all its rows.
    folder.write(QStringLiteral("upd.TXU"), "-1\t-1\t1234\t-1\t-1\t500\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t0\t0\r\n");
    PluSheet upd(rules);
    ASSERT_TRUE(OpenSheetFile(upd, folder.file(QStringLiteral("upd.TXU")), opt, nullptr, &error));
    EXPECT_EQ(upd.pluCount(), 1);
    EXPECT_EQ(upd.cell(ColPrice, 1), QStringLiteral("5.00"));
    // The -1 name is loaded as the literal text "-1" and the row is still counted.
    EXPECT_EQ(upd.cell(ColName, 1), QStringLiteral("-1"));   // kept as -1 through a save
    // A hotkey cell that is no number stops the save before any file is written.
    back.setCell(ColHotkey, 2, QStringLiteral("x"));
    // Hotkey text that is not a number fails the save, and no other.TXP appears on disk.
    EXPECT_FALSE(SaveSheetFile(back, folder.file(QStringLiteral("other.TXP")), opt, &error));
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("other.TXP"))));
}
