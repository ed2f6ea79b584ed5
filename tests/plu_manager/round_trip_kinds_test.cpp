// What Itemdesk writes to the simulated scale comes back through its own upload, one table of
// cases per kind of data: keys (several keys calling one PLU) and the package byte (a type
// with the tolerances it can and cannot hold beside it). What the scale holds is read with the
// simulator's own decoder; what the PLU record cannot carry is refused, row named, before
// anything is sent. A sheet's nutrition tables go with it when it is saved elsewhere or its
// folder is moved, and a download with nutrition chosen never ends OK without it.
#include "plu_manager/itemdesk_db.h"
#include "plu_manager/message_editing.h"
#include "plu_manager/nutrition.h"
#include "plu_manager/sheet_file.h"
#include "plu_manager/transfer_runs.h"
#include "scale_rig.h"
#include "scale_sim/key_store.h"
#include "scale_sim/plu_store.h"
#include "test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace itemdesk;
using namespace testsupport;

namespace {

struct QuietUi : TransferUi {
    QStringList errors, informs;
    void show(const QString &) override {}
    void status(const QString &) override {}
    void setTotal(int) override {}
    void setCurrent(int) override {}
    void error(const QString &t) override { errors << t; }
    void close() override {}
    bool cancelled() const override { return false; }
    void pump() override {}
    bool ask(const QString &, const QString &) override { return true; }
    void inform(const QString &t) override { informs << t; }
};

// Itemdesk's runs on one simulated scale at `address`, with no row check of the window: the
// runs' own refusals are what is tested.
struct Runs {
    ScaleRig rig;
    ItemdeskStartup startup;
    std::unique_ptr<PluSheet> sheet;
    QuietUi ui;
    ScaleFontCodes fonts;
    ScaleDescription description;
    tmk::LinkTarget choice;
    DownloadChoices choices;
    QStringList warnings;
    std::unique_ptr<TransferRuns> runs;

    Runs(const scalesim::ScaleModel &model, const QString &address,
         const QByteArray &language = "Code=ENGLISH\r\nArea=ENGLAND", const QByteArray &extraCfg = {})
    {
        rig.folder.write(QStringLiteral("SYSTEM.CFG"), "[Address]\r\nPLU Base=512\r\n[Language]\r\n" + language
                                                           + "\r\n[Decimal]\r\nPosition=2\r\n" + extraCfg);
        startup = InitItemdeskStartup(rig.folder.path());
        sheet = std::make_unique<PluSheet>(SheetRules::from(startup.settings, *startup.config));
        sheet->InitStringGrid();
        rig.addUdpScale(address, model);
        EXPECT_TRUE(rig.start());
        choice = tmk::LinkTarget::network(address, rig.sim.udpPort(0), 1234);
        runs = std::make_unique<TransferRuns>(env());
    }
    TransferRuns::Env env()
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
        env.saveChangesFirst = [] { return true; };
        env.warn = [this](const QStringList &w) { warnings += w; };
        return env;
    }
    void row(int r, int lfCode, int package = 0, int tolerance = 5)
    {
        sheet->setCell(ColName, r, QStringLiteral("Item %1").arg(r));
        sheet->setCell(ColLfCode, r, QString::number(lfCode));
        sheet->setCell(ColPackage, r, sheet->packageTexts().at(package));
        sheet->setCell(ColTolerance, r, QString::number(tolerance));
        sheet->UpdatePluCount();
    }
    QList<qint32> heldKeys()
    {
        return rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldKeys(s); });
    }
    QList<scalesim::HeldPlu> heldPlus()
    {
        return rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldPlus(s); });
    }
    QString errors() const { return ui.errors.join(u'\n'); }
};

scalesim::ScaleModel modelOf(scalesim::ScaleModel::Plu plu)
{
    scalesim::ScaleModel m;
    m.plu = plu;
    if (plu == scalesim::ScaleModel::PluUnlimited)
        m.family = scalesim::ScaleModel::KT;
    return m;
}

} // namespace

