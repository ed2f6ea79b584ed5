// The report windows on the offscreen platform: field settings kept in GrdFieldcfg.cfg, Find and
// Export on a database that an upload filled, and the report menu items of the main window.
#include "core/base/files.h"
#include "core/base/ini_file.h"
#include "core/language.h"
#include "core/data_module.h"
#include "core/startup.h"
#include "scale_link/grid_field_settings.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/report_forms.h"
#include "test_support.h"
#include "uploaded_sales.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace tmk5824;

namespace {

QStringList listed(const TFrmGridFieldSet &d)
{
    QStringList out;
    for (int i = 0; i < d.list()->count(); ++i)
        out << d.list()->item(i)->text();
    return out;
}

} // namespace

TEST(ReportForms, FieldSettingsKeepVisibilityPerForm)
{
    testsupport::TempFolder dir;
    // The main window's own section stays as it is.
    dir.write(QStringLiteral("GrdFieldcfg.cfg"), "[MainGrid]\r\nCol1.Width=80\r\n");
    tmk::TDM(dir.path()).dataModuleCreate();
    const QString cfg = gridFieldConfigPath(dir.path());
    const QByteArray before = dir.read(QStringLiteral("GrdFieldcfg.cfg"));

    // "Close" writes nothing.
    {
        ReportFormHooks h;
        h.runFieldDialog = [](TFrmGridFieldSet &d) {
            d.list()->item(0)->setCheckState(Qt::Unchecked);
            d.closeButton()->click();
            return d.result();
        };
        TSalesReportForm f(SalesReportForm::Detail, dir.path(), nullptr, h);
        f.FieldSettings();
        EXPECT_EQ(dir.read(QStringLiteral("GrdFieldcfg.cfg")), before);
    }
    // "Ok" with Weight unchecked hides it and writes 0 for its key, 1 for the others.
    {
        QStringList offered;
        ReportFormHooks h;
        h.runFieldDialog = [&](TFrmGridFieldSet &d) {
            offered = listed(d);
            d.list()->item(int(offered.indexOf(QStringLiteral("Weight"))))->setCheckState(Qt::Unchecked);
            d.okButton()->click();
            return d.result();
        };
        TSalesReportForm f(SalesReportForm::Detail, dir.path(), nullptr, h);
        f.FieldSettings();
        EXPECT_FALSE(offered.contains(QString()));   // User (fixed) is never offered
        EXPECT_EQ(offered.size(), 13);
        EXPECT_TRUE(f.grid()->isColumnHidden(f.queryModel().columnOf(QStringLiteral("Weight"))));
    }
    tmk::IniFile ini(cfg);
    EXPECT_EQ(ini.readString(QStringLiteral("FrmSaleDetailReport"), QStringLiteral("cxGrid1DBBandedTableView1Weight.Visible"), {}), QStringLiteral("0"));
    EXPECT_EQ(ini.readString(QStringLiteral("FrmSaleDetailReport"), QStringLiteral("cxGrid1DBBandedTableView1ID.Visible"), {}), QStringLiteral("0"));
    EXPECT_EQ(ini.readString(QStringLiteral("FrmSaleDetailReport"), QStringLiteral("cxGrid1DBBandedTableView1Lfcode.Visible"), {}), QStringLiteral("1"));
    EXPECT_FALSE(ini.valueExists(QStringLiteral("FrmSaleDetailReport"), QStringLiteral("cxGrid1DBBandedTableView1User.Visible")));
    EXPECT_EQ(ini.readString(QStringLiteral("MainGrid"), QStringLiteral("Col1.Width"), {}), QStringLiteral("80"));

    // The next opening reads it; another form's section is its own.
    TSalesReportForm again(SalesReportForm::Detail, dir.path());
    EXPECT_TRUE(again.grid()->isColumnHidden(again.queryModel().columnOf(QStringLiteral("Weight"))));
    EXPECT_FALSE(again.grid()->isColumnHidden(again.queryModel().columnOf(QStringLiteral("Lfcode"))));
    QStringList dalveyOffered;
    ReportFormHooks h;
    h.runFieldDialog = [&](TFrmGridFieldSet &d) {
        dalveyOffered = listed(d);
        return int(QDialog::Rejected);
    };
    TSalesReportForm dalvey(SalesReportForm::Dalvey, dir.path(), nullptr, h);
    EXPECT_FALSE(dalvey.grid()->isColumnHidden(dalvey.queryModel().columnOf(QStringLiteral("Weight"))));
    dalvey.FieldSettings();
    for (const char *never : {"Daily time", "Rebate(%)", "Clerk"})
        EXPECT_FALSE(dalveyOffered.contains(QString::fromLatin1(never))) << never;
    EXPECT_TRUE(dalveyOffered.contains(QStringLiteral("Status")));

    // An unreadable value keeps the design.
    testsupport::TempFolder other;
    other.write(QStringLiteral("GrdFieldcfg.cfg"), "[FrmSaleDetailReport]\r\ncxGrid1DBBandedTableView1Weight.Visible=maybe\r\n");
    tmk::TDM(other.path()).dataModuleCreate();
    TSalesReportForm unreadable(SalesReportForm::Detail, other.path());
    EXPECT_FALSE(unreadable.grid()->isColumnHidden(unreadable.queryModel().columnOf(QStringLiteral("Weight"))));
}

