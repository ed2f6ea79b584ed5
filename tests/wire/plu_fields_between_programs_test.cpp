// PLU fields that one program writes and the other reads back, in the shop's order, against the
// simulated scale: rebate selections of Itemdesk's sheet sent by TMK5824, the second message on
// the scales of 197 messages, a package tolerance the record cannot carry, and a PLU's further
// keys kept through Itemdesk's save and open. Each step runs the program's own path (its sheet
// writer and reader, its Download PLU, its upload, TMK5824's key table download); what the scale
// holds is read with the simulator's own decoding.
#include "scale_rig.h"
#include "scale_sim/key_store.h"
#include "scale_sim/plu_store.h"
#include "test_support.h"
#include "tests/scale_link/recording_report.h"

#include "core/base/ini_file.h"
#include "core/font_codes.h"
#include "core/plu_line.h"
#include "core/scale_packing.h"
#include "plu_manager/sheet_file.h"
#include "plu_manager/transfer_runs.h"
#include "scale_link/download_runs.h"
#include "scale_link/key_images.h"
#include "scale_link/scale_grid.h"
#include "scale_link/scale_transfer.h"

#include <gtest/gtest.h>
#include <memory>

using namespace testsupport;
using scalesim::ScaleModel;

namespace {

struct ItemdeskUi : itemdesk::TransferUi {
    QStringList errors;
    void show(const QString &) override {}
    void status(const QString &) override {}
    void setTotal(int) override {}
    void setCurrent(int) override {}
    void error(const QString &t) override { errors << t; }
    void close() override {}
    bool cancelled() const override { return false; }
    bool ask(const QString &, const QString &) override { return true; }
    void inform(const QString &) override {}
};

ScaleModel modelOf(ScaleModel::Plu plu, ScaleModel::Messages messages)
{
    ScaleModel m;
    m.plu = plu;
    m.messages = messages;
    return m;
}

// One simulated scale and both programs' runs aimed at it, working in the rig's folder.
class Shop {
public:
    Shop(const QString &address, const ScaleModel &model) : m_address(address)
    {
        rig.folder.write(QStringLiteral("SYSTEM.CFG"), "[Address]\r\nPLU Base=512\r\n[Language]\r\nCode=ENGLISH\r\n"
                                                       "Area=ENGLAND\r\n[Decimal]\r\nPosition=2\r\n");
        rig.addUdpScale(address, model);
        EXPECT_TRUE(rig.start());

        startup = itemdesk::InitItemdeskStartup(rig.folder.path());
        sheet = std::make_unique<itemdesk::PluSheet>(itemdesk::SheetRules::from(startup.settings, *startup.config));
        sheet->InitStringGrid();
        itemdesk::TransferRuns::Env e;
        e.programDir = rig.folder.path();
        e.settings = &startup.settings;
        e.language = startup.language.get();
        e.sheet = sheet.get();
        e.comm = &rig.comm;
        e.ui = &ui;
        e.fonts = &fonts;
        e.description = &description;
        e.linkDialog = [this](const QString &, tmk::LinkTarget &c) {
            c = tmk::LinkTarget::network(m_address, rig.sim.udpPort(0), 1234);
            return true;
        };
        e.selectDownload = [this](itemdesk::DownloadChoices &c) {
            c = choices;
            return true;
        };
        e.validateRows = [this] { return itemdesk::ValidateSheetRows(*sheet, {}); };
        e.saveChangesFirst = [] { return true; };
        e.warn = [this](const QStringList &w) { warnings += w; };
        itemdesk = std::make_unique<itemdesk::TransferRuns>(e);

        cfg = std::make_unique<tmk::IniFile>(rig.folder.file(QStringLiteral("SYSTEM.CFG")));
        grid.setText(1, tmk5824::ScaleGrid::ScaleFlag, QStringLiteral("Y"));
        grid.setText(1, tmk5824::ScaleGrid::Name, QStringLiteral("Scale 1"));
        grid.setText(1, tmk5824::ScaleGrid::Address, address);
        grid.setText(1, tmk5824::ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
        grid.setText(1, tmk5824::ScaleGrid::UpdateFile, QStringLiteral("noon.TXU"));
        tmk5824::DownloadRuns::Env t;
        t.programDir = t.workDir = rig.folder.path();
        t.cfg = cfg.get();
        t.language = &report.language;
        t.images.code = QStringLiteral("ENGLISH");
        t.grid = &grid;
        t.comm = &rig.comm;
        t.profile = &profile;
        t.fonts = &tmkFonts;
        t.control = &control;
        t.status = &report;
        t.log = &log;
        t.udpPort = rig.sim.udpPort(0);
        t.message = [](const QString &) {};
        t.notify = [] {};
        tmk = std::make_unique<tmk5824::DownloadRuns>(t);
    }

    // TMK5824's sheet `name` of these PLUs, in its own line format.
    void tmkSheet(const QString &name, const QList<tmk::TPlu> &plus)
    {
        QByteArray bytes;
        for (const tmk::TPlu &p : plus)
            bytes += tmk::FormatPluLine(p, {}) + "\r\n";
        rig.folder.write(name, bytes);
    }
    // TMK5824's run of `kind`: true when its row ended OK.
    bool tmkRun(tmk5824::DownloadRuns::Kind kind)
    {
        report.all.clear();
        report.marks.clear();
        return tmk->run(kind) && report.marks.value(1) == 'O';
    }
    QString tmkLines() const { return report.all.join(u'\n'); }
    QString itemdeskErrors() const { return ui.errors.join(u'\n'); }
    // Itemdesk's sheet row `r`: name, LF code and sound other cells.
    void itemdeskRow(int r, const QString &name, int lf)
    {
        using namespace itemdesk;
        sheet->setCell(ColName, r, name);
        sheet->setCell(ColLfCode, r, QString::number(lf));
        sheet->setCell(ColCode, r, QString::number(1000 + r));
        sheet->setCell(ColPrice, r, QStringLiteral("1.25"));
        sheet->setCell(ColUnit, r, sheet->unitNames().at(4));
        sheet->setCell(ColTare, r, QStringLiteral("0.000"));
    }
    itemdesk::SheetFileEnv fileEnv() const
    {
        itemdesk::SheetFileEnv env;
        env.programDir = rig.folder.path();
        env.options = tmk::pluLineOptionsFrom(*startup.config);
        return env;
    }
    // The row of Itemdesk's sheet holding `lf`.
    int rowOf(int lf) const { return sheet->FindRowByLfCode(lf); }
    QList<scalesim::HeldPlu> held()
    {
        return rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldPlus(s); });
    }
    const scalesim::HeldPlu *heldLf(const QList<scalesim::HeldPlu> &plus, int lf)
    {
        for (const scalesim::HeldPlu &p : plus)
            if (p.lfCode == lf)
                return &p;
        return nullptr;
    }
    QList<qint32> heldKeys()
    {
        return rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldKeys(s); });
    }
    int clears() const { return rig.logCount(14, 4); }

    ScaleRig rig;
    itemdesk::ItemdeskStartup startup;
    std::unique_ptr<itemdesk::PluSheet> sheet;
    ItemdeskUi ui;
    itemdesk::ScaleFontCodes fonts;
    itemdesk::ScaleDescription description;
    itemdesk::DownloadChoices choices;
    QStringList warnings;
    std::unique_ptr<itemdesk::TransferRuns> itemdesk;

    std::unique_ptr<tmk::IniFile> cfg;
    tmk5824::ScaleGrid grid;
    tmk5824::ScaleProfile profile;
    tmk::FontCodeMap tmkFonts;
    tmk5824::TransferControl control;
    RecordingReport report;
    tmk5824::DayLog log{rig.folder.path()};
    std::unique_ptr<tmk5824::DownloadRuns> tmk;

