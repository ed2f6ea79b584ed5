// The main window on the offscreen platform: link files opened, edited, saved and opened
// again; bad link files; a run that reports into the status window and the day log; keys,
// commands, starting the other programs and the exit confirmation.
#include "test_support.h"

#include "core/base/ansi_codec.h"
#include "core/routines.h"
#include "core/scale_bus_comm.h"
#include "core/startup.h"
#include "core/ui/input_box.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/front_request.h"
#include "scale_link/ui/scale_grid_view.h"
#include "scale_link/ui/small_forms.h"
#include "scale_link/ui/status_form.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QHeaderView>
#include <QStyle>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QUdpSocket>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

using namespace tmk5824;

namespace {

// One line of a link file for row n.
QByteArray scaleLine(int n)
{
    QList<QByteArray> f = {n % 10 == 1 ? "Y" : "", n % 10 == 1 ? "Dept " + QByteArray::number(n / 10) : "",
                           "Y", "Scale " + QByteArray::number(n), "note " + QByteArray::number(n),
                           n % 2 ? "192.168.1." + QByteArray::number(n) : QByteArray::number(1000 + n),
                           "d0.SCR", "", "meat.TXP", "meat.TXU", "keys.KEY", QByteArray::number(n)};
    for (int k = 0; k < 5; ++k)
        f << "0" << "2026-12-13 08:00:00" << "2026-12-20 23:59:00" << "0" << "0";
    f << "" << "" << "";
    return f.join('\t');
}

QByteArray linkFile(int scales)
{
    QByteArray b;
    for (int n = 1; n <= scales; ++n)
        b += scaleLine(n) + "\r\n";
    return b;
}

struct Window {
    testsupport::TempFolder dir;
    std::unique_ptr<tmk::Startup> startup;
    std::unique_ptr<TCorvexForm> form;
    QStringList messages;
    QList<std::pair<QString, QStringList>> started;
    QStringList fileAnswers; // answers of the open and save dialogs, in order
    QStringList textAnswers; // answers of the input box; a missing answer is Cancel
    QStringList textOffered; // what the input box offered when it opened
    int exitMode = 2;
    QList<int> saveAnswers;  // answers to the save question of a changed link file, in order
    QStringList saveQuestions;
    bool realSaveBox = false; // the window's own box asks instead
    bool realTextBox = false; // the window's own input box asks instead
    int fileDialogs = 0;
    QStringList imported;    // files handed to the PLU text import dialog
    int importResult = 0;    // what the dialog answers: 1 saved
    bool desktopViewer = true; // whether the desktop opens files
    QStringList viewed;      // files handed to the desktop's viewer

    explicit Window(const QByteArray &cfg = {}) { dir.write(QStringLiteral("SYSTEM.CFG"), cfg); }

    void start(const QString &argument = QString())
    {
        startup = std::make_unique<tmk::Startup>(tmk::InitStartup(dir.path()));
        CorvexHooks h;
        h.message = [this](QMessageBox::Icon, const QString &t) { messages << t; };
        h.askFile = [this](const QString &, const QString &, bool) {
            ++fileDialogs;
            return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
        };
        if (!realTextBox)
            h.askText = [this](const QString &, const QString &, QString &text) {
                textOffered << text;
                if (textAnswers.isEmpty())
                    return false;
                text = textAnswers.takeFirst();
                return true;
            };
        h.askExitMode = [this] { return exitMode; };
        if (!realSaveBox)
            h.askSaveLinkFile = [this](const QString &text) {
                saveQuestions << text;
                return saveAnswers.isEmpty() ? int(QMessageBox::Cancel) : saveAnswers.takeFirst();
            };
        h.startProgram = [this](const QString &p, const QStringList &a) {
            started.append({p, a});
            return true;
        };
        h.openPath = [this](const QString &path) {
            viewed << path;
            return desktopViewer;
        };
        h.importPluText = [this](const QString &file) {
            imported << file;
            return importResult;
        };
        form = std::make_unique<TCorvexForm>(*startup, argument, h);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        QCoreApplication::processEvents(); // what the first show queued
    }
    ScaleGridView *view() const { return form->gridView(); }
    // Keys go where the focus is, as a user's do (the cell editor once typing started).
    void type(const QString &text)
    {
        for (QChar c : text)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : view(), c.toLatin1());
    }
    void select(int row, int col) { view()->setCurrentCell(row, col); }
    QString cell(int row, int col) const { return form->scaleGrid().text(row, col); }
};

