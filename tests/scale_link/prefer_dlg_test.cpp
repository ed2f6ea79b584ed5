// The preferences dialog on the offscreen platform: defaults, every page changed, saved and
// read back by a new dialog; the enciphered FTP password; the repeat-interval rule; Cancel;
// a face that is not installed; Execute! with an argument list.
#include "test_support.h"

#include "core/base/ini_file.h"
#include "core/des_cipher.h"
#include "core/startup.h"
#include "core/user_store.h"
#include "scale_link/preferences.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/schedule_commands.h"
#include "scale_link/trace_codes.h"
#include "scale_link/ui/prefer_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QFile>
#include <gtest/gtest.h>

using namespace tmk5824;

namespace {

// Test harness that owns a temporary program folder holding SYSTEM.CFG, the settings object the
// dialog reads and writes, and the dialog itself. The messages and started lists collect what the
// dialog's message and program-start callbacks receive, so tests can check them without real
// message boxes or processes.
struct Dialog {
    testsupport::TempFolder dir;
    std::unique_ptr<tmk::IniFile> cfg;
    std::unique_ptr<TPreferDlg> dlg;
    QStringList messages;
    QList<std::tuple<QString, QStringList, QString>> started;

    // The given bytes become SYSTEM.CFG before the first open, so a test can start from a
    // hand-written file. The default empty array gives an empty file, and the dialog then shows
    // its defaults.
    explicit Dialog(const QByteArray &systemCfg = {})
    {
        dir.write(QStringLiteral("SYSTEM.CFG"), systemCfg);
        open();
    }
    // open() copies this flag into the context, so a change takes effect only at the next open().
    bool traceCode = false;   // [Function] isShowTraceCode
    // Builds a new dialog over a freshly read SYSTEM.CFG on each call. Tests use this to check
    // that saved values are read back by the next opening.
    void open()
    {
        // The old dialog goes first because it was given a raw pointer to the IniFile that the
        // next line replaces.
        dlg.reset();
        cfg = std::make_unique<tmk::IniFile>(dir.file(QStringLiteral("SYSTEM.CFG")));
        TPreferDlg::Context c;
        c.cfg = cfg.get();
        c.programDir = dir.path();
        c.userStorePath = dir.file(QStringLiteral("UserStore.ini"));
        c.languageCode = QStringLiteral("CHINESE");
        c.area = QStringLiteral("CHINA");
        // Only the PLU refusal identifier gets text, and that text has a %d in it. Every other
        // identifier comes back unchanged. That is why the rule's results are compared with
        // identifiers, while the dialog's message reads "at least 30 seconds".
        c.langStr = [](const QString &id) {
            return id == QLatin1String("sUpdatePlutimeCannotLess") ? QStringLiteral("at least %d seconds") : id;
        };
        c.message = [this](const QString &t) { messages << t; };
        // Records the program, its argument list and its working folder, and reports success, so
        // Execute! can be checked without starting anything.
        c.startProgram = [this](const QString &p, const QStringList &a, const QString &d) {
            started.append({p, a, d});
            return true;
        };
        // The folder question always answers the temporary folder. The file question always
        // answers a path that contains a space, which the Browse test relies on.
        c.askFolder = [this](const QString &) { return dir.path(); };
        c.askProgramFile = [](const QString &) { return QStringLiteral("/opt/conv tools/conv"); };
        c.showTraceCode = traceCode;
        dlg = std::make_unique<TPreferDlg>(std::move(c));
        // LoadSettings fills the controls from cfg first. open() then shows the dialog without
        // blocking, so a test can change controls and call accept or reject itself.
        dlg->LoadSettings();
        dlg->open();
    }
    // OK as Execute takes it: the rule, then the save.
    bool ok()
    {
        // accept() applies the repeat-interval rule. When the rule refuses, the result stays not
        // Accepted and the && skips SaveSettings, so nothing is written.
        dlg->accept();
        return dlg->result() == QDialog::Accepted && dlg->SaveSettings();
    }
    // Finds a widget by object name anywhere under the dialog. A missing widget is reported with
    // its name as a test failure.
    template <typename T> T *child(const char *name) const
    {
        T *w = dlg->findChild<T *>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Controls with the same name, such as RepeatChk and HourSpin, sit in each of
    // ScheduleGroup1..4, so the lookup goes through the job's group first.
    QSpinBox *jobSpin(int job, const char *name) const
    {
        auto *group = dlg->findChild<QWidget *>(QStringLiteral("ScheduleGroup%1").arg(job));
        return group->findChild<QSpinBox *>(QLatin1String(name));
    }
    QCheckBox *jobCheck(int job, const char *name) const
    {
        auto *group = dlg->findChild<QWidget *>(QStringLiteral("ScheduleGroup%1").arg(job));
        return group->findChild<QCheckBox *>(QLatin1String(name));
    }
};

} // namespace

TEST(PreferDlg, ShowsTheDefaultsOfAnEmptySettingsFile)
{
    Dialog d;
    const PreferSettings s = d.dlg->values();
    // With no WorkDir in the file, the work folder is the program folder given in the context.
    EXPECT_EQ(s.workDir, d.dir.path());
    EXPECT_EQ(s.schedule.cycDownloadPLUInterval, 240);
    EXPECT_EQ(s.schedule.cycUpdatePLUInterval, 60);
    EXPECT_EQ(s.schedule.cycUpdatePriceInterval, 60);
    EXPECT_EQ(s.schedule.cycUploadAccountInterval, 60);
    EXPECT_EQ(s.tcpAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.tcpPort, QStringLiteral("5001"));
    EXPECT_EQ(s.ftpPort, QStringLiteral("21"));
    EXPECT_EQ(s.sbcsWeight, 4);
    // The seven tab pages.
    EXPECT_EQ(d.dlg->pages()->count(), 7);
    // Weight unit labels: units 0..8, then the piece types, then the currency.
    auto *grid = d.child<QTableWidget>("WeightUnitGrid");
    EXPECT_EQ(grid->item(4, 0)->text(), QStringLiteral("kg"));
    EXPECT_EQ(grid->item(9, 0)->text(), QStringLiteral("PCS type 1"));
    EXPECT_EQ(grid->item(24, 0)->text(), QStringLiteral("Currency"));
}

TEST(PreferDlg, EveryPageChangedIsSavedAndReadBackByTheNextOpening)
{
    // The unrelated [Other] section must survive the save; this is checked after OK through
    // "Keep=me".
    Dialog d("[Other]\r\nKeep=me\r\n");
    QDir(d.dir.path()).mkpath(QStringLiteral("work"));
    {
        // A user with an enciphered password is written to UserStore.ini in its own scope, so that
        // manager is gone before the dialog opens. The test later checks that the dialog's save
        // left this user in the store.
        tmk::TUserManager users(d.dir.file(QStringLiteral("UserStore.ini")));
        users.users().FindOrAdd(QStringLiteral("anna")).PassWord = *tmk::EncryptPassword("1");
        ASSERT_TRUE(users.Save());
    }
    // Reopens the dialog so it reads the user store now on disk.
    d.open();
    d.child<QLineEdit>("WorkDirEdit")->setText(d.dir.file(QStringLiteral("work")));
    d.child<QSpinBox>("DecimalSpin")->setValue(2);
    d.child<QCheckBox>("FullCodeChk")->setChecked(true);
    // Each radio group's second button is read back as hotkeyWay 1 and rebateWay 1.
    d.dlg->findChild<QWidget *>(QStringLiteral("HotkeyWayGroup"))->findChildren<QRadioButton *>()[1]->setChecked(true);
    d.dlg->findChild<QWidget *>(QStringLiteral("RebateWayGroup"))->findChildren<QRadioButton *>()[1]->setChecked(true);
    d.child<QTableWidget>("WeightUnitGrid")->item(3, 1)->setText(QStringLiteral("Bund"));
    d.child<QTableWidget>("WeightUnitGrid")->item(24, 1)->setText(QStringLiteral("EUR"));
    auto *sbcs = d.child<QComboBox>("SBCSNameCombo");
    ASSERT_GT(sbcs->count(), 0);
    // Picks the last installed face. Its name is compared after reopening.
    sbcs->setCurrentIndex(sbcs->count() - 1);
    const QString chosenFace = sbcs->currentText();
    // Index 7 comes back as dbcsWeight 7.
    d.child<QComboBox>("DBCSWeightCombo")->setCurrentIndex(7);
    d.jobCheck(1, "RepeatChk")->setChecked(true);
    d.jobSpin(1, "CycDownloadPLUIntervalSpinEdit")->setValue(15);
    d.jobCheck(2, "RepeatChk")->setChecked(true);
    // Setting the minutes to 0 first raises the seconds' minimum to 30, so the 45 set next is
    // kept, and 0:45 passes the 30-second rule.
    d.jobSpin(2, "CycUpdatePLUIntervalSpinEdit")->setValue(0);
    d.jobSpin(2, "spedtCycUpdatePLUSecs")->setValue(45);
    d.jobCheck(2, "dailyautoupdateplu")->setChecked(true);
    d.jobSpin(3, "HourSpin")->setValue(23);
    d.jobSpin(4, "CycUploadAccountIntervalSpinEdit")->setValue(20);
    d.child<QCheckBox>("UseTCPIPChk")->setChecked(true);
    d.child<QLineEdit>("AddressEdit")->setText(QStringLiteral("10.0.0.9"));
    d.child<QCheckBox>("UseFtpChk")->setChecked(true);
    d.child<QLineEdit>("HostEdit")->setText(QStringLiteral("ftp.shop"));
    d.child<QLineEdit>("UserEdit")->setText(QStringLiteral("scales"));
    d.child<QLineEdit>("PassEdit")->setText(QStringLiteral("s3cret pw"));
    d.dlg->findChild<QWidget *>(QStringLiteral("TransferModeGroup"))->findChildren<QRadioButton *>()[1]->setChecked(true);
    d.child<QCheckBox>("StartChk")->setChecked(true);
    d.child<QLineEdit>("App1Edit")->setText(QStringLiteral("/usr/bin/conv -a"));
    // Taken before OK so that values the test does not spell out, such as the work folder and the
    // full unit-label list, can be compared after reopening.
    const PreferSettings typed = d.dlg->values();
    // On a refusal or a failed save, the collected messages are printed with the failure.
    ASSERT_TRUE(d.ok()) << d.messages.join(u'\n').toStdString();

    const QByteArray file = d.dir.read(QStringLiteral("SYSTEM.CFG"));
    // The typed password must not appear in the file. It is stored after "Pass=hex:" and
    // passwordFromStored turns it back into the typed text.
    EXPECT_FALSE(file.contains("s3cret")) << file.toStdString();
    EXPECT_TRUE(file.contains("Keep=me"));
    EXPECT_TRUE(file.contains("Pass=hex:"));
    EXPECT_EQ(tmk::passwordFromStored(d.cfg->readBytes(QStringLiteral("FTP"), QStringLiteral("Pass"), {})), "s3cret pw");
    // The sections in the order they are written.
    const char *order[] = {"[Decimal]", "[Language]", "[TMK5824]", "[User Weight Unit]", "[External Program]",
                           "[FTP]", "[TCPIP]", "[Schedule]", "[Scale Font]"};
    // Each section must be found past the one before. Starting at 0 also requires the first
    // section to come after the file's opening bytes, and a missing section gives -1 and fails.
    qsizetype at = 0;
    for (const char *section : order) {
        const qsizetype found = file.indexOf(section);
        EXPECT_GT(found, at) << section;
        at = found;
    }
    // Binary Mode=1 comes from the second transfer-mode button, and CycUpdatePLUSecs=45 comes from
    // job 2's seconds.
    EXPECT_TRUE(file.contains("Binary Mode=1"));
    EXPECT_TRUE(file.contains("CycUpdatePLUSecs=45"));
    // The user store is written back as it was.
    tmk::TUserManager users(d.dir.file(QStringLiteral("UserStore.ini")));
    ASSERT_NE(users.FindUser(QStringLiteral("anna")), nullptr);

    // A new IniFile and a new dialog read the file as it was saved.
    d.open();
    const PreferSettings back = d.dlg->values();
    EXPECT_EQ(back.workDir, typed.workDir);
    EXPECT_EQ(back.decimalPosition, 2);
    EXPECT_TRUE(back.isFullCode);
    EXPECT_EQ(back.hotkeyWay, 1);
    EXPECT_EQ(back.rebateWay, 1);
    // The list is compared with the typed values because it also holds every default label the
    // test left alone.
    EXPECT_EQ(back.userWeightUnits, typed.userWeightUnits);
    EXPECT_EQ(back.sbcsName, chosenFace);
    EXPECT_EQ(back.dbcsWeight, 7);
    EXPECT_EQ(back.schedule.cycDownloadPLUInterval, 15);
    EXPECT_TRUE(back.schedule.useCycDownloadPLU);
    EXPECT_EQ(back.schedule.cycUpdatePLUInterval, 0);
    EXPECT_EQ(back.schedule.cycUpdatePLUSecs, 45);
    EXPECT_TRUE(back.schedule.useDailyAutoUpdatePLU);
    EXPECT_EQ(back.schedule.updatePriceHour, 23);
    EXPECT_EQ(back.schedule.cycUploadAccountInterval, 20);
    EXPECT_EQ(back.tcpAddress, QStringLiteral("10.0.0.9"));
    EXPECT_TRUE(back.useTcpip);
    EXPECT_EQ(back.ftpPassword, QStringLiteral("s3cret pw"));
    EXPECT_TRUE(back.ftpBinary);
    EXPECT_EQ(back.app1, QStringLiteral("/usr/bin/conv -a"));
    EXPECT_TRUE(back.startExternal);
}

TEST(PreferDlg, RepeatIntervalsShorterThan30SecondsAreRefused)
{
    // Each case gives the repeat switch, the minutes, the seconds, and whether the rule must
    // refuse.
    struct Case {
        bool repeat;
        int minutes, seconds;
        bool refused;
    };
    // 0:29 is refused and 0:30 passes. With repeat off even 0:00 passes, and 1:00 passes with 0
    // seconds.
    const Case cases[] = {{true, 0, 29, true}, {true, 0, 30, false}, {false, 0, 0, false}, {true, 1, 0, false}};
    for (const Case &c : cases) {
        ScheduleSettings plu;
        plu.useCycUpdatePLU = c.repeat;
        plu.cycUpdatePLUInterval = c.minutes;
        plu.cycUpdatePLUSecs = c.seconds;
        // Each case is run once for the PLU job and once for the price job. The rule answers with
        // the identifier of the refused job's text, or with nothing.
        EXPECT_EQ(refusedRepeatInterval(plu).has_value(), c.refused) << c.minutes << ":" << c.seconds;
        ScheduleSettings price;
        price.useCycUpdatePrice = c.repeat;
        price.cycUpdatePriceInterval = c.minutes;
        price.cycUpdatePriceSecs = c.seconds;
        // value_or turns "no refusal" into an empty string, so one comparison covers both
        // outcomes.
        EXPECT_EQ(refusedRepeatInterval(price).value_or(QString()),
                  c.refused ? QStringLiteral("sUpdatePricetimeCannotLess") : QString());
    }

    // In the dialog, 0 minutes raise the seconds to 30 and a positive minute value lowers the
    // minimum back to 0.
    Dialog d;
    QSpinBox *minutes = d.jobSpin(2, "CycUpdatePLUIntervalSpinEdit");
    QSpinBox *seconds = d.jobSpin(2, "spedtCycUpdatePLUSecs");
    // Holding 10 seconds, 0 minutes raise the minimum to 30 and QSpinBox moves the value up to it.
    // The later 5 is also clamped to 30.
    seconds->setValue(10);
    minutes->setValue(0);
    EXPECT_EQ(seconds->value(), 30);
    seconds->setValue(5);
    EXPECT_EQ(seconds->value(), 30);
    // One minute lowers the minimum back to 0, so 5 is kept.
    minutes->setValue(1);
    seconds->setValue(5);
    EXPECT_EQ(seconds->value(), 5);
    // With repeat on, returning to 0 minutes lifts the 5 seconds to 30, so OK passes the rule and
    // saves.
    d.jobCheck(2, "RepeatChk")->setChecked(true);
    minutes->setValue(0);
    EXPECT_TRUE(d.ok());

    // A stored 0:29 (written by hand) is shown as 0:30; the rule's text is formatted with 30.
    Dialog stored("[Schedule]\r\nUseCycUpdatePLU=1\r\nCycUpdatePLUInterval=0\r\nCycUpdatePLUSecs=29\r\n");
    EXPECT_EQ(stored.jobSpin(2, "spedtCycUpdatePLUSecs")->value(), 30);
    // The rule itself still refuses 0:29. The 30 shown above comes only from the control's
    // minimum.
    EXPECT_EQ(refusedRepeatInterval([] {
                  ScheduleSettings s;
                  s.useCycUpdatePLU = true;
                  s.cycUpdatePLUInterval = 0;
                  s.cycUpdatePLUSecs = 29;
                  return s;
              }()),
              QStringLiteral("sUpdatePlutimeCannotLess"));
}

TEST(PreferDlg, TheRefusalKeepsTheDialogOpenWithTheFormattedText)
{
    Dialog d;
    d.jobCheck(2, "RepeatChk")->setChecked(true);
    d.jobSpin(2, "CycUpdatePLUIntervalSpinEdit")->setValue(0);
    // Reach 29 s past the control's own minimum, as a value typed into the file would.
    d.jobSpin(2, "spedtCycUpdatePLUSecs")->setMinimum(0);
    d.jobSpin(2, "spedtCycUpdatePLUSecs")->setValue(29);
    // The rule sees 0:29 and refuses. The message is langStr's text with %d filled in as 30, and
    // the dialog stays visible.
    d.dlg->accept();
    EXPECT_TRUE(d.dlg->isVisible());
    EXPECT_EQ(d.messages, QStringList{QStringLiteral("at least 30 seconds")});
}

TEST(PreferDlg, CancelWritesNothing)
{
    const QByteArray before = "[Schedule]\r\nCycDownloadPLUInterval=100\r\n";
    Dialog d(before);
    d.jobSpin(1, "CycDownloadPLUIntervalSpinEdit")->setValue(300);
    d.child<QLineEdit>("PassEdit")->setText(QStringLiteral("x"));
    // Reject writes nothing. The file keeps its exact bytes, and current() still reports the
    // loaded 100, not the 300 set in the control.
    d.dlg->reject();
    EXPECT_EQ(d.dir.read(QStringLiteral("SYSTEM.CFG")), before);
    EXPECT_EQ(d.dlg->current().schedule.cycDownloadPLUInterval, 100);
}

TEST(PreferDlg, AFaceThatIsNotInstalledSelectsAndSavesTheFirstFace)
{
    // The stored name is not an installed face, so the combo falls back to index 0, and OK writes
    // that face's name over the stored one.
    Dialog d("[Scale Font]\r\nSBCS Name=No Such Face 123\r\nDBCS Name=\r\n");
    auto *sbcs = d.child<QComboBox>("SBCSNameCombo");
    ASSERT_GT(sbcs->count(), 0);
    EXPECT_EQ(sbcs->currentIndex(), 0);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d.cfg->readString(QStringLiteral("Scale Font"), QStringLiteral("SBCS Name"), {}), sbcs->itemText(0));
}

