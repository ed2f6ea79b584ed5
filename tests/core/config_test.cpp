// The settings object on SYSTEM.CFG in both program variants.
#include "core/config.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace tmk;

// A missing SYSTEM.CFG is created holding only the Function section with its eight switches, each
// line CR LF ended; other defaults such as LfcodeLen and the import map live only in memory.
TEST(TConfig, FreshFileGetsTheFunctionSwitchesInOneWrite)
{
    testsupport::TempFolder dir;
    TConfig cfg(dir.path());
    EXPECT_EQ(dir.read(QStringLiteral("SYSTEM.CFG")),
              QByteArray("[Function]\r\nIsTicketAlign=0\r\nisShowIce=0\r\nisShowRecomdays=0\r\nIsConfirmMakeFont=1\r\n"
                         "isShowTraceCode=0\r\nisShowCusHotKeyFun=0\r\nisCalibrationRemind=0\r\nIsShowPT=0\r\n"));
    EXPECT_TRUE(cfg.IsConfirmMakeFont);
    EXPECT_EQ(cfg.LfcodeLen, 6);
    EXPECT_EQ(cfg.PriceMaxdigit, 8);
    // The import map never saved: comma, unit price x 100 (x 1000 on too), the weight unit
    // taken from column 7.
    EXPECT_EQ(cfg.ImportPluSet.CboxDeptMent, QStringLiteral("8"));
    EXPECT_EQ(cfg.ImportPluSet.CboxTolerance, QStringLiteral("13"));
    EXPECT_EQ(cfg.ImportPluSet.CboxPluSep, 0);
    EXPECT_TRUE(cfg.ImportPluSet.ChkDiv100);
    EXPECT_TRUE(cfg.ImportPluSet.ChkDiv1000);
    EXPECT_TRUE(cfg.ImportPluSet.ChkWeight);
    EXPECT_EQ(cfg.ImportPluSet.CboxWeightPos, QStringLiteral("7"));
    EXPECT_FALSE(cfg.ImportPluSet.ChkFixWeightUnit);
    EXPECT_EQ(cfg.ImportPluSet.CboxFixWeightUnit, 4);
}

// Section and key names match without regard to case, so the lower-case function section and
// isshowice are read; the leading comment line, the order of lines and the unknown Other section
// are written back untouched.
TEST(TConfig, ExistingValuesAreReadAndOtherLinesKept)
{
    testsupport::TempFolder dir;
    const QByteArray before = "; shop 12\r\n[function]\r\nisshowice=1\r\nIsShowPT=abc\r\nIsConfirmMakeFont=0\r\n"
                              "isShowTraceCode=7\r\n[ImportPluSet]\r\nChkHotKey=1\r\nCboxHotKey=12\r\nCboxPluSep=x\r\n"
                              "[Version]\r\nCompanyID=Dalvey\r\n[Other]\r\nKeep=me\r\n";
    dir.write(QStringLiteral("system.cfg"), before);
    TConfig cfg(dir.path());
    EXPECT_TRUE(cfg.isShowIce);
    EXPECT_FALSE(cfg.IsShowPT);          // no number: written back as 0
    EXPECT_FALSE(cfg.IsConfirmMakeFont);
    EXPECT_TRUE(cfg.isShowTraceCode);    // any non-zero number is on
    EXPECT_TRUE(cfg.ImportPluSet.ChkHotKey);
    EXPECT_EQ(cfg.ImportPluSet.CboxHotKey, QStringLiteral("12"));
    EXPECT_EQ(cfg.ImportPluSet.CboxPluSep, 0);   // no number: the default (comma)
    // CompanyID is upper-cased in memory, while the file keeps the case it was written in.
    EXPECT_EQ(cfg.CompanyID, QStringLiteral("DALVEY"));
    const QByteArray after = dir.read(QStringLiteral("system.cfg"));
    // IsShowPT=abc is replaced by 0 on its own line, and the lines before it stay where they were.
    EXPECT_TRUE(after.startsWith("; shop 12\r\n[function]\r\nisshowice=1\r\nIsShowPT=0\r\n")) << after.constData();
    EXPECT_TRUE(after.contains("[Other]\r\nKeep=me\r\n"));
    EXPECT_TRUE(after.contains("CompanyID=Dalvey"));
}

TEST(TConfig, GreeceEditionTurnsIntoRecommendDays)
{
    testsupport::TempFolder dir;
    // This CompanyID is converted on load: the recommend-days switch is written as 1 under
    // Function, and CompanyID is cleared both in memory and in the file.
    dir.write(QStringLiteral("SYSTEM.CFG"), "[Version]\r\nCompanyID=greece\r\n");
    TConfig cfg(dir.path());
    EXPECT_TRUE(cfg.isShowRecomdays);
    EXPECT_EQ(cfg.CompanyID, QString());
    IniFile file(dir.file(QStringLiteral("SYSTEM.CFG")));
    EXPECT_EQ(file.readString("Version", "CompanyID", "x"), QString());
    EXPECT_EQ(file.readInteger("Function", "isShowRecomdays", -1), 1);

    // Each setter writes through to the file at once, as a second TConfig on the same folder
    // shows.
    cfg.SetCompanyID(QStringLiteral("DALVEY"));
    cfg.SetShowRecomdays(false);
    TConfig again(dir.path());
    EXPECT_EQ(again.CompanyID, QStringLiteral("DALVEY"));
    EXPECT_FALSE(again.isShowRecomdays);
}

TEST(TConfig, ItemdeskVariant)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("SYSTEM.CFG"),
              "[Version]\r\nCompanyID=Dalvey\r\n[ImportPluSet]\r\nChkHotKey=1\r\n"
              "[Itemdesk_ImportPluSet]\r\nedtCustSep=|\r\n");
    // The PluManager variant reads its import map from Itemdesk_ImportPluSet, so ChkHotKey in
    // ImportPluSet is ignored; its default columns run one higher than the standard ones (9 for
    // the department against 8), and CompanyID keeps its case.
    TConfig cfg(dir.path(), TConfig::Variant::PluManager);
    EXPECT_EQ(cfg.importSection(), QStringLiteral("Itemdesk_ImportPluSet"));
    EXPECT_FALSE(cfg.ImportPluSet.ChkHotKey);
    EXPECT_EQ(cfg.ImportPluSet.edtCustSep, QStringLiteral("|"));
    EXPECT_EQ(cfg.ImportPluSet.CboxDeptMent, QStringLiteral("9"));
    EXPECT_EQ(cfg.ImportPluSet.CboxTare, QStringLiteral("10"));
    EXPECT_EQ(cfg.ImportPluSet.CboxShleftime, QStringLiteral("11"));
    EXPECT_EQ(cfg.ImportPluSet.CboxTolerance, QStringLiteral("14"));
    EXPECT_EQ(cfg.CompanyID, QStringLiteral("Dalvey"));
    IniFile file(dir.file(QStringLiteral("SYSTEM.CFG")));
    // In this variant the Function section gets these five switches, in this order, instead of the
    // standard eight.
    EXPECT_EQ(file.readSection(QStringLiteral("Function")),
              (QStringList{"isShowIce", "isShowRecomdays", "isShowCusHotKeyFun", "IsShowPT", "IsShowGST"}));
}
