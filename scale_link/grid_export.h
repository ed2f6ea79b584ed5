#pragma once
// Export of a report grid: all rows, groups expanded, with the columns the grid shows, to an
// Excel 97-2003 sheet (.xls), an HTML page, an XML file, a TAB-separated text file or an Excel
// workbook (.xlsx, written by libxlsxwriter). The grid is first taken into a plain table, so the writers need no view.
#include <QAbstractItemModel>
#include <QList>
#include <QStringList>
#include <QVariant>

namespace tmk5824 {

struct ExportCell {
    QString text;     // as the grid shows it
    QVariant value;   // the stored value: numbers go to the workbook as numbers
};

struct ExportRow {
    bool group = false;   // a group row (its cells hold the group's caption and sums)
    QList<ExportCell> cells;
};

struct ExportTable {
    QStringList fields;    // column names for the XML elements
    QStringList headers;   // captions
    QList<ExportRow> rows;
    QStringList footer;    // empty when the grid has no footer
};

// Every row of the model (fetching the rest, walking group children), for the given columns.
// `valueRole` gives the stored value of a cell.
ExportTable exportTableFromModel(QAbstractItemModel &model, const QList<int> &columns, const QStringList &fields,
                                 int valueRole, const QStringList &footer = {});

enum class ExportFormat { Workbook, Html, Xml, Text, Sheet };

// The save dialog's filter and the format of each of its entries, in order.
QString exportFilter();
ExportFormat exportFormatOfFilter(int filterIndex);
// "xlsx", "html", "xml", "txt" or "xls".
QString exportExtension(ExportFormat format);
// The path with the format's extension (replacing another one the user typed).
QString exportPath(const QString &chosen, ExportFormat format);

// Writes the table; false with a message when the file cannot be written.
bool writeExport(const ExportTable &table, ExportFormat format, const QString &path, QString *error);

} // namespace tmk5824
