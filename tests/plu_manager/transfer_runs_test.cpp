// Itemdesk's runs against the simulated scale over UDP and the serial bus: a sheet downloaded
// to each memory type and message model is what the scale holds (read with the simulator's own
// decoder), and an upload gives the same sheet back; update, clear account, the account check,
// messages, keys, refusals and silence.
#include "plu_manager/foreign_formats.h"
#include "plu_manager/message_map.h"
#include "plu_manager/sheet_file.h"
#include "plu_manager/transfer_runs.h"
#include "file_size_limit.h"
#include "scale_rig.h"
#include "scale_sim/key_store.h"
#include "scale_sim/plu_store.h"
#include "scale_sim/sim_bcd.h"
#include "test_support.h"

#include "core/base/ansi_codec.h"
#include "core/base/files.h"
#include "core/message_block.h"
#include "core/scale_bus_comm.h"
#include "plu_manager/itemdesk_db.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <bit>
#include <functional>
#include <optional>

#include <gtest/gtest.h>
#include <vector>

using namespace itemdesk;
using namespace testsupport;

namespace {

struct FakeUi : TransferUi {
    QStringList statuses, errors, informs, asks;
    bool answer = true;
    void show(const QString &s) override { statuses << s; }
    void status(const QString &s) override { statuses << s; }
    void setTotal(int) override {}
    void setCurrent(int) override {}
    void error(const QString &t) override { errors << t; }
    void close() override { ++closes; }
    int closes = 0;
    bool cancelled() const override { return cancel; }
    void pump() override
    {
        if (++pumps == cancelAtPump)
            cancel = true;   // Cancel pressed, handled by this pump
    }
    int pumps = 0;
    int cancelAtPump = 0;
    bool cancel = false;
    bool ask(const QString &, const QString &t) override
    {
        asks << t;
        return answer;
    }
    void inform(const QString &t) override { informs << t; }
};

struct Fixture {
    ScaleRig rig;
    ItemdeskStartup startup;
    std::unique_ptr<PluSheet> sheet;
    FakeUi ui;
    ScaleFontCodes fonts;
    ScaleDescription description;
    tmk::LinkTarget choice;
    DownloadChoices choices;
    QStringList warnings;
    std::unique_ptr<TransferRuns> runs;

    explicit Fixture(const scalesim::ScaleModel &model, bool serial = false, const QByteArray &extraCfg = {},
                     const QByteArray &language = "Code=ENGLISH\r\nArea=ENGLAND",
                     const QByteArray &address = "[Address]\r\nPLU Base=512\r\n")
    {
        rig.folder.write(QStringLiteral("SYSTEM.CFG"),
                         address + "[Language]\r\n" + language + "\r\n[Decimal]\r\nPosition=2\r\n" + extraCfg);
        rig.folder.write(QStringLiteral("LFZK.DAT"), QByteArray("\xC4\xE3"));
        startup = InitItemdeskStartup(rig.folder.path());
        sheet = std::make_unique<PluSheet>(SheetRules::from(startup.settings, *startup.config));
        sheet->InitStringGrid();
        fonts.LoadLfzkCharList(rig.folder.path(), false);
        if (serial) {
            rig.addSerialScale(1234, 0, model);
            rig.sim.setSerialBus(true);
        } else {
            rig.addUdpScale(QStringLiteral("127.0.0.1"), model);
        }
        EXPECT_TRUE(rig.start());
        if (serial) {
            tmk::SerialPortMap map;
            map.setDevice(1, rig.sim.serialDevice());
            rig.comm.setPortMap(map);
            choice = tmk::LinkTarget::serial(1, 0, 1234);
        } else {
            choice = tmk::LinkTarget::network(QStringLiteral("127.0.0.1"), rig.sim.udpPort(0), 1234);
        }
        choices.info = choices.hotkey = choices.schedule = true;
        makeRuns();
    }
    void makeRuns()
    {
        TransferRuns::Env env;
        env.programDir = rig.folder.path();
        env.settings = &startup.settings;
        env.language = startup.language.get();
        env.sheet = sheet.get();
        env.comm = &rig.comm;
        env.ui = &ui;
        env.fonts = &fonts;
        env.description = &description;
        env.linkDialog = [this](const QString &, tmk::LinkTarget &c) {
            c = choice;
            return true;
        };
        env.selectDownload = [this](DownloadChoices &c) {
            c = choices;
            return c.any();
        };
        env.validateRows = [this] { return ValidateSheetRows(*sheet, {}); };
        env.saveChangesFirst = [] { return true; };
        env.warn = [this](const QStringList &w) { warnings += w; };
        runs = std::make_unique<TransferRuns>(env);
    }
    void row(int r, const QString &name, int lf, const QString &price, int unit = 4, const QString &tare = QStringLiteral("0.000"))
    {
        PluSheet &s = *sheet;
        s.setCell(ColHotkey, r, QString::number(r));
        s.setCell(ColName, r, name);
        s.setCell(ColLfCode, r, QString::number(lf));
        s.setCell(ColCode, r, QString::number(1000 + r));
        s.setCell(ColBarcode, r, QString::number(r % 10));
        s.setCell(ColPrice, r, price);
        s.setCell(ColUnit, r, s.unitNames().at(unit));
        s.setCell(ColDept, r, QString::number(r * 3));
        s.setCell(ColTare, r, tare);
        s.setCell(ColShelfTime, r, QString::number(r % 2 ? r : -r));
        s.setCell(ColPackage, r, s.packageTexts().at(r % 6));
        // Type 4 holds a tolerance of 0..7 beside it in the PLU record.
        s.setCell(ColTolerance, r, QString::number(r % 6 == 4 ? r % 8 : r % 20));
        s.setCell(ColMessage1, r, QString::number(r % 3));
        s.setCell(ColMultiLabel, r, QString::number(r % 2 ? 3 : 0));
        s.setCell(ColRebate, r, QString::number(r % 4));
    }
    void nineRows()
    {
        for (int r = 1; r <= 9; ++r)
            row(r, QStringLiteral("Item %1").arg(r), 100 + r, QStringLiteral("%1.25").arg(r), r == 3 ? 5 : 4,
                r == 3 ? QStringLiteral("12.5") : QStringLiteral("0.125"));
        sheet->messages = {QStringLiteral("Hello\r\nWorld"), QString(), QStringLiteral("Third")};
        sheet->infoTexts[1] = QStringLiteral("Head text");
        sheet->infoTexts[2] = QStringLiteral("Bottom");
        sheet->UpdatePluCount();
    }
    QList<scalesim::HeldPlu> held()
    {
        return rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldPlus(s); });
    }
};

// An image of `count` write records (command 3) to blocks 1000h, 1001h ..., record b filled with b.
QByteArray writeRecords(int count)
{
    QByteArray image;
    for (int b = 0; b < count; ++b) {
        QByteArray record(tmk::wire::kRecordSize, char(b));
        record[0] = 3;
        record[1] = char(b);
        record[2] = 0x10;
        image += record;
    }
    return image;
}

// The fields that travel to the scale, compared between two sheets.
void expectSameRows(const PluSheet &a, const PluSheet &b, int rows)
{
    for (int r = 1; r <= rows; ++r) {
        const auto pa = a.GridRowToPlu(r, false), pb = b.GridRowToPlu(r, false);
        ASSERT_TRUE(pa && pb) << r;
        EXPECT_EQ(pb->Name, pa->Name) << r;
        EXPECT_EQ(pb->LfCode, pa->LfCode) << r;
        EXPECT_EQ(pb->Code, pa->Code) << r;
        EXPECT_EQ(pb->BarcodeType, pa->BarcodeType) << r;
        EXPECT_EQ(pb->UnitPrice, pa->UnitPrice) << r;
        EXPECT_EQ(pb->WeightUnit, pa->WeightUnit) << r;
        EXPECT_EQ(pb->DeptNo, pa->DeptNo) << r;
        EXPECT_DOUBLE_EQ(pb->Tare, pa->Tare) << r;
        EXPECT_EQ(pb->ShelfTime, pa->ShelfTime) << r;
        EXPECT_EQ(pb->PackageType, pa->PackageType) << r;
        EXPECT_DOUBLE_EQ(pb->FixedWeight, pa->FixedWeight) << r;
        EXPECT_EQ(pb->Tolerance, pa->Tolerance) << r;
        EXPECT_EQ(pb->MessageNo, pa->MessageNo) << r;
        EXPECT_EQ(pb->MultiLabel, pa->MultiLabel) << r;
        EXPECT_EQ(pb->RebateNo, pa->RebateNo) << r;
        EXPECT_EQ(pb->HotKey, pa->HotKey) << r;
    }
}

} // namespace

TEST(ItemdeskRuns, DownloadThenUploadGivesTheSheetBackOnEveryScaleModel)
{
    using M = scalesim::ScaleModel;
    struct Case {
        const char *what;
        M::Plu plu;
        M::Family family;
        M::Messages messages;
        int stated;
        bool serial;
    };
    const Case cases[] = {
        {"1024 PLUs, 197 messages", M::Plu1024, M::KN, M::Msg197, 0, false},
        {"5120 PLUs, 1221 messages, serial bus", M::Plu5120, M::KN, M::Msg1221, 0, true},
        {"no limit KT, 20000 messages", M::PluUnlimited, M::KT, M::Msg20000, 0, false},
        {"no limit KM, stated 3584 messages", M::PluUnlimited, M::KM, M::Msg197, 3584, false},
        {"1024 PLUs, mapped messages", M::Plu1024, M::KN, M::MsgMapped, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        M model;
        model.plu = c.plu;
        model.family = c.family;
        model.messages = c.messages;
        model.statedMessages = c.stated;
        Fixture f(model, c.serial);
        f.nineRows();
        const bool longTexts = f.description.messageModel != 0;
        ASSERT_TRUE(f.runs->DownloadPLU()) << f.ui.errors.join(u'\n').toStdString();
        EXPECT_TRUE(f.ui.errors.isEmpty());
        EXPECT_EQ(f.ui.informs.size(), 1);
        Q_UNUSED(longTexts);

        // What the scale holds, read with its own decoder.
        const QList<scalesim::HeldPlu> held = f.held();
        ASSERT_EQ(held.size(), 9);
        for (int r = 1; r <= 9; ++r) {
            const tmk::TPlu sent = *f.sheet->GridRowToPlu(r, false);
            const scalesim::HeldPlu &h = held[r - 1];
            EXPECT_EQ(h.name, sent.Name);
            EXPECT_EQ(h.lfCode, sent.LfCode);
            EXPECT_EQ(h.code, sent.Code);
            EXPECT_EQ(h.unitPrice, sent.UnitPrice);
            EXPECT_EQ(h.weightUnit, sent.WeightUnit);
            EXPECT_EQ(h.dept, sent.DeptNo);
            EXPECT_DOUBLE_EQ(h.tare(), sent.Tare);
            EXPECT_EQ(h.shelfTime(), sent.ShelfTime);
            EXPECT_EQ(h.packageType(), sent.PackageType);
            EXPECT_EQ(h.tolerance(), sent.Tolerance);
            EXPECT_EQ(h.multiLabel, sent.MultiLabel);
        }
        const QMap<int, QByteArray> messages =
            f.rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldMessages(s); });
        EXPECT_EQ(messages.value(0), QByteArray("Hello\r\nWorld"));
        EXPECT_EQ(messages.value(2), QByteArray("Third"));

        // Upload into a new sheet: the same rows, messages and texts.
        const PluSheet sent = *f.sheet;
        f.sheet->setModified(false);
        ASSERT_TRUE(f.runs->UploadPLU()) << f.ui.errors.join(u'\n').toStdString();
        EXPECT_TRUE(f.runs->uploadCompleted());
        EXPECT_EQ(f.sheet->pluCount(), 9);
        expectSameRows(sent, *f.sheet, 9);
        EXPECT_EQ(f.sheet->messages.value(0), QStringLiteral("Hello\r\nWorld"));
        EXPECT_EQ(f.sheet->messages.value(2), QStringLiteral("Third"));
        EXPECT_EQ(f.sheet->infoTexts[1], QStringLiteral("Head text"));
        EXPECT_EQ(f.sheet->infoTexts[2], QStringLiteral("Bottom"));
        EXPECT_TRUE(f.sheet->modified());
        EXPECT_EQ(f.sheet->rebates.period, sent.rebates.period);
    }
}

// Without an [Address] section a full 1024-PLU sheet and its messages reach a 1024-PLU scale
// side by side: no message record lands on a PLU block.
// Itemdesk asks a scale that acknowledges the reads of its usage maps for them once while it
// runs: the acknowledgements of that read are its answers, not strays, and the next download
// proves its clears by the areas' witness blocks at once, telling the note again. On a scale
// without limit the first PLU clear's witness (the table's first block) proves the table empty
// for both PLU clears: the second goes with no read of its own.
TEST(ItemdeskRuns, MapsAScaleDoesNotShowAreAskedForOnceAndATableWithoutLimitIsProvenOnce)
{
    using M = scalesim::ScaleModel;
    struct Case { const char *what; M::Plu plu; M::Family family; bool maps; bool serial; };
    const Case cases[] = {
        {"5120 PLUs without maps", M::Plu5120, M::KN, false, false},
        {"1024 PLUs without maps, serial bus", M::Plu1024, M::KN, false, true},
        {"no limit KT", M::PluUnlimited, M::KT, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        M model;
        model.plu = c.plu;
        model.family = c.family;
        model.usageMaps = c.maps;
        Fixture f(model, c.serial);
        f.nineRows();
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            f.rig.sim.clearLog();
            f.warnings.clear();
            const quint64 strays = f.rig.comm.strays();
            ASSERT_TRUE(f.runs->DownloadPLU()) << f.ui.errors.join(u'\n').toStdString();
            EXPECT_EQ(f.rig.comm.strays(), strays);
            const int mapReads = f.rig.logCount([](const scalesim::LogEntry &e) {
                return e.length > 0 && ((e.command == 14 && (e.address == 17 || e.address == 18)) || e.command == 120);
            });
            if (!c.maps) {
                EXPECT_EQ(mapReads, run == 0 ? 2 : 0);
                EXPECT_EQ(f.warnings.count(f.startup.language->LangStr(QStringLiteral("sNoPluMap"))), 1) << f.warnings.join(u'\n').toStdString();
            }
            if (c.plu != M::PluUnlimited)
                continue;
            QStringList steps;   // the requests from the first PLU clear to the second
            bool inClears = false;
            for (const scalesim::LogEntry &e : f.rig.sim.log()) {
                if (e.length <= 0)
                    continue;
                const bool clear = e.command == 14 && e.address == 4;
                const int first = quint8(e.data[0]) | quint8(e.data[1]) << 8;
                inClears = inClears || (clear && first == f.startup.settings.pluBaseExt);
                if (!inClears)
                    continue;
                steps << (clear ? QStringLiteral("clear %1").arg(first)
                                : e.command == 14 && e.address == 3 && first == 0 && quint8(e.data[2]) == 0x80
                                    ? QStringLiteral("witness")
                                    : QStringLiteral("other"));
                if (clear && first == f.startup.settings.pluBase)
                    break;
            }
            EXPECT_EQ(steps.join(u' '), QStringLiteral("clear %1 witness witness clear %2")
                                            .arg(f.startup.settings.pluBaseExt).arg(f.startup.settings.pluBase));
        }
    }
}

// A Download PLU to scales that acknowledge the reads of their usage maps: the blank message
// records go into the message area whose clear the run proved by its witness block, and are not
// read back one by one; the sheet's messages are, and end on the scale in place of the old ones.
TEST(ItemdeskRuns, BlankMessagesIntoAProvenClearedAreaAreNotReadBackOneByOne)
{
    using M = scalesim::ScaleModel;
    for (const M::Plu plu : {M::Plu1024, M::Plu5120}) {
        SCOPED_TRACE(int(plu));
        M model;
        model.plu = plu;
        model.family = M::KN;
        model.usageMaps = false;
        Fixture f(model);
        f.nineRows();
        f.sheet->messages = {QStringLiteral("First"), QString(), QStringLiteral("Third")};
        f.rig.sim.withScale(0, [](scalesim::SimScale &s) {
            for (int n = 0; n < 197; n += 7)
                s.setBlock(scalesim::commandArea(98), n, QByteArray("Old message ") + QByteArray::number(n));
        });
        f.rig.sim.clearLog();
        ASSERT_TRUE(f.runs->DownloadPLU()) << f.ui.errors.join(u'\n').toStdString();
        const QMap<int, QByteArray> messages = f.rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldMessages(s); });
        EXPECT_EQ(messages.keys(), QList<int>({0, 2}));
        EXPECT_EQ(messages.value(0), QByteArray("First"));
        EXPECT_EQ(messages.value(2), QByteArray("Third"));
        // Only the blocks of the sheet's messages are read (block 0 is the clear's witness too).
        const int base = f.startup.settings.messageBase;
        QSet<int> read;
        for (const scalesim::LogEntry &e : f.rig.sim.log()) {
            const int block = e.length > 0 ? (quint8(e.data[0]) | quint8(e.data[1]) << 8) - base : -1;
            if (e.command == 114 || (e.command == 14 && e.address == 3 && quint8(e.data[2]) == 0 && block >= 0 && block < 197))
                read << (e.command == 114 ? -1 : block);
        }
        EXPECT_EQ(read, QSet<int>({0, 2}));
    }
}

