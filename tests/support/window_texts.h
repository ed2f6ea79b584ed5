#pragma once
// Looks at the texts a program's windows show in one language: none may be a bare language key
// ("sOK", "Label1.Caption") and none may be in the other language. Also collects the names a
// window gives its controls, actions, grid columns and rows, so a test can hold the keys of a
// shipped language file against the windows they are meant for. Modals answers the modal windows
// a command opens: it looks at each and closes it. The functions at the end read a program's
// shipped language files and hold their keys against the names the windows gave.
#include "test_support.h"

#include "core/base/files.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QStatusBar>
#include <QStringDecoder>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

namespace testsupport {

class WindowTexts {
public:
    explicit WindowTexts(bool chinese) : m_chinese(chinese) {}

    QStringList problems;
    QStringList windows;                  // the windows looked at, in order
    QHash<QString, QSet<QString>> names;  // window name -> the names it gives its parts

    QSet<QString> rawKeys;           // texts that are keys of [Strings]
    QStringList allowedWords;        // English words allowed in Chinese (units, programs ...)
    QStringList dataWidgets;         // "Form.widget": shows data, not the program's texts
    QStringList fixedTexts;          // texts given in one language whatever the language
    QStringList fixedWindows;        // windows whose texts are given in one language
    QStringList fixedMenus;          // menus whose items are given in one language (unit names)
    QRegularExpression userPart;     // the part of a text that is the user's (a file name): left out
    bool hiddenTitles = false;       // also the titles of hidden tabs and of a table's hidden header

    void text(const QString &where, const QString &shown)
    {
        QString t = shown;
        t.remove(u'&');
        if (!userPart.pattern().isEmpty())
            t.remove(userPart);
        t = t.trimmed();
        if (t.isEmpty() || fixedTexts.contains(t))
            return;
        static const QRegularExpression identifier(QStringLiteral("^s[A-Z][A-Za-z0-9_!]*$"));
        if (identifier.match(t).hasMatch() || rawKeys.contains(t) || t.contains(QLatin1String(".Caption"))
            || t.contains(QLatin1String(".Hint")))
            problems << QStringLiteral("%1: raw key \"%2\"").arg(where, shown);
        else if (otherLanguage(t))
            problems << QStringLiteral("%1: not %2: \"%3\"").arg(where, m_chinese ? "Chinese" : "English", shown);
    }

    // Every text the window shows: caption, labels, buttons, boxes, tabs, list items, column
    // and row titles, tips, the menus' and toolbars' items; each tab page in turn.
    void look(QWidget *window)
    {
        if (!window)
            return;
        windows << nameOf(window);
        collectNames(window);
        keepPicture(window, 0);
        collect(window);
        for (QTabWidget *tabs : window->findChildren<QTabWidget *>()) {
            const int current = tabs->currentIndex();
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->isTabVisible(i) && i != current) {
                    tabs->setCurrentIndex(i);
                    keepPicture(window, i);
                    collect(window);
                }
            tabs->setCurrentIndex(current);
        }
    }

