// The scale settings commands of the main window and the extended custom barcode form,
// on the offscreen platform against simulated scales.
#include "core/base/ini_file.h"
#include "core/startup.h"
#include "recording_report.h"
#include "scale_link/function_block.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/other_barcode_form.h"
#include "scale_link/ui/set_fun_form.h"
#include "scale_rig.h"
#include "scale_sim/function_commands.h"
#include "scale_sim/simulator.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace tmk5824;

TEST(SettingsCommands, UploadParameterFromTheMenu)
{
    testsupport::TempFolder dir;
    // SYSTEM.CFG starts with only a retry delay in [Comm], so the label type and barcode values
    // read back later are not already in the file before the upload.
    dir.write(QStringLiteral("SYSTEM.CFG"), "[Comm]\r\nRetry delay=300\r\n");
    scalesim::Simulator sim;
    scalesim::SimScale s;
    s.udpAddress = QStringLiteral("127.0.86.1");
    // The simulated scale answers the upload with this block: the factory block with three bytes
    // changed.
    QByteArray block = scalesim::factoryFunctionBlock();
    block[10] = 9;                                   // label type
    // Bytes 75 and 76 hold the first two composition slots; the checks below expect them read as
    // element 8 in slot 1 and, in slot 2, element 1 with Option 2 and 5 digits.
    block[75] = char(0xA6);                          // LF code 6, weight 5 with 2 decimals
    block[76] = 0x25;
    s.state<scalesim::FunctionState>().block = block;
    sim.addScale(s);
    ASSERT_TRUE(sim.start());

    tmk::Startup startup = tmk::InitStartup(dir.path());
    TCorvexForm form(startup);
    // Row 1 is flagged and given the simulated scale's UDP address, so the upload command goes to
    // that scale.
    form.scaleGrid().setText(1, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
    form.scaleGrid().setText(1, ScaleGrid::Address, QStringLiteral("127.0.86.1"));
    ASSERT_TRUE(form.hasCommand(QStringLiteral("UploadParameter1")));
    EXPECT_TRUE(form.hasCommand(QStringLiteral("Setfunction1")));
    // trigger() is expected to return only after the whole upload has finished, because everything
    // it writes is checked straight after it.
    form.action(QStringLiteral("UploadParameter1"))->trigger();

    EXPECT_EQ(startup.systemCfg().readInteger(QStringLiteral("Default"), QStringLiteral("Label type"), -1), 9);
    // Besides SYSTEM.CFG, the upload replaces the barcode composition the main window holds in its
    // settings.
    const BarcodeFormat &f = form.settings().currentBarcodeFormat;
    EXPECT_EQ(f[0].Id, 8);
    EXPECT_EQ(f[1].Id, 1);
    EXPECT_EQ(f[1].Option, 2);
    EXPECT_EQ(startup.systemCfg().readInteger(QStringLiteral("Set BarCode"), QStringLiteral("BarCodeValue2"), -1), 5);
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("UpLoadParameter.hex"))));
    // After the upload the transfer guard must be released again, or later scale commands would
    // find it busy.
    EXPECT_FALSE(form.transfers().isBusy());
}

// While a transfer runs, both scale buttons of the function settings form say so and do
// nothing else: the form stays open, nothing is saved or sent.
TEST(SettingsCommands, FunctionFormScaleButtonsWaitForTheRunningTransfer)
{
    testsupport::TempFolder dir;
    tmk::Startup startup = tmk::InitStartup(dir.path());
    QStringList messages;
    CorvexHooks hooks;
    hooks.message = [&](QMessageBox::Icon, const QString &m) { messages << m; };
    TCorvexForm form(startup, QString(), hooks);
    // Marking a transfer as running makes both scale buttons of the form find it busy; end()
    // releases it after the loop.
    ASSERT_TRUE(form.transfers().tryBegin());
    // Closing the form saves it, so each button gets a label type of its own.
    for (const auto &[button, labelType] : {std::pair{"DownSetFunBtn", 7}, std::pair{"UploadSetFunBtn", 8}}) {
        SCOPED_TRACE(button);
        messages.clear();
        bool stillOpen = false;
        // runCommand blocks while the modal form runs, so the form can only be driven from a
        // zero-delay timer that fires inside its event loop.
        QTimer::singleShot(0, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *f = qobject_cast<TSetFunForm *>(w); f && f->isVisible()) {
                    f->spin(QStringLiteral("LabelTypeEdit"))->setValue(labelType);
                    f->button(QLatin1String(button))->click();
                    stillOpen = f->isVisible();
                    // The label type is unchanged, so the click neither saved the form nor sent
                    // it.
                    EXPECT_NE(startup.systemCfg().readInteger(QStringLiteral("Default"), QStringLiteral("Label type"), -1), labelType);
                    // Rejecting closes the form without saving, which lets runCommand return for
                    // the next button.
                    f->reject();
                }
        });
        form.runCommand(QStringLiteral("Setfunction1"));
        EXPECT_TRUE(stillOpen);
        // Exactly one message per click: the notice that a transfer is running.
        EXPECT_EQ(messages.size(), 1);
    }
    form.transfers().end();
}

