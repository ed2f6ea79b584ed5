/*
 * Draws the open label and sends each mouse, key and input-method event either to the picture
 * editor, when it is in background mode, or to the part rules of mouse_editing.h. On the Component
 * tab a press places an armed part (workState 1) or picks a part by hit test. It starts a drag
 * (workState 2) when it lands inside the current part's outline; moves step the drag and the
 * release ends it. During a drag the label is rendered once into m_dragFrame and only outlines are
 * drawn over it. The window hears of every change through the hook members, each called only when
 * set.
 */
#include "label_surface.h"

#include "label_editor/mouse_editing.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace tagsmith {

LabelSurface::LabelSurface(LabelDocument &doc, const DrawContext &ctx, BackgroundEditor &editor, QWidget *parent)
    : QWidget(parent), m_doc(doc), m_ctx(ctx), m_editor(editor)
{
    setObjectName(QStringLiteral("PaintBox1"));
    // Qt does not erase an opaque widget before painting, so paintEvent must cover every pixel;
    // its first step fills the whole rectangle for that reason.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    setMouseTracking(true); // the read-out follows the mouse
    setFocusPolicy(Qt::ClickFocus);
}

QSize LabelSurface::sizeHint() const
{
    // One screen pixel per dot; the floor of 8 keeps an empty or zero-sized label from giving a
    // zero hint. The window resizes the surface to this hint in labelChanged.
    return QSize(std::max<int>(m_doc.label.width(), 8), std::max<int>(m_doc.label.height(), 8));
}

QRect LabelSurface::outlineAt() const
{
    // The current part's rectangle in dots. It is both the green outline drawn during a drag and
    // the region a press must hit to start one.
    return partRect(m_doc.label, m_doc.currentPart, m_ctx.env);
}

bool LabelSurface::event(QEvent *e)
{
    // Once the first press has cleared m_hints, tooltip events are reported as handled, so the
    // area's hint never shows again.
    if (e->type() == QEvent::ToolTip && !m_hints)
        return true;
    return QWidget::event(e);
}

void LabelSurface::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    if (m_editor.backgroundMode()) {
        m_doc.label.fitBitmap();
        p.drawImage(0, 0, m_doc.label.bitmap);
        // In background mode the parts are drawn over the picture, and the editor's overlay goes
        // on last so that it lies above both.
        for (int part = 0; part < kPartCount; ++part)
            if (m_doc.label.present(part))
                DrawPart(p, m_doc.label, part, 2, m_ctx, &m_doc.messageRowChars);
        m_editor.paintOverlay(p);
        return;
    }
    // With no frame captured, a drag falls through to the full paint below.
    if (m_doc.workState == 2 && !m_dragFrame.isNull()) {
        // While a part is dragged only its outline follows the mouse; the outline of its
        // first step stays as a marker of where it was.
        p.drawImage(0, 0, m_dragFrame);
        p.setPen(QPen(QColor(0, 128, 0), 1));
        p.setBrush(Qt::NoBrush);
        if (m_moved)
            p.drawRect(m_partRectAtDown.adjusted(0, 0, -1, -1));
        p.drawRect(outlineAt().adjusted(0, 0, -1, -1));
        return;
    }
    PaintLabel(p, m_doc.label, m_doc.currentPart, m_ctx, &m_doc.messageRowChars);
    if (m_editor.takePasteToShow() && m_editor.hasSelection()) {
        // A picture just pasted with the shortcut: shown this once over the label and its parts.
        m_editor.paintOverlay(p);
        for (int part = 0; part < kPartCount; ++part)
            if (m_doc.label.present(part))
                DrawPart(p, m_doc.label, part, 2, m_ctx, &m_doc.messageRowChars);
    }
}

void LabelSurface::backgroundChanged()
{
    // Repaint first, then let the window refresh the Edit commands from the editor's new state.
    update();
    if (onBackgroundChanged)
        onBackgroundChanged();
}

