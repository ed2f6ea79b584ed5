// The window's scale commands on the offscreen platform: Download label, Upload label and the
// QR settings through their menu items, against a simulated scale.
#include "demo_folder.h"
#include "read_only_folder.h"
#include "scale_sim/label_store.h"
#include "scale_rig.h"
#include "window_texts.h"

#include "core/app_notice.h"
#include "core/base/ini_file.h"
#include "core/ui/comm_dlg.h"
#include "core/ui/progress_form.h"
#include "label_editor/label_document.h"
#include "label_editor/qr_block.h"
#include "label_editor/ui/label_surface.h"
#include "label_editor/ui/main_form.h"
#include "label_editor/ui/qr_settings_dialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QRadioButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPaintEvent>
#include <QTest>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QUdpSocket>
#include <gtest/gtest.h>

using namespace tagsmith;
using namespace testsupport;

// Drives the whole scale round trip through the window. It sets the QR text, downloads the label,
// replaces the open label, then uploads and checks that the scale's copy comes back with its part,
// its pixel and its QR block.
TEST(TagsmithScaleCommands, DownloadUploadAndQrSettingsFromTheMenu)
{
    // One UDP scale in the simulator. start() must succeed, or every later connect would fail for
    // a reason unrelated to the commands.
    ScaleRig rig;
    rig.addUdpScale();
    ASSERT_TRUE(rig.start());
    // The language file is written into the folder before the form is constructed on that folder.
    rig.folder.write("tagsmith_en.lng", testsupport::shippedLanguageFile("label_editor", "tagsmith_en.lng"));
    TMainForm form(rig.folder.path());
    QStringList informed, errors;
    auto &h = form.hooks();
    // Stands in for the link dialog: a network target on loopback at the simulator's first UDP
    // port, so no dialog opens.
    h.link = [&]() -> std::optional<tmk::LinkTarget> {
        return tmk::LinkTarget::network(QStringLiteral("127.0.0.1"), rig.sim.udpPort(0), 1234);
    };
    // Every modal box the commands could raise is replaced. Confirmations answer yes, informations
    // and errors are collected for the checks, the save question answers No, and the progress wait
    // returns at once, so each command runs to its end synchronously.
    h.confirm = [](const QString &) { return true; };
    h.inform = [&](const QString &t) { informed << t; };
    h.showError = [&](const QString &t) { errors << t; };
    h.askSave = [](const QString &, const QString &) { return SaveAnswer::No; };
    h.waitProgress = [] {};

    LabelDocument &doc = form.document();
    LabelEnv env;
    // A price part and one black pixel give the label content whose return from the upload can be
    // recognised.
    placePart(doc.label, PartPrice, 200, 120, env);
    doc.label.bitmap.setPixel(10, 10, 0xFF000000);

    // QR settings: the accept button rebuilds the label's block.
    Tqrset *dlg = form.qrDialog();
    dlg->textEdit(0)->setText(QStringLiteral("Fresh fish"));
    // Queued with a zero delay, so the click runs inside the dialog's own modal loop once
    // QrButtonClick opens it; clicking earlier would leave that loop waiting forever.
    QTimer::singleShot(0, dlg, [dlg] { dlg->acceptButton()->click(); });
    ASSERT_TRUE(form.QrButtonClick());
    QrItem item;
    // Reads item 0 back out of the rebuilt block, proving the accept button rewrote
    // doc.label.qrBlock and not only the dialog's fields.
    ASSERT_TRUE(FindQrItem(doc.label.qrBlock, 0, &item));
    EXPECT_EQ(item.text, QStringLiteral("Fresh fish"));
    // A copy of the label as it stood when downloaded, compared against what the upload brings
    // back.
    const Label sent = doc.label;

    // trigger() runs the whole download before returning, because waitProgress does not block, so
    // the checks can follow directly.
    form.action(QStringLiteral("DownloadItem"))->trigger();
    EXPECT_EQ(informed, QStringList{QStringLiteral("Communication finished.")});
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(rig.logCount(9, 248 + 3), 1);   // the suite's "Label Format Base"
    EXPECT_EQ(tmk::IniFile(rig.folder.file("SYSTEM.CFG")).readString("LabelEditor", "Label1", "<none>"),
              QString::number(doc.messageRowChars));

    // The open label changes; the upload brings the scale's label back, modified. The undo
    // snapshots taken before stay.
    doc.label = NewLabel(30, 20, 6, env);
    // Cleared so that the upload setting modified again can be observed.
    doc.modified = false;
    // A row typed and closed with the close box stays in the dialog only; the upload's block
    // replaces it.
    dlg->textEdit(0)->setText(QStringLiteral("typed, not kept"));
    QImage before(448, 320, QImage::Format_RGB32);
    before.fill(Qt::white);
    // One 448x320 snapshot on the undo stack; the count of 1 afterwards shows the upload neither
    // adds a snapshot nor clears the stack.
    doc.undo.push(before);
    form.action(QStringLiteral("UploadItem"))->trigger();
    EXPECT_EQ(doc.undo.count(), 1);
    EXPECT_EQ(informed.size(), 2);
    // 448 is the width of the label that was downloaded, not the 30-wide one opened just before
    // the upload.
    EXPECT_EQ(doc.label.width(), 448);
    EXPECT_TRUE(doc.label.present(PartPrice));
    EXPECT_EQ(doc.label.qrBlock, sent.qrBlock);
    EXPECT_EQ(doc.label.bitmap.pixel(10, 10), 0xFF000000);
    EXPECT_TRUE(doc.modified);
    // An uploaded label is not tied to any file, so a later save has to ask for a name.
    EXPECT_TRUE(doc.fileName.isEmpty());
    // The dialog shows the uploaded block the next time.
    EXPECT_EQ(form.qrDialog()->textEdit(0)->text(), QStringLiteral("Fresh fish"));
}

