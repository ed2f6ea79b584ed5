// Spreadsheet and text import and export: the export read back, exact prices, ranges, the
// headless layout, .xlsx workbooks made and checked by openpyxl, hostile workbooks, the .Key
// table and the import rule dialog driven from the main window.
#include "file_size_limit.h"
#include "test_support.h"
#include "itemdesk_window.h"
#include "plu_manager/spreadsheet_io.h"
#include "plu_manager/ui/import_dialog.h"
#include "plu_manager/workbook_reader.h"

#include "core/ui/import_plu_set_form.h"
#include "core/ui/progress_form.h"

#include "core/base/ansi_codec.h"
#include "core/base/files.h"
#include "core/base/rtl.h"
#include "core/base/ini_file.h"
#include "core/config.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace itemdesk;

namespace {

SheetRules rules2()
{
    SheetRules r;
    r.priceDecimals = 2;
    return r;
}

SpreadsheetOptions options()
{
    SpreadsheetOptions o;
    for (int n = 0; n <= 24; ++n)
        o.titles << (n == 1 ? QStringLiteral("Hotkey") : QStringLiteral("T%1").arg(n));
    return o;
}

ImportRule allOn(int start, int end, int to)
{
    ImportRule r;
    r.map = QList<int>(22, 1);
    r.rangeStart = start;
    r.rangeEnd = end;
    r.to = to;
    return r;
}

// Runs python3 with a script; the script's output on failure.
bool python(const QString &script, const QStringList &args, QString *output = nullptr)
{
    QProcess p;
    // Debian's interpreter, which has python3-openpyxl (a user's own python3 may come first in PATH).
    const QString exe = QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    p.start(exe, QStringList{QStringLiteral("-c"), script} + args);
    p.waitForFinished(120000);
    if (output)
        *output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

TEST(SpreadsheetImport, ExportReadBackRestoresTheFields)
{
    testsupport::TempFolder folder;
    SheetRules withDays = rules2();
    withDays.showRecommendDays = true;
    PluSheet s(withDays);
    tmk::TPlu p;
    p.HotKey = 3; p.Name = "Apples"; p.LfCode = 1234; p.Code = "A77"; p.BarcodeType = 22; p.UnitPrice = 435;
    p.WeightUnit = 10; p.PcsType = 1; p.DeptNo = 9; p.Tare = 0; p.ShelfTime = 4; p.PackageType = 1;
    p.FixedWeight = 0; p.Tolerance = 7; p.MessageNo = 12; p.Message2No = 3; p.MultiLabel = 2; p.RebateNo = 131;
    p.AccountTotal = 999; p.DateText = "2024"; p.ExtraValue = 5; p.RecommendDays = 30; p.NutritionFlag = 1;
    s.PluToGridRow(p, 1);
    p.WeightUnit = 4; p.Tare = 0.15; p.FixedWeight = 0.5; p.Name = "Pears"; p.LfCode = 77;
    s.PluToGridRow(p, 2);
    s.setPluCount(2);
    QList<QStringList> rows;
    QString error;
    ASSERT_TRUE(ExportRows(s, options(), rows, &error));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(0).size(), 23);
    EXPECT_EQ(rows.at(1).at(5), QStringLiteral("4.35"));
    for (bool unicode : {true, false}) {
        const QString path = folder.file(QStringLiteral("out.xls"));
        ASSERT_TRUE(WriteTabText(path, rows, unicode, &error));
        QList<QStringList> source;
        ASSERT_TRUE(ReadTabText(path, source, &error));
        ASSERT_TRUE(hasHeading(source, QStringLiteral("x")));
        EXPECT_EQ(textRowCount(source, true), 2);
        PluSheet back(withDays);
        ASSERT_TRUE(ImportRows(back, source, true, allOn(1, 2, 1), options(), true, &error)) << error.toStdString();
        EXPECT_EQ(back.pluCount(), 2);
        for (int c = 1; c <= 24; ++c) {
            const QString want = c == ColTotal ? back.defaultCell(c) : c == ColDate ? QString() : c == ColFlag21 ? QStringLiteral("0") : s.cell(c, 2);
            EXPECT_EQ(back.cell(c, 2).trimmed(), want.trimmed()) << "column " << c;
        }
        EXPECT_EQ(back.cell(ColUnit, 1), s.unitNames().at(10));
    }
}

TEST(SpreadsheetImport, PricesRangesLayoutsAndUnits)
{
    const SpreadsheetOptions o = options();
    QString error;
    // Heading layout: exact prices; more decimals than the sheet has are rounded as the price
    // cell rounds them, never a silent 0, and the rows are told; letters stop.
    QList<QStringList> src = {{QStringLiteral("Hotkey")},
                              {QStringLiteral("0"), QStringLiteral("A"), QStringLiteral("1"), {}, {}, QStringLiteral("4.35"), QStringLiteral("kg")},
                              {QStringLiteral("0"), QStringLiteral("B"), QStringLiteral("2"), {}, {}, QStringLiteral("0.29"), QStringLiteral("7")},
                              {QStringLiteral("0"), QStringLiteral("C"), QStringLiteral("3"), {}, {}, QStringLiteral("1.234"), QStringLiteral("zz")},
                              {QStringLiteral("0"), QStringLiteral("E"), QStringLiteral("5"), {}, {}, QStringLiteral("1.235")},
                              {QStringLiteral("0"), QStringLiteral("D"), QStringLiteral("4"), {}, {}, QStringLiteral("abc")}};
    PluSheet s(rules2());
    QStringList notes;
    EXPECT_FALSE(ImportRows(s, src, true, allOn(1, 5, 1), o, false, &error, {}, &notes));
    EXPECT_TRUE(error.contains(QStringLiteral("row 6"))) << error.toStdString();
    EXPECT_EQ(s.cell(ColPrice, 1), QStringLiteral("4.35"));
    EXPECT_EQ(s.cell(ColPrice, 2), QStringLiteral("0.29"));
    EXPECT_EQ(s.cell(ColPrice, 3), QStringLiteral("1.23"));
    EXPECT_EQ(s.cell(ColPrice, 4), QStringLiteral("1.24"));
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].contains(QStringLiteral("source rows 4, 5"))) << notes[0].toStdString();
    EXPECT_EQ(s.cell(ColUnit, 1), s.unitNames().at(4));
    EXPECT_EQ(s.cell(ColUnit, 2), s.unitNames().at(7));
    EXPECT_EQ(s.cell(ColUnit, 3), s.unitNames().at(4));
    EXPECT_EQ(s.pluCount(), 4);
    // A price the record cannot hold stops the import with its row.
    PluSheet big(rules2());
    EXPECT_FALSE(ImportRows(big, {{QStringLiteral("Hotkey")}, {QStringLiteral("0"), QStringLiteral("F"), QStringLiteral("6"), {}, {},
                                                               QStringLiteral("99999999999")}},
                            true, allOn(1, 1, 1), o, false, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("row 2"))) << error.toStdString();

    // Source rows 3..5 land in rows 10..12; fields not imported keep their default cells.
    PluSheet r(rules2());
    ImportRule rule;
    rule.map = {1, 1};   // name and LF code only
    rule.rangeStart = 3;
    rule.rangeEnd = 5;
    rule.to = 10;
    QList<QStringList> plain;
    for (int i = 1; i <= 6; ++i)
        plain << QStringList{QStringLiteral("N%1").arg(i), QString::number(i), QStringLiteral("c"), QStringLiteral("5"),
                             QStringLiteral("9.99")};
    ASSERT_TRUE(ImportRows(r, plain, false, rule, o, false, &error));
    EXPECT_EQ(r.pluCount(), 12);
    EXPECT_EQ(r.cell(ColName, 10), QStringLiteral("N3"));
    EXPECT_EQ(r.cell(ColName, 12), QStringLiteral("N5"));
    EXPECT_EQ(r.cell(ColPrice, 10), r.defaultCell(ColPrice));
    EXPECT_EQ(r.cell(ColTolerance, 10), QStringLiteral("0"));   // always read in this layout
    EXPECT_TRUE(r.cell(ColName, 9).isEmpty());

    // Headless layout: column 19 is the hotkey, column 15 is not read, 18 is the PCS type.
    QStringList line;
    for (int c = 1; c <= 19; ++c)
        line << QString::number(c + 100);
    line[0] = QStringLiteral("Fish");
    PluSheet h(rules2());
    ASSERT_TRUE(ImportRows(h, {line}, false, allOn(1, 1, 1), o, true, &error)) << error.toStdString();
    EXPECT_EQ(h.cell(ColHotkey, 1), QStringLiteral("119"));
    EXPECT_EQ(h.cell(ColMessage2, 1), QStringLiteral("114"));
    EXPECT_EQ(h.cell(ColMultiLabel, 1), QStringLiteral("116"));
    EXPECT_EQ(h.cell(ColPcsType, 1), QStringLiteral("118"));
    EXPECT_EQ(h.cell(ColTotal, 1).trimmed(), h.defaultCell(ColTotal).trimmed());
    // A text line with fewer fields than the layout needs stops the import.
    EXPECT_FALSE(ImportRows(h, {line.mid(0, 10)}, false, allOn(1, 1, 1), o, true, &error));
}