void LabelSurface::mousePressEvent(QMouseEvent *e)
{
    // With editing disabled a press does nothing at all: no focus, no hint change, no selection.
    if (rules.disenableEdit)
        return;
    const QPoint at = e->position().toPoint();
    m_hints = false;
    if (m_editor.backgroundMode()) {
        setFocus(Qt::MouseFocusReason); // typed characters reach the text tool
        m_editor.mouseDown(e->modifiers() & Qt::ControlModifier, at);
        // An input method (Chinese typing) follows the text tool.
        QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImCursorRectangle);
        backgroundChanged();
        return;
    }
    m_start = at;
    m_moved = false;
    if (m_doc.workState == 1) {
        // A click right of or below the label's dots leaves the part armed, and the next click
        // tries again.
        if (at.x() >= m_doc.label.width() || at.y() >= m_doc.label.height())
            return;
        placePart(m_doc.label, m_doc.armedPart, at.x(), at.y(), m_ctx.env);
        m_doc.currentPart = m_doc.armedPart;
        m_doc.workState = 0;
        m_doc.modified = true;
        unsetCursor();
        update();
        if (onPlaced)
            onPlaced(m_doc.currentPart);
        // The press goes on as a press on the part just placed: moving before the release
        // drags it, and the release ends the drag as any other.
    } else {
        // When the hit test returns the same part, no repaint and no hook are needed.
        const int before = m_doc.currentPart;
        m_doc.currentPart = hitTestPart(m_doc.label, m_doc.currentPart, at, m_ctx.env);
        if (m_doc.currentPart != before) {
            update();
            if (onCurrentChanged)
                onCurrentChanged();
        }
    }
    // Taken after any placing or selecting above, so it is the outline of the part that is now
    // current.
    m_partRectAtDown = outlineAt();
    // With noDrag the move cursor and origin are still set, but workState stays 0, so the
    // following moves do nothing.
    if (m_doc.workState == 0 && m_doc.label.present(m_doc.currentPart) && m_partRectAtDown.contains(at)) {
        if (!rules.noDrag) {
            m_doc.workState = 2;
            m_dragFrame = renderLabel(m_doc.label, m_doc.currentPart, m_ctx, &m_doc.messageRowChars);
        }
        setCursor(Qt::SizeAllCursor);
        m_origin = at;
    }
}

void LabelSurface::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint at = e->position().toPoint();
    // The read-out goes out on every move, also when editing is disabled.
    if (onStatus)
        onStatus(positionReadout(at));
    if (rules.disenableEdit)
        return;
    if (m_editor.backgroundMode()) {
        // A move with no press in progress only updates the read-out.
        if (!m_editor.busy())
            return;
        m_editor.mouseMove(at);
        update();
        return;
    }
    if (m_doc.workState != 2)
        return;
    const QRect before = outlineAt();
    const int part = m_doc.currentPart;
    if (!dragStep(m_doc.label, part, m_origin, at)) {
        // Dragged off the label: the part goes.
        m_doc.workState = 0;
        m_dragFrame = QImage();
        m_doc.currentPart = removePart(m_doc.label, part, m_doc.currentPart);
        m_doc.modified = true;
        unsetCursor();
        update();
        if (onRemoved)
            onRemoved(part);
        return;
    }
    m_moved = true;
    // Only the union of the old outline, the new outline and the start marker is repainted, each
    // grown by one pixel for its pen.
    update(before.adjusted(-1, -1, 1, 1) | outlineAt().adjusted(-1, -1, 1, 1) | m_partRectAtDown.adjusted(-1, -1, 1, 1));
}

void LabelSurface::mouseReleaseEvent(QMouseEvent *e)
{
    if (rules.disenableEdit)
        return;
    const QPoint at = e->position().toPoint();
    if (m_editor.backgroundMode()) {
        m_editor.mouseUp(at);
        backgroundChanged();
        return;
    }
    m_end = at;
    // Any release that ends a drag marks the label modified, also when the part never moved.
    if (m_doc.workState == 2) {
        m_doc.workState = 0;
        m_dragFrame = QImage();
        // The turned-barcode rule is applied only to the barcode, and only at the end of its drag.
        if (m_doc.currentPart == PartBarcode) {
            const BottomRule rule = applyTurnedBarcodeRule(m_doc.label, rules.backStep, rules.barcode18);
            if (rule.tooShort && onBarcodeTooLong)
                onBarcodeTooLong();
        }
        m_doc.modified = true;
        unsetCursor();
        if (onDragEnded)
            onDragEnded();
    }
    // Only a drag end brings the arrow back: where parts are not dragged (noDrag) the move
    // cursor of the press stays.
    update();
}

void LabelSurface::keyPressEvent(QKeyEvent *e)
{
    if (m_editor.textActive()) {
        // Backspace becomes character 8 because its key text may be empty; other keys give the
        // first character of their text.
        const QChar c = e->key() == Qt::Key_Backspace ? QChar(8) : (e->text().isEmpty() ? QChar() : e->text().at(0));
        bool taken = false;
        if (c.unicode() == 8)
            taken = m_editor.typeChar(c);
        else if (!e->text().isEmpty())
            taken = m_editor.typeText(e->text());
        // Keys the editor does not take go on to QWidget and so to the window's shortcuts.
        if (taken) {
            update();
            return;
        }
    }
    QWidget::keyPressEvent(e);
}

void LabelSurface::inputMethodEvent(QInputMethodEvent *e)
{
    if (!e->commitString().isEmpty() && m_editor.typeText(e->commitString()))
        update();
    // The event is accepted even when the editor refuses the text, and pre-edit text is not shown.
    e->accept();
}

QVariant LabelSurface::inputMethodQuery(Qt::InputMethodQuery q) const
{
    if (q == Qt::ImEnabled)
        return m_editor.textActive();
    // A 1 x 16 rectangle at the text position lets the input method place its candidate window
    // beside the typed text.
    if (q == Qt::ImCursorRectangle && m_editor.textActive())
        return QRect(m_editor.textPosition(), QSize(1, 16));
    return QWidget::inputMethodQuery(q);
}

} // namespace tagsmith
