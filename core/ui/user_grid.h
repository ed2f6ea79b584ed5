#pragma once
// Shows the user store in a grid: row 0 is the heading, row i+1 user i (name, description).
#include "core/user_store.h"

#include <QTableWidget>

namespace tmk {

// Row count := users + 2; columns 0 and 1 cleared, then each user's name and description.
void FillGrid(const TUserManager &users, QTableWidget *grid);

} // namespace tmk