TEST(CorvexForm, OpensEditsSavesAndReopensA98ScaleLinkFile)
{
    Window w("[Applition]\r\nSetIpConfig=shop.CVX\r\n");
    w.dir.write(QStringLiteral("shop.CVX"), linkFile(98));
    w.start();
    ASSERT_EQ(w.messages, QStringList());
    EXPECT_EQ(w.form->currentLinkFile(), w.dir.file(QStringLiteral("shop.CVX")));
    EXPECT_EQ(w.cell(1, ScaleGrid::Name), QStringLiteral("Scale 1"));
    EXPECT_EQ(w.cell(98, ScaleGrid::Address), QStringLiteral("1098"));
    EXPECT_EQ(w.form->windowTitle(), QStringLiteral("TMK5824"));

    // Typing replaces a name; Enter moves right.
    w.select(3, ScaleGrid::Name);
    w.type(QStringLiteral("xyz"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(w.cell(3, ScaleGrid::Name), QStringLiteral("xyz"));
    EXPECT_EQ(w.view()->currentGridColumn(), ScaleGrid::Remark);
    // The up arrow while editing leaves the cell and wraps from row 1 to row 98.
    w.select(1, ScaleGrid::Remark);
    w.type(QStringLiteral("r"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(w.cell(1, ScaleGrid::Remark), QStringLiteral("r"));
    EXPECT_EQ(w.view()->currentGridRow(), 98);
    // A 40-character department takes no 41st character.
    w.select(5, ScaleGrid::Dept);
    w.type(QString(45, u'd'));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(w.cell(5, ScaleGrid::Dept), QString(40, u'd'));
    // Space toggles the scale flag; Delete empties a cell.
    w.select(4, ScaleGrid::ScaleFlag);
    QTest::keyClick(w.view(), Qt::Key_Space);
    EXPECT_EQ(w.cell(4, ScaleGrid::ScaleFlag), QString());
    w.select(6, ScaleGrid::Address);
    QTest::keyClick(w.view(), Qt::Key_Delete);
    EXPECT_EQ(w.cell(6, ScaleGrid::Address), QString());
    // Enter in column 11 of row 98 stays.
    w.select(98, ScaleGrid::KeyFile);
    QTest::keyClick(w.view(), Qt::Key_Return);
    EXPECT_EQ(w.view()->currentGridRow(), 98);

    // Ctrl+S while a cell is being edited saves what was typed.
    w.select(10, ScaleGrid::Remark);
    w.type(QStringLiteral("typed"));
    ASSERT_TRUE(w.view()->isEditing());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(w.fileDialogs, 0);
    EXPECT_EQ(w.cell(10, ScaleGrid::Remark), QStringLiteral("typed"));
    const QList<QByteArray> lines = w.dir.read(QStringLiteral("shop.CVX")).split('\n');
    EXPECT_EQ(lines.size(), 99); // 98 lines, each ended by CR LF
    EXPECT_EQ(lines[2].split('\t').size(), 40);

    Window again("[Applition]\r\nSetIpConfig=" + w.dir.file(QStringLiteral("shop.CVX")).toUtf8() + "\r\n");
    again.start();
    for (int r = 1; r <= ScaleGrid::RowCount; ++r)
        for (int c = 1; c <= ScaleGrid::ColumnCount; ++c)
            ASSERT_EQ(again.cell(r, c), w.cell(r, c)) << r << "," << c;
}

// Space or a double click on the department flag of a row without a department (the cell the
// window starts in when row 1 has none) clears that flag alone: the scales below keep their
// selection, so the next download and Save still have them.
TEST(CorvexForm, TheDepartmentFlagOfARowWithoutDepartmentLeavesTheScalesSelection)
{
    Window w;
    QByteArray link;
    for (int n = 1; n <= 6; ++n) {
        QList<QByteArray> f = {"", n == 4 ? "Dept B" : "", "Y", "Scale " + QByteArray::number(n), "",
                               QByteArray::number(1000 + n), "", "", "", "", "", QByteArray::number(n)};
        link += f.join('\t') + "\r\n";
    }
    w.dir.write(QStringLiteral("shop.CVX"), link);
    w.start(w.dir.file(QStringLiteral("shop.CVX")));
    const auto selection = [&w] {
        QString flags;
        for (int r = 1; r <= 6; ++r)
            flags += w.cell(r, ScaleGrid::ScaleFlag) == QLatin1String("Y") ? u'Y' : u'-';
        return flags;
    };
    ASSERT_EQ(selection(), QStringLiteral("YYYYYY"));
    for (const bool doubleClick : {false, true}) {
        SCOPED_TRACE(doubleClick ? "double click" : "space");
        w.select(1, ScaleGrid::DeptFlag);
        if (doubleClick)
            QTest::mouseDClick(w.view()->viewport(), Qt::LeftButton, {},
                               w.view()->visualRect(w.view()->model()->index(0, ScaleGrid::DeptFlag - 1)).center());
        else
            QTest::keyClick(w.view(), Qt::Key_Space);
        EXPECT_EQ(w.cell(1, ScaleGrid::DeptFlag), QString());
        EXPECT_EQ(selection(), QStringLiteral("YYYYYY"));
    }
    // A department's own flag still copies down to the next department.
    w.select(4, ScaleGrid::DeptFlag);
    QTest::keyClick(w.view(), Qt::Key_Space);
    EXPECT_EQ(selection(), QStringLiteral("YYYYYY"));
    QTest::keyClick(w.view(), Qt::Key_Space);
    EXPECT_EQ(selection(), QStringLiteral("YYY---"));
}

TEST(CorvexForm, BadLinkFileIsLoadedToTheLimitsReportedOnceAndNothingInventedIsWritten)
{
    QByteArray file;
    for (int n = 1; n <= 200; ++n) {
        switch (n) {
        case 2: file += "\t\tY\tshort\r\n"; break;
        case 3: file += scaleLine(3) + "\textra\textra\r\n"; break;
        case 4: file += "\r\n"; break;
        case 5: file += QByteArray("\t\t\tbin\x01\x02\t\t\xff\xfe\x80", 14) + "\r\n"; break;
        case 6: file += "\t\t\tfar\t\tfront office\r\n"; break;
        default: file += scaleLine(n) + "\r\n"; break;
        }
    }
    Window w;
    w.dir.write(QStringLiteral("bad.CVX"), file);
    w.start(QStringLiteral("bad.CVX"));
    ASSERT_EQ(w.messages.size(), 1) << w.messages.join(u'|').toStdString();
    const QString report = w.messages[0];
    for (const char *line : {"Line 2:", "Line 3:", "Line 5:", "Line 6:"})
        EXPECT_EQ(report.count(QLatin1String(line)), 1) << line << "\n" << report.toStdString();
    EXPECT_FALSE(report.contains(QLatin1String("Line 4:")));
    EXPECT_TRUE(report.contains(QLatin1String("102 scale lines (from line 99 on)"))) << report.toStdString();

    EXPECT_EQ(w.cell(2, ScaleGrid::Name), QStringLiteral("short"));
    EXPECT_EQ(w.cell(2, ScaleGrid::Address), QString());
    EXPECT_TRUE(w.form->scaleGrid().rowIsEmpty(4));
    EXPECT_EQ(w.cell(98, ScaleGrid::Name), QStringLiteral("Scale 98"));

    w.form->SaveCommand();
    const QByteArray saved = w.dir.read(QStringLiteral("bad.CVX"));
    EXPECT_FALSE(saved.contains("NULL"));
    EXPECT_TRUE(saved.contains(QByteArray("bin\x01\x02\t\t\xff\xfe\x80", 10))); // bytes as they were
    EXPECT_FALSE(saved.contains("extra"));
    const QList<QByteArray> lines = saved.split('\n');
    EXPECT_EQ(lines.size(), 201);
    EXPECT_TRUE(lines[199].startsWith(scaleLine(200).left(40))); // line 200 kept in its place
    EXPECT_TRUE(lines[3].startsWith("\t\t\t\t\t\t\t\t\t\t\t4\t")); // the blank line is row 4, empty
}

TEST(CorvexForm, ArgumentReplacesTheLastLinkFileAndSaveAsNamesIt)
{
    Window w("[Applition]\r\nSetIpConfig=last.CVX\r\n");
    w.dir.write(QStringLiteral("last.CVX"), linkFile(10));
    w.dir.write(QStringLiteral("three.POS"), linkFile(3));
    w.start(QStringLiteral("three.POS"));
    EXPECT_EQ(w.cell(3, ScaleGrid::Name), QStringLiteral("Scale 3"));
    EXPECT_TRUE(w.form->scaleGrid().rowIsEmpty(4));

    // Save on a .POS file asks for a name; Cancel saves nothing.
    w.form->SaveCommand();
    EXPECT_EQ(w.fileDialogs, 1);
    EXPECT_EQ(w.dir.read(QStringLiteral("three.POS")), linkFile(3));

    w.fileAnswers << w.dir.file(QStringLiteral("shop.CVX"));
    w.form->SaveAsCommand();
    EXPECT_EQ(w.form->windowTitle(), QStringLiteral("TMK5824~[%1]").arg(QDir::toNativeSeparators(w.dir.file(QStringLiteral("shop.CVX")))));
    EXPECT_EQ(w.startup->systemCfg().readString(QStringLiteral("Applition"), QStringLiteral("SetIpConfig"), QString()),
              w.dir.file(QStringLiteral("shop.CVX")));
    w.form->NewLinkFile();
    EXPECT_EQ(w.form->windowTitle(), QStringLiteral("TMK5824"));
    EXPECT_TRUE(w.form->scaleGrid().rowIsEmpty(1));
    EXPECT_EQ(w.form->currentLinkFile(), QString());
}

TEST(CorvexForm, NewNeverLetsTheTaskTimerEmptyTheLastLinkFile)
{
    Window w("[Default]\r\ntasktimer=1\r\n");
    w.dir.write(QStringLiteral("shop.CVX"), linkFile(5));
    w.start(QStringLiteral("shop.CVX"));
    ASSERT_TRUE(w.form->machineList().Active());
    w.form->machineList().TimerTick();
    const QByteArray written = w.dir.read(QStringLiteral("shop.CVX"));
    EXPECT_EQ(written.count('\n'), 5);
    w.form->NewLinkFile();
    w.form->machineList().TimerTick();
    EXPECT_EQ(w.dir.read(QStringLiteral("shop.CVX")), written);
}

TEST(CorvexForm, TaskTimerSaysWhenTheLinkFileCannotBeWritten)
{
    Window w("[Default]\r\ntasktimer=1\r\n");
    w.dir.write(QStringLiteral("shop.CVX"), linkFile(2));
    w.start(QStringLiteral("shop.CVX"));
    ASSERT_TRUE(w.form->machineList().Active());
    // The file's name now holds a folder with a file in it: the write back cannot replace it.
    QFile::remove(w.dir.file(QStringLiteral("shop.CVX")));
    ASSERT_TRUE(QDir(w.dir.path()).mkpath(QStringLiteral("shop.CVX")));
    w.dir.write(QStringLiteral("shop.CVX/keep"), "x");
    w.messages.clear();
    w.form->machineList().TimerTick();
    w.form->machineList().TimerTick();
    ASSERT_EQ(w.messages.size(), 1);
    EXPECT_TRUE(w.messages[0].startsWith(QDir::toNativeSeparators(w.dir.file(QStringLiteral("shop.CVX"))) + u'\n'))
        << w.messages[0].toStdString();
}

TEST(CorvexForm, ARunReportsIntoTheStatusWindowAndTheDayLogAndNeverNests)
{
    Window w;
    w.dir.write(QStringLiteral("shop.CVX"), linkFile(3));
    w.start(QStringLiteral("shop.CVX"));
    int scheduleTicks = 0;
    w.form->setTimerHandler(QStringLiteral("ScheduleTimer"), [&] { ++scheduleTicks; });
    w.form->timer(QStringLiteral("ScheduleTimer"))->setInterval(5);
    TStatusForm &status = w.form->statusForm();
    {
        TransferRun run(w.form->transfers(), status, w.form->dayLog());
        ASSERT_TRUE(run.acquired());
        EXPECT_TRUE(status.isVisible());
        EXPECT_FALSE(w.form->isVisible());
        EXPECT_FALSE(w.form->isEnabled());
        EXPECT_EQ(status.grid()->item(1, 3)->text(), QStringLiteral("Scale 2"));
        EXPECT_EQ(status.grid()->item(1, 4)->text(), QStringLiteral("1002"));

        TransferRun nested(w.form->transfers(), status, w.form->dayLog());
        EXPECT_FALSE(nested.acquired());
        QTest::qWait(60);
        EXPECT_EQ(scheduleTicks, 0); // the schedule steps back while the run holds the lock

        run.mark(1, MarkBusy);
        run.line(QStringLiteral("Scale 1 \u0E01"));
        run.count(QStringLiteral("Sending"), 1, 0);
        run.count(QStringLiteral("Sending"), 5, 20);
        run.mark(1, MarkOk);
        run.mark(2, MarkError);
        run.mark(3, MarkSkipped);
        EXPECT_EQ(status.rowMark(1), 'O');
        EXPECT_EQ(status.rowMark(2), 'E');
        EXPECT_EQ(status.animatedRow(), 3);
        QString error;
        ASSERT_TRUE(run.finish(QStringLiteral("Last download PLU:"), &error)) << error.toStdString();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return scheduleTicks > 0; }, 10000)); // and runs again after it

    const QByteArray log = w.dir.read(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".LOG"));
    EXPECT_TRUE(log.startsWith("Scale 1 ?\r\nSending(5/20)\r\n\r\n\r\nLast download PLU: ")) << log.toStdString();
    EXPECT_TRUE(log.endsWith(QByteArray(58, '*') + "\r\n" + QByteArray(58, '*') + "\r\n"));
    EXPECT_FALSE(log.contains("Sending(1)"));

    // Esc in the status window closes it; the run has ended, so it stops nothing; the main
    // window comes back.
    QTest::keyClick(&status, Qt::Key_Escape);
    EXPECT_FALSE(status.isVisible());
    EXPECT_FALSE(w.form->transfers().abortRequested());
    EXPECT_TRUE(w.form->isVisible());
    EXPECT_TRUE(w.form->isEnabled());

    // A second run the same day appends and starts with a cleared window.
    {
        TransferRun run(w.form->transfers(), status, w.form->dayLog());
        ASSERT_TRUE(run.acquired());
        EXPECT_FALSE(run.aborted());
        EXPECT_TRUE(status.memo()->toPlainText().isEmpty());
        run.line(QStringLiteral("second"));
        run.finish(QStringLiteral("done"));
    }
    const QByteArray both = w.dir.read(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".LOG"));
    EXPECT_TRUE(both.startsWith(log));
    EXPECT_TRUE(both.mid(log.size()).startsWith("second\r\n"));

    // A run started while the window still shows the last one starts as afresh, and the main
    // window stays hidden.
    ASSERT_TRUE(status.isVisible());
    {
        TransferRun run(w.form->transfers(), status, w.form->dayLog());
        ASSERT_TRUE(run.acquired());
        run.mark(2, MarkError);
    }
    {
        TransferRun run(w.form->transfers(), status, w.form->dayLog());
        ASSERT_TRUE(run.acquired());
        EXPECT_TRUE(status.isVisible());
        EXPECT_TRUE(status.isMaximized());
        EXPECT_FALSE(w.form->isVisible());
        EXPECT_FALSE(w.form->isEnabled());
        EXPECT_TRUE(status.memo()->toPlainText().isEmpty());
        EXPECT_EQ(status.rowMark(2), 0);
        EXPECT_EQ(status.animatedRow(), 1);
        EXPECT_EQ(status.grid()->item(1, 3)->text(), QStringLiteral("Scale 2"));
    }
}

