#pragma once
// The print preview of the keyboard layout: the editor's keys drawn at their printed size in
// millimetres on screen and on one printed page (Qt PrintSupport; a PDF printer works with no
// printer installed), so that the sheet can be cut into key labels.
#include "core/hotkey_layout.h"

#include <QDialog>

class QPaintDevice;
class QPainter;
class QPrinter;
class QRadioButton;
class QWidget;

namespace tmk {

class TXWPluKeySet;

// Draws the board with the device's resolution at origin.
void drawPreviewBoard(QPainter &p, const PreviewBoard &board, const QList<const TXWPluKeySet *> &keys,
                      double dpiX, double dpiY, QPoint origin);

class TFrmHotKeySetPreView : public QDialog {
    Q_OBJECT
public:
    TFrmHotKeySetPreView(QList<const TXWPluKeySet *> keys, PreviewBoard board, QWidget *parent = nullptr);

    QWidget *paintBox() const { return m_box; }
    // Prints on the given printer (one page); the print button asks with the print dialog first.
    bool printTo(QPrinter &printer);
    void print();

private:
    QList<const TXWPluKeySet *> m_keys;
    PreviewBoard m_board;
    QWidget *m_box = nullptr;
    QRadioButton *m_landscape = nullptr;
};

} // namespace tmk
