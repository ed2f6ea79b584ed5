// The editing rules of Tagsmith without a window: the hit test and the drag of parts, the
// turned-barcode bottom rule, the property panel's rules, and the background picture editor
// (shapes, fill, selection, undo snapshots, paste and the text tool).
#include "test_support.h"

#include "label_editor/background_editor.h"
#include "label_editor/mouse_editing.h"
#include "label_editor/part_properties.h"

#include <QPainter>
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
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += black(img, x, y);
    return n;
}

TEST(PartMouseRules, HitTestWalksThePartsInOrderAndTheCurrentPartEndsTheWalk)
{
    LabelEnv env;
    Label l = NewLabel(56, 40, 6, env);
    placePart(l, PartWeight, 10, 10, env);   // 8 columns x 16 = 128 x 32 dots
    placePart(l, PartValidDate, 20, 20, env); // 64 x 16, overlaps the weight at (30, 25)
    // Nothing current under the point: the highest-numbered part wins.
    EXPECT_EQ(hitTestPart(l, PartNone, QPoint(30, 25), env), PartValidDate);
    // The current part is kept unless a lower-numbered part lies under the point first.
    EXPECT_EQ(hitTestPart(l, PartValidDate, QPoint(30, 25), env), PartValidDate);
    EXPECT_EQ(hitTestPart(l, PartWeight, QPoint(30, 25), env), PartWeight);
    // An empty place changes nothing; the right edge is outside.
    EXPECT_EQ(hitTestPart(l, PartWeight, QPoint(300, 300), env), PartWeight);
    EXPECT_EQ(hitTestPart(l, PartNone, QPoint(138, 15), env), PartNone);
}

TEST(PartMouseRules, DragStopsAtTheLeftAndTopEdgesAndIsRemovedNearTheRightOrBottom)
{
    LabelEnv env;
    Label l = NewLabel(56, 40, 6, env); // 448 x 320
    placePart(l, PartWeight, 50, 50, env);
    QPoint origin(60, 60);
    ASSERT_TRUE(dragStep(l, PartWeight, origin, QPoint(0, 70)));
    EXPECT_EQ(l.part(PartWeight).x, 0); // pinned at the left edge
    EXPECT_EQ(l.part(PartWeight).y, 60);
    EXPECT_EQ(origin, QPoint(10, 70));
    ASSERT_TRUE(dragStep(l, PartWeight, origin, QPoint(453, 70))); // left = 443: 443 + 5 is not past 448
    EXPECT_EQ(l.part(PartWeight).x, 443);
    EXPECT_FALSE(dragStep(l, PartWeight, origin, QPoint(454, 70))); // left = 444: off the label
    // A full-width part moves only vertically.
    placePart(l, PartMessage1, 100, 100, env);
    QPoint o2(200, 110);
    ASSERT_TRUE(dragStep(l, PartMessage1, o2, QPoint(20, 140)));
    EXPECT_EQ(l.part(PartMessage1).x, 0);
    EXPECT_EQ(l.part(PartMessage1).y, 130);
    EXPECT_FALSE(dragStep(l, PartMessage1, o2, QPoint(20, 326))); // top = 316: 316 + 5 > 320
}

TEST(PartMouseRules, TurnedBarcodeBottomRule)
{
    struct Case {
        int heightMm, y, direction, symbology, barcode18, backStep;
        int wantY, wantDirection;
        bool tooShort;
    };
    const Case cases[] = {
        {40, 0, 1, 0, 0, 0, 0, 1, false},     // 320 < 198 is false: stays
        {40, 200, 1, 0, 0, 0, 122, 2, false}, // moved up and turned from 90 to 270 degrees
        {40, 200, 2, 0, 0, 0, 122, 2, false}, // already at 270
        {40, 200, 0, 0, 0, 0, 200, 0, false}, // not turned: left alone
        {40, 200, 1, 1, 0, 0, 200, 1, false}, // interleaved, not 18 digits: left alone
        {40, 100, 1, 1, 1, 0, 52, 2, false},  // 18 digits: 268 dots
        {40, 100, 1, 0, 0, 40, 82, 2, false}, // back step kept free
        {20, 10, 1, 0, 0, 0, 0, 2, true},     // 160 dots: too short, clamped at 0
        {30, 10, 2, 1, 1, 40, 0, 2, true},
    };
    for (const Case &c : cases) {
        LabelEnv env;
        Label l = NewLabel(56, c.heightMm, 6, env);
        placePart(l, PartBarcode, 16, c.y, env);
        l.part(PartBarcode).direction = uint8_t(c.direction);
        l.part(PartBarcode).alignment = uint16_t(c.symbology);
        const BottomRule r = applyTurnedBarcodeRule(l, c.backStep, c.barcode18);
        SCOPED_TRACE(testing::Message() << "height " << c.heightMm << " y " << c.y << " dir " << c.direction);
        EXPECT_EQ(l.part(PartBarcode).y, c.wantY);
        EXPECT_EQ(l.part(PartBarcode).direction, c.wantDirection);
        EXPECT_EQ(r.tooShort, c.tooShort);
    }
}