TEST(SpreadsheetImport, HotkeyTableAndRulePersistence)
{
    PluSheet s(rules2());
    for (int row : {1, 2, 3}) {
        s.setCell(ColName, row, QStringLiteral("P"));
        s.setCell(ColLfCode, row, QString::number(row * 10));
    }
    s.setPluCount(3);
    EXPECT_TRUE(NoHotkeyAssigned(s));
    s.setCell(ColHotkey, 1, QStringLiteral("3"));
    s.setCell(ColHotkey, 3, QStringLiteral("3"));
    s.setCell(ColHotkey, 2, QStringLiteral("224"));
    EXPECT_FALSE(NoHotkeyAssigned(s));
    QStringList lines;
    QString error;
    ASSERT_TRUE(HotkeyKeyLines(s, lines, &error));
    ASSERT_EQ(lines.size(), 224);
    EXPECT_EQ(lines.at(2), QStringLiteral("30"));   // the later row wins
    EXPECT_EQ(lines.at(223), QStringLiteral("20"));
    EXPECT_EQ(lines.at(0), QStringLiteral("-1"));
    s.setCell(ColHotkey, 2, QStringLiteral("x"));
    EXPECT_FALSE(HotkeyKeyLines(s, lines, &error));
    EXPECT_EQ(UnitNameToIndex(s, s.unitNames().at(10).toUpper()), QStringLiteral("10"));
    EXPECT_EQ(UnitNameToIndex(s, QStringLiteral("stone")), QStringLiteral("stone"));

    testsupport::TempFolder folder;
    tmk::IniFile cfg(folder.file(QStringLiteral("SYSTEM.CFG")));
    ImportRule r = ImportRule::load(cfg, false);
    EXPECT_EQ(r.map.size(), 22);
    EXPECT_EQ(r.map.mid(0, 7), (QList<int>{1, 2, 3, 4, 5, 6, 0}));
    r.map[10] = 26;
    r.to = 40;
    r.save(cfg, false);
    EXPECT_EQ(cfg.readString(QStringLiteral("PLU,Import"), QStringLiteral("Map"), {}),
              QStringLiteral("1,2,3,4,5,6,0,0,0,0,26,0,0,0,0,0,0,0,0,0,0,0"));
    EXPECT_EQ(ImportRule::load(cfg, false).to, 40);
}

TEST(Workbooks, XlsxWrittenHereReadsInOpenpyxlAndBack)
{
    testsupport::TempFolder folder;
    const QString path = folder.file(QStringLiteral("out.xlsx"));
    const QList<QStringList> rows = {{QStringLiteral("Hotkey"), QStringLiteral("Name")},
                                     {QStringLiteral("0"), QStringLiteral("Äpfel, rot"), QStringLiteral("0077"), QStringLiteral("4.35")}};
    QString error;
    ASSERT_TRUE(WriteXlsxWorkbook(path, rows, &error)) << error.toStdString();
    QString out;
    ASSERT_TRUE(python(QStringLiteral("import openpyxl,sys\n"
                                      "ws=openpyxl.load_workbook(sys.argv[1]).active\n"
                                      "print(repr([[c.value for c in r] for r in ws.iter_rows()]))"),
                       {path}, &out)) << out.toStdString();
    EXPECT_EQ(out.trimmed(), QStringLiteral("[['Hotkey', 'Name', None, None], [0, 'Äpfel, rot', '0077', 4.35]]"));
    WorkbookSheet back;
    ASSERT_TRUE(ReadWorkbook(path, back, &error)) << error.toStdString();
    ASSERT_EQ(back.rows.size(), 2);
    EXPECT_EQ(back.rows.at(1), (QStringList{QStringLiteral("0"), QStringLiteral("Äpfel, rot"), QStringLiteral("0077"), QStringLiteral("4.35")}));
}