    // The main window, then every other named window made with it (its menus left out).
    void lookAtStart(QWidget *main)
    {
        look(main);
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != main && !w->objectName().isEmpty() && !qobject_cast<QMenu *>(w))
                look(w);
    }

    bool otherLanguage(const QString &t) const
    {
        static const QRegularExpression cjk(QStringLiteral("[\\x{3000}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
        if (!m_chinese)
            return cjk.match(t).hasMatch();
        // An English word has two small letters or more; key names, acronyms and the names of
        // units and programs are allowed.
        static const QRegularExpression word(QStringLiteral("[A-Za-z]+"));
        for (auto it = word.globalMatch(t); it.hasNext();) {
            const QString w = it.next().captured();
            if (w.count(QRegularExpression(QStringLiteral("[a-z]"))) >= 2 && !allowedWords.contains(w))
                return true;
        }
        return false;
    }

private:
    // WINDOW_TEXT_SCREENS=<folder>: each window looked at (each of its tab pages) is also kept as
    // a picture there.
    void keepPicture(QWidget *window, int page) const
    {
        const QString screens = qEnvironmentVariable("WINDOW_TEXT_SCREENS");
        if (!screens.isEmpty())
            window->grab().save(QStringLiteral("%1/%2_%3_%4_%5.png")
                                    .arg(screens, m_chinese ? QStringLiteral("cn") : QStringLiteral("en"), nameOf(window))
                                    .arg(windows.size())
                                    .arg(page));
    }

    void collectNames(QWidget *window)
    {
        QSet<QString> &n = names[nameOf(window)];
        for (QObject *o : window->findChildren<QObject *>()) {
            if (!o->objectName().isEmpty())
                n.insert(o->objectName());
            for (const char *p : {"columnNames", "rowNames"})
                for (const QString &s : o->property(p).toStringList())
                    n.insert(s);
        }
    }

    // A window's name; Qt's own dialogs go by their class.
    static QString nameOf(const QWidget *window)
    {
        return window->objectName().isEmpty() ? QString::fromLatin1(window->metaObject()->className()) : window->objectName();
    }

    void collect(QWidget *window)
    {
        const QString form = nameOf(window);
        if (fixedWindows.contains(form))
            return;
        text(form + QStringLiteral(" caption"), window->windowTitle());
        if (auto *box = qobject_cast<QMessageBox *>(window)) {
            text(QStringLiteral("message"), box->text());
            for (QAbstractButton *b : box->buttons())
                text(QStringLiteral("message button"), b->text());
            return;
        }
        if (auto *main = qobject_cast<QMainWindow *>(window))
            text(form + QStringLiteral(" status"), main->statusBar()->currentMessage());
        for (QWidget *w : window->findChildren<QWidget *>()) {
            if (!w->isVisibleTo(window) || dataWidgets.contains(form + u'.' + w->objectName()))
                continue;
            const QString where = form + u'.' + (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                                            : w->objectName());
            if (!w->toolTip().isEmpty())
                text(where + QStringLiteral(" tip"), w->toolTip());
            if (auto *l = qobject_cast<QLabel *>(w))
                text(where, l->text());
            else if (auto *b = qobject_cast<QAbstractButton *>(w))
                text(where, b->text());
            else if (auto *g = qobject_cast<QGroupBox *>(w))
                text(where, g->title());
            else if (auto *e = qobject_cast<QLineEdit *>(w))
                text(where, e->placeholderText());
            if (auto *bar = qobject_cast<QTabBar *>(w))
                for (int i = 0; i < bar->count(); ++i)
                    if (hiddenTitles || bar->isTabVisible(i))
                        text(where, bar->tabText(i));
            if (auto *c = qobject_cast<QComboBox *>(w); c && !c->isEditable())
                for (int i = 0; i < c->count(); ++i)
                    text(where, c->itemText(i));
            if (auto *list = qobject_cast<QListWidget *>(w))
                for (int i = 0; i < std::min(list->count(), 40); ++i)
                    text(where, list->item(i)->text());
            if (auto *tree = qobject_cast<QTreeWidget *>(w)) {
                for (int i = 0; i < tree->columnCount(); ++i)
                    text(where + QStringLiteral(" title"), tree->headerItem()->text(i));
            } else if (auto *view = qobject_cast<QTreeView *>(w); view && view->model()) {
                for (int i = 0; i < std::min(view->model()->columnCount(), 40); ++i)
                    if (!view->isColumnHidden(i))
                        text(where + QStringLiteral(" title"), view->model()->headerData(i, Qt::Horizontal).toString());
            } else if (auto *table = qobject_cast<QTableView *>(w); table && table->model()) {
                for (int i = 0; i < std::min(table->model()->columnCount(), 40); ++i)
                    if (!table->isColumnHidden(i) && (hiddenTitles || !table->horizontalHeader()->isHidden()))
                        text(where + QStringLiteral(" title"), table->model()->headerData(i, Qt::Horizontal).toString());
                for (int i = 0; i < std::min(table->model()->rowCount(), 20); ++i)
                    if (hiddenTitles || !table->verticalHeader()->isHidden())
                        text(where + QStringLiteral(" row"), table->model()->headerData(i, Qt::Vertical).toString());
            }
        }
        for (QAction *a : window->findChildren<QAction *>()) {
            const QWidget *menu = qobject_cast<QWidget *>(a->parent());
            if (!a->isVisible() || a->isSeparator() || (menu && fixedMenus.contains(menu->objectName())))
                continue;
            const QString where = form + u'.' + a->objectName();
            text(where, a->text());
            text(where + QStringLiteral(" tip"), a->toolTip());
            text(where + QStringLiteral(" hint"), a->statusTip());
        }
    }

    bool m_chinese;
};

// Answers the modal windows a command opens: each is handed to the handler of its name, which
// looks at it and closes it; a window without a handler is looked at and closed too.
class Modals {
public:
    using Handler = std::function<void(QWidget *)>;
    explicit Modals(WindowTexts &check) : m_check(check) {}

    void on(const QString &name, Handler h) { m_handlers.insert(name, std::move(h)); }

    // Runs `open` (a command that shows windows) and handles every modal window it shows.
    void run(const std::function<void()> &open)
    {
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget *w = QApplication::activeModalWidget();
            if (!w || std::any_of(m_handled.begin(), m_handled.end(), [w](const QPointer<QWidget> &p) { return p == w; }))
                return;
            m_handled << w;
            // Handled from an event of its own: a timer does not fire again while its handler
            // runs, and a handler may open a further window.
            QTimer::singleShot(0, [this, p = QPointer<QWidget>(w)] {
                if (!p)
                    return;
                if (const Handler h = m_handlers.value(p->objectName()))
                    h(p);
                else
                    lookAndClose(p);
            });
        });
        timer.start();
        open();
        timer.stop();
    }

    void lookAndClose(QWidget *w)
    {
        m_check.look(w);
        close(w);
    }
    static void close(QWidget *w)
    {
        if (auto *d = qobject_cast<QDialog *>(w))
            d->reject();
        else
            w->close();
    }

