// Itemdesk's start-up settings, its language file and its database tables.
#include "test_support.h"
#include "plu_manager/itemdesk_db.h"
#include "plu_manager/itemdesk_startup.h"
#include "core/data_module.h"
#include "core/base/ini_file.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace itemdesk;

// A SYSTEM.CFG with only an out-of-range decimal position and a lower-case language code starts
// the program; the missing settings get their defaults and are written back into the same file.
TEST(ItemdeskStartup, FreshFolderGetsDefaultsWriteBacksAndEnglishTexts)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[Decimal]\r\nPosition=5\r\n[Language]\r\nCode=australia\r\n");
    ItemdeskStartup s = InitItemdeskStartup(folder.path());
    EXPECT_EQ(s.settings.priceDecimals, 0);       // 5 is outside 0..3
    // The language code is kept upper-cased: "australia" reads as AUSTRALIA.
    EXPECT_EQ(s.settings.languageCode, QStringLiteral("AUSTRALIA"));
    EXPECT_EQ(s.settings.priceMaxDigits, 8);
    EXPECT_EQ(s.settings.scaleType, QStringLiteral("KN"));
    const QByteArray cfg = folder.read(QStringLiteral("SYSTEM.CFG"));
    EXPECT_TRUE(cfg.contains("PriceMaxdigit=8")) << cfg.constData();
    EXPECT_TRUE(cfg.contains("CertiStatus=0")) << cfg.constData();
    EXPECT_TRUE(cfg.contains("IsUnicodeExport=1")) << cfg.constData();
    EXPECT_EQ(s.LangStr(QStringLiteral("sDownloadSucc")), QStringLiteral("Download success!"));
    // A key that no table knows comes back as the key itself, so callers can test for a missing
    // text by comparing the two.
    EXPECT_EQ(s.LangStr(QStringLiteral("sNoSuchText")), QStringLiteral("sNoSuchText"));
    EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("itemdesk_en.lng"))));
}

// Here the _cn suffix alone, with no language Code, chooses the Chinese language file.
TEST(ItemdeskStartup, ChineseSuffixOlderToleranceTextAndOldNutritionCaption)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[Language]\r\nlngstr=_cn\r\n");
    {
        tmk::IniFile lng(folder.file(QStringLiteral("itemdesk_cn.lng")));
        // sToleranceLimit is written with older tolerance wording; the lookup below asks for
        // sToleranceRange and expects the program's own text.
        lng.writeString(QStringLiteral("Strings"), QStringLiteral("sToleranceLimit"), QStringLiteral("Range 0~20 only"));
        // The file holds the four characters backslash, r, backslash, n.
        lng.writeString(QStringLiteral("Strings"), QStringLiteral("sTwoLines"), QStringLiteral("one\\r\\ntwo"));
        lng.writeString(QStringLiteral("MainForm"), QStringLiteral("NNutritionSet.Caption"), QStringLiteral("营养表设置"));
    }
    ItemdeskStartup s = InitItemdeskStartup(folder.path());
    EXPECT_EQ(s.LangStr(QStringLiteral("sToleranceRange")), QStringLiteral("Range [%d-%d] only"));
    EXPECT_EQ(s.LangStr(QStringLiteral("sDownloadSucc")), QStringLiteral("下载成功!"));
    // LangStr turns the escaped pair into a real carriage return and line feed.
    EXPECT_EQ(s.LangStr(QStringLiteral("sTwoLines")), QStringLiteral("one\r\ntwo"));
    // The old caption in the user's file is replaced on start-up by the current one.
    EXPECT_EQ(s.language->text(QStringLiteral("MainForm"), QStringLiteral("NNutritionSet.Caption"), QString()),
              QStringLiteral("营养元素设置"));
}

TEST(ItemdeskDatabase, TablesByOptionCaptionsAndNextNumbers)
{
    testsupport::TempFolder folder;
    ItemdeskDb db(folder.path());
    // Without the custom hotkey option, the HotkeyFun table is not made, and no key has a
    // function.
    db.dataModuleCreate(false);
    EXPECT_TRUE(tmk::tableExists(db.connection(), QStringLiteral("PackTypeFun")));
    EXPECT_FALSE(tmk::tableExists(db.connection(), QStringLiteral("HotkeyFun")));
    EXPECT_FALSE(db.hotkeyHasFunction(3));

    ItemdeskDb again(folder.path());
    again.dataModuleCreate(true);
    tmk::LanguageFile lng(folder.file(QStringLiteral("itemdesk_en.lng")));
    lng.ini().writeString(QStringLiteral("CustomHotkeyFun_Settings"), QStringLiteral("HotkeyFun1.Caption"), QStringLiteral("Change"));
    // A caption with a quote and SQL in it must come back as plain text, with the table still
    // there.
    lng.ini().writeString(QStringLiteral("CustomHotkeyFun_Settings"), QStringLiteral("HotkeyFun5.Caption"), QStringLiteral("Mine'; DROP TABLE x"));
    again.loadHotkeyFunCaptions(lng);
    // Two captions were written, and two rows are counted.
    EXPECT_EQ(again.connection().scalar(QStringLiteral("SELECT COUNT(*) FROM HotkeyFun")).toInt(), 2);
    EXPECT_EQ(again.connection().scalar(QStringLiteral("SELECT FunName FROM HotkeyFun WHERE KeyValue = 5")).toString(),
              QStringLiteral("Mine'; DROP TABLE x"));
    // Only key 7 gets a detail row, so key 8 still has no function.
    again.insertHotkeyFunDetail(7, 0xAAAA01);
    EXPECT_TRUE(again.hotkeyHasFunction(7));
    EXPECT_FALSE(again.hotkeyHasFunction(8));

    tmk::MemTable t;
    t.fields = {{QStringLiteral("DeptId"), tmk::MemTableField::Integer, 4}};
    // An empty table starts numbering at 1.
    EXPECT_EQ(NextFieldValue(t, QStringLiteral("DeptId")), 1);
    t.rows = {{1}, {2}, {7}};
    // The next number is the largest plus one: 7 + 1 = 8, not the row count plus one, which would
    // be 4.
    EXPECT_EQ(NextFieldValue(t, QStringLiteral("DeptId")), 8);

    // A sheet that has no path gets no nutrition file name.
    EXPECT_TRUE(NutritionSetFileName(folder.path(), QString()).isEmpty());
    // Named after the sheet, with a tag of its full path: same-named sheets in two folders
    // never share (or prune) each other's tables.
    const QString shop = LfcodeNutritionFileName(folder.path(), QStringLiteral("/shop/Fruit.TXP"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/DB/LfcodeNutrition_Fruit_[0-9a-f]{8}\\.db$")).match(shop).hasMatch()) << shop.toStdString();
    // The "./" in the path does not change the tag, so the same sheet keeps the same file.
    EXPECT_EQ(shop, LfcodeNutritionFileName(folder.path(), QStringLiteral("/shop/./Fruit.TXP")));
    EXPECT_NE(shop, LfcodeNutritionFileName(folder.path(), QStringLiteral("/stall/Fruit.TXP")));
    EXPECT_NE(NutritionSetFileName(folder.path(), QStringLiteral("/shop/Fruit.TXP")),
              NutritionSetFileName(folder.path(), QStringLiteral("/stall/Fruit.TXP")));
}