TEST(Workbooks, AnExportReplacesTheOldWorkbookOnlyWhenTheNewOneIsComplete)
{
    testsupport::TempFolder folder;
    const QString path = folder.file(QStringLiteral("sheet.xlsx"));
    const QList<QStringList> first = {{QStringLiteral("Hotkey"), QStringLiteral("Name")}, {QStringLiteral("1"), QStringLiteral("Apple")}};
    const QList<QStringList> second = {{QStringLiteral("Hotkey"), QStringLiteral("Name")}, {QStringLiteral("2"), QStringLiteral("Pear")}};
    QString error;
    ASSERT_TRUE(WriteXlsxWorkbook(path, first, &error)) << error.toStdString();
    const QByteArray old = folder.read(QStringLiteral("sheet.xlsx"));

    // A full disk: the system's reason and the file, not the zip library's code; the old
    // workbook stays and nothing is left beside it.
    {
        testsupport::FileSizeLimit limit(0);
        EXPECT_FALSE(WriteXlsxWorkbook(path, second, &error));
    }
    EXPECT_EQ(error, QDir::toNativeSeparators(path) + QStringLiteral(": ") + testsupport::FileSizeLimit::reason());
    EXPECT_EQ(folder.read(QStringLiteral("sheet.xlsx")), old);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("sheet.xlsx")});

    // The disk fills part way through a larger export: the same plain failure, and the old
    // workbook stays (the library's own writer once reported this as written, and the export
    // lost most of its rows).
    QList<QStringList> big = {{QStringLiteral("Hotkey"), QStringLiteral("Name"), QStringLiteral("Price")}};
    QRandomGenerator random(36);
    for (int i = 1; i <= 3000; ++i)
        big.append({QString::number(i), QStringLiteral("Item %1").arg(random.generate()), QString::number(random.bounded(100000) / 100.0)});
    const QString probe = folder.file(QStringLiteral("probe.xlsx"));
    ASSERT_TRUE(WriteXlsxWorkbook(probe, {{QStringLiteral("Hotkey")}}, &error)) << error.toStdString();
    const qint64 frame = QFileInfo(probe).size();
    ASSERT_TRUE(WriteXlsxWorkbook(probe, big, &error)) << error.toStdString();
    const qint64 full = QFileInfo(probe).size();
    QFile::remove(probe);
    ASSERT_GT(full, frame + 8192);
    {
        testsupport::FileSizeLimit limit(rlim_t(frame + 4096));
        EXPECT_FALSE(WriteXlsxWorkbook(path, big, &error));
    }
    EXPECT_EQ(error, QDir::toNativeSeparators(path) + QStringLiteral(": ") + testsupport::FileSizeLimit::reason());
    EXPECT_EQ(folder.read(QStringLiteral("sheet.xlsx")), old);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("sheet.xlsx")});

    // When the new workbook is put in place the old one is still there, whole: one rename
    // replaces it.
    QByteArray seen;
    tmk::files::setReplaceHook([&](const QString &p) {
        if (p == path)
            seen = folder.read(QStringLiteral("sheet.xlsx"));
    });
    const bool written = WriteXlsxWorkbook(path, second, &error);
    tmk::files::setReplaceHook({});
    ASSERT_TRUE(written) << error.toStdString();
    EXPECT_EQ(seen, old);
    WorkbookSheet back;
    ASSERT_TRUE(ReadWorkbook(path, back, &error)) << error.toStdString();
    EXPECT_EQ(back.rows.value(1).value(1), QStringLiteral("Pear"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("sheet.xlsx")});
}

TEST(Workbooks, OpenpyxlWorkbooksAndHostileOnes)
{
    testsupport::TempFolder folder;
    const QString book = folder.file(QStringLiteral("in.xlsx"));
    QString out;
    ASSERT_TRUE(python(QStringLiteral("import openpyxl,sys\n"
                                      "wb=openpyxl.Workbook(); ws=wb.active; ws.title='Other'\n"
                                      "ws2=wb.create_sheet('\u5546\u54c1\u8bbe\u7f6e')\n"
                                      "ws.append(['HOTKEY','Name']); ws.append([1,'first sheet'])\n"
                                      "ws2.append([5,'chosen']); ws2['D3']=0.29; ws2['B3']='x'\n"
                                      "for i in range(4,60): ws2.cell(row=i, column=1, value=i)\n"
                                      "wb.save(sys.argv[1])"),
                       {book}, &out)) << out.toStdString();
    WorkbookSheet s;
    QString error;
    ASSERT_TRUE(ReadWorkbook(book, s, &error)) << error.toStdString();
    EXPECT_EQ(s.name, QStringLiteral("Other"));
    EXPECT_TRUE(hasHeading(s.rows, QStringLiteral("-")));
    EXPECT_EQ(workbookRowCount(s.rows, true), 1);
    ASSERT_TRUE(ReadWorkbook(book, s, &error, {QStringLiteral("\u5546\u54c1\u8bbe\u7f6e")}, 10));
    EXPECT_EQ(s.rows.size(), 10);   // the row bound holds
    EXPECT_EQ(s.rows.at(0), (QStringList{QStringLiteral("5"), QStringLiteral("chosen")}));
    EXPECT_EQ(s.rows.at(2), (QStringList{QString(), QStringLiteral("x"), QString(), QStringLiteral("0.29")}));

    // A zip bomb (a worksheet that unpacks to 100 MB), a file that is no zip, and a .xls that is
    // TAB text: each a plain error naming the file.
    const QString bomb = folder.file(QStringLiteral("bomb.xlsx"));
    ASSERT_TRUE(python(QStringLiteral("import zipfile,sys\n"
                                      "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
                                      "z.writestr('xl/workbook.xml','<workbook><sheets><sheet name=\"a\" r:id=\"rId1\" xmlns:r=\"r\"/></sheets></workbook>')\n"
                                      "z.writestr('xl/worksheets/sheet1.xml', b'<' + b' '*100*1024*1024)\n"
                                      "z.close()"),
                       {bomb}, &out)) << out.toStdString();
    EXPECT_FALSE(ReadWorkbook(bomb, s, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("bomb.xlsx")) && error.contains(QStringLiteral("64 MB"))) << error.toStdString();
    folder.write(QStringLiteral("text.xlsx"), "Hotkey\tName\r\n");
    EXPECT_FALSE(ReadWorkbook(folder.file(QStringLiteral("text.xlsx")), s, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("text.xlsx")));
    folder.write(QStringLiteral("text.xls"), "Hotkey\tName\r\n");
    EXPECT_FALSE(ReadWorkbook(folder.file(QStringLiteral("text.xls")), s, &error));
}

