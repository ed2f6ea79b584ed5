/*
 * Turns the static menu and tool tables into QActions and places them. The Create functions make
 * each action and register it by object name in a shared ActionMap, and BuildMenuBar and
 * FillToolbar then look those names up. The Create functions must therefore run first, or the
 * lookups find no action.
 */
#include "menu_table.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

namespace tmk {

void CreateMenuActions(QWidget *owner, std::span<const MenuEntry> entries, ActionMap &actions,
                       const CommandRunner &run)
{
    for (const MenuEntry &e : entries) {
        // Menu headers ('>') and unnamed separators get no action here; BuildMenuBar makes them
        // itself.
        if (!e.name || e.name[0] == '>')
            continue;
        auto *a = new QAction(owner);
        a->setObjectName(QLatin1String(e.name));
        if (e.caption) {
            a->setText(QString::fromUtf8(e.caption));
            const QString name = a->objectName();
            // The object name is captured by value and is the command: an entry named "FileOpen"
            // calls run("FileOpen").
            QObject::connect(a, &QAction::triggered, owner, [run, name] { run(name); });
        } else {
            // A named entry without a caption becomes a separator action that still goes into the
            // map, so a menu can place it by name.
            a->setSeparator(true);
        }
        if (e.shortcut)
            a->setShortcut(QKeySequence(QString::fromLatin1(e.shortcut)));
        actions.insert(a->objectName(), a);
    }
}

void CreateToolActions(QWidget *owner, std::span<const ToolEntry> tools, ActionMap &actions,
                       const CommandRunner &run, bool statusTips)
{
    for (const ToolEntry &t : tools) {
        const QString hint = QString::fromUtf8(t.hint);
        auto *a = new QAction(owner->style()->standardIcon(t.icon), hint, owner);
        a->setObjectName(QLatin1String(t.name));
        a->setToolTip(hint);
        if (statusTips)
            a->setStatusTip(hint);
        const QString command = QString::fromLatin1(t.command);
        a->setProperty("command", command);   // the command the button runs
        QObject::connect(a, &QAction::triggered, owner, [run, command] { run(command); });
        actions.insert(a->objectName(), a);
    }
}

void BuildMenuBar(QMainWindow *window, std::span<const MenuEntry> entries, ActionMap &actions)
{
    QMenu *menu = nullptr;
    for (const MenuEntry &e : entries) {
        // A '>' entry starts a new menu, and later entries go into it until the next '>'. The
        // table must therefore begin with a '>' entry.
        if (e.name && e.name[0] == '>') {
            menu = window->menuBar()->addMenu(QString::fromUtf8(e.caption));
            // e.name + 1 skips the '>'.
            menu->setObjectName(QLatin1String(e.name + 1));
            menu->menuAction()->setObjectName(QLatin1String(e.name + 1));
            actions.insert(menu->objectName(), menu->menuAction());
        } else if (!e.name) {
            menu->addSeparator();
        } else {
            menu->addAction(actions.value(QLatin1String(e.name)));
        }
    }
}

void FillToolbar(QToolBar *bar, std::span<const ToolEntry> tools, const ActionMap &actions)
{
    // A tool goes to this bar when its toolbar field equals the bar's object name, compared byte
    // for byte.
    const QByteArray name = bar->objectName().toLatin1();
    for (const ToolEntry &t : tools)
        if (qstrcmp(t.toolbar, name.constData()) == 0)
            bar->addAction(actions.value(QLatin1String(t.name)));
}

} // namespace tmk
