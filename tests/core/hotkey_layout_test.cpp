// The keyboard layout editor's model: the in-memory table's delimited text, the integer list,
// the key table (.Key) and layout (.HotKey) files, placement and the selection rules.
#include "core/hotkey_layout.h"
#include "core/base/files.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace tmk;

namespace {

TXWMemDataSet threeFields()
{
    return TXWMemDataSet({{"Name", XWField::String, 10}, {"Code", XWField::Integer, 0}, {"Price", XWField::Float, 0}});
}

TObjValue plu(int lf, const QString &name, const QString &price = QStringLiteral("1.5"), const QString &hotkey = QStringLiteral("-1"))
{
    return TObjValue{QString::number(lf), name, price, hotkey};
}

QList<TObjValue> numberedPlus(int n)
{
    QList<TObjValue> plus;
    for (int i = 1; i <= n; ++i)
        plus.append(plu(i, QStringLiteral("P%1").arg(i)));
    return plus;
}

} // namespace

TEST(XWMemDataSet, DelimitedTextRunsAreCountedNotRead)
{
    TXWMemDataSet t = threeFields();
    t.FieldTabList = {"2", "1", "1"};
    // The run after the name is two; a line with a single TAB loses the code's first digit, and
    // a line with fewer fields leaves the rest null.
    ASSERT_TRUE(t.loadFromBytes("apple\t\t12\t2.5\r\npear\t345\t\r\nfig\r\n"));
    ASSERT_EQ(t.records.size(), 3);
    EXPECT_EQ(t.records[0], (QVariantList{"apple", 12, 2.5}));
    EXPECT_EQ(t.records[1][1], 45);
    EXPECT_FALSE(t.records[1][2].isValid());
    EXPECT_EQ(t.records[2][0], "fig");
    EXPECT_FALSE(t.records[2][1].isValid());

    // Saving: runs after each field, the very last character of each line removed.
    TXWMemDataSet s = threeFields();
    s.FieldTabList = {"2", "1", "2"};
    s.append();
    s.records[0] = {"a\tb", 7, 0.1};
    QByteArray bytes;
    ASSERT_TRUE(s.saveToBytes(bytes));
    EXPECT_EQ(bytes, QByteArray("a b\t\t7\t0.1\t\r\n"));   // a TAB typed into a text becomes a blank
    s.FieldTabList = {"2", "1", "1"};
    ASSERT_TRUE(s.saveToBytes(bytes));
    EXPECT_EQ(bytes, QByteArray("a b\t\t7\t0.1\r\n"));
    TXWMemDataSet back = threeFields();
    back.FieldTabList = s.FieldTabList;
    ASSERT_TRUE(back.loadFromBytes(bytes));
    EXPECT_EQ(back.records[0], (QVariantList{"a b", 7, 0.1}));

    // A missing or non-numeric run writes nothing.
    s.FieldTabList = {"2", "x", "1"};
    EXPECT_FALSE(s.saveToBytes(bytes));
    s.FieldTabList = {"2"};
    EXPECT_FALSE(s.saveToBytes(bytes));
}

TEST(XWMemDataSet, EmptyFileKeepsRecordsAndBadFieldStopsTheLoad)
{
    testsupport::TempFolder dir;
    TXWMemDataSet t = threeFields();
    t.append();
    t.records[0] = {"kept", 1, 1.0};
    dir.write("empty.txt", QByteArray());
    ASSERT_TRUE(t.LoadFromText(dir.file("empty.txt")));
    EXPECT_EQ(t.records.size(), 1);
    // An empty FieldTabList is filled with runs of 1 by the load.
    t.FieldTabList.clear();
    QString error;
    EXPECT_FALSE(t.loadFromBytes("a\t1\t2\r\nb\tx\t3\r\nc\t3\t4\r\n", &error));
    EXPECT_EQ(t.FieldTabList, (QStringList{"1", "1", "1"}));
    ASSERT_EQ(t.records.size(), 1);
    EXPECT_EQ(t.records[0][0], "a");
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(t.LoadFromText(dir.file("missing.txt"), &error));
    EXPECT_EQ(t.records.size(), 1);
}

