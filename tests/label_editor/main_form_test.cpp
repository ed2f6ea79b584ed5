// Tagsmith's main window on the offscreen platform: the start-up file choice, open, save,
// save as and the save question, placing a part with the mouse, and screens of the window
// with a label open (saved under the build folder for review).
#include "test_support.h"

#include "label_editor/label_model.h"
#include "label_editor/ui/label_surface.h"
#include "label_editor/ui/main_form.h"
#include "label_editor/ui/part_panel.h"
#include "label_editor/ui/qr_settings_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QFontComboBox>
#include <QFontDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QLineEdit>
#include <QPushButton>
#include <QMessageBox>
#include <QTimer>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <gtest/gtest.h>

using namespace tagsmith;

namespace {

struct Answers {
    QStringList errors;
    QString file;
    QList<QString> inputs;
    SaveAnswer save = SaveAnswer::Yes;
    int asked = 0;
};

void answer(TMainForm &form, Answers &a)
{
    auto &h = form.hooks();
    h.askSave = [&a](const QString &, const QString &) { ++a.asked; return a.save; };
    h.confirm = [](const QString &) { return true; };
    h.chooseFile = [&a](bool, const QString &) { return a.file; };
    h.input = [&a](const QString &, const QString &, const QString &) -> std::optional<QString> {
        if (a.inputs.isEmpty())
            return std::nullopt;
        return a.inputs.takeFirst();
    };
    h.showError = [&a](const QString &text) { a.errors << text; };
}

// A label file with a price and a name, made by the model.
QByteArray labelBytes(int number, tmk::LabelFile::Variant variant)
{
    LabelEnv env;
    Label l = NewLabel(56, 40, number, env);
    placePart(l, PartName, 16, 16, env);
    placePart(l, PartPrice, 200, 120, env);
    placePart(l, PartBarcode, 16, 200, env);
    for (int x = 0; x < 448; ++x)
        l.bitmap.setPixel(x, 100, 0xFF000000);
    return labelFileBytes(l, variant, env);
}

QString cfgValue(const testsupport::TempFolder &dir, const char *section, const char *key)
{
    return tmk::IniFile(dir.file("SYSTEM.CFG")).readString(section, key, QStringLiteral("<none>"));
}

TEST(TagsmithWindow, StartsWithANewLabelWhenTheNamedFileIsMissing)
{
    testsupport::TempFolder dir;
    dir.write("SYSTEM.CFG", "[Application]\r\nLabelFileName=" + dir.file("gone.scr").toUtf8() + "\r\n");
    TMainForm form(dir.path());
    Answers a;
    answer(form, a);
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Label editor"));
    EXPECT_EQ(form.sizeCaption(), QStringLiteral("56x40 mm"));
    EXPECT_FALSE(form.document().modified);
    EXPECT_TRUE(form.document().fileName.isEmpty());
    EXPECT_TRUE(a.errors.isEmpty());
    EXPECT_TRUE(form.close()); // nothing to ask
    EXPECT_EQ(a.asked, 0);
}

// A label file named at start that is empty (as TMK5824's label cell makes one for a typed
// name) or missing (on the command line) is a new label under that name: no error, and Save
// writes a whole label there without asking for a name. A file in a folder that is not there
// is refused, and a file that is no label still is.
TEST(TagsmithWindow, AnEmptyOrMissingNamedLabelIsANewLabelSavedUnderItsName)
{
    testsupport::TempFolder dir;
    dir.write("typed.SCR", QByteArray());
    dir.write("SYSTEM.CFG", "[Application]\r\nLabelFileName=" + dir.file("typed.SCR").toUtf8() + "\r\n");
    TMainForm form(dir.path());
    Answers a;
    answer(form, a);
    form.show();
    EXPECT_TRUE(a.errors.isEmpty()) << a.errors.join(u'\n').toStdString();
    EXPECT_EQ(form.document().fileName, dir.file("typed.SCR"));
    EXPECT_EQ(form.sizeCaption(), QStringLiteral("56x40 mm"));
    EXPECT_TRUE(form.windowTitle().endsWith(QDir::toNativeSeparators(dir.file("typed.SCR")) + u']'));
    ASSERT_TRUE(form.Save1Click());
    tmk::LabelFile saved;
    QString error;
    EXPECT_TRUE(tmk::LabelFile::parse(dir.read("typed.SCR"), saved, &error, tmk::LabelFile::LabelEditorRules))
        << error.toStdString();
    EXPECT_EQ(saved.header.width, 448);

    // Named on the command line and not there yet.
    ASSERT_TRUE(form.OpenNamedLabel(dir.file("fresh.scr")));
    EXPECT_EQ(form.document().fileName, dir.file("fresh.scr"));
    EXPECT_FALSE(form.document().modified);
    a.file.clear();   // Save asks for no name
    ASSERT_TRUE(form.Save1Click());
    EXPECT_TRUE(dir.read("fresh.scr").startsWith("BL"));
    EXPECT_TRUE(a.errors.isEmpty()) << a.errors.join(u'\n').toStdString();

    EXPECT_FALSE(form.OpenNamedLabel(dir.file("no/such/folder/x.scr")));
    EXPECT_EQ(a.errors.size(), 1);
    dir.write("bad.scr", QByteArray(3000, 'x'));
    EXPECT_FALSE(form.OpenNamedLabel(dir.file("bad.scr")));
    EXPECT_EQ(a.errors.size(), 2);
    EXPECT_EQ(form.document().fileName, dir.file("fresh.scr"));

    // Named with its kind, as TMK5824's label D1 cell names a label not made yet.
    ASSERT_TRUE(form.OpenNamedLabel(dir.file("second_label_for_counter.SCR"), QStringLiteral("D1")));
    EXPECT_EQ(form.document().fileName, dir.file("second_label_for_counter.SCR"));
    EXPECT_EQ(tagsmith::labelKindName(form.document().label.header.number), QStringLiteral("D1"));
    EXPECT_FALSE(QFile::exists(dir.file("second_label_for_counter.SCR")));
    a.file.clear();
    ASSERT_TRUE(form.Save1Click());
    ASSERT_TRUE(tmk::LabelFile::parse(dir.read("second_label_for_counter.SCR"), saved, &error,
                                      tmk::LabelFile::LabelEditorRules))
        << error.toStdString();
    EXPECT_EQ(tagsmith::labelKindName(saved.header.number), QStringLiteral("D1"));
}

TEST(TagsmithWindow, OpensTheNamedLabelAndRefusesABadOneWithoutLosingIt)
{
    testsupport::TempFolder dir;
    dir.write("start.scr", labelBytes(9, tmk::LabelFile::BL));
    dir.write("SYSTEM.CFG", "[Application]\r\nLabelFileName=" + dir.file("start.scr").toUtf8() + "\r\n");
    TMainForm form(dir.path());
    Answers a;
    answer(form, a);
    form.show();
    EXPECT_EQ(form.document().fileName, dir.file("start.scr"));
    EXPECT_TRUE(form.windowTitle().startsWith(QStringLiteral("Label editor~[")));
    EXPECT_EQ(form.labelKindBox()->currentText(), QStringLiteral("A1"));
    EXPECT_TRUE(form.componentButton(PartPrice)->isChecked());
    EXPECT_FALSE(form.componentButton(PartWeight)->isChecked());

    dir.write("bad.scr", QByteArray(3000, 'x'));
    a.file = dir.file("bad.scr");
    form.Open1Click();
    ASSERT_EQ(a.errors.size(), 1);
    EXPECT_EQ(form.document().fileName, dir.file("start.scr"));
    EXPECT_TRUE(form.document().label.present(PartPrice));
    EXPECT_EQ(cfgValue(dir, "Application", "LabelFileName"), dir.file("start.scr"));

    // Opening a good one records it for the next start.
    dir.write("other.scr", labelBytes(6, tmk::LabelFile::AL));
    a.file = dir.file("other.scr");
    form.Open1Click();
    EXPECT_EQ(form.document().fileName, dir.file("other.scr"));
    EXPECT_EQ(cfgValue(dir, "Application", "LabelFileName"), dir.file("other.scr"));
    EXPECT_EQ(form.labelKindBox()->currentText(), QStringLiteral("D0"));
}

TEST(TagsmithWindow, SaveAndSaveAsWriteTheirVariantsAndAFailedSaveKeepsTheWindowOpen)
{
    testsupport::TempFolder dir;
    dir.write("a.scr", labelBytes(6, tmk::LabelFile::BL));
    dir.write("SYSTEM.CFG", "[Application]\r\nLabelFileName=" + dir.file("a.scr").toUtf8() + "\r\n");
    TMainForm form(dir.path());
    Answers a;
    answer(form, a);
    form.show();
    form.repaint();
    ASSERT_TRUE(form.Save1Click());
    EXPECT_EQ(dir.read("a.scr"), labelBytes(6, tmk::LabelFile::BL)); // opened and saved: the same bytes
    EXPECT_EQ(cfgValue(dir, "LabelEditor", "Label1"), QStringLiteral("0"));

    a.file = dir.file("b.scr");
    ASSERT_TRUE(form.SaveAs1Click());
    EXPECT_TRUE(dir.read("b.scr").startsWith("AL"));
    EXPECT_EQ(form.document().fileName, dir.file("b.scr"));

    // A change, then a save that cannot be written: the label stays modified, close is refused.
    form.togglePart(PartPrice);
    EXPECT_TRUE(form.document().modified);
    QDir().mkpath(dir.file("b.scr.dir"));
    form.document().fileName = dir.file("missing/folder/b.scr");
    EXPECT_FALSE(form.close());
    EXPECT_EQ(a.asked, 1);
    EXPECT_EQ(a.errors.size(), 1);
    EXPECT_TRUE(form.document().modified);
    a.save = SaveAnswer::Cancel;
    EXPECT_FALSE(form.close());
    a.save = SaveAnswer::No;
    EXPECT_TRUE(form.close());
}

TEST(TagsmithWindow, NewAsksForASizeInRangeAndAClickPlacesAnArmedPart)
{
    testsupport::TempFolder dir;
    TMainForm form(dir.path());
    Answers a;
    answer(form, a);
    form.show();
    a.inputs = {QStringLiteral("110"), QStringLiteral("50"), QStringLiteral("abc")}; // 110 refused; "abc" counts as 73
    form.NewItemClick();
    EXPECT_EQ(a.errors.size(), 1);
    EXPECT_EQ(form.sizeCaption(), QStringLiteral("50x73 mm"));

    form.componentButton(PartPrice)->click();
    EXPECT_EQ(form.document().workState, 1);
    auto *surface = form.findChild<LabelSurface *>();
    ASSERT_NE(surface, nullptr);
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(40, 60));
    EXPECT_TRUE(form.document().label.present(PartPrice));
    EXPECT_EQ(form.document().label.part(PartPrice).x, 40);
    EXPECT_EQ(form.document().currentPart, PartPrice);
    EXPECT_TRUE(form.document().modified);
    EXPECT_TRUE(form.componentButton(PartPrice)->isChecked());
    a.save = SaveAnswer::No;
}

