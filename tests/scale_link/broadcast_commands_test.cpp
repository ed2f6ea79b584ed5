// Broadcast data from the main window on the offscreen platform: the dialog takes the files of
// the first selected row, the warning is answered, the scale on the serial bus gets the record
// and BROADCST.LOG is opened.
#include "core/base/files.h"
#include "core/startup.h"
#include "core/ui/progress_form.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/broadcast_sel_dlg.h"
#include "scale_sim/simulator.h"
#include "test_support.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tmk5824;

namespace {

// Answers the modal windows as they come up, one scripted step each.
class ModalScript {
public:
    using Step = std::function<void(QWidget *)>;
    // A timer polls every 20 ms for the active modal window. Each new window is marked "scripted"
    // so it gets exactly one step, and the steps are used in order.
    explicit ModalScript(QList<Step> steps) : m_steps(std::move(steps))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget *w = QApplication::activeModalWidget();
            // The poll does nothing when no modal window is up, when this window was already
            // handled, or when every step has been used.
            if (!w || w->property("scripted").toBool() || m_steps.isEmpty())
                return;
            w->setProperty("scripted", true);
            m_steps.takeFirst()(w);
        });
        m_timer.start(20);
    }
    // True once every step has run, meaning each expected window appeared.
    bool done() const { return m_steps.isEmpty(); }

private:
    QList<Step> m_steps;
    QTimer m_timer;
};

} // namespace

TEST(BroadcastCommand, MenuItemBroadcastsTheChosenItemsToTheSerialScales)
{
    testsupport::TempFolder dir;
    scalesim::SimulatorThread simThread;
    scalesim::Simulator &sim = simThread.sim();
    scalesim::SimScale bus;
    // The simulated scale's serial number matches the address typed into grid row 2.
    bus.serial = 5150;
    sim.addScale(bus);
    ASSERT_TRUE(simThread.start([](scalesim::Simulator &) {}));
    // Comm port 3 is mapped through [SerialDevices] to the simulator's serial device.
    dir.write(QStringLiteral("SYSTEM.CFG"), "[Comm]\r\nRetry delay=300\r\nPort=3\r\nBroadcast delay=5\r\n"
                                            "Clear 64K delay=20\r\nFlash data delay=20\r\n[SerialDevices]\r\nCOM3="
                                                + sim.serialDevice().toLocal8Bit() + "\r\n");

    tmk::Startup startup = tmk::InitStartup(dir.path());
    QStringList opened;
    CorvexHooks hooks;
    hooks.openPath = [&opened](const QString &p) {
        opened << p;
        return true;
    };
    // Any message from the form counts as a test failure.
    hooks.message = [](QMessageBox::Icon, const QString &text) { ADD_FAILURE() << text.toStdString(); };
    TCorvexForm form(startup, QString(), hooks);
    ScaleGrid &grid = form.scaleGrid();
    grid.setText(2, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
    grid.setText(2, ScaleGrid::Address, QStringLiteral("5150"));
    grid.setText(2, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));

    QString pluShown;
    QStringList asked;
    ModalScript script({
        [&](QWidget *w) {
            auto *dlg = qobject_cast<TDataSelDlg *>(w);
            ASSERT_NE(dlg, nullptr);
            pluShown = dlg->pluEdit()->text();
            EXPECT_TRUE(dlg->type5120()->isChecked());
            dlg->box(7)->setChecked(true);   // clear account data
            dlg->accept();
        },
        [&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            ASSERT_NE(box, nullptr);
            asked << box->text();
            box->button(QMessageBox::Yes)->click();
        },
    });
    // The command returns only after both scripted windows were answered and the broadcast has
    // finished.
    form.runCommand(QStringLiteral("Broadcastdata1"));
    EXPECT_TRUE(script.done());

    EXPECT_EQ(pluShown, dir.file(QStringLiteral("shop.TXP")));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], startup.language().LangStr(QStringLiteral("sStopResponding")));
    ASSERT_EQ(opened, QStringList{dir.file(QStringLiteral("BROADCST.LOG"))});
    QByteArray log;
    ASSERT_TRUE(tmk::files::readAll(opened[0], log));
    // The serial number is right-aligned in 15 characters, so "5150" follows 11 spaces; 1/1 means
    // the one record was both sent and confirmed.
    EXPECT_TRUE(log.contains(QByteArray("S/N:") + QByteArray(11, ' ') + "5150\tOK!\t1/1\r\n")) << log.constData();
    EXPECT_EQ(sim.withScale(0, [](scalesim::SimScale &s) { return s.broadcastCounter; }), 1);
    EXPECT_FALSE(form.transfers().isBusy());
    EXPECT_FALSE(form.progressForm().isVisible());
}

// The dialog keeps what OK took and nothing of a Cancel; the double-byte font is offered only
// in the Chinese edition.
TEST(BroadcastCommand, DialogKeepsItsChoicesOnlyOnOk)
{
    // The false edition hides box 6; the true edition shows it.
    TDataSelDlg english(false, {});
    EXPECT_FALSE(english.box(6)->isVisibleTo(&english));
    TDataSelDlg dlg(true, {});
    EXPECT_TRUE(dlg.box(6)->isVisibleTo(&dlg));
    dlg.choice.pluFile = QStringLiteral("/w/a.TXP");
    // The zero-delay timer fires inside Execute's own event loop, so the dialog is filled in while
    // it is open.
    QTimer::singleShot(0, [&dlg] {
        EXPECT_EQ(dlg.pluEdit()->text(), QStringLiteral("/w/a.TXP"));
        dlg.box(1)->setChecked(true);
        dlg.box(6)->setChecked(true);
        dlg.type1024()->setChecked(true);
        dlg.pluEdit()->setText(QStringLiteral("/w/b.PLU"));
        dlg.accept();
    });
    ASSERT_TRUE(dlg.Execute());
    EXPECT_TRUE(dlg.choice.plu);
    EXPECT_TRUE(dlg.choice.doubleByteFont);
    EXPECT_FALSE(dlg.choice.type5120);
    EXPECT_EQ(dlg.choice.pluFile, QStringLiteral("/w/b.PLU"));
    // The second run changes box 7 and clears the file edit, then cancels. Afterwards the choice
    // still holds what the first OK stored.
    QTimer::singleShot(0, [&dlg] {
        dlg.box(7)->setChecked(true);
        dlg.pluEdit()->clear();
        dlg.reject();
    });
    EXPECT_FALSE(dlg.Execute());
    EXPECT_FALSE(dlg.choice.clearAccount);
    EXPECT_EQ(dlg.choice.pluFile, QStringLiteral("/w/b.PLU"));
}
