// The 3-D label's drawing order and offsets, and the string grid's row move.
#include "test_support.h"

#include "core/ui/own_controls.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

using tmk::TLabel3D;

namespace {

// Pixels of one colour in a rendered label, as a set of points.
using Mask = QSet<QPoint>;
// Packs x into the high 32 bits and y into the low ones. The uint cast keeps a negative y from
// spilling into x's bits.
inline size_t qHash(const QPoint &p, size_t seed = 0) { return ::qHash(qint64(p.x()) << 32 | uint(p.y()), seed); }

// Matches colours exactly, which is why the rendering below turns antialiasing off: blended edge
// pixels would fall into no mask.
Mask pixels(const QImage &img, QColor c)
{
    Mask m;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) == c)
                m.insert({x, y});
    return m;
}

// Moves every point by d on both axes; a negative d moves it up and to the left.
Mask shifted(const Mask &m, int d)
{
    Mask out;
    for (const QPoint &p : m)
        out.insert(p + QPoint(d, d));
    return out;
}

// Each colour role gets its own colour, so each drawn copy can be counted apart. Green marks
// disabled text. The 6-pixel margins leave room for copies offset by 2 inside the 90 by 50 image.
struct Render {
    TLabel3D label;
    Render()
    {
        QFont f = label.font();
        f.setPixelSize(24);
        f.setStyleStrategy(QFont::NoAntialias);
        label.setFont(f);
        label.setText(QStringLiteral("HW"));
        label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label.setContentsMargins(6, 6, 6, 6);
        QPalette p = label.palette();
        p.setColor(QPalette::Window, Qt::white);
        p.setColor(QPalette::WindowText, Qt::black);
        p.setColor(QPalette::Disabled, QPalette::WindowText, Qt::green);
        label.setPalette(p);
        label.setHighLightColor(Qt::red);
        label.setShadowColor(Qt::blue);
        label.resize(90, 50);
    }
    QImage image()
    {
        QImage img(label.size(), QImage::Format_RGB32);
        label.render(&img);
        return img;
    }
};

TEST(TLabel3D, DrawsHighlightUpLeftShadowDownRightThenTheText)
{
    Render r;
    // With no bevel only the text is drawn, giving the mask every later copy is compared with.
    r.label.setBevel(TLabel3D::bvNone);
    const Mask text = pixels(r.image(), Qt::black);
    ASSERT_GT(text.size(), 20);
    EXPECT_TRUE(pixels(r.image(), Qt::red).isEmpty());

    r.label.setBevel(TLabel3D::bvRaised);
    r.label.setShadowSize(2);
    QImage img = r.image();
    EXPECT_EQ(pixels(img, Qt::black), text);
    EXPECT_EQ(pixels(img, Qt::blue), shifted(text, 2) - text);
    // The highlight shows only where neither the shadow nor the text lies, so it is drawn first,
    // then the shadow, then the text.
    EXPECT_EQ(pixels(img, Qt::red), shifted(text, -2) - shifted(text, 2) - text);

    r.label.setBevel(TLabel3D::bvLowered);
    img = r.image();
    // Lowered swaps the two colours: the highlight goes down-right, and the shadow goes up-left
    // and is drawn first.
    EXPECT_EQ(pixels(img, Qt::red), shifted(text, 2) - text);
    EXPECT_EQ(pixels(img, Qt::blue), shifted(text, -2) - shifted(text, 2) - text);

    // Shadow: only the dark copy, enabled or not.
    r.label.setBevel(TLabel3D::bvShadow);
    img = r.image();
    EXPECT_EQ(pixels(img, Qt::blue), shifted(text, 2) - text);
    EXPECT_TRUE(pixels(img, Qt::red).isEmpty());

    // Disabled raised label: no highlight copy, the shadow copy, grey text.
    r.label.setBevel(TLabel3D::bvRaised);
    r.label.setEnabled(false);
    img = r.image();
    EXPECT_TRUE(pixels(img, Qt::red).isEmpty());
    EXPECT_EQ(pixels(img, Qt::blue), shifted(text, 2) - text);
    EXPECT_EQ(pixels(img, Qt::green), text);
}

class CountingLabel : public TLabel3D {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *e) override
    {
        ++paints;
        TLabel3D::paintEvent(e);
    }
};

TEST(TLabel3D, SettingTheSameValueDoesNotRepaint)
{
    CountingLabel l;
    l.setText(QStringLiteral("x"));
    l.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&l));
    // The paints of the show are over once a while passes without one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return l.paints > 0; }, 10000));
    // Waits until a 50 ms wait passes with no new paint, for at most 100 rounds.
    for (int before = -1, rounds = 0; before != l.paints && rounds < 100; ++rounds) {
        before = l.paints;
        QTest::qWait(50);
    }
    l.paints = 0;
    // These calls pass values the label already has, so none may schedule a paint. The test relies
    // on raised and a shadow size of 1 being the label's starting values.
    l.setBevel(TLabel3D::bvRaised);
    l.setShadowSize(1);
    l.setHighLightColor(l.HighLightColor());
    QTest::qWait(50);
    EXPECT_EQ(l.paints, 0);
    l.setBevel(TLabel3D::bvLowered);
    EXPECT_TRUE(QTest::qWaitFor([&] { return l.paints > 0; }, 10000));
}

TEST(TMyStringGrid, RowMovedMovesOneRowLikeTheGridsOwnMove)
{
    tmk::TMyStringGrid g(12, 2);
    for (int r = 0; r < 12; ++r)
        g.setItem(r, 0, new QTableWidgetItem(QString::number(r)));
    QList<std::pair<int, int>> moves;
    QObject::connect(&g, &tmk::TMyStringGrid::rowMoved, [&](int a, int b) { moves.append({a, b}); });
    // Row 3 is taken out and put in at 10, so rows 4..10 move up by one. Each call emits rowMoved
    // once with its own two arguments.
    g.RowMoved(3, 10);
    QStringList order;
    for (int r = 0; r < 12; ++r)
        order << g.item(r, 0)->text();
    EXPECT_EQ(order.join(u','), QStringLiteral("0,1,2,4,5,6,7,8,9,10,3,11"));
    // Moving from 10 back to 3 undoes the first move exactly.
    g.RowMoved(10, 3);
    order.clear();
    for (int r = 0; r < 12; ++r)
        order << g.item(r, 0)->text();
    EXPECT_EQ(order.join(u','), QStringLiteral("0,1,2,3,4,5,6,7,8,9,10,11"));
    EXPECT_EQ(moves, (QList<std::pair<int, int>>{{3, 10}, {10, 3}}));
}

} // namespace