private:
    QString m_address;
};

tmk::TPlu pluOf(const QByteArray &name, int lf)
{
    tmk::TPlu p;
    p.Name = name;
    p.LfCode = lf;
    p.Code = QByteArray::number(2000 + lf);
    p.UnitPrice = 125;
    p.WeightUnit = 4;
    return p;
}

} // namespace

// Itemdesk's rebate selections (fixed rebates, period modes 1..10, date modes 1..45) saved by
// its sheet writer reach the scale from TMK5824's Download PLU as the very bytes Itemdesk sends,
// and Itemdesk's upload reads the same selections back.
TEST(PluFieldsBetweenPrograms, RebateSelectionsOfItemdesksSheetComeBackFromTmk5824sDownload)
{
    Shop p(QStringLiteral("127.0.149.1"), modelOf(ScaleModel::Plu1024, ScaleModel::Msg1221));
    const int rebates[] = {0, 10, 127, 129, 130, 138, 139, 150, 183};
    int r = 0;
    for (int rebate : rebates) {
        ++r;
        p.itemdeskRow(r, QStringLiteral("Item %1").arg(r), 300 + r);
        p.sheet->setCell(itemdesk::ColRebate, r, QString::number(rebate));
    }
    p.sheet->UpdatePluCount();
    QString error;
    QStringList warnings;
    ASSERT_TRUE(itemdesk::SaveSheet(*p.sheet, p.rig.folder.file(QStringLiteral("shop.TXP")), 0, p.fileEnv(), &error,
                                    &warnings))
        << error.toStdString();

    ASSERT_TRUE(p.tmkRun(tmk5824::DownloadRuns::DownloadPlu)) << p.tmkLines().toStdString();
    const QList<scalesim::HeldPlu> held = p.held();
    r = 0;
    for (int rebate : rebates) {
        ++r;
        const scalesim::HeldPlu *h = p.heldLf(held, 300 + r);
        ASSERT_NE(h, nullptr) << "LF " << 300 + r;
        EXPECT_EQ(int(h->rebateByte), rebate) << "LF " << 300 + r;
    }

    p.sheet->InitStringGrid();
    ASSERT_TRUE(p.itemdesk->UploadPLU()) << p.itemdeskErrors().toStdString();
    r = 0;
    for (int rebate : rebates) {
        ++r;
        const int row = p.rowOf(300 + r);
        ASSERT_GT(row, 0) << "LF " << 300 + r;
        EXPECT_EQ(p.sheet->cell(itemdesk::ColRebate, row), QString::number(rebate)) << "LF " << 300 + r;
    }
}

