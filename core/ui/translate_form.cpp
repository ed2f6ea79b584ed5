/*
 * Walks a form and each of its named descendants, looks up new texts in the language-file section
 * named after the form, and sets a text only where the lookup gives something different. It also
 * loads toolbar icons from pictures in the current folder. Translator binds the section and does
 * the lookup, while the translate helpers choose which text of each widget kind the ".Caption" and
 * ".Hint" keys address. Objects with an empty name or Qt's internal "qt_" prefix are skipped.
 */
#include "translate_form.h"
#include "core/base/files.h"
#include "core/file_kinds.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

namespace tmk {

namespace {
class Translator {
public:
    // Holds only a reference to the language file, so it must not outlive the LanguageFile passed
    // in; TranslateForm keeps it local to one call.
    Translator(const QWidget *form, const LanguageFile &language)
        : m_section(form->objectName()), m_language(language)
    {
    }

    // The value of name + suffix, or the current text; empty texts stay empty.
    QString value(const QString &name, const char *suffix, const QString &current) const
    {
        if (current.isEmpty())
            return current;
        return m_language.text(m_section, name + QLatin1String(suffix), current);
    }
    template <typename Get, typename Set>
    void apply(const QString &name, const char *suffix, Get get, Set set) const
    {
        const QString current = get();
        const QString v = value(name, suffix, current);
        // Setting only on a change avoids needless relayouts and change signals, and means the
        // setters in translateAction run only when a translation really replaced the text.
        if (v != current)
            set(v);
    }

private:
    QString m_section;
    const LanguageFile &m_language;
};

// A tool button counts only when its direct parent is the toolbar; an action counts when any
// object it is associated with is a toolbar.
bool onToolBar(const QObject *o)
{
    if (qobject_cast<const QToolButton *>(o) && qobject_cast<const QToolBar *>(o->parent()))
        return true;
    if (const auto *a = qobject_cast<const QAction *>(o)) {
        for (const QObject *w : a->associatedObjects())
            if (qobject_cast<const QToolBar *>(w))
                return true;
    }
    return false;
}

void loadGlyph(QObject *o, const QString &name)
{
    // The name is matched without regard to case; when the file cannot be read or its bytes are
    // not a picture, the icon stays as it was.
    const QString path = files::findNoCase(QDir::currentPath(), name + QStringLiteral(".bmp"));
    QByteArray bytes;
    QPixmap pixmap;
    if (!files::readAll(path, bytes, nullptr, kinds::picture()) || !pixmap.loadFromData(bytes))
        return;
    const QIcon icon{pixmap};
    if (auto *b = qobject_cast<QToolButton *>(o))
        b->setIcon(icon);
    else if (auto *a = qobject_cast<QAction *>(o))
        a->setIcon(icon);
}

QStringList names(const QObject *o, const char *property)
{
    return o->property(property).toStringList();
}

void translateView(QAbstractItemView *view, const Translator &t)
{
    QAbstractItemModel *model = view->model();
    const QStringList columns = names(view, "columnNames");
    const QStringList rows = names(view, "rowNames");
    auto *tree = qobject_cast<QTreeWidget *>(view);
    // Names are matched by position, so column i gets columnNames[i]. A tree widget's header item
    // is written directly; other views go through the model's header data, which a model may
    // decline to change.
    for (int i = 0; i < columns.size(); ++i) {
        if (tree) {
            t.apply(columns[i], ".Caption", [&] { return tree->headerItem()->text(i); },
                    [&](const QString &v) { tree->headerItem()->setText(i, v); });
        } else if (model) {
            t.apply(columns[i], ".Caption", [&] { return model->headerData(i, Qt::Horizontal).toString(); },
                    [&](const QString &v) { model->setHeaderData(i, Qt::Horizontal, v); });
        }
    }
    for (int i = 0; i < rows.size(); ++i) {
        if (tree) {
            // Row names beyond the tree's top-level items are ignored.
            if (QTreeWidgetItem *item = tree->topLevelItem(i))
                t.apply(rows[i], ".Properties.Caption", [&] { return item->text(0); },
                        [&](const QString &v) { item->setText(0, v); });
        } else if (model) {
            t.apply(rows[i], ".Properties.Caption", [&] { return model->headerData(i, Qt::Vertical).toString(); },
                    [&](const QString &v) { model->setHeaderData(i, Qt::Vertical, v); });
        }
    }
}

// The tab widget that shows `page`, if any.
QTabWidget *tabOf(QWidget *page)
{
    auto *stack = qobject_cast<QStackedWidget *>(page->parentWidget());
    return stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
}

void translateWidget(QWidget *w, const QString &name, const Translator &t)
{
    if (auto *view = qobject_cast<QAbstractItemView *>(w))
        translateView(view, t);
    // Only the first matching kind gets its Caption, so a tab page that is itself a label or
    // button has its own text translated, not its tab's text.
    if (auto *label = qobject_cast<QLabel *>(w))
        t.apply(name, w->property("rowCaption").toBool() ? ".Properties.Caption" : ".Caption",
                [&] { return label->text(); }, [&](const QString &v) { label->setText(v); });
    else if (auto *button = qobject_cast<QAbstractButton *>(w))
        t.apply(name, ".Caption", [&] { return button->text(); }, [&](const QString &v) { button->setText(v); });
    else if (auto *group = qobject_cast<QGroupBox *>(w))
        t.apply(name, ".Caption", [&] { return group->title(); }, [&](const QString &v) { group->setTitle(v); });
    else if (auto *edit = qobject_cast<QLineEdit *>(w))
        t.apply(name, ".Caption", [&] { return edit->text(); }, [&](const QString &v) { edit->setText(v); });
    else if (auto *menu = qobject_cast<QMenu *>(w))
        t.apply(name, ".Caption", [&] { return menu->title(); }, [&](const QString &v) { menu->setTitle(v); });
    else if (qobject_cast<QToolBar *>(w) || qobject_cast<QDockWidget *>(w))
        t.apply(name, ".Caption", [&] { return w->windowTitle(); }, [&](const QString &v) { w->setWindowTitle(v); });
    else if (QTabWidget *tabs = tabOf(w)) {
        // The tab index is looked up from the page, since tab text is stored on the tab widget
        // rather than on the page.
        const int i = tabs->indexOf(w);
        t.apply(name, ".Caption", [&] { return tabs->tabText(i); }, [&](const QString &v) { tabs->setTabText(i, v); });
    }
    // Every widget, whatever its kind, also gets its tool tip from the Hint key.
    t.apply(name, ".Hint", [&] { return w->toolTip(); }, [&](const QString &v) { w->setToolTip(v); });
}

void translateAction(QAction *a, const QString &name, const Translator &t)
{
    if (a->isSeparator())
        return;
    // Ampersands are removed before comparing, so a tip equal to the text without its mnemonics
    // counts as following the text.
    QString plain = a->text();
    plain.remove(u'&');
    const bool ownToolTip = a->toolTip() != plain;
    t.apply(name, ".Caption", [&] { return a->text(); }, [&](const QString &v) {
        a->setText(v);
        // A tip that only repeats the text follows it.
        if (!ownToolTip)
            a->setToolTip(QString(v).remove(u'&'));
    });
    // When the action has its own tip, the Hint replaces both the status tip and the tool tip;
    // otherwise the tool tip already follows the caption set above.
    t.apply(name, ".Hint", [&] { return a->statusTip(); }, [&](const QString &v) {
        a->setStatusTip(v);
        if (ownToolTip)
            a->setToolTip(v);
    });
}
} // namespace

void TranslateForm(QWidget *form, const LanguageFile &language)
{
    if (!form)
        return;
    const Translator t(form, language);
    t.apply(QStringLiteral("Caption"), "", [&] { return form->windowTitle(); },
            [&](const QString &v) { form->setWindowTitle(v); });
    // The list covers descendants at every depth, such as menu actions and the pages of tab
    // widgets, and is taken once before any text changes.
    const QList<QObject *> children = form->findChildren<QObject *>();
    for (QObject *o : children) {
        const QString name = o->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
            continue;
        if (onToolBar(o))
            loadGlyph(o, name);
        if (auto *w = qobject_cast<QWidget *>(o))
            translateWidget(w, name, t);
        else if (auto *a = qobject_cast<QAction *>(o))
            translateAction(a, name, t);
    }
}

void TranslateAllForms(const LanguageFile &language)
{
    // Unnamed top-level windows are skipped, since their section name would be empty.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (!w->objectName().isEmpty())
            TranslateForm(w, language);
}

} // namespace tmk