TEST(TagsmithWindow, ScreensWithALabelOpen)
{
    testsupport::TempFolder dir;
    LabelEnv env;
    Label l = NewLabel(80, 60, 8, env);
    placePart(l, PartName, 16, 8, env);
    placePart(l, PartUnitPrice, 16, 60, env);
    placePart(l, PartPrice, 300, 60, env);
    placePart(l, PartWeight, 16, 110, env);
    placePart(l, PartValidDate, 16, 160, env);
    placePart(l, PartPackageDate, 300, 160, env);
    placePart(l, PartBarcode, 16, 330, env);
    l.part(PartBarcode).font = 6;
    placePart(l, PartQr, 420, 330, env);
    placePart(l, PartLfCode, 300, 200, env);
    for (int x = 0; x < l.width(); ++x) {
        l.bitmap.setPixel(x, 52, 0xFF000000);
        l.bitmap.setPixel(x, 300, 0xFF000000);
    }
    dir.write("shop.scr", labelFileBytes(l, tmk::LabelFile::BL, env));
    dir.write("SYSTEM.CFG", "[Application]\r\nLabelFileName=" + dir.file("shop.scr").toUtf8() + "\r\n");
    TMainForm form(dir.path());
    Answers a;
    answer(form, a);
    form.resize(1100, 760);
    form.show();
    QTest::qWait(50);
    const QString out = testsupport::programBinDir() + QStringLiteral("/../screens");
    QDir().mkpath(out);
    const QImage shot = form.grab().toImage();
    ASSERT_TRUE(shot.save(out + QStringLiteral("/main_window.png")));
    EXPECT_GT(shot.width(), 600);
    // The label area shows the label: its ruled line is black in the screen.
    auto *surface = form.findChild<LabelSurface *>();
    const QImage area = surface->grab().toImage();
    EXPECT_EQ(area.size(), QSize(640, 480));
    EXPECT_EQ(area.pixel(5, 52) & 0xFFFFFF, 0u);
    ASSERT_TRUE(area.save(out + QStringLiteral("/label_area.png")));
}

