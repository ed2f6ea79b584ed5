/*
 * Draws the label as the editor shows it: the stored picture, then each present part as a framed
 * preview. The preview uses sample text, sample barcodes and a sample QR symbol made once by
 * DrawContext::standard. Text parts are drawn unscaled into a scratch image, at the part's width
 * and height divided by its font's x and y factors, and then stretched onto the part's rectangle.
 * That is how the enlargement factors appear. ResizeLabel changes the label size in millimetres
 * and disables parts that no longer fit.
 */
#include "label_drawing.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QTransform>
#include <algorithm>
#include <qrencode.h>
#include <zint.h>

namespace tagsmith {

namespace {

QImage zintPicture(int symbology)
{
    zint_symbol *s = ZBarcode_Create();
    if (!s)
        return {};
    // Symbology 1 is interleaved 2 of 5; any other value gives EAN.
    s->symbology = symbology == 1 ? BARCODE_C25INTER : BARCODE_EANX;
    s->scale = 1.0f;        // two pixels a module
    s->height = 60.0f;
    // Quiet zones that make the picture about as wide as the barcode part's default 233 dots,
    // so the stretch onto the part hardly changes the bar widths.
    s->whitespace_width = symbology == 1 ? 8 : 4;
    const QByteArray data = barcodeSampleDigits(symbology).toLatin1();
    QImage out;
    // Zint return codes below 5 are warnings, so the symbol is still used. Otherwise, or with no
    // bitmap, the picture is null, and DrawPart then draws only the frame.
    if (ZBarcode_Encode_and_Buffer(s, reinterpret_cast<const unsigned char *>(data.constData()), int(data.size()), 0) < 5
        && s->bitmap) {
        out = QImage(s->bitmap_width, s->bitmap_height, QImage::Format_RGB32);
        for (int y = 0; y < s->bitmap_height; ++y) {
            auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
            const unsigned char *px = s->bitmap + qsizetype(y) * s->bitmap_width * 3;
            for (int x = 0; x < s->bitmap_width; ++x)
                line[x] = px[3 * x] < 128 ? 0xFF000000 : 0xFFFFFFFF;
        }
    }
    ZBarcode_Delete(s);
    return out;
}

int angleOf(int d)
{
    // Directions other than 2 and 3 draw unturned.
    return d == 2 ? 90 : d == 3 ? 270 : 0;
}

} // namespace

QString barcodeSampleDigits(int symbology)
{
    return symbology == 1 ? QStringLiteral("1234567890") : QStringLiteral("6901234567892");
}

std::array<QImage, 6> makeBarcodePictures()
{
    std::array<QImage, 6> out;
    for (int sym = 0; sym < 2; ++sym) {
        const QImage flat = zintPicture(sym);
        // The pictures are indexed 3 × symbology + direction: 0 flat, 1 turned by −90 degrees, 2
        // turned by 90 degrees. DrawPart looks them up in the same way.
        out[size_t(3 * sym)] = flat;
        // Turned by 90 degrees the digits lie on the right, by 270 degrees on the left.
        out[size_t(3 * sym + 1)] = flat.transformed(QTransform().rotate(-90));
        out[size_t(3 * sym + 2)] = flat.transformed(QTransform().rotate(90));
    }
    return out;
}

QImage makeQrPicture()
{
    // Version 0 lets the library choose the smallest symbol for the sample text, at error level M
    // in 8-bit mode.
    QRcode *code = QRcode_encodeString("ABC", 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code)
        return {};
    const int margin = 2, scale = 4, n = code->width;
    // Two quiet modules and 4 pixels a module, so a 21-module symbol gives (21 + 4) × 4 = 100
    // pixels a side.
    QImage img((n + 2 * margin) * scale, (n + 2 * margin) * scale, QImage::Format_RGB32);
    img.fill(Qt::white);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (code->data[y * n + x] & 1)
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx)
                        img.setPixel((x + margin) * scale + dx, (y + margin) * scale + dy, 0xFF000000);
    QRcode_free(code);
    return img;
}

QStringList fallbackFaces()
{
    return {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("WenQuanYi Zen Hei Mono")};
}

