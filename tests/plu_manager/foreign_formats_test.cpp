// Other makers' PLU files: the line formats, the readers through core's foreign PLU file, the
// PEXLUN7 worksheet rows, and that such a sheet keeps no name (Save never overwrites it).
#include "test_support.h"
#include "plu_manager/foreign_formats.h"
#include "plu_manager/message_map.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace itemdesk;

namespace {

SheetFileEnv env()
{
    SheetFileEnv e;
    e.options.variant = tmk::PluLineVariant::PluManager;
    return e;
}

// A PEXLUN7 text line: characters at the 1-based positions of the format.
QString pexlunLine(const QString &lf, const QString &code, const QString &price, QChar flag, const QString &shelf,
                   const QString &dept, const QString &fixed, const QString &name)
{
    QString l(90, u' ');
    l.replace(2, 4, lf);
    l.replace(7, 7, code);
    l.replace(14, 6, price);
    l[20] = flag;
    l.replace(27, 3, shelf);
    l.replace(30, 2, dept);
    l.replace(47, 2, fixed);
    l = l.left(82) + name + QStringLiteral("##x") + u'\x01';
    return l;
}

} // namespace

TEST(ForeignFormats, LineFormats)
{
    PluSheet s;
    const QString kg = s.unitNames().at(4), pcsKg = s.unitNames().at(10);
    QString error;
    ASSERT_TRUE(ReadForeignLines(s, {QStringLiteral("12,Apple,3.50,2,00077"), QString(), QStringLiteral("x, Pear ,1.00,x,5")},
                                 SheetReader::Yamato, &error));
    EXPECT_EQ(s.pluCount(), 2);   // the empty line leaves no gap
    EXPECT_EQ(s.cell(ColLfCode, 1), QStringLiteral("12"));
    EXPECT_EQ(s.cell(ColName, 1), QStringLiteral("Apple"));
    EXPECT_EQ(s.cell(ColPrice, 1), QStringLiteral("3.50"));
    EXPECT_EQ(s.cell(ColUnit, 1), pcsKg);
    EXPECT_EQ(s.cell(ColCode, 1), QStringLiteral("77"));
    EXPECT_EQ(s.cell(ColBarcode, 1), QStringLiteral("22"));
    EXPECT_EQ(s.cell(ColDept, 1), QStringLiteral("2"));
    EXPECT_EQ(s.cell(ColLfCode, 2), QStringLiteral("0"));
    EXPECT_EQ(s.cell(ColName, 2), QStringLiteral("Pear"));
    EXPECT_EQ(s.cell(ColUnit, 2), s.defaultCell(ColUnit));   // flag 1 (not a number) keeps the unit

    PluSheet a;
    ASSERT_TRUE(ReadForeignLines(a, {QStringLiteral("x,7,Fig,2.00,5,1,123456789")}, SheetReader::YamatoA, &error));
    EXPECT_EQ(a.cell(ColCode, 1), QStringLiteral("456789"));
    EXPECT_EQ(a.cell(ColUnit, 1), kg);
    EXPECT_EQ(a.cell(ColShelfTime, 1), QStringLiteral("5"));

    PluSheet d;
    ASSERT_TRUE(ReadForeignLines(d, {QStringLiteral("x\tPlum\t 0042 \t3\t1234\t4")}, SheetReader::Digi, &error));
    EXPECT_EQ(d.cell(ColPrice, 1), QStringLiteral("12.34"));
    EXPECT_EQ(d.cell(ColLfCode, 1), QStringLiteral("0042"));
    EXPECT_EQ(d.cell(ColDept, 1), QStringLiteral("21"));
    EXPECT_EQ(d.cell(ColUnit, 1), kg);

    PluSheet t;
    ASSERT_TRUE(ReadForeignLines(t, {QStringLiteral("5,Ham,C5,9.99,3,1,6,x,x,x,25")}, SheetReader::Toledo, &error));
    EXPECT_EQ(t.cell(ColFixedWeight, 1), QStringLiteral("15"));
    EXPECT_EQ(t.cell(ColUnit, 1), pcsKg);
    EXPECT_EQ(t.cell(ColDept, 1), QStringLiteral("6"));
    // A line with too few fields stops the reading; the rows before stay.
    EXPECT_FALSE(ReadForeignLines(t, {QStringLiteral("5,Ham,C5,9.99,3,1,6,x,x,x,2"), QStringLiteral("6,Short")},
                                  SheetReader::Toledo, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("line 2"))) << error.toStdString();
    EXPECT_EQ(t.pluCount(), 1);

    PluSheet p;
    ASSERT_TRUE(ReadForeignLines(p, {pexlunLine(QStringLiteral("0031"), QStringLiteral("2000031"), QStringLiteral("001250"),
                                                u'2', QStringLiteral("007"), QStringLiteral("04"), QStringLiteral("15"),
                                                QStringLiteral("Cheese"))},
                                 SheetReader::Pexlun7Text, &error)) << error.toStdString();
    EXPECT_EQ(p.cell(ColPrice, 1), QStringLiteral("12.50"));
    EXPECT_EQ(p.cell(ColLfCode, 1), QStringLiteral("0031"));
    EXPECT_EQ(p.cell(ColName, 1), QStringLiteral("Cheese"));
    EXPECT_EQ(p.cell(ColShelfTime, 1), QStringLiteral("7"));
    EXPECT_EQ(p.cell(ColPackage, 1), p.packageTexts().at(1));
    EXPECT_FALSE(ReadForeignLines(p, {pexlunLine(QStringLiteral("0031"), {}, QStringLiteral("001250"), u'x', QStringLiteral("007"),
                                                 {}, {}, QStringLiteral("A"))},
                                  SheetReader::Pexlun7Text, &error));
}