TEST(TagsmithWindow, ChineseScreenWithTheStandInFaces)
{
    testsupport::TempFolder dir;
    LabelEnv env;
    Label l = NewLabel(56, 40, 6, env);
    placePart(l, PartNutrition, 0, 8, env);
    placePart(l, PartPrice, 200, 120, env);
    placePart(l, PartBarcode, 16, 170, env);
    dir.write("cn.scr", labelFileBytes(l, tmk::LabelFile::AL, env));
    dir.write("SYSTEM.CFG", "[Language]\r\nlngstr=_cn\r\n[Scale Font]\r\nSBCS Name=SimSun\r\n"
                            "[Application]\r\nLabelFileName=" + dir.file("cn.scr").toUtf8() + "\r\n");
    TMainForm form(dir.path());
    Answers a;
    answer(form, a);
    form.resize(1000, 640);
    form.show();
    EXPECT_TRUE(form.windowTitle().startsWith(QStringLiteral("标签编缉~[")));
    QTest::qWait(50);
    const QString out = testsupport::programBinDir() + QStringLiteral("/../screens");
    QDir().mkpath(out);
    ASSERT_TRUE(form.grab().toImage().save(out + QStringLiteral("/main_window_cn.png")));
    // SimSun is not installed: its stand-in draws the Chinese nutrition title.
    EXPECT_EQ(QFontInfo(MakeFont(DrawContext::standard(env), 0, 400)).family().isEmpty(), false);
    QFont simsun(QStringLiteral("SimSun"));
    EXPECT_EQ(QFontInfo(simsun).family(), QStringLiteral("WenQuanYi Zen Hei Mono"));
}

