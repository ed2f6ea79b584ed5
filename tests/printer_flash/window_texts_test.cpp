// Romflash's windows speak the fixed English texts they are given, whatever language the other
// programs of the folder are set to: it reads no language file and installs none of Qt's
// catalogues, so its Qt dialogs and buttons stay English beside its English captions too.
#include "test_support.h"
#include "window_texts.h"

#include "printer_flash/ui/main_form.h"
#include "printer_flash/ui/param_dialogs.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace romflash;

namespace {

class TextWindow : public TfrmMain {
public:
    using TfrmMain::TfrmMain;
    testsupport::WindowTexts *check = nullptr;

protected:
    QString chooseOpenFile(const QString &) override { return QString(); }
    QString chooseSaveFile(const QString &, const QString &) override { return QString(); }
    bool askFontPara(QString &, QString &) override
    {
        TfrmFontPara dialog(this);
        check->look(&dialog);
        return false;
    }
    bool askReadPara(QString &, QString &, QString &) override
    {
        TfrmRWPara dialog(this);
        check->look(&dialog);
        return false;
    }
    void showMessage(QMessageBox::Icon, const QString &caption, const QString &text) override
    {
        check->text(QStringLiteral("message caption"), caption);
        check->text(QStringLiteral("message"), text);
    }
};

} // namespace

TEST(RomflashTexts, EveryWindowSpeaksEnglishWhateverTheFoldersLanguage)
{
    for (const char *suffix : {"_en", "_cn"}) {
        SCOPED_TRACE(suffix);
        testsupport::TempFolder dir;
        dir.write(QStringLiteral("SYSTEM.CFG"), QByteArray("[Language]\r\nCode=CHINESE\r\nlngstr=") + suffix + "\r\n");
        testsupport::WindowTexts check(false);
        TextWindow window(dir.path());
        window.check = &check;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        check.look(&window);
        // The questions of the font and read commands, and a job without a port.
        for (const char *action : {"actFont", "actRead", "actISP"})
            if (auto *a = window.findChild<QAction *>(QLatin1String(action)))
                a->trigger();
        QTest::qWait(50);
        if (!check.windows.contains(QStringLiteral("frmFontPara"))) {   // its command wants a font file
            TfrmFontPara font(&window);
            check.look(&font);
        }
        EXPECT_TRUE(check.problems.isEmpty()) << check.problems.join(u'\n').toStdString();
        for (const char *name : {"frmMain", "frmFontPara", "frmRWPara"})
            EXPECT_TRUE(check.windows.contains(QLatin1String(name))) << name << ": " << check.windows.join(u' ').toStdString();
    }
}