TEST(ItemdeskRuns, TheDefaultMemoryMapKeepsMessagesOffThePlus)
{
    Fixture f({}, false, {}, "Code=ENGLISH\r\nArea=ENGLAND", {});
    for (int r = 1; r <= 1024; ++r) {
        f.row(r, QStringLiteral("Item %1").arg(r), 100 + r, QStringLiteral("1.25"));
        f.sheet->setCell(ColHotkey, r, QStringLiteral("0"));
        f.sheet->setCell(ColDept, r, QStringLiteral("1"));
        f.sheet->setCell(ColShelfTime, r, QStringLiteral("0"));
    }
    for (int m = 1; m <= 197; ++m)
        f.sheet->messages << QStringLiteral("Message %1").arg(m);
    f.sheet->UpdatePluCount();
    ASSERT_EQ(f.sheet->pluCount(), 1024);
    ASSERT_TRUE(f.runs->DownloadPLU()) << f.ui.errors.join(u'\n').toStdString();
    const QList<scalesim::HeldPlu> held = f.held();
    ASSERT_EQ(held.size(), 1024);
    for (int r : {1, 736, 737, 900, 1024})
        EXPECT_EQ(held[r - 1].name, QByteArray("Item ") + QByteArray::number(r)) << r;
    const QMap<int, QByteArray> messages = f.rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldMessages(s); });
    EXPECT_EQ(messages.size(), 197);
    EXPECT_EQ(messages.value(196), QByteArray("Message 197"));
}

// A map whose areas overlap on the identified scale's model is refused by every run that writes
// to the scale, with the line that names both areas and the keys, before anything is written.
TEST(ItemdeskRuns, AnOverlappingMemoryMapIsRefusedBeforeAnythingIsSent)
{
    Fixture f({}, false, {}, "Code=ENGLISH\r\nArea=ENGLAND", "[Address]\r\nPLU Base=128\r\n");
    f.nineRows();
    const QString line = QStringLiteral(
        "The scale's memory map overlaps: the PLU area (blocks 128..383, [Address] \"PLU Base\") and the message area "
        "(blocks 312..508, [Address] \"Message Base\") share blocks 312..383. Change [Address] \"PLU Base\" or "
        "\"Message Base\" in SYSTEM.CFG; nothing is sent to this scale.");
    const QStringList keys(224, QStringLiteral("101"));
    const std::pair<const char *, std::function<bool()>> runs[] = {
        {"download", [&] { return f.runs->DownloadPLU(); }},
        {"update", [&] { return f.runs->UpdatePLU(); }},
        {"messages", [&] { return f.runs->DownloadMessages(); }},
        {"hotkeys", [&] { return f.runs->DownloadHotkeys(keys); }},
    };
    for (const auto &[what, run] : runs) {
        SCOPED_TRACE(what);
        f.ui.errors.clear();
        f.rig.sim.clearLog();
        EXPECT_FALSE(run());
        EXPECT_EQ(f.ui.errors, QStringList{line});
        EXPECT_TRUE(f.ui.informs.isEmpty());
        for (const scalesim::LogEntry &e : f.rig.sim.log())
            EXPECT_TRUE(e.length == 0 || (e.command == 14 && (e.address == 1 || e.address == 2 || e.address == 3)))
                << "sent " << int(e.command) << "/" << e.address;
    }

    // The map mended: the same sheet goes out.
    Fixture g({}, false, {}, "Code=ENGLISH\r\nArea=ENGLAND", "[Address]\r\nPLU Base=1024\r\nPLU Base Ext=2048\r\n");
    g.nineRows();
    ASSERT_TRUE(g.runs->DownloadPLU()) << g.ui.errors.join(u'\n').toStdString();
    EXPECT_EQ(g.rig.logCount(1, 1024), 1);
    EXPECT_EQ(g.ui.informs.size(), 1);
}

TEST(ItemdeskRuns, LongMessagesTravelOnScalesThatTakeThem)
{
    scalesim::ScaleModel model;
    model.messages = scalesim::ScaleModel::Msg1221;
    Fixture f(model);
    f.nineRows();
    const QString longText = QString(300, u'x') + QStringLiteral("END");
    const QString exact = QString(250, u'y');
    f.sheet->messages = {longText, exact, QStringLiteral("short")};
    ASSERT_TRUE(f.runs->DownloadPLU()) << f.ui.errors.join(u'\n').toStdString();
    // Heads at their numbers, text blocks from 0: 2 for 303 bytes, 2 for 250 (the second empty).
    EXPECT_EQ(f.rig.logCount(121, 0), 1);
    EXPECT_EQ(f.rig.logCount(121, 3), 1);
    ASSERT_TRUE(f.runs->UploadPLU());
    EXPECT_EQ(f.sheet->messages.value(0), longText);
    EXPECT_EQ(f.sheet->messages.value(1), exact);
    EXPECT_EQ(f.sheet->messages.value(2), QStringLiteral("short"));

    // A text block the scale holds erased (its first byte FFh) gives no text: the message keeps
    // the blocks before and after it, the last one only as far as the stated length reaches.
    const QString longer = QString(250, u'a') + QString(256, u'b') + QString(100, u'c');
    f.sheet->messages = {longer};
    ASSERT_TRUE(f.runs->DownloadPLU()) << f.ui.errors.join(u'\n').toStdString();
    f.rig.sim.withScale(0, [](scalesim::SimScale &s) {
        QByteArray b = s.block(scalesim::commandArea(121), 1);   // the "b" block
        b[0] = char(0xFF);
        s.setBlock(scalesim::commandArea(121), 1, b);
        return 0;
    });
    ASSERT_TRUE(f.runs->UploadPLU());
    EXPECT_EQ(f.sheet->messages.value(0), QString(250, u'a') + QString(100, u'c'));

    // A scale of message model 0 takes no long messages: the text is cut and the user told.
    Fixture old({});
    old.nineRows();
    old.sheet->messages = {longText};
    ASSERT_TRUE(old.runs->DownloadPLU());
    EXPECT_EQ(old.rig.logCount(121), 0);
    EXPECT_FALSE(old.warnings.isEmpty());
    const QMap<int, QByteArray> held = old.rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldMessages(s); });
    EXPECT_EQ(held.value(0), QByteArray(tmk::wire::kEightLineMessageMax, 'x'));
}

// An information text longer than a message record holds is cut to 248 characters (of at most
// 8 lines), and the run says so, naming the text.
TEST(ItemdeskRuns, InformationTextsLongerThanTheirRecordAreCutAndTold)
{
    Fixture f({});
    f.nineRows();
    f.sheet->infoTexts[1] = QString(250, u'h');
    f.sheet->infoTexts[2] = QString(248, u'b');   // fits: nothing said
    ASSERT_TRUE(f.runs->DownloadPLU()) << f.ui.errors.join(u'\n').toStdString();
    EXPECT_EQ(f.warnings, QStringList{QStringLiteral(
                              "The information text \"Head\" is longer than 248 characters; the scale gets its first 248.")});
    const auto shop = f.rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldShopTexts(s); });
    EXPECT_EQ(shop[1], QByteArray(248, 'h'));
    EXPECT_EQ(shop[2], QByteArray(248, 'b'));
}

// A sheet opened with a side file that could not be read right (a NUL, a character the code
// page cannot store) holds empty texts in its place: Download PLU, Update PLU and the message
// download send nothing, naming the file, and the scale keeps its messages and shop texts.
TEST(ItemdeskRuns, ASideFileNotReadRightWhenOpenedSendsNothing)
{
    Fixture f({});
    f.nineRows();
    ASSERT_TRUE(f.runs->DownloadPLU()) << f.ui.errors.join(u'\n').toStdString();
    const auto shopTexts = [&] { return f.rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldShopTexts(s); }); };
    const auto held = f.held();
    ASSERT_EQ(shopTexts()[1], QByteArray("Head text"));

    const auto utf16 = [](const QString &t) {
        return QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(t.utf16()), t.size() * 2);
    };
    const QByteArray sheetLine = "0\tApple\t31\t\t0\t250\t4\r\n";
    const struct {
        const char *side;
        QByteArray bytes;
    } cases[] = {
        {"s.INFO", QByteArray("Head\r\nBot\0tom\r\n", 15)},
        {"s.INFO", utf16(QStringLiteral("Head \u0E01\r\nBottom\r\n"))},
        {"s.MSG", QByteArray("Hello\0\r\n", 8)},
    };
    const std::pair<const char *, std::function<bool()>> runs[] = {
        {"Download PLU", [&] { return f.runs->DownloadPLU(); }},
        {"Update PLU", [&] { return f.runs->UpdatePLU(); }},
        {"Download messages", [&] { return f.runs->DownloadMessages(); }},
    };
    for (const auto &c : cases) {
        TempFolder folder;
        folder.write(QStringLiteral("s.TXP"), sheetLine);
        folder.write(QString::fromLatin1(c.side), c.bytes);
        SheetFileEnv env;
        env.options.variant = tmk::PluLineVariant::PluManager;
        QStringList problems;
        QString error;
        ASSERT_TRUE(OpenSheet(*f.sheet, folder.file(QStringLiteral("s.TXP")), 1, env, &problems, &error)) << error.toStdString();
        ASSERT_FALSE(f.sheet->unreadSideFiles.isEmpty()) << c.side;
        for (const auto &[what, run] : runs) {
            SCOPED_TRACE(std::string(c.side) + ", " + what);
            f.warnings.clear();
            f.rig.sim.clearLog();
            EXPECT_FALSE(run());
            EXPECT_TRUE(f.rig.sim.log().isEmpty());
            ASSERT_EQ(f.warnings.size(), 1);
            EXPECT_TRUE(f.warnings[0].contains(QDir::toNativeSeparators(folder.file(QString::fromLatin1(c.side)))))
                << f.warnings[0].toStdString();
            EXPECT_EQ(shopTexts()[1], QByteArray("Head text"));
            EXPECT_EQ(f.held().size(), held.size());
        }
    }
}

// A sheet without a PLU row (an empty grid, an empty or blank sheet file) would only empty the
// scale's PLU table: the download is refused before the scale is called, and says why. Without
// the PLUs ticked the download of the other data still goes.
TEST(ItemdeskRuns, ASheetWithNoPluIsRefusedBeforeTheScaleIsCalled)
{
    Fixture f({});
    f.nineRows();
    ASSERT_TRUE(f.runs->DownloadPLU()) << f.ui.errors.join(u'\n').toStdString();
    const auto held = f.held();
    ASSERT_EQ(held.size(), 9);

    const struct {
        const char *what;
        std::optional<QByteArray> file;   // the sheet opened from this file; none: the grid emptied
    } cases[] = {
        {"the grid emptied", std::nullopt},
        {"an empty sheet file", QByteArray()},
        {"a sheet file of blank lines", QByteArray("\r\n\r\n  \r\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        if (c.file) {
            folder.write(QStringLiteral("s.TXP"), *c.file);
            SheetFileEnv env;
            env.options.variant = tmk::PluLineVariant::PluManager;
            QStringList problems;
            QString error;
            ASSERT_TRUE(OpenSheet(*f.sheet, folder.file(QStringLiteral("s.TXP")), 1, env, &problems, &error))
                << error.toStdString();
        } else {
            f.sheet->ResetRows(1, SheetRowCount);
        }
        f.warnings.clear();
        f.ui.errors.clear();
        f.rig.sim.clearLog();
        EXPECT_FALSE(f.runs->DownloadPLU());
        EXPECT_TRUE(f.rig.sim.log().isEmpty());
        ASSERT_EQ(f.warnings.size(), 1) << f.ui.errors.join(u'\n').toStdString();
        EXPECT_TRUE(f.warnings[0].contains(QStringLiteral("holds no PLU"))) << f.warnings[0].toStdString();
        EXPECT_TRUE(f.ui.errors.isEmpty());
        EXPECT_EQ(f.held().size(), held.size());
    }

    // The shop texts alone: the PLU table is not touched.
    f.choices.plu = false;
    f.sheet->infoTexts[1] = QStringLiteral("New head");
    f.warnings.clear();
    ASSERT_TRUE(f.runs->DownloadPLU()) << f.ui.errors.join(u'\n').toStdString();
    EXPECT_EQ(f.rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldShopTexts(s); })[1],
              QByteArray("New head"));
    EXPECT_EQ(f.held().size(), held.size());
}

TEST(ItemdeskRuns, WarningsAreToldWithTheirOwnRunOnly)
{
    // The download cuts a long message for a scale of message model 0 and says so.
    Fixture f({});
    f.nineRows();
    f.sheet->messages = {QString(300, u'x')};
    ASSERT_TRUE(f.runs->DownloadPLU()) << f.ui.errors.join(u'\n').toStdString();
    ASSERT_EQ(f.warnings.size(), 1);
    f.warnings.clear();
    // Later runs do not tell it again.
    ASSERT_TRUE(f.runs->ClearAccount()) << f.ui.errors.join(u'\n').toStdString();
    EXPECT_TRUE(f.warnings.isEmpty()) << f.warnings.join(u'\n').toStdString();
    // The scale's record of row 2 gets a package byte that names no type: the upload says so,
    // with the byte in hex and the sentence as written.
    f.rig.sim.withScale(0, [](scalesim::SimScale &s) {
        QByteArray b = s.block(scalesim::kRom, 512);
        b[64 + 55] = char(0xE5);
        s.setBlock(scalesim::kRom, 512, b);
    });
    ASSERT_TRUE(f.runs->UploadPLU()) << f.ui.errors.join(u'\n').toStdString();
    EXPECT_EQ(f.warnings,
              QStringList{QStringLiteral("Row 2: the scale's package byte E5 names no package type; Normal is used.")});
}

TEST(ItemdeskRuns, DownloadAddressesClearsAndRebates)
{
    scalesim::ScaleModel model;
    model.byte23 = 1;   // the new rebate table
    Fixture f(model);
    f.nineRows();
    f.sheet->rebates.dates.items[0].isUse = true;
    f.sheet->rebates.dates.items[0].Discount = 15;
    ASSERT_TRUE(f.runs->DownloadPLU()) << f.ui.errors.join(u'\n').toStdString();
    // Three PLU blocks at PLU Base, all with command 1; the clears of the PLU and message areas.
    EXPECT_EQ(f.rig.logCount(1), 3);
    EXPECT_EQ(f.rig.logCount(1, 512), 1);
    EXPECT_EQ(f.rig.logCount(1, 514), 1);
    EXPECT_EQ(f.rig.logCount(14, 4), 2);
    EXPECT_EQ(f.rig.logCount(177, 0), 1);
    EXPECT_EQ(f.rig.logCount(176), 13);
    EXPECT_EQ(f.rig.logCount(14, 9), 1);
    EXPECT_EQ(f.rig.logCount(2, 509), 1);
    EXPECT_EQ(f.rig.logCount(2, 253), 1);
    ASSERT_TRUE(f.runs->UploadPLU());
    EXPECT_TRUE(f.sheet->rebates.dates.items[0].isUse);
    EXPECT_EQ(f.sheet->rebates.dates.items[0].Discount, 15);
    // The uploaded date rebates are also in Rabate.txt in the program folder, one line an entry.
    const QList<QByteArray> rabate = f.rig.folder.read(QStringLiteral("Rabate.txt")).split('\n');
    ASSERT_EQ(rabate.size(), 135 + 1);
    EXPECT_TRUE(rabate[0].startsWith("1,")) << rabate[0].constData();
    EXPECT_TRUE(rabate[0].contains(",15,")) << rabate[0].constData();
    EXPECT_TRUE(rabate[0].endsWith(",1\r")) << rabate[0].constData();
    EXPECT_TRUE(rabate[1].endsWith(",0\r")) << rabate[1].constData();

    // A refused rebate block ends the run with its error; nothing after it is sent.
    Fixture g(model);
    g.nineRows();
    scalesim::FaultRule refuse;
    refuse.command = 176;
    refuse.skip = 2;
    g.rig.sim.addFault(0, refuse);
    EXPECT_FALSE(g.runs->DownloadPLU());
    EXPECT_EQ(g.ui.errors.size(), 1);
    EXPECT_EQ(g.rig.logCount(14, 9), 0);
    EXPECT_TRUE(g.ui.informs.isEmpty());
}