private:
    WindowTexts &m_check;
    QHash<QString, Handler> m_handlers;
    QList<QPointer<QWidget>> m_handled;
};

// SYSTEM.CFG of a folder whose programs speak English or Chinese.
inline QByteArray languageSettings(bool chinese)
{
    return QByteArray("[Language]\r\nCode=") + (chinese ? "CHINESE" : "ENGLISH") + "\r\nlngstr="
           + (chinese ? "_cn" : "_en") + "\r\n";
}

// A language file shipped with a program: <source>/<program>/lang/<name>.
inline QByteArray shippedLanguageFile(const char *program, const char *name)
{
    QByteArray b;
    const QString path = sourceDir() + u'/' + QLatin1String(program) + QStringLiteral("/lang/") + QLatin1String(name);
    EXPECT_TRUE(tmk::files::readAll(path, b)) << name;
    return b;
}

// Sections and their keys, in file order, of a GBK language file.
inline QList<std::pair<QString, QStringList>> languageSections(const QByteArray &file)
{
    QList<std::pair<QString, QStringList>> out;
    QStringDecoder gbk("GBK");
    const QString text = gbk(file);
    for (const QString &line : text.split(QStringLiteral("\r\n"))) {
        if (line.startsWith(u'[') && line.trimmed().endsWith(u']'))
            out.append({line.trimmed().mid(1).chopped(1), {}});
        else if (!out.isEmpty() && line.contains(u'='))
            out.last().second << line.section(u'=', 0, 0);
    }
    return out;
}

// Every key of every form section of the shipped language file `file` names a part (the key's
// first dotted part) that the window of its section has; `names` are the names the windows gave
// (WindowTexts::names). `leftOut` lists the sections ("Section") and keys ("Section/Key") that
// are not held to it.
inline void expectEveryKeyNamesAPart(const char *program, const char *file, const QHash<QString, QSet<QString>> &names,
                                     const QStringList &leftOut = {})
{
    for (const auto &[section, keys] : languageSections(shippedLanguageFile(program, file))) {
        if (section == QLatin1String("Strings") || leftOut.contains(section))
            continue;
        if (!names.contains(section)) {
            ADD_FAILURE() << file << ": no window [" << section.toStdString() << "] was opened";
            continue;
        }
        for (const QString &key : keys) {
            if (key == QLatin1String("Caption") || leftOut.contains(section + u'/' + key))
                continue;
            EXPECT_TRUE(names[section].contains(key.section(u'.', 0, 0)))
                << file << ": [" << section.toStdString() << "] " << key.toStdString() << " names no part of the form";
        }
    }
}

} // namespace testsupport
