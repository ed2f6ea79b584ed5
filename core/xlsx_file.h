#pragma once
// Excel workbooks (.xlsx) written through libxlsxwriter the way every writer of the suite
// writes a file: into a temporary file beside the target, put in place as a whole only when it
// is complete, and failures told with the file's name and the system's reason. TMK5824's report
// exports and Itemdesk's sheet export use it; `fill` adds the sheets and cells.
#include <QString>
#include <functional>

struct lxw_workbook;

namespace tmk {

// Creates the workbook (constant-memory mode streams rows in order), calls `fill`, closes it
// and renames it over `path`. `fill` returns false to give up, with *reason. False with
// *error = "<file>: <reason>" ("No space left on device" on a full disk); the old file is
// then untouched.
bool writeXlsxFile(const QString &path, bool constantMemory,
                   const std::function<bool(lxw_workbook *book, QString *reason)> &fill, QString *error = nullptr);

} // namespace tmk
