// The character list the download commands map names with follows the full-charset setting:
// after the preferences turn it off, the next Download PLU or Update PLU codes the names by
// LFZK.DAT, not by the LFZKFULL.DAT list read for an earlier run.
#include "core/base/ansi_codec.h"
#include "core/startup.h"
#include "plu_fixture.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/status_form.h"
#include "scale_sim/plu_store.h"
#include "scale_sim/simulator.h"
#include "test_support.h"

#include <QAction>
#include <gtest/gtest.h>

using namespace tmk5824;

TEST(CharListCommands, NamesFollowTheFullCharsetSettingOfEachRun)
{
    struct Page {
        QByteArray before = tmk::AnsiCodec::current().codePage();
        Page() { tmk::AnsiCodec::setCurrent("GBK"); }
        ~Page() { tmk::AnsiCodec::setCurrent(before); }
    } gbk;
    const QByteArray you = "\xC4\xE3";   // 你: fifth in LFZKFULL.DAT, first in LFZK.DAT
    struct Row {
        const char *command;
        const char *fileColumn;
    };
    const Row rows[] = {{"DownloadPLU1", "plu"}, {"UpdatePLU1", "update"}};
    int net = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.command);
        const QString address = QStringLiteral("127.0.185.%1").arg(++net);
        testsupport::TempFolder dir;
        scalesim::SimulatorThread simThread;
        scalesim::Simulator &sim = simThread.sim();
        scalesim::SimScale s;
        s.udpAddress = address;
        s.model.plu = scalesim::ScaleModel::Plu1024;
        sim.addScale(s);
        ASSERT_TRUE(simThread.start([](scalesim::Simulator &) {}));
        dir.write(QStringLiteral("SYSTEM.CFG"),
                  "[Comm]\r\nRetry delay=300\r\n[Language]\r\nCode=CHINESE\r\nArea=CHINA\r\nisFullCode=1\r\n");
        dir.write(QStringLiteral("LFZKFULL.DAT"), "\xB0\xA1\xB0\xA2\xB0\xA3\xB0\xA4\xB0\xA5" + you);
        dir.write(QStringLiteral("LFZK.DAT"), you + "\xB0\xA1");
        tmk::TPlu p = plufixture::makePlu(1);
        p.Name = "A" + you;
        dir.write(QStringLiteral("shop.TXP"), plufixture::sheetBytes({p}));

        tmk::Startup startup = tmk::InitStartup(dir.path());
        CorvexHooks hooks;
        hooks.message = [](QMessageBox::Icon, const QString &) {};
        TCorvexForm form(startup, QString(), hooks);
        ScaleGrid &grid = form.scaleGrid();
        grid.setText(1, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
        grid.setText(1, ScaleGrid::Address, address);
        grid.setText(1, QLatin1String(row.fileColumn) == QLatin1String("plu") ? ScaleGrid::PluFile : ScaleGrid::UpdateFile,
                     QStringLiteral("shop.TXP"));
        const auto heldName = [&] {
            const QList<scalesim::HeldPlu> held = sim.withScale(0, [](scalesim::SimScale &x) { return scalesim::heldPlus(x); });
            return held.size() == 1 ? held[0].name.toHex().toStdString() : std::string("no single PLU");
        };

        // With the full character set the name keeps its own codes.
        ASSERT_TRUE(form.startup().values().isFullCode);
        form.action(QLatin1String(row.command))->trigger();
        ASSERT_EQ(form.statusForm().rowMark(1), 'O') << form.statusForm().lines().join(u'\n').toStdString();
        EXPECT_EQ(heldName(), "41c4e3");

        // The preferences turn it off: the character is listed first in LFZK.DAT (A71Ch).
        form.startup().values().isFullCode = false;
        form.action(QLatin1String(row.command))->trigger();
        ASSERT_EQ(form.statusForm().rowMark(1), 'O') << form.statusForm().lines().join(u'\n').toStdString();
        EXPECT_EQ(heldName(), "41a71c");
    }
}
