// Widget helpers on the offscreen platform.
#include "core/ui/ui_routines.h"
#include "hostile_files.h"
#include "test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

using namespace tmk;

namespace {
// Presses the given button of the next message box and keeps its text.
void answerNextBox(QMessageBox::StandardButton button, QString *text = nullptr)
{
    // A zero timer fires only once the modal box's own event loop runs. This is why it must be
    // queued before the blocking ShowMessageDlg call. A failed ASSERT here leaves only the lambda.
    QTimer::singleShot(0, [button, text] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        if (text)
            *text = box->text();
        // The click closes the box, and the button pressed decides the mr value returned.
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
    // Queued before answerNextBox's timer, so it fires first, while the box is up, and sees the
    // stay-on-top flag already taken off.
    QTimer::singleShot(0, [&] { loweredWhileShown = !topMost.windowFlags().testFlag(Qt::WindowStaysOnTopHint); });
    answerNextBox(QMessageBox::No);
    // Answering No turns into mrNo; the Yes case below gives mrYes.
    EXPECT_EQ(ShowMessageDlg(QStringLiteral("Save?"), MsgDlgType::Confirmation, mbYes | mbNo), mrNo);
    EXPECT_TRUE(loweredWhileShown);
    // Changing window flags hides a Qt widget, so visibility is checked as well as the restored
    // flag.
    EXPECT_TRUE(topMost.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(topMost.isVisible());

    answerNextBox(QMessageBox::Yes);
    EXPECT_EQ(ShowMessageDlg(QStringLiteral("Save?"), MsgDlgType::Confirmation, mbYes | mbNo), mrYes);
}

// A box whose text is taller than the screen (a refusal of many lines, one line of thousands of
// names) stays within the screen with its OK button on it: the start of the text shows, the
// whole is in the details. A short text is shown as it is.
TEST(UiRoutines, AMessageBoxStaysOnTheScreen)
{
    // 400 lines, far more than any screen is tall.
    QStringList many;
    for (int k = 1; k <= 400; ++k)
        many << QStringLiteral("line %1: 鱿 (U+9C7F), 鲨 (U+9CA8), 鲶 (U+9CB6)").arg(k);
    QString names;
    // 4000 names on one line, for example "一 (U+4e00), ". The code point is printed as four
    // lowercase hex digits.
    for (int k = 0; k < 4000; ++k)
        names += QStringLiteral("%1 (U+%2), ").arg(QChar(char16_t(0x4E00 + k))).arg(0x4E00 + k, 4, 16);
    const struct {
        const char *what;
        QString text;
        bool cut;
    } cases[] = {
        {"short", QStringLiteral("The sheet cannot be read."), false},
        {"many lines", many.join(u'\n'), true},
        {"one long line", names, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QRect frame, ok, screen;
        QString shown, details;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            frame = box->geometry();
            screen = box->screen()->availableGeometry();
            // The OK button's rectangle in global coordinates, so it can be compared with the
            // screen's available geometry.
            ok = QRect(box->button(QMessageBox::Ok)->mapToGlobal(QPoint(0, 0)), box->button(QMessageBox::Ok)->size());
            shown = box->text();
            details = box->detailedText();
            box->button(QMessageBox::Ok)->click();
        });
        EXPECT_EQ(ShowMessageDlg(c.text, MsgDlgType::Error, mbOK), mrOk);
        EXPECT_LE(frame.height(), screen.height());
        EXPECT_TRUE(screen.contains(ok)) << ok.y() << " " << ok.height() << " of " << screen.height();
        if (c.cut) {
            // A cut text ends in a space and an ellipsis. chopped(2) drops those two characters
            // and must leave the start of the full text, and the details must hold the whole text.
            EXPECT_TRUE(shown.endsWith(QStringLiteral(" …")));
            EXPECT_TRUE(c.text.startsWith(shown.chopped(2)));
            EXPECT_EQ(details, c.text);
        } else {
            EXPECT_EQ(shown, c.text);
            EXPECT_TRUE(details.isEmpty());
        }
    }
}

// Reads [Font Option] from SYSTEM.CFG in the given folder. A size of 0 takes the file's size, 13,
// and a nonzero size such as 10 overrides it. With no file the form gets 9 points. A widget tagged
// -1 keeps its own font, but its children still take the form's font.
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
    // Child of the tagged label: it gets 13, not 30.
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

// A label whose text starts with "*" marks its buddy as required. Text of only spaces counts as
// empty. The message puts the label's text, without the star, in angle brackets and adds the
// suffix. The buddy of "Code" is empty too but has no star, so it is not checked.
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
    // A hidden field is skipped even when it is empty.
    name->hide(); // not showing: not checked
    EXPECT_TRUE(CheckRequiredFields(&form, QStringLiteral("empty")));
}

TEST(UiRoutines, RecreatedComboBoxesTakeInTheirNewLists)
{
    QDialog form;
    auto *box = new QComboBox(&form);
    // With this policy the width is worked out only on the first show, so later items leave the
    // size hint unchanged.
    box->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    box->addItem(QStringLiteral("ab"));
    form.show();
    const int before = box->sizeHint().width();
    box->addItem(QStringLiteral("a much, much longer entry of the list"));
    EXPECT_EQ(box->sizeHint().width(), before); // worked out once, on the first show
    // Makes the box take in its current list, so the longer entry widens it.
    RecreateComboBoxes(&form);
    EXPECT_GT(box->sizeHint().width(), before);
    // A null form is accepted.
    RecreateComboBoxes(nullptr);
}

TEST(UiRoutines, SelectExistingFileTakesOnlyAFileThatIsThere)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("a.TXP"), "x");
    // Answers the next file dialog once its loop runs. The title must be the one passed to
    // SelectExistingFile. Rejecting returns false and leaves chosen untouched; accepting returns
    // true and sets the full path.
    auto answer = [](const QString &file, bool accept) {
        QTimer::singleShot(0, [file, accept] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Open sheet"));
            dialog->selectFile(file);
            if (accept)
                QMetaObject::invokeMethod(dialog, "accept");
            else
                dialog->reject();
        });
    };
    QString chosen = QStringLiteral("unchanged");
    answer(dir.file(QStringLiteral("a.TXP")), false);
    EXPECT_FALSE(SelectExistingFile(nullptr, QStringLiteral("Sheets (*.TXP)"), dir.path(), QStringLiteral("Open sheet"), chosen));
    EXPECT_EQ(chosen, QStringLiteral("unchanged"));
    answer(dir.file(QStringLiteral("a.TXP")), true);
    ASSERT_TRUE(SelectExistingFile(nullptr, QStringLiteral("Sheets (*.TXP)"), dir.path(), QStringLiteral("Open sheet"), chosen));
    EXPECT_EQ(chosen, dir.file(QStringLiteral("a.TXP")));
}

