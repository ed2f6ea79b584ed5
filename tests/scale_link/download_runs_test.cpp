// Download PLU, Update PLU and Update price over real sockets and a pseudo-terminal against
// simulated scales: what every scale holds afterwards is compared with the sheet sent.
#include "core/app_notice.h"
#include "core/base/ansi_codec.h"
#include "core/base/files.h"
#include "core/base/ini_file.h"
#include "core/corvex_machine.h"
#include "core/scale_packing.h"
#include "core/des_cipher.h"
#include "core/scale_bus_comm.h"
#include "file_size_limit.h"
#include "hostile_files.h"
#include "ftp_peer.h"
#include "plu_fixture.h"
#include "read_only_folder.h"
#include "recording_report.h"
#include "scale_link/download_runs.h"
#include "core/font_codes.h"
#include "scale_link/scale_grid.h"
#include "scale_link/trace_codes.h"
#include "scale_sim/plu_store.h"
#include "scale_sim/sim_bcd.h"
#include "scale_sim/simulator.h"
#include "test_support.h"
#include "window_texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

using namespace tmk5824;
using scalesim::ScaleModel;

namespace {

// Each test takes addresses 127.0.<net>.1, .2 ... of its own at the scales' port 5001. The
// scales run on a thread of their own, as scales answer on their own.
class RunRig {
public:
    explicit RunRig(int net) : comm(folder.path()), m_net(net)
    {
        comm.setRetryCount(2);
        comm.setRetryInterval(150);
        comm.setCommName(QStringLiteral("COM1"));
        cfg = std::make_unique<tmk::IniFile>(folder.file(QStringLiteral("SYSTEM.CFG")));
    }

    int addUdp(const ScaleModel &model)
    {
        scalesim::SimScale s;
        s.udpAddress = QStringLiteral("127.0.%1.%2").arg(m_net).arg(sim.scaleCount() + 1);
        s.model = model;
        const int i = sim.addScale(s);
        addRow(s.udpAddress);
        return i;
    }
    int addSerial(qint64 serial, const ScaleModel &model)
    {
        scalesim::SimScale s;
        s.serial = serial;
        s.model = model;
        const int i = sim.addScale(s);
        addRow(QString::number(serial));
        return i;
    }
    void addRow(const QString &address)
    {
        const int row = ++m_rows;
        grid.setText(row, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
        grid.setText(row, ScaleGrid::Name, QStringLiteral("Scale %1").arg(row));
        grid.setText(row, ScaleGrid::Address, address);
        rowOf.append(row);
    }
    bool start()
    {
        QString error;
        if (!m_simThread.start([](scalesim::Simulator &) {}, &error)) {
            ADD_FAILURE() << error.toStdString();
            return false;
        }
        if (sim.serialDevice().isEmpty())
            return true;
        tmk::SerialPortMap map;
        map.setDevice(1, sim.serialDevice());
        comm.setPortMap(map);
        return true;
    }
    DownloadRuns &runs()
    {
        if (!m_runs) {
            DownloadRuns::Env e;
            e.programDir = e.workDir = folder.path();
            e.cfg = cfg.get();
            e.language = &report.language;
            e.images.code = QStringLiteral("ENGLISH");
            e.images.area = QString();
            e.images.map = map;
            e.images.showIce = showIce;
            e.images.isFullCode = fullCode;
            e.images.showRecomdays = e.images.line.showRecommendDays = recommendDays;
            e.grid = &grid;
            e.comm = &comm;
            e.profile = &profile;
            e.fonts = &fonts;
            e.control = &control;
            e.status = &report;
            e.log = &log;
            e.message = [this](const QString &m) { messages << m; };
            e.notify = [this] { ++notices; };
            m_runs = std::make_unique<DownloadRuns>(e);
        }
        return *m_runs;
    }
    // The next runs() takes `map` afresh.
    void resetRuns() { m_runs.reset(); }
    void writeSheet(const QString &name, const QList<tmk::TPlu> &plus, int messageCount = 0)
    {
        folder.write(name, plufixture::sheetBytes(plus));
        if (messageCount)
            folder.write(changeFileExt(name, QStringLiteral(".MSG")), plufixture::messageBytes(messageCount));
    }
    QList<scalesim::HeldPlu> held(int scale)
    {
        return sim.withScale(scale, [](scalesim::SimScale &s) { return scalesim::heldPlus(s); });
    }
    QMap<int, QByteArray> heldMessages(int scale)
    {
        return sim.withScale(scale, [](scalesim::SimScale &s) { return scalesim::heldMessages(s); });
    }
    int nameBytes(int scale)
    {
        return sim.withScale(scale, [](scalesim::SimScale &s) { return scalesim::nameLength(s.model); });
    }
    QString dayLog() const
    {
        QByteArray b;
        tmk::files::readAll(log.todayPath(), b);
        return QString::fromLatin1(b);
    }
    char mark(int scale) const { return report.marks.value(rowOf[scale]); }
    void fault(int scale, scalesim::FaultRule::Kind kind, int command, int sub = -1, int count = 0, int skip = 0)
    {
        scalesim::FaultRule r;
        r.kind = kind;
        r.command = command;
        r.sub = sub;
        r.count = count;
        r.skip = skip;
        sim.addFault(scale, r);
    }

    testsupport::TempFolder folder;

private:
    scalesim::SimulatorThread m_simThread;

public:
    scalesim::Simulator &sim = m_simThread.sim();
    tmk::TScaleBusComm comm;
    std::unique_ptr<tmk::IniFile> cfg;
    tmk::MemoryMap map;   // [Address]
    bool showIce = false; // [Function] isShowIce
    bool recommendDays = false; // [Function] isShowRecomdays
    bool fullCode = false;      // [Language] isFullCode
    ScaleGrid grid;
    ScaleProfile profile;
    tmk::FontCodeMap fonts;
    TransferControl control;
    RecordingReport report;
    DayLog log{folder.path()};
    QStringList messages;
    int notices = 0;
    QList<int> rowOf;

private:
    int m_net;
    int m_rows = 0;
    std::unique_ptr<DownloadRuns> m_runs;
};

ScaleModel model(ScaleModel::Plu plu, ScaleModel::Family family = ScaleModel::KN,
                 ScaleModel::Messages messages = ScaleModel::Msg197)
{
    ScaleModel m;
    m.plu = plu;
    m.family = family;
    m.messages = messages;
    return m;
}

// The sheet as the run reads it.
QList<tmk::TPlu> parsed(const QList<tmk::TPlu> &plus)
{
    QList<tmk::TPlu> out;
    for (const tmk::TPlu &p : plus) {
        tmk::TPlu q;
        tmk::ParsePluLine(tmk::FormatPluLine(p, {}), {}, q);
        out << q;
    }
    return out;
}

QMap<int, QByteArray> expectedMessages(int count)
{
    QMap<int, QByteArray> m;
    for (int k = 1; k <= count; ++k)
        m.insert(k - 1, "Message " + QByteArray::number(k) + "\r\nkeep cool");
    return m;
}

} // namespace

TEST(DownloadRuns, ThreeScalesOfEveryModelHoldTheSheet)
{
    RunRig rig(61);
    const int small = rig.addUdp(model(ScaleModel::Plu1024));
    const int mid = rig.addUdp(model(ScaleModel::Plu5120));
    const int big = rig.addSerial(4711, model(ScaleModel::PluUnlimited, ScaleModel::KM, ScaleModel::Msg20000));
    rig.grid.setText(5, ScaleGrid::ScaleFlag, QStringLiteral("Y"));   // selected, no address
    ASSERT_TRUE(rig.start());
    const QList<tmk::TPlu> sheet = plufixture::makePlus(30);
    rig.writeSheet(QStringLiteral("shop.TXP"), sheet, 5);
    rig.folder.write(QStringLiteral("shop.INFO"), "Fresh every day\r\nThank you\r\n");
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));   // rows 2 and 3 inherit it
    const QByteArray sheetBytes = rig.folder.read(QStringLiteral("shop.TXP"));

    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));

    for (int s : {small, mid, big}) {
        SCOPED_TRACE(s);
        EXPECT_EQ(rig.mark(s), 'O') << rig.report.all.join(u'\n').toStdString();
        plufixture::expectHolds(rig.held(s), parsed(sheet), rig.nameBytes(s));
        EXPECT_EQ(rig.heldMessages(s), expectedMessages(5));
        const auto shop = rig.sim.withScale(s, [](scalesim::SimScale &x) { return scalesim::heldShopTexts(x); });
        EXPECT_EQ(shop[1], QByteArray("Fresh every day"));
        EXPECT_EQ(shop[2], QByteArray("Thank you"));
    }
    EXPECT_EQ(rig.nameBytes(mid), 30);   // the 5120 scale reads 30-byte names
    EXPECT_EQ(rig.report.marks.value(5), 'S');
    EXPECT_EQ(rig.report.marks.value(4), 'S');
    EXPECT_EQ(rig.report.all.count(QStringLiteral("sOK")), 3);
    EXPECT_TRUE(rig.dayLog().contains(QStringLiteral("sLastDownloadPLU")));
    EXPECT_EQ(rig.notices, 0);   // only the updates tell the other programs
    EXPECT_EQ(rig.folder.read(QStringLiteral("shop.TXP")), sheetBytes);   // the sheet is not rewritten

    // On the wire: connect, identification, the clears in order, each with the map that shows it
    // done, the PLU blocks, disconnect.
    QList<QPair<int, int>> order;
    for (const scalesim::LogEntry &e : rig.sim.log())
        if (e.scale == small && (e.command == 14 || order.isEmpty() || order.last().first != e.command))
            order << qMakePair(int(e.command), int(e.command == 14 ? e.address : -1));
    EXPECT_EQ(order.mid(0, 7), (QList<QPair<int, int>>{{14, 1}, {14, 3}, {14, 4}, {14, 17}, {14, 4}, {14, 18}, {1, -1}}));
    EXPECT_EQ(order.last(), qMakePair(14, 2));

    // A second run with the message file gone: the scales hold no messages (no earlier image).
    QFile::remove(rig.folder.file(QStringLiteral("shop.MSG")));
    rig.sim.clearLog();
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    for (int s : {small, mid, big}) {
        EXPECT_EQ(rig.mark(s), 'O');
        EXPECT_TRUE(rig.heldMessages(s).isEmpty()) << s;
        plufixture::expectHolds(rig.held(s), parsed(sheet), rig.nameBytes(s));
    }
}

// Download PLU writes the sheet's PLUs as <sheet>.PLU (version 251) beside it, replacing any
// file of that name, and builds the image from that file; lines that cannot be read are told
// and keep their places empty in both.
TEST(DownloadRuns, TheSheetBecomesABinaryPluFileBesideIt)
{
    RunRig rig(243);
    const int s = rig.addUdp(model(ScaleModel::Plu1024));
    ASSERT_TRUE(rig.start());
    const QList<tmk::TPlu> good = plufixture::makePlus(4);
    struct Case {
        const char *sheet;
        QByteArray lines;
        QByteArray stale;   // a .PLU of that name before the run
        QList<int> lfCodes;
        char mark;
    };
    const QByteArray all = plufixture::sheetBytes(good);
    const Case cases[] = {
        {"shop.TXP", all, QByteArray(), {100, 101, 102, 103}, 'O'},
        {"mixed.TXP", plufixture::sheetBytes(good.mid(0, 1)) + "not a plu line\r\n" + plufixture::sheetBytes(good.mid(2, 1)),
         QByteArray::fromHex("504CFA0000000000"), {100, 0, 102}, 'E'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sheet);
        const QString sheet = QLatin1String(c.sheet);
        const QString binary = changeFileExt(sheet, QStringLiteral(".PLU"));
        rig.folder.write(sheet, c.lines);
        if (!c.stale.isNull())
            rig.folder.write(binary, c.stale);
        rig.grid.setText(1, ScaleGrid::PluFile, sheet);
        rig.report.all.clear();
        ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
        EXPECT_EQ(rig.mark(s), c.mark) << rig.report.all.join(u'\n').toStdString();
        plufixture::expectBinaryPluFile(rig.folder.read(binary), c.lfCodes);
        QList<tmk::TPlu> sent;
        for (int lf : c.lfCodes)
            if (lf > 0)
                sent << good[lf - 100];
        plufixture::expectHolds(rig.held(s), parsed(sent), rig.nameBytes(s));
        EXPECT_EQ(rig.report.anyLineContains(QStringLiteral("sLineNotSent")), c.mark == 'E');
        EXPECT_EQ(rig.folder.read(sheet), c.lines);   // the sheet itself is not rewritten
    }
}

// The sheet's folder cannot be written (as a shop's read-only share): the binary PLU file of an
// earlier download stays there, and the new sheet's cannot replace it. The row fails naming the
// file; nothing is cleared or sent, least of all the earlier file's PLUs in place of the sheet's.
TEST(DownloadRuns, ABinaryPluFileThatCannotBeWrittenSendsNothing)
{
    RunRig rig(164);
    const int s = rig.addUdp(model(ScaleModel::Plu1024));
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(QDir(rig.folder.path()).mkdir(QStringLiteral("share")));
    const QString share = rig.folder.file(QStringLiteral("share"));
    const QList<tmk::TPlu> plus = plufixture::makePlus(6);
    rig.writeSheet(QStringLiteral("share/shop.TXP"), plus.mid(0, 2));
    rig.grid.setText(1, ScaleGrid::PluFile, share + QStringLiteral("/shop.TXP"));
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    ASSERT_EQ(rig.mark(s), 'O');
    const QByteArray earlier = rig.folder.read(QStringLiteral("share/shop.PLU"));
    plufixture::expectBinaryPluFile(earlier, {100, 101});

    rig.writeSheet(QStringLiteral("share/shop.TXP"), plus.mid(2));
    rig.sim.clearLog();
    rig.report.all.clear();
    {
        testsupport::ReadOnlyFolder readOnly(share, {rig.folder.path()});
        ASSERT_TRUE(readOnly.holds());
        ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    }
    const QString all = rig.report.all.join(u'\n');
    EXPECT_EQ(rig.mark(s), 'E') << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("shop.PLU"))) << all.toStdString();
    EXPECT_EQ(rig.folder.read(QStringLiteral("share/shop.PLU")), earlier);
    for (const scalesim::LogEntry &e : rig.sim.log()) {
        EXPECT_NE(e.command, 1) << "a PLU block went";
        EXPECT_FALSE(e.command == 14 && e.address == 4) << "an area was cleared";
    }
    plufixture::expectHolds(rig.held(s), parsed(plus.mid(0, 2)), rig.nameBytes(s));
}

// A binary PLU file is sent only whole and of this program: one cut at any boundary or inside
// any part, one longer than its counts, one without the mark PL or of another version is refused
// naming the file and what it lacks; a whole one without a PLU (no record, or records without an
// LF code) is refused as a sheet without a PLU line is. Nothing is cleared, the scale keeps what
// it held, the row is not OK.
TEST(DownloadRuns, ABinaryPluFileNotWholeOrNotOursClearsNothing)
{
    RunRig rig(176);
    const int s = rig.addUdp(model(ScaleModel::Plu1024));
    ASSERT_TRUE(rig.start());
    testsupport::TempFolder lang;
    ASSERT_TRUE(QFile::copy(testsupport::sourceDir() + QStringLiteral("/scale_link/lang/tmk5824_en.lng"),
                            lang.file(QStringLiteral("tmk5824_en.lng"))));
    const tmk::LanguageFile english(lang.path(), QStringLiteral("tmk5824"), QStringLiteral("_en"));
    rig.runs().env().language = &english;
    DownloadRuns runs(rig.runs().env());

    // The whole file: 2 messages, 3 PLUs of 136 bytes, 3 information texts.
    const QList<tmk::TPlu> plus = plufixture::makePlus(3);
    BinaryPluFile whole;
    whole.messages = {QByteArray("Fresh\r\ntoday"), QByteArray("Keep cool")};
    whole.plus = plus;
    whole.info = {"", "HEAD", "FOOT"};
    const QByteArray good = encodeBinaryPluFile(whole);
    const int messagesEnd = 6 + 2 * 256, recordsAt = messagesEnd + 2, infoAt = recordsAt + 3 * 136;
    ASSERT_EQ(good.size(), infoAt + 768);
    rig.folder.write(QStringLiteral("shop.PLU"), good);
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.PLU"));
    ASSERT_TRUE(runs.run(DownloadRuns::DownloadPlu));
    ASSERT_EQ(rig.mark(s), 'O') << rig.report.all.join(u'\n').toStdString();
    plufixture::expectHolds(rig.held(s), plus, rig.nameBytes(s));

    const auto withWord = [&](int at, int value) {
        QByteArray b = good;
        b[at] = char(value);
        b[at + 1] = char(value >> 8);
        return b;
    };
    QByteArray noMessages = withWord(4, 0).remove(6, 512);
    BinaryPluFile noPlu = whole;
    noPlu.plus.clear();
    BinaryPluFile zeroRecords = whole;
    zeroRecords.plus = QList<tmk::TPlu>(3);
    QByteArray foreignMark = good;
    foreignMark.replace(0, 2, "XX");
    struct Case {
        const char *what;
        QByteArray bytes;
        const char *told;
    };
    const Case cases[] = {
        {"empty", QByteArray(), "shop.PLU is cut short inside its header"},
        {"the mark only", good.left(2), "cut short inside its header"},
        {"mark and version", good.left(4), "cut short inside its header"},
        {"header without messages or count", noMessages.left(6), "cut short inside its count of PLUs"},
        {"one byte of the count", noMessages.left(7), "cut short inside its count of PLUs"},
        {"the count of no messages, no records", noMessages.left(8), "cut short inside its PLU records"},
        {"header of two messages", good.left(6), "cut short inside its messages"},
        {"inside message 1", good.left(6 + 100), "cut short inside its messages"},
        {"after message 1", good.left(6 + 256), "cut short inside its messages"},
        {"after the messages", good.left(messagesEnd), "cut short inside its count of PLUs"},
        {"after the count", good.left(recordsAt), "cut short inside its PLU records"},
        {"inside record 1", good.left(recordsAt + 40), "cut short inside its PLU records"},
        {"after record 1", good.left(recordsAt + 136), "cut short inside its PLU records"},
        {"after record 2", good.left(recordsAt + 2 * 136), "cut short inside its PLU records"},
        {"inside record 3", good.left(infoAt - 1), "cut short inside its PLU records"},
        {"after the records", good.left(infoAt), "cut short inside its information texts"},
        {"after information text 1", good.left(infoAt + 256), "cut short inside its information texts"},
        {"one byte short", good.chopped(1), "it has 1695 bytes, its 2 messages and 3 PLUs take 1696"},
        {"a count of more PLUs than it holds", withWord(messagesEnd, 4), "cut short inside its information texts"},
        {"a count of fewer PLUs than it holds", withWord(messagesEnd, 2), "shop.PLU is longer than its counts state"},
        {"one byte more", good + '\0', "it has 1697 bytes, its 2 messages and 3 PLUs take 1696"},
        {"mark XX", foreignMark, "shop.PLU is no PLU file: it does not start with the mark PL"},
        {"zeros", QByteArray(good.size(), '\0'), "is no PLU file"},
        {"version 255", withWord(2, 255), "shop.PLU is a PLU file of version 255; TMK5824 sends PLU files of version 251 only"},
        {"version 241", withWord(2, 241), "a PLU file of version 241"},
        {"version 250", withWord(2, 250), "a PLU file of version 250"},
        {"version 0", withWord(2, 0), "a PLU file of version 0"},
        {"version FFFFh", withWord(2, 0xFFFF), "a PLU file of version 65535"},
        {"no PLU record", encodeBinaryPluFile(noPlu), "shop.PLU holds no PLU: nothing was sent"},
        {"three all-zero records", encodeBinaryPluFile(zeroRecords), "shop.PLU holds no PLU: nothing was sent"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rig.folder.write(QStringLiteral("shop.PLU"), c.bytes);
        rig.sim.clearLog();
        rig.report.all.clear();
        ASSERT_TRUE(runs.run(DownloadRuns::DownloadPlu));
        const QString all = rig.report.all.join(u'\n');
        EXPECT_EQ(rig.mark(s), 'E') << all.toStdString();
        EXPECT_TRUE(all.contains(QLatin1String(c.told))) << all.toStdString();
        for (const scalesim::LogEntry &e : rig.sim.log()) {
            EXPECT_FALSE(e.command == 14 && e.address == 4) << "an area was cleared";
            EXPECT_NE(e.command, 1) << "a PLU block went";
            EXPECT_NE(e.command, 11) << "a PLU block went";
        }
        plufixture::expectHolds(rig.held(s), plus, rig.nameBytes(s));
        EXPECT_EQ(rig.folder.read(QStringLiteral("shop.PLU")), c.bytes);
    }
}

// LF codes at the edges of what the PLU record carries, under [PLU] LfcodeLen 6, 7 and 8: the
// lines whose code the record cannot carry as itself (or that the scale would read as a custom
// key function) are not sent, each told with its line and code, and the row is not OK; the
// scale holds the others with their own codes.
TEST(DownloadRuns, AnLfCodeTheRecordCannotCarryIsNeverSent)
{
    RunRig rig(177);
    const int s = rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KT));
    ASSERT_TRUE(rig.start());
    testsupport::TempFolder lang;
    ASSERT_TRUE(QFile::copy(testsupport::sourceDir() + QStringLiteral("/scale_link/lang/tmk5824_en.lng"),
                            lang.file(QStringLiteral("tmk5824_en.lng"))));
    const tmk::LanguageFile english(lang.path(), QStringLiteral("tmk5824"), QStringLiteral("_en"));
    const QList<qint32> codes = {999999, 1000000, 16777215, 16777216, 0xAAAA00};
    QList<tmk::TPlu> sheet = plufixture::makePlus(int(codes.size()));
    for (int i = 0; i < codes.size(); ++i)
        sheet[i].LfCode = codes[i];
    rig.writeSheet(QStringLiteral("shop.TXP"), sheet);
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    for (const int len : {6, 7, 8}) {
        SCOPED_TRACE(len);
        rig.runs().env().language = &english;
        rig.runs().env().images.lfcodeLen = len;
        DownloadRuns runs(rig.runs().env());
        rig.report.all.clear();
        ASSERT_TRUE(runs.run(DownloadRuns::DownloadPlu));
        const QString all = rig.report.all.join(u'\n');
        EXPECT_EQ(rig.mark(s), 'E') << all.toStdString();
        QList<tmk::TPlu> sent;
        for (int i = 0; i < codes.size(); ++i) {
            if (tmk::LfCodeFits(codes[i], len)) {
                sent << sheet[i];
                continue;
            }
            const QString why = codes[i] == 0xAAAA00
                                    ? QStringLiteral("the LF code 11184640 is read back by the scale as a custom key function "
                                                     "(11184640 to 11184895)")
                                    : QStringLiteral("the LF code %1 is more than the %2 that the PLU record holds with [PLU] "
                                                     "LfcodeLen %3")
                                          .arg(codes[i]).arg(len < 7 ? 999999 : len == 7 ? 9999999 : 16777215).arg(len);
            EXPECT_TRUE(rig.report.hasLine(QStringLiteral("Line %1 of shop.TXP not sent: %2").arg(i + 1).arg(why)))
                << all.toStdString();
        }
        ASSERT_EQ(sent.size(), len == 6 ? 1 : len == 7 ? 2 : 3);
        const QList<scalesim::HeldPlu> held =
            rig.sim.withScale(s, [len](scalesim::SimScale &sc) { return scalesim::heldPlus(sc, {len}); });
        ASSERT_EQ(held.size(), sent.size());
        for (int i = 0; i < sent.size(); ++i)
            EXPECT_EQ(held[i].lfCode, sent[i].LfCode);
    }
}