TEST(CorvexForm, TheStatusWindowEndsWithEveryCountAsIfEachHadBeenWritten)
{
    // A transfer counts every record; the window may hold counts back while they come fast,
    // but what it shows and what the day log keeps end the same.
    Window w;
    w.start();
    TStatusForm &status = w.form->statusForm();
    TransferRun run(w.form->transfers(), status, w.form->dayLog());
    ASSERT_TRUE(run.acquired());
    for (int i = 1; i <= 3000; ++i)
        run.count(QStringLiteral("PLU"), i, 3000);
    for (int i = 1; i <= 1234; ++i)   // a send that failed part way
        run.count(QStringLiteral("Message"), i, 2000);
    run.line(QStringLiteral("Communication error"));
    for (int i = 1; i <= 700; ++i)    // counted without a total, then the next item
        run.count(QStringLiteral("Sales"), i, 0);
    for (int i = 1; i <= 2; ++i)
        run.count(QStringLiteral("Slow"), i, 10);
    // A count held back while the records stall shows within the window's next tick.
    EXPECT_TRUE(QTest::qWaitFor([&] { return status.memo()->toPlainText().endsWith(QStringLiteral("Slow(2/10)")); }, 2000))
        << status.memo()->toPlainText().toStdString();
    run.count(QStringLiteral("Slow"), 3, 10);
    EXPECT_EQ(status.lines(), QStringList({QStringLiteral("PLU(3000/3000)"), QStringLiteral("Message(1234/2000)"),
                                           QStringLiteral("Communication error"), QStringLiteral("Sales(700)"),
                                           QStringLiteral("Slow(3/10)")}));
}

TEST(CorvexForm, ACountWrittenOverTheLastOneLeavesExactlyTheNewCount)
{
    // The count line is rewritten in place, only where it changed: the new line must stand
    // whole whatever it shares with the old one, surrogate pairs included.
    Window w;
    w.start();
    TStatusForm &status = w.form->statusForm();
    TransferRun run(w.form->transfers(), status, w.form->dayLog());
    ASSERT_TRUE(run.acquired());
    run.line(QStringLiteral("Scale 1"));
    const struct {
        const char16_t *before;
        int beforeCount;
        const char16_t *after;
        int afterCount;
    } cases[] = {
        {u"PLU", 9, u"PLU", 10},                        // one digit more
        {u"PLU", 100, u"PLU", 99},                      // one digit less
        {u"PLU", 42, u"PLU", 42},                       // the same line
        {u"Message", 5, u"PLU", 5},                     // another text, the same end
        {u"\U0001F600 A", 7, u"\U0001F601 A", 8},        // the pairs share their first half
        {u"\U0001F600", 7, u"\U00010600", 7},            // ... or their second half
        {u"\U0001F600\U0001F600", 3, u"\U0001F600", 3}, // a pair fewer
    };
    for (const auto &c : cases) {
        const QString before = QString::fromUtf16(c.before), after = QString::fromUtf16(c.after);
        run.count(before, 1, 0);
        run.count(before, c.beforeCount, 0);
        ASSERT_EQ(status.lines().last(), countLine(before, c.beforeCount, 0));
        run.count(after, c.afterCount, 0);
        const QStringList lines = status.lines();
        EXPECT_EQ(lines.last(), countLine(after, c.afterCount, 0)) << lines.last().toStdString();
        EXPECT_EQ(lines.first(), QStringLiteral("Scale 1"));
    }
    EXPECT_EQ(status.lines().size(), 1 + int(std::size(cases)));
}