TEST(PreferDlg, ExecuteStartsTheCommandLineWithAnArgumentListAndBrowseFillsIt)
{
    Dialog d;
    // The quoted path stays one item even though it contains a space. The quoted "b c" and the ';'
    // after it join into the argument "b c;". "rm", "-rf" and "x" become plain list items. The
    // working folder is the program's own folder.
    d.child<QLineEdit>("App2Edit")->setText(QStringLiteral("\"/opt/my tools/conv\" -a \"b c\"; rm -rf x"));
    d.child<QPushButton>("ExecuteBtn2")->click();
    ASSERT_EQ(d.started.size(), 1);
    EXPECT_EQ(std::get<0>(d.started[0]), QStringLiteral("/opt/my tools/conv"));
    EXPECT_EQ(std::get<1>(d.started[0]),
              (QStringList{QStringLiteral("-a"), QStringLiteral("b c;"), QStringLiteral("rm"),
                           QStringLiteral("-rf"), QStringLiteral("x")}));
    EXPECT_EQ(std::get<2>(d.started[0]), QStringLiteral("/opt/my tools"));

    d.child<QLineEdit>("App1Edit")->clear();
    // An empty command line starts nothing.
    d.child<QPushButton>("ExecuteBtn1")->click(); // nothing to start
    EXPECT_EQ(d.started.size(), 1);
    // Browse puts the askProgramFile answer into App1Edit inside double quotes.
    d.child<QPushButton>("BrowseBtn1")->click();
    EXPECT_EQ(d.child<QLineEdit>("App1Edit")->text(), QStringLiteral("\"/opt/conv tools/conv\""));
}

