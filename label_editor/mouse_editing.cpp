/*
 * Works out mouse editing on the label area in dots. Part rectangles feed the hit test, drag steps
 * move a part relative to an origin the caller keeps between moves, and the turned-barcode rule
 * then sets the barcode's final y against the bottom strip.
 */
#include "mouse_editing.h"

#include <algorithm>

namespace tagsmith {

QRect partRect(Label &label, int part, const LabelEnv &env)
{
    const PartRecord &r = label.part(part);
    // A part with columns -1 is placed from the label's left edge, so its x is ignored.
    const int left = r.columns == -1 ? 0 : r.x;
    const int w = GetPartWidth(label, part, env);
    const int h = GetPartHeight(label, part, env);
    // Negative extents become 0, so such a part holds no point.
    return QRect(left, r.y, std::max(w, 0), std::max(h, 0));
}

namespace {

// QRect::contains with the right and bottom edges included, as a Windows PtInRect of
// (left, top, right, bottom) excludes them: left <= x < right.
bool holds(const QRect &r, QPoint p)
{
    return p.x() >= r.left() && p.x() < r.left() + r.width() && p.y() >= r.top() && p.y() < r.top() + r.height();
}

} // namespace

int hitTestPart(Label &label, int current, QPoint point, const LabelEnv &env)
{
    for (int p = 0; p < kPartCount; ++p) {
        if (!label.present(p) || !holds(partRect(label, p, env), point))
            continue;
        // Example: parts 2 and 5 under the point with current 2: the walk stops at 2 and keeps it.
        if (p == current)
            break;
        current = p;
    }
    return current;
}

bool dragStep(Label &label, int part, QPoint &origin, QPoint point)
{
    PartRecord &r = label.part(part);
    QPoint next = point;
    if (r.columns == -1)
        next.setX(origin.x());
    const int candLeft = r.x + next.x() - origin.x();
    const int candTop = r.y + next.y() - origin.y();
    // Clamping sets the step so the part lands exactly at 0: r.x 3, origin.x 10, point.x 2 gives
    // next.x 7 and r.x 0.
    if (candLeft < 0)
        next.setX(origin.x() - r.x);
    if (candTop < 0)
        next.setY(origin.y() - r.y);
    if (candLeft + 5 > label.width() || candTop + 5 > label.height())
        return false;
    r.x = int16_t(r.x + next.x() - origin.x());
    r.y = int16_t(r.y + next.y() - origin.y());
    // Later steps measure from this point, not from where the drag began.
    origin = next;
    return true;
}

BottomRule applyTurnedBarcodeRule(Label &label, int backStep, int barcode18)
{
    BottomRule out;
    PartRecord &r = label.part(PartBarcode);
    const int d = direction(r);
    if (!label.present(PartBarcode) || !(d == 1 || d == 2))
        return out;
    int length = 0;
    bool turnWhenAt90 = false;
    if (r.alignment == 0) {
        length = 198;
        turnWhenAt90 = d == 1;
    } else if (r.alignment == 1 && barcode18 == 1) {
        length = 268;
        turnWhenAt90 = r.direction == 1;
    } else {
        return out;
    }
    const int limit = label.height() - backStep;
    // Example: height 400, backStep 40, length 198 gives limit 360. At y 150 the barcode ends at
    // 348 and stays; at y 200 it moves to 162.
    if (limit >= r.y + length)
        return out;
    if (turnWhenAt90) {
        r.direction = 2; // 270 degrees, style bits 0
        out.turned = true;
    }
    int y = limit - length;
    if (y < 0) {
        y = 0;
        out.tooShort = true;
    }
    out.moved = r.y != y;
    r.y = int16_t(y);
    return out;
}

QString positionReadout(QPoint dots)
{
    return QString::asprintf("X = %6.3fmm , Y = %6.3fmm", dots.x() / 8.0, dots.y() / 8.0);
}

QString millimetreText(int dots)
{
    return QString::asprintf("%6.3f", dots / 8.0);
}

} // namespace tagsmith