TEST(ForeignFormats, CoreFormatsWorksheetAndNoName)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("indo.CSV"), "LF,PRICE,MSG,NAME\r\n101,2500,fresh,Rice\r\n102,3000,,Salt\r\n");
    PluSheet s;
    QString error;
    QStringList problems;
    ASSERT_TRUE(OpenSheet(s, folder.file(QStringLiteral("indo.CSV")), 16, env(), &problems, &error)) << error.toStdString();
    EXPECT_EQ(s.cell(ColName, 1), QStringLiteral("Rice"));   // the heading line is no PLU
    EXPECT_EQ(s.cell(ColLfCode, 2), QStringLiteral("102"));
    EXPECT_EQ(s.pluCount(), 2);
    EXPECT_TRUE(s.messages.value(0).startsWith(QStringLiteral("fresh")));
    EXPECT_TRUE(s.fileName().isEmpty());   // Save cannot overwrite the other maker's file

    folder.write(QStringLiteral("y.TXT"), "12,Apple,3.50,2,77\r\n");
    ASSERT_TRUE(OpenSheet(s, folder.file(QStringLiteral("y.TXT")), 5, env(), &problems, &error));
    EXPECT_EQ(s.pluCount(), 1);
    EXPECT_TRUE(s.fileName().isEmpty());
    // Yanfan (entry 12) is a PLU text sheet and keeps its name.
    folder.write(QStringLiteral("yf.TXT"), "0\tBread\t5\t\t0\t100\t4\r\n");
    ASSERT_TRUE(OpenSheet(s, folder.file(QStringLiteral("yf.TXT")), 12, env(), &problems, &error));
    EXPECT_EQ(s.cell(ColName, 1), QStringLiteral("Bread"));
    EXPECT_FALSE(s.fileName().isEmpty());

    // PEXLUN7 worksheet: row 1 names the fields; record k lands in row k; incomplete records skipped.
    PluSheet x;
    const QList<QStringList> rows = {
        {QStringLiteral("LF"), QStringLiteral("Name")},
        {QStringLiteral("31"), QStringLiteral("Milk"), QStringLiteral("C1"), QStringLiteral("1.20"), QStringLiteral("1"),
         QStringLiteral("3"), QStringLiteral("0.50"), QStringLiteral("8")},
        {QStringLiteral("32"), QString()},
        {QStringLiteral("33"), QStringLiteral("Eggs"), {}, {}, QStringLiteral("0")},
    };
    ASSERT_TRUE(ReadPexlun7Rows(x, rows, &error));
    EXPECT_EQ(x.cell(ColName, 1), QStringLiteral("Milk"));
    EXPECT_EQ(x.cell(ColFixedWeight, 1), QStringLiteral("0.5"));
    EXPECT_EQ(x.cell(ColDept, 1), QStringLiteral("8"));
    EXPECT_EQ(x.cell(ColUnit, 1), x.unitNames().at(10));
    EXPECT_TRUE(x.cell(ColName, 2).isEmpty());
    EXPECT_EQ(x.cell(ColName, 3), QStringLiteral("Eggs"));
    EXPECT_FALSE(ReadPexlun7Rows(x, {{}, {QStringLiteral("1"), QStringLiteral("A"), {}, {}, QStringLiteral("k")}}, &error));
}