TEST(PreferDlg, TheMainWindowTakesTheNewWorkFolderAfterOK)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("SYSTEM.CFG"), {});
    QDir(dir.path()).mkpath(QStringLiteral("work"));
    // A file in the new work folder, which must be listed after refreshFileList.
    dir.write(QStringLiteral("work/shop.TXP"), "x");
    tmk::Startup startup = tmk::InitStartup(dir.path());
    CorvexHooks h;
    QStringList messages;
    QStringList titles;
    h.message = [&](QMessageBox::Icon, const QString &t) { messages << t; };
    h.titledMessage = [&](QMessageBox::Icon, const QString &title, const QString &t) {
        titles << title;
        messages << t;
    };
    h.askExitMode = [] { return 2; };
    TCorvexForm form(startup, QString(), h);
    auto *dlg = &preferencesDialog(form);
    ASSERT_NE(dlg, nullptr);
    // runCommand does not return until the dialog closes. The changes and accept() are therefore
    // queued on a zero-delay timer, which fires once the dialog's event loop runs.
    QTimer::singleShot(0, dlg, [&] {
        dlg->findChild<QLineEdit *>(QStringLiteral("WorkDirEdit"))->setText(dir.file(QStringLiteral("work")));
        dlg->findChild<QSpinBox *>(QStringLiteral("CycDownloadPLUIntervalSpinEdit"))->setValue(90);
        dlg->findChild<QCheckBox *>(QStringLiteral("FullCodeChk"))->setChecked(true);
        dlg->accept();
    });
    form.runCommand(QStringLiteral("Preferences1"));
    // After OK, the form's work folder, its settings and SYSTEM.CFG seen through startup all carry
    // the new values.
    EXPECT_EQ(form.workDir(), dir.file(QStringLiteral("work")));
    EXPECT_EQ(form.settings().schedule.cycDownloadPLUInterval, 90);
    EXPECT_EQ(startup.systemCfg().readString(QStringLiteral("TMK5824"), QStringLiteral("WorkDir"), {}),
              dir.file(QStringLiteral("work")));
    // The full-charset switch changed in the Chinese edition (the default): download again.
    EXPECT_TRUE(startup.values().isFullCode);
    EXPECT_EQ(messages, QStringList{fullCodeChangedText(form.baseCaption())});
    EXPECT_EQ(titles, QStringList{QStringLiteral("TMK5824")});   // the program's name, not "Information"
    form.refreshFileList();
    EXPECT_FALSE(form.fileList()->findItems(QStringLiteral("shop.TXP"), Qt::MatchExactly).isEmpty());
}

