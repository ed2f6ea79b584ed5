// Label drawing offscreen: the digit patterns, a reference label rendered to PNG (kept under
// the build folder for review) whose barcodes a scanner (zbarimg) reads as the digits shown,
// message row characters and resizing.
#include "test_support.h"

#include "label_editor/label_drawing.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace tagsmith;

namespace {

TEST(LabelDrawing, DigitPatternByColumnsDecimalsAndAlignment)
{
    struct Case { int n; const char *suffix; int mode; int p; const char *want; };
    const Case cases[] = {
        {9, "", 0, 0, "XXX"},        {9, "/kg", 1, 0, "XXX/kg"},   {9, "", 2, 0, "      XXX"},
        {9, "", 2, 2, "     X.XX"},  {3, "", 0, 2, "X.X"},         {2, "/kg", 0, 2, "XX/kg"},
        {6, "", 0, 1, "X.X"},        {9, "", 100, 0, ""},          {2, "", 2, 0, "XXX"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DigitPattern(c.n, QString::fromLatin1(c.suffix), c.mode, c.p), QString::fromLatin1(c.want))
            << c.n << " " << c.mode << " " << c.p;
}

QString zbarimg()
{
    return QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
}

// What zbarimg reads in a picture: "TYPE:digits" lines.
QStringList scan(const QImage &img, const QString &path)
{
    EXPECT_TRUE(img.save(path));
    QProcess p;
    p.start(zbarimg(), {QStringLiteral("-q"), path});
    p.waitForFinished(60000);
    return QString::fromLatin1(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// A 80 x 60 mm label with barcodes of both symbologies (one turned), texts, a nutrition part,
// a struck-out rebate, the QR part and some background.
Label referenceLabel(const LabelEnv &env)
{
    Label l = NewLabel(80, 60, 8, env);
    placePart(l, PartBarcode, 16, 330, env);
    l.part(PartBarcode).font = 6;           // height x 2.00
    placePart(l, PartName, 16, 8, env);
    placePart(l, PartUnitPrice, 16, 60, env);
    placePart(l, PartPrice, 300, 60, env);
    placePart(l, PartWeight, 16, 110, env);
    placePart(l, PartRebate, 300, 150, env);
    placePart(l, PartNutrition, 0, 200, env);
    l.part(PartNutrition).y = 200;
    placePart(l, PartQr, 420, 330, env);
    placePart(l, PartValidDate, 16, 150, env);
    placePart(l, PartLfCode, 400, 290, env);
    l.part(PartLfCode).direction = 1;
    for (int x = 0; x < l.width(); ++x)
        l.bitmap.setPixel(x, 52, 0xFF000000);  // a ruled line in the background
    return l;
}

TEST(LabelDrawing, ReferenceLabelRendersOffscreenAndItsBarcodesScan)
{
    if (zbarimg().isEmpty())
        GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    LabelEnv env;
    const DrawContext ctx = DrawContext::standard(env);
    Label l = referenceLabel(env);
    const QImage img = renderLabel(l, PartPrice, ctx);
    const QString dir = testsupport::programBinDir() + QStringLiteral("/../screens");
    QDir().mkpath(dir);
    ASSERT_TRUE(img.save(dir + QStringLiteral("/reference_label.png")));
    // Paper white, background line black, the current part's frame red somewhere.
    EXPECT_EQ(img.pixel(5, 52), 0xFF000000u);
    EXPECT_EQ(img.pixel(639, 470), 0xFFFFFFFFu);
    bool red = false;
    for (int x = 0; x < img.width() && !red; ++x)
        red = img.pixel(x, 60) == 0xFFFF0000u;
    EXPECT_TRUE(red);

    testsupport::TempFolder tmp;
    // EAN-13 unturned, at every height index whose band still holds whole bars.
    for (int index : {6, 0, 4}) {
        l.part(PartBarcode).font = int16_t(index);
        const QImage one = renderLabel(l, PartPrice, ctx);
        const QRect band(0, 320, 320, 160);
        const QStringList got = scan(one.copy(band), tmp.file(QStringLiteral("ean%1.png").arg(index)));
        EXPECT_TRUE(got.contains(QStringLiteral("EAN-13:") + barcodeSampleDigits(0))) << index << " " << got.join(u' ').toStdString();
    }
    // Interleaved 2 of 5, turned 90 and 270 degrees, alone on a label.
    l = NewLabel(80, 60, 8, env);
    placePart(l, PartBarcode, 40, 100, env);
    l.part(PartBarcode).alignment = 1;
    l.part(PartBarcode).font = 6;
    l.part(PartBarcode).y = 100;
    for (int d : {0, 1, 2}) {
        l.part(PartBarcode).direction = uint8_t(d);
        const QImage one = renderLabel(l, PartPrice, ctx);
        const QStringList got = scan(one, tmp.file(QStringLiteral("i25_%1.png").arg(d)));
        EXPECT_TRUE(got.contains(QStringLiteral("I2/5:") + barcodeSampleDigits(1))) << d << " " << got.join(u' ').toStdString();
    }
    // The QR picture reads too.
    const QStringList qr = scan(ctx.qrPicture, tmp.file("qr.png"));
    EXPECT_TRUE(qr.contains(QStringLiteral("QR-Code:ABC"))) << qr.join(u' ').toStdString();
}

TEST(LabelDrawing, MessageRowCharactersAndTheNameWidthOfTurnedFonts)
{
    LabelEnv env;
    const DrawContext ctx = DrawContext::standard(env);
    Label l = NewLabel(56, 40, 6, env);
    placePart(l, PartMessage1, 0, 100, env);
    l.part(PartMessage1).font = 4;       // base font 0, x factor 2
    l.part(PartMessage1).columns = 20;
    EXPECT_EQ(GetPartWidth(l, PartMessage1, env), 320);
    int rowChars = -1;
    renderLabel(l, PartMessage1, ctx, &rowChars);
    EXPECT_EQ(rowChars, 20);
    // A font number past the table draws without reading beyond it.
    l.part(PartMessage1).font = 0x45;
    renderLabel(l, PartMessage1, ctx, &rowChars);
}

TEST(LabelDrawing, BackStepGuideLines)
{
    LabelEnv env;
    DrawContext ctx = DrawContext::standard(env);
    Label l = NewLabel(56, 40, 6, env);
    EXPECT_EQ(renderLabel(l, 0, ctx).pixel(10, 320 - 60), 0xFFFFFFFFu); // no back step: no lines
    ctx.backStep = 100;
    const QImage img = renderLabel(l, 0, ctx);
    EXPECT_EQ(img.pixel(10, 320 - 60), 0xFFC0DCC0u);
    EXPECT_EQ(img.pixel(10, 320 - 100), 0xFFC0C0C0u);
}

TEST(LabelDrawing, ResizeDropsPartsPastTheNewEdge)
{
    LabelEnv env;
    Label l = NewLabel(56, 40, 6, env);
    placePart(l, PartName, 8, 100, env);
    placePart(l, PartPrice, 8, 116, env);
    placePart(l, PartNutrition, 0, 20, env);
    l.bitmap.setPixel(7, 7, 0xFF000000);
    const int current = ResizeLabel(l, 30, 10, PartPrice);
    EXPECT_EQ(l.width(), 240);
    EXPECT_EQ(l.height(), 120);            // 10 mm becomes 15 mm
    EXPECT_TRUE(l.present(PartName));      // top 100 + 5 <= 120
    EXPECT_FALSE(l.present(PartPrice));    // top 116 lies below dot 115
    EXPECT_EQ(current, PartName);
    EXPECT_EQ(l.part(PartNutrition).columns, 30);
    EXPECT_EQ(l.bitmap.size(), QSize(240, 120));
    EXPECT_EQ(l.bitmap.pixel(7, 7), 0xFF000000u);
    ResizeLabel(l, 109, 200, current);
    EXPECT_EQ(l.height(), 1120);
    EXPECT_EQ(l.bitmap.pixel(800, 1000), 0xFFFFFFFFu);
}

} // namespace
