// Itemdesk's keyboard layout editor as the main window opens it: which custom key functions its
// pages offer in each edition.
#include "itemdesk_window.h"
#include "test_support.h"

#include "core/sqlite_db.h"
#include "core/ui/hotkey_set_form.h"
#include "plu_manager/itemdesk_db.h"

#include <QComboBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The PT edition ([Function] IsShowPT) offers only the functions from KeyValue 5 on; the others
// offer every named function in KeyValue order.
TEST(ItemdeskKeyEditor, ThePtEditionOffersOnlyTheFunctionsFromKeyValueFive)
{
    const struct {
        const char *pt;
        QStringList offered;
    } cases[] = {
        {"0", {"Change", "Cash box", "QR code", "Scan code", "Weigh twice"}},
        {"1", {"Weigh twice"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pt);
        testsupport::TempFolder folder;
        folder.write(QStringLiteral("SYSTEM.CFG"), QByteArray("[Language]\r\nCode=ENGLISH\r\nlngstr=_en\r\n[Function]\r\n"
                                                              "isShowCusHotKeyFun=1\r\nIsShowPT=")
                                                       + c.pt + "\r\n");
        itemdesk_test::ItemdeskWindow w(folder.path());
        w.form->db().connection().exec(QStringLiteral("INSERT INTO HotkeyFun (FunName, KeyValue) VALUES (?, ?)"),
                                       {QStringLiteral("Weigh twice"), 5});
        QStringList offered[2];
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto *editor = itemdesk_test::openDialog<tmk::TFrmHotKeySet>();
            if (!editor)
                return;
            seen = true;
            for (int p = 0; p < 2; ++p)
                if (auto *box = editor->findChild<QComboBox *>(QStringLiteral("Function%1").arg(p + 1)))
                    for (int i = 0; i < box->count(); ++i)
                        offered[p] << box->itemText(i);
            editor->reject();
        });
        w.form->runCommand(QStringLiteral("HotkeyBtn"));
        ASSERT_TRUE(seen);
        EXPECT_EQ(offered[0], c.offered);
        EXPECT_EQ(offered[1], c.offered);
    }
}

} // namespace
