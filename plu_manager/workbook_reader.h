#pragma once
// The cell texts of one worksheet of a workbook: .xlsx (Office Open XML: a zip of XML parts,
// unpacked with minizip; the worksheet and its shared strings are scanned in place by
// DirectXml, and a part it leaves alone is read with QXmlStreamReader) or .xls (BIFF8, read
// with libfreexl). Numbers come as their shortest decimal text ("4.35"), dates as libfreexl
// gives them. Reading is bounded so that a hostile file cannot take the machine: at most
// `maxRows` rows and 256 columns, and at most 64 MB unpacked from any part of a zip.
#include <QList>
#include <QString>
#include <QStringList>

namespace itemdesk {

struct WorkbookSheet {
    QString name;                 // the worksheet read
    QList<QStringList> rows;      // row 1 first; trailing empty cells dropped
};

// What a file's first bytes say it is: an .xlsx (a zip archive), an .xls (an Excel 97-2003
// compound document), or neither. Nothing but a regular file is opened.
enum class WorkbookKind { Xlsx, Xls, None };
WorkbookKind workbookKindOf(const QString &path);

// The worksheet named first in `preferredSheets` that the workbook has, else the first one.
// The kind is taken from the file's first bytes, else from its extension. A file that is no
// regular file or is larger than 256 MB is not read. False with *error ("<file>: the workbook
// cannot be read: <why>") when the file is no workbook or a damaged one.
bool ReadWorkbook(const QString &path, WorkbookSheet &sheet, QString *error,
                  const QStringList &preferredSheets = {}, int maxRows = 20001);

// The same from the bytes of an .xlsx (used by the fuzz test).
bool ReadXlsxBytes(const QByteArray &bytes, WorkbookSheet &sheet, QString *error,
                   const QStringList &preferredSheets = {}, int maxRows = 20001);

// The parts of an .xlsx one by one: the texts of the shared strings, and the cells of a
// worksheet with those strings (false with *error when the worksheet is damaged). Used by
// ReadXlsxBytes and the fuzz test.
QStringList ReadSharedStringsXml(const QByteArray &xml);
bool ReadWorksheetXml(const QByteArray &xml, const QStringList &shared, WorkbookSheet &sheet, QString *error,
                      int maxRows = 20001);

} // namespace itemdesk