// The keyboard layout's keys reach the scale, an upload takes them into the sheet, and the
// sheet's download puts every key back: a PLU called by several keys keeps them all.
TEST(ItemdeskRoundTrips, EveryKeyOfAPluComesBackFromTheScale)
{
    using M = scalesim::ScaleModel;
    struct Key {
        int key;
        int lfCode;
    };
    struct Case {
        const char *what;
        M::Plu plu;
        std::vector<Key> keys;
    };
    const Case cases[] = {
        {"one key a PLU", M::Plu1024, {{1, 101}, {2, 102}, {84, 103}}},
        {"two keys calling one LF code", M::Plu1024, {{3, 101}, {7, 101}, {9, 102}}},
        {"three keys of one PLU across both key records", M::Plu5120, {{1, 102}, {84, 102}, {85, 102}, {168, 101}}},
        {"a PLU's keys in all three records of a scale without PLU limit", M::PluUnlimited,
         {{5, 103}, {100, 103}, {224, 103}, {6, 101}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Runs f(modelOf(c.plu), QStringLiteral("127.0.139.1"));
        for (int r = 1; r <= 3; ++r)
            f.row(r, 100 + r);
        QStringList layout(224, QStringLiteral("-1"));
        for (const Key &k : c.keys)
            layout[k.key - 1] = QString::number(k.lfCode);
        f.choices = {};
        f.choices.plu = true;
        ASSERT_TRUE(f.runs->DownloadPLU()) << f.errors().toStdString();
        ASSERT_TRUE(f.runs->DownloadHotkeys(layout)) << f.errors().toStdString();
        const QList<qint32> sent = f.heldKeys();
        for (const Key &k : c.keys)
            ASSERT_EQ(sent[k.key - 1], k.lfCode) << "key " << k.key;

        ASSERT_TRUE(f.runs->UploadPLU()) << f.errors().toStdString();
        // Each PLU's first key is its hotkey cell.
        for (const Key &k : c.keys) {
            const int row = f.sheet->FindRowByLfCode(k.lfCode);
            ASSERT_GT(row, 0);
            EXPECT_LE(f.sheet->cell(ColHotkey, row).toInt(), k.key) << "key " << k.key;
        }
        // Keys cleared on the scale first, then the sheet's download: the scale holds every key
        // of the layout again, and no other.
        ASSERT_TRUE(f.runs->DownloadHotkeys(QStringList(224, QStringLiteral("-1"))));
        f.choices.hotkey = true;
        ASSERT_TRUE(f.runs->DownloadPLU()) << f.errors().toStdString();
        EXPECT_EQ(f.heldKeys(), sent);
    }
}

// The package byte holds types 0..3 and 5 with a tolerance of 0..31 and type 4 with 0..7: those
// reach the scale and come back as sent; any other PLU is refused before anything is sent,
// named by its row.
TEST(ItemdeskRoundTrips, PackageTypesComeBackWithTheirToleranceOrAreRefusedFirst)
{
    struct Case {
        int package, tolerance;
        bool held;
    };
    const Case cases[] = {
        {0, 0, true},   {0, 20, true},  {1, 31, true},   {2, 8, true},   {3, 31, true},   {5, 31, true},
        {4, 0, true},   {4, 7, true},   {4, 8, false},   {4, 20, false}, {4, 255, false}, {0, 32, false},
        {5, 255, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "package type " << c.package << ", tolerance " << c.tolerance);
        Runs f(modelOf(scalesim::ScaleModel::Plu1024), QStringLiteral("127.0.139.2"));
        f.row(1, 101);
        f.row(2, 102, 4, 3);
        f.row(3, 103, c.package, c.tolerance);
        const PluSheet sent = *f.sheet;
        const bool done = f.runs->DownloadPLU();
        if (!c.held) {
            EXPECT_FALSE(done);
            EXPECT_TRUE(f.errors().contains(QStringLiteral("Row 3:"))) << f.errors().toStdString();
            EXPECT_EQ(f.rig.logCount(1), 0) << "a PLU block was sent";
            EXPECT_EQ(f.rig.logCount(14, 4), 0) << "the scale was cleared";
            continue;
        }
        ASSERT_TRUE(done) << f.errors().toStdString();
        const QList<scalesim::HeldPlu> held = f.heldPlus();
        ASSERT_EQ(held.size(), 3);
        EXPECT_EQ(held[2].packageType(), c.package);
        EXPECT_EQ(held[2].tolerance(), c.tolerance);
        EXPECT_EQ(held[1].packageType(), 4);
        EXPECT_EQ(held[1].tolerance(), 3);

        f.sheet->setModified(false);
        ASSERT_TRUE(f.runs->UploadPLU()) << f.errors().toStdString();
        for (int r = 1; r <= 3; ++r) {
            const auto a = sent.GridRowToPlu(r, false), b = f.sheet->GridRowToPlu(r, false);
            ASSERT_TRUE(a && b);
            EXPECT_EQ(b->PackageType, a->PackageType) << "row " << r;
            EXPECT_EQ(b->Tolerance, a->Tolerance) << "row " << r;
        }
    }
}

namespace {

// The nutrition of `sheet` as the forms save it: nutrients 1 (KJ) and 2 (g), values of LF
// codes 101 and 103; rows 1 and 3 say they have nutrition.
void giveNutrition(Runs &f, const QString &sheetFile)
{
    QDir().mkpath(f.rig.folder.file(QStringLiteral("DB")));
    NutrientElementList elements;
    elements.addDefaults();
    elements.rows[0].name = QStringLiteral("Energy");
    elements.rows[0].unit = 1;
    elements.rows[1].name = QStringLiteral("Protein");
    elements.rows[1].unit = 2;
    ASSERT_TRUE(elements.save(NutritionSetFileName(f.rig.folder.path(), sheetFile)));
    LfcodeNutritionTable values;
    values.rows << NutritionRow{QStringLiteral("101"), 1, 250, 12.5, 0} << NutritionRow{QStringLiteral("103"), 2, 1.5, 0, 0};
    ASSERT_TRUE(values.save(LfcodeNutritionFileName(f.rig.folder.path(), sheetFile)));
    f.sheet->setCell(ColNutrition, 1, QStringLiteral("1"));
    f.sheet->setCell(ColNutrition, 3, QStringLiteral("1"));
}

SheetFileEnv fileEnv(const Runs &f)
{
    SheetFileEnv env;
    env.programDir = f.rig.folder.path();
    env.options.variant = tmk::PluLineVariant::PluManager;
    return env;
}

} // namespace

// A sheet saved as another file in another folder, or whose folder was moved, still has its
// nutrition: the per-PLU table reads its rows and the download puts them on the scale.
TEST(ItemdeskRoundTrips, NutritionGoesWithTheSheetSavedElsewhereOrMoved)
{
    enum How { SaveAsElsewhere, MoveFolder, SaveAsSameFolder };
    struct Case {
        const char *what;
        How how;
    };
    const Case cases[] = {
        {"Save as into another folder", SaveAsElsewhere},
        {"Save as beside it under another name", SaveAsSameFolder},
        {"the sheet's folder moved", MoveFolder},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Runs f(modelOf(scalesim::ScaleModel::Plu1024), QStringLiteral("127.0.139.3"));
        for (int r = 1; r <= 3; ++r)
            f.row(r, 100 + r);
        QDir().mkpath(f.rig.folder.file(QStringLiteral("shop")));
        const QString first = f.rig.folder.file(QStringLiteral("shop/prices.txp"));
        QString error;
        QStringList warnings;
        ASSERT_TRUE(SaveSheet(*f.sheet, first, 0, fileEnv(f), &error, &warnings)) << error.toStdString();
        giveNutrition(f, f.sheet->fileName());
        // Opened once where it was made, as the user works with it.
        ASSERT_TRUE(OpenSheet(*f.sheet, first, 1, fileEnv(f), &warnings, &error)) << error.toStdString();
        ASSERT_EQ(f.sheet->cell(ColNutrition, 1), QStringLiteral("1"));

        QString now;
        switch (c.how) {
        case SaveAsElsewhere:
            QDir().mkpath(f.rig.folder.file(QStringLiteral("other")));
            now = f.rig.folder.file(QStringLiteral("other/prices.txp"));
            ASSERT_TRUE(SaveSheet(*f.sheet, now, 0, fileEnv(f), &error, &warnings)) << error.toStdString();
            break;
        case SaveAsSameFolder:
            now = f.rig.folder.file(QStringLiteral("shop/copy.txp"));
            ASSERT_TRUE(SaveSheet(*f.sheet, now, 0, fileEnv(f), &error, &warnings)) << error.toStdString();
            break;
        case MoveFolder:
            ASSERT_TRUE(QDir().rename(f.rig.folder.file(QStringLiteral("shop")), f.rig.folder.file(QStringLiteral("moved"))));
            now = f.rig.folder.file(QStringLiteral("moved/prices.txp"));
            ASSERT_TRUE(OpenSheet(*f.sheet, now, 1, fileEnv(f), &warnings, &error)) << error.toStdString();
            break;
        }
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
        // What the per-PLU form reads, and the flags the sheet shows.
        LfcodeNutritionTable table;
        QStringList problems;
        ASSERT_TRUE(table.load(LfcodeNutritionFileToRead(f.rig.folder.path(), f.sheet->fileName()), problems));
        EXPECT_EQ(table.rowsOf(QStringLiteral("101")).size(), 1);
        EXPECT_EQ(f.sheet->cell(ColNutrition, 1), QStringLiteral("1"));
        EXPECT_EQ(f.sheet->cell(ColNutrition, 3), QStringLiteral("1"));

        f.choices = DownloadChoices{true, false, false, false, true};
        ASSERT_TRUE(f.runs->DownloadPLU()) << (f.ui.errors + f.warnings).join(u'\n').toStdString();
        const auto held = f.rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldNutrition(s); });
        ASSERT_EQ(held.size(), 2);
        EXPECT_EQ(held[0].lfBytes, "000101");
        EXPECT_EQ(held[0].content[0], 250);
        EXPECT_EQ(held[1].lfBytes, "000103");
        EXPECT_EQ(held[1].content[1], 15);
    }
}