TEST(ItemdeskRuns, BadRowsStopTheDownloadBeforeTheScaleIsTouched)
{
    Fixture f({});
    f.nineRows();
    f.sheet->setCell(ColLfCode, 7, QStringLiteral("102"));   // the LF code of row 2
    EXPECT_FALSE(f.runs->DownloadPLU());
    ASSERT_EQ(f.warnings.size(), 1);
    EXPECT_TRUE(f.warnings[0].startsWith(QStringLiteral("Row 2, column 3"))) << f.warnings[0].toStdString();
    EXPECT_EQ(f.rig.logCount(14), 0);

    Fixture g({});
    g.nineRows();
    g.sheet->setCell(ColCode, 4, QStringLiteral("12A"));
    EXPECT_FALSE(g.runs->DownloadPLU());
    EXPECT_EQ(g.rig.logCount(14), 0);
}

// The check before a download changes no cell, and it names every row that fails in one list.
TEST(ItemdeskRuns, TheDownloadCheckChangesNoCellAndListsEveryBadRow)
{
    Fixture f({});
    f.nineRows();
    for (int r = 10; r <= 34; ++r)
        f.row(r, QStringLiteral("Bad %1").arg(r), 200 + r, QStringLiteral("1.00"));
    for (int r = 10; r <= 34; ++r)
        f.sheet->setCell(ColCode, r, QStringLiteral("12A"));
    f.sheet->setCell(ColCode, 2, QStringLiteral("00123"));
    f.sheet->UpdatePluCount();
    f.sheet->setModified(false);
    EXPECT_FALSE(f.runs->DownloadPLU());
    EXPECT_EQ(f.rig.logCount(14), 0);
    ASSERT_EQ(f.warnings.size(), 1);
    const QStringList lines = f.warnings[0].split(u'\n');
    ASSERT_EQ(lines.size(), 21) << f.warnings[0].toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Row 10, column 4"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[19].startsWith(QStringLiteral("Row 29, column 4"))) << lines[19].toStdString();
    EXPECT_EQ(lines[20], QStringLiteral("... and 5 more rows."));
    EXPECT_EQ(f.sheet->cell(ColCode, 2), QStringLiteral("00123"));
    EXPECT_FALSE(f.sheet->modified());

    // With the bad rows gone the download runs; the cell keeps its zeros and the scale gets 123.
    f.sheet->ResetRows(10, 34);
    f.sheet->UpdatePluCount();
    f.warnings.clear();
    ASSERT_TRUE(f.runs->DownloadPLU()) << f.ui.errors.join(u'\n').toStdString();
    EXPECT_EQ(f.sheet->cell(ColCode, 2), QStringLiteral("00123"));
    EXPECT_FALSE(f.sheet->modified());
    EXPECT_EQ(f.held().value(1).code, QByteArray("123"));
}

TEST(ItemdeskRuns, AccountCheckAsksAndNoLeavesTheScaleUntouched)
{
    Fixture f({});
    f.nineRows();
    f.rig.sim.withScale(0, [](scalesim::SimScale &s) {
        QByteArray totals(256, '\0');
        totals[8] = 5;
        s.setBlock(scalesim::kRam, 20, totals);
    });
    f.ui.answer = false;
    EXPECT_FALSE(f.runs->DownloadPLU());
    EXPECT_EQ(f.ui.asks.size(), 1);
    EXPECT_EQ(f.rig.logCount(1), 0);
    EXPECT_EQ(f.rig.logCount(14, 4), 0);
    EXPECT_TRUE(f.ui.errors.isEmpty());

    // Upload shows the totals in column 19 and their sum apart from the sheet.
    f.ui.answer = true;
    ASSERT_TRUE(f.runs->DownloadPLU());
    f.rig.sim.withScale(0, [](scalesim::SimScale &s) {
        QByteArray totals(256, '\0');
        totals[4] = char(0x10);   // total of PLU 2: 16 (0.16)
        totals[8] = 5;            // PLU 3: 0.05
        s.setBlock(scalesim::kRam, 16, totals);
    });
    ASSERT_TRUE(f.runs->UploadPLU());
    EXPECT_EQ(f.sheet->cell(ColTotal, 2), QStringLiteral("0.16"));
    EXPECT_EQ(f.sheet->cell(ColTotal, 3), QStringLiteral("0.05"));
    EXPECT_EQ(f.runs->saleTotal(), QStringLiteral("0.21"));
    EXPECT_EQ(f.sheet->pluCount(), 9) << "no Total row is added to the sheet";

    // Clear account: exactly one clear of blocks 16..31 in memory 10h.
    f.rig.sim.clearLog();
    ASSERT_TRUE(f.runs->ClearAccount());
    const QList<scalesim::LogEntry> log = f.rig.sim.log();
    int clears = 0;
    for (const auto &e : log)
        if (e.command == 14 && e.address == 4) {
            ++clears;
            EXPECT_EQ(e.data.left(5).toHex(), "1000" "1f00" "10");
        }
    EXPECT_EQ(clears, 1);
    // No identification; the reads after the clear are of the cleared blocks, which show it done.
    for (const auto &e : log)
        if (e.command == 14 && e.address == 3) {
            const int block = quint8(e.data[0]) | quint8(e.data[1]) << 8;
            EXPECT_TRUE(block >= 16 && block <= 31 && quint8(e.data[2]) == 0x10) << block;
        }
    EXPECT_GE(f.rig.logCount(14, 3), 16);
}

TEST(ItemdeskRuns, UploadReadsOnlyUsedBlocks)
{
    Fixture f({});
    // Block 1 of the table: slot 1 (PLU 6) used; nothing else.
    Fixture src({});
    src.row(1, QStringLiteral("Six"), 66, QStringLiteral("1.00"));
    src.sheet->UpdatePluCount();
    src.runs->images().description = {};
    const QByteArray rec = src.runs->images().PackPluBlock(513, {*src.sheet->GridRowToPlu(1, false), {}, {}, {}});
    QByteArray block(256, char(0xFF));
    block.replace(0, 64, QByteArray(64, '\0'));   // slot 0 not blank (no name), not in the map
    block.replace(64, 64, rec.mid(3, 64));
    f.rig.sim.withScale(0, [&](scalesim::SimScale &s) { s.setBlock(scalesim::kRom, 513, block); });
    ASSERT_TRUE(f.runs->UploadPLU()) << f.ui.errors.join(u'\n').toStdString();
    EXPECT_EQ(f.sheet->pluCount(), 6);
    EXPECT_EQ(f.sheet->cell(ColName, 6), QStringLiteral("Six"));
    EXPECT_EQ(f.sheet->cell(ColName, 5), QString());
    int plublocks = 0;
    for (const auto &e : f.rig.sim.log())
        if (e.command == 14 && e.address == 3 && e.data.size() > 2 && quint8(e.data[2]) == 0
            && (quint8(e.data[0]) | quint8(e.data[1]) << 8) >= 512 && (quint8(e.data[0]) | quint8(e.data[1]) << 8) < 768
            && (quint8(e.data[0]) | quint8(e.data[1]) << 8) != 515)   // 515: the fourth information text
            ++plublocks;
    EXPECT_EQ(plublocks, 1);
}

