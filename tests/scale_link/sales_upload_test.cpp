// The sales upload end to end: simulated scales over UDP, the sales database and the sale list.
#include "core/data_module.h"
#include "recording_report.h"
#include "scale_link/sales_upload.h"
#include "scale_link/scale_grid.h"
#include "scale_link/scale_transfer.h"
#include "scale_rig.h"
#include "scale_sim/sales_commands.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <functional>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

using namespace tmk5824;
using namespace testsupport;
using scalesim::ScaleModel;
using scalesim::SimScale;

namespace {

ScaleModel modelOf(ScaleModel::Plu plu, ScaleModel::Family family = ScaleModel::KN)
{
    ScaleModel m;
    m.plu = plu;
    m.family = family;
    return m;
}

// Simulated scales on addresses of their own (127.0.<net>.1, .2 ...) at the scales' port 5001,
// which the upload uses for every network scale; each test has its own <net>.
struct UploadRig {
    explicit UploadRig(int net) : m_net(net) {}

    int addScale(const ScaleModel &model, int sales, QDateTime start = {})
    {
        SimScale s;
        s.udpAddress = QStringLiteral("127.0.%1.%2").arg(m_net).arg(rig.sim.scaleCount() + 1);
        s.udpPort = m_port;
        s.model = model;
        if (!start.isValid())
            start = QDateTime(QDate::currentDate(), QTime(7, 0)).addSecs(3600 * rig.sim.scaleCount());
        scalesim::loadSales(s, scalesim::generateSales(sales, start), 100, model.plu == ScaleModel::PluUnlimited ? -1 : 2, 1);
        const int index = rig.sim.addScale(s);
        return index;
    }
    bool start() { return rig.start(); }
    void row(int row, int scale, const char *flag = "Y")
    {
        grid.setText(row, ScaleGrid::ScaleFlag, QString::fromLatin1(flag));
        grid.setText(row, ScaleGrid::Name, QStringLiteral("Scale %1").arg(scale));
        grid.setText(row, ScaleGrid::Address, scale < 0 ? QStringLiteral("1.2.3") : address(scale));
    }
    QString address(int scale) const { return QStringLiteral("127.0.%1.%2").arg(m_net).arg(scale + 1); }

    bool run(SalesEdition edition = SalesEdition::Default)
    {
        SalesUpload::Options o;
        o.workDir = rig.folder.path();
        o.programDir = rig.folder.path();
        o.edition = edition;
        o.decode.chinese = chinese;
        report.all.clear();
        report.counts.clear();
        report.marks.clear();
        ScaleProfile profile;
        ScaleTransfer transfer(rig.comm, profile, report, rig.folder.path(), tmk::MemoryMap());
        SalesUpload upload(rig.comm, transfer, profile, dm, report, language ? *language : report.language, control, o);
        return upload.UploadNewAccountInTurn(grid);
    }
    int held(int scale) { return rig.sim.withScale(scale, [](SimScale &s) { return int(scalesim::heldSales(s).size()); }); }
    QVariant value(const QString &sql) { return dm.connection().scalar(sql); }
    // Every stored sale once: LF codes 100000.. per scale.
    bool eachSaleOnce(int scale, int count)
    {
        return value(QStringLiteral("SELECT count(*) = %1 AND count(DISTINCT Lfcode) = %1 AND min(Lfcode) = 100000 "
                                    "FROM Sales WHERE ScaleId = '%2'").arg(count).arg(address(scale))).toBool();
    }

    ScaleRig rig;
    tmk::TDM dm{(rig.folder.path())};
    ScaleGrid grid;
    RecordingReport report;
    TransferControl control;
    const tmk::LanguageFile *language = nullptr;   // the report's (texts as their names) when null
    bool chinese = false;                           // [Language] Code CHINESE: names map back to GBK

private:
    int m_net;
    quint16 m_port = 5001;
};

} // namespace