// With nutrition chosen and no nutrition tables, rows that say they have nutrition stop the
// download before the scale is touched, the first named; without such rows the download goes
// and says that no nutrition went.
TEST(ItemdeskRoundTrips, ADownloadWithNutritionChosenNeverEndsOkWithoutIt)
{
    for (const bool flagged : {true, false}) {
        SCOPED_TRACE(flagged ? "rows with nutrition" : "no row with nutrition");
        Runs f(modelOf(scalesim::ScaleModel::Plu1024), QStringLiteral("127.0.139.4"));
        for (int r = 1; r <= 3; ++r)
            f.row(r, 100 + r);
        QString error;
        QStringList warnings;
        ASSERT_TRUE(SaveSheet(*f.sheet, f.rig.folder.file(QStringLiteral("plain.txp")), 0, fileEnv(f), &error, &warnings));
        if (flagged) {
            f.sheet->setCell(ColNutrition, 2, QStringLiteral("1"));
            f.sheet->setCell(ColNutrition, 3, QStringLiteral("1"));
        }
        f.choices = DownloadChoices{true, false, false, false, true};
        const bool done = f.runs->DownloadPLU();
        const QString told = (f.ui.errors + f.warnings).join(u'\n');
        if (flagged) {
            EXPECT_FALSE(done);
            EXPECT_TRUE(told.contains(QStringLiteral("Row 2 (LF code 102) and 1 more rows"))) << told.toStdString();
            EXPECT_TRUE(f.ui.informs.isEmpty());
            EXPECT_EQ(f.rig.sim.log().size(), 0) << "the scale was touched";
        } else {
            EXPECT_TRUE(done) << told.toStdString();
            EXPECT_TRUE(told.contains(QStringLiteral("no nutrition was sent"))) << told.toStdString();
            EXPECT_EQ(f.rig.logCount(129), 0);
        }
    }
}