// An upload answer whose first data byte is FFh (a blank first record) ends the PLU step: the
// blocks after it are not read. Where the scale's usage map lists PLUs from there on, the run
// says how many it did not read.
TEST(ItemdeskRuns, AnUploadBlockWithABlankFirstRecordEndsThePlus)
{
    using M = scalesim::ScaleModel;
    struct Case {
        const char *what;
        M::Plu plu;
        int tableBlock2Number, tableBlock2Region;   // how block 2 of the table is asked for
        const char *warning;                        // a part of the warning; empty: none
    };
    const Case cases[] = {
        {"1024 PLUs: the map lists the PLUs after the blank one", M::Plu1024, 514, 0, "lists 7 PLU(s)"},
        {"no limit: no map, the blank first record alone ends the table", M::PluUnlimited, 2, 0x80, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        M model;
        model.plu = c.plu;
        model.family = c.plu == M::PluUnlimited ? M::KT : M::KN;
        Fixture f(model);
        for (int r = 1; r <= 12; ++r)
            f.row(r, QStringLiteral("Item %1").arg(r), 100 + r, QStringLiteral("%1.25").arg(r));
        f.sheet->UpdatePluCount();
        ASSERT_TRUE(f.runs->DownloadPLU()) << f.ui.errors.join(u'\n').toStdString();
        // PLU 5, the first record of block 1, blank; PLUs 6..8 of that block stay.
        f.rig.sim.withScale(0, [](scalesim::SimScale &s) {
            QByteArray b = scalesim::pluTableBlock(s, 1);
            b.replace(0, 64, QByteArray(64, char(0xFF)));
            scalesim::setPluTableBlock(s, 1, b);
        });
        f.rig.sim.clearLog();
        f.warnings.clear();
        ASSERT_TRUE(f.runs->UploadPLU()) << f.ui.errors.join(u'\n').toStdString();
        EXPECT_EQ(f.sheet->pluCount(), 4);
        EXPECT_EQ(f.sheet->cell(ColName, 4), QStringLiteral("Item 4"));
        EXPECT_EQ(f.sheet->cell(ColName, 6), QString());
        EXPECT_EQ(f.rig.logCount([&](const scalesim::LogEntry &e) {
                      return e.command == 14 && e.address == 3 && e.data.size() > 2
                             && (quint8(e.data[0]) | quint8(e.data[1]) << 8) == c.tableBlock2Number
                             && quint8(e.data[2]) == c.tableBlock2Region;
                  }),
                  0)
            << "the block after the blank record is not read";
        const QString told = f.warnings.join(u'\n');
        if (*c.warning)
            EXPECT_TRUE(told.contains(QLatin1String(c.warning))) << told.toStdString();
        else
            EXPECT_FALSE(told.contains(QLatin1String("usage map"))) << told.toStdString();
    }
}

TEST(ItemdeskRuns, AFailedUploadLeavesTheSheetAsItWas)
{
    Fixture f({});
    f.nineRows();
    const PluSheet before = *f.sheet;
    scalesim::FaultRule silent;
    silent.kind = scalesim::FaultRule::Silence;
    silent.command = 14;
    silent.sub = 3;
    silent.skip = 8;   // identification and a few reads come; then nothing
    silent.count = 0;
    f.rig.sim.addFault(0, silent);
    f.rig.comm.setRetryCount(0);
    EXPECT_FALSE(f.runs->UploadPLU());
    EXPECT_EQ(f.ui.errors.size(), 1);
    EXPECT_FALSE(f.runs->uploadCompleted());
    expectSameRows(before, *f.sheet, 9);
    EXPECT_EQ(f.sheet->messages, before.messages);

    // Replies with bad sums end the run with its message, nothing crashes.
    Fixture g({}, true);
    scalesim::FaultRule bad;
    bad.kind = scalesim::FaultRule::BadSum;
    bad.count = 0;
    bad.skip = 1;
    g.rig.sim.addFault(0, bad);
    g.rig.comm.setRetryCount(0);
    EXPECT_FALSE(g.runs->UploadPLU());
    EXPECT_EQ(g.ui.errors.size(), 1);
}

// A scale that acknowledges the reads of its usage maps instead of answering them: the upload
// reads every PLU block and message number, passes over a block that holds no PLU (all FFh, in
// the middle of the table) and gives the sheet an upload from the same scale with its maps
// gives. Once the scale is known so, the next upload does not ask for the maps at all.
TEST(ItemdeskRuns, AnUploadFromAScaleWithoutItsMapsGivesTheSheetTheMapsGive)
{
    using M = scalesim::ScaleModel;
    struct Case { const char *what; M::Plu plu; M::Messages messages; bool again; };
    const Case cases[] = {
        {"1024 PLUs, 197 messages", M::Plu1024, M::Msg197, true},
        {"5120 PLUs", M::Plu5120, M::Msg197, false},
        {"1024 PLUs, mapped messages", M::Plu1024, M::MsgMapped, false},
    };
    const auto mapReads = [](const ScaleRig &rig) {
        return rig.logCount([](const scalesim::LogEntry &e) {
            return e.length > 0 && ((e.command == 14 && (e.address == 17 || e.address == 18)) || e.command == 120);
        });
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<PluSheet> uploaded[2];
        for (const bool maps : {true, false}) {
            SCOPED_TRACE(maps ? "with its maps" : "without its maps");
            M model;
            model.plu = c.plu;
            model.messages = c.messages;
            Fixture f(model);
            // Rows 5..8 (table block 1, blank on the scale) and 13 are empty.
            for (int r : {1, 2, 3, 4, 9, 10, 11, 12, 14})
                f.row(r, QStringLiteral("Item %1").arg(r), 100 + r, QStringLiteral("%1.25").arg(r));
            f.sheet->messages = {QStringLiteral("Hello\r\nWorld"), QString(), QStringLiteral("Third")};
            while (f.sheet->messages.size() < 150)
                f.sheet->messages << QString();
            f.sheet->messages << QStringLiteral("Far");
            f.sheet->UpdatePluCount();
            ASSERT_TRUE(f.runs->DownloadPLU()) << f.ui.errors.join(u'\n').toStdString();
            // Then the scale stops showing its maps: the upload finds so by itself.
            f.rig.sim.withScale(0, [&](scalesim::SimScale &s) {
                scalesim::setPluTableBlock(s, 1, QByteArray(256, char(0xFF)));
                s.model.usageMaps = maps;
            });
            const PluSheet sent = *f.sheet;
            f.sheet->setModified(false);
            f.warnings.clear();
            f.rig.sim.clearLog();
            ASSERT_TRUE(f.runs->UploadPLU()) << f.ui.errors.join(u'\n').toStdString();
            EXPECT_TRUE(f.runs->uploadCompleted());
            EXPECT_EQ(f.sheet->pluCount(), 14);
            expectSameRows(sent, *f.sheet, 14);
            EXPECT_EQ(f.sheet->cell(ColName, 6), QString());
            EXPECT_EQ(f.sheet->messages.value(0), QStringLiteral("Hello\r\nWorld"));
            EXPECT_EQ(f.sheet->messages.value(2), QStringLiteral("Third"));
            EXPECT_EQ(f.sheet->messages.value(150), QStringLiteral("Far"));
            EXPECT_EQ(f.warnings.contains(f.startup.language->LangStr(QStringLiteral("sUploadWithoutMaps"))), !maps)
                << f.warnings.join(u'\n').toStdString();
            uploaded[maps ? 0 : 1] = std::make_unique<PluSheet>(*f.sheet);
            if (maps || !c.again)
                continue;
            // Known now: the next upload reads without asking for the maps.
            f.rig.sim.clearLog();
            f.sheet->setModified(false);
            ASSERT_TRUE(f.runs->UploadPLU()) << f.ui.errors.join(u'\n').toStdString();
            EXPECT_EQ(mapReads(f.rig), 0);
            expectSameRows(sent, *f.sheet, 14);
        }
        ASSERT_TRUE(uploaded[0] && uploaded[1]);
        EXPECT_EQ(uploaded[1]->pluCount(), uploaded[0]->pluCount());
        expectSameRows(*uploaded[0], *uploaded[1], uploaded[0]->pluCount());
        EXPECT_EQ(uploaded[1]->messages, uploaded[0]->messages);
    }
}

// A disconnect whose acknowledgement never comes, after every block of the upload was read: the
// sheet read takes the window's place all the same, and the run tells that the scale may not
// have been let go.
TEST(ItemdeskRuns, AnUploadWhoseDisconnectIsNotAnsweredKeepsTheSheetItRead)
{
    Fixture f({});
    f.nineRows();
    ASSERT_TRUE(f.runs->DownloadPLU()) << f.ui.errors.join(u'\n').toStdString();
    const PluSheet sent = *f.sheet;
    f.sheet->setModified(false);
    f.ui.informs.clear();
    scalesim::FaultRule silent;
    silent.kind = scalesim::FaultRule::Silence;   // the scale lets go; its answer is lost
    silent.command = 14;
    silent.sub = 2;
    silent.count = 0;
    f.rig.sim.addFault(0, silent);
    EXPECT_FALSE(f.runs->UploadPLU());
    EXPECT_TRUE(f.runs->uploadCompleted());
    ASSERT_EQ(f.ui.errors.size(), 1);
    const QString error = f.ui.errors.first();
    EXPECT_TRUE(error.startsWith(f.startup.language->LangStr(QStringLiteral("sDisconnect")))) << error.toStdString();
    EXPECT_TRUE(error.contains(f.startup.language->LangStr(QStringLiteral("sUploadReadDisconnectUnanswered"))))
        << error.toStdString();
    EXPECT_TRUE(f.ui.informs.isEmpty()) << "no success is told";
    EXPECT_EQ(f.sheet->pluCount(), 9);
    expectSameRows(sent, *f.sheet, 9);
    EXPECT_EQ(f.sheet->messages.value(2), QStringLiteral("Third"));
    EXPECT_TRUE(f.sheet->modified());
}

// The sale totals of a 5120-PLU scale, most of whose blocks hold none (equal blocks, each
// answer repeating the one before): a read whose tries are lost now and then, each time it is
// read again, ends with its own answer once the line was quiet for as long as a late copy can
// come, and the upload gives every total.
TEST(ItemdeskRuns, EqualSaleTotalBlocksOnALossyLineEndTheUploadWithEveryTotal)
{
    scalesim::ScaleModel model;
    model.plu = scalesim::ScaleModel::Plu5120;
    Fixture f(model);
    f.nineRows();
    ASSERT_TRUE(f.runs->DownloadPLU()) << f.ui.errors.join(u'\n').toStdString();
    const int base = f.startup.settings.accountBase;
    f.rig.sim.withScale(0, [&](scalesim::SimScale &s) {
        QByteArray totals(256, '\0');
        totals[4] = char(0x10);   // PLU 2: 0.16
        s.setBlock(scalesim::kRam, base, totals);
        for (int b = 1; b < 16; ++b)
            s.setBlock(scalesim::kRam, base + b, QByteArray(256, '\0'));
    });
    // The first try of block 6's read is lost (its answer, read twice alike, repeats block 5's),
    // and so is the first try of each time it is read again: after one quiet try of the line
    // (records 4, 6, 8) and after the line was quiet for as long as a late copy can come (10).
    for (int k : {0, 3, 5, 7, 9}) {
        scalesim::FaultRule lost;
        lost.kind = scalesim::FaultRule::Drop;
        lost.command = 14;
        lost.sub = 3;
        lost.block = base + 6;
        lost.skip = k;
        f.rig.sim.addFault(0, lost);
    }
    f.sheet->setModified(false);
    ASSERT_TRUE(f.runs->UploadPLU()) << f.ui.errors.join(u'\n').toStdString();
    EXPECT_TRUE(f.runs->uploadCompleted());
    EXPECT_EQ(f.sheet->cell(ColTotal, 2), QStringLiteral("0.16"));
    EXPECT_EQ(f.runs->saleTotal(), QStringLiteral("0.16"));
}

TEST(ItemdeskRuns, UpdatePlacesPlusByLfCode)
{
    Fixture f({});
    f.nineRows();
    ASSERT_TRUE(f.runs->DownloadPLU());
    f.sheet->setCell(ColPrice, 2, QStringLiteral("7.77"));
    f.row(10, QStringLiteral("Ten"), 110, QStringLiteral("10.00"));
    f.sheet->UpdatePluCount();
    f.rig.sim.clearLog();
    ASSERT_TRUE(f.runs->UpdatePLU()) << f.ui.errors.join(u'\n').toStdString();
    EXPECT_FALSE(f.runs->updateInProgress());
    EXPECT_EQ(f.rig.logCount(14, 4), 0) << "an update clears nothing";
    EXPECT_EQ(f.rig.logCount(11, 0), 3);
    const QList<scalesim::HeldPlu> held = f.held();
    ASSERT_EQ(held.size(), 10);
    EXPECT_EQ(held[1].unitPrice, 777);
    EXPECT_EQ(held[9].name, "Ten");

    // A failed update leaves its flag set; only an update that ends well clears it.
    scalesim::FaultRule refuse;
    refuse.command = 11;
    f.rig.sim.addFault(0, refuse);
    const int retries = f.rig.comm.retryCount();
    f.rig.comm.setRetryCount(0);
    EXPECT_FALSE(f.runs->UpdatePLU());
    EXPECT_TRUE(f.runs->updateInProgress());
    f.rig.sim.clearFaults(0);
    f.rig.comm.setRetryCount(retries);
    ASSERT_TRUE(f.runs->DownloadPLU()) << f.ui.errors.join(u'\n').toStdString();
    EXPECT_TRUE(f.runs->updateInProgress()) << "a download does not end an update";
    ASSERT_TRUE(f.runs->UpdatePLU()) << f.ui.errors.join(u'\n').toStdString();
    EXPECT_FALSE(f.runs->updateInProgress());
}

// An update cannot know which text blocks the scale's other long messages use (the last download
// numbered them): its long message goes as one record, cut to what a record holds and told, and
// the long messages the scale holds keep their text. A sheet without information texts leaves
// the scale's shop texts as they are.
TEST(ItemdeskRuns, AnUpdatesLongMessageGoesAsOneRecordAndNoEmptyShopTexts)
{
    scalesim::ScaleModel model;
    model.messages = scalesim::ScaleModel::Msg1221;
    Fixture f(model);
    f.row(1, QStringLiteral("One"), 101, QStringLiteral("1.00"));
    f.sheet->UpdatePluCount();
    const QString first = QStringLiteral("First\r\n") + QString(300, u'a');
    const QString second = QStringLiteral("Second\r\n") + QString(300, u'b');
    f.sheet->messages = {first, second};
    f.sheet->infoTexts[1] = QStringLiteral("Head text");
    f.sheet->infoTexts[2] = QStringLiteral("Bottom text");
    ASSERT_TRUE(f.runs->DownloadPLU()) << f.ui.errors.join(u'\n').toStdString();
    ASSERT_EQ(f.rig.logCount(121), 4);

    // The update's sheet: message 3 long, none else; no information texts.
    const QString third = QStringLiteral("Third\r\n") + QString(300, u'c');
    f.sheet->messages = {QString(), QString(), third};
    f.sheet->infoTexts = {};
    f.warnings.clear();
    f.rig.sim.clearLog();
    ASSERT_TRUE(f.runs->UpdatePLU()) << f.ui.errors.join(u'\n').toStdString();
    EXPECT_EQ(f.rig.logCount(121), 0) << "no text block of another message is written over";
    EXPECT_EQ(f.rig.logCount([](const scalesim::LogEntry &e) { return e.command == 2 && e.length > 0; }), 0)
        << "no shop text goes";
    EXPECT_EQ(f.warnings, QStringList{QStringLiteral("Message 3 is longer than 248 characters; the scale gets its first 248.")});

    ASSERT_TRUE(f.runs->UploadPLU()) << f.ui.errors.join(u'\n').toStdString();
    EXPECT_EQ(f.sheet->messages.value(0), first);
    EXPECT_EQ(f.sheet->messages.value(1), second);
    EXPECT_EQ(f.sheet->messages.value(2), third.left(248));
    EXPECT_EQ(f.sheet->infoTexts[1], QStringLiteral("Head text"));
    EXPECT_EQ(f.sheet->infoTexts[2], QStringLiteral("Bottom text"));
}

// An update whose records the scale places by LF code while it answers one twice, the copy
// answering the next record, which was lost: the PLUs are looked for in the scale's table and
// the missing ones sent again, or the update fails saying so.
TEST(ItemdeskRuns, AnUpdateEndsWithEveryPluPlacedAsSent)
{
    using K = scalesim::FaultRule;
    struct Case { const char *name; std::vector<testsupport::FaultRow> faults; };
    const Case cases[] = {
        {"clean line", {}},
        {"a copy of an update record's acknowledgement answers the next record, which was lost",
         {{K::LateDuplicate, 11, -1, -1, 0, 5}, {K::Drop, 11, -1, -1, 1, 0}}},
        {"an update record's acknowledgement late past the retry, the next record lost",
         {{K::Delay, 11, -1, -1, 0, 300 * 3 / 2}, {K::Drop, 11, -1, -1, 2, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f({});
        f.nineRows();
        ASSERT_TRUE(f.runs->DownloadPLU());
        for (int r = 1; r <= 9; ++r)
            f.sheet->setCell(ColPrice, r, QStringLiteral("%1.50").arg(10 + r));
        f.row(10, QStringLiteral("Ten"), 110, QStringLiteral("10.00"));
        f.sheet->UpdatePluCount();
        testsupport::setFaults(f.rig.sim, 0, c.faults);
        if (!f.runs->UpdatePLU()) {
            EXPECT_FALSE(c.faults.empty()) << "the update failed on a clean line: "
                                           << f.ui.errors.join(u'\n').toStdString();
            EXPECT_FALSE(f.ui.errors.isEmpty()) << "a failed update says nothing";
            continue;
        }
        EXPECT_TRUE(f.ui.errors.isEmpty());
        const QList<scalesim::HeldPlu> held = f.held();
        ASSERT_EQ(held.size(), 10);
        for (int r = 1; r <= 9; ++r)
            EXPECT_EQ(held[r - 1].unitPrice, (10 + r) * 100 + 50) << r;
        EXPECT_EQ(held[9].name, "Ten");
    }
}

TEST(ItemdeskRuns, MessageDownloadAndHotkeyDownload)
{
    scalesim::ScaleModel model;
    model.plu = scalesim::ScaleModel::PluUnlimited;
    model.family = scalesim::ScaleModel::KT;
    Fixture f(model);
    f.nineRows();
    f.sheet->messages = {QStringLiteral("Only")};
    ASSERT_TRUE(f.runs->DownloadMessages()) << f.ui.errors.join(u'\n').toStdString();
    EXPECT_EQ(f.rig.logCount(1), 0);
    EXPECT_EQ(f.rig.logCount(2, 816), 1);
    QStringList keys(224, QStringLiteral("-1"));
    keys[0] = QStringLiteral("101");
    keys[223] = QStringLiteral("105");
    ASSERT_TRUE(f.runs->DownloadHotkeys(keys));
    EXPECT_EQ(f.rig.logCount(2, 1016), 1);
    EXPECT_EQ(f.rig.logCount(2, 1018), 1);
    // The keys come back on the sheet's rows of those LF codes.
    ASSERT_TRUE(f.runs->DownloadPLU());
    for (int r = 1; r <= 9; ++r)
        f.sheet->setCell(ColHotkey, r, QStringLiteral("0"));
    ASSERT_TRUE(f.runs->DownloadPLU());
    ASSERT_TRUE(f.runs->DownloadHotkeys(keys));
    ASSERT_TRUE(f.runs->UploadPLU());
    EXPECT_EQ(f.sheet->cell(ColHotkey, 1), QStringLiteral("1"));
    EXPECT_EQ(f.sheet->cell(ColHotkey, 5), QStringLiteral("224"));
    EXPECT_EQ(f.sheet->cell(ColHotkey, 2), QStringLiteral("0"));
}

// Keys taken off the keyboard layout do not stay on the scale: the second download, with keys
// 85..168 free, leaves none of the first one's LF codes there.
TEST(ItemdeskRuns, ClearedKeysLeaveNoStaleKeyOnTheScale)
{
    using M = scalesim::ScaleModel;
    for (const M::Plu plu : {M::Plu1024, M::Plu5120, M::PluUnlimited}) {
        SCOPED_TRACE(int(plu));
        M model;
        model.plu = plu;
        if (plu == M::PluUnlimited)
            model.family = M::KT;
        Fixture f(model);
        QStringList keys(224, QStringLiteral("-1"));
        for (int k = 0; k < 168; ++k)
            keys[k] = QString::number(1000 + k);
        ASSERT_TRUE(f.runs->DownloadHotkeys(keys)) << f.ui.errors.join(u'\n').toStdString();
        const auto held = [&] { return f.rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldKeys(s); }); };
        EXPECT_EQ(held()[100], 1100);
        for (int k = 84; k < 168; ++k)
            keys[k] = QStringLiteral("-1");
        ASSERT_TRUE(f.runs->DownloadHotkeys(keys)) << f.ui.errors.join(u'\n').toStdString();
        const QList<qint32> after = held();
        EXPECT_EQ(after[0], 1000);
        for (int k = 84; k < 168; ++k)
            EXPECT_EQ(after[k], 0) << "key " << k + 1 << " kept an LF code of the first download";
    }
}

TEST(ItemdeskRuns, SideTableRecords)
{
    QList<Department> deps;
    for (int i = 1; i <= 16; ++i)
        deps << Department{i, QStringLiteral("Dept %1").arg(i), true, i % 2 == 0, i == 3 ? 2.5 : 0, 0};
    const QByteArray b = DepartmentBlock(deps.mid(0, 15));
    EXPECT_EQ(quint8(b[0]), 0x10);
    EXPECT_EQ(quint8(b[16]), 0x11);
    EXPECT_EQ(quint8(b[17]), 2);
    EXPECT_EQ(b.mid(18, 14), QByteArray("Dept 2").leftJustified(14, '\0'));
    const QByteArray g = GstBlock(deps.mid(0, 50), 0, 1);
    EXPECT_EQ(g.mid(2 + 10, 5).toHex(), "0302500000");   // department 3: CGST 2.5 -> 02 50

    Fixture f({});
    // 16 departments: two blocks at 0002h and 0102h; the rates in one block of all 16. Each
    // table is read back once on a clean line.
    ASSERT_TRUE(f.runs->SendDepartments(deps, true)) << f.ui.errors.join(u'\n').toStdString();
    EXPECT_EQ(f.rig.logCount(92, 0x0002), 1);
    EXPECT_EQ(f.rig.logCount(92, 0x0102), 1);
    const auto sub208 = [&](int sub) {
        return f.rig.logCount([&](const scalesim::LogEntry &e) { return e.command == 208 && quint8(e.data[0]) == sub; });
    };
    EXPECT_EQ(sub208(1), 1);
    EXPECT_EQ(f.rig.logCount(93), 2);
    EXPECT_EQ(sub208(2), 1);
    EXPECT_EQ(f.rig.logCount(14, 3), 0) << "no identification";
    const auto held = f.rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldDepartments(s); });
    ASSERT_EQ(held.size(), 16);
    EXPECT_EQ(held[2], std::make_tuple(0x10, 3, QByteArray("Dept 3"), 250, 0));
    EXPECT_EQ(held[15], std::make_tuple(0x11, 16, QByteArray("Dept 16"), 0, 0));
    QList<Department> back;
    ASSERT_TRUE(f.runs->ReadDepartments(back, true));
    ASSERT_EQ(back.size(), 16);
    EXPECT_EQ(back[2].name, QStringLiteral("Dept 3"));
    EXPECT_EQ(back[2].cgst, 2.5);
    EXPECT_TRUE(back[3].printName);
    EXPECT_FALSE(back[2].printName);

    // Package types: "12" goes as 00012 and comes back trimmed.
    QByteArray entries(70, '\0');
    entries.replace(0, 5, "00012");
    entries.replace(5, 5, "ABCDE");
    ASSERT_TRUE(f.runs->SendPackageTypes(entries));
    EXPECT_EQ(f.rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldPackageTypes(s); }), entries);
    EXPECT_EQ(sub208(4), 1);
    EXPECT_EQ(sub208(5), 1) << "read back once";
    QByteArray read;
    ASSERT_TRUE(f.runs->ReadPackageTypes(read));
    EXPECT_EQ(read, entries);

    // The scale number of the link dialog is the one connected, on the serial bus too.
    Fixture serial({}, true);
    serial.choice.serialNumber = 4321;
    serial.rig.sim.withScale(0, [](scalesim::SimScale &s) { s.serial = 4321; });
    ASSERT_TRUE(serial.runs->SendPackageTypes(entries)) << serial.ui.errors.join(u'\n').toStdString();
    serial.choice.serialNumber = 1234;
    EXPECT_FALSE(serial.runs->SendPackageTypes(entries));
}

