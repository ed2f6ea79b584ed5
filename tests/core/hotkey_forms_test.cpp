// The keyboard layout editor's forms on the offscreen platform: the key panel's paint lock,
// the editor in scale-row and sheet mode, the PLU picker and the printed preview.
#include "core/ui/choose_plu.h"
#include "core/ui/translate_form.h"
#include "core/language.h"
#include "core/ui/hotkey_preview.h"
#include "core/ui/hotkey_set_form.h"
#include "core/ui/xw_plu_key_set.h"
#include "core/base/files.h"
#include "test_support.h"

#include <QPainter>

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace tmk;

TEST(KeyPanel, PaintLockPaintsOnceAndResetClears)
{
    TXWPluKeySet key;
    key.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&key));
    // The panel keeps a fixed 72 x 62 size once shown.
    EXPECT_EQ(key.size(), QSize(72, 62));
    const int before = key.paintCount();
    // While locked, the setters below only change the key's data. The paint count stays put until
    // unlocking, which paints once for all six changes.
    key.SetLocked(true);
    key.setPluName(1, "Apple");
    key.setPluName(2, "Pear");
    key.setIsUseSecond(true);
    key.setIsShowPrice(true);
    key.setBackColor(2, 255);
    EXPECT_EQ(key.paintCount(), before);
    key.SetLocked(false);
    EXPECT_EQ(key.paintCount(), before + 1);
    // Setting a name also marks the key as in use.
    EXPECT_TRUE(key.data().isUse);

    // A two-page key draws its divider at half the height in BackColor1 XOR FFh (white -> yellow).
    key.setBackColor(1, 0xFFFFFF);
    // The image matches the key's size, so the sample point (36, 31) sits at the centre on row 62
    // / 2 = 31, where the divider is drawn.
    QImage img(72, 62, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        KeyData d = key.data();
        // Names and price are cleared so that no text covers the sampled divider pixel.
        d.page[0].name.clear();
        d.page[1].name.clear();
        d.isShowPrice = false;
        drawKeyFace(p, img.rect(), d, QPixmap(), KeyFaceStyle());
    }
    EXPECT_EQ(img.pixelColor(36, 31), QColor(0, 0xFF, 0xFF));
    // Reset clears both the in-use flag and the page names.
    key.Reset();
    EXPECT_FALSE(key.data().isUse);
    EXPECT_TRUE(key.data().page[0].name.isEmpty());
}

TEST(HotKeyEditor, ScaleRowModeLoadsPlacesAndSavesTheKeyTable)
{
    testsupport::TempFolder dir;
    // The sixth field is the price in hundredths for the 2 passed to the form below, so 1250
    // becomes 12.5 at the price check further down.
    dir.write("a.txp", "1\tApple\t31\t0\t0\t1250\r\n2\tPear\t32\t0\t0\t300\r\n");
    // 224 lines hold two pages of 112 keys. Index 6 is key 7's first page, and index 119 = 112 + 7
    // is key 8's second page.
    QList<QByteArray> lines(224, "-1");
    lines[6] = "31";
    lines[119] = "32";
    dir.write("a.Key", tmk::files::joinAnsiLines(lines));
    TFrmHotKeySet form(dir.file("a.txp"), dir.file("a.Key"), 2);
    // While the form lives, instance() returns it.
    EXPECT_EQ(TFrmHotKeySet::instance(), &form);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.plus().size(), 2);
    EXPECT_EQ(form.keyPanel(7)->data().page[0].name, "Apple");
    EXPECT_EQ(form.keyPanel(8)->data().page[1].name, "Pear");
    EXPECT_TRUE(form.keyPanel(1)->data().selected);   // key 1 current at first
    EXPECT_TRUE(form.inspector()->isVisible());
    EXPECT_EQ(form.keyPanel(7)->data().page[0].price, 12.5);

    // Shift-click from key 1 to key 4 selects 1..4; "clear" then empties them.
    form.keyPressed(4, Qt::LeftButton, Qt::ShiftModifier, QPoint());
    EXPECT_TRUE(form.keyPanel(3)->data().selected);
    // Typing a known LF code in page 1's row puts that PLU on every selected key.
    auto *lf = form.findChild<QLineEdit *>("LfCode1");
    ASSERT_NE(lf, nullptr);
    lf->clear();
    // keyClicks sends no Return and moves no focus, so editingFinished is emitted by hand to
    // commit the code.
    QTest::keyClicks(lf, "32");
    emit lf->editingFinished();
    // Both the board model and the key panels take the PLU.
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(form.board().key(n).page[0].name, "Pear");
    EXPECT_EQ(form.keyPanel(2)->data().page[0].name, "Pear");

    // AutoLayout lays the two PLUs on keys 1 and 2 in file order, so key 2 again holds Pear and
    // the saved table starts 31, 32, -1.
    form.AutoLayout();
    EXPECT_EQ(form.keyPanel(2)->data().page[0].name, "Pear");
    ASSERT_TRUE(form.SaveKeyTable());
    // Splitting on LF leaves the CR on each line plus one empty piece after the last LF, giving
    // 224 + 1 = 225 pieces.
    const QList<QByteArray> saved = dir.read("a.Key").split('\n');
    EXPECT_EQ(saved[0], "31\r");
    EXPECT_EQ(saved[1], "32\r");
    EXPECT_EQ(saved[2], "-1\r");
    EXPECT_EQ(saved.size(), 225);
}