TEST(PartMouseRules, ReadOutAndBoxesShowMillimetres)
{
    EXPECT_EQ(positionReadout(QPoint(12, 3)), QStringLiteral("X =  1.500mm , Y =  0.375mm"));
    EXPECT_EQ(millimetreText(5), QStringLiteral(" 0.625"));
}

TEST(PartPanelRules, MillimetresRoundHalfToEvenAndTheOverlapCheck)
{
    const struct {
        const char *text;
        int dots;
    } table[] = {{"0.0625", 0}, {"0.1875", 2}, {"1", 8}, {"1.5", 12}, {" 2.3125 ", 18}, {"-1", -8}};
    for (const auto &row : table)
        EXPECT_EQ(millimetresToDots(QString::fromLatin1(row.text), u'.'), row.dots) << row.text;
    EXPECT_EQ(millimetresToDots(QStringLiteral("1,5"), u','), 12);
    EXPECT_FALSE(millimetresToDots(QStringLiteral("abc"), u'.'));
    EXPECT_FALSE(millimetresToDots(QString(), u'.'));

    LabelEnv env;
    Label l = NewLabel(56, 40, 6, env);
    placePart(l, PartWeight, 0, 0, env); // 128 x 32
    EXPECT_TRUE(overlapsLabel(l, PartWeight, 442, 10, env));  // a strip stays on the label
    EXPECT_FALSE(overlapsLabel(l, PartWeight, 443, 10, env)); // wholly right of width - 5
    EXPECT_FALSE(overlapsLabel(l, PartWeight, -123, 10, env));
    EXPECT_FALSE(overlapsLabel(l, PartWeight, 10, 315, env));
}

