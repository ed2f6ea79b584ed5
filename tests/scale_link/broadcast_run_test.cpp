// Broadcast data over a pseudo-terminal bus to several simulated scales at once: what each scale
// holds afterwards, what BROADCST.LOG says of every pass, and when the user is asked.
#include "core/base/files.h"
#include "core/base/ini_file.h"
#include "core/scale_bus_comm.h"
#include "core/startup.h"
#include "label_fixture.h"
#include "plu_fixture.h"
#include "scale_link/broadcast_run.h"
#include "core/font_codes.h"
#include "scale_link/font_libraries.h"
#include "scale_link/scale_grid.h"
#include "scale_link/transfer_run.h"
#include "scale_sim/data_commands.h"
#include "scale_sim/function_commands.h"
#include "scale_sim/label_store.h"
#include "scale_sim/plu_store.h"
#include "scale_sim/simulator.h"
#include "test_support.h"
#include "core/base/ansi_codec.h"
#include "window_texts.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tmk5824;
using scalesim::FaultRule;
using scalesim::ScaleModel;

namespace {

class ProgressLog : public BroadcastProgress {
public:
    void showText(const QString &text) override { texts << text; }
    void setTotal(int total) override { m_total = total; }
    void setCurrent(int current) override
    {
        if (m_total == 56 && current == 1 && onFirstCheck)
            onFirstCheck();
    }
    std::function<void()> onFirstCheck;
    int m_total = 0;
    void close() override { ++closed; }
    QStringList texts;
    int closed = 0;
};

// Serial scales on one bus, one grid row each, and a broadcast aimed at them.
class BroadcastRig {
public:
    BroadcastRig() : comm(folder.path()), language(folder.file(QStringLiteral("TMK5824_en.lng")))
    {
        comm.setRetryCount(1);
        comm.setRetryInterval(150);
        language.SeedLanguageDefaults(QStringLiteral("_en"), tmk::tmk5824LanguageDefaults());
        cfg = std::make_unique<tmk::IniFile>(folder.file(QStringLiteral("SYSTEM.CFG")));
    }

