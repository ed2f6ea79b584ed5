// Itemdesk's scale commands from the window against a simulated scale on port 5001: the menu
// items download and upload the sheet, clear the account and open the layout editor, whose
// key download reaches the scale; and the download selection dialog with its settings.
#include "demo_folder.h"
#include "itemdesk_window.h"
#include "scale_rig.h"
#include "scale_sim/plu_store.h"

#include "plu_manager/package_types.h"
#include "plu_manager/ui/package_type_form.h"
#include "plu_manager/ui/sheet_table_model.h"
#include "plu_manager/ui/transfer_commands.h"
#include "plu_manager/ui/transfer_dialogs.h"
#include "core/ui/comm_dlg.h"
#include "plu_manager/ui/sheet_view.h"
#include "core/scale_bus_comm.h"
#include "core/startup.h"

#include <QApplication>
#include <QDir>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QStatusBar>
#include <QProcess>
#include <QPushButton>
#include <QButtonGroup>
#include <QRadioButton>
#include <QLineEdit>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace itemdesk;
using namespace testsupport;

namespace {

// Runs the main window's scale commands against a simulated scale and checks what reaches the
// scale and what the window reports. WindowRig sets up each case: it writes SYSTEM.CFG into a
// temporary folder and starts one simulated scale on the given loopback address at port 5001. It
// then builds the window and replaces the TransferCommands hooks for the link dialog, the download
// selection and the error wait, so a command runs without a modal dialog. A case starts a command
// by name with runCommand, then checks the window's collected messages, the rig's collected errors
// and the simulated scale's held data. Later cases build their own folder or window where they
// need other settings or real dialogs.
struct WindowRig {
    // Holds SYSTEM.CFG and is the folder the window is built on, so it must exist before the
    // window.
    TempFolder folder;
    scalesim::Simulator sim;
    std::unique_ptr<itemdesk_test::ItemdeskWindow> window;
    // Found among the form's children once the window is built; every hook below is set on this
    // object.
    TransferCommands *commands = nullptr;
    // Each entry is the progress window's status text at the moment a run stops on an error; an
    // empty list means no run reported one.
    QStringList errors;

    // Each test its own loopback address: the scale listens on the fixed port 5001.
    explicit WindowRig(const QString &address)
    {
        // Written before the window is constructed so the settings are already present when it
        // starts. With Decimal Position=2 a price typed as "3.55" is expected to arrive at the
        // scale as 355.
        folder.write(QStringLiteral("SYSTEM.CFG"),
                     "[Address]\r\nPLU Base=512\r\n[Language]\r\nCode=ENGLISH\r\nArea=ENGLAND\r\n[Decimal]\r\nPosition=2\r\n");
        scalesim::SimScale s;
        s.udpAddress = address;
        s.udpPort = 5001;
        sim.addScale(s);
        // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used inside a
        // constructor.
        EXPECT_TRUE(sim.start());
        window = std::make_unique<itemdesk_test::ItemdeskWindow>(folder.path());
        commands = window->form->findChild<TransferCommands *>();
        // Stands in for the link dialog: every run goes to this rig's own address on port 5001,
        // and returning true lets the run go on.
        commands->linkDialog = [address](const QString &, tmk::LinkTarget &c) {
            c = tmk::LinkTarget::network(address, 5001, 1234);
            return true;
        };
        // Stands in for the download selection: the first four choices are on and the fifth is
        // off. The fifth is the one the warnings case sets from its nutrition flag.
        commands->selectDownload = [](DownloadChoices &c) {
            c = DownloadChoices{true, true, true, true, false};
            return true;
        };
        // Where the run would wait for the user to confirm an error, the status text is recorded
        // and the run goes on. The lambda captures this, so the rig must stay in place while the
        // window lives.
        commands->waitForErrorOk = [this] { errors << commands->progress().statusText(); };
    }
    // Returns the window's current sheet. After an upload, which replaces the sheet, callers fetch
    // it again through this accessor.
    PluSheet &sheet() { return window->sheet(); }
};

} // namespace

