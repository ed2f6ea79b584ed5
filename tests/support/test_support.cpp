/*
 * Reads and writes files inside a test's temporary folder and finds the build and source folders,
 * which environment variables can override.
 */
#include "test_support.h"

#include <QFile>
#include <QFileInfo>

namespace testsupport {

void TempFolder::write(const QString &name, const QByteArray &bytes) const
{
    const QString p = file(name);
    // Makes any missing parent folders, so a name such as "sub/a.cfg" can be written.
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QByteArray TempFolder::read(const QString &name) const
{
    QFile f(file(name));
    // A missing or unreadable file gives empty bytes, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString programBinDir() { return qEnvironmentVariable("SUITE_BIN_DIR", QStringLiteral(SUITE_BIN_DIR_DEFAULT)); }
QString sourceDir() { return qEnvironmentVariable("SUITE_SOURCE_DIR", QStringLiteral(SUITE_SOURCE_DIR_DEFAULT)); }

} // namespace testsupport
