#pragma once
// One key of the scale's PLU keyboard as a painted panel: one PLU, or two on the upper and
// lower half (second page), optional price lines, an optional picture, colours, fonts and a
// selection mark. The keyboard layout editor puts one per key on its board; the print preview
// draws the same faces through drawKeyFace(). The key paints at once on every change unless its
// paint lock is set; clearing the lock paints once.
#include "core/hotkey_layout.h"

#include <QPixmap>
#include <QWidget>

class QPainter;

namespace tmk {

// Windows colour value to QColor (0x00BBGGRR; the window and window-text system colours).
QColor colorFromTColor(qint32 c);
qint32 tcolorFromQColor(const QColor &c);
QFont fontFromKeyFont(const KeyFont &f);
KeyFont keyFontFromFont(const QFont &f, qint32 color);

struct KeyFaceStyle {
    bool frame = true;          // the key panel and the PLU manager's preview: rounded frame and fill
    bool breakWords = true;     // a word wider than the key is broken
    int dividerInset = 0;       // the divider line starts and ends this far inside the key
    qint32 frameColor = kClGreen;
    qint32 selectColor = kKeySelectColor;
};
// Draws a key's face into rect: the frame, the halves, the picture or the centred texts.
void drawKeyFace(QPainter &p, const QRect &rect, const KeyData &key, const QPixmap &picture, const KeyFaceStyle &style);

class TXWPluKeySet : public QWidget {
    Q_OBJECT
public:
    explicit TXWPluKeySet(QWidget *parent = nullptr);

    void Reset();
    void SetLocked(bool locked);
    bool locked() const { return m_locked; }

    const KeyData &data() const { return m_data; }
    // Replaces the whole content (one repaint).
    void setData(const KeyData &d);

    void setIsUseSecond(bool on);
    void setPluName(int page, const QString &name);
    void setBackColor(int page, qint32 c);
    void setPluFont(int page, const KeyFont &f);
    void setSelected(bool on);
    void setIsShowPrice(bool on);
    void setIsShowImage(bool on);
    // Loads the picture at `path` (an empty path removes it). False when it cannot be read.
    bool loadPicture(const QString &path);
    const QPixmap &picture() const { return m_picture; }
    qint32 FrameColor = kClGreen;
    qint32 SelectColor = kKeySelectColor;

    int paintCount() const { return m_paints; }   // paints done, for the editor's tests

signals:
    void pressed(QMouseEvent *e);
    void moved(QMouseEvent *e);
    void released(QMouseEvent *e);
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;

private:
    void changed();
    KeyData m_data;
    QPixmap m_picture;
    bool m_locked = false;
    int m_paints = 0;
};

} // namespace tmk