    int addScale(qint64 serial, ScaleModel::Plu plu = ScaleModel::Plu5120)
    {
        scalesim::SimScale s;
        s.serial = serial;
        s.model.plu = plu;
        s.model.family = ScaleModel::KN;
        s.model.messages = ScaleModel::Msg197;
        const int i = sim.addScale(s);
        addRow(QString::number(serial));
        return i;
    }
    void addRow(const QString &address)
    {
        const int row = ++rows;
        grid.setText(row, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
        grid.setText(row, ScaleGrid::Address, address);
    }
    void fault(int scale, FaultRule::Kind kind, int command = -1, int sub = -1, int count = 0)
    {
        FaultRule r;
        r.kind = kind;
        r.command = command;
        r.sub = sub;
        r.count = count;
        sim.addFault(scale, r);
    }
    bool start()
    {
        QString error;
        if (!simThread.start([](scalesim::Simulator &) {}, &error)) {
            ADD_FAILURE() << error.toStdString();
            return false;
        }
        tmk::SerialPortMap map;
        map.setDevice(2, sim.serialDevice());
        comm.setPortMap(map);
        return true;
    }
    BroadcastRun &run()
    {
        if (!m_run) {
            BroadcastRun::Env e;
            e.programDir = e.workDir = folder.path();
            e.cfg = cfg.get();
            e.language = &language;
            e.images.code = QStringLiteral("ENGLISH");
            e.images.area = QString();
            e.grid = &grid;
            e.comm = &comm;
            e.profile = &profile;
            e.fonts = &fonts;
            e.libraries = &libraries;
            e.control = &control;
            e.progress = &progress;
            e.commPort = 2;
            e.lineRate = lineRate;
            e.broadcastDelay = 5;
            e.clearDelay = 20;
            e.flashDelay = 20;
            e.elements = &elements;
            e.fixedFontLib = fixedFontLib;
            e.userWeightUnits[0] = QStringLiteral("jin");
            e.userWeightUnits[24] = QStringLiteral("tael");
            e.ask = [this](const QString &text, const QString &, bool) {
                asked << text;
                return answers.isEmpty() ? true : answers.takeFirst();
            };
            e.message = [this](const QString &m) { messages << m; };
            e.openLog = [this](const QString &path) { opened << path; };
            m_run = std::make_unique<BroadcastRun>(e);
        }
        return *m_run;
    }
    QStringList logLines() const
    {
        QByteArray b;
        tmk::files::readAll(folder.file(QStringLiteral("BROADCST.LOG")), b);
        QStringList lines = QString::fromLatin1(b).split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    int counter(int scale)
    {
        return sim.withScale(scale, [](scalesim::SimScale &s) { return s.broadcastCounter; });
    }
    QList<scalesim::HeldPlu> held(int scale)
    {
        return sim.withScale(scale, [](scalesim::SimScale &s) { return scalesim::heldPlus(s); });
    }
    scalesim::DataState units(int scale)
    {
        return sim.withScale(scale, [](scalesim::SimScale &s) { return s.state<scalesim::DataState>(); });
    }
    int functionWrites(int scale)
    {
        return sim.withScale(scale, [](scalesim::SimScale &s) { return s.state<scalesim::FunctionState>().writes; });
    }
    // Check requests (14/21) that named this serial number.
    int checksOf(qint64 serial) const
    {
        quint8 bcd[4];
        tmk::wire::PutSerialBcd(quint32(serial), bcd);
        int n = 0;
        for (const scalesim::LogEntry &e : sim.log())
            n += e.command == 14 && e.address == 21 && e.data.left(4) == QByteArray(reinterpret_cast<char *>(bcd), 4);
        return n;
    }
    QList<scalesim::LogEntry> records(int command, int sub) const
    {
        QList<scalesim::LogEntry> out;
        for (const scalesim::LogEntry &e : sim.log())
            if (e.length > 0 && e.command == command && e.address == sub)
                out << e;
        return out;
    }

    testsupport::TempFolder folder;
    scalesim::SimulatorThread simThread;
    scalesim::Simulator &sim = simThread.sim();
    tmk::TScaleBusComm comm;
    tmk::LanguageFile language;
    std::unique_ptr<tmk::IniFile> cfg;
    ScaleGrid grid;
    ScaleProfile profile;
    tmk::FontCodeMap fonts;
    FontLibraries libraries{folder.path(), FontLibrarySettings()};
    TransferControl control;
    ProgressLog progress;
    tmk::BarcodeElementTable elements = tmk::BarcodeElementTable::builtIn(tmk::BarcodeElementTable::Kind::ScaleLink);
    QList<bool> answers;
    QStringList asked, messages, opened;
    int rows = 0;
    bool fixedFontLib = false;
    // The bus rate of the passes: what lands on the scales does not depend on it, the time a
    // record takes on the line does.
    tmk::TBaudRate lineRate = tmk::tbr9600;

private:
    std::unique_ptr<BroadcastRun> m_run;
};

QString okLine(qint64 serial, int got, int sent)
{
    return QStringLiteral("S/N:%1\tOK!\t%2/%3").arg(QString::number(serial), 15).arg(got).arg(sent);
}

int countOf(const QStringList &lines, const QString &line) { return int(lines.count(line)); }

} // namespace

// Three scales on the bus, one of them silent: the two others get the function block, the
// weight units and the clear-account record at once; the silent one is served in passes 0..2,
// then the user is asked, and Yes gives it passes 3..5 alone.
TEST(Broadcast, ThreeScalesOneSilentGetThreePassesThenTheQuestion)
{
    BroadcastRig rig;
    const int a = rig.addScale(11111111), b = rig.addScale(22222222), c = rig.addScale(33333333);
    rig.fault(c, FaultRule::Drop);   // hears nothing, answers nothing
    ASSERT_TRUE(rig.start());
    rig.lineRate = tmk::tbr115200;   // six passes of checks and tries: their time is the line's

    BroadcastChoice choice;
    choice.functionSet = true;
    choice.clearAccount = true;
    choice.userWeightUnit = true;
    rig.answers = {true, true, false};   // continue; again: yes; again: no
    ASSERT_TRUE(rig.run().run(choice)) << rig.messages.join(u'\n').toStdString();

    EXPECT_EQ(rig.run().passesRun(), 6);
    const QString again = rig.language.LangStr(QStringLiteral("sBroadcastAgain"));
    EXPECT_EQ(rig.asked.count(again), 2);
    EXPECT_EQ(rig.opened.size(), 2);
    for (int s : {a, b}) {
        EXPECT_EQ(rig.functionWrites(s), 1);
        const scalesim::DataState units = rig.units(s);
        ASSERT_EQ(units.units.size(), 25);
        EXPECT_EQ(units.units[0], QByteArray("jin"));
        EXPECT_EQ(units.units[24], QByteArray("tael"));
        EXPECT_EQ(units.lastUnitLength, 4);
    }
    EXPECT_EQ(rig.functionWrites(c), 0);
    EXPECT_TRUE(rig.units(c).units.isEmpty());

    const QStringList log = rig.logLines();
    EXPECT_EQ(countOf(log, okLine(11111111, 3, 3)), 1);
    EXPECT_EQ(countOf(log, okLine(22222222, 3, 3)), 1);
    const QString silent = QStringLiteral("S/N:%1\tCommunicate error!").arg(QStringLiteral("33333333"), 15);
    EXPECT_EQ(countOf(log, silent), 6);
    EXPECT_EQ(countOf(log, QStringLiteral(">>Broadcast result:")), 6);
    const QString counter = rig.language.LangStr(QStringLiteral("sBroadcastcounter"));
    EXPECT_TRUE(counter.endsWith(QStringLiteral("***Broadcast counter:")));
    for (int pass = 0; pass < 6; ++pass)
        EXPECT_EQ(countOf(log, counter + QString::number(pass)), 1);
    EXPECT_EQ(log.mid(0, 3), (QStringList{QString(), counter + u'0', QStringLiteral(">>Broadcast start time:")}));
    EXPECT_EQ(log.mid(6, 5), (QStringList{QStringLiteral(">>Broadcast data"), QStringLiteral("FUNCTION.USR"),
                                          QStringLiteral("CLEARACT.USR"), QStringLiteral("UNITS.USR"),
                                          QStringLiteral(">>Broadcast result:")}));
    // Scales that got everything are asked once; the silent one in every pass.
    EXPECT_EQ(rig.checksOf(11111111), 1);
    EXPECT_EQ(rig.checksOf(33333333), 6 * 2);   // two tries each
    EXPECT_EQ(rig.progress.closed, 6);
    EXPECT_FALSE(rig.comm.broadCast());
    EXPECT_FALSE(rig.comm.isActive());
}

// Only the clear-account record: no area is cleared, one record goes, every scale says 1/1;
// a scale that missed the record in the first pass is served again at once and then holds it.
TEST(Broadcast, ClearAccountAloneAndACountThatDiffersIsSentAgain)
{
    BroadcastRig rig;
    rig.addScale(12345678);
    const int lossy = rig.addScale(87654321);
    rig.fault(lossy, FaultRule::Drop, 14, 7, 1);   // loses the first clear-account record
    ASSERT_TRUE(rig.start());

    BroadcastChoice choice;
    choice.clearAccount = true;
    choice.type5120 = false;
    ASSERT_TRUE(rig.run().run(choice));

    EXPECT_EQ(rig.run().passesRun(), 2);
    EXPECT_EQ(rig.opened.size(), 1);
    EXPECT_EQ(rig.asked, QStringList{rig.language.LangStr(QStringLiteral("sStopResponding"))});
    EXPECT_TRUE(rig.records(14, 4).isEmpty());
    EXPECT_EQ(rig.records(14, 7).size(), 2);
    const QStringList log = rig.logLines();
    EXPECT_EQ(countOf(log, okLine(12345678, 1, 1)), 1);
    EXPECT_EQ(countOf(log, QStringLiteral("S/N:%1\tData error!\t0/1").arg(QStringLiteral("87654321"), 15)), 1);
    EXPECT_EQ(countOf(log, okLine(87654321, 1, 1)), 1);
    // The connect named the 1024 type and both scales.
    const QList<scalesim::LogEntry> connects = rig.records(14, 1);
    ASSERT_FALSE(connects.isEmpty());
    EXPECT_EQ(quint8(connects[0].data[11]), 0x5A);
    EXPECT_EQ(rig.sim.withScale(lossy, [](scalesim::SimScale &s) { return s.broadcastType; }), 0x5A);
}

// PLUs to two 5120 scales (one pass: the messages alone are 200 records): the
// extended PLU range is cleared first, then the PLU and message areas, and both scales hold
// the sheet, the names in the layout identification gives such a scale (30 bytes, FFh, zeros;
// its block's byte 25 is E7h), whatever scale was identified last. Then a PLU file that is
// missing sends no PLU item and clears nothing.
TEST(Broadcast, PlusReachEveryScaleAfterTheClearsOfTheirType)
{
    BroadcastRig rig;
    const int a = rig.addScale(10000001), b = rig.addScale(10000002);
    ASSERT_TRUE(rig.start());
    rig.lineRate = tmk::tbr115200;   // some 250 records: at 9600 baud a minute of line time
    QList<tmk::TPlu> plus = plufixture::makePlus(6);
    plus[0].Name = "Smoked mackerel fillets, pepper 250g";   // 36 bytes
    rig.profile.NameLength = 36;                             // as a scale of 36-byte names left it
    rig.folder.write(QStringLiteral("shop.TXP"), plufixture::sheetBytes(plus));

    BroadcastChoice choice;
    choice.plu = true;
    choice.pluFile = rig.folder.file(QStringLiteral("shop.TXP"));
    ASSERT_TRUE(rig.run().run(choice)) << rig.messages.join(u'\n').toStdString();
    EXPECT_EQ(rig.run().passesRun(), 1);
    QList<scalesim::LogEntry> clears = rig.records(14, 4);
    ASSERT_EQ(clears.size(), 3);
    const auto range = [](const scalesim::LogEntry &e) {
        const auto *d = reinterpret_cast<const quint8 *>(e.data.constData());
        return std::pair<int, int>(d[0] | d[1] << 8, d[2] | d[3] << 8);
    };
    EXPECT_EQ(range(clears[0]), std::make_pair(1024, 2047));
    EXPECT_EQ(range(clears[1]), std::make_pair(512, 767));
    EXPECT_EQ(range(clears[2]), std::make_pair(312, 508));
    EXPECT_EQ(quint8(rig.records(14, 1)[0].data[11]), 0xA5);
    // The passes were built from the binary PLU file written beside the sheet.
    plufixture::expectBinaryPluFile(rig.folder.read(QStringLiteral("shop.PLU")), {100, 101, 102, 103, 104, 105});
    for (int s : {a, b}) {
        const QList<scalesim::HeldPlu> held = rig.held(s);
        ASSERT_EQ(held.size(), plus.size());
        for (int i = 0; i < plus.size(); ++i) {
            EXPECT_EQ(held[i].lfCode, plus[i].LfCode);
            EXPECT_EQ(held[i].unitPrice, plus[i].UnitPrice);
            EXPECT_EQ(held[i].nameArea, plus[i].Name.left(30).leftJustified(30, ' ') + QByteArray("\xFF\0\0\0\0\0", 6));
        }
    }
    const QStringList log = rig.logLines();
    const auto recordsIn = [&](const char *name) {
        return int(QFileInfo(rig.folder.file(QLatin1String(name))).size() / tmk::wire::kRecordSize);
    };
    const int sent = 3 + recordsIn("PLU.USR") + recordsIn("MES.USR");
    EXPECT_EQ(countOf(log, okLine(10000001, sent, sent)), 1);
    EXPECT_EQ(countOf(log, okLine(10000002, sent, sent)), 1);
    EXPECT_EQ(log.mid(6, 4), (QStringList{QStringLiteral(">>Broadcast data"), QStringLiteral("PLU.USR"),
                                          QStringLiteral("MES.USR"), QStringLiteral(">>Broadcast result:")}));

    rig.sim.clearLog();
    choice.pluFile = rig.folder.file(QStringLiteral("gone.TXP"));
    choice.type5120 = false;
    choice.clearAccount = true;
    ASSERT_TRUE(rig.run().run(choice));
    EXPECT_TRUE(rig.records(14, 4).isEmpty());
    for (const scalesim::LogEntry &e : rig.sim.log())
        EXPECT_NE(e.command, 1) << "a PLU block went";
    EXPECT_EQ(rig.logLines().mid(6, 3), (QStringList{QStringLiteral(">>Broadcast data"), QStringLiteral("CLEARACT.USR"),
                                                     QStringLiteral(">>Broadcast result:")}));
}

// Font libraries go as raw blocks at their base blocks: the single-byte ones as the label
// editor left them ([Language] isFixedFontLib), LFZK.FNT as it is when the user declines to
// rebuild it. A short last block is filled with zeros.
TEST(Broadcast, FontLibrariesGoToTheirBaseBlocks)
{
    BroadcastRig rig;
    const int s = rig.addScale(9090);
    ASSERT_TRUE(rig.start());
    rig.fixedFontLib = true;
    QByteArray font(300, '\0');
    for (int i = 0; i < font.size(); ++i)
        font[i] = char(i);
    rig.folder.write(QStringLiteral("8X16.FNT"), font);
    rig.folder.write(QStringLiteral("LFZK.FNT"), font.left(256) + font.left(256));

    BroadcastChoice choice;
    choice.singleByteFonts = true;
    choice.doubleByteFont = true;
    rig.answers = {true, false};   // go on; do not rebuild LFZK.FNT
    ASSERT_TRUE(rig.run().run(choice)) << rig.messages.join(u'\n').toStdString();
    EXPECT_EQ(rig.asked.at(1), rig.language.LangStr(QStringLiteral("sRegenerateLFZK")));
    const auto block = [&](int number) {
        return rig.sim.withScale(s, [number](scalesim::SimScale &x) { return x.block(scalesim::kRom, number); });
    };
    EXPECT_EQ(block(256), font.left(256));
    EXPECT_EQ(block(257), font.mid(256) + QByteArray(256 - 44, '\0'));
    EXPECT_EQ(block(2048), font.left(256));   // "LFZK Ext" of 5120 scales
    EXPECT_EQ(block(2049), font.left(256));
    EXPECT_EQ(rig.records(3, 256).size(), 1);
    const QStringList log = rig.logLines();
    EXPECT_EQ(log.mid(6, 4), (QStringList{QStringLiteral(">>Broadcast data"), QStringLiteral("8X16.FNT"),
                                          QStringLiteral("LFZK.FNT"), QStringLiteral(">>Broadcast result:")}));
    EXPECT_EQ(countOf(log, okLine(9090, 4, 4)), 1);
}

// The single-byte choice builds the fixed libraries 0..6 whose files are missing (here only
// 8H16.FNT) and sends the four of them it names; the files that are there stay as they are.
TEST(Broadcast, SingleByteFontsBuildTheMissingFixedLibraries)
{
    BroadcastRig rig;
    const int s = rig.addScale(9191);
    ASSERT_TRUE(rig.start());
    const QByteArray held(512, char(0x5A));
    for (const char *name : {"8X16.FNT", "8X24.FNT", "16X32.FNT", "12X24.FNT", "16H16.FNT"})
        rig.folder.write(QLatin1String(name), held);
    ASSERT_FALSE(QFileInfo::exists(rig.folder.file(QStringLiteral("8H16.FNT"))));
    BroadcastChoice choice;
    choice.singleByteFonts = true;
    rig.answers = {true};
    ASSERT_TRUE(rig.run().run(choice)) << rig.messages.join(u'\n').toStdString();
    EXPECT_EQ(rig.folder.read(QStringLiteral("8H16.FNT")).size(), 256 * 16);
    for (const char *name : {"8X16.FNT", "12X24.FNT", "16H16.FNT"})
        EXPECT_EQ(rig.folder.read(QLatin1String(name)), held) << name;
    EXPECT_EQ(rig.sim.withScale(s, [](scalesim::SimScale &x) { return x.block(scalesim::kRom, 256); }), held.left(256));
}

// A label file reaches every scale as a label of the scale's own family (a 1024 or 5120 PLU
// scale takes the label format at "Label Format Base" and the picture at "Background Base"),
// whatever scale was identified last; a label file named but missing sends nothing.
TEST(Broadcast, LabelReachesTheScalesInTheirOwnForm)
{
    BroadcastRig rig;
    const int s = rig.addScale(6060);
    ASSERT_TRUE(rig.start());
    rig.folder.write(QStringLiteral("d0.scr"), labelfixture::alFile(448, 40));
    rig.profile.Family = QStringLiteral("KM");   // an unlimited scale served before
    rig.profile.PluType = kPluTypeNoLimit;

    BroadcastChoice choice;
    choice.labelD0 = choice.labelD1 = true;
    choice.labelD0File = QStringLiteral("d0.scr");   // typed without a folder: the work folder's
    choice.labelD1File = rig.folder.file(QStringLiteral("d1.scr"));
    ASSERT_TRUE(rig.run().run(choice)) << rig.messages.join(u'\n').toStdString();
    const scalesim::HeldLabel held = rig.sim.withScale(s, [](scalesim::SimScale &x) { return scalesim::heldLabel(x, 6); });
    ASSERT_TRUE(held.present);
    EXPECT_EQ(held.width, 448);
    EXPECT_EQ(held.height, 40);
    EXPECT_EQ(held.barcode.toHex(' '), QByteArray("a6 05 66 91 00 00 06 04"));
    EXPECT_FALSE(rig.sim.withScale(s, [](scalesim::SimScale &x) { return scalesim::heldLabel(x, 7).present; }));
    EXPECT_TRUE(rig.records(0x90, 0).isEmpty());
    EXPECT_EQ(rig.logLines().mid(6, 3), (QStringList{QStringLiteral(">>Broadcast data"), QStringLiteral("LABELD0.USR"),
                                                     QStringLiteral(">>Broadcast result:")}));
}

// Cancel in the progress dialog while the scales are asked: the scales not yet asked are "not
// checked" in that pass's log, and the command goes on as after any pass: the scales that were
// not confirmed get the next passes at once, and after the third the user is asked.
TEST(Broadcast, CancelDuringTheChecksSkipsTheRestAndTheCommandGoesOn)
{
    BroadcastRig rig;
    const int slow = rig.addScale(7001);
    rig.addScale(7002);
    FaultRule late;
    late.kind = FaultRule::Delay;
    late.command = 14;
    late.sub = 21;
    late.ms = 2000;
    late.count = 1;
    rig.sim.addFault(slow, late);
    ASSERT_TRUE(rig.start());
    rig.comm.setRetryInterval(3000);
    bool cancelled = false;
    rig.progress.onFirstCheck = [&rig, &cancelled] {
        if (!std::exchange(cancelled, true))
            QTimer::singleShot(100, [&rig] { rig.comm.Abort(); });
    };
    BroadcastChoice choice;
    choice.clearAccount = true;
    rig.answers = {true, false};   // continue; again: no
    ASSERT_TRUE(rig.run().run(choice)) << rig.messages.join(u'\n').toStdString();
    EXPECT_EQ(rig.run().passesRun(), 2);
    EXPECT_EQ(rig.asked.size(), 1);   // the warning only: nobody is left after pass 1
    EXPECT_EQ(rig.opened.size(), 1);
    const QStringList log = rig.logLines();
    const QString counter = rig.language.LangStr(QStringLiteral("sBroadcastcounter"));
    EXPECT_EQ(countOf(log, counter + u'0'), 1);
    EXPECT_EQ(countOf(log, counter + u'1'), 1);
    // Pass 0: the slow scale's answer came too late for the Cancel, the other was not asked.
    EXPECT_EQ(countOf(log, QStringLiteral("S/N:%1\tCommunicate error!").arg(QStringLiteral("7001"), 15)), 1);
    EXPECT_EQ(countOf(log, QStringLiteral("S/N:%1\tNot check!").arg(QStringLiteral("7002"), 15)), 1);
    // Pass 1: both took the record again and say so.
    EXPECT_EQ(countOf(log, okLine(7001, 1, 1)), 1);
    EXPECT_EQ(countOf(log, okLine(7002, 1, 1)), 1);
    EXPECT_EQ(rig.checksOf(7002), 1);
    EXPECT_EQ(rig.records(14, 7).size(), 2);
}

// A network row takes part under 1234: the connect record names 1234, and a scale on the bus
// with that number takes the record and is asked for its count.
TEST(Broadcast, ANetworkRowTakesPartUnderTheDefaultSerialNumber)
{
    BroadcastRig rig;
    rig.addRow(QStringLiteral("192.168.0.9"));
    rig.sim.addScale([] {
        scalesim::SimScale s;
        s.serial = 1234;
        s.model.plu = ScaleModel::Plu5120;
        s.model.family = ScaleModel::KN;
        s.model.messages = ScaleModel::Msg197;
        return s;
    }());
    ASSERT_TRUE(rig.start());
    BroadcastChoice choice;
    choice.clearAccount = true;
    ASSERT_TRUE(rig.run().run(choice)) << rig.messages.join(u'\n').toStdString();
    EXPECT_TRUE(rig.messages.isEmpty()) << rig.messages.join(u'\n').toStdString();
    EXPECT_EQ(rig.run().passesRun(), 1);
    EXPECT_EQ(rig.checksOf(1234), 1);
    EXPECT_EQ(countOf(rig.logLines(), okLine(1234, 1, 1)), 1);
}

// Who takes part: serial scales, and network scales under 1234; 56 at most; the others are
// named.
TEST(Broadcast, ListTakesSelectedScalesNetworkOnesUnder1234AndAtMost56)
{
    ScaleGrid grid;
    int row = 0;
    const auto add = [&](const QString &address, bool selected = true) {
        ++row;
        grid.setText(row, ScaleGrid::ScaleFlag, selected ? QStringLiteral("Y") : QString());
        grid.setText(row, ScaleGrid::Address, address);
    };
    add(QStringLiteral("192.168.1.20"));
    add(QStringLiteral("12x4"));
    add(QStringLiteral("555"), false);
    for (int i = 1; i <= 57; ++i)
        add(QString::number(1000 + i));
    const BroadcastListing list = BroadcastScaleList(grid);
    ASSERT_EQ(list.serials.size(), 56);
    EXPECT_EQ(list.serials.first(), 1234u);   // row 1's network address
    EXPECT_EQ(list.serials[1], 1001u);
    EXPECT_EQ(list.serials.last(), 1055u);
    ASSERT_EQ(list.refused.size(), 3);
    EXPECT_TRUE(list.refused[0].startsWith(QStringLiteral("Row 2 (12x4)")));
    EXPECT_TRUE(list.refused[1].startsWith(QStringLiteral("Row 59 (1056)")));
    EXPECT_TRUE(list.refused[2].startsWith(QStringLiteral("Row 60 (1057)")));

    BroadcastRowFiles files;
    grid.setText(4, ScaleGrid::PluFile, QStringLiteral("a.TXP"));
    grid.setText(4, ScaleGrid::LabelD1, QStringLiteral("b.scr"));
    ASSERT_TRUE(BroadcastFilesFromGrid(grid, QStringLiteral("/w"), files));
    EXPECT_TRUE(files.pluFile.isEmpty());   // row 1 is the first selected row with an address
    grid.setText(1, ScaleGrid::ScaleFlag, QString());
    grid.setText(2, ScaleGrid::ScaleFlag, QString());
    ASSERT_TRUE(BroadcastFilesFromGrid(grid, QStringLiteral("/w"), files));
    EXPECT_EQ(files.pluFile, QStringLiteral("/w/a.TXP"));
    EXPECT_EQ(files.labelD1File, QStringLiteral("/w/b.scr"));
    EXPECT_TRUE(files.labelD0File.isEmpty());
}

// No serial scale selected, a No to the warning, or another run going: nothing is sent.
TEST(Broadcast, NothingGoesWithoutSerialScalesOrConsent)
{
    BroadcastRig rig;
    rig.addRow(QStringLiteral("12x4"));
    rig.addScale(4242);
    rig.grid.setText(2, ScaleGrid::ScaleFlag, QString());
    ASSERT_TRUE(rig.start());
    BroadcastChoice choice;
    choice.clearAccount = true;
    EXPECT_FALSE(rig.run().run(choice));
    EXPECT_EQ(rig.messages.size(), 2);
    rig.grid.setText(2, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
    rig.answers = {false};
    EXPECT_FALSE(rig.run().run(choice));
    ASSERT_TRUE(rig.control.tryBegin());
    EXPECT_FALSE(rig.run().run(choice));
    rig.control.end();
    EXPECT_TRUE(rig.sim.log().isEmpty());
    EXPECT_FALSE(QFile::exists(rig.folder.file(QStringLiteral("BROADCST.LOG"))));
}

// The lines naming the rows that do not take part and the line of a broadcast without a serial
// scale speak the program's language.
TEST(Broadcast, TheRowsLeftOutAreNamedInTheProgramsLanguage)
{
    tmk::AnsiCodec::setCurrent("GBK");   // the code page of the Chinese file
    testsupport::TempFolder lang;
    lang.write(QStringLiteral("tmk5824_cn.lng"), testsupport::shippedLanguageFile("scale_link", "tmk5824_cn.lng"));
    const tmk::LanguageFile chinese(lang.file(QStringLiteral("tmk5824_cn.lng")));
    ScaleGrid grid;
    int row = 0;
    const auto add = [&](const QString &address) {
        ++row;
        grid.setText(row, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
        grid.setText(row, ScaleGrid::Address, address);
    };
    add(QStringLiteral("12x4"));
    add(QStringLiteral("0"));
    for (int i = 1; i <= 57; ++i)
        add(QString::number(1000 + i));
    const BroadcastListing list = BroadcastScaleList(grid, &chinese);
    EXPECT_EQ(list.refused, (QStringList{QStringLiteral("第1行(12x4)：\"12x4\" 不是可用的秤地址；不向其发送任何数据。"),
                                         QStringLiteral("第2行(0)：不是序列号；该行不参与广播。"),
                                         QStringLiteral("第59行(1057)：一次广播最多到达 56 台秤；该行不参与广播。")}));
    // Without a language file: the program's English.
    EXPECT_EQ(BroadcastScaleList(grid).refused.value(1), QStringLiteral("Row 2 (0): not a serial number; the row does not take part."));

    BroadcastRig rig;
    rig.addRow(QStringLiteral("12x4"));
    ASSERT_TRUE(rig.start());
    rig.language.ini().writeString(QStringLiteral("Strings"), QStringLiteral("sBroadcastNoSerialScale"), QStringLiteral("没有广播"));
    BroadcastChoice choice;
    choice.clearAccount = true;
    EXPECT_FALSE(rig.run().run(choice));
    EXPECT_TRUE(rig.messages.contains(QStringLiteral("没有广播"))) << rig.messages.join(u'\n').toStdString();
}
