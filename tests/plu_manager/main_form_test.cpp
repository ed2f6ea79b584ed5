// The PLU manager's main window driven offscreen: opening a sheet, typing into cells (valid and
// refused input), pasting rows, sorting, saving, the start-up opening and the edition rules.
#include "test_support.h"
#include "plu_manager/ui/main_form.h"
#include "plu_manager/ui/transfer_dialogs.h"
#include "plu_manager/ui/message_forms.h"
#include "plu_manager/ui/barcode_form.h"
#include "plu_manager/ui/department_form.h"
#include "plu_manager/ui/nutrition_forms.h"
#include "plu_manager/ui/rebate_select_form.h"
#include "plu_manager/ui/sheet_table_model.h"
#include "plu_manager/ui/sheet_view.h"

#include "core/base/ansi_codec.h"
#include "core/base/ini_file.h"
#include "core/plu_sheet.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QStyle>
#include <QToolTip>
#include <QAbstractItemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QMessageBox>
#include <QClipboard>
#include <QDateEdit>
#include <QDateTime>
#include <QToolBar>
#include <QFile>
#include <QMenu>
#include <QTableWidget>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTreeView>
#include <QPointer>
#include <QAbstractItemDelegate>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace itemdesk;

namespace {

struct Window {
    QStringList messages;
    QString saveAs;
    QString input;
    std::unique_ptr<TMainForm> form;

    Window(const QString &folder, const QStringList &args = {})
    {
        TMainForm::Hooks hooks;
        hooks.message = [this](const QString &text, tmk::MsgDlgType, tmk::MsgDlgButtons buttons) {
            messages << text;
            return (buttons & tmk::mbNo) ? int(tmk::mrNo) : int(tmk::mrOk);
        };
        hooks.askFile = [this](bool, const QString &) { return saveAs; };
        hooks.inputBox = [this](const QString &, const QString &, QString &result) {
            result = input;
            return !input.isEmpty();
        };
        form = std::make_unique<TMainForm>(folder, args, nullptr, hooks);
        form->show();
    }
    SheetView *grid() const { return form->grid(); }
    PluSheet &sheet() const { return form->sheet(); }

    // Types into a cell as a user would: the first key starts the editor, the rest go to it.
    void type(int col, int row, const QString &text)
    {
        grid()->setCurrentCell(col, row);
        for (int i = 0; i < text.size(); ++i) {
            QWidget *target = grid()->isEditing() ? static_cast<QWidget *>(grid()->editor()) : grid();
            QTest::keyClick(target, text.at(i).toLatin1());
        }
    }
    void enter()
    {
        QWidget *target = grid()->isEditing() ? static_cast<QWidget *>(grid()->editor()) : grid();
        QTest::keyClick(target, Qt::Key_Return);
    }
};

const QByteArray kSheet = "0\tPear\t200\t\t0\t250\t4\t0\t 0.000\t0\t0\t 0.000\t5\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0.0\r\n"
                          "0\tapple\t100\t\t0\t199\t4\t0\t 0.000\t0\t0\t 0.000\t5\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0.0\r\n";

} // namespace

TEST(MainFormWindow, TypePasteSortAndSaveGiveTheExpectedFile)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[Decimal]\r\nPosition=2\r\n[Language]\r\nCode=ENGLISH\r\n");
    folder.write(QStringLiteral("fruit.TXP"), kSheet);
    Window w(folder.path());
    ASSERT_TRUE(w.form->OpenFile(folder.file(QStringLiteral("fruit.TXP"))));
    EXPECT_EQ(w.sheet().pluCount(), 2);
    EXPECT_EQ(w.form->model()->data(w.form->model()->index(0, ColPrice)).toString(), QStringLiteral("2.50"));
    EXPECT_FALSE(w.sheet().modified());

    // A valid price is rewritten in the price format; letters never reach a number cell.
    w.type(ColPrice, 1, QStringLiteral("12.5"));
    w.enter();
    EXPECT_EQ(w.sheet().cell(ColPrice, 1), QStringLiteral("12.50"));
    EXPECT_TRUE(w.sheet().modified());
    EXPECT_EQ(w.grid()->currentCol(), ColUnit);
    w.type(ColLfCode, 2, QStringLiteral("1a2b"));
    EXPECT_EQ(w.grid()->currentSheetRow(), 2);
    EXPECT_EQ(w.grid()->currentCol(), ColLfCode);
    EXPECT_EQ(w.grid()->editor()->text(), QStringLiteral("12"));
    w.enter();
    EXPECT_EQ(w.sheet().cell(ColLfCode, 2), QStringLiteral("12"));

    // A price beyond the limit is refused with its message; the cursor stays on the cell.
    w.messages.clear();
    w.type(ColPrice, 2, QStringLiteral("1000000"));
    w.enter();
    ASSERT_EQ(w.messages.size(), 1);
    EXPECT_TRUE(w.messages.at(0).startsWith(QStringLiteral("Unit price range"))) << w.messages.at(0).toStdString();
    EXPECT_EQ(w.grid()->currentCol(), ColPrice);
    EXPECT_TRUE(w.grid()->isEditing());
    w.grid()->editor()->setText(QStringLiteral("3"));
    w.enter();
    EXPECT_EQ(w.sheet().cell(ColPrice, 2), QStringLiteral("3.00"));

    // Paste a row at row 1: it is inserted and the others move down.
    QGuiApplication::clipboard()->setText(QStringLiteral("Kiwi\t300\t\t0\t99\t4\t0\t 0.000\t0\t0\t 0.000\t5\t0\t0\t0\t0\t0\t0"));
    w.grid()->setCurrentCell(2, 1);
    ASSERT_TRUE(w.form->runCommand(QStringLiteral("PasteItem")));
    EXPECT_EQ(w.sheet().pluCount(), 3);
    EXPECT_EQ(w.sheet().cell(ColName, 1), QStringLiteral("Kiwi"));
    EXPECT_EQ(w.sheet().cell(ColPrice, 1), QStringLiteral("0.99"));

    w.form->runCommand(QStringLiteral("Sortbyname1"));
    EXPECT_EQ(w.sheet().cell(ColName, 1), QStringLiteral("apple"));
    EXPECT_EQ(w.sheet().cell(ColName, 3), QStringLiteral("Pear"));

    w.form->runCommand(QStringLiteral("SaveItem"));
    EXPECT_FALSE(w.sheet().modified());
    const QByteArray expected =
        "0\tapple\t12\t\t0\t300\t4\t0\t 0.000\t0\t0\t 0.000\t5\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0.0\r\n"
        "0\tKiwi\t300\t\t0\t99\t4\t0\t 0.000\t0\t0\t 0.000\t5\t0\t0\t0\t0\t0\t0\t\t0\t0\t0\t0.0\r\n"
        "0\tPear\t200\t\t0\t1250\t4\t0\t 0.000\t0\t0\t 0.000\t5\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0.0\r\n";
    EXPECT_EQ(folder.read(QStringLiteral("fruit.TXP")), expected);
}

