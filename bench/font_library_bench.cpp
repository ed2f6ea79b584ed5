// Building the font libraries: the GB2312 16 x 16 library (8178 cells) and a user font of 2050
// glyphs. Goal: each under 1 s on one core; the counters give glyphs per second.
#include "core/glyph_packer.h"
#include "qt_benchmark_main.h"
#include "scale_link/font_libraries.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Each iteration renders the whole 16 x 16 library again from one renderer. The file must come to
// 8178 cells of 32 bytes each, since 16 x 16 pixels at one bit a pixel is 256 bits. Any other size
// stops the case as an error.
void Gb2312Library16(benchmark::State &state)
{
    tmk::GlyphRenderer renderer(tmk::GlyphFont{QStringLiteral("宋体"), 16, 0, 400});
    for (auto _ : state) {
        QByteArray file;
        QString result;
        tmk::MakeGb2312Font(file, 16, 16, result, {}, renderer, tmk::kGlyphColumns2);
        benchmark::DoNotOptimize(file.data());
        if (file.size() != 8178 * 32)
            state.SkipWithError("wrong library size");
    }
    // kIsRate divides by the elapsed time, so glyphs/s is all cells built over all iterations, per
    // second.
    state.counters["glyphs/s"] = benchmark::Counter(8178.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(Gb2312Library16)->Unit(benchmark::kMillisecond)->UseRealTime();

void UserFont2050(benchmark::State &state)
{
    QTemporaryDir dir;
    tmk5824::FontLibraries libs(dir.path(), tmk5824::FontLibrarySettings());
    for (auto _ : state) {
        QByteArray font;
        for (int i = 0; i < 2050; ++i) {
            // Codes step through 94 trail bytes from 0xA1 under each lead byte from 0xB0, e.g. i =
            // 95 gives 0xB1A2.
            font += libs.drawUserCell(quint16((0xB0 + i / 94) << 8 | (0xA1 + i % 94)));
            // Twice per font (after glyphs 910 and 1820) the 16 bytes starting 72 bytes before the
            // end are appended again.
            if ((i + 1) % 910 == 0)
                font += font.mid(font.size() - 72, 16);
        }
        benchmark::DoNotOptimize(font.data());
    }
    state.counters["glyphs/s"] = benchmark::Counter(2050.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(UserFont2050)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

QT_GUI_BENCHMARK_MAIN(QGuiApplication)
