// The look of the main window: skin tiles (sizes, alignment, unusable pictures), Change skin,
// the user-interface font and the Font command, the grid layout and the widths kept in
// GrdFieldcfg.cfg between runs.
#include "test_support.h"

#include "core/base/ini_file.h"
#include "core/startup.h"
#include "scale_link/main_look.h"
#include "scale_link/ui/appearance.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/scale_grid_view.h"
#include "scale_link/ui/status_form.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QHeaderView>
#include <QImageWriter>
#include <QLabel>
#include <QPainter>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <gtest/gtest.h>

using namespace tmk5824;

namespace {

// Encodes a solid w×h picture as JPEG bytes. The save is checked so that a missing JPEG writer
// fails here instead of handing back empty bytes, which the tests below treat as an unusable skin.
QByteArray jpeg(int w, int h, QColor c = Qt::darkCyan)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    EXPECT_TRUE(img.save(&buf, "JPG"));
    return bytes;
}

// Builds the main window over a temporary folder. Its hooks record every message and take file,
// font and exit answers from the fields below, so no real dialog ever opens.
struct Window {
    testsupport::TempFolder dir;
    std::unique_ptr<tmk::Startup> startup;
    std::unique_ptr<TCorvexForm> form;
    QStringList messages;
    QStringList fileAnswers;
    std::optional<QFont> fontAnswer;
    int exitMode = 2;

    // SYSTEM.CFG must be in the folder before start() reads it; the default is an empty file.
    explicit Window(const QByteArray &cfg = {}) { dir.write(QStringLiteral("SYSTEM.CFG"), cfg); }
    void start()
    {
        // Drops any earlier form before a new Startup replaces the one that form was built from;
        // start() can be called again on the same Window.
        form.reset();
        startup = std::make_unique<tmk::Startup>(tmk::InitStartup(dir.path()));
        CorvexHooks h;
        h.message = [this](QMessageBox::Icon, const QString &t) { messages << t; };
        h.askFile = [this](const QString &, const QString &, bool) {
            // File answers are used in order; when none are left the hook returns an empty path.
            return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
        };
        h.askExitMode = [this] { return exitMode; };
        // With no font queued the hook returns false and leaves the font alone; otherwise it
        // writes the queued font into f.
        h.askFont = [this](QFont &f) {
            if (!fontAnswer)
                return false;
            f = *fontAnswer;
            return true;
        };
        // Programs and paths are reported as opened without anything being started.
        h.startProgram = [](const QString &, const QStringList &) { return true; };
        h.openPath = [](const QString &) { return true; };
        form = std::make_unique<TCorvexForm>(*startup, QString(), h);
        form->show();
        // Waits for the first show, because some reports come only then (see the unwritable work
        // folder test).
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // Lets work queued during the show run before the test inspects messages or widgets.
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST(SkinTile, SizesFollowThePictureAndAPictureWithoutPixelsIsNotTiled)
{
    // Each side grows to the smallest multiple of itself that is at least 481 wide and 421 high.
    // For example, 100 wide needs 5 copies (500) and 50 high needs 9 (450); 600×500 is kept as it
    // is, and 481×1 becomes 481×421.
    EXPECT_EQ(skinTileSize({100, 50}), QSize(500, 450));
    EXPECT_EQ(skinTileSize({600, 500}), QSize(600, 500));
    EXPECT_EQ(skinTileSize({481, 1}), QSize(481, 421));
    // A picture with a zero side gives an empty size, so it is never tiled.
    EXPECT_TRUE(skinTileSize({0, 50}).isEmpty());
    EXPECT_TRUE(skinTileSize({50, 0}).isEmpty());
    EXPECT_TRUE(BuildSkinTile(QImage()).isNull());

    QImage picture(100, 50, QImage::Format_RGB32);
    picture.fill(Qt::black);
    // A single red pixel marks the origin of each copy, so copy (4, 8) puts its marker at (400,
    // 400).
    picture.setPixel(0, 0, qRgb(255, 0, 0));
    const QImage tile = BuildSkinTile(picture);
    ASSERT_EQ(tile.size(), QSize(500, 450));
    EXPECT_EQ(tile.pixel(400, 400), qRgb(255, 0, 0)); // the 5th copy across, 9th down
    // The pixel next to the marker is black, which shows the copies are placed unscaled.
    EXPECT_EQ(tile.pixel(401, 400), qRgb(0, 0, 0));
}

TEST(SkinTile, NeighbouringCellsJoinSeamlessly)
{
    // Every pixel of the 7×5 picture has its own colour, so an offset of even one pixel at a cell
    // edge would change the result.
    QImage picture(7, 5, QImage::Format_RGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            picture.setPixel(x, y, qRgb(x * 30, y * 50, 90));
    const QPixmap tile = QPixmap::fromImage(picture);
    QImage whole(60, 20, QImage::Format_RGB32), cells(60, 20, QImage::Format_RGB32);
    {
        QPainter p(&whole);
        TileBitmap(p, tile, QRect(0, 0, 60, 20));
    }
    {
        QPainter p(&cells);
        // White shows through wherever a cell leaves a gap, so a gap would make the two images
        // differ.
        p.fillRect(cells.rect(), Qt::white);
        // The cell edges at 23 and 42 are not multiples of 7. The pattern can only match the
        // single pass if each cell tiles from the common origin and not from its own corner.
        TileBitmapClipped(p, tile, QRect(0, 0, 23, 20));
        TileBitmapClipped(p, tile, QRect(23, 0, 19, 20));
        TileBitmapClipped(p, tile, QRect(42, 0, 18, 20));
        EXPECT_FALSE(p.hasClipping()); // the clipping is restored
    }
    EXPECT_EQ(whole, cells);
}

TEST(SkinPicture, MissingEmptyCorruptAndHugePicturesFallBackSoundly)
{
    testsupport::TempFolder dir;
    QString problem;
    // A folder without a skin file gives the built-in skin quietly.
    EXPECT_EQ(loadSkinPicture(dir.path(), &problem), builtInSkin());
    EXPECT_TRUE(problem.isEmpty()); // nothing to report, nothing written
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("SKIN.JPG"))));

