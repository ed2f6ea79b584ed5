/*
 * Turns a Qt item model into a plain ExportTable, then writes that table in one of five formats.
 * exportTableFromModel walks the model depth-first, loading lazily fetched rows first, so each
 * group row comes right before its children; each cell keeps both its shown text and a stored
 * value. writeExport picks a writer by ExportFormat: the text, HTML and XML writers build the
 * bytes in memory and save them in one atomic write, the .xlsx writer goes through libxlsxwriter,
 * and the .xls writer builds XlsCell rows for xlsWorkbook. The filter entries,
 * exportFormatOfFilter and exportExtension must keep the same order.
 */
#include "grid_export.h"

#include "core/base/files.h"
#include "core/xlsx_file.h"
#include "scale_link/xls_workbook.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamWriter>
#include <xlsxwriter.h>

namespace tmk5824 {

namespace {

// The order must match exportFormatOfFilter: index 0 (.xls) falls to the default Sheet, 1 is Html,
// 2 Xml, 3 Text and 4 Workbook.
constexpr const char *kFilterEntries[] = {"Excel sheet (*.xls)", "HTML page (*.html *.htm)", "XML file (*.xml)",
                                          "Text file (*.txt)", "Excel workbook (*.xlsx)"};

// A cell goes to a spreadsheet as a number only when its stored value has one of these types, so a
// text such as "0012" whose value is a string stays text and keeps its leading zeros.
bool isNumber(const QVariant &v)
{
    const int t = v.typeId();
    return t == QMetaType::Double || t == QMetaType::LongLong || t == QMetaType::Int || t == QMetaType::UInt
        || t == QMetaType::ULongLong || t == QMetaType::Float;
}

// Counts the characters after the first dot as written: "12.50" gives 2 and "7" gives 0. The
// spreadsheets use this so they show as many decimals as the grid.
int decimalsOf(const QString &text)
{
    const qsizetype dot = text.indexOf(u'.');
    return dot < 0 ? 0 : int(text.size() - dot - 1);
}

// Each row is appended before its children, so a group row is followed by its members, and nesting
// goes to any depth.
void walk(QAbstractItemModel &model, const QModelIndex &parent, const QList<int> &columns, int valueRole,
          QList<ExportRow> &out)
{
    // Without this, rowCount would count only the rows loaded so far, and the export would stop
    // short.
    while (model.canFetchMore(parent))
        model.fetchMore(parent);
    const int rows = model.rowCount(parent);
    for (int r = 0; r < rows; ++r) {
        const QModelIndex first = model.index(r, 0, parent);
        ExportRow row;
        // A row is a group when its first column has children; those are walked with the first
        // column's index as parent.
        row.group = model.hasChildren(first);
        for (int c : columns) {
            const QModelIndex i = model.index(r, c, parent);
            row.cells << ExportCell{model.data(i, Qt::DisplayRole).toString(), model.data(i, valueRole)};
        }
        out << row;
        if (row.group)
            walk(model, first, columns, valueRole, out);
    }
}

bool saveBytes(const QString &path, const QByteArray &bytes, QString *error)
{
    return tmk::files::writeAtomic(path, bytes, error);
}

// UTF-8 with CRLF line ends. Tabs and newlines inside a cell become spaces and CRs are dropped, so
// each row stays one line with its column count intact; header and footer texts are joined as they
// are.
QByteArray textExport(const ExportTable &t)
{
    QByteArray out;
    const auto add = [&out](const QStringList &cells) { out += cells.join(u'\t').toUtf8() + "\r\n"; };
    add(t.headers);
    for (const ExportRow &r : t.rows) {
        QStringList cells;
        for (const ExportCell &c : r.cells)
            cells << QString(c.text).replace(u'\t', u' ').replace(u'\n', u' ').remove(u'\r');
        add(cells);
    }
    if (!t.footer.isEmpty())
        add(t.footer);
    return out;
}

// Every text is HTML-escaped; group rows get class "group" and bold cells, and the footer row gets
// class "footer".
QByteArray htmlExport(const ExportTable &t)
{
    QString out = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n<table border=\"1\">\n<tr>");
    for (const QString &h : t.headers)
        out += QStringLiteral("<th>%1</th>").arg(h.toHtmlEscaped());
    out += QStringLiteral("</tr>\n");
    for (const ExportRow &r : t.rows) {
        out += r.group ? QStringLiteral("<tr class=\"group\">") : QStringLiteral("<tr>");
        for (const ExportCell &c : r.cells)
            out += (r.group ? QStringLiteral("<td><b>%1</b></td>") : QStringLiteral("<td>%1</td>")).arg(c.text.toHtmlEscaped());
        out += QStringLiteral("</tr>\n");
    }
    if (!t.footer.isEmpty()) {
        out += QStringLiteral("<tr class=\"footer\">");
        for (const QString &f : t.footer)
            out += QStringLiteral("<td>%1</td>").arg(f.toHtmlEscaped());
        out += QStringLiteral("</tr>\n");
    }
    out += QStringLiteral("</table>\n</body></html>\n");
    return out.toUtf8();
}

QByteArray xmlExport(const ExportTable &t)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("Report"));
    // Pairs texts with t.fields by position and stops at the shorter list, so cells beyond the
    // last field name are left out of the XML.
    const auto cells = [&](const QStringList &texts) {
        for (int i = 0; i < texts.size() && i < t.fields.size(); ++i)
            w.writeTextElement(t.fields[i], texts[i]);
    };
    for (const ExportRow &r : t.rows) {
        w.writeStartElement(r.group ? QStringLiteral("Group") : QStringLiteral("Row"));
        QStringList texts;
        for (const ExportCell &c : r.cells)
            texts << c.text;
        cells(texts);
        w.writeEndElement();
    }
    if (!t.footer.isEmpty()) {
        w.writeStartElement(QStringLiteral("Footer"));
        cells(t.footer);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

bool workbookExport(const ExportTable &t, const QString &path, QString *error)
{
    // Header and footer texts are bold, and each table row becomes one sheet row under the header.
    return tmk::writeXlsxFile(path, false, [&](lxw_workbook *book, QString *) {
        lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
        lxw_format *bold = workbook_add_format(book);
        format_set_bold(bold);
        // One format per decimal count, made on first use and then reused: "12.50" and "3.75"
        // share "0.00", while "7" gets "0".
        QHash<int, lxw_format *> numberFormats;   // by decimals
        const auto numberFormat = [&](const QString &text) {
            const int decimals = decimalsOf(text);
            lxw_format *&f = numberFormats[decimals];
            if (!f) {
                f = workbook_add_format(book);
                const QByteArray pattern = decimals ? "0." + QByteArray(decimals, '0') : QByteArray("0");
                format_set_num_format(f, pattern.constData());
            }
            return f;
        };
        lxw_row_t row = 0;
        for (int c = 0; c < t.headers.size(); ++c)
            worksheet_write_string(sheet, row, lxw_col_t(c), t.headers[c].toUtf8().constData(), bold);
        const auto writeText = [&](lxw_row_t r, int c, const QString &s, lxw_format *f) {
            // An empty text is skipped, so the cell stays blank instead of holding an empty
            // string.
            if (!s.isEmpty())
                worksheet_write_string(sheet, r, lxw_col_t(c), s.toUtf8().constData(), f);
        };
        for (const ExportRow &r : t.rows) {
            ++row;
            for (int c = 0; c < r.cells.size(); ++c) {
                const ExportCell &cell = r.cells[c];
                bool numeric = false;
                // A cell is written as a number only when its text parses and its stored value is
                // numeric. The number written is parsed from the text, so the sheet holds the
                // value as the grid showed it (e.g. rounded), and such numbers take only a decimal
                // format, not bold.
                cell.text.toDouble(&numeric);
                if (numeric && isNumber(cell.value))
                    worksheet_write_number(sheet, row, lxw_col_t(c), cell.text.toDouble(), numberFormat(cell.text));
                else
                    writeText(row, c, cell.text, r.group ? bold : nullptr);
            }
        }
        if (!t.footer.isEmpty()) {
            ++row;
            for (int c = 0; c < t.footer.size(); ++c) {
                bool numeric = false;
                t.footer[c].toDouble(&numeric);
                // The footer has only texts, so any text that parses counts as a number here.
                if (numeric)
                    worksheet_write_number(sheet, row, lxw_col_t(c), t.footer[c].toDouble(), numberFormat(t.footer[c]));
                else
                    writeText(row, c, t.footer[c], bold);
            }
        }
        return true;
    }, error);
}

// Cells are sorted into numbers and texts the same way as in workbookExport; the header row is
// bold text.
bool sheetExport(const ExportTable &t, const QString &path, QString *error)
{
    const auto number = [](const QString &text) {
        XlsCell c;
        c.kind = XlsCell::Kind::Number;
        c.number = text.toDouble();
        c.decimals = decimalsOf(text);
        return c;
    };
    const auto text = [](const QString &s, bool bold) {
        XlsCell c;
        c.kind = XlsCell::Kind::Text;
        c.text = s;
        c.bold = bold;
        return c;
    };
    XlsRow header;
    for (const QString &h : t.headers)
        header << text(h, true);
    QList<XlsRow> rows;
    // One extra slot for a possible footer row.
    rows.reserve(t.rows.size() + 1);
    for (const ExportRow &r : t.rows) {
        XlsRow row;
        for (const ExportCell &cell : r.cells) {
            bool numeric = false;
            cell.text.toDouble(&numeric);
            row << (numeric && isNumber(cell.value) ? number(cell.text) : text(cell.text, r.group));
        }
        rows << row;
    }
    if (!t.footer.isEmpty()) {
        XlsRow row;
        for (const QString &f : t.footer) {
            bool numeric = false;
            f.toDouble(&numeric);
            row << (numeric ? number(f) : text(f, true));
        }
        rows << row;
    }
    const QByteArray bytes = xlsWorkbook(header, rows, error);
    // An empty result from xlsWorkbook counts as failure, with *error as xlsWorkbook left it.
    return !bytes.isEmpty() && saveBytes(path, bytes, error);
}

} // namespace

