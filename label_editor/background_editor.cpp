/*
 * Implements the Background tab's paint tools on the label's background bitmap. Free helpers draw
 * shapes, flood-fill with brush patterns and reduce pasted pictures to black and white, while
 * UndoStack keeps one-bit snapshots. BackgroundEditor turns mouseDown, mouseMove and mouseUp into
 * strokes, shapes, fills, text placement and a floating selection, held in m_selRect and
 * m_selPicture until UnSelect drops it into the picture. Keep pushes a snapshot before a change,
 * and Undo restores the newest one only when its size still matches. Typed text collects in
 * m_pending until CommitPendingText draws it, and paintOverlay shows the selection, rubber band
 * and pending text without touching the picture.
 */
#include "background_editor.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <vector>

namespace tagsmith {

// Indexed by the line box's position, so index 0 gives the 1-dot pen and index 6 the widest.
const int kPenWidths[7] = {1, 2, 3, 4, 6, 10, 17};

Qt::BrushStyle brushStyleOf(int index)
{
    static const Qt::BrushStyle styles[8] = {Qt::SolidPattern, Qt::NoBrush,     Qt::HorPattern,   Qt::VerPattern,
                                             Qt::FDiagPattern, Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
    // An index outside 0..7 falls back to Solid, so a stale setting still fills. Index 1 is
    // NoBrush, which DrawShape and floodFill treat as Clear.
    return index >= 0 && index < 8 ? styles[index] : Qt::SolidPattern;
}

// --- undo snapshots ---

void UndoStack::push(const QImage &picture)
{
    // One bit a dot: white paper is 0, anything else black (as the label file packs it).
    QImage mono(picture.size(), QImage::Format_Mono);
    mono.setColorCount(2);
    mono.setColor(0, 0xFFFFFFFF);
    mono.setColor(1, 0xFF000000);
    // Colour 0 is white and the fill clears every bit, so only the bits set below mark black dots.
    mono.fill(0);
    // The loop reads each pixel as a QRgb, which needs a 32-bit layout; any other format is
    // converted first.
    const QImage rgb = picture.format() == QImage::Format_RGB32 ? picture : picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *src = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        uchar *dst = mono.scanLine(y);
        // Bits are packed most significant first. For example, x = 10 sets 0x80 >> 2 = 0x20 in
        // byte 1 of the line. The alpha byte is ignored, so only pure white stays 0.
        for (int x = 0; x < rgb.width(); ++x)
            if ((src[x] & 0xFFFFFF) != 0xFFFFFF)
                dst[x >> 3] |= uchar(0x80 >> (x & 7));
    }
    m_snapshots.push_back(mono);
    // Once more than Limit snapshots are held, the oldest ones drop off the front.
    while (int(m_snapshots.size()) > Limit)
        m_snapshots.pop_front();
}

QImage UndoStack::pop()
{
    // An empty stack gives a null image, which Undo takes as nothing to undo.
    if (m_snapshots.empty())
        return {};
    // Converted back to RGB32 so the snapshot can replace the editable picture directly.
    QImage out = m_snapshots.back().convertToFormat(QImage::Format_RGB32);
    m_snapshots.pop_back();
    return out;
}

// --- shapes ---

void JustPoint(QPoint &a, QPoint &b)
{
    // Each axis is swapped on its own. For example, a = (5,2) and b = (1,8) become a = (1,2) and b
    // = (5,8).
    if (b.x() < a.x()) {
        const int t = a.x();
        a.setX(b.x());
        b.setX(t);
    }
    if (b.y() < a.y()) {
        const int t = a.y();
        a.setY(b.y());
        b.setY(t);
    }
}

namespace {

// The rectangle a Windows Rectangle(a, b) covers: right and bottom edges excluded.
QRect shapeRect(QPoint a, QPoint b)
{
    JustPoint(a, b);
    // Width and height are b minus a, so b's column and row are left out. For example, a = (1,1)
    // and b = (4,3) give a 3 by 2 rectangle covering x 1..3 and y 1..2.
    return QRect(a, QSize(std::max(b.x() - a.x(), 0), std::max(b.y() - a.y(), 0)));
}

QPen blackPen(int width)
{
    // A width below 1 is drawn as 1. A 1-dot pen gets square caps so a line's end dots are whole
    // pixels; wider pens get round caps.
    QPen pen(Qt::black, std::max(width, 1));
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setCapStyle(width <= 1 ? Qt::SquareCap : Qt::RoundCap);
    return pen;
}

} // namespace

void DrawShape(QPainter &p, int tool, QPoint a, QPoint b, int penWidth, int brushStyle)
{
    p.save();
    // Antialiasing is off so every drawn dot is pure black, which keeps the picture two-coloured.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(blackPen(penWidth));
    const QBrush brush(Qt::black, brushStyleOf(brushStyle));
    const QRect r = shapeRect(a, b);
    // Outlines of width 1 lie on the edge pixels of the rectangle (right and bottom excluded).
    const QRect outline = r.adjusted(0, 0, -1, -1);
    switch (tool) {
    case ToolLine:
        p.drawLine(a, b);
        p.drawPoint(b); // the end point is part of the line
        break;
    case ToolRect:
        // A zero width or height, as from a click without a drag, draws no outline.
        if (r.width() > 0 && r.height() > 0)
            p.drawRect(outline);
        break;
    case ToolEllipse:
        if (r.width() > 0 && r.height() > 0)
            p.drawEllipse(outline);
        break;
    case ToolRoundRect:
        if (r.width() > 0 && r.height() > 0)
            p.drawRoundedRect(outline, 10, 10);
        break;
    case ToolRectFill:
    case ToolEllipseFill:
    case ToolRoundRectFill:
        if (r.width() > 0 && r.height() > 0) {
            // The Clear brush (index 1) skips the interior, so only the outline below is drawn.
            if (brushStyle != 1) {
                // A hatch brush paints its background white, as an opaque Windows brush does.
                QPainterPath path;
                if (tool == ToolRectFill)
                    path.addRect(outline);
                else if (tool == ToolEllipseFill)
                    path.addEllipse(outline);
                else
                    path.addRoundedRect(outline, 10, 10);
                // White goes in first, then the pattern, so the gaps of a hatch wipe what was
                // under the shape.
                p.fillPath(path, Qt::white);
                p.fillPath(path, brush);
            }
            // The outline is drawn last and without a brush, so the border lies on top of the
            // fill.
            p.setBrush(Qt::NoBrush);
            if (tool == ToolRectFill)
                p.drawRect(outline);
            else if (tool == ToolEllipseFill)
                p.drawEllipse(outline);
            else
                p.drawRoundedRect(outline, 10, 10);
        }
        break;
    default:
        break;
    }
    p.restore();
}

bool floodFill(QImage &picture, QPoint at, int brushStyle)
{
    if (brushStyle == 1 || !picture.rect().contains(at))
        return false;
    // The conversion happens before the start pixel is tested, so a non-RGB32 picture comes back
    // as RGB32 even when nothing is filled.
    if (picture.format() != QImage::Format_RGB32)
        picture = picture.convertToFormat(QImage::Format_RGB32);
    const int W = picture.width(), H = picture.height();
    auto px = [&](int x, int y) -> QRgb & { return reinterpret_cast<QRgb *>(picture.scanLine(y))[x]; };
    if ((px(at.x(), at.y()) & 0xFFFFFF) != 0xFFFFFF)
        return false;
    // The area first (a mask), then the pattern into it: a hatch leaves white pixels that the
    // walk must not take for unfilled ones.
    std::vector<uint8_t> mask(size_t(W) * size_t(H), 0);
    std::vector<QPoint> stack{at};
    // A pixel counts as unfilled only when it is not yet in the mask and its colour is white,
    // ignoring alpha.
    auto white = [&](int x, int y) { return !mask[size_t(y) * W + x] && (px(x, y) & 0xFFFFFF) == 0xFFFFFF; };
    // Scanline fill: each seed walks left to the start of its white run, then marks the run to the
    // right and seeds the rows above and below.
    while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        int x = p.x();
        const int y = p.y();
        if (!white(x, y))
            continue;
        while (x > 0 && white(x - 1, y))
            --x;
        // The up and down flags push one seed per white run of a neighbouring row, not one per
        // pixel. For example, five white pixels above the run push only the first of them.
        bool up = false, down = false;
        for (; x < W && white(x, y); ++x) {
            mask[size_t(y) * W + x] = 1;
            if (y > 0) {
                const bool w = white(x, y - 1);
                if (w && !up)
                    stack.emplace_back(x, y - 1);
                up = w;
            }
            if (y + 1 < H) {
                const bool w = white(x, y + 1);
                if (w && !down)
                    stack.emplace_back(x, y + 1);
                down = w;
            }
        }
    }
    // The pattern is painted over the whole image from its origin, so fills started at different
    // points line their hatches up with each other.
    QImage pattern(W, H, QImage::Format_RGB32);
    pattern.fill(Qt::white);
    {
        QPainter pp(&pattern);
        pp.fillRect(pattern.rect(), QBrush(Qt::black, brushStyleOf(brushStyle)));
    }
    for (int y = 0; y < H; ++y) {
        const auto *src = reinterpret_cast<const QRgb *>(pattern.constScanLine(y));
        auto *dst = reinterpret_cast<QRgb *>(picture.scanLine(y));
        // Only masked pixels are copied, so borders and unreached areas keep their dots.
        for (int x = 0; x < W; ++x)
            if (mask[size_t(y) * W + x])
                dst[x] = src[x];
    }
    return true;
}

