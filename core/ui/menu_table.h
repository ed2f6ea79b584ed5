#pragma once
// Menus and toolbars built from tables. Each program keeps its own tables (names, captions,
// shortcuts, icons); this builds the actions, menus and toolbar buttons from them and runs
// every item through the program's command-by-name hook.
#include <QHash>
#include <QString>
#include <QStyle>
#include <functional>
#include <span>

class QAction;
class QMainWindow;
class QToolBar;
class QWidget;

namespace tmk {

// A menu item: object name, caption, shortcut. A null name is a separator; a name with a null
// caption is a named separator; a name starting with '>' opens a menu (name, caption).
struct MenuEntry {
    const char *name;
    const char *caption;
    const char *shortcut = nullptr;
};

// A toolbar button: toolbar object name, object name, hint, the command it runs, icon.
struct ToolEntry {
    const char *toolbar;
    const char *name;
    const char *hint;
    const char *command;
    QStyle::StandardPixmap icon;
};

using ActionMap = QHash<QString, QAction *>;
using CommandRunner = std::function<void(const QString &command)>;

// The menu items' actions (owned by `owner`), each running its own name; named into `actions`.
void CreateMenuActions(QWidget *owner, std::span<const MenuEntry> entries, ActionMap &actions,
                       const CommandRunner &run);
// The toolbar buttons' actions (owned by `owner`), with the hint as text and tooltip (and as
// status tip when asked), each running its command; named into `actions`.
void CreateToolActions(QWidget *owner, std::span<const ToolEntry> tools, ActionMap &actions,
                       const CommandRunner &run, bool statusTips = false);
// The menus of the menu bar, filled with the actions made by CreateMenuActions. Each menu and
// its menu action carry the menu's name; the menu action is named into `actions` too.
void BuildMenuBar(QMainWindow *window, std::span<const MenuEntry> entries, ActionMap &actions);
// Adds to `bar` the buttons of the tools whose toolbar is the bar's object name.
void FillToolbar(QToolBar *bar, std::span<const ToolEntry> tools, const ActionMap &actions);

} // namespace tmk