    // Two unusable contents, an empty file and a broken one, are stored under the lower-case name.
    // Each gives the built-in skin, and the report names the file as it is on disk.
    for (const QByteArray &bad : {QByteArray(), QByteArray("\xFF\xD8\xFF\xE0 not really a jpeg", 22)}) {
        dir.write(QStringLiteral("skin.jpg"), bad);
        problem.clear();
        EXPECT_EQ(loadSkinPicture(dir.path(), &problem), builtInSkin());
        EXPECT_TRUE(problem.contains(QStringLiteral("skin.jpg"))) << problem.toStdString();
    }
    // A very wide picture is not an error. It is scaled so its long side becomes kMaxSkinSide, and
    // the 4:1 ratio leaves a height of 256.
    dir.write(QStringLiteral("skin.jpg"), jpeg(4000, 1000));
    problem.clear();
    const QImage big = loadSkinPicture(dir.path(), &problem);
    EXPECT_TRUE(problem.isEmpty());
    EXPECT_EQ(big.size(), QSize(kMaxSkinSide, 256));
    // The tile doubles the height from 256 to 512 to pass 421. The width is already past 481, so
    // it is not repeated.
    EXPECT_EQ(BuildSkinTile(big).size(), QSize(1024, 512));
}

TEST(GridWidths, ComputedFromTheFontAndReplacedByStoredOnes)
{
    const QList<int> titles = {0, 50, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10};
    const QList<int> w = scaleGridWidths(7, 21, titles, 4);
    // Column 1's expected 54 is its title width of 50 plus the last argument, 4; the other values
    // here are multiples of 7.
    EXPECT_EQ(w, (QList<int>{21, 54, 56, 14, 56, 56, 126, 70, 70, 70, 70, 70}));

    testsupport::TempFolder dir;
    // The file also holds another section, which the save must keep. The stored entries for
    // columns 2, 3 and 4 are 0, 120 and text that is not a number.
    dir.write(QStringLiteral("GrdFieldcfg.cfg"),
              "[Report grid]\r\nX.Y[1]=33\r\n[TMK5824 StringGrid]\r\nCorvexForm.StringGrid1[2]=0\r\n"
              "CorvexForm.StringGrid1[3]=120\r\nCorvexForm.StringGrid1[4]=abc\r\n");
    QList<int> widths = w;
    // Only columns 1 to 11 are read. An entry that is zero or not a number leaves the computed
    // width in place.
    LoadGridWidths(dir.file(QStringLiteral("GrdFieldcfg.cfg")), QStringLiteral("TMK5824 StringGrid"),
                   QStringLiteral("CorvexForm.StringGrid1"), widths, 1, 11);
    EXPECT_EQ(widths[2], 56);  // 0 is ignored
    EXPECT_EQ(widths[3], 120); // 120 is used
    EXPECT_EQ(widths[4], 56);  // no number
    // Changes one width so the save has something new to write.
    widths[5] = 99;
    ASSERT_TRUE(SaveGridWidths(dir.file(QStringLiteral("GrdFieldcfg.cfg")), QStringLiteral("TMK5824 StringGrid"),
                               QStringLiteral("CorvexForm.StringGrid1"), widths, 1, 11));
    const tmk::IniFile ini(dir.file(QStringLiteral("GrdFieldcfg.cfg")));
    // The unrelated section survives the save.
    EXPECT_EQ(ini.readInteger(QStringLiteral("Report grid"), QStringLiteral("X.Y[1]"), 0), 33);
    EXPECT_EQ(ini.readInteger(QStringLiteral("TMK5824 StringGrid"), QStringLiteral("CorvexForm.StringGrid1[5]"), 0), 99);
    // Column 11 was never changed yet reads back as 70, so the save writes every column in the
    // range.
    EXPECT_EQ(ini.readInteger(QStringLiteral("TMK5824 StringGrid"), QStringLiteral("CorvexForm.StringGrid1[11]"), 0), 70);
}