void installFaceStandIns()
{
    // The static initializer makes these substitutions happen only once however often
    // DrawContext::standard is called.
    static const bool done = [] {
        QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans"));
        QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("DejaVu Sans"));
        QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("DejaVu Sans Mono"));
        for (const QString &cjk : {QStringLiteral("SimSun"), QStringLiteral("NSimSun"), QStringLiteral("宋体")})
            QFont::insertSubstitution(cjk, QStringLiteral("WenQuanYi Zen Hei Mono"));
        return true;
    }();
    (void)done;
}

DrawContext DrawContext::standard(const LabelEnv &env)
{
    installFaceStandIns();
    DrawContext c;
    c.env = env;
    c.barcodePictures = makeBarcodePictures();
    c.qrPicture = makeQrPicture();
    return c;
}

QString DigitPattern(int n, const QString &suffix, int mode, int p)
{
    // When the digit count does not exceed the decimal places, the pattern is all X. For example,
    // n = 2 with p = 2 gives "XX".
    if (n <= p)
        return QString(std::max(n, 0), u'X') + suffix;
    QString t = QStringLiteral("XXX");
    // With decimals the pattern is "X." followed by p X's, or "X.X" when only one digit is left
    // before the point. For example, n = 5 with p = 2 gives "X.XX", and n = 3 with p = 2 gives
    // "X.X". Without decimals it is "XXX".
    if (p > 0)
        t = n - p > 1 ? QStringLiteral("X.") + QString(p, u'X') : QStringLiteral("X.X");
    if (mode == 0 || mode == 1)
        return t + suffix;
    // Mode 2 right-aligns the pattern in n places. For example, n = 5 with p = 0 gives two spaces
    // and then "XXX". Any mode other than 0, 1 or 2 gives an empty text.
    if (mode == 2)
        return QString(std::max<int>(n - int(t.size()), 0), u' ') + t + suffix;
    return QString();
}

QString NutritionHeaderLine(const QFontMetrics &fm, int width, const QString &a, const QString &b, const QString &c)
{
    const int blank = std::max(fm.horizontalAdvance(u' '), 1);
    // The free width is split into three and measured in blanks. For example, width 300 with texts
    // of 60 + 80 + 40 leaves 120, giving 40 per gap and, with an 8-pixel blank, 5 spaces. One gap
    // or fewer falls back to a single space.
    const int k = ((width - fm.horizontalAdvance(a) - fm.horizontalAdvance(b) - fm.horizontalAdvance(c)) / 3) / blank;
    const QString gap = k > 1 ? QString(k, u' ') : QStringLiteral(" ");
    return a + gap + b + gap + c;
}

QFont MakeFont(const DrawContext &ctx, int font, int weight)
{
    const FontInfo *fi = fontInfo(font);
    // An unknown font number is treated as an 8 × 16 cell.
    const int cellW = fi ? fi->winWidth : 8, cellH = fi ? fi->winHeight : 16;
    QFont f;
    QStringList faces;
    if (!ctx.face.isEmpty())
        faces << ctx.face;
    faces << fallbackFaces();
    f.setFamilies(faces);
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferMatch));
    f.setWeight(QFont::Weight(std::clamp(weight, 100, 900)));
    f.setHintingPreference(QFont::PreferFullHinting);
    // Windows takes the cell height and the average character width; find the pixel size whose
    // ascent + descent fills the cell, then stretch to the width.
    f.setPixelSize(cellH);
    const QFontMetrics probe(f);
    const int full = std::max(probe.ascent() + probe.descent(), 1);
    // The pixel size is scaled so the line fills the cell. For example, a 24-pixel cell whose
    // probe gives ascent + descent = 28 uses 24 × 24 / 28 = 20 pixels.
    f.setPixelSize(std::max(1, cellH * cellH / full));
    const QFontMetrics m(f);
    const int avg = std::max(m.horizontalAdvance(u'0'), 1);
    // Stretch is a percentage of the digit-zero width. For example, a 12-dot cell with a 10-pixel
    // digit gives 120, kept within 1..4000.
    f.setStretch(std::clamp(100 * cellW / avg, 1, 4000));
    return f;
}