// On the scales that keep 197 messages (and the mapped ones) the second message of a PLU goes
// in its own byte from TMK5824 as from Itemdesk, and comes back from the scale by Itemdesk's
// upload; a scale that numbers its messages keeps the first message's two bytes.
TEST(PluFieldsBetweenPrograms, TheSecondMessageReachesTheScalesOf197Messages)
{
    const struct {
        const char *name;
        ScaleModel model;
        int message2;   // as the scale holds it and the upload reads it
    } scales[] = {
        {"197 messages", modelOf(ScaleModel::Plu1024, ScaleModel::Msg197), 5},
        {"mapped", modelOf(ScaleModel::Plu1024, ScaleModel::MsgMapped), 5},
        {"1221 messages", modelOf(ScaleModel::Plu1024, ScaleModel::Msg1221), 0},
    };
    int net = 0;
    for (const auto &s : scales) {
        SCOPED_TRACE(s.name);
        Shop p(QStringLiteral("127.0.150.%1").arg(++net), s.model);
        tmk::TPlu plu = pluOf("Fish", 102);
        plu.MessageNo = 3;
        plu.Message2No = 5;
        p.tmkSheet(QStringLiteral("shop.TXP"), {pluOf("Bread", 101), plu});
        ASSERT_TRUE(p.tmkRun(tmk5824::DownloadRuns::DownloadPlu)) << p.tmkLines().toStdString();
        const QList<scalesim::HeldPlu> held = p.held();
        const scalesim::HeldPlu *h = p.heldLf(held, 102);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(int(h->message1), 3);
        EXPECT_EQ(int(h->message2), s.message2);

        ASSERT_TRUE(p.itemdesk->UploadPLU()) << p.itemdeskErrors().toStdString();
        const int row = p.rowOf(102);
        ASSERT_GT(row, 0);
        EXPECT_EQ(p.sheet->cell(itemdesk::ColMessage1, row), QStringLiteral("3"));
        EXPECT_EQ(p.sheet->cell(itemdesk::ColMessage2, row), QString::number(s.message2));
    }
}

// A package tolerance that the PLU record cannot carry beside the type (type 4 takes 0..7) is
// refused by TMK5824's Download PLU and Update PLU before anything is sent, naming the PLU: the
// scale keeps the PLUs it had, the row is not OK. With the tolerance mended the sheet goes.
TEST(PluFieldsBetweenPrograms, AToleranceTheRecordCannotCarryIsRefusedBeforeAnythingIsSent)
{
    Shop p(QStringLiteral("127.0.151.1"), modelOf(ScaleModel::Plu1024, ScaleModel::Msg197));
    p.tmkSheet(QStringLiteral("shop.TXP"), {pluOf("Bread", 101), pluOf("Fish", 102)});
    ASSERT_TRUE(p.tmkRun(tmk5824::DownloadRuns::DownloadPlu)) << p.tmkLines().toStdString();

    tmk::TPlu packed = pluOf("Eggs", 103);
    packed.PackageType = 4;
    packed.Tolerance = 10;
    p.tmkSheet(QStringLiteral("shop.TXP"), {pluOf("Bread", 101), packed});
    p.tmkSheet(QStringLiteral("noon.TXU"), {packed});
    for (const auto kind : {tmk5824::DownloadRuns::DownloadPlu, tmk5824::DownloadRuns::UpdatePlu}) {
        SCOPED_TRACE(kind == tmk5824::DownloadRuns::DownloadPlu ? "Download PLU" : "Update PLU");
        p.rig.sim.clearLog();
        EXPECT_FALSE(p.tmkRun(kind));
        EXPECT_EQ(p.report.marks.value(1), 'E');
        EXPECT_TRUE(p.report.anyLineContains(QStringLiteral("sPackageTolerance"))) << p.tmkLines().toStdString();
        EXPECT_EQ(p.clears(), 0);
        EXPECT_EQ(p.rig.logCount(1) + p.rig.logCount(11), 0) << "a PLU block went";
        const QList<scalesim::HeldPlu> held = p.held();
        ASSERT_EQ(held.size(), 2);
        EXPECT_NE(p.heldLf(held, 102), nullptr);
        EXPECT_EQ(p.heldLf(held, 103), nullptr);
    }

    packed.Tolerance = 7;
    p.tmkSheet(QStringLiteral("shop.TXP"), {pluOf("Bread", 101), packed});
    ASSERT_TRUE(p.tmkRun(tmk5824::DownloadRuns::DownloadPlu)) << p.tmkLines().toStdString();
    const QList<scalesim::HeldPlu> held = p.held();
    const scalesim::HeldPlu *h = p.heldLf(held, 103);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->packageType(), 4);
    EXPECT_EQ(h->tolerance(), 7);
}