// Every OK computes the four next run times anew from now, the schedule changed or not, and
// renews the tray hint at once.
TEST(PreferDlg, EveryOkComputesTheNextRunTimesAnew)
{
    testsupport::TempFolder dir;
    // The daily download is at 6:00 and repeats every 240 minutes.
    dir.write(QStringLiteral("SYSTEM.CFG"), "[Schedule]\r\nUseDailyDownloadPLU=1\r\nUseCycDownloadPLU=1\r\n"
                                            "DownloadHour=6\r\nDownloadMinute=0\r\nCycDownloadPLUInterval=240\r\n");
    tmk::Startup startup = tmk::InitStartup(dir.path());
    CorvexHooks h;
    h.message = [](QMessageBox::Icon, const QString &) {};
    h.askExitMode = [] { return 2; };
    TCorvexForm form(startup, QString(), h);
    auto *dlg = &preferencesDialog(form);
    ASSERT_NE(dlg, nullptr);
    ScheduleCommands &c = scheduleCommands(form);
    QDateTime now(QDate(2026, 12, 14), QTime(7, 0));
    c.setClock([&now] { return now; });
    // From 7:00, the next run is 6:00 + 240 minutes = 10:00.
    ASSERT_EQ(c.schedule().nextTime(JobDownloadPlu), QDateTime(QDate(2026, 12, 14), QTime(10, 0)));

    // A value of 0 leaves every control alone, so OK is pressed with nothing changed.
    const auto ok = [&](int interval) {
        QTimer::singleShot(0, dlg, [&, interval] {
            if (interval > 0)
                dlg->findChild<QSpinBox *>(QStringLiteral("CycDownloadPLUIntervalSpinEdit"))->setValue(interval);
            dlg->accept();
        });
        form.runCommand(QStringLiteral("Preferences1"));
    };
    now = QDateTime(QDate(2026, 12, 14), QTime(11, 30));
    ok(0);   // nothing changed
    // From 11:30, the 240-minute steps counted from 6:00 fall at 10:00 and 14:00, so the next run
    // is 14:00.
    EXPECT_EQ(c.schedule().nextTime(JobDownloadPlu), QDateTime(QDate(2026, 12, 14), QTime(14, 0)));
    EXPECT_EQ(c.schedule().hint(), QStringLiteral("Next download PLU:14:00:00"));
    ok(90);   // changed: no tick needed either
    // With 90 minutes, the steps from 6:00 are 7:30, 9:00, 10:30 and 12:00, so the next run after
    // 11:30 is 12:00. The hint changes with it, before any timer tick.
    EXPECT_EQ(c.schedule().nextTime(JobDownloadPlu), QDateTime(QDate(2026, 12, 14), QTime(12, 0)));
    EXPECT_EQ(c.schedule().hint(), QStringLiteral("Next download PLU:12:00:00"));
}

