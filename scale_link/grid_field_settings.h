#pragma once
// Which columns a report grid shows, kept per report form in GrdFieldcfg.cfg in the program
// folder: section = the form's name, key = the column's name + ".Visible", value 1 or 0.
// Columns marked fixed are never read, written or offered. The main window keeps its own
// grid's widths in other sections of the same file; only the report forms' keys are touched.
#include "scale_link/sales_queries.h"

namespace tmk5824 {

QString gridFieldConfigPath(const QString &programDir);

// Sets each offered column's visibility from the file; a missing or unreadable key leaves the
// column as the form designs it.
void LoadGridFieldSettings(const QString &configPath, const QString &section, QList<ReportColumn> &columns);
// Writes the visibility of every offered column; false when the file cannot be written.
bool SaveGridFieldSettings(const QString &configPath, const QString &section, const QList<ReportColumn> &columns);
// The columns the field dialog lists, in column order.
QList<int> offeredColumns(const QList<ReportColumn> &columns);

} // namespace tmk5824
