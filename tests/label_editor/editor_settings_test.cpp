// Tagsmith's start-up values, language file, settings objects and visibility rules.
#include "core/scale_bus_comm.h"
#include "test_support.h"

#include "core/base/ini_file.h"
#include "label_editor/editor_settings.h"

#include <gtest/gtest.h>

using namespace tagsmith;

namespace {

TEST(EditorSettings, StartupValuesAndTheirDefaults)
{
    testsupport::TempFolder dir;
    // With no SYSTEM.CFG in the folder, every value checked below is a default of
    // readEditorStartup; the language and label file paths are built inside the given folder from
    // the "tagsmith" stem plus the lngstr suffix "_en".
    EditorStartup v = readEditorStartup(dir.path());
    EXPECT_EQ(v.scaleType, QStringLiteral("KN"));
    // The suite's [Address] map, as TMK5824 and Itemdesk read it.
    EXPECT_EQ(v.backgroundBase, 768);
    EXPECT_EQ(v.labelFormatBase, 248);
    EXPECT_EQ(v.memoryMap.pluBase, 512);
    EXPECT_EQ(v.memoryMap.messageBase, 312);
    EXPECT_EQ(v.memoryMap.im, 3984);
    EXPECT_EQ(v.code, QStringLiteral("CHINESE"));
    EXPECT_EQ(v.lngstr, QStringLiteral("_en"));
    EXPECT_EQ(v.decimalPosition, 0);
    EXPECT_EQ(v.sbcsWeight, 4);
    EXPECT_TRUE(v.vaildNumber);
    EXPECT_FALSE(v.vaildDate);
    EXPECT_EQ(v.languageFileName, dir.file("tagsmith_en.lng"));
    EXPECT_EQ(v.labelFileName, dir.file("tagsmith_en.scr"));
    // Reading must not create the config file, so a later write-back cannot be confused with one
    // made here.
    EXPECT_FALSE(QFile::exists(dir.file("SYSTEM.CFG"))); // nothing written at start

    // The LabelFileName value is built from the folder path, so whether it is accepted can be
    // steered later by creating x.scr.
    dir.write("SYSTEM.CFG", "[Language]\r\nCode=chinese\r\nArea=taiwan\r\nlngstr=_cn\r\n[Decimal]\r\nPosition=3\r\n"
                            "[Set BarCode Language]\r\nname2=Dept\r\n[Application]\r\nLabelFileName=" + dir.file("x.scr").toUtf8()
                            + "\r\n[Default]\r\nMove PLUName=1\r\n");
    v = readEditorStartup(dir.path());
    // The lower-case "chinese" in the file comes back upper-cased.
    EXPECT_EQ(v.code, QStringLiteral("CHINESE"));
    EXPECT_EQ(v.decimalPosition, 0); // 3 is out of range
    EXPECT_TRUE(v.moveName);
    // barcodeElements is indexed from 0, so name2 of [Set BarCode Language] lands in element 1.
    EXPECT_EQ(v.barcodeElements[1].Name, QByteArray("Dept")); // Chinese outside CHINA: renamed
    // The fallback follows the "_cn" suffix read from this file, not the default "_en".
    EXPECT_EQ(v.labelFileName, dir.file("tagsmith_cn.scr"));   // x.scr is missing
    dir.write("x.scr", "x");
    // Once the named file exists, its path is kept as given.
    EXPECT_EQ(readEditorStartup(dir.path()).labelFileName, dir.file("x.scr"));

    // Same code but Area=china: the name2 override is not applied, and a negative decimal position
    // also falls back to 0.
    dir.write("SYSTEM.CFG", "[Language]\r\nCode=chinese\r\nArea=china\r\n[Set BarCode Language]\r\nname2=Dept\r\n"
                            "[Decimal]\r\nPosition=-1\r\n");
    v = readEditorStartup(dir.path());
    EXPECT_NE(v.barcodeElements[1].Name, QByteArray("Dept"));
    EXPECT_EQ(v.decimalPosition, 0);
}

// openEditorLanguage completes blank or absent strings of the .lng file in the language chosen by
// lngstr and writes its defaults into the file; keys without a program default are left alone.
TEST(EditorSettings, LanguageFileIsCompletedInTheLanguageOfTheSuffix)
{
    testsupport::TempFolder dir;
    dir.write("SYSTEM.CFG", "[Language]\r\nlngstr=_en\r\n");
    // sAuto holds only blanks and so counts as empty; sNotSet has a real value.
    dir.write("tagsmith_en.lng", "[Strings]\r\nsAuto=   \r\nsNotSet=Never\r\n");
    QString problem;
    // problem receives an error text; it must stay empty when the file opens.
    auto en = openEditorLanguage(readEditorStartup(dir.path()), &problem);
    EXPECT_TRUE(problem.isEmpty());
    EXPECT_EQ(en->LangStr("sAuto"), QStringLiteral("Auto"));      // blank value replaced
    EXPECT_EQ(en->LangStr("sNotSet"), QStringLiteral("Never"));   // present value kept
    EXPECT_EQ(en->LangStr("sLabeleditor"), QStringLiteral("Label editor"));
    // An unknown key reads back as the key itself.
    EXPECT_EQ(en->LangStr("sNoSuchKey"), QStringLiteral("sNoSuchKey"));
    // A settings value is read without its outer blanks, as from the file itself.
    EXPECT_EQ(en->text("MainForm", "lblPrintDirect.Caption", QString()), QStringLiteral("print\rdirection"));
    // LangFmt puts the list arguments into the text in order; here the file name lands inside the
    // brackets.
    EXPECT_EQ(en->LangFmt("sMakingFont", {QStringLiteral("8x16.fnt")}), QStringLiteral("Generating[8x16.fnt]"));
    // Only the program's own default texts and the link's are written; the others come with the
    // shipped file, and one it lacks shows as its key.
    const QStringList seeded = tmk::IniFile(dir.file("tagsmith_en.lng")).readSection(QStringLiteral("Strings"));
    // Exactly 18 program defaults plus the link module's language defaults are seeded; on failure
    // the joined key list shows what was written.
    EXPECT_EQ(seeded.size(), 18 + qsizetype(tmk::commLanguageDefaults().size())) << seeded.join(u' ').toStdString();
    // The messages of the QR dialog and the transfers that come with their own defaults.
    EXPECT_EQ(en->LangFmt("sQrItemsLeftOut", {2}),
              QStringLiteral("The QR code content holds at most 768 bytes: the last 2 item(s) were left out."));
    EXPECT_EQ(en->LangFmt("sPictureCropped", {70, 56}),
              QStringLiteral("The label is 70 mm wide; this scale prints pictures only 56 mm wide, so the right-hand "
                             "part of the picture is lost. Download anyway?"));
    EXPECT_EQ(en->LangFmt("sUploadAreaNotice", {QStringLiteral("D0"), 120, 96, 96}),
              QStringLiteral("Label D0 is 120 blocks on the scale, more than the 96 of its own area: only those 96 "
                             "are read; the rest of the picture stays white and the QR settings are the defaults."));
    // These keys have no program default, so they are neither seeded nor translated and read back
    // as their own names.
    for (const char *key : {"sConnect", "sError", "sCommunicateOK", "s__qrset", "sFontLimit"}) {
        EXPECT_FALSE(seeded.contains(QLatin1String(key))) << key;
        EXPECT_EQ(en->LangStr(key), QLatin1String(key));
    }

    // Both "_cn" and an empty suffix give the Chinese texts; the path is "tagsmith" plus the
    // suffix, so the empty one opens tagsmith.lng.
    for (const char *suffix : {"_cn", ""}) {
        testsupport::TempFolder d;
        d.write("SYSTEM.CFG", QByteArray("[Language]\r\nlngstr=") + suffix + "\r\n");
        const EditorStartup st = readEditorStartup(d.path());
        auto cn = openEditorLanguage(st);
        EXPECT_EQ(cn->path(), d.file(QStringLiteral("tagsmith%1.lng").arg(QLatin1String(suffix))));
        EXPECT_EQ(cn->LangStr("sAuto"), QStringLiteral("自动")) << suffix;
        EXPECT_EQ(cn->LangFmt("sQrItemsLeftOut", {2}), QStringLiteral("二维码内容最多768字节: 最后2项未写入。"));
        EXPECT_TRUE(cn->LangFmt("sPictureCropped", {70, 56}).startsWith(QStringLiteral("标签宽70毫米")));
        EXPECT_TRUE(cn->LangFmt("sUploadAreaNotice", {QStringLiteral("D0"), 120, 96, 96})
                        .startsWith(QStringLiteral("标签D0在秤上占120块")));
    }
}

// Loading TSystemCfg writes each flag it did not find back into SYSTEM.CFG; TConfig stores font
// names by font number.
TEST(EditorSettings, SettingsObjectsWriteBackWhatIsMissing)
{
    testsupport::TempFolder dir;
    dir.write("SYSTEM.CFG", "[Scale Font]\r\nSBCS Name=DejaVu Sans Mono\r\n");
    // The file only names an SBCS font, so all three flags take their defaults.
    const TSystemCfg s = TSystemCfg::load(dir.path());
    EXPECT_FALSE(s.IsMakeFont);
    EXPECT_TRUE(s.IsConfirmMakeFont);
    EXPECT_FALSE(s.IsShowGST);
    tmk::IniFile cfg(dir.file("SYSTEM.CFG"));
    // The "x" default would expose a missing key; reading "0" or "1" proves the value was written
    // to the LabelEditor and Function sections.
    EXPECT_EQ(cfg.readString("LabelEditor", "IsMakeFont", "x"), QStringLiteral("0"));
    EXPECT_EQ(cfg.readString("Function", "IsConfirmMakeFont", "x"), QStringLiteral("1"));
    EXPECT_EQ(cfg.readString("Function", "IsShowGST", "x"), QStringLiteral("0"));

    TConfig faces(dir.path());
    // Font 6 takes its name from SBCS Name in [Scale Font].
    EXPECT_EQ(faces.fontName(6), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_TRUE(faces.setFontName(15, QStringLiteral("WenQuanYi Zen Hei")));
    // A fresh TConfig on the same folder reads the stored name, so setFontName persists it.
    EXPECT_EQ(TConfig(dir.path()).fontName(15), QStringLiteral("WenQuanYi Zen Hei"));
    // Fails only if Tagsmithinfo.dat exists and font 6 then reads differently: writing font 15
    // must not disturb font 6.
    EXPECT_FALSE(QFile::exists(dir.file("Tagsmithinfo.dat")) && TConfig(dir.path()).fontName(6) != QStringLiteral("DejaVu Sans Mono"));

    EXPECT_TRUE(WriteCfgString(dir.path(), "Application", "LabelFileName", "/a/b.scr"));
    EXPECT_EQ(tmk::IniFile(dir.file("SYSTEM.CFG")).readString("Application", "LabelFileName", ""), QStringLiteral("/a/b.scr"));
}

// visibilityFor maps the language code and a flag to the shown part buttons, menu items and label
// kinds; no files are read.
TEST(EditorSettings, VisibilityByLanguageCode)
{
    EditorStartup st;
    st.code = QStringLiteral("CHINESE");
    // PartIce gets a button but no menu item, so button and menuItem are set independently.
    Visibility v = visibilityFor(st, false);
    EXPECT_TRUE(v.button[PartCode]);
    EXPECT_FALSE(v.button[PartTraceCode]);
    EXPECT_FALSE(v.button[PartManufactureDate]);
    EXPECT_FALSE(v.button[PartClerk]);
    EXPECT_FALSE(v.button[PartProductionDate]);
    EXPECT_TRUE(v.button[PartIce]);
    EXPECT_FALSE(v.menuItem[PartIce]);
    EXPECT_EQ(v.labelKinds.size(), 10);

    // The code is upper-cased before it is set, matching the upper-case comparison
    // readEditorStartup's output implies.
    st.code = QStringLiteral("venezuela").toUpper();
    v = visibilityFor(st, true);
    EXPECT_FALSE(v.button[PartRebate]);
    EXPECT_FALSE(v.menuItem[PartRebate]);
    EXPECT_TRUE(v.button[PartManufactureDate]);
    EXPECT_EQ(v.labelKinds, QStringList({"D0", "D1"}));

    st.code = QStringLiteral("RUSSIA");
    v = visibilityFor(st, false);
    EXPECT_FALSE(v.button[PartPageNumber]);
    // RUSSIA hides the page number button yet keeps the valid time menu item.
    EXPECT_TRUE(v.menuItem[PartValidTime]);
    EXPECT_FALSE(v.button[PartClerk]);
    EXPECT_FALSE(v.menuItem[PartClerk]);

    st.code = QStringLiteral("ENGLISH");
    v = visibilityFor(st, false);
    EXPECT_FALSE(v.button[PartIce]);
    EXPECT_FALSE(v.button[PartClerk]);
    EXPECT_TRUE(v.button[PartShelfLife]);
}

} // namespace
