// What one program writes to a scale and Itemdesk's upload reads back, against the simulated
// scale: messages and shop texts of every length one record holds, long messages at numbers
// whose pointer bytes run every way, and the user glyphs of Chinese names and messages that an
// update or a message download adds to a scale that already holds some. Written by TMK5824's
// Download PLU or by Itemdesk's runs; what the scale holds is also read with the simulator's
// own decoding.
#include "scale_rig.h"
#include "scale_sim/plu_store.h"
#include "test_support.h"
#include "tests/scale_link/recording_report.h"

#include "core/base/ansi_codec.h"
#include "core/base/ini_file.h"
#include "core/font_codes.h"
#include "core/plu_line.h"
#include "core/plu_sheet.h"
#include "plu_manager/transfer_runs.h"
#include "scale_link/download_runs.h"
#include "scale_link/scale_grid.h"

#include <QMap>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace testsupport;
using scalesim::ScaleModel;

namespace {

// A user glyph as both programs draw it in these tests: the character's low byte 72 times.
QByteArray glyphCell(quint16 c) { return QByteArray(72, char(c & 0xFF)); }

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

// One simulated scale on `address`, and each program's run objects aimed at it, both working in
// the rig's folder (the programs' shared program folder).
class TwoPrograms {
public:
    TwoPrograms(const QString &address, const ScaleModel &model, bool chinese) : m_address(address)
    {
        rig.folder.write(QStringLiteral("SYSTEM.CFG"),
                         QByteArray("[Address]\r\nPLU Base=512\r\n[Language]\r\n")
                             + (chinese ? "Code=CHINESE\r\nArea=CHINA" : "Code=ENGLISH\r\nArea=ENGLAND")
                             + "\r\n[Decimal]\r\nPosition=2\r\n");
        // One character of the scale's library (你); every other one takes a user glyph.
        rig.folder.write(QStringLiteral("LFZK.DAT"), QByteArray("\xC4\xE3"));
        rig.addUdpScale(address, model);
        EXPECT_TRUE(rig.start());

        startup = itemdesk::InitItemdeskStartup(rig.folder.path());
        sheet = std::make_unique<itemdesk::PluSheet>(itemdesk::SheetRules::from(startup.settings, *startup.config));
        sheet->InitStringGrid();
        fonts.LoadLfzkCharList(rig.folder.path(), false);
        fonts.renderer = glyphCell;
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
        e.selectDownload = [](itemdesk::DownloadChoices &c) {
            c.plu = c.info = true;
            return true;
        };
        e.validateRows = [this] { return itemdesk::ValidateSheetRows(*sheet, {}); };
        e.saveChangesFirst = [] { return true; };
        e.warn = [this](const QStringList &w) { warnings += w; };
        itemdesk = std::make_unique<itemdesk::TransferRuns>(e);

        tmkFonts.setCodes({0xC4E3});
        tmkFonts.setGlyphDrawer(glyphCell);
        cfg = std::make_unique<tmk::IniFile>(rig.folder.file(QStringLiteral("SYSTEM.CFG")));
        grid.setText(1, tmk5824::ScaleGrid::ScaleFlag, QStringLiteral("Y"));
        grid.setText(1, tmk5824::ScaleGrid::Name, QStringLiteral("Scale 1"));
        grid.setText(1, tmk5824::ScaleGrid::Address, address);
        grid.setText(1, tmk5824::ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
        tmk5824::DownloadRuns::Env t;
        t.programDir = t.workDir = rig.folder.path();
        t.cfg = cfg.get();
        t.language = &report.language;
        t.images.code = chinese ? QStringLiteral("CHINESE") : QStringLiteral("ENGLISH");
        t.images.area = QStringLiteral("TAIWAN");   // no extra-character font on the way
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

    // Itemdesk's sheet row `r`: the name and LF code, the other cells fixed and sound.
    void itemdeskRow(int r, const QString &name, int lf)
    {
        using namespace itemdesk;
        PluSheet &s = *sheet;
        s.setCell(ColName, r, name);
        s.setCell(ColLfCode, r, QString::number(lf));
        s.setCell(ColCode, r, QString::number(1000 + r));
        s.setCell(ColPrice, r, QStringLiteral("1.25"));
        s.setCell(ColUnit, r, s.unitNames().at(4));
        s.setCell(ColTare, r, QStringLiteral("0.000"));
    }
    // TMK5824's sheet shop.TXP with these names (LF codes 100, 101, ...), its message file in
    // the 16-line form and its information file.
    void tmkSheet(const QList<QByteArray> &names, const QList<QByteArray> &messages = {}, const QByteArray &info = {})
    {
        QList<QByteArray> lines;
        for (int i = 0; i < names.size(); ++i) {
            tmk::TPlu p;
            p.Name = names[i];
            p.LfCode = 100 + i;
            p.Code = QByteArray::number(1000 + i);
            p.UnitPrice = 125;
            p.WeightUnit = 4;
            lines << tmk::FormatPluLine(p, {});
        }
        rig.folder.write(QStringLiteral("shop.TXP"), lines.join("\r\n") + "\r\n");
        if (!messages.isEmpty())
            rig.folder.write(QStringLiteral("shop.MSG"), tmk::formatMessageFile(messages, 16, true));
        if (!info.isEmpty())
            rig.folder.write(QStringLiteral("shop.INFO"), info);
    }
    bool tmkDownload()
    {
        return tmk->run(tmk5824::DownloadRuns::DownloadPlu) && report.marks.value(1) == 'O';
    }
    QString tmkLines() const { return report.all.join(u'\n'); }
    // The uploaded names by LF code.
    QMap<int, QString> uploadedNames() const
    {
        QMap<int, QString> out;
        for (int r = 1; r <= sheet->pluCount(); ++r)
            out.insert(sheet->cell(itemdesk::ColLfCode, r).toInt(), sheet->cell(itemdesk::ColName, r));
        return out;
    }
    QList<QPair<quint16, QByteArray>> heldGlyphs()
    {
        return rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldUserGlyphs(s); });
    }