TEST(SalesUpload, EveryKindOfScaleReadStoredAndFreed)
{
    UploadRig u(71);
    u.addScale(modelOf(ScaleModel::PluUnlimited, ScaleModel::KM), 3);
    u.addScale(modelOf(ScaleModel::PluUnlimited, ScaleModel::KT), 4);
    u.addScale(modelOf(ScaleModel::Plu5120), 7);   // ring wrapped: blocks 100, 101 and 1, 2
    u.addScale(modelOf(ScaleModel::Plu1024), 0);
    ASSERT_TRUE(u.start());
    u.dm.dataModuleCreate();
    u.row(1, 0);
    u.row(2, 1);
    u.row(3, 2);
    u.row(4, 3);
    u.row(5, 0, "N");
    u.row(6, -1);
    u.grid.setText(7, ScaleGrid::ScaleFlag, QStringLiteral("Y"));   // this PC, no scale
    u.grid.setText(7, ScaleGrid::Address, QStringLiteral("0.0.0.0"));
    ASSERT_TRUE(u.run());

    EXPECT_EQ(u.report.marks.value(1), 'O');
    EXPECT_EQ(u.report.marks.value(2), 'O');
    EXPECT_EQ(u.report.marks.value(3), 'O');
    EXPECT_EQ(u.report.marks.value(4), 'O');
    EXPECT_EQ(u.report.marks.value(5), 'S');
    EXPECT_EQ(u.report.marks.value(6), 'S');
    EXPECT_EQ(u.report.marks.value(7), 'S');
    EXPECT_EQ(u.report.all.count(QStringLiteral("sInvalidSerialNo")), 2);
    EXPECT_TRUE(u.report.hasLine(QStringLiteral("Block1 64 00 65 00 --- 2")));
    EXPECT_TRUE(u.report.hasLine(QStringLiteral("Block2 01 00 02 00 --- 2")));
    for (auto [scale, count] : {std::pair{0, 3}, {1, 4}, {2, 7}})
        EXPECT_TRUE(u.eachSaleOnce(scale, count)) << scale;
    EXPECT_EQ(u.held(0), 0);
    EXPECT_EQ(u.held(1), 0);
    // The ring's last block (2) holds one sale and an empty half: it stays on the scale, freed
    // with the blocks before it once it is full. The padding record is no sale; the store's
    // date rule drops it.
    EXPECT_EQ(u.held(2), 2);
    EXPECT_TRUE(u.report.hasLine(QStringLiteral("sSalesLastBlockKept")));
    EXPECT_EQ(u.value(QStringLiteral("SELECT count(*) FROM Sales")).toInt(), 14);
    // KT reads with 133, KM with 136; the ring is told the block before its last, 1.
    EXPECT_EQ(u.rig.logCount(133), 2);
    EXPECT_EQ(u.rig.logCount(136), 2);
    EXPECT_EQ(u.rig.logCount(132), 2);
    EXPECT_EQ(u.rig.logCount(14, 23), 2);
    EXPECT_EQ(u.rig.logCount([](const scalesim::LogEntry &e) { return e.command == 14 && e.address == 23 && e.data.startsWith(QByteArray("\x01\x00", 2)); }), 1);
    // Sale list: header and the 14 sales, in both forms.
    const QByteArray list = u.rig.folder.read(QStringLiteral("salelist.txt"));
    EXPECT_EQ(list.count("\r\n"), 15);
    EXPECT_EQ(u.rig.folder.read(QStringLiteral("salelist.xls")).count("\r\n"), 15);
    EXPECT_TRUE(list.contains("\t100000\tItem 0\t1.00\t4\t0.25\t 0.250\t"));
    EXPECT_EQ(u.report.counts.count(QStringLiteral("sUploadAccount(2/2)")), 2);
}

TEST(SalesUpload, NoRecordsStillEndsTheUpload)
{
    UploadRig u(72);
    u.addScale(modelOf(ScaleModel::PluUnlimited, ScaleModel::KM), 0);
    ASSERT_TRUE(u.start());
    u.dm.dataModuleCreate();
    u.row(1, 0);
    ASSERT_TRUE(u.run());
    EXPECT_EQ(u.report.marks.value(1), 'O');
    EXPECT_EQ(u.rig.logCount(136), 0);
    EXPECT_EQ(u.rig.logCount(132), 1);
    EXPECT_FALSE(QFile::exists(u.rig.folder.file(QStringLiteral("salelist.txt"))));
}

TEST(SalesUpload, FailuresSendNoEndRecordAndARetryStoresEverySaleOnce)
{
    UploadRig u(73);
    u.addScale(modelOf(ScaleModel::PluUnlimited, ScaleModel::KM), 5);
    u.addScale(modelOf(ScaleModel::Plu1024), 6);
    ASSERT_TRUE(u.start());
    u.dm.dataModuleCreate();
    u.rig.comm.setRetryInterval(150);
    u.row(1, 0);
    u.row(2, 1);

    // The second block read and the ring's third block go unanswered.
    u.rig.sim.addFault(0, {scalesim::FaultRule::Silence, 136, -1, 1, 0});
    u.rig.sim.addFault(1, {scalesim::FaultRule::Silence, 14, 3, 2, 0});
    ASSERT_TRUE(u.run());
    EXPECT_EQ(u.report.marks.value(1), 'E');
    EXPECT_EQ(u.report.marks.value(2), 'E');
    EXPECT_EQ(u.rig.logCount(132), 0);
    EXPECT_EQ(u.rig.logCount(14, 23), 0);
    EXPECT_EQ(u.value(QStringLiteral("SELECT count(*) FROM Sales")).toInt(), 0);
    EXPECT_EQ(u.held(0), 5);
    EXPECT_EQ(u.held(1), 6);

    // Committed, but the end records are refused: the scales keep their sales.
    for (int s : {0, 1})
        u.rig.sim.clearFaults(s);
    u.rig.sim.addFault(0, {scalesim::FaultRule::Refuse, 132, -1, 0, 0});
    u.rig.sim.addFault(1, {scalesim::FaultRule::Refuse, 14, 23, 0, 0});
    ASSERT_TRUE(u.run());
    EXPECT_EQ(u.report.marks.value(1), 'E');
    EXPECT_EQ(u.report.marks.value(2), 'E');
    EXPECT_TRUE(u.eachSaleOnce(0, 5));
    EXPECT_TRUE(u.eachSaleOnce(1, 6));
    EXPECT_EQ(u.held(0), 5);

    // The next run finds them still there and does not store them again.
    for (int s : {0, 1})
        u.rig.sim.clearFaults(s);
    u.rig.sim.withScale(0, [](SimScale &s) {
        scalesim::loadSales(s, scalesim::heldSales(s) + scalesim::generateSales(7, QDateTime(QDate::currentDate(), QTime(9, 0))).mid(5));
    });
    ASSERT_TRUE(u.run());
    EXPECT_EQ(u.report.marks.value(1), 'O');
    EXPECT_EQ(u.report.marks.value(2), 'O');
    EXPECT_TRUE(u.report.anyLineContains(QStringLiteral("sSalesStoredBefore")));
    EXPECT_TRUE(u.eachSaleOnce(0, 7));
    EXPECT_TRUE(u.eachSaleOnce(1, 6));
    EXPECT_EQ(u.held(0), 0);
    EXPECT_EQ(u.held(1), 0);
}

