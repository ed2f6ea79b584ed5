// Every window of the PLU manager opened as a user opens it, in English and in Chinese: no text
// it shows is a bare language identifier ("sOK") and none is in the other language. Also the
// main window's start state and the progress window's error colours.
#include "test_support.h"
#include "window_texts.h"
#include "plu_manager/itemdesk_startup.h"
#include "plu_manager/ui/main_form.h"
#include "plu_manager/ui/message_forms.h"
#include "plu_manager/ui/print_forms.h"
#include "plu_manager/ui/sheet_table_model.h"
#include "plu_manager/ui/sheet_view.h"
#include "plu_manager/ui/transfer_dialogs.h"

#include "core/base/ansi_codec.h"
#include "core/ui/hotkey_set_form.h"
#include "core/ui/import_plu_set_form.h"
#include "core/ui/input_box.h"
#include "core/ui/progress_form.h"
#include "core/ui/ui_routines.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace itemdesk;

namespace {

using testsupport::Modals;

// Looks at Itemdesk's windows: its raw keys are the keys of its [Strings] tables.
void setUpCheck(testsupport::WindowTexts &check)
{
    for (auto table : {itemdeskLanguageDefaults(), itemdeskFormTexts()})
        for (const tmk::LanguageDefault &d : table)
            if (qstrcmp(d.section, "Strings") == 0)
                check.rawKeys.insert(QString::fromLatin1(d.key));
    check.allowedWords = {QStringLiteral("Ctrl"), QStringLiteral("Excel"), QStringLiteral("plu"),
                          QStringLiteral("oz"),   QStringLiteral("mg"),    QStringLiteral("ug")};
    // The product lines of the About box come from SYSTEM.CFG, not from the language file.
    // Nor are the font names of the layout editor's keys.
    check.dataWidgets = {QStringLiteral("AboutBox.ProductName"), QStringLiteral("AboutBox.Version"),
                         QStringLiteral("AboutBox.BuildLabel"),  QStringLiteral("AboutBox.Copyright"),
                         QStringLiteral("AboutBox.Comments"),    QStringLiteral("FrmHotKeySet.Font1"),
                         QStringLiteral("FrmHotKeySet.Font2")};
    // The layout editor's "cancel picture" item has the Chinese text as its English default, and
    // the information grid's row-number title is "NO" in both languages.
    check.fixedTexts = {QStringLiteral("取消图片"), QStringLiteral("NO")};
    // The weight-unit menu lists the scale's unit names, the same in every language.
    check.fixedMenus = {QStringLiteral("WeightUnitMenu")};
    // The sheet's file name in the main window's caption is the user's.
    check.userPart = QRegularExpression(QStringLiteral("~\\[.*\\]"));
    // The titles of the tab and the table columns that a setting hides are looked at too.
    check.hiddenTitles = true;
}

QByteArray settingsFor(bool chinese)
{
    return QByteArray("[Language]\r\nCode=") + (chinese ? "CHINESE\r\nlngstr=_cn\r\n" : "ENGLISH\r\nlngstr=_en\r\n")
           + "[Function]\r\nIsShowPT=1\r\nIsShowGST=1\r\nisShowCusHotKeyFun=1\r\n[Default]\r\nPRODATEBOOL=1\r\n";
}

// Opens every window of the program and returns what was wrong with their texts.
QStringList checkEveryWindow(bool chinese, QStringList *windows)
{
    tmk::AnsiCodec::setCurrent(chinese ? "GBK" : "windows-1252");
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), settingsFor(chinese));
    folder.write(QStringLiteral("import.txt"), "Apple\t11\t1001\t7\t250\n");
    testsupport::WindowTexts check(chinese);
    setUpCheck(check);
    QStringList messages;
    TMainForm::Hooks hooks;
    hooks.message = [&](const QString &text, tmk::MsgDlgType, tmk::MsgDlgButtons) {
        messages << text;
        check.text(QStringLiteral("message"), text);
        return int(tmk::mrOk);
    };
    QString file;
    hooks.askFile = [&](bool, const QString &) { return file; };
    hooks.askFileIndexed = [&](bool, const QStringList &, int &) { return file; };
    TMainForm form(folder.path(), {}, nullptr, hooks);
    form.show();
    PluSheet &sheet = form.sheet();
    sheet.setCell(ColName, 1, QStringLiteral("1"));
    sheet.setCell(ColLfCode, 1, QStringLiteral("11"));
    sheet.setPluCount(1);
    form.sheetChanged();
    EXPECT_TRUE(form.SaveFile(folder.file(QStringLiteral("shop.TXP"))));   // nutrition needs a saved sheet

    check.look(&form);
    Modals modals(check);
    // The input box refuses an empty entry with its own text.
    modals.on(QStringLiteral("ShowInputFrm"), [&](QWidget *w) {
        check.look(w);
        w->findChild<QPushButton *>(QStringLiteral("OKBtn"))->click();
        Modals::close(w);
    });
    modals.on(QStringLiteral("FrmImportPluSet"), [&](QWidget *w) {
        check.look(w);
        static_cast<tmk::TFrmImportPluSet *>(w)->weightUnits();
        Modals::close(w);
    });
    modals.on(QStringLiteral("FrmDepartmentSet"), [&](QWidget *w) {
        check.look(w);
        w->findChild<QPushButton *>(QStringLiteral("btnEdit"))->click();
        check.look(w);
        Modals::close(w);
    });
    modals.on(QStringLiteral("FrmLfcodeNutritionSet"), [&](QWidget *w) {
        check.look(w);
        w->findChild<QPushButton *>(QStringLiteral("btnAdd"))->click();   // the element picker
        Modals::close(w);
    });
    modals.on(QStringLiteral("Rebateselectfrm"), [&](QWidget *w) {
        check.look(w);
        auto *period = w->findChild<QAbstractButton *>(QStringLiteral("DiscountperiodRg"));
        auto *edit = w->findChild<QPushButton *>(QStringLiteral("btnEdit"));
        EXPECT_TRUE(period && edit) << "the rebate window's buttons are not named for the language file";
        if (period && edit) {
            period->click();
            edit->click();   // the schedule
        }
        Modals::close(w);
    });
    modals.on(QStringLiteral("FrmHotKeySet"), [&](QWidget *w) {
        auto *editor = static_cast<tmk::TFrmHotKeySet *>(w);
        check.look(editor);
        editor->keyPressed(1, Qt::LeftButton, Qt::NoModifier, QPoint());   // the key's page inspector
        check.look(editor);
        editor->findChild<QPushButton *>(QStringLiteral("btnPrint"))->click();   // the print preview
        QAction *load = editor->keyMenu()->findChild<QAction *>(QStringLiteral("PLU1"));
        EXPECT_TRUE(load) << "the key menu's items are not named for the language file";
        if (load)
            load->trigger();   // the PLU picker
        Modals::close(editor);
    });
    modals.on(QStringLiteral("SelectDownFrm"), [&](QWidget *w) {
        check.look(w);
        static_cast<QDialog *>(w)->accept();   // then the link dialog
    });

    for (const char *command : {"Preferences1", "PrintSetup1", "Print1", "MoveItem", "NDataImport", "InfoItem",
                                "MessageItem", "RebateItem", "NNutritionSet", "NPacktypeSet", "HotkeyBtn",
                                "DownloadPLUItem", "UploadPLUItem", "AboutItem"})
        modals.run([&] { form.runCommand(QLatin1String(command)); });
    // The windows the sheet's cells open.
    for (int col : {ColBarcode, ColDept, ColMessage1, ColMultiLabel, ColRebate, ColNutrition}) {
        form.grid()->setCurrentCell(col, 1);
        modals.run([&] { QTest::keyClick(form.grid(), Qt::Key_Space); });
    }
    // The import (last: it clears the sheet).
    file = folder.file(QStringLiteral("import.txt"));
    modals.run([&] { form.runCommand(QStringLiteral("ImportfromExcel1")); });
    // Windows that show without a dialog of their own here: the progress window, the printing
    // note, the scale list, the message map's address, the Brazilian information grid.
    check.look(form.findChild<tmk::TProgressForm *>());
    TSelectDownFrm choices(folder.path(), &form);
    check.look(&choices);
    TPrintingDlg printing(&form);
    check.look(&printing);
    TIpListFrm scales(&form);
    check.look(&scales);
    TMapipfrm address(&form);
    check.look(&address);
    check.look(&form.messageForms().inform());

    tmk::AnsiCodec::setCurrent("GBK");
    *windows = check.windows;
    return check.problems;
}

} // namespace