TEST(IntList, SortsByValueAndFindsTheFirst)
{
    TIntList l;
    l.AddInt(10);
    l.AddInt(9);
    l.AddInt(100);
    l.AddInt(9);
    l.Sort();
    EXPECT_EQ(l.items(), (QStringList{"9", "9", "10", "100"}));
    EXPECT_EQ(l.IndexOfInt(9), 0);
    EXPECT_EQ(l.IndexOfInt(7), -1);
    l.RemoveInt(7);
    EXPECT_EQ(l.Count(), 4);
    l.RemoveInt(9);
    EXPECT_EQ(l.items(), (QStringList{"9", "10", "100"}));
    EXPECT_EQ(l.GetInt(2), 100);
}

TEST(KeyData, NamesAndPicturesSetInUseAndPriceLine)
{
    KeyData k;
    k.setName(2, "Pear");
    EXPECT_TRUE(k.isUse);
    k.setName(2, "");
    EXPECT_TRUE(k.isUse);
    KeyData pic;
    pic.setShowImage(true);
    EXPECT_TRUE(pic.isUse);
    KeyData price;
    price.isShowPrice = true;
    price.page[0].price = 12.5;
    EXPECT_EQ(price.pageText(1), QStringLiteral("￥12.5"));
    price.setName(1, "Fig");
    EXPECT_EQ(price.pageText(1), QStringLiteral("Fig\r\n￥12.5"));
}

TEST(KeyTable, SavesTwoPagesOf112Lines)
{
    testsupport::TempFolder dir;
    KeyBoardModel board;
    ASSERT_TRUE(writeKeyTable(dir.file("a.Key"), board));
    EXPECT_EQ(dir.read("a.Key"), QByteArray("-1\r\n").repeated(224));
    // A page-2 code is written even when the second page is off; the text is kept as held.
    board.key(3).page[1].lfCode = "77";
    board.key(1).page[0].lfCode = " 5";
    board.key(2).page[0].lfCode = "  ";
    const QList<QByteArray> lines = board.keyTableLines();
    EXPECT_EQ(lines[0], " 5");
    EXPECT_EQ(lines[1], "-1");
    EXPECT_EQ(lines[112 + 2], "77");
    // The sheet's download list puts -1 there.
    EXPECT_EQ(board.downloadList()[112 + 2], "-1");
    board.key(3).isUseSecond = true;
    EXPECT_EQ(board.downloadList()[112 + 2], "77");
}

TEST(KeyTable, PlacesTheFirstPluOfACode)
{
    QList<TObjValue> plus = {plu(31, "A"), plu(31, "B"), plu(40, "C", "2")};
    QList<QByteArray> lines(224, "-1");
    lines[6] = "31";
    lines[119] = "31";
    lines[20] = "40";
    lines[21] = "0";
    lines[22] = "99";
    KeyBoardModel board;
    board.placeFromKeyTable(lines, plus);
    EXPECT_EQ(board.key(7).page[0].name, "A");
    EXPECT_FALSE(board.key(7).isUseSecond);
    EXPECT_EQ(board.key(8).page[1].name, "A");
    EXPECT_TRUE(board.key(8).isUseSecond);
    EXPECT_EQ(board.key(21).page[0].price, 2.0);
    EXPECT_TRUE(board.key(22).page[0].name.isEmpty());
    EXPECT_TRUE(board.key(23).page[0].name.isEmpty());
    EXPECT_EQ(plus[0].HotKey, "120");
    EXPECT_EQ(plus[1].HotKey, "-1");
}

TEST(AutoLayout, TwoHundredThirtyPlus)
{
    KeyBoardModel board;
    board.current = 5;
    board.select(9);
    board.autoLayout(numberedPlus(230));
    for (int n = 1; n <= 112; ++n)
        EXPECT_EQ(board.key(n).page[0].lfCode, QString::number(n));
    for (int n = 7; n <= 112; ++n)
        EXPECT_EQ(board.key(n).page[1].lfCode, QString::number(n + 112));
    for (int n = 1; n <= 6; ++n)
        EXPECT_EQ(board.key(n).page[1].lfCode, QString::number(n + 224));
    EXPECT_TRUE(board.key(1).isUseSecond);
    EXPECT_EQ(board.selectedKeys(), QList<int>{5});
    EXPECT_FALSE(board.key(9).selected);
}

