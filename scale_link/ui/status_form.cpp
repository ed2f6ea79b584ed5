#include "status_form.h"
#include "appearance.h"

#include "core/ui/own_controls.h"
#include "scale_link/scale_grid.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

namespace tmk5824 {

namespace {

constexpr int MarkColumn = 1;
constexpr int MarkRole = Qt::UserRole + 1;

// The pictures of the marks on a white ground (33 x 33); the busy picture in six frames.
QPixmap markPicture(char mark, int frame)
{
    const int s = TStatusForm::PictureSize;
    QPixmap pm(s, s);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap);
    switch (mark) {
    case MarkOk:
        pen.setColor(QColor(0, 150, 0));
        p.setPen(pen);
        p.drawPolyline(QPolygon({QPoint(7, 17), QPoint(14, 25), QPoint(27, 8)}));
        break;
    case MarkError:
        pen.setColor(Qt::red);
        p.setPen(pen);
        p.drawLine(8, 8, 25, 25);
        p.drawLine(25, 8, 8, 25);
        break;
    case MarkSkipped:
        pen.setColor(Qt::gray);
        p.setPen(pen);
        p.drawLine(9, 16, 24, 16);
        break;
    case MarkBusy:
        pen.setColor(QColor(0, 90, 200));
        p.setPen(pen);
        p.drawArc(QRect(6, 6, 21, 21), -frame * 60 * 16, 120 * 16);
        break;
    default:
        break;
    }
    return pm;
}

// Draws a row's mark picture centred over the cell.
class MarkDelegate : public QStyledItemDelegate {
public:
    explicit MarkDelegate(const TStatusForm *form) : QStyledItemDelegate(const_cast<TStatusForm *>(form)), m_form(form) {}
    void paint(QPainter *p, const QStyleOptionViewItem &opt, const QModelIndex &index) const override
    {
        p->fillRect(opt.rect, opt.palette.base());
        const char mark = char(index.data(MarkRole).toInt());
        if (!mark)
            return;
        const int frame = index.row() + 1 == m_form->animatedRow() ? m_form->animationFrame() : 0;
        const QPixmap pm = markPicture(mark, frame);
        const QRect r(QPoint(0, 0), pm.size().scaled(opt.rect.size(), Qt::KeepAspectRatio));
        p->drawPixmap(QRect(opt.rect.center() - r.center(), r.size()), pm);
    }

private:
    const TStatusForm *m_form;
};

} // namespace