TEST(ItemdeskTexts, EveryWindowSpeaksEnglishWithoutRawKeys)
{
    QStringList windows;
    const QStringList problems = checkEveryWindow(false, &windows);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    // Every window was reached.
    for (const char *name : {"MainForm", "DefineDlg", "PageDlg", "PrnDlg", "ShowInputFrm", "FrmImportPluSet",
                             "FrmWeightUnitSet", "InfoForm", "MesEditDlg", "RebateDlg", "FrmNutritionSet",
                             "FrmPackTypeFunSet", "FrmHotKeySet", "FrmHotKeySetPreView", "FrmChoicePlu", "SelectDownFrm",
                             "CommDlg", "AboutBox", "ImportDlg", "FrmBarcode", "FrmDepartmentSet", "InputForm",
                             "MultiLabelDlg", "Rebateselectfrm", "FrmLfcodeNutritionSet", "ProgressForm", "PrintingDlg",
                             "IpListFrm", "Mapipfrm", "Inform"})
        EXPECT_TRUE(windows.contains(QLatin1String(name))) << name << " was not opened: " << windows.join(u' ').toStdString();
}

TEST(ItemdeskTexts, EveryWindowSpeaksChineseWithoutRawKeys)
{
    QStringList windows;
    const QStringList problems = checkEveryWindow(true, &windows);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    EXPECT_GE(windows.size(), 30) << windows.join(u' ').toStdString();
}

