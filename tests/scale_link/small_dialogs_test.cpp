// The connect dialog (scale address for the service functions) and the folder chooser on the
// offscreen platform: what is stored, what is shown again, and what is refused.
#include "test_support.h"

#include "core/base/ini_file.h"
#include "scale_link/ui/small_dialogs.h"

#include <QDir>
#include <QLineEdit>
#include <gtest/gtest.h>

using namespace tmk5824;

namespace {

// One connect case: the text typed into the edit box, the Mode and SerialNo the dialog must hold
// after accept, and the text a new dialog shows when built from the stored file. The cases give
// Mode 1 for a dotted address and Mode 0 for a plain number.
struct ConnectCase {
    const char *typed;
    int mode;
    quint32 serialNo;
    const char *shownAgain;
};

} // namespace

TEST(ConnectDlg, StoresTheAddressAndModeAndShowsThemAgain)
{
    // A dotted address is packed into one 32-bit number with its first part highest: 192, 168, 1,
    // 20 become C0 A8 01 14. A plain number is kept as it is, and spaces around it are dropped, so
    // " 77 " comes back as "77".
    const ConnectCase cases[] = {
        {"192.168.1.20", 1, 0xC0A80114u, "192.168.1.20"},
        {"12345678", 0, 12345678u, "12345678"},
        {" 77 ", 0, 77u, "77"},
    };
    for (const ConnectCase &c : cases) {
        // Each case gets its own empty folder, so no value stored by an earlier case can show up
        // as the starting text.
        testsupport::TempFolder dir;
        tmk::IniFile cfg(dir.file(QStringLiteral("SYSTEM.CFG")));
        TConnectDlg d(cfg);
        d.Prepare();
        EXPECT_EQ(d.edit()->text(), QStringLiteral("1234")); // nothing stored yet
        d.open();
        d.edit()->setText(QString::fromLatin1(c.typed));
        d.accept();
        EXPECT_EQ(d.result(), QDialog::Accepted) << c.typed;
        EXPECT_EQ(d.Mode, c.mode) << c.typed;
        EXPECT_EQ(d.SerialNo, c.serialNo) << c.typed;
        // A second IniFile reads the file again from disk, so these checks prove the values were
        // written out and are not only held in the dialog's own object.
        tmk::IniFile reread(dir.file(QStringLiteral("SYSTEM.CFG")));
        EXPECT_EQ(quint32(reread.readInteger(QStringLiteral("Profile"), QStringLiteral("Serial No"), 0)), c.serialNo);
        EXPECT_EQ(reread.readInteger(QStringLiteral("Comm"), QStringLiteral("Mode"), -1), c.mode);

        // A dialog built from the stored values shows the address in the form it was typed: dotted
        // for Mode 1, plain digits for Mode 0.
        TConnectDlg again(reread);
        again.Prepare();
        EXPECT_EQ(again.edit()->text(), QString::fromLatin1(c.shownAgain));
    }
}

TEST(ConnectDlg, RefusesTextThatIsNoAddressAndKeepsTheDialogOpen)
{
    // Each text is refused: letters, empty text, three parts, a part above 255, nine digits (the
    // eight-digit case above is accepted), a sign, a hex prefix and the all-zero dotted form.
    for (const char *typed : {"12x", "", "192.168.1", "192.168.1.300", "123456789", "abc", "-5", "$1F", "0.0.0.0"}) {
        testsupport::TempFolder dir;
        // The file starts with known values so the last checks can show that a refused text leaves
        // both SerialNo and the file unchanged byte for byte.
        dir.write(QStringLiteral("SYSTEM.CFG"), "[Profile]\r\nSerial No=555\r\n[Comm]\r\nMode=0\r\n");
        tmk::IniFile cfg(dir.file(QStringLiteral("SYSTEM.CFG")));
        TConnectDlg d(cfg);
        d.Prepare();
        d.open();
        d.edit()->setText(QString::fromLatin1(typed));
        d.accept();
        EXPECT_TRUE(d.isVisible()) << typed;
        EXPECT_NE(d.result(), QDialog::Accepted) << typed;
        EXPECT_EQ(d.SerialNo, 555u) << typed;
        EXPECT_EQ(dir.read(QStringLiteral("SYSTEM.CFG")), "[Profile]\r\nSerial No=555\r\n[Comm]\r\nMode=0\r\n") << typed;
        // The refused dialog is still open, so it is closed before its folder is removed at the
        // end of the loop pass.
        d.reject();
    }
}

TEST(SelWorkDirDlg, StartsInTheGivenFolderAndReturnsTheChosenOne)
{
    testsupport::TempFolder program;
    testsupport::TempFolder work;
    QDir(work.path()).mkpath(QStringLiteral("sub"));
    work.write(QStringLiteral("sub/a.txt"), "x");

    // The folder given to the constructor is where the chooser starts when Directory names no
    // folder that exists.
    TSelWorkDirDlg d(program.path());
    d.Directory = work.file(QStringLiteral("missing"));
    d.Prepare();
    EXPECT_EQ(d.currentFolder(), QDir::cleanPath(program.path())); // a missing folder starts in the program folder

    d.Directory = work.path();
    d.Prepare();
    EXPECT_EQ(d.currentFolder(), QDir::cleanPath(work.path()));
    d.open();
    d.setCurrentFolder(work.file(QStringLiteral("sub")));
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // After accept, Directory holds the chosen folder in its cleaned form.
    EXPECT_EQ(d.Directory, QDir::cleanPath(work.file(QStringLiteral("sub"))));
}

TEST(SelWorkDirDlg, RefusesAFolderThatCannotBeWritten)
{
    testsupport::TempFolder program;
    TSelWorkDirDlg d(program.path());
    QStringList shown;
    // Messages go to this lambda instead of a message box, so the test can count them and read
    // their text.
    d.showMessage = [&](const QString &t) { shown << t; };
    d.Directory = program.path();
    d.Prepare();
    d.open();
    d.setCurrentFolder(QStringLiteral("/proc")); // no file can be made there, not even by root
    d.accept();
    EXPECT_TRUE(d.isVisible());
    // The refused choice leaves Directory at the value it had before accept.
    EXPECT_EQ(d.Directory, program.path());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("/proc")));
    d.reject();
}
