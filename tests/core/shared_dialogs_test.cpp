// The shared dialogs: communication settings, progress with cancel, About box and input box,
// in the scale-link program's form and the other programs' variants.
#include "test_support.h"

#include "core/base/ini_file.h"
#include "core/ui/about_box.h"
#include "core/ui/comm_dlg.h"
#include "core/ui/input_box.h"
#include "core/ui/progress_form.h"
#include "core/ui/ui_routines.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QApplication>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace tmk;

namespace {

// Writes SYSTEM.CFG with serial mode 0, port 3 and baud index 2. The Serial No is -1062731420,
// which read as unsigned 32 bits is 2^32 − 1062731420 = 3232235876 = C0A80164h.
struct CommFixture {
    testsupport::TempFolder dir;
    std::unique_ptr<IniFile> cfg;
    CommFixture()
    {
        // 192.168.1.100 stored as the signed integer the settings file holds.
        dir.write(QStringLiteral("SYSTEM.CFG"), "[Comm]\r\nMode=0\r\nPort=3\r\nBaudRate=2\r\n[Profile]\r\nSerial No=-1062731420\r\n");
        // The file is written before IniFile opens it, so the settings object sees the fixture's
        // values.
        cfg = std::make_unique<IniFile>(dir.file(QStringLiteral("SYSTEM.CFG")));
    }
};

TEST(TCommDlg, ShowsTheGivenTextOrTheStoredAddressForTheMode)
{
    CommFixture f;
    TCommDlg d(*f.cfg, TCommDlg::Variant::ScaleLink);
    // A text that is not blank is shown exactly as given, spaces included. Port and baud come from
    // the file.
    d.Prepare(QStringLiteral(" 77 "));
    EXPECT_EQ(d.addressEdit()->text(), QStringLiteral(" 77 "));
    EXPECT_EQ(d.portGroup()->checkedId(), 3);
    EXPECT_EQ(d.baudGroup()->checkedId(), 2);
    // A text of only spaces counts as none, so the stored serial number is shown, in decimal in
    // mode 0.
    d.Prepare(QStringLiteral("  "));
    EXPECT_EQ(d.addressEdit()->text(), QStringLiteral("3232235876"));
    // Prepare reads the mode again. In mode 1 the same stored value shows as a dotted address, and
    // the port buttons are disabled.
    f.cfg->writeInteger(QStringLiteral("Comm"), QStringLiteral("Mode"), 1);
    d.Prepare(QString());
    EXPECT_EQ(d.addressEdit()->text(), QStringLiteral("192.168.1.100"));
    EXPECT_FALSE(d.portGroup()->button(1)->parentWidget()->isEnabled());
}

TEST(TCommDlg, NetworkModeKeepsPortAndBaudAndStoresTheAddress)
{
    CommFixture f;
    TCommDlg d(*f.cfg, TCommDlg::Variant::ScaleLink);
    d.Prepare(QString());
    d.modeGroup()->button(1)->setChecked(true);
    EXPECT_FALSE(d.portGroup()->button(0)->parentWidget()->isEnabled());
    EXPECT_FALSE(d.baudGroup()->button(0)->parentWidget()->isEnabled());
    d.addressEdit()->setText(QStringLiteral("200.1.2.3"));
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(f.cfg->readInteger(QStringLiteral("Comm"), QStringLiteral("Mode"), -1), 1);
    EXPECT_EQ(f.cfg->readInteger(QStringLiteral("Comm"), QStringLiteral("Port"), -1), 3);
    EXPECT_EQ(f.cfg->readInteger(QStringLiteral("Comm"), QStringLiteral("BaudRate"), -1), 2);
    EXPECT_EQ(quint32(f.cfg->readInteger(QStringLiteral("Profile"), QStringLiteral("Serial No"), 0)), 0xC8010203u);
    EXPECT_EQ(d.SerialNo, 0xC8010203u);
    EXPECT_EQ(d.Host, QStringLiteral("200.1.2.3"));
}

TEST(TCommDlg, BadAddressBecomes1234HereButKeepsThePluManagerInTheBox)
{
    {
        CommFixture f;
        TCommDlg d(*f.cfg, TCommDlg::Variant::ScaleLink);
        // In the scale-link variant an address that does not parse is stored as 1234, and the
        // dialog still accepts.
        d.Prepare(QStringLiteral("12x"));
        d.accept();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(f.cfg->readInteger(QStringLiteral("Profile"), QStringLiteral("Serial No"), 0), 1234);
    }
    CommFixture f;
    TCommDlg d(*f.cfg, TCommDlg::Variant::PluManager);
    d.Prepare(QStringLiteral("12x"));
    d.show();
    // The PLU manager variant refuses the same text. The dialog stays open and the stored number
    // is unchanged until a valid address is accepted.
    d.accept();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(f.cfg->readInteger(QStringLiteral("Profile"), QStringLiteral("Serial No"), 0), -1062731420);
    d.addressEdit()->setText(QStringLiteral("5678"));
    d.accept();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(f.cfg->readInteger(QStringLiteral("Profile"), QStringLiteral("Serial No"), 0), 5678);
}

TEST(TCommDlg, LabelEditorEditsTheHostAsTyped)
{
    CommFixture f;
    TCommDlg d(*f.cfg, TCommDlg::Variant::LabelEditor);
    d.Prepare(QString());
    // The section has no [Ip] Host, and the box shows 192.168.0.100.
    EXPECT_EQ(d.addressEdit()->text(), QStringLiteral("192.168.0.100"));
    d.addressEdit()->setText(QStringLiteral("scale-7"));
    d.accept();
    // The label editor stores the host text as typed under [Ip] Host and leaves the Serial No
    // untouched.
    EXPECT_EQ(f.cfg->readString(QStringLiteral("Ip"), QStringLiteral("Host"), QString()), QStringLiteral("scale-7"));
    EXPECT_EQ(f.cfg->readInteger(QStringLiteral("Profile"), QStringLiteral("Serial No"), 0), -1062731420);
    EXPECT_EQ(d.Host, QStringLiteral("scale-7"));
}

TEST(TProgressForm, CountsErrorsAndCancel)
{
    QMainWindow main;
    main.show();
    TProgressForm p(TProgressForm::Variant::ScaleLink);
    p.setMainWindow(&main);
    int cancels = 0;
    p.setOnCancel([&] { ++cancels; });
    p.show();
    // Showing the form disables the window given to setMainWindow; closing it re-enables that
    // window.
    EXPECT_FALSE(main.isEnabled());

    p.SetTotal(40);
    p.SetCurrent(7);
    EXPECT_EQ(p.bar()->maximum(), 40);
    EXPECT_EQ(p.bar()->value(), 7);
    EXPECT_EQ(p.currentText(), QStringLiteral("7"));
    // A total of 0 resets the current value and both texts to 0, but keeps the bar's previous
    // maximum.
    p.SetTotal(0); // total "0", the bar's maximum stays
    EXPECT_EQ(p.totalText(), QStringLiteral("0"));
    EXPECT_EQ(p.currentText(), QStringLiteral("0"));
    EXPECT_EQ(p.bar()->maximum(), 40);
    EXPECT_EQ(p.bar()->value(), 0);

    // An error status becomes the window title, shows OK and hides Cancel. A normal status goes
    // back to Running and hides OK.
    p.SetStatus(true, QStringLiteral("Connect...Error!"));
    EXPECT_EQ(p.state(), TProgressForm::ErrorShown);
    EXPECT_EQ(p.windowTitle(), QStringLiteral("Connect...Error!"));
    EXPECT_FALSE(p.okButton()->isHidden());
    EXPECT_TRUE(p.cancelButton()->isHidden());
    p.SetStatus(false, QStringLiteral("Receive Data..."));
    EXPECT_EQ(p.state(), TProgressForm::Running);
    EXPECT_TRUE(p.okButton()->isHidden());

    // Cancel calls the handler once, closes the form and re-enables the main window.
    p.cancelButton()->click();
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(p.state(), TProgressForm::Closed);
    EXPECT_FALSE(p.isVisible());
    EXPECT_TRUE(main.isEnabled());
    // Once the form is closed, a later status is ignored: the text and state stay as they were.
    p.SetStatus(true, QStringLiteral("late"));
    EXPECT_EQ(p.statusText(), QStringLiteral("Receive Data..."));
    EXPECT_EQ(p.state(), TProgressForm::Closed);
}

// The programs give the form their main window as parent: disabling that window must leave the
// form's OK usable, or an error could never be closed.
TEST(TProgressForm, StaysUsableOverTheWindowItDisables)
{
    for (auto variant : {TProgressForm::Variant::ScaleLink, TProgressForm::Variant::LabelEditor,
                         TProgressForm::Variant::PluManager}) {
        QMainWindow main;
        main.show();
        main.activateWindow();
        TProgressForm p(variant, &main);
        p.setMainWindow(&main);
        // The PLU manager variant disables the main window only if it is the active window when
        // the form shows. The other variants always disable it.
        const bool disables = variant != TProgressForm::Variant::PluManager || QApplication::activeWindow() == &main;
        p.show();
        EXPECT_EQ(main.isEnabled(), !disables);
        // The form stays enabled even though its parent is disabled, so OK can still be clicked.
        EXPECT_TRUE(p.isEnabled());
        p.SetStatus(true, QStringLiteral("Connecting...error!"));
        EXPECT_TRUE(p.okButton()->isEnabled());
        p.okButton()->click();
        EXPECT_EQ(p.state(), TProgressForm::Closed);
        EXPECT_TRUE(main.isEnabled());
        EXPECT_TRUE(p.isEnabled());
    }
}

// A long error (a file name, a system reason) wraps inside the main window's width, and Enter
// closes it as OK does.
TEST(TProgressForm, LongErrorsWrapAndEnterClosesThem)
{
    QMainWindow main;
    main.resize(640, 480);
    main.show();
    TProgressForm p(TProgressForm::Variant::LabelEditor, &main);
    p.setMainWindow(&main);
    p.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    p.SetStatus(false, QStringLiteral("Connecting..."));
    // The user went back to the main window while the run went on.
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    QString text = QStringLiteral("Label D0 takes 127 picture blocks on this scale, which keeps 96 for each label:");
    for (int i = 0; i < 6; ++i)
        text += QStringLiteral(" /home/shop/labels/very/long/folder/name/number/%1/label.scr").arg(i);
    p.SetStatus(true, text);
    // The short wait lets pending layout and resize events run before widths are measured.
    QTest::qWait(20);
    // The wrapped error must not make the form wider than the main window, either inside or with
    // frames.
    EXPECT_LE(p.width(), main.width());
    EXPECT_LE(p.frameGeometry().width(), main.frameGeometry().width());
    EXPECT_EQ(p.statusText(), text);
    // The caption is the text's beginning, cut at its end.
    EXPECT_TRUE(p.windowTitle().endsWith(QChar(0x2026))) << p.windowTitle().toStdString();
    EXPECT_TRUE(text.startsWith(p.windowTitle().chopped(1))) << p.windowTitle().toStdString();
    EXPECT_GT(p.windowTitle().size(), 20);
    {
        // A picture of the form is saved into a screens folder beside the program folder, and the
        // save must succeed.
        const QString out = testsupport::programBinDir() + QStringLiteral("/../screens");
        QDir().mkpath(out);
        EXPECT_TRUE(p.grab().save(out + QStringLiteral("/progress_long_error.png")));
    }
    // Enter goes where the keyboard is: the error comes to the front with OK ready.
    QWidget *keys = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    ASSERT_NE(keys, nullptr);
    // Return goes to whichever widget holds the keyboard and must still close the error as OK
    // does.
    QTest::keyClick(keys, Qt::Key_Return);
    EXPECT_EQ(p.state(), TProgressForm::Closed);
    EXPECT_FALSE(p.isVisible());
}

TEST(TProgressForm, PluManagerBarHasAtMost500Steps)
{
    TProgressForm p(TProgressForm::Variant::PluManager);
    // Above 500 the bar is scaled to 500 steps: 1000 of 2000 shows as 1000·500/2000 = 250. The
    // text keeps the true count.
    p.SetTotal(2000);
    EXPECT_EQ(p.bar()->maximum(), 500);
    p.SetCurrent(1000);
    EXPECT_EQ(p.bar()->value(), 250);
    EXPECT_EQ(p.currentText(), QStringLiteral("1000"));
    p.SetTotal(300);
    // A total of 300 fits in 500 steps, so the value is not scaled.
    p.SetCurrent(120);
    EXPECT_EQ(p.bar()->value(), 120);
}

TEST(TAboutBox, TakesItsLinesFromTheSettings)
{
    testsupport::TempFolder dir;
    QImage logo(8, 8, QImage::Format_RGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save(dir.file(QStringLiteral("brand.png"))));
    dir.write(QStringLiteral("broken.jpg"), "not a picture");
    dir.write(QStringLiteral("SYSTEM.CFG"),
              "[Version]\r\nTMK5824.exe=Scale link\r\nbuild=build 7\r\nlogoname=brand.png\r\n");
    IniFile cfg(dir.file(QStringLiteral("SYSTEM.CFG")));
    // The product name comes from the key named after the program plus ".exe", and the build from
    // "build". The logo comes from "logoname" in the given folder; the version text is not taken
    // from this file.
    TAboutBox a(cfg, dir.path(), QStringLiteral("TMK5824"));
    EXPECT_EQ(a.productName(), QStringLiteral("Scale link"));
    EXPECT_EQ(a.version(), QStringLiteral("version 1.003"));
    EXPECT_EQ(a.build(), QStringLiteral("build 7"));
    EXPECT_TRUE(a.logoLoaded());

    TAboutBox other(cfg, dir.path(), QStringLiteral("Itemdesk"));
    // A program whose key is absent gets an empty product name.
    EXPECT_EQ(other.productName(), QString());

    // Pointing logoname at a file that is no picture only leaves logoLoaded false.
    cfg.writeString(QStringLiteral("version"), QStringLiteral("logoname"), QStringLiteral("broken.jpg"));
    TAboutBox broken(cfg, dir.path(), QStringLiteral("TMK5824"));
    EXPECT_FALSE(broken.logoLoaded()); // the designed picture stays, the program goes on
}

class TestInput : public TShowInputFrm {
public:
    // The lookup wraps each text id in angle brackets, so each refusal shows which message id was
    // chosen.
    TestInput() : TShowInputFrm([](const QString &id) { return QStringLiteral("<%1>").arg(id); },
                                QStringLiteral("sButtonOK"), QStringLiteral("sButtonCancel")) {}
    QStringList refusals;

protected:
    // Records refusals instead of showing them, so the tests run without a modal box.
    void refuse(const QString &m) override { refusals << m; }
};

TEST(TShowInputFrm, TrimsRefusesEmptyAndChecksNumbers)
{
    TestInput f;
    f.show();
    f.SetDefaultText(QStringLiteral(" 12 "));
    f.accept();
    // Accepting trims the text before returning it.
    EXPECT_EQ(f.result(), QStringLiteral("12"));

    TestInput e;
    e.show();
    e.SetDefaultText(QStringLiteral("   "));
    e.accept();
    // A blank text is refused and the box stays open. Once empty text is allowed, the same accept
    // closes it.
    EXPECT_EQ(e.refusals, QStringList({QStringLiteral("<sCannotEmpyReEnter>")}));
    EXPECT_TRUE(e.isVisible());
    e.SetAllowEmpty(true);
    e.accept();
    EXPECT_FALSE(e.isVisible());

    TestInput n;
    n.show();
    n.SetNumericOnly(true);
    QTest::keyClicks(n.edit(), QStringLiteral("1a.2b.3"));
    // Numeric-only input drops letters as they are typed. The "1.2.3" left over is still refused
    // as no valid number, while "-1.25" passes.
    EXPECT_EQ(n.edit()->text(), QStringLiteral("1.2.3"));
    n.accept();
    EXPECT_EQ(n.refusals, QStringList({QStringLiteral("<InvalidNumReEnter>")}));
    n.edit()->setText(QStringLiteral("-1.25"));
    n.accept();
    EXPECT_EQ(n.result(), QStringLiteral("-1.25"));
}

} // namespace

