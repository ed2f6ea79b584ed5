// Which scale a download row reaches: addresses typed with leading zeros, addresses no scale can
// have, malformed serial numbers and a scale memory map outside the scale. Against simulated
// scales over real sockets and a pseudo-terminal.
#include "core/base/files.h"
#include "core/base/ini_file.h"
#include "core/scale_bus_comm.h"
#include "plu_fixture.h"
#include "recording_report.h"
#include "scale_link/download_runs.h"
#include "core/font_codes.h"
#include "scale_link/scale_grid.h"
#include "scale_sim/plu_store.h"
#include "scale_sim/simulator.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace tmk5824;

namespace {

// Each test adds its simulated scales before start() and its grid rows before building
// DownloadRuns from env(), since env() only hands out pointers to the members below.
struct AddressRig {
    testsupport::TempFolder folder;
    scalesim::SimulatorThread simThread;
    // Members initialise in declaration order, so simThread must stay above this reference, and
    // folder above comm, cfg and log, which are built from its path.
    scalesim::Simulator &sim = simThread.sim();
    tmk::TScaleBusComm comm{folder.path()};
    tmk::IniFile cfg{folder.file(QStringLiteral("SYSTEM.CFG"))};
    ScaleGrid grid;
    ScaleProfile profile;
    tmk::FontCodeMap fonts;
    TransferControl control;
    RecordingReport report;
    DayLog log{folder.path()};
    QStringList messages;
    int rows = 0;

