// The main window's settings at creation, the barcode composition of [Set BarCode], the
// edition switches and the link file chosen at start.
#include "hostile_files.h"
#include "test_support.h"

#include "core/base/ini_file.h"
#include "core/corvex_machine.h"
#include "scale_link/corvex_settings.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace tmk5824;

namespace {

// Built on the first call as a function-local static and reused after that, so every test compares
// against one and the same table and its null element.
const tmk::BarcodeElementTable &elements()
{
    static const auto t = tmk::BarcodeElementTable::builtIn(tmk::BarcodeElementTable::Kind::ScaleLink);
    return t;
}

TEST(CorvexSettings, FirstStartWithoutSettingsFileGivesTheDefaults)
{
    testsupport::TempFolder dir;
    tmk::IniFile cfg(dir.file(QStringLiteral("SYSTEM.CFG")));
    CorvexSettings s;
    // The settings file does not exist yet, so every value comes from the defaults; the second
    // argument is the folder that load uses for workDir when no usable one is stored.
    s.load(cfg, dir.path(), elements());
    EXPECT_EQ(s.workDir, dir.path());
    EXPECT_EQ(s.fontName, QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(s.fontSize, 10);
    EXPECT_EQ(s.commPort, 2);
    EXPECT_EQ(s.baudRate, 0);
    EXPECT_FALSE(s.filterPluChk);
    EXPECT_FALSE(s.schedule.useCycDownloadPLU || s.schedule.useDailyUpdatePrice || s.schedule.useDailyAutoUpdatePLU);
    EXPECT_EQ(s.schedule.cycDownloadPLUInterval, 240);
    // The default weight id for each place is its own index as text, shown here for index 12.
    EXPECT_EQ(s.weightIds[12], QStringLiteral("12"));
    // With no stored composition, the first barcode place holds the table's null element.
    EXPECT_EQ(s.currentBarcodeFormat[0].Id, elements().nullElement().Id);

    // A work folder that does not exist falls back to the program folder; one that does is used.
    cfg.writeString(QStringLiteral("TMK5824"), QStringLiteral("WorkDir"), dir.file(QStringLiteral("gone")));
    // WorkDir now names a path that was never created, so load falls back to the program folder;
    // the same object is reloaded, so each load must overwrite workDir.
    s.load(cfg, dir.path(), elements());
    EXPECT_EQ(s.workDir, dir.path());
    QDir(dir.path()).mkdir(QStringLiteral("work"));
    cfg.writeString(QStringLiteral("TMK5824"), QStringLiteral("WorkDir"), dir.file(QStringLiteral("work")));
    s.load(cfg, dir.path(), elements());
    EXPECT_EQ(s.workDir, dir.file(QStringLiteral("work")));
}

TEST(CorvexSettings, BarcodeCompositionTakesNameDecimalsAndDigits)
{
    // Takes the first table element that has a name and ExtraFlag 1; the ASSERT stops the test if
    // the built-in table has none.
    const tmk::TSetBarCode *weight = nullptr;
    for (const auto &e : elements().elements())
        if (e.ExtraFlag == 1 && !e.Name.isEmpty()) {
            weight = &e;
            break;
        }
    ASSERT_NE(weight, nullptr);
    // The "__3" after the name gives Option 3 and ExtraFlag 1; the second argument becomes Digits,
    // and Code and Id come from the table element found by name.
    const tmk::TSetBarCode w = barcodeFormatElement(weight->Name + "__3", 5, elements());
    EXPECT_EQ(w.Name, weight->Name);
    EXPECT_EQ(w.Option, 3);
    EXPECT_EQ(w.ExtraFlag, 1);
    EXPECT_EQ(w.Code, weight->Code);
    EXPECT_EQ(w.Id, weight->Id);
    EXPECT_EQ(w.Digits, 5);
    EXPECT_EQ(w.Enabled, 1);

    // Without the suffix, Option and ExtraFlag are 0 even though the table element itself has
    // ExtraFlag 1.
    const tmk::TSetBarCode plain = barcodeFormatElement(weight->Name, 2, elements());
    EXPECT_EQ(plain.Option, 0);
    EXPECT_EQ(plain.ExtraFlag, 0);
    EXPECT_EQ(plain.Code, weight->Code);

    // An unknown name gets the null element's Id but keeps the name it was given.
    const tmk::TSetBarCode unknown = barcodeFormatElement("no such element", 1, elements());
    EXPECT_EQ(unknown.Id, elements().nullElement().Id);
    EXPECT_EQ(unknown.Name, QByteArray("no such element"));
}

TEST(CorvexSettings, EditionAndCountrySwitches)
{
    // Each name in hidden must be in the returned set and each in shown must not be; names in
    // neither list go unchecked.
    struct Case {
        const char *code, *company;
        bool labelEditor;
        QStringList hidden, shown;
    } cases[] = {
        {"CHINESE", "", true, {"FendrelBtn", "FendrelManager1"}, {"PrintLFZK1", "Broadcastdata1", "CommMenu", "Label3"}},
        {"ENGLISH", "DALVEY", true, {"Salereport1", "PrintLFZK1", "ViewLFZKCodeBtn", "Reversetest1", "ExitSeparator"},
         {"CommMenu", "Download1"}},
        {"BRAZIL", "", false, {"LabelBtn", "Label3"}, {"FendrelBtn", "FendrelManager1"}},
        {"venezuela", "", true, {"CommBtn", "CommMenu", "BroadcastBtn", "Broadcastdata1"}, {"Viewlog1"}},
        {"INDONESIA", "", true, {"CommBtn", "CommMenu", "BroadcastBtn"}, {"UploadParameter1"}},
        {"CHINESE", "quorlan", true,
         {"UpdateItem", "Reversetest1", "Viewlog1", "UploadSecurityLog", "UploadParameter1", "Download1"},
         {"Broadcastdata1", "Salereport1"}},
    };
    // The lowercase "venezuela" and "quorlan" cases must still give their lists, and BRAZIL runs
    // with labelEditor false, which hides the label button and item.
    for (const auto &c : cases) {
        const QSet<QString> hidden = hiddenByEdition(QLatin1String(c.code), QLatin1String(c.company), c.labelEditor);
        for (const QString &h : c.hidden)
            EXPECT_TRUE(hidden.contains(h)) << c.code << " " << c.company << " " << h.toStdString();
        for (const QString &s : c.shown)
            EXPECT_FALSE(hidden.contains(s)) << c.code << " " << c.company << " " << s.toStdString();
    }
}

TEST(CorvexSettings, StartLinkFileArgumentThenLastThenLanguageNamed)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("last.CVX"), "");
    dir.write(QStringLiteral("arg.POS"), "");
    dir.write(QStringLiteral("tmk5824_en.cvx"), "");
    CorvexSettings s;
    // Both folders are the temp folder, so the relative names below resolve there.
    s.programDir = s.workDir = dir.path();
    s.linkFile = dir.file(QStringLiteral("last.CVX"));
    const QString lng = dir.file(QStringLiteral("tmk5824_en.lng"));