// Blocks are read back to back while the scale answers some of them late or twice and loses
// others. Each upload either stores every sale once and frees them, or stores none twice,
// sends no end record and leaves the sales on the scale with an error mark; the next clean
// upload then stores each sale once.
TEST(SalesUpload, AnswersThatComeLateOrTwiceNeverStoreASaleTwiceOrFreeUnreadSales)
{
    using K = scalesim::FaultRule;
    struct Fault { K::Kind kind; int block; int count; int ms; };
    struct Case { const char *name; std::vector<Fault> faults; };
    const int interval = 120;
    const int late = interval * 3 / 2;
    const Case cases[] = {
        {"late answer to the first try, next block lost", {{K::Delay, 3, 1, late}, {K::Drop, 4, 1, 0}}},
        {"both tries answered late, next block lost", {{K::Delay, 3, 2, late}, {K::Drop, 4, 1, 0}}},
        {"duplicate answer 20 ms late, next block lost", {{K::LateDuplicate, 3, 1, 20}, {K::Drop, 4, 1, 0}}},
        {"duplicate answer at once, next block lost", {{K::LateDuplicate, 3, 1, 0}, {K::Drop, 4, 1, 0}}},
        {"duplicate answer 20 ms late, nothing lost", {{K::LateDuplicate, 3, 1, 20}}},
    };
    const int sales = 60;
    int net = 231;
    for (const bool ring : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (ring ? " (ring)" : " (list)"));
            UploadRig u(net++);
            u.addScale(ring ? modelOf(ScaleModel::Plu5120) : modelOf(ScaleModel::PluUnlimited, ScaleModel::KM), sales);
            ASSERT_TRUE(u.start());
            u.dm.dataModuleCreate();
            u.rig.comm.setRetryInterval(interval);
            u.row(1, 0);
            // The ring's second range holds blocks 1, 2 ...; the list's blocks are read by
            // number with command 136.
            for (const Fault &f : c.faults) {
                K rule;
                rule.kind = f.kind;
                rule.command = ring ? 14 : 136;
                rule.sub = ring ? 3 : f.block;
                rule.block = ring ? f.block : -1;
                rule.count = f.count;
                rule.ms = f.ms;
                u.rig.sim.addFault(0, rule);
            }
            ASSERT_TRUE(u.run());
            const char mark = u.report.marks.value(1);
            const bool neverTwice = u.value(QStringLiteral("SELECT count(*) = count(DISTINCT Lfcode) FROM Sales")).toBool();
            EXPECT_TRUE(neverTwice);
            if (mark == 'O') {
                EXPECT_TRUE(u.eachSaleOnce(0, sales));
                EXPECT_EQ(u.held(0), 0);
            } else {
                EXPECT_EQ(mark, 'E');
                EXPECT_EQ(u.held(0), sales) << "sales freed after a failed upload";
                EXPECT_EQ(u.rig.logCount(ring ? 14 : 132, ring ? 23 : -1), 0);
                u.rig.sim.clearFaults(0);
                ASSERT_TRUE(u.run());
                EXPECT_EQ(u.report.marks.value(1), 'O');
                EXPECT_TRUE(u.eachSaleOnce(0, sales));
                EXPECT_EQ(u.held(0), 0);
            }
        }
    }
}