TEST(CorvexForm, EscInTheStatusWindowEndsTheRunningWaitWithTheAbortResult)
{
    Window w;
    w.start();
    QUdpSocket silentScale; // takes the records and never answers
    ASSERT_TRUE(silentScale.bind(QHostAddress(QStringLiteral("127.0.0.57")), 0));
    tmk::TScaleBusComm &transport = w.form->transport();
    transport.setMode(tmk::tmTCPIP);
    transport.setRetryInterval(5000);
    ASSERT_TRUE(transport.SetActive(1, QStringLiteral("127.0.0.57"), silentScale.localPort()));

    TransferRun run(w.form->transfers(), w.form->statusForm(), w.form->dayLog());
    ASSERT_TRUE(run.acquired());
    QTimer::singleShot(200, [&] { QTest::keyClick(&w.form->statusForm(), Qt::Key_Escape); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(transport.SendRecord(1, 0));
    EXPECT_EQ(transport.lastResult(), tmk::rcAborted);
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_TRUE(run.aborted());
}

// However the status window goes away (Cancel, Esc, the window system's close box, minimised),
// during its run or after it, the main window is there again as a window; a close during the
// run stops that run, one after it stops nothing.
TEST(CorvexForm, TheStatusWindowGoneAnyWayLeavesTheMainWindowShown)
{
    Window w;
    w.start();
    TStatusForm &status = w.form->statusForm();
    struct Way {
        const char *name;
        std::function<void()> close;
        bool aborts;   // a close (not a minimise) asks the run to stop
    };
    const Way ways[] = {
        {"Cancel", [&] { status.cancelButton()->click(); }, true},
        {"Esc", [&] { QTest::keyClick(&status, Qt::Key_Escape); }, true},
        {"close box", [&] { status.windowHandle()->close(); }, true},
        {"minimised", [&] { status.showMinimized(); }, false},
    };
    const auto mainIsBack = [&] {
        return w.form->isVisible() && w.form->isEnabled() && !w.form->isMinimized();
    };
    for (const Way &way : ways)
        for (const bool runEnded : {false, true})
            for (const bool mainMinimised : {false, true}) {
                SCOPED_TRACE(std::string(way.name) + (runEnded ? ", run ended" : ", during the run")
                             + (mainMinimised ? ", main window minimised" : ""));
                if (mainMinimised)
                    w.form->hideToTray();   // no tray here: minimised, as Exit's "Minimized" does
                {
                    TransferRun run(w.form->transfers(), status, w.form->dayLog());
                    ASSERT_TRUE(run.acquired());
                    ASSERT_TRUE(status.isVisible());
                    EXPECT_FALSE(w.form->isVisible());
                    if (!runEnded) {
                        way.close();
                        EXPECT_EQ(run.aborted(), way.aborts);
                        EXPECT_TRUE(mainIsBack());
                    }
                }
                if (runEnded) {
                    way.close();
                    EXPECT_FALSE(w.form->transfers().abortRequested());
                    EXPECT_TRUE(mainIsBack());
                }
                status.close();
                EXPECT_TRUE(mainIsBack());
                // The next run starts with no stop of its own.
                TransferRun next(w.form->transfers(), status, w.form->dayLog());
                ASSERT_TRUE(next.acquired());
                EXPECT_FALSE(next.aborted());
                next.finish(QStringLiteral("done"));
                status.close();
            }
}

// A second start on the same folder brings the running copy's window to the front, from the
// minimised state (no tray) or from behind its status window.
TEST(CorvexForm, ASecondStartBringsTheRunningWindowToTheFront)
{
    Window w;
    w.start();
    FrontRequestServer front(w.dir.path(), [&] { w.form->comeForward(); });
    ASSERT_TRUE(front.listening()) << front.error().toStdString();
    w.form->hideToTray();
    ASSERT_TRUE(w.form->isMinimized());
    bool answered = false;
    // The request waits for its answer; the window answers from its event loop meanwhile.
    QTimer::singleShot(0, [&] { answered = askRunningCopyToComeForward(w.dir.path() + QStringLiteral("/.")); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered && !w.form->isMinimized() && w.form->isVisible(); }, 10000));

    // While a status window stands for it, that window comes forward and the main one stays hidden.
    {
        TransferRun run(w.form->transfers(), w.form->statusForm(), w.form->dayLog());
        w.form->statusForm().showMinimized();
        w.form->comeForward();
        EXPECT_FALSE(w.form->statusForm().isMinimized());
        EXPECT_TRUE(w.form->statusForm().isVisible());
    }
    w.form->statusForm().close();
    // No copy on a folder: nobody answers.
    testsupport::TempFolder other;
    EXPECT_FALSE(askRunningCopyToComeForward(other.path(), 200));
}

// The request folder of a program folder stays while a copy listens there and goes with the
// last one; a folder holding anything else is left.
TEST(CorvexForm, TheRequestFolderOfAProgramFolderGoesWithItsLastCopy)
{
    testsupport::TempFolder notices, program;
    qputenv("SCALESUITE_NOTICE_DIR", QFile::encodeName(notices.path()));
    struct Unset {
        ~Unset() { qunsetenv("SCALESUITE_NOTICE_DIR"); }
    } unset;
    const QString requests = frontRequestFolder(program.path());
    auto first = std::make_unique<FrontRequestServer>(program.path(), [] {});
    auto second = std::make_unique<FrontRequestServer>(program.path(), [] {});
    ASSERT_TRUE(first->listening() && second->listening()) << first->error().toStdString();
    first.reset();
    EXPECT_TRUE(QFileInfo(requests).isDir());
    EXPECT_TRUE(askRunningCopyToComeForward(program.path(), 2000));   // the second still answers
    second.reset();
    EXPECT_FALSE(QFileInfo::exists(requests));

    auto again = std::make_unique<FrontRequestServer>(program.path(), [] {});
    ASSERT_TRUE(again->listening());
    QFile mine(requests + QStringLiteral("/mine.txt"));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.close();
    again.reset();
    EXPECT_TRUE(QFileInfo::exists(requests + QStringLiteral("/mine.txt")));
}

// The box of a second start is titled in the language its text is in.
TEST(CorvexForm, ASecondStartsBoxIsTitledInTheProgramsLanguage)
{
    const struct {
        const char *suffix;
        QString title;
        QString text;
    } cases[] = {
        {"_cn", QStringLiteral("信息"), QStringLiteral("TMK5824已在程序文件夹 %1 中运行。")},
        {"_en", QStringLiteral("Information"), QStringLiteral("TMK5824 is already running on the program folder %1.")},
    };
    for (const auto &c : cases) {
        testsupport::TempFolder dir;
        const QString lng = QStringLiteral("tmk5824%1.lng").arg(QLatin1String(c.suffix));
        ASSERT_TRUE(QFile::copy(QDir(testsupport::programBinDir()).filePath(lng), dir.file(lng)));
        const SecondStartBox box = secondStartBox(dir.path(), QLatin1String(c.suffix));
        EXPECT_EQ(box.title, c.title) << c.suffix;
        EXPECT_EQ(box.type, tmk::MsgDlgType::Information);
        EXPECT_EQ(box.text, c.text.arg(QDir::toNativeSeparators(dir.path()))) << c.suffix;
    }
}

// The grid's cells show their texts whole (names and file names), whether the link file came
// with the start or was opened later.
TEST(CorvexForm, GridCellsShowTheirTextsWhole)
{
    Window w;
    QByteArray line = scaleLine(1);
    line.replace("Scale 1", "simulated scale at the fruit counter");
    line.replace("meat.TXP", "demo-sheet-of-the-fruit-counter.TXP");
    w.dir.write(QStringLiteral("shop.CVX"), line + "\r\n");
    w.dir.write(QStringLiteral("other.CVX"), scaleLine(1).replace("d0.SCR", "a-label-with-a-long-name.SCR") + "\r\n");
    w.start(QStringLiteral("shop.CVX"));
    const QFontMetrics fm(w.view()->font());
    const auto fits = [&](int col) {
        const QString text = w.cell(1, col);
        return w.view()->columnWidth(col - 1) >= fm.horizontalAdvance(text);
    };
    EXPECT_TRUE(fits(ScaleGrid::Name)) << w.view()->columnWidth(ScaleGrid::Name - 1);
    EXPECT_TRUE(fits(ScaleGrid::PluFile)) << w.view()->columnWidth(ScaleGrid::PluFile - 1);
    ASSERT_TRUE(w.form->OpenLinkFile(w.dir.file(QStringLiteral("other.CVX"))));
    EXPECT_TRUE(fits(ScaleGrid::LabelD0)) << w.view()->columnWidth(ScaleGrid::LabelD0 - 1);
}

// Column widths kept from English never cut the Chinese titles after a language change, and a
// title that no longer fits a column the user narrowed is drawn from its start (left-aligned),
// the ones that fit centred.
TEST(CorvexForm, AKeptWidthNeverCutsATitleOfAnotherLanguage)
{
    Window w("[Language]\r\nCode=ENGLISH\r\n");
    for (const char *lng : {"tmk5824_en.lng", "tmk5824_cn.lng"})
        ASSERT_TRUE(QFile::copy(QDir(testsupport::programBinDir()).filePath(QLatin1String(lng)), w.dir.file(QLatin1String(lng))));
    w.start();
    // The English widths as narrow as their own titles let the user make them.
    QHeaderView *header = w.view()->horizontalHeader();
    for (int c = 1; c <= ScaleGrid::ColumnCount; ++c) {
        const QString title = w.view()->gridModel()->headerData(c - 1, Qt::Horizontal, Qt::DisplayRole).toString();
        w.view()->setColumnWidth(c - 1, QFontMetrics(header->font()).horizontalAdvance(title) / 2 + 2);
    }
    ASSERT_TRUE(w.form->SaveGridWidths());
    w.form.reset();
    w.dir.write(QStringLiteral("SYSTEM.CFG"), "[Language]\r\nCode=CHINESE\r\nArea=CHINA\r\nlngstr=_cn\r\n");
    w.start();
    header = w.view()->horizontalHeader();
    const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    ScaleGridModel *model = w.view()->gridModel();
    ASSERT_EQ(model->headerData(ScaleGrid::Dept - 1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("部门"));
    for (int c = 1; c <= ScaleGrid::ColumnCount; ++c) {
        const QString title = model->headerData(c - 1, Qt::Horizontal, Qt::DisplayRole).toString();
        EXPECT_GE(w.view()->columnWidth(c - 1), QFontMetrics(header->font()).horizontalAdvance(title) + margins)
            << title.toStdString();
        EXPECT_EQ(model->headerData(c - 1, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
                  Qt::Alignment(Qt::AlignCenter))
            << title.toStdString();
    }
    // Narrowed by the user now: the title starts at the left edge.
    w.view()->setColumnWidth(ScaleGrid::Name - 1, 12);
    EXPECT_EQ(model->headerData(ScaleGrid::Name - 1, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignLeft | Qt::AlignVCenter);
}

// The transfer status window's list shows its titles, the scale names and the addresses whole,
// in both languages, without a scroll bar hiding the address column.
TEST(CorvexForm, TheStatusListShowsTitlesNamesAndAddressesWhole)
{
    for (const char *cfg : {"[Language]\r\nCode=ENGLISH\r\nlngstr=_en\r\n", "[Language]\r\nCode=CHINESE\r\nArea=CHINA\r\nlngstr=_cn\r\n"}) {
        SCOPED_TRACE(cfg);
        Window w(cfg);
        for (const char *lng : {"tmk5824_en.lng", "tmk5824_cn.lng"})
            ASSERT_TRUE(QFile::copy(QDir(testsupport::programBinDir()).filePath(QLatin1String(lng)), w.dir.file(QLatin1String(lng))));
        QByteArray line = scaleLine(1);
        line.replace("Scale 1", "fruit counter");
        w.dir.write(QStringLiteral("shop.CVX"), line + "\r\n" + scaleLine(2) + "\r\n");
        w.start(QStringLiteral("shop.CVX"));
        {
            TransferRun run(w.form->transfers(), w.form->statusForm(), w.form->dayLog());
            QCoreApplication::processEvents();
            auto *list = w.form->statusForm().findChild<QTableWidget *>(QStringLiteral("StringGrid1"));
            ASSERT_NE(list, nullptr);
            const QFontMetrics titles(list->horizontalHeader()->font());
            const QFontMetrics cells(list->font());
            int total = 0;
            for (int c = 0; c < 5; ++c) {
                const QString title = list->horizontalHeaderItem(c)->text();
                EXPECT_GT(list->columnWidth(c), titles.horizontalAdvance(title)) << title.toStdString();
                for (int r = 0; r < 2; ++r)
                    EXPECT_GT(list->columnWidth(c), cells.horizontalAdvance(list->item(r, c)->text()))
                        << list->item(r, c)->text().toStdString();
                total += list->columnWidth(c);
            }
            EXPECT_LE(total, list->viewport()->width());
            EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
            run.finish(QStringLiteral("done"));
        }
        w.form->statusForm().close();
    }
}

TEST(CorvexForm, ADatagramThatCannotLeaveIsShownAsASendException)
{
    Window w;
    w.start();
    tmk::TScaleBusComm &transport = w.form->transport();
    transport.setMode(tmk::tmTCPIP);
    ASSERT_TRUE(transport.SetActive(1, QStringLiteral("0.0.0.0"), 5001));
    EXPECT_FALSE(transport.SendRecord(1, 0));
    EXPECT_EQ(w.messages, QStringList{QStringLiteral("Send exception")});
}

TEST(CorvexForm, KeysRunTheirCommandsWithExactlyTheirModifiers)
{
    Window w;
    w.start();
    QStringList ran;
    for (const char *c : {"DownloadPLU1", "CommTiming", "Open1"})
        w.form->setCommand(QLatin1String(c), [&ran, c] { ran << QLatin1String(c); });
    QTest::keyClick(w.view(), Qt::Key_F9);
    QTest::keyClick(w.view(), Qt::Key_F9, Qt::ShiftModifier);
    QTest::keyClick(w.view(), Qt::Key_F4, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    QTest::keyClick(w.view(), Qt::Key_F4, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(w.view(), Qt::Key_F3);
    EXPECT_EQ(ran, QStringList({QStringLiteral("DownloadPLU1"), QStringLiteral("CommTiming"),
                                QStringLiteral("CommTiming"), QStringLiteral("Open1")}));

    // A command that has no handler answers plainly, naming it.
    w.form->runCommand(QStringLiteral("NoSuchCommand"));
    ASSERT_EQ(w.messages.size(), 1);
    EXPECT_EQ(w.messages[0], QStringLiteral("\"NoSuchCommand\" is not available yet in this version."));

    // Esc in the main window sets the abort flag.
    w.form->transfers().clearAbort();
    QTest::keyClick(w.view(), Qt::Key_Escape);
    EXPECT_TRUE(w.form->transfers().abortRequested());
}

// The demo folder scripts/run.sh makes holds links to the built programs: TMK5824 started on it
// shows the label editor's items and starts the PLU manager and the label editor from there,
// by the menu and by a file cell. A second making keeps the links and what the user put there.
TEST(CorvexForm, TheDemoFolderHoldsTheSuitesProgramsAndStartsThem)
{
    Window w("[Language]\r\nCode=ENGLISH\r\n");
    const QString bin = testsupport::programBinDir();
    const auto makeDemo = [&] {
        QProcess bash;
        bash.start(QStringLiteral("bash"),
                   {QStringLiteral("-c"), QStringLiteral("set -e; BIN=\"$1\"; source \"$2/scripts/demo_lib.sh\"; "
                                                        "demo_folder \"$3\" \"$BIN/demo.cvx\" \"$BIN/demo.TXP\""),
                    QStringLiteral("demo"), bin, testsupport::sourceDir(), w.dir.path()});
        return bash.waitForFinished(30000) && bash.exitStatus() == QProcess::NormalExit && bash.exitCode() == 0;
    };
    ASSERT_TRUE(makeDemo());
    // The user's own file of that name in the place of the link (the link goes first: a write
    // through it would reach the built program).
    ASSERT_TRUE(QFileInfo(w.dir.file(QStringLiteral("Romflash"))).isSymLink());
    ASSERT_TRUE(QFile::remove(w.dir.file(QStringLiteral("Romflash"))));
    w.dir.write(QStringLiteral("Romflash"), "mine");
    ASSERT_TRUE(makeDemo());
    for (const char *program : {"TMK5824", "Itemdesk", "Tagsmith"}) {
        const QFileInfo link(w.dir.file(QLatin1String(program)));
        EXPECT_TRUE(link.isSymLink()) << program;
        EXPECT_TRUE(link.isFile()) << program;
        EXPECT_EQ(link.canonicalFilePath(), QFileInfo(QDir(bin).filePath(QLatin1String(program))).canonicalFilePath())
            << program;
    }
    EXPECT_EQ(w.dir.read(QStringLiteral("Romflash")), QByteArray("mine"));

    w.start(QStringLiteral("demo.cvx"));
    EXPECT_TRUE(w.form->action(QStringLiteral("Label3"))->isVisible());
    w.form->action(QStringLiteral("PluManagesystemItem"))->trigger();
    w.form->action(QStringLiteral("Label3"))->trigger();
    ASSERT_EQ(w.started.size(), 2);
    EXPECT_EQ(w.started[0].first, w.dir.file(QStringLiteral("Itemdesk")));
    EXPECT_EQ(w.started[1].first, w.dir.file(QStringLiteral("Tagsmith")));
    // Space on the demo's sheet cell starts the PLU manager too.
    w.select(1, ScaleGrid::PluFile);
    QTest::keyClick(w.view(), Qt::Key_Space);
    ASSERT_EQ(w.started.size(), 3);
    EXPECT_EQ(w.started[2].first, w.dir.file(QStringLiteral("Itemdesk")));
    EXPECT_TRUE(w.messages.isEmpty()) << w.messages.join(u'\n').toStdString();
}

TEST(CorvexForm, FileCellsStartTheOtherProgramsWithArgumentLists)
{
    Window w("[TMK5824]\r\nFilterPLUChk=1\r\n");
    w.dir.write(QStringLiteral("Itemdesk"), "");
    w.dir.write(QStringLiteral("meat.TXU"), "");
    w.dir.write(QStringLiteral("shop.CVX"), linkFile(8));
    w.start(QStringLiteral("shop.CVX"));
    // No label editor in the folder: its button and menu item are hidden.
    EXPECT_FALSE(w.form->action(QStringLiteral("LabelBtn"))->isVisible());
    EXPECT_FALSE(w.form->action(QStringLiteral("Label3"))->isVisible());

    w.select(7, ScaleGrid::UpdateFile);
    QTest::keyClick(w.view(), Qt::Key_Space);
    ASSERT_EQ(w.started.size(), 1);
    EXPECT_EQ(w.started[0].first, w.dir.file(QStringLiteral("Itemdesk")));
    EXPECT_EQ(w.started[0].second, QStringList({QStringLiteral("U"), QStringLiteral("7")}));

    // Per-scale file mode off: the file is handed over in SYSTEM.CFG.
    w.form->machineList().FilterByIp = false;
    QTest::mouseDClick(w.view()->viewport(), Qt::LeftButton, {},
                       w.view()->visualRect(w.view()->model()->index(6, ScaleGrid::UpdateFile - 1)).center());
    ASSERT_EQ(w.started.size(), 2);
    EXPECT_EQ(w.started[1].second, QStringList());
    EXPECT_EQ(w.startup->systemCfg().readString(QStringLiteral("Applition"), QStringLiteral("FileName"), QString()),
              w.dir.file(QStringLiteral("meat.TXU")));

    // The label editor is missing: nothing starts and no box tells it; the file is handed over
    // all the same.
    w.dir.write(QStringLiteral("d0.scr"), "");
    w.form->scaleGrid().setText(7, ScaleGrid::LabelD0, QStringLiteral("d0.scr"));
    w.select(7, ScaleGrid::LabelD0);
    QTest::keyClick(w.view(), Qt::Key_Space);
    EXPECT_EQ(w.started.size(), 2);
    EXPECT_TRUE(w.messages.isEmpty()) << w.messages.join(u'\n').toStdString();
    EXPECT_EQ(w.startup->systemCfg().readString(QStringLiteral("Application"), QStringLiteral("LabelFileName"), QString()),
              w.dir.file(QStringLiteral("d0.scr")));
}

TEST(CorvexForm, EmptyFileCellAsksForANameUntilItCanBeUsed)
{
    Window w;
    w.start();
    w.textAnswers << QStringLiteral("no/such/folder/x") << QStringLiteral("labels");
    w.select(2, ScaleGrid::LabelD1);
    QTest::keyClick(w.view(), Qt::Key_Space);
    EXPECT_EQ(w.cell(2, ScaleGrid::LabelD1), QStringLiteral("labels.SCR"));
    EXPECT_FALSE(QFile::exists(w.dir.file(QStringLiteral("labels.SCR"))));   // no file is made for the name
    EXPECT_EQ(w.messages, QStringList({w.form->LangStr(QStringLiteral("sInvalidFileName"))}));
    // The space bar on it starts the label editor on that name, as a new label D1.
    w.dir.write(QStringLiteral("Tagsmith"), "");
    QTest::keyClick(w.view(), Qt::Key_Space);
    ASSERT_EQ(w.started.size(), 1);
    EXPECT_EQ(w.started[0].second, QStringList({w.dir.file(QStringLiteral("labels.SCR")), QStringLiteral("D1")}));
    EXPECT_FALSE(QFile::exists(w.dir.file(QStringLiteral("labels.SCR"))));
    // Once made (by the label editor), the file shows in the file list, selected for the cell.
    w.dir.write(QStringLiteral("labels.SCR"), "");
    w.select(2, ScaleGrid::Name);
    w.select(2, ScaleGrid::LabelD1);
    EXPECT_EQ(w.form->fileList()->currentItem()->text(), QStringLiteral("labels.SCR"));

    // Cancel leaves the cell empty.
    w.select(3, ScaleGrid::LabelD1);
    QTest::keyClick(w.view(), Qt::Key_Space);
    EXPECT_EQ(w.cell(3, ScaleGrid::LabelD1), QString());
}

// A name typed on a file cell, empty or not, opens the name box with the typed key; the name it
// accepts (with its column's extension) replaces the cell, and no file is created for it.
TEST(CorvexForm, AFileCellTakesATypedName)
{
    Window w;
    w.start();
    w.form->scaleGrid().setText(1, ScaleGrid::PluFile, QStringLiteral("old.TXP"));
    struct Case {
        int col;
        const char *typed, *answer, *cell;
    };
    for (const Case &c : {Case{ScaleGrid::UpdateFile, "u", "update", "update.TXU"}, Case{ScaleGrid::PluFile, "s", "shop", "shop.TXP"}}) {
        w.textOffered.clear();
        w.textAnswers << QLatin1String(c.answer);
        w.select(1, c.col);
        QTest::keyClicks(w.view(), QLatin1String(c.typed));
        EXPECT_EQ(w.textOffered, QStringList{QLatin1String(c.typed)});
        EXPECT_EQ(w.cell(1, c.col), QLatin1String(c.cell));
        EXPECT_FALSE(QFile::exists(w.dir.file(QLatin1String(c.cell))));
    }
    // Cancel keeps the cell.
    w.select(1, ScaleGrid::UpdateFile);
    QTest::keyClicks(w.view(), QStringLiteral("x"));
    EXPECT_EQ(w.cell(1, ScaleGrid::UpdateFile), QStringLiteral("update.TXU"));
    EXPECT_TRUE(w.messages.isEmpty()) << w.messages.join(u'\n').toStdString();
}

// A name typed quickly on a file cell: the first key opens the name box, and the keys that the
// desktop still gives the main window before the box has the keyboard reach the box too, at any
// pace (a modal box would have the window drop them); Return in the box takes the name, and the
// window takes keys again afterwards.
TEST(CorvexForm, ANameTypedQuicklyOnAFileCellKeepsEveryKey)
{
    Window w;
    w.realTextBox = true;
    w.start();
    QWindow *main = w.form->windowHandle();
    ASSERT_TRUE(main);
    for (int spacing : {0, 4, 12}) {
        w.select(1, ScaleGrid::PluFile);
        w.view()->setFocus();
        QTest::qWait(1);
        const QString typed = QStringLiteral("new%1").arg(spacing);
        QString shown;
        // Every key as the window system hands it to the main window, the first opening the box.
        for (int i = 0; i < typed.size(); ++i)
            QTimer::singleShot(i * spacing, [main, c = typed[i]] { QTest::keyClick(main, c.toLatin1()); });
        QTimer::singleShot(int(typed.size()) * spacing + 50, [&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<tmk::TShowInputFrm *>(top); box && box->isVisible()) {
                    shown = box->edit()->text();
                    QTest::keyClick(box->edit(), Qt::Key_Return);
                }
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.cell(1, ScaleGrid::PluFile) == typed + QStringLiteral(".TXP"); }, 5000))
            << w.cell(1, ScaleGrid::PluFile).toStdString();
        EXPECT_EQ(shown, typed) << spacing;
    }
    // The window's own keys work again: Delete empties the cell.
    w.select(1, ScaleGrid::PluFile);
    QTest::keyClick(w.view(), Qt::Key_Delete);
    EXPECT_EQ(w.cell(1, ScaleGrid::PluFile), QString());
    EXPECT_TRUE(w.messages.isEmpty()) << w.messages.join(u'\n').toStdString();
}

// The file list beside the grid follows the work folder: a sheet saved there by another program
// is listed and a deleted one goes, without a click on the grid.
TEST(CorvexForm, TheFileListFollowsSheetsMadeAndDeletedInTheWorkFolder)
{
    Window w;
    w.dir.write(QStringLiteral("old.TXP"), "x");
    w.start();
    w.select(1, ScaleGrid::PluFile);
    QListWidget *list = w.form->fileList();
    const auto listed = [list](const char *name) { return !list->findItems(QLatin1String(name), Qt::MatchExactly).isEmpty(); };
    ASSERT_TRUE(listed("old.TXP"));
    w.dir.write(QStringLiteral("new.TXP"), "x");
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed("new.TXP"); }, 5000));
    ASSERT_TRUE(QFile::remove(w.dir.file(QStringLiteral("old.TXP"))));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !listed("old.TXP"); }, 5000));
    EXPECT_TRUE(listed("new.TXP"));
}