TEST(UIFont, AFaceThatDoesNotExistFallsBackToAFaceOfTheCharsetsScript)
{
    // An unknown face with charset 1 and a Latin code page falls back to a Latin family and keeps
    // the point size.
    const QFont latin = uiFont(QStringLiteral("No Such Face 42"), 12, 1, "windows-1252");
    EXPECT_TRUE(QFontDatabase::families(QFontDatabase::Latin).contains(latin.family())) << latin.family().toStdString();
    EXPECT_EQ(latin.pointSize(), 12);
    // Charset 1 and charset 0 defer to the code page (GBK gives Simplified Chinese, windows-1251
    // gives Cyrillic). Charset 204 gives Cyrillic even when the code page is GBK.
    EXPECT_EQ(writingSystemOf(1, "GBK"), QFontDatabase::SimplifiedChinese);
    EXPECT_EQ(writingSystemOf(204, "GBK"), QFontDatabase::Cyrillic);
    EXPECT_EQ(writingSystemOf(0, "windows-1251"), QFontDatabase::Cyrillic);
    // This part runs only where the system has a Simplified Chinese font. Charset 134 then picks
    // such a face over the named one, although the code page is Latin.
    if (!QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty()) {
        const QFont han = uiFont(QStringLiteral("MS Sans Serif"), 10, 134, "windows-1252");
        EXPECT_TRUE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).contains(han.family()))
            << han.family().toStdString();
    }
}

TEST(MainWindowLook, UnusableSkinIsReportedAndChangeSkinReplacesOnlyWithAUsablePicture)
{
    Window w;
    // An empty SKIN.JPG is present at start.
    w.dir.write(QStringLiteral("SKIN.JPG"), QByteArray());
    w.start();
    // The first start reports the unusable file exactly once and falls back to the built-in tile.
    ASSERT_EQ(w.messages.size(), 1);
    EXPECT_TRUE(w.messages[0].contains(QStringLiteral("SKIN.JPG")));
    EXPECT_EQ(currentSkinTile(*w.form).size(), skinTileSize(builtInSkin().size()));
    ASSERT_TRUE(w.form->action(QStringLiteral("ChangeskinItem"))->isEnabled());

    // Choosing a broken picture adds one message and leaves SKIN.JPG exactly as it was.
    w.dir.write(QStringLiteral("broken.jpg"), "garbage");
    w.fileAnswers << w.dir.file(QStringLiteral("broken.jpg"));
    w.form->runCommand(QStringLiteral("ChangeskinItem"));
    EXPECT_EQ(w.messages.size(), 2);
    EXPECT_EQ(w.dir.read(QStringLiteral("SKIN.JPG")), QByteArray()); // not replaced

    // A usable picture is copied byte for byte into SKIN.JPG without a message, and the tile is
    // rebuilt from its 100×50 size.
    const QByteArray good = jpeg(100, 50);
    w.dir.write(QStringLiteral("new.jpeg"), good);
    w.fileAnswers << w.dir.file(QStringLiteral("new.jpeg"));
    w.form->runCommand(QStringLiteral("ChangeskinItem"));
    EXPECT_EQ(w.messages.size(), 2);
    EXPECT_EQ(w.dir.read(QStringLiteral("SKIN.JPG")), good);
    EXPECT_EQ(currentSkinTile(*w.form).size(), QSize(500, 450));
}

