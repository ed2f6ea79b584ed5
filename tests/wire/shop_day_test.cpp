// A shop's day against its scales, each program by its own runs: TMK5824's Download PLU in the
// morning, its Update PLU (with a message update from the FTP server) or Itemdesk's downloads at
// noon, Itemdesk's upload to read back what the scale holds. Checked:
// - the user font: a run that does not send every name, message and shop text keeps the scale's
//   own glyphs (the texts it leaves there name them) and puts its new ones after them; a run
//   that sends all of them builds the font afresh;
// - the message area: an update sends its messages and shop texts to the area of the scale it
//   serves, whatever scale the run or an earlier one served before.
#include "scale_rig.h"
#include "scale_sim/plu_store.h"
#include "test_support.h"
#include "tests/scale_link/ftp_peer.h"
#include "tests/scale_link/recording_report.h"

#include "core/base/ansi_codec.h"
#include "core/base/ini_file.h"
#include "core/font_codes.h"
#include "core/plu_line.h"
#include "core/plu_sheet.h"
#include "core/des_cipher.h"
#include "plu_manager/transfer_runs.h"
#include "scale_link/download_runs.h"
#include "scale_link/scale_grid.h"

#include <QMap>
#include <gtest/gtest.h>
#include <memory>

using namespace testsupport;
using scalesim::ScaleModel;