// An answer the network delivers twice lands on a later read: on a sales block when it was the
// answer to the identification, the count or the pointers, or on the next block while that
// block's own answer is still on its way. A sale block is believed only when it is confirmed:
// every case stores each sale once and frees them, or stores nothing, frees nothing and marks
// the row E; a block that cannot be read again leaves everything on the scale.
TEST(SalesUpload, ASaleBlockIsBelievedOnlyWhenConfirmed)
{
    using K = scalesim::FaultRule;
    // command and sub as the list memory and the ring read them; -2 stands for "the block read"
    // (136 at the block on the list, 14/3 of the block on the ring).
    struct Fault { K::Kind kind; int command; int sub; int block; int skip; int count; int ms; };
    struct Case { const char *name; std::vector<Fault> faults; bool confirmed; };
    constexpr int kBlockRead = -2;
    const int interval = 120;
    const Case cases[] = {
        {"identification answered twice, the copy landing on the count or pointer read",
         {{K::LateDuplicate, 14, 3, 0xFFF, 0, 1, 5}, {K::Delay, 14, -1, -1, 0, 1, 25}}, true},
        {"count or pointers answered twice, the copy landing on the first block",
         {{K::LateDuplicate, 14, -1, -1, 0, 1, 5}, {K::Delay, kBlockRead, -1, -1, 0, 1, 25}}, true},
        {"a block answered twice, the copy landing while the next block's answer is on its way",
         {{K::LateDuplicate, kBlockRead, -1, 3, 0, 1, 5}, {K::Delay, kBlockRead, -1, 4, 0, 1, 25}}, true},
        {"the same, and the next block cannot be read again",
         {{K::LateDuplicate, kBlockRead, -1, 3, 0, 1, 5}, {K::Delay, kBlockRead, -1, 4, 0, 1, 25},
          {K::Silence, kBlockRead, -1, 4, 1, 0, 0}}, false},
    };
    const int sales = 20;
    int net = 241;
    for (const bool ring : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (ring ? " (ring)" : " (list)"));
            UploadRig u(net++);
            u.addScale(ring ? modelOf(ScaleModel::Plu5120) : modelOf(ScaleModel::PluUnlimited, ScaleModel::KM), sales);
            ASSERT_TRUE(u.start());
            u.dm.dataModuleCreate();
            u.rig.comm.setRetryInterval(interval);
            u.rig.comm.setRetryCount(2);
            u.row(1, 0);
            for (const Fault &f : c.faults) {
                K rule;
                rule.kind = f.kind;
                const bool blockRead = f.command == kBlockRead;
                // The count (list) or the pointers (ring) when the fault names command 14 alone.
                const int statement = ring ? 22 : 128;
                rule.command = blockRead ? (ring ? 14 : 136) : f.command;
                rule.sub = blockRead ? (ring ? 3 : f.block) : (f.command == 14 && f.sub < 0 ? statement : f.sub);
                rule.block = blockRead ? (ring ? f.block : -1) : f.block;
                rule.skip = f.skip;
                rule.count = f.count;
                rule.ms = f.ms;
                u.rig.sim.addFault(0, rule);
            }
            ASSERT_TRUE(u.run());
            const bool neverTwice = u.value(QStringLiteral("SELECT count(*) = count(DISTINCT Lfcode) FROM Sales")).toBool();
            EXPECT_TRUE(neverTwice);
            if (c.confirmed) {
                EXPECT_EQ(u.report.marks.value(1), 'O') << u.report.all.join(u'\n').toStdString();
                EXPECT_TRUE(u.eachSaleOnce(0, sales));
                EXPECT_EQ(u.held(0), 0);
                continue;
            }
            EXPECT_EQ(u.report.marks.value(1), 'E');
            EXPECT_EQ(u.value(QStringLiteral("SELECT count(*) FROM Sales")).toInt(), 0);
            EXPECT_EQ(u.held(0), sales) << "sales freed after a block that was not confirmed";
            EXPECT_EQ(u.rig.logCount(ring ? 14 : 132, ring ? 23 : -1), 0);
            u.rig.sim.clearFaults(0);
            ASSERT_TRUE(u.run());
            EXPECT_EQ(u.report.marks.value(1), 'O');
            EXPECT_TRUE(u.eachSaleOnce(0, sales));
            EXPECT_EQ(u.held(0), 0);
        }
    }
}

TEST(SalesUpload, AFailingStoreKeepsTheSalesOnTheScale)
{
    UploadRig u(74);
    u.addScale(modelOf(ScaleModel::PluUnlimited, ScaleModel::KM), 4);
    u.addScale(modelOf(ScaleModel::Plu1024), 4);
    ASSERT_TRUE(u.start());
    u.dm.dataModuleCreate();
    u.row(1, 0);
    u.row(2, 1);
    u.dm.connection().exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Sales WHEN NEW.Lfcode = 100002 "
                                          "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    ASSERT_TRUE(u.run());
    EXPECT_EQ(u.report.marks.value(1), 'E');
    EXPECT_EQ(u.report.marks.value(2), 'E');
    EXPECT_TRUE(u.report.anyLineContains(QStringLiteral("disk full")));
    EXPECT_EQ(u.rig.logCount(132) + u.rig.logCount(14, 23), 0);
    EXPECT_EQ(u.value(QStringLiteral("SELECT count(*) FROM Sales")).toInt(), 0);
    EXPECT_FALSE(QFile::exists(u.rig.folder.file(QStringLiteral("salelist.txt"))));
    EXPECT_EQ(u.held(0), 4);
    EXPECT_EQ(u.held(1), 4);
}