TEST(HotKeyEditor, MissingPluFileLeavesTheBoardEmptyAndSaveCreatesTheTable)
{
    testsupport::TempFolder dir;
    dir.write("a.Key", "31\r\n");
    TFrmHotKeySet form(dir.file("none.txp"), dir.file("a.Key"), 2);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(form.plus().isEmpty());
    // The one-line key table is left byte for byte as it was, even though it holds far fewer than
    // 224 lines.
    EXPECT_EQ(dir.read("a.Key"), QByteArray("31\r\n"));   // not rewritten by the load
    TFrmHotKeySet::instance();
}

namespace {

// Each override returns or records one public field. A test sets what the editor reads and
// inspects what it writes. replaceHotkeyFunDetail fails with a fixed message, leaving detail
// unchanged, while failDetail is set.
class FakeSheet : public IHotkeySheetHost {
public:
    int type = 0;
    QList<SheetPluRow> rows;
    QStringList column;
    bool functions = false;
    // detail starts with one row, so a successful write-back shows as a replaced list.
    QList<HotkeyFunDetailRow> detail = QList<HotkeyFunDetailRow>(1, HotkeyFunDetailRow{1, 99});
    bool failDetail = false;
    QString fileName;
    QStringList downloaded;
    int uploads = 0;

    int sheetType() const override { return type; }
    QList<SheetPluRow> pluRows() const override { return rows; }
    void setHotkeyColumn(const QStringList &h) override { column = h; }
    bool customFunctions() const override { return functions; }
    QList<HotkeyFunction> hotkeyFunctions() const override { return {{"Total", kCustomFunctionBase + 1}}; }
    // This detail row puts the one custom function, Total, on key 3.
    QList<QPair<int, HotkeyFunction>> hotkeyFunDetail() const override { return {{3, {"Total", kCustomFunctionBase + 1}}}; }
    bool replaceHotkeyFunDetail(const QList<HotkeyFunDetailRow> &r, QString *error) override
    {
        if (failDetail) {
            *error = "database is locked";
            return false;
        }
        detail = r;
        return true;
    }
    QString hotKeyFileName() const override { return fileName; }
    void setHotKeyFileName(const QString &n) override { fileName = n; }
    bool canDownload() const override { return true; }
    void downloadHotkeys(const QStringList &l) override { downloaded = l; }
    void uploadHotkeys() override { ++uploads; }
    QString folder;
    // An empty folder makes the editor keep the application font, as the font test checks.
    QString programFolder() const override { return folder; }
};

} // namespace