    ScaleRig rig;
    itemdesk::ItemdeskStartup startup;
    std::unique_ptr<itemdesk::PluSheet> sheet;
    ItemdeskUi ui;
    itemdesk::ScaleFontCodes fonts;
    itemdesk::ScaleDescription description;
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

ScaleModel modelOf(ScaleModel::Plu plu, ScaleModel::Messages messages, int stated = 0)
{
    ScaleModel m;
    m.plu = plu;
    m.messages = messages;
    m.statedMessages = stated;
    return m;
}

// A text of `length` characters in `lines` lines (the line breaks counted), its characters
// telling `seed` apart.
QByteArray linesText(int length, int lines, char seed)
{
    QList<QByteArray> parts;
    const int chars = length - 2 * (lines - 1);
    for (int k = 0; k < lines; ++k)
        parts << QByteArray(chars / lines + (k < chars % lines ? 1 : 0), char(seed + k));
    return parts.join("\r\n");
}

// `count` double-byte characters of GB2312's first level (B0A1h on), none of them the library's
// one (你, C4E3h): each takes a user glyph.
QList<quint16> userChars(int count)
{
    QList<quint16> out;
    for (int k = 0; out.size() < count; ++k)
        if (const quint16 c = quint16((0xB0 + k / 94) << 8 | (0xA1 + k % 94)); c != 0xC4E3)
            out << c;
    return out;
}
QByteArray charBytes(quint16 c) { return QByteArray(1, char(c >> 8)) + char(c & 0xFF); }

} // namespace

// Messages of 241 to 248 characters in 8 lines (and 248 in one line) go whole into one record and
// come back whole; long messages come back at every number, 255 to 1000, whatever the bytes of
// their pointer; the shop texts of 248 and 246 characters too. Written by TMK5824 and by
// Itemdesk, read by Itemdesk's upload, on a scale of each message model.
TEST(MessagesBetweenPrograms, EveryLengthOneRecordHoldsAndEveryLongNumberComeBack)
{
    Page page("windows-1252");
    const struct {
        const char *name;
        ScaleModel model;
        bool numbered;   // messages by number (long messages too), else the 197-message area
    } scales[] = {
        {"1221 messages", modelOf(ScaleModel::Plu1024, ScaleModel::Msg1221), true},
        {"stated count 1792", modelOf(ScaleModel::Plu1024, ScaleModel::Msg197, 1792), true},
        {"197 messages", modelOf(ScaleModel::Plu1024, ScaleModel::Msg197), false},
    };
    const struct {
        int number, length, lines;
    } shortOnes[] = {{0, 241, 8}, {1, 242, 8}, {2, 246, 8}, {3, 248, 8}, {4, 248, 1}, {196, 247, 5}};
    const int longNumbers[] = {255, 256, 257, 512, 513, 514, 768, 769, 770, 771, 1000};
    const QByteArray head = linesText(248, 1, 'H');
    const QByteArray bottom = linesText(246, 2, 'b');
    enum Writer { Tmk5824, Itemdesk };
    int net = 0;
    for (const auto &scale : scales)
        for (Writer writer : {Tmk5824, Itemdesk}) {
            SCOPED_TRACE(testing::Message() << scale.name << (writer == Tmk5824 ? ", from TMK5824" : ", from Itemdesk"));
            QMap<int, QByteArray> texts;
            for (const auto &s : shortOnes)
                texts.insert(s.number, linesText(s.length, s.lines, char('a' + s.number % 20)));
            if (scale.numbered)
                for (int n : longNumbers)
                    texts.insert(n, "Message " + QByteArray::number(n + 1) + "\r\n" + linesText(300, 3, 'k'));
            TwoPrograms p(QStringLiteral("127.0.147.%1").arg(++net), scale.model, false);
            if (writer == Tmk5824) {
                QList<QByteArray> messages(texts.lastKey() + 1);
                for (auto it = texts.begin(); it != texts.end(); ++it)
                    messages[it.key()] = it.value();
                p.tmkSheet({"Apples", "Pears"}, messages, head + "\r\n" + bottom + "\r\n");
                ASSERT_TRUE(p.tmkDownload()) << p.tmkLines().toStdString();
                EXPECT_FALSE(p.report.anyLineContains(QStringLiteral("sMessageCut"))) << p.tmkLines().toStdString();
            } else {
                p.itemdeskRow(1, QStringLiteral("Apples"), 100);
                p.itemdeskRow(2, QStringLiteral("Pears"), 101);
                p.sheet->UpdatePluCount();
                for (auto it = texts.begin(); it != texts.end(); ++it) {
                    while (p.sheet->messages.size() <= it.key())
                        p.sheet->messages << QString();
                    p.sheet->messages[it.key()] = QString::fromLatin1(it.value());
                }
                p.sheet->infoTexts[1] = QString::fromLatin1(head);
                p.sheet->infoTexts[2] = QString::fromLatin1(bottom);
                ASSERT_TRUE(p.itemdesk->DownloadPLU()) << p.ui.errors.join(u'\n').toStdString();
                EXPECT_TRUE(p.warnings.isEmpty()) << p.warnings.join(u'\n').toStdString();
            }
            // The scale holds each text whole, by its own reading.
            const QMap<int, QByteArray> held =
                p.rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldMessages(s); });
            for (auto it = texts.begin(); it != texts.end(); ++it)
                EXPECT_EQ(held.value(it.key()), it.value()) << "message " << it.key() + 1 << " as the scale holds it";