// The footer is indexed by model column, not by position in `columns`; footer.value gives an empty
// text for a column past its end. When every chosen column's footer text is empty, the footer is
// cleared so the writers add no footer row.
ExportTable exportTableFromModel(QAbstractItemModel &model, const QList<int> &columns, const QStringList &fields,
                                 int valueRole, const QStringList &footer)
{
    ExportTable t;
    t.fields = fields;
    for (int c : columns)
        t.headers << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    walk(model, {}, columns, valueRole, t.rows);
    if (!footer.isEmpty()) {
        bool any = false;
        for (int c : columns) {
            t.footer << footer.value(c);
            any = any || !footer.value(c).isEmpty();
        }
        if (!any)
            t.footer.clear();
    }
    return t;
}

QString exportFilter()
{
    QStringList entries;
    for (const char *e : kFilterEntries)
        entries << QString::fromLatin1(e);
    return entries.join(QStringLiteral(";;"));
}

ExportFormat exportFormatOfFilter(int filterIndex)
{
    // The default also takes any index outside 1..4.
    switch (filterIndex) {
    case 1: return ExportFormat::Html;
    case 2: return ExportFormat::Xml;
    case 3: return ExportFormat::Text;
    case 4: return ExportFormat::Workbook;
    default: return ExportFormat::Sheet;
    }
}

