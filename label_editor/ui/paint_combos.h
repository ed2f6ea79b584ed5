#pragma once
// The three boxes the paint property bar is built from: a combo box that shows a picture
// before each entry (pen widths, brush patterns), the face box of the text tool and its size
// box with the sizes 8..72.
#include <QComboBox>
#include <QFontComboBox>

namespace tagsmith {

class TMyImageComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    // One picture per entry, in entry order.
    void SetImages(const QList<QPixmap> &images);
};

// A drop-down list of the faces: a face is chosen, never typed.
class TMyFontComboBox : public QFontComboBox {
    Q_OBJECT
public:
    explicit TMyFontComboBox(QWidget *parent = nullptr) : QFontComboBox(parent) { setEditable(false); }
};

class TMyFontSizeComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TMyFontSizeComboBox(QWidget *parent = nullptr);
    // The chosen entry as a number; 10 when no entry is chosen (a typed number that is not an
    // entry counts as none).
    int GetSelectedSize() const;
};

// Samples for the pen widths and the brush patterns.
QList<QPixmap> penWidthImages();
QList<QPixmap> brushImages();

} // namespace tagsmith
