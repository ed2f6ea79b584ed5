// Messages of more than 8 lines that come into Itemdesk's window from a scale's upload or from a
// .PLU file keep every line through the message editors: Execute with either button and the
// one-message editor opened with Space on a message cell, against a simulated scale on port 5001.
#include "itemdesk_window.h"
#include "scale_rig.h"

#include "plu_manager/ui/message_forms.h"
#include "plu_manager/ui/transfer_commands.h"

#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace itemdesk;
using namespace testsupport;

namespace {

QString linesOf(int count, const QString &word)
{
    QStringList lines;
    for (int k = 1; k <= count; ++k)
        lines << QStringLiteral("%1 %2").arg(word).arg(k);
    return lines.join(QStringLiteral("\r\n"));
}

// The window and the one scale it talks to.
struct WindowRig {
    TempFolder folder;
    scalesim::Simulator sim;
    std::unique_ptr<itemdesk_test::ItemdeskWindow> window;

    explicit WindowRig(const QString &address)
    {
        folder.write(QStringLiteral("SYSTEM.CFG"),
                     "[Address]\r\nPLU Base=512\r\n[Language]\r\nCode=ENGLISH\r\nArea=ENGLAND\r\n[Decimal]\r\nPosition=2\r\n");
        scalesim::SimScale s;
        s.udpAddress = address;
        s.udpPort = 5001;
        s.model.messages = scalesim::ScaleModel::Msg1221;
        sim.addScale(s);
        EXPECT_TRUE(sim.start());
        window = std::make_unique<itemdesk_test::ItemdeskWindow>(folder.path());
        auto *commands = window->form->findChild<TransferCommands *>();
        commands->linkDialog = [address](const QString &, tmk::LinkTarget &c) {
            c = tmk::LinkTarget::network(address, 5001, 1234);
            return true;
        };
        commands->selectDownload = [](DownloadChoices &c) {
            c = DownloadChoices{true, true, true, true, false};
            return true;
        };
    }
    PluSheet &sheet() { return window->sheet(); }
    // The message editor closed at once by `close` (reject or accept).
    void executeEditor(bool accept)
    {
        TMesEditDlg &dlg = window->form->messageForms().editor();
        QTimer::singleShot(0, [&dlg, accept] { accept ? dlg.accept() : dlg.reject(); });
        ASSERT_TRUE(dlg.Execute());
    }
    // Space on the message 1 cell of row 1, the one-message editor closed by `accept` or Cancel;
    // the lines it showed.
    std::array<QString, MessageLines> spaceOnMessageCell(bool accept)
    {
        std::array<QString, MessageLines> shown;
        window->grid()->setCurrentCell(ColMessage1, 1);
        QTimer::singleShot(0, [&] {
            TInputForm &f = window->form->messageForms().inputForm();
            shown = f.lines();
            accept ? f.accept() : f.reject();
        });
        QTest::keyClick(window->grid(), Qt::Key_Space);
        return shown;
    }
};

} // namespace

TEST(LongMessagesWindow, UploadedAndBinaryFileMessagesKeepLinesNineToSixteenInTheEditors)
{
    WindowRig r(QStringLiteral("127.0.0.61"));
    PluSheet &s = r.sheet();
    for (int row = 1; row <= 2; ++row) {
        s.setCell(ColName, row, QStringLiteral("Item %1").arg(row));
        s.setCell(ColLfCode, row, QString::number(60 + row));
        s.setCell(ColPrice, row, QStringLiteral("1.50"));
        s.setCell(ColMessage1, row, QString::number(row));
    }
    const QString twelve = linesOf(12, QStringLiteral("line")), sixteen = linesOf(16, QStringLiteral("row"));
    const QStringList messages{twelve, QStringLiteral("short"), sixteen};
    s.messages = messages;
    s.UpdatePluCount();
    ASSERT_TRUE(r.window->form->runCommand(QStringLiteral("DownloadPLUItem")));

    // From the scale: the editor's buttons and the message cell leave every line.
    s.setModified(false);
    ASSERT_TRUE(r.window->form->runCommand(QStringLiteral("UploadPLUItem")));
    ASSERT_EQ(r.sheet().messages, messages);
    EXPECT_TRUE(r.sheet().sixteenLines);
    for (bool accept : {false, true}) {
        r.executeEditor(accept);
        EXPECT_EQ(r.sheet().messages, messages) << "Execute, " << (accept ? "OK" : "Cancel");
    }
    for (bool accept : {false, true}) {
        const auto shown = r.spaceOnMessageCell(accept);
        EXPECT_EQ(shown[11], QStringLiteral("line 12"));
        EXPECT_EQ(r.sheet().messages, messages) << "Space, " << (accept ? "OK" : "Cancel");
    }

    // From a .PLU file, which keeps no 16-line flag.
    const QString plu = r.folder.file(QStringLiteral("long.PLU"));
    ASSERT_TRUE(r.window->form->SaveFile(plu));
    ASSERT_TRUE(r.window->form->runCommand(QStringLiteral("NewItem")));
    ASSERT_FALSE(r.sheet().sixteenLines);
    ASSERT_TRUE(r.window->form->OpenFile(plu));
    ASSERT_EQ(r.sheet().messages, messages);
    EXPECT_TRUE(r.sheet().sixteenLines);
    r.executeEditor(false);
    EXPECT_EQ(r.sheet().messages, messages);
    r.spaceOnMessageCell(false);
    EXPECT_EQ(r.sheet().messages, messages);
}