QImage twoColours(const QImage &picture)
{
    QImage out(picture.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    {
        QPainter p(&out);
        // Drawing over a white-filled RGB32 image composites any alpha onto paper.
        p.drawImage(0, 0, picture); // transparent pixels stay paper
    }
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = (line[x] & 0xFFFFFF) == 0 ? 0xFF000000 : 0xFFFFFFFF;
    }
    return out;
}

// --- the editor ---

BackgroundEditor::BackgroundEditor(LabelDocument &doc) : m_doc(doc) {}

void BackgroundEditor::enterBackground()
{
    // Turning on background mode first lets a picture still floating from a Component-tab paste be
    // dropped by UnSelect below.
    m_backgroundMode = true;
    textDirection = 0;
    m_tool = ToolSelect;
    UnSelect();
    // Earlier snapshots stay on the stack, but canUndo stays false until the next Keep on this
    // visit.
    m_undoOffered = false;
}

void BackgroundEditor::leaveBackground()
{
    m_backgroundMode = false;
    UnSelect();
    if (m_tool == ToolText)
        CommitPendingText();
    // Any drag in progress is ended, so a later mouseUp does nothing.
    m_drawing = m_moving = false;
}

void BackgroundEditor::setTool(int tool)
{
    // An out-of-range tool is clamped to the nearest valid one.
    m_tool = std::clamp(tool, 0, kPaintToolCount - 1);
    if (m_tool != ToolSelect)
        UnSelect();
    if (m_tool == ToolText) {
        // A text typed but not placed is dropped.
        m_textPos = QPoint(-100, 0);
        m_pending.clear();
        return;
    }
    // Every other tool places any pending text before it takes over.
    CommitPendingText();
}