// The download first writes [LabelEditor] Label<n> for TMK5824. Where SYSTEM.CFG cannot be
// written the user is told why and nothing goes to the scale.
TEST(TagsmithScaleCommands, AMessageRowKeyThatCannotBeWrittenStopsTheDownload)
{
    ScaleRig rig;
    // Each test that starts a rig with an address uses its own loopback address, which its link
    // hook repeats.
    rig.addUdpScale(QStringLiteral("127.0.94.8"));
    ASSERT_TRUE(rig.start());
    rig.folder.write("tagsmith_en.lng", testsupport::shippedLanguageFile("label_editor", "tagsmith_en.lng"));
    TMainForm form(rig.folder.path());
    QStringList informed, errors;
    auto &h = form.hooks();
    h.link = [&]() -> std::optional<tmk::LinkTarget> {
        return tmk::LinkTarget::network(QStringLiteral("127.0.94.8"), rig.sim.udpPort(0), 1234);
    };
    h.confirm = [](const QString &) { return true; };
    h.inform = [&](const QString &t) { informed << t; };
    h.showError = [&](const QString &t) { errors << t; };
    h.waitProgress = [] {};
    LabelEnv env;
    placePart(form.document().label, PartPrice, 200, 120, env);
    {
        // The folder is read-only only inside this block. holds() must be true, or the download
        // below would write SYSTEM.CFG and prove nothing.
        ReadOnlyFolder locked(rig.folder.path(), {});
        ASSERT_TRUE(locked.holds());
        form.action(QStringLiteral("DownloadItem"))->trigger();
    }
    ASSERT_EQ(errors.size(), 1) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("SYSTEM.CFG"))) << errors[0].toStdString();
    EXPECT_TRUE(informed.isEmpty());
    // An empty simulator log means not even a connect reached the scale.
    EXPECT_TRUE(rig.sim.log().isEmpty());
}

