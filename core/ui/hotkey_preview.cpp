/*
 * Draws the editor's keys at their millimetre size on any paint device, and wraps this in a
 * preview dialog with print and close buttons. drawPreviewBoard serves both the on-screen PaintBox
 * and printTo. The caller passes the device's logical DPI, so the same PreviewBoard geometry maps
 * to screen pixels or printer dots. Only an item-desk board adds the orientation choice and an
 * outer frame.
 */
#include "core/ui/hotkey_preview.h"

#include "core/base/rtl.h"
#include "core/ui/xw_plu_key_set.h"

#include <QHBoxLayout>
#include <functional>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tmk {

// Keys are drawn in list order into the board's slots. Keys beyond rows × cols are left out, so 40
// keys on a 5 × 7 board draw 35.
void drawPreviewBoard(QPainter &p, const PreviewBoard &board, const QList<const TXWPluKeySet *> &keys,
                      double dpiX, double dpiY, QPoint origin)
{
    // Item-desk boards get framed keys with word breaking and a divider inset of 18; other boards
    // get no frame, no word breaking and an inset of 0.
    KeyFaceStyle style;
    style.frame = board.itemdesk;
    style.breakWords = board.itemdesk;
    style.dividerInset = board.itemdesk ? 18 : 0;
    style.frameColor = kClWindow;
    for (int k = 0; k < keys.size() && k < board.rows * board.cols; ++k) {
        // The data is a copy, so clearing the selection flag here leaves the editor's key as it
        // is.
        KeyData d = keys[k]->data();
        d.selected = false;   // the sheet shows the keys, not the selection
        // Fonts are sized in points: the painter's device resolution scales them.
        drawKeyFace(p, board.keyRect(k, dpiX, dpiY, origin), d, keys[k]->picture(), style);
    }
    // The outer rectangle is drawn with no brush so that it does not cover the key faces.
    if (board.itemdesk) {
        p.setPen(Qt::black);
        p.setBrush(Qt::NoBrush);
        p.drawRect(board.outerFrame(dpiX, dpiY, origin));
    }
}

namespace {

class PaintBox : public QWidget {
public:
    PaintBox(const TFrmHotKeySetPreView *form, std::function<void(QPainter &)> draw, QWidget *parent)
        : QWidget(parent), m_draw(std::move(draw)) { Q_UNUSED(form); }

protected:
    // First fills with the window colour and a 1-pixel border, then draws the board over it. The
    // rectangle is shrunk by one so the right and bottom edges fall inside the widget.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), colorFromTColor(kClWindow));
        p.setPen(Qt::black);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        m_draw(p);
    }

private:
    std::function<void(QPainter &)> m_draw;
};

} // namespace

TFrmHotKeySetPreView::TFrmHotKeySetPreView(QList<const TXWPluKeySet *> keys, PreviewBoard board, QWidget *parent)
    : QDialog(parent), m_keys(std::move(keys)), m_board(board)
{
    setObjectName(QStringLiteral("FrmHotKeySetPreView"));
    setWindowTitle(QStringLiteral("打印预览"));
    auto *layout = new QVBoxLayout(this);
    m_box = new PaintBox(this, [this](QPainter &p) {
        // Origin (1, 1) keeps the keys clear of the border line. The callback reads m_board and
        // m_keys at each paint.
        drawPreviewBoard(p, m_board, m_keys, m_box->logicalDpiX(), m_box->logicalDpiY(), QPoint(1, 1));
    }, this);
    // Board width in millimetres converted to pixels plus 8: a 254 mm board at 96 dpi gives 254 /
    // 25.4 × 96 = 960, so the box is 968 wide.
    const int width = int(rtl::roundHalfAway(m_board.boardWidthMm / 25.4 * logicalDpiX())) + 8;
    // The height does not follow the board: it is 414 for a seven-column item-desk board and 440
    // for any other board.
    const int height = m_board.itemdesk && m_board.cols == 7 ? 414 : 440;
    m_box->setFixedSize(width, height);
    layout->addWidget(m_box);
    auto *panel = new QHBoxLayout;
    if (m_board.itemdesk) {
        m_landscape = new QRadioButton(QStringLiteral("横向打印"), this);
        m_landscape->setObjectName(QStringLiteral("rdoLandscape"));
        m_landscape->setChecked(true);
        panel->addWidget(m_landscape);
        auto *portrait = new QRadioButton(QStringLiteral("纵向打印"), this);
        portrait->setObjectName(QStringLiteral("rdoPortrait"));
        panel->addWidget(portrait);
    }
    auto *printButton = new QPushButton(QStringLiteral("打印"), this);
    printButton->setObjectName(QStringLiteral("BitBtn1"));
    auto *closeButton = new QPushButton(QStringLiteral("关闭"), this);
    closeButton->setObjectName(QStringLiteral("BitBtn2"));
    panel->addWidget(printButton);
    panel->addWidget(closeButton);
    layout->addLayout(panel);
    connect(printButton, &QPushButton::clicked, this, &TFrmHotKeySetPreView::print);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
}

bool TFrmHotKeySetPreView::printTo(QPrinter &printer)
{
    // m_landscape exists only for item-desk boards; for other boards the printer's orientation is
    // left as the print dialog set it.
    if (m_landscape)
        printer.setPageOrientation(m_landscape->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait);
    QPainter p;
    if (!p.begin(&printer))
        return false;
    // Origin (0, 0) on paper; the printer's DPI makes the millimetre sizes true on the page.
    drawPreviewBoard(p, m_board, m_keys, printer.logicalDpiX(), printer.logicalDpiY(), QPoint(0, 0));
    // False when the painter cannot start on the printer, otherwise the result of ending the
    // painter.
    return p.end();
}

void TFrmHotKeySetPreView::print()
{
    // With HighResolution, the printer reports its own resolution as logical DPI, which
    // drawPreviewBoard uses to size the keys.
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    printTo(printer);
}

} // namespace tmk