namespace {

// A user glyph as both programs draw it here: the character's two bytes, then its low byte.
QByteArray glyphCell(quint16 c)
{
    QByteArray cell(72, char(c & 0xFF));
    cell[0] = char(c >> 8);
    return cell;
}

struct Page {
    QByteArray was = tmk::AnsiCodec::current().codePage();
    explicit Page(const QByteArray &page) { tmk::AnsiCodec::setCurrent(page); }
    ~Page() { tmk::AnsiCodec::setCurrent(was); }
};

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

ScaleModel modelOf(ScaleModel::Plu plu, ScaleModel::Messages messages,
                   ScaleModel::Family family = ScaleModel::KN)
{
    ScaleModel m;
    m.plu = plu;
    m.messages = messages;
    m.family = family;
    return m;
}

QByteArray charBytes(quint16 c) { return QByteArray(1, char(c >> 8)) + char(c & 0xFF); }
QByteArray charsBytes(const QList<quint16> &cs)
{
    QByteArray out;
    for (quint16 c : cs)
        out += charBytes(c);
    return out;
}

// `count` characters of GB2312's first level from B0A1h on (啊 阿 埃 挨 哎 唉 哀 ...): none is in the
// scale's library, each takes a user glyph.
QList<quint16> userChars(int count)
{
    QList<quint16> out;
    for (int k = 0; k < count; ++k)
        out << quint16((0xB0 + k / 94) << 8 | (0xA1 + k % 94));
    return out;
}

// Scales on 127.0.217.x (one UDP port), TMK5824 with a row for each, and Itemdesk aimed at the
// first, all working in one program folder. The library holds one character (你).
class Shop {
public:
    Shop(int net, const QList<ScaleModel> &models, bool chinese, bool fullCode = false)
    {
        rig.folder.write(QStringLiteral("SYSTEM.CFG"),
                         QByteArray("[Address]\r\nPLU Base=512\r\n[Language]\r\n")
                             + (chinese ? "Code=CHINESE\r\nArea=CHINA" : "Code=ENGLISH\r\nArea=ENGLAND")
                             + (fullCode ? "\r\nisFullCode=1" : "") + "\r\n[Decimal]\r\nPosition=2\r\n");
        rig.folder.write(QStringLiteral("LFZK.DAT"), QByteArray("\xC4\xE3"));
        cfg = std::make_unique<tmk::IniFile>(rig.folder.file(QStringLiteral("SYSTEM.CFG")));
        for (int k = 0; k < models.size(); ++k) {
            scalesim::SimScale s;
            s.udpAddress = QStringLiteral("127.0.217.%1").arg(net * 4 + k + 1);
            s.model = models[k];
            rig.sim.addScale(s);
            grid.setText(k + 1, tmk5824::ScaleGrid::ScaleFlag, QStringLiteral("Y"));
            grid.setText(k + 1, tmk5824::ScaleGrid::Name, QStringLiteral("Scale %1").arg(k + 1));
            grid.setText(k + 1, tmk5824::ScaleGrid::Address, s.udpAddress);
        }
        grid.setText(1, tmk5824::ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
        grid.setText(1, tmk5824::ScaleGrid::UpdateFile, QStringLiteral("shop.TXU"));
        EXPECT_TRUE(rig.start());

        startup = itemdesk::InitItemdeskStartup(rig.folder.path());
        sheet = std::make_unique<itemdesk::PluSheet>(itemdesk::SheetRules::from(startup.settings, *startup.config));
        sheet->InitStringGrid();
        fonts.LoadLfzkCharList(rig.folder.path(), false);
        fonts.renderer = glyphCell;
        const QString first = rig.sim.withScale(0, [](scalesim::SimScale &s) { return s.udpAddress; });
        itemdesk::TransferRuns::Env e;
        e.programDir = rig.folder.path();
        e.settings = &startup.settings;
        e.language = startup.language.get();
        e.sheet = sheet.get();
        e.comm = &rig.comm;
        e.ui = &ui;
        e.fonts = &fonts;
        e.description = &description;
        e.linkDialog = [first](const QString &, tmk::LinkTarget &c) {
            c = tmk::LinkTarget::network(first, 5001, 1234);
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

        tmkFonts.setCodes({0xC4E3});
        tmkFonts.setGlyphDrawer(glyphCell);
        tmk5824::DownloadRuns::Env t;
        t.programDir = t.workDir = rig.folder.path();
        t.cfg = cfg.get();
        t.language = &report.language;
        t.images.code = chinese ? QStringLiteral("CHINESE") : QStringLiteral("ENGLISH");
        t.images.area = QStringLiteral("TAIWAN");   // no extra-character font on the way
        t.images.isFullCode = fullCode;
        t.grid = &grid;
        t.comm = &rig.comm;
        t.profile = &profile;
        t.fonts = &tmkFonts;
        t.control = &control;
        t.status = &report;
        t.log = &log;
        t.message = [](const QString &) {};
        t.notify = [] {};
        tmk = std::make_unique<tmk5824::DownloadRuns>(t);
    }

    // TMK5824 takes its files from the FTP server's folder /plu.
    void useFtp(quint16 port)
    {
        const QString s = QStringLiteral("FTP");
        cfg->writeBool(s, QStringLiteral("UseFtp"), true);
        cfg->writeString(s, QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        cfg->writeInteger(s, QStringLiteral("Port"), port);
        cfg->writeString(s, QStringLiteral("User"), QStringLiteral("shop"));
        cfg->writeBytes(s, QStringLiteral("Pass"), *tmk::storedPassword("pw 1"));
        cfg->writeString(s, QStringLiteral("Dir"), QStringLiteral("/plu"));
        cfg->writeBool(s, QStringLiteral("Binary Mode"), true);
    }
    // A TMK5824 sheet: these names at LF codes `firstLf`, `firstLf` + 1, ...
    static QByteArray tmkSheet(const QList<QByteArray> &names, int firstLf)
    {
        QByteArray out;
        for (int i = 0; i < names.size(); ++i) {
            tmk::TPlu p;
            p.Name = names[i];
            p.LfCode = firstLf + i;
            p.Code = QByteArray::number(1000 + firstLf + i);
            p.UnitPrice = 125;
            p.WeightUnit = 4;
            out += tmk::FormatPluLine(p, {}) + "\r\n";
        }
        return out;
    }
    // TMK5824's run of `kind` over the selected rows: the marks of rows 1.. .
    QByteArray tmkRun(tmk5824::DownloadRuns::Kind kind)
    {
        report.marks.clear();
        if (!tmk->run(kind))
            return "-";
        QByteArray marks;
        for (int k = 0; k < rig.sim.scaleCount(); ++k)
            marks += report.marks.value(k + 1, ' ');
        return marks;
    }
    QString tmkLines() const { return report.all.join(u'\n'); }

    // Itemdesk's sheet row `r`: the name and LF code, the other cells fixed and sound.
    void itemdeskRow(int r, const QString &name, int lf)
    {
        using namespace itemdesk;
        PluSheet &s = *sheet;
        s.setCell(ColName, r, name);
        s.setCell(ColLfCode, r, QString::number(lf));
        s.setCell(ColCode, r, QString::number(1000 + lf));
        s.setCell(ColPrice, r, QStringLiteral("1.25"));
        s.setCell(ColUnit, r, s.unitNames().at(4));
        s.setCell(ColTare, r, QStringLiteral("0.000"));
    }
    QString itemdeskErrors() const { return ui.errors.join(u'\n'); }
    // Itemdesk's upload of the first scale: its names by LF code.
    QMap<int, QString> uploadedNames() const
    {
        QMap<int, QString> out;
        for (int r = 1; r <= sheet->pluCount(); ++r)
            out.insert(sheet->cell(itemdesk::ColLfCode, r).toInt(), sheet->cell(itemdesk::ColName, r));
        return out;
    }
    // The user glyphs of the first scale in the order of its index, each with its cell.
    QList<QPair<quint16, QByteArray>> heldGlyphs()
    {
        return rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldUserGlyphs(s); });
    }
    // Every cell the first scale holds is the drawing of the character its index gives it.
    void expectCellsMatchIndex()
    {
        const QList<QPair<quint16, QByteArray>> held = heldGlyphs();
        for (int n = 0; n < held.size(); ++n)
            EXPECT_EQ(held[n].second.toHex().toStdString(), glyphCell(held[n].first).toHex().toStdString())
                << "cell " << n;
    }

    ScaleRig rig;
    std::unique_ptr<tmk::IniFile> cfg;
    itemdesk::ItemdeskStartup startup;
    std::unique_ptr<itemdesk::PluSheet> sheet;
    ItemdeskUi ui;
    itemdesk::ScaleFontCodes fonts;
    itemdesk::ScaleDescription description;
    itemdesk::DownloadChoices choices;
    QStringList warnings;
    std::unique_ptr<itemdesk::TransferRuns> itemdesk;

    tmk5824::ScaleGrid grid;
    tmk5824::ScaleProfile profile;
    tmk::FontCodeMap tmkFonts;
    tmk5824::TransferControl control;
    RecordingReport report;
    tmk5824::DayLog log{rig.folder.path()};
    std::unique_ptr<tmk5824::DownloadRuns> tmk;
};

} // namespace

// TMK5824's Download PLU in the morning, its Update PLU at noon with a message update: the
// update's name and the message each bring a character the scale holds and a new one. The new
// glyphs follow the scale's own, each cell where its index entry says; the names and the message
// read back whole through Itemdesk's upload.
TEST(ShopDay, MessageUpdateAfterAPluUpdateAddsItsGlyphsAfterTheScalesOwn)
{
    Page page("GBK");
    const tmk::AnsiCodec &gbk = tmk::AnsiCodec::current();
    TempFolder root;
    FtpServer server(root.path());
    ASSERT_NE(server.port(), 0) << "no FTP server (python3-pyftpdlib)";
    const struct {
        const char *name;
        ScaleModel model;
        int before;   // glyphs the morning's download puts on the scale
    } cases[] = {
        {"1024 PLUs holding 3 glyphs", modelOf(ScaleModel::Plu1024, ScaleModel::Msg1221), 3},
        {"1024 PLUs holding 10 glyphs", modelOf(ScaleModel::Plu1024, ScaleModel::Msg1221), 10},
        {"5120 PLUs holding 10 glyphs", modelOf(ScaleModel::Plu5120, ScaleModel::Msg1221), 10},
    };
    int net = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<quint16> chars = userChars(c.before + 2);
        QList<QByteArray> names;
        for (int k = 0; k < c.before; k += 5)
            names << charsBytes(chars.mid(k, std::min(5, c.before - k)));
        const QByteArray updated = charBytes(chars[0]) + charBytes(chars[c.before]);
        const QByteArray message = charBytes(chars[1]) + charBytes(chars[c.before + 1]);
        root.write(QStringLiteral("plu/shop.TXP"), Shop::tmkSheet(names, 100));
        root.write(QStringLiteral("plu/shop.TXU"), Shop::tmkSheet({updated}, 900));
        root.write(QStringLiteral("plu/shop.MSU"), "1\r\n" + message + "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");

        Shop shop(++net, {c.model}, true);
        shop.useFtp(server.port());
        ASSERT_EQ(shop.tmkRun(tmk5824::DownloadRuns::DownloadPlu), "O") << shop.tmkLines().toStdString();
        ASSERT_EQ(shop.heldGlyphs().size(), c.before);
        ASSERT_EQ(shop.tmkRun(tmk5824::DownloadRuns::UpdatePlu), "O") << shop.tmkLines().toStdString();

        const QList<QPair<quint16, QByteArray>> held = shop.heldGlyphs();
        ASSERT_EQ(held.size(), c.before + 2);
        for (int n = 0; n < held.size(); ++n)
            EXPECT_EQ(held[n].first, chars[n]) << "glyph " << n;
        shop.expectCellsMatchIndex();

        ASSERT_TRUE(shop.itemdesk->UploadPLU()) << shop.itemdeskErrors().toStdString();
        QMap<int, QString> expected;
        for (int i = 0; i < names.size(); ++i)
            expected.insert(100 + i, gbk.toUnicode(names[i]));
        expected.insert(900, gbk.toUnicode(updated));
        EXPECT_EQ(shop.uploadedNames(), expected);
        EXPECT_EQ(shop.sheet->messages.value(0).trimmed(), gbk.toUnicode(message));
    }
}