TEST(SpreadsheetCommands, ImportFromAWorkbookThroughTheRuleDialog)
{
    testsupport::TempFolder folder;
    const QString book = folder.file(QStringLiteral("plu.xlsx"));
    QString out;
    ASSERT_TRUE(python(QStringLiteral("import openpyxl,sys\n"
                                      "wb=openpyxl.Workbook(); ws=wb.active\n"
                                      "ws.append(['Hotkey','Name','LF','Code','Barcode','Price'])\n"
                                      "ws.append([2,'Plums',31,'P1',22,4.35])\n"
                                      "ws.append([0,'Figs',32,'F1',22,'1.20'])\n"
                                      "wb.save(sys.argv[1])"),
                       {book}, &out)) << out.toStdString();
    itemdesk::TMainForm::Hooks hooks;
    QStringList messages;
    hooks.message = [&](const QString &text, tmk::MsgDlgType, tmk::MsgDlgButtons) {
        messages << text;
        return int(tmk::mrOk);
    };
    hooks.askFileIndexed = [&](bool, const QStringList &, int &) { return book; };
    TMainForm form(folder.path(), {}, nullptr, hooks);
    form.show();
    const int decimals = form.sheet().rules().priceDecimals;
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto *d = itemdesk_test::openDialog<TImportDlg>();
        ASSERT_TRUE(d);
        seen = true;
        EXPECT_EQ(d->toBox()->value(), 2);   // the rows below the heading
        EXPECT_EQ(d->list()->item(0)->checkState(), Qt::Checked);
        d->accept();
    });
    ASSERT_TRUE(form.runCommand(QStringLiteral("ImportfromExcel1")));
    ASSERT_TRUE(seen);
    EXPECT_EQ(form.sheet().pluCount(), 2);
    EXPECT_EQ(form.sheet().cell(ColName, 2), QStringLiteral("Figs"));
    EXPECT_EQ(form.sheet().cell(ColHotkey, 1), QStringLiteral("2"));
    // 4.35 fits 2 or 3 decimals exactly; with fewer it is rounded as a typed price is, and told.
    const qint64 price[] = {4, 44, 435, 4350};
    EXPECT_EQ(form.sheet().cell(ColPrice, 1), formatScaledPrice(price[decimals], decimals));
    if (decimals < 2) {
        EXPECT_TRUE(messages.join(u'\n').contains(QStringLiteral("were rounded: source rows 2"))) << messages.join(u'\n').toStdString();
    }
    EXPECT_TRUE(form.sheet().modified());
    EXPECT_EQ(tmk::IniFile(tmk::TConfig::fileIn(folder.path())).readInteger(QStringLiteral("PLU,Import"), QStringLiteral("RangeEnd"), 0), 2);
}

TEST(SpreadsheetCommands, DataImportByTheImportMap)
{
    testsupport::TempFolder folder;
    const QString source = folder.file(QStringLiteral("list.txt"));
    folder.write(QStringLiteral("list.txt"), "1,Bread,55,5,x,2.50,kg\r\n2,Milk,56,6,x,1.00,kg\r\n");
    itemdesk::TMainForm::Hooks hooks;
    QStringList messages;
    hooks.message = [&](const QString &text, tmk::MsgDlgType, tmk::MsgDlgButtons) {
        messages << text;
        return int(tmk::mrOk);
    };
    hooks.askFile = [&](bool, const QString &) { return source; };
    TMainForm form(folder.path(), {}, nullptr, hooks);
    form.show();
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto *d = dynamic_cast<tmk::TFrmImportPluSet *>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        seen = true;
        const std::pair<const char *, const char *> columns[] = {
            {"CboxPluName", "2"}, {"CboxLfcode", "3"}, {"CboxCode", "4"}, {"CboxUnitPrice", "6"}, {"CboxWeightPos", "7"}};
        for (const auto &[combo, column] : columns) {
            QComboBox *c = d->combo(QLatin1String(combo));
            ASSERT_TRUE(c) << combo;
            c->setCurrentIndex(c->findText(QLatin1String(column)));
        }
        d->combo(QStringLiteral("CboxPluSep"))->setCurrentIndex(0);   // ","
        // Save keeps the dialog open; Import asks for the file and closes it.
        EXPECT_TRUE(d->save());
        EXPECT_TRUE(d->isVisible());
        if (!d->importClick())
            d->reject();
    });
    ASSERT_TRUE(form.runCommand(QStringLiteral("NDataImport")));
    ASSERT_TRUE(seen);
    EXPECT_EQ(form.sheet().pluCount(), 2) << messages.join(u'\n').toStdString();
    EXPECT_EQ(form.sheet().cell(ColName, 1), QStringLiteral("Bread"));
    EXPECT_EQ(form.sheet().cell(ColLfCode, 2), QStringLiteral("56"));
    EXPECT_EQ(form.sheet().cell(ColCode, 1), QStringLiteral("5"));
    EXPECT_TRUE(form.sheet().modified());
    // The core's import form speaks the program's language file.
    EXPECT_EQ(form.LangStr(QStringLiteral("sComma")), QStringLiteral("Comma|\",\""));
}

TEST(SpreadsheetImport, ADamagedWorkbookIsSaidToBeOneAndNeverReadAsText)
{
    testsupport::TempFolder folder;
    QString out;
    ASSERT_TRUE(python(QStringLiteral("import zipfile,sys\n"
                                      "z=zipfile.ZipFile(sys.argv[1],'w'); z.writestr('junk.bin', 'Hotkey\\tName\\r\\n'*50); z.close()"),
                       {folder.file(QStringLiteral("junk.xlsx"))}, &out)) << out.toStdString();
    QByteArray noise(4096, '\0');
    QRandomGenerator random(32);
    for (char &c : noise)
        c = char(random.bounded(256));
    folder.write(QStringLiteral("noise.xlsx"), noise);
    folder.write(QStringLiteral("export.xls"), "Hotkey\tName\r\n0\tPlums\r\n");
    QList<QStringList> rows;
    bool workbook = true;
    QString error;
    EXPECT_FALSE(ReadImportSource(folder.file(QStringLiteral("junk.xlsx")), rows, &workbook, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("junk.xlsx: the workbook cannot be read: not a workbook (no xl/workbook.xml)")))
        << error.toStdString();
    EXPECT_FALSE(ReadImportSource(folder.file(QStringLiteral("noise.xlsx")), rows, &workbook, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("noise.xlsx: the workbook cannot be read: it is neither an Excel workbook")))
        << error.toStdString();
    // The export is TAB text named .xls; a real workbook is one whatever its name.
    ASSERT_TRUE(ReadImportSource(folder.file(QStringLiteral("export.xls")), rows, &workbook, &error)) << error.toStdString();
    EXPECT_FALSE(workbook);
    EXPECT_EQ(rows.value(1), (QStringList{QStringLiteral("0"), QStringLiteral("Plums")}));
    ASSERT_TRUE(WriteXlsxWorkbook(folder.file(QStringLiteral("book.xls")), {{QStringLiteral("Hotkey")}, {QStringLiteral("7")}}, &error));
    ASSERT_TRUE(ReadImportSource(folder.file(QStringLiteral("book.xls")), rows, &workbook, &error)) << error.toStdString();
    EXPECT_TRUE(workbook);
    EXPECT_EQ(rows.value(1), QStringList{QStringLiteral("7")});

    // From the menu: the message says so, and no import rule is asked for.
    itemdesk::TMainForm::Hooks hooks;
    QStringList messages;
    hooks.message = [&](const QString &text, tmk::MsgDlgType, tmk::MsgDlgButtons) {
        messages << text;
        return int(tmk::mrOk);
    };
    hooks.askFileIndexed = [&](bool, const QStringList &, int &) { return folder.file(QStringLiteral("junk.xlsx")); };
    TMainForm form(folder.path(), {}, nullptr, hooks);
    form.show();
    bool asked = false;
    QTimer closer;   // ends with the test, so it never fires in a later one
    closer.setSingleShot(true);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto *d = itemdesk_test::openDialog<TImportDlg>()) {
            asked = true;
            d->reject();
        }
    });
    closer.start(0);
    ASSERT_TRUE(form.runCommand(QStringLiteral("ImportfromExcel1")));
    EXPECT_FALSE(asked);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains(QStringLiteral("the workbook cannot be read"))) << messages.first().toStdString();
    EXPECT_EQ(form.sheet().pluCount(), 0);
}