TEST(ItemdeskTexts, ChineseLanguageFileIsWrittenInGbk)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), settingsFor(true));
    InitItemdeskStartup(folder.path());
    const QByteArray file = folder.read(QStringLiteral("itemdesk_cn.lng"));
    // The barcode form's caption 选择条码 in GBK, not in UTF-8.
    EXPECT_TRUE(file.contains("Caption=\xD1\xA1\xD4\xF1\xCC\xF5\xC2\xEB")) << "no GBK caption";
    EXPECT_FALSE(file.contains("\xE9\x80\x89\xE6\x8B\xA9")) << "UTF-8 text in the Chinese language file";
}

TEST(ItemdeskTexts, InputBoxShowsItsOwnTextsWhereTheLanguageFileHasNone)
{
    // A lookup that knows nothing gives the identifiers back: the box still speaks.
    tmk::TShowInputFrm box([](const QString &id) { return id; }, QStringLiteral("sOK"), QStringLiteral("sCancel"));
    EXPECT_EQ(box.findChild<QPushButton *>(QStringLiteral("OKBtn"))->text(), QStringLiteral("OK"));
    EXPECT_EQ(box.findChild<QPushButton *>(QStringLiteral("CancelBtn"))->text(), QStringLiteral("Cancel"));
    QString refusal;
    QTimer::singleShot(0, [&] {
        if (auto *m = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            refusal = m->text();
            m->reject();
        }
    });
    box.accept();   // empty: refused
    EXPECT_EQ(refusal, QStringLiteral("Can not be empty, please re-enter"));
}

// Move to asks in Itemdesk's input box, which takes a number only: letters are not typed, a
// text that is no number is refused with its message and the box stays open; a row number moves
// the row.
TEST(ItemdeskWindow, MoveToAsksForANumberOnly)
{
    testsupport::TempFolder folder;
    TMainForm form(folder.path());
    form.show();
    form.sheet().setCell(ColName, 1, QStringLiteral("First"));
    form.sheet().setCell(ColName, 2, QStringLiteral("Second"));
    form.sheet().UpdatePluCount();
    form.grid()->setCurrentCell(ColName, 1);
    QString typed, refusal;
    bool stayedOpen = false;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<tmk::TShowInputFrm *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        QTest::keyClicks(box->edit(), QStringLiteral("abc2x"));
        typed = box->edit()->text();
        box->edit()->setText(QStringLiteral("1-2"));
        QTimer::singleShot(0, [&] {
            if (auto *m = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                refusal = m->text();
                m->accept();
            }
        });
        box->accept();
        stayedOpen = box->isVisible();
        box->edit()->setText(QStringLiteral("2"));
        box->accept();
    });
    ASSERT_TRUE(form.runCommand(QStringLiteral("MoveItem")));
    EXPECT_EQ(typed, QStringLiteral("2"));
    EXPECT_EQ(refusal, form.LangStr(QStringLiteral("InvalidNumReEnter")) == QStringLiteral("InvalidNumReEnter")
                           ? QStringLiteral("The number you entered is not valid. Please re-enter")
                           : form.LangStr(QStringLiteral("InvalidNumReEnter")));
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(form.sheet().cell(ColName, 2), QStringLiteral("First"));
}