TEST(WindowTitles, SmallDialogsAndMessageBoxesAreWideEnoughForTheirTitles)
{
    // The title as a title bar shows it (bold), beside an icon and three frame buttons.
    const auto titleWidth = [](const QWidget &w) {
        QFont bold = w.font();
        bold.setBold(true);
        // Bold metrics plus 100 pixels stand for the icon and three frame buttons beside the
        // title.
        return QFontMetrics(bold).horizontalAdvance(w.windowTitle()) + 100;
    };
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Select DownLoad and a little more"));
    (new QVBoxLayout(&dialog))->addWidget(new QPushButton(QStringLiteral("OK")));
    tmk::KeepTitleShown(&dialog);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_GE(dialog.width(), titleWidth(dialog));

    // The starting values 0 and 1 make the check fail if the timer never measured the box.
    int boxWidth = 0, boxTitleWidth = 1;
    // The message box runs its own modal loop. A zero-delay timer runs inside that loop, measures
    // the active modal box and closes it so the call returns.
    QTimer::singleShot(0, [&] {
        QWidget *box = QApplication::activeModalWidget();
        // A failed ASSERT here returns only from the lambda; the later EXPECT then fails on the
        // untouched widths.
        ASSERT_TRUE(box);
        boxWidth = box->width();
        boxTitleWidth = titleWidth(*box);
        box->close();
    });
    tmk::ShowMessageDlg(QStringLiteral("OK!"), tmk::MsgDlgType::Information, tmk::mbOK);
    EXPECT_GE(boxWidth, boxTitleWidth);

    // The input box that asks for a file cell's name.
    int inputWidth = 0, inputTitleWidth = 1;
    QTimer::singleShot(0, [&] {
        QWidget *box = QApplication::activeModalWidget();
        ASSERT_TRUE(box);
        inputWidth = box->width();
        inputTitleWidth = titleWidth(*box);
        box->close();
    });
    QString typed;
    // The input box is modal as well, so the same timer pattern measures and closes it.
    tmk::ShowInputBox(nullptr, QString(), QStringLiteral("Input the name of the file"), QStringLiteral("Name:"), QStringLiteral("n"),
                      false, typed);
    EXPECT_GE(inputWidth, inputTitleWidth);
}
