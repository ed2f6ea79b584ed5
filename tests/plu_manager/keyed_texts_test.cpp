// Itemdesk's messages about rows speak the window's language: the rows a download refuses, in
// Chinese with the Chinese edition's language file.
#include "itemdesk_window.h"
#include "test_support.h"

#include "core/base/ansi_codec.h"
#include "plu_manager/transfer_runs.h"

#include <gtest/gtest.h>

using namespace itemdesk;

TEST(ItemdeskTexts, RowMessagesSpeakTheWindowsLanguage)
{
    struct Restore {
        ~Restore() { tmk::AnsiCodec::setCurrent("GBK"); }
    } restore;
    tmk::AnsiCodec::setCurrent("GBK");
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[Language]\r\nCode=CHINESE\r\nArea=CHINA\r\nlngstr=_cn\r\n");
    itemdesk_test::ItemdeskWindow w(folder.path());
    const struct {
        const char *what;
        std::function<QString()> say;
        QString chinese;
    } cases[] = {
        {"refused rows", [] { return describeRowProblems({{3, 4, QStringLiteral("x")}, {5, 2, QString()}}, 1); },
         QStringLiteral("第3行，第4列：x\n... 另有1行。")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.say(), c.chinese) << c.what;
}