TEST(PartPanelRules, ColumnsFontsAlignmentAndDirection)
{
    int n = 0;
    EXPECT_EQ(checkColumns(PartPrice, 3, QStringLiteral("11"), &n), ColumnsCheck::PriceRange);
    EXPECT_EQ(checkColumns(PartUnitPrice, 2, QStringLiteral("0"), &n), ColumnsCheck::PriceRange);
    EXPECT_EQ(checkColumns(PartPrice, 3, QStringLiteral("10"), &n), ColumnsCheck::Ok);
    EXPECT_EQ(n, 10);
    EXPECT_EQ(checkColumns(PartName, 2, QString(), &n), ColumnsCheck::NotInteger);
    EXPECT_EQ(checkColumns(PartName, 2, QStringLiteral("0"), &n), ColumnsCheck::NotPositive);
    // A count that would wrap the 16-bit field is capped.
    EXPECT_EQ(checkColumns(PartMessage1, 0, QStringLiteral("99999"), &n), ColumnsCheck::Ok);
    EXPECT_EQ(n, 32767 / 8);
    EXPECT_EQ(nameRows(20, 2, 448), 1);
    EXPECT_EQ(nameRows(40, 2, 448), 2);

    EXPECT_FALSE(fontAllowed(PartName, 3));
    EXPECT_TRUE(fontAllowed(PartPrice, 3));
    EXPECT_TRUE(fontAllowed(PartRebate, 3));
    EXPECT_FALSE(fontAllowed(PartName, 17));
    EXPECT_TRUE(fontAllowed(PartIce, 17));
    EXPECT_EQ(fontKeyStep(PartName, 2, 1), 4);
    EXPECT_EQ(fontKeyStep(PartName, 4, -1), 2);
    EXPECT_EQ(fontKeyStep(PartPrice, 2, 1), 3);
    EXPECT_EQ(fontKeyStep(PartName, 17, 1), 17);

    LabelEnv env;
    Label l = NewLabel(56, 40, 6, env);
    placePart(l, PartBarcode, 0, 0, env);
    placePart(l, PartName, 100, 0, env);
    applyAlignment(l, PartBarcode, 1);
    EXPECT_EQ(l.part(PartBarcode).columns, 328);
    applyAlignment(l, PartBarcode, 0);
    EXPECT_EQ(l.part(PartBarcode).columns, 233);
    applyAlignment(l, PartName, 1);
    EXPECT_EQ(l.part(PartName).x, 0);
    applyAlignment(l, PartName, 0);
    EXPECT_EQ(l.part(PartName).x, 149);
    applyAlignment(l, PartName, 2);
    EXPECT_EQ(l.part(PartName).x, 298);

    PartRecord r;
    r.direction = 0x11; // bold, 0 degrees
    applyDirectionIndex(r, PartName, 1);
    EXPECT_EQ(r.direction, 0x12);
    EXPECT_EQ(directionIndex(r, PartName), 1);
    applyStyle(r, 0);
    EXPECT_EQ(r.direction, 0x02);
    PartRecord b;
    applyDirectionIndex(b, PartBarcode, 1);
    EXPECT_EQ(b.direction, 1);
    EXPECT_EQ(directionIndex(b, PartBarcode), 1); // shows "90"
}

TEST(UndoSnapshots, AreOneBitAndBounded)
{
    QImage pic(872, 1120, QImage::Format_RGB32);
    pic.fill(Qt::white);
    pic.setPixel(3, 4, qRgb(128, 128, 128)); // grey counts as black, as the label file packs it
    UndoStack undo;
    for (int i = 0; i < UndoStack::Limit + 5; ++i)
        undo.push(pic);
    EXPECT_EQ(undo.count(), UndoStack::Limit);
    const QImage back = undo.pop();
    EXPECT_EQ(back.size(), pic.size());
    EXPECT_TRUE(black(back, 3, 4));
    EXPECT_EQ(blackCount(back), 1);
}

TEST(PaintShapes, LineEndsOnTheReleasePointAndShapesStayInTheirRectangle)
{
    QImage pic(60, 40, QImage::Format_RGB32);
    pic.fill(Qt::white);
    {
        QPainter p(&pic);
        DrawShape(p, ToolLine, QPoint(2, 3), QPoint(20, 3), 1, 0);
    }
    EXPECT_TRUE(black(pic, 2, 3));
    EXPECT_TRUE(black(pic, 20, 3));
    EXPECT_FALSE(black(pic, 21, 3));
    EXPECT_EQ(blackCount(pic), 19);

    pic.fill(Qt::white);
    {
        QPainter p(&pic);
        DrawShape(p, ToolRect, QPoint(30, 30), QPoint(10, 10), 1, 0); // corners given in any order
    }
    EXPECT_TRUE(black(pic, 10, 10));
    EXPECT_TRUE(black(pic, 29, 29));
    EXPECT_FALSE(black(pic, 30, 30));
    EXPECT_FALSE(black(pic, 20, 20)); // an outline
    EXPECT_EQ(blackCount(pic), 4 * 19);

    pic.fill(Qt::white);
    {
        QPainter p(&pic);
        DrawShape(p, ToolRectFill, QPoint(10, 10), QPoint(30, 30), 1, 0);
    }
    EXPECT_EQ(blackCount(pic), 400);
    EXPECT_EQ(blackCount(pic, QRect(0, 0, 60, 10)), 0);
}