TEST(OtherBarcodeForm, TypingCheckingAndSaving)
{
    testsupport::TempFolder dir;
    RecordingReport report;
    const auto elements = tmk::BarcodeElementTable::builtIn(tmk::BarcodeElementTable::Kind::ScaleLink);
    // A file with five records: the form adds 106..110.
    QList<OtherBarcodeRecord> five;
    // Records 101 to 105 are all 13 digits long, only the first has a pattern, and each has offset
    // 0.
    for (int i = 0; i < 5; ++i)
        five.append({101 + i, 13, i == 0 ? QByteArray("2LLLLLLWWWWWC") : QByteArray(), 0});
    ASSERT_TRUE(WriteBarcodeSet(dir.file(QStringLiteral("BarcodeSet.db")), five));

    TFrmOtherBarCodeSet form(dir.path(), report.language, elements, false);
    QStringList messages;
    form.message = [&](const QString &m) { messages << m; };
    // Row 9 is barcode 110: the five records of the file followed by the five the form adds.
    EXPECT_EQ(form.grid()->item(9, 0)->text(), QStringLiteral("110"));
    EXPECT_EQ(form.patternEdit(0)->text(), QStringLiteral("2LLLLLLWWWWWC"));

    // Keys: lower case becomes upper case, a second C, an unknown letter and T without PT are refused.
    QLineEdit *edit = form.patternEdit(1);
    QTest::keyClicks(edit, QStringLiteral("llllllwwwwwcxtc"));
    EXPECT_EQ(edit->text(), QStringLiteral("LLLLLLWWWWWC"));
    EXPECT_FALSE(form.commitPattern(1));              // 12 characters for a length of 13
    // The errors come back as bare text keys, because the recording report's language has no texts
    // for them.
    EXPECT_EQ(form.patternError(1), QStringLiteral("sBarcodeLenNotLess"));
    EXPECT_FALSE(form.save());
    EXPECT_EQ(messages.value(0), QStringLiteral("sBarcodeLenNotEqual"));
    // The typed digit is appended, making the pattern 13 characters long, the length of its
    // record.
    QTest::keyClicks(edit, QStringLiteral("1"));
    EXPECT_TRUE(form.commitPattern(1));
    EXPECT_EQ(form.patternError(1), QString());

    form.patternEdit(2)->setText(QStringLiteral("WWWWWWWLLLLLL"));
    EXPECT_FALSE(form.commitPattern(2));
    EXPECT_EQ(form.patternError(2), QStringLiteral("sBarcodeLenErr"));
    // An empty pattern passes the check, like the empty patterns of records 102 to 105, so
    // clearing row 2 lets the save go through.
    form.patternEdit(2)->clear();
    form.offsetBox(1)->setValue(3);

    EXPECT_TRUE(form.save());
    EXPECT_EQ(messages.last(), QStringLiteral("sSaveSucc"));
    QList<OtherBarcodeRecord> back;
    ASSERT_TRUE(ReadBarcodeSet(dir.file(QStringLiteral("BarcodeSet.db")), back));
    // The saved file holds all ten rows, the five added ones included.
    ASSERT_EQ(back.size(), 10);
    EXPECT_EQ(back[1].pattern, QByteArray("LLLLLLWWWWWC1"));
    EXPECT_EQ(back[1].offset, 3);
    EXPECT_EQ(back[9].number, 110);
}