// TMK5824's Download PLU in the morning (names 啊阿埃, head 挨哎, bottom line 唉), Itemdesk's
// Download PLU at noon with some of its choices: a run that leaves names or texts on the scale
// keeps their glyphs and adds its own after them; one that sends every name, message and shop
// text builds the font afresh. What the scale holds reads back through Itemdesk's upload.
TEST(ShopDay, ItemdeskDownloadRebuildsTheUserFontOnlyWithEveryTextThatUsesIt)
{
    Page page("GBK");
    const tmk::AnsiCodec &gbk = tmk::AnsiCodec::current();
    const QList<quint16> c = userChars(8);   // 啊 阿 埃 挨 哎 唉 哀 皑
    const QString names = gbk.toUnicode(charsBytes(c.mid(0, 3)));
    const QString head = gbk.toUnicode(charsBytes(c.mid(3, 2)));
    const QString bottom = gbk.toUnicode(charBytes(c[5]));
    const QString fresh = gbk.toUnicode(charBytes(c[6]));
    const QString fresh2 = gbk.toUnicode(charBytes(c[7]));
    const struct {
        const char *name;
        bool plu, info;
        QList<QPair<int, QString>> rows;   // Itemdesk's sheet: LF code, name
        QString message;                   // its message 1
        QString head, bottom;              // its shop texts
        int glyphs;                        // on the scale afterwards
        QMap<int, QString> names;          // read back
        QString readMessage, readHead, readBottom;
    } cases[] = {
        {"Info only", false, true, {{100, names}}, fresh, head, bottom, 7, {{100, names}}, fresh, head, bottom},
        {"PLU only", true, false, {{100, names}, {101, fresh2}}, {}, {}, {}, 7, {{100, names}, {101, fresh2}}, {}, head,
         bottom},
        {"PLU and Info", true, true, {{100, gbk.toUnicode(charsBytes(c.mid(0, 2)))}}, {}, fresh, {}, 3,
         {{100, gbk.toUnicode(charsBytes(c.mid(0, 2)))}}, {}, fresh, {}},
    };
    int net = 10;
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        Shop shop(++net, {modelOf(ScaleModel::Plu1024, ScaleModel::Msg197)}, true);
        shop.rig.folder.write(QStringLiteral("shop.TXP"), Shop::tmkSheet({gbk.fromUnicode(names)}, 100));
        shop.rig.folder.write(QStringLiteral("shop.INFO"), gbk.fromUnicode(head + "\r\n" + bottom + "\r\n"));
        ASSERT_EQ(shop.tmkRun(tmk5824::DownloadRuns::DownloadPlu), "O") << shop.tmkLines().toStdString();
        const QList<QPair<quint16, QByteArray>> before = shop.heldGlyphs();
        ASSERT_EQ(before.size(), 6);

        for (int r = 0; r < k.rows.size(); ++r)
            shop.itemdeskRow(r + 1, k.rows[r].second, k.rows[r].first);
        shop.sheet->UpdatePluCount();
        if (!k.message.isEmpty())
            shop.sheet->messages = {k.message};
        shop.sheet->infoTexts[1] = k.head;
        shop.sheet->infoTexts[2] = k.bottom;
        shop.choices.plu = k.plu;
        shop.choices.info = k.info;
        ASSERT_TRUE(shop.itemdesk->DownloadPLU()) << shop.itemdeskErrors().toStdString();

        const QList<QPair<quint16, QByteArray>> held = shop.heldGlyphs();
        EXPECT_EQ(held.size(), k.glyphs);
        if (!k.info || !k.plu) {
            EXPECT_EQ(held.mid(0, before.size()), before) << "the scale's own glyphs stay where they were";
        }
        shop.expectCellsMatchIndex();

        ASSERT_TRUE(shop.itemdesk->UploadPLU()) << shop.itemdeskErrors().toStdString();
        EXPECT_EQ(shop.uploadedNames(), k.names);
        EXPECT_EQ(shop.sheet->messages.value(0).trimmed(), k.readMessage);
        EXPECT_EQ(shop.sheet->infoTexts[1], k.readHead);
        EXPECT_EQ(shop.sheet->infoTexts[2], k.readBottom);
    }
}

