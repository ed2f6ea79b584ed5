// Every window of TMK5824 opened as a user opens it, with the shipped language files in English
// and in Chinese: no text it shows is a bare language key or in the other language. Every key of
// every form section of the shipped files names a part that exists on that form.
#include "test_support.h"
#include "window_texts.h"

#include "core/base/ansi_codec.h"
#include "core/base/files.h"
#include "core/data_module.h"
#include "core/startup.h"
#include "core/ui/translate_form.h"
#include "core/ui/ui_routines.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/scale_grid_view.h"
#include "scale_link/ui/online_test_dlg.h"
#include "scale_link/ui/other_barcode_form.h"
#include "scale_link/ui/report_forms.h"
#include "scale_link/ui/small_forms.h"
#include "core/barcode_elements.h"
#include "core/config.h"
#include "core/ui/hotkey_set_form.h"
#include "core/ui/import_plu_set_form.h"
#include "core/ui/input_box.h"
#include "core/ui/weight_unit_set_form.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace tmk5824;

namespace {

struct LookRun {
    explicit LookRun(bool chinese) : check(chinese) {}
    testsupport::WindowTexts check;
    QStringList messages;
};

// Opens every window of the program in one language and looks at each.
void lookAtEveryWindow(bool chinese, LookRun &run)
{
    tmk::AnsiCodec::setCurrent(chinese ? "GBK" : "windows-1252");
    testsupport::TempFolder dir;
    const char *lng = chinese ? "tmk5824_cn.lng" : "tmk5824_en.lng";
    dir.write(QStringLiteral("SYSTEM.CFG"), testsupport::languageSettings(chinese));
    dir.write(QLatin1String(lng), testsupport::shippedLanguageFile("scale_link", lng));

    testsupport::WindowTexts &check = run.check;
    for (const tmk::LanguageDefault &d : tmk::tmk5824LanguageDefaults())
        if (qstrcmp(d.section, "Strings") == 0)
            check.rawKeys.insert(QString::fromLatin1(d.key));
    // Units, key names and program names are the same in both languages; so are the font faces
    // of the scale-font page, the file list and the product lines of the About box.
    check.allowedWords = {QStringLiteral("kg"),       QStringLiteral("lb"),       QStringLiteral("oz"),
                          QStringLiteral("pcs"),      QStringLiteral("Ctrl"),     QStringLiteral("Alt"),
                          QStringLiteral("Itemdesk"), QStringLiteral("Tagsmith"), QStringLiteral("Fendrel")};
    check.dataWidgets = {QStringLiteral("PreferDlg.SBCSNameCombo"), QStringLiteral("PreferDlg.DBCSNameCombo"),
                         QStringLiteral("CorvexForm.FileListBox1"), QStringLiteral("AboutBox.ProductName"),
                         QStringLiteral("AboutBox.Version"),        QStringLiteral("AboutBox.BuildLabel"),
                         QStringLiteral("AboutBox.Copyright"),      QStringLiteral("AboutBox.Comments")};
    // The service windows behind the Ctrl+Alt keys keep the texts they are given: the self test's
    // in Chinese, the others' (temperature tables, memory ranges, communication timing) in English.
    check.fixedWindows = {QStringLiteral("SelfTestSettingDlg"), QStringLiteral("CounterDlg"), QStringLiteral("TemperDlg"),
                          QStringLiteral("DataDlg"), QStringLiteral("ConnectDlg")};

    tmk::Startup startup = tmk::InitStartup(dir.path());
    // The sales database as the program's start makes it, before any window.
    tmk::TDM(dir.path()).dataModuleCreate();
    CorvexHooks h;
    h.message = [&](QMessageBox::Icon, const QString &t) {
        run.messages << t;
        check.text(QStringLiteral("message"), t);
    };
    h.askFile = [](const QString &, const QString &, bool) { return QString(); };
    h.askText = [](const QString &, const QString &, QString &) { return false; };
    h.askExitMode = [] { return 2; };
    h.startProgram = [](const QString &, const QStringList &) { return true; };
    h.openPath = [](const QString &) { return true; };
    h.askFont = [](QFont &) { return false; };
    h.importPluText = [](const QString &) { return 0; };
    TCorvexForm form(startup, QString(), h);
    form.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    QCoreApplication::processEvents();

    // The windows made at start, the main window first.
    check.lookAtStart(&form);

    testsupport::Modals modals(check);
    // Communication timing asks its values in the input box with fixed texts: only looked at in
    // English, where they belong.
    modals.on(QStringLiteral("ShowInputFrm"), [&](QWidget *w) {
        if (!chinese)
            check.look(w);
        testsupport::Modals::close(w);
    });
    // The keyboard layout editor of a scale row, with its print preview and its PLU picker (the
    // row's PLU file is missing: the board and the picker stay empty of shop data).
    dir.write(QStringLiteral("keys.Key"), "11\r\n");
    form.scaleGrid().setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    form.scaleGrid().setText(1, ScaleGrid::KeyFile, QStringLiteral("keys.Key"));
    form.gridView()->setCurrentCell(1, ScaleGrid::KeyFile);
    modals.on(QStringLiteral("FrmHotKeySet"), [&](QWidget *w) {
        // The editor itself (its caption the key file, its fonts the keys') is looked at below.
        auto *editor = static_cast<tmk::TFrmHotKeySet *>(w);
        editor->keyPressed(1, Qt::LeftButton, Qt::NoModifier, QPoint());
        editor->findChild<QPushButton *>(QStringLiteral("btnPrint"))->click();   // the print preview
        if (QAction *load = editor->keyMenu()->findChild<QAction *>(QStringLiteral("PLU1")))
            load->trigger();   // the PLU picker
        else
            ADD_FAILURE() << "the key menu's items are not named";
        testsupport::Modals::close(editor);
    });
    for (const char *command : {"Preferences1", "Setfunction1", "CommsetItem", "AboutItem", "Download1", "Detectport1",
                                "NSaleDetail", "CommTiming", "KeyboardLayoutEditor", "UploadScaleProgram",
                                "UploadMemoryRange", "ClearMemoryRange", "CounterTemperatureTable", "TemperatureAdjust",
                                "SelfTest", "ViewLFZKcode1", "ChangeskinItem", "Salereport1", "Broadcastdata1", "OtherBarcodeSet",
                                "Cycletest1", "UploadSecurityLog", "Viewlog1", "FontItem"})
        modals.run([&] { form.runCommand(QLatin1String(command)); });
    // The line-status window, made at its first opening after the start, with a scale whose
    // three timed tasks ended complete, failed and without a connection.
    {
        std::array<tmk::AnsiString, 11> columns;
        columns[tmk::TCorvexMachine::Address] = "127.0.0.9";
        tmk::TMachineList &list = form.machineList();
        list.AddOrUpdate("1", columns);
        const int states[3] = {0, -1, -2};
        for (int t : {tmk::TCorvexMachine::TaskPlu, tmk::TCorvexMachine::TaskPluUpdate, tmk::TCorvexMachine::TaskHotkey}) {
            list.GetMachine(0)->tasks[size_t(t)].Enabled = 1;
            list.GetMachine(0)->tasks[size_t(t)].State = states[t - tmk::TCorvexMachine::TaskPlu];
        }
        form.runCommand(QStringLiteral("LineStatus"));
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("ALinestatusfrm")) {
                check.look(w);
                w->resize(820, 160);
                const QString screens = testsupport::programBinDir() + QStringLiteral("/../screens");
                QDir().mkpath(screens);
                w->grab().save(screens + (chinese ? QStringLiteral("/line_status_cn.png") : QStringLiteral("/line_status_en.png")));
                w->hide();
            }
        list.Clear();
    }
    // The sale report's panel stays open beside the main window; its OK without a sale list
    // tells so.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("ConPanel1")) {
            check.look(w);
            if (auto *ok = w->findChild<QPushButton *>(QStringLiteral("BtnSelectCon")))
                ok->click();
            w->hide();
        }
    // The report forms of the other editions.
    for (SalesReportForm f : {SalesReportForm::Dalvey, SalesReportForm::ZuduzivedDetail, SalesReportForm::GstTotal}) {
        TSalesReportForm report(f, dir.path(), &startup.language());
        check.look(&report);
        TFrmGridFieldSet fields(dir.path() + QStringLiteral("/GrdFieldcfg.cfg"));
        tmk::TranslateForm(&fields, startup.language());
        check.look(&fields);
    }
    // Windows a command here opens only beside a scale or a file: made as their commands make them.
    const tmk::LanguageFile &language = startup.language();
    {
        TfrmExitConfirm exit(&language, dir.path());
        check.look(&exit);
        TFrmWeightCalibrationRemindSet remind(dir.path(), &language);
        check.look(&remind);
        TTestDlg test(dir.path(), language);
        check.look(&test);
        TFrmOtherBarCodeSet other(dir.path(), language, tmk::BarcodeElementTable::builtIn(tmk::BarcodeElementTable::Kind::ScaleLink), true);
        check.look(&other);
        tmk::TFrmHotKeySet keys(QString(), QString(), 2);
        tmk::TranslateForm(&keys, language);
        check.look(&keys);
        tmk::TShowInputFrm input([&](const QString &id) { return language.LangStr(id); }, QStringLiteral("sButtonOK"),
                                 QStringLiteral("sButtonCancel"));
        tmk::TranslateForm(&input, language);
        check.look(&input);
        tmk::TConfig config(dir.path());
        QStringList map;
        tmk::TFrmImportPluSet import(config, language, 2, QString(), map);
        check.look(&import);
        tmk::TFrmWeightUnitSet units(startup.systemCfg(), language, map);
        check.look(&units);
    }
    tmk::AnsiCodec::setCurrent("GBK");
}

} // namespace