// What each side-table run says at its end: a download that went through "Download success!"
// once the scale was let go, an upload nothing (its form saves and, for package types, says
// so), and a disconnect the scale does not acknowledge an error and no success.
TEST(ItemdeskRuns, SideTableRunsSayDownloadSuccessAndUploadsNothing)
{
    QList<Department> deps{Department{1, QStringLiteral("Fruit"), true, false, 0, 0}};
    QByteArray entries(70, '\0');
    entries.replace(0, 5, "00012");
    NutrientElementList elements;
    elements.addDefaults();
    struct Case {
        const char *what;
        std::function<bool(TransferRuns &)> run;
        bool success;   // says "Download success!"
    };
    const Case cases[] = {
        {"department download", [&](TransferRuns &r) { return r.SendDepartments(deps, true); }, true},
        {"department upload", [&](TransferRuns &r) {
             QList<Department> back;
             return r.ReadDepartments(back, true);
         }, false},
        {"package type download", [&](TransferRuns &r) { return r.SendPackageTypes(entries); }, true},
        {"package type upload", [&](TransferRuns &r) {
             QByteArray back;
             return r.ReadPackageTypes(back);
         }, false},
        {"nutrient list download", [&](TransferRuns &r) { return r.SendNutrientList(elements); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f({});
        ASSERT_TRUE(c.run(*f.runs)) << f.ui.errors.join(u'\n').toStdString();
        EXPECT_TRUE(f.ui.errors.isEmpty());
        EXPECT_EQ(f.ui.informs, c.success ? QStringList{f.startup.language->LangStr(QStringLiteral("sDownloadSucc"))}
                                          : QStringList{});
        // The scale never acknowledges the disconnect: the error is told, no success.
        Fixture g({});
        scalesim::FaultRule silent;
        silent.kind = scalesim::FaultRule::Silence;
        silent.command = 14;
        silent.sub = 2;
        silent.count = 0;
        g.rig.sim.addFault(0, silent);
        g.rig.comm.setRetryCount(0);
        EXPECT_FALSE(c.run(*g.runs));
        EXPECT_EQ(g.ui.errors.size(), 1);
        EXPECT_TRUE(g.ui.informs.isEmpty());
    }
}

// The side tables sent while the scale answers a record twice (the copy answering the next
// record, which was lost), answers late, or answers a read twice while the next read's own
// answer is on its way: a download ends with the scale holding what was sent, or fails saying
// so; an upload gives back what the scale holds. Before each download the scale holds another
// table, so a lost first block (which starts the list anew) would leave that one's entries.
TEST(ItemdeskRuns, SideTablesEndWithTheScaleHoldingWhatWasSent)
{
    using K = scalesim::FaultRule;
    enum Table { Departments, PackageTypes };
    // A 208 record's data bytes 0..1: its sub-code and (rates) its block.
    const auto sub = [](int code, int index) { return code | index << 8; };
    const int late = 300 * 3 / 2;
    struct Case { const char *name; Table table; std::vector<testsupport::FaultRow> download, upload; };
    const std::vector<testsupport::FaultRow> deptReadCopy = {{K::LateDuplicate, 93, 0, -1, 0, 5}, {K::Delay, 93, 256, -1, 0, 25}};
    const std::vector<testsupport::FaultRow> rateReadCopy = {{K::LateDuplicate, 208, -1, sub(2, 0), 0, 5},
                                                             {K::Delay, 208, -1, sub(2, 1), 0, 25}};
    const Case cases[] = {
        {"departments, clean line", Departments, {}, {}},
        {"a copy of a department block's acknowledgement answers the next block, which was lost", Departments,
         {{K::LateDuplicate, 92, -1, -1, 0, 5}, {K::Drop, 92, -1, -1, 1, 0}}, {}},
        {"the first department block lost behind a copy of the connect's acknowledgement", Departments,
         {{K::LateDuplicate, 14, 1, -1, 0, 5}, {K::Drop, 92, -1, -1, 0, 0}}, {}},
        {"a department block's acknowledgement late past the retry, the next block lost", Departments,
         {{K::Delay, 92, -1, -1, 1, late}, {K::Drop, 92, -1, -1, 2, 0}}, {}},
        {"a copy of a rate block's acknowledgement answers the next rate block, which was lost", Departments,
         {{K::LateDuplicate, 208, -1, sub(1, 0), 0, 5}, {K::Drop, 208, -1, sub(1, 1), 0, 0}}, {}},
        {"a copy of a department block's answer lands while the next block's answer is on its way", Departments,
         deptReadCopy, deptReadCopy},
        {"a copy of a rate block's answer lands while the next block's answer is on its way", Departments, rateReadCopy,
         rateReadCopy},
        {"package types, clean line", PackageTypes, {}, {}},
        {"the package types lost behind a copy of the connect's acknowledgement", PackageTypes,
         {{K::LateDuplicate, 14, 1, -1, 0, 5}, {K::Drop, 208, -1, -1, 0, 0}}, {}},
        {"the package types' read answered late past the retry", PackageTypes, {{K::Delay, 208, -1, sub(5, 0), 0, late}},
         {{K::Delay, 208, -1, sub(5, 0), 0, late}}},
    };
    QList<Department> old, deps;
    for (int i = 1; i <= 20; ++i)
        old << Department{i, QStringLiteral("Old %1").arg(i), false, true, 1, 1};
    old << Department{70, QStringLiteral("Gone"), true, true, 0, 0};
    for (int i = 1; i <= 55; ++i)
        deps << Department{i, QStringLiteral("Dept %1").arg(i), i % 3 != 0, i % 2 == 0, (i % 7) * 0.5, (i % 5) * 1.25};
    const QByteArray oldTypes = QByteArray("99999").repeated(14);
    QByteArray types;
    for (int k = 0; k < 14; ++k)
        types += QByteArray::number(10100 + 7 * k);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f({});
        const bool departments = c.table == Departments;
        ASSERT_TRUE(departments ? f.runs->SendDepartments(old, true) : f.runs->SendPackageTypes(oldTypes));
        testsupport::setFaults(f.rig.sim, 0, c.download);
        const bool sent = departments ? f.runs->SendDepartments(deps, true) : f.runs->SendPackageTypes(types);
        if (!sent) {
            EXPECT_FALSE(c.download.empty()) << "the download failed on a clean line: "
                                             << f.ui.errors.join(u'\n').toStdString();
            EXPECT_FALSE(f.ui.errors.isEmpty()) << "a failed download says nothing";
            continue;
        }
        EXPECT_TRUE(f.ui.errors.isEmpty());
        testsupport::setFaults(f.rig.sim, 0, c.upload);
        if (departments) {
            const auto held = f.rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldDepartments(s); });
            if (held.size() != deps.size()) {
                ADD_FAILURE() << "the scale holds " << held.size() << " departments, not " << deps.size();
                continue;
            }
            for (int i = 0; i < deps.size(); ++i) {
                const Department &d = deps[i];
                EXPECT_EQ(held[i], std::make_tuple((d.printId ? 0x10 : 0) | (d.printName ? 1 : 0), d.id, d.name.toLatin1(),
                                                   qRound(d.cgst * 100), qRound(d.sgst * 100)))
                    << d.id;
            }
            QList<Department> back;
            EXPECT_TRUE(f.runs->ReadDepartments(back, true)) << f.ui.errors.join(u'\n').toStdString();
            if (back.size() != deps.size()) {
                ADD_FAILURE() << "the upload gave " << back.size() << " departments, not " << deps.size();
                continue;
            }
            for (int i = 0; i < deps.size(); ++i) {
                EXPECT_EQ(back[i].id, deps[i].id);
                EXPECT_EQ(back[i].name, deps[i].name) << deps[i].id;
                EXPECT_EQ(back[i].printName, deps[i].printName) << deps[i].id;
                EXPECT_EQ(back[i].cgst, deps[i].cgst) << deps[i].id;
                EXPECT_EQ(back[i].sgst, deps[i].sgst) << deps[i].id;
            }
        } else {
            EXPECT_EQ(f.rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldPackageTypes(s); }), types);
            QByteArray back;
            EXPECT_TRUE(f.runs->ReadPackageTypes(back)) << f.ui.errors.join(u'\n').toStdString();
            EXPECT_EQ(back, types);
        }
    }
}

// The nutrition records (which no read gives back: they count on their acknowledgement) sent
// with the download while the scale loses one or answers late, and the rebate table and
// schedule (which are read back) while the scale answers a record twice, the copy answering the
// next record, which was lost. The scale first holds an earlier download with more nutrition
// values, so a lost clear would leave some of them. Each faulty download ends with the scale
// holding what a clean one leaves, or fails saying so.
TEST(ItemdeskRuns, NutritionAndRebatesEndOnTheScaleAsSent)
{
    using K = scalesim::FaultRule;
    struct Case { const char *name; std::vector<testsupport::FaultRow> faults; };
    const Case cases[] = {
        {"clean line", {}},
        {"a nutrition record lost", {{K::Drop, 129, -1, -1, 1, 0}}},
        {"the nutrient list lost", {{K::Drop, 89, -1, -1, 0, 0}}},
        {"the nutrition clear answered twice", {{K::LateDuplicate, 128, -1, -1, 0, 5}}},
        {"the first rebate block lost behind a copy of the table start's acknowledgement",
         {{K::LateDuplicate, 177, -1, -1, 0, 5}, {K::Drop, 176, -1, -1, 0, 0}}},
        {"the schedule lost behind a copy of the last rebate block's acknowledgement",
         {{K::LateDuplicate, 176, -1, -1, 12, 5}, {K::Drop, 14, 9, -1, 0, 0}}},
    };
    // What the scale holds of the download: its nutrition values and the rebate blocks.
    using Held = std::pair<QList<std::tuple<QByteArray, QByteArray, QList<int>, QList<int>>>, QList<QByteArray>>;
    std::optional<Held> clean;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scalesim::ScaleModel model;
        model.byte23 = 1;   // the new rebate table
        Fixture f(model);
        for (int r = 1; r <= 12; ++r)
            f.row(r, QStringLiteral("Item %1").arg(r), 100 + r, QStringLiteral("%1.25").arg(r));
        f.sheet->UpdatePluCount();
        f.sheet->setFileName(f.rig.folder.file(QStringLiteral("shop.txp")));
        QDir().mkpath(f.rig.folder.file(QStringLiteral("DB")));
        NutrientElementList elements;
        elements.addDefaults();
        ASSERT_TRUE(elements.save(NutritionSetFileName(f.rig.folder.path(), f.sheet->fileName())));
        const auto values = [&](int plus, double scale) {
            LfcodeNutritionTable t;
            for (int r = 1; r <= plus; ++r)
                t.rows << NutritionRow{QString::number(100 + r), 1 + r % 12, r * scale, r + scale, 0};
            ASSERT_TRUE(t.save(LfcodeNutritionFileName(f.rig.folder.path(), f.sheet->fileName())));
        };
        f.choices = DownloadChoices{true, false, true, false, true};
        values(10, 1);
        f.sheet->rebates.dates.items[0].isUse = true;
        f.sheet->rebates.dates.items[0].Discount = 15;
        ASSERT_TRUE(f.runs->DownloadPLU()) << f.ui.errors.join(u'\n').toStdString();
        values(6, 2);
        f.sheet->rebates.dates.items[1].isUse = true;
        f.sheet->rebates.dates.items[1].Discount = 25;
        f.sheet->rebates.period.section(2, 1)[2] = 40;
        testsupport::setFaults(f.rig.sim, 0, c.faults);
        if (!f.runs->DownloadPLU()) {
            EXPECT_FALSE(c.faults.empty()) << "the download failed on a clean line: "
                                           << f.ui.errors.join(u'\n').toStdString();
            EXPECT_FALSE(f.ui.errors.isEmpty()) << "a failed download says nothing";
            continue;
        }
        EXPECT_TRUE(f.ui.errors.isEmpty());
        const Held held = f.rig.sim.withScale(0, [](scalesim::SimScale &s) {
            Held h;
            for (const scalesim::HeldNutrition &n : scalesim::heldNutrition(s))
                h.first << std::make_tuple(n.lfBytes, n.name, n.nrv, n.content);
            for (int b = 0; b < 13; ++b)
                h.second << s.block(scalesim::commandArea(176), b);
            h.second << s.block(scalesim::kRom, 254).mid(156);
            return h;
        });
        EXPECT_EQ(held.first.size(), 6);
        if (!clean) {
            clean = held;
            continue;
        }
        EXPECT_EQ(held.first, clean->first) << "the nutrition values";
        for (int b = 0; b < held.second.size(); ++b)
            EXPECT_EQ(held.second[b], clean->second[b]) << (b < 13 ? "rebate block " : "the schedule ") << b;
    }
}

TEST(ItemdeskRuns, NutritionGoesWithTheDownload)
{
    Fixture f({}, false, "[PLU]\r\nLfcodeLen=7\r\n");
    f.nineRows();
    f.sheet->setCell(ColLfCode, 9, QStringLiteral("1234567"));
    f.sheet->setFileName(f.rig.folder.file(QStringLiteral("shop.txp")));
    QDir().mkpath(f.rig.folder.file(QStringLiteral("DB")));
    NutrientElementList elements;
    elements.addDefaults();
    elements.rows[0].name = QStringLiteral("Energy");
    elements.rows[0].unit = 1;
    elements.rows[1].name = QStringLiteral("Protein");
    elements.rows[1].unit = 2;
    ASSERT_TRUE(elements.save(NutritionSetFileName(f.rig.folder.path(), f.sheet->fileName())));
    LfcodeNutritionTable values;
    values.rows << NutritionRow{QStringLiteral("101"), 1, 250, 12.5, 0} << NutritionRow{QStringLiteral("101"), 2, 3.4, 7, 0}
                << NutritionRow{QStringLiteral("103"), 2, 1.5, 0, 0} << NutritionRow{QStringLiteral("1234567"), 1, 9, 1, 0};
    ASSERT_TRUE(values.save(LfcodeNutritionFileName(f.rig.folder.path(), f.sheet->fileName())));
    f.choices = DownloadChoices{true, false, false, false, true};
    f.rig.sim.clearLog();
    ASSERT_TRUE(f.runs->DownloadPLU()) << (f.ui.errors + f.warnings).join(u'\n').toStdString();
    // The PLUs' connection is let go and the nutrition has one of its own, let go at its end;
    // one box says the run went through.
    QList<int> order;   // 1 connect, 2 disconnect, 89 the nutrient list, 129 nutrition values
    for (const scalesim::LogEntry &e : f.rig.sim.log())
        if (e.command == 14 && (e.address == 1 || e.address == 2))
            order << e.address;
        else if ((e.command == 89 || e.command == 129) && (order.isEmpty() || order.last() != e.command))
            order << e.command;
    EXPECT_EQ(order, (QList<int>{1, 2, 1, 89, 129, 2}));
    EXPECT_EQ(f.ui.informs, QStringList{f.startup.language->LangStr(QStringLiteral("sCommunicateOK"))});
    EXPECT_EQ(f.rig.logCount(89, 0), 1);
    EXPECT_EQ(f.rig.logCount(128, 0), 1);
    EXPECT_EQ(f.rig.logCount(129, 0), 1) << "three PLUs with values: one record";
    const auto nutrients = f.rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldNutrients(s); });
    ASSERT_EQ(nutrients.size(), 12);
    EXPECT_EQ(nutrients[1], qMakePair(QByteArray("Protein"), 2));
    const auto held = f.rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldNutrition(s); });
    ASSERT_EQ(held.size(), 3);
    EXPECT_EQ(held[0].lfBytes, "000101");   // LfcodeLen 7: 6 BCD digits where they hold the code
    EXPECT_EQ(held[0].name, "Item 1");
    EXPECT_EQ(held[0].nrv[0], 0x8000 + 1250);
    EXPECT_EQ(held[0].content[0], 250);
    EXPECT_EQ(held[0].content[1], 34);   // g: times 10
    EXPECT_EQ(held[0].nrv[2], 0);
    EXPECT_EQ(held[2].lfBytes, "12d687") << "a 7-digit LF code is not cut to 6";

    // On the serial bus the port is closed and opened again for the nutrition's connection.
    Fixture bus({}, true, "[PLU]\r\nLfcodeLen=7\r\n");
    bus.nineRows();
    bus.sheet->setFileName(f.sheet->fileName());
    QDir().mkpath(bus.rig.folder.file(QStringLiteral("DB")));
    for (const QString &file : {NutritionSetFileName(f.rig.folder.path(), f.sheet->fileName()),
                                LfcodeNutritionFileName(f.rig.folder.path(), f.sheet->fileName())})
        ASSERT_TRUE(QFile::copy(file, QDir(bus.rig.folder.file(QStringLiteral("DB"))).filePath(QFileInfo(file).fileName())));
    bus.choices = DownloadChoices{true, false, false, false, true};
    ASSERT_TRUE(bus.runs->DownloadPLU()) << bus.ui.errors.join(u'\n').toStdString();
    EXPECT_EQ(bus.rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldNutrition(s); }).size(), 2)
        << "PLUs 1 and 3 (row 9's LF code is its own on this sheet)";
    EXPECT_EQ(bus.rig.logCount(14, 1), 2);

    // A sheet without nutrition tables sends none, and the download still succeeds.
    Fixture g({});
    g.nineRows();
    g.choices = DownloadChoices{true, false, false, false, true};
    ASSERT_TRUE(g.runs->DownloadPLU());
    EXPECT_EQ(g.rig.logCount(129), 0);
}

