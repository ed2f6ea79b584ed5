// Labels D0 and D1 between TMK5824 and Tagsmith on one scale, in the shop's order: TMK5824's
// Download data sends both label files (D0 then D1, or D1 then D0 in two runs), Tagsmith then
// downloads a new label of one kind and uploads the other. Against a simulated scale that keeps
// its memory as blocks: the scales of 1024 and 5120 PLUs keep both format blocks in one block,
// a KM scale of label memory type 3 reads D1 from the upper half of its pair's block, a KM scale
// of old firmware takes only the plain commands. The scale must end holding Tagsmith's label of
// the one kind and TMK5824's of the other, and the upload must give TMK5824's label back.
#include "core/base/ini_file.h"
#include "core/font_codes.h"
#include "core/scale_bus_comm.h"
#include "label_editor/label_document.h"
#include "label_editor/label_pack.h"
#include "label_editor/label_transfer.h"
#include "scale_link/data_downloads.h"
#include "scale_link/font_libraries.h"
#include "scale_link/scale_grid.h"
#include "scale_sim/label_store.h"
#include "scale_sim/simulator.h"
#include "test_support.h"
#include "tests/scale_link/recording_report.h"

#include <gtest/gtest.h>

using namespace tagsmith;
using M = scalesim::ScaleModel;

namespace {

M scaleOf(M::Plu plu, M::Family family, quint16 firmware = 0x1600, bool memory3 = false)
{
    M m;
    m.plu = plu;
    m.family = family;
    m.firmwareWord = firmware;
    m.labelMemory3 = memory3;
    return m;
}

// A label of `number` with parts in the first half of the format block (parts 0..14, which a
// shared block keeps for both labels) and a picture and QR block of its own, `seed` telling
// labels apart.
Label labelOf(int number, int seed, const LabelEnv &env)
{
    Label l = NewLabel(56, 30, number, env);
    placePart(l, PartBarcode, 16 + seed, 150, env);
    placePart(l, PartName, 8 + seed, 16, env);
    placePart(l, PartPrice, 200, 100 + seed, env);
    placePart(l, PartLfCode, 0, 60 + 2 * seed, env);
    for (int x = 0; x < l.width(); ++x)
        l.bitmap.setPixel(x, 2 + seed, 0xFF000000);
    for (int y = 0; y < l.height(); ++y)
        l.bitmap.setPixel((y * (seed + 2)) % l.width(), y, 0xFF000000);
    l.qrBlock[256 + 4] = char('A' + seed);
    return l;
}

int differingDots(Label a, Label b)
{
    LabelEnv env;
    const QByteArray x = BuildLabelBitmap(a, RowsOfWidth, env), y = BuildLabelBitmap(b, RowsOfWidth, env);
    if (x.size() != y.size())
        return -1;
    int n = 0;
    for (qsizetype i = 0; i < x.size(); ++i)
        n += __builtin_popcount(unsigned(quint8(x[i]) ^ quint8(y[i])));
    return n;
}

void expectLabel(const Label &got, const Label &want)
{
    EXPECT_EQ(got.width(), want.width());
    EXPECT_EQ(got.height(), want.height());
    for (int p : {int(PartBarcode), int(PartName), int(PartPrice), int(PartLfCode)}) {
        EXPECT_TRUE(got.present(p)) << p;
        EXPECT_EQ(got.part(p).x, want.part(p).x) << p;
        EXPECT_EQ(got.part(p).y, want.part(p).y) << p;
        EXPECT_EQ(got.part(p).font, want.part(p).font) << p;
    }
    EXPECT_EQ(differingDots(got, want), 0);
    EXPECT_EQ(got.qrBlock, want.qrBlock);
}

// One scale at 127.0.93.1, a grid row for it, and TMK5824's Download data over it.
class Shop {
public:
    explicit Shop(const M &model) : comm(folder.path())
    {
        comm.setCommName(QStringLiteral("COM1"));
        cfg = std::make_unique<tmk::IniFile>(folder.file(QStringLiteral("SYSTEM.CFG")));
        scalesim::SimScale s;
        s.udpAddress = QStringLiteral("127.0.93.1");
        s.model = model;
        m_thread.sim().addScale(s);
        grid.setText(1, tmk5824::ScaleGrid::ScaleFlag, QStringLiteral("Y"));
        grid.setText(1, tmk5824::ScaleGrid::Name, QStringLiteral("Counter"));
        grid.setText(1, tmk5824::ScaleGrid::Address, s.udpAddress);
    }
    bool start()
    {
        QString error;
        const bool ok = m_thread.start([](scalesim::Simulator &) {}, &error);
        EXPECT_TRUE(ok) << error.toStdString();
        return ok;
    }
    // Download data with the label boxes of `numbers` ticked and the files in the grid's row.
    bool tmkDownload(const QList<int> &numbers, const QByteArray &d0, const QByteArray &d1)
    {
        folder.write(QStringLiteral("d0.scr"), d0);
        folder.write(QStringLiteral("d1.scr"), d1);
        grid.setText(1, tmk5824::ScaleGrid::LabelD0, QStringLiteral("d0.scr"));
        grid.setText(1, tmk5824::ScaleGrid::LabelD1, QStringLiteral("d1.scr"));
        tmk5824::DataDownloads::Env e;
        e.programDir = e.workDir = folder.path();
        e.cfg = cfg.get();
        e.language = &report.language;
        e.images.code = QStringLiteral("ENGLISH");
        e.grid = &grid;
        e.comm = &comm;
        e.profile = &profile;
        e.fonts = &fonts;
        e.libraries = &libraries;
        e.control = &control;
        e.status = &report;
        e.log = &log;
        e.retryInterval = 150;
        e.retryCount = 2;
        e.barcodeFormat = &format;
        e.elements = &elements;
        e.message = [](const QString &) {};
        tmk5824::DataDownloads runs(e);
        tmk5824::DataChoices choices;
        for (int n : numbers)
            choices[n == 6 ? tmk5824::BoxLabelD0 : tmk5824::BoxLabelD1] = true;
        report.marks.clear();
        return runs.Download1Click(choices) && report.marks.value(1) == 'O';
    }
    LabelTransfer::Env tagsmith()
    {
        LabelTransfer::Env e;
        e.comm = &comm;
        e.model = &desc;
        e.link = tmk::LinkTarget::network(QStringLiteral("127.0.93.1"), 5001, 1234);
        e.status = [this](bool error, const QString &t) { statuses << (error ? QStringLiteral("E:") : QString()) + t; };
        return e;
    }
    scalesim::Simulator &simulator() { return m_thread.sim(); }
    // Plain format records the scale took.
    int formatRecords()
    {
        int n = 0;
        for (const scalesim::LogEntry &e : m_thread.sim().log())
            n += e.length > 0 && e.command == 9;
        return n;
    }
    scalesim::HeldLabel held(int number)
    {
        return m_thread.sim().withScale(0, [&](scalesim::SimScale &s) { return scalesim::heldLabel(s, number); });
    }

