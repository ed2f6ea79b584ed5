// Dragging a part across Tagsmith's largest label (109 x 140 mm, all parts, a background
// picture): each mouse move, with the repaint it causes on the label area, is meant to cost
// well under 4 ms, so the outline follows the mouse at the display's rate.
#include "label_editor/ui/label_surface.h"

#include <QApplication>
#include <QMouseEvent>
#include <benchmark/benchmark.h>

using namespace tagsmith;

namespace {

void BM_DragMoveOnLargestLabel(benchmark::State &state)
{
    LabelEnv env;
    const DrawContext ctx = DrawContext::standard(env);
    LabelDocument doc;
    doc.label = NewLabel(109, 140, 8, env);
    for (int p = 0; p < kPartCount; ++p)
        placePart(doc.label, p, 8 + (p % 3) * 280, 8 + (p / 3) * 100, env);
    for (int y = 0; y < doc.label.height(); y += 4)
        for (int x = y % 8; x < doc.label.width(); x += 8)
            doc.label.bitmap.setPixel(x, y, 0xFF000000);
    doc.currentPart = PartWeight;
    BackgroundEditor editor(doc);
    LabelSurface surface(doc, ctx, editor);
    surface.resize(surface.sizeHint());
    surface.show();
    QCoreApplication::processEvents();

    const QPoint grab(doc.label.part(PartWeight).x + 4, doc.label.part(PartWeight).y + 4);
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, surface.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
        QApplication::sendEvent(&surface, &e);
    };
    send(QEvent::MouseButtonPress, grab, Qt::LeftButton);
    if (doc.workState != 2)
        state.SkipWithError("no drag started");
    int step = 0;
    for (auto _ : state) {
        // Back and forth over a third of the label.
        const int k = step++ % 200;
        const int dx = k < 100 ? k * 3 : (200 - k) * 3;
        send(QEvent::MouseMove, grab + QPoint(dx, dx * 2), Qt::LeftButton);
        QCoreApplication::processEvents(); // the repaint the move asked for
    }
    send(QEvent::MouseButtonRelease, grab, Qt::NoButton);
}
BENCHMARK(BM_DragMoveOnLargestLabel)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
