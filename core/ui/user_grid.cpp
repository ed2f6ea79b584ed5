/*
 * Fills a two-column grid from the user store. Row 0 and the last row stay blank, and each user's
 * name and description go in the rows between.
 */
#include "core/ui/user_grid.h"

namespace tmk {

void FillGrid(const TUserManager &users, QTableWidget *grid)
{
    const TUserInfos &list = users.users();
    grid->setRowCount(int(list.size()) + 2);
    if (grid->columnCount() < 2)
        grid->setColumnCount(2);
    const auto put = [grid](int row, int col, const QString &text) {
        QTableWidgetItem *item = grid->item(row, col);
        if (!item)
            grid->setItem(row, col, item = new QTableWidgetItem);
        item->setText(text);
    };
    // Every cell is blanked first, so texts left from a longer earlier list do not remain. Items
    // are created only where a cell has none.
    for (int row = 0; row < grid->rowCount(); ++row) {
        put(row, 0, QString());
        put(row, 1, QString());
    }
    for (int i = 0; i < list.size(); ++i) {
        put(i + 1, 0, list[i].UserName);
        put(i + 1, 1, list[i].Description);
    }
    grid->viewport()->update();
}

} // namespace tmk