TEST(SalesUpload, SalesOfAnUnacknowledgedEndAreCountedAndListedOnce)
{
    UploadRig u(77);
    const QDateTime ringStart(QDate::currentDate(), QTime(7, 0)), listStart(QDate::currentDate(), QTime(8, 0));
    u.addScale(modelOf(ScaleModel::Plu1024), 5, ringStart);   // three blocks: the last holds one sale and padding
    u.addScale(modelOf(ScaleModel::PluUnlimited, ScaleModel::KM), 3, listStart);
    ASSERT_TRUE(u.start());
    u.dm.dataModuleCreate();
    u.rig.comm.setRetryInterval(150);
    u.rig.folder.write(QStringLiteral("texts.lng"), "[Strings]\r\nsSalesStoredBefore=%d stored before\r\n");
    const tmk::LanguageFile language(u.rig.folder.file(QStringLiteral("texts.lng")));
    u.language = &language;
    u.row(1, 0);
    u.row(2, 1);
    const auto listLines = [&u] { return u.rig.folder.read(QStringLiteral("salelist.txt")).count("\r\n") - 1; };

    // The end records never reach the scales: they keep their sales, which are stored and listed.
    u.rig.sim.addFault(0, {scalesim::FaultRule::Drop, 14, 23, 0, 0});
    u.rig.sim.addFault(1, {scalesim::FaultRule::Drop, 132, -1, 0, 0});
    ASSERT_TRUE(u.run());
    EXPECT_EQ(u.report.marks.value(1), 'E');
    EXPECT_EQ(u.report.marks.value(2), 'E');
    EXPECT_EQ(listLines(), 8);
    EXPECT_EQ(u.held(0), 6);

    // One more sale each; the next run stores and lists only that one, and counts the sales
    // stored before as the scale held them (5, not the 6 records of the ring's three blocks).
    u.rig.sim.clearFaults(0);
    u.rig.sim.clearFaults(1);
    u.rig.sim.withScale(0, [&](SimScale &s) { scalesim::appendSales(s, scalesim::generateSales(6, ringStart).mid(5)); });
    u.rig.sim.withScale(1, [&](SimScale &s) { scalesim::appendSales(s, scalesim::generateSales(4, listStart).mid(3)); });
    ASSERT_TRUE(u.run());
    EXPECT_EQ(u.report.marks.value(1), 'O');
    EXPECT_EQ(u.report.marks.value(2), 'O');
    EXPECT_TRUE(u.report.hasLine(QStringLiteral("5 stored before")));
    EXPECT_TRUE(u.report.hasLine(QStringLiteral("3 stored before")));
    EXPECT_TRUE(u.eachSaleOnce(0, 6));
    EXPECT_TRUE(u.eachSaleOnce(1, 4));
    EXPECT_EQ(listLines(), 2);
    const QByteArray list = u.rig.folder.read(QStringLiteral("salelist.txt"));
    EXPECT_TRUE(list.contains("\t100005\tItem 5\t"));
    EXPECT_TRUE(list.contains("\t100003\tItem 3\t"));
    EXPECT_EQ(u.rig.folder.read(QStringLiteral("salelist.xls")).count("\r\n"), 3);
}

// The freeing record (132, or the ring's 14/23) lost while a copy of the connect's
// acknowledgement, 400 ms late, comes in place of its own: the count or the pointers read
// afterwards show the sales still there, the record goes again, and nothing is left for the
// next upload to store a second time.
TEST(SalesUpload, AFreeingRecordIsBelievedOnlyWhenTheScaleReadsTheSalesFreed)
{
    for (const bool ring : {false, true}) {
        SCOPED_TRACE(ring ? "ring" : "list");
        UploadRig u(ring ? 158 : 159);
        u.addScale(ring ? modelOf(ScaleModel::Plu5120) : modelOf(ScaleModel::PluUnlimited, ScaleModel::KM), 6);
        ASSERT_TRUE(u.start());
        u.dm.dataModuleCreate();
        u.rig.comm.setRetryInterval(1000);
        u.row(1, 0);
        scalesim::FaultRule copy;
        copy.kind = scalesim::FaultRule::LateDuplicate;
        copy.command = 14;
        copy.sub = 1;
        copy.ms = 400;
        scalesim::FaultRule lost;
        lost.kind = scalesim::FaultRule::Drop;
        lost.command = ring ? 14 : 132;
        lost.sub = ring ? 23 : -1;
        u.rig.sim.addFault(0, copy);
        u.rig.sim.addFault(0, lost);
        ASSERT_TRUE(u.run());
        EXPECT_EQ(u.report.marks.value(1), 'O');
        EXPECT_EQ(u.held(0), 0);
        EXPECT_EQ(u.rig.logCount(ring ? 14 : 132, ring ? 23 : -1), 2) << "sent again after the read showed the sales kept";
        EXPECT_TRUE(u.eachSaleOnce(0, 6));
        ASSERT_TRUE(u.run());
        EXPECT_TRUE(u.eachSaleOnce(0, 6));
    }
}