// The walk over the grid's 98 rows: every marked row is served, the first and the last (row 98)
// included, and a row between them whose scale is there but not marked is passed over, also
// right before the last. The sheet of row 1 carries down to the rows below.
TEST(DownloadRuns, TheWalkServesEveryMarkedRowToTheLast)
{
    RunRig rig(229);
    const struct {
        int row;
        bool marked;
    } walk[] = {{1, true}, {2, false}, {50, true}, {51, false}, {97, false}, {98, true}};
    QList<int> scales;
    for (const auto &w : walk) {
        scalesim::SimScale s;
        s.udpAddress = QStringLiteral("127.0.229.%1").arg(scales.size() + 1);
        s.model = model(ScaleModel::Plu1024);
        scales << rig.sim.addScale(s);
        rig.grid.setText(w.row, ScaleGrid::ScaleFlag, QLatin1String(w.marked ? "Y" : "N"));
        rig.grid.setText(w.row, ScaleGrid::Address, s.udpAddress);
    }
    ASSERT_TRUE(rig.start());
    const QList<tmk::TPlu> sheet = plufixture::makePlus(5);
    rig.writeSheet(QStringLiteral("shop.TXP"), sheet);
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));

    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));

    for (qsizetype k = 0; k < scales.size(); ++k) {
        SCOPED_TRACE(walk[k].row);
        EXPECT_EQ(rig.report.marks.value(walk[k].row), walk[k].marked ? 'O' : 'S') << rig.report.all.join(u'\n').toStdString();
        if (walk[k].marked)
            plufixture::expectHolds(rig.held(scales[k]), parsed(sheet), rig.nameBytes(scales[k]));
        else
            EXPECT_TRUE(rig.held(scales[k]).isEmpty());
    }
    EXPECT_EQ(rig.report.all.count(QStringLiteral("sOK")), 3);
}

namespace {

// A report that presses Esc when a row starts.
class AbortingReport : public RecordingReport {
public:
    TransferControl *control = nullptr;
    int abortAtRow = -1;
    QString abortAtCountOf;   // Esc handled by the pump of this count...
    int abortAtCount = -1;    // ...at this number
    void setRowMark(int row, char mark) override
    {
        RecordingReport::setRowMark(row, mark);
        if (row == abortAtRow && mark == MarkBusy)
            control->setAbort();
    }
    void showCount(const QString &text, int current, int total) override
    {
        RecordingReport::showCount(text, current, total);
        if (text == abortAtCountOf && current == abortAtCount)
            control->setAbort();
    }
};

} // namespace

TEST(DownloadRuns, EveryRowEndsTruthfully)
{
    RunRig rig(62);
    const int refusing = rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KM));
    const int silent = rig.addUdp(model(ScaleModel::Plu1024));
    const int lossy = rig.addUdp(model(ScaleModel::Plu1024));
    const int full = rig.addUdp(model(ScaleModel::Plu1024));
    const int retried = rig.addUdp(model(ScaleModel::Plu5120));
    const int unassigned = rig.addUdp(model(ScaleModel::Plu1024));
    rig.fault(refusing, scalesim::FaultRule::Refuse, 1);                    // every PLU block
    rig.fault(silent, scalesim::FaultRule::Silence, 14, 1);                 // never answers the connect
    for (int k = 0; k < 30; ++k)                                             // every tenth datagram lost
        rig.fault(lossy, scalesim::FaultRule::Drop, -1, -1, 1, 10 * k + 9);
    rig.fault(retried, scalesim::FaultRule::Refuse, 1, -1, 1, 2);          // the third PLU block, once
    ASSERT_TRUE(rig.start());
    rig.writeSheet(QStringLiteral("shop.TXP"), plufixture::makePlus(30), 3);
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    rig.writeSheet(QStringLiteral("lossy.TXP"), plufixture::makePlus(400), 3);
    rig.grid.setText(3, ScaleGrid::PluFile, QStringLiteral("lossy.TXP"));
    rig.writeSheet(QStringLiteral("big.TXP"), plufixture::makePlus(1030));
    rig.grid.setText(4, ScaleGrid::PluFile, QStringLiteral("big.TXP"));
    rig.grid.setText(5, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    rig.grid.setText(6, ScaleGrid::PluFile, QStringLiteral("missing.TXP"));

    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));

    const QString log = rig.dayLog();
    EXPECT_EQ(rig.mark(refusing), 'E');
    EXPECT_EQ(rig.mark(silent), 'E');
    EXPECT_TRUE(log.contains(QStringLiteral("sConnect...sError")));
    EXPECT_EQ(rig.mark(lossy), 'O') << log.toStdString();
    int dropped = 0;
    for (const scalesim::LogEntry &e : rig.sim.log())
        dropped += e.scale == lossy && e.outcome == QLatin1String("dropped");
    EXPECT_GE(dropped, 10);
    plufixture::expectHolds(rig.held(lossy), parsed(plufixture::makePlus(400)));
    EXPECT_EQ(rig.heldMessages(lossy), expectedMessages(3));
    // More PLUs than the scale holds: the first 1024 are there, the row tells the rest.
    EXPECT_EQ(rig.mark(full), 'E');
    EXPECT_EQ(rig.held(full).size(), 1024);
    EXPECT_TRUE(log.contains(QStringLiteral("sPluBeyondCapacity")));
    EXPECT_TRUE(log.contains(QStringLiteral("sIncomplete")));
    // One refused block: the step is tried again and the scale ends with the sheet.
    EXPECT_EQ(rig.mark(retried), 'O');
    plufixture::expectHolds(rig.held(retried), parsed(plufixture::makePlus(30)), 30);
    // A sheet that is not there: told with its cell and name at the try and at the retry.
    EXPECT_EQ(rig.mark(unassigned), 'E');
    EXPECT_EQ(log.count(QStringLiteral("sNoAssignPLUFile")), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("sNoAssignPLUFile (PLU file: ")
                             + QDir::toNativeSeparators(rig.folder.file(QStringLiteral("missing.TXP")))
                             + QStringLiteral(" is not there)")))
        << log.toStdString();
    EXPECT_TRUE(rig.held(unassigned).isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("sRetry...")), 3);   // the refusing, retried and unassigned scales
    EXPECT_EQ(log.count(QStringLiteral("sCommunicateError")), 3);
    EXPECT_TRUE(log.contains(QStringLiteral("sLastDownloadPLU")));
}

// Records go back to back while a scale answers one late (after the retry went out, and the
// retry too) or twice and loses another, or answers its connect late. Every row ends OK with
// every PLU on its scale: what was sent is read back, and what is missing is sent again.
TEST(DownloadRuns, AnswersThatComeLateOrTwiceNeverLeaveARowOkWithAPluMissing)
{
    using K = scalesim::FaultRule;
    RunRig rig(241);
    const int late = 150 * 3 / 2;
    struct Fault { K::Kind kind; int command; int sub; int skip; int count; int ms; };
    struct Case { const char *name; std::vector<Fault> download, update; };
    // PLU record k of a run is the k-th matching record, a retry counting as one.
    const Case cases[] = {
        {"late answer to the first try, next record lost",
         {{K::Delay, 1, -1, 4, 1, late}, {K::Drop, 1, -1, 6, 1, 0}},
         {{K::Delay, 11, -1, 4, 1, late}, {K::Drop, 11, -1, 6, 1, 0}}},
        {"both tries answered late, next record lost",
         {{K::Delay, 1, -1, 4, 2, late}, {K::Drop, 1, -1, 6, 1, 0}},
         {{K::Delay, 11, -1, 4, 2, late}, {K::Drop, 11, -1, 6, 1, 0}}},
        // The copy of an acknowledgement comes while the next record waits, and that record
        // was lost: the copy stands in for its acknowledgement.
        {"an acknowledgement's copy answers the next record, which was lost",
         {{K::LateDuplicate, 1, -1, 3, 1, 40}, {K::Drop, 1, -1, 4, 1, 0}},
         {{K::LateDuplicate, 11, -1, 3, 1, 40}, {K::Drop, 11, -1, 4, 1, 0}}},
        {"an acknowledgement sent twice at once, a later record lost",
         {{K::LateDuplicate, 1, -1, 2, 1, 0}, {K::Drop, 1, -1, 7, 1, 0}},
         {{K::LateDuplicate, 11, -1, 2, 1, 0}, {K::Drop, 11, -1, 7, 1, 0}}},
        // A scale busy erasing: the connect is answered after its retry went out, the retry
        // 6 ms after that, and the identification read is slow too.
        {"connect answered late, its retry a little later",
         {{K::Delay, 14, 1, 0, 1, late}, {K::Delay, 14, 1, 1, 1, late - 150 + 6}, {K::Delay, 14, 3, 0, 1, 20}},
         {{K::Delay, 14, 1, 0, 1, late}, {K::Delay, 14, 1, 1, 1, late - 150 + 6}, {K::Delay, 14, 3, 0, 1, 20}}},
    };
    QList<int> scales;
    for (int i = 0; i < int(std::size(cases)); ++i)
        scales << rig.addUdp(model(ScaleModel::Plu1024));
    ASSERT_TRUE(rig.start());
    const auto apply = [&](int scale, const std::vector<Fault> &faults) {
        rig.sim.clearFaults(scale);
        for (const Fault &f : faults) {
            K r;
            r.kind = f.kind;
            r.command = f.command;
            r.sub = f.sub;
            r.skip = f.skip;
            r.count = f.count;
            r.ms = f.ms;
            rig.sim.addFault(scale, r);
        }
    };
    const QList<tmk::TPlu> sheet = plufixture::makePlus(40);
    rig.writeSheet(QStringLiteral("shop.TXP"), sheet);
    for (int i = 0; i < scales.size(); ++i) {
        rig.grid.setText(rig.rowOf[i], ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
        apply(scales[i], cases[i].download);
    }
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    for (int i = 0; i < scales.size(); ++i) {
        SCOPED_TRACE(std::string("download: ") + cases[i].name);
        EXPECT_EQ(rig.mark(scales[i]), 'O') << rig.dayLog().toStdString();
        plufixture::expectHolds(rig.held(scales[i]), parsed(sheet));
    }

    // Update PLU on scales that hold the sheet.
    for (int i = 0; i < scales.size(); ++i)
        rig.sim.clearFaults(scales[i]);
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    QList<tmk::TPlu> update;
    for (int k = 0; k < 20; ++k) {
        update << plufixture::makePlu(k);
        update.back().Name = "Changed " + QByteArray::number(k);
    }
    rig.writeSheet(QStringLiteral("shop.TXU"), update);
    QList<tmk::TPlu> expected = parsed(sheet);
    for (int k = 0; k < 20; ++k)
        expected[k] = parsed({update[k]})[0];
    for (int i = 0; i < scales.size(); ++i) {
        ASSERT_EQ(rig.mark(scales[i]), 'O');
        rig.grid.setText(rig.rowOf[i], ScaleGrid::UpdateFile, QStringLiteral("shop.TXU"));
        apply(scales[i], cases[i].update);
    }
    ASSERT_TRUE(rig.runs().run(DownloadRuns::UpdatePlu));
    for (int i = 0; i < scales.size(); ++i) {
        SCOPED_TRACE(std::string("update: ") + cases[i].name);
        EXPECT_EQ(rig.mark(scales[i]), 'O') << rig.dayLog().toStdString();
        plufixture::expectHolds(rig.held(scales[i]), expected);
    }
}

// A clear is believed only when the scale reads the cleared area empty: its own request lost
// while a copy of an earlier acknowledgement comes in its place, the area still holds what it
// held, the clear goes again, and the row ends OK with nothing of the old table or messages
// left. Each case loses another of the three clears of a 5120-PLU scale.
TEST(DownloadRuns, AClearIsBelievedOnlyWhenTheScaleReadsTheAreaEmpty)
{
    using K = scalesim::FaultRule;
    struct Case { const char *name; int copiedCommand, copiedSub, copiedSkip, lostSkip; };
    const Case cases[] = {
        {"the connect's acknowledgement copied 300 ms late, the first clear lost", 14, 1, 0, 0},
        {"the first clear's acknowledgement copied 300 ms late, the second lost", 14, 4, 0, 1},
        {"the second clear's acknowledgement copied 300 ms late, the message clear lost", 14, 4, 1, 2},
    };
    RunRig rig(142);
    QList<int> scales;
    for (int i = 0; i < int(std::size(cases)); ++i)
        scales << rig.addUdp(model(ScaleModel::Plu5120));
    ASSERT_TRUE(rig.start());
    const QList<tmk::TPlu> sheet = plufixture::makePlus(6);
    rig.writeSheet(QStringLiteral("shop.TXP"), sheet);
    for (int i = 0; i < scales.size(); ++i) {
        rig.grid.setText(rig.rowOf[i], ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
        // An old PLU in each table area and an old message.
        rig.sim.withScale(scales[i], [](scalesim::SimScale &s) {
            for (const int block : {3, 300}) {
                QByteArray bytes(256, char(0xFF));
                QByteArray slot(64, '\0');
                slot.replace(0, 9, "Old stock");
                slot[36] = 0;
                slot[37] = char(block >> 8);
                slot[38] = char(block);
                bytes.replace(0, 64, slot);
                scalesim::setPluTableBlock(s, block, bytes);
            }
            QByteArray message(256, '\0');
            message.replace(7, 11, "Old message");
            s.setBlock(scalesim::kRom, scalesim::messageBase(s) + 4, message);
        });
        K copy;
        copy.kind = K::LateDuplicate;
        copy.command = cases[i].copiedCommand;
        copy.sub = cases[i].copiedSub;
        copy.skip = cases[i].copiedSkip;
        copy.ms = 300;
        K lost;
        lost.kind = K::Drop;
        lost.command = 14;
        lost.sub = 4;
        lost.skip = cases[i].lostSkip;
        rig.sim.addFault(scales[i], copy);
        rig.sim.addFault(scales[i], lost);
    }
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    for (int i = 0; i < scales.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(rig.mark(scales[i]), 'O') << rig.dayLog().toStdString();
        plufixture::expectHolds(rig.held(scales[i]), parsed(sheet));
        EXPECT_TRUE(rig.heldMessages(scales[i]).isEmpty());
        int clears = 0;
        for (const scalesim::LogEntry &e : rig.sim.log())
            clears += e.scale == scales[i] && e.length > 0 && e.command == 14 && e.address == 4;
        EXPECT_EQ(clears, 4) << "three clears and the lost one again";
    }
}

// A clear is proven by a read that showed something before it and shows the area cleared after
// it, or by the scale's own usage map: a block that read empty before the clear proves nothing.
// Each PLU clear is lost, an earlier acknowledgement's copy coming 30 ms after it in its place;
// the clear goes again until it is proven, and the row ends OK with the sheet alone on the scale.
TEST(DownloadRuns, AClearIsProvenByWhatTheAreaHeldBeforeIt)
{
    using K = scalesim::FaultRule;
    struct Case {
        const char *name;
        ScaleModel model;
        QList<int> staleBlocks;   // table blocks holding an old PLU (in their second slot)
        int lostClears;           // the first clears, each lost behind a stale acknowledgement
        bool maps;
    };
    const Case cases[] = {
        {"a scale without limit, an old PLU beyond an empty block 0 (slot 305)",
         model(ScaleModel::PluUnlimited, ScaleModel::KT), {76}, 2, true},
        {"a 1024 scale whose last block alone is in use (PLUs 1020-1023)", model(ScaleModel::Plu1024), {255}, 1, true},
        {"a 5120 scale that acknowledges its usage-map reads", model(ScaleModel::Plu5120), {3, 300}, 2, false},
        {"a 1024 scale without its maps, its first PLU block empty", model(ScaleModel::Plu1024), {200}, 2, false},
    };
    RunRig rig(247);
    QList<int> scales;
    for (const Case &c : cases) {
        ScaleModel m = c.model;
        m.usageMaps = c.maps;
        scales << rig.addUdp(m);
    }
    ASSERT_TRUE(rig.start());
    const QList<tmk::TPlu> sheet = plufixture::makePlus(6);
    rig.writeSheet(QStringLiteral("shop.TXP"), sheet);
    for (int i = 0; i < scales.size(); ++i) {
        rig.grid.setText(rig.rowOf[i], ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
        rig.sim.withScale(scales[i], [&](scalesim::SimScale &s) {
            for (const int block : cases[i].staleBlocks) {
                QByteArray bytes(256, char(0xFF));
                QByteArray slot(64, '\0');
                slot.replace(0, 9, "Old stock");
                slot[37] = char(block >> 8);
                slot[38] = char(block);
                bytes.replace(64, 64, slot);
                scalesim::setPluTableBlock(s, block, bytes);
            }
            QByteArray message(256, '\0');
            message.replace(7, 11, "Old message");
            s.setBlock(scalesim::kRom, scalesim::messageBase(s) + 4, message);
        });
        K lost;
        lost.kind = K::StaleAck;
        lost.command = 14;
        lost.sub = 4;
        lost.count = cases[i].lostClears;
        lost.ms = 30;
        rig.sim.addFault(scales[i], lost);
    }
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    const QString log = rig.dayLog();
    for (int i = 0; i < scales.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(rig.mark(scales[i]), 'O') << log.toStdString();
        plufixture::expectHolds(rig.held(scales[i]), parsed(sheet));
        EXPECT_TRUE(rig.heldMessages(scales[i]).isEmpty());
        int clears = 0;
        for (const scalesim::LogEntry &e : rig.sim.log())
            clears += e.scale == scales[i] && e.length > 0 && e.command == 14 && e.address == 4;
        EXPECT_GT(clears, cases[i].model.plu == ScaleModel::Plu1024 ? 2 : 3) << "a lost clear goes again";
    }
    // Told once for each scale that does not show its maps.
    EXPECT_EQ(log.count(QStringLiteral("sNoPluMap")), 2) << log.toStdString();
}

// A scale that acknowledges the reads of its usage maps is asked for them once while the program
// runs: the first read's two tries end it, each answered by an acknowledgement that counts as
// the read's answer (so nothing after it waits for owed answers or reads with the line quiet),
// and later runs to that address prove their clears by the areas' witness blocks from the start.
// Each run tells that the scale does not show its maps, and ends OK with the sheet on the scale.
TEST(DownloadRuns, AScaleThatDoesNotShowItsMapsIsAskedForThemOnceWhileTheProgramRuns)
{
    RunRig rig(251);
    QList<int> scales;
    for (const ScaleModel::Plu plu : {ScaleModel::Plu1024, ScaleModel::Plu5120}) {
        ScaleModel m = model(plu);
        m.usageMaps = false;
        scales << rig.addUdp(m);
    }
    ASSERT_TRUE(rig.start());
    const QList<tmk::TPlu> sheet = plufixture::makePlus(30);
    rig.writeSheet(QStringLiteral("shop.TXP"), sheet);
    for (int i = 0; i < scales.size(); ++i)
        rig.grid.setText(rig.rowOf[i], ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    const auto mapReads = [&](int scale) {
        int n = 0;
        for (const scalesim::LogEntry &e : rig.sim.log())
            n += e.scale == scale && e.length > 0 && e.command == 14 && (e.address == 17 || e.address == 18);
        return n;
    };
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "the first run" : "the second run");
        rig.sim.clearLog();
        rig.report.marks.clear();
        const quint64 strays = rig.comm.strays();
        ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
        const QString log = rig.dayLog();
        for (int i = 0; i < scales.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rig.mark(scales[i]), 'O') << log.toStdString();
            plufixture::expectHolds(rig.held(scales[i]), parsed(sheet));
            EXPECT_EQ(mapReads(scales[i]), run == 0 ? 2 : 0) << "one read of two tries, then never again";
        }
        EXPECT_EQ(rig.comm.strays(), strays) << "an acknowledgement that answers a read is no stray";
        EXPECT_EQ(log.count(QStringLiteral("sNoPluMap")), 2 * (run + 1)) << log.toStdString();
    }
}

// Update PLU as the program's first run to scales that do not show their usage maps: the map
// read where new PLUs go is acknowledged, so the PLUs are looked for through the table, and the
// update ends OK with them on the scale; the next update does not ask for the map again.
TEST(DownloadRuns, AnUpdateFirstToAScaleWithoutItsMapsLooksThroughTheTable)
{
    RunRig rig(217);
    QList<int> scales;
    for (const ScaleModel::Plu plu : {ScaleModel::Plu1024, ScaleModel::Plu5120}) {
        ScaleModel m = model(plu);
        m.usageMaps = false;
        scales << rig.addUdp(m);
    }
    ASSERT_TRUE(rig.start());
    QList<tmk::TPlu> update;
    for (int k = 0; k < 5; ++k)
        update << plufixture::makePlu(k);
    rig.writeSheet(QStringLiteral("shop.TXU"), update);
    for (int i = 0; i < scales.size(); ++i)
        rig.grid.setText(rig.rowOf[i], ScaleGrid::UpdateFile, QStringLiteral("shop.TXU"));
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        rig.sim.clearLog();
        rig.report.marks.clear();
        ASSERT_TRUE(rig.runs().run(DownloadRuns::UpdatePlu));
        for (int i = 0; i < scales.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rig.mark(scales[i]), 'O') << rig.dayLog().toStdString();
            plufixture::expectHolds(rig.held(scales[i]), parsed(update));
            int mapReads = 0;
            for (const scalesim::LogEntry &e : rig.sim.log())
                mapReads += e.scale == scales[i] && e.length > 0 && e.command == 14 && (e.address == 17 || e.address == 18);
            EXPECT_EQ(mapReads, run == 0 ? 2 : 0);
        }
    }
}