// Sends five rows to the scale, reads them back into the window, then runs Clear Account and the
// message download, and finally runs Clear Account against a silent scale.
TEST(ItemdeskTransferWindow, MenuCommandsDownloadAndUploadTheSheet)
{
    WindowRig r(QStringLiteral("127.0.0.21"));
    PluSheet &s = r.sheet();
    // Rows are 1-based. Row 5 gets LF code 45 and price "3.55", and row 3 gets "3.33"; these are
    // the values checked after the download and the upload.
    for (int row = 1; row <= 5; ++row) {
        s.setCell(ColName, row, QStringLiteral("Window %1").arg(row));
        s.setCell(ColLfCode, row, QString::number(40 + row));
        s.setCell(ColPrice, row, QStringLiteral("3.%1").arg(row * 11));
    }
    s.messages = {QStringLiteral("From the window")};
    // Recounts the PLUs after the cells are filled; the scale is then expected to hold exactly
    // five.
    s.UpdatePluCount();
    // Cleared so that the last message checked belongs to this run alone.
    r.window->messages.clear();
    ASSERT_TRUE(r.window->form->runCommand(QStringLiteral("DownloadPLUItem")));
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join(u'\n').toStdString();
    ASSERT_FALSE(r.window->messages.isEmpty());
    EXPECT_EQ(r.window->messages.last(), r.window->form->LangStr(QStringLiteral("sCommunicateOK")));
    EXPECT_FALSE(r.commands->progress().isVisible());
    // withScale runs the lambda on scale 0 of the simulator and returns its result. held[4] is
    // sheet row 5, whose "3.55" arrives as 355.
    const QList<scalesim::HeldPlu> held = r.sim.withScale(0, [](scalesim::SimScale &x) { return scalesim::heldPlus(x); });
    ASSERT_EQ(held.size(), 5);
    EXPECT_EQ(held[4].name, "Window 5");
    EXPECT_EQ(held[4].unitPrice, 355);

    // Upload into the window: the sheet is replaced and shown.
    s.setModified(false);
    ASSERT_TRUE(r.window->form->runCommand(QStringLiteral("UploadPLUItem")));
    EXPECT_TRUE(r.errors.isEmpty());
    PluSheet &up = r.sheet();
    EXPECT_EQ(up.pluCount(), 5);
    EXPECT_EQ(up.cell(ColName, 3), QStringLiteral("Window 3"));
    EXPECT_EQ(up.cell(ColPrice, 3), QStringLiteral("3.33"));
    EXPECT_EQ(up.messages.value(0), QStringLiteral("From the window"));
    EXPECT_TRUE(up.modified());
    // Model rows are 0-based, so model row 2 shows sheet row 3.
    EXPECT_EQ(r.window->form->model()->data(r.window->form->model()->index(2, ColName)).toString(), QStringLiteral("Window 3"));

    // Clear account and the message download.
    ASSERT_TRUE(r.window->form->runCommand(QStringLiteral("ClearAccountItem")));
    ASSERT_TRUE(r.window->form->runCommand(QStringLiteral("DownloadMsgBtn")));
    EXPECT_TRUE(r.errors.isEmpty());

    // A scale that does not answer: the error shows in the progress window.
    scalesim::FaultRule silent;
    silent.kind = scalesim::FaultRule::Silence;
    silent.count = 0;
    r.sim.addFault(0, silent);
    ASSERT_TRUE(r.window->form->runCommand(QStringLiteral("ClearAccountItem")));
    // Exactly one error reaches the error wait, and its text carries the language's sError string.
    ASSERT_EQ(r.errors.size(), 1);
    EXPECT_TRUE(r.errors[0].contains(r.window->form->LangStr(QStringLiteral("sError"))));
}

// A datagram that cannot leave (an address no scale has) is shown in an information box
// "Send exception"; the run ends with its error in the progress window, not with success.
TEST(ItemdeskTransferWindow, ADatagramThatCannotLeaveIsShownAsASendException)
{
    WindowRig r(QStringLiteral("127.0.0.31"));
    r.commands->linkDialog = [](const QString &, tmk::LinkTarget &c) {
        c = tmk::LinkTarget::network(QStringLiteral("0.0.0.0"), 5001, 1234);
        return true;
    };
    r.window->messages.clear();
    ASSERT_TRUE(r.window->form->runCommand(QStringLiteral("ClearAccountItem")));
    ASSERT_FALSE(r.window->messages.isEmpty());
    // The information box comes first, before the run's error. The run never gets as far as the
    // success message.
    EXPECT_EQ(r.window->messages.first(), QStringLiteral("Send exception"));
    EXPECT_FALSE(r.window->messages.contains(r.window->form->LangStr(QStringLiteral("sCommunicateOK"))));
    EXPECT_EQ(r.errors.size(), 1);
    EXPECT_TRUE(r.sim.log().isEmpty());
}

// The upload's sale total is told in its closing message and stays in its own field of the
// status bar, which the PLU count and the column tips do not overwrite, until the next upload
// or open.
TEST(ItemdeskTransferWindow, UploadSaleTotalStaysUntilTheNextUploadOrOpen)
{
    // Three rows are downloaded and saved as shop.TXP, so the sheet can be reopened at the end to
    // clear the total.
    WindowRig r(QStringLiteral("127.0.0.153"));
    PluSheet &s = r.sheet();
    for (int row = 1; row <= 3; ++row) {
        s.setCell(ColName, row, QStringLiteral("Total %1").arg(row));
        s.setCell(ColLfCode, row, QString::number(60 + row));
        s.setCell(ColPrice, row, QStringLiteral("1.00"));
    }
    s.UpdatePluCount();
    ASSERT_TRUE(r.window->form->runCommand(QStringLiteral("DownloadPLUItem")));
    ASSERT_TRUE(r.window->form->SaveFile(r.folder.file(QStringLiteral("shop.TXP"))));
    // Sale totals are put straight into the scale's RAM block 16. With two decimals, 0x10 (16)
    // reads as 0.16 and 5 as 0.05, and their sum 0.21 is the expected total.
    r.sim.withScale(0, [](scalesim::SimScale &x) {
        QByteArray totals(256, '\0');
        totals[0] = char(0x10);   // PLU 1: 0.16
        totals[8] = 5;            // PLU 3: 0.05
        x.setBlock(scalesim::kRam, 16, totals);
    });
    TMainForm &form = *r.window->form;
    // The total has its own label in the status bar, found by its object name SaleTotal; it is
    // hidden until an upload has run.
    QLabel *field = form.findChild<QLabel *>(QStringLiteral("SaleTotal"));
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(field->isVisible());

    r.window->messages.clear();
    ASSERT_TRUE(form.runCommand(QStringLiteral("UploadPLUItem")));
    ASSERT_TRUE(r.errors.isEmpty()) << r.errors.join(u'\n').toStdString();
    EXPECT_EQ(r.window->messages.value(0), form.LangStr(QStringLiteral("sCommunicateOK")) + QStringLiteral("\nTotal: 0.21"));
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->text(), QStringLiteral("Total: 0.21"));
    // A caption refresh and a column tip write the status bar's message; the total stays.
    form.sheetChanged(1, 1);
    form.statusBar()->showMessage(QStringLiteral("a column tip"));
    EXPECT_EQ(field->text(), QStringLiteral("Total: 0.21"));
    EXPECT_TRUE(field->isVisible());

    // An upload that does not happen leaves the sheet and its total; the next one replaces it.
    r.sheet().setModified(false);
    // Kept so the working link dialog can be put back after the refused upload.
    const auto link = r.commands->linkDialog;
    // Returning false ends the upload before it starts, so runCommand's result is not checked
    // here.
    r.commands->linkDialog = [](const QString &, tmk::LinkTarget &) { return false; };
    form.runCommand(QStringLiteral("UploadPLUItem"));
    EXPECT_EQ(field->text(), QStringLiteral("Total: 0.21"));
    r.commands->linkDialog = link;
    // All-zero totals, so the next completed upload replaces 0.21 with 0.00.
    r.sim.withScale(0, [](scalesim::SimScale &x) { x.setBlock(scalesim::kRam, 16, QByteArray(256, '\0')); });
    r.sheet().setModified(false);
    ASSERT_TRUE(form.runCommand(QStringLiteral("UploadPLUItem")));
    ASSERT_TRUE(r.errors.isEmpty()) << r.errors.join(u'\n').toStdString();
    EXPECT_EQ(field->text(), QStringLiteral("Total: 0.00"));

    // Opening a sheet file takes it away.
    r.sheet().setModified(false);
    // Opening a file both hides the field and empties its text.
    ASSERT_TRUE(form.OpenFile(r.folder.file(QStringLiteral("shop.TXP"))));
    EXPECT_FALSE(field->isVisible());
    EXPECT_TRUE(field->text().isEmpty());
}