TEST(MainWindowLook, FontCommandWritesFontOptionAppliesItAndKeepsTaggedWidgets)
{
    // The stored face does not exist, yet start reports nothing (checked next).
    Window w("[Font Option]\r\nFontName=No Such Face 42\r\nFontSize=9\r\nFontCharset=1\r\n");
    w.start();
    EXPECT_EQ(w.messages, QStringList());
    auto *tagged = new QLabel(QStringLiteral("tagged"), w.form.get());
    QFont own = tagged->font();
    own.setPointSize(21);
    own.setBold(true);
    tagged->setFont(own);
    // A Tag of -1 marks a widget whose own font the Font command keeps. The plain label has the
    // same font but no tag, so it is overwritten.
    tagged->setProperty("Tag", -1);
    auto *plain = new QLabel(QStringLiteral("plain"), w.form.get());
    plain->setFont(own);

    const int rowBefore = w.form->gridView()->verticalHeader()->defaultSectionSize();
    QFont chosen(QStringLiteral("DejaVu Sans"), 20);
    w.fontAnswer = chosen;
    w.form->runCommand(QStringLiteral("FontItem"));
    const tmk::IniFile cfg(w.dir.file(QStringLiteral("SYSTEM.CFG")));
    EXPECT_EQ(cfg.readString(QStringLiteral("Font Option"), QStringLiteral("FontName"), {}), chosen.family());
    EXPECT_EQ(cfg.readInteger(QStringLiteral("Font Option"), QStringLiteral("FontSize"), 0), 20);
    // The chosen font's family and size replace the stored ones, while the charset already in the
    // file stays at 1.
    EXPECT_EQ(cfg.readInteger(QStringLiteral("Font Option"), QStringLiteral("FontCharset"), 0), 1);
    EXPECT_EQ(w.form->gridView()->font().pointSize(), 20);
    const QFontMetrics fm(w.form->gridView()->font());
    // The row height is the new font's height plus its leading plus 4, so a larger font gives
    // taller rows.
    EXPECT_EQ(w.form->gridView()->verticalHeader()->defaultSectionSize(), fm.height() + fm.leading() + 4);
    EXPECT_GT(w.form->gridView()->verticalHeader()->defaultSectionSize(), rowBefore);
    EXPECT_EQ(tagged->font().pointSize(), 21);
    EXPECT_TRUE(tagged->font().bold());
    EXPECT_EQ(plain->font().pointSize(), 20);
    EXPECT_FALSE(plain->font().bold());
}

TEST(MainWindowLook, ColumnWidthsAreKeptBetweenRuns)
{
    Window w;
    w.start();
    const int computed = w.form->gridView()->columnWidth(4);
    // View column 2 is stored under the key with index 3.
    w.form->gridView()->setColumnWidth(2, 150); // column 3 of the grid
    // With the exit question answered 0, closing the form writes the widths to GrdFieldcfg.cfg.
    w.exitMode = 0;
    w.form->close();
    const tmk::IniFile ini(w.dir.file(QStringLiteral("GrdFieldcfg.cfg")));
    EXPECT_EQ(ini.readInteger(QStringLiteral("TMK5824 StringGrid"), QStringLiteral("CorvexForm.StringGrid1[3]"), 0), 150);
    w.start();
    EXPECT_EQ(w.form->gridView()->columnWidth(2), 150);
    // A column the user left alone comes back at its computed width.
    EXPECT_EQ(w.form->gridView()->columnWidth(4), computed);
}