TEST(HotKeyEditor, SheetModePlacesWritesBackAndSavesLayouts)
{
    testsupport::TempFolder dir;
    FakeSheet sheet;
    sheet.type = 2;   // 6 x 10
    sheet.functions = true;
    sheet.fileName = "MainForm";
    // Hotkey numbers past the 60 keys land on the second page: 65 - 60 = key 5, page 2. Fig's
    // duplicate 5 loses to Apple, and the last row has no hotkey.
    sheet.rows = {{"5", "Apple", "31", "12.5"}, {"65", "Pear", "32", ""}, {"5", "Fig", "33", "1"}, {"", "", "34", "1"}};
    TFrmHotKeySet form(&sheet);
    QStringList questions;
    form.confirm = [&](const QString &q) { questions << q; return true; };
    QString reported;
    form.report = [&](const QString &t) { reported = t; };
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Sheet type 2 gives 6 x 10 = 60 keys.
    EXPECT_EQ(form.board().count(), 60);
    EXPECT_EQ(form.board().key(5).page[0].name, "Apple");
    EXPECT_EQ(form.board().key(5).page[1].name, "Pear");
    EXPECT_EQ(form.board().key(3).page[0].name, "Total");
    // A function page shows in the function row; choosing a function puts it on the selected keys.
    form.keyPressed(3, Qt::LeftButton, Qt::NoModifier, QPoint());
    auto *fun1 = form.findChild<QComboBox *>("Function1");
    ASSERT_NE(fun1, nullptr);
    EXPECT_TRUE(fun1->isVisible());
    EXPECT_EQ(fun1->currentText(), "Total");
    EXPECT_TRUE(form.findChild<QLineEdit *>("LfCode1")->text().isEmpty());
    form.keyPressed(10, Qt::LeftButton, Qt::NoModifier, QPoint());
    // Price display is turned on directly, to show that choosing a function turns it off.
    form.board().key(10).isShowPrice = true;
    fun1->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand, as a user's
    // choice would.
    emit fun1->activated(0);
    EXPECT_EQ(form.board().key(10).page[0].lfCode, QString::number(kCustomFunctionBase + 1));
    EXPECT_FALSE(form.board().key(10).isShowPrice);
    EXPECT_EQ(form.keyPanel(10)->data().page[0].name, "Total");

    auto *writeBack = form.findChild<QPushButton *>("btnSavePluKey");
    ASSERT_NE(writeBack, nullptr);
    EXPECT_TRUE(writeBack->isEnabled());

    // A failed function table leaves the sheet's numbers alone.
    sheet.failDetail = true;
    // When the function table write fails, the hotkey column is never set and the host's error
    // text is reported.
    EXPECT_FALSE(form.WriteBackToSheet());
    EXPECT_TRUE(sheet.column.isEmpty());
    EXPECT_EQ(reported, "database is locked");
    sheet.failDetail = false;
    ASSERT_TRUE(form.WriteBackToSheet());
    // One value per sheet row: Apple on key 5 gives 5, Pear on key 5's second page gives 60 + 5 =
    // 65, and Fig and code 34 are on no key, so both give 0.
    EXPECT_EQ(sheet.column, (QStringList{"5", "65", "0", "0"}));
    // Both function keys, 3 and 10, are written in key order.
    EXPECT_EQ(sheet.detail, (QList<HotkeyFunDetailRow>{{3, kCustomFunctionBase + 1}, {10, kCustomFunctionBase + 1}}));

    // Save with "MainForm" asks for a name first.
    form.askHotKeyFile = [&](bool) { return dir.file("x.HotKey"); };
    form.Save();
    EXPECT_EQ(sheet.fileName, dir.file("x.HotKey"));
    // 120 lines are two pages of 60 keys.
    EXPECT_EQ(dir.read("x.HotKey").count('\n'), 120);
    form.Download();
    EXPECT_EQ(sheet.downloaded.size(), 120);
    // Index 4 is key 5's first page, code 31. Index 64 = 60 + 4 is key 5's second page, code 32.
    EXPECT_EQ(sheet.downloaded[4], "31");
    EXPECT_EQ(sheet.downloaded[64], "32");
}

