// Every window of Tagsmith opened as a user opens it, with the shipped language files in English
// and in Chinese: no text it shows is a bare language key or in the other language, Qt's own
// dialogs and buttons included. Every key of every form section of the shipped files names a part
// that exists on that form.
#include "test_support.h"
#include "window_texts.h"

#include "core/base/ansi_codec.h"
#include "core/base/files.h"
#include "core/ui/progress_form.h"
#include "core/ui/qt_translations.h"
#include "core/ui/translate_form.h"
#include "label_editor/editor_settings.h"
#include "label_editor/ui/main_form.h"
#include "label_editor/ui/part_panel.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace tagsmith;

namespace {

struct LookRun {
    explicit LookRun(bool chinese) : check(chinese) {}
    testsupport::WindowTexts check;
    QStringList messages;
};

void lookAtEveryWindow(bool chinese, LookRun &run)
{
    tmk::AnsiCodec::setCurrent(chinese ? "GBK" : "windows-1252");
    testsupport::TempFolder dir;
    const char *lng = chinese ? "tagsmith_cn.lng" : "tagsmith_en.lng";
    dir.write(QStringLiteral("SYSTEM.CFG"), testsupport::languageSettings(chinese));
    dir.write(QLatin1String(lng), testsupport::shippedLanguageFile("label_editor", lng));
    // Qt's own texts as the program installs them.
    EXPECT_TRUE(tmk::installQtTranslations(chinese ? QStringLiteral("_cn") : QStringLiteral("_en")));

    testsupport::WindowTexts &check = run.check;
    QByteArray strings = testsupport::shippedLanguageFile("label_editor", "tagsmith_en.lng");
    for (const auto &[section, keys] : testsupport::languageSections(strings))
        if (section == QLatin1String("Strings"))
            for (const QString &k : keys)
                check.rawKeys.insert(k);
    // Units, the names of the label kinds and barcode elements, font faces and the sample texts
    // of the parts are the same in every language.
    check.allowedWords = {QStringLiteral("mm"), QStringLiteral("kg"), QStringLiteral("Ctrl"), QStringLiteral("Shift")};
    // The scale's font sizes go by the names the scale gives them; the About box's product
    // lines come from SYSTEM.CFG.
    check.dataWidgets = {QStringLiteral("MainForm.FontProp"),     QStringLiteral("AboutBox.ProductName"),
                         QStringLiteral("AboutBox.Version"),      QStringLiteral("AboutBox.BuildLabel"),
                         QStringLiteral("AboutBox.Copyright"),    QStringLiteral("AboutBox.Comments")};

    TMainForm form(dir.path());
    auto &h = form.hooks();
    h.askSave = [](const QString &, const QString &) { return SaveAnswer::No; };
    h.confirm = [&](const QString &t) {
        check.text(QStringLiteral("question"), t);
        return false;
    };
    h.chooseFile = [](bool, const QString &) { return QString(); };
    h.input = [&](const QString &title, const QString &prompt, const QString &) -> std::optional<QString> {
        check.text(QStringLiteral("input title"), title);
        check.text(QStringLiteral("input prompt"), prompt);
        return std::nullopt;
    };
    h.showError = [&](const QString &t) { check.text(QStringLiteral("error"), t); };
    h.showWarning = [&](const QString &t) { check.text(QStringLiteral("warning"), t); };
    h.inform = [&](const QString &t) { check.text(QStringLiteral("information"), t); };
    form.resize(1000, 700);
    form.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    QCoreApplication::processEvents();
    check.lookAtStart(&form);

    testsupport::Modals modals(check);
    for (const char *command : {"About1", "ResizeItem", "mniFont1", "NewItem", "DownloadItem"}) {
        if (QAction *a = form.action(QLatin1String(command))) {
            modals.run([&] { a->trigger(); });
        } else {
            ADD_FAILURE() << command;
        }
    }
    // The QR settings, behind the property panel's button.
    modals.run([&] { form.partPanel()->btn1->click(); });
    // The progress window of a transfer, as the transfer commands make it.
    {
        tmk::TProgressForm progress(tmk::TProgressForm::Variant::LabelEditor, &form);
        tmk::TranslateForm(&progress, form.language());
        check.look(&progress);
    }
    tmk::removeQtTranslations();
    tmk::AnsiCodec::setCurrent("GBK");
}

} // namespace

TEST(TagsmithTexts, EveryWindowSpeaksEnglishWithoutRawKeys)
{
    LookRun run(false);
    lookAtEveryWindow(false, run);
    EXPECT_TRUE(run.check.problems.isEmpty()) << run.check.problems.join(u'\n').toStdString();
    for (const char *name : {"MainForm", "AboutBox", "qrset", "CommDlg", "ProgressForm"})
        EXPECT_TRUE(run.check.windows.contains(QLatin1String(name)))
            << name << " was not opened: " << run.check.windows.join(u' ').toStdString();
}

TEST(TagsmithTexts, EveryWindowSpeaksChineseWithoutRawKeys)
{
    LookRun run(true);
    lookAtEveryWindow(true, run);
    EXPECT_TRUE(run.check.problems.isEmpty()) << run.check.problems.join(u'\n').toStdString();
    // Qt's font dialog speaks Chinese too.
    for (const char *name : {"MainForm", "AboutBox", "qrset", "QFontDialog"})
        EXPECT_TRUE(run.check.windows.contains(QLatin1String(name)))
            << name << " was not opened: " << run.check.windows.join(u' ').toStdString();
}

TEST(TagsmithTexts, EveryKeyOfTheShippedFilesNamesAPartOfItsForm)
{
    LookRun run(true);
    lookAtEveryWindow(true, run);
    for (const char *file : {"tagsmith_en.lng", "tagsmith_cn.lng"})
        testsupport::expectEveryKeyNamesAPart("label_editor", file, run.check.names);
}
