// Tagsmith with its largest label: 109 x 140 mm, all 31 parts present, a background picture
// and its QR block. Opening (read and unpack), rendering the label area and saving (pack and
// write) are each meant to take well under 20 ms.
#include "label_editor/label_document.h"
#include "label_editor/label_drawing.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace tagsmith;

namespace {

Label bigLabel(const LabelEnv &env)
{
    // Parts go on a three-column grid, 280 dots apart across and 100 down: part 4 lands at (288,
    // 108). The background sets a dot every 8 pixels on every fourth row, shifted by 4 on
    // alternate rows: y = 0 starts at x = 0, y = 4 at x = 4.
    Label l = NewLabel(109, 140, 8, env);
    for (int p = 0; p < kPartCount; ++p)
        placePart(l, p, 8 + (p % 3) * 280, 8 + (p / 3) * 100, env);
    for (int y = 0; y < l.height(); y += 4)
        for (int x = y % 8; x < l.width(); x += 8)
            l.bitmap.setPixel(x, y, 0xFF000000);
    return l;
}

// Members initialize in declaration order, so ctx can use env and path can use dir. The
// constructor saves the label once, which gives the open benchmark its file.
struct Fixture {
    LabelEnv env;
    DrawContext ctx = DrawContext::standard(env);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("big.scr"));
    LabelDocument doc;
    Fixture()
    {
        doc.label = bigLabel(env);
        saveLabelFile(doc, path, tmk::LabelFile::BL, env, nullptr);
    }
};

Fixture &fixture()
{
    // Built on first use and shared by all three benchmarks, so the label is made and saved only
    // once per process.
    static Fixture f;
    return f;
}

void BM_OpenLargestLabel(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        LabelDocument doc;
        // A failed open marks the benchmark as failed but the loop keeps timing.
        if (!openLabelFile(doc, f.path, f.env, nullptr))
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(doc.label.bitmap.constBits());
    }
}
BENCHMARK(BM_OpenLargestLabel)->Unit(benchmark::kMillisecond);

void BM_RenderLargestLabel(benchmark::State &state)
{
    Fixture &f = fixture();
    Label l = f.doc.label;
    for (auto _ : state) {
        const QImage img = renderLabel(l, PartPrice, f.ctx);
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_RenderLargestLabel)->Unit(benchmark::kMillisecond);

void BM_SaveLargestLabel(benchmark::State &state)
{
    Fixture &f = fixture();
    // Saving goes to a second file, so the file the open benchmark reads is never rewritten during
    // the run.
    const QString path = f.dir.filePath(QStringLiteral("again.scr"));
    for (auto _ : state) {
        if (!saveLabelFile(f.doc, path, tmk::LabelFile::BL, f.env, nullptr))
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveLargestLabel)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv); // fonts for the previews
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
