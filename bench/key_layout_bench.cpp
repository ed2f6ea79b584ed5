// Keyboard layout editor speed goals.
//  - BM_AutoLayout20000: automatic layout of 20000 PLUs on the 112-key board. Goal: under 50 ms.
//  - BM_HotKeySaveLoad: a .HotKey layout of 112 keys (224 records) saved and loaded back.
//    Goal: under 50 ms.
#include "core/hotkey_layout.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Builds n entries with codes counting up from 100000, names "Fresh item number i", and a price
// text that cycles every 100 rows (i = 7 and i = 107 both give "7.25"); each entry's last field is
// "-1".
QList<tmk::TObjValue> plus(int n)
{
    QList<tmk::TObjValue> list;
    list.reserve(n);
    for (int i = 0; i < n; ++i)
        list.append({QString::number(100000 + i), QStringLiteral("Fresh item number %1").arg(i),
                     QStringLiteral("%1.25").arg(i % 100), QStringLiteral("-1")});
    return list;
}

void BM_AutoLayout20000(benchmark::State &state)
{
    const QList<tmk::TObjValue> list = plus(20000);
    tmk::KeyBoardModel board;
    board.current = 1;
    for (auto _ : state) {
        // The same board is laid out again on each iteration, so every run after the first starts
        // from the keys the previous run left; DoNotOptimize on the key storage keeps the layout
        // from being dropped as unused.
        board.autoLayout(list);
        benchmark::DoNotOptimize(board.keys.data());
    }
}
BENCHMARK(BM_AutoLayout20000)->Unit(benchmark::kMillisecond);

void BM_HotKeySaveLoad(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.HotKey"));
    tmk::KeyBoardModel board;
    board.autoLayout(plus(224));
    // Every key gets its price flag set before timing, so each saved file carries that flag on all
    // keys.
    for (tmk::KeyData &k : board.keys)
        k.isShowPrice = true;
    for (auto _ : state) {
        QString error;
        if (!tmk::saveHotKeyFile(path, board, &error)) {
            state.SkipWithError(error.toStdString().c_str());
            break;
        }
        // Each load goes into a fresh model, so nothing carries over from the board that was
        // saved; a failed save or load stops the benchmark with its error text.
        tmk::KeyBoardModel back;
        tmk::LayoutLoadReport report;
        if (!tmk::loadHotKeyFile(path, back, dir.path(), report)) {
            state.SkipWithError(report.error.toStdString().c_str());
            break;
        }
        benchmark::DoNotOptimize(back.keys.data());
    }
}
BENCHMARK(BM_HotKeySaveLoad)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