TEST(MainFormWindow, PickersOfLaterWorkSayTheyAreNotAvailableAndMenusOpen)
{
    testsupport::TempFolder folder;
    Window w(folder.path());
    w.messages.clear();
    // The multi-label cell opens its dialog with the cell's box ticked; one box at a time.
    w.sheet().setCell(ColMultiLabel, 1, QStringLiteral("3"));
    w.grid()->setCurrentCell(ColMultiLabel, 1);
    bool e0 = false, e0After = true;
    QTimer::singleShot(0, [&] {
        auto *dlg = qobject_cast<TMultiLabelDlg *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        e0 = dlg->box(8)->isChecked();
        dlg->box(5)->click();   // C1
        e0After = dlg->box(8)->isChecked();
        dlg->accept();
    });
    QTest::keyClick(w.grid(), Qt::Key_Space);
    EXPECT_TRUE(e0);
    EXPECT_FALSE(e0After);
    EXPECT_EQ(w.sheet().cell(ColMultiLabel, 1), QStringLiteral("32"));
    EXPECT_TRUE(w.messages.isEmpty());
    EXPECT_TRUE(w.form->runCommand(QStringLiteral("All1")));
    EXPECT_FALSE(w.form->runCommand(QStringLiteral("NoSuchCommand")));
    EXPECT_TRUE(w.messages.last().contains(QStringLiteral("not available"))) << w.messages.last().toStdString();

    // The flag column toggles; the unit column opens the unit menu, whose choice converts.
    w.grid()->setCurrentCell(ColFlag21, 1);
    QTest::keyClick(w.grid(), 'x');
    EXPECT_EQ(w.sheet().cell(ColFlag21, 1), QStringLiteral("1"));
    w.sheet().setCell(ColTare, 1, QStringLiteral("0.150"));
    w.grid()->setCurrentCell(ColUnit, 1);
    QTest::keyClick(w.grid(), 'x');
    EXPECT_TRUE(w.form->weightUnitMenu()->isVisible());
    w.form->weightUnitMenu()->findChild<QAction *>(QStringLiteral("Unit1"))->trigger();
    w.form->weightUnitMenu()->hide();
    EXPECT_EQ(w.sheet().cell(ColUnit, 1), QStringLiteral("g"));
    EXPECT_EQ(w.sheet().cell(ColTare, 1), QStringLiteral("150"));

    // The default date cell "0" can be entered: the picker shows blank.
    w.grid()->setCurrentCell(ColDate, 1);
    EXPECT_EQ(w.grid()->currentCol(), ColDate);
}

TEST(MainFormWindow, MessageCellOpensTheEditorAndCancelDiscards)
{
    testsupport::TempFolder folder;
    Window w(folder.path());
    w.grid()->setCurrentCell(ColMessage1, 1);
    QTimer::singleShot(0, [&] {
        TInputForm &f = w.form->messageForms().inputForm();
        f.table()->item(0, 0)->setText(QStringLiteral("typed"));
        f.reject();
    });
    QTest::keyClick(w.grid(), Qt::Key_Space);
    EXPECT_EQ(w.sheet().cell(ColMessage1, 1), QStringLiteral("0"));
    EXPECT_TRUE(w.sheet().messages.isEmpty());
    QTimer::singleShot(0, [&] {
        TInputForm &f = w.form->messageForms().inputForm();
        f.table()->item(1, 0)->setText(QStringLiteral("second line"));
        f.accept();
    });
    QTest::keyClick(w.grid(), Qt::Key_Space);
    EXPECT_EQ(w.sheet().cell(ColMessage1, 1), QStringLiteral("1"));
    EXPECT_EQ(w.sheet().messages, QStringList{QStringLiteral("\r\nsecond line")});
}

// Delete in the message input form keeps trace-code lines only while trace codes are on; Enter
// goes down its rows.
TEST(MainFormWindow, DeleteInTheInputFormKeepsTraceLinesOnlyWithTraceCodes)
{
    for (bool trace : {false, true}) {
        SCOPED_TRACE(trace);
        testsupport::TempFolder folder;
        folder.write(QStringLiteral("SYSTEM.CFG"), trace ? "[Function]\r\nisShowTraceCode=1\r\n" : "[Function]\r\nisShowTraceCode=0\r\n");
        Window w(folder.path());
        w.grid()->setCurrentCell(ColMessage1, 1);
        QStringList left;
        QTimer::singleShot(0, [&] {
            TInputForm &f = w.form->messageForms().inputForm();
            f.table()->item(0, 0)->setText(QStringLiteral("<@1234"));
            f.table()->item(1, 0)->setText(QStringLiteral("plain"));
            f.table()->selectAll();
            QTest::keyClick(f.table(), Qt::Key_Delete);
            left << f.table()->item(0, 0)->text() << f.table()->item(1, 0)->text();
            // The line titles.
            auto *corner = f.table()->findChild<QLabel *>(QStringLiteral("CornerTitle"));
            EXPECT_TRUE(corner);   // not ASSERT: the box must still be closed below
            if (corner) {
                EXPECT_EQ(corner->text(), w.form->startup().LangStr(QStringLiteral("sLine_No")));
            }
            EXPECT_EQ(f.table()->verticalHeaderItem(15)->text(), w.form->startup().LangFmt(QStringLiteral("sLine"), {16}));
            // Enter goes to the next row; in row 16 it stays.
            f.table()->setCurrentCell(4, 0);
            QTest::keyClick(f.table(), Qt::Key_Return);
            EXPECT_EQ(f.table()->currentRow(), 5);
            f.table()->setCurrentCell(15, 0);
            QTest::keyClick(f.table(), Qt::Key_Return);
            EXPECT_EQ(f.table()->currentRow(), 15);
            EXPECT_EQ(f.table()->currentColumn(), 0);
            f.reject();
        });
        QTest::keyClick(w.grid(), Qt::Key_Space);
        EXPECT_EQ(left, (QStringList{trace ? QStringLiteral("<@1234") : QString(), QString()}));
    }
}

TEST(MainFormWindow, BadRowAtStartShowsAMessageAndAnEmptySheet)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[Corvex]\r\nFilterPLUChk=1\r\n");
    folder.write(QStringLiteral("tmk5824.CVX"), "1\tD\t1\tScale\t\t1001\r\n");
    folder.write(QStringLiteral("DPLU1001"), kSheet);
    {
        Window w(folder.path(), {QStringLiteral("D"), QStringLiteral("99")});
        ASSERT_FALSE(w.messages.isEmpty());
        EXPECT_EQ(w.sheet().pluCount(), 0);
    }
    Window ok(folder.path(), {QStringLiteral("D"), QStringLiteral("1")});
    EXPECT_EQ(ok.sheet().pluCount(), 2);
    EXPECT_EQ(ok.form->scales().Selected, 0);
    EXPECT_EQ(ok.sheet().fileName(), folder.file(QStringLiteral("DPLU1001")));
}

// A scale's own file that the open refuses is never written over by Save, though the sheet
// takes the scale's file name: Save asks where to save instead, and a cancelled dialog writes
// nothing.
TEST(MainFormWindow, SaveNeverWritesOverAScalesFileTheOpenRefused)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[Corvex]\r\nFilterPLUChk=1\r\n");
    folder.write(QStringLiteral("tmk5824.CVX"), "1\tD\t1\tScale\t\t1001\r\n");
    const QByteArray binary = QByteArray("PL\xFB\x00\x00\x00", 6) + QByteArray(300, '\0');
    folder.write(QStringLiteral("DPLU1001"), binary);
    Window w(folder.path(), {QStringLiteral("D"), QStringLiteral("1")});
    ASSERT_EQ(w.messages.size(), 1);
    EXPECT_TRUE(w.messages[0].contains(QStringLiteral("DPLU1001"))) << w.messages[0].toStdString();
    EXPECT_EQ(w.sheet().fileName(), folder.file(QStringLiteral("DPLU1001")));
    w.sheet().setCell(ColName, 1, QStringLiteral("Typed"));
    w.sheet().setPluCount(1);
    w.sheet().setModified();
    w.messages.clear();
    EXPECT_FALSE(w.form->Save());
    ASSERT_EQ(w.messages.size(), 1);
    EXPECT_TRUE(w.messages[0].contains(QStringLiteral("Save does not write over it"))) << w.messages[0].toStdString();
    EXPECT_EQ(folder.read(QStringLiteral("DPLU1001")), binary);
    // Saved under a name the user gives, the sheet goes there.
    w.saveAs = folder.file(QStringLiteral("typed.TXP"));
    EXPECT_TRUE(w.form->Save());
    EXPECT_EQ(folder.read(QStringLiteral("DPLU1001")), binary);
    EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("typed.TXP"))));
}