    AddressRig()
    {
        // A single retry 150 apart keeps rows that no scale answers from holding the run long.
        comm.setRetryCount(1);
        comm.setRetryInterval(150);
        // COM1 pairs with port 1, which start() maps to the simulator's serial device.
        comm.setCommName(QStringLiteral("COM1"));
    }
    int addUdp(const QString &address)
    {
        scalesim::SimScale s;
        s.udpAddress = address;
        return sim.addScale(s);
    }
    int addSerial(qint64 serial)
    {
        scalesim::SimScale s;
        s.serial = serial;
        return sim.addScale(s);
    }
    int addRow(const QString &address)
    {
        ++rows;
        grid.setText(rows, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
        grid.setText(rows, ScaleGrid::Address, address);
        return rows;
    }
    bool start()
    {
        QString error;
        // The setup callback does nothing because the scales were already added through addUdp and
        // addSerial.
        if (!simThread.start([](scalesim::Simulator &) {}, &error)) {
            ADD_FAILURE() << error.toStdString();
            return false;
        }
        // Only when the simulator offers a pseudo-terminal is it mapped to port 1, so rows
        // addressed by serial number reach the simulated bus.
        if (!sim.serialDevice().isEmpty()) {
            tmk::SerialPortMap map;
            map.setDevice(1, sim.serialDevice());
            comm.setPortMap(map);
        }
        return true;
    }
    DownloadRuns::Env env()
    {
        DownloadRuns::Env e;
        // Both directories are the temp folder, where the tests write the sheets the grid names.
        e.programDir = e.workDir = folder.path();
        e.cfg = &cfg;
        e.language = &report.language;
        e.images.code = QStringLiteral("ENGLISH");
        e.grid = &grid;
        e.comm = &comm;
        e.profile = &profile;
        e.fonts = &fonts;
        e.control = &control;
        e.status = &report;
        e.log = &log;
        // Collects what the run would show in a box: the address test expects none, the memory-map
        // test exactly one.
        e.message = [this](const QString &m) { messages << m; };
        return e;
    }
    int heldCount(int scale)
    {
        return int(sim.withScale(scale, [](scalesim::SimScale &s) { return scalesim::heldPlus(s); }).size());
    }
    int recordsTo(int scale) const
    {
        int n = 0;
        // Every log entry to the scale counts, with or without data, so zero means the scale was
        // never addressed.
        for (const scalesim::LogEntry &e : sim.log())
            n += e.scale == scale;
        return n;
    }
    QString dayLog() const
    {
        QByteArray b;
        // If the log cannot be read, b stays empty and the result is an empty string.
        tmk::files::readAll(log.todayPath(), b);
        return QString::fromLatin1(b);
    }
};

} // namespace

TEST(DownloadAddresses, EveryRowReachesTheScaleItNamesOrNone)
{
    // All rows name the PLU file of row 1, so the checks show only where each row's download went.
    AddressRig rig;
    // 074 read as octal is 60: a run that did so would load the scale at .60.
    const int named = rig.addUdp(QStringLiteral("127.0.0.74"));
    const int octal = rig.addUdp(QStringLiteral("127.0.0.60"));
    // Rows 164 to 166 must not reach this scale either.
    const int fallback = rig.addSerial(1234);   // what a malformed serial number used to become
    ASSERT_TRUE(rig.start());
    rig.folder.write(QStringLiteral("shop.TXP"), plufixture::sheetBytes(plufixture::makePlus(6)));
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    // Leading zeros per part must still mean .74, the scale named, not .60.
    const int zeros = rig.addRow(QStringLiteral("127.000.000.074"));
    const int badSerial = rig.addRow(QStringLiteral("12x4"));
    const int nowhere = rig.addRow(QStringLiteral("0.0.0.0"));
    const int everyone = rig.addRow(QStringLiteral("255.255.255.255"));

    DownloadRuns runs(rig.env());
    ASSERT_TRUE(runs.run(DownloadRuns::DownloadPlu));

    EXPECT_EQ(rig.report.marks.value(zeros), 'O') << rig.report.all.join(u'\n').toStdString();
    EXPECT_EQ(rig.heldCount(named), 6);
    EXPECT_EQ(rig.recordsTo(octal), 0);
    EXPECT_EQ(rig.heldCount(octal), 0);
    EXPECT_EQ(rig.recordsTo(fallback), 0);
    // Each address no scale can have is refused with the same mark as a malformed serial number.
    for (int row : {badSerial, nowhere, everyone})
        EXPECT_EQ(rig.report.marks.value(row), 'S') << row;
    // QStringList::count matches whole lines, so three lines are exactly that key, one per refused
    // row.
    EXPECT_EQ(rig.report.all.count(QStringLiteral("sInvalidSerialNo")), 3);
    EXPECT_TRUE(rig.report.anyLineContains(QStringLiteral("\"12x4\"")));
    EXPECT_TRUE(rig.messages.isEmpty());

    // Update PLU in turn refuses the same rows and serves the one it can.
    rig.folder.write(QStringLiteral("upd.TXU"), plufixture::sheetBytes(plufixture::makePlus(2, 100)));
    rig.grid.setText(1, ScaleGrid::UpdateFile, QStringLiteral("upd.TXU"));
    // Clearing the lines and the simulator log makes the checks below count only the in-turn run.
    rig.report.all.clear();
    rig.sim.clearLog();
    DownloadRuns inTurn(rig.env());
    inTurn.UpdatePLUInTurn();
    EXPECT_EQ(rig.report.marks.value(zeros), 'O') << rig.report.all.join(u'\n').toStdString();
    // The 6 PLUs of the first run plus the 2 of the update make 8, so the update added to what the
    // scale held.
    EXPECT_EQ(rig.heldCount(named), 8);
    EXPECT_EQ(rig.recordsTo(octal), 0);
    EXPECT_EQ(rig.recordsTo(fallback), 0);
    for (int row : {badSerial, nowhere, everyone})
        EXPECT_EQ(rig.report.marks.value(row), 'S') << row;
}

TEST(DownloadAddresses, AMemoryMapOutsideTheScaleSendsNothingAndSaysWhy)
{
    using tmk::MemoryMap;
    // A pointer to member lets one loop put each case's value into a different field of the map.
    struct Case { int MemoryMap::*base; int value; const char *key; };
    const Case cases[] = {
        {&MemoryMap::pluBase, -5, "PLU Base"},
        {&MemoryMap::pluBaseExt, 65000, "PLU Base Ext"},    // its 1024 blocks would wrap past 65535
        {&MemoryMap::messageBase, 65400, "Message Base"},
        {&MemoryMap::font24, 70000, "24x24 Font"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // A fresh rig for each case keeps scales, messages and day log from carrying over.
        AddressRig rig;
        const int scale = rig.addUdp(QStringLiteral("127.0.0.75"));
        ASSERT_TRUE(rig.start());
        rig.folder.write(QStringLiteral("shop.TXP"), plufixture::sheetBytes(plufixture::makePlus(3)));
        rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
        rig.addRow(QStringLiteral("127.0.0.75"));
        DownloadRuns::Env e = rig.env();
        // Only this env's copy of the map is changed, before DownloadRuns is built from it.
        e.images.map.*c.base = c.value;
        DownloadRuns runs(e);
        // The run fails before any record reaches the scale, and both the box and the day log name
        // the key and its value.
        EXPECT_FALSE(runs.run(DownloadRuns::DownloadPlu));
        EXPECT_EQ(rig.recordsTo(scale), 0);
        ASSERT_EQ(rig.messages.size(), 1);
        EXPECT_TRUE(rig.messages[0].contains(QStringLiteral("[Address] %1=%2").arg(QLatin1String(c.key)).arg(c.value)))
            << rig.messages[0].toStdString();
        EXPECT_TRUE(rig.dayLog().contains(QLatin1String(c.key)));
    }
}
