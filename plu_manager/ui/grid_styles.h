#pragma once
// The look the department, package type and nutrition grids share: odd rows on a light blue
// ground, the selection sky blue with black text (their font is the program's font, which
// every form gets), and a row indicator that numbers the rows from 1 with the focused row's
// number in bold red.
#include <QColor>
#include <Qt>

class QTableView;
class QTableWidget;

namespace itemdesk {

// The odd rows' ground (15985897 as the settings write colours: blue, green, red bytes).
inline const QColor kOddRowColour = QColor(0xE9, 0xEC, 0xF3);
// Sky blue.
inline const QColor kSelectionColour = QColor(0xA6, 0xCA, 0xF0);

void useGridStyles(QTableWidget *grid);
// The row numbers of the grid's indicator, the focused row's in bold red; kept up to date as
// the focus and the row count change.
void useRowIndicator(QTableWidget *grid);
// Enter goes to the next cell: Qt::Vertical down the column and from its last row to the first
// row of the next column, Qt::Horizontal along the row and from its last column to the first
// column of the next row; the last cell keeps the place. A cell being edited keeps what was
// typed first, and Enter never reaches the dialog's default button.
void moveOnEnter(QTableView *grid, Qt::Orientation direction);

} // namespace itemdesk