// The Hotkey button opens the layout editor with the sheet's rows. The editor's key download then
// writes key 1 into the scale's ROM block 509.
TEST(ItemdeskTransferWindow, LayoutEditorDownloadsTheKeys)
{
    WindowRig r(QStringLiteral("127.0.0.22"));
    PluSheet &s = r.sheet();
    s.setCell(ColName, 1, QStringLiteral("Key one"));
    s.setCell(ColLfCode, 1, QStringLiteral("77"));
    s.setCell(ColHotkey, 1, QStringLiteral("1"));
    s.UpdatePluCount();
    int opened = 0;
    // Counts openings instead of showing the editor. A second opening marks the end of the key
    // download.
    r.commands->openHotkeyEditor = [&] { ++opened; };
    ASSERT_TRUE(r.window->form->runCommand(QStringLiteral("HotkeyBtn")));
    EXPECT_EQ(opened, 1);
    // With one filled row, pluRows lists just that row, carrying LF code 77 into the editor.
    EXPECT_EQ(r.commands->sheetType(), 0);
    ASSERT_EQ(r.commands->pluRows().size(), 1);
    EXPECT_EQ(r.commands->pluRows()[0].lfCode, QStringLiteral("77"));
    // 224 key entries, all "-1" except the first, which names LF code 77.
    QStringList keys(224, QStringLiteral("-1"));
    keys[0] = QStringLiteral("77");
    r.commands->downloadHotkeys(keys);
    // The key download completes asynchronously. Events are pumped in 50 ms slices until the
    // editor has been opened again, or until 20 s have passed.
    QElapsedTimer clock;
    clock.start();
    while (opened < 2 && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(opened, 2);
    EXPECT_TRUE(r.errors.isEmpty());
    const QByteArray block = r.sim.withScale(0, [](scalesim::SimScale &x) { return x.block(scalesim::kRom, 509); });
    // The first three bytes of block 509 are expected to hex as 000077, with 77 being key 1's LF
    // code.
    EXPECT_EQ(block.left(3).toHex(), "000077");
}

// The download selection dialog loads its ticks from the folder with Prepare and saves them on
// accept. The dialogs for multiple labels and the scale list are checked for their starting state.
TEST(ItemdeskTransferWindow, DownloadSelectionKeepsItsChoices)
{
    TempFolder folder;
    TSelectDownFrm dlg(folder.path());
    // On a fresh folder, box 0 starts ticked and box 3 unticked.
    dlg.Prepare();
    EXPECT_TRUE(dlg.box(0)->isChecked());
    EXPECT_FALSE(dlg.box(3)->isChecked());
    // The All box ticks all five boxes on its first click and clears them on its second.
    dlg.allBox()->click();
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(dlg.box(i)->isChecked());
    dlg.allBox()->click();
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(dlg.box(i)->isChecked());
    // Accepting with nothing ticked leaves choices empty and still writes that all-false state to
    // the folder.
    dlg.accept();
    EXPECT_FALSE(dlg.choices.any()) << "nothing ticked: the download does not start";
    EXPECT_EQ(ReadDownloadChoices(folder.path()), DownloadChoices({false, false, false, false, false}));
    DownloadChoices c{false, true, false, true, false};
    ASSERT_TRUE(WriteDownloadChoices(folder.path(), c));
    // Prepare reads the folder again, so the choices written just before replace the earlier ones.
    dlg.Prepare();
    EXPECT_TRUE(dlg.box(1)->isChecked());
    EXPECT_TRUE(dlg.box(3)->isChecked());
    EXPECT_FALSE(dlg.box(0)->isChecked());

    TMultiLabelDlg multi;
    multi.Prepare(3);
    EXPECT_TRUE(multi.box(8)->isChecked());
    multi.Prepare(0);
    EXPECT_EQ(multi.chosenCode(), 0);
    TIpListFrm list;
    // A scale list that has not been used reports -1 as its choice.
    EXPECT_EQ(list.chosen(), -1);
}

// With no scales in the link file, ChooseLinkScale passes an empty list to the chooser and leaves
// both the selection and the file name as they were.
TEST(ItemdeskTransferWindow, ChooseLinkScaleWithoutScalesLeavesTheSelection)
{
    TempFolder folder;
    itemdesk_test::ItemdeskWindow w(folder.path());
    w.form->scales().FilterByIp = true;
    // Starts non-empty, so an empty list afterwards proves the chooser was called and given
    // nothing.
    QStringList offered{QStringLiteral("x")};
    ChooseLinkScale(*w.form, false, [&](const QStringList &a) {
        offered = a;
        return 0;
    });
    EXPECT_TRUE(offered.isEmpty());
    EXPECT_EQ(w.form->scales().Selected, -1);
    EXPECT_TRUE(w.sheet().fileName().isEmpty());
}

// The scale is silenced, and Cancel is clicked 300 ms into the run. The wait ends there without
// any message or error.
TEST(ItemdeskTransferWindow, CancelEndsTheRunWithoutAFurtherMessage)
{
    WindowRig r(QStringLiteral("127.0.0.23"));
    scalesim::FaultRule silent;
    silent.kind = scalesim::FaultRule::Silence;
    silent.count = 0;
    r.sim.addFault(0, silent);
    r.window->messages.clear();
    // This timer can only fire if runCommand processes events while it waits for the scale.
    QTimer::singleShot(300, [&] { r.commands->progress().cancelButton()->click(); });
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(r.window->form->runCommand(QStringLiteral("ClearAccountItem")));
    // Well under the time a silent scale would otherwise hold the run.
    EXPECT_LT(clock.elapsed(), 4000) << "the wait ended at Cancel";
    EXPECT_TRUE(r.errors.isEmpty());
    EXPECT_TRUE(r.window->messages.isEmpty());
    EXPECT_FALSE(r.commands->progress().isVisible());
}

// The nutrition form's Download sends the element list alone; File > Hotkey sheet preview
// opens the layout editor as the Hotkey button does.
TEST(ItemdeskTransferWindow, NutrientListAndTheHotkeySheetPreview)
{
    // Twelve nutrient elements are sent alone. Element 1 is "Energy" with 1 % 5 = 1, and element
    // 12 is "N12" with 12 % 5 = 2.
    WindowRig r(QStringLiteral("127.0.0.27"));
    NutrientElementList list;
    for (int i = 1; i <= 12; ++i)
        list.rows << NutrientElement{false, i, i == 1 ? QStringLiteral("Energy") : QStringLiteral("N%1").arg(i), i % 5};
    ASSERT_TRUE(sendNutrientList(*r.window->form, list));
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join(u'\n').toStdString();
    const QList<QPair<QByteArray, int>> held =
        r.sim.withScale(0, [](scalesim::SimScale &x) { return scalesim::heldNutrients(x); });
    ASSERT_EQ(held.size(), 12);
    EXPECT_EQ(held[0].first, QByteArray("Energy"));
    EXPECT_EQ(held[0].second, 1);
    EXPECT_EQ(held[11].first, QByteArray("N12"));
    EXPECT_EQ(held[11].second, 2);

    int opened = 0;
    r.commands->openHotkeyEditor = [&] { ++opened; };
    // File > Hotkey sheet preview reaches the same openHotkeyEditor hook as the Hotkey button.
    ASSERT_TRUE(r.window->form->runCommand(QStringLiteral("KeyBoardPreview1")));
    EXPECT_EQ(opened, 1);
}

// The package-type form's Upload saves the scale's 14 places at once, says so and shows the
// list read back from the database; Close then loses nothing. A failed read saves nothing.
TEST(ItemdeskTransferWindow, PackageTypeUploadIsSavedAndShownAgain)
{
    // Each run opens the package-type form through runCommand and clicks Upload then Close. It
    // compares what the database holds with what the form's grid shows.
    WindowRig r(QStringLiteral("127.0.0.29"));
    TMainForm &form = *r.window->form;
    // Reads the stored codes back from the database, one per row, in row order.
    auto stored = [&] {
        PackTypeList l;
        l.open(form.db().connection());
        QStringList out;
        for (const auto &row : l.rows())
            out << row.code;
        return out;
    };
    {
        // Two rows already stored, the second with code "7". A successful upload is expected to
        // replace them.
        PackTypeList l;
        l.open(form.db().connection());
        l.append();
        l.append();
        l.setCode(1, QStringLiteral("7"));
        l.save(form.db().connection());
    }
    // 70 bytes for 14 places of 5 bytes each. Offsets 0, 5 and 20 are places 0, 1 and 4, so places
    // 2, 3 and 5 to 13 stay empty.
    QByteArray entries(70, '\0');
    entries.replace(0, 5, "00012");
    entries.replace(5, 5, "AB DE");
    entries.replace(20, 5, " 42  ");
    ASSERT_TRUE(sendPackageTypes(form, entries));
    // " 42  " is expected back trimmed to "42", while "AB DE" keeps its inner space.
    QStringList scaleCodes{QStringLiteral("00012"), QStringLiteral("AB DE"), {}, {}, QStringLiteral("42")};
    while (scaleCodes.size() < PackTypeList::MaxRows)
        scaleCodes << QString();

    struct Run {
        const char *what;
        bool silent;
        QStringList stored;
        QStringList messages;
    };
    // The silent run expects only the first two codes. These are the two rows left after trimming,
    // which still hold the first run's "00012" and "AB DE".
    const Run runs[] = {
        {"read and saved", false, scaleCodes, {form.LangStr(QStringLiteral("sUploadsucc"))}},
        {"scale silent", true, scaleCodes.mid(0, 2), {}},
    };
    for (const Run &run : runs) {
        SCOPED_TRACE(run.what);
        // Trims the stored list to two rows so that a failed read can be seen to leave them
        // unchanged.
        if (run.silent) {
            // Put the stored list back to two rows, then a scale that does not answer.
            PackTypeList l;
            l.open(form.db().connection());
            while (l.rows().size() > 2)
                l.remove(2);
            l.save(form.db().connection());
            scalesim::FaultRule silent;
            silent.kind = scalesim::FaultRule::Silence;
            silent.count = 0;
            r.sim.addFault(0, silent);
        }
        r.window->messages.clear();
        r.errors.clear();
        QStringList shown;
        // Queued with a zero delay, so it runs once the modal package-type form is open inside
        // runCommand.
        QTimer::singleShot(0, [&] {
            auto *d = itemdesk_test::openDialog<TFrmPackTypeFunSet>();
            if (!d) {
                ADD_FAILURE() << "no package-type form";
                return;
            }
            d->findChild<QPushButton *>(QStringLiteral("btnUpload"))->click();
            for (int row = 0; row < d->grid()->rowCount(); ++row)
                shown << d->grid()->item(row, 0)->text();
            d->findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
        });
        // The result is not checked; the outcome is judged by the messages, the errors and the
        // stored rows.
        form.runCommand(QStringLiteral("NPacktypeSet"));
        EXPECT_EQ(r.window->messages, run.messages);
        EXPECT_EQ(r.errors.size(), run.silent ? 1 : 0) << r.errors.join(u'\n').toStdString();
        EXPECT_EQ(stored(), run.stored);
        // The grid shows the same list as the database, on success and on failure alike.
        EXPECT_EQ(shown, run.stored);
    }
}

// Download PLU and Update PLU check the current cell before their dialogs: a cell that fails
// keeps the grid editing it, and no link dialog opens. The transport waits [Comm] "Retry delay".
TEST(ItemdeskTransferWindow, DownloadChecksTheCellFirstAndTheTransportTakesTheRetryDelay)
{
    // A price past the limit in the open editor stops Download PLU and Update PLU before their
    // link dialog. A configured Retry delay changes the transport's retry interval.
    WindowRig r(QStringLiteral("127.0.0.23"));
    auto *comm = r.window->form->findChild<tmk::TScaleBusComm *>();
    ASSERT_NE(comm, nullptr);
    EXPECT_EQ(comm->retryInterval(), 800) << "the default";
    int dialogs = 0;
    const auto linkDialog = r.commands->linkDialog;
    // Wraps the rig's link dialog, counting each time a run reaches it.
    r.commands->linkDialog = [&](const QString &a, tmk::LinkTarget &t) {
        ++dialogs;
        return linkDialog(a, t);
    };
    PluSheet &s = r.sheet();
    s.setCell(ColName, 1, QStringLiteral("Cell"));
    s.setCell(ColLfCode, 1, QStringLiteral("5"));
    s.UpdatePluCount();
    SheetView *grid = r.window->grid();
    for (const char *command : {"DownloadPLUItem", "UpDatePLU1"}) {
        SCOPED_TRACE(command);
        // Typing starts the editor on the price cell of row 1; its text is then replaced with an
        // over-limit price.
        grid->setCurrentCell(ColPrice, 1);
        QTest::keyClicks(grid, QStringLiteral("1"));
        ASSERT_TRUE(grid->isEditing());
        grid->editor()->setText(QStringLiteral("1000000"));   // past the price limit
        r.window->messages.clear();
        ASSERT_TRUE(r.window->form->runCommand(QString::fromLatin1(command)));
        // The cell check runs before the link dialog, so the dialog is never reached.
        EXPECT_EQ(dialogs, 0);
        ASSERT_EQ(r.window->messages.size(), 1);
        EXPECT_TRUE(r.window->messages[0].startsWith(QStringLiteral("Unit price range"))) << r.window->messages[0].toStdString();
        EXPECT_TRUE(grid->isEditing());
        EXPECT_EQ(grid->currentCol(), ColPrice);
        // A valid price lets the cell pass, so the next command starts from a clean cell.
        grid->editor()->setText(QStringLiteral("1"));
        ASSERT_TRUE(grid->checkCurrentCell());
    }
    r.window->messages.clear();
    ASSERT_TRUE(r.window->form->runCommand(QStringLiteral("DownloadPLUItem")));
    // With the cell valid, the run now reaches the link dialog once.
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join(u'\n').toStdString();

    // A separate window on its own folder reads "Retry delay=300" at construction.
    TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[Comm]\r\nRetry delay=300\r\n");
    itemdesk_test::ItemdeskWindow w(folder.path());
    EXPECT_EQ(w.form->findChild<tmk::TScaleBusComm *>()->retryInterval(), 300);
}

// In per-scale file mode New asks which scale of the link file the sheet belongs to, and Save
// then writes that scale's own PLU file.
TEST(ItemdeskTransferWindow, NewSheetBelongsToTheChosenScaleAndSavesAsItsFile)
{
    // FilterPLUChk=1 switches on per-scale mode. The link file lists two scales whose last fields,
    // 1001 and 1002, name their files.
    TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[Corvex]\r\nFilterPLUChk=1\r\n");
    folder.write(QStringLiteral("tmk5824.CVX"), "1\tD\t1\tScale\t\t1001\r\n2\tD\t1\tScale\t\t1002\r\n");
    itemdesk_test::ItemdeskWindow w(folder.path());
    ASSERT_TRUE(w.form->scales().FilterByIp);
    ASSERT_EQ(w.form->scales().Count(), 2);
    QStringList offered;
    // Runs once NewItem's modal scale list is open. A failed ASSERT here leaves only this lambda.
    QTimer::singleShot(0, [&] {
        auto *dlg = qobject_cast<TIpListFrm *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        for (int i = 0; i < dlg->list()->count(); ++i)
            offered << dlg->list()->item(i)->text();
        // Row 1 is the second scale. This gives Selected 1 and the file name DPLU1002.
        dlg->list()->setCurrentRow(1);
        dlg->accept();
    });
    ASSERT_TRUE(w.form->runCommand(QStringLiteral("NewItem")));
    EXPECT_EQ(offered.size(), 2);
    EXPECT_EQ(w.form->scales().Selected, 1);
    EXPECT_EQ(w.sheet().fileName(), folder.file(QStringLiteral("DPLU1002")));
    EXPECT_TRUE(w.form->windowTitle().contains(QStringLiteral("DPLU1002")));

    w.sheet().setCell(ColName, 1, QStringLiteral("Per scale"));
    w.sheet().setCell(ColLfCode, 1, QStringLiteral("5"));
    w.sheet().UpdatePluCount();
    w.sheet().setModified(true);
    ASSERT_TRUE(w.form->runCommand(QStringLiteral("SaveItem")));
    EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("DPLU1002"))));
}