// New and Open (F3) ask the question Exit asks before a changed grid is lost: Cancel keeps the
// grid and its edit (Open shows no dialog), Don't save goes on without writing, Save writes the
// link file and goes on. An unchanged grid is not asked about.
TEST(CorvexForm, NewAndOpenOfferToSaveAChangedLinkFile)
{
    struct Case {
        const char *what;
        bool edit;
        int answer;
        bool goesOn, written;
    };
    const Case cases[] = {
        {"nothing changed", false, QMessageBox::Cancel, true, false},
        {"cancel", true, QMessageBox::Cancel, false, false},
        {"don't save", true, QMessageBox::Discard, true, false},
        {"save", true, QMessageBox::Save, true, true},
    };
    for (const char *command : {"New1", "Open1"}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(command) + ", " + c.what);
            Window w("[Applition]\r\nSetIpConfig=shop.CVX\r\n");
            w.dir.write(QStringLiteral("shop.CVX"), linkFile(3));
            w.dir.write(QStringLiteral("other.CVX"), linkFile(2));
            w.start();
            ASSERT_EQ(w.cell(3, ScaleGrid::Name), QStringLiteral("Scale 3"));
            if (c.edit) {
                // A new row typed in, still in its editor when the command comes.
                w.select(4, ScaleGrid::Name);
                w.type(QStringLiteral("new"));
                ASSERT_TRUE(w.view()->isEditing());
            }
            w.saveAnswers = {c.answer};
            w.fileAnswers << w.dir.file(QStringLiteral("other.CVX"));
            w.form->runCommand(QLatin1String(command));
            EXPECT_EQ(w.saveQuestions.size(), c.edit ? 1 : 0);
            if (c.edit) { // asked in words that fit New and Open, not those of quitting
                EXPECT_EQ(w.saveQuestions.value(0), QStringLiteral("The scale link file has changed. Save it first?"));
            }
            const bool open = QLatin1String(command) == QLatin1String("Open1");
            EXPECT_EQ(w.fileDialogs, open && c.goesOn ? 1 : 0);
            if (c.goesOn) {
                EXPECT_EQ(w.cell(3, ScaleGrid::Name), QString());
                EXPECT_EQ(w.cell(2, ScaleGrid::Name), open ? QStringLiteral("Scale 2") : QString());
                EXPECT_TRUE(w.form->scaleGrid().rowIsEmpty(4));
            } else {
                EXPECT_EQ(w.cell(3, ScaleGrid::Name), QStringLiteral("Scale 3"));
                EXPECT_EQ(w.cell(4, ScaleGrid::Name), QStringLiteral("new"));
            }
            const QByteArray file = w.dir.read(QStringLiteral("shop.CVX"));
            EXPECT_EQ(file.contains("\tnew\t"), c.written) << file.toStdString();
        }
    }
}

