// Menus and toolbars built from tables, on the offscreen platform.
#include "core/ui/menu_table.h"
#include "test_support.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <gtest/gtest.h>

using namespace tmk;

namespace {

// A name starting with ">" opens a menu whose object name is the rest ("FileMenu"). The all-null
// entry becomes an unnamed separator, while "ExitSeparator", which has a name and no caption,
// becomes a named separator. The optional third field is the shortcut.
const MenuEntry kMenus[] = {
    {">FileMenu", "&File"},
    {"Open1", "&Open...", "F3"},
    {nullptr, nullptr},
    {"ExitSeparator", nullptr},
    {"ExitItem", "E&xit"},
    {">HelpMenu", "&Help"},
    {"AboutItem", "&About..."},
};

// Fields: the toolbar's object name, the button's name, its tip, the command it runs, and its
// standard icon. "Label3" has no menu entry, so the button's command is not tied to a menu action.
const ToolEntry kTools[] = {
    {"MainToolbar", "OpenBtn", "Open", "Open1", QStyle::SP_DialogOpenButton},
    {"EditToolbar", "LabelBtn", "Start label editor", "Label3", QStyle::SP_FileIcon},
    {"MainToolbar", "ExitBtn", "Exit", "ExitItem", QStyle::SP_DialogCloseButton},
};

// Unnamed actions show as "-", so an unnamed separator keeps its place in the compared list.
QStringList names(const QList<QAction *> &actions)
{
    QStringList out;
    for (const QAction *a : actions)
        out << (a->objectName().isEmpty() ? QStringLiteral("-") : a->objectName());
    return out;
}

} // namespace

// Menu items run their own name, toolbar buttons the command of their table line; each toolbar
// gets only its own buttons, in table order; named separators stay separators.
TEST(MenuTable, BuildsMenusAndToolbarsThatRunCommandsByName)
{
    QMainWindow window;
    QStringList ran;
    // One map keyed by action name holds both menu and tool actions. BuildMenuBar and FillToolbar
    // then take their actions from it.
    ActionMap actions;
    const CommandRunner run = [&ran](const QString &name) { ran << name; };
    CreateMenuActions(&window, kMenus, actions, run);
    CreateToolActions(&window, kTools, actions, run, true);
    BuildMenuBar(&window, kMenus, actions);
    auto *mainBar = window.addToolBar(QStringLiteral("Main"));
    // FillToolbar is given the whole tool table each time and keeps only the lines whose first
    // field matches this object name, so the name is set before filling.
    mainBar->setObjectName(QStringLiteral("MainToolbar"));
    FillToolbar(mainBar, kTools, actions);
    auto *editBar = window.addToolBar(QStringLiteral("Edit"));
    editBar->setObjectName(QStringLiteral("EditToolbar"));
    FillToolbar(editBar, kTools, actions);

    EXPECT_EQ(names(window.menuBar()->actions()), (QStringList{"FileMenu", "HelpMenu"}));
    auto *file = window.findChild<QMenu *>(QStringLiteral("FileMenu"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->title(), QStringLiteral("&File"));
    EXPECT_EQ(actions.value(QStringLiteral("FileMenu")), file->menuAction());
    EXPECT_EQ(names(file->actions()), (QStringList{"Open1", "-", "ExitSeparator", "ExitItem"}));
    EXPECT_TRUE(actions.value(QStringLiteral("ExitSeparator"))->isSeparator());
    EXPECT_EQ(actions.value(QStringLiteral("Open1"))->shortcut(), QKeySequence(Qt::Key_F3));
    EXPECT_EQ(names(mainBar->actions()), (QStringList{"OpenBtn", "ExitBtn"}));
    EXPECT_EQ(names(editBar->actions()), (QStringList{"LabelBtn"}));
    const QAction *label = actions.value(QStringLiteral("LabelBtn"));
    EXPECT_EQ(label->toolTip(), QStringLiteral("Start label editor"));
    EXPECT_EQ(label->statusTip(), QStringLiteral("Start label editor"));
    EXPECT_FALSE(label->icon().isNull());

    // Six triggers give five runs: the separator runs nothing, and each button runs its line's
    // command (OpenBtn runs "Open1", ExitBtn runs "ExitItem").
    for (const char *n : {"Open1", "ExitSeparator", "OpenBtn", "LabelBtn", "ExitBtn", "AboutItem"})
        actions.value(QLatin1String(n))->trigger();
    EXPECT_EQ(ran, (QStringList{"Open1", "Open1", "Label3", "ExitItem", "AboutItem"}));
}
