// A sheet saved by Itemdesk's own writer goes to the simulated scale by TMK5824's Download PLU
// and comes back through Itemdesk's upload: the shop texts of each edition on a KT scale, and
// messages of 247, 248 and 249 characters. What the scale holds is read with the simulator's own
// decoding; every message either program cuts is told.
#include "scale_rig.h"
#include "scale_sim/plu_store.h"
#include "test_support.h"
#include "tests/scale_link/recording_report.h"

#include "core/base/files.h"
#include "core/base/ini_file.h"
#include "core/plu_sheet.h"
#include "plu_manager/sheet_file.h"
#include "plu_manager/transfer_runs.h"
#include "scale_link/download_runs.h"
#include "scale_link/scale_grid.h"

#include <QMap>
#include <gtest/gtest.h>
#include <memory>

using namespace testsupport;
using scalesim::ScaleModel;

namespace {

struct QuietUi : itemdesk::TransferUi {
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

// One simulated scale; Itemdesk's sheet and runs and TMK5824's Download PLU of the sheet shop.TXP,
// both in the rig's folder, in the edition `code`.
class Shop {
public:
    Shop(const QString &address, const ScaleModel &model, const QByteArray &code) : m_address(address)
    {
        rig.folder.write(QStringLiteral("SYSTEM.CFG"), "[Address]\r\nPLU Base=512\r\n[Language]\r\nCode=" + code
                                                           + "\r\nArea=ENGLAND\r\n[Decimal]\r\nPosition=2\r\n[Version]\r\nType="
                                                           + (model.family == ScaleModel::KT ? "KT" : "KN") + "\r\n");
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
        e.saveChangesFirst = [] { return true; };
        e.warn = [this](const QStringList &w) { warnings += w; };
        itemdesk = std::make_unique<itemdesk::TransferRuns>(e);

        cfg = std::make_unique<tmk::IniFile>(rig.folder.file(QStringLiteral("SYSTEM.CFG")));
        grid.setText(1, tmk5824::ScaleGrid::ScaleFlag, QStringLiteral("Y"));
        grid.setText(1, tmk5824::ScaleGrid::Name, QStringLiteral("Scale 1"));
        grid.setText(1, tmk5824::ScaleGrid::Address, address);
        grid.setText(1, tmk5824::ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
        tmk5824::DownloadRuns::Env t;
        t.programDir = t.workDir = rig.folder.path();
        t.cfg = cfg.get();
        t.language = &report.language;
        t.images.code = QString::fromLatin1(code);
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

        for (int r = 1; r <= 2; ++r) {
            sheet->setCell(itemdesk::ColName, r, QStringLiteral("Item %1").arg(r));
            sheet->setCell(itemdesk::ColLfCode, r, QString::number(100 + r));
            sheet->setCell(itemdesk::ColPrice, r, QStringLiteral("1.25"));
        }
        sheet->UpdatePluCount();
    }
    itemdesk::SheetFileEnv fileEnv() const
    {
        itemdesk::SheetFileEnv env;
        env.programDir = rig.folder.path();
        env.options.variant = tmk::PluLineVariant::PluManager;
        return env;
    }
    // Itemdesk saves its sheet as shop.TXP with its side files.
    void save()
    {
        QString error;
        QStringList saveWarnings;
        ASSERT_TRUE(itemdesk::SaveSheet(*sheet, rig.folder.file(QStringLiteral("shop.TXP")), 2, fileEnv(), &error, &saveWarnings))
            << error.toStdString();
        EXPECT_TRUE(saveWarnings.isEmpty()) << saveWarnings.join(u'\n').toStdString();
    }
    bool tmkDownload() { return tmk->run(tmk5824::DownloadRuns::DownloadPlu) && report.marks.value(1) == 'O'; }
    QString tmkLines() const { return report.all.join(u'\n'); }
    template <typename F> auto onScale(F f) { return rig.sim.withScale(0, f); }

    ScaleRig rig;
    itemdesk::ItemdeskStartup startup;
    std::unique_ptr<itemdesk::PluSheet> sheet;
    QuietUi ui;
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

ScaleModel modelOf(ScaleModel::Plu plu, ScaleModel::Messages messages)
{
    ScaleModel m;
    m.plu = plu;
    m.messages = messages;
    if (plu == ScaleModel::PluUnlimited)
        m.family = ScaleModel::KT;
    return m;
}

QByteArray untilTrailingBreaks(QByteArray t)
{
    while (t.endsWith("\r\n"))
        t.chop(2);
    return t;
}

// A text of `length` characters in `lines` lines (line breaks counted), telling `seed` apart.
QString linesText(int length, int lines, char seed)
{
    QStringList parts;
    const int chars = length - 2 * (lines - 1);
    for (int k = 0; k < lines; ++k)
        parts << QString(chars / lines + (k < chars % lines ? 1 : 0), QChar::fromLatin1(char(seed + k)));
    return parts.join(QStringLiteral("\r\n"));
}

} // namespace

// The shop's texts as Itemdesk's information editor of the edition keeps them reach a KT scale
// from TMK5824 as Itemdesk sends them itself: the four texts of the BRAZIL edition (seller at 197,
// head and bottom at 198 and 199), the head and bottom of every other edition (AUSTRALIA too), and
// Itemdesk's upload brings them back.
TEST(SheetFilesBetweenPrograms, ShopTextsOfEachEditionReachAKtScaleFromTmk5824)
{
    const struct {
        const char *code;
        bool four;
    } editions[] = {{"AUSTRALIA", false}, {"BRAZIL", true}, {"ENGLISH", false}};
    int net = 0;
    for (const auto &e : editions) {
        SCOPED_TRACE(e.code);
        Shop shop(QStringLiteral("127.0.148.%1").arg(++net), modelOf(ScaleModel::PluUnlimited, ScaleModel::Msg20000), e.code);
        ASSERT_EQ(itemdesk::fourBlockInfo(shop.sheet->rules()), e.four);
        const QString seller = QStringLiteral("FRESH FOODS LTD\r\nMAIN STREET 1");
        const QString head = QStringLiteral("WELCOME TO THE SHOP");
        const QString bottom = QStringLiteral("THANK YOU\r\nCOME AGAIN");
        if (e.four)
            shop.sheet->infoTexts[0] = seller;
        shop.sheet->infoTexts[1] = head;
        shop.sheet->infoTexts[2] = bottom;
        shop.save();

        ASSERT_TRUE(shop.tmkDownload()) << shop.tmkLines().toStdString();
        const std::array<QByteArray, 3> held = shop.onScale([](scalesim::SimScale &s) { return scalesim::heldShopTexts(s); });
        EXPECT_EQ(untilTrailingBreaks(held[1]), head.toLatin1());
        EXPECT_EQ(untilTrailingBreaks(held[2]), bottom.toLatin1());
        EXPECT_EQ(untilTrailingBreaks(held[0]), e.four ? seller.toLatin1() : QByteArray());

        ASSERT_TRUE(shop.itemdesk->UploadPLU()) << shop.ui.errors.join(u'\n').toStdString();
        EXPECT_EQ(untilTrailingBreaks(shop.sheet->infoTexts[1].toLatin1()), head.toLatin1());
        EXPECT_EQ(untilTrailingBreaks(shop.sheet->infoTexts[2].toLatin1()), bottom.toLatin1());
        if (e.four) {
            EXPECT_EQ(untilTrailingBreaks(shop.sheet->infoTexts[0].toLatin1()), seller.toLatin1());
        }
    }
}

// Messages of 247 and 248 characters in 8 lines go whole from Itemdesk's sheet through TMK5824's
// Download PLU to the scale and back, with no cut told; one of 249 makes Itemdesk write the
// 16-line form, so TMK5824 sends it whole where the scale takes long messages, and cuts it to
// 248, told, where it does not. A message file of the 8-line form holding 249 is cut to 248 by
// both programs' reader, and each tells it.
TEST(SheetFilesBetweenPrograms, MessagesOf247To249CharactersKeepWhatTheScaleHolds)
{
    const struct {
        const char *name;
        ScaleModel model;
        bool longMessages;
    } scales[] = {
        {"1221 messages", modelOf(ScaleModel::Plu1024, ScaleModel::Msg1221), true},
        {"197 messages", modelOf(ScaleModel::Plu1024, ScaleModel::Msg197), false},
    };
    const QString m247 = linesText(247, 8, 'a'), m248 = linesText(248, 8, 'k'), m248one = linesText(248, 1, 'z'),
                  m249 = linesText(249, 8, 'A');
    int net = 10;
    for (const auto &scale : scales)
        for (bool with249 : {false, true}) {
            SCOPED_TRACE(testing::Message() << scale.name << (with249 ? ", with 249" : ""));
            Shop shop(QStringLiteral("127.0.148.%1").arg(++net), scale.model, "ENGLISH");
            QStringList messages{m247, m248, m248one};
            if (with249)
                messages << m249;
            shop.sheet->messages = messages;
            shop.save();
            const QByteArray msg = shop.rig.folder.read(QStringLiteral("shop.MSG"));
            EXPECT_EQ(msg.endsWith("\x1C\r\n"), with249) << "the 16-line form only when a message needs it";

            ASSERT_TRUE(shop.tmk->run(tmk5824::DownloadRuns::DownloadPlu)) << shop.tmkLines().toStdString();
            const bool cut = with249 && !scale.longMessages;
            EXPECT_EQ(shop.report.marks.value(1), cut ? 'E' : 'O') << shop.tmkLines().toStdString();
            EXPECT_EQ(shop.report.all.filter(QStringLiteral("sMessageCut")).size(), cut ? 1 : 0) << shop.tmkLines().toStdString();
            const QMap<int, QByteArray> held = shop.onScale([](scalesim::SimScale &s) { return scalesim::heldMessages(s); });
            EXPECT_EQ(held.value(0), m247.toLatin1());
            EXPECT_EQ(held.value(1), m248.toLatin1());
            EXPECT_EQ(held.value(2), m248one.toLatin1());
            if (with249) {
                EXPECT_EQ(held.value(3), m249.toLatin1().left(cut ? 248 : 249));
            }

            ASSERT_TRUE(shop.itemdesk->UploadPLU()) << shop.ui.errors.join(u'\n').toStdString();
            EXPECT_EQ(shop.sheet->messages.value(0), m247);
            EXPECT_EQ(shop.sheet->messages.value(1), m248);
            EXPECT_EQ(shop.sheet->messages.value(2), m248one);
            if (with249) {
                EXPECT_EQ(shop.sheet->messages.value(3), m249.left(cut ? 248 : 249));
            }
        }

    // A message file of the 8-line form (written by another tool) holding 249 characters: both
    // readers keep 248 and say so.
    Shop shop(QStringLiteral("127.0.148.%1").arg(++net), modelOf(ScaleModel::Plu1024, ScaleModel::Msg1221), "ENGLISH");
    shop.save();
    QList<QByteArray> lines;
    for (const QString &l : (m249 + QStringLiteral("\r\n") + m248).split(QStringLiteral("\r\n")))
        lines << l.toLatin1();
    ASSERT_EQ(lines.size(), 16);
    shop.rig.folder.write(QStringLiteral("shop.MSG"), tmk::files::joinAnsiLines(lines));
    itemdesk::PluSheet opened(shop.sheet->rules());
    QStringList problems;
    QString error;
    ASSERT_TRUE(itemdesk::OpenSheet(opened, shop.rig.folder.file(QStringLiteral("shop.TXP")), 2, shop.fileEnv(), &problems, &error));
    EXPECT_EQ(opened.messages.value(0), m249.left(248));
    EXPECT_EQ(opened.messages.value(1), m248);
    EXPECT_EQ(problems.filter(QStringLiteral("message 1 is longer than 248")).size(), 1) << problems.join(u'\n').toStdString();
    EXPECT_EQ(problems.size(), 1) << problems.join(u'\n').toStdString();

    ASSERT_TRUE(shop.tmk->run(tmk5824::DownloadRuns::DownloadPlu));
    EXPECT_EQ(shop.report.all.filter(QStringLiteral("sMessageCut")).size(), 1) << shop.tmkLines().toStdString();
    const QMap<int, QByteArray> held = shop.onScale([](scalesim::SimScale &s) { return scalesim::heldMessages(s); });
    EXPECT_EQ(held.value(0), m249.toLatin1().left(248));
    EXPECT_EQ(held.value(1), m248.toLatin1());

    // A .CSV sheet's message file, 8 lines a message, keeps the same 248.
    shop.sheet->messages = {m247, m248, m249};
    QString csvError;
    ASSERT_TRUE(itemdesk::SaveSheet(*shop.sheet, shop.rig.folder.file(QStringLiteral("shop.CSV")), 3, shop.fileEnv(), &csvError))
        << csvError.toStdString();
    itemdesk::PluSheet csv(shop.sheet->rules());
    problems.clear();
    ASSERT_TRUE(itemdesk::OpenSheet(csv, shop.rig.folder.file(QStringLiteral("shop.CSV")), 4, shop.fileEnv(), &problems, &error));
    EXPECT_EQ(csv.messages, (QStringList{m247, m248, m249.left(248)}));
    EXPECT_EQ(problems.filter(QStringLiteral("message 3 is longer than 248")).size(), 1) << problems.join(u'\n').toStdString();
}

// A scale that states fewer than 198 messages gets a sheet without messages with its row OK:
// the blank records of such a sheet are no messages beyond the scale's count.
TEST(SheetFilesBetweenPrograms, ASheetWithoutMessagesFitsAScaleStatingFewMessages)
{
    ScaleModel model = modelOf(ScaleModel::Plu1024, ScaleModel::Msg197);
    model.statedMessages = 100;
    Shop shop(QStringLiteral("127.0.148.40"), model, "ENGLISH");
    shop.save();
    ASSERT_TRUE(shop.tmkDownload()) << shop.tmkLines().toStdString();
    EXPECT_FALSE(shop.report.anyLineContains(QStringLiteral("sMessagesBeyondCapacity"))) << shop.tmkLines().toStdString();

    // Messages past the stated count are still told, and only those.
    shop.sheet->messages = QStringList(102, QStringLiteral("m"));
    shop.save();
    ASSERT_TRUE(shop.tmk->run(tmk5824::DownloadRuns::DownloadPlu));
    EXPECT_EQ(shop.report.marks.value(1), 'E');
    EXPECT_TRUE(shop.report.anyLineContains(QStringLiteral("sMessagesBeyondCapacity"))) << shop.tmkLines().toStdString();
}