TEST(TagsmithWindow, TheLabelKindAndThePrintDirectionAloneAreNoChangeToAskAbout)
{
    testsupport::TempFolder dir;
    dir.write("other.scr", labelBytes(6, tmk::LabelFile::BL));
    TMainForm form(dir.path());
    Answers a;
    answer(form, a);
    form.show();
    ASSERT_FALSE(form.document().modified);
    QComboBox *kind = form.labelKindBox();
    kind->setCurrentIndex(3);
    emit kind->activated(3); // A1 chosen by the user
    EXPECT_EQ(form.document().label.header.number, 9);
    QComboBox *direction = form.partPanel()->CboxPrintDirect;
    direction->setCurrentIndex(4);
    emit direction->activated(4); // 180
    EXPECT_EQ(form.document().label.header.printDirection, 19);
    EXPECT_FALSE(form.document().modified);

    // Open asks nothing and replaces the label.
    a.file = dir.file("other.scr");
    form.Open1Click();
    EXPECT_EQ(a.asked, 0);
    EXPECT_EQ(form.document().label.header.number, 6);
}

TEST(TagsmithWindow, OpenAndSaveDialogsStartWithAnEmptyFileName)
{
    testsupport::TempFolder dir;
    TMainForm form(dir.path());
    // ../demos does not exist beside this program folder: its name must not stand in the box.
    for (bool forSave : {false, true}) {
        SCOPED_TRACE(forSave);
        const auto dlg = form.labelFileDialog(forSave, QDir(dir.path()).filePath(QStringLiteral("../demos")));
        dlg->setOption(QFileDialog::DontUseNativeDialog);
        auto *name = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), QString());
        EXPECT_EQ(QDir(dlg->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
    }
    // An existing demos folder is where it starts.
    QDir(dir.path()).mkpath(QStringLiteral("demos"));
    const auto dlg = form.labelFileDialog(false, dir.file("demos"));
    EXPECT_EQ(QDir(dlg->directory()).canonicalPath(), QDir(dir.file("demos")).canonicalPath());
    auto *name = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QString());
}

