#pragma once
// How the label area shows a label: the background picture, the guide lines of the back step
// and every present part as a preview (sample text, barcode or QR picture) in a red (current)
// or blue frame. Previews are drawn at base-font size into a scratch picture and stretched to
// the part's extent. Barcode pictures are real symbols drawn with libzint, so a preview reads
// with a scanner as the digits it shows; the QR picture is drawn with libqrencode. Works on
// any QPainter, the offscreen platform included. Also: resizing a label.
#include "label_model.h"

#include <QImage>
#include <QPainter>
#include <array>

namespace tagsmith {

// The digits of the sample barcodes: EAN-13 (symbology 0) and Interleaved 2 of 5 (1).
QString barcodeSampleDigits(int symbology);
// Six pictures, index = direction (0 unturned, 1 turned 90, 2 turned 270 degrees) + 3 x
// symbology, each with the digits under (beside) the bars.
std::array<QImage, 6> makeBarcodePictures();
// The stand-in for qrcodebmp.bmp: a QR symbol of "ABC".
QImage makeQrPicture();

// Faces that stand in when the label's face is empty or not installed: a fixed-pitch Latin
// face, then a CJK face.
QStringList fallbackFaces();
// Maps the Windows faces that settings files name to installed stand-ins (once per process):
// "MS Sans Serif" and "Arial" to DejaVu Sans, "Courier New" to DejaVu Sans Mono, "SimSun",
// "宋体" and "NSimSun" to WenQuanYi Zen Hei Mono.
void installFaceStandIns();

struct DrawContext {
    LabelEnv env;
    QString face;                 // [Scale Font] "SBCS Name" or the kind's face
    bool isMakeFont = false;      // weight from the style bits
    int weightIndex = 4;          // else the weight box index x 100
    std::array<QImage, 6> barcodePictures;
    QImage qrPicture;
    QString projectItem = QStringLiteral("Project");          // sProjectItem
    QString content100g = QStringLiteral("Content per 100g"); // sContent100g
    QString nrv = QStringLiteral("NRV%");                     // SNRV
    int backStep = 0;             // [Default] "Back step"

    // The pictures made, texts at their English defaults.
    static DrawContext standard(const LabelEnv &env);
};

// Placeholder of a price part n characters wide (decimal position p); mode = alignment.
QString DigitPattern(int n, const QString &suffix, int mode, int decimalPosition);
// Column header line of the nutrition part for a width in pixels.
QString NutritionHeaderLine(const QFontMetrics &fm, int width, const QString &a, const QString &b, const QString &c);

// The preview font of a font number, angle in degrees (0, 90, 270) and weight.
QFont MakeFont(const DrawContext &ctx, int font, int weight);

// Preview of one part; state 1 = current (red frame), else blue. *messageRowChars is set by
// message 1. Parts may store computed columns and rows (see GetPartWidth).
void DrawPart(QPainter &painter, Label &label, int part, int state, const DrawContext &ctx, int *messageRowChars = nullptr);
// The whole label area: picture, guide lines, other parts, then the current one.
void PaintLabel(QPainter &painter, Label &label, int currentPart, const DrawContext &ctx, int *messageRowChars = nullptr);
// The label area as a picture (white paper, one pixel a dot).
QImage renderLabel(Label &label, int currentPart, const DrawContext &ctx, int *messageRowChars = nullptr);

// Resize to w x h millimetres (h is kept within 15..140): parts whose x + 5 or y + 5 lie past
// the new edge are switched off, the nutrition part takes the width in millimetres as columns,
// the picture keeps its pixels (new area white). Returns the part current afterwards.
int ResizeLabel(Label &label, int widthMm, int heightMm, int currentPart);

} // namespace tagsmith