// Import from Excel reads its file before it empties the sheet. A workbook it refuses (bytes
// that are no workbook, a workbook cut short) leaves the window as it was: the rows, the file
// name in the caption and the modified mark, and no import rule is asked for. A workbook it
// reads takes the sheet's place as a changed sheet without a name.
TEST(SpreadsheetCommands, ARefusedWorkbookImportLeavesTheWindowAsItWas)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[Decimal]\r\nPosition=2\r\n[Language]\r\nCode=ENGLISH\r\n");
    folder.write(QStringLiteral("fruit.TXP"), "0\tPear\t200\t\t0\t250\t4\t0\t 0.000\t0\t0\t 0.000\t5\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0.0\r\n"
                                              "0\tapple\t100\t\t0\t199\t4\t0\t 0.000\t0\t0\t 0.000\t5\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0.0\r\n");
    QString error;
    const QString book = folder.file(QStringLiteral("book.xlsx"));
    ASSERT_TRUE(WriteXlsxWorkbook(book, {{QStringLiteral("Hotkey"), QStringLiteral("Name"), QStringLiteral("LF")},
                                         {QStringLiteral("3"), QStringLiteral("Plums"), QStringLiteral("31")}},
                                  &error))
        << error.toStdString();
    QByteArray whole;
    ASSERT_TRUE(tmk::files::readAll(book, whole));
    ASSERT_GT(whole.size(), 200);
    folder.write(QStringLiteral("cut.xlsx"), whole.left(whole.size() / 2));
    QByteArray noise(4096, '\0');
    QRandomGenerator random(7);
    for (char &c : noise)
        c = char(random.bounded(256));
    folder.write(QStringLiteral("noise.xlsx"), noise);

    itemdesk::TMainForm::Hooks hooks;
    QStringList messages;
    hooks.message = [&](const QString &text, tmk::MsgDlgType, tmk::MsgDlgButtons buttons) {
        messages << text;
        return (buttons & tmk::mbNo) ? int(tmk::mrNo) : int(tmk::mrOk);   // no saving first
    };
    QString chosen;
    hooks.askFileIndexed = [&](bool, const QStringList &, int &) { return chosen; };
    TMainForm form(folder.path(), {}, nullptr, hooks);
    form.show();
    const QString sheetFile = QFileInfo(folder.file(QStringLiteral("fruit.TXP"))).absoluteFilePath();
    ASSERT_TRUE(form.OpenFile(sheetFile));
    form.sheet().setCell(ColPrice, 1, QStringLiteral("7.00"));
    form.sheet().setModified();
    form.sheetChanged();
    const QString title = form.windowTitle();
    ASSERT_TRUE(title.contains(QStringLiteral("fruit.TXP"))) << title.toStdString();

    int asked = 0;
    QTimer rule;   // ends with the test, so it never fires in a later one
    QObject::connect(&rule, &QTimer::timeout, [&] {
        if (auto *d = itemdesk_test::openDialog<TImportDlg>()) {
            ++asked;
            d->accept();
        }
    });
    for (const char *name : {"noise.xlsx", "cut.xlsx"}) {
        SCOPED_TRACE(name);
        chosen = folder.file(QLatin1String(name));
        messages.clear();
        rule.start(0);
        form.action(QStringLiteral("ImportfromExcel1"))->trigger();
        rule.stop();
        EXPECT_EQ(asked, 0);
        ASSERT_EQ(messages.size(), 2) << messages.join(u'\n').toStdString();   // save first?, then why
        EXPECT_TRUE(messages[1].contains(QLatin1String(name))) << messages[1].toStdString();
        EXPECT_EQ(form.sheet().fileName(), sheetFile);
        EXPECT_EQ(form.windowTitle(), title);
        EXPECT_TRUE(form.sheet().modified());
        EXPECT_EQ(form.sheet().pluCount(), 2);
        EXPECT_EQ(form.sheet().cell(ColPrice, 1), QStringLiteral("7.00"));
        EXPECT_EQ(form.model()->data(form.model()->index(1, ColName)).toString(), QStringLiteral("apple"));
    }

    chosen = book;
    messages.clear();
    rule.start(0);
    form.action(QStringLiteral("ImportfromExcel1"))->trigger();
    rule.stop();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(form.sheet().pluCount(), 1) << messages.join(u'\n').toStdString();
    EXPECT_EQ(form.sheet().cell(ColName, 1), QStringLiteral("Plums"));
    EXPECT_EQ(form.sheet().cell(ColName, 2), QString());
    EXPECT_TRUE(form.sheet().fileName().isEmpty());
    EXPECT_EQ(form.windowTitle(), title.section(QStringLiteral("~["), 0, 0));
    EXPECT_TRUE(form.sheet().modified());
}

