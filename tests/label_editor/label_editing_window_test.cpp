// Editing a label on Tagsmith's real window, offscreen, with the mouse and the keyboard:
// placing, selecting, dragging and dragging off parts; the property panel's fields; the
// Background tab's tools, selection, stamp, undo, clipboard, .bmp files and the text tool.
// Each test checks the label model and the picture (or the label area's screen).
#include "test_support.h"
#include "window_texts.h"

#include "label_editor/label_document.h"
#include "label_editor/label_format.h"
#include "label_editor/ui/background_commands.h"
#include "label_editor/ui/label_surface.h"
#include "label_editor/ui/main_form.h"
#include "label_editor/ui/part_panel.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFontComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace tagsmith;

namespace {

bool black(const QImage &img, int x, int y)
{
    return (img.pixel(x, y) & 0xFFFFFF) == 0;
}

int blackCount(const QImage &img, QRect r = {})
{
    if (r.isNull())
        r = img.rect();
    r &= img.rect();
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += black(img, x, y);
    return n;
}

// The window on a new 56 x 40 mm label, its questions answered by the fixture.
struct Window {
    testsupport::TempFolder dir;
    std::unique_ptr<TMainForm> form;
    QStringList errors, warnings;
    QList<QString> inputs;
    QString picture; // the .bmp file the picture dialogs choose
    QString labelFile;
    LabelSurface *surface = nullptr;
    PartPanel *panel = nullptr;
    BackgroundCommands *bg = nullptr;

    explicit Window(const QByteArray &cfg = {})
    {
        if (!cfg.isEmpty())
            dir.write("SYSTEM.CFG", cfg);
        dir.write("tagsmith_en.lng", testsupport::shippedLanguageFile("label_editor", "tagsmith_en.lng"));
        form = std::make_unique<TMainForm>(dir.path());
        auto &h = form->hooks();
        h.askSave = [](const QString &, const QString &) { return SaveAnswer::No; };
        h.confirm = [](const QString &) { return true; };
        h.chooseFile = [this](bool, const QString &) { return labelFile; };
        h.input = [this](const QString &, const QString &, const QString &) -> std::optional<QString> {
            if (inputs.isEmpty())
                return std::nullopt;
            return inputs.takeFirst();
        };
        h.showError = [this](const QString &t) { errors << t; };
        h.showWarning = [this](const QString &t) { warnings << t; };
        h.choosePicture = [this](bool, const QStringList &) { return picture; };
        form->resize(1100, 800);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        surface = form->surface();
        panel = form->partPanel();
        bg = form->backgroundCommands();
    }
    ~Window() { form->document().modified = false; }

