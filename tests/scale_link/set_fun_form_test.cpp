// The function settings form on the offscreen platform: defaults, saving, PINs, the barcode
// composition editor, Export and "default setting".
#include "core/base/ansi_codec.h"
#include "core/base/ini_file.h"
#include "recording_report.h"
#include "scale_link/ui/set_fun_form.h"
#include "test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>

using namespace tmk5824;
using tmk::BarcodeElementTable;

namespace {

struct FormFixture : ::testing::Test {
    testsupport::TempFolder folder;
    tmk::IniFile cfg{folder.file(QStringLiteral("SYSTEM.CFG"))};
    RecordingReport report;
    BarcodeElementTable elements = BarcodeElementTable::builtIn(BarcodeElementTable::Kind::ScaleLink);
    BarcodeFormat format{};
    QStringList messages;
    QString exportFile;

    FormFixture()
    {
        for (auto &s : format)
            s = elements.nullElement();
    }
    std::unique_ptr<TSetFunForm> open(const QString &language = QStringLiteral("CHINESE"))
    {
        TSetFunForm::Options o;
        o.languageCode = language;
        TSetFunForm::Hooks h;
        h.message = [this](const QString &m) { messages << m; };
        h.askFile = [this](bool) { return exportFile; };
        return std::make_unique<TSetFunForm>(cfg, report.language, elements, format, o, h);
    }
    QString name(int id) { return tmk::fromAnsi(elements.BarcodeElementById(id).Name); }
    QString val(const char *key) { return cfg.readString(QStringLiteral("Default"), QLatin1String(key), QStringLiteral("?")); }
};

} // namespace

TEST_F(FormFixture, DefaultsShownAndWrittenOnClosing)
{
    cfg.writeBool(QStringLiteral("TMK5824"), QStringLiteral("Use Same Setting"), true);
    auto form = open();
    EXPECT_EQ(form->spin(QStringLiteral("LabelTypeEdit"))->value(), 6);
    EXPECT_EQ(form->spin(QStringLiteral("TorlanceEdit"))->value(), 1);
    EXPECT_EQ(form->spin(QStringLiteral("DateFormatEdit"))->value(), 1);
    EXPECT_EQ(form->pinEdit(0)->text(), QStringLiteral("6284"));
    EXPECT_EQ(form->pinEdit(0)->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(form->check(QStringLiteral("PrintBackground"))->isChecked());
    EXPECT_FALSE(form->check(QStringLiteral("ZUnitPriceChk"))->isChecked());   // key on, box unchecked
    form->spin(QStringLiteral("AlignEdit"))->setValue(-3);
    form->spin(QStringLiteral("LabelTypeEdit"))->setValue(42);                 // bounded by the box
    form->check(QStringLiteral("LockSystem"))->setChecked(true);
    form->pinEdit(1)->setText(QStringLiteral("1357"));
    form->accept();

    EXPECT_EQ(val("Label type"), QStringLiteral("9"));
    EXPECT_EQ(val("Align"), QStringLiteral("-3"));
    EXPECT_EQ(val("Weight unit flag"), QStringLiteral("1042"));
    EXPECT_EQ(val("Allow zero price Rejigger"), QStringLiteral("1"));
    EXPECT_EQ(val("AD value"), QStringLiteral("1536"));
    EXPECT_EQ(readPin(cfg, QStringLiteral("Default"), QStringLiteral("UnLock account password")), QByteArray("1357"));
    EXPECT_FALSE(cfg.readString(QStringLiteral("Default"), QStringLiteral("UnLock account password"), {}).contains(QLatin1String("1357")));
    EXPECT_EQ(cfg.readString(QStringLiteral("TMK5824"), QStringLiteral("Use Same Setting"), {}), QStringLiteral("0"));
    // The system lock still opens with the default PIN: said on closing.
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.last().contains(QLatin1String("UnLock system password")));
}

TEST_F(FormFixture, CompositionLinesAndTheTwentySixDigitBound)
{
    auto form = open();
    form->SelectBarcodeElement(1, name(1));
    form->setSlotDecimals(2);
    form->setSlotLength(5);
    form->setSlotCheck(true);
    form->SelectBarcodeElement(2, name(3));
    form->setSlotLength(5);
    form->SelectBarcodeElement(3, name(4));
    form->setSlotLength(5);
    form->setSlotCheck(true);
    const QStringList lines = form->compositionLines();
    EXPECT_EQ(lines[0], name(1) + QStringLiteral("(XXX.XX)[1]"));
    EXPECT_EQ(lines[1], name(3) + QStringLiteral("(5)   "));
    EXPECT_EQ(lines[2], name(4) + QStringLiteral("(5)[1]"));
    EXPECT_EQ(lines[3], QStringLiteral("sEnd"));
    EXPECT_EQ(BarcodeCompositionDigits(format), 15);
    EXPECT_TRUE(messages.isEmpty());

    // Item code 10, LF code 6: 31 digits are refused, the slot keeps what it had.
    form->setSlotCheck(false);
    form->SelectBarcodeElement(2, name(3));
    form->setSlotLength(10);
    form->SelectBarcodeElement(4, name(8));
    form->setSlotLength(6);
    EXPECT_EQ(BarcodeCompositionDigits(format), 26);
    form->SelectBarcodeElement(5, name(9));
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(format[4].Id, BarcodeElementTable::kNullId);
    EXPECT_EQ(BarcodeCompositionDigits(format), 26);
    form->accept();
    EXPECT_EQ(cfg.readInteger(QStringLiteral("Set BarCode"), QStringLiteral("BarCodeValue2"), -1), 10);
}

TEST_F(FormFixture, ExportKeepsPinsEncipheredAndDefaultSettingEndsTheComposition)
{
    format[0] = elements.BarcodeElementById(8);
    format[0].Digits = 6;
    auto form = open();
    form->pinEdit(2)->setText(QStringLiteral("2468"));
    exportFile = folder.file(QStringLiteral("export.cfg"));
    form->button(QStringLiteral("ExportBt"))->click();
    const QByteArray exported = folder.read(QStringLiteral("export.cfg"));
    EXPECT_TRUE(exported.contains("UnLock discount password="));
    EXPECT_FALSE(exported.contains("2468"));
    EXPECT_FALSE(exported.contains("6284"));
    tmk::IniFile other(exportFile);
    EXPECT_EQ(readPin(other, QStringLiteral("Default"), QStringLiteral("UnLock discount password")), QByteArray("2468"));

    form->button(QStringLiteral("DefaultBitBtn"))->click();
    EXPECT_EQ(form->compositionLines().value(0), QStringLiteral("sEnd"));
    EXPECT_EQ(format[0].Id, BarcodeElementTable::kNullId);
    EXPECT_EQ(form->spin(QStringLiteral("LabelTypeEdit"))->value(), 6);
}

TEST_F(FormFixture, AustraliaKeepsKilogramsAndRoundingFive)
{
    cfg.writeString(QStringLiteral("Default"), QStringLiteral("Rounding"), QStringLiteral("10"));
    cfg.writeString(QStringLiteral("Default"), QStringLiteral("Weight unit flag"), QStringLiteral("8191"));
    auto form = open(QStringLiteral("AUSTRALIA"));
    form->accept();
    EXPECT_EQ(val("Rounding"), QStringLiteral("5"));
    EXPECT_EQ(val("Weight unit flag"), QString::number((1 << 3) | (1 << 10)));   // kg and pcs(kg)
}