TEST(MainFormWindow, EditionRulesAndTwentyThousandRows)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[Language]\r\nCode=INDONESIA\r\n[WeightUnit]\r\nCertiStatus=1\r\n");
    QByteArray big;
    for (int i = 1; i <= 20000; ++i)
        big += "0\tItem " + QByteArray::number(i) + "\t" + QByteArray::number(i) + "\t\t0\t100\t4\t0\t 0.000\t0\t0\t 0.000\t5\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0.0\r\n";
    folder.write(QStringLiteral("big.TXP"), big);
    Window w(folder.path());
    EXPECT_FALSE(w.form->action(QStringLiteral("ClearAccountItem"))->isVisible());
    int visibleUnits = 0;
    for (QAction *a : w.form->weightUnitMenu()->actions())
        if (!a->isSeparator() && a->isVisible())
            ++visibleUnits;
    EXPECT_EQ(visibleUnits, 2);
    EXPECT_EQ(w.sheet().unitNames().at(10), QStringLiteral("PCS"));

    ASSERT_TRUE(w.form->OpenFile(folder.file(QStringLiteral("big.TXP"))));
    EXPECT_EQ(w.sheet().pluCount(), 20000);
    EXPECT_EQ(w.form->model()->rowCount(), 20000);
    w.grid()->setCurrentCell(ColName, 20000);
    EXPECT_EQ(w.form->model()->data(w.form->model()->index(19999, ColName)).toString(), QStringLiteral("Item 20000"));
    // No room for one more: insert is refused and the sheet stays as it was.
    w.messages.clear();
    w.grid()->setCurrentCell(ColName, 5);
    w.form->runCommand(QStringLiteral("InsertItem"));
    EXPECT_EQ(w.sheet().pluCount(), 20000);
    EXPECT_EQ(w.sheet().cell(ColName, 5), QStringLiteral("Item 5"));
    ASSERT_EQ(w.messages.size(), 1);
}

TEST(MainFormWindow, RowCommandsSkipsAndColumnWidths)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[Language]\r\nCode=BRAZIL\r\n");
    folder.write(QStringLiteral("fruit.TXP"), kSheet);
    {
        Window w(folder.path());
        ASSERT_TRUE(w.form->OpenFile(folder.file(QStringLiteral("fruit.TXP"))));
        // Moving right into the tare column lands on the shelf time; typing into it is refused.
        w.grid()->setCurrentCell(ColDept, 1);
        w.grid()->setCurrentCell(ColTare, 1);
        EXPECT_EQ(w.grid()->currentCol(), ColShelfTime);

        // Insert two rows at row 1, delete them again, move row 1 to row 2.
        w.grid()->setSelectionRect({2, 1, 19, 2});
        w.form->runCommand(QStringLiteral("InsertItem"));
        EXPECT_EQ(w.sheet().pluCount(), 4);
        EXPECT_EQ(w.sheet().cell(ColName, 3), QStringLiteral("Pear"));
        w.grid()->setSelectionRect({2, 1, 19, 2});
        w.form->runCommand(QStringLiteral("DeleteItem"));
        EXPECT_EQ(w.sheet().pluCount(), 2);
        EXPECT_EQ(w.sheet().cell(ColName, 1), QStringLiteral("Pear"));
        // Move to: a row outside 1..20000 is refused; row 2 moves Pear below apple.
        w.messages.clear();
        w.input = QStringLiteral("20001");
        w.grid()->setCurrentCell(ColName, 1);
        w.form->runCommand(QStringLiteral("MoveItem"));
        EXPECT_EQ(w.messages.size(), 1);
        w.input = QStringLiteral("2");
        w.grid()->setCurrentCell(ColName, 1);
        w.form->runCommand(QStringLiteral("MoveItem"));
        EXPECT_EQ(w.sheet().cell(ColName, 2), QStringLiteral("Pear"));
        EXPECT_EQ(w.sheet().cell(ColHotkey, 2), QStringLiteral("2"));
        // While a cell is edited the row commands are off; leaving the grid checks the cell.
        w.form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.form.get()));
        w.type(ColDept, 1, QStringLiteral("9"));
        w.grid()->editor()->setFocus();
        EXPECT_FALSE(w.form->action(QStringLiteral("InsertItem"))->isEnabled());
        w.grid()->editor()->setText(QStringLiteral("100"));
        w.messages.clear();
        w.form->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setFocus();
        EXPECT_EQ(w.messages.size(), 1);
        w.grid()->editor()->setText(QStringLiteral("9"));
        w.enter();
        EXPECT_TRUE(w.form->action(QStringLiteral("InsertItem"))->isEnabled());
        w.grid()->setCurrentCell(ColName, 1);
        w.grid()->horizontalHeader()->resizeSection(ColName, 222);
        w.sheet().setModified(false);
        w.form->close();
    }
    EXPECT_TRUE(folder.read(QStringLiteral("GrdFieldcfg.cfg")).contains("MainForm.StringGrid1[2]=222"));
    Window again(folder.path());
    EXPECT_EQ(again.grid()->horizontalHeader()->sectionSize(ColName), 222);
}

TEST(MainFormWindow, MessageEditorsAreMadeAtFirstUseInTheWindowsFontWithTheSheetsMessages)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[Font Option]\r\nFontSize=13\r\n");
    Window w(folder.path());
    const auto editorsMade = [&w] {
        return w.form->findChildren<TMesEditDlg *>().size() + w.form->findChildren<TInputForm *>().size()
               + w.form->findChildren<TInfoForm *>().size() + w.form->findChildren<TInform *>().size();
    };
    EXPECT_EQ(editorsMade(), 0) << "an editor was made before it was used";
    // A sheet opened before the editor is made is the one it shows.
    w.sheet().messages = {QStringLiteral("Keep cold\r\nEat soon")};
    w.form->messageForms().sheetOpened();
    TMesEditDlg &editor = w.form->messageForms().editor();
    EXPECT_EQ(editor.grid().column(1)[1], QStringLiteral("Eat soon"));
    for (QWidget *made : std::initializer_list<QWidget *>{&editor, &w.form->messageForms().inputForm(),
                                                          &w.form->messageForms().infoForm(),
                                                          &w.form->messageForms().inform()})
        EXPECT_EQ(made->font().pointSize(), 13) << made->objectName().toStdString();
    EXPECT_EQ(editorsMade(), 4);
}

TEST(MainFormWindow, TheWindowIsBuiltInItsFontAndTheDatePickerIsMadeAtTheFirstDateCell)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[Font Option]\r\nFontName=DejaVu Sans\r\nFontSize=13\r\n");
    Window w(folder.path());
    QApplication::processEvents();
    for (QWidget *shown : std::initializer_list<QWidget *>{w.form.get(), w.grid(), w.grid()->horizontalHeader(),
                                                           w.form->findChild<QToolBar *>()}) {
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->font().family(), QStringLiteral("DejaVu Sans")) << shown->objectName().toStdString();
        EXPECT_EQ(shown->font().pointSize(), 13) << shown->objectName().toStdString();
    }
    EXPECT_EQ(w.grid()->findChild<QDateEdit *>(), nullptr) << "the picker was made before a date cell was entered";

    w.grid()->setCurrentCell(ColDate, 2);
    QDateEdit *picker = w.grid()->findChild<QDateEdit *>();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->font().pointSize(), 13);
    EXPECT_EQ(picker->date(), picker->minimumDate()) << "a cell without a date shows a blank picker";
    picker->setDate(QDate(2025, 3, 4));
    EXPECT_EQ(w.sheet().cell(ColDate, 2), QStringLiteral("2025-03-04"));

    w.grid()->setCurrentCell(2, 2);
    EXPECT_FALSE(picker->isVisible());
    w.grid()->setCurrentCell(ColDate, 2);
    EXPECT_EQ(w.grid()->findChild<QDateEdit *>(), picker);
    EXPECT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->date(), QDate(2025, 3, 4));
}