void BackgroundEditor::dropInto(QImage &target) const
{
    QPainter p(&target);
    // The painter ends when it leaves scope, finishing the drawing before the caller goes on.
    p.drawImage(m_selRect.topLeft(), m_selPicture);
}

void BackgroundEditor::UnSelect()
{
    if (!m_selected)
        return;
    m_doc.label.fitBitmap();
    dropInto(picture());
    // Clearing m_selected after the drop makes a second UnSelect do nothing.
    m_selected = false;
    m_lifted = false;
}

void BackgroundEditor::Keep()
{
    // Setting m_undoOffered makes canUndo true for the rest of this visit.
    m_undoOffered = true;
    m_doc.label.fitBitmap();
    if (m_selected) {
        // The snapshot is what the user sees: the floating picture in its place.
        QImage seen = picture().copy();
        dropInto(seen);
        m_doc.undo.push(seen);
    } else {
        m_doc.undo.push(picture());
    }
}

void BackgroundEditor::Undo()
{
    // The floating picture is dropped without being drawn, so the snapshot restored below decides
    // what the label shows.
    m_selected = false; // the floating picture is discarded
    m_lifted = false;
    m_drawing = m_moving = false;
    const QImage snap = m_doc.undo.pop();
    if (snap.isNull())
        return;
    if (snap.size() != picture().size()) {
        m_doc.undo.clear(); // never put a picture of another size into this label
        return;
    }
    // The snapshot replaces the whole picture, which also brings back an area left white by a lift
    // or a cut.
    picture() = snap;
    m_doc.modified = true;
}

