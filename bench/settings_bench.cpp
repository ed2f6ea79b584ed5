// Settings reads are served from memory while SYSTEM.CFG is unchanged; a write is one atomic
// replace of the file; a file of 50 MB opens in well under a second.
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

// A damaged or grown SYSTEM.CFG of 50 MB: opening it (the first read) is one pass over the
// bytes, and the parsed copy stays near the file's size ("copy_MB" is what the process grew by).
QByteArray largeFile(qsizetype bytes)
{
    QByteArray out;
    out.reserve(bytes + 64);
    for (int s = 0; out.size() < bytes; ++s) {
        out += "[Section" + QByteArray::number(s) + "]\r\n";
        for (int k = 0; k < 200 && out.size() < bytes; ++k)
            out += "Key" + QByteArray::number(k) + "=" + QByteArray::number(s * 1000 + k) + "\r\n";
    }
    out += "[Comm]\r\nRetry delay=900\r\n";
    return out;
}

qint64 residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLongLong() * 4096 : 0;
}

void BM_OpenLargeFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("SYSTEM.CFG"));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(largeFile(qsizetype(state.range(0)) << 20));
    }
    double grown = 0;
    for (auto _ : state) {
        const qint64 before = residentBytes();
        tmk::IniFile ini(path);
        benchmark::DoNotOptimize(ini.readInteger(QStringLiteral("Comm"), QStringLiteral("Retry delay"), 800));
        grown = double(residentBytes() - before) / (1 << 20);
    }
    state.counters["copy_MB"] = grown;
    state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}
BENCHMARK(BM_OpenLargeFile)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);

// A program that saves many keys in one batch (a settings save of thousands of entries), then
// a smaller one that deletes half of them: each key costs the same whatever the file's size,
// and the file is written once a batch.
void BM_BatchedSave(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("iap.ini"));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(largeFile(1 << 20));
    }
    tmk::IniFile ini(path);
    const int keys = int(state.range(0));
    int round = 0;
    for (auto _ : state) {
        ++round;
        ini.beginUpdate();
        for (int i = 0; i < keys; ++i)
            ini.writeInteger(QStringLiteral("FONT"), QStringLiteral("Job%1").arg(i), round + i);
        ini.eraseSection(QStringLiteral("Gone"));
        benchmark::DoNotOptimize(ini.endUpdate());
        // A smaller save: the keys it no longer has are deleted in one batch.
        ini.beginUpdate();
        for (int i = keys / 2; i < keys; ++i)
            ini.deleteKey(QStringLiteral("FONT"), QStringLiteral("Job%1").arg(i));
        benchmark::DoNotOptimize(ini.endUpdate());
    }
    state.SetItemsProcessed(state.iterations() * keys);
}
BENCHMARK(BM_BatchedSave)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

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
