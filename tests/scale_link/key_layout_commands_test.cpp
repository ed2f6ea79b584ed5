// The keyboard layout editor of a scale row, opened from the scale grid's key file cell.
#include "core/base/files.h"
#include "core/startup.h"
#include "core/ui/hotkey_set_form.h"
#include "core/ui/xw_plu_key_set.h"
#include "scale_link/scale_grid.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/key_layout_commands.h"
#include "scale_link/ui/scale_grid_view.h"
#include "test_support.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace tmk5824;

TEST(KeyLayoutCommands, KeyFileCellOpensTheEditorAndSavesTheRowsKeyTable)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("SYSTEM.CFG"), "[Language]\r\nCode=CHINESE\r\nArea=CHINA\r\n[Decimal]\r\nPosition=2\r\n");
    // SYSTEM.CFG sets two decimal places, so the PLU price 1250 is expected as 12.5 in the editor.
    auto startup = std::make_unique<tmk::Startup>(tmk::InitStartup(dir.path()));
    CorvexHooks hooks;
    QStringList messages;
    // Messages are collected instead of being shown.
    hooks.message = [&](QMessageBox::Icon, const QString &t) { messages << t; };
    TCorvexForm form(*startup, QString(), hooks);
    const QString work = form.workDir();
    QFile plu(work + "/shop.txp");
    ASSERT_TRUE(plu.open(QIODevice::WriteOnly));
    // The PLU sheet gives Apple LF code 31 at 1250 and Pear LF code 32 at 300.
    plu.write("1\tApple\t31\t0\t0\t1250\r\n2\tPear\t32\t0\t0\t300\r\n");
    plu.close();
    QFile key(work + "/row1.KEY");
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    // Key 1 is empty and key 2 holds LF code 31 before the editor runs.
    key.write("-1\r\n31\r\n");
    key.close();

    form.scaleGrid().setText(1, ScaleGrid::PluFile, "SHOP.TXP");
    // The key file name is padded with spaces, yet the saved table checked below is row1.KEY.
    form.scaleGrid().setText(1, ScaleGrid::KeyFile, " row1.KEY ");
    form.gridView()->gridModel()->refresh();
    form.gridView()->setCurrentCell(1, ScaleGrid::KeyFile);

    int runs = 0;
    // The runner is replaced by a lambda that drives the editor, and the old runner is put back
    // afterwards.
    auto saved = keyLayoutEditorRunner();
    keyLayoutEditorRunner() = [&](tmk::TFrmHotKeySet &editor) {
        ++runs;
        EXPECT_EQ(tmk::TFrmHotKeySet::instance(), &editor);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        EXPECT_EQ(editor.keyPanel(2)->data().page[0].name, "Apple");
        EXPECT_EQ(editor.keyPanel(2)->data().page[0].price, 12.5);
        // After the automatic layout, keys 1 and 2 hold LF codes 31 and 32 and key 3 is empty, and
        // the saved table has 224 lines.
        editor.AutoLayout();
        EXPECT_TRUE(editor.SaveKeyTable());
        editor.close();
    };
    form.activateFileCell(1, ScaleGrid::KeyFile, false);
    keyLayoutEditorRunner() = saved;
    EXPECT_EQ(runs, 1);
    // Once the editor has closed, no TFrmHotKeySet instance is left.
    EXPECT_EQ(tmk::TFrmHotKeySet::instance(), nullptr);
    QByteArray bytes;
    ASSERT_TRUE(tmk::files::readAll(work + "/row1.KEY", bytes));
    EXPECT_TRUE(bytes.startsWith("31\r\n32\r\n-1\r\n"));
    EXPECT_EQ(bytes.count('\n'), 224);

    // A blank key file cell opens nothing.
    form.scaleGrid().setText(2, ScaleGrid::KeyFile, "  ");
    form.gridView()->setCurrentCell(2, ScaleGrid::KeyFile);
    keyLayoutEditorRunner() = [&](tmk::TFrmHotKeySet &) { ++runs; };
    // Because the key file cell is blank, the command does not call the runner, so runs stays at
    // 1.
    form.runCommand(QStringLiteral("KeyboardLayoutEditor"));
    keyLayoutEditorRunner() = saved;
    EXPECT_EQ(runs, 1);
}