// The nutrition record carries the LF code as 6 BCD digits, whatever the LF code length; only a
// code that 6 BCD digits cannot hold (1234567 with LfcodeLen 7) goes as the 24-bit number its
// PLU record carries.
TEST(ItemdeskRuns, NutritionSlotsCarryTheLfCodeAsSixBcdDigitsWhereTheyHoldIt)
{
    for (int lfcodeLen : {6, 7}) {
        SCOPED_TRACE(lfcodeLen);
        Fixture f({}, false, "[PLU]\r\nLfcodeLen=" + QByteArray::number(lfcodeLen) + "\r\n");
        f.nineRows();
        if (lfcodeLen == 7)
            f.sheet->setCell(ColLfCode, 9, QStringLiteral("1234567"));
        f.sheet->setFileName(f.rig.folder.file(QStringLiteral("shop.txp")));
        QDir().mkpath(f.rig.folder.file(QStringLiteral("DB")));
        NutrientElementList elements;
        elements.addDefaults();
        ASSERT_TRUE(elements.save(NutritionSetFileName(f.rig.folder.path(), f.sheet->fileName())));
        LfcodeNutritionTable values;
        for (int r : {1, 5, 9})
            values.rows << NutritionRow{f.sheet->cell(ColLfCode, r), 1, double(r), 1, 0};
        ASSERT_TRUE(values.save(LfcodeNutritionFileName(f.rig.folder.path(), f.sheet->fileName())));
        f.choices = DownloadChoices{true, false, false, false, true};
        ASSERT_TRUE(f.runs->DownloadPLU()) << (f.ui.errors + f.warnings).join(u'\n').toStdString();
        const auto held = f.rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldNutrition(s); });
        ASSERT_EQ(held.size(), 3);
        QList<QByteArray> lf;
        for (const scalesim::HeldNutrition &n : held)
            lf << n.lfBytes;
        std::sort(lf.begin(), lf.end());
        if (lfcodeLen == 6)
            EXPECT_EQ(lf, (QList<QByteArray>{"000101", "000105", "000109"}));
        else
            EXPECT_EQ(lf, (QList<QByteArray>{"000101", "000105", "12d687"}));   // 1234567 = 12D687h
    }
}

// The two forms of the nutrition key meet: 100000 as six BCD digits is 10 00 00, and so is
// 1048576 (100000h) as a 24-bit number. Two PLUs with nutrition under such codes stop the
// download before the scale is touched, both named; without nutrition the one PLU goes.
TEST(ItemdeskRuns, TwoPlusWhoseNutritionKeysMeetStopTheDownloadFirst)
{
    Fixture f({}, false, "[PLU]\r\nLfcodeLen=7\r\n");
    f.nineRows();
    f.sheet->setCell(ColLfCode, 2, QStringLiteral("100000"));
    f.sheet->setCell(ColLfCode, 7, QStringLiteral("1048576"));
    f.sheet->setFileName(f.rig.folder.file(QStringLiteral("shop.txp")));
    QDir().mkpath(f.rig.folder.file(QStringLiteral("DB")));
    NutrientElementList elements;
    elements.addDefaults();
    ASSERT_TRUE(elements.save(NutritionSetFileName(f.rig.folder.path(), f.sheet->fileName())));
    LfcodeNutritionTable values;
    for (int r : {2, 7})
        values.rows << NutritionRow{f.sheet->cell(ColLfCode, r), 1, double(r), 1, 0};
    ASSERT_TRUE(values.save(LfcodeNutritionFileName(f.rig.folder.path(), f.sheet->fileName())));
    f.choices = DownloadChoices{true, false, false, false, true};
    EXPECT_FALSE(f.runs->DownloadPLU());
    EXPECT_EQ(f.rig.logCount(14), 0) << "the scale is not touched";
    ASSERT_EQ(f.warnings.size(), 1);
    EXPECT_TRUE(f.warnings[0].contains(QStringLiteral("Row 2, LF code 100000, and row 7, LF code 1048576")))
        << f.warnings[0].toStdString();
}

// Nutrition rows of the sheet's PLUs that the scale could not take stop the download before the
// scale is touched, each named; rows of LF codes the sheet does not hold are not judged, and the
// file keeps them all.
TEST(ItemdeskRuns, NutritionRowsTheScaleCannotTakeStopTheDownloadFirst)
{
    Fixture f({});
    f.nineRows();
    f.sheet->setFileName(f.rig.folder.file(QStringLiteral("shop.txp")));
    QDir().mkpath(f.rig.folder.file(QStringLiteral("DB")));
    NutrientElementList elements;
    elements.addDefaults();
    elements.rows[1].unit = 4;   // ug: content x 100
    const QString setFile = NutritionSetFileName(f.rig.folder.path(), f.sheet->fileName());
    const QString valueFile = LfcodeNutritionFileName(f.rig.folder.path(), f.sheet->fileName());
    ASSERT_TRUE(elements.save(setFile));
    LfcodeNutritionTable values;
    values.rows << NutritionRow{QStringLiteral("101"), 1, 10, 400, 0}          // NRV past 327.67
                << NutritionRow{QStringLiteral("102"), 2, 655.36, 1, 0}        // 65536 in 16 bits
                << NutritionRow{QStringLiteral("103"), 1, -1, 1, 0}            // negative
                << NutritionRow{QStringLiteral("104"), 13, 1e9, 1e9, 0}       // no element of the 12: not sent
                << NutritionRow{QStringLiteral("999"), 1, 1e9, 1e9, 0}        // no PLU of the sheet
                << NutritionRow{QString(), 1, 1, 1, 0};
    ASSERT_TRUE(values.save(valueFile));
    const auto bytesOf = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray onDisk = bytesOf(valueFile);
    ASSERT_FALSE(onDisk.isEmpty());
    f.choices = DownloadChoices{true, false, false, false, true};
    EXPECT_FALSE(f.runs->DownloadPLU());
    EXPECT_EQ(f.rig.logCount(14), 0) << "the scale is not touched";
    ASSERT_EQ(f.warnings.size(), 1);
    const QStringList lines = f.warnings[0].split(u'\n');
    ASSERT_EQ(lines.size(), 4) << f.warnings[0].toStdString();
    EXPECT_EQ(lines[0], f.startup.language->LangStr(QStringLiteral("sDownloadNutridataerr")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Row 1, LF code 101, nutrient 1: the NRV% 400"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Row 2, LF code 102, nutrient 2: the content 655.36"))) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("Row 3, LF code 103, nutrient 1: the content -1"))) << lines[3].toStdString();
    EXPECT_EQ(bytesOf(valueFile), onDisk);

    // Without the nutrition the same sheet goes.
    f.warnings.clear();
    f.choices = DownloadChoices{true, false, false, false, false};
    EXPECT_TRUE(f.runs->DownloadPLU()) << (f.ui.errors + f.warnings).join(u'\n').toStdString();
}

// The nutrition download's steps: the nutrient list (its failure told as such), the clear and
// the values, each with its status line.
TEST(ItemdeskRuns, NutritionStepsShowTheirStatusAndAFailedListIsToldAsSuch)
{
    for (bool refuseList : {false, true}) {
        SCOPED_TRACE(refuseList);
        Fixture f({});
        f.nineRows();
        f.sheet->setFileName(f.rig.folder.file(QStringLiteral("shop.txp")));
        QDir().mkpath(f.rig.folder.file(QStringLiteral("DB")));
        NutrientElementList elements;
        elements.addDefaults();
        ASSERT_TRUE(elements.save(NutritionSetFileName(f.rig.folder.path(), f.sheet->fileName())));
        LfcodeNutritionTable values;
        values.rows << NutritionRow{QStringLiteral("101"), 1, 10, 4, 0};
        ASSERT_TRUE(values.save(LfcodeNutritionFileName(f.rig.folder.path(), f.sheet->fileName())));
        if (refuseList) {
            scalesim::FaultRule refuse;
            refuse.command = 89;
            refuse.count = 0;
            f.rig.sim.addFault(0, refuse);
        }
        f.choices = DownloadChoices{true, false, false, false, true};
        const auto lang = [&](const char *id) { return f.startup.language->LangStr(QString::fromLatin1(id)); };
        if (refuseList) {
            EXPECT_FALSE(f.runs->DownloadPLU());
            ASSERT_EQ(f.ui.errors.size(), 1);
            EXPECT_TRUE(f.ui.errors[0].startsWith(lang("sCommunicateError") + u'\n' + lang("sDownloadNutrierr")))
                << f.ui.errors[0].toStdString();
            EXPECT_EQ(f.rig.logCount(128), 0);
            EXPECT_FALSE(f.ui.statuses.contains(lang("sClearnutridata")));
            continue;
        }
        ASSERT_TRUE(f.runs->DownloadPLU()) << f.ui.errors.join(u'\n').toStdString();
        const qsizetype list = f.ui.statuses.indexOf(lang("sDownloadNutri"));
        const qsizetype clear = f.ui.statuses.indexOf(lang("sClearnutridata"));
        const qsizetype data = f.ui.statuses.indexOf(lang("sDownloadNutridata"));
        EXPECT_TRUE(list >= 0 && list < clear && clear < data) << f.ui.statuses.join(u'|').toStdString();
    }
}

// An in-use date rebate the scale's table cannot hold is refused, named, before anything is
// written to the scale; a scale without the date table takes the download.
TEST(ItemdeskRuns, ADateRebateTheTableCannotHoldStopsTheDownloadFirst)
{
    struct Case {
        const char *what;
        std::function<void(TRebateDisItem &)> spoil;
        const char *why;
    };
    const Case cases[] = {
        {"amount past 8 digits", [](TRebateDisItem &e) { e.Flag = 1; e.DisAmt = 1e9; }, "the amount 1000000000"},
        {"negative amount", [](TRebateDisItem &e) { e.Flag = 1; e.DisAmt = -1; }, "the amount -1.00 is not from 0"},
        {"year past 9999", [](TRebateDisItem &e) { e.EDate = QDateTime(QDate(10000, 1, 1), QTime(0, 0)); }, "the end is not a date"},
        {"rebate past a byte", [](TRebateDisItem &e) { e.Discount = 300; }, "the rebate 300 is not from 0 to 255"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        scalesim::ScaleModel model;
        model.byte23 = 1;   // the new rebate table
        Fixture f(model);
        f.nineRows();
        TRebateDisItem &e = f.sheet->rebates.dates.items[4];
        e.isUse = true;
        e.Discount = 10;
        c.spoil(e);
        EXPECT_FALSE(f.runs->DownloadPLU());
        ASSERT_EQ(f.ui.errors.size(), 1);
        EXPECT_TRUE(f.ui.errors[0].contains(QStringLiteral("Date rebate mode 2, entry 2: ") + QLatin1String(c.why)))
            << f.ui.errors[0].toStdString();
        EXPECT_EQ(f.rig.logCount(14, 4), 0) << "nothing cleared";
        EXPECT_EQ(f.rig.logCount(1), 0);
        EXPECT_EQ(f.rig.logCount(177), 0);
        EXPECT_EQ(f.rig.logCount(176), 0);

        Fixture old({});
        old.nineRows();
        old.sheet->rebates.dates.items[4] = e;
        EXPECT_TRUE(old.runs->DownloadPLU()) << old.ui.errors.join(u'\n').toStdString();
        EXPECT_EQ(old.rig.logCount(176), 0);
    }
}

// Department and nutrient names go in 14 bytes and a nutrition slot's PLU name in 12: a
// double-byte character that does not fit whole is left out, never cut to its lead byte.
TEST(ItemdeskRuns, DoubleByteNamesAreCutOnCharacterBoundariesOnTheWire)
{
    struct Page {
        QByteArray was = tmk::AnsiCodec::current().codePage();
        Page() { tmk::AnsiCodec::setCurrent("GBK"); }
        ~Page() { tmk::AnsiCodec::setCurrent(was); }
    } page;
    const QString name = QStringLiteral("A苹果香蕉葡萄梨");   // 1 + 7 x 2 = 15 bytes
    const QByteArray gbk = tmk::toAnsi(name);
    ASSERT_EQ(gbk.size(), 15);
    Fixture f({});
    ASSERT_TRUE(f.runs->SendDepartments({Department{1, name, true, true, 0, 0}}, false)) << f.ui.errors.join(u'\n').toStdString();
    const auto deps = f.rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldDepartments(s); });
    ASSERT_EQ(deps.size(), 1);
    EXPECT_EQ(std::get<2>(deps[0]), gbk.left(13)) << "A and six characters";
    QList<Department> back;
    ASSERT_TRUE(f.runs->ReadDepartments(back, false));
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0].name, name.left(7));

    NutrientElementList elements;
    elements.addDefaults();
    elements.rows[0].name = name;
    ASSERT_TRUE(f.runs->SendNutrientList(elements)) << f.ui.errors.join(u'\n').toStdString();
    const auto nutrients = f.rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldNutrients(s); });
    ASSERT_EQ(nutrients.size(), 12);
    EXPECT_EQ(nutrients[0].first, gbk.left(13));
    EXPECT_EQ(NutrientListBlock(BuildNutrientList(elements)).mid(1, 14), gbk.left(13) + '\0');

    // The PLU name of a nutrition slot: 12 bytes, A and five characters, then 00h.
    NutritionPlu plu;
    plu.lfCode = 101;
    plu.name = name;
    plu.rows << NutritionRow{QStringLiteral("101"), 1, 1, 1, 0};
    EXPECT_EQ(NutritionSlot(plu, BuildNutrientList(elements), 6).mid(4, 12), gbk.left(11) + '\0');
}

// A serial port that cannot be opened ends a run without a word: the progress window goes,
// no error, nothing sent. An address that names no scale is still told.
TEST(ItemdeskRuns, APortThatCannotBeOpenedEndsTheRunSilently)
{
    Fixture f({}, true);
    f.nineRows();
    tmk::SerialPortMap map;
    map.setDevice(3, f.rig.folder.file(QStringLiteral("no-such-port")));
    f.rig.comm.setPortMap(map);
    f.choice = tmk::LinkTarget::serial(3, 0, 1234);
    const std::function<bool(TransferRuns &)> runs[] = {
        [](TransferRuns &r) { return r.DownloadPLU(); }, [](TransferRuns &r) { return r.UpdatePLU(); },
        [](TransferRuns &r) { return r.UploadPLU(); }, [](TransferRuns &r) { return r.ClearAccount(); },
        [](TransferRuns &r) { return r.DownloadMessages(); }};
    for (const auto &run : runs) {
        f.ui.closes = 0;
        EXPECT_FALSE(run(*f.runs));
        EXPECT_TRUE(f.ui.errors.isEmpty()) << f.ui.errors.join(u'\n').toStdString();
        EXPECT_TRUE(f.ui.informs.isEmpty());
        EXPECT_TRUE(f.warnings.isEmpty()) << f.warnings.join(u'\n').toStdString();
        EXPECT_GE(f.ui.closes, 1) << "the progress window goes";
    }
    EXPECT_EQ(f.rig.sim.log().size(), 0);

    f.choice = tmk::LinkTarget::fromAddressText(QStringLiteral("no scale"));
    ASSERT_FALSE(f.choice.usable());
    EXPECT_FALSE(f.runs->ClearAccount());
    EXPECT_EQ(f.ui.errors.size(), 1);
}

