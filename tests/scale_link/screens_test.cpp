// Screens of the main window with a skin and of every preferences page, taken offscreen at
// 1024x768 and kept in <build>/screens for a look by eye; each is also checked for controls
// that overlap a neighbour, stick out of their parent or are smaller than their text needs.
#include "test_support.h"

#include "core/startup.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/prefer_dlg.h"
#include "scale_link/ui/small_dialogs.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace tmk5824;

namespace {

QString screensDir()
{
    // The folder lies one level above the program's binary folder, so every run writes its screens
    // to the same place and replaces files with the same name. mkpath creates the folder when
    // needed and leaves an existing one alone.
    const QString dir = QDir(testsupport::programBinDir()).absoluteFilePath(QStringLiteral("../screens"));
    QDir().mkpath(dir);
    return QDir::cleanPath(dir);
}

// Only these kinds of widget take part in the layout checks. Plain containers and other classes
// are never compared, so a frame that overlaps a label is not reported.
bool isControl(const QWidget *w)
{
    return qobject_cast<const QLabel *>(w) || qobject_cast<const QAbstractButton *>(w) ||
           qobject_cast<const QLineEdit *>(w) || qobject_cast<const QComboBox *>(w) ||
           qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QGroupBox *>(w) ||
           qobject_cast<const QAbstractScrollArea *>(w);
}

// Builds the name of a control for a failure line. For example, a QLabel named titleLabel that
// shows Port gives QLabel titleLabel "Port". Kinds without a text, such as a line edit, end in
// empty quotes.
QString describe(const QWidget *w)
{
    QString text;
    if (auto *l = qobject_cast<const QLabel *>(w))
        text = l->text();
    else if (auto *b = qobject_cast<const QAbstractButton *>(w))
        text = b->text();
    else if (auto *g = qobject_cast<const QGroupBox *>(w))
        text = g->title();
    return QStringLiteral("%1 %2 \"%3\"").arg(QLatin1String(w->metaObject()->className()), w->objectName(), text);
}

// Controls laid out by hand or by a layout: none may overlap a visible sibling control, leave
// its parent's area, or be narrower or lower than its text needs.
QStringList layoutProblems(QWidget *root)
{
    // Each visible widget in the tree, the root included, is taken in turn as a parent, and its
    // direct child controls are compared with each other. Controls under different parents are
    // never compared.
    QStringList problems;
    QList<QWidget *> parents{root};
    parents += root->findChildren<QWidget *>();
    for (QWidget *parent : parents) {
        // A widget whose own parent is a scroll area is its viewport or another inner part, whose
        // children may lie outside its area as the contents scroll. Spin boxes and combo boxes are
        // skipped so that their built-in editors and buttons are not reported.
        if (!parent->isVisible() || qobject_cast<QAbstractScrollArea *>(parent->parentWidget()) ||
            qobject_cast<QAbstractSpinBox *>(parent) || qobject_cast<QComboBox *>(parent))
            continue; // viewports scroll their contents; inner parts of compound controls
        QList<QWidget *> controls;
        // Windows are left out because their geometry is not measured in the parent's coordinates.
        // Hidden controls are left out, so a tab page that is not shown cannot collide with the
        // one that is shown.
        for (QObject *o : parent->children())
            if (auto *w = qobject_cast<QWidget *>(o); w && w->isVisible() && !w->isWindow() && isControl(w))
                controls << w;
        for (int i = 0; i < controls.size(); ++i) {
            QWidget *a = controls[i];
            // geometry() is in the parent's coordinates and rect() starts at 0,0. A control at x
            // 1000 with width 40 inside a parent 1024 wide ends at 1039 and is reported as leaving
            // its parent.
            if (!parent->rect().contains(a->geometry()))
                problems << QStringLiteral("%1 leaves its parent %2").arg(describe(a), parent->objectName());
            const QSize need = a->minimumSizeHint();
            // Scroll areas and group boxes are excused from the size check. Any other control that
            // is narrower or lower than its minimumSizeHint is reported, with both sizes in the
            // text.
            if (!qobject_cast<QAbstractScrollArea *>(a) && !qobject_cast<QGroupBox *>(a) &&
                (a->width() < need.width() || a->height() < need.height()))
                problems << QStringLiteral("%1 is %2x%3, needs %4x%5")
                                .arg(describe(a))
                                .arg(a->width())
                                .arg(a->height())
                                .arg(need.width())
                                .arg(need.height());
            // Starting j after i checks each pair once, so one overlap gives exactly one line.
            for (int j = i + 1; j < controls.size(); ++j)
                if (a->geometry().intersects(controls[j]->geometry()))
                    problems << QStringLiteral("%1 overlaps %2").arg(describe(a), describe(controls[j]));
        }
    }
    return problems;
}

QByteArray skinPicture()
{
    // A small made-up skin is painted here: a light fill crossed by diagonal lines, returned as
    // JPEG bytes so that SKIN.JPG holds a real image.
    QImage img(90, 40, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(img.rect(), QColor(0xCF, 0xDB, 0xE8));
    p.setPen(QColor(0xA8, 0xB8, 0xCC));
    for (int x = 0; x < 90; x += 10)
        p.drawLine(x, 0, x + 20, 39);
    p.end();
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG");
    return b;
}

} // namespace

TEST(Screens, MainWindowWithSkinAndEveryPreferencesPage)
{
    testsupport::TempFolder dir;
    // The configuration sets the language code to CHINESE, so every screen and check runs with
    // those texts in place.
    dir.write(QStringLiteral("SYSTEM.CFG"), "[Language]\r\nCode=CHINESE\r\nArea=CHINA\r\n");
    dir.write(QStringLiteral("SKIN.JPG"), skinPicture());
    tmk::Startup startup = tmk::InitStartup(dir.path());
    CorvexHooks h;
    QStringList messages;
    // Every message the form would show is recorded here instead. The check after showing the form
    // requires the list to be empty, so any startup message fails the test.
    h.message = [&](QMessageBox::Icon, const QString &t) { messages << t; };
    h.askExitMode = [] { return 2; };
    TCorvexForm form(startup, QString(), h);
    form.resize(1024, 768);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Lets queued layout and paint events run, so the grab below shows the settled window.
    QCoreApplication::processEvents();
    EXPECT_EQ(messages, QStringList());
    const QString out = screensDir();
    const QImage main = form.grab().toImage();
    // The grab must be exactly the size set by resize. It fails if a minimum size or the platform
    // changed the window's size.
    EXPECT_EQ(main.size(), QSize(1024, 768));
    ASSERT_TRUE(main.save(out + QStringLiteral("/main_window.png")));
    EXPECT_EQ(layoutProblems(&form), QStringList());

    auto *prefs = &preferencesDialog(form);
    ASSERT_NE(prefs, nullptr);
    // Settings are loaded before the dialog is shown, so each page is grabbed and checked with its
    // values filled in.
    prefs->LoadSettings();
    prefs->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(prefs));
    // The dialog must fit inside the 1024x768 size at which the main window is shot.
    EXPECT_LE(prefs->width(), 1024);
    EXPECT_LE(prefs->height(), 768);
    QTabWidget *pages = prefs->pages();
    for (int i = 0; i < pages->count(); ++i) {
        // Each page is made current, and events are processed so its layout is done before the
        // grab. The file takes the page's objectName, so two pages with the same name would write
        // one file.
        pages->setCurrentIndex(i);
        QCoreApplication::processEvents();
        const QString name = pages->widget(i)->objectName();
        ASSERT_TRUE(prefs->grab().toImage().save(QStringLiteral("%1/preferences_%2.png").arg(out, name)));
        // The page name is added to the failure output so the problem can be traced to its page.
        // Pages that are not current are invisible and are skipped by the checks.
        EXPECT_EQ(layoutProblems(prefs), QStringList()) << name.toStdString();
    }
    // Hidden so that it no longer covers the next dialogs while they are shown and grabbed.
    prefs->hide();

    TConnectDlg connect(startup.systemCfg(), &form);
    // Prepare runs before show, so whatever it sets up appears in the grab and in the layout
    // check.
    connect.Prepare();
    connect.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&connect));
    ASSERT_TRUE(connect.grab().toImage().save(out + QStringLiteral("/connect_dialog.png")));
    EXPECT_EQ(layoutProblems(&connect), QStringList());
    TSelWorkDirDlg folders(dir.path(), &form);
    // Directory is set to the temporary folder before Prepare, so the dialog opens on a folder
    // that exists.
    folders.Directory = dir.path();
    folders.Prepare();
    folders.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&folders));
    ASSERT_TRUE(folders.grab().toImage().save(out + QStringLiteral("/select_work_directory.png")));
    EXPECT_EQ(layoutProblems(&folders), QStringList());
}