// The row header keeps the sizes of its numbers: it must still size itself as a plain header
// of the same rows does, and measure again when its font changes.
TEST(MainFormWindow, TheRowHeaderIsAsWideAsAPlainOneInEveryFont)
{
    testsupport::TempFolder folder;
    Window w(folder.path());
    QApplication::processEvents();
    QHeaderView *rows = w.grid()->verticalHeader();
    QTableView plain;
    plain.setModel(w.grid()->model());
    const auto plainHint = [&](const QFont &font) {
        plain.verticalHeader()->setFont(font);
        return plain.verticalHeader()->sizeHint();
    };
    const QSize before = rows->sizeHint();
    EXPECT_EQ(before, plainHint(rows->font()));
    QFont larger = rows->font();
    larger.setPointSize(larger.pointSize() * 3);
    rows->setFont(larger);
    QApplication::processEvents();
    EXPECT_GT(rows->sizeHint().width(), before.width());
    EXPECT_EQ(rows->sizeHint(), plainHint(larger));
    EXPECT_EQ(rows->width(), rows->sizeHint().width());
}

TEST(MainFormWindow, MessageEditorKeepsWhatWasTypedWhicheverButtonClosedIt)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[Function]\r\nisShowTraceCode=1\r\n");
    Window w(folder.path());
    w.sheet().messages = {QStringLiteral("<@trace\r\nkept")};
    w.sheet().setModified(false);
    TMesEditDlg &dlg = w.form->messageForms().editor();
    // Closed as shown: the list and the sheet's saved state stay.
    QTimer::singleShot(0, [&] { dlg.reject(); });
    EXPECT_TRUE(dlg.Execute());
    EXPECT_EQ(w.sheet().messages, QStringList{QStringLiteral("<@trace\r\nkept")});
    EXPECT_FALSE(w.sheet().modified());
    // Cancel keeps what was typed, and the sheet is marked so it is not lost unsaved.
    QTimer::singleShot(0, [&] {
        QAbstractItemModel *m = dlg.view()->model();
        EXPECT_FALSE(m->flags(m->index(0, 0)) & Qt::ItemIsEditable);   // "<@" line
        EXPECT_TRUE(m->flags(m->index(1, 0)) & Qt::ItemIsEditable);
        m->setData(m->index(1, 0), QStringLiteral("typed"));
        dlg.reject();
    });
    EXPECT_TRUE(dlg.Execute());
    EXPECT_EQ(w.sheet().messages, QStringList{QStringLiteral("<@trace\r\ntyped")});
    EXPECT_TRUE(w.sheet().modified());
    QTimer::singleShot(0, [&] {
        QAbstractItemModel *m = dlg.view()->model();
        m->setData(m->index(8, 2), QStringLiteral("line nine"));
        dlg.accept();
    });
    EXPECT_TRUE(dlg.Execute());
    ASSERT_EQ(w.sheet().messages.size(), 3);
    EXPECT_TRUE(w.sheet().sixteenLines);
    EXPECT_TRUE(w.sheet().modified());
}

// Enter in the message editor goes down the lines of a message, from line 16 to line 1 of the
// next message, and stays in line 16 of the last one; the editor stays open.
TEST(MainFormWindow, EnterInTheMessageEditorGoesDownTheLinesAndOnToTheNextMessage)
{
    testsupport::TempFolder folder;
    Window w(folder.path());
    TMesEditDlg &dlg = w.form->messageForms().editor();
    QTimer::singleShot(0, [&] {
        QTableView *view = dlg.view();
        const QAbstractItemModel *m = view->model();
        view->setFocus();
        const int last = m->columnCount() - 1;
        struct Step {
            int row, column, toRow, toColumn;
        };
        for (const Step &k : {Step{0, 0, 1, 0}, Step{14, 3, 15, 3}, Step{15, 3, 0, 4}, Step{15, last, 15, last}}) {
            view->setCurrentIndex(m->index(k.row, k.column));
            QTest::keyClick(view, Qt::Key_Return);
            EXPECT_EQ(view->currentIndex().row(), k.toRow) << k.row << "," << k.column;
            EXPECT_EQ(view->currentIndex().column(), k.toColumn) << k.row << "," << k.column;
        }
        EXPECT_TRUE(dlg.isVisible());
        dlg.reject();
    });
    EXPECT_TRUE(dlg.Execute());
}