// In per-scale file mode a sheet opened from any file is saved as the chosen scale's own file:
// the file it was opened from is left as it was.
TEST(ItemdeskTransferWindow, AnOpenedSheetSavesAsTheChosenScalesFile)
{
    // The form is built directly with hooks: messages are collected and answered OK, and the file
    // request returns x.TXP.
    TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[Corvex]\r\nFilterPLUChk=1\r\n");
    folder.write(QStringLiteral("tmk5824.CVX"), "1\tD\t1\tScale\t\t1001\r\n2\tD\t1\tScale\t\t1002\r\n");
    const QByteArray opened = "1\tOpened\t7\t\t0\t100\t4\t0\t 0.000\t0\t0\t 0.000\t0\t0\t0\t0\t0\t0\t0\r\n";
    folder.write(QStringLiteral("x.TXP"), opened);
    QStringList messages;
    TMainForm::Hooks hooks;
    hooks.message = [&](const QString &text, tmk::MsgDlgType, tmk::MsgDlgButtons) {
        messages << text;
        return int(tmk::mrOk);
    };
    // Expected only for Open; a call made for Save would fail the expectation.
    hooks.askFileIndexed = [&](bool save, const QStringList &, int &index) {
        EXPECT_FALSE(save) << "Save asks for no name";
        index = 1;
        return folder.file(QStringLiteral("x.TXP"));
    };
    TMainForm form(folder.path(), {}, nullptr, hooks);
    form.show();
    ASSERT_TRUE(form.scales().FilterByIp);
    // Picks the second scale when Open shows the scale list.
    QTimer::singleShot(0, [&] {
        auto *dlg = qobject_cast<TIpListFrm *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->list()->setCurrentRow(1);
        dlg->accept();
    });
    ASSERT_TRUE(form.runCommand(QStringLiteral("Open1")));
    EXPECT_EQ(form.scales().Selected, 1);
    ASSERT_EQ(form.sheet().fileName(), folder.file(QStringLiteral("x.TXP")));
    EXPECT_EQ(form.sheet().cell(ColName, 1), QStringLiteral("Opened"));

    form.sheet().setCell(ColName, 1, QStringLiteral("Edited"));
    form.sheet().setModified(true);
    ASSERT_TRUE(form.runCommand(QStringLiteral("SaveItem")));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
    // Save writes DPLU1002 for the chosen scale. x.TXP keeps its original bytes, and no DPLU1001
    // is made.
    EXPECT_EQ(itemdesk_test::readFile(folder.file(QStringLiteral("x.TXP"))), opened) << "the opened file is not written";
    const QByteArray saved = itemdesk_test::readFile(folder.file(QStringLiteral("DPLU1002")));
    EXPECT_TRUE(saved.contains("\tEdited\t")) << saved.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("DPLU1001"))));
    EXPECT_EQ(form.sheet().fileName(), folder.file(QStringLiteral("DPLU1002")));
    EXPECT_TRUE(form.windowTitle().contains(QStringLiteral("DPLU1002")));
    EXPECT_FALSE(form.sheet().modified());
}

