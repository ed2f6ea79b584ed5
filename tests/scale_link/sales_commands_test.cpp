// The upload from the main window's menu, against a simulated scale.
#include "core/data_module.h"
#include "core/startup.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_rig.h"
#include "scale_sim/sales_commands.h"

#include <QAction>
#include <QDir>
#include <gtest/gtest.h>

using namespace tmk5824;

TEST(SalesCommands, UploadAccountFromTheMenu)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("SYSTEM.CFG"), "[Comm]\r\nRetry delay=300\r\n");
    scalesim::Simulator sim;
    scalesim::SimScale s;
    s.udpAddress = QStringLiteral("127.0.76.1");
    s.model.plu = scalesim::ScaleModel::PluUnlimited;
    s.model.family = scalesim::ScaleModel::KM;
    scalesim::loadSales(s, scalesim::generateSales(4, QDateTime(QDate::currentDate(), QTime(8, 0))));
    sim.addScale(s);
    ASSERT_TRUE(sim.start());

    tmk::Startup startup = tmk::InitStartup(dir.path());
    tmk::TDM(dir.path()).dataModuleCreate();
    TCorvexForm form(startup);
    form.scaleGrid().setText(1, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
    form.scaleGrid().setText(1, ScaleGrid::Address, QStringLiteral("127.0.76.1"));
    ASSERT_TRUE(form.hasCommand(QStringLiteral("UploadAccount1")));
    ASSERT_TRUE(form.hasCommand(QStringLiteral("UpdatePLU2")));
    form.action(QStringLiteral("UploadAccount1"))->trigger();

    tmk::TDM dm(dir.path());
    EXPECT_EQ(dm.connection().scalar(QStringLiteral("SELECT count(DISTINCT Lfcode) FROM Sales")).toInt(), 4);
    EXPECT_EQ(sim.withScale(0, [](scalesim::SimScale &x) { return scalesim::heldSales(x).size(); }), 0);
    EXPECT_TRUE(QFile::exists(QDir(form.workDir()).filePath(QStringLiteral("salelist.txt"))));
    EXPECT_FALSE(form.transfers().isBusy());
}
