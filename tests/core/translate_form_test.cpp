// Forms translated from a language file on the offscreen platform.
#include "core/ui/translate_form.h"
#include "test_support.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace tmk;

namespace {
// Creates a widget of type T under parent and gives it the object name that the language file's
// keys refer to. A null parent is used for a tab page, which addTab then takes over.
template <typename T>
T *named(QWidget *parent, const char *name)
{
    auto *w = new T(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}
} // namespace

// The form's object name picks the section [SetForm], so the same key under [OtherForm] must never
// reach lblName. Keys have the shape object.Caption for the text and object.Hint for the tool tip.
TEST(TranslateForm, ControlsTakeTheirTextsByName)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("t.lng"),
              "[SetForm]\r\nCaption=Settings\r\nlblName.Caption=Name:\r\nlblName.Hint=The PLU name\r\n"
              "lblEmpty.Caption=Filled\r\nbtnOk.Caption=&OK\r\nchkAll.Caption=All\\r\\nrows\r\ngrp.Caption=Group\r\n"
              "edt.Caption=edited\r\npage1.Caption=First\r\ngrid.Caption=unused\r\ncolName.Caption=PLU name\r\n"
              "rowPrice.Properties.Caption=Unit price\r\nrowFont.Properties.Caption=Font\r\n"
              "[OtherForm]\r\nlblName.Caption=wrong section\r\n");
    const LanguageFile lang(dir.file(QStringLiteral("t.lng")));

    QDialog form;
    form.setObjectName(QStringLiteral("SetForm"));
    form.setWindowTitle(QStringLiteral("设置"));
    auto *name = named<QLabel>(&form, "lblName");
    name->setText(QStringLiteral("名称"));
    name->setToolTip(QStringLiteral("品名"));
    // Starts with no text, so it stays empty although the file has lblEmpty.Caption=Filled.
    auto *empty = named<QLabel>(&form, "lblEmpty");
    auto *ok = named<QPushButton>(&form, "btnOk");
    ok->setText(QStringLiteral("确定"));
    auto *all = named<QCheckBox>(&form, "chkAll");
    all->setText(QStringLiteral("全部"));
    // No key names chkOther, so it keeps its own text.
    auto *untranslated = named<QCheckBox>(&form, "chkOther");
    untranslated->setText(QStringLiteral("其他"));
    auto *group = named<QGroupBox>(&form, "grp");
    group->setTitle(QStringLiteral("组"));
    auto *edit = named<QLineEdit>(&form, "edt");
    edit->setText(QStringLiteral("原文"));
    auto *tabs = named<QTabWidget>(&form, "tabs");
    // The tab text is found through the page's name, page1, not through the tab widget's name.
    auto *page = named<QWidget>(nullptr, "page1");
    tabs->addTab(page, QStringLiteral("第一页"));
    auto *grid = named<QTableWidget>(&form, "grid");
    grid->setColumnCount(2);
    grid->setHorizontalHeaderLabels({QStringLiteral("品名"), QStringLiteral("单价")});
    // columnNames ties header columns by index to key names. colName has a key and is translated;
    // colPrice has none, so column 1 keeps 单价.
    grid->setProperty("columnNames", QStringList{QStringLiteral("colName"), QStringLiteral("colPrice")});
    auto *inspector = named<QTreeWidget>(&form, "inspector");
    inspector->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("单价")}));
    // This row's text is empty, so it stays empty although rowFont.Properties.Caption=Font exists,
    // by the same rule as lblEmpty.
    inspector->addTopLevelItem(new QTreeWidgetItem(QStringList{QString()}));
    // rowNames ties top-level items by index to keys of the shape rowX.Properties.Caption.
    inspector->setProperty("rowNames", QStringList{QStringLiteral("rowPrice"), QStringLiteral("rowFont")});

    TranslateForm(&form, lang);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(name->text(), QStringLiteral("Name:"));
    EXPECT_EQ(name->toolTip(), QStringLiteral("The PLU name"));
    EXPECT_EQ(empty->text(), QString()); // empty on the form: never filled
    EXPECT_EQ(ok->text(), QStringLiteral("&OK"));
    EXPECT_EQ(all->text(), QStringLiteral("All\r\nrows"));
    EXPECT_EQ(untranslated->text(), QStringLiteral("其他"));
    EXPECT_EQ(group->title(), QStringLiteral("Group"));
    EXPECT_EQ(edit->text(), QStringLiteral("edited"));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("First"));
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("PLU name"));
    EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), QStringLiteral("单价"));
    EXPECT_EQ(inspector->topLevelItem(0)->text(0), QStringLiteral("Unit price"));
    EXPECT_EQ(inspector->topLevelItem(1)->text(0), QString());
}

// TranslateAllForms finds the window by itself, with no form passed in. The menu takes its title
// and each action its text. A Hint lands in the exit action's status tip and in the toolbar
// action's tool tip, as checked below.
TEST(TranslateForm, MenusActionsAndToolbarGlyphs)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("t.lng"),
              "[MainWin]\r\nCaption=TMK5824\r\nFile1.Caption=&File\r\nNewBtn.Caption=&New\r\nNewBtn.Hint=New link file\r\n"
              "Exit1.Caption=E&xit\r\nExit1.Hint=Quit the program\r\n");
    // Only the toolbar action NewBtn has a glyph file, named newbtn.BMP. It is expected to get an
    // icon, while Exit1 has no file and stays without one.
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(dir.file(QStringLiteral("newbtn.BMP")), "BMP"));
    const LanguageFile lang(dir.file(QStringLiteral("t.lng")));

    QMainWindow window;
    window.setObjectName(QStringLiteral("MainWin"));
    window.setWindowTitle(QStringLiteral("秤管理"));
    QMenu *file = window.menuBar()->addMenu(QStringLiteral("文件"));
    file->setObjectName(QStringLiteral("File1"));
    QAction *exit = file->addAction(QStringLiteral("退出"));
    exit->setObjectName(QStringLiteral("Exit1"));
    exit->setStatusTip(QStringLiteral("退出程序"));
    QToolBar *bar = window.addToolBar(QStringLiteral("bar"));
    QAction *newAction = bar->addAction(QStringLiteral("新建"));
    newAction->setObjectName(QStringLiteral("NewBtn"));
    newAction->setStatusTip(QStringLiteral("新建"));
    newAction->setToolTip(QStringLiteral("新建连接文件"));

    // The glyph is written to dir and is found only while the working folder is switched to it.
    // The old folder is restored before any EXPECT so later tests are unaffected.
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    TranslateAllForms(lang);
    QDir::setCurrent(before);

    EXPECT_EQ(window.windowTitle(), QStringLiteral("TMK5824"));
    EXPECT_EQ(file->title(), QStringLiteral("&File"));
    EXPECT_EQ(exit->text(), QStringLiteral("E&xit"));
    EXPECT_EQ(exit->statusTip(), QStringLiteral("Quit the program"));
    EXPECT_EQ(newAction->text(), QStringLiteral("&New"));
    EXPECT_EQ(newAction->toolTip(), QStringLiteral("New link file"));
    EXPECT_FALSE(newAction->icon().isNull());
    EXPECT_TRUE(exit->icon().isNull());
}