TEST(ItemdeskRuns, MessageMapListsTheFreeNumbers)
{
    TMessagemap m(nullptr);
    m.map = QByteArray::fromHex("7FFF00");
    m.BuildFreeList();
    ASSERT_EQ(m.freeList.size(), 9);
    EXPECT_EQ(m.FreeNumber(0), QStringLiteral("1"));
    EXPECT_EQ(m.FreeNumber(1), QStringLiteral("24"));
    EXPECT_EQ(m.FreeNumber(8), QStringLiteral("17"));
    m.SetText(0, QStringLiteral(" a "));
    m.SetText(2, QStringLiteral("c"));
    QStringList texts;
    m.GetTexts(texts);
    EXPECT_EQ(texts, QStringList({QStringLiteral("a"), QStringLiteral("\r\n").repeated(7), QStringLiteral("c")}));

    // Read from a scale on the network: the messages it holds are not free.
    scalesim::ScaleModel model;
    model.messages = scalesim::ScaleModel::Msg1221;
    Fixture f(model);
    f.nineRows();
    ASSERT_TRUE(f.runs->DownloadPLU());
    TMessagemap net(&f.rig.comm);
    net.udpPort = f.choice.udpPort;
    net.askAddress = [](QString &address) {
        address = QStringLiteral("127.0.0.1");
        return true;
    };
    ASSERT_TRUE(net.ReadMap()) << net.lastProblem.toStdString();
    EXPECT_EQ(net.map.size(), 2560);
    EXPECT_FALSE(net.freeList.contains(QStringLiteral("1")));   // message 0: "Hello World"
    EXPECT_TRUE(net.freeList.contains(QStringLiteral("2")));
    EXPECT_FALSE(net.freeList.contains(QStringLiteral("3")));
    net.askAddress = [](QString &) { return false; };
    EXPECT_FALSE(net.ReadMap());
}

// Tian hong onto a scale that uses no message yet: the map hands out 8, 7, 6 (the numbers of a
// map byte from the highest down). Every text is kept under its number, every row names a
// message the sheet holds, and the scale gets each text where its PLU looks for it.
TEST(ItemdeskRuns, MessageNumbersOfTheMapKeepEveryImportedText)
{
    scalesim::ScaleModel model;
    model.messages = scalesim::ScaleModel::Msg1221;
    Fixture f(model);
    f.rig.folder.write(QStringLiteral("th.TXT"), "101,Rice,2.50,20,0,,Fresh rice\r\n102,Salt,1.00,20,1,,Sea salt\r\n"
                                                 "103,Figs,4.00,20,0,,Dried figs\r\n");
    TMessagemap map(&f.rig.comm);
    map.udpPort = f.choice.udpPort;
    map.askAddress = [](QString &address) {
        address = QStringLiteral("127.0.0.1");
        return true;
    };
    ASSERT_TRUE(map.ReadMap()) << map.lastProblem.toStdString();
    ASSERT_EQ(map.FreeNumber(0), QStringLiteral("8"));

    SheetFileEnv e;
    e.options.variant = tmk::PluLineVariant::PluManager;
    e.tianHongMap = [&map] { return &map; };
    QString error;
    QStringList problems;
    ASSERT_TRUE(OpenSheet(*f.sheet, f.rig.folder.file(QStringLiteral("th.TXT")), 13, e, &problems, &error))
        << error.toStdString();
    const QStringList texts = {QStringLiteral("Fresh rice"), QStringLiteral("Sea salt"), QStringLiteral("Dried figs")};
    ASSERT_EQ(f.sheet->messages.size(), 8);
    for (int r = 1; r <= 3; ++r) {
        const int number = f.sheet->cell(ColMessage1, r).toInt();
        EXPECT_EQ(number, 9 - r);
        EXPECT_EQ(f.sheet->messages.value(number - 1), texts[r - 1]) << r;
    }

    ASSERT_TRUE(f.runs->DownloadPLU()) << f.ui.errors.join(u'\n').toStdString();
    const QMap<int, QByteArray> held = f.rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldMessages(s); });
    const QList<scalesim::HeldPlu> plus = f.held();
    ASSERT_EQ(plus.size(), 3);
    for (int r = 1; r <= 3; ++r)
        EXPECT_EQ(held.value(plus[r - 1].messageNo() - 1), texts[r - 1].toLatin1()) << r;
    EXPECT_EQ(held.size(), 3);
}

TEST(ItemdeskRuns, ChineseNamesTravelWithTheUserFont)
{
    Fixture f({}, false, {}, "Code=CHINESE\r\nArea=CHINA");
    const QString name = QString::fromUtf8("你好鲜鱼");
    f.row(1, name, 11, QStringLiteral("1.00"));
    f.row(2, QString::fromUtf8("丄A"), 12, QStringLiteral("2.00"));   // not in GB2312: an other-font character
    f.sheet->messages = {QString::fromUtf8("好鱼")};
    f.sheet->UpdatePluCount();
    ASSERT_TRUE(f.runs->DownloadPLU()) << f.ui.errors.join(u'\n').toStdString();
    // 你 is in the scale's library, the three others get user glyphs sent with their index.
    const QByteArray slot = f.rig.sim.withScale(0, [](scalesim::SimScale &s) { return s.block(scalesim::kRom, 512); }).left(8);
    EXPECT_EQ(slot.left(4).toHex(), "a71ca000");
    EXPECT_EQ(f.rig.logCount(7, 2048), 1);
    EXPECT_EQ(f.rig.logCount(8, 3039), 1);
    const QByteArray index = f.rig.sim.withScale(0, [](scalesim::SimScale &s) { return s.block(scalesim::kRom, 3039); });
    EXPECT_EQ(index.left(6).toHex(), "bac3d3e3cfca");   // the message first, then the names
    EXPECT_TRUE(f.rig.folder.read(QStringLiteral("OtherFnt.txt")).startsWith("\x81\x41"));
    EXPECT_EQ(f.rig.logCount(147), 0) << "the KN family takes no other-font file";

    ASSERT_TRUE(f.runs->UploadPLU()) << f.ui.errors.join(u'\n').toStdString();
    EXPECT_EQ(f.sheet->cell(ColName, 1), name);
    EXPECT_EQ(f.sheet->cell(ColName, 2), QString::fromUtf8("丄A"));
    EXPECT_EQ(f.sheet->messages.value(0), QString::fromUtf8("好鱼"));
}

// The real glyph renderer (no stand-in): without LFZK.DAT every Chinese character gets a user
// glyph, and the cells the scale holds in its user font are drawn, not blank.
TEST(ItemdeskRuns, ChineseUserGlyphsReachTheScaleDrawn)
{
    Fixture f({}, false, {}, "Code=CHINESE\r\nArea=CHINA");
    ASSERT_TRUE(QFile::remove(f.rig.folder.file(QStringLiteral("LFZK.DAT"))));
    f.fonts.LoadLfzkCharList(f.rig.folder.path(), false);
    ASSERT_TRUE(f.fonts.codeTable().isEmpty());
    f.row(1, QString::fromUtf8("好鱼"), 11, QStringLiteral("1.00"));
    f.sheet->UpdatePluCount();
    ASSERT_TRUE(f.runs->DownloadPLU()) << f.ui.errors.join(u'\n').toStdString();

    // The name carries user codes A000h and A001h; the index names 好 (BAC3h) and 鱼 (D3E3h).
    const QByteArray plu = f.rig.sim.withScale(0, [](scalesim::SimScale &s) { return s.block(scalesim::kRom, 512); });
    EXPECT_EQ(plu.left(4).toHex(), "a000a001");
    const QByteArray index = f.rig.sim.withScale(0, [](scalesim::SimScale &s) { return s.block(scalesim::kRom, 3039); });
    EXPECT_EQ(index.left(4).toHex(), "bac3d3e3");
    const QByteArray font = f.rig.sim.withScale(0, [](scalesim::SimScale &s) { return s.block(scalesim::kRom, 2048); });
    for (int g = 0; g < 2; ++g) {
        const QByteArray cell = font.mid(72 * g, 72);
        int dots = 0;
        for (char c : cell)
            dots += std::popcount(quint8(c));
        EXPECT_GT(dots, 40) << "glyph " << g << " is (nearly) blank on the scale: " << cell.toHex().toStdString();
        EXPECT_LT(dots, 72 * 8 / 2) << "glyph " << g;
    }
    EXPECT_NE(font.left(72), font.mid(72, 72)) << "two characters, one drawing";

    // Read back, a user code past the scale's index (an unused entry, FFFFh) is two blanks.
    f.rig.sim.withScale(0, [](scalesim::SimScale &s) {
        QByteArray idx = s.block(scalesim::kRom, 3039);
        idx.replace(4, 2, QByteArray(2, char(0xFF)));
        s.setBlock(scalesim::kRom, 3039, idx);
        QByteArray b = s.block(scalesim::kRom, 512);
        b.replace(0, 6, QByteArray::fromHex("a000a002a001"));
        s.setBlock(scalesim::kRom, 512, b);
    });
    ASSERT_TRUE(f.runs->UploadPLU()) << f.ui.errors.join(u'\n').toStdString();
    EXPECT_EQ(f.sheet->cell(ColName, 1), QString::fromUtf8("好  鱼"));
}

TEST(ItemdeskRuns, LostDatagramsAndRandomRepliesEndTruthfully)
{
    // Datagrams lost now and then: the transport tries again and the scale gets every byte.
    Fixture f({});
    f.nineRows();
    for (int k = 0; k < 4; ++k) {
        scalesim::FaultRule drop;
        drop.kind = scalesim::FaultRule::Drop;
        drop.skip = 3 + 7 * k;
        f.rig.sim.addFault(0, drop);
    }
    ASSERT_TRUE(f.runs->DownloadPLU()) << f.ui.errors.join(u'\n').toStdString();
    ASSERT_EQ(f.held().size(), 9);
    EXPECT_EQ(f.held()[8].name, "Item 9");

    // A scale whose PLU area holds random bytes: the upload reads what it can, tells what it
    // could not, and nothing crashes.
    Fixture g({});
    g.rig.sim.withScale(0, [](scalesim::SimScale &s) {
        quint32 seed = 12345;
        for (int b = 512; b < 520; ++b) {
            QByteArray block(256, '\0');
            for (char &c : block) {
                seed = seed * 1103515245u + 12345u;
                c = char(seed >> 16);
            }
            s.setBlock(scalesim::kRom, b, block);
        }
    });
    EXPECT_TRUE(g.runs->UploadPLU()) << g.ui.errors.join(u'\n').toStdString();
    EXPECT_LE(g.sheet->pluCount(), 32);
    for (int r = 1; r <= g.sheet->pluCount(); ++r) {
        EXPECT_TRUE(g.sheet->GridRowToPlu(r, false).has_value()) << r;
        EXPECT_LE(g.sheet->cell(ColName, r).size(), 36);
    }
}

// Blocks go and come back to back while the scale answers one late (after the retry went
// out) or twice, and loses the next. The download leaves every PLU on the scale or says it
// failed; the upload fills every row with its own PLU or does not complete.
TEST(ItemdeskRuns, AnswersThatComeLateOrTwiceNeverShiftOrLoseARow)
{
    using K = scalesim::FaultRule;
    struct Case { const char *name; std::vector<testsupport::FaultRow> download, upload; };
    const int late = 300 * 3 / 2;
    // Download: the k-th write record (a retry counts as one). Upload: PLU blocks 512 on.
    const Case cases[] = {
        {"late answer to the first try, next block lost",
         {{K::Delay, 3, -1, -1, 2, late}, {K::Drop, 3, -1, -1, 4, 0}},
         {{K::Delay, 14, 3, 513, 0, late}, {K::Drop, 14, 3, 514, 0, 0}}},
        {"duplicate answer 20 ms late, next block lost", {},
         {{K::LateDuplicate, 14, 3, 513, 0, 20}, {K::Drop, 14, 3, 514, 0, 0}}},
        {"duplicate answer at once", {},
         {{K::LateDuplicate, 14, 3, 513, 0, 0}}},
        // A copy that comes while the next record waits: on the download it stands in for the
        // acknowledgement of a block that was lost, on the upload for a block whose own answer
        // is still on its way.
        {"a copy answers the next record",
         {{K::LateDuplicate, 3, -1, -1, 2, 40}, {K::Drop, 3, -1, -1, 3, 0}},
         {{K::LateDuplicate, 14, 3, 513, 0, 5}, {K::Delay, 14, 3, 514, 0, 25}}},
    };
    const int rows = 40;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f({});
        for (int r = 1; r <= rows; ++r) {
            f.row(r, QStringLiteral("Item %1").arg(r), 100 + r, QStringLiteral("%1.25").arg(r));
            f.sheet->setCell(ColDept, r, QString::number(r % 30 + 1));
            f.sheet->setCell(ColPackage, r, f.sheet->packageTexts().at(r % 4));
        }
        f.sheet->UpdatePluCount();
        testsupport::setFaults(f.rig.sim, 0, c.download);
        if (f.runs->DownloadPLU()) {
            EXPECT_TRUE(f.ui.errors.isEmpty());
            const QList<scalesim::HeldPlu> held = f.held();
            ASSERT_EQ(held.size(), rows);
            for (int r = 1; r <= rows; ++r) {
                EXPECT_EQ(held[r - 1].name, f.sheet->GridRowToPlu(r, false)->Name) << r;
                EXPECT_EQ(held[r - 1].lfCode, 100 + r) << r;
            }
        } else {
            EXPECT_FALSE(c.download.empty()) << "the download failed on a clean line: "
                                             << f.ui.errors.join(u'\n').toStdString();
            EXPECT_FALSE(f.ui.errors.isEmpty()) << "a failed download says nothing";
            continue;
        }

        testsupport::setFaults(f.rig.sim, 0, c.upload);
        const PluSheet sent = *f.sheet;
        f.sheet->setModified(false);
        const bool uploaded = f.runs->UploadPLU();
        if (uploaded && f.runs->uploadCompleted()) {
            EXPECT_EQ(f.sheet->pluCount(), rows);
            expectSameRows(sent, *f.sheet, rows);
        } else {
            EXPECT_FALSE(f.ui.errors.isEmpty()) << "an upload that did not complete says nothing";
        }
    }
}

TEST(ItemdeskRuns, AMissingImageOrARefusedBlockIsAnErrorNeverNothingSent)
{
    Fixture f({});
    ScaleLink link(ScaleLink::Env{f.rig.folder.path(), &f.startup.settings, f.startup.language.get(), &f.rig.comm, &f.ui,
                                  &f.description, 0, {}});
    ASSERT_TRUE(link.open(f.choice));
    EXPECT_FALSE(link.SendFileBlocks(KindPlu, -1));
    EXPECT_TRUE(link.lastProblem().contains(QStringLiteral("PLU.USR")));
    EXPECT_TRUE(link.SendFileBlocks(KindUserFont, -1, false)) << "no user glyphs: nothing to send";
    EXPECT_EQ(f.rig.logCount(7), 0);
    // A refused block ends the file, named with its command and address; nothing after it goes.
    f.rig.folder.write(QStringLiteral("PLU.USR"), writeRecords(3));
    scalesim::FaultRule refuse;
    refuse.command = 3;
    refuse.sub = 0x1001;
    f.rig.sim.addFault(0, refuse);
    EXPECT_FALSE(link.SendFileBlocks(KindPlu, -1));
    EXPECT_TRUE(link.lastProblem().startsWith(QStringLiteral("PLU.USR, block 1 (command 3, address 4097): ")))
        << link.lastProblem().toStdString();
    EXPECT_EQ(f.rig.logCount(3), 2);
    // A serial port that cannot be opened ends the run without a word (as in TMK5824).
    const tmk::LinkTarget serial = tmk::LinkTarget::serial(4, 0, 1234);
    tmk::SerialPortMap map;
    map.setDevice(4, f.rig.folder.file(QStringLiteral("no-such-tty")));
    f.rig.comm.setPortMap(map);
    const int closes = f.ui.closes;
    EXPECT_FALSE(link.open(serial));
    EXPECT_TRUE(f.ui.errors.isEmpty()) << f.ui.errors.join(u'\n').toStdString();
    EXPECT_GT(f.ui.closes, closes);
}

TEST(ItemdeskRuns, CancelHandledBetweenTwoBlocksEndsTheFileThere)
{
    // A scale that answers at once leaves no wait for Cancel to end: the window's pumps between
    // the blocks see it, and the next block must not go.
    Fixture f({});
    ScaleLink link(ScaleLink::Env{f.rig.folder.path(), &f.startup.settings, f.startup.language.get(), &f.rig.comm, &f.ui,
                                  &f.description, 0, {}});
    ASSERT_TRUE(link.open(f.choice));
    f.rig.folder.write(QStringLiteral("PLU.USR"), writeRecords(60));
    f.ui.cancelAtPump = 2;   // the pump before block 26
    EXPECT_FALSE(link.SendFileBlocks(KindPlu, -1));
    EXPECT_EQ(f.rig.logCount(3), 26);
    EXPECT_EQ(f.rig.comm.lastResult(), tmk::rcAborted);
    EXPECT_TRUE(link.lastProblem().endsWith(QStringLiteral("Aborted"))) << link.lastProblem().toStdString();
}