TEST(MainWindowLook, AWorkFolderThatCannotBeWrittenIsReportedAtTheFirstShow)
{
    Window w("[TMK5824]\r\nWorkDir=/proc\r\n"); // no file can be made there, not even by root
    w.start();
    ASSERT_EQ(w.messages.size(), 1);
    EXPECT_TRUE(w.messages[0].contains(QStringLiteral("/proc"))) << w.messages[0].toStdString();
}

TEST(MainWindowLook, HintsAreAquaComeAfter518MsAndStay5180Ms)
{
    Window w;
    w.start();
    // The hint background is aqua (0, 255, 255) in the inactive tooltip palette.
    EXPECT_EQ(QToolTip::palette().color(QPalette::Inactive, QPalette::ToolTipBase), QColor(0, 255, 255));
    // The 518 ms delay is set both on the application style and on the style the form answers
    // with.
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 518);
    EXPECT_EQ(w.form->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, w.form.get()), 518);

    // A toolbar button asked for its hint shows it for 5180 ms; one with a time of its own keeps it.
    QToolButton *button = nullptr;
    // Takes the last visible toolbar button that has a hint.
    for (QToolButton *b : w.form->findChildren<QToolButton *>())
        if (b->isVisible() && !b->toolTip().isEmpty())
            button = b;
    ASSERT_TRUE(button);
    QLabel own(QStringLiteral("own"));
    own.setToolTip(QStringLiteral("own time"));
    own.setToolTipDuration(900);
    // Sends a tooltip request to the button and to a label that set its own duration. Each hint
    // must show with that widget's text.
    for (QWidget *target : {static_cast<QWidget *>(button), static_cast<QWidget *>(&own)}) {
        QHelpEvent e(QEvent::ToolTip, QPoint(2, 2), target->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(target, &e);
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text(), target->toolTip());
        QToolTip::hideText();
    }
    // Showing the hint gave the button a duration of 5180 ms, while the label keeps its own 900
    // ms.
    EXPECT_EQ(button->toolTipDuration(), 5180);
    EXPECT_EQ(own.toolTipDuration(), 900);

    // Started again, the program keeps one style of its own.
    QStyle *style = QApplication::style();
    w.start();
    // Starting the form a second time installs no new application style.
    EXPECT_EQ(QApplication::style(), style);
}

namespace {
// Pixels of a picture in the navy of the titles (antialiased edges aside).
int navyPixels(const QImage &image)
{
    // The colour bounds accept the navy (0, 0, 128) and the shades near it that antialiased text
    // edges produce.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += c.red() < 40 && c.green() < 40 && c.blue() > 100 && c.blue() < 160;
        }
    return n;
}
} // namespace

TEST(MainWindowLook, TitlesAndRowNumbersAreNavy)
{
    Window w;
    w.start();
    const QColor navy(0, 0, 128);
    ScaleGridView *grid = w.form->gridView();
    // Section 0's title foreground is navy in both headers of the scale grid.
    for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical})
        EXPECT_EQ(grid->model()->headerData(0, o, Qt::ForegroundRole).value<QBrush>().color(), navy) << int(o);
    // Drawn so, on the skin and without it.
    for (bool skin : {true, false}) {
        // The second round removes the skin with a null pixmap, so the headers are drawn on the
        // plain background.
        if (!skin)
            applySkinTile(*w.form, QPixmap());
        for (QHeaderView *h : {grid->horizontalHeader(), grid->verticalHeader()})
            EXPECT_GT(navyPixels(h->grab().toImage()), 0) << "skin " << skin << " orientation " << int(h->orientation());
    }

    TStatusForm &status = w.form->statusForm();
    QTableWidget *rows = status.grid();
    // The titles are navy through the header's palette, not a colour of their own per title.
    EXPECT_EQ(rows->horizontalHeader()->palette().color(QPalette::ButtonText), navy);
    EXPECT_GT(navyPixels(rows->horizontalHeader()->grab().toImage()), 0);
    // In the status grid, column 0 is navy in the first row and in row 97, but column 3 is not.
    EXPECT_EQ(rows->item(0, 0)->foreground().color(), navy);
    EXPECT_EQ(rows->item(97, 0)->foreground().color(), navy);
    EXPECT_NE(rows->item(0, 3)->foreground().color(), navy);
}
