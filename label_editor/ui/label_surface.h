#pragma once
// The label area: shows the open label at one screen pixel a dot (label_drawing.h) and places
// an armed part where the user clicks.
#include "label_editor/label_document.h"
#include "label_editor/label_drawing.h"

#include <QWidget>
#include <functional>

namespace tagsmith {

class LabelSurface : public QWidget {
    Q_OBJECT
public:
    LabelSurface(LabelDocument &doc, const DrawContext &ctx, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    // Called after a click placed the armed part.
    std::function<void(int part)> onPlaced;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;

private:
    LabelDocument &m_doc;
    const DrawContext &m_ctx;
};

} // namespace tagsmith
