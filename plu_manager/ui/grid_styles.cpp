/*
 * Gives table grids a shared look and Enter-key movement. useGridStyles sets the alternating-row
 * and selection colours in the grid's palette. useRowIndicator numbers the vertical header and
 * shows the current row's number in bold red; markRows rewrites the header whenever the current
 * cell, the row count or the model changes. moveOnEnter attaches an event-filter object that moves
 * the current cell on Enter, whether Enter is pressed in the view or ends a cell edit; that object
 * is the view's child and lives as long as the view.
 */
#include "grid_styles.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QHeaderView>
#include <QPalette>
#include <QPointer>
#include <QTableWidget>

namespace itemdesk {

// The palette is copied, changed and set back. Only the Active and Inactive selection colours
// change, so a disabled grid keeps its default highlight.
void useGridStyles(QTableWidget *grid)
{
    grid->setAlternatingRowColors(true);
    QPalette p = grid->palette();
    p.setColor(QPalette::AlternateBase, kOddRowColour);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Highlight, kSelectionColour);
        p.setColor(g, QPalette::HighlightedText, Qt::black);
    }
    grid->setPalette(p);
}

namespace {

// Walks every row and creates any missing header item. Text, font and colour are set only when
// they differ, so a repeated call on an unchanged grid sets nothing. Row r shows r + 1, so row 0
// reads "1"; with no current row (-1) no row is bold.
void markRows(QTableWidget *grid)
{
    const int focused = grid->currentRow();
    for (int r = 0; r < grid->rowCount(); ++r) {
        QTableWidgetItem *item = grid->verticalHeaderItem(r);
        if (!item) {
            item = new QTableWidgetItem;
            grid->setVerticalHeaderItem(r, item);
        }
        const bool isFocused = r == focused;
        QFont f = grid->font();
        f.setBold(isFocused);
        if (item->text() != QString::number(r + 1))
            item->setText(QString::number(r + 1));
        if (item->font() != f)
            item->setFont(f);
        // The focused row's number is red; every other row's takes the palette's window-text
        // brush.
        const QBrush colour = isFocused ? QBrush(Qt::red) : grid->palette().brush(QPalette::WindowText);
        if (item->foreground() != colour)
            item->setForeground(colour);
    }
}

} // namespace

void useRowIndicator(QTableWidget *grid)
{
    QHeaderView *indicator = grid->verticalHeader();
    indicator->setDefaultAlignment(Qt::AlignCenter);
    indicator->setMinimumWidth(20);
    // The lambda holds a QPointer, so a signal that arrives after the grid is destroyed does
    // nothing.
    const QPointer<QTableWidget> g(grid);
    const auto mark = [g] {
        if (g)
            markRows(g);
    };
    QObject::connect(grid, &QTableWidget::currentCellChanged, grid, mark);
    // These connections bind to the model the grid has at this call.
    QObject::connect(grid->model(), &QAbstractItemModel::rowsInserted, grid, mark);
    QObject::connect(grid->model(), &QAbstractItemModel::rowsRemoved, grid, mark);
    QObject::connect(grid->model(), &QAbstractItemModel::modelReset, grid, mark);
    // Marks the rows once now, so the header is right before any signal arrives.
    markRows(grid);
}

namespace {

// Filters the view's key presses and listens for the delegate's closeEditor; both paths end in
// next(), which steps the current index once in m_direction.
class EnterKeyMover : public QObject {
public:
    EnterKeyMover(QTableView *grid, Qt::Orientation direction) : QObject(grid), m_grid(grid), m_direction(direction)
    {
        grid->installEventFilter(this);
        // Enter in a cell's editor ends the edit with this hint.
        connect(grid->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
                [this](QWidget *, QAbstractItemDelegate::EndEditHint hint) {
                    // Tab and Escape close the editor with other hints, so they do not move the
                    // cell.
                    if (hint == QAbstractItemDelegate::SubmitModelCache)
                        next();
                });
    }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(e)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        // From a cell's editor the key only passes by: the edit ends (above) and the view keeps it.
        for (const QLineEdit *editor : m_grid->viewport()->findChildren<QLineEdit *>())
            if (editor->isVisible())
                return false;
        // Enter outside an editor moves and is consumed by returning true, so it never reaches a
        // default button.
        next();
        return true;
    }

private:
    // Example, vertical with 5 rows at row 4, column 2: nr becomes 5, which is not below 5, so the
    // move goes to row 0 of column 3. The vertical wrap does not skip hidden columns.
    void next()
    {
        const QAbstractItemModel *model = m_grid->model();
        const int r = m_grid->currentIndex().row(), c = m_grid->currentIndex().column();
        const int rows = model->rowCount(), columns = model->columnCount();
        // Without a current index nothing moves.
        if (r < 0 || c < 0)
            return;
        const bool down = m_direction == Qt::Vertical;
        int nr = down ? r + 1 : r, nc = down ? c : c + 1;
        if (down && nr >= rows) {
            nr = 0;
            ++nc;
        } else if (!down) {
            // The next shown column of the row, else the first shown column of the next row.
            while (nc < columns && m_grid->isColumnHidden(nc))
                ++nc;
            if (nc >= columns) {
                ++nr;
                nc = 0;
                while (nc < columns && m_grid->isColumnHidden(nc))
                    ++nc;
            }
        }
        // Past the last cell nr or nc is out of range, and the current index stays.
        if (nr < rows && nc < columns)
            m_grid->setCurrentIndex(model->index(nr, nc));
    }
    QTableView *m_grid;
    Qt::Orientation m_direction;
};

} // namespace

// The QObject parent owns the mover, so no pointer to it is kept.
void moveOnEnter(QTableView *grid, Qt::Orientation direction) { new EnterKeyMover(grid, direction); }

} // namespace itemdesk