TEST(TagsmithWindow, EveryComponentButtonCanBeReachedWithALargeInterfaceFont)
{
    testsupport::TempFolder dir;
    dir.write("SYSTEM.CFG", "[Font Option]\r\nFontName=DejaVu Sans\r\nFontSize=14\r\n"
                            "[Default]\r\nVaildNumber=1\r\nVaildAscend=1\r\nVaildSalenub=1\r\nVaildDate=1\r\n");
    TMainForm form(dir.path());
    Answers a;
    answer(form, a);
    form.resize(1000, 720);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::qWait(50);
    QScrollArea *scroll = form.componentScroll();
    ASSERT_NE(scroll, nullptr);
    int visible = 0;
    for (int p = 0; p < PartNone; ++p) {
        QToolButton *b = form.componentButton(p);
        if (b->isHidden())
            continue;
        ++visible;
        scroll->ensureWidgetVisible(b, 0, 0);
        // Scrolled into view, the whole button lies inside the window and can be clicked.
        const QRect inWindow(b->mapTo(&form, QPoint(0, 0)), b->size());
        EXPECT_TRUE(form.rect().contains(inWindow)) << p;
        const QRect inView(b->mapTo(scroll->viewport(), QPoint(0, 0)), b->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(inView)) << p;
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_EQ(form.document().armedPart, p);
    }
    EXPECT_GT(visible, 25);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0); // 14 pt does not fit 720 dots
    // The widest caption is not cut.
    for (int p = 0; p < PartNone; ++p) {
        QToolButton *b = form.componentButton(p);
        if (!b->isHidden()) {
            EXPECT_GE(b->width(), b->sizeHint().width()) << p;
        }
    }
    form.document().modified = false;
    QTest::qWait(20);
    const QString out = testsupport::programBinDir() + QStringLiteral("/../screens");
    QDir().mkpath(out);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QTest::qWait(20);
    EXPECT_TRUE(form.grab().save(out + QStringLiteral("/component_panel_14pt.png")));
}

} // namespace

// The download's questions (a label over the next one, D0 over D1) have No as the default button
// of their box; other questions keep Yes.
TEST(TagsmithWindow, ARiskyQuestionHasNoAsItsDefault)
{
    testsupport::TempFolder folder;
    TMainForm form(folder.path());
    struct Case {
        bool risky;
        QMessageBox::StandardButton defaultButton;
    };
    for (const Case c : {Case{true, QMessageBox::No}, Case{false, QMessageBox::Yes}}) {
        QMessageBox::StandardButton seen = QMessageBox::NoButton;
        bool wide = false;
        // Enter on the box answers with its default button; the box is closed whatever was seen.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                poll.stop();
                seen = box->standardButton(box->defaultButton());
                // The box is as wide as its title, however short its text.
                wide = box->width() >= box->fontMetrics().horizontalAdvance(box->windowTitle());
                QTest::keyClick(box, Qt::Key_Return);
                if (box->isVisible())
                    box->reject();
            }
        });
        poll.start(10);
        form.setWindowTitle(QStringLiteral("Tagsmith - a label with a long file name.scr"));
        const QString text = QStringLiteral("D0 > D1?");
        const bool yes = c.risky ? form.confirmRisky(text) : form.hooks().confirm(text);
        EXPECT_EQ(seen, c.defaultButton) << c.risky;
        EXPECT_TRUE(wide);
        EXPECT_EQ(yes, c.defaultButton == QMessageBox::Yes) << c.risky;
    }
}