// A constant II read from a label file (C0h) goes with its element's own length: C9h, at every
// download, not C0h.
TEST(TagsmithScaleCommands, AConstantIIGoesWithItsElementsOwnLength)
{
    ScaleRig rig;
    rig.addUdpScale(QStringLiteral("127.0.186.7"));
    ASSERT_TRUE(rig.start());
    rig.folder.write("tagsmith_en.lng", testsupport::shippedLanguageFile("label_editor", "tagsmith_en.lng"));
    TMainForm form(rig.folder.path());
    QStringList informed, errors;
    auto &h = form.hooks();
    h.link = [&]() -> std::optional<tmk::LinkTarget> {
        return tmk::LinkTarget::network(QStringLiteral("127.0.186.7"), rig.sim.udpPort(0), 1234);
    };
    h.confirm = [](const QString &) { return true; };
    h.inform = [&](const QString &t) { informed << t; };
    h.showError = [&](const QString &t) { errors << t; };
    h.askSave = [](const QString &, const QString &) { return SaveAnswer::No; };
    h.waitProgress = [] {};

    // Weight 5 digits, unit price 10, constant II, the end byte D0h | 15.
    LabelEnv env;
    Label label = NewLabel(56, 40, 6, env);
    placePart(label, PartPrice, 200, 120, env);
    // Eight bytes of composition as described in the comment above, set directly so they reach the
    // file exactly as given.
    label.composition = QByteArray("\x05\x7A\xC0\xDF\x00\x00\x00\x00", 8);
    // The label goes through a BL label file and OpenscrFile, so the composition comes from the
    // file-reading path and not from memory.
    rig.folder.write(QStringLiteral("constant.scr"), labelFileBytes(label, tmk::LabelFile::BL, env));
    ASSERT_TRUE(form.OpenscrFile(rig.folder.file(QStringLiteral("constant.scr"))));
    // Two downloads of the same opened file. The log is cleared each round, so the format checked
    // is always the one just sent.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        rig.sim.clearLog();
        form.action(QStringLiteral("DownloadItem"))->trigger();
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        // value() returns an empty string when the index is out of range, so a missing message
        // fails the comparison instead of crashing.
        EXPECT_EQ(informed.value(round - 1), QStringLiteral("Communication finished."));
        // withScale runs the lambda on simulated scale 0 and hands back its result: the label
        // format the scale holds for number 6.
        const QByteArray format = rig.sim.withScale(0, [](scalesim::SimScale &s) {
            return scalesim::labelFormatHeld(s, 6);
        });
        // Part 30's direction (1) at 254, so the end byte follows at 255.
        EXPECT_EQ(format.mid(248, 8).toHex(' '), QByteArray("05 7a c9 00 00 00 01 df"));
    }
    // The file keeps the composition as it was read.
    EXPECT_EQ(form.document().label.composition, label.composition);
}

// A datagram that cannot leave (an address no scale has) is shown in an information box
// "Send exception", and the download fails instead of reporting success.
TEST(TagsmithScaleCommands, ADatagramThatCannotLeaveIsShownAsASendException)
{
    // No simulator here; the form only needs a folder.
    TempFolder dir;
    TMainForm form(dir.path());
    QStringList informed, errors;
    auto &h = form.hooks();
    h.link = []() -> std::optional<tmk::LinkTarget> {
        return tmk::LinkTarget::network(QStringLiteral("0.0.0.0"), 5001, 1234);
    };
    h.confirm = [](const QString &) { return true; };
    h.inform = [&](const QString &t) { informed << t; };
    h.showError = [&](const QString &t) { errors << t; };
    // Warnings go into the same list as errors, so the checks below see only what was shown
    // through inform.
    h.showWarning = [&](const QString &t) { errors << t; };
    h.waitProgress = [] {};
    EXPECT_FALSE(form.DownloadLabelToScale());
    ASSERT_FALSE(informed.isEmpty());
    EXPECT_EQ(informed.first(), QStringLiteral("Send exception"));
    EXPECT_FALSE(informed.contains(QStringLiteral("Communication finished.")));
}