TEST(PaintShapes, FillTakesTheWhiteAreaInsideAClosedShapeOnly)
{
    QImage pic(60, 40, QImage::Format_RGB32);
    pic.fill(Qt::white);
    {
        QPainter p(&pic);
        DrawShape(p, ToolRect, QPoint(10, 10), QPoint(30, 30), 1, 0);
    }
    ASSERT_TRUE(floodFill(pic, QPoint(20, 20), 0));
    EXPECT_EQ(blackCount(pic), 400);
    EXPECT_FALSE(floodFill(pic, QPoint(20, 20), 0)); // black: nothing to fill
    QImage hatch(60, 40, QImage::Format_RGB32);
    hatch.fill(Qt::white);
    ASSERT_TRUE(floodFill(hatch, QPoint(0, 0), 2)); // horizontal hatch over the whole picture
    const int n = blackCount(hatch);
    EXPECT_GT(n, 0);
    EXPECT_LT(n, 60 * 40);
    EXPECT_FALSE(floodFill(hatch, QPoint(0, 0), 1)); // the clear brush fills nothing
}

TEST(PaintShapes, PastedPicturesBecomeBlackAndWhite)
{
    QImage in(4, 1, QImage::Format_ARGB32);
    in.setPixel(0, 0, qRgba(0, 0, 0, 255));
    in.setPixel(1, 0, qRgba(10, 10, 10, 255));
    in.setPixel(2, 0, qRgba(0, 0, 0, 0)); // transparent black is paper
    in.setPixel(3, 0, qRgba(255, 255, 255, 255));
    const QImage out = twoColours(in);
    EXPECT_TRUE(black(out, 0, 0));
    EXPECT_FALSE(black(out, 1, 0));
    EXPECT_FALSE(black(out, 2, 0));
    EXPECT_FALSE(black(out, 3, 0));
}

struct EditorFixture {
    LabelDocument doc;
    BackgroundEditor ed{doc};
    EditorFixture()
    {
        doc.label = NewLabel(20, 15, 6, LabelEnv{}); // 160 x 120
        ed.enterBackground();
    }
    QImage &pic() { return doc.label.bitmap; }
    void square(QRect r)
    {
        QPainter p(&pic());
        p.fillRect(r, Qt::black);
    }
    void drag(bool ctrl, QPoint from, QPoint to)
    {
        ed.mouseDown(ctrl, from);
        ed.mouseMove((from + to) / 2);
        ed.mouseMove(to);
        ed.mouseUp(to);
    }
};

TEST(BackgroundEditing, LiftMoveStampAndDrop)
{
    EditorFixture f;
    f.square(QRect(10, 10, 10, 10));
    f.ed.setTool(ToolSelect);
    f.drag(false, QPoint(5, 5), QPoint(25, 25));
    ASSERT_TRUE(f.ed.liftedSelection());
    EXPECT_EQ(f.ed.selectionRect(), QRect(5, 5, 20, 20));
    EXPECT_EQ(blackCount(f.pic()), 0); // lifted: the place is white
    EXPECT_EQ(f.doc.undo.count(), 0);  // the select tool takes no snapshot
    // Ctrl held: a copy stays; a press 1 dot outside still grabs it.
    f.drag(true, QPoint(4, 4), QPoint(54, 4));
    EXPECT_EQ(f.ed.selectionRect(), QRect(55, 5, 20, 20));
    EXPECT_EQ(blackCount(f.pic()), 100);
    f.ed.UnSelect();
    EXPECT_EQ(blackCount(f.pic()), 200);
    EXPECT_TRUE(black(f.pic(), 60, 10));
    EXPECT_EQ(f.doc.undo.count(), 0); // moving and stamping take no snapshot
}

TEST(BackgroundEditing, AClickOrALineWithTheSelectToolLeavesNoSelectionAndNoTrace)
{
    EditorFixture f;
    f.ed.setTool(ToolSelect);
    f.drag(false, QPoint(30, 30), QPoint(30, 30));
    f.drag(false, QPoint(30, 30), QPoint(33, 30));
    EXPECT_FALSE(f.ed.hasSelection());
    EXPECT_EQ(blackCount(f.pic()), 0);
}

