// Double-byte characters on the scale, over the whole path against simulated scales:
// - PLU names whose last character is a scale code with the low byte 00h or 20h: TMK5824's
//   Download PLU, Itemdesk's Upload PLU, and the sales the scale then rings up read by
//   TMK5824's sales upload give the names back whole, also where they fill the name field;
// - TMK5824's Update PLU on a scale that holds user glyphs already: the new glyphs take their
//   own cells in the scale's user font, past the filler of every group of 910 cells.
#include "scale_rig.h"
#include "test_support.h"

#include "core/base/ansi_codec.h"
#include "core/base/ini_file.h"
#include "core/data_module.h"
#include "core/font_codes.h"
#include "core/language.h"
#include "core/plu_line.h"
#include "core/scale_bus_comm.h"
#include "plu_manager/itemdesk_startup.h"
#include "plu_manager/transfer_runs.h"
#include "scale_link/download_runs.h"
#include "scale_link/sales_upload.h"
#include "scale_link/scale_grid.h"
#include "scale_link/scale_transfer.h"
#include "scale_sim/plu_store.h"
#include "scale_sim/sales_commands.h"
#include "scale_sim/simulator.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <memory>

using testsupport::TempFolder;
using scalesim::ScaleModel;

namespace {

struct GbkPage {
    QByteArray before = tmk::AnsiCodec::current().codePage();
    GbkPage() { tmk::AnsiCodec::setCurrent("GBK"); }
    ~GbkPage() { tmk::AnsiCodec::setCurrent(before); }
};

// The first n characters of GB2312 from B0A1h on, as LFZK.DAT lists them.
QByteArray listedCharacters(int n)
{
    QByteArray out;
    for (int row = 0xB0; out.size() < 2 * n; ++row)
        for (int col = 0xA1; col <= 0xFE && out.size() < 2 * n; ++col)
            out += char(row), out += char(col);
    return out;
}
QByteArray listed(int k) { return listedCharacters(k + 1).right(2); }

// A user glyph's stand-in drawing: the code, then bytes counting up.
QByteArray standInCell(quint16 code)
{
    QByteArray cell(72, '\0');
    cell[0] = char(code >> 8);
    cell[1] = char(code);
    for (int i = 2; i < 72; ++i)
        cell[i] = char(i);
    return cell;
}

class Sink : public tmk5824::StatusSink {
public:
    void beginRun() override {}
    void addLine(const QString &line) override { all << line; }
    void showCount(const QString &, int, int) override {}
    void setRowMark(int row, char mark) override { marks[row] = mark; }
    QStringList lines() const override { return all; }
    QStringList all;
    QMap<int, char> marks;
};

// TMK5824 in its own program folder, downloading to one network scale.
struct Tmk {
    TempFolder folder;
    tmk::TScaleBusComm comm{folder.path()};
    tmk::IniFile cfg{folder.file(QStringLiteral("SYSTEM.CFG"))};
    tmk5824::ScaleGrid grid;
    tmk5824::ScaleProfile profile;
    tmk::FontCodeMap fonts;
    tmk5824::TransferControl control;
    Sink sink;
    tmk::LanguageFile language{QStringLiteral("/nonexistent/none.lng")};
    tmk5824::DayLog log{folder.path()};