// Data Import offers .csv files beside .txt. A file it refuses (a mix of UTF-8 and other bytes,
// a NUL, a character the code page cannot store, a line whose LF code is no number) is checked
// whole before the sheet is touched: the sheet keeps all its rows, unchanged, and the message
// names the file and the line. A clean .csv then imports.
TEST(SpreadsheetCommands, ARefusedDataImportLeavesTheSheetWhole)
{
    const QByteArray before = tmk::AnsiCodec::current().codePage();
    struct Restore {
        QByteArray page;
        ~Restore() { tmk::AnsiCodec::setCurrent(page); }
    } restore{before};
    tmk::AnsiCodec::setCurrent("windows-1252");
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[Language]\r\nCode=ENGLISH\r\n");
    const auto line = [](int lf, const QString &name) { return QStringLiteral("0,%1,%2,5,x,2.50\r\n").arg(name).arg(lf); };
    const QString creme = QStringLiteral("Crème fraîche");
    const auto utf16 = [](const QString &t) {
        return QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(t.utf16()), t.size() * 2);
    };
    const struct {
        const char *file;
        QByteArray bytes;
        int line;   // the line named in the refusal
    } cases[] = {
        {"mixed.csv", (line(55, creme) + line(56, QStringLiteral("Milk"))).toUtf8() + "0,Pur\xE9" "e,57,5,x,2.50\r\n", 3},
        {"bomnul.txt", "\xEF\xBB\xBF" + (line(55, creme) + line(56, QStringLiteral("Mi") + QChar(0))).toUtf8(), 2},
        {"nul16.csv", utf16(line(55, creme) + line(56, QStringLiteral("Mi") + QChar(0))), 2},
        {"leeks.txt", (line(55, creme) + line(56, QStringLiteral("Leeks 韭菜"))).toUtf8(), 2},
        {"badlf.csv", (line(55, creme) + line(56, QStringLiteral("Milk"))).toUtf8() + "0,Eggs,7a,5,x,2.50\r\n", 3},
    };
    QString source, filter;
    itemdesk::TMainForm::Hooks hooks;
    QStringList messages;
    hooks.message = [&](const QString &text, tmk::MsgDlgType, tmk::MsgDlgButtons) {
        messages << text;
        return int(tmk::mrOk);
    };
    hooks.askFile = [&](bool, const QString &f) {
        filter = f;
        return source;
    };
    TMainForm form(folder.path(), {}, nullptr, hooks);
    form.show();
    PluSheet &sheet = form.sheet();
    const QStringList names{QStringLiteral("Bread"), QStringLiteral("Butter"), QStringLiteral("Cheese")};
    for (int r = 0; r < names.size(); ++r) {
        sheet.setCell(ColName, r + 1, names[r]);
        sheet.setCell(ColLfCode, r + 1, QString::number(11 + r));
    }
    sheet.setPluCount(int(names.size()));
    sheet.setModified(false);
    const auto import = [&](const QString &file) {
        source = folder.file(file);
        messages.clear();
        QTimer::singleShot(0, [&] {
            auto *d = dynamic_cast<tmk::TFrmImportPluSet *>(QApplication::activeModalWidget());
            ASSERT_TRUE(d);
            if (!d->importClick())
                d->reject();
        });
        ASSERT_TRUE(form.runCommand(QStringLiteral("NDataImport")));
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        folder.write(QLatin1String(c.file), c.bytes);
        import(QLatin1String(c.file));
        EXPECT_TRUE(filter.contains(QStringLiteral("*.csv")) && filter.contains(QStringLiteral("*.txt"))) << filter.toStdString();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].contains(QLatin1String(c.file)) && messages[0].contains(QStringLiteral("line %1").arg(c.line)))
            << messages[0].toStdString();
        ASSERT_EQ(sheet.pluCount(), names.size());
        for (int r = 0; r < names.size(); ++r)
            EXPECT_EQ(sheet.cell(ColName, r + 1), names[r]);
        EXPECT_FALSE(sheet.modified());
    }
    folder.write(QStringLiteral("good.csv"), (line(55, creme) + line(56, QStringLiteral("Milk"))).toUtf8());
    import(QStringLiteral("good.csv"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
    ASSERT_EQ(sheet.pluCount(), 2);
    EXPECT_EQ(sheet.cell(ColName, 1), creme);
    EXPECT_TRUE(sheet.modified());
}

// Data import with nothing saved: the dialog shows what the import reads, the settings' own
// defaults (comma, unit price x 100, the weight unit from column 7). A file
// whose lines that separator does not split is refused, naming the separator it was read with.
TEST(SpreadsheetCommands, DataImportNeverSavedReadsTheSettingsDefaults)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("tabs.txt"), "0\tBread\t55\t5\tx\t2.50\r\n0\tMilk\t56\t6\tx\t1.00\r\n");
    folder.write(QStringLiteral("commas.txt"), "0,Bread,55,5,x,2.50,lb\r\n0,Milk,56,6,x,1.00\r\n");
    folder.write(QStringLiteral("SYSTEM.CFG"), "[WeightIDSet]\r\n6=lb\r\n");
    QString source = folder.file(QStringLiteral("commas.txt"));
    itemdesk::TMainForm::Hooks hooks;
    QStringList messages;
    hooks.message = [&](const QString &text, tmk::MsgDlgType, tmk::MsgDlgButtons) {
        messages << text;
        return int(tmk::mrOk);
    };
    hooks.askFile = [&](bool, const QString &) { return source; };
    TMainForm form(folder.path(), {}, nullptr, hooks);
    form.show();
    const int decimals = form.sheet().rules().priceDecimals;
    const auto importShown = [&] {
        QTimer::singleShot(0, [&] {
            auto *d = dynamic_cast<tmk::TFrmImportPluSet *>(QApplication::activeModalWidget());
            ASSERT_TRUE(d);
            EXPECT_EQ(d->combo(QStringLiteral("CboxPluSep"))->currentIndex(), 0);   // the comma shown
            EXPECT_TRUE(d->check(QStringLiteral("ChkWeight"))->isChecked());
            EXPECT_EQ(d->combo(QStringLiteral("CboxWeightPos"))->currentText(), QStringLiteral("7"));
            if (!d->importClick())   // nothing changed: imports without saving
                d->reject();
        });
        ASSERT_TRUE(form.runCommand(QStringLiteral("NDataImport")));
    };
    importShown();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
    ASSERT_EQ(form.sheet().pluCount(), 2);
    EXPECT_EQ(form.sheet().cell(ColName, 1), QStringLiteral("Bread"));
    EXPECT_EQ(form.sheet().cell(ColLfCode, 2), QStringLiteral("56"));
    EXPECT_EQ(form.sheet().cell(ColPrice, 1), formatScaledPrice(250, decimals));
    EXPECT_EQ(form.sheet().cell(ColUnit, 1), form.sheet().unitNames().at(6));   // "lb" in column 7
    EXPECT_EQ(form.sheet().cell(ColUnit, 2), form.sheet().unitNames().at(4));   // none: kg

    form.sheet().setModified(false);
    source = folder.file(QStringLiteral("tabs.txt"));
    messages.clear();
    importShown();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("tabs.txt, line 1: no line gives a field of the import map")))
        << messages.first().toStdString();
    EXPECT_FALSE(messages.first().contains(QStringLiteral("TAB"))) << messages.first().toStdString();
    EXPECT_EQ(form.sheet().pluCount(), 2);   // the refused file has not touched the sheet
    EXPECT_FALSE(form.sheet().modified());
}