// With trace codes on, the sheet's message file changed by another program since the sheet was
// read is read again when either message editor opens; with them off, or unchanged, it is not.
TEST(MainFormWindow, AMessageFileChangedElsewhereIsReadAgainWhenAnEditorOpens)
{
    struct Case {
        const char *name;
        bool traceCodes;
        bool touched;          // the file written again with a later time
        bool inputForm;        // opened from a message cell, else the message editor
        const char *expected;  // message 1 as the editor shows it
    };
    const Case cases[] = {
        {"message editor, file changed", true, true, false, "<@new\r\nline"},
        {"one-message editor, file changed", true, true, true, "<@new\r\nline"},
        {"file unchanged", true, false, false, "old"},
        {"trace codes off", false, true, false, "old"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempFolder folder;
        folder.write(QStringLiteral("SYSTEM.CFG"), c.traceCodes ? "[Function]\r\nisShowTraceCode=1\r\n" : "");
        folder.write(QStringLiteral("fruit.TXP"), kSheet);
        folder.write(QStringLiteral("fruit.MSG"), tmk::formatMessageFile({"old"}, 8, false));
        Window w(folder.path());
        ASSERT_TRUE(w.form->OpenFile(folder.file(QStringLiteral("fruit.TXP"))));
        ASSERT_EQ(w.sheet().messages, QStringList{QStringLiteral("old")});
        if (c.touched) {
            folder.write(QStringLiteral("fruit.MSG"), tmk::formatMessageFile({"<@new\r\nline", "second"}, 8, false));
            QFile f(folder.file(QStringLiteral("fruit.MSG")));
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        }
        QString shown;
        if (c.inputForm) {
            w.sheet().setCell(ColMessage1, 1, QStringLiteral("1"));
            w.grid()->setCurrentCell(ColMessage1, 1);
            QTimer::singleShot(0, [&] {
                TInputForm &f = w.form->messageForms().inputForm();
                shown = f.lines()[0] + QStringLiteral("\r\n") + f.lines()[1];
                f.reject();
            });
            QTest::keyClick(w.grid(), Qt::Key_Space);
        } else {
            TMesEditDlg &dlg = w.form->messageForms().editor();
            QTimer::singleShot(0, [&] {
                shown = dlg.grid().column(1)[0] + QStringLiteral("\r\n") + dlg.grid().column(1)[1];
                dlg.reject();
            });
            dlg.Execute();
        }
        while (shown.endsWith(QStringLiteral("\r\n")))
            shown.chop(2);
        EXPECT_EQ(shown, QString::fromLatin1(c.expected));
        EXPECT_EQ(w.sheet().messages.value(0), QString::fromLatin1(c.expected));
    }
}

TEST(MainFormWindow, InformationClosedWithoutAChangeLeavesTheSheetUnmodified)
{
    // Both information editors: closed as shown, the sheet is neither changed nor marked; a typed
    // change is stored and marks it. Empty texts and texts of more lines than the fields show
    // are the cases where storing what is shown would differ from the sheet. The head and bottom
    // fields are the exception for lines they do not show: closing them stores exactly what they
    // show (a second head line and a third bottom line are gone, and the sheet is marked), while
    // empty lines at the end, which print nothing, leave the texts as they are.
    struct Case {
        const char *cfg;
        bool grid;
    };
    for (const Case &c : {Case{"", false}, Case{"[Language]\r\nCode=BRAZIL\r\n[Version]\r\nType=KT\r\n", true}}) {
        for (const std::array<QString, 4> &texts :
             {std::array<QString, 4>{}, std::array<QString, 4>{QStringLiteral("seller"), QStringLiteral("head\r\nsecond"),
                                                               QStringLiteral("b1\r\nb2\r\nb3"), QStringLiteral("tmp")},
              std::array<QString, 4>{QString(), QStringLiteral("head"), QStringLiteral("b1\r\n\r\n"), QString()}}) {
            SCOPED_TRACE(std::string(c.cfg) + "|" + texts[1].toStdString());
            testsupport::TempFolder folder;
            folder.write(QStringLiteral("SYSTEM.CFG"), c.cfg);
            folder.write(QStringLiteral("fruit.TXP"), kSheet);
            Window w(folder.path());
            ASSERT_TRUE(w.form->OpenFile(folder.file(QStringLiteral("fruit.TXP"))));
            w.sheet().infoTexts = texts;
            w.sheet().setModified(false);
            MessageForms &forms = w.form->messageForms();
            QDialog *shown = c.grid ? static_cast<QDialog *>(&forms.inform()) : &forms.infoForm();
            QTimer::singleShot(0, [&] { c.grid ? shown->accept() : shown->reject(); });
            ASSERT_TRUE(w.form->runCommand(QStringLiteral("InfoItem")));
            const bool hidden = !c.grid && texts[2].count(QStringLiteral("\r\n")) == 2 && !texts[2].endsWith(u'\n');
            const std::array<QString, 4> closed =
                hidden ? std::array<QString, 4>{texts[0], QStringLiteral("head"), QStringLiteral("b1\r\nb2"), texts[3]}
                       : texts;
            EXPECT_EQ(w.sheet().infoTexts, closed);
            EXPECT_EQ(w.sheet().modified(), hidden);

            // Cancel (or the close box) keeps what was typed too.
            QTimer::singleShot(0, [&] {
                if (c.grid)
                    forms.inform().table->item(0, 1)->setText(QStringLiteral("typed"));
                else
                    forms.infoForm().head->setText(QStringLiteral("typed"));
                shown->reject();
            });
            ASSERT_TRUE(w.form->runCommand(QStringLiteral("InfoItem")));
            EXPECT_TRUE(w.sheet().infoTexts[1].startsWith(QStringLiteral("typed"))) << w.sheet().infoTexts[1].toStdString();
            EXPECT_TRUE(w.sheet().modified());
        }
    }
}

// The four-block information editor (BRAZIL on a KT scale): its row numbers' column is titled
// "NO"; Delete empties the selected cells; Enter goes down a column and from its 8th row to the
// first row of the next one, also out of a cell being edited, and never closes the editor.
TEST(MainFormWindow, TheInformationGridTakesDeleteAndEnterAsTheScalesEditorDoes)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[Language]\r\nCode=BRAZIL\r\n[Version]\r\nType=KT\r\n");
    folder.write(QStringLiteral("fruit.TXP"), kSheet);
    Window w(folder.path());
    ASSERT_TRUE(w.form->OpenFile(folder.file(QStringLiteral("fruit.TXP"))));
    w.sheet().infoTexts = {QStringLiteral("s1\r\ns2\r\ns3"), QStringLiteral("h1"), QStringLiteral("b1"), QStringLiteral("t1")};
    TInform &inform = w.form->messageForms().inform();
    QTableWidget *t = inform.table;
    bool stillOpen = false;
    QTimer::singleShot(0, [&] {
        auto *corner = t->findChild<QLabel *>(QStringLiteral("CornerTitle"));
        ASSERT_NE(corner, nullptr);
        EXPECT_EQ(corner->text(), QStringLiteral("NO"));
        t->setFocus();
        // Delete: seller lines 1 and 2 go, line 3 stays.
        t->setCurrentCell(0, 0);
        t->setRangeSelected(QTableWidgetSelectionRange(0, 0, 1, 0), true);
        QTest::keyClick(t, Qt::Key_Delete);
        // Enter: down the column; from row 8 to row 1 of the next column.
        t->setCurrentCell(6, 0);
        QTest::keyClick(t, Qt::Key_Return);
        EXPECT_EQ(std::make_pair(t->currentRow(), t->currentColumn()), std::make_pair(7, 0));
        QTest::keyClick(t, Qt::Key_Return);
        EXPECT_EQ(std::make_pair(t->currentRow(), t->currentColumn()), std::make_pair(0, 1));
        // Typed into a cell, Enter keeps the text and goes down.
        QTest::keyClick(t, Qt::Key_F2);
        auto *editor = t->findChild<QLineEdit *>();
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("H1"));
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();   // the edit ends once the key has been handled
        EXPECT_EQ(std::make_pair(t->currentRow(), t->currentColumn()), std::make_pair(1, 1));
        EXPECT_TRUE(inform.isVisible());
        // The last cell keeps the place.
        t->setCurrentCell(7, 3);
        QTest::keyClick(t, Qt::Key_Enter);
        EXPECT_EQ(std::make_pair(t->currentRow(), t->currentColumn()), std::make_pair(7, 3));
        stillOpen = inform.isVisible();
        inform.accept();
    });
    ASSERT_TRUE(w.form->runCommand(QStringLiteral("InfoItem")));
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(w.sheet().infoTexts[0].contains(QStringLiteral("s3")));
    EXPECT_FALSE(w.sheet().infoTexts[0].contains(QStringLiteral("s1")));
    EXPECT_FALSE(w.sheet().infoTexts[0].contains(QStringLiteral("s2")));
    EXPECT_TRUE(w.sheet().infoTexts[1].startsWith(QStringLiteral("H1"))) << w.sheet().infoTexts[1].toStdString();
}

// Under Chinese, a name typed with a character GBK lacks is refused at the cell with a message
// that names it; nothing reaches the sheet's file as "?". Without the character it is saved.
TEST(MainFormWindow, ATypedCharacterTheCodePageCannotStoreIsRefusedAtTheCell)
{
    const QByteArray before = tmk::AnsiCodec::current().codePage();
    struct Restore {
        QByteArray page;
        ~Restore() { tmk::AnsiCodec::setCurrent(page); }
    } restore{before};
    tmk::AnsiCodec::setCurrent("GBK");
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[Decimal]\r\nPosition=2\r\n[Language]\r\nCode=CHINESE\r\n");
    folder.write(QStringLiteral("fruit.TXP"), kSheet);
    Window w(folder.path());
    ASSERT_TRUE(w.form->OpenFile(folder.file(QStringLiteral("fruit.TXP"))));

    w.type(ColName, 1, QStringLiteral("x"));
    ASSERT_TRUE(w.grid()->isEditing());
    w.grid()->editor()->setText(QStringLiteral("苹果äpfel"));
    w.enter();
    ASSERT_EQ(w.messages.size(), 1);
    EXPECT_TRUE(w.messages[0].contains(QStringLiteral("ä")) && w.messages[0].contains(QStringLiteral("GBK")))
        << w.messages[0].toStdString();
    EXPECT_EQ(w.grid()->currentCol(), ColName);
    EXPECT_TRUE(w.grid()->isEditing());
    // Saving now is stopped at the cell too: the file keeps its name.
    w.form->runCommand(QStringLiteral("SaveItem"));
    EXPECT_FALSE(folder.read(QStringLiteral("fruit.TXP")).contains("?pfel"));

    w.messages.clear();
    w.grid()->editor()->setText(QStringLiteral("苹果apfel"));
    w.enter();
    EXPECT_TRUE(w.messages.isEmpty()) << w.messages.join(u'\n').toStdString();
    w.form->runCommand(QStringLiteral("SaveItem"));
    EXPECT_TRUE(folder.read(QStringLiteral("fruit.TXP")).startsWith("0\t" + tmk::AnsiCodec("GBK").fromUnicode(QStringLiteral("苹果apfel")) + "\t"));
}

