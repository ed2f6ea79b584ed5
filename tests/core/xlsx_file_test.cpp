// Workbooks written through libxlsxwriter: a disk that fills part way through is told, and the
// old workbook stays.
#include "core/xlsx_file.h"
#include "file_size_limit.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <xlsxwriter.h>

namespace {

bool writeRows(const QString &path, int rows, QString *error)
{
    return tmk::writeXlsxFile(path, false, [rows](lxw_workbook *book, QString *) {
        lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
        for (int r = 0; r < rows; ++r) {
            worksheet_write_string(sheet, lxw_row_t(r), 0, QByteArray("Item ").append(QByteArray::number(r * 7919)).constData(), nullptr);
            worksheet_write_number(sheet, lxw_row_t(r), 1, r * 0.25, nullptr);
        }
        return true;
    }, error);
}

} // namespace

TEST(XlsxFile, ADiskThatFillsPartWayIsToldAndKeepsTheOldWorkbook)
{
    testsupport::TempFolder folder;
    const QString path = folder.file(QStringLiteral("report.xlsx"));
    QString error;
    ASSERT_TRUE(writeRows(path, 1, &error)) << error.toStdString();
    const QByteArray old = folder.read(QStringLiteral("report.xlsx"));
    const QString probe = folder.file(QStringLiteral("probe.xlsx"));
    ASSERT_TRUE(writeRows(probe, 20000, &error)) << error.toStdString();
    const qint64 packed = QFileInfo(probe).size();
    QFile::remove(probe);
    // The packed workbook fits under the limit, the worksheet's XML that the library keeps in a
    // temporary file on the way does not.
    {
        testsupport::FileSizeLimit limit(rlim_t(packed + 65536));
        EXPECT_FALSE(writeRows(path, 20000, &error));
    }
    // The library keeps no reason for its failed write: the message says what happened.
    EXPECT_EQ(error, QDir::toNativeSeparators(path) + QStringLiteral(": the workbook was cut short while it was written (is the disk full?)"));
    EXPECT_TRUE(folder.read(QStringLiteral("report.xlsx")) == old) << "the old workbook was replaced";
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("report.xlsx")});
}