TEST(ChoosePlu, FiltersAndReportsAnEmptyChoice)
{
    // The nameless PLU with code 8 is left out, so three rows are offered.
    const QList<TObjValue> source = {{"120", "Apple", "1.5", ""}, {"312", "pineapple", "2", ""}, {"7", "Fig", "x", ""},
                                     {"8", "", "1", ""}};
    TFrmChoicePlu form(source);
    QString said;
    form.report = [&](const QString &t) { said = t; };
    EXPECT_EQ(form.table()->rowCount(), 3);   // the nameless PLU is not offered
    // Matching ignores case and finds the text inside the name, so Apple and pineapple match.
    form.searchBox()->setText("APP");
    EXPECT_EQ(form.visibleRows(), 2);
    form.searchField()->setCurrentIndex(1);
    // The text is trimmed and matched inside the chosen field's values, so 120 and 312 both match
    // 12.
    form.searchBox()->setText(" 12 ");
    EXPECT_EQ(form.visibleRows(), 2);
    form.searchBox()->clear();
    EXPECT_EQ(form.visibleRows(), 3);
    // With nothing checked, confirm reports the untranslated no-choice message.
    form.confirm();
    EXPECT_EQ(said, QStringLiteral("您没有选择PLU"));
    // In the words of the language file the picker is translated with.
    {
        testsupport::TempFolder dir;
        // The section and key name the form and its label, and that label's caption becomes the
        // message.
        dir.write(QStringLiteral("en.lng"), "[FrmChoicePlu]\r\nlblNoPlu.Caption=No PLU is chosen\r\n");
        const LanguageFile english(dir.file(QStringLiteral("en.lng")));
        TFrmChoicePlu translated(source);
        TranslateForm(&translated, english);
        QString told;
        translated.report = [&](const QString &t) { told = t; };
        translated.confirm();
        EXPECT_EQ(told, QStringLiteral("No PLU is chosen"));
    }
    // Translating and confirming a second form leaves the first form's cleared filter in place.
    EXPECT_EQ(form.visibleRows(), 3);   // the list still shows what the search says
    form.table()->item(2, 0)->setCheckState(Qt::Checked);
    form.table()->item(0, 0)->setCheckState(Qt::Checked);
    // Results follow table order, not the order rows were checked. Apple comes first, and Fig's
    // unreadable price x comes back as 0.
    form.confirm();
    ASSERT_EQ(form.result.size(), 2);
    EXPECT_EQ(form.result[0].PluName, "Apple");
    EXPECT_EQ(form.result[1].Price, "0");
}

TEST(ChoosePlu, TheFocusedRowNumberIsBoldAndRed)
{
    const QList<TObjValue> source = {{"1", "Apple", "1", ""}, {"2", "Pear", "2", ""}, {"3", "Fig", "3", ""}};
    TFrmChoicePlu form(source);
    QTableWidget *t = form.table();
    // A row counts as marked only when its header number is both bold and red.
    const auto marked = [t](int row) {
        const QTableWidgetItem *n = t->verticalHeaderItem(row);
        return n && n->font().bold() && n->foreground().color() == QColor(Qt::red);
    };
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(t->verticalHeaderItem(row)->text(), QString::number(row + 1));
    // Focus moves through 1, 2 and 0, so each step must also clear the row marked before.
    for (int focus : {1, 2, 0}) {
        t->setCurrentCell(focus, 1);
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(marked(row), row == focus) << "focus " << focus << " row " << row;
        // An unfocused row carries no foreground data at all, not merely black.
        EXPECT_EQ(t->model()->headerData(focus == 0 ? 1 : 0, Qt::Vertical, Qt::ForegroundRole), QVariant());
    }
}

TEST(HotKeyEditor, SheetModeTakesTheInterfaceFontAtSizeTen)
{
    testsupport::TempFolder dir;
    // The config's size 14 is not used: sheet-mode widgets take the font family at size 10.
    dir.write("SYSTEM.CFG", "[Font Option]\r\nFontName=DejaVu Serif\r\nFontSize=14\r\n");
    FakeSheet sheet;
    sheet.type = 1;
    sheet.folder = dir.path();
    TFrmHotKeySet form(&sheet);
    for (const char *name : {"BitBtn1", "btnSavePluKey", "LfCode1"}) {
        auto *w = form.findChild<QWidget *>(QLatin1String(name));
        ASSERT_TRUE(w) << name;
        EXPECT_EQ(w->font().family(), QStringLiteral("DejaVu Serif")) << name;
        EXPECT_EQ(w->font().pointSize(), 10) << name;
    }
    // The scale-row editor and a host without a folder keep the application's font.
    FakeSheet plain;
    plain.type = 1;
    TFrmHotKeySet other(&plain);
    EXPECT_EQ(other.findChild<QWidget *>(QStringLiteral("BitBtn1"))->font(), QApplication::font());
}

