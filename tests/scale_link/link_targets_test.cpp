// One reading of a scale address for every run: the link file's address column is read once
// when the file is loaded; an address with blanks around it is served by every run, and one
// that names no scale is flagged at load and skipped by every run with the same line.
#include "core/base/ini_file.h"
#include "core/corvex_machine.h"
#include "core/data_module.h"
#include "core/link_target.h"
#include "recording_report.h"
#include "scale_link/function_block.h"
#include "scale_link/parameter_upload.h"
#include "scale_link/sales_upload.h"
#include "scale_link/scale_grid.h"
#include "scale_link/scale_tests.h"
#include "scale_link/scale_transfer.h"
#include "scale_link/service_runs.h"
#include "scale_rig.h"

#include <gtest/gtest.h>

using namespace tmk5824;
using tmk::LinkTarget;

TEST(LinkTarget, OneReadingOfAnAddressText)
{
    struct Case { const char *text; LinkTarget::Mode mode; quint32 number; const char *host; };
    const Case cases[] = {
        {"192.168.1.100", LinkTarget::Mode::Network, 0xC0A80164u, "192.168.1.100"},
        {" 192.168.1.100\t", LinkTarget::Mode::Network, 0xC0A80164u, "192.168.1.100"},
        {"  77 ", LinkTarget::Mode::Serial, 77, ""},
        {"12345678", LinkTarget::Mode::Serial, 12345678u, ""},
        {"00001234", LinkTarget::Mode::Serial, 1234, ""},
        {"-5", LinkTarget::Mode::None, 0, ""},          // no wrap to 4294967291
        {"+5", LinkTarget::Mode::None, 0, ""},
        {"$1F", LinkTarget::Mode::None, 0, ""},
        {"123456789", LinkTarget::Mode::None, 0, ""},
        {"abc", LinkTarget::Mode::None, 0, ""},          // never the default scale 1234
        {"1 2", LinkTarget::Mode::None, 0, ""},
        {"0.0.0.0", LinkTarget::Mode::None, 0, ""},
        {"255.255.255.255", LinkTarget::Mode::None, 0, ""},
        {"192.168.1", LinkTarget::Mode::None, 0, ""},
        {"", LinkTarget::Mode::None, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const LinkTarget t = LinkTarget::fromAddressText(QString::fromLatin1(c.text));
        EXPECT_EQ(t.mode, c.mode);
        EXPECT_EQ(t.serialNumber, c.number);
        EXPECT_EQ(t.host, QString::fromLatin1(c.host));
        EXPECT_EQ(t.text, QString::fromLatin1(c.text).trimmed());
        EXPECT_EQ(t.refusal().isEmpty(), t.usable());
    }
    EXPECT_EQ(LinkTarget::fromAddressText(QStringLiteral("abc")).refusal(),
              QStringLiteral("\"abc\" is no usable scale address; nothing is sent to it."));
}

namespace {

// A link file of three selected scales: the simulated scale written with blanks around its
// address, a serial number "-5" and a name where the address belongs.
struct LinkRig {
    testsupport::ScaleRig rig;
    RecordingReport report;
    TransferControl control;
    DayLog log{rig.folder.path()};
    ScaleGrid grid;
    QList<tmk::LinkFileIssue> issues;
    const QString address = QStringLiteral("127.0.98.1");
    const QString minusFive = QStringLiteral("\"-5\" is no usable scale address; nothing is sent to it.");
    const QString word = QStringLiteral("\"back office\" is no usable scale address; nothing is sent to it.");

    LinkRig()
    {
        scalesim::SimScale s;
        s.udpAddress = address;
        rig.sim.addScale(s);
        rig.folder.write(QStringLiteral("shop.CVX"),
                         "\t\tY\tScale 1\t\t " + address.toLatin1() + " \t\t\t\t\t\r\n"
                         "\t\tY\tScale 2\t\t-5\t\t\t\t\t\r\n"
                         "\t\tY\tScale 3\t\tback office\t\t\t\t\t\r\n");
        tmk::TMachineList list;
        list.Dir = rig.folder.path();
        EXPECT_TRUE(list.LoadFromFile(rig.folder.file(QStringLiteral("shop.CVX")), nullptr, &issues));
        grid.loadFrom(list);
        rig.comm.setRetryInterval(150);
    }
    void clear()
    {
        report.all.clear();
        report.marks.clear();
    }
    // Row 1 served, rows 2 and 3 skipped with the same line.
    void expectRowsServedAndRefused(const char *run)
    {
        SCOPED_TRACE(run);
        EXPECT_EQ(report.marks.value(1), 'O') << report.all.join(u'\n').toStdString();
        EXPECT_EQ(report.marks.value(2), 'S');
        EXPECT_EQ(report.marks.value(3), 'S');
        EXPECT_TRUE(report.hasLine(minusFive)) << report.all.join(u'\n').toStdString();
        EXPECT_TRUE(report.hasLine(word));
    }
};

} // namespace

TEST(LinkTargets, EveryRunServesABlankedAddressAndSkipsOneThatNamesNoScale)
{
    LinkRig f;
    ASSERT_TRUE(f.rig.start());
    // Flagged at load: the two lines that name no scale, not the one with blanks.
    EXPECT_EQ(f.issues, (QList<tmk::LinkFileIssue>{{2, tmk::LinkFileIssue::BadAddress},
                                                  {3, tmk::LinkFileIssue::BadAddress}}));
    EXPECT_TRUE(f.grid.target(1).isNetwork());
    EXPECT_EQ(f.grid.target(1).host, f.address);

    ScaleProfile profile;
    ScaleTransfer transfer(f.rig.comm, profile, f.report, f.rig.folder.path(), tmk::MemoryMap());

    // Sales upload.
    {
        f.clear();
        tmk::TDM dm{f.rig.folder.path()};
        SalesUpload::Options o;
        o.workDir = o.programDir = f.rig.folder.path();
        SalesUpload upload(f.rig.comm, transfer, profile, dm, f.report, f.report.language, f.control, o);
        EXPECT_TRUE(upload.UploadNewAccountInTurn(f.grid));
        f.expectRowsServedAndRefused("sales upload");
    }
    // Parameter upload.
    {
        f.clear();
        tmk::IniFile cfg(f.rig.folder.file(QStringLiteral("SYSTEM.CFG")));
        tmk::BarcodeElementTable elements = tmk::BarcodeElementTable::builtIn(tmk::BarcodeElementTable::Kind::ScaleLink);
        BarcodeFormat format{};
        for (auto &slot : format)
            slot = elements.nullElement();
        ParameterUpload::Env env;
        env.programDir = f.rig.folder.path();
        env.cfg = &cfg;
        env.language = &f.report.language;
        env.grid = &f.grid;
        env.comm = &f.rig.comm;
        env.transfer = &transfer;
        env.control = &f.control;
        env.status = &f.report;
        env.log = &f.log;
        env.elements = &elements;
        env.format = &format;
        env.message = [](const QString &) {};
        EXPECT_TRUE(ParameterUpload(env).UploadParameter1Click());
        f.expectRowsServedAndRefused("parameter upload");
    }
    ServiceRuns::Env service;
    service.programDir = f.rig.folder.path();
    service.language = &f.report.language;
    service.comm = &f.rig.comm;
    service.control = &f.control;
    service.status = &f.report;
    service.log = &f.log;
    service.udpPort = 5001;
    // The security log.
    {
        f.clear();
        EXPECT_TRUE(ServiceRuns(service).UploadSecurityLog(f.grid));
        f.expectRowsServedAndRefused("security log");
    }
    // The network test.
    {
        f.clear();
        EXPECT_TRUE(NetworkTest(service, f.grid, f.rig.folder.file(QStringLiteral("shop.Tst"))).has_value());
        f.expectRowsServedAndRefused("network test");
    }
    // Nothing went to the default scale 1234 or to a wrapped serial number.
    for (const scalesim::LogEntry &e : f.rig.sim.log())
        EXPECT_EQ(e.scale, 0);
}