void BackgroundEditor::stroke(QPoint to)
{
    QPainter p(&picture());
    p.setRenderHint(QPainter::Antialiasing, false);
    QPen pen = blackPen(penWidth);
    // The eraser is the pencil with a white pen of the same width.
    if (m_tool == ToolEraser)
        pen.setColor(Qt::white);
    p.setPen(pen);
    // When the pointer has not moved, a single dot is drawn, so a click alone leaves a mark.
    if (m_pen == to)
        p.drawPoint(to);
    else
        p.drawLine(m_pen, to);
    // m_pen keeps the last end point, so the next segment joins the previous one.
    m_pen = to;
}

void BackgroundEditor::mouseDown(bool ctrl, QPoint at)
{
    m_start = m_current = at;
    // The hit area is one dot larger on each side, so a press on the red frame or just beside it
    // still grabs the selection.
    if (m_selected && m_selRect.adjusted(-1, -1, 1, 1).contains(at)) {
        // With Ctrl, a copy is drawn at the old place and the selection keeps floating.
        if (ctrl)
            dropInto(picture()); // a copy stays at the old place
        m_moving = true;
        return;
    }
    UnSelect();
    // Only the painting tools take a snapshot; a press with the select tool only starts a rubber
    // band.
    if (m_tool != ToolSelect)
        Keep();
    m_drawing = true;
    m_pen = at;
    m_doc.label.fitBitmap();
    // Fill and text act on the press and end the drawing state, so the following move and release
    // events ignore them.
    if (m_tool == ToolFill) {
        floodFill(picture(), at, brushStyle);
        m_drawing = false;
        m_doc.modified = true;
    } else if (m_tool == ToolText) {
        CommitPendingText();
        m_textPos = at;
        m_drawing = false;
        m_doc.modified = true;
    }
}

void BackgroundEditor::mouseMove(QPoint at)
{
    if (m_moving) {
        // The selection moves by the step since the last event, so it keeps its offset to the
        // pointer.
        const QPoint step = at - m_current;
        m_current = at;
        if (!step.isNull())
            m_selRect.translate(step);
        return;
    }
    if (!m_drawing)
        return;
    if (m_tool == ToolSelect)
        at = QPoint(std::clamp(at.x(), 0, m_doc.label.width()), std::clamp(at.y(), 0, m_doc.label.height()));
    m_current = at;
    // Pencil and eraser draw on every move; the other tools only update m_current for the rubber
    // band.
    if (m_tool == ToolPencil || m_tool == ToolEraser)
        stroke(at);
}

void BackgroundEditor::mouseUp(QPoint at)
{
    if (m_moving) {
        m_moving = false;
        // Ending a move marks the label modified even when the selection did not move.
        m_doc.modified = true;
        return;
    }
    if (!m_drawing)
        return;
    m_drawing = false;
    if (m_tool == ToolSelect) {
        const QRect r = shapeRect(m_start, m_current);
        if (r.width() == 0 || r.height() == 0)
            return; // a click or a line: no selection, no trace
        m_selRect = r;
        // Lift: the area is copied, then whitened in the picture, so the picture holds a white
        // hole until UnSelect drops the floating picture back.
        m_selPicture = picture().copy(r);
        {
            QPainter p(&picture());
            p.fillRect(r, Qt::white);
        }
        m_selected = true;
        m_lifted = true;
        return;
    }
    if (m_tool == ToolPencil || m_tool == ToolEraser) {
        // The release point is drawn only when it differs from the last stroke end, so no dot is
        // drawn twice.
        if (at != m_pen)
            stroke(at);
    } else {
        QPainter p(&picture());
        // Shapes use the release point itself, not the clamped m_current.
        DrawShape(p, m_tool, m_start, at, penWidth, brushStyle);
    }
    m_current = at;
    m_doc.modified = true;
}