QString exportExtension(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Workbook: return QStringLiteral("xlsx");
    case ExportFormat::Html: return QStringLiteral("html");
    case ExportFormat::Xml: return QStringLiteral("xml");
    case ExportFormat::Text: return QStringLiteral("txt");
    case ExportFormat::Sheet: return QStringLiteral("xls");
    }
    return {};
}

QString exportPath(const QString &chosen, ExportFormat format)
{
    // "C:/x/report.txt" with Html gives "C:/x/report.html"; "report" with no suffix gives
    // "report.html"; completeBaseName keeps earlier dots, so "a.b.txt" becomes "a.b.html" in its
    // folder.
    const QFileInfo fi(chosen);
    const QString base = fi.suffix().isEmpty() ? chosen : fi.path() + u'/' + fi.completeBaseName();
    return base + u'.' + exportExtension(format);
}

bool writeExport(const ExportTable &table, ExportFormat format, const QString &path, QString *error)
{
    switch (format) {
    case ExportFormat::Workbook: return workbookExport(table, path, error);
    case ExportFormat::Html: return saveBytes(path, htmlExport(table), error);
    case ExportFormat::Xml: return saveBytes(path, xmlExport(table), error);
    case ExportFormat::Text: return saveBytes(path, textExport(table), error);
    case ExportFormat::Sheet: return sheetExport(table, path, error);
    }
    // Reached only for a value outside the enum; *error is then left as it was.
    return false;
}

} // namespace tmk5824