// The PLUs a scale holds, by LF code.
QMap<int, scalesim::HeldPlu> heldByLfCode(const QList<scalesim::HeldPlu> &held)
{
    QMap<int, scalesim::HeldPlu> m;
    for (const scalesim::HeldPlu &p : held)
        m.insert(int(p.lfCode), p);
    return m;
}

// The reads of PLU table blocks (14/3 at PLU Base.. and PLU Base Ext..) in the log of `scale`.
int tableReads(scalesim::Simulator &sim, int scale)
{
    int n = 0;
    for (const scalesim::LogEntry &e : sim.log()) {
        if (e.scale != scale || e.length <= 0 || e.command != 14 || e.address != 3)
            continue;
        const int block = quint8(e.data[0]) | quint8(e.data[1]) << 8;
        n += (block >= scalesim::kPluBase && block < scalesim::kPluBase + 256)
             || (block >= scalesim::kPluBaseExt && block < scalesim::kPluBaseExt + 1024);
    }
    return n;
}

// Update PLU of new PLUs to scales that do not show their usage maps, after a Download PLU of
// 200 PLUs (50 table blocks): the new PLUs are looked for first after the last block the
// download wrote and read back, where the scale puts them when its table has no gap, so the
// update reads a few blocks, not the table. Where the scale has a free slot before that end (a
// PLU taken off at the scale), the first new PLU goes there: it is not found after the end, and
// the table is read from its start as before; the run ends OK with every PLU where the scale
// put it.
TEST(DownloadRuns, NewPlusOnAScaleWithoutItsMapsAreLookedForAfterTheTablesKnownEnd)
{
    struct Case { const char *name; ScaleModel::Plu plu; bool gap; };
    const Case cases[] = {
        {"a 1024 scale", ScaleModel::Plu1024, false},
        {"a 5120 scale", ScaleModel::Plu5120, false},
        {"a 5120 scale with a slot freed before the table's known end", ScaleModel::Plu5120, true},
    };
    constexpr int kFill = 200, kGapPlu = 41;   // PLU 41: slot 1 of table block 10
    RunRig rig(252);
    QList<int> scales;
    for (const Case &c : cases) {
        ScaleModel m = model(c.plu);
        m.usageMaps = false;
        scales << rig.addUdp(m);
    }
    ASSERT_TRUE(rig.start());
    const QList<tmk::TPlu> sheet = plufixture::makePlus(kFill);
    rig.writeSheet(QStringLiteral("shop.TXP"), sheet);
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    for (int i = 0; i < scales.size(); ++i) {
        ASSERT_EQ(rig.mark(scales[i]), 'O') << rig.dayLog().toStdString();
        if (cases[i].gap)
            rig.sim.withScale(scales[i], [&](scalesim::SimScale &s) {
                QByteArray block = scalesim::pluTableBlock(s, kGapPlu / 4);
                block.replace(64 * (kGapPlu % 4), 64, QByteArray(64, char(0xFF)));
                scalesim::setPluTableBlock(s, kGapPlu / 4, block);
            });
    }
    const QList<tmk::TPlu> added = plufixture::makePlus(5, 1000);
    rig.writeSheet(QStringLiteral("shop.TXU"), added);
    rig.grid.setText(1, ScaleGrid::UpdateFile, QStringLiteral("shop.TXU"));
    rig.sim.clearLog();
    rig.report.marks.clear();
    ASSERT_TRUE(rig.runs().run(DownloadRuns::UpdatePlu));
    const QString log = rig.dayLog();
    for (int i = 0; i < scales.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(rig.mark(scales[i]), 'O') << log.toStdString();
        const QMap<int, scalesim::HeldPlu> held = heldByLfCode(rig.held(scales[i]));
        QList<tmk::TPlu> expected = parsed(sheet + added);
        if (cases[i].gap)
            expected.removeAt(kGapPlu);
        EXPECT_EQ(held.size(), expected.size());
        for (const tmk::TPlu &p : std::as_const(expected)) {
            SCOPED_TRACE(p.LfCode);
            ASSERT_TRUE(held.contains(p.LfCode));
            plufixture::expectSame(held.value(p.LfCode), p);
        }
        const int reads = tableReads(rig.sim, scales[i]);
        if (cases[i].gap)
            EXPECT_GE(reads, kGapPlu / 4 + 1) << "the table read from its start to the freed slot";
        else
            EXPECT_LE(reads, 5) << "the blocks from the known end on";
    }
}

// A Download PLU to scales that do not show their usage maps: the blank message records of the
// image (all but the sheet's three messages) go into the message area that the run's clear,
// proven by its witness block, emptied, and are not read back one by one; the messages are.
// The rows end OK with the sheet's messages, and only those, on the scales.
TEST(DownloadRuns, BlankMessagesIntoAProvenClearedAreaAreNotReadBackOneByOne)
{
    RunRig rig(253);
    QList<int> scales;
    for (const ScaleModel::Plu plu : {ScaleModel::Plu1024, ScaleModel::Plu5120}) {
        ScaleModel m = model(plu);
        m.usageMaps = false;
        scales << rig.addUdp(m);
    }
    ASSERT_TRUE(rig.start());
    // The scales held other messages before.
    for (int s : scales)
        rig.sim.withScale(s, [](scalesim::SimScale &x) {
            for (int n = 0; n < 197; n += 7)
                x.setBlock(scalesim::commandArea(98), n, QByteArray("Old message ") + QByteArray::number(n));
        });
    const QList<tmk::TPlu> sheet = plufixture::makePlus(30);
    rig.writeSheet(QStringLiteral("shop.TXP"), sheet);
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    const QString log = rig.dayLog();
    for (int s : scales) {
        SCOPED_TRACE(s);
        EXPECT_EQ(rig.mark(s), 'O') << log.toStdString();
        EXPECT_TRUE(rig.heldMessages(s).isEmpty());
        int messageReads = 0;
        for (const scalesim::LogEntry &e : rig.sim.log())
            messageReads += e.scale == s && e.length > 0 && e.command == 114;
        EXPECT_LE(messageReads, 2) << "the record past the cleared area";
    }
}

// On a scale without limit either PLU clear empties the whole table: the first (PLU Base Ext)
// is proven by the table's first block, written with a marker and read twice after it, and the
// second goes on its acknowledgement with no read of its own. The witness's third answer is not
// waited for: the second clear takes that time, and a stray that comes meanwhile (here a copy
// of the witness's second answer, while the scale takes 5 ms for each answer) has the first
// clear made and proven again. Either way the row ends OK with only the sheet on the scale.
TEST(DownloadRuns, OnAScaleWithoutLimitTheFirstPluClearProvesTheTableForBoth)
{
    using K = scalesim::FaultRule;
    struct Case { const char *name; bool stray; int extClears; };
    const Case cases[] = {
        {"a clean line", false, 1},
        {"a copy of the witness's answer during the second clear", true, 2},
    };
    RunRig rig(218);
    QList<int> scales;
    for (int i = 0; i < int(std::size(cases)); ++i)
        scales << rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KT));
    ASSERT_TRUE(rig.start());
    const QList<tmk::TPlu> sheet = plufixture::makePlus(6);
    rig.writeSheet(QStringLiteral("shop.TXP"), sheet);
    for (int i = 0; i < scales.size(); ++i) {
        rig.grid.setText(rig.rowOf[i], ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
        rig.sim.withScale(scales[i], [&](scalesim::SimScale &s) {
            s.answerDelayMs = 5;
            // An older table, longer than the sheet.
            for (int b = 0; b < 5; ++b) {
                QByteArray bytes(256, char(0xFF));
                QByteArray slot(64, '\0');
                slot.replace(0, 9, "Old stock");
                slot[37] = char(0x30 + b);
                slot[38] = char(b);
                for (int k = 0; k < 4; ++k)
                    bytes.replace(64 * k, 64, slot);
                scalesim::setPluTableBlock(s, b, bytes);
            }
        });
        if (cases[i].stray) {
            K copy;
            copy.kind = K::LateDuplicate;
            copy.command = 14;
            copy.sub = 3;
            copy.block = 0;
            copy.skip = 1;   // the second read of the witness after the first clear
            copy.count = 1;
            copy.ms = 2;
            copy.armCommand = 14;
            copy.armSub = 4;
            rig.sim.addFault(scales[i], copy);
        }
    }
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    const QString log = rig.dayLog();
    const tmk::MemoryMap map;
    for (int i = 0; i < scales.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(rig.mark(scales[i]), 'O') << log.toStdString();
        plufixture::expectHolds(rig.held(scales[i]), parsed(sheet));
        QStringList steps;   // the requests from the first clear to the message area's clear
        bool inClears = false;
        for (const scalesim::LogEntry &e : rig.sim.log()) {
            if (e.scale != scales[i] || e.length <= 0)
                continue;
            const int first = quint8(e.data[0]) | quint8(e.data[1]) << 8;
            const bool clear = e.command == 14 && e.address == 4;
            if (clear && first == map.pluBaseExt)
                inClears = true;
            if (!inClears)
                continue;
            if (clear && first != map.pluBaseExt && first != map.pluBase)
                break;
            steps << (clear ? (first == map.pluBase ? QStringLiteral("base") : QStringLiteral("ext"))
                            : e.command == 14 && e.address == 3 && first == 0 && quint8(e.data[2]) == 0x80
                                ? QStringLiteral("witness")
                                : e.command == 1 && e.address == 0 ? QStringLiteral("marker") : QStringLiteral("other"));
        }
        QStringList expected{QStringLiteral("ext"), QStringLiteral("witness"), QStringLiteral("witness"), QStringLiteral("base")};
        if (cases[i].extClears == 2)
            expected << QStringLiteral("marker") << QStringLiteral("witness") << QStringLiteral("ext") << QStringLiteral("witness")
                     << QStringLiteral("witness");
        EXPECT_EQ(steps.join(u' ').toStdString(), expected.join(u' ').toStdString());
    }
}

// A clear proven by its witness writes the marker first and reads it back; a read-back answered
// twice alike (zeros, as the marker before it read back) does not wait for a third answer: the
// clear takes that time. A stray meanwhile (here a copy of the read-back's second answer, while
// the scale takes 5 ms for each answer) has the marker and the clear go again. Either way the
// row ends OK with only the sheet on the scale.
TEST(DownloadRuns, AStrayAfterAClearsMarkerHasTheMarkerAndTheClearGoAgain)
{
    using K = scalesim::FaultRule;
    struct Case { const char *name; bool stray; int baseClears; };
    const Case cases[] = {
        {"a clean line", false, 1},
        {"a copy of the marker's second read-back answer during the clear", true, 2},
    };
    RunRig rig(219);
    QList<int> scales;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        ScaleModel m = model(ScaleModel::Plu5120);
        m.usageMaps = false;
        scales << rig.addUdp(m);
    }
    ASSERT_TRUE(rig.start());
    const QList<tmk::TPlu> sheet = plufixture::makePlus(6);
    rig.writeSheet(QStringLiteral("shop.TXP"), sheet);
    const tmk::MemoryMap map;
    for (int i = 0; i < scales.size(); ++i) {
        rig.grid.setText(rig.rowOf[i], ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
        rig.sim.withScale(scales[i], [&](scalesim::SimScale &s) { s.answerDelayMs = 5; });
        if (cases[i].stray) {
            K copy;
            copy.kind = K::LateDuplicate;
            copy.command = 14;
            copy.sub = 3;
            copy.block = map.pluBase;
            copy.skip = 1;   // the marker's second read-back
            copy.count = 1;
            copy.ms = 2;
            rig.sim.addFault(scales[i], copy);
        }
    }
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    const QString log = rig.dayLog();
    for (int i = 0; i < scales.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(rig.mark(scales[i]), 'O') << log.toStdString();
        plufixture::expectHolds(rig.held(scales[i]), parsed(sheet));
        int markers = 0, clears = 0;
        for (const scalesim::LogEntry &e : rig.sim.log()) {
            if (e.scale != scales[i] || e.length <= 0)
                continue;
            const int first = quint8(e.data[0]) | quint8(e.data[1]) << 8;
            clears += e.command == 14 && e.address == 4 && first == map.pluBase;
            markers += e.command == 1 && e.address == map.pluBase && e.data.left(256).count('\0') == 256;
        }
        EXPECT_EQ(clears, cases[i].baseClears);
        EXPECT_EQ(markers, cases[i].baseClears);
    }
}

// A clear the network delivers a second time, 1 s or 3 s after the first, while the scale takes
// 20 ms for each answer: it erases what was written and read back since. The first block
// written after the clears is read again before the row ends; the erased area is found and the
// step sent again, and the row ends OK with the sheet on the scale.
TEST(DownloadRuns, AClearDeliveredAgainLaterIsFoundBeforeTheRowEnds)
{
    using K = scalesim::FaultRule;
    struct Case { const char *name; ScaleModel model; int sub; int ms; };
    const Case cases[] = {
        {"a scale without limit, its PLU clear again after 1 s", model(ScaleModel::PluUnlimited, ScaleModel::KT), 4, 1000},
        {"a 5120 scale, its PLU clear again after 3 s", model(ScaleModel::Plu5120), 4, 3000},
    };
    RunRig rig(249);
    QList<int> scales;
    for (const Case &c : cases)
        scales << rig.addUdp(c.model);
    ASSERT_TRUE(rig.start());
    const QList<tmk::TPlu> sheet = plufixture::makePlus(40);
    rig.writeSheet(QStringLiteral("shop.TXP"), sheet);
    for (int i = 0; i < scales.size(); ++i) {
        rig.grid.setText(rig.rowOf[i], ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
        rig.sim.withScale(scales[i], [](scalesim::SimScale &s) { s.answerDelayMs = 20; });
        K again;
        again.kind = K::DoubleRequest;
        again.command = 14;
        again.sub = cases[i].sub;
        again.skip = 1;   // the PLU Base clear (after PLU Base Ext)
        again.ms = cases[i].ms;
        rig.sim.addFault(scales[i], again);
    }
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    const QString log = rig.dayLog();
    for (int i = 0; i < scales.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(rig.mark(scales[i]), 'O') << log.toStdString();
        plufixture::expectHolds(rig.held(scales[i]), parsed(sheet));
    }
    EXPECT_EQ(log.count(QStringLiteral("sErasedSinceWritten")), 2) << log.toStdString();
}

// A copy of the PLU clear that reaches a scale without limit while the PLUs are being written
// erases the table blocks written and read back so far; the first block, which the scale fills
// itself, may be filled again by the search for its PLUs. The blocks erased are found before the
// row ends and the step is sent again: the row ends OK with every PLU of the sheet on the scale.
TEST(DownloadRuns, AClearLandingAgainAmidThePluWritesIsFoundBehindARepairedFirstBlock)
{
    using K = scalesim::FaultRule;
    struct Case { const char *name; int answerMs; int copyMs; };
    const Case cases[] = {
        {"answers at 20 ms, the copy 1 s late", 20, 1000},
        {"answers at 20 ms, the copy 2 s late", 20, 2000},
    };
    RunRig rig(102);
    QList<int> scales;
    for (int i = 0; i < int(std::size(cases)); ++i)
        scales << rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KT));
    ASSERT_TRUE(rig.start());
    const QList<tmk::TPlu> sheet = plufixture::makePlus(400);
    rig.writeSheet(QStringLiteral("shop.TXP"), sheet);
    for (int i = 0; i < scales.size(); ++i) {
        rig.grid.setText(rig.rowOf[i], ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
        rig.sim.withScale(scales[i], [&](scalesim::SimScale &s) { s.answerDelayMs = cases[i].answerMs; });
        K again;
        again.kind = K::DoubleRequest;
        again.command = 14;
        again.sub = 4;
        again.skip = 1;   // the PLU Base clear (after PLU Base Ext)
        again.ms = cases[i].copyMs;
        rig.sim.addFault(scales[i], again);
    }
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    const QString log = rig.dayLog();
    for (int i = 0; i < scales.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(rig.mark(scales[i]), 'O') << log.toStdString();
        plufixture::expectHolds(rig.held(scales[i]), parsed(sheet));
    }
    EXPECT_EQ(log.count(QStringLiteral("sErasedSinceWritten")), int(std::size(cases))) << log.toStdString();
}