// Started for a scale's update rows (row mode U), Save writes that scale's update file; its
// download file, which the next Download PLU sends whole, is left as it was.
TEST(ItemdeskTransferWindow, UpdateRowsSaveAsTheScalesUpdateFileNotItsDownloadFile)
{
    // Row mode U for scale 2 starts on that scale's update file UPLU1002. Its download file
    // DPLU1002 is written beforehand to show that Save leaves it alone.
    TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[Corvex]\r\nFilterPLUChk=1\r\n");
    folder.write(QStringLiteral("tmk5824.CVX"), "1\tD\t1\tScale\t\t1001\r\n2\tD\t1\tScale\t\t1002\r\n");
    const QByteArray download = "1\tWhole sheet\t7\t\t0\t100\t4\t0\t 0.000\t0\t0\t 0.000\t0\t0\t0\t0\t0\t0\t0\r\n";
    folder.write(QStringLiteral("DPLU1002"), download);
    // The arguments "U" and "2" end with Selected 1, the second link-file entry, whose 1002 names
    // UPLU1002.
    TMainForm form(folder.path(), {QStringLiteral("U"), QStringLiteral("2")});
    form.show();
    ASSERT_TRUE(form.scales().FilterByIp);
    EXPECT_EQ(form.scales().Selected, 1);
    ASSERT_EQ(form.sheet().fileName(), folder.file(QStringLiteral("UPLU1002")));

    form.sheet().setCell(ColName, 1, QStringLiteral("Update row"));
    form.sheet().setCell(ColLfCode, 1, QStringLiteral("9"));
    form.sheet().UpdatePluCount();
    form.sheet().setModified(true);
    ASSERT_TRUE(form.runCommand(QStringLiteral("SaveItem")));
    const QByteArray saved = itemdesk_test::readFile(folder.file(QStringLiteral("UPLU1002")));
    EXPECT_TRUE(saved.contains("\tUpdate row\t")) << saved.toStdString();
    EXPECT_EQ(itemdesk_test::readFile(folder.file(QStringLiteral("DPLU1002"))), download) << "the download file is not written";
    EXPECT_EQ(form.sheet().fileName(), folder.file(QStringLiteral("UPLU1002")));
}