TEST(CorvexForm, CalibrationReminderIsDueOnItsDayAndWritesTheNextDate)
{
    const QDate today(2026, 12, 13);
    EXPECT_TRUE(calibrationDue(QString(), today));
    EXPECT_TRUE(calibrationDue(QStringLiteral("2026-12-13"), today));
    EXPECT_TRUE(calibrationDue(QStringLiteral(" 2026-01-01 "), today));
    EXPECT_FALSE(calibrationDue(QStringLiteral("2026-12-14"), today));

    testsupport::TempFolder dir;
    TFrmWeightCalibrationRemindSet d(dir.path(), nullptr);
    EXPECT_EQ(d.datePicker()->date(), QDate::currentDate().addMonths(6));
    d.datePicker()->setDate(QDate(2027, 6, 13));
    d.confirm();
    EXPECT_EQ(tmk::ReadCalibrationRemind(dir.path()), QStringLiteral("2027-06-13"));
}

TEST(CorvexForm, ExitConfirmationDecidesWhetherTheWindowCloses)
{
    Window w;
    w.start();
    w.exitMode = 2;
    EXPECT_FALSE(w.form->close());
    EXPECT_TRUE(w.form->isVisible());
    w.exitMode = 1; // no tray on this platform: minimised
    EXPECT_FALSE(w.form->close());
    w.form->restoreFromTray();
    EXPECT_TRUE(w.form->isVisible());
    w.exitMode = 0;
    EXPECT_TRUE(w.form->close());

    // The dialog itself: closed without a button it answers cancel.
    TfrmExitConfirm closed(nullptr, w.dir.path());
    closed.show();
    closed.reject();
    EXPECT_EQ(closed.choice(), TfrmExitConfirm::Cancel);
    TfrmExitConfirm minimise(nullptr, w.dir.path());
    minimise.show();
    minimise.button(TfrmExitConfirm::Minimize)->click();
    EXPECT_EQ(minimise.choice(), TfrmExitConfirm::Minimize);
}