// Keys that TMK5824 gave one PLU twice (keys 1 and 2 call LF code 5, key 3 LF code 6) come back
// through Itemdesk's upload, its save and its open of the sheet: its download with hotkeys gives
// the scale the same keys. The sheet's key file is a key table TMK5824 sends as it is.
TEST(PluFieldsBetweenPrograms, APluOfTwoKeysKeepsBothThroughItemdesksSaveAndOpen)
{
    Shop p(QStringLiteral("127.0.152.1"), modelOf(ScaleModel::Plu1024, ScaleModel::Msg197));
    p.tmkSheet(QStringLiteral("shop.TXP"), {pluOf("Bread", 5), pluOf("Fish", 6)});
    ASSERT_TRUE(p.tmkRun(tmk5824::DownloadRuns::DownloadPlu)) << p.tmkLines().toStdString();
    const auto sendKeys = [&](const QString &file) {
        tmk5824::ScaleProfile profile;
        tmk::MemoryMap map;
        tmk5824::ScaleTransfer transfer{p.rig.comm, profile, p.report, p.rig.folder.path(), map};
        p.rig.useUdp(0);
        const quint32 address = tmk::ParseScaleSN(QStringLiteral("127.0.152.1"), true);
        if (!p.rig.comm.ConnectScale(address) || !transfer.IdentifyScale())
            return false;
        const bool sent = tmk5824::SendKeys(transfer, profile, p.rig.folder.path(), file, {}, p.report);
        p.rig.comm.DisconnectScale(address);
        return sent;
    };
    p.rig.folder.write(QStringLiteral("keys.Key"), "5\r\n5\r\n6\r\n");
    ASSERT_TRUE(sendKeys(p.rig.folder.file(QStringLiteral("keys.Key")))) << p.tmkLines().toStdString();
    ASSERT_EQ(p.heldKeys().mid(0, 4), (QList<qint32>{5, 5, 6, 0}));

    ASSERT_TRUE(p.itemdesk->UploadPLU()) << p.itemdeskErrors().toStdString();
    const QString sheet = p.rig.folder.file(QStringLiteral("noon.TXP"));
    QString error;
    QStringList warnings;
    ASSERT_TRUE(itemdesk::SaveSheet(*p.sheet, sheet, 0, p.fileEnv(), &error, &warnings)) << error.toStdString();
    ASSERT_TRUE(itemdesk::OpenSheet(*p.sheet, sheet, 1, p.fileEnv(), &warnings, &error)) << error.toStdString();

    // The scale's keys are cleared, then Itemdesk's download puts the sheet's back.
    p.rig.folder.write(QStringLiteral("none.Key"), "-1\r\n-1\r\n-1\r\n");
    ASSERT_TRUE(sendKeys(p.rig.folder.file(QStringLiteral("none.Key"))));
    ASSERT_EQ(p.heldKeys().mid(0, 3), (QList<qint32>{0, 0, 0}));
    p.choices = {};
    p.choices.plu = p.choices.hotkey = true;
    ASSERT_TRUE(p.itemdesk->DownloadPLU()) << p.itemdeskErrors().toStdString();
    EXPECT_EQ(p.heldKeys().mid(0, 4), (QList<qint32>{5, 5, 6, 0}));

    // The key file beside the sheet, sent by TMK5824, gives the same keys.
    ASSERT_TRUE(sendKeys(p.rig.folder.file(QStringLiteral("none.Key"))));
    ASSERT_TRUE(sendKeys(itemdesk::sheetSideFile(sheet, QStringLiteral(".Key")))) << p.tmkLines().toStdString();
    EXPECT_EQ(p.heldKeys().mid(0, 4), (QList<qint32>{5, 5, 6, 0}));
}