TEST(Tmk5824Texts, EveryWindowSpeaksEnglishWithoutRawKeys)
{
    LookRun run(false);
    lookAtEveryWindow(false, run);
    EXPECT_TRUE(run.check.problems.isEmpty()) << run.check.problems.join(u'\n').toStdString();
    for (const char *name : {"CorvexForm", "PreferDlg", "SetFunForm", "CommDlg", "AboutBox", "DetectPortDlg",
                             "FrmSaleDetailReport", "StatusForm", "ConPanel1", "FrmDalveySaleDetailReportForm",
                             "FrmZuduzivedSaleDetailReport", "FrmZuduzivedSaleGSTTotalReport", "FrmGridFieldSet",
                             "DataSel1Dlg", "DataSelDlg", "frmExitConfirm", "FrmHotKeySet", "FrmImportPluSet",
                             "ALinestatusfrm", "FrmHotKeySetPreView", "FrmChoicePlu"})
        EXPECT_TRUE(run.check.windows.contains(QLatin1String(name)))
            << name << " was not opened: " << run.check.windows.join(u' ').toStdString();
}

TEST(Tmk5824Texts, EveryWindowSpeaksChineseWithoutRawKeys)
{
    LookRun run(true);
    lookAtEveryWindow(true, run);
    EXPECT_TRUE(run.check.problems.isEmpty()) << run.check.problems.join(u'\n').toStdString();
    EXPECT_GE(run.check.windows.size(), 20) << run.check.windows.join(u' ').toStdString();
}

