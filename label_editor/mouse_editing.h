#pragma once
// The rules of editing parts with the mouse on the label area, without the widget: which part
// a click selects, one step of dragging a part (with its removal when it is dragged off the
// label), where a turned barcode may be dropped, and the position read-out. The surface widget
// (ui/label_surface.h) calls these and draws what they decide.
#include "label_model.h"

#include <QPoint>
#include <QRect>
#include <QString>

namespace tagsmith {

// The part's rectangle in dots: left = x (0 when its columns are -1), top = y, and its
// extent (GetPartWidth x GetPartHeight).
QRect partRect(Label &label, int part, const LabelEnv &env);

// The hit test of a mouse-down: parts 0..30 in order; a hit on the current part ends the walk,
// any other hit becomes current and the walk goes on. So a click on the current part keeps
// it unless a lower-numbered part lies under the point; otherwise the highest-numbered part
// under the point wins. Returns the current part afterwards (unchanged on an empty place).
int hitTestPart(Label &label, int current, QPoint point, const LabelEnv &env);

// One mouse move of a drag of `part`. `origin` is where the last step ended and is moved on.
// A part whose columns are -1 moves only vertically; x and y stop at 0. Returns false when
// the unclamped new left comes within 5 dots of the right edge, or the top within 5 dots of
// the bottom edge: the part has been dragged off the label (the caller removes it).
bool dragStep(Label &label, int part, QPoint &origin, QPoint point);

// The bottom rule of a barcode turned by 90 or 270 degrees, applied when a drag ends: a
// barcode that would run into the kept-free bottom strip (`backStep` dots) moves up to end
// at its edge; at 90 degrees it is turned to 270 first. The length is 198 dots for EAN-13 and
// 268 for an 18-digit interleaved barcode (`barcode18` = 1; other interleaved barcodes are
// left alone). On a label too short for the barcode y stops at 0 and *tooShort is set: the
// barcode does not fit, and a negative position is never stored.
struct BottomRule {
    bool moved = false;
    bool turned = false;
    bool tooShort = false;
};
BottomRule applyTurnedBarcodeRule(Label &label, int backStep, int barcode18);

// "X = %6.3fmm , Y = %6.3fmm" of a point in dots.
QString positionReadout(QPoint dots);
// Format("%6.3f", dots / 8): how the x and y boxes show a position.
QString millimetreText(int dots);

} // namespace tagsmith