// The witness marker written before the first PLU clear (a block of zeros, command 1) delivered
// again after the PLUs were written and looked for, while the scale takes 5 ms for each answer: it
// zeroes a block the run confirmed (the first block of a table without limit, which the scale
// fills itself; the first block written into PLU Base Ext of a 5120 scale without its maps, whose
// clear PLU Base's does not stand for). The run's last reads find it before the row ends: the step
// goes again and the row ends OK with every PLU of the sheet on the scale.
TEST(DownloadRuns, ALateCopyOfAClearsMarkerIsFoundBeforeTheRowEnds)
{
    using K = scalesim::FaultRule;
    struct Case { const char *name; ScaleModel model; int plus; int marker; int copyMs; };
    ScaleModel noMaps = model(ScaleModel::Plu5120);
    noMaps.usageMaps = false;
    const Case cases[] = {
        {"a KT scale without limit, its table's first block", model(ScaleModel::PluUnlimited, ScaleModel::KT), 200, 0, 1200},
        {"a 5120 scale without its maps, PLU Base Ext", noMaps, 1200, scalesim::kPluBaseExt, 4000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunRig rig(110);
        const int scale = rig.addUdp(c.model);
        ASSERT_TRUE(rig.start());
        const QList<tmk::TPlu> sheet = plufixture::makePlus(c.plus);
        rig.writeSheet(QStringLiteral("shop.TXP"), sheet);
        rig.grid.setText(rig.rowOf[scale], ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
        rig.sim.withScale(scale, [](scalesim::SimScale &s) { s.answerDelayMs = 5; });
        K again;
        again.kind = K::DoubleRequest;
        again.command = 1;
        again.sub = c.marker;
        again.ms = c.copyMs;
        rig.sim.addFault(scale, again);
        ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
        const QString log = rig.dayLog();
        EXPECT_EQ(rig.mark(scale), 'O') << log.toStdString();
        plufixture::expectHolds(rig.held(scale), parsed(sheet));
        EXPECT_EQ(log.count(QStringLiteral("sErasedSinceWritten")), 1) << log.toStdString();
    }
}

// The disconnect after a Download PLU is lost on its way, and a late acknowledgement of another
// record comes in its try's time (as a copy of the PLU clear's does, landing after the run's last
// reads and erasing the table). Such an acknowledgement does not let the row end: the scale is
// connected again, the blocks the run proved are read once more and the scale let go again. A
// table erased meanwhile ends the row an error naming it; one that held ends it OK. Either way the
// last record the scale takes is a disconnect.
TEST(DownloadRuns, ALateAcknowledgementNeverPassesForTheDisconnectsOwn)
{
    using K = scalesim::FaultRule;
    for (const bool erased : {true, false}) {
        SCOPED_TRACE(erased ? "the table erased meanwhile" : "the table held");
        RunRig rig(112);
        const int scale = rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KT));
        ASSERT_TRUE(rig.start());
        const QList<tmk::TPlu> sheet = plufixture::makePlus(200);
        rig.writeSheet(QStringLiteral("shop.TXP"), sheet);
        rig.grid.setText(rig.rowOf[scale], ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
        K lost;
        lost.kind = K::StaleAck;
        lost.command = 14;
        lost.sub = 2;
        lost.ms = 100;   // within the try's 150 ms, long after the scale answers
        rig.sim.addFault(scale, lost);
        // What the clear's copy did, found by whatever the run does once it doubts the
        // acknowledgement (it connects again first).
        rig.sim.withScale(scale, [erased](scalesim::SimScale &s) {
            s.beforeHandling = [erased, connects = 0](scalesim::SimScale &x, const scalesim::Record &r) mutable {
                if (erased && r.command == 14 && r.address == 1 && ++connects == 2)
                    for (int b = 0; b < 50; ++b)
                        scalesim::setPluTableBlock(x, b, QByteArray(256, char(0xFF)));
            };
        });
        ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
        const QString log = rig.dayLog();
        if (erased) {
            EXPECT_EQ(rig.mark(scale), 'E') << log.toStdString();
            EXPECT_TRUE(log.contains(QStringLiteral("sErasedSinceWritten"))) << log.toStdString();
        } else {
            EXPECT_EQ(rig.mark(scale), 'O') << log.toStdString();
            plufixture::expectHolds(rig.held(scale), parsed(sheet));
        }
        const QList<scalesim::LogEntry> taken = [&] {
            QList<scalesim::LogEntry> t;
            for (const scalesim::LogEntry &e : rig.sim.log())
                if (e.scale == scale && !e.outcome.startsWith(QLatin1String("dropped")))
                    t << e;
            return t;
        }();
        ASSERT_FALSE(taken.isEmpty());
        EXPECT_EQ(taken.last().command, 14);
        EXPECT_EQ(taken.last().address, 2) << "the scale was never let go";
    }
}

// A copy of the PLU clear lands on a KT scale without limit amid the message writes, after the PLUs
// were written and found, and erases them; the run's last reads of the table's first two blocks
// are lost, each answered by a held copy of the answer that block gave earlier (the same request,
// so nothing repeats another read's). The copy's unasked acknowledgement has the blocks read again
// once such copies can no longer come: the erased table is found, the step goes again and the row
// ends OK with the sheet on the scale.
TEST(DownloadRuns, TheLastReadsAreNeverAnsweredByCopiesOfTheirOwnEarlierAnswers)
{
    using K = scalesim::FaultRule;
    RunRig rig(111);
    const int scale = rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KT));
    ASSERT_TRUE(rig.start());
    const QList<tmk::TPlu> sheet = plufixture::makePlus(200);
    rig.writeSheet(QStringLiteral("shop.TXP"), sheet);
    rig.grid.setText(rig.rowOf[scale], ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    rig.sim.withScale(scale, [](scalesim::SimScale &s) { s.answerDelayMs = 5; });
    K again;
    again.kind = K::DoubleRequest;
    again.command = 14;
    again.sub = 4;
    again.block = scalesim::kPluBase;
    again.ms = 1100;
    rig.sim.addFault(scale, again);
    for (int block = 0; block < 2; ++block) {
        K copy;
        copy.kind = K::StaleData;
        copy.command = 14;
        copy.sub = 3;
        copy.block = block;
        copy.ms = 5;
        copy.fromCommand = 14;
        copy.fromSub = 3;
        copy.fromBlock = block;
        copy.armCommand = 14;   // after the second read of the message map, the run's last
        copy.armSub = 18;
        copy.armSkip = 1;
        rig.sim.addFault(scale, copy);
    }
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    const QString log = rig.dayLog();
    EXPECT_EQ(rig.mark(scale), 'O') << log.toStdString();
    plufixture::expectHolds(rig.held(scale), parsed(sheet));
    EXPECT_EQ(log.count(QStringLiteral("sErasedSinceWritten")), 1) << log.toStdString();
    int copies = 0;
    for (const scalesim::LogEntry &e : rig.sim.log())
        copies += e.fault == QStringLiteral("staledata");
    EXPECT_EQ(copies, 2) << "the last reads of both blocks answered by the copies";
}

// A disconnect the scale never answers after everything was confirmed there: the row stays an
// error (the scale may not have been let go), and says that the data is on the scale and only the
// disconnect went unanswered. A row that failed before its disconnect never says so.
TEST(DownloadRuns, AnUnansweredDisconnectAfterEverythingWasConfirmedSaysTheDataIsThere)
{
    using K = scalesim::FaultRule;
    struct Case { const char *name; bool refusePlus; bool told; };
    const Case cases[] = {
        {"every record confirmed, the disconnect unanswered", false, true},
        {"the PLU records refused, the disconnect unanswered", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunRig rig(103);
        const int scale = rig.addUdp(model(ScaleModel::Plu1024));
        ASSERT_TRUE(rig.start());
        const QList<tmk::TPlu> sheet = plufixture::makePlus(12);
        rig.writeSheet(QStringLiteral("shop.TXP"), sheet);
        rig.grid.setText(rig.rowOf[scale], ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
        rig.fault(scale, K::Silence, 14, 2);
        if (c.refusePlus)
            rig.fault(scale, K::Refuse, 1);
        ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
        const QString log = rig.dayLog();
        EXPECT_EQ(rig.mark(scale), 'E') << log.toStdString();
        EXPECT_EQ(log.contains(QStringLiteral("sDataHeldDisconnectUnanswered")), c.told) << log.toStdString();
        if (c.told)
            plufixture::expectHolds(rig.held(scale), parsed(sheet));
    }
}

// Update price after a download, each on a connection of its own: the price record is lost and
// an acknowledgement held over from the download stands in for its own, and the read of the
// block where the PLU is answered by a copy of the download's read of another block. That copy
// never passes for the block's answer, also where a connection to another scale came between the
// two (the grid's second row): the PLU is found with its old price, the price goes again and the
// row ends OK with the new price on the scale.
TEST(DownloadRuns, ACopyOfAnEarlierConnectionsAnswerNeverPassesForThisOnes)
{
    using K = scalesim::FaultRule;
    for (const bool otherScale : {false, true}) {
        SCOPED_TRACE(otherScale ? "another scale between" : "one scale");
        RunRig rig(otherScale ? 106 : 105);
        const int scale = rig.addUdp(model(ScaleModel::Plu1024));
        const int other = otherScale ? rig.addUdp(model(ScaleModel::Plu1024)) : -1;
        ASSERT_TRUE(rig.start());
        const QList<tmk::TPlu> sheet = plufixture::makePlus(12);
        rig.writeSheet(QStringLiteral("shop.TXP"), sheet);
        tmk::TPlu cheaper = plufixture::makePlu(5);   // in table block 1
        cheaper.UnitPrice = 42;
        rig.writeSheet(QStringLiteral("shop.TXU"), {cheaper});
        for (int row = 1; row <= (otherScale ? 2 : 1); ++row) {
            rig.grid.setText(row, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
            rig.grid.setText(row, ScaleGrid::UpdateFile, QStringLiteral("shop.TXU"));
        }
        ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
        ASSERT_EQ(rig.mark(scale), 'O');
        if (otherScale)
            ASSERT_EQ(rig.mark(other), 'O');

        K ack;
        ack.kind = K::StaleAck;
        ack.command = 14;
        ack.sub = 6;
        ack.ms = 5;
        rig.sim.addFault(scale, ack);
        K copy;
        copy.kind = K::StaleData;
        copy.command = 14;
        copy.sub = 3;
        copy.block = scalesim::kPluBase + 1;
        copy.fromCommand = 14;
        copy.fromSub = 3;
        copy.fromBlock = scalesim::kPluBase;   // the download's read of table block 0
        copy.ms = 5;
        rig.sim.addFault(scale, copy);
        ASSERT_TRUE(rig.runs().run(DownloadRuns::UpdatePrice));
        const QString log = rig.dayLog();
        EXPECT_EQ(rig.mark(scale), 'O') << log.toStdString();
        EXPECT_EQ(rig.held(scale)[5].unitPrice, 42) << log.toStdString();
        if (otherScale)
            EXPECT_EQ(rig.held(other)[5].unitPrice, 42) << log.toStdString();
        int copies = 0;
        for (const scalesim::LogEntry &e : rig.sim.log())
            copies += e.fault == QStringLiteral("staledata");
        EXPECT_EQ(copies, 1) << "the read of the PLU's block answered by the copy";
    }
}

// On a scale without limit both PLU clears are lost, acknowledgements of other records standing
// in for theirs, and the doubled read of the table's first block after the clear is answered by
// two copies of the first answer that block gave in the run. Such copies never prove the clear:
// it goes again, and the row ends OK with no old PLU left on the scale.
TEST(DownloadRuns, AClearIsNeverProvenByCopiesOfTheWitnesssAnswersFromBeforeIt)
{
    using K = scalesim::FaultRule;
    RunRig rig(107);
    const int scale = rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KT));
    ASSERT_TRUE(rig.start());
    const QList<tmk::TPlu> sheet = plufixture::makePlus(6);
    rig.writeSheet(QStringLiteral("shop.TXP"), sheet);
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    // An old PLU at slot 309 (block 77), beyond an empty table start.
    rig.sim.withScale(scale, [](scalesim::SimScale &s) {
        QByteArray bytes(256, char(0xFF));
        QByteArray slot(64, '\0');
        slot.replace(0, 9, "Old stock");
        slot[37] = 0x03;
        slot[38] = 0x09;
        bytes.replace(64, 64, slot);
        scalesim::setPluTableBlock(s, 77, bytes);
    });
    K lost;
    lost.kind = K::StaleAck;
    lost.command = 14;
    lost.sub = 4;
    lost.count = 2;   // PLU Base Ext and PLU Base
    lost.ms = 5;
    rig.sim.addFault(scale, lost);
    K copies;
    copies.kind = K::StaleData;
    copies.command = 14;
    copies.sub = 3;
    copies.block = 0;
    copies.count = 2;
    copies.ms = 5;
    copies.fromCommand = 14;
    copies.fromSub = 3;
    copies.fromBlock = 0;
    copies.fromEarliest = true;
    copies.armCommand = 14;   // from the PLU Base clear on
    copies.armSub = 4;
    copies.armSkip = 1;
    rig.sim.addFault(scale, copies);
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    const QString log = rig.dayLog();
    EXPECT_EQ(rig.mark(scale), 'O') << log.toStdString();
    plufixture::expectHolds(rig.held(scale), parsed(sheet));
    EXPECT_EQ(rig.sim.withScale(scale, [](scalesim::SimScale &s) { return scalesim::pluTableBlock(s, 77); }),
              QByteArray(256, char(0xFF)))
        << "the old PLU is gone";
    int copied = 0;
    for (const scalesim::LogEntry &e : rig.sim.log())
        copied += e.fault == QStringLiteral("staledata");
    EXPECT_EQ(copied, 2) << "the read after the clear answered by the copies";
}

// A step that fails after its clears were proven is tried once more without clearing again: a
// repeat that fails earlier than the first try (here the first try's 40th message record is
// refused, the repeat's 10th) leaves the scale with every message the first try put there.
TEST(DownloadRuns, AStepsRepeatNeverLeavesTheScaleWithLessThanTheFirstTry)
{
    using K = scalesim::FaultRule;
    RunRig rig(108);
    const int scale = rig.addUdp(model(ScaleModel::Plu1024));
    ASSERT_TRUE(rig.start());
    rig.writeSheet(QStringLiteral("shop.TXP"), plufixture::makePlus(8), 61);
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    rig.fault(scale, K::Refuse, 2, -1, 1, 39);   // the first try's 40th message record
    rig.fault(scale, K::Refuse, 2, -1, 1, 49);   // the repeat's 10th
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    const QString log = rig.dayLog();
    EXPECT_EQ(rig.mark(scale), 'E') << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("sRetry"))) << log.toStdString();
    const QMap<int, QByteArray> held = rig.heldMessages(scale);
    const QMap<int, QByteArray> sent = expectedMessages(61);
    EXPECT_EQ(held.size(), 39) << log.toStdString();
    for (auto it = held.cbegin(); it != held.cend(); ++it)
        EXPECT_EQ(it.value(), sent.value(it.key())) << it.key();
    int clears = 0;
    for (const scalesim::LogEntry &e : rig.sim.log())
        clears += e.length > 0 && e.command == 14 && e.address == 4;
    EXPECT_EQ(clears, 2) << "the PLU and message clears, once";
}

TEST(DownloadRuns, EscStopsAfterTheRowAndStillLogs)
{
    RunRig rig(63);
    AbortingReport report;
    const int first = rig.addUdp(model(ScaleModel::Plu1024));
    const int second = rig.addUdp(model(ScaleModel::Plu1024));
    rig.fault(first, scalesim::FaultRule::Silence, 14, 1);
    ASSERT_TRUE(rig.start());
    rig.writeSheet(QStringLiteral("shop.TXP"), plufixture::makePlus(4));
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    report.control = &rig.control;
    report.abortAtRow = 1;
    rig.runs().env().status = &report;
    DownloadRuns runs(rig.runs().env());
    ASSERT_TRUE(runs.run(DownloadRuns::DownloadPlu));
    EXPECT_EQ(report.marks.value(1), 'E');
    EXPECT_FALSE(report.marks.contains(2));
    EXPECT_TRUE(rig.held(second).isEmpty());
    // No scale ended OK: the closing line says so, without the time of a last download.
    EXPECT_TRUE(rig.dayLog().contains(QStringLiteral("No scale was downloaded:")));
    EXPECT_FALSE(rig.dayLog().contains(QStringLiteral("sLastDownloadPLU")));
}

TEST(DownloadRuns, EscHandledBetweenTwoRecordsStopsTheImageAndTheRun)
{
    // A scale that answers at once leaves no wait for Esc to end: the window handles it in the
    // count's pumps between two records, and the next record must not go.
    RunRig rig(64);
    AbortingReport report;
    const int first = rig.addUdp(model(ScaleModel::Plu1024));
    const int second = rig.addUdp(model(ScaleModel::Plu1024));
    ASSERT_TRUE(rig.start());
    rig.writeSheet(QStringLiteral("shop.TXP"), plufixture::makePlus(200));
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    report.control = &rig.control;
    report.abortAtCountOf = QStringLiteral("PLU");
    report.abortAtCount = 20;   // before block 20 (index 19) goes
    rig.runs().env().status = &report;
    DownloadRuns runs(rig.runs().env());
    ASSERT_TRUE(runs.run(DownloadRuns::DownloadPlu));
    EXPECT_EQ(rig.held(first).size(), 19 * 4);
    EXPECT_EQ(report.marks.value(1), 'E');
    EXPECT_TRUE(report.hasLine(QStringLiteral("Aborted")));
    EXPECT_FALSE(report.anyLineContains(QStringLiteral("sRetry")));
    EXPECT_FALSE(report.marks.contains(2)) << "the run goes on to the next scale";
    EXPECT_TRUE(rig.held(second).isEmpty());
    // No scale ended OK: the closing line says so, without the time of a last download.
    EXPECT_TRUE(rig.dayLog().contains(QStringLiteral("No scale was downloaded:")));
    EXPECT_FALSE(rig.dayLog().contains(QStringLiteral("sLastDownloadPLU")));
}

TEST(DownloadRuns, UpdatePluAndPriceReachTheScaleAndTellTheOtherPrograms)
{
    RunRig rig(64);
    const int scale = rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KM, ScaleModel::Msg20000));
    ASSERT_TRUE(rig.start());
    const QList<tmk::TPlu> sheet = plufixture::makePlus(10);
    rig.writeSheet(QStringLiteral("shop.TXP"), sheet, 2);
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    ASSERT_EQ(rig.mark(scale), 'O');

    // Update PLU: one PLU changed, one new; the scale places them by LF code.
    QList<tmk::TPlu> update{plufixture::makePlu(3), plufixture::makePlu(40)};
    update[0].Name = "Changed";
    rig.writeSheet(QStringLiteral("shop.TXU"), update);
    rig.grid.setText(1, ScaleGrid::UpdateFile, QStringLiteral("shop.TXU"));
    ASSERT_TRUE(rig.runs().run(DownloadRuns::UpdatePlu));
    EXPECT_EQ(rig.mark(scale), 'O') << rig.report.all.join(u'\n').toStdString();
    QList<tmk::TPlu> expected = parsed(sheet);
    expected[3] = parsed({update[0]})[0];
    expected << parsed({update[1]})[0];
    plufixture::expectHolds(rig.held(scale), expected);
    EXPECT_EQ(rig.notices, 1);

    // Update price: the sheet gets the new prices, the scale too.
    tmk::TPlu cheaper = plufixture::makePlu(5);
    cheaper.UnitPrice = 42;
    rig.writeSheet(QStringLiteral("shop.TXU"), {cheaper});
    ASSERT_TRUE(rig.runs().run(DownloadRuns::UpdatePrice));
    EXPECT_EQ(rig.mark(scale), 'O');
    EXPECT_EQ(rig.held(scale)[5].unitPrice, 42);
    EXPECT_EQ(rig.held(scale)[4].unitPrice, expected[4].UnitPrice);
    QList<tmk::SheetRow> rows;
    ASSERT_TRUE(tmk::readPluSheet(rig.folder.file(QStringLiteral("shop.TXP")), {}, rows));
    EXPECT_EQ(rows[5].plu.UnitPrice, 42);
    EXPECT_EQ(rig.notices, 2);

    // Update price without its file: the user is told, nothing is sent, no closing line.
    QFile::remove(rig.folder.file(QStringLiteral("shop.TXU")));
    rig.report.all.clear();
    ASSERT_TRUE(rig.runs().run(DownloadRuns::UpdatePrice));
    ASSERT_EQ(rig.messages.size(), 1);
    EXPECT_TRUE(rig.messages[0].startsWith(QStringLiteral("sNoAssignPLUFile (Update file: ")));
    EXPECT_TRUE(rig.messages[0].contains(QStringLiteral("shop.TXU is not there"))) << rig.messages[0].toStdString();
    EXPECT_FALSE(rig.report.anyLineContains(QStringLiteral("sLastUpdatePrice")));
    EXPECT_EQ(rig.notices, 2);
}

// With isFullCode an update sends its messages with its PLUs: only those of its own sheet,
// built in this run. The message image another sheet left in the program folder never goes,
// and an update sheet without messages sends none (the scale keeps its own).
TEST(DownloadRuns, AnUpdateSendsOnlyTheMessagesOfItsOwnSheet)
{
    RunRig rig(206);
    rig.fullCode = true;
    const int first = rig.addUdp(model(ScaleModel::Plu1024));
    const int updated = rig.addUdp(model(ScaleModel::Plu1024));
    ASSERT_TRUE(rig.start());
    // Another sheet's download leaves its MES.USR (three messages, shop texts) in the folder.
    rig.writeSheet(QStringLiteral("other.TXP"), plufixture::makePlus(4), 3);
    rig.folder.write(QStringLiteral("other.INFO"), "Stale head\r\nStale bottom\r\n");
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("other.TXP"));
    rig.grid.setText(2, ScaleGrid::ScaleFlag, QString());
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    ASSERT_EQ(rig.heldMessages(first), expectedMessages(3));
    ASSERT_TRUE(QFileInfo::exists(rig.folder.file(QStringLiteral("MES.USR"))));

    rig.grid.setText(1, ScaleGrid::ScaleFlag, QString());
    rig.grid.setText(2, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
    rig.grid.setText(1, ScaleGrid::UpdateFile, QStringLiteral("shop.TXU"));
    rig.writeSheet(QStringLiteral("shop.TXU"), plufixture::makePlus(2, 10));
    const auto shopTexts = [&] { return rig.sim.withScale(updated, [](scalesim::SimScale &x) { return scalesim::heldShopTexts(x); }); };
    // The updated scale holds a head and a bottom text of its own, which no sheet of the update
    // names (no shop.INFO): they stay as they are.
    rig.sim.withScale(updated, [](scalesim::SimScale &x) {
        for (const auto &[offset, text] : {std::pair{198, QByteArray("Own head")}, std::pair{199, QByteArray("Own bottom")}}) {
            QByteArray block(256, '\0');
            block.replace(7, text.size(), text);
            x.setBlock(scalesim::kRom, scalesim::messageBase(x) + offset, block);
        }
    });
    const auto before = shopTexts();
    ASSERT_EQ(before[1], QByteArray("Own head"));
    ASSERT_EQ(before[2], QByteArray("Own bottom"));
    ASSERT_TRUE(rig.runs().run(DownloadRuns::UpdatePlu));
    EXPECT_EQ(rig.mark(updated), 'O') << rig.report.all.join(u'\n').toStdString();
    plufixture::expectHolds(rig.held(updated), parsed(plufixture::makePlus(2, 10)));
    EXPECT_TRUE(rig.heldMessages(updated).isEmpty());
    EXPECT_EQ(shopTexts(), before);
    EXPECT_FALSE(rig.report.anyLineContains(QStringLiteral("sUpdate Message")));

    // With its own message file the update sends that, and nothing of the other sheet.
    rig.folder.write(QStringLiteral("shop.MSG"), plufixture::messageBytes(1));
    rig.report.all.clear();
    ASSERT_TRUE(rig.runs().run(DownloadRuns::UpdatePlu));
    EXPECT_EQ(rig.mark(updated), 'O') << rig.report.all.join(u'\n').toStdString();
    EXPECT_EQ(rig.heldMessages(updated), expectedMessages(1));
    EXPECT_EQ(shopTexts(), before);
    EXPECT_TRUE(rig.report.anyLineContains(QStringLiteral("sUpdate Message")));
}