TEST(PlaceByHotkeyNumbers, FirstWinsAndBadNumbersPlaceNothing)
{
    KeyBoardModel board(sheetBoard(1));   // 56 keys
    ASSERT_EQ(board.count(), 56);
    board.placeByHotkeyNumbers({plu(1, "A", "1", "5"), plu(2, "B", "1", "5"), plu(3, "C", "1", "0"),
                                plu(4, "D", "1", "-3"), plu(5, "E", "1", "113"), plu(6, "F", "1", "x"),
                                plu(7, "G", "1", "60")});
    EXPECT_EQ(board.key(5).page[0].name, "A");
    EXPECT_EQ(board.key(4).page[1].name, "G");   // 60 - 56 = key 4, page 2
    EXPECT_TRUE(board.key(4).isUseSecond);
    int used = 0;
    for (const KeyData &k : board.keys)
        used += k.isUse;
    EXPECT_EQ(used, 2);
}

TEST(HotKeyFile, RoundTripByteExactWithTabRuns)
{
    testsupport::TempFolder dir;
    KeyBoardModel board;
    KeyData &k = board.key(1);
    k.setPlu(1, "12", "Apple", 3.25);
    k.setPlu(2, "13", "Pear", 0.1);
    k.isUseSecond = true;
    k.page[0].backColor = 255;
    k.page[1].font = {"Tahoma", 12, 1 | 4, 0};
    board.key(112).isShowPrice = true;
    ASSERT_TRUE(saveHotKeyFile(dir.file("a.HotKey"), board));
    const QByteArray bytes = dir.read("a.HotKey");
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_EQ(lines.size(), 225);   // 224 lines and the empty rest after the last LF
    EXPECT_EQ(lines[0], QByteArray("12\tApple\t\t3.25\t255\t0\t1\tMS Sans Serif\t8\t0\t0\t-16777208\t0\t\t1\t\t\t\t\t"
                                   "Tahoma\t8\t1\t0\t-16777208\tTahoma\t8\t1\t0\t-16777208\t1\t\t0\t0\t0\r"));
    EXPECT_EQ(lines[1].left(19), QByteArray("13\tPear\t\t0.1\t-16777"));
    EXPECT_TRUE(lines[1].contains("\tTahoma\t12\t0\t5\t0\t0\t\t1\t\t\t\t\tTahoma"));

    KeyBoardModel back;
    LayoutLoadReport report;
    ASSERT_TRUE(loadHotKeyFile(dir.file("a.HotKey"), back, dir.path(), report));
    EXPECT_EQ(back.key(1).page[0].name, "Apple");
    EXPECT_EQ(back.key(1).page[1].font, (KeyFont{"Tahoma", 12, 5, 0}));
    EXPECT_EQ(back.key(1).page[0].backColor, 255);
    EXPECT_TRUE(back.key(1).isUseSecond);
    ASSERT_TRUE(saveHotKeyFile(dir.file("b.HotKey"), back));
    EXPECT_EQ(dir.read("b.HotKey"), bytes);

    // A 112-key layout on a 56-key board fills keys 1..56 and skips the rest.
    KeyBoardModel small(sheetBoard(1));
    LayoutLoadReport smallReport;
    ASSERT_TRUE(loadHotKeyFile(dir.file("a.HotKey"), small, dir.path(), smallReport));
    EXPECT_EQ(small.key(1).page[1].name, "Pear");
    EXPECT_EQ(smallReport.skippedRecords, 112);
}

TEST(HotKeyFile, LinesPastWhatTheFormatHoldsAreRefused)
{
    // Two records for each of 112 keys: a saved layout loads whole, a line more is refused with
    // a line naming the file and the bound, and the keys read before it stay. A file of blank
    // lines (16 MB of them once took minutes and gigabytes) ends at the bound.
    testsupport::TempFolder dir;
    KeyBoardModel board;
    board.key(112).setPlu(2, "99", "Last", 1);
    board.key(112).isUseSecond = true;
    ASSERT_TRUE(saveHotKeyFile(dir.file("full.HotKey"), board));
    const QByteArray full = dir.read("full.HotKey");
    ASSERT_EQ(full.count('\n'), 224);
    KeyBoardModel back;
    LayoutLoadReport report;
    ASSERT_TRUE(loadHotKeyFile(dir.file("full.HotKey"), back, dir.path(), report)) << report.error.toStdString();
    EXPECT_EQ(back.key(112).page[1].name, "Last");

    for (const QByteArray &more : {QByteArray("\r\n"), QByteArray(16 * 1024 * 1024, '\n')}) {
        SCOPED_TRACE(more.size());
        dir.write("more.HotKey", full + more);
        KeyBoardModel loaded;
        LayoutLoadReport r;
        EXPECT_FALSE(loadHotKeyFile(dir.file("more.HotKey"), loaded, dir.path(), r));
        EXPECT_TRUE(r.error.startsWith(QDir::toNativeSeparators(dir.file("more.HotKey")) + ": ")) << r.error.toStdString();
        EXPECT_TRUE(r.error.contains("more than 224 records")) << r.error.toStdString();
        EXPECT_EQ(loaded.key(112).page[1].name, "Last");
    }
    TXWMemDataSet blank = newHotKeyData();
    QString error;
    EXPECT_FALSE(blank.loadFromBytes(QByteArray(16 * 1024 * 1024, '\n'), &error));
    EXPECT_EQ(blank.records.size(), 224);
    EXPECT_FALSE(error.isEmpty());
}