// A cell edit that is refused and then taken back (Esc) leaves the sheet as unchanged as it was:
// no save question, the window's title unmarked; an edit that passes marks it changed.
TEST(MainFormWindow, ARefusedCellEditTakenBackLeavesTheSheetUnchanged)
{
    const QByteArray before = tmk::AnsiCodec::current().codePage();
    struct Restore {
        QByteArray page;
        ~Restore() { tmk::AnsiCodec::setCurrent(page); }
    } restore{before};
    tmk::AnsiCodec::setCurrent("GBK");
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[Decimal]\r\nPosition=2\r\n[Language]\r\nCode=CHINESE\r\n");
    folder.write(QStringLiteral("fruit.TXP"), kSheet);
    Window w(folder.path());
    ASSERT_TRUE(w.form->OpenFile(folder.file(QStringLiteral("fruit.TXP"))));
    ASSERT_FALSE(w.sheet().modified());
    const QString title = w.form->windowTitle();

    w.type(ColName, 1, QStringLiteral("x"));
    ASSERT_TRUE(w.grid()->isEditing());
    w.grid()->editor()->setText(QStringLiteral("äpfel"));
    w.enter();
    ASSERT_EQ(w.messages.size(), 1);   // refused at the cell
    ASSERT_TRUE(w.grid()->isEditing());
    QTest::keyClick(w.grid()->editor(), Qt::Key_Escape);
    EXPECT_FALSE(w.grid()->isEditing());
    EXPECT_EQ(w.sheet().cell(ColName, 1), QStringLiteral("Pear"));
    EXPECT_FALSE(w.sheet().modified());
    EXPECT_EQ(w.form->windowTitle(), title);

    // A name that passes is a change.
    w.type(ColName, 2, QStringLiteral("Plum"));
    w.enter();
    EXPECT_EQ(w.sheet().cell(ColName, 2), QStringLiteral("Plum"));
    EXPECT_TRUE(w.sheet().modified());
    EXPECT_EQ(w.messages.size(), 1);
}

// Widths kept under one language never cut the titles of the other: after a switch in the same
// folder every shown title fits its column.
TEST(MainFormWindow, KeptColumnWidthsNeverCutTheTitlesOfAnotherLanguage)
{
    testsupport::TempFolder folder;
    QByteArray widths = "[Itemdesk StringGrid]\r\n";
    for (int c = 1; c < SheetColumnCount; ++c)
        widths += "MainForm.StringGrid1[" + QByteArray::number(c) + "]=12\r\n";
    folder.write(QStringLiteral("GrdFieldcfg.cfg"), widths);
    folder.write(QStringLiteral("SYSTEM.CFG"), "[Language]\r\nCode=ENGLISH\r\nlngstr=_en\r\n");
    Window w(folder.path());
    QCoreApplication::processEvents();
    QHeaderView *h = w.grid()->horizontalHeader();
    int shown = 0;
    for (int c = 1; c < SheetColumnCount; ++c) {
        if (w.grid()->isColumnHidden(c) || h->sectionSize(c) == 0)
            continue;
        ++shown;
        const QString title = w.form->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        EXPECT_GE(h->sectionSize(c), h->fontMetrics().horizontalAdvance(title)) << title.toStdString();
    }
    EXPECT_GT(shown, 10);
}

// The unit column shows each of its names ("PCS(Kg)") whole: at its first width and after a
// narrower width was kept.
TEST(MainFormWindow, UnitCellsShowEveryUnitNameWhole)
{
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept width" : "first width");
        testsupport::TempFolder folder;
        if (kept)
            folder.write(QStringLiteral("GrdFieldcfg.cfg"), "[Itemdesk StringGrid]\r\nMainForm.StringGrid1[7]=12\r\n");
        folder.write(QStringLiteral("SYSTEM.CFG"), "[Language]\r\nCode=ENGLISH\r\nlngstr=_en\r\n");
        Window w(folder.path());
        const QStringList names = w.sheet().unitNames();
        for (int i = 0; i < names.size(); ++i)
            w.sheet().setCell(ColUnit, i + 1, names[i]);
        w.sheet().setPluCount(int(names.size()));
        w.form->sheetChanged();
        QCoreApplication::processEvents();
        ASSERT_FALSE(w.grid()->isColumnHidden(ColUnit));
        const int width = w.grid()->horizontalHeader()->sectionSize(ColUnit);
        for (int i = 0; i < names.size(); ++i) {
            QStyleOptionViewItem option;
            option.initFrom(w.grid());
            option.font = w.grid()->font();
            const QModelIndex cell = w.form->model()->index(i, ColUnit);
            ASSERT_EQ(cell.data().toString(), names[i]);
            EXPECT_GE(width, w.grid()->itemDelegateForIndex(cell)->sizeHint(option, cell).width()) << names[i].toStdString();
        }
    }
}

// Export for Excel opens its file dialog in the sheet's folder, and the dialog's Size, Type and
// Date columns are as wide as their titles and what they show once the folder is read, and all
// of them show beside the names.
TEST(MainFormWindow, ExportDialogStartsInTheSheetsFolderWithItsColumnsWhole)
{
    tmk::KeepFileDialogColumnsWhole();   // as every program's start does
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[Language]\r\nCode=ENGLISH\r\nlngstr=_en\r\n");
    QDir(folder.path()).mkpath(QStringLiteral("shop"));
    folder.write(QStringLiteral("shop/fruit.TXP"), kSheet);
    folder.write(QStringLiteral("shop/an earlier export of the fruit sheet.xls"), QByteArray(123456, 'x'));
    TMainForm::Hooks hooks;
    hooks.message = [](const QString &, tmk::MsgDlgType, tmk::MsgDlgButtons) { return int(tmk::mrOk); };
    TMainForm form(folder.path(), {}, nullptr, hooks);
    form.show();
    ASSERT_TRUE(form.OpenFile(folder.file(QStringLiteral("shop/fruit.TXP"))));

    QString startedIn;
    QList<QPointer<QFileDialog>> dialogs;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialogs.contains(dialog))
            return;
        dialogs << dialog;
        QTimer::singleShot(0, dialog, [&, dialog] {
            startedIn = dialog->directory().absolutePath();
            auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
            auto *model = dialog->findChild<QFileSystemModel *>();
            EXPECT_TRUE(view && model);
            if (view && model) {
                // The folder is read in the background: its rows, then the columns' fitting.
                EXPECT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) > 0; }, 10000));
                QCoreApplication::processEvents();
                QCoreApplication::processEvents();
                QHeaderView *h = view->header();
                for (int c = 1; c < h->count(); ++c) {
                    const QString title = h->model()->headerData(c, Qt::Horizontal).toString();
                    EXPECT_GE(h->sectionSize(c), h->sectionSizeHint(c)) << title.toStdString();
                    EXPECT_GE(h->sectionSize(c), static_cast<QAbstractItemView *>(view)->sizeHintForColumn(c))
                        << title.toStdString();
                    // Beside the names, not past the list's right edge (the screen has room).
                    EXPECT_LE(h->sectionViewportPosition(c) + h->sectionSize(c), view->viewport()->width())
                        << title.toStdString();
                }
            }
            dialog->reject();
        });
    });
    poll.start();
    form.runCommand(QStringLiteral("ExporttoExcel1"));
    poll.stop();
    EXPECT_EQ(dialogs.size(), 1);
    EXPECT_EQ(QDir(startedIn), QDir(folder.file(QStringLiteral("shop"))));
}

