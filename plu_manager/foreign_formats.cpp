#include "foreign_formats.h"

#include <QDir>

namespace itemdesk {

bool ReadForeignSheet(PluSheet &, const QString &path, SheetReader, const SheetFileEnv &, QStringList *, QString *error)
{
    if (error)
        *error = QStringLiteral("%1: this version does not read other makers' PLU files yet.").arg(QDir::toNativeSeparators(path));
    return false;
}

} // namespace itemdesk