void DrawPart(QPainter &painter, Label &label, int p, int state, const DrawContext &ctx, int *messageRowChars)
{
    if (p < 0 || p > 30)
        return;
    PartRecord &r = label.part(p);
    const int d = direction(r);
    // A part with columns −1 is drawn from the left edge, but its right edge is still measured
    // from r.x.
    const int left = r.columns == -1 ? 0 : r.x;
    const int top = r.y;
    const int w = GetPartWidth(label, p, ctx.env);
    // The barcode's font field is its height index, not a font: it has no x factor.
    const int f = (p == PartQr || p == PartBarcode) ? 0 : (r.font & 0x7F);
    const double xf = fontXFactor(f), yf = fontYFactor(f);
    // The right edge is the part width divided by the x factor, because the scratch image is later
    // stretched by that factor back onto the label.
    const int right = r.x + roundHalfEven(w / xf);
    const int h = GetPartHeight(label, p, ctx.env);
    const int bottom = r.y + h;
    const QRect target(QPoint(left, top), QPoint(right - 1, bottom - 1));
    const QColor frame = state == 1 ? Qt::red : Qt::blue;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setBrush(Qt::NoBrush);
    if (p == PartBarcode) {
        const int sym = r.alignment == 1 ? 1 : 0;
        const int dd = std::clamp(d, 0, 2);
        const QImage &pic = ctx.barcodePictures[size_t(dd + 3 * sym)];
        if (!pic.isNull() && target.width() > 0 && target.height() > 0) {
            QRect src;
            if (dd == 0)
                src = QRect(0, std::max(pic.height() - (bottom - top), 0), pic.width(), std::min(bottom - top, pic.height()));
            else if (dd == 1)
                src = QRect(std::max(pic.width() - (right - left), 0), 0, std::min(right - left, pic.width()), pic.height());
            else
                src = QRect(0, 0, std::min(right - left, pic.width()), pic.height());
            painter.drawImage(QRect(left, top, right - left, bottom - top), pic, src);
        }
    } else {
        const bool turned = d == 2 || d == 3;
        const int sw = std::max(roundHalfEven(w / xf), 1);
        // A turned part's height runs along the text line, so it is divided by the x factor
        // instead of the y factor.
        const int sh = std::max(roundHalfEven(h / (turned ? xf : yf)), 1);
        QImage scratch(sw, sh, QImage::Format_RGB32);
        scratch.fill(Qt::white);
        // For made fonts, the high nibble of the direction byte picks bold (1) or normal.
        // Otherwise the context's weight index is taken in hundreds.
        const int weight = ctx.isMakeFont ? ((r.direction >> 4) == 1 ? 700 : 400) : ctx.weightIndex * 100;
        const FontInfo *fi = fontInfo(f);
        const QFont font = MakeFont(ctx, f, weight);
        QString text;
        if (p == PartUnitPrice)
            text = DigitPattern(r.columns, ctx.env.unitOnUnitPrice ? QStringLiteral("/kg") : QString(), r.alignment,
                                ctx.env.decimalPosition);
        else if (p == PartPrice)
            text = DigitPattern(r.columns, QString(), r.alignment, ctx.env.decimalPosition);
        else
            text = partDefaults(p, ctx.env).sample;
        if (p == PartMessage1 && messageRowChars)
            *messageRowChars = (right - left) / GetFontWidth(fi ? fi->baseFont : 0);

        QPainter sp(&scratch);
        sp.setRenderHint(QPainter::TextAntialiasing, false);
        sp.setFont(font);
        sp.setPen(Qt::black);
        const QFontMetrics fm(font);
        if (p == PartNutrition) {
            // The nutrition sample is wrapped into the part. A rule is drawn under the title, then
            // the three column headings, and a second rule one line lower.
            const QRect title = fm.boundingRect(QRect(0, 0, sw, sh), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
            sp.drawText(QRect(0, 0, sw, sh), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
            const int t = title.height();
            sp.drawLine(0, t, sw, t);
            const QString header = NutritionHeaderLine(fm, sw, ctx.projectItem, ctx.content100g, ctx.nrv);
            sp.drawText(0, t + 2 + fm.ascent(), header);
            const int second = t + 1 + fm.height() + 1;
            sp.drawLine(0, second, sw, second);
        } else if (!text.isEmpty()) {
            const int angle = angleOf(d);
            sp.save();
            // The origin moves so that turned text starts at the correct edge of the scratch
            // image: bottom-left for 90 degrees, and one line height in for 270 degrees.
            if (angle == 0) {
                sp.translate(1, 0);
            } else if (angle == 90) {
                sp.translate(1, sh - 1);
                sp.rotate(-90);
            } else {
                sp.translate(fm.height(), 1);
                sp.rotate(90);
            }
            sp.drawText(0, fm.ascent(), text);
            sp.restore();
        }
        // On a KN scale, rebate and tare previews get two lines across, at a quarter and three
        // quarters of the height.
        if ((p == PartRebate || p == PartTare) && ctx.env.scaleType == QLatin1String("KN")) {
            sp.setPen(QPen(Qt::black, std::max(sh / 8, 1)));
            sp.drawLine(0, sh / 4, sw, sh / 4);
            sp.drawLine(0, 3 * sh / 4, sw, 3 * sh / 4);
        }
        if (p == PartQr && !ctx.qrPicture.isNull()) {
            // The AND raster operation lets the QR sample's black modules mark the scratch image,
            // while its white leaves what is already drawn.
            sp.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
            sp.drawImage(QRect(0, 0, sw, sh), ctx.qrPicture);
        }
        sp.end();
        if (right > left && bottom > top)
            painter.drawImage(QRect(left, top, right - left, bottom - top), scratch);
    }
    // The current part (state 1) is framed in red, all others in blue.
    painter.setPen(QPen(frame, 1));
    painter.drawRect(target);
    painter.restore();
}

void PaintLabel(QPainter &painter, Label &label, int currentPart, const DrawContext &ctx, int *messageRowChars)
{
    label.fitBitmap();
    painter.drawImage(0, 0, label.bitmap);
    const int W = label.width(), H = label.height();
    // With a back step set, two guide lines are drawn: one 60 dots above the bottom edge and one
    // at the back step.
    if (ctx.backStep > 0) {
        painter.setPen(QColor(0xC0, 0xDC, 0xC0));
        painter.drawLine(0, H - 60, W, H - 60);
        painter.setPen(QColor(0xC0, 0xC0, 0xC0));
        painter.drawLine(0, H - ctx.backStep, W, H - ctx.backStep);
    }
    for (int p = 0; p < kPartCount; ++p)
        if (p != currentPart && label.present(p))
            DrawPart(painter, label, p, 0, ctx, messageRowChars);
    // The current part is drawn last so its red frame lies over any overlapping part.
    if (label.present(currentPart))
        DrawPart(painter, label, currentPart, 1, ctx, messageRowChars);
}

QImage renderLabel(Label &label, int currentPart, const DrawContext &ctx, int *messageRowChars)
{
    // The image is at least 1 × 1 even for a label of zero size.
    QImage img(std::max<int>(label.width(), 1), std::max<int>(label.height(), 1), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter painter(&img);
    PaintLabel(painter, label, currentPart, ctx, messageRowChars);
    painter.end();
    return img;
}

int ResizeLabel(Label &label, int widthMm, int heightMm, int currentPart)
{
    // Only the height is clamped, to 15..140 mm; the width is taken as given.
    heightMm = std::max(std::min(heightMm, 140), 15);
    label.header.width = int16_t(widthMm * kDotsPerMm);
    label.header.height = int16_t(heightMm * kDotsPerMm);
    label.fitBitmap();
    const int W = label.width(), H = label.height();
    for (int p = 0; p < kPartCount; ++p) {
        PartRecord &r = label.part(p);
        // A part whose origin lies within 5 dots of the new right or bottom edge is disabled. For
        // example, with a width of 320 dots, a part at x = 316 is disabled because 321 > 320.
        if (r.x + 5 > W || r.y + 5 > H)
            r.enabled = 0;
    }
    if (label.present(PartNutrition))
        label.part(PartNutrition).columns = int16_t(widthMm);
    // The index returned is the new current part: the first part still present if the old one was
    // disabled, or the old index if none is left.
    if (!label.present(currentPart)) {
        const int first = firstPresentPart(label);
        if (first >= 0)
            return first;
    }
    return currentPart;
}

} // namespace tagsmith