TEST(UiRoutines, ControlShowsOnlyWithAllItsParents)
{
    QWidget window;
    auto *panel = new QWidget(&window);
    auto *edit = new QLineEdit(panel);
    EXPECT_FALSE(IsControlShowing(edit)); // the window is not shown
    window.show();
    EXPECT_TRUE(IsControlShowing(edit));
    panel->hide();
    EXPECT_FALSE(IsControlShowing(edit));
    EXPECT_FALSE(edit->isHidden()); // hidden through its parent only
    panel->show();
    edit->hide();
    EXPECT_FALSE(IsControlShowing(edit));
    EXPECT_FALSE(IsControlShowing(nullptr));
}

TEST(UiRoutines, AngleFontIsFixedPitchUnsmoothedAndTurnsItsText)
{
    // Weight 700 gives Bold and width 0 gives the normal width. The angle 90 comes back as
    // escapement 900, in tenths of a degree.
    const AngleFont plain = CreateAngleFont(QStringLiteral("Monospace"), 700, 0, 20, 90);
    EXPECT_TRUE(plain.font.fixedPitch());
    EXPECT_EQ(plain.font.styleStrategy() & QFont::NoAntialias, QFont::NoAntialias);
    EXPECT_EQ(plain.font.pixelSize(), 20);
    EXPECT_EQ(plain.font.weight(), QFont::Bold);
    EXPECT_EQ(plain.escapement(), 900);
    // A width of twice the plain font's average character width stretches the font above 150
    // percent.
    const AngleFont wide = CreateAngleFont(QStringLiteral("Monospace"), 0, 2 * QFontMetrics(plain.font).averageCharWidth(), 20, 0);
    EXPECT_EQ(wide.font.weight(), QFont::Normal);
    EXPECT_GT(wide.font.stretch(), 150);

    // Turned by 90 degrees the text runs upwards from its starting point.
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Drawn from (100, 150) and turned by 90 degrees, so the ink should be taller than wide. The
    // bottom is allowed one pixel below the starting point.
    drawAngleText(painter, QPointF(100, 150), QStringLiteral("MMMMM"), plain);
    painter.end();
    QRect inked;
    // Grows inked to the bounding box of every pixel that is not white.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                inked |= QRect(x, y, 1, 1);
    ASSERT_FALSE(inked.isEmpty());
    EXPECT_GT(inked.height(), inked.width());
    EXPECT_LE(inked.bottom(), 151);
}