// An update's long message cannot take text blocks: the scale's other long messages use them,
// numbered by the last Download PLU. It goes as one record, cut and told, and every other
// message on the scale keeps its text.
TEST(DownloadRuns, AnUpdatesLongMessageNeverTakesTheTextBlocksOfOtherMessages)
{
    RunRig rig(214);
    rig.fullCode = true;
    const int scale = rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KM, ScaleModel::Msg20000));
    ASSERT_TRUE(rig.start());
    const auto longMessages = [](const QList<QByteArray> &heads) {
        QList<QByteArray> lines;
        for (const QByteArray &head : heads)
            for (int l = 0; l < 16; ++l)
                lines << (head.isEmpty() ? QByteArray() : head + " line " + QByteArray::number(l + 1) + " of a long text");
        lines << "\x1C";
        return tmk::files::joinAnsiLines(lines);
    };
    rig.writeSheet(QStringLiteral("shop.TXP"), plufixture::makePlus(4));
    rig.folder.write(QStringLiteral("shop.MSG"), longMessages({"First", "Second", "Third"}));
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    ASSERT_EQ(rig.mark(scale), 'O') << rig.report.all.join(u'\n').toStdString();
    const QMap<int, QByteArray> before = rig.heldMessages(scale);
    ASSERT_EQ(before.size(), 3);

    rig.writeSheet(QStringLiteral("shop.TXU"), plufixture::makePlus(2));
    // Message 1 left out, message 2 changed: a text block numbered from 0 would be message 1's.
    rig.folder.write(QStringLiteral("shop.MSG"), longMessages({"", "Changed"}));
    rig.grid.setText(1, ScaleGrid::UpdateFile, QStringLiteral("shop.TXU"));
    rig.report.all.clear();
    ASSERT_TRUE(rig.runs().run(DownloadRuns::UpdatePlu));
    const QString log = rig.report.all.join(u'\n');
    EXPECT_EQ(rig.mark(scale), 'E') << log.toStdString();   // the long message was cut
    EXPECT_TRUE(log.contains(QStringLiteral("sMessageCut"))) << log.toStdString();
    const QMap<int, QByteArray> after = rig.heldMessages(scale);
    ASSERT_EQ(after.size(), 3);
    const QList<int> keys = before.keys();
    EXPECT_EQ(after.value(keys[0]), before.value(keys[0]));
    EXPECT_TRUE(after.value(keys[1]).startsWith("Changed line 1")) << after.value(keys[1]).constData();
    EXPECT_EQ(after.value(keys[2]), before.value(keys[2]));
}

// A sheet line that is not sent (no LF code, or a line that cannot be read) keeps its place
// empty: every PLU after it keeps its number on the scale. Update and price place by LF code
// and send only the PLUs that have one.
TEST(DownloadRuns, ALineNotSentKeepsItsPlaceAndTheLaterPlusTheirNumbers)
{
    RunRig rig(207);
    const int scale = rig.addUdp(model(ScaleModel::Plu1024));
    ASSERT_TRUE(rig.start());
    const QList<tmk::TPlu> plus = plufixture::makePlus(6);
    QList<QByteArray> lines;
    for (const tmk::TPlu &p : plus)
        lines << tmk::FormatPluLine(p, {});
    ASSERT_TRUE(tmk::SetPluLineField(lines[1], 2, "0"));     // no LF code
    ASSERT_TRUE(tmk::SetPluLineField(lines[2], 2, "12a"));   // cannot be read
    rig.folder.write(QStringLiteral("shop.TXP"), tmk::files::joinAnsiLines(lines));
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    const QString log = rig.report.all.join(u'\n');
    EXPECT_EQ(rig.mark(scale), 'E') << log.toStdString();   // two lines did not go
    EXPECT_EQ(log.count(QStringLiteral("sLineNotSent")), 2) << log.toStdString();

    const auto slotCodes = [&] {
        return rig.sim.withScale(scale, [](scalesim::SimScale &x) {
            QList<int> codes;
            for (const QByteArray &slot : scalesim::pluSlots(x).mid(0, 8))
                codes << (scalesim::isFreeSlot(slot) ? -1 : scalesim::decodePluRecord(slot, scalesim::nameLength(x.model)).lfCode);
            return codes;
        });
    };
    EXPECT_EQ(slotCodes(), QList<int>({100, -1, -1, 103, 104, 105, -1, -1}));

    // An update with a line without LF code changes the others in their places.
    QList<tmk::TPlu> update = {plufixture::makePlu(4), plufixture::makePlu(9), plufixture::makePlu(5)};
    update[0].UnitPrice = 7;
    update[1].LfCode = 0;
    rig.writeSheet(QStringLiteral("shop.TXU"), update);
    rig.grid.setText(1, ScaleGrid::UpdateFile, QStringLiteral("shop.TXU"));
    ASSERT_TRUE(rig.runs().run(DownloadRuns::UpdatePlu));
    EXPECT_EQ(slotCodes(), QList<int>({100, -1, -1, 103, 104, 105, -1, -1}));
    EXPECT_EQ(rig.held(scale)[2].unitPrice, 7);
}

// A Download PLU stamps its time only when a scale ended OK; a run that sent nothing closes
// with a line that says so.
TEST(DownloadRuns, OnlyARunThatEndedOkOnAScaleStampsItsTime)
{
    struct Case {
        const char *what;
        std::function<void(RunRig &, int scale)> set;
        bool stamped;
    };
    const Case cases[] = {
        {"the sheet is not there", [](RunRig &rig, int) { rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("gone.TXP")); },
         false},
        {"the scale never answers", [](RunRig &rig, int scale) { rig.fault(scale, scalesim::FaultRule::Silence, 14, 1); }, false},
        {"no line of the sheet has an LF code",
         [](RunRig &rig, int) {
             QList<tmk::TPlu> plus = plufixture::makePlus(3);
             for (tmk::TPlu &p : plus)
                 p.LfCode = 0;
             rig.writeSheet(QStringLiteral("shop.TXP"), plus);
         },
         false},
        {"the sheet goes", [](RunRig &, int) {}, true},
    };
    int net = 201;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RunRig rig(net++);
        const int scale = rig.addUdp(model(ScaleModel::Plu1024));
        rig.writeSheet(QStringLiteral("shop.TXP"), plufixture::makePlus(5));
        rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
        c.set(rig, scale);
        ASSERT_TRUE(rig.start());
        ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
        EXPECT_EQ(rig.mark(scale), c.stamped ? 'O' : 'E');
        const QString log = rig.dayLog();
        EXPECT_EQ(log.count(QStringLiteral("sLastDownloadPLU")), c.stamped ? 1 : 0) << log.toStdString();
        EXPECT_EQ(log.count(QStringLiteral("No scale was downloaded:")), c.stamped ? 0 : 1) << log.toStdString();
    }
}

TEST(DownloadRuns, UpdatePluWithoutAnUpdateFileTellsTheScaleAndWhy)
{
    // The rows name no update file, or one that is not there: each scale's lines are those of
    // every served scale, then why nothing was sent.
    RunRig rig(233);
    const int unnamed = rig.addUdp(model(ScaleModel::Plu1024));
    const int missing = rig.addUdp(model(ScaleModel::Plu1024));
    ASSERT_TRUE(rig.start());
    rig.grid.setText(1, ScaleGrid::Dept, QStringLiteral("Fruit"));
    rig.grid.setText(2, ScaleGrid::UpdateFile, QStringLiteral("missing.TXT"));
    // The texts users see: the shipped English language file.
    testsupport::TempFolder lang;
    ASSERT_TRUE(QFile::copy(testsupport::sourceDir() + QStringLiteral("/scale_link/lang/tmk5824_en.lng"),
                            lang.file(QStringLiteral("tmk5824_en.lng"))));
    const tmk::LanguageFile english(lang.path(), QStringLiteral("tmk5824"), QStringLiteral("_en"));
    rig.runs().env().language = &english;
    DownloadRuns runs(rig.runs().env());
    ASSERT_TRUE(runs.run(DownloadRuns::UpdatePlu));

    EXPECT_EQ(rig.mark(unnamed), 'E');
    EXPECT_EQ(rig.mark(missing), 'E');
    // Each names the cell and the file it missed, at the try and at the retry.
    const QString noFile = QStringLiteral("No PLU file assigned or the file does not exist!");
    const QStringList whyNot = {noFile + QStringLiteral(" (Update file: the cell is empty)"),
                                noFile + QStringLiteral(" (Update file: ")
                                    + QDir::toNativeSeparators(rig.folder.file(QStringLiteral("missing.TXT")))
                                    + QStringLiteral(" is not there)")};
    for (const QString &why : whyNot)
        EXPECT_EQ(rig.report.all.count(why), 2) << rig.report.all.join(u'\n').toStdString();
    for (int scale : {unnamed, missing}) {
        const QString address = QStringLiteral("127.0.233.%1").arg(scale + 1);
        const qsizetype at = rig.report.all.indexOf(QStringLiteral("S/N:") + address);
        ASSERT_GE(at, 0) << rig.report.all.join(u'\n').toStdString();
        const QStringList from = rig.report.all.mid(at);
        EXPECT_EQ(from.indexOf(QStringLiteral("Connect...")), 4) << from.join(u'\n').toStdString();
        // After the scale's own type lines, why nothing was sent.
        const qsizetype why = from.indexOf(whyNot[scale == unnamed ? 0 : 1]);
        ASSERT_GT(why, 4) << from.join(u'\n').toStdString();
        for (qsizetype i = 5; i < why; ++i)
            EXPECT_TRUE(from[i].startsWith(QStringLiteral("Scale "))) << from[i].toStdString();
        EXPECT_TRUE(rig.report.all.value(at - 1).startsWith(QStringLiteral("Scale:Scale ")));
        EXPECT_TRUE(rig.report.all.value(at - 2).startsWith(QStringLiteral("Department:")));
    }
    EXPECT_TRUE(rig.report.hasLine(QStringLiteral("Department:Fruit")));
    EXPECT_TRUE(rig.held(unnamed).isEmpty());
    // No scale was updated: the run closes without a time of the last update.
    EXPECT_FALSE(rig.report.anyLineContains(QStringLiteral("Last update PLU time")));
    EXPECT_TRUE(rig.report.anyLineContains(QStringLiteral("No scale was updated:")));
    EXPECT_EQ(rig.dayLog().count(QStringLiteral("No scale was updated:")), 1);
}

// Under Chinese, why an update found no file and how the run closed are said in Chinese (the
// file's name aside): the lines come from the shipped language file.
TEST(DownloadRuns, AMissingUpdateFileIsToldInTheChosenLanguage)
{
    const QByteArray before = tmk::AnsiCodec::current().codePage();
    struct Restore {
        QByteArray page;
        ~Restore() { tmk::AnsiCodec::setCurrent(page); }
    } restore{before};
    tmk::AnsiCodec::setCurrent("GBK");
    RunRig rig(234);
    rig.addUdp(model(ScaleModel::Plu1024));
    rig.addUdp(model(ScaleModel::Plu1024));
    ASSERT_TRUE(rig.start());
    rig.grid.setText(2, ScaleGrid::UpdateFile, QStringLiteral("missing.TXT"));
    testsupport::TempFolder lang;
    lang.write(QStringLiteral("tmk5824_cn.lng"), testsupport::shippedLanguageFile("scale_link", "tmk5824_cn.lng"));
    const tmk::LanguageFile chinese(lang.path(), QStringLiteral("tmk5824"), QStringLiteral("_cn"));
    rig.runs().env().language = &chinese;
    DownloadRuns runs(rig.runs().env());
    ASSERT_TRUE(runs.run(DownloadRuns::UpdatePlu));

    testsupport::WindowTexts check(true);
    check.userPart = QRegularExpression(QStringLiteral("\\S*missing\\.TXT"));
    QStringList told;
    for (const QString &line : std::as_const(rig.report.all))
        if (line.startsWith(chinese.LangStr(QStringLiteral("sNoAssignPLUFile")))
            || line.startsWith(chinese.LangStr(QStringLiteral("sNothingUpdated")).left(4))) {
            told << line;
            check.text(QStringLiteral("status line"), line);
        }
    EXPECT_EQ(told.size(), 5) << rig.report.all.join(u'\n').toStdString();
    EXPECT_TRUE(check.problems.isEmpty()) << check.problems.join(u'\n').toStdString();
}

// A PLU's weights reach the scale in whole units of the weight unit's factor, a half to the even
// neighbour, as Itemdesk sends them: the same sheet gives the scale the same PLU from both.
TEST(DownloadRuns, ThePluRecordIsTheOneItemdeskSends)
{
    RunRig rig(211);
    const int scale = rig.addUdp(model(ScaleModel::Plu1024));
    ASSERT_TRUE(rig.start());
    tmk::TPlu ounces = plufixture::makePlu(1);
    ounces.WeightUnit = 5;   // ounces: tenths on the scale
    tmk::AnsiString line = tmk::FormatPluLine(ounces, {});
    ASSERT_TRUE(tmk::SetPluLineField(line, 8, "0.25"));
    ASSERT_TRUE(tmk::SetPluLineField(line, 11, "0.45"));
    rig.folder.write(QStringLiteral("shop.TXP"), line + "\r\n");
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    ASSERT_EQ(rig.mark(scale), 'O') << rig.report.all.join(u'\n').toStdString();
    const QList<scalesim::HeldPlu> held = rig.held(scale);
    ASSERT_EQ(held.size(), 1);
    EXPECT_DOUBLE_EQ(held[0].tare(), 0.2);
    EXPECT_DOUBLE_EQ(held[0].fixedWeight(), 0.4);

    // In ice mode the tare has 14 bits: a tare beyond them is told with its LF code, and the
    // ice bits stay the ice. An item code with a non-digit is told too.
    rig.showIce = true;
    rig.resetRuns();
    tmk::TPlu heavy = plufixture::makePlu(2);
    heavy.WeightUnit = 4;   // kilograms: thousandths on the scale
    heavy.Tare = 20;        // 20000 on the scale
    heavy.Code = "12A4";    // a non-digit: its low four bits, and a line
    rig.writeSheet(QStringLiteral("shop.TXP"), {heavy});
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    ASSERT_EQ(rig.mark(scale), 'O');
    const QByteArray slot = rig.sim.withScale(scale, [](scalesim::SimScale &s) { return scalesim::pluSlots(s)[0]; });
    EXPECT_EQ(slot.mid(56, 3).toHex(), "200e00");   // 20000 & 3FFFh, no ice
    EXPECT_TRUE(rig.report.anyLineContains(QStringLiteral("sTareBeyondIceField")));
    EXPECT_EQ(slot.mid(59, 5).toHex(), "0000001214");
    EXPECT_TRUE(rig.report.anyLineContains(QStringLiteral("sCodeNotDigits")));

    // Recommended days after 34 name bytes: A0h + days div 256 (modulo 256), then the low byte.
    rig.showIce = false;
    rig.recommendDays = true;
    rig.resetRuns();
    rig.folder.write(QStringLiteral("shop.TXP"), tmk::FormatPluLine(plufixture::makePlu(3), {}) + "\t\t\t5000\r\n");
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    ASSERT_EQ(rig.mark(scale), 'O') << rig.report.all.join(u'\n').toStdString();
    const QByteArray daysSlot = rig.sim.withScale(scale, [](scalesim::SimScale &s) { return scalesim::pluSlots(s)[0]; });
    EXPECT_EQ(daysSlot.mid(34, 2).toHex(), "b388");
}

TEST(DownloadRuns, SourcesAndFileModes)
{
    RunRig rig(65);
    const int a = rig.addUdp(model(ScaleModel::Plu1024));
    const int b = rig.addUdp(model(ScaleModel::Plu1024));
    ASSERT_TRUE(rig.start());

    // A converter that cannot be started (not executable) ends the run before any scale.
    const QString conv = rig.folder.file(QStringLiteral("conv.sh"));
    rig.folder.write(QStringLiteral("conv.sh"), "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(conv, QFile::ReadOwner | QFile::WriteOwner);
    rig.cfg->writeBool(QStringLiteral("External Program"), QStringLiteral("Start"), true);
    rig.cfg->writeString(QStringLiteral("External Program"), QStringLiteral("App1"), conv);
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    EXPECT_TRUE(rig.report.marks.isEmpty());
    EXPECT_TRUE(rig.dayLog().contains(QStringLiteral("sExecuteError") + conv));
    EXPECT_EQ(rig.sim.log().size(), 0);
    rig.cfg->writeBool(QStringLiteral("External Program"), QStringLiteral("Start"), false);

    // Per-scale files: each scale gets its own sheet, DPLU + its address without dots.
    rig.runs().env().perScaleMode = true;
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("unused.TXP"));
    rig.grid.setText(2, ScaleGrid::PluFile, QStringLiteral("unused.TXP"));
    rig.folder.write(QStringLiteral("DPLU1270651"), plufixture::sheetBytes(plufixture::makePlus(3)));
    rig.folder.write(QStringLiteral("DPLU1270652"), plufixture::sheetBytes(plufixture::makePlus(5, 10)));
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    EXPECT_EQ(rig.mark(a), 'O') << rig.report.all.join(u'\n').toStdString();
    EXPECT_EQ(rig.mark(b), 'O');
    plufixture::expectHolds(rig.held(a), parsed(plufixture::makePlus(3)));
    plufixture::expectHolds(rig.held(b), parsed(plufixture::makePlus(5, 10)));
    rig.runs().env().perScaleMode = false;
    rig.grid.setText(2, ScaleGrid::PluFile, QString());

    // A foreign list with a second file: both reach the scale, the list itself is not rewritten.
    const QByteArray list = "123,2468,0,1299,0,0,0,30,0,0,1,0,0,APPLE,0,0,0,,,,,\r\n"
                            "bad line\r\n";
    rig.folder.write(QStringLiteral("list.TXT"), list);
    rig.folder.write(QStringLiteral("more.KEY"), "124,2469,0,399,0,0,0,10,0,0,0,0,0,PEAR,0,0,0,,,,,\r\n");
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("list.TXT"));
    rig.grid.setText(1, ScaleGrid::KeyFile, QStringLiteral("more.KEY"));
    rig.report.all.clear();
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    EXPECT_EQ(rig.folder.read(QStringLiteral("list.TXT")), list);
    const QList<scalesim::HeldPlu> held = rig.held(b);
    ASSERT_EQ(held.size(), 2);
    EXPECT_EQ(held[0].name, QByteArray("APPLE"));
    EXPECT_EQ(held[1].name, QByteArray("PEAR"));
    EXPECT_EQ(held[1].unitPrice, 39900);
    EXPECT_EQ(rig.mark(b), 'E');   // the bad line did not reach it
    EXPECT_TRUE(rig.report.anyLineContains(QStringLiteral("sLineNotSent")));

    // The second file gone: the list's own PLU goes, and the row says the file was not read.
    QFile::remove(rig.folder.file(QStringLiteral("more.KEY")));
    rig.report.all.clear();
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    ASSERT_EQ(rig.held(b).size(), 1);
    EXPECT_EQ(rig.held(b)[0].name, QByteArray("APPLE"));
    EXPECT_TRUE(rig.report.anyLineContains(QStringLiteral("more.KEY"))) << rig.report.all.join(u'\n').toStdString();
}

TEST(DownloadRuns, NothingIsClearedUntilTheImageIsBuiltAndSound)
{
    RunRig rig(171);
    const int scale = rig.addUdp(model(ScaleModel::Plu1024));
    ASSERT_TRUE(rig.start());
    const QList<tmk::TPlu> sheet = plufixture::makePlus(10);
    rig.writeSheet(QStringLiteral("shop.TXP"), sheet);
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    ASSERT_EQ(rig.mark(scale), 'O');

    const auto expectUntouched = [&](const char *what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(rig.mark(scale), 'E');
        plufixture::expectHolds(rig.held(scale), parsed(sheet));
        int clears = 0;
        for (const scalesim::LogEntry &e : rig.sim.log())
            clears += e.command == 14 && e.address == 4;
        EXPECT_EQ(clears, 0);
    };

    // A sheet of which no line can be read.
    rig.folder.write(QStringLiteral("bad.TXP"), "garbage\r\n\x01\x02\r\nmore garbage\r\n");
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("bad.TXP"));
    rig.sim.clearLog();
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    expectUntouched("unreadable sheet");
    EXPECT_TRUE(rig.report.anyLineContains(QStringLiteral("sNoPluToSend")));

    // A foreign list whose rebate map has a bad line: the error reaches the run, nothing is sent.
    rig.folder.write(QStringLiteral("list.TXT"), "123,2468,0,1299,0,0,0,30,0,0,1,0,0,APPLE,0,0,0,,,,,\r\n");
    rig.folder.write(QStringLiteral("shop.REB"), "123\t4\r\nnot a rebate\r\n");
    rig.cfg->writeString(QStringLiteral("Applition"), QStringLiteral("REBATEFILE"), QStringLiteral("shop.REB"));
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("list.TXT"));
    rig.sim.clearLog();
    rig.report.all.clear();
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    expectUntouched("bad rebate map");
    EXPECT_TRUE(rig.report.anyLineContains(QStringLiteral("shop.REB: line 2: "))) << rig.report.all.join(u'\n').toStdString();

    // With the map mended the list goes out with the rebate of its LF code.
    rig.folder.write(QStringLiteral("shop.REB"), "123\t4\r\n");
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    EXPECT_EQ(rig.mark(scale), 'O') << rig.report.all.join(u'\n').toStdString();
    ASSERT_EQ(rig.held(scale).size(), 1);
    EXPECT_EQ(rig.held(scale)[0].rebate(), 4);
}

