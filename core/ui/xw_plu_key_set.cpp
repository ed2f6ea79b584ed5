/*
 * Converts stored colour and font values to and from Qt's, and paints a PLU key's face: frame, one
 * or two coloured halves with a divider and centred texts, or a picture instead. drawKeyFace does
 * the painting for any caller. TXWPluKeySet keeps one key's data and picture, calls drawKeyFace
 * from paintEvent and forwards mouse events as signals. Each setter changes the data, then
 * changed() repaints at once unless locked, so a batch of changes belongs between SetLocked(true)
 * and SetLocked(false).
 */
#include "core/ui/xw_plu_key_set.h"
#include "core/base/files.h"
#include "core/file_kinds.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

namespace tmk {

QColor colorFromTColor(qint32 c)
{
    if (c == kClWindow)
        return QApplication::palette().color(QPalette::Base);
    if (c == kClWindowText)
        return QApplication::palette().color(QPalette::Text);
    // Negative values other than the two named system colours fall back to the window colour.
    // Others are read as 0x00BBGGRR, e.g. 0x0000FF gives red 255.
    if (c < 0)
        return QApplication::palette().color(QPalette::Window);
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

qint32 tcolorFromQColor(const QColor &c)
{
    return qint32(c.red() | (c.green() << 8) | (c.blue() << 16));
}

QFont fontFromKeyFont(const KeyFont &f)
{
    QFont font(f.name);
    // A size of 0 or less becomes 8 points. The style bits are 1 bold, 2 italic, 4 underline and 8
    // strike-out, the same bits keyFontFromFont builds.
    font.setPointSize(f.size > 0 ? f.size : 8);
    font.setBold(f.style & 1);
    font.setItalic(f.style & 2);
    font.setUnderline(f.style & 4);
    font.setStrikeOut(f.style & 8);
    return font;
}

KeyFont keyFontFromFont(const QFont &f, qint32 color)
{
    return {f.family(), f.pointSize() > 0 ? f.pointSize() : 8,
            (f.bold() ? 1 : 0) | (f.italic() ? 2 : 0) | (f.underline() ? 4 : 0) | (f.strikeOut() ? 8 : 0), color};
}

namespace {

void drawPageText(QPainter &p, QRect area, const QString &text, const KeyFont &font, bool breakWords)
{
    if (text.isEmpty())
        return;
    p.setFont(fontFromKeyFont(font));
    p.setPen(colorFromTColor(font.color));
    const int flags = Qt::AlignHCenter | Qt::AlignTop | (breakWords ? Qt::TextWrapAnywhere : Qt::TextWordWrap);
    // CR LF pairs become single line feeds, so each counts as one line break.
    const QString shown = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const int h = p.boundingRect(area, flags, shown).height();
    // A text shorter than the area is centred by shrinking the area equally at top and bottom. For
    // example, an area 60 high with text 20 high gives d = 20, so the text is drawn from 20 down.
    if (h < area.height()) {
        const int d = (area.height() - h) / 2;
        area.adjust(0, d, 0, -d);
    }
    p.drawText(area, flags, shown);
}

} // namespace

void drawKeyFace(QPainter &p, const QRect &rect, const KeyData &key, const QPixmap &picture, const KeyFaceStyle &style)
{
    p.save();
    const QColor frame = colorFromTColor(style.frameColor);
    QPen pen(frame, 1, key.selected ? Qt::DotLine : Qt::SolidLine);
    p.setPen(pen);
    const QColor fill1 = colorFromTColor(key.selected ? style.selectColor : key.page[0].backColor);
    const QColor fill2 = colorFromTColor(key.selected ? style.selectColor : key.page[1].backColor);
    // The outline is one pixel short on the right and bottom, so the 1-pixel pen stays inside
    // rect.
    const QRect r = rect.adjusted(0, 0, -1, -1);
    if (key.isShowImage && !picture.isNull()) {
        p.drawPixmap(rect.adjusted(1, 1, -1, -1), picture);
        p.setBrush(Qt::NoBrush);
        if (style.frame)
            p.drawRoundedRect(r, 5, 5);
        p.restore();
        return;
    }
    const int mid = rect.top() + rect.height() / 2;
    // Fills are drawn only with a frame or two pages. Otherwise the face keeps whatever background
    // the caller painted.
    if (style.frame || key.isUseSecond) {
        p.setBrush(fill1);
        if (style.frame)
            p.drawRoundedRect(r, 5, 5);
        if (key.isUseSecond) {
            p.drawRoundedRect(QRect(r.left(), r.top(), r.width(), mid - r.top()), 5, 5);
            p.setBrush(fill2);
            p.drawRoundedRect(QRect(r.left(), mid, r.width(), r.bottom() - mid), 5, 5);
            // The divider is BackColor1 with its lowest byte inverted; a system colour so changed
            // names no colour and draws black.
            const qint32 bc = key.page[0].backColor;
            p.setPen(QPen(bc < 0 ? QColor(Qt::black) : colorFromTColor(bc ^ 0xFF)));
            p.drawLine(rect.left() + style.dividerInset, mid, rect.right() - style.dividerInset, mid);
        }
    }
    QRect upper = rect;
    // The upper text ends one row above mid, so the two texts do not share the divider's row.
    if (key.isUseSecond)
        upper.setBottom(mid - 1);
    drawPageText(p, upper, key.pageText(1), key.page[0].font, style.breakWords);
    if (key.isUseSecond)
        drawPageText(p, QRect(rect.left(), mid, rect.width(), rect.bottom() - mid + 1), key.pageText(2),
                     key.page[1].font, style.breakWords);
    p.restore();
}

TXWPluKeySet::TXWPluKeySet(QWidget *parent) : QWidget(parent)
{
    resize(72, 62);
    setAttribute(Qt::WA_OpaquePaintEvent);
    Reset();
}

void TXWPluKeySet::Reset()
{
    // The lock stops each assignment from repainting. Clearing m_lock directly rather than through
    // SetLocked means Reset itself never repaints.
    m_locked = true;
    m_data = KeyData();
    m_picture = QPixmap();
    FrameColor = kClGreen;
    SelectColor = kKeySelectColor;
    m_locked = false;
}

void TXWPluKeySet::SetLocked(bool locked)
{
    const bool was = m_locked;
    m_locked = locked;
    // Only the change from locked to unlocked repaints.
    if (was && !locked)
        changed();
}

void TXWPluKeySet::changed()
{
    if (!m_locked)
        repaint();
}

void TXWPluKeySet::setData(const KeyData &d) { m_data = d; changed(); }
void TXWPluKeySet::setIsUseSecond(bool on) { m_data.isUseSecond = on; changed(); }
void TXWPluKeySet::setPluName(int page, const QString &name) { m_data.setName(page, name); changed(); }
// Pages are numbered 1 and 2 and stored at index page - 1.
void TXWPluKeySet::setBackColor(int page, qint32 c) { m_data.page[page - 1].backColor = c; changed(); }
void TXWPluKeySet::setPluFont(int page, const KeyFont &f) { m_data.page[page - 1].font = f; changed(); }
void TXWPluKeySet::setSelected(bool on) { m_data.selected = on; changed(); }
void TXWPluKeySet::setIsShowPrice(bool on) { m_data.isShowPrice = on; changed(); }
void TXWPluKeySet::setIsShowImage(bool on) { m_data.setShowImage(on); changed(); }

bool TXWPluKeySet::loadPicture(const QString &path)
{
    QPixmap pm;
    // Read within the bound of a picture: a pipe or a device named as the picture is refused
    // before it is opened for reading.
    QByteArray bytes;
    // An empty path succeeds and clears the picture. A failed read or decode also leaves no
    // picture, but returns false.
    const bool ok = path.isEmpty()
                    || (files::readAll(path, bytes, nullptr, kinds::picture()) && pm.loadFromData(bytes));
    m_picture = pm;
    changed();
    return ok;
}

void TXWPluKeySet::paintEvent(QPaintEvent *)
{
    if (m_locked)
        return;
    // Only paints that reach the drawing are counted, not those skipped while locked.
    ++m_paints;
    QPainter p(this);
    // WA_OpaquePaintEvent stops Qt from clearing the background, so the whole rect is filled
    // first.
    p.fillRect(rect(), colorFromTColor(kClWindow));
    KeyFaceStyle style;
    style.frameColor = FrameColor;
    style.selectColor = SelectColor;
    drawKeyFace(p, rect(), m_data, m_picture, style);
}

void TXWPluKeySet::mousePressEvent(QMouseEvent *e) { emit pressed(e); }
void TXWPluKeySet::mouseMoveEvent(QMouseEvent *e) { emit moved(e); }
void TXWPluKeySet::mouseReleaseEvent(QMouseEvent *e) { emit released(e); }
void TXWPluKeySet::mouseDoubleClickEvent(QMouseEvent *) { emit doubleClicked(); }

} // namespace tmk
