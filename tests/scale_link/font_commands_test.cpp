// The main window's character-list commands and the extra-character editor, offscreen.
#include "core/base/ansi_codec.h"
#include "core/startup.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/font_commands.h"
#include "test_support.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QPdfWriter>
#include <QTest>
#include <QDir>
#include <gtest/gtest.h>

using namespace tmk5824;

namespace {

// Turns hex text into raw bytes, so the tests can state code-page bytes exactly whatever the
// encoding of this source file.
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// A main window over a temporary program folder whose dialogs are replaced by hooks. Messages
// shown and paths opened are recorded, and text prompts are answered from the answers queue.
struct FontWindow {
    testsupport::TempFolder dir;
    std::unique_ptr<tmk::Startup> startup;
    std::unique_ptr<TCorvexForm> form;
    QStringList messages, answers, opened;

    FontWindow()
    {
        // Chinese language settings, which the first test expects to make GBK the current code
        // page.
        dir.write(QStringLiteral("SYSTEM.CFG"), "[Language]\r\nCode=CHINESE\r\nArea=CHINA\r\n");
        // The character list holds three two-byte codes on one line and one on the next, so list
        // indices 0 to 3 run across lines.
        dir.write(QStringLiteral("LFZK.DAT"), hex("B0A1B0A2B0A3") + "\r\n" + hex("C8E2"));
        startup = std::make_unique<tmk::Startup>(tmk::InitStartup(dir.path()));
        CorvexHooks h;
        h.message = [this](QMessageBox::Icon, const QString &t) { messages << t; };
        h.askText = [this](const QString &, const QString &, QString &text) {
            // An empty queue stands for a cancelled prompt.
            if (answers.isEmpty())
                return false;
            text = answers.takeFirst();
            return true;
        };
        // Records the path instead of opening it. Reporting success lets the command finish.
        h.openPath = [this](const QString &path) {
            opened << path;
            return true;
        };
        form = std::make_unique<TCorvexForm>(*startup, QString(), h);
    }
    // Reads a file from the form's working folder. A missing or unreadable file gives an empty
    // array.
    QByteArray work(const QString &name) const
    {
        QFile f(QDir(form->workDir()).filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

TEST(FontCommands, CodesOfTypedCharactersAndTheCodeTable)
{
    FontWindow w;
    ASSERT_EQ(tmk::AnsiCodec::current().codePage(), QByteArray("GBK"));
    w.answers << QStringLiteral("啊x人");
    w.form->action(QStringLiteral("ViewLFZKcode1"))->trigger();
    ASSERT_EQ(w.opened, QStringList{w.dir.file(QStringLiteral("NONAME.TXT"))});
    EXPECT_EQ(w.dir.read(QStringLiteral("NONAME.TXT")), hex("B0A1") + " 0000\r\n" + hex("C8CB") + " ????\r\n");
    // Cancelled, or no double-byte character typed: nothing.
    w.answers << QStringLiteral("abc");
    // This prompt gets "abc", which holds no double-byte character, and the next one finds the
    // queue empty and so is cancelled; neither opens a file.
    w.form->action(QStringLiteral("ViewLFZKcode1"))->trigger();
    w.form->action(QStringLiteral("ViewLFZKcode1"))->trigger();
    EXPECT_EQ(w.opened.size(), 1);

    // The answer 3 sets the codes per line. The four listed codes give a line of three and a line
    // of one, each code followed by its four-digit index and a tab.
    w.answers << QStringLiteral("3");
    w.form->runCommand(QStringLiteral("WriteLfzkCodeTable"));
    const QString table = QDir(w.form->workDir()).filePath(QStringLiteral("LFZK.TXT"));
    EXPECT_EQ(w.work(QStringLiteral("LFZK.TXT")),
              hex("B0A1") + "0000\t" + hex("B0A2") + "0001\t" + hex("B0A3") + "0002\r\n" + hex("C8E2") + "0003\t\r\n");
    EXPECT_EQ(w.messages, QStringList{QStringLiteral("生鲜字库表产生成功！-->") + table});
    // With 0 per line no table is written and no further message is shown.
    w.answers << QStringLiteral("0");
    w.form->runCommand(QStringLiteral("WriteLfzkCodeTable"));
    EXPECT_EQ(w.messages.size(), 1);
}

TEST(FontCommands, PrintedCodesFillPagesInRows)
{
    testsupport::TempFolder dir;
    QList<quint16> codes;
    // Codes in rows of 94 from B0A1h, so i = 94 gives B1A1h.
    for (int i = 0; i < 3000; ++i)
        codes << quint16((0xB0 + i / 94) << 8 | (0xA1 + i % 94));
    const auto print = [&](const QList<quint16> &list, const QString &name) {
        QPdfWriter pdf(dir.file(name));
        pdf.setResolution(300);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        return PrintLfzkCodes(pdf, QFont(QStringLiteral("DejaVu Sans"), 10), list, false);
    };
    // 3000 codes overflow one A4 page at this font size, ten fit on one, and an empty list prints
    // no page.
    const int pages = print(codes, QStringLiteral("all.pdf"));
    EXPECT_GT(pages, 1);
    EXPECT_EQ(print(codes.mid(0, 10), QStringLiteral("few.pdf")), 1);
    EXPECT_EQ(print({}, QStringLiteral("none.pdf")), 0);
    const QByteArray pdf = dir.read(QStringLiteral("all.pdf"));
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    // Page objects are counted by the character after /Type /Page, which keeps /Type /Pages out of
    // the count. The total must equal the page count the print returned.
    EXPECT_EQ(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page/")
                  + pdf.count("/Type /Page "),
              pages);
}

TEST(FontCommands, ExtraCharacterEditor)
{
    testsupport::TempFolder dir;
    // Two listed characters for the editor to load.
    dir.write(QStringLiteral("OtherFnt.txt"), hex("8140") + "\r\n" + hex("8141") + "\r\n");
    TOFontFrm form(dir.path());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("生僻字库"));
    form.show();
    ASSERT_EQ(form.list()->count(), 2);

    // Surrounding spaces are dropped before the character is checked.
    form.edit()->setText(QStringLiteral(" 中 "));
    QTest::keyClick(form.edit(), Qt::Key_Return);   // Enter adds, as the button does
    form.edit()->setText(QStringLiteral("中"));
    form.addCharacter();                            // listed already
    form.edit()->setText(QStringLiteral("中国"));
    form.addCharacter();                            // more than two bytes
    EXPECT_EQ(form.list()->count(), 3);
    // Only the first attempt was added, yet the edit is empty after the refused ones too.
    EXPECT_TRUE(form.edit()->text().isEmpty());

    // Typing stops at two bytes of the code page: one double-byte character or two letters.
    const QByteArray page = tmk::AnsiCodec::current().codePage();
    // GBK fixes how many bytes each typed character takes. The previous code page is restored
    // below.
    tmk::AnsiCodec::setCurrent("GBK");
    const auto type = [&](const QString &keys) {
        for (const QChar c : keys)
            QTest::sendKeyEvent(QTest::Click, form.edit(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    };
    type(QStringLiteral("国中"));
    EXPECT_EQ(form.edit()->text(), QStringLiteral("国"));
    form.edit()->clear();
    type(QStringLiteral("abc"));
    EXPECT_EQ(form.edit()->text(), QStringLiteral("ab"));
    tmk::AnsiCodec::setCurrent(page);
    form.edit()->clear();

    // Removes the first listed character, 8140h, so the saved file starts with the second one.
    form.list()->setCurrentRow(0);
    form.removeSelected();
    QStringList messages;
    form.message = [&](const QString &m) { messages << m; };
    // The save writes the remaining entries in list order, one per CR LF line, and reports nothing
    // on success.
    ASSERT_TRUE(form.save());
    EXPECT_EQ(dir.read(QStringLiteral("OtherFnt.txt")), hex("8141") + "\r\n" + hex("D6D0") + "\r\n");
    EXPECT_TRUE(messages.isEmpty());

    // A list that cannot be written is said, with the file.
    testsupport::TempFolder blocked;
    // A folder under the list's name makes writing the file fail.
    ASSERT_TRUE(QDir(blocked.path()).mkdir(QStringLiteral("OtherFnt.txt")));
    TOFontFrm other(blocked.path());
    other.message = [&](const QString &m) { messages << m; };
    other.list()->addItem(QStringLiteral("中"));
    EXPECT_FALSE(other.save());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("OtherFnt.txt"))) << messages[0].toStdString();
}