TEST(ForeignFormats, Pexlun7WorkbookPicksItsSheetElseTheFirst)
{
    testsupport::TempFolder folder;
    // Two .xls workbooks made by xlwt (Debian's python3-xlwt): one with the named sheet second,
    // one without it.
    const QString script = QStringLiteral(
        "import xlwt,sys\n"
        "for path,named in ((sys.argv[1],True),(sys.argv[2],False)):\n"
        "  wb=xlwt.Workbook(encoding='utf-8')\n"
        "  other=wb.add_sheet('Other')\n"
        "  other.write(0,0,'LF'); other.write(1,0,7); other.write(1,1,'From first'); other.write(1,4,0)\n"
        "  if named:\n"
        "    ws=wb.add_sheet('\u5546\u54c1\u8bbe\u7f6e')\n"
        "    ws.write(0,0,'LF'); ws.write(1,0,31); ws.write(1,1,'Milk'); ws.write(1,3,1.2); ws.write(1,4,1); ws.write(1,6,0.5)\n"
        "  wb.save(path)\n");
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, folder.file(QStringLiteral("a.XLS")),
                                                 folder.file(QStringLiteral("b.xls"))});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    PluSheet s;
    QString error;
    ASSERT_TRUE(OpenSheet(s, folder.file(QStringLiteral("a.XLS")), 17, env(), nullptr, &error)) << error.toStdString();
    EXPECT_EQ(s.cell(ColName, 1), QStringLiteral("Milk"));
    EXPECT_EQ(s.cell(ColPrice, 1), QStringLiteral("1.2"));
    EXPECT_EQ(s.cell(ColFixedWeight, 1), QStringLiteral("0.5"));
    ASSERT_TRUE(OpenSheet(s, folder.file(QStringLiteral("b.xls")), 17, env(), nullptr, &error)) << error.toStdString();
    EXPECT_EQ(s.cell(ColName, 1), QStringLiteral("From first"));
    EXPECT_EQ(s.cell(ColLfCode, 1), QStringLiteral("7"));
    // A text file named .xls is no workbook: a plain error naming it.
    folder.write(QStringLiteral("c.xls"), "LF\tName\r\n");
    EXPECT_FALSE(OpenSheet(s, folder.file(QStringLiteral("c.xls")), 17, env(), nullptr, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("c.xls"))) << error.toStdString();
}

// Tian hong with a scale's message map: each line takes the next free message number of that
// scale, its message is stored under that number, and too many lines for the free numbers stop
// the reading.
TEST(ForeignFormats, TianHongTakesTheFreeMessageNumbersOfTheScale)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("th.TXT"), "101,Rice,2.50,20,0,,Fresh rice\r\n102,Salt,1.00,20,1,,Sea salt\r\n");
    TMessagemap map(nullptr);
    map.map = QByteArray::fromHex("7FFF00");   // free: 1, then 24 down to 17
    map.BuildFreeList();
    SheetFileEnv e = env();
    e.tianHongMap = [&map] { return &map; };
    PluSheet s;
    QString error;
    QStringList problems;
    ASSERT_TRUE(OpenSheet(s, folder.file(QStringLiteral("th.TXT")), 13, e, &problems, &error)) << error.toStdString();
    EXPECT_EQ(s.cell(ColName, 2), QStringLiteral("Salt"));
    EXPECT_EQ(s.cell(ColMessage1, 1), QStringLiteral("1"));
    EXPECT_EQ(s.cell(ColMessage1, 2), QStringLiteral("24"));
    ASSERT_EQ(s.messages.size(), 24);
    EXPECT_EQ(s.messages[0], QStringLiteral("Fresh rice"));
    EXPECT_EQ(s.messages[23], QStringLiteral("Sea salt"));
    EXPECT_EQ(s.messages[5], QStringLiteral("\r\n").repeated(7));

    // Without the map (the user did not confirm): the common reading.
    e.tianHongMap = [] { return static_cast<TMessagemap *>(nullptr); };
    ASSERT_TRUE(OpenSheet(s, folder.file(QStringLiteral("th.TXT")), 13, e, &problems, &error));
    EXPECT_EQ(s.messages.size(), 2);

    // One free number for two lines.
    map.map = QByteArray::fromHex("7F");
    map.BuildFreeList();
    e.tianHongMap = [&map] { return &map; };
    EXPECT_FALSE(OpenSheet(s, folder.file(QStringLiteral("th.TXT")), 13, e, &problems, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("line 2"))) << error.toStdString();
}