TEST(ItemdeskWindow, OpensMaximized)
{
    testsupport::TempFolder folder;
    TMainForm form(folder.path());
    form.show();
    EXPECT_TRUE(form.windowState() & Qt::WindowMaximized);
}

TEST(ItemdeskWindow, ErrorStatusIsReadable)
{
    testsupport::TempFolder folder;
    TMainForm form(folder.path());
    form.show();
    tmk::TProgressForm &progress = *form.findChild<tmk::TProgressForm *>();
    progress.show();
    progress.SetStatus(true, QStringLiteral("Communicate error!"));
    auto *status = progress.findChild<QLabel *>(QStringLiteral("StatusLabel"));
    // Contrast of text and background as WCAG measures it: 4.5 or more reads well.
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double a = luminance(status->palette().color(QPalette::WindowText));
    const double b = luminance(status->palette().color(QPalette::Window));
    EXPECT_GE((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05), 4.5);
    EXPECT_NE(status->palette().color(QPalette::Window), progress.palette().color(QPalette::Window)) << "an error stands out";
    progress.SetStatus(false, QStringLiteral("Connect..."));
    EXPECT_EQ(status->palette().color(QPalette::WindowText), QColor(Qt::darkBlue));
    progress.hide();
}

// The program's message boxes are titled in its language: a warning by the language file's
// sWarning (a text the user changed is shown), the other kinds by the program's own titles.
TEST(ItemdeskTexts, MessageBoxTitlesSpeakTheProgramsLanguage)
{
    struct Restore {
        ~Restore()
        {
            tmk::AnsiCodec::setCurrent("GBK");
            tmk::SetMessageDlgTitles(tmk::MessageDlgTitlesOf(QStringLiteral("_en")));
        }
    } restore;
    const tmk::MsgDlgType types[] = {tmk::MsgDlgType::Warning, tmk::MsgDlgType::Error, tmk::MsgDlgType::Information,
                                     tmk::MsgDlgType::Confirmation};
    for (const bool chinese : {false, true}) {
        SCOPED_TRACE(chinese ? "Chinese" : "English");
        tmk::AnsiCodec::setCurrent(chinese ? "GBK" : "windows-1252");
        testsupport::TempFolder folder;
        folder.write(QStringLiteral("SYSTEM.CFG"), settingsFor(chinese));
        const QString ownWarning = chinese ? QStringLiteral("注意") : QStringLiteral("Careful");
        folder.write(chinese ? QStringLiteral("itemdesk_cn.lng") : QStringLiteral("itemdesk_en.lng"),
                     tmk::AnsiCodec::current().fromUnicode(QStringLiteral("[Strings]\r\nsWarning=") + ownWarning
                                                           + QStringLiteral("\r\n")));
        TMainForm form(folder.path());
        testsupport::WindowTexts check(chinese);
        setUpCheck(check);
        Modals modals(check);
        QStringList titles;
        modals.on(QString(), [&](QWidget *w) {
            titles << w->windowTitle();
            modals.lookAndClose(w);
        });
        for (const tmk::MsgDlgType type : types)
            modals.run([&] { form.message(form.LangStr(QStringLiteral("sFileNotSaved")), type); });
        const QStringList expected = chinese ? QStringList{ownWarning, QStringLiteral("错误"), QStringLiteral("信息"),
                                                           QStringLiteral("确认")}
                                             : QStringList{ownWarning, QStringLiteral("Error"),
                                                           QStringLiteral("Information"), QStringLiteral("Confirm")};
        EXPECT_EQ(titles, expected);
        EXPECT_TRUE(check.problems.isEmpty()) << check.problems.join(u'\n').toStdString();
    }
}