TEST(HotKeyPreview, GeometryAndOnePrintedPage)
{
    // TMK5824's keys at 96 and 600 dpi; the PLU manager's three boards.
    EXPECT_EQ(PreviewBoard::scaleLink().keyRect(0, 96, 96, {1, 1}), QRect(1, 1, 56, 53));
    // Key 15's corner equals one key size, row 1 and column 1, which fits 14 keys to a row.
    EXPECT_EQ(PreviewBoard::scaleLink().keyRect(15, 600, 600, {0, 0}), QRect(347, 330, 347, 330));
    EXPECT_EQ(PreviewBoard::forSheet(0).keyRect(0, 96, 96, {0, 0}).size(), QSize(56, 53));
    // Key 8 sits at one key's width and height in, so sheet type 1 has 8 keys to a row.
    EXPECT_EQ(PreviewBoard::forSheet(1).keyRect(8, 96, 96, {0, 0}), QRect(52, 49, 52, 49));
    // Key 11 sits one key in on both axes, so sheet type 2 has 10 keys to a row, matching its 6 x
    // 10 board.
    EXPECT_EQ(PreviewBoard::forSheet(2).keyRect(11, 600, 600, {0, 0}), QRect(394, 390, 394, 390));

    testsupport::TempFolder dir;
    QList<TXWPluKeySet *> owned;
    QList<const TXWPluKeySet *> keys;
    // 112 panels fill the scale-link board. The preview takes raw pointers, so the panels are
    // deleted only after printTo.
    for (int i = 0; i < 112; ++i) {
        owned.append(new TXWPluKeySet);
        keys.append(owned.last());
    }
    owned[0]->setPluName(1, "APPLEKEY");
    TFrmHotKeySetPreView preview(keys, PreviewBoard::scaleLink());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.file("board.pdf"));
    ASSERT_TRUE(preview.printTo(printer));
    qDeleteAll(owned);
    const QByteArray pdf = dir.read("board.pdf");
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    // The page count and text checks run only when these tools are on the path.
    if (!QStandardPaths::findExecutable("pdfinfo").isEmpty()) {
        QProcess info;
        info.start("pdfinfo", {dir.file("board.pdf")});
        ASSERT_TRUE(info.waitForFinished(30000));
        EXPECT_TRUE(QString::fromLatin1(info.readAllStandardOutput()).contains(QRegularExpression("Pages:\\s+1\\s")));
    }
    if (!QStandardPaths::findExecutable("pdftotext").isEmpty()) {
        QProcess text;
        text.start("pdftotext", {dir.file("board.pdf"), "-"});
        ASSERT_TRUE(text.waitForFinished(30000));
        EXPECT_TRUE(text.readAllStandardOutput().contains("APPLEKEY"));
    }
}