    Tmk(const QString &address, const QByteArray &charList)
    {
        comm.setRetryCount(2);
        comm.setRetryInterval(150);
        if (!charList.isEmpty())
            folder.write(QStringLiteral("LFZK.DAT"), charList);
        grid.setText(1, tmk5824::ScaleGrid::ScaleFlag, QStringLiteral("Y"));
        grid.setText(1, tmk5824::ScaleGrid::Name, QStringLiteral("Scale"));
        grid.setText(1, tmk5824::ScaleGrid::Address, address);
        fonts.setGlyphDrawer(standInCell);
    }
    // Download PLU (or another run of `kind`) of a sheet of the PLUs: the row's mark at the end.
    char send(const QList<tmk::TPlu> &plus, tmk5824::DownloadRuns::Kind kind = tmk5824::DownloadRuns::DownloadPlu)
    {
        QByteArray sheet;
        for (const tmk::TPlu &p : plus)
            sheet += tmk::FormatPluLine(p, {}) + "\r\n";
        const bool update = kind == tmk5824::DownloadRuns::UpdatePlu;
        const QString file = update ? QStringLiteral("shop.TXU") : QStringLiteral("shop.TXP");
        folder.write(file, sheet);
        grid.setText(1, update ? tmk5824::ScaleGrid::UpdateFile : tmk5824::ScaleGrid::PluFile, file);
        tmk5824::LoadCharList(fonts, folder.path(), false);
        tmk5824::DownloadRuns::Env e;
        e.programDir = e.workDir = folder.path();
        e.cfg = &cfg;
        e.language = &language;
        e.images.code = QStringLiteral("CHINESE");
        e.images.area = QStringLiteral("CHINA");
        e.grid = &grid;
        e.comm = &comm;
        e.profile = &profile;
        e.fonts = &fonts;
        e.control = &control;
        e.status = &sink;
        e.log = &log;
        e.message = [this](const QString &m) { sink.all << m; };
        e.notify = [] {};
        sink.marks.clear();
        tmk5824::DownloadRuns runs(e);
        return runs.run(kind) ? sink.marks.value(1) : '-';
    }
    // The sales of the scale into the sales database of the program folder.
    bool uploadSales(tmk::TDM &dm)
    {
        tmk5824::SalesUpload::Options o;
        o.workDir = o.programDir = folder.path();
        o.decode.chinese = true;
        sink.marks.clear();
        tmk5824::ScaleProfile salesProfile;
        tmk5824::ScaleTransfer transfer(comm, salesProfile, sink, folder.path(), tmk::MemoryMap());
        tmk5824::SalesUpload upload(comm, transfer, salesProfile, dm, sink, language, control, o);
        return upload.UploadNewAccountInTurn(grid) && sink.marks.value(1) == 'O';
    }
};

struct NoUi : itemdesk::TransferUi {
    QStringList errors;
    void show(const QString &) override {}
    void status(const QString &) override {}
    void setTotal(int) override {}
    void setCurrent(int) override {}
    void error(const QString &t) override { errors << t; }
    void close() override {}
    bool cancelled() const override { return false; }
    void pump() override {}
    bool ask(const QString &, const QString &) override { return true; }
    void inform(const QString &) override {}
};

// Itemdesk in its own program folder, uploading from one network scale.
struct Itemdesk {
    TempFolder folder;
    tmk::TScaleBusComm comm{folder.path()};
    itemdesk::ItemdeskStartup startup;
    std::unique_ptr<itemdesk::PluSheet> sheet;
    itemdesk::ScaleFontCodes fonts;
    itemdesk::ScaleDescription description;
    NoUi ui;
    std::unique_ptr<itemdesk::TransferRuns> runs;

    Itemdesk(const tmk::LinkTarget &target, const QByteArray &charList)
    {
        comm.setRetryCount(2);
        comm.setRetryInterval(150);
        folder.write(QStringLiteral("SYSTEM.CFG"), "[Language]\r\nCode=CHINESE\r\nArea=CHINA\r\n[Decimal]\r\nPosition=2\r\n");
        folder.write(QStringLiteral("LFZK.DAT"), charList);
        startup = itemdesk::InitItemdeskStartup(folder.path());
        sheet = std::make_unique<itemdesk::PluSheet>(itemdesk::SheetRules::from(startup.settings, *startup.config));
        sheet->InitStringGrid();
        fonts.LoadLfzkCharList(folder.path(), false);
        itemdesk::TransferRuns::Env env;
        env.programDir = folder.path();
        env.settings = &startup.settings;
        env.language = startup.language.get();
        env.sheet = sheet.get();
        env.comm = &comm;
        env.ui = &ui;
        env.fonts = &fonts;
        env.description = &description;
        env.linkDialog = [target](const QString &, tmk::LinkTarget &c) {
            c = target;
            return true;
        };
        env.saveChangesFirst = [] { return true; };
        env.warn = [](const QStringList &) {};
        runs = std::make_unique<itemdesk::TransferRuns>(env);
    }
};

} // namespace