// A change in any cell of the grid, in any column and on the last row, is asked about on
// quitting; the same grid changed back is not.
TEST(CorvexForm, QuittingAsksAboutAChangeInEveryColumn)
{
    Window w("[Applition]\r\nSetIpConfig=shop.CVX\r\n");
    w.dir.write(QStringLiteral("shop.CVX"), linkFile(98));
    w.start();
    w.exitMode = 0;
    for (int col = 1; col <= ScaleGrid::ColumnCount; ++col) {
        SCOPED_TRACE(col);
        const QString was = w.cell(98, col);
        w.form->scaleGrid().setText(98, col, was + QStringLiteral("x"));
        w.saveQuestions.clear();
        EXPECT_FALSE(w.form->close());   // no answer: Cancel
        EXPECT_EQ(w.saveQuestions.size(), 1);
        w.form->scaleGrid().setText(98, col, was);
    }
    w.saveQuestions.clear();
    EXPECT_TRUE(w.form->close());
    EXPECT_TRUE(w.saveQuestions.isEmpty());
}

// Quitting with a changed link file asks to save it first: Save writes it and quits, Don't
// save quits without writing, Cancel (or a save that did not happen) keeps the window and the
// edit. An unchanged grid, or one saved since, is not asked about.
TEST(CorvexForm, QuittingOffersToSaveAChangedLinkFile)
{
    struct Case {
        const char *what;
        bool edit;
        QList<int> answers;
        bool closes;
        bool written;
    };
    const Case cases[] = {
        {"nothing changed", false, {}, true, false},
        {"cancel", true, {QMessageBox::Cancel}, false, false},
        {"don't save", true, {QMessageBox::Discard}, true, false},
        {"save", true, {QMessageBox::Save}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Window w("[Applition]\r\nSetIpConfig=shop.CVX\r\n");
        w.dir.write(QStringLiteral("shop.CVX"), linkFile(3));
        w.start();
        if (c.edit) {
            // A new row typed in, still in its editor when Exit is chosen.
            w.select(4, ScaleGrid::Name);
            w.type(QStringLiteral("new"));
            ASSERT_TRUE(w.view()->isEditing());
        }
        w.saveAnswers = c.answers;
        w.exitMode = 0;
        EXPECT_EQ(w.form->close(), c.closes);
        EXPECT_EQ(w.saveQuestions.size(), c.edit ? 1 : 0);
        const QByteArray file = w.dir.read(QStringLiteral("shop.CVX"));
        EXPECT_EQ(file.contains("\tnew\t"), c.written) << file.toStdString();
        if (c.edit) {
            EXPECT_EQ(w.cell(4, ScaleGrid::Name), QStringLiteral("new"));
        }
    }

    // A grid never saved: Save asks for a name, and without one the window stays. Saved, it
    // quits without a question.
    Window fresh;
    fresh.start();
    fresh.form->scaleGrid().setText(1, ScaleGrid::Name, QStringLiteral("Scale A"));
    fresh.exitMode = 0;
    fresh.saveAnswers = {QMessageBox::Save};
    EXPECT_FALSE(fresh.form->close());
    EXPECT_EQ(fresh.fileDialogs, 1);
    fresh.fileAnswers << fresh.dir.file(QStringLiteral("first.CVX"));
    ASSERT_TRUE(fresh.form->SaveCommand());
    EXPECT_TRUE(fresh.form->close());
    EXPECT_EQ(fresh.saveQuestions.size(), 1);
    EXPECT_TRUE(fresh.dir.read(QStringLiteral("first.CVX")).contains("\tScale A\t"));

    // The window's own box asks in the program's words.
    Window own;
    own.realSaveBox = true;
    own.dir.write(QStringLiteral("shop.CVX"), linkFile(3));
    own.start(QStringLiteral("shop.CVX"));
    own.form->scaleGrid().setText(2, ScaleGrid::Remark, QStringLiteral("changed"));
    own.exitMode = 0;
    QString question;
    QStringList buttons;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        question = box->text();
        for (QMessageBox::StandardButton b : {QMessageBox::Save, QMessageBox::Discard, QMessageBox::Cancel})
            buttons << (box->button(b) ? box->button(b)->text() : QString());
        box->button(QMessageBox::Discard)->click();
    });
    EXPECT_TRUE(own.form->close());
    EXPECT_EQ(question, QStringLiteral("The scale link file has changed. Save it before quitting?"));
    EXPECT_EQ(buttons, QStringList({QStringLiteral("Save"), QStringLiteral("Don't save"), QStringLiteral("Cancel")}))
        << buttons.join(u'|').toStdString();
    EXPECT_EQ(own.dir.read(QStringLiteral("shop.CVX")), linkFile(3));
}

} // namespace