TEST(MainFormWindow, FileMenuCaptionsHintsCaptionAndTheProgramFolderByEdition)
{
    struct Case {
        const char *code;
        bool preferencesSeparator;   // the separator above Pre&ferences...
    };
    for (const Case &c : {Case{"BRAZIL", false}, Case{"AUSTRALIA", false}, Case{"VENEZUELA", false},
                          Case{"ENGLISH", true}}) {
        SCOPED_TRACE(c.code);
        testsupport::TempFolder folder;
        folder.write(QStringLiteral("SYSTEM.CFG"), QByteArray("[Language]\r\nCode=") + c.code + "\r\n");
        folder.write(QStringLiteral("a.TXP"), kSheet);
        Window w(folder.path());
        EXPECT_EQ(w.form->action(QStringLiteral("PreferencesSeparator"))->isVisible(), c.preferencesSeparator);
        // As the menu shows it: a separator right above Pre&ferences... or none, never two
        // separators in a row.
        QAction *preferences = w.form->action(QStringLiteral("Preferences1"));
        QMenu *file = nullptr;
        for (QMenu *m : w.form->findChildren<QMenu *>())
            if (m->actions().contains(preferences))
                file = m;
        ASSERT_NE(file, nullptr);
        QList<QAction *> shown;
        for (QAction *a : file->actions())
            if (a->isVisible())
                shown << a;
        const qsizetype at = shown.indexOf(preferences);
        ASSERT_GT(at, 0);
        EXPECT_EQ(shown[at - 1]->isSeparator(), c.preferencesSeparator);
        for (qsizetype i = 1; i < shown.size(); ++i)
            EXPECT_FALSE(shown[i - 1]->isSeparator() && shown[i]->isSeparator()) << i;
        EXPECT_EQ(w.form->action(QStringLiteral("PrintSetup1"))->text(), QStringLiteral("Page set&up..."));
        EXPECT_EQ(w.form->action(QStringLiteral("Print1"))->text(), QStringLiteral("PLU &Print..."));
        // The program works in its own folder; hints come on aqua after 518 ms.
        EXPECT_EQ(QDir::current().canonicalPath(), QDir(folder.path()).canonicalPath());
        EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), QColor(Qt::cyan));
        EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 518);
        // The caption names the sheet and nothing more, also once it is changed.
        ASSERT_TRUE(w.form->OpenFile(folder.file(QStringLiteral("a.TXP"))));
        const QString caption = QStringLiteral("PLU manager~[") + folder.file(QStringLiteral("a.TXP")) + u']';
        EXPECT_EQ(w.form->windowTitle(), caption);
        w.type(ColName, 1, QStringLiteral("Plum"));
        w.enter();
        EXPECT_TRUE(w.sheet().modified());
        EXPECT_EQ(w.form->windowTitle(), caption);
    }
}

TEST(MainFormWindow, ARelativeSheetArgumentIsReadFromTheFolderTheProgramWasStartedIn)
{
    testsupport::TempFolder program, started;
    started.write(QStringLiteral("here.TXP"), kSheet);
    program.write(QStringLiteral("here.TXP"), "");   // the same name in the program folder
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(started.path()));
    {
        Window w(program.path(), {QStringLiteral("here.TXP")});
        EXPECT_EQ(w.sheet().pluCount(), 2);
        EXPECT_EQ(w.sheet().fileName(), QDir(started.path()).absoluteFilePath(QStringLiteral("here.TXP")));
    }
    // A name that is no file where the program was started (here a folder) is not looked for
    // in the program folder, where a sheet of that name waits. (A fresh program folder: the
    // first start stored its sheet as the one to open next time.)
    testsupport::TempFolder program2;
    ASSERT_TRUE(QDir(started.path()).mkdir(QStringLiteral("there.TXP")));
    program2.write(QStringLiteral("there.TXP"), kSheet);
    ASSERT_TRUE(QDir::setCurrent(started.path()));
    {
        Window w(program2.path(), {QStringLiteral("there.TXP")});
        EXPECT_EQ(w.sheet().pluCount(), 0);
        EXPECT_FALSE(w.messages.isEmpty()) << "the folder opened without a word";
    }
    QDir::setCurrent(before);
}

TEST(MainFormWindow, PageSetUpOffersThePrinterSetUp)
{
    testsupport::TempFolder folder;
    Window w(folder.path());
    QStringList opened;
    bool optionsClicked = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        auto *dialog = qobject_cast<QDialog *>(modal);
        if (!dialog)
            return;
        if (dialog->objectName() != QLatin1String("PageDlg")) {
            opened << QString::fromLatin1(dialog->metaObject()->className());
            dialog->reject();
            return;
        }
        auto *options = dialog->findChild<QPushButton *>(QStringLiteral("btnOptions"));
        if (!optionsClicked && options) {
            optionsClicked = true;
            EXPECT_EQ(options->text(), QStringLiteral("Op&tions"));
            QTimer::singleShot(0, options, &QPushButton::click);
            return;
        }
        dialog->reject();
    });
    poll.start();
    w.form->runCommand(QStringLiteral("PrintSetup1"));
    poll.stop();
    EXPECT_TRUE(optionsClicked);
    EXPECT_EQ(opened, QStringList{QStringLiteral("QPrintDialog")});
}

// The window can go while it is shown with a cell editor open (a program that quits without
// closing it first), after a Copy of a row the sheet refuses to copy has told why.
TEST(MainFormWindow, AWindowShownWithAnOpenCellEditorGoesWithoutACrash)
{
    testsupport::TempFolder folder;
    QString said;
    {
        TMainForm form(folder.path());
        form.show();
        form.sheet().setCell(ColName, 1, QStringLiteral("First"));
        form.sheet().setCell(ColHotkey, 1, QStringLiteral("abc"));
        form.sheet().UpdatePluCount();
        form.grid()->setCurrentCell(ColHotkey, 1);
        form.grid()->edit(form.grid()->currentIndex());
        QTimer::singleShot(0, [&] {
            if (auto *m = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                said = m->text();
                m->reject();
            }
        });
        form.runCommand(QStringLiteral("CopyItem"));
    }
    EXPECT_EQ(said, QStringLiteral("Row 1 cannot be copied: a number cell holds no number."));
}

// A cell edit that ends with the cell as it was takes back only its own mark: a message typed
// from the Options menu while the cell was open keeps the sheet changed (Exit asks), and a sheet
// opened while a cell was being edited ends that editing (the row and selection menus work
// again) and keeps the marks of its own changes.
TEST(MainFormWindow, AnUnchangedCellEditTakesBackOnlyItsOwnMark)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[Decimal]\r\nPosition=2\r\n[Language]\r\nCode=ENGLISH\r\n");
    folder.write(QStringLiteral("fruit.TXP"), kSheet);
    folder.write(QStringLiteral("more.TXP"), kSheet);
    Window w(folder.path());
    ASSERT_TRUE(w.form->OpenFile(folder.file(QStringLiteral("fruit.TXP"))));
    const auto f2 = [&](int col, int row) {
        w.grid()->setCurrentCell(col, row);
        QTest::keyClick(w.grid(), Qt::Key_F2);
        ASSERT_TRUE(w.grid()->isEditing());
    };
    QAction *pluMenu = w.form->action(QStringLiteral("PluMenu"));
    QAction *selections = w.form->action(QStringLiteral("SelectionsMenu"));
    ASSERT_TRUE(pluMenu && selections);

    // The unchanged edit alone leaves the sheet as it was.
    f2(ColName, 1);
    EXPECT_FALSE(pluMenu->isEnabled());
    w.enter();
    EXPECT_FALSE(w.sheet().modified());
    EXPECT_TRUE(pluMenu->isEnabled());

    // A message typed while the cell is open.
    f2(ColName, 1);
    QTimer::singleShot(0, [&] {
        TMesEditDlg &dlg = w.form->messageForms().editor();
        QAbstractItemModel *m = dlg.view()->model();
        m->setData(m->index(0, 0), QStringLiteral("Fresh today"));
        dlg.accept();
    });
    w.form->action(QStringLiteral("MessageItem"))->trigger();
    ASSERT_EQ(w.sheet().messages.value(0), QStringLiteral("Fresh today"));
    ASSERT_TRUE(w.grid()->isEditing());
    w.enter();
    EXPECT_FALSE(w.grid()->isEditing());
    EXPECT_EQ(w.sheet().cell(ColName, 1), QStringLiteral("Pear"));
    EXPECT_TRUE(w.sheet().modified());
    w.messages.clear();
    w.form->close();   // No: the window goes unsaved
    EXPECT_EQ(w.messages, QStringList{w.form->LangStr(QStringLiteral("sFileNotSaved"))});
    w.form->show();

    // Another sheet opened from the menu while a cell is being edited.
    ASSERT_TRUE(w.form->OpenFile(folder.file(QStringLiteral("fruit.TXP"))));
    f2(ColName, 1);
    w.saveAs = folder.file(QStringLiteral("more.TXP"));
    w.form->action(QStringLiteral("Open1"))->trigger();
    ASSERT_EQ(w.sheet().fileName(), QFileInfo(folder.file(QStringLiteral("more.TXP"))).absoluteFilePath());
    EXPECT_FALSE(w.grid()->isEditing());
    EXPECT_FALSE(w.sheet().modified());
    EXPECT_TRUE(pluMenu->isEnabled());
    EXPECT_TRUE(selections->isEnabled());
    // Its own change, then an unchanged edit of the cell edited before: the change stays marked.
    w.type(ColPrice, 2, QStringLiteral("3"));
    w.enter();
    ASSERT_TRUE(w.sheet().modified());
    f2(ColName, 1);
    w.enter();
    EXPECT_TRUE(w.sheet().modified());
    EXPECT_TRUE(pluMenu->isEnabled());
}

