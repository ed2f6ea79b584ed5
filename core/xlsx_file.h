#pragma once
// Excel workbooks (.xlsx) written through libxlsxwriter the way every writer of the suite
// writes a file: into a temporary file beside the target, put in place as a whole only when it
// is complete, and failures told with the file's name and the system's reason. TMK5824's report
// exports and Itemdesk's sheet export use it; `fill` adds the sheets and cells.
#include <QString>
#include <functional>
#include <memory>
#include <string>

struct lxw_workbook;

namespace tmk {

// Creates the workbook (constant-memory mode streams rows in order), calls `fill`, closes it
// and renames it over `path`. `fill` returns false to give up, with *reason. False with
// *error = "<file>: <reason>" ("No space left on device" on a full disk); the old file is
// then untouched.
bool writeXlsxFile(const QString &path, bool constantMemory,
                   const std::function<bool(lxw_workbook *book, QString *reason)> &fill, QString *error = nullptr);

// The cells of one worksheet of plain numbers and texts (no formats), in the XML that
// libxlsxwriter's constant-memory mode writes for them: texts inline, numbers as "%.16G",
// cells it refuses left out. The XML is deflated as it grows (zlib's fastest level), so a
// 20000-row sheet never lies in memory unpacked and takes none of the library's printf.
class XlsxSheetCells {
public:
    XlsxSheetCells();
    ~XlsxSheetCells();
    XlsxSheetCells(const XlsxSheetCells &) = delete;
    XlsxSheetCells &operator=(const XlsxSheetCells &) = delete;

    // Row and column from 0; rows in ascending order, columns ascending within a row, each
    // cell once. An empty text (or one that starts with NUL) is no cell.
    void number(quint32 row, quint32 col, double value);
    void text(quint32 row, quint32 col, const QString &text);

    // The used range as the worksheet's <dimension> gives it: "A1" with no cell, "B2" with
    // one, else "A1:W20001".
    std::string dimension() const;

private:
    friend bool writeXlsxSheet(const QString &, const std::function<bool(XlsxSheetCells &, QString *)> &, QString *);
    struct Packer;

    bool inRange(quint32 row, quint32 col) const;
    void extend(quint32 row, quint32 col);
    void open(quint32 row, quint32 col);
    void cellDone();

    std::string m_xml;   // the XML not yet deflated
    bool m_rowOpen = false;
    quint32 m_row = 0;
    quint32 m_rowMin = UINT32_MAX, m_rowMax = 0, m_colMin = UINT32_MAX, m_colMax = 0;
    std::unique_ptr<Packer> m_packer;
};

// A workbook of one worksheet ("Sheet1") with the cells `fill` adds, written and put in place
// as writeXlsxFile does. The workbook's other parts are libxlsxwriter's own, packed as it
// packs them.
bool writeXlsxSheet(const QString &path, const std::function<bool(XlsxSheetCells &cells, QString *reason)> &fill,
                    QString *error = nullptr);

} // namespace tmk