// The demo folder, the demo scale and real dialogs. Each dialog is answered OK as it appears, and
// the download must succeed at its first try.
TEST(ItemdeskTransferWindow, TheDemoFolderDownloadsToTheDemoScaleAtTheFirstTry)
{
    // The demo folder as scripts/run.sh lays it out, the demo sheet and the demo's scale; the
    // user answers OK to each dialog as it opens.
    TempFolder folder;
    QString error;
    ASSERT_TRUE(layOutDemoFolder(folder.path(), {QStringLiteral("demo.TXP"), QStringLiteral("demo.MSG")}, &error))
        << error.toStdString();
    scalesim::Simulator sim;
    ASSERT_TRUE(startDemoScale(sim, &error)) << error.toStdString();
    itemdesk_test::ItemdeskWindow w(folder.path());
    ASSERT_TRUE(w.form->OpenFile(folder.file(QStringLiteral("demo.TXP"))));
    auto *commands = w.form->findChild<TransferCommands *>();
    QStringList errors;
    commands->waitForErrorOk = [&] { errors << commands->progress().statusText(); };

    QStringList shown;   // what the link dialog showed when it opened
    // Every 20 ms it looks at the active modal widget. The link dialog has its mode and address
    // recorded before OK is clicked; the download selection is only confirmed.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *link = qobject_cast<tmk::TCommDlg *>(modal)) {
            shown << link->modeGroup()->checkedButton()->text() + u' ' + link->addressEdit()->text();
            link->findChild<QPushButton *>(QStringLiteral("OKBtn"))->click();
        } else if (auto *choice = qobject_cast<TSelectDownFrm *>(modal)) {
            choice->findChild<QPushButton *>(QStringLiteral("Okbtn"))->click();
        }
    });
    answer.start(20);
    w.messages.clear();
    ASSERT_TRUE(w.form->runCommand(QStringLiteral("DownloadPLUItem")));
    answer.stop();

    // The link dialog opened exactly once, already set to TCP/IP at 127.0.0.2.
    EXPECT_EQ(shown, QStringList{QStringLiteral("TCP/IP 127.0.0.2")});
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    ASSERT_FALSE(w.messages.isEmpty());
    EXPECT_EQ(w.messages.last(), w.form->LangStr(QStringLiteral("sCommunicateOK"))) << w.messages.join(u'\n').toStdString();
    const QList<scalesim::HeldPlu> held = sim.withScale(0, [](scalesim::SimScale &x) { return scalesim::heldPlus(x); });
    // Every PLU of the demo sheet is held by the scale, and the first name matches as Latin-1
    // bytes.
    ASSERT_EQ(held.size(), w.sheet().pluCount());
    EXPECT_EQ(held[0].name, w.sheet().cell(ColName, 1).toLatin1());
}