// Data import shows its progress window (the line count, "sTransferData") while it reads; its
// Cancel stops the import, the rows read staying (and the sheet marked changed); a line whose LF
// code is no number refuses the file with the message, the sheet left as it was.
TEST(SpreadsheetCommands, DataImportShowsItsProgressAndKeepsTheRowsRead)
{
    struct Case {
        const char *what;
        int lines;
        int badLine;        // 1-based; 0: none
        bool cancel;        // Cancel as soon as the window shows its first 64 lines
        int rowsKept;
    };
    const Case cases[] = {
        {"a clean file", 3, 0, false, 3},
        {"an LF code that is no number on line 3", 5, 3, false, 0},
        {"Cancel", 300, 0, true, 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder folder;
        QByteArray text;
        for (int i = 1; i <= c.lines; ++i)
            text += "0,Item " + QByteArray::number(i) + "," + (i == c.badLine ? QByteArray("7a") : QByteArray::number(100 + i))
                    + ",5,x,2.50\r\n";
        folder.write(QStringLiteral("list.txt"), text);
        itemdesk::TMainForm::Hooks hooks;
        QStringList messages;
        hooks.message = [&](const QString &m, tmk::MsgDlgType, tmk::MsgDlgButtons) {
            messages << m;
            return int(tmk::mrOk);
        };
        hooks.askFile = [&](bool, const QString &) { return folder.file(QStringLiteral("list.txt")); };
        TMainForm form(folder.path(), {}, nullptr, hooks);
        form.show();
        QString status, total;
        QTimer watch;   // ends with the case, so it never fires in a later one
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto *d = dynamic_cast<tmk::TFrmImportPluSet *>(QApplication::activeModalWidget())) {
                if (!d->importClick())
                    d->reject();
                return;
            }
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *p = qobject_cast<tmk::TProgressForm *>(w); p && p->isVisible()) {
                    status = p->statusText();
                    total = p->totalText();
                    if (c.cancel && p->currentText().toInt() >= 64 && p->cancelButton()->isVisible())
                        p->cancelButton()->click();
                }
        });
        watch.start(0);
        ASSERT_TRUE(form.runCommand(QStringLiteral("NDataImport")));
        watch.stop();
        EXPECT_EQ(status, form.LangStr(QStringLiteral("sTransferData")) + QStringLiteral("..."));
        EXPECT_TRUE(total.contains(QString::number(c.lines))) << total.toStdString();
        EXPECT_EQ(form.sheet().pluCount(), c.rowsKept);
        if (c.rowsKept > 0) {
            EXPECT_EQ(form.sheet().cell(ColName, c.rowsKept), QStringLiteral("Item %1").arg(c.rowsKept));
        }
        EXPECT_EQ(form.sheet().cell(ColName, c.rowsKept + 1), QString());
        EXPECT_EQ(form.sheet().modified(), c.rowsKept > 0);
        if (c.badLine) {
            ASSERT_EQ(messages.size(), 1);
            EXPECT_TRUE(messages.first().contains(QStringLiteral("line %1").arg(c.badLine))) << messages.first().toStdString();
        } else {
            EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
        }
    }
}

// After an export for Excel the sheet is saved in the TAB line layout for the rest of the run,
// whatever [Default] OldPluStruct says; SYSTEM.CFG keeps its value.
TEST(SpreadsheetCommands, ExportSwitchesTheOldLineLayoutOffForTheRun)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[Default]\r\nOldPluStruct=1\r\nISUSEEXCELHEAD=1\r\n");
    itemdesk::TMainForm::Hooks hooks;
    hooks.message = [](const QString &, tmk::MsgDlgType, tmk::MsgDlgButtons) { return int(tmk::mrOk); };
    hooks.askFileIndexed = [&](bool, const QStringList &, int &) { return folder.file(QStringLiteral("out.xls")); };
    TMainForm form(folder.path(), {}, nullptr, hooks);
    form.show();
    form.sheet().setCell(ColName, 1, QStringLiteral("Bread"));
    form.sheet().setCell(ColLfCode, 1, QStringLiteral("55"));
    form.sheet().UpdatePluCount();
    ASSERT_TRUE(form.SaveFile(folder.file(QStringLiteral("before.TXP"))));
    EXPECT_FALSE(folder.read(QStringLiteral("before.TXP")).contains('\t')) << "the old layout has no TAB";
    ASSERT_TRUE(form.runCommand(QStringLiteral("ExporttoExcel1")));
    ASSERT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("out.xls"))));
    EXPECT_FALSE(form.startup().settings.oldPluStruct);
    EXPECT_FALSE(form.startup().settings.useExcelHead);
    ASSERT_TRUE(form.SaveFile(folder.file(QStringLiteral("after.TXP"))));
    EXPECT_TRUE(folder.read(QStringLiteral("after.TXP")).startsWith("0\tBread\t55\t")) << folder.read(QStringLiteral("after.TXP")).constData();
    EXPECT_TRUE(folder.read(QStringLiteral("SYSTEM.CFG")).contains("OldPluStruct=1"));
}

