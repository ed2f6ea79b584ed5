// The function settings form on the offscreen platform: defaults, saving, PINs, the barcode
// composition editor, Export and "default setting".
#include "core/base/ansi_codec.h"
#include "core/base/ini_file.h"
#include "recording_report.h"
#include "scale_link/ui/set_fun_form.h"
#include "test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QLabel>
#include <QSpinBox>
#include <QTest>
#include <QWheelEvent>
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
        return open(o);
    }
    std::unique_ptr<TSetFunForm> open(const TSetFunForm::Options &o, const tmk::LanguageFile *texts = nullptr)
    {
        TSetFunForm::Hooks h;
        h.message = [this](const QString &m) { messages << m; };
        h.askFile = [this](bool) { return exportFile; };
        return std::make_unique<TSetFunForm>(cfg, texts ? *texts : report.language, elements, format, o, h);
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
    // A lock left at the default PIN closes without a box.
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
}

TEST_F(FormFixture, CompositionLinesAndTheTwentySixDigitWarning)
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

    // Item code 10, LF code 6: 26 digits pass quietly; a discount on top (27) is warned
    // about, and kept, saved and shown as chosen.
    form->setSlotCheck(false);
    form->SelectBarcodeElement(2, name(3));
    form->setSlotLength(10);
    form->SelectBarcodeElement(4, name(8));
    form->setSlotLength(6);
    EXPECT_EQ(BarcodeCompositionDigits(format), 26);
    EXPECT_TRUE(messages.isEmpty());
    form->SelectBarcodeElement(5, name(9));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Barcode digits can not be more than 26")});
    EXPECT_EQ(format[4].Id, 9);
    EXPECT_EQ(BarcodeCompositionDigits(format), 27);
    EXPECT_EQ(form->compositionLines()[4], name(9) + QStringLiteral("(1)   "));
    form->accept();
    EXPECT_EQ(cfg.readInteger(QStringLiteral("Set BarCode"), QStringLiteral("BarCodeValue2"), -1), 10);
    EXPECT_EQ(cfg.readBytes(QStringLiteral("Set BarCode"), QStringLiteral("BarCode5"), {}), elements.BarcodeElementById(9).Name);

    // Opened again, the long composition is warned about again and still kept.
    messages.clear();
    auto again = open();
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(format[4].Id, 9);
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

TEST_F(FormFixture, MessageTwoIsHiddenForKtScalesInTheKilogramMarkets)
{
    struct Case {
        const char *language, *family;
        bool hidden;
    };
    for (const Case c : {Case{"AUSTRALIA", "KT", true}, Case{"BRAZIL", "KT", true}, Case{"VENEZUELA", "KT", true},
                         Case{"AUSTRALIA", "KM", false}, Case{"ENGLISH", "KT", false}}) {
        TSetFunForm::Options o;
        o.languageCode = QLatin1String(c.language);
        o.scaleFamily = QLatin1String(c.family);
        auto form = open(o);
        EXPECT_EQ(form->spin(QStringLiteral("Message2Edit"))->isHidden(), c.hidden) << c.language << " " << c.family;
        EXPECT_FALSE(form->spin(QStringLiteral("Message1Edit"))->isHidden());
    }
}

TEST_F(FormFixture, DefaultSettingNeedsAdministratorRights)
{
    struct Case {
        std::optional<bool> admin;   // none: no current user
        bool enabled;
    };
    for (const Case c : {Case{std::nullopt, true}, Case{true, true}, Case{false, false}}) {
        TSetFunForm::Options o;
        if (c.admin) {
            tmk::TUserInfo user;
            user.UserName = QStringLiteral("clerk");
            user.IsAdmin = *c.admin;
            o.currentUser = user;
        }
        auto form = open(o);
        EXPECT_EQ(form->button(QStringLiteral("DefaultBitBtn"))->isEnabled(), c.enabled) << c.admin.value_or(-1);
    }
}