    testsupport::TempFolder folder;

private:
    scalesim::SimulatorThread m_thread;

public:
    tmk::TScaleBusComm comm;
    std::unique_ptr<tmk::IniFile> cfg;
    tmk5824::ScaleGrid grid;
    tmk5824::ScaleProfile profile;
    tmk::FontCodeMap fonts;
    tmk5824::FontLibraries libraries{folder.path(), tmk5824::FontLibrarySettings()};
    tmk5824::TransferControl control;
    RecordingReport report;
    tmk5824::DayLog log{folder.path()};
    tmk5824::BarcodeFormat format{};
    tmk::BarcodeElementTable elements = tmk::BarcodeElementTable::builtIn(tmk::BarcodeElementTable::Kind::ScaleLink);
    ScaleDescription desc;
    QStringList statuses;
};

} // namespace

TEST(LabelsSharingABlock, WhatTmk5824SentOfOneKindSurvivesTagsmithsLabelOfTheOther)
{
    struct Scale { const char *name; M model; };
    const Scale scales[] = {
        {"KN 1024 (D0 and D1 in one block)", scaleOf(M::Plu1024, M::KN)},
        {"KN 5120 (D0 and D1 in one block)", scaleOf(M::Plu5120, M::KN)},
        {"KM, memory type 2, new firmware", scaleOf(M::PluUnlimited, M::KM)},
        {"KM, memory type 3, new firmware", scaleOf(M::PluUnlimited, M::KM, 0x1600, true)},
        {"KM, memory type 2, old firmware", scaleOf(M::PluUnlimited, M::KM, 0x1500)},
        {"KM, memory type 3, old firmware", scaleOf(M::PluUnlimited, M::KM, 0x1500, true)},
    };
    LabelEnv env;
    for (const Scale &s : scales) {
        // Each row on a scale of its own, told apart from the others whatever it meets.
        for (const int tagsmithKind : {6, 7}) [&] {
            const int tmkKind = tagsmithKind == 6 ? 7 : 6;
            SCOPED_TRACE(std::string(s.name) + (tagsmithKind == 6 ? ": TMK5824 D0 then D1, Tagsmith D0, upload D1"
                                                                  : ": TMK5824 D1 then D0, Tagsmith D1, upload D0"));
            Label d0 = labelOf(6, 1, env), d1 = labelOf(7, 3, env);
            const QByteArray d0File = labelFileBytes(d0, tmk::LabelFile::BL, env);
            const QByteArray d1File = labelFileBytes(d1, tmk::LabelFile::BL, env);
            Shop shop(s.model);
            ASSERT_TRUE(shop.start());
            // The morning's labels from TMK5824: both in one run (D0 goes first), or D1 and then D0.
            if (tagsmithKind == 6) {
                ASSERT_TRUE(shop.tmkDownload({6, 7}, d0File, d1File)) << shop.report.all.join(u'\n').toStdString();
            } else {
                ASSERT_TRUE(shop.tmkDownload({7}, d0File, d1File)) << shop.report.all.join(u'\n').toStdString();
                ASSERT_TRUE(shop.tmkDownload({6}, d0File, d1File)) << shop.report.all.join(u'\n').toStdString();
            }
            Label fromTmk;
            QString error;
            ASSERT_TRUE(readLabelBytes(tagsmithKind == 6 ? d1File : d0File, fromTmk, env, &error)) << error.toStdString();

            // The night's new label from Tagsmith, of the other kind.
            Label night = labelOf(tagsmithKind, 5, env);
            CompositionPanel panel{};
            DecodeBarcodeComposition(night.composition, panel);
            ASSERT_TRUE(LabelTransfer(shop.tagsmith()).download(night, panel)) << shop.statuses.join(u'\n').toStdString();

            // The scale prints Tagsmith's label of that kind and still TMK5824's of the other.
            const scalesim::HeldLabel printed = shop.held(tagsmithKind), kept = shop.held(tmkKind);
            ASSERT_TRUE(printed.present);
            ASSERT_TRUE(kept.present);
            EXPECT_EQ(printed.parts[PartName].x, night.part(PartName).x);
            EXPECT_EQ(kept.parts[PartName].x, fromTmk.part(PartName).x);
            EXPECT_EQ(kept.height, fromTmk.height());

            // Tagsmith uploads both: TMK5824's label as its file holds it, its own as sent.
            Label back;
            ASSERT_TRUE(LabelTransfer(shop.tagsmith()).upload(tmkKind, back)) << shop.statuses.join(u'\n').toStdString();
            expectLabel(back, fromTmk);
            Label own;
            ASSERT_TRUE(LabelTransfer(shop.tagsmith()).upload(tagsmithKind, own)) << shop.statuses.join(u'\n').toStdString();
            expectLabel(own, night);
        }();
    }
}

