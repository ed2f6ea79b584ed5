// The rebate schedule dialog from the main window: opened by its command and by the rebate
// picker's Edit, edited, stored on Close, written with the sheet and read back the same.
#include "test_support.h"
#include "itemdesk_window.h"
#include "plu_manager/ui/main_form.h"
#include "plu_manager/ui/rebate_form.h"
#include "plu_manager/ui/rebate_select_form.h"
#include "plu_manager/ui/sheet_view.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <gtest/gtest.h>

using namespace itemdesk;

namespace {

using ScheduleWindow = itemdesk_test::ItemdeskWindow;

// Returns the active modal widget as Dialog, or null when no modal is up or it is of another
// class; the timer lambdas below call it from inside that modal's own event loop.
template <typename Dialog>
Dialog *modal()
{
    return qobject_cast<Dialog *>(QApplication::activeModalWidget());
}

// Splits on '\n' only, so each line keeps its trailing '\r' and a final empty element follows the
// last CRLF.
QList<QByteArray> fileLines(const testsupport::TempFolder &dir, const QString &name)
{
    return dir.read(name).split('\n');
}

} // namespace

TEST(RebateScheduleForm, EditedFromTheMainWindowSavedWithTheSheetAndReadBack)
{
    testsupport::TempFolder folder;
    ScheduleWindow w(folder.path());
    w.form->sheet().setCell(ColName, 1, QStringLiteral("Pears"));
    w.form->sheet().UpdatePluCount();
    // Cleared here so that modified() after the dialog shows that its Close stored the edits into
    // the sheet.
    w.form->sheet().setModified(false);

    bool ran = false;
    // Queued before runCommand, so the zero timer fires once the dialog's modal loop is running.
    // An ASSERT inside only leaves the lambda, so ran tells the outer test that the body got this
    // far.
    QTimer::singleShot(0, [&] {
        auto *d = modal<TRebateDlg>();
        ASSERT_TRUE(d);
        ran = true;
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Rebate Schedule"));
        d->periodTabs()->setCurrentIndex(2);
        d->periodRow(0).minute->setValue(45);   // stored down to 40
        d->periodRow(1).hour->setValue(9);
        d->periodRow(1).minute->setValue(30);
        // A rebate of 20 here is written as 80 in the .RSC line and is shown as 20 again when
        // reopened.
        d->periodRow(1).rebate->setValue(20);
        d->periodRow(2).hour->setValue(8);      // before section II: becomes its copy
        d->periodRow(2).rebate->setValue(5);
        d->pages()->setCurrentIndex(1);
        d->dateTabs()->setCurrentIndex(4);      // Mode5
        EXPECT_FALSE(d->dateRow(0).amount->isEnabled());
        d->useBox()->setChecked(true);
        const TRebateDlg::DateRow &r = d->dateRow(0);
        r.sdate->setDate(QDate(2024, 1, 31));
        r.stime->setTime(QTime(8, 30));
        r.edate->setDate(QDate(2024, 2, 29));
        r.etime->setTime(QTime(23, 59));
        // Type index 1 is written as the Flag field and swaps which field is editable: the amount
        // is enabled and the rebate is disabled.
        r.type->setCurrentIndex(1);
        EXPECT_TRUE(r.amount->isEnabled());
        EXPECT_FALSE(r.rebate->isEnabled());
        // An unreadable amount keeps the dialog open and adds one message quoting it, which is
        // checked after runCommand; the second Close, with 12.5, closes it.
        r.amount->setText(QStringLiteral("12,5x"));
        d->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
        EXPECT_TRUE(d->isVisible());            // the amount is told, nothing closes
        r.amount->setText(QStringLiteral("12.5"));
        d->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
    });
    // Returns only after the modal dialog has closed, so ran and the messages are settled by the
    // next lines.
    ASSERT_TRUE(w.form->runCommand(QStringLiteral("RebateItem")));
    ASSERT_TRUE(ran);
    ASSERT_EQ(w.messages.size(), 1);
    EXPECT_TRUE(w.messages[0].contains(QStringLiteral("12,5x")));
    EXPECT_TRUE(w.form->sheet().modified());

    const QString sheetFile = folder.file(QStringLiteral("shop.TXP"));
    ASSERT_TRUE(w.form->SaveFile(sheetFile));
    const QList<QByteArray> rsc = fileLines(folder, QStringLiteral("shop.RSC"));
    // Section 0's 45 minutes are stored as 40. Section 2's 08:00 and the untouched 00:00 of
    // sections 3 and 4 all start before 09:30, so each becomes 09,30,80 and section 2's rebate of
    // 5 is lost.
    EXPECT_EQ(rsc.mid(10, 5), (QList<QByteArray>{"M2,S0,00,40,100\r", "M2,S1,09,30,80\r", "M2,S2,09,30,80\r",
                                                  "M2,S3,09,30,80\r", "M2,S4,09,30,80\r"}));
    // Mode M1's last section, just before the edited block, keeps its reset value.
    EXPECT_EQ(rsc[9], "M1,S4,00,00,100\r");
    const QList<QByteArray> rsn = fileLines(folder, QStringLiteral("shop.RSN"));
    ASSERT_GE(rsn.size(), 135);
    // Start and end times are written on the 1899-12-30 day. After the end time come discount 0,
    // amount 12.50 with two decimals, Flag 1 from the type, two zeros and Use 1.
    EXPECT_TRUE(rsn[12].startsWith("5,2024-01-31 ")) << rsn[12].constData();
    EXPECT_TRUE(rsn[12].contains(",1899-12-30 08:30:00,2024-02-29 ")) << rsn[12].constData();
    EXPECT_TRUE(rsn[12].endsWith(",1899-12-30 23:59:00,0,12.50,1,0,0,1\r")) << rsn[12].constData();
    EXPECT_TRUE(rsn[13].endsWith(",1\r"));     // "Use" is the mode's
    EXPECT_TRUE(rsn[11].endsWith(",0\r"));
    // Kept so the second save can be compared byte for byte after the schedule is read back and
    // closed unchanged.
    const QByteArray rscBytes = folder.read(QStringLiteral("shop.RSC")), rsnBytes = folder.read(QStringLiteral("shop.RSN"));

    // A cleared sheet has no schedule; reopening brings it back, and the picker's Edit opens the
    // schedule on the cell's date mode.
    w.form->ClearSheet();
    // Clearing resets the table: mode 2 section 1 holds 100 again, not the edited 80.
    EXPECT_EQ(w.form->sheet().rebates.period.section(2, 1)[2], 100);
    ASSERT_TRUE(w.form->OpenFile(sheetFile));
    // 139 + 4 = 143 is the cell value for which the nested checks expect the date page on Mode5.
    w.form->sheet().setCell(ColRebate, 1, QString::number(139 + 4));
    // Space on this current cell is what opens the picker handled below.
    w.form->grid()->setCurrentCell(ColRebate, 1);
    bool nested = false;
    // Two nested zero timers are used. The outer one runs in the picker's loop and queues the
    // inner one before clicking Edit, so the inner one runs in the schedule dialog's loop.
    QTimer::singleShot(0, [&] {
        auto *picker = modal<TRebateselectfrm>();
        ASSERT_TRUE(picker);
        QTimer::singleShot(0, [&] {
            auto *d = modal<TRebateDlg>();
            ASSERT_TRUE(d);
            nested = true;
            EXPECT_EQ(d->pages()->currentIndex(), 1);
            EXPECT_EQ(d->dateTabs()->currentIndex(), 4);
            EXPECT_TRUE(d->useBox()->isChecked());
            EXPECT_EQ(d->dateRow(0).sdate->date(), QDate(2024, 1, 31));
            EXPECT_EQ(d->dateRow(0).etime->time(), QTime(23, 59));
            EXPECT_EQ(d->dateRow(0).type->currentIndex(), 1);
            EXPECT_EQ(d->dateRow(0).amount->text(), QStringLiteral("12.50"));
            d->pages()->setCurrentIndex(0);
            d->periodTabs()->setCurrentIndex(2);
            // Section II's copy is shown with the rebate of 20 as entered.
            EXPECT_EQ(d->periodRow(2).hour->value(), 9);
            EXPECT_EQ(d->periodRow(2).minute->value(), 30);
            EXPECT_EQ(d->periodRow(2).rebate->value(), 20);
            d->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
        });
        picker->editButton()->click();
        // Closing the schedule returns to the picker, which stays open until Cancel.
        EXPECT_TRUE(picker->isVisible());
        picker->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
    });
    QTest::keyClick(w.form->grid(), Qt::Key_Space);
    EXPECT_TRUE(nested);
    ASSERT_TRUE(w.form->SaveFile(sheetFile));
    EXPECT_EQ(folder.read(QStringLiteral("shop.RSC")), rscBytes);
    EXPECT_EQ(folder.read(QStringLiteral("shop.RSN")), rsnBytes);
}