TStatusForm::TStatusForm(const ScaleGrid &grid, const QStringList &titles, QWidget *mainWindow)
    : QWidget(nullptr, Qt::Window), m_source(grid), m_mainWindow(mainWindow)
{
    setObjectName(QStringLiteral("StatusForm"));
    setWindowTitle(QStringLiteral("Transfer status"));
    resize(900, 600);

    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("Panel1"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), top);
    m_cancel->setObjectName(QStringLiteral("CancelBtn"));
    auto *topLayout = new QHBoxLayout(top);
    topLayout->addWidget(m_cancel);
    topLayout->addStretch();
    connect(m_cancel, &QPushButton::clicked, this, &QWidget::close);

    auto *splitter = new tmk::TMySplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("MySplitter1"));
    m_grid = new QTableWidget(ScaleGrid::RowCount, 5, splitter);
    m_grid->setObjectName(QStringLiteral("StringGrid1"));
    m_grid->verticalHeader()->hide();
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setHorizontalHeaderLabels(titles);
    // The titles and the row numbers in navy. The titles take it from the header's palette: a
    // colour of their own would give the style a new palette at every paint of the header, and
    // each of those paints would leave its pixmaps in the style's cache for good.
    QPalette titleColours = m_grid->horizontalHeader()->palette();
    titleColours.setColor(QPalette::ButtonText, kTitleColor);
    m_grid->horizontalHeader()->setPalette(titleColours);
    m_grid->setItemDelegateForColumn(MarkColumn, new MarkDelegate(this));
    m_grid->verticalHeader()->setDefaultSectionSize(PictureSize + 2);
    for (int r = 0; r < ScaleGrid::RowCount; ++r) {
        for (int c = 0; c < 5; ++c)
            m_grid->setItem(r, c, new QTableWidgetItem);
        m_grid->item(r, 0)->setForeground(kTitleColor);
    }
    m_memo = new QPlainTextEdit(splitter);
    m_memo->setObjectName(QStringLiteral("Memo1"));
    m_memo->setReadOnly(true);
    splitter->setStretchFactor(1, 1);

    m_statusBar = new tmk::TStatus(this);
    m_statusBar->setObjectName(QStringLiteral("Status1"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(top);
    layout->addWidget(splitter, 1);
    layout->addWidget(m_statusBar);

    m_timer = new QTimer(this);
    m_timer->setInterval(300);
    connect(m_timer, &QTimer::timeout, this, &TStatusForm::animate);
}

void TStatusForm::pump()
{
    QCoreApplication::processEvents();
}

void TStatusForm::pumpSometimes()
{
    if (m_pumped.isValid() && !m_pumped.hasExpired(ShowInterval))
        return;
    m_pumped.start();
    pump();
}

void TStatusForm::fillRows()
{
    static const int mainColumn[5] = {0, 1, 2, 4, 6};
    if (m_widthOf)
        for (int c = 0; c < 5; ++c)
            m_grid->setColumnWidth(c, m_widthOf(mainColumn[c]));
    for (int r = 1; r <= ScaleGrid::RowCount; ++r) {
        m_grid->item(r - 1, 0)->setText(QString::number(r));
        m_grid->item(r - 1, MarkColumn)->setData(MarkRole, 0);
        m_grid->item(r - 1, 2)->setText(m_source.text(r, ScaleGrid::Dept));
        m_grid->item(r - 1, 3)->setText(m_source.text(r, ScaleGrid::Name));
        m_grid->item(r - 1, 4)->setText(m_source.text(r, ScaleGrid::Address));
    }
    fitColumns();
}

void TStatusForm::fitColumns()
{
    // Every title, name and address whole (the main grid's widths may be another language's
    // or narrower than this font), then the list as wide as its columns, the rest for the text.
    const QHeaderView *header = m_grid->horizontalHeader();
    const QFontMetrics titles(header->font());
    const QFontMetrics cells(m_grid->font());
    const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 4;
    const int cellMargins = 2 * m_grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_grid) + 10;
    int total = 0;
    for (int c = 0; c < 5; ++c) {
        int need = m_grid->columnWidth(c);
        if (const QTableWidgetItem *title = m_grid->horizontalHeaderItem(c))
            need = std::max(need, titles.horizontalAdvance(title->text()) + margins);
        if (c == MarkColumn)
            need = std::max(need, PictureSize + 4);
        else
            for (int r = 0; r < ScaleGrid::RowCount; ++r)
                need = std::max(need, cells.horizontalAdvance(m_grid->item(r, c)->text()) + cellMargins);
        m_grid->setColumnWidth(c, need);
        total += need;
    }
    // The list leaves the text at least a quarter of the window: a very long name is cut there.
    const int frame = 2 * m_grid->frameWidth() + m_grid->verticalScrollBar()->sizeHint().width() + 2;
    auto *split = qobject_cast<QSplitter *>(m_grid->parentWidget());
    if (!split)
        return;
    const int room = std::max(split->width(), width());
    const int list = std::min(total + frame, room - std::max(room / 4, 200));
    split->setSizes({list, std::max(room - list, 1)});
}

void TStatusForm::beginRun()
{
    // A new run starts afresh, as showing does; a window still showing the last run is started
    // afresh where it stands, without bringing the main window up and down in between.
    if (isVisible())
        startAfresh();
    showMaximized();
}

void TStatusForm::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Shown again by the window system (restored after a minimise): the run's text stays.
    if (e->spontaneous())
        holdMainWindow();
    else
        startAfresh();
}

void TStatusForm::holdMainWindow()
{
    if (!m_mainWindow)
        return;
    m_mainWindow->setEnabled(false);
    m_mainWindow->hide();
}