// The user font and its index are written whole or the send stops: a full disk while they are
// written is told with the file's name and the system's reason, and nothing is cleared or sent.
TEST(ItemdeskRuns, AUserFontThatCannotBeWrittenWholeIsToldAndNothingIsSent)
{
    Fixture f({}, false, {}, "Code=CHINESE\r\nArea=CHINA");
    ASSERT_TRUE(QFile::remove(f.rig.folder.file(QStringLiteral("LFZK.DAT"))));
    f.fonts.LoadLfzkCharList(f.rig.folder.path(), false);
    f.sheet->messages = {QString::fromUtf8("好鱼鲜肉蛋菜米面油盐酱醋茶糖奶")};
    // The disk fills once the message image is in place.
    std::optional<FileSizeLimit> full;
    tmk::files::setReplaceHook([&](const QString &path) {
        if (QFileInfo(path).fileName() == QLatin1String("MES.USR"))
            full.emplace(100);
    });
    const bool sent = f.runs->DownloadMessages();
    tmk::files::setReplaceHook(nullptr);
    ASSERT_TRUE(full.has_value());
    full.reset();
    EXPECT_FALSE(sent);
    const QString told = f.ui.errors.join(u'\n');
    EXPECT_TRUE(told.contains(QDir::toNativeSeparators(f.rig.folder.file(QStringLiteral("USER.FNT"))) + QStringLiteral(": ")
                              + FileSizeLimit::reason()))
        << told.toStdString();
    EXPECT_EQ(f.rig.logCount(2), 0);
    EXPECT_EQ(f.rig.logCount(7), 0);
    EXPECT_EQ(f.rig.logCount(8), 0);

    // With room on the disk the same send goes through.
    ASSERT_TRUE(f.runs->DownloadMessages()) << f.ui.errors.join(u'\n').toStdString();
    EXPECT_EQ(f.rig.folder.read(QStringLiteral("USER.FNT")).size(), 15 * 72);
    EXPECT_EQ(f.rig.logCount(7, 2048), 1);
}

// The message clear delivered a second time 100 ms after the first, while the messages are
// written (the scale takes 5 ms for each answer): the copy erases what was written and read back
// before it landed. The first message written is read again before the run ends: the run fails
// naming it, never OK with the messages gone, and the next run puts them there.
TEST(ItemdeskRuns, AMessageClearDeliveredAgainLaterNeverEndsOk)
{
    Fixture f({});
    f.nineRows();
    for (int m = 1; m <= 20; ++m)
        f.sheet->messages << QStringLiteral("Message %1").arg(m);
    f.rig.sim.withScale(0, [](scalesim::SimScale &s) { s.answerDelayMs = 5; });
    scalesim::FaultRule again;
    again.kind = scalesim::FaultRule::DoubleRequest;
    again.command = 14;
    again.sub = 4;
    again.ms = 100;
    f.rig.sim.addFault(0, again);
    const auto held = [&] { return f.rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldMessages(s); }); };
    EXPECT_FALSE(f.runs->DownloadMessages());
    ASSERT_FALSE(f.ui.errors.isEmpty());
    EXPECT_TRUE(f.ui.errors.join(u'\n').contains(f.startup.language->LangStr(QStringLiteral("sErasedSinceWritten"))))
        << f.ui.errors.join(u'\n').toStdString();
    const qsizetype left = held().size();
    f.rig.sim.clearFaults(0);
    ASSERT_TRUE(f.runs->DownloadMessages()) << f.ui.errors.join(u'\n').toStdString();
    EXPECT_GE(held().size(), 20);
    EXPECT_LT(left, held().size()) << "the first run ended with messages erased";
}

// A copy of the PLU clear that reaches a scale without limit while the PLUs are being written
// erases the table blocks written and read back so far, while the table's first block, which the
// scale fills itself, can be filled again by the search for its PLUs: the download never ends OK
// with blocks erased, and a download after it puts every PLU on the scale.
TEST(ItemdeskRuns, APluClearLandingAgainAmidThePluWritesNeverEndsOk)
{
    scalesim::ScaleModel model;
    model.plu = scalesim::ScaleModel::PluUnlimited;
    model.family = scalesim::ScaleModel::KT;
    Fixture f(model);
    for (int r = 1; r <= 400; ++r) {
        f.row(r, QStringLiteral("Item %1").arg(r), 100 + r, QStringLiteral("%1.25").arg(r % 90));
        f.sheet->setCell(ColHotkey, r, QStringLiteral("0"));
        f.sheet->setCell(ColDept, r, QStringLiteral("1"));
        f.sheet->setCell(ColShelfTime, r, QStringLiteral("0"));
    }
    f.sheet->UpdatePluCount();
    f.choices = DownloadChoices{};
    f.rig.sim.withScale(0, [](scalesim::SimScale &s) { s.answerDelayMs = 20; });
    scalesim::FaultRule again;
    again.kind = scalesim::FaultRule::DoubleRequest;
    again.command = 14;
    again.sub = 4;
    again.ms = 1500;
    f.rig.sim.addFault(0, again);
    EXPECT_FALSE(f.runs->DownloadPLU());
    EXPECT_TRUE(f.ui.errors.join(u'\n').contains(f.startup.language->LangStr(QStringLiteral("sErasedSinceWritten"))))
        << f.ui.errors.join(u'\n').toStdString();
    EXPECT_LT(f.held().size(), 400) << "the copy landed amid the writes";
    f.rig.sim.clearFaults(0);
    f.ui.errors.clear();
    ASSERT_TRUE(f.runs->DownloadPLU()) << f.ui.errors.join(u'\n').toStdString();
    EXPECT_EQ(f.held().size(), 400);
}

// The witness marker written before the first PLU clear (a block of zeros, command 1) delivered
// again after the PLUs were written and looked for, while the scale takes 5 ms for each answer: it
// zeroes a block the download confirmed (the first block of a table without limit, which the scale
// fills itself; the first block written into PLU Base Ext of a 5120 scale without its maps). The
// download's last reads find it and never end OK; the next download puts every PLU there.
TEST(ItemdeskRuns, ALateCopyOfAClearsMarkerNeverEndsOk)
{
    using M = scalesim::ScaleModel;
    struct Case { const char *what; M::Plu plu; M::Family family; bool maps; int rows; bool ext; int copyMs; };
    const Case cases[] = {
        {"a KT scale without limit, its table's first block", M::PluUnlimited, M::KT, true, 200, false, 1000},
        {"a 5120 scale without its maps, PLU Base Ext", M::Plu5120, M::KN, false, 1200, true, 4100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        M model;
        model.plu = c.plu;
        model.family = c.family;
        model.usageMaps = c.maps;
        Fixture f(model);
        for (int r = 1; r <= c.rows; ++r) {
            f.row(r, QStringLiteral("Item %1").arg(r), 100 + r, QStringLiteral("%1.25").arg(r % 90));
            f.sheet->setCell(ColHotkey, r, QStringLiteral("0"));
            f.sheet->setCell(ColDept, r, QStringLiteral("1"));
            f.sheet->setCell(ColShelfTime, r, QStringLiteral("0"));
        }
        for (int m = 1; m <= 40; ++m)
            f.sheet->messages << QStringLiteral("Message %1").arg(m);
        f.sheet->UpdatePluCount();
        f.choices = DownloadChoices{};
        f.choices.info = true;   // the messages go after the PLUs
        f.rig.sim.withScale(0, [](scalesim::SimScale &s) { s.answerDelayMs = 5; });
        scalesim::FaultRule again;
        again.kind = scalesim::FaultRule::DoubleRequest;
        again.command = 1;
        again.sub = c.ext ? f.startup.settings.pluBaseExt : 0;
        again.ms = c.copyMs;
        f.rig.sim.addFault(0, again);
        EXPECT_FALSE(f.runs->DownloadPLU());
        EXPECT_TRUE(f.ui.errors.join(u'\n').contains(f.startup.language->LangStr(QStringLiteral("sErasedSinceWritten"))))
            << f.ui.errors.join(u'\n').toStdString();
        f.rig.sim.clearFaults(0);
        f.ui.errors.clear();
        ASSERT_TRUE(f.runs->DownloadPLU()) << f.ui.errors.join(u'\n').toStdString();
        EXPECT_EQ(f.held().size(), c.rows);
    }
}

// The disconnect after a download is lost on its way, and a late acknowledgement of another
// record comes in its try's time (as a copy of the PLU clear's does, landing after the download's
// last reads and erasing the table). The download connects again and reads what it proved once
// more before it lets the scale go again: a table erased meanwhile is told, one that held ends the
// download well. Either way the last record the scale takes is a disconnect.
TEST(ItemdeskRuns, ALateAcknowledgementNeverPassesForTheDisconnectsOwn)
{
    using M = scalesim::ScaleModel;
    for (const bool erased : {true, false}) {
        SCOPED_TRACE(erased ? "the table erased meanwhile" : "the table held");
        M model;
        model.plu = M::PluUnlimited;
        model.family = M::KT;
        Fixture f(model);
        for (int r = 1; r <= 40; ++r) {
            f.row(r, QStringLiteral("Item %1").arg(r), 100 + r, QStringLiteral("%1.25").arg(r % 90));
            f.sheet->setCell(ColHotkey, r, QStringLiteral("0"));
            f.sheet->setCell(ColDept, r, QStringLiteral("1"));
            f.sheet->setCell(ColShelfTime, r, QStringLiteral("0"));
        }
        f.sheet->UpdatePluCount();
        scalesim::FaultRule lost;
        lost.kind = scalesim::FaultRule::StaleAck;
        lost.command = 14;
        lost.sub = 2;
        lost.ms = 150;   // within the try's time, long after the scale answers
        f.rig.sim.addFault(0, lost);
        // What the clear's copy did, found by whatever the download does once it doubts the
        // acknowledgement (it connects again first).
        f.rig.sim.withScale(0, [erased](scalesim::SimScale &s) {
            s.beforeHandling = [erased, connects = 0](scalesim::SimScale &x, const scalesim::Record &r) mutable {
                if (erased && r.command == 14 && r.address == 1 && ++connects == 2)
                    for (int b = 0; b < 10; ++b)
                        scalesim::setPluTableBlock(x, b, QByteArray(256, char(0xFF)));
            };
        });
        const bool ok = f.runs->DownloadPLU();
        const QString errors = f.ui.errors.join(u'\n');
        if (erased) {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(errors.contains(f.startup.language->LangStr(QStringLiteral("sErasedSinceWritten")))) << errors.toStdString();
        } else {
            EXPECT_TRUE(ok) << errors.toStdString();
            EXPECT_EQ(f.held().size(), 40);
        }
        QList<scalesim::LogEntry> taken;
        for (const scalesim::LogEntry &e : f.rig.sim.log())
            if (!e.outcome.startsWith(QLatin1String("dropped")))
                taken << e;
        ASSERT_FALSE(taken.isEmpty());
        EXPECT_EQ(taken.last().command, 14);
        EXPECT_EQ(taken.last().address, 2) << "the scale was never let go";
    }
}

// A clear is believed only when the scale reads the cleared blocks empty: Clear Account's clear,
// and a download's PLU clear, each lost while a copy of the connect's acknowledgement (300 ms
// late) comes in place of its own, are sent again and the run ends with the blocks cleared.
TEST(ItemdeskRuns, AClearIsBelievedOnlyWhenTheScaleReadsItDone)
{
    using K = scalesim::FaultRule;
    const std::vector<testsupport::FaultRow> faults = {{K::LateDuplicate, 14, 1, -1, 0, 300}, {K::Drop, 14, 4, -1, 0, 0}};
    {
        SCOPED_TRACE("Clear Account");
        Fixture f({});
        f.rig.sim.withScale(0, [](scalesim::SimScale &s) {
            for (int b = 16; b <= 31; ++b)
                s.setBlock(scalesim::kRam, b, QByteArray(256, char(b)));
        });
        testsupport::setFaults(f.rig.sim, 0, faults);
        ASSERT_TRUE(f.runs->ClearAccount()) << f.ui.errors.join(u'\n').toStdString();
        for (int b = 16; b <= 31; ++b)
            EXPECT_EQ(f.rig.sim.withScale(0, [b](scalesim::SimScale &s) { return s.block(scalesim::kRam, b); }),
                      QByteArray(256, char(0xFF))) << b;
        EXPECT_EQ(f.rig.logCount(14, 4), 2);
    }
    {
        SCOPED_TRACE("Download PLU");
        Fixture f({});
        for (int r = 1; r <= 4; ++r)
            f.row(r, QStringLiteral("Item %1").arg(r), 100 + r, QStringLiteral("%1.25").arg(r));
        f.sheet->UpdatePluCount();
        f.choices = DownloadChoices{};
        // An old PLU further down the table.
        f.rig.sim.withScale(0, [](scalesim::SimScale &s) {
            QByteArray block(256, char(0xFF));
            QByteArray slot(64, '\0');
            slot.replace(0, 9, "Old stock");
            slot[38] = char(0x99);
            block.replace(0, 64, slot);
            scalesim::setPluTableBlock(s, 10, block);
        });
        testsupport::setFaults(f.rig.sim, 0, faults);
        ASSERT_TRUE(f.runs->DownloadPLU()) << f.ui.errors.join(u'\n').toStdString();
        const QList<scalesim::HeldPlu> held = f.rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldPlus(s); });
        ASSERT_EQ(held.size(), 4);
        for (const scalesim::HeldPlu &p : held)
            EXPECT_NE(p.name, QByteArray("Old stock"));
        EXPECT_EQ(f.rig.logCount(14, 4), 3) << "the PLU clear again, then the message clear";
    }
}

// An update of a sheet other than the one the scale was loaded from: its PLUs are looked for
// where this program's download put them on that scale, and a PLU new to the scale where the
// scale puts it, never through the whole table. The scale holds 100 PLUs (blocks 0..24); the
// other sheet holds the last ten with new prices and one new PLU.
TEST(ItemdeskRuns, AnUpdateOfAnotherSheetLooksWhereTheScaleHoldsItsPlus)
{
    struct Case { const char *name; scalesim::ScaleModel::Plu plu; };
    const Case cases[] = {
        {"1024", scalesim::ScaleModel::Plu1024},
        {"5120", scalesim::ScaleModel::Plu5120},
        {"no limit", scalesim::ScaleModel::PluUnlimited},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scalesim::ScaleModel model;
        model.plu = c.plu;
        if (c.plu == scalesim::ScaleModel::PluUnlimited)
            model.family = scalesim::ScaleModel::KT;
        Fixture f(model);
        f.choices = DownloadChoices{};
        const auto item = [&](int r, const QString &name, int lf, const QString &price) {
            f.row(r, name, lf, price);
            f.sheet->setCell(ColDept, r, QString::number(lf % 90));
        };
        for (int r = 1; r <= 100; ++r)
            item(r, QStringLiteral("Item %1").arg(r), 100 + r, QStringLiteral("%1.25").arg(r));
        f.sheet->UpdatePluCount();
        ASSERT_TRUE(f.runs->DownloadPLU()) << (f.ui.errors + f.warnings).join(u'\n').toStdString();

        f.sheet->InitStringGrid();
        for (int r = 1; r <= 10; ++r)
            item(r, QStringLiteral("Item %1").arg(90 + r), 190 + r, QStringLiteral("%1.75").arg(90 + r));
        item(11, QStringLiteral("New one"), 999, QStringLiteral("9.99"));
        f.sheet->UpdatePluCount();
        f.rig.sim.clearLog();
        ASSERT_TRUE(f.runs->UpdatePLU()) << (f.ui.errors + f.warnings).join(u'\n').toStdString();
        // Blocks 22..24 for the ten, the block where the scale put the new one (and, on a 5120
        // scale whose map shows blocks, the one before it): a pass through the table reads 25.
        const bool unlimited = c.plu == scalesim::ScaleModel::PluUnlimited;
        EXPECT_LE(f.rig.logCount([unlimited](const scalesim::LogEntry &e) {
            if (e.length <= 0 || e.command != 14 || e.address != 3 || e.data.size() < 3)
                return false;
            const int block = quint8(e.data[0]) | quint8(e.data[1]) << 8;
            return unlimited ? quint8(e.data[2]) == 0x80 : e.data[2] == 0 && block >= 512 && block < 1024 + 1024;
        }), 5) << "reads of the PLU table";
        const QList<scalesim::HeldPlu> held = f.held();
        ASSERT_EQ(held.size(), 101);
        for (int k = 1; k <= 10; ++k)
            EXPECT_EQ(held[89 + k].unitPrice, (90 + k) * 100 + 75) << k;
        EXPECT_EQ(held[100].name, "New one");
    }
}