TEST_F(FormFixture, BasicGroupIsAsHighAsItsCustomParameterRows)
{
    const std::pair<QStringList, int> cases[] = {
        {{}, 750},
        {{QStringLiteral("ChkSYS_66_12"), QStringLiteral("ChkSYS_66_34")}, 750},
        {{QStringLiteral("ChkSYS_66_78")}, 780},
        {{QStringLiteral("ChkSYS_67_12")}, 810},
        {{QStringLiteral("ChkSYS_66_12"), QStringLiteral("ChkSYS_67_78")}, 840},
        {{QStringLiteral("ChkSYS_68_34")}, 870},
        {{QStringLiteral("ChkSYS_68_56"), QStringLiteral("ChkSYS_66_12")}, 900},
    };
    for (const auto &[shown, height] : cases)
        EXPECT_EQ(TSetFunForm::basicGroupHeight(shown), height) << shown.join(u',').toStdString();

    // Only the boxes the language file gives a caption are shown, and the group follows them.
    folder.write(QStringLiteral("tmk5824_en.lng"), "[SetFunForm]\r\nChkSYS_67_56.Caption=Keep the tare\r\n"
                                                    "ChkSYS_66_12.Caption=   \r\n");
    const tmk::LanguageFile texts(folder.file(QStringLiteral("tmk5824_en.lng")));
    auto form = open(TSetFunForm::Options{}, &texts);
    EXPECT_FALSE(form->check(QStringLiteral("ChkSYS_67_56"))->isHidden());
    EXPECT_EQ(form->check(QStringLiteral("ChkSYS_67_56"))->text(), QStringLiteral("Keep the tare"));
    EXPECT_TRUE(form->check(QStringLiteral("ChkSYS_66_12"))->isHidden());
    EXPECT_EQ(form->basicGroup()->minimumHeight(), 840);
}

TEST_F(FormFixture, TheWheelScrollsTheSettingsByItsOwnStep)
{
    auto form = open();
    form->show();
    QApplication::setActiveWindow(form.get());
    QScrollBar *bar = form->scrollBox()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 4 * TSetFunForm::kWheelStep);
    EXPECT_EQ(bar->value(), 0);   // the box starts at the top
    QSpinBox *paper = form->spin(QStringLiteral("PaperTypeEdit"));
    const int paperValue = paper->value();
    const auto turn = [](QWidget *over, int notches) {
        QWheelEvent e(QPointF(5, 5), over->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, notches * 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(over, &e);
    };
    turn(paper, -1);   // one notch down, over a spin box
    EXPECT_EQ(bar->value(), TSetFunForm::kWheelStep);
    EXPECT_EQ(paper->value(), paperValue);   // the spin box under the mouse is not stepped
    EXPECT_TRUE(form->scrollBox()->hasFocus());
    turn(form->scrollBox()->viewport(), -2);
    EXPECT_EQ(bar->value(), 3 * TSetFunForm::kWheelStep);
    turn(paper, 5);   // up past the top stops at 0
    EXPECT_EQ(bar->value(), 0);

    // A drop-down list with the focus keeps the wheel for its own items.
    QComboBox *list = form->barcodeList(1);
    ASSERT_GT(list->count(), 2);
    list->setCurrentIndex(1);
    list->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), list);
    turn(paper, -1);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(list->currentIndex(), 2);
    form->reject();
}

TEST_F(FormFixture, StepOnlyBoxesTakeNoTypedNumbers)
{
    auto form = open();
    form->show();
    QApplication::setActiveWindow(form.get());
    struct Case {
        const char *box;
        bool typed;   // a typed number is taken
    };
    const Case cases[] = {
        {"PaperTypeEdit", false}, {"LabelTypeEdit", false}, {"BarCodeTypeEdit", false}, {"TorlanceEdit", false},
        {"DateFormatEdit", false}, {"YearFormatEdit", false}, {"DecimalEdit", false}, {"PrecisionEdit", false},
        {"RoundingEdit", false}, {"AlignEdit", false}, {"PrintSpeedEdit", false}, {"BackStepEdit", false},
        {"SpinEdit1", false}, {"SpinEdit2", false},
        {"Message1Edit", true}, {"DisplayDarknessEdit", true}, {"spedtSleep", true}, {"spedtCopys", true},
    };
    form->SelectBarcodeElement(1, name(1));   // the length and decimals boxes of the weight
    for (const Case &c : cases) {
        QSpinBox *box = form->findChild<QSpinBox *>(QLatin1String(c.box));
        ASSERT_TRUE(box) << c.box;
        box->setValue(box->minimum());
        box->setFocus();
        QTest::keyClick(box, Qt::Key_End);
        QTest::keyClicks(box, QStringLiteral("2"));
        box->interpretText();
        if (c.typed)
            EXPECT_EQ(box->value(), box->minimum() * 10 + 2) << c.box;
        else
            EXPECT_EQ(box->value(), box->minimum()) << c.box;
        box->setValue(box->minimum());
        QTest::keyClick(box, Qt::Key_Up);   // the arrows step every one of them
        EXPECT_EQ(box->value(), box->minimum() + 1) << c.box;
    }
    form->reject();
}