TEST(HotKeyFile, PicturePathsAndBrokenFiles)
{
    testsupport::TempFolder dir;
    dir.write("a.bmp", "BM");
    KeyBoardModel board;
    board.key(1).imagePath = "a.bmp";
    board.key(2).imagePath = "b.bm";
    board.key(3).imagePath = "C:\\pics\\none.bmp";
    ASSERT_TRUE(saveHotKeyFile(dir.file("p.HotKey"), board));
    const QByteArray saved = dir.read("p.HotKey");
    // A short file, a line cut inside its fields and a letter in a number field.
    QList<QByteArray> lines = saved.split('\n');
    QByteArray broken = lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n" + lines[4] + "\n"
                        + lines[5].left(10) + "\r\n" + "x\tName\t\tnotaprice\r\n";
    dir.write("broken.HotKey", broken);

    KeyBoardModel back;
    LayoutLoadReport report;
    EXPECT_FALSE(loadHotKeyFile(dir.file("broken.HotKey"), back, dir.path(), report));
    EXPECT_FALSE(report.error.isEmpty());
    EXPECT_TRUE(back.key(1).isShowImage);       // five characters: a picture
    EXPECT_FALSE(back.key(2).isShowImage);      // four: none
    EXPECT_FALSE(back.key(3).isShowImage);      // names no file here: reported, path kept
    EXPECT_EQ(back.key(3).imagePath, "C:\\pics\\none.bmp");
    EXPECT_EQ(report.missingPictures, QStringList{"C:\\pics\\none.bmp"});
    EXPECT_EQ(dir.read("broken.HotKey"), broken);   // never rewritten by a load
}

TEST(WriteBack, HotkeyColumnAndCustomFunctions)
{
    KeyBoardModel board;
    board.key(1).setPlu(1, "10", "A", 0);
    board.key(2).setPlu(1, QString::number(kCustomFunctionBase + 1), "Total", 0);
    board.key(3).setPlu(2, "11", "B", 0);                   // second page off: "0"
    board.key(4).setPlu(2, "12", "C", 0);
    board.key(4).isUseSecond = true;
    board.key(5).setPlu(2, QString::number(kCustomFunctionBase + 2), "Void", 0);   // second page off: not written
    board.key(6).setPlu(2, QString::number(kCustomFunctionBase + 3), "Sub", 0);
    board.key(6).isUseSecond = true;
    const QList<SheetPluRow> rows = {{"7", "A", " 10 ", "1"}, {"9", "A", "10", "1"}, {"3", "B", "11", "1"},
                                     {"", "C", "12", "1"}, {"", "C", "12", "1"}};
    WriteBackPlan plan = board.planWriteBack(rows, true);
    EXPECT_EQ(plan.hotkeys, (QStringList{"1", "0", "0", "116", "116"}));
    EXPECT_EQ(plan.funDetail, (QList<HotkeyFunDetailRow>{{2, kCustomFunctionBase + 1}, {118, kCustomFunctionBase + 3}}));
    // With custom functions off, a function code is matched against the sheet like any code.
    plan = board.planWriteBack(rows, false);
    EXPECT_TRUE(plan.funDetail.isEmpty());
}