// A label whose header byte 502 is 10 (a print direction a scale's format can bring on an
// upload) is written and read by the label editor's own rule, rows of width / 8 bytes: it
// opens again as it was saved, as "AL" and as "BL".
TEST(TagsmithWindow, ALabelWithHeaderByte502Of10OpensAgainAsItWasSaved)
{
    testsupport::TempFolder dir;
    TMainForm form(dir.path());
    Answers a;
    answer(form, a);
    form.show();
    Label &l = form.document().label;
    l.header.printDirection = 10;
    placePart(l, PartPrice, 200, 120, LabelEnv());
    for (int x = 0; x < 448; ++x)
        l.bitmap.setPixel(x, 300, 0xFF000000);
    form.document().modified = true;
    a.file = dir.file("byte10.scr");
    ASSERT_TRUE(form.SaveAs1Click());
    for (const char *variant : {"AL", "BL"}) {
        SCOPED_TRACE(variant);
        EXPECT_TRUE(dir.read("byte10.scr").startsWith(variant));
        a.inputs = {QStringLiteral("56"), QStringLiteral("40")};
        form.NewItemClick(); // another label in between
        ASSERT_FALSE(form.document().label.present(PartPrice));
        form.Open1Click();
        ASSERT_TRUE(a.errors.isEmpty()) << a.errors.join(u'\n').toStdString();
        const Label &back = form.document().label;
        EXPECT_EQ(form.document().fileName, dir.file("byte10.scr"));
        EXPECT_EQ(back.header.printDirection, 10);
        EXPECT_EQ(form.partPanel()->CboxPrintDirect->currentIndex(), 0); // no entry of its own
        EXPECT_TRUE(back.present(PartPrice));
        EXPECT_EQ(back.bitmap.pixel(0, 300), 0xFF000000);
        EXPECT_EQ(back.bitmap.pixel(447, 300), 0xFF000000);
        EXPECT_EQ(back.bitmap.pixel(0, 299), 0xFFFFFFFF);
        ASSERT_TRUE(form.Save1Click()); // now "BL"
    }
}

// New resets the header, the picture and the QR block, not the barcode composition; its first
// step sets the print direction to "not set", and the box shows it also when New is cancelled.
TEST(TagsmithWindow, NewKeepsTheBarcodeCompositionAndACancelledNewShowsThePrintDirection)
{
    testsupport::TempFolder dir;
    {
        LabelEnv env;
        Label l = NewLabel(56, 40, 6, env);
        placePart(l, PartPrice, 200, 120, env);
        l.header.printDirection = 18; // 90 degrees
        l.composition = QByteArray("\x05\x7A\xC0\xDF\0\0\0\0", 8);
        dir.write("start.scr", labelFileBytes(l, tmk::LabelFile::BL, env));
    }
    dir.write("SYSTEM.CFG", "[Application]\r\nLabelFileName=" + dir.file("start.scr").toUtf8() + "\r\n");
    TMainForm form(dir.path());
    Answers a;
    answer(form, a);
    form.show();
    QComboBox *direction = form.partPanel()->CboxPrintDirect;
    ASSERT_EQ(direction->currentText(), QStringLiteral("90"));

    form.NewItemClick(); // cancelled in the width box
    EXPECT_EQ(form.document().label.header.printDirection, 0);
    EXPECT_EQ(direction->currentIndex(), 0);
    EXPECT_TRUE(form.document().label.present(PartPrice)); // the label itself stays
    EXPECT_EQ(form.document().fileName, dir.file("start.scr"));

    a.inputs = {QStringLiteral("40"), QStringLiteral("30")};
    form.NewItemClick();
    EXPECT_EQ(form.sizeCaption(), QStringLiteral("40x30 mm"));
    EXPECT_FALSE(form.document().label.present(PartPrice));
    EXPECT_EQ(form.document().label.composition.toHex(' '), QByteArray("05 7a c0 df 00 00 00 00"));
    // Saved with the composition it showed.
    a.file = dir.file("new.scr");
    ASSERT_TRUE(form.SaveAs1Click());
    EXPECT_EQ(dir.read("new.scr").mid(506, 8).toHex(' '), QByteArray("05 7a c0 df 00 00 00 00"));
}

