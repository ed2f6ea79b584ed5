#pragma once
// The look the department, package type and nutrition grids share: odd rows on a light blue
// ground, the selection sky blue with black text (their font is the program's font, which
// every form gets), and a row indicator that numbers the rows from 1 with the focused row's
// number in bold red.
#include <QColor>

class QTableWidget;

namespace itemdesk {

// The odd rows' ground (15985897 as the settings write colours: blue, green, red bytes).
inline const QColor kOddRowColour = QColor(0xE9, 0xEB, 0xF3);
// Sky blue.
inline const QColor kSelectionColour = QColor(0xA6, 0xCA, 0xF0);

void useGridStyles(QTableWidget *grid);
// The row numbers of the grid's indicator, the focused row's in bold red; kept up to date as
// the focus and the row count change.
void useRowIndicator(QTableWidget *grid);

} // namespace itemdesk