// TMK5824's Update PLU with isFullCode sends the sheet's messages and shop texts with its PLUs:
// to each scale's own message area (block 816 on a scale without limit, [Address] Message Base
// on the others), whichever scale was served before in the run or in an earlier run.
TEST(ShopDay, UpdateSendsMessagesToTheAreaOfEachScale)
{
    const QList<QByteArray> messages = {"Fresh today", "Keep cold"};
    const QByteArray head = "WELCOME", bottom = "THANK YOU";
    const QList<ScaleModel> models = {modelOf(ScaleModel::PluUnlimited, ScaleModel::Msg197, ScaleModel::KM),
                                      modelOf(ScaleModel::Plu1024, ScaleModel::Msg197),
                                      modelOf(ScaleModel::Plu5120, ScaleModel::Msg197)};
    const struct {
        const char *name;
        QList<QList<int>> runs;   // the scales each run serves, in order
    } cases[] = {
        {"one run, unlimited first", {{0, 1, 2}}},
        {"one run each, unlimited first", {{0}, {1}, {2}}},
        {"one run each, unlimited last", {{1}, {2}, {0}}},
    };
    int net = 20;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Shop shop(++net, models, false, true);
        shop.rig.folder.write(QStringLiteral("shop.TXU"), Shop::tmkSheet({"Apples", "Pears"}, 100));
        shop.rig.folder.write(QStringLiteral("shop.MSG"), tmk::formatMessageFile(messages, 8, false));
        shop.rig.folder.write(QStringLiteral("shop.INFO"), head + "\r\n" + bottom + "\r\n");
        for (const QList<int> &run : c.runs) {
            for (int k = 0; k < models.size(); ++k)
                shop.grid.setText(k + 1, tmk5824::ScaleGrid::ScaleFlag, run.contains(k) ? QStringLiteral("Y") : QString());
            const QByteArray got = shop.tmkRun(tmk5824::DownloadRuns::UpdatePlu);
            for (int k : run)
                ASSERT_EQ(got[k], 'O') << "scale " << k << "\n" << shop.tmkLines().toStdString();
        }
        for (int k = 0; k < models.size(); ++k) {
            SCOPED_TRACE(k);
            const QMap<int, QByteArray> held =
                shop.rig.sim.withScale(k, [](scalesim::SimScale &s) { return scalesim::heldMessages(s); });
            EXPECT_EQ(held.value(0), messages[0]);
            EXPECT_EQ(held.value(1), messages[1]);
            const std::array<QByteArray, 3> shopTexts =
                shop.rig.sim.withScale(k, [](scalesim::SimScale &s) { return scalesim::heldShopTexts(s); });
            EXPECT_EQ(shopTexts[1], head);
            EXPECT_EQ(shopTexts[2], bottom);
        }
    }
}