TEST(PreferDlg, TheTraceFolderShowsOnlyWithTraceCodesAndGoesToParamCfg)
{
    // traceCode is still false at this first open.
    Dialog d("");
    EXPECT_TRUE(d.child<QLineEdit>("TraceDirEdit")->isHidden());
    // Clicking the button while the edit is hidden leaves nothing to save, so OK writes no
    // ParamCfg.dat.
    d.child<QToolButton>("TraceDirBtn")->click();
    ASSERT_TRUE(d.ok());
    EXPECT_FALSE(QFile::exists(d.dir.file(QStringLiteral("ParamCfg.dat"))));   // nothing to keep

    // open() reads the flag, so it is set before reopening.
    d.traceCode = true;
    d.open();
    EXPECT_FALSE(d.child<QLineEdit>("TraceDirEdit")->isHidden());
    d.child<QToolButton>("TraceDirBtn")->click();
    // The button takes its folder from askFolder, which answers the temporary folder.
    EXPECT_EQ(d.child<QLineEdit>("TraceDirEdit")->text(), d.dir.path());
    ASSERT_TRUE(d.ok());
    // The trace folder is kept in ParamCfg.dat in the program folder, not in SYSTEM.CFG.
    EXPECT_EQ(TLocalConfig(d.dir.file(QStringLiteral("ParamCfg.dat"))).TraceCodeDir(), d.dir.path());
    d.open();
    EXPECT_EQ(d.child<QLineEdit>("TraceDirEdit")->text(), d.dir.path());
}