TEST(BackgroundEditing, UndoRestoresEachStrokeAndDiscardsAFloatingPicture)
{
    EditorFixture f;
    f.ed.setTool(ToolRectFill);
    f.drag(false, QPoint(0, 0), QPoint(10, 10));
    f.ed.setTool(ToolPencil);
    f.drag(false, QPoint(50, 50), QPoint(80, 50));
    EXPECT_EQ(f.doc.undo.count(), 2);
    EXPECT_TRUE(black(f.pic(), 65, 50));
    QImage paste(8, 8, QImage::Format_RGB32);
    paste.fill(Qt::black);
    ASSERT_EQ(f.ed.Paste(paste), BackgroundEditor::PasteResult::Ok);
    EXPECT_EQ(f.doc.undo.count(), 3);
    f.ed.Undo(); // the floating picture goes, the picture is as before the paste
    EXPECT_FALSE(f.ed.hasSelection());
    EXPECT_EQ(blackCount(f.pic()), 100 + 31);
    f.ed.Undo();
    EXPECT_EQ(blackCount(f.pic()), 100);
    f.ed.Undo();
    EXPECT_EQ(blackCount(f.pic()), 0);
    EXPECT_FALSE(f.ed.canUndo());
}

TEST(BackgroundEditing, CutUndoGivesTheAreaBackAndRefusedPastesChangeNothing)
{
    EditorFixture f;
    f.square(QRect(10, 10, 10, 10));
    f.ed.setTool(ToolSelect);
    f.drag(false, QPoint(10, 10), QPoint(20, 20));
    const QImage cut = f.ed.Cut();
    EXPECT_EQ(blackCount(cut), 100);
    EXPECT_EQ(blackCount(f.pic()), 0);
    f.ed.Undo();
    EXPECT_EQ(blackCount(f.pic()), 100);

    const QImage before = f.pic();
    const int snapshots = f.doc.undo.count();
    EXPECT_EQ(f.ed.Paste(QImage()), BackgroundEditor::PasteResult::NoPicture);
    EXPECT_EQ(f.ed.Paste(QImage(kMaxPastePicture + 1, 2, QImage::Format_RGB32)), BackgroundEditor::PasteResult::TooLarge);
    EXPECT_FALSE(f.ed.hasSelection());
    EXPECT_EQ(f.pic(), before);
    EXPECT_EQ(f.doc.undo.count(), snapshots);
}

TEST(BackgroundEditing, PencilAndEraserLeaveContinuousStrokesOfThePenWidth)
{
    EditorFixture f;
    f.ed.setTool(ToolPencil);
    f.ed.mouseDown(false, QPoint(10, 10));
    f.ed.mouseUp(QPoint(10, 10));
    EXPECT_EQ(blackCount(f.pic()), 0); // a click alone draws nothing
    f.ed.mouseDown(false, QPoint(10, 10));
    for (int x = 12; x <= 100; x += 7)
        f.ed.mouseMove(QPoint(x, 10 + x / 4));
    f.ed.mouseUp(QPoint(100, 35));
    // Every column between the ends holds a dot of the stroke.
    for (int x = 10; x <= 100; ++x)
        EXPECT_GT(blackCount(f.pic(), QRect(x, 0, 1, 120)), 0) << x;

    f.ed.setTool(ToolRectFill);
    f.drag(false, QPoint(0, 60), QPoint(160, 120));
    f.ed.setTool(ToolEraser);
    f.ed.penWidth = kPenWidths[5]; // "10pt": 10 dots
    f.drag(false, QPoint(20, 90), QPoint(140, 90));
    const QRect strip(30, 86, 100, 8);
    EXPECT_EQ(blackCount(f.pic(), strip), 0);
    EXPECT_EQ(blackCount(f.pic(), QRect(30, 70, 100, 10)), 1000);
    EXPECT_EQ(f.doc.undo.count(), 4); // one snapshot per press: the click, two strokes and the fill

    // Shapes stay within the rectangle dragged, wide pens included.
    for (int tool : {ToolEllipse, ToolRoundRect, ToolEllipseFill, ToolRoundRectFill}) {
        EditorFixture g;
        g.ed.setTool(tool);
        g.ed.penWidth = 1;
        g.drag(false, QPoint(20, 20), QPoint(80, 60));
        EXPECT_GT(blackCount(g.pic()), 50) << tool;
        EXPECT_EQ(blackCount(g.pic()), blackCount(g.pic(), QRect(20, 20, 60, 40))) << tool;
    }
}

