// Settings reads are served from memory while SYSTEM.CFG is unchanged; a write is one atomic
// replace of the file.
#include "core/base/ini_file.h"
#include "core/config.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// A SYSTEM.CFG of realistic size: a few hundred keys in a few dozen sections.
QByteArray sampleFile()
{
    QByteArray out;
    for (int s = 0; s < 30; ++s) {
        out += "[Section" + QByteArray::number(s) + "]\r\n";
        for (int k = 0; k < 15; ++k)
            out += "Key " + QByteArray::number(k) + "=" + QByteArray::number(s * 100 + k) + "\r\n";
    }
    out += "[Comm]\r\nRetry delay=900\r\n[Language]\r\nlngstr=_en\r\n";
    return out;
}

struct Folder {
    Folder()
    {
        QFile f(dir.filePath(QStringLiteral("SYSTEM.CFG")));
        f.open(QIODevice::WriteOnly);
        f.write(sampleFile());
    }
    QString cfg() const { return dir.filePath(QStringLiteral("SYSTEM.CFG")); }
    QTemporaryDir dir;
};

void BM_ReadInteger(benchmark::State &state)
{
    Folder folder;
    tmk::IniFile ini(folder.cfg());
    const QString section = QStringLiteral("Comm"), key = QStringLiteral("Retry delay");
    for (auto _ : state)
        benchmark::DoNotOptimize(ini.readInteger(section, key, 800));
}
BENCHMARK(BM_ReadInteger);

void BM_ReadString(benchmark::State &state)
{
    Folder folder;
    tmk::IniFile ini(folder.cfg());
    const QString section = QStringLiteral("language"), key = QStringLiteral("LNGSTR");
    for (auto _ : state)
        benchmark::DoNotOptimize(ini.readString(section, key, QStringLiteral("_en")));
}
BENCHMARK(BM_ReadString);

void BM_WriteInteger(benchmark::State &state)
{
    Folder folder;
    tmk::IniFile ini(folder.cfg());
    const QString section = QStringLiteral("Comm"), key = QStringLiteral("Retry delay");
    int value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ini.writeInteger(section, key, ++value)); // a changed value: one replace
}
BENCHMARK(BM_WriteInteger);

void BM_ConfigLoad(benchmark::State &state)
{
    Folder folder;
    tmk::TConfig config(folder.dir.path());
    for (auto _ : state)
        config.Load();
}
BENCHMARK(BM_ConfigLoad);

} // namespace

BENCHMARK_MAIN();