// A text file written on a Linux desktop is UTF-8. Data Import reads it as UTF-8 (with or
// without byte-order mark) and keeps the names in the sheet's code page; a name holding a
// character the code page cannot store is refused by that character, in the program's
// language, as the cell refuses it; the file is refused whole and the sheet is not touched. The
// same file in the code page itself still imports as before, and so does the TAB text import.
TEST(SpreadsheetCommands, DataImportReadsUtf8AndRefusesWhatTheCodePageCannotStore)
{
    const QByteArray before = tmk::AnsiCodec::current().codePage();
    struct Restore {
        QByteArray page;
        ~Restore() { tmk::AnsiCodec::setCurrent(page); }
    } restore{before};
    const QString leeks = QStringLiteral("Leeks 韭菜"), creme = QStringLiteral("Crème fraîche"),
                  brulee = QStringLiteral("Crème brûlée");
    const auto line = [](int lf, const QString &name) { return QStringLiteral("0,%1,%2,5,x,2.50\r\n").arg(name).arg(lf); };
    const struct {
        QByteArray page;
        const char *file;
        QByteArray bytes;
        QStringList names;   // the rows imported (none when the file is refused)
        QString refused;     // the characters of the first line refused, each with its code point; empty: none
        QString every = {};  // every character refused, over all lines
        QString rest = {};   // the further lines refused, each with its characters
    } cases[] = {
        {"GBK", "utf8.txt", (line(55, leeks) + line(56, QStringLiteral("Crème"))).toUtf8(), {leeks, QStringLiteral("Crème")}, {}},
        {"GBK", "bom.txt", "\xEF\xBB\xBF" + (line(55, leeks)).toUtf8(), {leeks}, {}},
        {"GBK", "gbk.txt", tmk::AnsiCodec("GBK").fromUnicode(line(55, leeks)), {leeks}, {}},
        {"GBK", "fraiche.txt", (line(55, leeks) + line(56, creme) + line(57, brulee)).toUtf8(), {},
         QStringLiteral("î (U+00EE)"), QStringLiteral("î (U+00EE), û (U+00FB)"), QStringLiteral("\n第3行：û (U+00FB)")},
        {"windows-1252", "utf8.txt", (line(55, creme) + line(56, brulee)).toUtf8(), {creme, brulee}, {}},
        {"windows-1252", "leeks.txt", (line(55, creme) + line(56, leeks)).toUtf8(), {},
         QStringLiteral("韭 (U+97ED), 菜 (U+83DC)"), QStringLiteral("韭 (U+97ED), 菜 (U+83DC)"), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.page.constData()) + " " + c.file);
        tmk::AnsiCodec::setCurrent(c.page);
        testsupport::TempFolder folder;
        if (c.page == "GBK")
            folder.write(QStringLiteral("SYSTEM.CFG"), "[Language]\r\nCode=CHINESE\r\nArea=CHINA\r\nlngstr=_cn\r\n");
        else
            folder.write(QStringLiteral("SYSTEM.CFG"), "[Language]\r\nCode=ENGLISH\r\n");
        folder.write(QLatin1String(c.file), c.bytes);
        const QString source = folder.file(QLatin1String(c.file));
        itemdesk::TMainForm::Hooks hooks;
        QStringList messages;
        hooks.message = [&](const QString &text, tmk::MsgDlgType, tmk::MsgDlgButtons) {
            messages << text;
            return int(tmk::mrOk);
        };
        hooks.askFile = [&](bool, const QString &) { return source; };
        TMainForm form(folder.path(), {}, nullptr, hooks);
        form.show();
        QTimer::singleShot(0, [&] {
            auto *d = dynamic_cast<tmk::TFrmImportPluSet *>(QApplication::activeModalWidget());
            ASSERT_TRUE(d);
            if (!d->importClick())
                d->reject();
        });
        ASSERT_TRUE(form.runCommand(QStringLiteral("NDataImport")));
        ASSERT_EQ(form.sheet().pluCount(), c.names.size()) << messages.join(u'\n').toStdString();
        for (int r = 0; r < c.names.size(); ++r)
            EXPECT_EQ(form.sheet().cell(ColName, r + 1), c.names[r]);
        if (c.refused.isEmpty()) {
            EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
            continue;
        }
        ASSERT_EQ(messages.size(), 1);
        // A file's refusal: the file is to be changed, there is no name to type.
        const QString pattern = form.LangStr(QStringLiteral("sCharNotInCodePageFile"));
        EXPECT_NE(pattern, QStringLiteral("sCharNotInCodePageFile"));
        // The file, the line of the name refused and the reason, all in the program's language,
        // then every further line with its characters.
        EXPECT_EQ(messages[0], form.startup().LangFmt(QStringLiteral("sFileLineProblem"),
                                                      {QString::fromLatin1(c.file), 2,
                                                       tmk::rtl::format(pattern, {c.refused, QString::fromLatin1(c.page), c.every})})
                                   + c.rest);
        if (c.page == "GBK")
            EXPECT_TRUE(messages[0].startsWith(QStringLiteral("fraiche.txt，第2行：")) && messages[0].contains(QStringLiteral("请从文件中删除")))
                << messages[0].toStdString();
        else
            EXPECT_TRUE(messages[0].startsWith(QStringLiteral("leeks.txt, line 2: "))) << messages[0].toStdString();
    }

    // The TAB text import reads the same UTF-8 and refuses the same way, the file whole by the
    // line that holds the character; rows of a workbook are refused by the import itself.
    tmk::AnsiCodec::setCurrent("GBK");
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("tab.txt"), QStringLiteral("Hotkey\tName\r\n0\t%1\r\n0\t%2\r\n").arg(leeks, creme).toUtf8());
    QList<QStringList> rows;
    bool workbook = true;
    QString error;
    EXPECT_FALSE(ReadImportSource(folder.file(QStringLiteral("tab.txt")), rows, &workbook, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("tab.txt, line 3: î (U+00EE) cannot be stored in the code page GBK"))) << error.toStdString();
    folder.write(QStringLiteral("tab.txt"), QStringLiteral("Hotkey\tName\r\n0\t%1\r\n").arg(leeks).toUtf8());
    ASSERT_TRUE(ReadImportSource(folder.file(QStringLiteral("tab.txt")), rows, &workbook, &error)) << error.toStdString();
    EXPECT_EQ(rows.value(1).value(1), leeks);
    PluSheet sheet(rules2());
    EXPECT_TRUE(ImportRows(sheet, rows, true, allOn(1, 1, 1), options(), false, &error)) << error.toStdString();
    EXPECT_EQ(sheet.cell(ColName, 1), leeks);
    rows << QStringList{QStringLiteral("0"), creme};
    EXPECT_FALSE(ImportRows(sheet, rows, true, allOn(1, 2, 1), options(), false, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("î cannot be stored in the code page GBK"))) << error.toStdString();
}

// A unit chosen in the fixed weight unit box is a change of the import map: Import asks to save
// it first, and Yes imports every PLU with that unit.
TEST(SpreadsheetCommands, DataImportAsksToSaveAFixedWeightUnitChosenInItsBox)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"),
                 "[Itemdesk_ImportPluSet]\r\nCboxPluSep=0\r\nChkWeight=0\r\nChkFixWeightUnit=1\r\nCboxFixWeightUnit=4\r\n");
    folder.write(QStringLiteral("list.txt"), "1,Bread,55,5,x,2.50\r\n2,Milk,56,6,x,1.00\r\n");
    itemdesk::TMainForm::Hooks hooks;
    QStringList messages;
    hooks.message = [&](const QString &text, tmk::MsgDlgType, tmk::MsgDlgButtons buttons) {
        messages << text;
        return (buttons & tmk::mbYes) ? int(tmk::mrYes) : int(tmk::mrOk);
    };
    hooks.askFile = [&](bool, const QString &) { return folder.file(QStringLiteral("list.txt")); };
    TMainForm form(folder.path(), {}, nullptr, hooks);
    form.show();
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto *d = dynamic_cast<tmk::TFrmImportPluSet *>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        seen = true;
        QComboBox *unit = d->combo(QStringLiteral("CboxFixWeightUnit"));
        ASSERT_EQ(unit->currentIndex(), 4);
        EXPECT_FALSE(d->changed());
        QTest::keyClick(unit, Qt::Key_Up);   // "100g"
        ASSERT_EQ(unit->currentIndex(), 3);
        EXPECT_TRUE(d->changed());
        if (!d->importClick())
            d->reject();
    });
    ASSERT_TRUE(form.runCommand(QStringLiteral("NDataImport")));
    ASSERT_TRUE(seen);
    EXPECT_EQ(messages, QStringList{form.LangStr(QStringLiteral("sParamNoSaveInValid"))});
    EXPECT_EQ(tmk::IniFile(tmk::TConfig::fileIn(folder.path()))
                  .readInteger(QStringLiteral("Itemdesk_ImportPluSet"), QStringLiteral("CboxFixWeightUnit"), -1),
              3);
    ASSERT_EQ(form.sheet().pluCount(), 2);
    EXPECT_EQ(form.sheet().cell(ColUnit, 1), form.sheet().unitNames().at(3));
    EXPECT_EQ(form.sheet().cell(ColUnit, 2), form.sheet().unitNames().at(3));
}