// A sale rung up while the upload reads the blocks (the scale's list grows, or the ring's second
// range): the count or the pointers read after the blocks differ from the first ones, so nothing
// is freed and the row fails. The list only grows: the sales read are its first ones and are
// stored. The ring's pointers moved: nothing is stored. The next upload takes every sale once,
// the new one too.
TEST(SalesUpload, ASaleRungUpDuringTheUploadIsNeverFreedUnread)
{
    for (const bool ring : {false, true}) {
        SCOPED_TRACE(ring ? "ring" : "list");
        UploadRig u(ring ? 162 : 163);
        const QDateTime start(QDate::currentDate(), QTime(7, 0));
        u.addScale(ring ? modelOf(ScaleModel::Plu5120) : modelOf(ScaleModel::PluUnlimited, ScaleModel::KM), 6, start);
        ASSERT_TRUE(u.start());
        u.dm.dataModuleCreate();
        u.row(1, 0);
        // The seventh sale comes as the first block of sales is asked for.
        const QByteArray sale = scalesim::generateSales(7, start).last();
        u.rig.sim.withScale(0, [&](SimScale &s) {
            s.beforeHandling = [ring, sale, rung = false](SimScale &scale, const scalesim::Record &r) mutable {
                const bool firstBlock = ring ? r.command == 14 && r.address == 3 && r.data()[0] == 100 && r.data()[1] == 0
                                             : r.command == 136 && r.address == 0;
                if (firstBlock && !std::exchange(rung, true))
                    scalesim::appendSales(scale, {sale});
            };
        });
        ASSERT_TRUE(u.run());
        EXPECT_EQ(u.report.marks.value(1), 'E');
        EXPECT_EQ(u.held(0), ring ? 8 : 7);   // the ring's new block holds the sale and an empty half
        EXPECT_EQ(u.rig.logCount(ring ? 14 : 132, ring ? 23 : -1), 0) << "nothing freed";
        if (ring) {
            EXPECT_EQ(u.value(QStringLiteral("SELECT count(*) FROM Sales")).toInt(), 0) << "nothing stored";
        } else {
            EXPECT_TRUE(u.eachSaleOnce(0, 6)) << "the sales read are stored";
            EXPECT_TRUE(u.report.hasLine(QStringLiteral("sSalesCameDuringUpload")));
        }
        ASSERT_TRUE(u.run());
        EXPECT_EQ(u.report.marks.value(1), 'O');
        // The ring's last block holds the new sale and an empty half: it stays, stored.
        EXPECT_EQ(u.held(0), ring ? 2 : 0);
        EXPECT_TRUE(u.eachSaleOnce(0, 7));
    }
}

// A 1024 ring holding 151 sales: its last block (74) holds one sale and an empty half, into
// which the scale puts the next sale without moving its pointers. A sale rung up there after
// that block was read is never freed unread: the block stays on the scale until it is full,
// and the next upload stores its new sale once.
TEST(SalesUpload, ASaleRungUpIntoTheRingsLastHalfFullBlockStaysOnTheScale)
{
    struct Case { const char *name; std::function<bool(const scalesim::Record &)> when; };
    const auto isPointers = [](const scalesim::Record &r) { return r.command == 14 && r.address == 22; };
    int pointerReads = 0;
    const Case cases[] = {
        {"no sale rung up", [](const scalesim::Record &) { return false; }},
        {"as the pointers are read again after the blocks",
         [&](const scalesim::Record &r) { return isPointers(r) && ++pointerReads == 2; }},
        {"as the freeing record comes", [](const scalesim::Record &r) { return r.command == 14 && r.address == 23; }},
    };
    int net = 168;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pointerReads = 0;
        UploadRig u(net++);
        const QDateTime start(QDate::currentDate(), QTime(6, 0));
        u.addScale(modelOf(ScaleModel::Plu1024), 151, start);   // blocks 100, 101 and 1..74
        ASSERT_TRUE(u.start());
        u.dm.dataModuleCreate();
        u.row(1, 0);
        const QByteArray sale = scalesim::generateSales(152, start).last();
        u.rig.sim.withScale(0, [&](SimScale &s) {
            s.beforeHandling = [&c, sale, rung = false](SimScale &scale, const scalesim::Record &r) mutable {
                if (!rung && c.when(r)) {
                    rung = true;
                    scalesim::appendSales(scale, {sale});
                }
            };
        });
        ASSERT_TRUE(u.run());
        EXPECT_EQ(u.report.marks.value(1), 'O');
        EXPECT_TRUE(u.eachSaleOnce(0, 151));
        // Blocks 100, 101 and 1..73 are freed; block 74 stays, with or without the new sale.
        EXPECT_EQ(u.held(0), 2);
        EXPECT_EQ(u.rig.logCount([](const scalesim::LogEntry &e) {
                      return e.command == 14 && e.address == 23 && e.data.startsWith(QByteArray("\x49\x00", 2));
                  }), u.rig.logCount(14, 23)) << "only block 73 is named";
        u.rig.sim.withScale(0, [](SimScale &s) { s.beforeHandling = {}; });
        ASSERT_TRUE(u.run());
        EXPECT_EQ(u.report.marks.value(1), 'O');
        EXPECT_TRUE(u.report.anyLineContains(QStringLiteral("sSalesStoredBefore")));
        const bool rungUp = std::string(c.name) != "no sale rung up";
        EXPECT_TRUE(u.eachSaleOnce(0, rungUp ? 152 : 151));
        EXPECT_EQ(u.held(0), rungUp ? 0 : 2);
    }
}