QImage BackgroundEditor::Copy()
{
    if (!m_selected)
        return {};
    // The returned picture is a separate copy; UnSelect then drops the floating picture into the
    // label at its current place.
    const QImage out = m_selPicture.copy();
    UnSelect();
    return out;
}

QImage BackgroundEditor::Cut()
{
    if (!m_selected)
        return {};
    // The snapshot is taken while the picture still floats, and r is kept before Copy drops it, so
    // the whitening below removes exactly the dropped picture.
    Keep();
    const QRect r = m_selRect;
    const QImage out = Copy();
    QPainter p(&picture());
    p.fillRect(r, Qt::white);
    m_doc.modified = true;
    return out;
}

BackgroundEditor::PasteResult BackgroundEditor::Paste(const QImage &in)
{
    if (in.isNull() || in.width() <= 0 || in.height() <= 0)
        return PasteResult::NoPicture;
    if (in.width() > kMaxPastePicture || in.height() > kMaxPastePicture)
        return PasteResult::TooLarge;
    if (m_backgroundMode) {
        UnSelect();
    } else {
        // On the Component tab a picture pasted earlier and still floating gives way to this
        // one: it never reached the label.
        m_selected = false;
        m_lifted = false;
    }
    m_tool = ToolSelect;
    // Keep runs before the new picture is set, so Undo returns to the state before the paste.
    Keep();
    m_selPicture = twoColours(in);
    m_selRect = QRect(QPoint(0, 0), m_selPicture.size());
    m_selected = true;
    // m_lifted stays false for a pasted picture, so liftedSelection is false for it.
    m_lifted = false;
    // The Component tab shows a pasted picture once; its repaints do not.
    m_showPasteOnce = !m_backgroundMode;
    m_doc.modified = true;
    return PasteResult::Ok;
}

void BackgroundEditor::pasteText(const QString &text)
{
    UnSelect();
    int bytes = 0;
    for (const QChar c : text) {
        // Counting is per UTF-16 unit: ASCII counts 1 and anything else 2. The limit is tested
        // before typing, so the character that would cross it is not typed. For example, 128
        // Chinese characters reach 256 exactly.
        bytes += c.unicode() < 0x80 ? 1 : 2;
        if (bytes > kMaxPastedTextBytes)
            break;
        // When the text tool is not active, typeChar refuses each character and nothing is typed.
        typeChar(c);
    }
}

bool BackgroundEditor::typeChar(QChar c)
{
    if (!textActive())
        return false;
    // Backspace with nothing pending is still taken, returning true.
    if (c.unicode() == 8) {
        if (m_pending.isEmpty())
            return true;
        // One character: a surrogate pair goes as a whole.
        int n = 1;
        if (m_pending.size() >= 2 && m_pending.back().isLowSurrogate() && m_pending.at(m_pending.size() - 2).isHighSurrogate())
            n = 2;
        m_pending.chop(n);
        return true;
    }
    // Other control characters and DEL return false, telling the caller the key was not taken.
    if (c.unicode() < 32 || c.unicode() == 127)
        return false;
    m_pending += c;
    return true;
}

bool BackgroundEditor::typeText(const QString &text)
{
    if (!textActive())
        return false;
    // Only units below 32 are dropped here; unlike typeChar, DEL is kept.
    for (const QChar c : text)
        if (c.unicode() >= 32)
            m_pending += c;
    return true;
}