TEST(Selection, ShiftCtrlRubberBandAndSelectAll)
{
    KeyBoardModel board;   // 14 columns
    board.press(3, false, false, false);
    board.press(6, true, false, false);
    EXPECT_EQ(board.selectedKeys(), (QList<int>{3, 4, 5, 6}));
    board.press(4, true, false, false);        // inside, previous current is 6: drop 5..6
    EXPECT_EQ(board.selectedKeys(), (QList<int>{3, 4}));
    board.press(1, true, false, false);        // below: add 1..2
    board.selection.Sort();
    EXPECT_EQ(board.selectedKeys(), (QList<int>{1, 2, 3, 4}));
    board.press(2, false, true, false);        // ctrl toggles
    board.press(1, false, true, false);
    board.press(3, false, true, false);
    board.press(4, false, true, false);
    EXPECT_TRUE(board.selection.isEmpty());
    EXPECT_FALSE(board.inspectorVisible);

    // Shift with an empty selection: from the previous current key to the pressed one.
    board.press(9, true, false, false);
    EXPECT_EQ(board.selectedKeys().size(), 6);   // 4..9

    // A right press on a selected key keeps the selection and opens the menu.
    EXPECT_TRUE(board.press(5, false, false, true).openMenu);
    EXPECT_EQ(board.selectedKeys().size(), 6);

    // Rubber band from key 2 (row 0, column 1) to key 31 (row 2, column 2).
    board.press(2, false, false, false);
    EXPECT_TRUE(board.drag);
    board.moveOver(31, true);
    board.selection.Sort();
    EXPECT_EQ(board.selectedKeys(), (QList<int>{2, 3, 16, 17, 30, 31}));
    board.moveOver(17, true);
    board.selection.Sort();
    EXPECT_EQ(board.selectedKeys(), (QList<int>{2, 3, 16, 17}));
    board.moveOver(40, false);
    EXPECT_FALSE(board.drag);

    board.selectAll();
    EXPECT_EQ(board.selection.Count(), 112);
    EXPECT_TRUE(board.key(112).selected);
}

TEST(ScaleRowPlus, NamedPlusWithMoneyFormat)
{
    testsupport::TempFolder dir;
    dir.write("a.txp", "1\tApple\t31\t0\t0\t1250\r\n2\t\t32\t0\t0\t100\r\n3\tFig\t33\t0\t0\t0\r\n");
    bool found = false;
    const QList<TObjValue> plus = loadScaleRowPlus(dir.file("a.txp"), 2, &found);
    ASSERT_TRUE(found);
    ASSERT_EQ(plus.size(), 2);
    EXPECT_EQ(plus[0].LfCode, "31");
    EXPECT_EQ(plus[0].PluName, "Apple");
    EXPECT_EQ(plus[0].HotKey, "-1");
    EXPECT_EQ(plus[0].Price, "12.50");
    EXPECT_EQ(pluPriceText(3, 0), "3");
    EXPECT_TRUE(loadScaleRowPlus(dir.file("none.txp"), 2, &found).isEmpty());
    EXPECT_FALSE(found);
}

TEST(KeyTable, ShortLongAndBrokenTablesPlaceWhatIsSound)
{
    testsupport::TempFolder dir;
    QList<TObjValue> plus = {plu(31, "A"), plu(32, "B")};
    // 300 lines: only the first 224 count; texts that are no positive integer place nothing.
    QList<QByteArray> lines(300, "31");
    lines[0] = "abc";
    lines[1] = "-5";
    lines[2] = " 32";   // an exact text match is needed: the blank makes it no PLU's code
    lines[3] = "32";
    dir.write("long.Key", tmk::files::joinAnsiLines(lines));
    QList<QByteArray> read;
    ASSERT_TRUE(readKeyTable(dir.file("long.Key"), read));
    EXPECT_EQ(read.size(), 224);
    KeyBoardModel board;
    board.placeFromKeyTable(read, plus);
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(board.key(n).page[0].name.isEmpty()) << n;
    EXPECT_EQ(board.key(4).page[0].name, "B");
    EXPECT_EQ(board.key(112).page[1].name, "A");
    EXPECT_EQ(plus[0].HotKey, "224");   // the last line that named it

    dir.write("short.Key", "-1\r\n31");
    ASSERT_TRUE(readKeyTable(dir.file("short.Key"), read));
    KeyBoardModel small;
    small.placeFromKeyTable(read, plus);
    EXPECT_EQ(small.key(2).page[0].name, "A");
    EXPECT_FALSE(readKeyTable(dir.file("none.Key"), read));
}