// A side file that the run sends and cannot read right (a NUL, a character the code page
// cannot store) fails the row before the first clear, naming the file: the scale keeps its
// PLUs, messages and head and bottom texts. Mended, the same run sends them.
TEST(DownloadRuns, ASideFileThatCannotBeReadRightClearsNothing)
{
    RunRig rig(125);
    const int scale = rig.addUdp(model(ScaleModel::Plu1024));
    ASSERT_TRUE(rig.start());
    const QList<tmk::TPlu> sheet = plufixture::makePlus(12);
    rig.writeSheet(QStringLiteral("shop.TXP"), sheet, 3);
    const QByteArray info = "Fresh every day\r\nThank you\r\n";
    rig.folder.write(QStringLiteral("shop.INFO"), info);
    const QByteArray messages = rig.folder.read(QStringLiteral("shop.MSG"));
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    ASSERT_EQ(rig.mark(scale), 'O') << rig.report.all.join(u'\n').toStdString();
    const auto shopTexts = [&] { return rig.sim.withScale(scale, [](scalesim::SimScale &x) { return scalesim::heldShopTexts(x); }); };
    ASSERT_EQ(shopTexts()[1], QByteArray("Fresh every day"));

    const auto utf16 = [](const QString &t) {
        return QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(t.utf16()), t.size() * 2);
    };
    const struct {
        const char *file;
        QByteArray bytes;
        const char *told;   // beside the file's name
    } cases[] = {
        {"shop.INFO", QByteArray("Fresh\0 every day\r\nThank you\r\n", 29), "line 1"},
        {"shop.INFO", utf16(QStringLiteral("Head\r\nThank you \u0E01\r\n")), "line 2"},
        {"shop.MSG", QByteArray("Message 1\0\r\n", 12) + messages, "line 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.told);
        const QString file = QString::fromLatin1(c.file);
        rig.folder.write(file, c.bytes);
        rig.sim.clearLog();
        rig.report.all.clear();
        ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
        EXPECT_EQ(rig.mark(scale), 'E');
        EXPECT_TRUE(rig.report.anyLineContains(file)) << rig.report.all.join(u'\n').toStdString();
        int clears = 0;
        for (const scalesim::LogEntry &e : rig.sim.log())
            clears += e.command == 14 && e.address == 4;
        EXPECT_EQ(clears, 0);
        plufixture::expectHolds(rig.held(scale), parsed(sheet));
        EXPECT_EQ(rig.heldMessages(scale), expectedMessages(3));
        EXPECT_EQ(shopTexts()[1], QByteArray("Fresh every day"));
        EXPECT_EQ(shopTexts()[2], QByteArray("Thank you"));
        rig.folder.write(QStringLiteral("shop.INFO"), info);
        rig.folder.write(QStringLiteral("shop.MSG"), messages);
    }
    rig.folder.write(QStringLiteral("shop.INFO"), "Open on Sundays\r\nSee you\r\n");
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    EXPECT_EQ(rig.mark(scale), 'O') << rig.report.all.join(u'\n').toStdString();
    EXPECT_EQ(shopTexts()[1], QByteArray("Open on Sundays"));
    const QList<scalesim::HeldPlu> before = rig.held(scale);

    // A foreign list's second file that is there and cannot be read right: its PLUs would be
    // missing, so nothing is cleared.
    rig.folder.write(QStringLiteral("list.TXT"), "123,2468,0,1299,0,0,0,30,0,0,1,0,0,APPLE,0,0,0,,,,,\r\n");
    rig.folder.write(QStringLiteral("more.KEY"), QByteArray("124,2469,0,399,0,0,0,10,0,0,0,0,0,PE\0AR,0,0,0,,,,,\r\n", 52));
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("list.TXT"));
    rig.grid.setText(1, ScaleGrid::KeyFile, QStringLiteral("more.KEY"));
    rig.sim.clearLog();
    rig.report.all.clear();
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    EXPECT_EQ(rig.mark(scale), 'E');
    EXPECT_TRUE(rig.report.anyLineContains(QStringLiteral("more.KEY"))) << rig.report.all.join(u'\n').toStdString();
    int clears = 0;
    for (const scalesim::LogEntry &e : rig.sim.log())
        clears += e.command == 14 && e.address == 4;
    EXPECT_EQ(clears, 0);
    EXPECT_EQ(rig.held(scale).size(), before.size());
}

// A sheet without a PLU line (an empty file, blank lines only) is refused before the first
// clear with a line of the chosen language that names it: the scale keeps its PLUs. The clear
// commands are there to empty a scale.
TEST(DownloadRuns, ASheetWithoutAPluLineClearsNothing)
{
    struct Restore {
        QByteArray page = tmk::AnsiCodec::current().codePage();
        ~Restore() { tmk::AnsiCodec::setCurrent(page); }
    } restore;
    RunRig rig(126);
    const int scale = rig.addUdp(model(ScaleModel::Plu1024));
    ASSERT_TRUE(rig.start());
    const QList<tmk::TPlu> sheet = plufixture::makePlus(6);
    rig.writeSheet(QStringLiteral("shop.TXP"), sheet, 2);
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    ASSERT_EQ(rig.mark(scale), 'O') << rig.report.all.join(u'\n').toStdString();

    const struct {
        const char *lng, *suffix, *page;
    } languages[] = {{"tmk5824_en.lng", "_en", "windows-1252"}, {"tmk5824_cn.lng", "_cn", "GBK"}};
    const QByteArray sheets[] = {QByteArray(), "\r\n\r\n", "  \r\n"};
    for (const auto &l : languages) {
        tmk::AnsiCodec::setCurrent(l.page);
        testsupport::TempFolder lang;
        lang.write(QString::fromLatin1(l.lng), testsupport::shippedLanguageFile("scale_link", l.lng));
        const tmk::LanguageFile language(lang.path(), QStringLiteral("tmk5824"), QString::fromLatin1(l.suffix));
        rig.runs().env().language = &language;
        DownloadRuns runs(rig.runs().env());
        const QString told = language.LangFmt(QStringLiteral("sSheetHoldsNoPlu"), {QStringLiteral("empty.TXP")});
        ASSERT_FALSE(told.startsWith(QLatin1String("sSheetHoldsNoPlu")));
        for (const QByteArray &bytes : sheets) {
            SCOPED_TRACE(std::string(l.lng) + " " + bytes.toStdString());
            rig.folder.write(QStringLiteral("empty.TXP"), bytes);
            rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("empty.TXP"));
            rig.sim.clearLog();
            rig.report.all.clear();
            ASSERT_TRUE(runs.run(DownloadRuns::DownloadPlu));
            EXPECT_EQ(rig.mark(scale), 'E');
            EXPECT_TRUE(rig.report.all.contains(told)) << rig.report.all.join(u'\n').toStdString();
            int clears = 0;
            for (const scalesim::LogEntry &e : rig.sim.log())
                clears += e.command == 14 && e.address == 4;
            EXPECT_EQ(clears, 0);
            plufixture::expectHolds(rig.held(scale), parsed(sheet));
            EXPECT_EQ(rig.heldMessages(scale), expectedMessages(2));
        }
    }
}

// A memory map whose areas overlap on the scale's model is refused after identification,
// before anything is cleared or written, with the line that names both areas and the keys, at
// the try and at the retry. A map that fits sends.
TEST(DownloadRuns, AnOverlappingMemoryMapIsRefusedBeforeAnythingIsSent)
{
    RunRig rig(197);
    const int scale = rig.addUdp(model(ScaleModel::Plu1024));
    ASSERT_TRUE(rig.start());
    const QList<tmk::TPlu> sheet = plufixture::makePlus(12);
    rig.writeSheet(QStringLiteral("shop.TXP"), sheet, 3);
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    rig.grid.setText(1, ScaleGrid::UpdateFile, QStringLiteral("shop.TXP"));
    rig.map.messageBase = 400;
    const QString line = QStringLiteral(
        "The scale's memory map overlaps: the PLU area (blocks 512..767, [Address] \"PLU Base\") and the message "
        "area (blocks 400..596, [Address] \"Message Base\") share blocks 512..596. Change [Address] \"PLU Base\" or "
        "\"Message Base\" in SYSTEM.CFG; nothing is sent to this scale.");
    for (const DownloadRuns::Kind kind : {DownloadRuns::DownloadPlu, DownloadRuns::UpdatePlu}) {
        SCOPED_TRACE(int(kind));
        rig.sim.clearLog();
        rig.report.all.clear();
        ASSERT_TRUE(rig.runs().run(kind));
        EXPECT_EQ(rig.mark(scale), 'E');
        EXPECT_EQ(rig.report.all.count(line), 2) << rig.report.all.join(u'\n').toStdString();
        QList<QPair<int, int>> sent;
        for (const scalesim::LogEntry &e : rig.sim.log())
            if (e.length > 0)
                sent << qMakePair(int(e.command), int(e.address));
        EXPECT_EQ(sent, (QList<QPair<int, int>>{{14, 1}, {14, 3}, {14, 2}})) << "connect, identify, disconnect only";
    }
    EXPECT_TRUE(rig.held(scale).isEmpty());

    // Moved so that nothing overlaps, the sheet goes out.
    rig.map = tmk::MemoryMap();
    rig.resetRuns();
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    EXPECT_EQ(rig.mark(scale), 'O') << rig.report.all.join(u'\n').toStdString();
    plufixture::expectHolds(rig.held(scale), parsed(sheet));
    EXPECT_EQ(rig.heldMessages(scale), expectedMessages(3));
}

// A serial port that cannot be opened ends each run at once: no status window lines, no row
// marks, no box; only the day log keeps why nothing was sent.
TEST(DownloadRuns, APortThatCannotBeOpenedEndsTheRunSilently)
{
    RunRig rig(198);
    rig.addRow(QStringLiteral("4242"));
    rig.writeSheet(QStringLiteral("shop.TXP"), plufixture::makePlus(3));
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    rig.grid.setText(1, ScaleGrid::UpdateFile, QStringLiteral("shop.TXP"));
    tmk::SerialPortMap ports;
    ports.setDevice(1, rig.folder.file(QStringLiteral("no-such-tty")));
    rig.comm.setPortMap(ports);
    for (const DownloadRuns::Kind kind : {DownloadRuns::DownloadPlu, DownloadRuns::UpdatePlu, DownloadRuns::UpdatePrice}) {
        SCOPED_TRACE(int(kind));
        const qsizetype logLines = rig.dayLog().count(u'\n');
        EXPECT_FALSE(rig.runs().run(kind));
        EXPECT_TRUE(rig.report.all.isEmpty()) << rig.report.all.join(u'\n').toStdString();
        EXPECT_TRUE(rig.report.marks.isEmpty());
        EXPECT_TRUE(rig.messages.isEmpty()) << rig.messages.join(u'\n').toStdString();
        EXPECT_GT(rig.dayLog().count(u'\n'), logLines);
        EXPECT_FALSE(rig.control.isBusy());
    }
}

TEST(DownloadRuns, AFullDiskIsToldWithTheFileAndTheSystemsReason)
{
    RunRig rig(172);
    const int scale = rig.addUdp(model(ScaleModel::Plu1024));
    ASSERT_TRUE(rig.start());
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    // No file may grow past 20000 bytes, as on a full disk: 1000 PLUs do not fit in the binary
    // PLU file, 100 do but their images (the blank message image alone is 51417 bytes) do not.
    struct Case {
        int plus;
        const char *file;
    };
    for (const Case c : {Case{1000, "shop.PLU: "}, Case{100, ".USR: "}}) {
        SCOPED_TRACE(c.plus);
        rig.writeSheet(QStringLiteral("shop.TXP"), plufixture::makePlus(c.plus));
        rig.report.all.clear();
        {
            testsupport::FileSizeLimit limit(20000);
            ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
        }
        const QString all = rig.report.all.join(u'\n');
        EXPECT_EQ(rig.mark(scale), 'E');
        EXPECT_TRUE(all.contains(QLatin1String(c.file) + testsupport::FileSizeLimit::reason())) << all.toStdString();
        EXPECT_FALSE(all.contains(QStringLiteral("Unknown error")));
        EXPECT_FALSE(all.contains(QStringLiteral("sCommunicateError")));
        EXPECT_TRUE(rig.held(scale).isEmpty());
    }
}

TEST(DayLog, ControlCharactersNeverReachTheLogButTabsStay)
{
    testsupport::TempFolder dir;
    DayLog log(dir.path());
    ASSERT_TRUE(log.append({QStringLiteral("sLabelScale") + QString(QChar(0)) + QStringLiteral("Deli\x07\tone\x1b\r\n")}));
    EXPECT_EQ(dir.read(QFileInfo(log.todayPath()).fileName()), QByteArray("sLabelScale?Deli?\tone???\r\n"));
}

TEST(DownloadRuns, AMessageMergeKilledAtEachReplacementStillSendsMatchingNumbers)
{
    for (int stopAt : {0, 1}) {
        SCOPED_TRACE(stopAt);
        RunRig rig(173 + stopAt);
        const int scale = rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KM, ScaleModel::Msg20000));
        QList<tmk::TPlu> sheet = plufixture::makePlus(3);
        for (tmk::TPlu &p : sheet)
            p.MessageNo = 0;
        rig.writeSheet(QStringLiteral("shop.TXP"), sheet);
        rig.folder.write(QStringLiteral("shop.MSG"), "[MessageTable]\r\n101=<MessageID=1>Second\r\n");
        // A merge killed just before a file replacement (before the scales run: no thread yet).
        const pid_t child = fork();
        if (child == 0) {
            int seen = 0;
            tmk::files::setReplaceHook([&](const QString &) {
                if (seen++ == stopAt)
                    _exit(9);
            });
            tmk::MergeMessageTable(rig.folder.file(QStringLiteral("shop.MSG")), rig.folder.file(QStringLiteral("shop.TXP")), {});
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);

        ASSERT_TRUE(rig.start());
        rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
        ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
        EXPECT_EQ(rig.mark(scale), 'O') << rig.report.all.join(u'\n').toStdString();
        const QList<scalesim::HeldPlu> held = rig.held(scale);
        ASSERT_EQ(held.size(), 3);
        EXPECT_EQ(held[0].messageNo(), 0);
        EXPECT_EQ(held[1].messageNo(), 2);
        EXPECT_EQ(held[2].messageNo(), 0);
        EXPECT_TRUE(rig.heldMessages(scale).value(1).startsWith("Second"));
        EXPECT_FALSE(QFile::exists(rig.folder.file(QStringLiteral("shop.TXP.merging"))));
        EXPECT_FALSE(QFile::exists(rig.folder.file(QStringLiteral("shop.MSG.merging"))));
    }
}

TEST(DownloadRuns, UpdateInTurnKeepsAFileThatMissedAScale)
{
    RunRig rig(66);
    rig.addUdp(model(ScaleModel::Plu1024));
    const int failing = rig.addUdp(model(ScaleModel::Plu1024));
    rig.addUdp(model(ScaleModel::Plu1024));
    rig.fault(failing, scalesim::FaultRule::Silence, 14, 1);
    ASSERT_TRUE(rig.start());
    rig.writeSheet(QStringLiteral("a.TXU"), plufixture::makePlus(2));
    rig.writeSheet(QStringLiteral("b.TXU"), plufixture::makePlus(2));
    rig.grid.setText(1, ScaleGrid::UpdateFile, QStringLiteral("a.TXU"));
    rig.grid.setText(3, ScaleGrid::UpdateFile, QStringLiteral("b.TXU"));
    ASSERT_TRUE(rig.runs().UpdatePLUInTurn());
    EXPECT_TRUE(QFile::exists(rig.folder.file(QStringLiteral("a.TXU"))));
    EXPECT_FALSE(QFile::exists(rig.folder.file(QStringLiteral("b.TXU"))));
}

// The PLU update of the combined job tells each scale as every run does: the dashes, the
// department, the scale, the serial number, the start time, the connect, the disconnect and the
// outcome. A missing file is tried once more; a scale that is not let go keeps its file.
TEST(DownloadRuns, UpdateInTurnTellsEachScaleAsEveryRunDoes)
{
    RunRig rig(67);
    const int whole = rig.addUdp(model(ScaleModel::Plu1024));
    const int missing = rig.addUdp(model(ScaleModel::Plu1024));
    const int held = rig.addUdp(model(ScaleModel::Plu1024));
    rig.fault(held, scalesim::FaultRule::Silence, 14, 2);   // never answers the disconnect
    ASSERT_TRUE(rig.start());
    rig.writeSheet(QStringLiteral("a.TXU"), plufixture::makePlus(2));
    rig.writeSheet(QStringLiteral("c.TXU"), plufixture::makePlus(3));
    rig.grid.setText(1, ScaleGrid::Dept, QStringLiteral("Fruit"));
    rig.grid.setText(1, ScaleGrid::UpdateFile, QStringLiteral("a.TXU"));
    rig.grid.setText(2, ScaleGrid::UpdateFile, QStringLiteral("missing.TXU"));
    rig.grid.setText(3, ScaleGrid::UpdateFile, QStringLiteral("c.TXU"));
    ASSERT_TRUE(rig.runs().UpdatePLUInTurn());
    const QStringList &all = rig.report.all;
    const std::string shown = all.join(u'\n').toStdString();

    EXPECT_EQ(rig.mark(whole), 'O');
    EXPECT_EQ(rig.mark(missing), 'E');
    EXPECT_EQ(rig.mark(held), 'E');
    const auto headerOf = [&](int scale) {
        const qsizetype at = all.indexOf(QStringLiteral("sSerialNo127.0.67.%1").arg(scale + 1));
        EXPECT_GE(at, 3) << shown;
        return at < 3 ? QStringList() : all.mid(at - 3, 8);
    };
    for (int scale : {whole, missing, held}) {
        SCOPED_TRACE(scale);
        const QStringList header = headerOf(scale);
        ASSERT_EQ(header.size(), 8) << shown;
        EXPECT_EQ(header[0], QString(58, u'-'));
        EXPECT_EQ(header[1], scale == whole ? QStringLiteral("sDeptmentFruit") : QStringLiteral("sDeptment"));
        EXPECT_EQ(header[2], QStringLiteral("sLabelScaleScale %1").arg(scale + 1));
        EXPECT_EQ(header[4], QString());
        EXPECT_EQ(header[5], QString());
        EXPECT_TRUE(header[6].startsWith(QStringLiteral("sStartAt"))) << header[6].toStdString();
        EXPECT_EQ(header[7], QStringLiteral("sConnect..."));
    }
    // The scale that took its file: let go and OK, the last lines of its part.
    const qsizetype ok = all.indexOf(QStringLiteral("sOK"));
    ASSERT_GT(ok, 0) << shown;
    EXPECT_EQ(all[ok - 1], QStringLiteral("sDisconnect..."));
    EXPECT_LT(ok, all.indexOf(QStringLiteral("sSerialNo127.0.67.2")));
    EXPECT_EQ(all.count(QStringLiteral("sOK")), 1);
    plufixture::expectHolds(rig.held(whole), parsed(plufixture::makePlus(2)));
    // The missing file: told at the try and at the retry.
    EXPECT_EQ(all.count(QStringLiteral("sRetry...")), 1) << shown;
    int told = 0;
    for (const QString &l : all)
        told += l.startsWith(QStringLiteral("sNoAssignPLUFile (Update file: "));
    EXPECT_EQ(told, 2) << shown;
    // A scale that holds the file but was not let go: the file stays for the next run.
    EXPECT_TRUE(all.contains(QStringLiteral("sDisconnect...sError"))) << shown;
    EXPECT_FALSE(QFile::exists(rig.folder.file(QStringLiteral("a.TXU"))));
    EXPECT_TRUE(QFile::exists(rig.folder.file(QStringLiteral("c.TXU"))));
}

// A timed task's file goes to bak only when its scale got all of it, in Download PLU and in
// Update PLU alike: a file with a line left out stays in the work folder, the task failed.
TEST(DownloadRuns, ATaskFileGoesToBakOnlyWhenTheScaleGotAllOfIt)
{
    RunRig rig(68);
    const int scale = rig.addUdp(model(ScaleModel::Plu1024));
    ASSERT_TRUE(rig.start());
    struct Case {
        DownloadRuns::Kind kind;
        const char *file;
        int column;
        int task;
    };
    const Case cases[] = {
        {DownloadRuns::DownloadPlu, "shop.TXP", ScaleGrid::PluFile, tmk::TCorvexMachine::TaskPlu},
        {DownloadRuns::UpdatePlu, "shop.TXU", ScaleGrid::UpdateFile, tmk::TCorvexMachine::TaskPluUpdate},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString name = QString::fromLatin1(c.file);
        rig.grid.setText(1, ScaleGrid::PluFile, QString());
        rig.grid.setText(1, ScaleGrid::UpdateFile, QString());
        rig.grid.setText(1, c.column, name);
        tmk::TCorvexMachine machine;
        machine.texts[tmk::TCorvexMachine::Address] = rig.grid.cell(1, ScaleGrid::Address);
        for (const bool whole : {false, true}) {
            SCOPED_TRACE(whole);
            QByteArray bytes = plufixture::sheetBytes(plufixture::makePlus(3));
            if (!whole)
                bytes += "no PLU on this line\r\n";
            rig.folder.write(name, bytes);
            machine.tasks[size_t(c.task)].State = 1;
            ASSERT_TRUE(rig.runs().run(c.kind, &machine));
            const std::string shown = rig.report.all.join(u'\n').toStdString();
            EXPECT_EQ(rig.mark(scale), whole ? 'O' : 'E') << shown;
            EXPECT_EQ(machine.tasks[size_t(c.task)].State, whole ? 0 : -1);
            EXPECT_EQ(QFile::exists(rig.folder.file(name)), !whole);
            EXPECT_EQ(QFile::exists(rig.folder.file(QStringLiteral("bak/") + name)), whole);
        }
        QFile::remove(rig.folder.file(QStringLiteral("bak/") + name));
    }
}