            ASSERT_TRUE(p.itemdesk->UploadPLU()) << p.ui.errors.join(u'\n').toStdString();
            for (auto it = texts.begin(); it != texts.end(); ++it)
                EXPECT_EQ(p.sheet->messages.value(it.key()).toLatin1(), it.value()) << "message " << it.key() + 1;
            EXPECT_EQ(p.sheet->infoTexts[1].toLatin1(), head);
            EXPECT_EQ(p.sheet->infoTexts[2].toLatin1(), bottom);
        }
}

// Names whose characters the scale already holds as user glyphs keep their glyphs when Itemdesk's
// update or its message download brings characters that need new ones: the new glyphs take the
// codes after the scale's own (its index read first), their cells go where the scale's user font
// goes on (also past its 910th glyph, after the filler), and the user font and its index go to
// the same blocks on every scale, a scale stating its message count too. Written first by
// TMK5824's Download PLU or Itemdesk's, read back by Itemdesk's upload and by the scale's tables.
TEST(MessagesBetweenPrograms, NewUserGlyphsComeAfterTheScalesOwn)
{
    Page page("GBK");
    enum First { Tmk5824, Itemdesk };
    enum Second { Update, Messages };
    const struct {
        const char *name;
        ScaleModel model;
        int before;   // glyphs the first download puts on the scale
        First first;
        Second second;
        std::vector<FaultRow> faults = {};   // on the scale while the second program runs
    } cases[] = {
        {"1024 PLUs, TMK5824 then Itemdesk's update", modelOf(ScaleModel::Plu1024, ScaleModel::Msg197), 3, Tmk5824, Update},
        // The scale's index answered twice, late, and the read of its last font block lost.
        {"1024 PLUs, TMK5824 then Itemdesk's update, answers late, doubled and lost",
         modelOf(ScaleModel::Plu1024, ScaleModel::Msg197), 3, Tmk5824, Update,
         {{scalesim::FaultRule::LateDuplicate, 14, 3, 3039, 0, 40}, {scalesim::FaultRule::Drop, 14, 3, 2048, 0, 0}}},
        {"5120 PLUs, TMK5824 then Itemdesk's update", modelOf(ScaleModel::Plu5120, ScaleModel::Msg1221), 3, Tmk5824, Update},
        {"1024 PLUs holding 911 glyphs, TMK5824 then Itemdesk's update", modelOf(ScaleModel::Plu1024, ScaleModel::Msg197),
         911, Tmk5824, Update},
        {"stated count, TMK5824 then Itemdesk's update", modelOf(ScaleModel::Plu1024, ScaleModel::Msg197, 1792), 3,
         Tmk5824, Update},
        {"1024 PLUs, Itemdesk then its message download", modelOf(ScaleModel::Plu1024, ScaleModel::Msg197), 3, Itemdesk,
         Messages},
        {"stated count, Itemdesk then its message download", modelOf(ScaleModel::Plu1024, ScaleModel::Msg197, 1792), 3,
         Itemdesk, Messages},
        {"5120 PLUs holding 100 glyphs, TMK5824 then Itemdesk's message download",
         modelOf(ScaleModel::Plu5120, ScaleModel::Msg1221), 100, Tmk5824, Messages},
    };
    const tmk::AnsiCodec &gbk = tmk::AnsiCodec::current();
    int net = 100;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<quint16> chars = userChars(c.before + 2);
        // The first download's names, 14 characters each, LF codes 100 on.
        QList<QByteArray> names;
        for (int k = 0; k < c.before; k += 14) {
            QByteArray name;
            for (int j = k; j < std::min(k + 14, c.before); ++j)
                name += charBytes(chars[j]);
            names << name;
        }
        // One character the scale holds and two new ones.
        const QByteArray fresh = charBytes(chars[0]) + charBytes(chars[c.before]) + charBytes(chars[c.before + 1]);

        TwoPrograms p(QStringLiteral("127.0.147.%1").arg(++net), c.model, true);
        if (c.first == Tmk5824) {
            p.tmkSheet(names);
            ASSERT_TRUE(p.tmkDownload()) << p.tmkLines().toStdString();
        } else {
            for (int i = 0; i < names.size(); ++i)
                p.itemdeskRow(i + 1, gbk.toUnicode(names[i]), 100 + i);
            p.sheet->UpdatePluCount();
            ASSERT_TRUE(p.itemdesk->DownloadPLU()) << p.ui.errors.join(u'\n').toStdString();
        }
        ASSERT_EQ(p.heldGlyphs().size(), c.before);

        QMap<int, QString> expected;
        for (int i = 0; i < names.size(); ++i)
            expected.insert(100 + i, gbk.toUnicode(names[i]));
        setFaults(p.rig.sim, 0, c.faults);
        if (c.second == Update) {
            // The sheet of the update: a new PLU first, then the ones the scale holds.
            p.itemdeskRow(1, gbk.toUnicode(fresh), 900);
            for (int i = 0; i < names.size(); ++i)
                p.itemdeskRow(i + 2, gbk.toUnicode(names[i]), 100 + i);
            p.sheet->UpdatePluCount();
            ASSERT_TRUE(p.itemdesk->UpdatePLU()) << p.ui.errors.join(u'\n').toStdString();
            expected.insert(900, gbk.toUnicode(fresh));
        } else {
            p.sheet->messages = {gbk.toUnicode(fresh)};
            ASSERT_TRUE(p.itemdesk->DownloadMessages()) << p.ui.errors.join(u'\n').toStdString();
        }

        EXPECT_EQ(p.rig.logCount([](const scalesim::LogEntry &e) { return !e.fault.isEmpty(); }), int(c.faults.size()))
            << "each fault met its record";
        p.rig.sim.clearFaults(0);
        // The scale holds its glyphs and the two new ones after them, each cell in its place.
        const QList<QPair<quint16, QByteArray>> held = p.heldGlyphs();
        ASSERT_EQ(held.size(), c.before + 2);
        for (int n = 0; n < held.size(); ++n) {
            EXPECT_EQ(held[n].first, chars[n]) << "glyph " << n;
            EXPECT_EQ(held[n].second, glyphCell(chars[n])) << "glyph " << n;
        }

        ASSERT_TRUE(p.itemdesk->UploadPLU()) << p.ui.errors.join(u'\n').toStdString();
        EXPECT_EQ(p.uploadedNames(), expected);
        if (c.second == Messages) {
            EXPECT_EQ(p.sheet->messages.value(0), gbk.toUnicode(fresh));
        }
    }
}