// The sheet's rules take the family the scale names, as [Version] Type would have given it: a
// KT scale lifts the tare limit of SOUTH AFRICA, gives BRAZIL its four-block .INFO and TW its
// message columns; a sheet uploaded from it comes with those rules, and another family's scale
// takes them back.
TEST(ItemdeskRoundTrips, TheIdentifiedScaleTypeSetsTheSheetRules)
{
    using M = scalesim::ScaleModel;
    struct Case {
        const char *what;
        QByteArray startType;
        M::Plu plu;
        M::Family family;
        const char *type;
    };
    const Case cases[] = {
        {"KN at start, a KT scale", "KN", M::PluUnlimited, M::KT, "KT"},
        {"KT at start, a KN scale", "KT", M::Plu1024, M::KN, "KN"},
        {"KN at start, a KM scale", "KN", M::PluUnlimited, M::KM, "KM"},
    };
    const struct Edition {
        QByteArray language;
        std::function<bool(const PluSheet &)> ktRule;
    } editions[] = {
        {"Code=SOUTH AFRICA\r\nArea=ENGLAND",
         [](const PluSheet &s) { return CheckCell(s, ColTare, 1, {}).ok; }},   // tare 20 kg
        {"Code=BRAZIL\r\nArea=ENGLAND", [](const PluSheet &s) { return fourBlockInfo(s.rules()); }},
        {"Code=ENGLISH\r\nArea=TW",
         [](const PluSheet &s) {
             const SheetRules &r = s.rules();
             return messageColumnCount(r.useMessage2, r.areaCode, r.scaleType) == 20000
                    && messageColumnTitle(3, r.areaCode, r.scaleType) == QLatin1String("2");
         }},
    };
    for (const Case &c : cases)
        for (const Edition &e : editions) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << e.language.constData());
            M model;
            model.plu = c.plu;
            model.family = c.family;
            Runs f(model, QStringLiteral("127.0.139.5"), e.language,
                   "[Default]\r\nUse Message2=1\r\n[Version]\r\nType=" + c.startType + "\r\n");
            f.row(1, 101);
            f.sheet->setCell(ColTare, 1, QStringLiteral("20"));
            ASSERT_EQ(f.sheet->rules().scaleType, QString::fromLatin1(c.startType));
            ASSERT_EQ(e.ktRule(*f.sheet), c.startType == "KT");
            QString told;
            f.runs = std::make_unique<TransferRuns>([&] {
                TransferRuns::Env env = f.env();
                env.scaleIdentified = [&](const QString &family) { told = family; };
                return env;
            }());
            f.sheet->setModified(false);
            ASSERT_TRUE(f.runs->UploadPLU()) << f.errors().toStdString();
            EXPECT_EQ(f.sheet->rules().scaleType, QLatin1String(c.type));
            EXPECT_EQ(told, QLatin1String(c.type));
            f.sheet->setCell(ColName, 1, QStringLiteral("Item"));
            f.sheet->setCell(ColTare, 1, QStringLiteral("20"));
            EXPECT_EQ(e.ktRule(*f.sheet), QLatin1String(c.type) == QLatin1String("KT"));
        }
}