// A table of one to four records opens with 106..110 after them, one row a record (it used to
// read ten rows past the list's end), and what is saved opens again as it was.
TEST(OtherBarcodeForm, AShortTableOpensWithARowForEachRecord)
{
    const auto elements = tmk::BarcodeElementTable::builtIn(tmk::BarcodeElementTable::Kind::ScaleLink);
    // Each count is tried in its own folder, so no table is left over from the one before.
    for (int count : {1, 3, 4}) {
        SCOPED_TRACE(count);
        testsupport::TempFolder dir;
        RecordingReport report;
        QList<OtherBarcodeRecord> file;
        for (int i = 0; i < count; ++i)
            file.append({101 + i, 13, QByteArray("2LLLLLLWWWWWC"), 0});
        ASSERT_TRUE(WriteBarcodeSet(dir.file(QStringLiteral("BarcodeSet.db")), file));

        auto form = std::make_unique<TFrmOtherBarCodeSet>(dir.path(), report.language, elements, false);
        QStringList messages;
        form->message = [&](const QString &m) { messages << m; };
        // One row per record, plus five new rows numbered 106 to 110.
        ASSERT_EQ(form->grid()->rowCount(), count + 5);
        EXPECT_EQ(form->grid()->item(count - 1, 0)->text(), QString::number(100 + count));
        EXPECT_EQ(form->grid()->item(count, 0)->text(), QStringLiteral("106"));
        EXPECT_EQ(form->grid()->item(count + 4, 0)->text(), QStringLiteral("110"));
        EXPECT_EQ(form->patternEdit(count - 1)->text(), QStringLiteral("2LLLLLLWWWWWC"));
        // Row count + 4 is always barcode 110, the last of the added rows.
        QTest::keyClicks(form->patternEdit(count + 4), QStringLiteral("llllllwwwwwc3"));
        EXPECT_TRUE(form->commitPattern(count + 4));
        EXPECT_TRUE(form->save());
        EXPECT_EQ(messages, QStringList{QStringLiteral("sSaveSucc")});

        // A new form reads the file again, so what it shows is what the save wrote.
        form = std::make_unique<TFrmOtherBarCodeSet>(dir.path(), report.language, elements, false);
        ASSERT_EQ(form->grid()->rowCount(), count + 5);
        EXPECT_EQ(form->grid()->item(count + 4, 0)->text(), QStringLiteral("110"));
        EXPECT_EQ(form->patternEdit(count + 4)->text(), QStringLiteral("LLLLLLWWWWWC3"));
    }
}

// A pattern refused as its cell is left stays in the cell; Save then refuses too, naming the
// barcode, and the file keeps what it held.
TEST(OtherBarcodeForm, SaveRefusesAPatternItsCellRefused)
{
    testsupport::TempFolder dir;
    // With English texts the messages are full sentences, checked below by how they begin.
    const EnglishTexts english;
    const auto elements = tmk::BarcodeElementTable::builtIn(tmk::BarcodeElementTable::Kind::ScaleLink);
    QList<OtherBarcodeRecord> ten;
    for (int i = 0; i < 10; ++i)
        ten.append({101 + i, 13, QByteArray(), 0});
    ASSERT_TRUE(WriteBarcodeSet(dir.file(QStringLiteral("BarcodeSet.db")), ten));
    // The file's bytes are kept so that each refused save can be shown to have left them
    // untouched.
    const QByteArray before = dir.read(QStringLiteral("BarcodeSet.db"));

    TFrmOtherBarCodeSet form(dir.path(), english.language, elements, false);
    QStringList messages;
    form.message = [&](const QString &m) { messages << m; };
    struct Case {
        const char *pattern;
        const char *said;
    };
    // Each pattern goes in row 2, barcode 103; the length case names only the start of its
    // message.
    const Case cases[] = {
        {"WWWWWWWLLLLLL", "Barcode [103] can not be saved: The length of ["},
        {"LLLLLLXXXXXXC", "Barcode [103] can not be saved: Bar code format is incorrect"},
        {"TTTTTLLLLLLLC", "Barcode [103] can not be saved: Bar code format is incorrect"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        messages.clear();
        form.patternEdit(2)->setText(QLatin1String(c.pattern));
        EXPECT_FALSE(form.commitPattern(2));
        // Here the save goes through the Save button's click, not save(), and must still give
        // exactly one message.
        form.saveButton()->click();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith(QLatin1String(c.said))) << messages[0].toStdString();
        EXPECT_EQ(dir.read(QStringLiteral("BarcodeSet.db")), before);
    }
    // A valid 13-character pattern in the same row is then committed and saved like any other.
    form.patternEdit(2)->setText(QStringLiteral("LLLLLLWWWWWWC"));
    EXPECT_TRUE(form.commitPattern(2));
    EXPECT_TRUE(form.save());
    QList<OtherBarcodeRecord> back;
    ASSERT_TRUE(ReadBarcodeSet(dir.file(QStringLiteral("BarcodeSet.db")), back));
    EXPECT_EQ(back.value(2).pattern, QByteArray("LLLLLLWWWWWWC"));
}
