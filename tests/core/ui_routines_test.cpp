// Widget helpers on the offscreen platform.
#include "core/ui/ui_routines.h"
#include "test_support.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tmk;

namespace {
// Presses the given button of the next message box and keeps its text.
void answerNextBox(QMessageBox::StandardButton button, QString *text = nullptr)
{
    QTimer::singleShot(0, [button, text] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        if (text)
            *text = box->text();
        box->button(button)->click();
    });
}
} // namespace

TEST(UiRoutines, MessageBoxAnswersAndTopMostWindowsComeBack)
{
    QWidget topMost;
    topMost.setWindowFlag(Qt::WindowStaysOnTopHint);
    topMost.show();
    bool loweredWhileShown = false;
    QTimer::singleShot(0, [&] { loweredWhileShown = !topMost.windowFlags().testFlag(Qt::WindowStaysOnTopHint); });
    answerNextBox(QMessageBox::No);
    EXPECT_EQ(ShowMessageDlg(QStringLiteral("Save?"), MsgDlgType::Confirmation, mbYes | mbNo), mrNo);
    EXPECT_TRUE(loweredWhileShown);
    EXPECT_TRUE(topMost.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(topMost.isVisible());

    answerNextBox(QMessageBox::Yes);
    EXPECT_EQ(ShowMessageDlg(QStringLiteral("Save?"), MsgDlgType::Confirmation, mbYes | mbNo), mrYes);
}

TEST(UiRoutines, FormFontFromTheSettingsExceptTaggedWidgets)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("SYSTEM.CFG"), "[Font Option]\r\nFontName=DejaVu Sans\r\nFontSize=13\r\n");
    QDialog form;
    auto *plain = new QLabel(QStringLiteral("a"), &form);
    auto *own = new QLabel(QStringLiteral("b"), &form);
    QFont big = own->font();
    big.setPointSize(30);
    own->setFont(big);
    own->setProperty("tag", -1);
    auto *inherited = new QLabel(QStringLiteral("c"), own);

    ApplyFormFont(&form, 0, dir.path());
    EXPECT_EQ(plain->font().family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(plain->font().pointSize(), 13);
    EXPECT_EQ(own->font().pointSize(), 30);
    EXPECT_EQ(inherited->font().pointSize(), 13);

    ApplyFormFont(&form, 10, dir.path());
    EXPECT_EQ(plain->font().pointSize(), 10);

    testsupport::TempFolder none;
    ApplyFormFont(&form, 0, none.path());
    EXPECT_EQ(plain->font().pointSize(), 9);
}

TEST(UiRoutines, RequiredFieldsMarkedWithAStar)
{
    QDialog form;
    auto *nameLabel = new QLabel(QStringLiteral("*PLU name:"), &form);
    auto *name = new QLineEdit(&form);
    nameLabel->setBuddy(name);
    auto *codeLabel = new QLabel(QStringLiteral("Code"), &form);
    auto *code = new QLineEdit(&form);
    codeLabel->setBuddy(code);
    codeLabel->move(0, 30);
    code->move(0, 60);
    name->move(100, 0);
    form.show();

    QString shown;
    name->setText(QStringLiteral("   "));
    answerNextBox(QMessageBox::Ok, &shown);
    EXPECT_FALSE(CheckRequiredFields(&form, QStringLiteral(" Can't be empty, please reenter!")));
    EXPECT_EQ(shown, QStringLiteral("<PLU name:> Can't be empty, please reenter!"));

    name->setText(QStringLiteral("Apples"));
    EXPECT_TRUE(CheckRequiredFields(&form, QStringLiteral("empty")));
    name->clear();
    name->hide(); // not showing: not checked
    EXPECT_TRUE(CheckRequiredFields(&form, QStringLiteral("empty")));
}