// The field dialog takes the configured face and keeps its large check list; a time range
// whose start lies after its end finds nothing, and no box says so.
TEST(ReportForms, FieldDialogFontAndABackwardsRange)
{
    UploadedSales u(147);
    const QDate today = QDate::currentDate();
    ASSERT_TRUE(u.upload({UploadedSales::sale(301, 1, 100, 250, QDateTime(today, QTime(10, 5)))}));
    tmk::IniFile cfg(u.rig.folder.file(QStringLiteral("SYSTEM.CFG")));
    cfg.writeString(QStringLiteral("Font Option"), QStringLiteral("FontName"), QStringLiteral("DejaVu Serif"));
    cfg.writeInteger(QStringLiteral("Font Option"), QStringLiteral("FontSize"), 11);
    QStringList errors;
    ReportFormHooks h;
    h.error = [&](const QString &e) { errors << e; };
    QFont dialogFont, listFont;
    h.runFieldDialog = [&](TFrmGridFieldSet &d) {
        dialogFont = d.okButton()->font();
        listFont = d.list()->font();
        return int(QDialog::Rejected);
    };
    TSalesReportForm f(SalesReportForm::Detail, u.rig.folder.path(), nullptr, h);
    f.FieldSettings();
    EXPECT_EQ(dialogFont.family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(dialogFont.pointSize(), 11);
    EXPECT_EQ(listFont.family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(listFont.pointSize(), TFrmGridFieldSet::kListFontSize);
    EXPECT_EQ(TFrmGridFieldSet::kListFontSize, 17);

    ASSERT_TRUE(f.Find());
    EXPECT_EQ(f.grid()->model()->rowCount(), 1);
    f.setRange(QDateTime(today, QTime(23, 59, 59)), QDateTime(today, QTime(0, 0)));
    EXPECT_TRUE(f.Find());
    EXPECT_EQ(f.grid()->model()->rowCount(), 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST(ReportForms, ColumnCaptionsComeFromTheLanguageFile)
{
    testsupport::TempFolder dir;
    tmk::TDM(dir.path()).dataModuleCreate();
    dir.write(QStringLiteral("t.lng"), "[FrmSaleDetailReport]\r\ncxGrid1DBBandedTableView1Weight.Caption=Net weight\r\n"
                                       "Button1.Caption=Search\r\n");
    const tmk::LanguageFile language(dir.file(QStringLiteral("t.lng")));
    TSalesReportForm f(SalesReportForm::Detail, dir.path(), &language);
    const int weight = f.queryModel().columnOf(QStringLiteral("Weight"));
    EXPECT_EQ(f.grid()->model()->headerData(weight, Qt::Horizontal).toString(), QStringLiteral("Net weight"));
    EXPECT_EQ(f.columns()[weight].caption, QStringLiteral("Net weight"));
    EXPECT_EQ(f.findChild<QPushButton *>(QStringLiteral("Button1"))->text(), QStringLiteral("Search"));
}

// The sales detail form with the shipped language files: each filter label carries its own
// text ("SaleTime:" first), every box is wide enough for what it holds, a sale time reads whole;
// the weights, which have no format of their own, show as stored under a "0.000" footer.
TEST(ReportForms, DetailFormLabelsWidthsAndDecimals)
{
    UploadedSales u(146);
    const QDate today = QDate::currentDate();
    ASSERT_TRUE(u.upload({UploadedSales::sale(301, 1, 100, 250, QDateTime(today, QTime(10, 5))),
                          UploadedSales::sale(302, 1, 110, 1100, QDateTime(today, QTime(10, 6)))}));
    const struct {
        const char *file;
        QStringList labels;   // FromLBL, ToLBL, ScaleNoLBL, LFCodeLBL, Label1; the unit column
    } cases[] = {
        {"tmk5824_en.lng", {"SaleTime:", "To:", "Scale IP:", "LFCode:", "PlU Name:", "Unit"}},
        {"tmk5824_cn.lng", {"销售时间：", "至：", "秤IP：", "生鲜码：", "品名：", "单位"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        QByteArray shipped;
        ASSERT_TRUE(tmk::files::readAll(testsupport::sourceDir() + QStringLiteral("/scale_link/lang/") + QLatin1String(c.file),
                                        shipped));
        u.rig.folder.write(QLatin1String(c.file), shipped);
        const tmk::LanguageFile language(u.rig.folder.file(QLatin1String(c.file)));
        TSalesReportForm f(SalesReportForm::Detail, u.rig.folder.path(), &language);
        f.resize(1200, 600);
        f.show();
        QStringList shown;
        for (const char *name : {"FromLBL", "ToLBL", "ScaleNoLBL", "LFCodeLBL", "Label1"}) {
            const QLabel *l = f.findChild<QLabel *>(QLatin1String(name));
            shown << (l ? l->text() : QStringLiteral("(no %1)").arg(QLatin1String(name)));
        }
        shown << f.grid()->model()->headerData(f.queryModel().columnOf(QStringLiteral("UnitName")), Qt::Horizontal).toString();
        EXPECT_EQ(shown, c.labels);
        // The filter boxes hold an address, seven digits and a name.
        const QFontMetrics fm(f.scaleEdit()->font());
        EXPECT_GE(f.scaleEdit()->width(), fm.horizontalAdvance(QStringLiteral("255.255.255.255")));
        for (QLineEdit *e : {f.lfStartEdit(), f.lfEndEdit()})
            EXPECT_GE(e->width(), fm.horizontalAdvance(QStringLiteral("0000000")));
        EXPECT_GE(f.nameEdit()->width(), fm.horizontalAdvance(QStringLiteral("Apple Gala")));

        ASSERT_TRUE(f.Find());
        QAbstractItemModel *m = f.grid()->model();
        const int time = f.queryModel().columnOf(QStringLiteral("Saletime"));
        const QString shownTime = m->data(m->index(0, time)).toString();
        EXPECT_EQ(shownTime.size(), 16);   // YYYY-MM-DD HH:MM
        EXPECT_GE(f.grid()->columnWidth(time), f.grid()->fontMetrics().horizontalAdvance(shownTime));
        const int weight = f.queryModel().columnOf(QStringLiteral("Weight"));
        EXPECT_EQ(f.footerTexts()[weight], QStringLiteral("1.350"));
        EXPECT_EQ(m->data(m->index(0, weight)).toString(), QStringLiteral("0.25"));
        EXPECT_EQ(m->data(m->index(1, weight)).toString(), QStringLiteral("1.1"));
    }
}

TEST(ReportForms, FindAndExportWhatTheUploadStored)
{
    UploadedSales u(145);
    const QDate today = QDate::currentDate();
    QList<scalesim::SaleSpec> sales;
    for (int i = 0; i < 4; ++i)
        sales << UploadedSales::sale(300 + i % 2, 1, 100, 250, QDateTime(today, QTime(10, i)));
    ASSERT_TRUE(u.upload(sales));

    QStringList errors;
    QString exportTo = u.rig.folder.file(QStringLiteral("out.htm"));
    ReportFormHooks h;
    h.error = [&](const QString &e) { errors << e; };
    h.askExportFile = [&](const QString &, int *index) {
        *index = 3;   // text
        return exportTo;
    };
    {
        TSalesReportForm f(SalesReportForm::Detail, u.rig.folder.path(), nullptr, h);
        EXPECT_EQ(f.grid()->model()->rowCount(), 0);   // opens empty
        f.lfStartEdit()->setText(QStringLiteral("301"));
        f.lfEndEdit()->setText(QStringLiteral("301"));
        ASSERT_TRUE(f.Find());
        EXPECT_EQ(f.grid()->model()->rowCount(), 2);
        EXPECT_EQ(f.footerTexts()[f.queryModel().columnOf(QStringLiteral("Weight"))], QStringLiteral("0.500"));
        const int lfColumn = f.queryModel().columnOf(QStringLiteral("Lfcode"));
        EXPECT_EQ(dropColumnOnGroupArea(f.groupBox(), lfColumn), lfColumn);   // a header dropped on the group area
        EXPECT_EQ(f.grid()->model()->rowCount(), 1);
        ASSERT_TRUE(f.Export());
        const QList<QByteArray> lines = u.rig.folder.read(QStringLiteral("out.txt")).split('\n');
        EXPECT_EQ(lines.size(), 6);   // header, group, two rows, footer, end
        EXPECT_TRUE(lines[2].startsWith(u.address.toLatin1() + "\t301\tItem 301\t")) << lines[2].constData();

        // Bad input: a message, an empty grid.
        f.lfEndEdit()->setText(QStringLiteral("9999999"));
        EXPECT_FALSE(f.Find());
        EXPECT_EQ(errors.size(), 1);
        EXPECT_EQ(f.grid()->model()->rowCount(), 0);
        // With 7-digit LF codes the same range is sound.
        f.setLfcodeLen(7);
        EXPECT_TRUE(f.Find());
        EXPECT_EQ(errors.size(), 1);
    }
    // DALVEY exports its Status column even when the grid hides it.
    TSalesReportForm d(SalesReportForm::Dalvey, u.rig.folder.path(), nullptr, h);
    exportTo = u.rig.folder.file(QStringLiteral("dalvey"));
    ASSERT_TRUE(d.Find());
    EXPECT_EQ(d.grid()->model()->rowCount(), 4);
    EXPECT_TRUE(d.grid()->isColumnHidden(d.queryModel().columnOf(QStringLiteral("Status"))));
    ASSERT_TRUE(d.Export());
    const QList<QByteArray> lines = u.rig.folder.read(QStringLiteral("dalvey.txt")).split('\n');
    EXPECT_TRUE(lines[0].endsWith("\tStatus\r"));
    EXPECT_TRUE(lines[1].endsWith("\tAbnormal\r"));   // no standard weight
}

namespace {

struct MenuRig {
    explicit MenuRig(const QByteArray &cfg = {})
    {
        dir.write(QStringLiteral("SYSTEM.CFG"), cfg);
        startup.emplace(tmk::InitStartup(dir.path()));
        tmk::TDM(dir.path()).dataModuleCreate();
        CorvexHooks h;
        h.message = [this](QMessageBox::Icon, const QString &t) { messages << t; };
        h.openPath = [this](const QString &p) {
            opened << p;
            return true;
        };
        form.emplace(*startup, QString(), h);
    }
    // Runs the menu item; a modal form it opens is named and closed.
    QString modalOf(const char *command)
    {
        QString name;
        QTimer::singleShot(0, [&] {
            if (QWidget *w = QApplication::activeModalWidget()) {
                name = w->objectName();
                w->close();
            }
        });
        form->action(QString::fromLatin1(command))->trigger();
        return name;
    }
    testsupport::TempFolder dir;
    std::optional<tmk::Startup> startup;
    std::optional<TCorvexForm> form;
    QStringList messages, opened;
};

} // namespace

TEST(ReportForms, MenuItemsOpenTheEditionsReports)
{
    {
        MenuRig r;
        EXPECT_EQ(r.modalOf("NSaleDetail"), QStringLiteral("FrmSaleDetailReport"));
        r.form->show();
        r.form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&*r.form));
        r.form->action(QStringLiteral("Salereport1"))->trigger();
        auto *panel = r.form->findChild<TConditionPanel *>(QStringLiteral("ConPanel1"));
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->isVisible());
        // It comes to the front with the keyboard, also when asked for again while it was
        // behind the main window: typed keys go to its conditions, not to the scale grid.
        for (int pass = 0; pass < 2; ++pass) {
            // (A tool window counts as active with its parent: wait for the keyboard itself.)
            EXPECT_TRUE(QTest::qWaitFor([&] { return panel->isAncestorOf(QApplication::focusWidget()); }, 5000))
                << "pass " << pass << " focus on "
                << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
            EXPECT_EQ(QApplication::activeWindow(), panel) << "pass " << pass;
            r.form->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&*r.form));
            r.form->action(QStringLiteral("Salereport1"))->trigger();
        }
        panel->okButton()->click();   // no sale list yet
        ASSERT_EQ(r.messages.size(), 1);
        EXPECT_TRUE(panel->isVisible());

        const QString day = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
        r.dir.write(QDir(r.form->workDir()).filePath(QStringLiteral("salelist.txt")).mid(r.dir.path().size() + 1),
                    "header\r\n10.0.0.1\t1\t5\tA\t1.00\t4\t2.00\t 1.000\t" + day.toLatin1() + "080000\t0\t" + day.toLatin1()
                        + "080000\t1\t0\r\n");
        panel->okButton()->click();
        EXPECT_FALSE(panel->isVisible());
        const QString report = QDir(r.form->programDir()).filePath(QStringLiteral("SalesR1.txt"));
        ASSERT_EQ(r.opened, QStringList{report});
        QFile f(report);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        EXPECT_EQ(lines[1], "Scale No: 10.0.0.1\r");
        EXPECT_EQ(lines.value(lines.size() - 2), "TotalPrice:      2.00  TotalWeight:   1.000   Number of Sales:1\r");
    }
    {
        MenuRig r("[Version]\r\nCompanyID=Dalvey\r\n");
        EXPECT_EQ(r.modalOf("NSaleDetail"), QStringLiteral("FrmDalveySaleDetailReportForm"));
    }
    {
        MenuRig r("[Version]\r\nCompanyID=ZUDUZIVED\r\n");
        EXPECT_EQ(r.modalOf("NSaleDetail"), QStringLiteral("FrmZuduzivedSaleDetailReport"));
        EXPECT_EQ(r.modalOf("Salereport1"), QStringLiteral("FrmZuduzivedSaleGSTTotalReport"));
    }
}

// The grid of a report form: a row indicator with each row's number (bold red on a selected
// row), the band fixed on the left with the scale's address, the scrolling band and the "GST"
// band, and groups nested in the order the columns were dropped on the group area.
TEST(ReportForms, RowIndicatorBandsAndNestedGroups)
{
    UploadedSales u(99);
    const QDate today = QDate::currentDate();
    QList<scalesim::SaleSpec> sales;
    for (int i = 0; i < 6; ++i)   // LF codes 300 and 301, each with clerks 1 and 2
        sales << UploadedSales::sale(300 + i % 2, 1 + (i / 2) % 2, 100 + i, 250, QDateTime(today, QTime(10, i)));
    ASSERT_TRUE(u.upload(sales));

    TSalesReportForm f(SalesReportForm::ZuduzivedDetail, u.rig.folder.path());
    f.show();
    ASSERT_TRUE(f.Find());
    const int scaleId = f.queryModel().columnOf(QStringLiteral("ScaleId"));
    const int lf = f.queryModel().columnOf(QStringLiteral("Lfcode"));
    const int clerk = f.queryModel().columnOf(QStringLiteral("Clerk"));
    // Bands: the scale's address fixed on the left, the rest scrolling, the tax columns under "GST".
    EXPECT_FALSE(f.fixedBand()->isColumnHidden(scaleId));
    EXPECT_TRUE(f.grid()->isColumnHidden(scaleId));
    EXPECT_TRUE(f.fixedBand()->isColumnHidden(lf));
    EXPECT_FALSE(f.grid()->isColumnHidden(lf));
    ASSERT_EQ(f.bandHeader()->count(), 2);
    EXPECT_EQ(f.bandHeader()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("GST"));
    int gstWidth = 0;
    for (const char *c : {"CGST", "CGSTMoney", "SGST", "SGSTMoney"})
        gstWidth += f.grid()->columnWidth(f.queryModel().columnOf(QLatin1String(c)));
    EXPECT_EQ(f.bandHeader()->sectionSize(1), gstWidth);

    // Flat: the indicator numbers the rows.
    QAbstractItemModel *m = f.grid()->model();
    EXPECT_EQ(m->index(4, 0).data(ReportGroupingModel::RowNumberRole).toInt(), 5);

    // Lfcode, then Clerk within it.
    dropColumnOnGroupArea(f.groupBox(), lf);
    dropColumnOnGroupArea(f.groupBox(), clerk);
    EXPECT_EQ(f.groupColumns(), (QList<int>{lf, clerk}));
    ASSERT_EQ(m->rowCount(), 2);                      // LF 300, 301
    const QModelIndex lf300 = m->index(0, 0);
    ASSERT_EQ(m->rowCount(lf300), 2);                 // clerks 1, 2
    const QModelIndex clerk2 = m->index(1, 0, lf300);
    EXPECT_EQ(m->rowCount(clerk2), 1);
    EXPECT_EQ(clerk2.data(ReportGroupingModel::GroupLevelRole).toInt(), 2);
    EXPECT_EQ(m->index(1, f.queryModel().columnOf(QStringLiteral("Weight")), lf300).data().toString(), QStringLiteral("0.250"));
    // Numbers in the expanded grid: LF 300 (1), clerk 1 (2), its two rows (3, 4), clerk 2 (5), its row (6), LF 301 (7).
    EXPECT_EQ(lf300.data(ReportGroupingModel::RowNumberRole).toInt(), 1);
    EXPECT_EQ(m->index(1, 0, m->index(0, 0, lf300)).data(ReportGroupingModel::RowNumberRole).toInt(), 4);
    EXPECT_EQ(m->index(0, 0, clerk2).data(ReportGroupingModel::RowNumberRole).toInt(), 6);
    EXPECT_EQ(m->index(1, 0).data(ReportGroupingModel::RowNumberRole).toInt(), 7);
    EXPECT_EQ(m->data(m->index(0, scaleId), Qt::DisplayRole).toString(), QStringLiteral("Lfcode : 300"));

    // A selected row's number is drawn bold and red; the others are not red.
    const QModelIndex row4 = m->index(1, 0, m->index(0, 0, lf300));
    f.grid()->selectionModel()->select(row4, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QApplication::processEvents();
    EXPECT_TRUE(f.rowIndicator()->selectionModel()->isSelected(row4));
    const QImage shot = f.rowIndicator()->viewport()->grab().toImage();
    const auto redIn = [&](const QRect &r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                n += c.red() > 200 && c.green() < 80 && c.blue() < 80;
            }
        return n;
    };
    const QRect selected = f.rowIndicator()->visualRect(row4);
    const QRect other = f.rowIndicator()->visualRect(m->index(0, 0, m->index(0, 0, lf300)));
    ASSERT_TRUE(selected.isValid() && other.isValid());
    EXPECT_GT(redIn(selected), 5);
    EXPECT_EQ(redIn(other), 0);
    const QString png = qEnvironmentVariable("REPORT_GRID_SHOT");
    if (!png.isEmpty())
        f.grab().save(png);

    // "-" ends the grouping.
    f.groupBox()->setCurrentIndex(0);
    EXPECT_TRUE(f.groupColumns().isEmpty());
    EXPECT_EQ(m->rowCount(), 6);
}
