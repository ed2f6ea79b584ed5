#pragma once
// The readers that take a path get the fuzzer's bytes through one file of a folder that lives
// as long as the process.
#include <QFile>
#include <QTemporaryDir>

inline QString fuzzInputFile(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    return path;
}