// New and Open give up a part armed for placing (the arrow cursor comes back) and load the QR
// dialog with the label's block, so rows typed for an earlier label never show with this one.
TEST(TagsmithWindow, NewAndOpenDisarmAPartAndShowTheirOwnQrRows)
{
    testsupport::TempFolder dir;
    TMainForm form(dir.path());
    Answers a;
    answer(form, a);
    form.show();
    QWidget *surface = form.surface();
    Tqrset *dlg = form.qrDialog();
    EXPECT_EQ(dlg->textEdit(0)->text(), QStringLiteral("ABC"));
    // Typed and closed with the close box: kept in the dialog only, the block is the default.
    dlg->textEdit(0)->setText(QStringLiteral("typed, not kept"));
    form.componentButton(PartWeight)->click();
    ASSERT_EQ(form.document().workState, 1);
    ASSERT_EQ(surface->cursor().shape(), Qt::DragCopyCursor);
    a.inputs = {QStringLiteral("56"), QStringLiteral("40")};
    form.NewItemClick();
    EXPECT_EQ(form.document().workState, 0);
    EXPECT_EQ(surface->cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(form.componentButton(PartWeight)->isChecked());
    EXPECT_EQ(form.qrDialog()->textEdit(0)->text(), QStringLiteral("ABC"));

    // A label file with a row of its own.
    dlg->textEdit(0)->setText(QStringLiteral("Row of the file"));
    QTimer::singleShot(0, dlg, [dlg] { dlg->acceptButton()->click(); });
    ASSERT_TRUE(form.QrButtonClick());
    a.file = dir.file("qr.scr");
    ASSERT_TRUE(form.SaveAs1Click());
    dlg->textEdit(0)->setText(QStringLiteral("typed, not kept"));
    form.componentButton(PartWeight)->click();
    ASSERT_EQ(surface->cursor().shape(), Qt::DragCopyCursor);
    form.Open1Click();
    ASSERT_TRUE(a.errors.isEmpty()) << a.errors.join(u'\n').toStdString();
    EXPECT_EQ(form.document().workState, 0);
    EXPECT_EQ(surface->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(form.qrDialog()->textEdit(0)->text(), QStringLiteral("Row of the file"));
}

// The menus as the menu table has them; the scale font boxes' hints, hints on aqua; the size
// caption's double-click; the interface font command and the text tool's font.
TEST(TagsmithWindow, MenusHintsTheSizeCaptionAndTheInterfaceFont)
{
    testsupport::TempFolder dir;
    dir.write("SYSTEM.CFG", "[Font Option]\r\nFontName=DejaVu Sans\r\nFontSize=12\r\nFontCharset=134\r\n");
    TMainForm form(dir.path());
    Answers a;
    answer(form, a);
    form.show();

    QStringList menus;
    for (QAction *m : form.menuBar()->actions())
        menus << (m->menu() ? m->menu()->objectName() : QString());
    EXPECT_EQ(menus, (QStringList{"FileMenu", "EditMenu", "Component1", "View1", "Communicate1", "Help1"}));
    auto names = [&](const char *menu) {
        QStringList out;
        for (QAction *x : form.findChild<QMenu *>(QLatin1String(menu))->actions())
            if (!x->isSeparator())
                out << x->objectName();
        return out;
    };
    EXPECT_EQ(names("Communicate1"), (QStringList{"DownloadItem", "UploadItem"}));
    EXPECT_EQ(names("FileMenu"), (QStringList{"NewItem", "Open1", "Save1", "SaveAs1", "ResizeItem", "Refresh1",
                                              "mniFont1", "Exit1"}));
    EXPECT_EQ(form.action(QStringLiteral("QrSettingsItem")), nullptr); // the panel's QR button serves

    EXPECT_EQ(form.faceBox()->toolTip(), QStringLiteral("Scale font"));
    EXPECT_EQ(form.weightBox()->toolTip(), QStringLiteral("Scale font weight"));
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), QColor(0, 255, 255));

    // The paint bar starts with the interface font's size; the text tool writes in that font.
    auto *sizeBox = form.findChild<QComboBox *>(QStringLiteral("SizeCB"));
    ASSERT_NE(sizeBox, nullptr);
    EXPECT_EQ(sizeBox->currentText(), QStringLiteral("12"));
    EXPECT_EQ(form.backgroundEditor().textFont.pointSize(), 12);

    // A double-click on the size caption resizes.
    auto *caption = form.findChild<QLabel *>(QStringLiteral("lblSize"));
    ASSERT_NE(caption, nullptr);
    a.inputs = {QStringLiteral("30"), QStringLiteral("20")};
    QTest::mouseDClick(caption, Qt::LeftButton);
    EXPECT_EQ(form.sizeCaption(), QStringLiteral("30x20 mm"));
    EXPECT_EQ(caption->text(), QStringLiteral("30x20 mm"));

    // Font...: the face, size and character set go to SYSTEM.CFG; the text tool takes the font.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *dlg = qobject_cast<QFontDialog *>(QApplication::activeModalWidget())) {
            poll.stop();
            QFont f(QStringLiteral("DejaVu Sans"), 14);
            f.setBold(true);
            dlg->setCurrentFont(f);
            dlg->accept();
        }
    });
    poll.start(10);
    form.action(QStringLiteral("mniFont1"))->trigger();
    poll.stop();
    EXPECT_EQ(cfgValue(dir, "Font Option", "FontSize"), QStringLiteral("14"));
    EXPECT_EQ(cfgValue(dir, "Font Option", "FontCharset"), QStringLiteral("134"));
    EXPECT_EQ(form.backgroundEditor().textFont.pointSize(), 14);
    EXPECT_TRUE(form.backgroundEditor().textFont.bold());
    EXPECT_EQ(sizeBox->currentText(), QStringLiteral("14"));
    EXPECT_TRUE(form.findChild<QToolButton *>(QStringLiteral("BoldBtn"))->isChecked());

    // A size the box does not list: the box shows entry 2 ("10"), the font keeps its size.
    testsupport::TempFolder other;
    other.write("SYSTEM.CFG", "[Font Option]\r\nFontName=DejaVu Sans\r\nFontSize=13\r\n");
    TMainForm second(other.path());
    EXPECT_EQ(second.findChild<QComboBox *>(QStringLiteral("SizeCB"))->currentText(), QStringLiteral("10"));
    EXPECT_EQ(second.backgroundEditor().textFont.pointSize(), 13);
}