// With IsMakeFont set and the font question answered "keep", the 8x16 file already in the folder
// is sent as it is and nothing is rebuilt.
TEST(TagsmithScaleCommands, FontDownloadSendsTheExistingFilesWhenNotRebuilt)
{
    ScaleRig rig;
    rig.addUdpScale();
    ASSERT_TRUE(rig.start());
    {
        // The block ends the IniFile's life before the form is constructed and reads SYSTEM.CFG.
        tmk::IniFile cfg(rig.folder.file("SYSTEM.CFG"));
        cfg.writeString("LabelEditor", "IsMakeFont", "1");
    }
    QFile f(rig.folder.file("8x16.fnt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 4096 bytes of 0x11, a recognisable font image.
    f.write(QByteArray(4096, '\x11'));
    f.close();
    TMainForm form(rig.folder.path());
    QStringList informed, asked;
    auto &h = form.hooks();
    h.link = [&]() -> std::optional<tmk::LinkTarget> {
        return tmk::LinkTarget::network(QStringLiteral("127.0.0.1"), rig.sim.udpPort(0), 1234);
    };
    // Records the question and answers no, so the existing font files are kept.
    h.confirm = [&](const QString &t) { asked << t; return false; }; // keep the files as they are
    h.inform = [&](const QString &t) { informed << t; };
    h.waitProgress = [] {};
    QAction *button = form.action(QStringLiteral("btnDownFont"));
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isVisible());
    button->trigger();
    EXPECT_EQ(asked, QStringList{QStringLiteral("Regenerate the font?")});
    EXPECT_EQ(informed.size(), 1);
    EXPECT_EQ(rig.logCount(3), 16);
    EXPECT_EQ(rig.logCount(14, 2), 0);
    // The button is enabled again after the command, so the font can be sent a second time.
    EXPECT_TRUE(button->isEnabled());
}

TEST(TagsmithScaleCommands, ASerialPortThatWillNotOpenEndsTheCommandBeforeTheProgressWindow)
{
    // Each case pairs a name for the failure messages with the command it runs.
    struct Case {
        const char *command;
        std::function<bool(TMainForm &)> run;
    };
    const Case cases[] = {
        {"download", [](TMainForm &f) { return f.DownloadLabelToScale(); }},
        {"upload", [](TMainForm &f) { return f.UploadItemClick(); }},
    };
    for (const Case &c : cases) {
        // A fresh folder and form per case, so the first command's state cannot reach the second.
        testsupport::TempFolder dir;
        // SYSTEM.CFG maps COM7 to a path that does not exist. The link hook below chooses serial
        // port 7, so the open has to fail on that path.
        dir.write("SYSTEM.CFG", "[SerialDevices]\r\nCOM7=" + dir.file("no-such-tty").toUtf8() + "\r\n");
        TMainForm form(dir.path());
        auto &h = form.hooks();
        h.link = []() -> std::optional<tmk::LinkTarget> { return tmk::LinkTarget::serial(7, 0, 1234); };
        h.confirm = [](const QString &) { return true; };
        h.askSave = [](const QString &, const QString &) { return SaveAnswer::No; };
        QStringList errors, informed;
        bool progressShown = false;
        // At the moment the error is shown, also scans the top-level widgets for a visible
        // progress window; the command must fail before one appears.
        h.showError = [&](const QString &t) {
            errors << t;
            for (QWidget *w : QApplication::topLevelWidgets())
                progressShown |= qobject_cast<tmk::TProgressForm *>(w) && w->isVisible();
        };
        h.inform = [&](const QString &t) { informed << t; };
        // Called only if a command reaches its progress wait, which counts as the window having
        // been shown.
        h.waitProgress = [&] { progressShown = true; };
        // Kept so the upload case can show that a failed open leaves the open label's width
        // unchanged.
        const Label before = form.document().label;
        EXPECT_FALSE(c.run(form)) << c.command;
        ASSERT_EQ(errors.size(), 1) << c.command;
        EXPECT_TRUE(errors[0].contains(QStringLiteral("no-such-tty"))) << errors[0].toStdString();
        EXPECT_FALSE(progressShown) << c.command;
        EXPECT_TRUE(informed.isEmpty()) << c.command;
        EXPECT_EQ(form.document().label.header.width, before.header.width) << c.command;
    }
}

TEST(TagsmithWindow, ARepaintNoticeRepaintsTheWholeLabelArea)
{
    testsupport::TempFolder notices;
    // Points the notice directory at a temporary folder. Unset clears the variable when the test
    // leaves scope, including through a failed ASSERT.
    qputenv("SCALESUITE_NOTICE_DIR", notices.path().toLocal8Bit());
    struct Unset {
        ~Unset() { qunsetenv("SCALESUITE_NOTICE_DIR"); }
    } unset;
    testsupport::TempFolder dir;
    TMainForm form(dir.path());
    form.show();
    // The surface only paints once the window is exposed, so the count below needs this.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_NE(form.repaintListener(), nullptr);

    // Count the paints of the surface that cover all of it.
    struct Counter : QObject {
        QWidget *surface = nullptr;
        int whole = 0;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (o == surface && e->type() == QEvent::Paint
                && static_cast<QPaintEvent *>(e)->rect().contains(surface->rect()))
                ++whole;
            return false;
        }
    } counter;
    counter.surface = form.surface();
    counter.surface->installEventFilter(&counter);
    // Lets the paints from showing the window pass, then starts the count at zero.
    QTest::qWait(50);
    counter.whole = 0;
    // Each sendNotice call is expected to return 1.
    EXPECT_EQ(tmk::sendNotice(QStringLiteral("OTHER"), 0, 0, notices.path()), 1);
    QTest::qWait(100);
    EXPECT_EQ(counter.whole, 0);   // another word is not for Tagsmith
    EXPECT_EQ(tmk::sendNotice(kRepaintNotice, 0, 0, notices.path()), 1);
    // qWaitFor keeps the event loop running for up to 5000 ms until a full repaint has been
    // counted.
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.whole > 0; }, 5000));
}