TEST_F(FormFixture, HintsCaptionsAndWhatTheStartupSettingsHide)
{
    TSetFunForm::Options o;
    o.languageCode = QStringLiteral("CHINESE");
    o.lockTareFlag = true;
    auto form = open(o);
    EXPECT_EQ(form->spin(QStringLiteral("BarCodeTypeEdit"))->toolTip(), QStringLiteral("Non-PLU barcode type:0~99"));
    EXPECT_FALSE(form->spin(QStringLiteral("PaperTypeEdit"))->toolTip().isEmpty());
    EXPECT_FALSE(form->spin(QStringLiteral("RoundingEdit"))->toolTip().isEmpty());
    // The tare lock, its PIN and the PIN's label are all hidden.
    EXPECT_TRUE(form->check(QStringLiteral("LockTare"))->isHidden());
    EXPECT_TRUE(form->findChild<QLineEdit *>(QStringLiteral("UnlockTarePWD"))->isHidden());
    EXPECT_TRUE(form->findChild<QLabel *>(QStringLiteral("UnlockTarePWDLabel"))->isHidden());
    EXPECT_FALSE(form->findChild<QLabel *>(QStringLiteral("UnLockPLUPWDLabel"))->isHidden());

    // The check box of weight, total and unit price reads "Check"; the checksum's length its hint.
    auto *check = form->findChild<QCheckBox *>(QStringLiteral("CheckSum"));
    ASSERT_TRUE(check);
    QSpinBox *length = form->findChild<QSpinBox *>(QStringLiteral("SpinEdit1"));
    form->SelectBarcodeElement(1, name(4));
    EXPECT_FALSE(check->isHidden());
    EXPECT_EQ(check->text(), QStringLiteral("sCheck"));   // LangStr of a language file without it
    EXPECT_EQ(check->toolTip(), QStringLiteral("0:No check 1:Set Check"));
    form->SelectBarcodeElement(2, name(7));
    EXPECT_TRUE(check->isHidden());
    EXPECT_EQ(length->toolTip(), QStringLiteral("sCheckSum"));
    form->SelectBarcodeElement(2, name(8));
    EXPECT_TRUE(length->toolTip().isEmpty());

    // The label kind lists hold the ten kinds and nothing else; no key chooses none.
    QList<QComboBox *> kinds;
    for (QComboBox *c : form->findChildren<QComboBox *>())
        if (c->findText(QStringLiteral("D0")) >= 0)
            kinds << c;
    ASSERT_EQ(kinds.size(), 2);
    for (QComboBox *list : kinds) {
        EXPECT_EQ(list->count(), 10);
        EXPECT_EQ(list->itemText(0), QStringLiteral("D0"));
        EXPECT_EQ(list->currentIndex(), -1);
    }
    form->accept();
    EXPECT_EQ(val("All weight LabelType"), QString());
}

TEST_F(FormFixture, ConstantTwoIsNotOfferedToSouthAfricanKmAndKtScales)
{
    struct Case {
        const char *language, *family;
        bool offered;
    };
    for (const Case c : {Case{"SOUTH AFRICA", "KM", false}, Case{"SOUTH AFRICA", "KT", false},
                         Case{"SOUTH AFRICA", "KN", true}, Case{"ENGLISH", "KM", true}}) {
        TSetFunForm::Options o;
        o.languageCode = QLatin1String(c.language);
        o.scaleFamily = QLatin1String(c.family);
        auto form = open(o);
        for (int slot = 0; slot < 6; ++slot) {
            QComboBox *list = form->barcodeList(slot);
            EXPECT_EQ(list->findText(name(10)) >= 0, c.offered) << c.language << " " << c.family << " slot " << slot;
            EXPECT_GE(list->findText(name(6)), 0);   // the constant stays
        }
    }
}

// A chosen element takes a digit count within its own range from the slot's old one: the date
// too, whose length box is hidden (a slot of ten item-code digits gives the date 6; an empty
// slot 1). The count is what the composition is saved with.
TEST_F(FormFixture, AChosenElementBoundsTheSlotsDigitCountToItsOwnRange)
{
    struct Row {
        int before;        // element chosen first in the slot (0: none)
        int beforeDigits;
        int element;
        int digits;
    };
    const Row rows[] = {
        {0, 0, 13, 1}, {3, 10, 13, 6}, {3, 4, 13, 4}, {0, 0, 8, 1}, {3, 10, 8, 6}, {3, 10, 12, 5},
    };
    int slot = 0;
    auto form = open();
    for (const Row &row : rows) {
        ++slot;
        if (row.before) {
            form->SelectBarcodeElement(slot, name(row.before));
            form->setSlotLength(row.beforeDigits);
            ASSERT_EQ(format[size_t(slot - 1)].Digits, row.beforeDigits) << slot;
        }
        form->SelectBarcodeElement(slot, name(row.element));
        EXPECT_EQ(format[size_t(slot - 1)].Id, row.element) << slot;
        EXPECT_EQ(format[size_t(slot - 1)].Digits, row.digits) << "slot " << slot << ", element " << row.element;
    }
    form->accept();
    EXPECT_EQ(cfg.readInteger(QStringLiteral("Set BarCode"), QStringLiteral("BarCodeValue1"), -1), 1);
    EXPECT_EQ(cfg.readInteger(QStringLiteral("Set BarCode"), QStringLiteral("BarCodeValue2"), -1), 6);
}