// Where no desktop opener is installed, a log goes straight to the program's own viewer: the
// desktop's services are not asked, so nothing is warned on the terminal.
TEST(UiRoutines, WithoutADesktopOpenerALogOpensInTheProgramsViewerWithoutAWarning)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("TEMP.LOG"), "12:00 sales upload ended\r\n");
    const QByteArray path = qgetenv("PATH");
    // PATH holds only the temp folder, so no desktop opener can be found. It is restored after the
    // calls.
    qputenv("PATH", QFile::encodeName(folder.path()));
    // Static because the handler is a lambda with no captures, turned into the plain function
    // pointer QtMessageHandler, so it can only reach static state.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) { warnings << m; });
    const bool desktop = OpenWithDesktop(folder.file(QStringLiteral("TEMP.LOG")));
    const bool shown = OpenInViewer(folder.file(QStringLiteral("TEMP.LOG")), nullptr);
    qInstallMessageHandler(before);
    qputenv("PATH", path);
    EXPECT_FALSE(desktop);
    EXPECT_TRUE(shown);
    // (The offscreen platform's own notes about window hints are no warning of ours.)
    EXPECT_TRUE(warnings.filter(QStringLiteral("launcher"), Qt::CaseInsensitive).isEmpty())
        << warnings.join(u'\n').toStdString();
    // The viewer has no parent, so it stays a top-level window. It is found by its FileText editor
    // and deleted so it does not outlive this test.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->findChild<QPlainTextEdit *>(QStringLiteral("FileText")))
            delete w;
}

// The program's own viewer (a desktop without one) reads a log within its bound and never waits:
// a pipe, a device, a link to /dev/zero or a file of 2 GB in the log's place is refused at once,
// naming the file and why, and a link to nothing says it is one.
TEST(UiRoutines, TheViewerWindowRefusesWhatNoRealLogIs)
{
    // Fits ShowFileText to the HostileRead shape the helper expects. told receives the refusal
    // text, read is true when a window came back, and unique_ptr deletes any window.
    const auto show = [](const testsupport::TempFolder &, const QString &path) {
        testsupport::HostileRead result;
        std::unique_ptr<QWidget> window(ShowFileText(path, nullptr, &result.told));
        result.read = window != nullptr;
        return result;
    };
    testsupport::expectEveryKindRefused("a day log", QStringLiteral("20261216.LOG"), show);
    // Each link kind must be refused with a message that names the path and that kind's reason.
    for (testsupport::Hostile h : testsupport::kLinkKinds) {
        testsupport::TempFolder folder;
        const QString path = folder.file(QStringLiteral("20261216.LOG"));
        ASSERT_TRUE(testsupport::makeHostile(h, path));
        const testsupport::HostileRead result = show(folder, path);
        EXPECT_FALSE(result.read) << testsupport::hostileName(h);
        EXPECT_TRUE(result.told.contains(path) && result.told.contains(testsupport::hostileReason(h)))
            << result.told.toStdString();
    }
    testsupport::TempFolder folder;
    // An ordinary log opens, and its text reaches the editor named FileText.
    folder.write(QStringLiteral("20261216.LOG"), "12:00 PLU download to 192.168.1.9 ended\r\n");
    std::unique_ptr<QWidget> window(ShowFileText(folder.file(QStringLiteral("20261216.LOG")), nullptr));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->findChild<QPlainTextEdit *>(QStringLiteral("FileText"))->toPlainText().contains(QStringLiteral("ended")));
}