TEST(AppNotice, ReachesEveryListenerOfTheWord)
{
    testsupport::TempFolder dir;
    tmk::NoticeListener one(QStringLiteral("TMK5824"), dir.path()), other(QStringLiteral("OTHER"), dir.path());
    ASSERT_TRUE(one.listen());
    ASSERT_TRUE(other.listen());
    int heard = 0, otherHeard = 0;
    QObject::connect(&one, &tmk::NoticeListener::noticed, [&](qint64 w, qint64 l) { heard += 1 + int(w + l); });
    QObject::connect(&other, &tmk::NoticeListener::noticed, [&] { ++otherHeard; });
    {
        tmk::NoticeListener gone(QStringLiteral("TMK5824"), dir.path());
        ASSERT_TRUE(gone.listen());
    }
    dir.write(QStringLiteral("notice-1-dead"), "");   // a stale entry is passed over
    EXPECT_EQ(tmk::sendNotice(QStringLiteral("TMK5824"), 0, 0, dir.path()), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return heard == 1; }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(otherHeard, 0);
}

TEST(DownloadRuns, FtpSourceBringsSheetsAndMessageUpdates)
{
    RunRig rig(69);
    const int scale = rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KM, ScaleModel::Msg20000));
    ASSERT_TRUE(rig.start());
    testsupport::TempFolder root;
    FtpServer server(root.path());
    ASSERT_NE(server.port(), 0) << "no FTP server (python3-pyftpdlib)";
    root.write(QStringLiteral("plu/shop.TXP"), plufixture::sheetBytes(plufixture::makePlus(5)));
    root.write(QStringLiteral("plu/shop.MSG"), plufixture::messageBytes(2));
    root.write(QStringLiteral("plu/shop.TXU"), plufixture::sheetBytes({plufixture::makePlu(20)}));
    root.write(QStringLiteral("plu/shop.ini"), "[extra_text_ex]\r\n2=New<br><b>text</b>\r\n");
    const QString s = QStringLiteral("FTP");
    rig.cfg->writeBool(s, QStringLiteral("UseFtp"), true);
    rig.cfg->writeString(s, QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
    rig.cfg->writeInteger(s, QStringLiteral("Port"), server.port());
    rig.cfg->writeString(s, QStringLiteral("User"), QStringLiteral("shop"));
    rig.cfg->writeBytes(s, QStringLiteral("Pass"), *tmk::storedPassword("pw 1"));
    rig.cfg->writeString(s, QStringLiteral("Dir"), QStringLiteral("/plu"));
    rig.cfg->writeBool(s, QStringLiteral("Binary Mode"), true);
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    rig.grid.setText(1, ScaleGrid::UpdateFile, QStringLiteral("shop.TXU"));

    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    EXPECT_EQ(rig.mark(scale), 'O') << rig.report.all.join(u'\n').toStdString();
    plufixture::expectHolds(rig.held(scale), parsed(plufixture::makePlus(5)));
    EXPECT_EQ(rig.heldMessages(scale), expectedMessages(2));

    // Update PLU: the update sheet, then the messages of its .ini companion.
    ASSERT_TRUE(rig.runs().run(DownloadRuns::UpdatePlu));
    EXPECT_EQ(rig.mark(scale), 'O') << rig.report.all.join(u'\n').toStdString();
    EXPECT_EQ(rig.held(scale).size(), 6);
    EXPECT_EQ(rig.heldMessages(scale).value(1), "New\r\ntext" + QByteArray("\r\n").repeated(6));   // 8 lines

    // The .ini gone from the server, a message update file there instead: the .ini left from
    // the last run is not converted over it.
    QFile::remove(root.file(QStringLiteral("plu/shop.ini")));
    root.write(QStringLiteral("plu/shop.MSU"), "3\r\nFresh\r\nfrom msu\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
    ASSERT_TRUE(QFile::exists(rig.folder.file(QStringLiteral("shop.ini"))));
    ASSERT_TRUE(rig.runs().run(DownloadRuns::UpdatePlu));
    EXPECT_EQ(rig.mark(scale), 'O') << rig.report.all.join(u'\n').toStdString();
    EXPECT_TRUE(rig.heldMessages(scale).value(2).startsWith("Fresh\r\nfrom msu")) << rig.heldMessages(scale).value(2).constData();

    // The sheet gone from the server: the row fails and says why; the local copy stays.
    QFile::remove(root.file(QStringLiteral("plu/shop.TXP")));
    const QByteArray local = rig.folder.read(QStringLiteral("shop.TXP"));
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    EXPECT_EQ(rig.mark(scale), 'E');
    EXPECT_TRUE(rig.dayLog().contains(QStringLiteral("sCanNotGetFromServer")));
    EXPECT_EQ(rig.folder.read(QStringLiteral("shop.TXP")), local);
}

// A sheet is read by the rule of every user text. In UTF-8 it reaches the scale in the code page
// (GBK here); one that mixes UTF-8 with other bytes, holds a NUL (UTF-16 included) or a
// character the code page cannot store sends nothing, by Download PLU or Update PLU: the row
// fails naming file and line, and the scale keeps what it held.
TEST(DownloadRuns, ASheetThatCannotBeReadRightSendsNothing)
{
    const tmk::AnsiCodec gbk("GBK");
    struct Restore {
        QByteArray page = tmk::AnsiCodec::current().codePage();
        ~Restore() { tmk::AnsiCodec::setCurrent(page); }
    } restore;
    tmk::AnsiCodec::setCurrent("GBK");
    RunRig rig(87);
    const int scale = rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KM, ScaleModel::Msg20000));
    ASSERT_TRUE(rig.start());
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    rig.grid.setText(1, ScaleGrid::UpdateFile, QStringLiteral("shop.TXU"));
    QList<tmk::TPlu> plus = plufixture::makePlus(3);
    plus[1].Name = gbk.fromUnicode(QStringLiteral("Leeks 韭菜"));
    const QString text = gbk.toUnicode(plufixture::sheetBytes(plus));
    rig.folder.write(QStringLiteral("shop.TXP"), text.toUtf8());
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    ASSERT_EQ(rig.mark(scale), 'O') << rig.report.all.join(u'\n').toStdString();
    plufixture::expectHolds(rig.held(scale), parsed(plus));

    const auto utf16 = [](const QString &t) {
        return QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(t.utf16()), t.size() * 2);
    };
    const QString name2 = QStringLiteral("Leeks 韭菜");
    const struct {
        const char *what;
        QByteArray bytes;
        QString told;   // beside the file's name
    } cases[] = {
        {"UTF-8 and a Latin-1 byte", text.toUtf8() + QByteArray(tmk::FormatPluLine(plufixture::makePlu(7), {})).replace("Item", "It\xE9m"),
         QStringLiteral("line 4: ")},
        {"UTF-8 mark and a NUL", "\xEF\xBB\xBF" + QString(text).replace(name2, QStringLiteral("Lee") + QChar(0)).toUtf8(),
         QStringLiteral("line 2")},
        {"UTF-16 with a NUL", utf16(QString(text).replace(name2, QStringLiteral("Lee") + QChar(0))), QStringLiteral("line 2: ")},
        {"a character GBK cannot store", QString(text).replace(name2, QStringLiteral("Crème fraîche")).toUtf8(),
         QStringLiteral("line 2: î ")},
    };
    for (const auto &c : cases) {
        for (const DownloadRuns::Kind kind : {DownloadRuns::DownloadPlu, DownloadRuns::UpdatePlu}) {
            const QString file = kind == DownloadRuns::DownloadPlu ? QStringLiteral("shop.TXP") : QStringLiteral("shop.TXU");
            SCOPED_TRACE(std::string(c.what) + " " + file.toStdString());
            rig.folder.write(file, c.bytes);
            rig.report.all.clear();
            ASSERT_TRUE(rig.runs().run(kind));
            EXPECT_EQ(rig.mark(scale), 'E');
            EXPECT_TRUE(rig.report.anyLineContains(file) && rig.report.anyLineContains(c.told))
                << rig.report.all.join(u'\n').toStdString();
            plufixture::expectHolds(rig.held(scale), parsed(plus));
        }
        rig.folder.write(QStringLiteral("shop.TXP"), text.toUtf8());
    }
}

// Over FTP in text mode a sheet one line short of the length the server gave fails the row,
// naming the file; the local sheet is not replaced and the scale keeps what it held.
TEST(DownloadRuns, AnFtpSheetShortOfItsLengthSendsNothing)
{
    RunRig rig(88);
    const int scale = rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KM, ScaleModel::Msg20000));
    ASSERT_TRUE(rig.start());
    testsupport::TempFolder root;
    FtpServer server(root.path());
    ASSERT_NE(server.port(), 0) << "no FTP server (python3-pyftpdlib)";
    const QByteArray whole = plufixture::sheetBytes(plufixture::makePlus(40));
    root.write(QStringLiteral("plu/demo.TXP"), whole);
    const QString s = QStringLiteral("FTP");
    rig.cfg->writeBool(s, QStringLiteral("UseFtp"), true);
    rig.cfg->writeString(s, QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
    rig.cfg->writeInteger(s, QStringLiteral("Port"), server.port());
    rig.cfg->writeString(s, QStringLiteral("User"), QStringLiteral("shop"));
    rig.cfg->writeBytes(s, QStringLiteral("Pass"), *tmk::storedPassword("pw 1"));
    rig.cfg->writeString(s, QStringLiteral("Dir"), QStringLiteral("/plu"));
    rig.cfg->writeBool(s, QStringLiteral("Binary Mode"), false);
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("demo.TXP"));
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    ASSERT_EQ(rig.mark(scale), 'O') << rig.report.all.join(u'\n').toStdString();
    ASSERT_EQ(rig.held(scale).size(), 40);
    const QByteArray local = rig.folder.read(QStringLiteral("demo.TXP"));

    // The server holds 41 lines now and sends 40.
    root.write(QStringLiteral("plu/demo.TXP.size"),
               QByteArray::number(whole.size() + tmk::FormatPluLine(plufixture::makePlu(40), {}).size() + 2));
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    EXPECT_EQ(rig.mark(scale), 'E');
    EXPECT_TRUE(rig.dayLog().contains(QStringLiteral("demo.TXP: the server gave its length as"))) << rig.dayLog().toStdString();
    EXPECT_EQ(rig.folder.read(QStringLiteral("demo.TXP")), local);
    EXPECT_EQ(rig.held(scale).size(), 40);
}

// Over FTP a sheet's .MSG that the server has and that does not come right (a body shorter or
// longer than SIZE gives), or a .MSG left in the work folder beside a sheet whose server has none,
// fails the row before anything is cleared: the scale keeps what it held. A sheet without a .MSG
// on the server and none here goes out without messages.
TEST(DownloadRuns, AnFtpSheetsMessagesThatDidNotComeSendNothing)
{
    RunRig rig(89);
    const int scale = rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KM, ScaleModel::Msg20000));
    ASSERT_TRUE(rig.start());
    testsupport::TempFolder root;
    FtpServer server(root.path());
    ASSERT_NE(server.port(), 0) << "no FTP server (python3-pyftpdlib)";
    root.write(QStringLiteral("plu/shop.TXP"), plufixture::sheetBytes(plufixture::makePlus(5)));
    root.write(QStringLiteral("plu/shop.MSG"), plufixture::messageBytes(2));
    const QString s = QStringLiteral("FTP");
    rig.cfg->writeBool(s, QStringLiteral("UseFtp"), true);
    rig.cfg->writeString(s, QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
    rig.cfg->writeInteger(s, QStringLiteral("Port"), server.port());
    rig.cfg->writeString(s, QStringLiteral("User"), QStringLiteral("shop"));
    rig.cfg->writeBytes(s, QStringLiteral("Pass"), *tmk::storedPassword("pw 1"));
    rig.cfg->writeString(s, QStringLiteral("Dir"), QStringLiteral("/plu"));
    rig.cfg->writeBool(s, QStringLiteral("Binary Mode"), true);
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    ASSERT_EQ(rig.mark(scale), 'O') << rig.report.all.join(u'\n').toStdString();
    ASSERT_EQ(rig.heldMessages(scale), expectedMessages(2));

    // The server's sheet grows to 8 PLUs with 3 messages, and its .MSG does not come right.
    root.write(QStringLiteral("plu/shop.TXP"), plufixture::sheetBytes(plufixture::makePlus(8)));
    const QByteArray messages = plufixture::messageBytes(3);
    const struct {
        const char *what;
        QByteArray sent;    // the .MSG's body; empty: none on the server
        qint64 size;        // what SIZE gives for it
        const char *told;
    } cases[] = {
        {"a body short of its SIZE", messages.left(64), messages.size(), "sFtpMessagesNotFetched"},
        {"a body past its SIZE", messages + "more\r\n", messages.size(), "sFtpMessagesNotFetched"},
        {"none on the server, an old one here", {}, -1, "sFtpOldMessagesLeft"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(root.file(QStringLiteral("plu/shop.MSG")));
        QFile::remove(root.file(QStringLiteral("plu/shop.MSG.size")));
        if (!c.sent.isEmpty()) {
            root.write(QStringLiteral("plu/shop.MSG"), c.sent);
            root.write(QStringLiteral("plu/shop.MSG.size"), QByteArray::number(c.size));
        }
        rig.report.all.clear();
        ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
        EXPECT_EQ(rig.mark(scale), 'E');
        EXPECT_TRUE(rig.report.anyLineContains(QLatin1String(c.told))) << rig.report.all.join(u'\n').toStdString();
        EXPECT_EQ(rig.held(scale).size(), 5);
        EXPECT_EQ(rig.heldMessages(scale), expectedMessages(2));
    }

    // No .MSG on the server and none here: the sheet goes out without messages.
    ASSERT_TRUE(QFile::remove(rig.folder.file(QStringLiteral("shop.MSG"))));
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    EXPECT_EQ(rig.mark(scale), 'O') << rig.report.all.join(u'\n').toStdString();
    EXPECT_EQ(rig.held(scale).size(), 8);
    EXPECT_TRUE(rig.heldMessages(scale).isEmpty());
}

TEST(DownloadRuns, TraceCodesReachTheScaleAndAnUnreachableScaleKeepsThemWaiting)
{
    RunRig rig(181);
    const int s = rig.addUdp(model(ScaleModel::Plu1024));
    rig.addRow(QStringLiteral("127.0.181.99"));   // nothing answers there
    ASSERT_TRUE(rig.start());
    rig.writeSheet(QStringLiteral("shop.TXP"), plufixture::makePlus(30), 5);
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    rig.grid.setText(2, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    const QString statePath = rig.folder.file(QStringLiteral("Tracecode.db"));
    TraceStateTable states;
    const auto records = [&](int command, int address = -1) {
        int n = 0;
        for (const scalesim::LogEntry &e : rig.sim.log())
            n += e.length > 0 && e.command == command && (address < 0 || e.address == address) ? 1 : 0;
        return n;
    };
    // PLU 102 carries message 2.
    const MergeResult merged = MergeTraceCodes({"1,2,LOT-7,4,5,6,7,8,9,102"}, rig.grid, rig.folder.path(), states,
                                               statePath, QDateTime::currentDateTime());
    ASSERT_EQ(merged.servedRows.size(), 2);

    // While another run holds the lock nothing is sent.
    ASSERT_TRUE(rig.control.tryBegin());
    EXPECT_FALSE(rig.runs().DownloadTraceMessages(states, statePath));
    rig.control.end();
    EXPECT_EQ(records(2), 0);

    // The routine retries by its own count (10, here at a shorter wait than its 800 ms): six
    // lost connect records, more than the communication timing's two retries would outlast,
    // still reach the scale; the transport keeps its timing for the other runs.
    rig.runs().env().traceRetryInterval = 120;
    rig.fault(s, scalesim::FaultRule::Drop, 14, 1, 6);
    ASSERT_TRUE(rig.runs().DownloadTraceMessages(states, statePath));
    EXPECT_FALSE(rig.control.isBusy());
    EXPECT_EQ(rig.comm.retryCount(), 2);
    EXPECT_EQ(rig.comm.retryInterval(), 150);
    QMap<int, QByteArray> expected = expectedMessages(5);
    expected[1] += "\r\n<@LOT-7";
    EXPECT_EQ(rig.heldMessages(s), expected);
    EXPECT_GE(records(14, 4), 1);   // the message area was cleared first
    const TraceState *sent = states.find(QStringLiteral("127.0.181.1"));
    EXPECT_FALSE(sent->isNewMsg);
    EXPECT_TRUE(sent->isDownloadSucc);
    EXPECT_TRUE(sent->downloadDate.isValid());
    const TraceState *waiting = states.find(QStringLiteral("127.0.181.99"));
    EXPECT_TRUE(waiting->isNewMsg);
    EXPECT_FALSE(waiting->isDownloadSucc);
    EXPECT_EQ(rig.report.marks.value(2), 'E');

    // The state file says the same; a second call sends only to the waiting scale.
    TraceStateTable read;
    ASSERT_TRUE(read.load(statePath));
    EXPECT_TRUE(read.find(QStringLiteral("127.0.181.1"))->isDownloadSucc);
    EXPECT_TRUE(read.find(QStringLiteral("127.0.181.99"))->isNewMsg);
    const int sends = records(2);
    ASSERT_TRUE(rig.runs().DownloadTraceMessages(states, statePath));
    EXPECT_EQ(records(2), sends);
    EXPECT_FALSE(rig.control.isBusy());
}

// A row's sheet that is a pipe or a link to nothing ends the row with the file named and what
// it is, not as a sheet that was never assigned; the pipe is never waited on.
TEST(DownloadRuns, ARowsSheetThatIsNoRegularFileIsNamedWithWhatItIs)
{
    RunRig rig(71);
    const int piped = rig.addUdp(model(ScaleModel::Plu1024));
    const int dangling = rig.addUdp(model(ScaleModel::Plu1024));
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(testsupport::makeHostile(testsupport::Hostile::Pipe, rig.folder.file(QStringLiteral("pipe.TXP"))));
    ASSERT_TRUE(testsupport::makeHostile(testsupport::Hostile::DanglingLink, rig.folder.file(QStringLiteral("gone.TXP"))));
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("pipe.TXP"));
    rig.grid.setText(2, ScaleGrid::PluFile, QStringLiteral("gone.TXP"));
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    const QString log = rig.dayLog();
    EXPECT_EQ(rig.mark(piped), 'E');
    EXPECT_EQ(rig.mark(dangling), 'E');
    EXPECT_TRUE(log.contains(rig.folder.file(QStringLiteral("pipe.TXP")) + QStringLiteral(" is not a regular file")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(rig.folder.file(QStringLiteral("gone.TXP")) + QStringLiteral(" is a link to")) && log.contains(QStringLiteral("which does not exist")))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("sNoAssignPLUFile"))) << log.toStdString();
}

// A sheet past what a sheet may hold (more lines than its bound) ends the row naming the file
// once with why: the reader's reason already names it.
TEST(DownloadRuns, ASheetThatCannotBeReadIsNamedOnce)
{
    RunRig rig(72);
    const int scale = rig.addUdp(model(ScaleModel::Plu1024));
    ASSERT_TRUE(rig.start());
    rig.folder.write(QStringLiteral("long.TXP"), QByteArray("\r\n").repeated(100001));
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("long.TXP"));
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    EXPECT_EQ(rig.mark(scale), 'E');
    const QString log = rig.dayLog();
    const QString path = QDir::toNativeSeparators(rig.folder.file(QStringLiteral("long.TXP")));
    EXPECT_TRUE(log.contains(path + QStringLiteral(" has more than 100000 lines"))) << log.toStdString();
    for (const QString &l : log.split(u'\n'))
        EXPECT_LE(l.count(path), 1) << l.toStdString();
}