TEST(TagsmithScaleCommands, TheLayoutQuestionsAreTitledWarningAndTheFontQuestionHasNoTitle)
{
    ScaleRig rig;
    rig.addUdpScale();
    ASSERT_TRUE(rig.start());
    {
        tmk::IniFile cfg(rig.folder.file("SYSTEM.CFG"));
        cfg.writeString("LabelEditor", "IsMakeFont", "1");
        // Together with the two parts placed at y 300 below, this setting is what raises the two
        // layout questions expected at the end.
        cfg.writeString("Default", "Back step", "16");
    }
    rig.folder.write("tagsmith_en.lng", testsupport::shippedLanguageFile("label_editor", "tagsmith_en.lng"));
    TMainForm form(rig.folder.path());
    auto &h = form.hooks();
    h.link = [&]() -> std::optional<tmk::LinkTarget> {
        return tmk::LinkTarget::network(QStringLiteral("127.0.0.1"), rig.sim.udpPort(0), 1234);
    };
    h.inform = [](const QString &) {};
    h.showError = [](const QString &) {};
    h.waitProgress = [] {};
    LabelEnv env;
    // Two parts on one place, the lower one reaching into the kept-free strip at the bottom.
    placePart(form.document().label, PartPrice, 200, 300, env);
    placePart(form.document().label, PartUnitPrice, 200, 300, env);

    // The window's own boxes, answered Yes (the first two) or No (the font question) from a timer.
    QStringList seen;
    // Every 20 ms the timer looks at the active modal message box, records "title|text", and
    // answers No to the font question and Yes to any other. It rejects the box if that button is
    // missing, so nothing can hang.
    QTimer answerer;
    answerer.setInterval(20);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        seen << box->windowTitle() + u'|' + box->text();
        QAbstractButton *b = box->button(box->text().contains(QLatin1String("font")) ? QMessageBox::No : QMessageBox::Yes);
        if (b)
            b->click();
        else
            box->reject();
    });
    answerer.start();
    // Both commands run synchronously; their boxes are answered by the timer from inside their
    // modal loops.
    form.DownloadLabelToScale();
    form.btnDownFontClick();
    answerer.stop();
    // The order matters: the skip-area question, then the overlap question, both titled Warning,
    // then the font question with an empty title.
    const QStringList expected = {
        QStringLiteral("Warning|") + form.language().LangStr(QStringLiteral("sskiparea")),
        QStringLiteral("Warning|") + form.language().LangStr(QStringLiteral("soverlapped")),
        QStringLiteral("|Regenerate the font?"),
    };
    EXPECT_EQ(seen, expected);
}