TEST(NameCharacters, LastCharactersOfScaleCodesComeBackThroughUploadAndSales)
{
    GbkPage gbk;
    const QByteArray you = "\xC4\xE3";   // 你: not listed, the first user glyph
    const QByteArray ascii34 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWX";
    struct Row {
        const char *what;
        QByteArray name;           // GBK
        const char *scaleCodes;    // the name bytes the scale holds, before the blank padding
    };
    struct Scale {
        ScaleModel::Plu plu;
        QList<Row> rows;
    };
    const Scale scales[] = {
        {ScaleModel::Plu1024,
         {{"user glyph A000h", "AB" + you, "4142a000"},
          {"listed A720h", "AB" + listed(4), "4142a720"},
          {"listed A800h", "AB" + listed(228), "4142a800"},
          {"A000h filling the field", ascii34 + you, nullptr},
          {"A720h filling the field", ascii34 + listed(4), nullptr},
          {"A000h inside", you + "AB", "a0004142"},
          {"a trailing blank goes", "AB ", "4142"}}},
        {ScaleModel::Plu5120,
         {{"listed A020h", "AB" + listed(32), "4142a020"},
          {"listed A100h", "AB" + listed(256), "4142a100"},
          {"A020h filling the field", ascii34.left(28) + listed(32), nullptr},
          {"two of A020h", listed(32) + listed(32), "a020a020"}}},
    };
    const QByteArray charList = listedCharacters(300);
    int net = 0;
    for (const Scale &scale : scales) {
        SCOPED_TRACE(scale.plu == ScaleModel::Plu1024 ? "1024 PLUs" : "5120 PLUs");
        const QString address = QStringLiteral("127.0.183.%1").arg(++net);
        scalesim::SimulatorThread simThread;
        scalesim::Simulator &sim = simThread.sim();
        scalesim::SimScale s;
        s.udpAddress = address;
        s.model.plu = scale.plu;
        sim.addScale(s);
        QString error;
        ASSERT_TRUE(simThread.start([](scalesim::Simulator &) {}, &error)) << error.toStdString();

        QList<tmk::TPlu> plus;
        for (const Row &row : scale.rows) {
            tmk::TPlu p;
            p.Name = row.name;
            p.LfCode = 100 + int(plus.size());
            p.UnitPrice = 250;
            p.WeightUnit = 4;
            plus << p;
        }
        Tmk tmk(address, charList);
        ASSERT_EQ(tmk.send(plus), 'O') << tmk.sink.all.join(u'\n').toStdString();
        const QList<scalesim::HeldPlu> held = sim.withScale(0, [](scalesim::SimScale &x) { return scalesim::heldPlus(x); });
        ASSERT_EQ(held.size(), plus.size());
        for (int i = 0; i < held.size(); ++i)
            if (scale.rows[i].scaleCodes) {
                EXPECT_EQ(held[i].name.toHex().toStdString(), scale.rows[i].scaleCodes) << scale.rows[i].what;
            }

        Itemdesk itemdesk(tmk::LinkTarget::network(address, 5001, 0), charList);
        ASSERT_TRUE(itemdesk.runs->UploadPLU()) << itemdesk.ui.errors.join(u'\n').toStdString();
        for (int i = 0; i < plus.size(); ++i)
            EXPECT_EQ(itemdesk.sheet->cell(itemdesk::ColName, i + 1), tmk::fromAnsi(plus[i].Name).trimmed())
                << "Itemdesk's upload: " << scale.rows[i].what;

        sim.withScale(0, [&](scalesim::SimScale &x) {
            const QDateTime start(QDate::currentDate(), QTime(9, 0));
            scalesim::loadSales(x, scalesim::sellHeldPlus(x, start), 100, 2, 1);
            return 0;
        });
        tmk::TDM dm{tmk.folder.path()};
        dm.dataModuleCreate();
        ASSERT_TRUE(tmk.uploadSales(dm)) << tmk.sink.all.join(u'\n').toStdString();
        for (int i = 0; i < plus.size(); ++i) {
            const QVariant sold =
                dm.connection().scalar(QStringLiteral("SELECT PluName FROM Sales WHERE Lfcode = ?"), {plus[i].LfCode});
            EXPECT_EQ(sold.toString().trimmed(), tmk::fromAnsi(plus[i].Name).trimmed()) << "the sales upload: " << scale.rows[i].what;
        }
    }
}

namespace {

// The place of user glyph n in the scale's user font area: 910 cells of 72 bytes a group, each
// group 64 KB (the group's last 16 bytes are filler).
int cellPlace(int n) { return n / 910 * 65536 + n % 910 * 72; }

// Glyph n as the scale holds it before the update: n and bytes counting down from it.
QByteArray heldCell(int n)
{
    QByteArray cell(72, '\0');
    cell[0] = char(n >> 8);
    cell[1] = char(n);
    for (int i = 2; i < 72; ++i)
        cell[i] = char(n - i);
    return cell;
}

// Double-byte character k of a run of GB2312 codes from row `row` on.
quint16 character(int row, int k) { return quint16((row + k / 94) << 8 | (0xA1 + k % 94)); }

} // namespace