void TStatusForm::giveBackMainWindow()
{
    if (!m_mainWindow)
        return;
    m_mainWindow->setEnabled(true);
    // A main window minimised meanwhile (by the schedule, or by Exit) would come back as an
    // icon, which a desktop without a taskbar never shows: it comes back as a window.
    if (m_mainWindow->isMinimized())
        m_mainWindow->setWindowState(m_mainWindow->windowState() & ~Qt::WindowMinimized);
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

void TStatusForm::startAfresh()
{
    fillRows();
    m_grid->setCurrentCell(0, MarkColumn);
    m_memo->clear();
    m_countPending = false;
    holdMainWindow();
    m_animatedRow = 1;
    m_frame = 0;
    m_timer->start();
    pump();
}

void TStatusForm::hideEvent(QHideEvent *e)
{
    QWidget::hideEvent(e);
    // Closed in any way, or minimised by the window system: the main window is there again.
    if (!e->spontaneous())
        m_timer->stop();
    giveBackMainWindow();
}

void TStatusForm::closeEvent(QCloseEvent *e)
{
    emit abortRequested();
    QWidget::closeEvent(e);
    if (e->isAccepted())
        giveBackMainWindow();
}

void TStatusForm::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

char TStatusForm::rowMark(int row) const
{
    if (row < 1 || row > ScaleGrid::RowCount)
        return 0;
    return char(m_grid->item(row - 1, MarkColumn)->data(MarkRole).toInt());
}

void TStatusForm::setRowMark(int row, char mark)
{
    if (row < 1 || row > ScaleGrid::RowCount)
        return;
    QTableWidgetItem *it = m_grid->item(row - 1, MarkColumn);
    it->setData(MarkRole, int(mark));
    it->setData(Qt::AccessibleTextRole, QString(QLatin1Char(mark)));
    m_animatedRow = row;
    pumpSometimes();
}

void TStatusForm::addLine(const QString &text)
{
    writeCount();
    m_memo->appendPlainText(text);
    pumpSometimes();
}

void TStatusForm::showCount(const QString &text, int current, int total)
{
    if (current < 2)
        writeCount();   // the count of the item before stands as it ended
    m_count = {text, current, total};
    m_countPending = true;
    if (current < 2 || (total > 0 && current >= total) || !m_countWritten.isValid()
        || m_countWritten.hasExpired(ShowInterval))
        writeCount();
    pumpSometimes();
}

void TStatusForm::writeCount() const
{
    if (!m_countPending)
        return;
    m_countPending = false;
    const QString line = countLine(m_count.text, m_count.current, m_count.total);
    if (m_count.current < 2 || m_memo->document()->isEmpty()) {
        m_memo->appendPlainText(line);
    } else {
        // Only the characters that changed are rewritten, the new ones put in before the old
        // ones are taken out. The pane then repaints the count's line alone; a replacement
        // reaching the end of the text makes it repaint all of itself.
        const QTextBlock last = m_memo->document()->lastBlock();
        const QString old = last.text();
        qsizetype head = 0;
        while (head < old.size() && head < line.size() && old[head] == line[head])
            ++head;
        qsizetype tail = 0;
        while (tail < old.size() - head && tail < line.size() - head
               && old[old.size() - 1 - tail] == line[line.size() - 1 - tail])
            ++tail;
        const int at = last.position() + int(head);
        const int oldLength = int(old.size() - head - tail);
        QTextCursor cursor(m_memo->document());
        cursor.setPosition(at + oldLength);
        cursor.insertText(line.mid(head, line.size() - head - tail));
        cursor.setPosition(at);
        cursor.setPosition(at + oldLength, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    m_countWritten.start();
}

QStringList TStatusForm::lines() const
{
    writeCount();
    if (m_memo->document()->isEmpty())
        return {};
    return m_memo->toPlainText().split(u'\n');
}

void TStatusForm::animate()
{
    writeCount();   // a count held back while the records stall
    m_frame = (m_frame + 1) % AnimationFrames;
    if (m_animatedRow >= 1 && m_animatedRow <= ScaleGrid::RowCount)
        m_grid->update(m_grid->model()->index(m_animatedRow - 1, MarkColumn));
}

} // namespace tmk5824