TEST(TagsmithScaleCommands, CancelledLinkDialogStillLeavesTheMessageRowKey)
{
    testsupport::TempFolder dir;
    TMainForm form(dir.path());
    // nullopt is what a cancelled link dialog gives.
    form.hooks().link = []() -> std::optional<tmk::LinkTarget> { return std::nullopt; };
    // Index 9 writes the key Label10.
    form.labelKindBox()->setCurrentIndex(9); // E1: key Label10
    EXPECT_FALSE(form.DownloadLabelToScale());
    // The key is written even though the download returns false at the cancelled link.
    EXPECT_EQ(tmk::IniFile(dir.file("SYSTEM.CFG")).readString("LabelEditor", "Label10", "<none>"),
              QString::number(form.document().messageRowChars));
}

TEST(TagsmithScaleCommands, FontDownloadOverTheSerialBusSaysItNeedsANetworkLinkAndSendsNothing)
{
    ScaleRig rig;
    rig.addSerialScale(1234);
    ASSERT_TRUE(rig.start());
    {
        tmk::IniFile cfg(rig.folder.file("SYSTEM.CFG"));
        cfg.writeString("LabelEditor", "IsMakeFont", "1");
        // COM1 is mapped to the simulator's serial device, so a connect, had one been tried, could
        // reach a real scale.
        cfg.writeString("SerialDevices", "COM1", rig.sim.serialDevice());
        cfg.writeString("Comm", "Retry delay", "100");
    }
    QFile f(rig.folder.file("16x24.fnt")); // a file that goes as 262-byte 5Fh records
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(12288, '\x22'));
    f.close();
    rig.folder.write("tagsmith_en.lng", testsupport::shippedLanguageFile("label_editor", "tagsmith_en.lng"));
    TMainForm form(rig.folder.path());
    QStringList informed, errors;
    auto &h = form.hooks();
    h.link = []() -> std::optional<tmk::LinkTarget> {
        return tmk::LinkTarget::serial(1, 0, 1234);
    };
    // The font question, if asked, keeps the existing files.
    h.confirm = [](const QString &) { return false; };
    h.inform = [&](const QString &t) { informed << t; };
    h.showError = [&](const QString &t) { errors << t; };
    h.waitProgress = [] {};
    EXPECT_FALSE(form.btnDownFontClick());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("network link"))) << errors[0].toStdString();
    EXPECT_TRUE(informed.isEmpty());
    // A predicate that accepts every entry counts the whole log, which must be empty.
    EXPECT_EQ(rig.logCount([](const scalesim::LogEntry &) { return true; }), 0); // not even a connect
    EXPECT_TRUE(form.action(QStringLiteral("btnDownFont"))->isEnabled());
}