// Column 10 takes an update file; another file goes through the PLU text import dialog first:
// from the file list it lands in the cell only when the import took it, and Space or a double
// click on such a cell opens the dialog on its file. The schedule timer waits meanwhile.
TEST(CorvexForm, AForeignUpdateFileGoesThroughThePluTextImport)
{
    Window w;
    w.dir.write(QStringLiteral("list.TXT"), "1,Apple,17,100\r\n");
    w.dir.write(QStringLiteral("fresh.TXU"), "");
    w.start();
    QTimer *schedule = w.form->timer(QStringLiteral("ScheduleTimer"));
    ASSERT_NE(schedule, nullptr);
    schedule->start();
    bool stoppedMeanwhile = false;
    w.form->hooks().importPluText = [&](const QString &file) {
        w.imported << file;
        stoppedMeanwhile = !schedule->isActive();
        return w.importResult;
    };
    w.select(2, ScaleGrid::UpdateFile);
    QListWidget *list = w.form->fileList();
    const auto pick = [&](const QString &name) {
        const auto found = list->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        list->setCurrentItem(found.first());
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Return);
    };

    // The dialog closed without a successful save: the cell stays as it was.
    pick(QStringLiteral("list.TXT"));
    EXPECT_EQ(w.imported, QStringList{w.dir.file(QStringLiteral("list.TXT"))});
    EXPECT_TRUE(stoppedMeanwhile);
    EXPECT_TRUE(schedule->isActive());
    EXPECT_EQ(w.cell(2, ScaleGrid::UpdateFile), QString());
    // Saved: the file lands in the cell.
    w.importResult = 1;
    pick(QStringLiteral("list.TXT"));
    EXPECT_EQ(w.cell(2, ScaleGrid::UpdateFile), QStringLiteral("list.TXT"));
    // An update file of our own goes in without the dialog.
    w.select(3, ScaleGrid::UpdateFile);
    pick(QStringLiteral("fresh.TXU"));
    EXPECT_EQ(w.cell(3, ScaleGrid::UpdateFile), QStringLiteral("fresh.TXU"));
    EXPECT_EQ(w.imported.size(), 2);

    // Space and a double click on the cell open the dialog on its file.
    w.select(2, ScaleGrid::UpdateFile);
    w.view()->setFocus();
    QTest::keyClick(w.view(), Qt::Key_Space);
    EXPECT_EQ(w.imported.size(), 3);
    EXPECT_EQ(w.imported.last(), w.dir.file(QStringLiteral("list.TXT")));
    const QRect r = w.view()->visualRect(w.view()->model()->index(1, ScaleGrid::UpdateFile - 1));
    QTest::mouseDClick(w.view()->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(w.imported.size(), 4);
    EXPECT_TRUE(w.started.isEmpty());
    EXPECT_TRUE(w.messages.isEmpty()) << w.messages.join(u'\n').toStdString();
}

// Every command of the menus and toolbars does something: none answers "not available yet".
TEST(CorvexForm, EveryMenuAndToolbarCommandIsBuilt)
{
    Window w;
    w.start();
    int actions = 0;
    for (const QAction *a : w.form->findChildren<QAction *>()) {
        const QString name = a->objectName();
        if (name.isEmpty() || a->isSeparator() || a->menu())
            continue;
        ++actions;
        // A toolbar button runs the command it names; a menu item its own.
        const QString command = a->property("command").isValid() ? a->property("command").toString() : name;
        EXPECT_TRUE(w.form->hasCommand(command)) << name.toStdString() << " " << command.toStdString();
    }
    EXPECT_GT(actions, 50);
}

// The day log grows at its end: its viewer opens at the newest lines, not at the oldest run.
TEST(CorvexForm, TheDayLogViewerOpensAtTheNewestLines)
{
    Window w;
    w.start();
    w.desktopViewer = false;
    QStringList lines;
    for (int n = 1; n <= 400; ++n)
        lines << QStringLiteral("run %1 ...OK").arg(n);
    QString error;
    ASSERT_TRUE(w.form->dayLog().append(lines, &error)) << error.toStdString();
    w.form->runCommand(QStringLiteral("ViewLogBtn"));
    QWidget *window = nullptr;
    for (QWidget *t : QApplication::topLevelWidgets())
        if (t->objectName() == QLatin1String("FileTextViewer") && t->isVisible())
            window = t;
    ASSERT_TRUE(window) << "nothing shows the day log";
    auto *text = window->findChild<QPlainTextEdit *>(QStringLiteral("FileText"));
    ASSERT_TRUE(text);
    QCoreApplication::processEvents();
    QScrollBar *bar = text->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(text->viewport()->rect().contains(text->cursorRect().center()));
    EXPECT_TRUE(text->textCursor().atEnd());
    window->close();
}

TEST(CorvexForm, AFileTheDesktopCannotOpenIsShownInAWindowOrNamedInFull)
{
    Window w;
    w.start();
    w.desktopViewer = false;
    const QString log = w.dir.file(QStringLiteral("shop.LOG"));
    w.dir.write(QStringLiteral("shop.LOG"), tmk::toAnsi(QStringLiteral("Connect...OK\r\nDisconnect...")));
    w.fileAnswers = {log};
    w.form->runCommand(QStringLiteral("Viewlog1"));
    EXPECT_EQ(w.viewed, QStringList{log});
    EXPECT_TRUE(w.messages.isEmpty()) << w.messages.join(u'\n').toStdString();
    QWidget *window = nullptr;
    for (QWidget *t : QApplication::topLevelWidgets())
        if (t->objectName() == QLatin1String("FileTextViewer") && t->isVisible())
            window = t;
    ASSERT_TRUE(window) << "nothing shows the file";
    EXPECT_EQ(window->windowTitle(), QDir::toNativeSeparators(QFileInfo(log).absoluteFilePath()));
    auto *text = window->findChild<QPlainTextEdit *>(QStringLiteral("FileText"));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(text->toPlainText(), QStringLiteral("Connect...OK\nDisconnect..."));
    window->close();

    // A file that cannot be read either: the warning names it in full.
    const QString gone = w.dir.file(QStringLiteral("gone.LOG"));
    w.fileAnswers = {gone};
    w.form->runCommand(QStringLiteral("Viewlog1"));
    ASSERT_EQ(w.messages.size(), 1);
    EXPECT_TRUE(w.messages[0].startsWith(QDir::toNativeSeparators(gone) + QStringLiteral(" could not be opened")))
        << w.messages[0].toStdString();

    // A desktop with a viewer: nothing else shows.
    w.desktopViewer = true;
    w.messages.clear();
    w.fileAnswers = {log};
    w.form->runCommand(QStringLiteral("Viewlog1"));
    EXPECT_TRUE(w.messages.isEmpty());
    for (QWidget *t : QApplication::topLevelWidgets())
        EXPECT_FALSE(t->objectName() == QLatin1String("FileTextViewer") && t->isVisible());
}