// Rows checked under the start-up type that break the rules of the identified scale's type are
// refused before anything is sent, and pass once the sheet keeps to them.
TEST(ItemdeskRoundTrips, RowsAreCheckedAgainUnderTheIdentifiedScaleType)
{
    using M = scalesim::ScaleModel;
    for (const bool update : {false, true}) {
        SCOPED_TRACE(update ? "Update PLU" : "Download PLU");
        M model;
        model.plu = M::Plu1024;
        model.family = M::KN;
        Runs f(model, QStringLiteral("127.0.139.7"), "Code=SOUTH AFRICA\r\nArea=ENGLAND", "[Version]\r\nType=KT\r\n");
        f.runs = std::make_unique<TransferRuns>([&] {
            TransferRuns::Env env = f.env();
            env.validateRows = [&] { return ValidateSheetRows(*f.sheet, {}); };
            return env;
        }());
        f.row(1, 101);
        f.row(2, 102);
        f.sheet->setCell(ColTare, 2, QStringLiteral("20"));   // within a KT scale's limit only
        ASSERT_TRUE(ValidateSheetRows(*f.sheet, {}).isEmpty());
        const auto run = [&] { return update ? f.runs->UpdatePLU() : f.runs->DownloadPLU(); };
        EXPECT_FALSE(run());
        EXPECT_TRUE(f.errors().contains(QStringLiteral("Row 2, column 10"))) << f.errors().toStdString();
        EXPECT_EQ(f.rig.logCount(1) + f.rig.logCount(11), 0) << "a PLU block was sent";
        EXPECT_EQ(f.rig.logCount(14, 4), 0) << "the scale was cleared";

        f.ui.errors.clear();
        f.sheet->setCell(ColTare, 2, QStringLiteral("2"));
        EXPECT_TRUE(run()) << f.errors().toStdString();
    }
}