// Bit 3 of a digit count is a check flag only for weight, total price and unit price, the
// elements that show the check box. Lowering an item code of ten digits, a constant II of nine
// or a constant of nine with the list and the length box stores the digits chosen, with the
// hidden box left checked by a long item code or by a weight ticked before: SYSTEM.CFG, the
// function block's bytes 75..80 and the digit sum after the constant II.
TEST_F(FormFixture, LoweringALongElementStoresTheDigitsChosen)
{
    const QString set = QStringLiteral("Set BarCode");
    const auto store = [&](int slot, int id, const QByteArray &suffix, int digits) {
        cfg.writeBytes(set, QStringLiteral("BarCode%1").arg(slot), elements.BarcodeElementById(id).Name + suffix);
        cfg.writeInteger(set, QStringLiteral("BarCodeValue%1").arg(slot), digits);
    };
    store(1, 3, {}, 10);     // item code, 10 digits
    store(2, 10, {}, 9);     // constant II 9
    store(3, 6, {}, 9);      // constant 9
    store(4, 1, "__3", 5);   // weight, 5 digits with 3 decimals
    store(5, 14, {}, 0);
    store(6, 14, {}, 0);
    format = LoadBarcodeFormat(cfg, set, elements);   // as the program holds it from its start

    auto form = open();
    form->show();
    QSpinBox *length = form->findChild<QSpinBox *>(QStringLiteral("SpinEdit1"));
    QCheckBox *check = form->findChild<QCheckBox *>(QStringLiteral("CheckSum"));
    ASSERT_TRUE(length && check);
    const auto choose = [&](int slot, int id) {
        QComboBox *list = form->barcodeList(slot - 1);
        const int index = list->findText(name(id));
        ASSERT_GE(index, 0) << id;
        list->setCurrentIndex(index);
        emit list->activated(index);
    };
    const auto stepDownTo = [&](int value) {
        length->setFocus();
        while (length->value() > value) {
            const int before = length->value();
            QTest::keyClick(length, Qt::Key_Down);
            ASSERT_LT(length->value(), before);
        }
    };

    // The weight is ticked: the box stays checked, hidden, while the other elements are edited.
    choose(4, 1);
    ASSERT_FALSE(check->isHidden());
    check->click();
    EXPECT_EQ(format[3].Digits, 5 | 8);
    choose(1, 3);
    EXPECT_TRUE(check->isHidden());
    EXPECT_EQ(length->value(), 10);
    stepDownTo(5);
    choose(2, 10);
    EXPECT_EQ(length->value(), 9);
    stepDownTo(3);
    choose(3, 6);
    EXPECT_EQ(length->value(), 9);
    stepDownTo(4);
    EXPECT_EQ(form->compositionLines().mid(0, 3),
              (QStringList{name(3) + QStringLiteral("(5)   "), name(10) + QStringLiteral("[3](1)"),
                           name(6) + QStringLiteral("[24](2)")}));
    form->accept();

    EXPECT_EQ(cfg.readInteger(set, QStringLiteral("BarCodeValue1"), -1), 5);
    EXPECT_EQ(cfg.readInteger(set, QStringLiteral("BarCodeValue2"), -1), 3);
    EXPECT_EQ(cfg.readInteger(set, QStringLiteral("BarCodeValue3"), -1), 4);
    EXPECT_EQ(cfg.readInteger(set, QStringLiteral("BarCodeValue4"), -1), 5 | 8);
    // Item code 55h, constant II C3h, constant 84h, the weight 3Dh, then D0h | 5 (the item
    // code's digits before the constant II): from the program's composition and from the file.
    const QDateTime clock(QDate(2026, 12, 17), QTime(12, 0));
    for (const BarcodeFormat &f : {format, LoadBarcodeFormat(cfg, set, elements)}) {
        const QByteArray block = BuildFunctionData(cfg, QStringLiteral("Default"), FunctionContext{}, f, elements, clock);
        EXPECT_EQ(block.mid(75, 6).toHex(' '), QByteArray("55 c3 84 3d d5 00"));
    }
}
