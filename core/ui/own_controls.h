#pragma once
// The makers' own small controls the forms are built from: a label drawn with a raised,
// lowered or shadowed 3-D effect, and thin descendants of standard controls that give forms a
// class of their own, one property or one operation.
#include <QCheckBox>
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QSplitter>
#include <QTableWidget>

namespace tmk {

class TLabel3D : public QLabel {
    Q_OBJECT
public:
    enum Bevel { bvNone, bvLowered, bvRaised, bvShadow };
    explicit TLabel3D(const QString &text = QString(), QWidget *parent = nullptr);

    QColor HighLightColor() const { return m_highlight; }
    QColor ShadowColor() const { return m_shadow; }
    Bevel bevel() const { return m_bevel; }
    int ShadowSize() const { return m_shadowSize; }
    bool Transparent() const { return m_transparent; }
    // Each setter repaints only when the value changes.
    void setHighLightColor(const QColor &c);
    void setShadowColor(const QColor &c);
    void setBevel(Bevel b);
    void setShadowSize(int s);
    void setTransparent(bool on);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    template <typename T>
    void change(T &field, const T &value);

    QColor m_highlight;
    QColor m_shadow;
    Bevel m_bevel = bvRaised;
    int m_shadowSize = 1;
    bool m_transparent = false;
};

// A status bar panel; TipsWidth is kept for the form's own code. A click is reported.
class TStatus : public QLabel {
    Q_OBJECT
public:
    explicit TStatus(QWidget *parent = nullptr);
    int TipsWidth = 0;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *e) override;
};

class TBorCheck : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;
};

class TMyScrollBox : public QScrollArea {
    Q_OBJECT
public:
    using QScrollArea::QScrollArea;
};

class TPanelWithCanvas : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;
};

class TMySplitter : public QSplitter {
    Q_OBJECT
public:
    using QSplitter::QSplitter;
};

// A string grid whose row move other code can call: the row at `from` ends up at `to`, the
// rows between shift by one, and rowMoved is emitted.
class TMyStringGrid : public QTableWidget {
    Q_OBJECT
public:
    using QTableWidget::QTableWidget;
    void RowMoved(int from, int to);

signals:
    void rowMoved(int from, int to);
};

} // namespace tmk