// The block D0 and D1 share is read before either is written. A scale that will not give it
// gets neither program's label: the run fails and says so, and the label already there stays.
TEST(LabelsSharingABlock, AnUnreadableSharedBlockIsNeverWrittenOver)
{
    LabelEnv env;
    Label d0 = labelOf(6, 1, env), d1 = labelOf(7, 3, env);
    const QByteArray d0File = labelFileBytes(d0, tmk::LabelFile::BL, env);
    const QByteArray d1File = labelFileBytes(d1, tmk::LabelFile::BL, env);
    Shop shop(scaleOf(M::Plu1024, M::KN));
    ASSERT_TRUE(shop.start());
    ASSERT_TRUE(shop.tmkDownload({6}, d0File, d1File)) << shop.report.all.join(u'\n').toStdString();
    scalesim::FaultRule refuse;
    refuse.kind = scalesim::FaultRule::Refuse;
    refuse.command = 14;
    refuse.sub = 3;
    refuse.block = 248 + 3;
    refuse.count = 0;
    shop.simulator().addFault(0, refuse);
    const int formatsBefore = shop.formatRecords();

    EXPECT_FALSE(shop.tmkDownload({7}, d0File, d1File));
    EXPECT_EQ(shop.report.marks.value(1), 'E');
    Label night = labelOf(7, 5, env);
    CompositionPanel panel{};
    EXPECT_FALSE(LabelTransfer(shop.tagsmith()).download(night, panel));
    ASSERT_FALSE(shop.statuses.isEmpty());
    EXPECT_EQ(shop.statuses.last(), QStringLiteral("E:sDownloadLabelFormat...sError"));
    EXPECT_EQ(shop.formatRecords(), formatsBefore);
    const scalesim::HeldLabel kept = shop.held(6);
    ASSERT_TRUE(kept.present);
    EXPECT_EQ(kept.parts[PartName].x, d0.part(PartName).x);
    EXPECT_FALSE(shop.held(7).present);
}