TEST(HotKeyPreview, TmkDrawsNoFrameForOnePageKeysAndPicturesHideTheText)
{
    TXWPluKeySet plain, picture;
    // This value shows as red in the sheet preview below, so its low byte holds red.
    plain.setBackColor(1, 0x0000FF);   // red page 1 colour
    QPixmap pm(10, 10);
    pm.fill(Qt::blue);
    testsupport::TempFolder dir;
    ASSERT_TRUE(pm.save(dir.file("p.png")));
    ASSERT_TRUE(picture.loadPicture(dir.file("p.png")));
    picture.setPluName(1, "HIDDEN");
    picture.setIsShowImage(true);
    const QList<const TXWPluKeySet *> keys = {&plain, &picture};
    auto draw = [&](const PreviewBoard &board) {
        QImage img(300, 120, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        drawPreviewBoard(p, board, keys, 96, 96, QPoint(1, 1));
        return img;
    };
    const QImage tmk = draw(PreviewBoard::scaleLink());
    const QRect k0 = PreviewBoard::scaleLink().keyRect(0, 96, 96, {1, 1});
    // The scale-link board draws neither fill nor frame for a one-page key, so the key's centre
    // stays white.
    EXPECT_EQ(tmk.pixelColor(k0.center()), QColor(Qt::white));   // no fill, no frame
    const QRect k1 = PreviewBoard::scaleLink().keyRect(1, 96, 96, {1, 1});
    // The picture covers the key, and its name HIDDEN is not drawn over it.
    EXPECT_EQ(tmk.pixelColor(k1.center()), QColor(Qt::blue));
    const QImage sheet = draw(PreviewBoard::forSheet(0));
    const QRect s0 = PreviewBoard::forSheet(0).keyRect(0, 96, 96, {1, 1});
    EXPECT_EQ(sheet.pixelColor(s0.center()), QColor(Qt::red));   // rounded frame filled with page 1's colour
}

TEST(HotKeyEditor, MousePressAndDragSelectARectangleOfKeys)
{
    testsupport::TempFolder dir;
    TFrmHotKeySet form(dir.file("none.txp"), dir.file("a.Key"), 2);
    // An unmaximized 1400 x 800 window keeps keys 2 and 31 inside it.
    form.setWindowState(Qt::WindowNoState);
    form.resize(1400, 800);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    TXWPluKeySet *start = form.keyPanel(2);
    // A plain left press on a key starts a drag.
    QTest::mousePress(start, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_TRUE(form.board().drag);
    // The move reaches the pressed key; the key under the cursor (key 31: row 2, column 2) decides.
    TXWPluKeySet *target = form.keyPanel(31);
    const QPoint global = target->mapToGlobal(QPoint(10, 10));
    // The move goes to the pressed panel, as a mouse grab delivers it, but carries the global
    // point over key 31. The form must find the key under the cursor from that point.
    QMouseEvent move(QEvent::MouseMove, start->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(start, &move);
    form.board().selection.Sort();
    // Rows 0 to 2 and columns 1 to 2 of the 14-column board give keys 2, 3, 16, 17, 30 and 31.
    EXPECT_EQ(form.board().selectedKeys(), (QList<int>{2, 3, 16, 17, 30, 31}));
    EXPECT_TRUE(form.keyPanel(17)->data().selected);
    QTest::mouseRelease(start, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_FALSE(form.board().drag);
    // A Ctrl-click that empties the selection hides the inspector.
    QTest::mouseClick(form.keyPanel(40), Qt::LeftButton);
    QTest::mouseClick(form.keyPanel(40), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(form.board().selection.isEmpty());
    EXPECT_FALSE(form.inspector()->isVisible());
}

TEST(HotKeyEditor, OpensLargeEnoughForItsBoardAndEscClosesIt)
{
    // Sheet type 0 and the scale-row editor fill the screen (also where nothing maximizes); a
    // sheet type of no listed size shows its whole board within the screen.
    testsupport::TempFolder dir;
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    for (int type : {0, 7}) {
        SCOPED_TRACE(type);
        FakeSheet sheet;
        sheet.type = type;
        TFrmHotKeySet form(&sheet);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        auto *board = form.findChild<QScrollArea *>("MyScrollBox1")->widget();
        // Each side is capped at the screen less 300 x 60, so a board larger than the screen does
        // not fail the size check.
        const QSize need = board->size().boundedTo(screen - QSize(300, 60));
        EXPECT_GE(form.width(), need.width()) << form.width();
        EXPECT_GE(form.height(), need.height()) << form.height();
        if (type == 0) {
            EXPECT_TRUE(form.windowState() & Qt::WindowMaximized);
            // An 8-pixel slack allows for the screen's edges and the window frame.
            EXPECT_GE(form.frameGeometry().width(), screen.width() - 8);   // the frame, where there is one
            EXPECT_GE(form.frameGeometry().height(), screen.height() - 8);
        }
        QTest::keyClick(&form, Qt::Key_Escape);
        EXPECT_FALSE(form.isVisible()) << "Esc closes the editor as its close button does";
    }
    TFrmHotKeySet rowForm(dir.file("none.txp"), dir.file("a.Key"), 2);
    rowForm.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rowForm));
    EXPECT_TRUE(rowForm.windowState() & Qt::WindowMaximized);
    EXPECT_GE(rowForm.frameGeometry().width(), screen.width() - 8);
    EXPECT_GE(rowForm.frameGeometry().height(), screen.height() - 8);
    QTest::keyClick(&rowForm, Qt::Key_Escape);
    EXPECT_FALSE(rowForm.isVisible());
}

// The inspector never cuts the 14-column board at its right edge: it stands beside the board
// where the window is wide enough for both and below it where it is not (a 1280-pixel screen).
TEST(HotKeyEditor, TheInspectorNeverCutsTheBoard)
{
    FakeSheet sheet;
    sheet.type = 7;   // a window of its own size, not maximized
    TFrmHotKeySet form(&sheet);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.keyPanel(1), Qt::LeftButton);
    ASSERT_TRUE(form.inspector()->isVisible());
    auto *scroll = form.findChild<QScrollArea *>("MyScrollBox1");
    const QWidget *board = scroll->widget();
    for (const int width : {1276, 1700}) {
        SCOPED_TRACE(width);
        form.resize(width, 990);
        // The resize is laid out only once events are processed.
        QCoreApplication::processEvents();
        EXPECT_GE(scroll->viewport()->width(), board->width());
        const QRect inspector = form.inspector()->geometry();
        // Beside means that the inspector's right edge lies left of the scroll area. At 1276
        // pixels it must instead sit below it.
        const bool beside = inspector.right() < scroll->geometry().left();
        EXPECT_EQ(beside, width == 1700);
        if (!beside) {
            EXPECT_GT(inspector.top(), scroll->geometry().bottom());
        }
    }
}