// Placed text lands in the picture (what the scale prints) exactly where it showed while it
// was typed: for 0 degrees half a line above the point, so the line is centred on it.
TEST(BackgroundEditing, PlacedTextLandsWhereItShowedWhileTyped)
{
    for (int direction : {0, 1, 2}) {
        SCOPED_TRACE(direction);
        EditorFixture f;
        f.ed.textFont = QFont(QStringLiteral("DejaVu Sans"));
        f.ed.textFont.setPixelSize(16);
        f.ed.setTool(ToolText);
        f.ed.textDirection = direction;
        f.ed.mouseDown(false, QPoint(60, 60));
        f.ed.mouseUp(QPoint(60, 60));
        f.ed.typeText(QStringLiteral("HE"));
        QImage shown(f.pic().size(), QImage::Format_RGB32);
        shown.fill(Qt::white);
        {
            QPainter p(&shown);
            f.ed.paintOverlay(p);
        }
        f.ed.setTool(ToolPencil);
        int placed = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const bool typed = (shown.pixel(x, y) & 0xFFFFFF) == 0;
                EXPECT_EQ(black(f.pic(), x, y), typed) << x << "," << y;
                placed += typed ? 1 : 0;
            }
        EXPECT_GT(placed, 20);
        if (direction == 0) {
            EXPECT_GT(blackCount(f.pic(), QRect(60, 40, 40, 20)), 0);   // above the point
            EXPECT_GT(blackCount(f.pic(), QRect(60, 60, 40, 20)), 0);   // and below it
        }
    }
}

TEST(BackgroundEditing, TextToolTypesErasesAndPlacesTurnedText)
{
    EditorFixture f;
    f.ed.textFont = QFont(QStringLiteral("DejaVu Sans"));
    f.ed.textFont.setPixelSize(16);
    f.ed.setTool(ToolText);
    EXPECT_FALSE(f.ed.typeChar(u'A')); // no position yet
    f.ed.mouseDown(false, QPoint(40, 100));
    f.ed.mouseUp(QPoint(40, 100));
    for (QChar c : QStringLiteral("AB\x08W"))
        f.ed.typeChar(c);
    f.ed.typeText(QStringLiteral("中文"));
    f.ed.typeChar(QChar(8));
    EXPECT_EQ(f.ed.pendingText(), QStringLiteral("AW中"));
    EXPECT_EQ(blackCount(f.pic()), 0); // pending text is not in the picture yet
    f.ed.textDirection = 1;            // 90 degrees: the text runs upwards from the point
    f.ed.setTool(ToolPencil);          // another tool places it
    EXPECT_TRUE(f.ed.pendingText().isEmpty());
    const int n = blackCount(f.pic());
    EXPECT_GT(n, 20);
    // Right of x and above y; nothing below the point or left of it.
    EXPECT_EQ(blackCount(f.pic(), QRect(0, 101, 160, 19)), 0);
    EXPECT_EQ(blackCount(f.pic(), QRect(0, 0, 40, 120)), 0);
    EXPECT_EQ(blackCount(f.pic(), QRect(40, 0, 25, 101)), n);

    // Clicking Text again drops what is pending.
    f.ed.setTool(ToolText);
    f.ed.mouseDown(false, QPoint(10, 10));
    f.ed.typeChar(u'X');
    f.ed.setTool(ToolText);
    EXPECT_TRUE(f.ed.pendingText().isEmpty());
    EXPECT_EQ(blackCount(f.pic()), n);

    // Pasted text types at most 256 bytes; control characters are ignored.
    f.ed.mouseDown(false, QPoint(10, 10));
    f.ed.pasteText(QString(600, u'x') + QStringLiteral("\n"));
    EXPECT_EQ(f.ed.pendingText().size(), kMaxPastedTextBytes);
    f.ed.setTool(ToolText);
    f.ed.mouseDown(false, QPoint(10, 10));
    f.ed.pasteText(QStringLiteral("a\tb中"));
    EXPECT_EQ(f.ed.pendingText(), QStringLiteral("ab中"));
}

} // namespace