    Label &label() { return form->document().label; }
    void place(int part, QPoint at)
    {
        form->componentButton(part)->click();
        QTest::mouseClick(surface, Qt::LeftButton, {}, at);
    }
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = {})
    {
        QTest::mousePress(surface, Qt::LeftButton, mods, from);
        QTest::mouseMove(surface, (from + to) / 2);
        QTest::mouseMove(surface, to);
        QTest::mouseRelease(surface, Qt::LeftButton, mods, to);
    }
    QImage screen() { return surface->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    void backgroundTab() { QTest::mouseClick(bg->tabs(), Qt::LeftButton, {}, bg->tabs()->tabRect(1).center()); }
    void componentTab() { QTest::mouseClick(bg->tabs(), Qt::LeftButton, {}, bg->tabs()->tabRect(0).center()); }
    void tool(int t) { bg->toolButton(t)->click(); }
    void type(QLineEdit *box, const QString &text)
    {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    }
    // A combo box chosen from its list by the user.
    static void choose(QComboBox *box, int index)
    {
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
};

QRgb red() { return qRgb(255, 0, 0); }

TEST(TagsmithEditing, PlaceSelectDragAndDragOffWithTheMouse)
{
    Window w;
    w.place(PartWeight, QPoint(40, 60));
    w.place(PartValidDate, QPoint(200, 200));
    ASSERT_TRUE(w.label().present(PartWeight));
    EXPECT_EQ(w.form->document().currentPart, PartValidDate);

    // A click on the weight selects it; the panel shows it.
    QTest::mouseClick(w.surface, Qt::LeftButton, {}, QPoint(45, 65));
    EXPECT_EQ(w.form->document().currentPart, PartWeight);
    EXPECT_EQ(w.panel->PartsComboBox->currentData().toInt(), PartWeight);
    EXPECT_EQ(w.panel->LeftProp->text(), QStringLiteral(" 5.000"));

    // Dragged by (50, 20): the model moves, the panel and the screen follow.
    w.form->document().modified = false;
    w.drag(QPoint(45, 65), QPoint(95, 85));
    EXPECT_EQ(w.label().part(PartWeight).x, 90);
    EXPECT_EQ(w.label().part(PartWeight).y, 80);
    EXPECT_TRUE(w.form->document().modified);
    EXPECT_EQ(w.form->document().workState, 0);
    EXPECT_EQ(w.panel->LeftProp->text(), QStringLiteral("11.250"));
    EXPECT_EQ(w.panel->TopProp->text(), QStringLiteral("10.000"));
    const QImage shot = w.screen();
    EXPECT_EQ(shot.pixel(90, 80) & 0xFFFFFF, red() & 0xFFFFFF); // the current part's frame
    EXPECT_NE(shot.pixel(40, 60) & 0xFFFFFF, red() & 0xFFFFFF);
    // The status bar reads the mouse position.
    auto *status = w.form->findChild<QLabel *>(QStringLiteral("Status1"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), QStringLiteral("X = 11.875mm , Y = 10.625mm"));

    // Dragged left past the edge: pinned at 0, still there.
    w.drag(QPoint(95, 85), QPoint(0, 85));
    EXPECT_EQ(w.label().part(PartWeight).x, 0);
    EXPECT_TRUE(w.label().present(PartWeight));
    // Dragged to the right edge: removed, its button pops up, the next part is current.
    w.drag(QPoint(5, 85), QPoint(460, 85));
    EXPECT_FALSE(w.label().present(PartWeight));
    EXPECT_FALSE(w.form->componentButton(PartWeight)->isChecked());
    EXPECT_EQ(w.form->document().currentPart, PartValidDate);
    EXPECT_EQ(w.panel->PartsComboBox->findData(PartWeight), -1);
    EXPECT_EQ(w.screen().pixel(1, 80) & 0xFFFFFF, 0xFFFFFFu);
}

// The press that places an armed part is also a press on it: moving before the release drags
// it, and the release ends the drag (the x and y boxes, the modified flag, the arrow cursor).
TEST(TagsmithEditing, PlacingAPartAndMovingBeforeTheReleaseDragsItInOneGesture)
{
    Window w;
    w.form->componentButton(PartWeight)->click();
    w.form->document().modified = false;
    w.drag(QPoint(40, 60), QPoint(100, 90));
    ASSERT_TRUE(w.label().present(PartWeight));
    EXPECT_EQ(w.label().part(PartWeight).x, 100);
    EXPECT_EQ(w.label().part(PartWeight).y, 90);
    EXPECT_EQ(w.form->document().currentPart, PartWeight);
    EXPECT_EQ(w.form->document().workState, 0);
    EXPECT_TRUE(w.form->document().modified);
    EXPECT_EQ(w.panel->LeftProp->text(), QStringLiteral("12.500"));
    EXPECT_EQ(w.panel->TopProp->text(), QStringLiteral("11.250"));
    EXPECT_EQ(w.surface->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(w.form->componentButton(PartWeight)->isChecked());

    // Moved off the label in the same gesture: placed, then removed.
    w.form->componentButton(PartPrice)->click();
    w.drag(QPoint(300, 30), QPoint(460, 30));
    EXPECT_FALSE(w.label().present(PartPrice));
    EXPECT_FALSE(w.form->componentButton(PartPrice)->isChecked());
}

TEST(TagsmithEditing, AustraliaNeverDragsAndDisenableEditOnlyReadsTheMouse)
{
    {
        Window w("[Language]\r\nCode=Australia\r\n");
        w.place(PartWeight, QPoint(40, 60));
        w.form->document().modified = false;
        w.drag(QPoint(45, 65), QPoint(95, 85));
        EXPECT_EQ(w.label().part(PartWeight).x, 40);
        EXPECT_FALSE(w.form->document().modified);
        // The press showed the move cursor; only a drag end would take it back.
        EXPECT_EQ(w.surface->cursor().shape(), Qt::SizeAllCursor);
    }
    {
        Window w("[Default]\r\nDisenableEdit=1\r\n");
        w.form->componentButton(PartWeight)->click();
        QTest::mouseClick(w.surface, Qt::LeftButton, {}, QPoint(40, 60));
        QTest::mouseMove(w.surface, QPoint(16, 8));
        EXPECT_FALSE(w.label().present(PartWeight));
        EXPECT_EQ(w.form->findChild<QLabel *>(QStringLiteral("Status1"))->text(),
                  QStringLiteral("X =  2.000mm , Y =  1.000mm"));
    }
}

TEST(TagsmithEditing, ATurnedBarcodeDroppedOnAShortLabelStopsAtTheTopWithAWarning)
{
    Window w;
    w.inputs = {QStringLiteral("56"), QStringLiteral("20")};
    w.form->NewItemClick();
    ASSERT_EQ(w.label().height(), 160);
    w.place(PartBarcode, QPoint(10, 10));
    Window::choose(w.panel->BarCodeDirection, 1); // 90 degrees
    EXPECT_EQ(w.label().part(PartBarcode).direction, 1);
    w.drag(QPoint(20, 20), QPoint(30, 30));
    EXPECT_EQ(w.label().part(PartBarcode).y, 0);
    EXPECT_EQ(w.label().part(PartBarcode).direction, 2); // turned to 270 degrees
    EXPECT_EQ(w.panel->BarCodeDirection->currentText(), QStringLiteral("270"));
    ASSERT_EQ(w.warnings.size(), 1);
}

// A part whose columns follow the label width keeps its rows when it becomes current: the
// bottom part is placed with two (its rows box is disabled, so nothing else could give them),
// and a message of three rows read from a file keeps them; the file and the format block carry
// what the part holds.
TEST(TagsmithEditing, APartOfAutomaticColumnsKeepsItsRowsWhenItBecomesCurrent)
{
    Window w;
    LabelEnv env;
    const auto formatRows = [&](int part) {
        return quint8(MakeLabelFormat(w.label(), CompositionPanel{}, env)[8 + 8 * part + 7]);
    };
    w.place(PartBottom, QPoint(100, 250));
    ASSERT_TRUE(w.label().present(PartBottom));
    EXPECT_EQ(w.form->document().currentPart, PartBottom);
    EXPECT_EQ(w.label().part(PartBottom).columns, 448 / 8);
    EXPECT_EQ(w.label().part(PartBottom).rows, 2);
    EXPECT_EQ(w.panel->RowsProp->currentIndex(), 1);
    EXPECT_FALSE(w.panel->RowsProp->isEnabled());
    EXPECT_EQ(formatRows(PartBottom), 2);

    // A file whose message 1 (three rows) and bottom (two) still have automatic columns.
    Label file = NewLabel(56, 40, 6, env);
    placePart(file, PartMessage1, 0, 40, env);
    placePart(file, PartBottom, 0, 250, env);
    QByteArray bytes = labelFileBytes(file, tmk::LabelFile::BL, env);
    for (const auto &[part, rows] : {std::pair{PartMessage1, 3}, std::pair{PartBottom, 2}}) {
        const int at = 4 + 6 + 16 * part;   // "BL", the version, then the header's part records
        bytes[at + 6] = char(0xFF);
        bytes[at + 7] = char(0xFF);
        bytes[at + 8] = char(rows);
        bytes[at + 9] = 0;
    }
    w.dir.write("auto.scr", bytes);
    ASSERT_TRUE(w.form->OpenscrFile(w.dir.file("auto.scr")));
    EXPECT_EQ(w.form->document().currentPart, PartBottom);   // still present: it stays current
    EXPECT_EQ(w.label().part(PartBottom).columns, 448 / 8);
    EXPECT_EQ(w.label().part(PartBottom).rows, 2);
    ASSERT_EQ(w.label().part(PartMessage1).columns, -1);
    Window::choose(w.panel->PartsComboBox, w.panel->PartsComboBox->findData(int(PartMessage1)));
    EXPECT_EQ(w.form->document().currentPart, PartMessage1);
    EXPECT_EQ(w.label().part(PartMessage1).columns, 448 / 8);
    EXPECT_EQ(w.label().part(PartMessage1).rows, 3);
    EXPECT_EQ(w.panel->RowsProp->currentIndex(), 2);
    EXPECT_EQ(formatRows(PartMessage1), 3);
    EXPECT_EQ(formatRows(PartBottom), 2);
    ASSERT_TRUE(w.form->Save1Click());
    Label saved;
    QString error;
    ASSERT_TRUE(readLabelBytes(w.dir.read("auto.scr"), saved, env, &error)) << error.toStdString();
    EXPECT_EQ(saved.part(PartMessage1).rows, 3);
    EXPECT_EQ(saved.part(PartBottom).rows, 2);
}

TEST(TagsmithEditing, EveryPanelFieldChangesThePart)
{
    Window w;
    w.place(PartName, QPoint(100, 10));
    w.place(PartPrice, QPoint(200, 100));
    w.place(PartBarcode, QPoint(10, 150));
    w.place(PartMessage1, QPoint(0, 280));
    auto pick = [&](int part) { Window::choose(w.panel->PartsComboBox, w.panel->PartsComboBox->findData(part)); };

    pick(PartPrice);
    EXPECT_EQ(w.form->document().currentPart, PartPrice);
    EXPECT_FALSE(w.panel->LeftProp->isEnabled()); // the price's x is not edited here
    w.type(w.panel->TopProp, QStringLiteral("10.0625")); // 80.5 dots: halves go to the even dot
    EXPECT_EQ(w.label().part(PartPrice).y, 80);
    w.type(w.panel->TopProp, QStringLiteral("abc"));
    ASSERT_EQ(w.errors.size(), 1);
    EXPECT_EQ(w.errors.last(), QStringLiteral("Invalid top coordinate"));
    EXPECT_EQ(w.panel->TopProp->text(), QStringLiteral("10.000"));
    w.type(w.panel->TopProp, QStringLiteral("45"));
    EXPECT_EQ(w.errors.size(), 2); // 360 dots lie below the label
    EXPECT_EQ(w.label().part(PartPrice).y, 80);
    w.type(w.panel->WidthProp, QStringLiteral("11"));
    EXPECT_EQ(w.errors.last(), QStringLiteral("The total number of rows can only be between 1~10"));
    EXPECT_EQ(w.panel->WidthProp->selectedText(), QStringLiteral("11")); // kept for correction
    w.type(w.panel->WidthProp, QStringLiteral("7"));
    EXPECT_EQ(w.label().part(PartPrice).columns, 7);
    Window::choose(w.panel->BarCodeFormat, 2);
    EXPECT_EQ(w.label().part(PartPrice).alignment, 2);
    w.panel->FontProp->setFocus();
    w.panel->FontProp->setCurrentRow(17);
    EXPECT_EQ(w.label().part(PartPrice).font, 17);

    pick(PartName);
    w.type(w.panel->LeftProp, QStringLiteral("2.5"));
    EXPECT_EQ(w.label().part(PartName).x, 20);
    w.type(w.panel->WidthProp, QStringLiteral("40"));
    EXPECT_EQ(w.label().part(PartName).rows, 2); // 40 div (448 div 16 + 1) + 1
    EXPECT_EQ(w.panel->RowsProp->currentIndex(), 1);
    const int errors = w.errors.size();
    w.panel->FontProp->setCurrentRow(2);
    QTest::keyClick(w.panel->FontProp, Qt::Key_Down); // passes over entry 3 for the name
    EXPECT_EQ(w.label().part(PartName).font, 4);
    w.panel->FontProp->setCurrentRow(3); // font 3 is refused for the name
    EXPECT_EQ(w.warnings.size(), 1);
    EXPECT_EQ(w.label().part(PartName).font, 4);
    EXPECT_EQ(w.panel->FontProp->currentRow(), 4);
    EXPECT_EQ(w.errors.size(), errors);
    Window::choose(w.panel->BarCodeFormat, 2); // right: two thirds of the label
    EXPECT_EQ(w.label().part(PartName).x, 298);
    Window::choose(w.panel->BarCodeDirection, 1); // turned: the alignment box goes off
    EXPECT_EQ(direction(w.label().part(PartName)), 2);
    EXPECT_FALSE(w.panel->BarCodeFormat->isEnabled());
    Window::choose(w.panel->CboxFontStyle, 1);
    EXPECT_EQ(w.label().part(PartName).direction, 0x12);

    pick(PartMessage1);
    EXPECT_TRUE(w.panel->RowsProp->isEnabled());
    Window::choose(w.panel->RowsProp, 2);
    EXPECT_EQ(w.label().part(PartMessage1).rows, 3);
    w.type(w.panel->WidthProp, QStringLiteral("99999"));
    EXPECT_EQ(w.label().part(PartMessage1).columns, 32767 / 8); // capped, never wrapped

    pick(PartBarcode);
    Window::choose(w.panel->BarCodeFormat, 1);
    EXPECT_EQ(w.label().part(PartBarcode).columns, 328);
    Window::choose(w.panel->BarCodeProp, 6);
    EXPECT_EQ(w.label().part(PartBarcode).font, 6);
    EXPECT_EQ(GetPartHeight(w.label(), PartBarcode, LabelEnv{}), 142);
    EXPECT_FALSE(w.panel->CboxFontStyle->isEnabled());

    // The screen shows the changed barcode: its red frame is 142 dots tall now.
    const QImage shot = w.screen();
    EXPECT_EQ(shot.pixel(10, 150 + 141) & 0xFFFFFF, red() & 0xFFFFFF);

    {
        const QString out = testsupport::programBinDir() + QStringLiteral("/../screens");
        QDir().mkpath(out);
        EXPECT_TRUE(w.form->grab().save(out + QStringLiteral("/property_panel.png")));
    }

    // The print direction is stored with the label but is no change to ask about.
    w.form->document().modified = false;
    Window::choose(w.panel->CboxPrintDirect, 4);
    EXPECT_EQ(w.label().header.printDirection, 19);
    EXPECT_FALSE(w.form->document().modified);

    // The QR button opens the QR settings the window gives it.
    EXPECT_TRUE(w.panel->btn1->isEnabled());
    int shown = 0;
    w.form->setQrSettingsHandler([&shown] { ++shown; });
    QTest::mouseClick(w.panel->btn1, Qt::LeftButton);
    EXPECT_EQ(shown, 1);
}

TEST(TagsmithEditing, SelectStampAndUndoOnTheBackgroundTab)
{
    Window w;
    w.place(PartWeight, QPoint(300, 250));
    w.backgroundTab();
    EXPECT_TRUE(w.form->backgroundEditor().backgroundMode());
    EXPECT_TRUE(w.bg->editMenu()->menuAction()->isVisible());
    EXPECT_FALSE(w.form->action(QStringLiteral("NewItem"))->isEnabled());
    EXPECT_FALSE(w.panel->LeftProp->isEnabled());

    w.tool(ToolRectFill);
    w.drag(QPoint(10, 10), QPoint(30, 30));
    EXPECT_EQ(blackCount(w.label().bitmap), 400);
    EXPECT_TRUE(w.form->action(QStringLiteral("UndoItem"))->isEnabled());
    // The tab opened again offers Undo only after the next snapshot.
    w.componentTab();
    w.backgroundTab();
    EXPECT_FALSE(w.form->action(QStringLiteral("UndoItem"))->isEnabled());
    w.tool(ToolPencil);
    w.drag(QPoint(200, 200), QPoint(200, 230));
    EXPECT_TRUE(w.form->action(QStringLiteral("UndoItem"))->isEnabled());
    QTest::keyClick(w.form.get(), Qt::Key_Backspace, Qt::AltModifier);
    EXPECT_EQ(blackCount(w.label().bitmap), 400);

    // Lift it with the select tool, stamp a copy with Ctrl and move the lifted one away.
    w.tool(ToolSelect);
    w.drag(QPoint(5, 5), QPoint(35, 35));
    EXPECT_TRUE(w.form->action(QStringLiteral("CopyItem"))->isEnabled());
    EXPECT_EQ(blackCount(w.label().bitmap), 0);
    w.drag(QPoint(20, 20), QPoint(120, 20), Qt::ControlModifier);
    EXPECT_EQ(blackCount(w.label().bitmap), 400); // the stamped copy
    const QImage shot = w.screen();
    EXPECT_TRUE(black(shot, 115, 15));  // the floating one shows at its new place
    EXPECT_EQ(blackCount(shot, QRect(10, 10, 20, 20)), 400);
    QTest::mouseClick(w.surface, Qt::LeftButton, {}, QPoint(300, 200)); // a click outside drops it
    EXPECT_FALSE(w.form->backgroundEditor().hasSelection());
    EXPECT_EQ(blackCount(w.label().bitmap), 800);
    EXPECT_FALSE(w.form->action(QStringLiteral("CopyItem"))->isEnabled());

    // Alt+Backspace undoes the rectangle; the parts were never touched.
    QTest::keyClick(w.form.get(), Qt::Key_Backspace, Qt::AltModifier);
    EXPECT_EQ(blackCount(w.label().bitmap), 0);
    EXPECT_FALSE(w.form->action(QStringLiteral("UndoItem"))->isEnabled());
    EXPECT_TRUE(w.label().present(PartWeight));

    w.componentTab();
    EXPECT_FALSE(w.form->backgroundEditor().backgroundMode());
    EXPECT_FALSE(w.bg->editMenu()->menuAction()->isVisible());
    EXPECT_TRUE(w.form->action(QStringLiteral("NewItem"))->isEnabled());
    EXPECT_EQ(w.form->document().currentPart, PartNone);
}

TEST(TagsmithEditing, UndoNeverCrossesLabels)
{
    Window w;
    w.backgroundTab();
    w.tool(ToolRectFill);
    w.drag(QPoint(10, 10), QPoint(30, 30));
    w.componentTab();
    ASSERT_FALSE(w.form->document().undo.isEmpty());
    w.inputs = {QStringLiteral("30"), QStringLiteral("20")};
    w.form->ResizeItemClick();
    EXPECT_TRUE(w.form->document().undo.isEmpty());

    w.backgroundTab();
    w.tool(ToolRectFill);
    w.drag(QPoint(10, 10), QPoint(30, 30));
    w.componentTab();
    w.inputs = {QStringLiteral("56"), QStringLiteral("40")};
    w.form->NewItemClick();
    EXPECT_TRUE(w.form->document().undo.isEmpty());

    w.backgroundTab();
    w.tool(ToolRectFill);
    w.drag(QPoint(10, 10), QPoint(30, 30));
    w.componentTab();
    w.labelFile = w.dir.file("a.scr");
    ASSERT_TRUE(w.form->SaveAs1Click());
    w.backgroundTab();
    w.drag(QPoint(50, 50), QPoint(60, 60));
    w.componentTab();
    ASSERT_FALSE(w.form->document().undo.isEmpty());
    w.form->Open1Click();
    EXPECT_TRUE(w.form->document().undo.isEmpty());
    EXPECT_EQ(blackCount(w.label().bitmap), 400); // as saved
}

TEST(TagsmithEditing, PasteAPictureFromTheClipboardAndFromBmpFiles)
{
    Window w;
    QImage grey(20, 10, QImage::Format_RGB32);
    grey.fill(qRgb(200, 200, 200));
    for (int x = 0; x < 20; ++x)
        grey.setPixel(x, 5, qRgb(0, 0, 0));
    QApplication::clipboard()->setImage(grey);
    w.backgroundTab();
    ASSERT_TRUE(w.form->action(QStringLiteral("PasteItem"))->isEnabled());
    QTest::keyClick(w.form.get(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(w.form->backgroundEditor().hasSelection());
    EXPECT_EQ(w.form->backgroundEditor().selectionRect(), QRect(0, 0, 20, 10));
    EXPECT_TRUE(w.bg->toolButton(ToolSelect)->isChecked());
    EXPECT_FALSE(w.form->action(QStringLiteral("CutItem"))->isEnabled()); // not by a paste
    w.drag(QPoint(5, 5), QPoint(105, 55)); // move it
    w.tool(ToolPencil);                    // another tool drops it
    EXPECT_EQ(blackCount(w.label().bitmap), 20); // only the pure black row
    EXPECT_TRUE(black(w.label().bitmap, 100, 55));

    // A picture that is too large is refused with a message; the label stays as it was.
    const QImage before = w.label().bitmap;
    QImage huge(kMaxPastePicture + 10, 4, QImage::Format_RGB32);
    huge.fill(Qt::black);
    QApplication::clipboard()->setImage(huge);
    w.bg->PasteItemClick();
    ASSERT_EQ(w.errors.size(), 1);
    EXPECT_EQ(w.errors.last(), QStringLiteral("The picture is too large (4106 x 4 dots)."));
    EXPECT_FALSE(w.form->backgroundEditor().hasSelection());
    EXPECT_EQ(w.label().bitmap, before);

    // Copy to a .bmp, Paste from it: the same picture comes back.
    w.tool(ToolSelect);
    w.drag(QPoint(95, 50), QPoint(125, 60));
    ASSERT_TRUE(w.form->action(QStringLiteral("CopytoItem"))->isEnabled());
    w.picture = w.dir.file("piece.bmp");
    w.bg->CopytoItemClick();
    const QImage written(w.picture);
    ASSERT_FALSE(written.isNull());
    EXPECT_EQ(written.size(), QSize(30, 10));
    EXPECT_EQ(blackCount(written.convertToFormat(QImage::Format_RGB32)), 20);
    EXPECT_EQ(w.bg->pictureHistory().value(0), w.picture);
    w.bg->Pastefrom1Click();
    ASSERT_TRUE(w.form->backgroundEditor().hasSelection());
    EXPECT_EQ(w.form->backgroundEditor().selectionRect(), QRect(0, 0, 30, 10));
    EXPECT_EQ(blackCount(w.form->backgroundEditor().selectionPicture()), 20);

    // A picture sent by another program as encoded data is measured before it is decoded.
    {
        w.form->backgroundEditor().UnSelect();
        QImage wide(20000, 1, QImage::Format_Mono);
        wide.fill(0);
        QByteArray png;
        QBuffer buf(&png);
        ASSERT_TRUE(wide.save(&buf, "PNG"));
        auto *mime = new QMimeData;
        mime->setData(QStringLiteral("image/png"), png);
        QApplication::clipboard()->setMimeData(mime);
        const QImage kept = w.label().bitmap;
        const int errors = w.errors.size();
        w.bg->PasteItemClick();
        EXPECT_EQ(w.errors.size(), errors + 1);
        EXPECT_FALSE(w.form->backgroundEditor().hasSelection());
        EXPECT_EQ(w.label().bitmap, kept);
    }

    // A truncated .bmp and a file that is no picture: a message, nothing pasted.
    w.form->backgroundEditor().UnSelect();
    const QImage kept = w.label().bitmap;
    QFile f(w.picture);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    w.dir.write("cut.bmp", f.readAll().left(40));
    w.dir.write("text.bmp", "no picture at all");
    for (const char *name : {"cut.bmp", "text.bmp"}) {
        w.picture = w.dir.file(QString::fromLatin1(name));
        const int errors = w.errors.size();
        w.bg->Pastefrom1Click();
        EXPECT_EQ(w.errors.size(), errors + 1) << name;
        EXPECT_FALSE(w.form->backgroundEditor().hasSelection());
        EXPECT_EQ(w.label().bitmap, kept);
    }
}

// Ctrl+V on the Component tab: the picture floats at the top-left corner and is shown once
// (the tab's later repaints do not show it); a second Ctrl+V replaces it, and only the last one
// goes into the picture when the Background tab opens.
TEST(TagsmithEditing, CtrlVOnTheComponentTabReplacesAnEarlierPasteAndShowsIt)
{
    Window w;
    QImage first(30, 20, QImage::Format_RGB32);
    first.fill(Qt::black);
    QApplication::clipboard()->setImage(first);
    ASSERT_TRUE(w.form->action(QStringLiteral("PasteItem"))->isEnabled());
    QTest::keyClick(w.form.get(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(w.form->backgroundEditor().hasSelection());
    EXPECT_EQ(w.form->backgroundEditor().selectionRect(), QRect(0, 0, 30, 20));
    EXPECT_TRUE(w.form->document().modified);
    EXPECT_TRUE(black(w.screen(), 25, 15));        // shown on the label area
    EXPECT_FALSE(black(w.label().bitmap, 25, 15)); // not yet in the picture
    EXPECT_FALSE(black(w.screen(), 25, 15));       // and not by the next repaint

    QImage second(10, 10, QImage::Format_RGB32);
    second.fill(Qt::black);
    QApplication::clipboard()->setImage(second);
    QTest::keyClick(w.form.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(w.form->backgroundEditor().selectionRect(), QRect(0, 0, 10, 10));
    const QImage shot = w.screen();
    EXPECT_TRUE(black(shot, 5, 5));
    EXPECT_FALSE(black(shot, 25, 15));
    EXPECT_EQ(blackCount(w.label().bitmap), 0);

    w.backgroundTab();
    EXPECT_FALSE(w.form->backgroundEditor().hasSelection());
    EXPECT_EQ(blackCount(w.label().bitmap), 100); // the second picture alone
}

TEST(TagsmithEditing, TypeTextTurnedBy90Degrees)
{
    Window w;
    w.backgroundTab();
    Window::choose(w.panel->BarCodeDirection, 1); // the text tool's direction: 90 degrees
    w.tool(ToolText);
    QTest::mouseClick(w.surface, Qt::LeftButton, {}, QPoint(100, 200));
    QTest::keyClicks(w.surface, QStringLiteral("HX"));
    QTest::keyClick(w.surface, Qt::Key_Backspace);
    QTest::keyClicks(w.surface, QStringLiteral("I"));
    EXPECT_EQ(w.form->backgroundEditor().pendingText(), QStringLiteral("HI"));
    // Typed by an input method (Chinese).
    QInputMethodEvent im;
    im.setCommitString(QStringLiteral("中"));
    QApplication::sendEvent(w.surface, &im);
    EXPECT_EQ(w.form->backgroundEditor().pendingText(), QStringLiteral("HI中"));
    // The screen shows it before it is placed; the picture not yet.
    EXPECT_GT(blackCount(w.screen(), QRect(100, 100, 40, 100)), 0);
    EXPECT_EQ(blackCount(w.label().bitmap), 0);

    // Pasted clipboard text is typed, at most 256 bytes of it, also from a text of 1 MB.
    QApplication::clipboard()->setText(QString(1 << 20, u'1'));
    ASSERT_TRUE(w.form->action(QStringLiteral("PasteItem"))->isEnabled());
    QTest::keyClick(w.form.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(w.form->backgroundEditor().pendingText().size(), 3 + 256);
    for (int i = 0; i < 256; ++i)
        QTest::keyClick(w.surface, Qt::Key_Backspace);
    EXPECT_EQ(w.form->backgroundEditor().pendingText(), QStringLiteral("HI中"));
    const QString out = testsupport::programBinDir() + QStringLiteral("/../screens");
    QDir().mkpath(out);
    QTest::qWait(20); // the window's layout follows the hidden component panel
    EXPECT_TRUE(w.form->grab().save(out + QStringLiteral("/background_tab.png")));

    w.tool(ToolLine); // places it
    const QImage &pic = w.label().bitmap;
    const int n = blackCount(pic);
    EXPECT_GT(n, 20);
    // Turned counter-clockwise: it runs up from the point, right of x.
    EXPECT_EQ(blackCount(pic, QRect(100, 100, 40, 101)), n);
    EXPECT_EQ(blackCount(pic, QRect(0, 201, 448, 119)), 0);
    // Taller than wide: the text runs upwards.
    int top = 200, right = 100;
    for (int y = 0; y < pic.height(); ++y)
        for (int x = 0; x < pic.width(); ++x)
            if (black(pic, x, y)) {
                top = std::min(top, y);
                right = std::max(right, x);
            }
    EXPECT_GT(200 - top, right - 100);
    EXPECT_TRUE(w.form->document().modified);
}

TEST(TagsmithEditing, RefreshRereadsTheScaleFontAndTheViewItemsHideThePanels)
{
    Window w("[Scale Font]\r\nSBCS Name=DejaVu Sans Mono\r\nSBCS Weight=7\r\n");
    EXPECT_EQ(w.form->weightBox()->currentText(), QStringLiteral("BOLD"));
    w.dir.write("SYSTEM.CFG", "[Scale Font]\r\nSBCS Name=DejaVu Serif\r\nSBCS Weight=2\r\n");
    QTest::keyClick(w.form.get(), Qt::Key_F5);
    EXPECT_EQ(w.form->weightBox()->currentIndex(), 2);
    EXPECT_EQ(w.form->faceBox()->currentFont().family(), QStringLiteral("DejaVu Serif"));

    QAction *property = w.form->action(QStringLiteral("CompPropertyItem"));
    ASSERT_TRUE(property->isChecked());
    property->trigger();
    EXPECT_FALSE(w.panel->isVisible());
    property->trigger();
    EXPECT_TRUE(w.panel->isVisible());
    EXPECT_FALSE(w.form->action(QStringLiteral("PaintToolItem"))->isEnabled());
    EXPECT_GE(w.form->minimumSize().width(), 476);
    EXPECT_GE(w.form->minimumSize().height(), 422);
}

TEST(TagsmithEditing, AfterABoxWasUsedTheKeysGoToTheLabelAgain)
{
    Window w;
    w.form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.form.get()));
    w.backgroundTab();
    w.tool(ToolText);
    QTest::mouseClick(w.surface, Qt::LeftButton, {}, QPoint(100, 200));
    auto *size = w.form->findChild<QComboBox *>(QStringLiteral("SizeCB"));
    auto *face = w.form->findChild<QComboBox *>(QStringLiteral("FontCB"));
    ASSERT_TRUE(size && face);
    EXPECT_FALSE(face->isEditable()); // a face is chosen from the list, never typed
    // The direction box (90), the size box and the face box, each chosen with the keyboard
    // as a user who opened it would; then "2" is typed.
    struct Box { const char *name; QComboBox *box; };
    for (const Box &b : {Box{"direction", w.panel->BarCodeDirection}, Box{"size", size}, Box{"face", face}}) {
        SCOPED_TRACE(b.name);
        b.box->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return b.box->hasFocus(); }, 1000));
        const int before = b.box->currentIndex();
        QTest::keyClick(b.box, Qt::Key_Down);
        EXPECT_NE(b.box->currentIndex(), before);
        EXPECT_TRUE(w.surface->hasFocus());
        const QString text = w.form->backgroundEditor().pendingText();
        const int chosen = b.box->currentIndex();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("2"));
        EXPECT_EQ(b.box->currentIndex(), chosen);
        EXPECT_EQ(w.form->backgroundEditor().pendingText(), text + u'2');
    }
    EXPECT_EQ(w.form->backgroundEditor().textDirection, 1); // 90 stays: "2" did not pick 270

    // The part panel's boxes and the font list hand the keys back as well.
    w.componentTab();
    w.place(PartName, QPoint(100, 10));
    w.panel->BarCodeDirection->setFocus();
    QTest::keyClick(w.panel->BarCodeDirection, Qt::Key_Down);
    EXPECT_TRUE(w.surface->hasFocus());
    const QRect row = w.panel->FontProp->visualItemRect(w.panel->FontProp->item(1));
    QTest::mouseClick(w.panel->FontProp->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(w.label().part(PartName).font, 1);
    EXPECT_TRUE(w.surface->hasFocus());
}

TEST(TagsmithEditing, ARefusedFontIsNotLeftHighlighted)
{
    Window w;
    w.place(PartName, QPoint(100, 10));
    QListWidget *fonts = w.panel->FontProp;
    fonts->setCurrentRow(2);
    ASSERT_EQ(w.label().part(PartName).font, 2);
    // Font 3 (the number font) cannot be used for the name: clicked, it is refused and the
    // list still shows font 2 as the chosen one.
    const QRect row = fonts->visualItemRect(fonts->item(3));
    QTest::mouseClick(fonts->viewport(), Qt::LeftButton, {}, row.center());
    QCoreApplication::processEvents();
    EXPECT_EQ(w.warnings.size(), 1);
    EXPECT_EQ(w.label().part(PartName).font, 2);
    EXPECT_EQ(fonts->currentRow(), 2);
    ASSERT_EQ(fonts->selectedItems().size(), 1);
    EXPECT_EQ(fonts->row(fonts->selectedItems().first()), 2);
    EXPECT_FALSE(fonts->item(3)->isSelected());
    {
        const QString out = testsupport::programBinDir() + QStringLiteral("/../screens");
        QDir().mkpath(out);
        EXPECT_TRUE(w.panel->grab().save(out + QStringLiteral("/refused_font.png")));
    }
    // Dragged over from an allowed row, it is not chosen either.
    QTest::mousePress(fonts->viewport(), Qt::LeftButton, {}, fonts->visualItemRect(fonts->item(4)).center());
    QMouseEvent move(QEvent::MouseMove, row.center(), fonts->viewport()->mapToGlobal(row.center()), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fonts->viewport(), &move);
    QTest::mouseRelease(fonts->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(w.label().part(PartName).font, 4);
    EXPECT_FALSE(fonts->item(3)->isSelected());
    EXPECT_EQ(fonts->currentRow(), 4);
}

} // namespace
