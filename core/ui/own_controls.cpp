/*
 * Implements the 3-D label's painting and its setters that repaint only on change, the status
 * panel's click signal and the string grid's row move.
 */
#include "own_controls.h"

#include <QMouseEvent>
#include <QPainter>

namespace tmk {

TLabel3D::TLabel3D(const QString &text, QWidget *parent)
    : QLabel(text, parent), m_highlight(palette().color(QPalette::Light)), m_shadow(palette().color(QPalette::Dark))
{
}

template <typename T>
void TLabel3D::change(T &field, const T &value)
{
    // Equal values return early, so re-setting a property causes no repaint.
    if (field == value)
        return;
    field = value;
    update();
}

void TLabel3D::setHighLightColor(const QColor &c) { change(m_highlight, c); }
void TLabel3D::setShadowColor(const QColor &c) { change(m_shadow, c); }
void TLabel3D::setBevel(Bevel b) { change(m_bevel, b); }
void TLabel3D::setShadowSize(int s) { change(m_shadowSize, s); }
void TLabel3D::setTransparent(bool on) { change(m_transparent, on); }

void TLabel3D::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = contentsRect();
    if (!m_transparent)
        p.fillRect(rect(), palette().color(backgroundRole()));
    p.setFont(font());
    // "&" is drawn as it stands: no accelerator processing.
    const int flags = int(alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask)) | Qt::TextWordWrap
                      | Qt::TextExpandTabs;
    const QString t = text();
    auto draw = [&](const QColor &c, int dx) {
        p.setPen(c);
        p.drawText(r.translated(dx, dx), flags, t);
    };
    const bool enabled = isEnabled();
    const QColor textColour = enabled ? palette().color(QPalette::Active, foregroundRole())
                                      : palette().color(QPalette::Disabled, QPalette::WindowText);
    // The text is drawn up to three times, offset copies first. Raised with size 1 draws the
    // highlight at (-1,-1), the shadow at (+1,+1), then the text at 0. Lowered swaps the two
    // colours, shadow draws only the lower-right copy, and a disabled label skips the upper-left
    // copy.
    if (m_bevel != bvNone) {
        const bool lowered = m_bevel == bvLowered;
        if (m_bevel != bvShadow && enabled)
            draw(lowered ? m_shadow : m_highlight, -m_shadowSize);
        draw(lowered ? m_highlight : m_shadow, m_shadowSize);
    }
    draw(textColour, 0);
}

TStatus::TStatus(QWidget *parent) : QLabel(parent)
{
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
}

void TStatus::mousePressEvent(QMouseEvent *e)
{
    // The base handler runs first; only a left press emits clicked.
    QLabel::mousePressEvent(e);
    if (e->button() == Qt::LeftButton)
        emit clicked();
}

void TMyStringGrid::RowMoved(int from, int to)
{
    // Equal, negative or out-of-range rows leave the grid unchanged and emit nothing.
    if (from == to || from < 0 || to < 0 || from >= rowCount() || to >= rowCount())
        return;
    // The items are taken out before removeRow so they survive the row's deletion. Because `to` is
    // an index after the removal, the rows between shift by one.
    QList<QTableWidgetItem *> items;
    for (int c = 0; c < columnCount(); ++c)
        items << takeItem(from, c);
    QTableWidgetItem *header = takeVerticalHeaderItem(from);
    removeRow(from);
    insertRow(to);
    for (int c = 0; c < columnCount(); ++c)
        setItem(to, c, items[c]);
    if (header)
        setVerticalHeaderItem(to, header);
    emit rowMoved(from, to);
}

} // namespace tmk