// A component button and the Component menu item of its part show one text: the buttons of
// valid time .. trace image take their menu item's caption as hint, and the menu item of ice
// content its button's hint; the part list of the property panel names parts by the hints.
TEST(TagsmithWindow, AComponentButtonAndItsMenuItemShowOneText)
{
    testsupport::TempFolder dir;
    dir.write("tagsmith_en.lng", "[MainForm]\r\nPart23Item.Caption=Valid time of the menu\r\n"
                                 "Comp23.Hint=Valid time of the button\r\nComp28.Hint=Ice of the button\r\n"
                                 "Part28Item.Caption=Ice of the menu\r\n");
    TMainForm form(dir.path());
    Answers a;
    answer(form, a);
    form.show();
    EXPECT_EQ(form.componentButton(PartValidTime)->toolTip(), QStringLiteral("Valid time of the menu"));
    EXPECT_EQ(form.componentButton(PartValidTime)->text(), QStringLiteral("Valid time of the menu"));
    EXPECT_EQ(form.action(QStringLiteral("Part23Item"))->text(), QStringLiteral("Valid time of the menu"));
    EXPECT_EQ(form.componentButton(PartIce)->toolTip(), QStringLiteral("Ice of the button"));
    EXPECT_EQ(form.action(QStringLiteral("Part28Item"))->text(), QStringLiteral("Ice of the button"));

    form.componentButton(PartValidTime)->click();
    QTest::mouseClick(form.surface(), Qt::LeftButton, {}, QPoint(20, 20));
    QComboBox *parts = form.partPanel()->PartsComboBox;
    ASSERT_GE(parts->findData(PartValidTime), 0);
    EXPECT_EQ(parts->itemText(parts->findData(PartValidTime)), QStringLiteral("Valid time of the menu"));
}
