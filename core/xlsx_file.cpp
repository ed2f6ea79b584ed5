#include "core/xlsx_file.h"

#include "core/base/files.h"

#include <QFile>
#include <QFileInfo>
#include <xlsxwriter.h>

#include <cerrno>

namespace tmk {

bool writeXlsxFile(const QString &path, bool constantMemory,
                   const std::function<bool(lxw_workbook *book, QString *reason)> &fill, QString *error)
{
    return files::writeAtomicBy(
        path,
        [&](const QString &temp, QString *reason) {
            const QByteArray name = QFile::encodeName(temp);
            // libxlsxwriter keeps its parts in temporary files until the close: beside the
            // target, where the workbook must fit anyway.
            const QByteArray tmpdir = QFile::encodeName(QFileInfo(path).absolutePath());
            lxw_workbook_options options{};
            options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
            options.tmpdir = const_cast<char *>(tmpdir.constData());
            errno = 0;
            lxw_workbook *book = workbook_new_opt(name.constData(), &options);
            if (!book) {
                *reason = errno ? qt_error_string(errno) : QStringLiteral("the workbook cannot be created");
                return false;
            }
            if (!fill(book, reason)) {
                workbook_close(book);
                return false;
            }
            errno = 0;
            const lxw_error rc = workbook_close(book);
            if (rc == LXW_NO_ERROR)
                return true;
            // The zip and temporary-file errors leave the system's reason in errno: that is what
            // the user can act on ("Zip generic error ZIP_ERRNO" is not).
            *reason = errno ? qt_error_string(errno) : QString::fromUtf8(lxw_strerror(rc));
            return false;
        },
        error);
}

} // namespace tmk
