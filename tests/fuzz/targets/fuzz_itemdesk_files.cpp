// The PLU manager's readers: the binary .PLU, .CSV lines, other makers' line formats, the
// PEXLUN7 worksheet rows, the spreadsheet import in both layouts and the .xlsx reader (whole
// workbooks and their XML parts).
#include "plu_manager/foreign_formats.h"
#include "plu_manager/plu_binary_file.h"
#include "plu_manager/sheet_file.h"
#include "plu_manager/spreadsheet_io.h"
#include "plu_manager/workbook_reader.h"

#include "core/base/files.h"

using namespace itemdesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    static PluSheet sheet;   // 20000 rows: made once
    sheet.InitStringGrid();
    decodePluBinary(sheet, bytes);

    WorkbookSheet book;
    ReadXlsxBytes(QByteArray(bytes), book, nullptr, {QStringLiteral("a")}, 200);
    // The bytes as the XML parts of a workbook, read by the direct scan (and QXmlStreamReader
    // where the scan leaves them).
    const QStringList shared = ReadSharedStringsXml(bytes);
    ReadWorksheetXml(bytes, shared, book, nullptr, 200);

    const QStringList lines = tmk::files::decodeLines(bytes).mid(0, 400);
    for (const QString &l : lines) {
        tmk::TPlu p;
        ParseCsvLine(l, p);
    }
    for (SheetReader r : {SheetReader::Yamato, SheetReader::YamatoA, SheetReader::Taihang, SheetReader::Toledo,
                          SheetReader::Digi, SheetReader::Pexlun7Text}) {
        sheet.InitStringGrid();
        ReadForeignLines(sheet, lines, r, nullptr);
    }
    QList<QStringList> rows;
    for (const QString &l : lines)
        rows << l.split(u'\t');
    sheet.InitStringGrid();
    ReadPexlun7Rows(sheet, rows, nullptr);
    SpreadsheetOptions o;
    ImportRule rule;
    rule.map = QList<int>(22, 1);
    rule.rangeStart = 1;
    rule.rangeEnd = int(rows.size());
    for (bool heading : {true, false})
        for (bool text : {true, false}) {
            sheet.InitStringGrid();
            ImportRows(sheet, rows, heading, rule, o, text, nullptr);
        }
    return 0;
}