// What a message block holds on the scale: a scale that numbers its messages takes up to 248
// characters in one record when the text has at most 8 lines (bytes 248..255 start lines 9..16,
// so a longer text of more lines goes as a long message); an 8-line update text is cut to 246.
// The 197-message scale takes 241 characters.
TEST(DownloadRuns, MessageTextsFillTheBlockAsFarAsTheirLinesAllow)
{
    RunRig rig(244);
    const int numbered = rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KM, ScaleModel::Msg20000));
    const int rom = rig.addUdp(model(ScaleModel::Plu1024));
    ASSERT_TRUE(rig.start());
    testsupport::TempFolder root;
    FtpServer server(root.path());
    ASSERT_NE(server.port(), 0) << "no FTP server (python3-pyftpdlib)";

    const auto lines = [](int count, int width, int last) {
        QList<QByteArray> l;
        for (int k = 0; k < count; ++k)
            l << QByteArray(k + 1 < count ? width : last, char('a' + k));
        return l.join("\r\n");
    };
    const QByteArray one248(248, 'x');
    const QByteArray one249(249, 'y');
    const QByteArray eight245 = lines(8, 30, 21);   // 7 x 30 + 21 + 7 line breaks
    const QByteArray nine244 = lines(9, 26, 20);    // 8 x 26 + 20 + 8 line breaks
    ASSERT_EQ(eight245.size(), 245);
    ASSERT_EQ(nine244.size(), 244);
    const QList<QByteArray> texts{one248, one249, eight245, nine244};
    root.write(QStringLiteral("plu/shop.TXP"), plufixture::sheetBytes(plufixture::makePlus(3)));
    root.write(QStringLiteral("plu/shop.MSG"), tmk::formatMessageFile(texts, 16, true));
    // One 8-line group of 56-character lines: 462 characters, cut to the 248 its block holds.
    QByteArray msu = "2\r\n";
    for (int k = 0; k < 8; ++k)
        msu += QByteArray(56, char('k' + k)) + "\r\n";
    root.write(QStringLiteral("plu/shop.MSU"), msu);
    root.write(QStringLiteral("plu/shop.TXU"), plufixture::sheetBytes({plufixture::makePlu(1)}));
    const QString s = QStringLiteral("FTP");
    rig.cfg->writeBool(s, QStringLiteral("UseFtp"), true);
    rig.cfg->writeString(s, QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
    rig.cfg->writeInteger(s, QStringLiteral("Port"), server.port());
    rig.cfg->writeString(s, QStringLiteral("User"), QStringLiteral("shop"));
    rig.cfg->writeBytes(s, QStringLiteral("Pass"), *tmk::storedPassword("pw 1"));
    rig.cfg->writeString(s, QStringLiteral("Dir"), QStringLiteral("/plu"));
    rig.cfg->writeBool(s, QStringLiteral("Binary Mode"), true);
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    rig.grid.setText(1, ScaleGrid::UpdateFile, QStringLiteral("shop.TXU"));

    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    ASSERT_EQ(rig.mark(numbered), 'O') << rig.report.all.join(u'\n').toStdString();
    const auto block = [&](int scale, int area, int number) {
        return rig.sim.withScale(scale, [&](scalesim::SimScale &x) { return x.block(area, number); });
    };
    const int byNumber = scalesim::commandArea(98);
    QMap<int, QByteArray> held = rig.heldMessages(numbered);
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_EQ(held.value(i), texts[i]) << i;
    // 248 characters in one record: the text in bytes 7..254.
    EXPECT_EQ(block(numbered, byNumber, 0), QByteArray(7, '\0') + one248 + QByteArray(1, '\0'));
    // 8 lines: the text on to byte 251, no line starts in bytes 248..255.
    QByteArray eight = block(numbered, byNumber, 2);
    EXPECT_EQ(eight.left(7), QByteArray::fromHex("27476787A7C7E7"));
    EXPECT_EQ(eight.mid(7, 245), QByteArray(eight245).replace("\r\n", "\xFF\xFF"));
    EXPECT_EQ(eight.mid(252), QByteArray(4, '\0'));
    // 249 characters, and 244 characters of 9 lines: pointer records (byte 6 = 1) to text blocks.
    for (int i : {1, 3}) {
        const QByteArray pointer = block(numbered, byNumber, i);
        EXPECT_EQ(pointer.mid(2, 2), QByteArray::fromHex(i == 1 ? "0200" : "0400")) << i;
        EXPECT_EQ(pointer[6], char(1)) << i;
    }
    // The 197-message scale: up to 248 characters of at most 8 lines go whole; 249 characters
    // are cut to 248 and 9 lines to 241, told; the row is incomplete.
    EXPECT_EQ(rig.mark(rom), 'E') << rig.report.all.join(u'\n').toStdString();
    EXPECT_TRUE(rig.report.anyLineContains(QStringLiteral("sIncomplete")));
    const QMap<int, QByteArray> romHeld = rig.heldMessages(rom);
    EXPECT_EQ(romHeld.value(0), one248);
    EXPECT_EQ(romHeld.value(1), one249.left(248));
    EXPECT_EQ(romHeld.value(2), eight245);
    EXPECT_EQ(romHeld.value(3), nine244.left(241));
    EXPECT_EQ(rig.report.all.filter(QStringLiteral("sMessageCut")).size(), 2) << rig.report.all.join(u'\n').toStdString();

    // Update PLU brings the message update: 248 characters to either scale, told; both rows are
    // incomplete.
    ASSERT_TRUE(rig.runs().run(DownloadRuns::UpdatePlu));
    EXPECT_EQ(rig.mark(numbered), 'E') << rig.report.all.join(u'\n').toStdString();
    EXPECT_EQ(rig.mark(rom), 'E') << rig.report.all.join(u'\n').toStdString();
    EXPECT_EQ(rig.report.all.filter(QStringLiteral("sMessageCut")).size(), 2) << rig.report.all.join(u'\n').toStdString();
    QList<QByteArray> groupLines;
    for (int k = 0; k < 8; ++k)
        groupLines << QByteArray(56, char('k' + k));
    const QByteArray group = groupLines.join("\r\n");
    EXPECT_EQ(rig.heldMessages(numbered).value(1), group.left(248));
    const QByteArray updated = block(numbered, byNumber, 1);
    EXPECT_EQ(updated.mid(7, 248), group.left(248).replace("\r\n", "\xFF\xFF"));
    EXPECT_EQ(updated.mid(255), QByteArray(1, '\0'));
    EXPECT_EQ(rig.heldMessages(rom).value(1), group.left(248));
}

// A scan whose reads fall one block behind: on a 5120 scale answering in 20 ms, a copy of one
// table block's answer comes 8 ms after it, while the next read waits for its own, and every
// read after it takes the answer of the read before; the last block's answer is left over after
// the pass. The run has no places for the PLUs (no PLU file on the row), so the prices are
// looked for through the table: a pass like that proves no PLU absent, and the prices of the
// last block's PLUs end on the scale, none told missing.
TEST(DownloadRuns, AScanWhoseReadsFallBehindTellsNoPluAbsent)
{
    RunRig rig(245);
    const int scale = rig.addUdp(model(ScaleModel::Plu5120));
    ASSERT_TRUE(rig.start());
    const QList<tmk::TPlu> sheet = plufixture::makePlus(40);
    rig.writeSheet(QStringLiteral("shop.TXP"), sheet);
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    ASSERT_EQ(rig.mark(scale), 'O');

    rig.grid.setText(1, ScaleGrid::PluFile, QString());
    rig.resetRuns();
    QList<tmk::TPlu> prices;
    for (const int i : {0, 37, 38, 39}) {
        tmk::TPlu p = plufixture::makePlu(i);
        p.UnitPrice = 5000 + i;
        prices << p;
    }
    rig.writeSheet(QStringLiteral("shop.TXU"), prices);
    rig.grid.setText(1, ScaleGrid::UpdateFile, QStringLiteral("shop.TXU"));
    rig.sim.withScale(scale, [](scalesim::SimScale &s) { s.answerDelayMs = 20; });
    scalesim::FaultRule copy;
    copy.kind = scalesim::FaultRule::LateDuplicate;
    copy.command = 14;
    copy.sub = 3;
    copy.block = rig.map.pluBase + 2;
    copy.ms = 8;
    rig.sim.addFault(scale, copy);
    rig.report.all.clear();
    ASSERT_TRUE(rig.runs().run(DownloadRuns::UpdatePrice));
    EXPECT_EQ(rig.mark(scale), 'O') << rig.report.all.join(u'\n').toStdString();
    EXPECT_FALSE(rig.report.anyLineContains(QStringLiteral("holds no PLU"))) << rig.report.all.join(u'\n').toStdString();
    const QList<scalesim::HeldPlu> held = rig.held(scale);
    ASSERT_EQ(held.size(), 40);
    for (const int i : {0, 37, 38, 39})
        EXPECT_EQ(held[i].unitPrice, 5000 + i) << i;
}

// Update price on a KT scale without limit, whose every read of table block 0 is answered late
// (after the retry, so that the retry's own answer is left over): each look through the table
// meets a stray. The blocks whose answers show the PLUs the program put there count all the same,
// and only the block that ends the table is read again with the line quiet. So an LF code of the
// price sheet the scale does not hold is told absent and the row ends OK; one the scale holds
// where the program does not know (in block 10, after the PLUs of its download, that block's read
// lost and a copy of an earlier answer of block 0 standing in for it) is found and its price
// changed. Where the end block too is answered late at every read, nothing proves
// the LF code absent: the row fails, telling that its PLU was not found (not that a price did
// not land).
TEST(DownloadRuns, AnLfCodeTheScaleDoesNotHoldIsToldAbsentThoughTheLooksMeetStrays)
{
    struct Case { const char *name; bool held; bool emptyCopy; bool endLate; int net; };
    const Case cases[] = {
        {"not on the scale", false, false, false, 246},
        {"on the scale where the program does not know", true, true, false, 242},
        {"not on the scale, the table's end never read without a stray", false, false, true, 238},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunRig rig(c.net);
        const int scale = rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KT));
        ASSERT_TRUE(rig.start());
        const QList<tmk::TPlu> sheet = plufixture::makePlus(40);   // table blocks 0..9
        rig.writeSheet(QStringLiteral("shop.TXP"), sheet);
        rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
        ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
        ASSERT_EQ(rig.mark(scale), 'O') << rig.report.all.join(u'\n').toStdString();

        tmk::TPlu other = plufixture::makePlu(900);
        if (c.held)
            rig.sim.withScale(scale, [&](scalesim::SimScale &s) {
                QByteArray block = scalesim::pluTableBlock(s, 0);
                block.replace(64, 192, QByteArray(192, char(0xFF)));
                scalesim::writeLf(other.LfCode, 6, reinterpret_cast<quint8 *>(block.data()) + 36);
                scalesim::setPluTableBlock(s, 10, block);
            });
        QList<tmk::TPlu> prices;
        for (const int i : {0, 13, 39}) {
            tmk::TPlu p = plufixture::makePlu(i);
            p.UnitPrice = 5000 + i;
            prices << p;
        }
        other.UnitPrice = 4321;
        prices << other;
        rig.writeSheet(QStringLiteral("shop.TXU"), prices);
        rig.grid.setText(1, ScaleGrid::UpdateFile, QStringLiteral("shop.TXU"));
        scalesim::FaultRule late;
        late.kind = scalesim::FaultRule::Delay;
        late.command = 14;
        late.sub = 3;
        late.block = 0;
        late.count = 0;
        rig.comm.setRetryInterval(30);   // short waits for the quiet reads
        late.ms = 40;   // after the retry
        rig.sim.addFault(scale, late);
        if (c.endLate) {
            late.block = 10;
            rig.sim.addFault(scale, late);
        }
        if (c.emptyCopy) {
            // The read of block 10 lost, and a copy of the first answer of block 0 stands in for
            // its answer.
            scalesim::FaultRule copy;
            copy.kind = scalesim::FaultRule::StaleData;
            copy.command = 14;
            copy.sub = 3;
            copy.block = 10;
            copy.ms = 5;
            copy.fromCommand = 14;
            copy.fromSub = 3;
            copy.fromBlock = 0;
            copy.fromEarliest = true;
            rig.sim.addFault(scale, copy);
        }
        rig.report.all.clear();
        ASSERT_TRUE(rig.runs().run(DownloadRuns::UpdatePrice));
        const std::string lines = rig.report.all.join(u'\n').toStdString();
        EXPECT_EQ(rig.mark(scale), c.endLate ? 'E' : 'O') << lines;
        EXPECT_EQ(rig.report.anyLineContains(QStringLiteral("holds no PLU of LF code 1000")), !c.held && !c.endLate) << lines;
        // A price whose PLU was never seen is told so, not as a price that did not land.
        EXPECT_EQ(rig.report.anyLineContains(QStringLiteral("No PLU of LF code 1000 was found on the scale")), c.endLate) << lines;
        EXPECT_FALSE(rig.report.anyLineContains(QStringLiteral("not on the scale as they were sent"))) << lines;
        const QList<scalesim::HeldPlu> held = rig.held(scale);
        ASSERT_EQ(held.size(), c.held ? 41 : 40);
        for (const int i : {0, 13, 39})
            EXPECT_EQ(held[i].unitPrice, 5000 + i) << i;
        if (c.held) {
            EXPECT_EQ(held[40].lfCode, other.LfCode);
            EXPECT_EQ(held[40].unitPrice, 4321);
        }
    }
}

// Update PLU looks for a new PLU where the scale puts it (the first free slot of the usage map
// read before it was sent; after the last block the download filled on a scale without limit),
// and a later Update price finds it where the update found it: neither goes through the table.
// The scale holds 100 PLUs (blocks 0..24) from a Download PLU.
TEST(DownloadRuns, NewPlusAreFoundWhereTheScalePutsThemAndPricesWhereTheUpdateFoundThem)
{
    struct Case { const char *name; ScaleModel::Plu plu; ScaleModel::Family family; int mostReads; int net; };
    const Case cases[] = {
        {"1024, a bit a PLU: the block of the first free slot", ScaleModel::Plu1024, ScaleModel::KN, 1, 246},
        {"5120, a bit a block: the first free block and the one before it", ScaleModel::Plu5120, ScaleModel::KN, 2, 247},
        {"no limit: the download's last block and the one after it", ScaleModel::PluUnlimited, ScaleModel::KM, 2, 248},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunRig rig(c.net);
        const int scale = rig.addUdp(model(c.plu, c.family));
        ASSERT_TRUE(rig.start());
        rig.writeSheet(QStringLiteral("shop.TXP"), plufixture::makePlus(100));
        rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
        ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
        ASSERT_EQ(rig.mark(scale), 'O');

        tmk::TPlu fresh = plufixture::makePlu(700);
        rig.writeSheet(QStringLiteral("shop.TXU"), {fresh});
        rig.grid.setText(1, ScaleGrid::UpdateFile, QStringLiteral("shop.TXU"));
        // Reads of the PLU table's blocks (memory 80h, or PLU Base and PLU Base Ext on).
        const auto tableReads = [&] {
            int n = 0;
            for (const scalesim::LogEntry &e : rig.sim.log()) {
                if (e.length <= 0 || e.command != 14 || e.address != 3 || e.data.size() < 3)
                    continue;
                const int block = quint8(e.data[0]) | quint8(e.data[1]) << 8;
                n += quint8(e.data[2]) == 0x80 || (e.data[2] == 0 && block >= rig.map.pluBase && block < rig.map.pluBaseExt + 1024);
            }
            return n;
        };
        rig.sim.clearLog();
        ASSERT_TRUE(rig.runs().run(DownloadRuns::UpdatePlu));
        EXPECT_EQ(rig.mark(scale), 'O') << rig.report.all.join(u'\n').toStdString();
        EXPECT_LE(tableReads(), c.mostReads) << "the new PLU was looked for through the table";
        ASSERT_EQ(rig.held(scale).size(), 101);

        fresh.UnitPrice = 4321;
        rig.writeSheet(QStringLiteral("shop.TXU"), {fresh});
        rig.sim.clearLog();
        ASSERT_TRUE(rig.runs().run(DownloadRuns::UpdatePrice));
        EXPECT_EQ(rig.mark(scale), 'O') << rig.report.all.join(u'\n').toStdString();
        EXPECT_EQ(tableReads(), 1) << "the price was looked for through the table";
        EXPECT_EQ(rig.held(scale)[100].unitPrice, 4321);
    }
}

// On a scale without limit new PLUs go after the table's last one, which may lie beyond what the
// program knows: after a restart it knows only where its download put the sheet (blocks 0..24
// of 100 PLUs), not the 20 PLUs an update of the earlier program run added (blocks 25..29). A
// later update's new PLU is looked for from the download's last block on to the table's end,
// not through the table from its start; with the PLUs added before it, it ends on the scale.
TEST(DownloadRuns, NewPlusBeyondWhatTheProgramKnowsAreFoundOnToTheTablesEnd)
{
    RunRig rig(157);
    const int scale = rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KT));
    ASSERT_TRUE(rig.start());
    rig.writeSheet(QStringLiteral("shop.TXP"), plufixture::makePlus(100));
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    rig.grid.setText(1, ScaleGrid::UpdateFile, QStringLiteral("shop.TXU"));
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    ASSERT_EQ(rig.mark(scale), 'O');
    rig.writeSheet(QStringLiteral("shop.TXU"), plufixture::makePlus(20, 500));
    ASSERT_TRUE(rig.runs().run(DownloadRuns::UpdatePlu));
    ASSERT_EQ(rig.mark(scale), 'O') << rig.report.all.join(u'\n').toStdString();
    ASSERT_EQ(rig.held(scale).size(), 120);

    rig.resetRuns();   // a new program run: the places the update found are gone
    tmk::TPlu changed = plufixture::makePlu(40);
    changed.UnitPrice = 777;
    const QList<tmk::TPlu> update{changed, plufixture::makePlu(900)};
    rig.writeSheet(QStringLiteral("shop.TXU"), update);
    rig.sim.clearLog();
    ASSERT_TRUE(rig.runs().run(DownloadRuns::UpdatePlu));
    EXPECT_EQ(rig.mark(scale), 'O') << rig.report.all.join(u'\n').toStdString();
    int tableReads = 0;
    for (const scalesim::LogEntry &e : rig.sim.log())
        tableReads += e.length > 0 && e.command == 14 && e.address == 3 && e.data.size() >= 3 && quint8(e.data[2]) == 0x80;
    // Block 10 (the changed PLU), blocks 24 and 25 where the new one would go after the
    // download, and 26..30 on to it: 8 reads; through the table from its start would be 31.
    EXPECT_LE(tableReads, 8) << "the new PLU was looked for through the table";
    const QList<scalesim::HeldPlu> held = rig.held(scale);
    ASSERT_EQ(held.size(), 121);
    plufixture::expectSame(held[40], changed, rig.nameBytes(scale));
    plufixture::expectSame(held[120], update[1], rig.nameBytes(scale));
}

// A sheet whose code-page names are valid UTF-8 as well (GBK 卤味 小蟹 山药) reaches the scale as
// those names; the same names in UTF-8 reach it the same, and the day log says the file was read
// as UTF-8. A sheet with characters the code page cannot store is refused naming every one of
// them with its line and code point: the day log, written in the code page, shows the
// character as "?", the code point says which.
TEST(DownloadRuns, ASheetIsReadAsTheTextItHoldsAndTheDayLogSaysHow)
{
    tmk::setUserTextWords({});
    const tmk::AnsiCodec gbk("GBK");
    struct Restore {
        QByteArray page = tmk::AnsiCodec::current().codePage();
        ~Restore() { tmk::AnsiCodec::setCurrent(page); }
    } restore;
    tmk::AnsiCodec::setCurrent("GBK");
    RunRig rig(239);
    const int scale = rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KM, ScaleModel::Msg20000));
    ASSERT_TRUE(rig.start());
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    QList<tmk::TPlu> plus = plufixture::makePlus(3);
    plus[0].Name = QByteArray("\xC2\xB1\xCE\xB6");   // 卤味
    plus[1].Name = QByteArray("\xD0\xA1\xD0\xB7");   // 小蟹
    plus[2].Name = QByteArray("\xC9\xBD\xD2\xA9");   // 山药
    const QByteArray sheet = plufixture::sheetBytes(plus);
    const QString readAsUtf8 = QStringLiteral("sReadAsUtf8");   // the rig's language file has no texts
    const struct {
        const char *what;
        QByteArray bytes;
        bool utf8;
    } cases[] = {
        {"GBK", sheet, false},
        {"UTF-8", gbk.toUnicode(sheet).toUtf8(), true},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + gbk.toUnicode(sheet).toUtf8(), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(rig.log.todayPath());
        rig.folder.write(QStringLiteral("shop.TXP"), c.bytes);
        ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
        ASSERT_EQ(rig.mark(scale), 'O') << rig.report.all.join(u'\n').toStdString();
        plufixture::expectHolds(rig.held(scale), parsed(plus));
        EXPECT_EQ(gbk.toUnicode(rig.held(scale)[0].name), QStringLiteral("卤味"));
        EXPECT_EQ(rig.report.anyLineContains(readAsUtf8), c.utf8) << rig.report.all.join(u'\n').toStdString();
        EXPECT_EQ(rig.dayLog().contains(readAsUtf8), c.utf8) << rig.dayLog().toStdString();
    }

    QList<tmk::TPlu> lacking = plufixture::makePlus(4);
    QString text = gbk.toUnicode(plufixture::sheetBytes(lacking));
    text.replace(gbk.toUnicode(lacking[1].Name), QStringLiteral("Crème fraîche"))
        .replace(gbk.toUnicode(lacking[3].Name), QStringLiteral("Straße"));
    rig.folder.write(QStringLiteral("shop.TXP"), text.toUtf8());
    QFile::remove(rig.log.todayPath());
    rig.report.all.clear();
    ASSERT_TRUE(rig.runs().run(DownloadRuns::DownloadPlu));
    EXPECT_EQ(rig.mark(scale), 'E');
    EXPECT_TRUE(rig.report.anyLineContains(QStringLiteral("shop.TXP, line 2: î (U+00EE) cannot be stored in the code page GBK")))
        << rig.report.all.join(u'\n').toStdString();
    EXPECT_TRUE(rig.report.anyLineContains(QStringLiteral("line 4: ß (U+00DF)"))) << rig.report.all.join(u'\n').toStdString();
    const QString log = rig.dayLog();
    EXPECT_TRUE(log.contains(QStringLiteral("line 2: ? (U+00EE) cannot be stored in the code page GBK"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("line 4: ? (U+00DF)"))) << log.toStdString();
    plufixture::expectHolds(rig.held(scale), parsed(plus));
}