// TMK5824's PLU update of the combined job (update, then upload the sales) takes a foreign PLU
// list as a full PLU image, sent without messages and shop texts: the names' new glyphs follow
// the scale's own, and the head and bottom texts of the morning's download read back as they
// were.
TEST(ShopDay, ForeignListUpdateKeepsTheGlyphsOfTheShopTexts)
{
    Page page("GBK");
    const tmk::AnsiCodec &gbk = tmk::AnsiCodec::current();
    const QList<quint16> c = userChars(7);   // 啊 阿 埃 挨 哎 唉 哀
    const QByteArray names = charsBytes(c.mid(0, 3)), head = charsBytes(c.mid(3, 2)), bottom = charBytes(c[5]);
    const QByteArray listed = charBytes(c[0]) + charBytes(c[6]);
    Shop shop(40, {modelOf(ScaleModel::Plu1024, ScaleModel::Msg197)}, true);
    shop.rig.folder.write(QStringLiteral("shop.TXP"), Shop::tmkSheet({names}, 100));
    shop.rig.folder.write(QStringLiteral("shop.INFO"), head + "\r\n" + bottom + "\r\n");
    ASSERT_EQ(shop.tmkRun(tmk5824::DownloadRuns::DownloadPlu), "O") << shop.tmkLines().toStdString();
    const QList<QPair<quint16, QByteArray>> before = shop.heldGlyphs();
    ASSERT_EQ(before.size(), 6);

    shop.rig.folder.write(QStringLiteral("list.TXT"), "123,2468,0,1299,0,0,0,30,0,0,1,0,0," + listed + ",0,0,0,,,,,\r\n");
    shop.grid.setText(1, tmk5824::ScaleGrid::UpdateFile, QStringLiteral("list.TXT"));
    ASSERT_TRUE(shop.tmk->UpdatePLUInTurn()) << shop.tmkLines().toStdString();
    const QList<QPair<quint16, QByteArray>> held = shop.heldGlyphs();
    ASSERT_EQ(held.size(), 7) << shop.tmkLines().toStdString();
    EXPECT_EQ(held.mid(0, 6), before);
    EXPECT_EQ(held[6].first, c[6]);
    shop.expectCellsMatchIndex();

    ASSERT_TRUE(shop.itemdesk->UploadPLU()) << shop.itemdeskErrors().toStdString();
    EXPECT_EQ(shop.uploadedNames().value(123), gbk.toUnicode(listed));
    EXPECT_EQ(shop.sheet->infoTexts[1], gbk.toUnicode(head));
    EXPECT_EQ(shop.sheet->infoTexts[2], gbk.toUnicode(bottom));
}
