#pragma once
// The label area: shows the open label at one screen pixel a dot (label_drawing.h). On the
// Component tab the mouse places an armed part, selects a part and drags it (its green
// outline follows the mouse; dragged off the label it is removed). On the Background tab
// every mouse event and typed character goes to the picture editor (background_editor.h).
// The rules themselves live in mouse_editing.h; the window hears of changes through hooks.
#include "label_editor/background_editor.h"
#include "label_editor/label_document.h"
#include "label_editor/label_drawing.h"

#include <QWidget>
#include <functional>

namespace tagsmith {

class LabelSurface : public QWidget {
    Q_OBJECT
public:
    struct Rules {
        bool disenableEdit = false; // [Default] DisenableEdit: the mouse edits nothing
        bool noDrag = false;        // [Language] Code AUSTRALIA: parts are never dragged
        int backStep = 0;           // [Default] "Back step"
        int barcode18 = 0;          // [Default] "18-Barcode"
    };
    LabelSurface(LabelDocument &doc, const DrawContext &ctx, BackgroundEditor &editor, QWidget *parent = nullptr);

    Rules rules;
    QSize sizeHint() const override;
    // Repaints only the given rectangle of the label (dots).
    void PaintRect(const QRect &r) { update(r); }

    // Called after a click placed the armed part.
    std::function<void(int part)> onPlaced;
    // The current part changed by a click.
    std::function<void()> onCurrentChanged;
    // A drag ended (the part may have moved or turned): the panel shows its place.
    std::function<void()> onDragEnded;
    // A part was dragged off the label and removed.
    std::function<void(int part)> onRemoved;
    // The position read-out of a mouse move.
    std::function<void(const QString &)> onStatus;
    // A turned barcode was dropped on a label too short for it (it stays at y = 0).
    std::function<void()> onBarcodeTooLong;
    // The picture editor's state changed (selection, undo).
    std::function<void()> onBackgroundChanged;

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery q) const override;

private:
    QRect outlineAt() const;
    void backgroundChanged();

    LabelDocument &m_doc;
    const DrawContext &m_ctx;
    BackgroundEditor &m_editor;
    QPoint m_start, m_end, m_origin;
    QRect m_partRectAtDown;
    QImage m_dragFrame; // the label as it was when the drag began
    bool m_moved = false;
    bool m_hints = true; // the first click switches the area's hints off for good
};

} // namespace tagsmith