    // An argument that exists is used even with a .POS extension, and fromArgument is set.
    StartLinkFile f = startLinkFile(QStringLiteral("arg.POS"), s, lng);
    EXPECT_EQ(f.path, dir.file(QStringLiteral("arg.POS")));
    EXPECT_TRUE(f.fromArgument);
    // A missing argument falls back to the last link file, with fromArgument false.
    f = startLinkFile(QStringLiteral("missing.CVX"), s, lng);
    EXPECT_EQ(f.path, dir.file(QStringLiteral("last.CVX")));
    EXPECT_FALSE(f.fromArgument);
    s.linkFile = dir.file(QStringLiteral("gone.CVX"));
    // With the last file gone too, the language file's base name with .cvx is used: tmk5824_en.lng
    // gives tmk5824_en.cvx.
    EXPECT_EQ(startLinkFile(QString(), s, lng).path, dir.file(QStringLiteral("tmk5824_en.cvx")));
    // No tmk5824_cn.cvx exists, so the result is an empty path.
    EXPECT_EQ(startLinkFile(QString(), s, dir.file(QStringLiteral("tmk5824_cn.lng"))).path, QString());
}

// A link file named on the command line that is there but is no file (a pipe, a device, a
// folder, a link to nothing or to itself) is not passed over for the last one: it is opened, and
// the open tells the file and what it is.
TEST(CorvexSettings, AStartLinkFileArgumentThatIsNoFileIsOpenedAndTold)
{
    // Every hostile kind plus every link kind, each in a fresh folder with its own last.CVX.
    std::vector<testsupport::Hostile> kinds(std::begin(testsupport::kHostileKinds), std::end(testsupport::kHostileKinds));
    kinds.insert(kinds.end(), std::begin(testsupport::kLinkKinds), std::end(testsupport::kLinkKinds));
    for (testsupport::Hostile h : kinds) {
        testsupport::TempFolder dir;
        dir.write(QStringLiteral("last.CVX"), "");
        CorvexSettings s;
        s.programDir = s.workDir = dir.path();
        s.linkFile = dir.file(QStringLiteral("last.CVX"));
        const QString path = dir.file(QStringLiteral("arg.CVX"));
        QString pipe;
        // makeHostile returns false for a kind it cannot make here, and the loop skips that kind;
        // it also fills pipe, which is passed on to refusedInTime.
        if (!testsupport::makeHostile(h, path, &pipe))
            continue;   // a device node needs the right to make one
        const StartLinkFile f = startLinkFile(QStringLiteral("arg.CVX"), s, dir.file(QStringLiteral("tmk5824_en.lng")));
        EXPECT_EQ(f.path, path) << testsupport::hostileName(h);
        EXPECT_TRUE(f.fromArgument) << testsupport::hostileName(h);
        QString error;
        tmk::TMachineList list;
        // LoadFromFile must fail, and refusedInTime must report that it ended in time, so a pipe
        // or device that never ends a read cannot hang the test.
        EXPECT_TRUE(testsupport::refusedInTime([&] { EXPECT_FALSE(list.LoadFromFile(path, &error)); }, pipe))
            << testsupport::hostileName(h);
        // The error text must name both the path and the reason given for that kind.
        EXPECT_TRUE(error.contains(path) && error.contains(testsupport::hostileReason(h)))
            << testsupport::hostileName(h) << ": " << error.toStdString();
    }
}

} // namespace
