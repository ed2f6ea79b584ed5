/*
 * Draws the sample pictures of the paint property bar and fills its boxes with them:
 * penWidthImages and brushImages paint one pixmap per pen width or brush pattern, SetImages hangs
 * them on the entries already in a box, and the size box offers fixed sizes with 10 as its
 * fallback.
 */
#include "paint_combos.h"

#include "label_editor/background_editor.h"

#include <QPainter>
#include <QPixmap>

namespace tagsmith {

void TMyImageComboBox::SetImages(const QList<QPixmap> &images)
{
    // The icon size is taken from the first picture, so all samples should share one size;
    // pictures beyond the entry count, or entries beyond the pictures, are left unpaired.
    if (!images.isEmpty())
        setIconSize(images.first().size());
    for (int i = 0; i < count() && i < images.size(); ++i)
        setItemIcon(i, QIcon(images[i]));
}

TMyFontSizeComboBox::TMyFontSizeComboBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    for (int s : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72})
        addItem(QString::number(s));
    setCurrentIndex(findText(QStringLiteral("10")));
}

int TMyFontSizeComboBox::GetSelectedSize() const
{
    const int i = findText(currentText());
    // A typed size such as 13 is no entry, so findText gives -1 and the result is 10.
    return i >= 0 ? itemText(i).toInt() : 10;
}

QList<QPixmap> penWidthImages()
{
    QList<QPixmap> out;
    for (int w : kPenWidths) {
        QPixmap pm(40, 18);
        pm.fill(Qt::white);
        QPainter p(&pm);
        // A bar of height w is centred on row 9, e.g. w 4 fills rows 7..10; width 0 still draws
        // one row.
        p.fillRect(QRect(2, 9 - w / 2, 36, std::max(w, 1)), Qt::black);
        out << pm;
    }
    return out;
}

QList<QPixmap> brushImages()
{
    QList<QPixmap> out;
    for (int i = 0; i < 8; ++i) {
        QPixmap pm(20, 20);
        pm.fill(Qt::white);
        QPainter p(&pm);
        p.fillRect(QRect(1, 1, 18, 18), QBrush(Qt::black, brushStyleOf(i)));
        p.setPen(Qt::black);
        p.drawRect(QRect(1, 1, 17, 17));
        out << pm;
    }
    return out;
}

} // namespace tagsmith