namespace {
// Closes the modal window the next turn of the event loop finds open (Cancel) and notes its
// class; an empty name when none was open.
void closeNextModal(QStringList &seen)
{
    QTimer::singleShot(0, [&seen] {
        QWidget *m = QApplication::activeModalWidget();
        seen << (m ? QString::fromLatin1(m->metaObject()->className()) : QString());
        if (auto *d = qobject_cast<QDialog *>(m))
            d->reject();
    });
}
} // namespace

// The keys of a cell being edited open the pickers as they do on a cell at rest: in the rebate
// and nutrition columns (F2) any character opens the picker and no text is taken, not even
// Backspace; Space in the barcode, department and message columns opens theirs and the typed
// text stays in the editor.
TEST(MainFormWindow, TheKeysOfAnEditedCellOpenItsPickerAsAtRest)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[Decimal]\r\nPosition=2\r\n[Language]\r\nCode=ENGLISH\r\n");
    folder.write(QStringLiteral("fruit.TXP"), kSheet);
    Window w(folder.path());
    ASSERT_TRUE(w.form->OpenFile(folder.file(QStringLiteral("fruit.TXP"))));
    const QString rebate = QString::fromLatin1(TRebateselectfrm::staticMetaObject.className());
    const QString nutrition = QString::fromLatin1(TFrmLfcodeNutritionSet::staticMetaObject.className());

    for (const auto &[col, picker] : {std::pair{int(ColRebate), rebate}, std::pair{int(ColNutrition), nutrition}}) {
        SCOPED_TRACE(col);
        w.grid()->setCurrentCell(col, 1);
        QTest::keyClick(w.grid(), Qt::Key_F2);
        ASSERT_TRUE(w.grid()->isEditing());
        QStringList seen;
        for (const char key : {'2', 'x'}) {
            closeNextModal(seen);
            QTest::keyClick(w.grid()->editor(), key);
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(seen, (QStringList{picker, picker}));
        QTest::keyClick(w.grid()->editor(), Qt::Key_Backspace);
        EXPECT_EQ(w.grid()->editor()->text(), QStringLiteral("0"));
        w.enter();
        EXPECT_FALSE(w.grid()->isEditing());
        EXPECT_EQ(w.sheet().cell(col, 1), QStringLiteral("0"));
        EXPECT_FALSE(w.sheet().modified());
    }

    const std::pair<int, QString> spaced[] = {
        {ColBarcode, QString::fromLatin1(TFrmBarcode::staticMetaObject.className())},
        {ColDept, QString::fromLatin1(TFrmDepartmentSet::staticMetaObject.className())},
        {ColMessage1, QString::fromLatin1(TInputForm::staticMetaObject.className())},
        {ColMessage2, QString::fromLatin1(TInputForm::staticMetaObject.className())}};
    for (const auto &[col, picker] : spaced) {
        SCOPED_TRACE(col);
        w.type(col, 2, QStringLiteral("1"));
        ASSERT_TRUE(w.grid()->isEditing());
        QStringList seen;
        closeNextModal(seen);
        QTest::keyClick(w.grid()->editor(), Qt::Key_Space);
        QCoreApplication::processEvents();
        EXPECT_EQ(seen, QStringList{picker});
        ASSERT_TRUE(w.grid()->isEditing());
        EXPECT_EQ(w.grid()->editor()->text(), QStringLiteral("1"));
        w.enter();
        EXPECT_EQ(w.sheet().cell(col, 2), QStringLiteral("1"));
    }
    EXPECT_TRUE(w.messages.isEmpty()) << w.messages.join(u'\n').toStdString();
}

// Opening a file that is refused leaves the window as it was: its sheet, its name in the
// caption and its modified mark; the message names the file and asks for the file to be
// changed, not for a name to be typed. Both editions say so in their own words.
TEST(MainFormWindow, ARefusedOpenLeavesTheWindowAsItWas)
{
    for (const char *language : {"ENGLISH", "CHINESE"}) {
        SCOPED_TRACE(language);
        testsupport::TempFolder folder;
        folder.write(QStringLiteral("SYSTEM.CFG"),
                     QByteArray("[Decimal]\r\nPosition=2\r\n[Language]\r\nCode=") + language
                         + (QByteArray(language) == "CHINESE" ? "\r\nlngstr=_cn\r\n" : "\r\nlngstr=_en\r\n"));
        folder.write(QStringLiteral("fruit.TXP"), kSheet);
        // UTF-8 names neither code page can store.
        folder.write(QStringLiteral("foreign.TXP"),
                     QStringLiteral("0\t\u0141\u00f3d\u017a\t300\t\t0\t250\t4\t0\t 0.000\t0\t0\t 0.000\t5\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0.0\r\n"
                                    "0\tK\u0151\t301\t\t0\t250\t4\t0\t 0.000\t0\t0\t 0.000\t5\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0.0\r\n")
                         .toUtf8());
        const QByteArray page = tmk::AnsiCodec::current().codePage();
        struct Restore {
            QByteArray page;
            ~Restore() { tmk::AnsiCodec::setCurrent(page); }
        } restore{page};
        tmk::AnsiCodec::setCurrent(QByteArray(language) == "CHINESE" ? "GBK" : "windows-1252");
        Window w(folder.path());
        ASSERT_TRUE(w.form->OpenFile(folder.file(QStringLiteral("fruit.TXP"))));
        w.type(ColPrice, 1, QStringLiteral("7"));
        w.enter();
        ASSERT_TRUE(w.sheet().modified());
        const QString title = w.form->windowTitle();

        w.saveAs = folder.file(QStringLiteral("foreign.TXP"));
        w.messages.clear();
        w.form->action(QStringLiteral("Open1"))->trigger();   // No to saving first, then the file
        ASSERT_EQ(w.messages.size(), 2) << w.messages.join(u'\n').toStdString();
        const QString said = w.messages[1];
        EXPECT_TRUE(said.contains(QStringLiteral("foreign.TXP"))) << said.toStdString();
        // The words between the code page and the characters: the file's, not a typed name's.
        const auto advice = [&](const char *key) { return w.form->LangStr(QLatin1String(key)).section(QStringLiteral("%s"), 2, 2); };
        EXPECT_TRUE(said.contains(QStringLiteral("\u0141")) && said.contains(advice("sCharNotInCodePageFile")))
            << said.toStdString();
        EXPECT_FALSE(said.contains(advice("sCharNotInCodePage"))) << said.toStdString();
        if (QByteArray(language) == "CHINESE") {
            EXPECT_TRUE(advice("sCharNotInCodePageFile").contains(QStringLiteral("文件")));
        }
        EXPECT_EQ(w.sheet().fileName(), QFileInfo(folder.file(QStringLiteral("fruit.TXP"))).absoluteFilePath());
        EXPECT_EQ(w.form->windowTitle(), title);
        EXPECT_TRUE(w.sheet().modified());
        EXPECT_EQ(w.sheet().pluCount(), 2);
        EXPECT_EQ(w.sheet().cell(ColPrice, 1), QStringLiteral("7.00"));
        EXPECT_EQ(w.form->model()->data(w.form->model()->index(1, ColName)).toString(), QStringLiteral("apple"));
    }
}