namespace {
// The demo folder of `program` made by the demo script as scripts/run.sh makes it.
bool makeDemoFolder(const QString &program, const QString &folder)
{
    // "demo" becomes $0, and the four following values become $1 to $4 of the bash -c script. set
    // -e stops the script at the first command that fails.
    QProcess bash;
    bash.start(QStringLiteral("bash"),
               {QStringLiteral("-c"), QStringLiteral("set -e; BIN=\"$1\"; source \"$2/scripts/demo_lib.sh\"; "
                                                    "demo_folder_for \"$3\" \"$4\""),
                QStringLiteral("demo"), programBinDir(), sourceDir(), program, folder});
    // True only if bash finishes within 30 s, exits normally and returns 0.
    return bash.waitForFinished(30000) && bash.exitStatus() == QProcess::NormalExit && bash.exitCode() == 0;
}
} // namespace

// Itemdesk started from TMK5824's demo (its Programs menu or the sheet cell) works in TMK5824's
// demo folder: its link dialog opens on the demo scale, as in Itemdesk's own demo.
TEST(ItemdeskTransferWindow, StartedFromEitherDemoTheLinkDialogOpensOnTheDemoScale)
{
    // Both demo folders must lead to the same link target. The TMK5824 folder first gets its
    // settings completed by InitStartup.
    for (const char *program : {"TMK5824", "Itemdesk"}) {
        SCOPED_TRACE(program);
        TempFolder folder;
        ASSERT_TRUE(makeDemoFolder(QLatin1String(program), folder.path()));
        if (qstrcmp(program, "TMK5824") == 0)
            tmk::InitStartup(folder.path());   // TMK5824 runs there first and completes its settings
        itemdesk_test::ItemdeskWindow w(folder.path());
        ASSERT_TRUE(w.form->OpenFile(folder.file(QStringLiteral("demo.TXP"))));
        QStringList shown;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *link = qobject_cast<tmk::TCommDlg *>(modal)) {
                shown << link->modeGroup()->checkedButton()->text() + u' ' + link->addressEdit()->text();
                // Rejected so that nothing is sent; only the dialog's starting mode and address
                // matter here.
                link->reject();
            } else if (auto *choice = qobject_cast<TSelectDownFrm *>(modal)) {
                choice->findChild<QPushButton *>(QStringLiteral("Okbtn"))->click();
            }
        });
        answer.start(20);
        w.form->runCommand(QStringLiteral("DownloadPLUItem"));
        answer.stop();
        EXPECT_EQ(shown, QStringList{QStringLiteral("TCP/IP 127.0.0.2")});
    }
}

