#pragma once
// The Background tab's picture editor without its widgets: the twelve paint tools on the
// label's one-bit background picture, the rectangular selection (lift, float, move, stamp
// with Ctrl, drop), the undo snapshots, the picture side of Cut, Copy, Paste and Paste from,
// and the text tool (typing, Backspace, input-method text, placing the text turned by 0, 90
// or 270 degrees). The surface widget forwards mouse and key events here and paints the
// picture with paintOverlay on top; the window puts pictures on the clipboard and in files.
#include "label_document.h"

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <utility>

class QPainter;

namespace tagsmith {

enum PaintTool {
    ToolSelect = 0, ToolPencil, ToolLine, ToolRect, ToolEllipse, ToolEraser, ToolFill, ToolText,
    ToolRectFill, ToolEllipseFill, ToolRoundRect, ToolRoundRectFill, kPaintToolCount
};

// Pen widths of the line box in dots ("1pt" .. "17pt") and the brush styles by index
// (Solid, Clear, Horizontal, Vertical, FDiagonal, BDiagonal, Cross, DiagCross).
extern const int kPenWidths[7];
Qt::BrushStyle brushStyleOf(int index);

// Orders two corners: afterwards a is top-left and b bottom-right.
void JustPoint(QPoint &a, QPoint &b);
// The shape of a tool from a to b, black (tools 3..4, 8..11 and the line; the pencil and the
// eraser are strokes kept by the editor; select, fill and text draw nothing).
void DrawShape(QPainter &p, int tool, QPoint a, QPoint b, int penWidth, int brushStyle);
// Fills the white area 4-connected to `at` with the brush pattern (black on white); nothing
// when the point is not white or the brush is Clear. Returns whether anything was filled.
bool floodFill(QImage &picture, QPoint at, int brushStyle);
// A picture reduced to the label's two colours: transparency over white paper first, then
// every pixel that is not pure black becomes white. RGB32.
QImage twoColours(const QImage &picture);

// Largest picture that Paste and Paste from take (dots a side).
constexpr int kMaxPastePicture = 4096;
// Bytes of clipboard text the text tool types (a character outside ASCII counts as two).
constexpr int kMaxPastedTextBytes = 256;

class BackgroundEditor {
public:
    explicit BackgroundEditor(LabelDocument &doc);

    // --- tab and tools ---
    bool backgroundMode() const { return m_backgroundMode; }
    void enterBackground(); // tool select, floating selection dropped
    void leaveBackground(); // floating selection dropped, pending text placed
    int tool() const { return m_tool; }
    void setTool(int tool); // the tool buttons: see the header comment of each step in the .cpp
    int penWidth = 1;
    int brushStyle = 0;
    int textDirection = 0;  // 0, 1, 2: 0, 90, 270 degrees
    QFont textFont;

    // --- mouse, in dots ---
    void mouseDown(bool ctrl, QPoint at);
    void mouseMove(QPoint at);
    void mouseUp(QPoint at);
    bool busy() const { return m_drawing || m_moving; }

    // --- selection and undo ---
    bool hasSelection() const { return m_selected; }
    QRect selectionRect() const { return m_selRect; }
    const QImage &selectionPicture() const { return m_selPicture; }
    bool liftedSelection() const { return m_selected && m_lifted; } // Cut, Copy, Copy to
    void UnSelect();
    void Keep();
    // Undo is offered once a snapshot was taken on this visit of the Background tab (the
    // snapshots of earlier visits stay and come back with it), while any are left.
    bool canUndo() const { return m_undoOffered && !m_doc.undo.isEmpty(); }
    void Undo();

    // --- clipboard and files ---
    // Copy: the floating picture is dropped into the label and returned for the clipboard.
    QImage Copy();
    // Cut: a snapshot, then Copy, then the area goes white.
    QImage Cut();
    // Paste of a picture (also from a file): it floats at the top-left corner. Refused, with
    // the label unchanged, when null or larger than kMaxPastePicture a side. On the Background
    // tab a selection floating before goes into the picture first; on the Component tab (the
    // shortcut) a picture pasted there before is replaced, and the new one is shown once
    // (takePasteToShow) and goes into the picture when the Background tab opens.
    enum class PasteResult { Ok, NoPicture, TooLarge };
    PasteResult Paste(const QImage &picture);
    // True once after a paste on the Component tab: that repaint shows the pasted picture.
    bool takePasteToShow() { return std::exchange(m_showPasteOnce, false); }
    // Paste with the text tool: the text is typed (at most kMaxPastedTextBytes bytes).
    void pasteText(const QString &text);

    // --- text tool ---
    bool textPositioned() const { return m_textPos.x() >= 0; }
    QPoint textPosition() const { return m_textPos; }
    const QString &pendingText() const { return m_pending; }
    // A typed character (Backspace is 8): true when the text tool took it.
    bool typeChar(QChar c);
    // Text committed by an input method.
    bool typeText(const QString &text);
    void CommitPendingText();
    bool textActive() const { return m_backgroundMode && m_tool == ToolText && textPositioned(); }

    // Paints the floating picture, the pending text with its caret and the rubber band over
    // the label picture, in dots.
    void paintOverlay(QPainter &p) const;
    // Whether the pencil or eraser changed the picture during the current stroke.
    bool strokeActive() const { return m_drawing && (m_tool == ToolPencil || m_tool == ToolEraser); }

private:
    QImage &picture() { return m_doc.label.bitmap; }
    void dropInto(QImage &target) const;
    void stroke(QPoint to);
    void drawText(QPainter &p, const QString &text, QColor colour) const;

    LabelDocument &m_doc;
    bool m_backgroundMode = false;
    int m_tool = ToolPencil;
    bool m_drawing = false, m_moving = false;
    QPoint m_start, m_current, m_pen;
    bool m_selected = false, m_lifted = false;
    bool m_showPasteOnce = false;
    QRect m_selRect;
    QImage m_selPicture;
    bool m_undoOffered = false;
    QPoint m_textPos{-100, 0};
    QString m_pending;
};

} // namespace tagsmith