void BackgroundEditor::drawText(QPainter &p, const QString &text, QColor colour) const
{
    QFont f = textFont;
    // Antialiasing is off so the glyphs come out as one-bit dots.
    f.setStyleStrategy(QFont::NoAntialias);
    const QFontMetrics fm(f);
    // The line height h includes the leading; the unturned text and the caret both use half of it.
    const int h = fm.height() + fm.leading();
    p.save();
    p.setFont(f);
    p.setPen(colour);
    const int x = m_textPos.x(), y = m_textPos.y();
    if (textDirection == 1) {
        p.translate(x, y);
        p.rotate(-90); // turned counter-clockwise: the text runs upwards
    } else if (textDirection == 2) {
        p.translate(x, y);
        // A quarter turn clockwise, so the text runs downwards from the point.
        p.rotate(90);
    } else {
        // Unturned text is centred on the point, half a line above it, both while it is typed
        // and when it is placed into the picture: the label prints it where it was shown.
        p.translate(x, y - h / 2);
    }
    // The baseline is drawn ascent below the moved origin, so the top of the text lies at the
    // origin.
    p.drawText(0, fm.ascent(), text);
    p.restore();
}

void BackgroundEditor::CommitPendingText()
{
    // With nothing typed, or no position, the text is cleared and the label stays unmodified.
    if (m_pending.isEmpty() || !textPositioned()) {
        m_pending.clear();
        return;
    }
    m_doc.label.fitBitmap();
    QPainter p(&picture());
    p.setRenderHint(QPainter::TextAntialiasing, false);
    drawText(p, m_pending, Qt::black);
    // The painter is ended before the text is cleared, so the drawing is complete before the
    // caller goes on.
    p.end();
    m_pending.clear();
    m_doc.modified = true;
}

void BackgroundEditor::paintOverlay(QPainter &p) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    if (m_selected) {
        p.drawImage(m_selRect.topLeft(), m_selPicture);
        p.setPen(QPen(Qt::red, 1));
        p.setBrush(Qt::NoBrush);
        // The red frame lies on the selection's edge pixels, inside its rectangle.
        p.drawRect(m_selRect.adjusted(0, 0, -1, -1));
    }
    if (m_drawing && m_tool == ToolSelect && m_start != m_current) {
        p.setPen(QPen(Qt::red, 1));
        p.setBrush(Qt::NoBrush);
        const QRect r = shapeRect(m_start, m_current);
        // A band with zero width or height is drawn as a line. For example, start (3,5) and
        // current (3,9) give a rectangle of width 0 and height 4, whose bottom is 8, so the line
        // runs from (3,5) to (3,9).
        if (r.width() == 0 || r.height() == 0)
            p.drawLine(r.topLeft(), QPoint(m_current.x() == m_start.x() ? r.left() : r.right() + 1,
                                           m_current.y() == m_start.y() ? r.top() : r.bottom() + 1));
        else
            p.drawRect(r.adjusted(0, 0, -1, -1));
    } else if (m_drawing && m_tool != ToolPencil && m_tool != ToolEraser) {
        DrawShape(p, m_tool, m_start, m_current, penWidth, brushStyle); // the rubber band
    }
    // The caret is a blue line one line high, placed past the text by its advance width t; which
    // way it runs depends on textDirection.
    if (textActive()) {
        p.setRenderHint(QPainter::TextAntialiasing, false);
        drawText(p, m_pending, Qt::black);
        QFont f = textFont;
        const QFontMetrics fm(f);
        const int h = fm.height() + fm.leading();
        const int t = fm.horizontalAdvance(m_pending);
        const int x = m_textPos.x(), y = m_textPos.y();
        p.setPen(QPen(Qt::blue, 1));
        // Text turned by 90 degrees runs upwards, so its caret is a horizontal line just above the
        // text's end at y - t - 2.
        if (textDirection == 1)
            p.drawLine(x, y - t - 2, x + h, y - t - 2);
        else if (textDirection == 2)
            p.drawLine(x, y + t + 1, x - h, y + t + 1);
        else
            p.drawLine(x + t + 1, y - h / 2, x + t + 1, y + h / 2);
    }
    p.restore();
}

} // namespace tagsmith