// A late copy of the first count's answer stands in for a later count read of a list scale (the
// same request, so its answer repeats nothing), while the scale's own answer is slow:
// - for the count read again after the blocks, while a sale was rung up during the upload:
//   believed, the sales read would be stored and 132 would free the new sale unread;
// - for the count read after 132, while a sale was rung up after the free: believed, the count
//   would look unchanged, 132 would go again and free the new sale unread.
// Such a count is read once more; the scale's own answer differs from the copy and is believed.
TEST(SalesUpload, ALateCopyOfTheCountNeverPassesForALaterCount)
{
    constexpr int kSalesCount = 128;   // 14/128: the number of stored sales
    for (const bool afterFree : {false, true}) {
        SCOPED_TRACE(afterFree ? "the count after the free" : "the count again after the blocks");
        UploadRig u(afterFree ? 165 : 164);
        const QDateTime start(QDate::currentDate(), QTime(7, 0));
        u.addScale(modelOf(ScaleModel::PluUnlimited, ScaleModel::KM), 6, start);
        ASSERT_TRUE(u.start());
        u.dm.dataModuleCreate();
        u.row(1, 0);
        u.rig.comm.setRetryInterval(2000);
        // The first count's answer comes again 700 ms late; the count read it is to stand in
        // for is asked well before that and answered 1500 ms after it was asked.
        scalesim::FaultRule copy;
        copy.kind = scalesim::FaultRule::LateDuplicate;
        copy.command = 14;
        copy.sub = kSalesCount;
        copy.ms = 700;
        u.rig.sim.addFault(0, copy);
        const QByteArray sale = scalesim::generateSales(7, start).last();
        u.rig.sim.withScale(0, [&](SimScale &s) {
            s.beforeHandling = [afterFree, sale, rung = false, rungAfterFree = false](SimScale &scale, const scalesim::Record &r) mutable {
                const bool count = r.command == 14 && r.address == kSalesCount;
                const bool when = afterFree ? r.command == 132 : r.command == 136 && r.address == 0;
                if (when && !std::exchange(rung, true)) {
                    scalesim::FaultRule slow;
                    slow.kind = scalesim::FaultRule::Delay;
                    slow.command = 14;
                    slow.sub = kSalesCount;
                    slow.ms = 1500;
                    scale.faults.append(slow);
                    if (!afterFree)
                        scalesim::appendSales(scale, {sale});
                }
                // After the free, the sale comes as the count is asked.
                if (afterFree && rung && count && !std::exchange(rungAfterFree, true))
                    scalesim::appendSales(scale, {sale});
            };
        });
        ASSERT_TRUE(u.run());
        if (!afterFree) {
            EXPECT_EQ(u.report.marks.value(1), 'E');
            EXPECT_EQ(u.held(0), 7);
            EXPECT_EQ(u.rig.logCount(132), 0) << "nothing freed";
            EXPECT_TRUE(u.eachSaleOnce(0, 6)) << "the sales read are stored";
        } else {
            EXPECT_EQ(u.report.marks.value(1), 'O');
            EXPECT_EQ(u.held(0), 1) << "the sale rung up after the free stays";
            EXPECT_EQ(u.rig.logCount(132), 1);
            EXPECT_TRUE(u.eachSaleOnce(0, 6));
        }
        u.rig.sim.withScale(0, [](SimScale &s) {
            s.beforeHandling = {};
            s.faults.clear();
        });
        ASSERT_TRUE(u.run());
        EXPECT_EQ(u.report.marks.value(1), 'O');
        EXPECT_EQ(u.held(0), 0);
        EXPECT_TRUE(u.eachSaleOnce(0, 7));
    }
}

