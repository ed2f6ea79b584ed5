// The sales upload killed at random points (a child process doing the upload, killed by the
// test) and scales that fall silent: after the retries every sale is in the database once.
#include "core/data_module.h"
#include "core/scale_bus_comm.h"
#include "recording_report.h"
#include "scale_link/sales_upload.h"
#include "scale_link/scale_grid.h"
#include "scale_link/scale_transfer.h"
#include "scale_sim/sales_commands.h"
#include "scale_sim/simulator.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>

using namespace tmk5824;
using scalesim::ScaleModel;
using scalesim::SimScale;

namespace {

const char *const kChildFolder = "SALES_UPLOAD_CHILD_FOLDER";
const QString kUnlimited = QStringLiteral("127.0.75.1");
const QString kRing = QStringLiteral("127.0.75.2");

// One upload run of the two scales, as the program runs it.
bool uploadOnce(const QString &folder, RecordingReport &report)
{
    tmk::TScaleBusComm comm(folder);
    comm.setRetryInterval(400);
    comm.setRetryCount(2);
    tmk::TDM dm(folder);
    TransferControl control;
    ScaleGrid grid;
    for (int row : {1, 2}) {
        grid.setText(row, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
        grid.setText(row, ScaleGrid::Address, row == 1 ? kUnlimited : kRing);
    }
    SalesUpload::Options o;
    o.workDir = folder;
    ScaleProfile profile;
    ScaleTransfer transfer(comm, profile, report, folder, tmk::MemoryMap());
    SalesUpload upload(comm, transfer, profile, dm, report, report.language, control, o);
    return upload.UploadNewAccountInTurn(grid);
}

} // namespace

// The child's part: runs only when the test below starts this binary for it.
TEST(SalesUploadChild, Run)
{
    const QString folder = qEnvironmentVariable(kChildFolder);
    if (folder.isEmpty())
        GTEST_SKIP() << "started by SalesUploadKill only";
    RecordingReport report;
    EXPECT_TRUE(uploadOnce(folder, report));
}

TEST(SalesUploadKill, EverySaleOnceAfterKillsAndSilentScales)
{
    // Each round the scales have sold more.
    constexpr int kRounds = 5, kUnlimitedSales = 120, kRingSales = 80;
    testsupport::TempFolder folder;
    tmk::TDM(folder.path()).dataModuleCreate();

    scalesim::SimulatorThread simThread;
    QString error;
    ASSERT_TRUE(simThread.start([&](scalesim::Simulator &sim) {
        for (const QString &address : {kUnlimited, kRing}) {
            SimScale s;
            s.udpAddress = address;
            s.model.plu = address == kUnlimited ? ScaleModel::PluUnlimited : ScaleModel::Plu5120;
            s.model.family = address == kUnlimited ? ScaleModel::KM : ScaleModel::KN;
            scalesim::loadSales(s, {}, 300);
            sim.addScale(s);
        }
    }, &error)) << error.toStdString();
    scalesim::Simulator &sim = simThread.sim();
    // Slow enough for a kill to land inside the reads or the store; a silence set first wins.
    const auto setFaults = [&sim](int scale, std::optional<scalesim::FaultRule> silence) {
        sim.clearFaults(scale);
        if (silence)
            sim.addFault(scale, *silence);
        sim.addFault(scale, {scalesim::FaultRule::Delay, -1, -1, 0, 0, 4});
    };

    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const QDateTime start(QDate::currentDate(), QTime(0, 0));
    const QList<QByteArray> unlimitedSales = scalesim::generateSales(kRounds * kUnlimitedSales, start);
    const QList<QByteArray> ringSales = scalesim::generateSales(kRounds * kRingSales, start);
    for (int round = 0; round < kRounds; ++round) {
        sim.withScale(0, [&](SimScale &s) { scalesim::appendSales(s, unlimitedSales.mid(round * kUnlimitedSales, kUnlimitedSales)); });
        sim.withScale(1, [&](SimScale &s) { scalesim::appendSales(s, ringSales.mid(round * kRingSales, kRingSales)); });
        // Rounds 1 and 3 run to their end with scales that fail: an end record lost on the way
        // (the scale keeps its committed sales), an end record taken but its answer lost (the
        // scale frees them), a block read unanswered. The other rounds are killed at a random moment.
        using Rule = scalesim::FaultRule;
        const auto at = [](Rule::Kind kind, int command, int sub, int skip = 0) { return std::optional(Rule{kind, command, sub, skip, 0}); };
        const int block = int(random.bounded(kUnlimitedSales / 2));
        setFaults(0, round == 1 ? at(Rule::Drop, 132, -1) : round == 3 ? at(Rule::Silence, 136, -1, block) : std::nullopt);
        setFaults(1, round == 1 ? at(Rule::Silence, 14, 23) : round == 3 ? at(Rule::Drop, 14, 23) : std::nullopt);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildFolder), folder.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SalesUploadChild.Run")});
        ASSERT_TRUE(child.waitForStarted(10000));
        const int killAfter = round % 2 ? 60000 : 50 + int(random.bounded(700));
        if (!child.waitForFinished(killAfter)) {
            child.kill();
            child.waitForFinished(10000);
        }
    }
    // The last run is left to finish.
    for (int s : {0, 1})
        sim.clearFaults(s);
    RecordingReport report;
    ASSERT_TRUE(uploadOnce(folder.path(), report));

    tmk::TDM dm(folder.path());
    tmk::SqliteDb &db = dm.connection();
    for (const auto &[address, count] : {std::pair{kUnlimited, kRounds * kUnlimitedSales}, {kRing, kRounds * kRingSales}}) {
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM Sales WHERE ScaleId = ?"), {address}).toInt(), count) << address.toStdString();
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(DISTINCT Lfcode) FROM Sales WHERE ScaleId = ?"), {address}).toInt(), count);
    }
    EXPECT_EQ(sim.withScale(0, [](SimScale &s) { return scalesim::heldSales(s).size(); }), 0);
    EXPECT_EQ(sim.withScale(1, [](SimScale &s) { return scalesim::heldSales(s).size(); }), 0);
}
