#include "label_surface.h"

#include <QMouseEvent>
#include <QPainter>

namespace tagsmith {

LabelSurface::LabelSurface(LabelDocument &doc, const DrawContext &ctx, QWidget *parent)
    : QWidget(parent), m_doc(doc), m_ctx(ctx)
{
    setObjectName(QStringLiteral("PaintBox1"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize LabelSurface::sizeHint() const
{
    return QSize(std::max<int>(m_doc.label.width(), 8), std::max<int>(m_doc.label.height(), 8));
}

void LabelSurface::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    PaintLabel(p, m_doc.label, m_doc.currentPart, m_ctx, &m_doc.messageRowChars);
}

void LabelSurface::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || m_doc.workState != 1)
        return;
    const QPoint at = e->position().toPoint();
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
}

} // namespace tagsmith