TEST(UserFontUpdate, NewGlyphsTakeTheirOwnCellsAfterEveryGlyphTheScaleHolds)
{
    GbkPage gbk;
    const tmk::MemoryMap map;
    const int areaBytes = 512 * 256;   // the 1024-PLU scale's user font area: 1820 cells
    int net = 0;
    for (const int held : {909, 910, 911, 1819, 1820}) {
        SCOPED_TRACE(held);
        const QString address = QStringLiteral("127.0.184.%1").arg(++net);
        scalesim::SimulatorThread simThread;
        scalesim::Simulator &sim = simThread.sim();
        scalesim::SimScale s;
        s.udpAddress = address;
        s.model.plu = ScaleModel::Plu1024;
        sim.addScale(s);
        // The scale's user index and font: `held` characters from row E0h on, each cell at its
        // place; the filler of a group is EEh. (Rows E0h and up, so that no name reads as UTF-8.)
        QByteArray index(15 * 256, '\0');
        QByteArray font(areaBytes, char(0xEE));
        for (int n = 0; n < held; ++n) {
            index[2 * n] = char(character(0xE0, n) >> 8);
            index[2 * n + 1] = char(character(0xE0, n));
            font.replace(cellPlace(n), 72, heldCell(n));
        }
        sim.withScale(0, [&](scalesim::SimScale &x) {
            for (int b = 0; b < 15; ++b)
                x.setBlock(scalesim::kRom, map.index24 + b, index.mid(256 * b, 256));
            for (int b = 0; b < areaBytes / 256; ++b)
                x.setBlock(scalesim::kRom, map.font24 + b, font.mid(256 * b, 256));
            return 0;
        });
        QString error;
        ASSERT_TRUE(simThread.start([](scalesim::Simulator &) {}, &error)) << error.toStdString();

        // A PLU named with a character the scale holds (its last) and two new ones (row F7h).
        const quint16 old = character(0xE0, held - 1), new1 = character(0xF7, 0), new2 = character(0xF7, 1);
        const auto bytes = [](quint16 c) { return QByteArray(1, char(c >> 8)) + char(c); };
        tmk::TPlu p;
        p.Name = bytes(old) + bytes(new1) + bytes(new2);
        p.LfCode = 77;
        p.UnitPrice = 100;
        p.WeightUnit = 4;
        // The font has room for 1820 glyphs: a new character past them is sent as "??" and told.
        const int added = std::min(2, 1820 - held);
        Tmk tmk(address, {});
        EXPECT_EQ(tmk.send({p}, tmk5824::DownloadRuns::UpdatePlu), added == 2 ? 'O' : 'E')
            << tmk.sink.all.join(u'\n').toStdString();
        EXPECT_EQ(tmk.sink.all.filter(QStringLiteral("sUserFontFull")).size(), added == 2 ? 0 : 1);

        const QList<scalesim::HeldPlu> plus = sim.withScale(0, [](scalesim::SimScale &x) { return scalesim::heldPlus(x); });
        ASSERT_EQ(plus.size(), 1);
        const auto code = [](int n) { return QByteArray(1, char((0xA000 + n) >> 8)) + char(0xA000 + n); };
        QByteArray name = code(held - 1);
        for (int k = 0; k < 2; ++k)
            name += k < added ? code(held + k) : QByteArray("??");
        EXPECT_EQ(plus[0].name.toHex().toStdString(), name.toHex().toStdString());

        QByteArray heldIndex, heldFont;
        sim.withScale(0, [&](scalesim::SimScale &x) {
            for (int b = 0; b < 15; ++b)
                heldIndex += x.block(scalesim::kRom, map.index24 + b);
            for (int b = 0; b < areaBytes / 256; ++b)
                heldFont += x.block(scalesim::kRom, map.font24 + b);
            return 0;
        });
        for (int n = 0; n < held; ++n)
            ASSERT_EQ(heldFont.mid(cellPlace(n), 72).toHex().toStdString(), heldCell(n).toHex().toStdString())
                << "glyph " << n << " the scale held";
        const quint16 fresh[] = {new1, new2};
        for (int k = 0; k < added; ++k) {
            EXPECT_EQ(heldFont.mid(cellPlace(held + k), 72).toHex().toStdString(), standInCell(fresh[k]).toHex().toStdString())
                << "new glyph " << held + k;
            EXPECT_EQ(heldIndex.mid(2 * (held + k), 2), bytes(fresh[k])) << "new glyph " << held + k;
        }
        EXPECT_EQ(heldIndex.left(2 * held), index.left(2 * held));
        if (held + added < 1820) {
            EXPECT_EQ(heldIndex.mid(2 * (held + added), 2), QByteArray(2, '\0')) << "the index ends there";
        }
    }
}