TEST(TagsmithScaleCommands, CancelClosesTheProgressWindowWithoutASecondClick)
{
    // A scale address where nothing answers: the connect waits until Cancel.
    QUdpSocket silent;
    // Bound to a free loopback port and never read, so nothing ever replies to the connect.
    ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
    testsupport::TempFolder dir;
    TMainForm form(dir.path());
    auto &h = form.hooks();
    h.link = [&]() -> std::optional<tmk::LinkTarget> {
        return tmk::LinkTarget::network(QStringLiteral("127.0.0.1"), silent.localPort(), 1234);
    };
    h.confirm = [](const QString &) { return true; };
    // Without the hook, the progress window waits for its own OK as it would for a user.
    h.waitProgress = nullptr; // the window's own wait for OK
    // Finds the form's visible progress window, if there is one.
    auto visibleProgress = [&form]() -> tmk::TProgressForm * {
        for (tmk::TProgressForm *p : form.findChildren<tmk::TProgressForm *>())
            if (p->isVisible())
                return p;
        return nullptr;
    };
    bool cancelled = false;
    QString cameBack;
    // At 300 ms, while the connect still waits, Cancel is clicked once.
    QTimer::singleShot(300, &form, [&] {
        if (tmk::TProgressForm *p = visibleProgress()) {
            p->cancelButton()->click();
            cancelled = true;
        }
    });
    // At 2500 ms a progress window that is visible again means Cancel did not close it. Its texts
    // are recorded and OK is clicked so the test cannot hang.
    QTimer::singleShot(2500, &form, [&] {
        if (tmk::TProgressForm *p = visibleProgress()) {
            cameBack = p->statusText() + QStringLiteral(" (") + p->currentText() + QStringLiteral(")");
            p->okButton()->click();
        }
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(form.DownloadLabelToScale());
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(cameBack.isEmpty()) << "the progress window came back: " << cameBack.toStdString();
    // Under 2000 ms shows the download returned well before the 2500 ms check ran.
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST(TagsmithScaleCommands, TheDemoFolderDownloadsTheDemoLabelToTheDemoScaleAtTheFirstTry)
{
    // The demo folder as scripts/run.sh lays it out, the demo label and the demo's scale; the
    // user answers OK in the link dialog as it opens.
    TempFolder folder;
    QString error;
    // Lays out the demo folder with demo.scr; error says why if that fails.
    ASSERT_TRUE(layOutDemoFolder(folder.path(), {QStringLiteral("demo.scr")}, &error)) << error.toStdString();
    scalesim::Simulator sim;
    ASSERT_TRUE(startDemoScale(sim, &error)) << error.toStdString();
    TMainForm form(folder.path());
    ASSERT_TRUE(form.OpenscrFile(folder.file(QStringLiteral("demo.scr"))));
    QStringList informed, errors;
    auto &h = form.hooks();
    h.inform = [&](const QString &t) { informed << t; };
    h.showError = [&](const QString &t) { errors << t; };
    h.waitProgress = [] {};

    QStringList shown;   // what the link dialog showed when it opened
    QTimer answer;
    // Every 20 ms, if the link dialog is the active modal widget, records its checked mode and
    // address, then clicks OK.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *link = qobject_cast<tmk::TCommDlg *>(QApplication::activeModalWidget())) {
            shown << link->modeGroup()->checkedButton()->text() + u' ' + link->addressEdit()->text();
            link->findChild<QPushButton *>(QStringLiteral("OKBtn"))->click();
        }
    });
    answer.start(20);
    form.action(QStringLiteral("DownloadItem"))->trigger();
    answer.stop();

    // A single entry means the dialog opened once, so the first connect succeeded without a retry.
    EXPECT_EQ(shown, QStringList{QStringLiteral("TCP/IP 127.0.0.2")});
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(informed, QStringList{QStringLiteral("Communication finished.")});
    // The scale holds the label's format as it came.
    const QByteArray format = sim.withScale(0, [&](scalesim::SimScale &x) {
        // The format number read is the label kind box's current index plus 6.
        return scalesim::labelFormatHeld(x, form.labelKindBox()->currentIndex() + 6);
    });
    // A held format of 256 bytes shows the label reached the scale.
    EXPECT_EQ(format.size(), 256) << "the label did not reach the scale";
}