TEST(Tmk5824Texts, EveryKeyOfTheShippedFilesNamesAPartOfItsForm)
{
    LookRun run(true);
    lookAtEveryWindow(true, run);
    // The reverse test's window opens only on a serial port that opens. The tray menu exists
    // only on a desktop with a tray. Parts of the default table that these forms lay out
    // otherwise: the DALVEY form has no "only abnormal" box, the extended barcode grid no
    // record-number column, the layout editor its key properties in a panel rather than on a tab.
    const QStringList elsewhere{QStringLiteral("ReverseTestDlg"),
                                QStringLiteral("CorvexForm/NRestore.Caption"),
                                QStringLiteral("CorvexForm/NExitApp.Caption"),
                                QStringLiteral("FrmDalveySaleDetailReportForm/CheckBox1.Caption"),
                                QStringLiteral("FrmOtherBarCodeSet/cxGrid1DBTableView1RecId.Caption"),
                                QStringLiteral("FrmHotKeySet/TabProperty.Caption")};
    for (const char *file : {"tmk5824_en.lng", "tmk5824_cn.lng"})
        testsupport::expectEveryKeyNamesAPart("scale_link", file, run.check.names, elsewhere);
}

// A reverse test on a port that cannot be opened is told in a box titled and worded in the
// program's language; only the port's name, its device and the system's reason are as given.
TEST(Tmk5824Texts, ReverseTestWarningSpeaksTheProgramsLanguage)
{
    struct Restore {
        ~Restore()
        {
            tmk::AnsiCodec::setCurrent("GBK");
            tmk::SetMessageDlgTitles(tmk::MessageDlgTitlesOf(QStringLiteral("_en")));
        }
    } restore;
    for (const bool chinese : {false, true}) {
        SCOPED_TRACE(chinese ? "Chinese" : "English");
        tmk::AnsiCodec::setCurrent(chinese ? "GBK" : "windows-1252");
        testsupport::TempFolder dir;
        const char *lng = chinese ? "tmk5824_cn.lng" : "tmk5824_en.lng";
        const QString device = dir.file(QStringLiteral("no-such-port"));
        dir.write(QStringLiteral("SYSTEM.CFG"), testsupport::languageSettings(chinese) + "[Comm]\r\nPort=3\r\n"
                                                    + "[SerialDevices]\r\nCOM3=" + device.toUtf8() + "\r\n");
        dir.write(QLatin1String(lng), testsupport::shippedLanguageFile("scale_link", lng));
        tmk::Startup startup = tmk::InitStartup(dir.path());
        CorvexHooks h;   // the message boxes are the program's own
        h.askFile = [](const QString &, const QString &, bool) { return QString(); };
        h.askText = [](const QString &, const QString &, QString &) { return false; };
        h.askExitMode = [] { return 2; };
        h.startProgram = [](const QString &, const QStringList &) { return true; };
        h.openPath = [](const QString &) { return true; };
        TCorvexForm form(startup, QString(), h);

        testsupport::WindowTexts check(chinese);
        check.userPart = QRegularExpression(QStringLiteral("\\(.*\\)|[:：].*$"));
        testsupport::Modals modals(check);
        QStringList titles, texts;
        modals.on(QString(), [&](QWidget *w) {
            titles << w->windowTitle();
            if (auto *box = qobject_cast<QMessageBox *>(w))
                texts << box->text();
            modals.lookAndClose(w);
        });
        modals.run([&] { form.runCommand(QStringLiteral("Reversetest1")); });
        ASSERT_EQ(titles.size(), 1);
        EXPECT_EQ(titles[0], chinese ? QStringLiteral("警告") : QStringLiteral("Warning"));
        ASSERT_EQ(texts.size(), 1);
        EXPECT_TRUE(texts[0].startsWith(QStringLiteral("COM3 (") + device + u')')) << texts[0].toStdString();
        EXPECT_TRUE(check.problems.isEmpty()) << check.problems.join(u'\n').toStdString();
    }
}
