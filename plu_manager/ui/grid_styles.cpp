#include "grid_styles.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QPalette>
#include <QPointer>
#include <QTableWidget>

namespace itemdesk {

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
    const QPointer<QTableWidget> g(grid);
    const auto mark = [g] {
        if (g)
            markRows(g);
    };
    QObject::connect(grid, &QTableWidget::currentCellChanged, grid, mark);
    QObject::connect(grid->model(), &QAbstractItemModel::rowsInserted, grid, mark);
    QObject::connect(grid->model(), &QAbstractItemModel::rowsRemoved, grid, mark);
    QObject::connect(grid->model(), &QAbstractItemModel::modelReset, grid, mark);
    markRows(grid);
}

} // namespace itemdesk