// A serial port that cannot be opened ends the run without a box and without anything sent;
// the status bar names the port and says why.
TEST(ItemdeskTransferWindow, APortThatCannotBeOpenedIsToldInTheStatusBar)
{
    // COM2 is mapped to a path that does not exist. The serial run must stop without a box or an
    // error wait, and report in the status bar.
    TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[SerialDevices]\r\nCOM2=" + folder.file(QStringLiteral("no-such-port")).toUtf8()
                                                   + "\r\n[Language]\r\nCode=ENGLISH\r\n");
    itemdesk_test::ItemdeskWindow w(folder.path());
    w.sheet().setCell(ColName, 1, QStringLiteral("Apples"));
    w.sheet().setCell(ColLfCode, 1, QStringLiteral("11"));
    w.sheet().UpdatePluCount();
    auto *commands = w.form->findChild<TransferCommands *>();
    QStringList errors;
    commands->waitForErrorOk = [&] { errors << commands->progress().statusText(); };
    commands->linkDialog = [](const QString &, tmk::LinkTarget &c) {
        // Serial port 2, which the SYSTEM.CFG entry maps to the missing path.
        c = tmk::LinkTarget::serial(2, 0, 1234);
        return true;
    };
    commands->selectDownload = [](DownloadChoices &c) {
        // Only the first choice ticked.
        c = DownloadChoices{true, false, false, false, false};
        return true;
    };
    w.messages.clear();
    ASSERT_TRUE(w.form->runCommand(QStringLiteral("DownloadPLUItem")));
    EXPECT_TRUE(w.messages.isEmpty()) << w.messages.join(u'\n').toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_FALSE(commands->progress().isVisible());
    const QString bar = w.form->statusBar()->currentMessage();
    EXPECT_TRUE(bar.contains(QStringLiteral("COM2"))) << bar.toStdString();
    EXPECT_TRUE(bar.contains(folder.file(QStringLiteral("no-such-port")))) << bar.toStdString();
    EXPECT_TRUE(bar.contains(QStringLiteral("could not be opened: "))) << bar.toStdString();
    // The text after the first "could not be opened: " must not be empty, so a reason is given.
    EXPECT_GT(bar.section(QStringLiteral("could not be opened: "), 1).size(), 0) << "no reason: " << bar.toStdString();
    // The window's image is saved in a screens folder beside the binary folder, which is created
    // if absent.
    const QString screens = programBinDir() + QStringLiteral("/../screens");
    QDir().mkpath(screens);
    w.form->grab().save(screens + QStringLiteral("/itemdesk_port_not_opened.png"));
}

// A run's warnings are shown before its closing "Communication OK!", never after it: the
// nutrition that was chosen without tables, and messages the scale does not take, in the
// download, the update and the message download.
TEST(ItemdeskTransferWindow, ARunsWarningsComeBeforeItsClosingMessage)
{
    // Each case expects its warning to come before "Communication OK!", which must be the last
    // message of the run.
    const struct {
        const char *command;
        bool nutrition;
        int messages;
        QString warning;
    } cases[] = {
        {"DownloadPLUItem", true, 0, QStringLiteral("no nutrition was sent")},
        {"DownloadPLUItem", false, 200, QStringLiteral("messages 1..197 only")},
        {"UpDatePLU1", false, 200, QStringLiteral("messages 1..197 only")},
        {"DownloadMsgBtn", false, 200, QStringLiteral("messages 1..197 only")},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        WindowRig r(QStringLiteral("127.0.0.%1").arg(71 + n++));
        r.commands->selectDownload = [&c](DownloadChoices &choices) {
            // Only the fifth choice changes per case; it is the nutrition choice.
            choices = DownloadChoices{true, false, false, false, c.nutrition};
            return true;
        };
        PluSheet &s = r.sheet();
        for (int row = 1; row <= 3; ++row) {
            s.setCell(ColName, row, QStringLiteral("Item %1").arg(row));
            s.setCell(ColLfCode, row, QString::number(60 + row));
        }
        // 200 messages exceed what the scale takes, which produces the warning "messages 1..197
        // only".
        for (int m = 1; m <= c.messages; ++m)
            s.messages << QStringLiteral("Message %1").arg(m);
        s.UpdatePluCount();
        r.window->messages.clear();
        ASSERT_TRUE(r.window->form->runCommand(QLatin1String(c.command)));
        EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join(u'\n').toStdString();
        const QStringList &told = r.window->messages;
        qsizetype warned = -1;
        // Finds the first message that carries the warning; -1 means none did.
        for (qsizetype i = 0; i < told.size() && warned < 0; ++i)
            if (told[i].contains(c.warning))
                warned = i;
        const qsizetype ok = told.indexOf(r.window->form->LangStr(QStringLiteral("sCommunicateOK")));
        ASSERT_GE(warned, 0) << told.join(u'\n').toStdString();
        ASSERT_GE(ok, 0) << told.join(u'\n').toStdString();
        EXPECT_LT(warned, ok) << told.join(u'\n').toStdString();
        // The success message must also be the final one, so nothing follows it.
        EXPECT_EQ(ok, told.size() - 1) << told.join(u'\n').toStdString();
    }
}