// The list's end record (132) carried out while its acknowledgement is lost, and a sale rung up
// right after it: 132 sent again as a retry would free that sale unread. The count read after
// the unanswered try shows the sales freed, so 132 goes no more and the new sale stays.
TEST(SalesUpload, AnEndRecordWhoseAnswerWasLostIsNotSentAgainBlindly)
{
    UploadRig u(166);
    const QDateTime start(QDate::currentDate(), QTime(7, 0));
    u.addScale(modelOf(ScaleModel::PluUnlimited, ScaleModel::KM), 6, start);
    ASSERT_TRUE(u.start());
    u.dm.dataModuleCreate();
    u.row(1, 0);
    u.rig.comm.setRetryInterval(150);
    u.rig.sim.addFault(0, {scalesim::FaultRule::Silence, 132, -1, 0, 1});
    const QByteArray sale = scalesim::generateSales(7, start).last();
    u.rig.sim.withScale(0, [&](SimScale &s) {
        s.beforeHandling = [sale, freed = false, rung = false](SimScale &scale, const scalesim::Record &r) mutable {
            if (freed && !std::exchange(rung, true))
                scalesim::appendSales(scale, {sale});
            freed = freed || r.command == 132;
        };
    });
    ASSERT_TRUE(u.run());
    EXPECT_EQ(u.report.marks.value(1), 'O');
    EXPECT_EQ(u.rig.logCount(132), 1);
    EXPECT_EQ(u.held(0), 1) << "the sale rung up after the free stays";
    EXPECT_TRUE(u.eachSaleOnce(0, 6));
    u.rig.sim.withScale(0, [](SimScale &s) { s.beforeHandling = {}; });
    ASSERT_TRUE(u.run());
    EXPECT_TRUE(u.eachSaleOnce(0, 7));
    EXPECT_EQ(u.held(0), 0);
}

TEST(SalesUpload, ASaleListThatCannotBeWrittenKeepsTheSalesOnTheScale)
{
    UploadRig u(78);
    u.addScale(modelOf(ScaleModel::PluUnlimited, ScaleModel::KM), 3);
    ASSERT_TRUE(u.start());
    u.dm.dataModuleCreate();
    u.row(1, 0);
    // The ".xls" twin cannot be created (a folder holds its name): nothing is stored, the
    // text file is taken back and the scale keeps its sales; the next run stores them once.
    ASSERT_TRUE(QDir(u.rig.folder.path()).mkdir(QStringLiteral("salelist.xls")));
    ASSERT_TRUE(u.run());
    EXPECT_EQ(u.report.marks.value(1), 'E');
    EXPECT_EQ(u.value(QStringLiteral("SELECT count(*) FROM Sales")).toInt(), 0);
    EXPECT_FALSE(QFile::exists(u.rig.folder.file(QStringLiteral("salelist.txt"))));
    EXPECT_EQ(u.held(0), 3);
    ASSERT_TRUE(QDir(u.rig.folder.path()).rmdir(QStringLiteral("salelist.xls")));
    ASSERT_TRUE(u.run());
    EXPECT_EQ(u.report.marks.value(1), 'O');
    EXPECT_TRUE(u.eachSaleOnce(0, 3));
    EXPECT_EQ(u.rig.folder.read(QStringLiteral("salelist.txt")).count("\r\n"), 4);
}

// Each scale's names are written in its own user codes: they come back through that scale's
// user index, not through User.Idx of the latest image build (which was another scale's).
TEST(SalesUpload, ChineseNamesDecodeWithTheScalesOwnUserIndex)
{
    UploadRig u(97);
    u.chinese = true;
    const QByteArray own[] = {QByteArray("\xD0\xA1\xB0\xA1"), QByteArray("\xC4\xE3\xBA\xC3")};
    for (int i = 0; i < 2; ++i) {
        const int scale = u.addScale(modelOf(ScaleModel::Plu1024), 0);
        u.rig.sim.withScale(scale, [&](SimScale &s) {
            scalesim::SaleSpec sale;
            sale.lfCode = 4711;
            sale.saleTime = QDateTime(QDate::currentDate(), QTime(9, 0));
            sale.onlineTime = sale.saleTime;
            sale.name = QByteArray("\xA0\x00\xA0\x01", 4);   // user codes 0 and 1 of this scale
            scalesim::loadSales(s, {scalesim::encodeSaleRecord(sale)}, 100, 2, 1);
            QByteArray index = own[i];
            index.append(256 - index.size(), '\xFF');
            s.setBlock(0, tmk::MemoryMap().index24, index);
            return 0;
        });
        u.row(i + 1, scale);
    }
    u.rig.folder.write(QStringLiteral("User.Idx"), "\xB2\xE2\xCA\xD4");   // the latest image build's
    ASSERT_TRUE(u.start());
    u.dm.dataModuleCreate();
    ASSERT_TRUE(u.run()) << u.report.all.join(QLatin1Char('\n')).toStdString();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(u.report.marks.value(i + 1), 'O');
        const QString name = u.value(QStringLiteral("SELECT PluName FROM Sales WHERE ScaleId = '%1'").arg(u.address(i))).toString();
        EXPECT_EQ(name.trimmed(), tmk::fromAnsi(own[i])) << i;
    }
}