// The scale font samples are drawn when the dialog shows (built hidden with the main window,
// it renders no font), and follow the sample text from then on.
TEST(PreferDlg, FontSamplesAreDrawnWhenTheDialogShows)
{
    testsupport::TempFolder dir;
    // Only the folders, the language and the area are set in this context.
    TPreferDlg::Context c;
    c.programDir = dir.path();
    c.userStorePath = dir.file(QStringLiteral("UserStore.ini"));
    c.languageCode = QStringLiteral("CHINESE");
    c.area = QStringLiteral("CHINA");
    TPreferDlg dlg(std::move(c));
    dlg.LoadSettings();
    const auto sample = [&dlg](int n) {
        const QLabel *label = dlg.findChild<QLabel *>(QStringLiteral("SampleLabel%1").arg(n));
        // A label that is not found counts as a null pixmap, so a missing label would fail the
        // check after show().
        return label ? label->pixmap() : QPixmap();
    };
    for (int n = 1; n <= 4; ++n)
        EXPECT_TRUE(sample(n).isNull()) << n;
    dlg.show();
    for (int n = 1; n <= 4; ++n)
        EXPECT_FALSE(sample(n).isNull()) << n;
    auto *group = dlg.findChild<QGroupBox *>(QStringLiteral("SBCSGroup"));
    ASSERT_NE(group, nullptr);
    auto *text = group->findChild<QLineEdit *>();
    ASSERT_NE(text, nullptr);
    // Appending wide characters to the SBCS group's text line must widen sample 3's pixmap, so
    // that sample follows this text.
    const int before = sample(3).width();
    text->setText(text->text() + QStringLiteral("WWWW"));
    EXPECT_GT(sample(3).width(), before);
    dlg.hide();
}
