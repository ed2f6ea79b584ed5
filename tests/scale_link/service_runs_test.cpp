// The service runs against the simulated scale: the security log upload and its decoder, the
// memory range upload and clear, the program upload, and the commands of the main window.
#include "file_size_limit.h"
#include "recording_report.h"
#include "scale_rig.h"
#include "test_support.h"

#include "core/link_target.h"
#include "core/startup.h"
#include "core/ui/own_controls.h"
#include "scale_link/scale_grid.h"
#include "scale_link/service_runs.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/small_dialogs.h"
#include "scale_link/ui/status_form.h"
#include "scale_sim/security_log.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QMenu>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

using namespace tmk5824;

namespace {

// Copies up to six given bytes into a six-byte entry, leaving the rest zero, and returns the line
// that SecurityLogLine makes of it.
QString entryLine(std::initializer_list<int> bytes)
{
    std::array<quint8, 6> e{};
    int i = 0;
    for (int b : bytes)
        e[i++] = quint8(b);
    return SecurityLogLine(e.data());
}

// A run frame over a rig of simulated scales.
struct ServiceFixture {
    // The Env built in runs() points at these members, so the fixture must outlive every
    // ServiceRuns it returns.
    testsupport::ScaleRig rig;
    RecordingReport report;
    TransferControl control;
    DayLog log{rig.folder.path()};
    QStringList progressTexts;
    // A test may point this at other texts before calling runs(), as UploadOverTheSelectedScales
    // does with the English texts.
    const tmk::LanguageFile *language = &report.language;

    ServiceRuns runs(quint16 port)
    {
        ServiceRuns::Env e;
        e.programDir = rig.folder.path();
        e.language = language;
        e.comm = &rig.comm;
        e.control = &control;
        e.status = &report;
        e.log = &log;
        e.udpPort = port;
        // The lambda captures this, so progress texts from every run made from this fixture
        // collect in one list.
        e.progressText = [this](const QString &t) { progressTexts << t; };
        return ServiceRuns(e);
    }
};

// Answers the service functions' connect dialog whenever it is open: the next answer is typed
// and OK pressed (a refused one leaves the dialog open for the next), Cancel when none is left.
// `shown` keeps what the dialog showed each time it was answered.
struct ConnectAnswers {
    QStringList answers;
    QStringList titles;
    QStringList shown;
    QTimer timer;
    explicit ConnectAnswers(QStringList given) : answers(std::move(given))
    {
        // Each tick looks for a modal connect dialog. The timer keeps firing while the dialog's
        // own event loop runs, which is how an answer reaches a dialog opened inside a blocking
        // command.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto *d = qobject_cast<TConnectDlg *>(QApplication::activeModalWidget());
            if (!d)
                return;
            // The title and the shown text are recorded before answering, so shown holds what the
            // dialog offered, not what was typed.
            titles << d->windowTitle();
            shown << d->edit()->text();
            // When no answers are left, the dialog is rejected, which the commands treat as
            // cancel.
            if (answers.isEmpty()) {
                d->reject();
                return;
            }
            // The next answer is typed and accepted. If the dialog refuses it and stays open, the
            // next tick answers with the following entry.
            d->edit()->setText(answers.takeFirst());
            d->accept();
        });
        // Polls every 10 ms for the whole life of the object, so it answers every connect dialog
        // that opens during the test.
        timer.start(10);
    }
};

} // namespace

TEST(SecurityLog, EntryLinesAndTheirTables)
{
    // Each entry prints as date and time, then the function, then the action, separated by TABs.
    EXPECT_EQ(entryLine({0x13, 0x05, 0x21, 0x09, 0x30, 0x24}), QStringLiteral("13-05-21 09:30\t<Disaccount function>\tUnlock!"));
    EXPECT_EQ(entryLine({0x1A, 0, 0, 0, 0, 0x00}), QStringLiteral("20-00-00 00:00\t<System function>\tLock!"));
    EXPECT_EQ(entryLine({0x99, 0x12, 0x31, 0x23, 0x59, 0x43}), QStringLiteral("99-12-31 23:59\t<Change price function>\tChange password!"));
    // A nibble outside its table of five.
    EXPECT_EQ(entryLine({0, 0, 0, 0, 0, 0x5F}), QStringLiteral("00-00-00 00:00\t?\t?"));
    // With 0xF1 only the function column is '?', which shows that each nibble of the last byte is
    // looked up on its own.
    EXPECT_EQ(entryLine({0, 0, 0, 0, 0, 0xF1}), QStringLiteral("00-00-00 00:00\t?\tClear password!"));
}

TEST(SecurityLog, CountByteChoosesTheEntries)
{
    std::array<quint8, 256> block{};
    // Every fifth byte differs from the rest, so entries at different offsets print differently,
    // and the first and last lines show which offsets were read.
    for (int i = 0; i < 256; ++i)
        block[i] = quint8(i % 5 == 0 ? 0x12 : 0x01);
    struct Case {
        quint8 count;
        int lines;
        int firstEntryAt;
    };
    // The number of entries is the count byte minus 0xA0, and the last entry starts at offset 248.
    // 0xA3 gives 3 entries at 236, 242 and 248. 0xB9 gives 25 entries starting at 248 − 24 × 6 =
    // 104, just after the count byte at 103. 0xA0, 0xBA, 0x00 and 0xFF give no lines.
    for (const Case c : {Case{0xA3, 3, 236}, Case{0xB9, 25, 104}, Case{0xA1, 1, 248}, Case{0xA0, 0, 0},
                         Case{0xBA, 0, 0}, Case{0x00, 0, 0}, Case{0xFF, 0, 0}}) {
        // The count byte is at offset 103 of the block.
        block[103] = c.count;
        const QStringList lines = SecurityLogLines(block.data());
        ASSERT_EQ(lines.size(), c.lines) << int(c.count);
        if (c.lines) {
            EXPECT_EQ(lines.first(), SecurityLogLine(block.data() + c.firstEntryAt)) << int(c.count);
        }
        if (c.lines) {
            EXPECT_EQ(lines.last(), SecurityLogLine(block.data() + 248)) << int(c.count);
        }
    }
}

TEST(SecurityLog, UploadOverTheSelectedScales)
{
    ServiceFixture f;
    // Both simulated scales use the same port and differ only in address.
    for (const char *address : {"127.0.91.1", "127.0.91.2"}) {
        scalesim::SimScale s;   // at the scales' own port 5001
        s.udpAddress = QLatin1String(address);
        f.rig.sim.addScale(s);
    }
    ASSERT_TRUE(f.rig.start());
    const quint16 port = 5001;
    f.rig.sim.withScale(0, [](scalesim::SimScale &s) {
        scalesim::setSecurityLog(s, {{13, 5, 21, 9, 30, 2, 4}, {13, 5, 22, 10, 0, 3, 2}, {14, 1, 2, 3, 4, 7, 9}});
        return 0;
    });
    f.rig.sim.withScale(1, [](scalesim::SimScale &s) {
        // 0xBA is a count byte that the decoder turns into no entries, so this scale answers but
        // lists nothing.
        scalesim::setSecurityLogCountByte(s, 0xBA);
        return 0;
    });

    ScaleGrid grid;
    // Row 3's address has only three parts, so no scale is reached through it. Row 4, below, is
    // not flagged Y.
    const QString rows[] = {QStringLiteral("127.0.91.1"), QStringLiteral("127.0.91.2"), QStringLiteral("127.0.91")};
    for (int r = 0; r < 3; ++r) {
        grid.setText(r + 1, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
        grid.setText(r + 1, ScaleGrid::Address, rows[r]);
    }
    grid.setText(4, ScaleGrid::Address, QStringLiteral("127.0.91.1"));   // not selected

    const EnglishTexts english;
    // Set before runs() because the Env takes the language pointer at the moment it is built.
    f.language = &english.language;
    ServiceRuns runs = f.runs(port);
    ASSERT_TRUE(runs.UploadSecurityLog(grid));
    // The two rows whose scales answered get 'O'. The row with the three-part address and the
    // unflagged row both get 'S'.
    EXPECT_EQ(f.report.marks.value(1), 'O');
    EXPECT_EQ(f.report.marks.value(2), 'O');
    EXPECT_EQ(f.report.marks.value(3), 'S');
    EXPECT_EQ(f.report.marks.value(4), 'S');
    const QStringList &all = f.report.all;
    const qsizetype first = all.indexOf(QStringLiteral("13-05-21 09:30\t<Disaccount function>\tUnlock!"));
    ASSERT_GE(first, 0) << all.join(u'\n').toStdString();
    EXPECT_EQ(all.value(first + 1), QStringLiteral("13-05-22 10:00\t<PLU edit function>\tSet password!"));
    // Both numbers in the third entry fall outside their tables, so both of its columns print '?'.
    EXPECT_EQ(all.value(first + 2), QStringLiteral("14-01-02 03:04\t?\t?"));
    // Only the two usable rows start an upload, so the start text appears twice.
    EXPECT_EQ(all.count(QStringLiteral("Upload security log...")), 2);
    EXPECT_EQ(all.filter(QStringLiteral("\t")).size(), 3);   // the second scale holds no entries
    EXPECT_TRUE(all.last().startsWith(u'*'));
    EXPECT_TRUE(f.report.anyLineContains(QStringLiteral("Last upload security log time:")));
    // Every line reached the day log as the status window shows it, its TABs included.
    QFile logFile(f.log.todayPath());
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QByteArray logged = logFile.readAll();
    // In the day log the lines are joined with CRLF and keep the TABs the status window shows.
    EXPECT_TRUE(logged.contains("\r\n13-05-21 09:30\t<Disaccount function>\tUnlock!\r\n"
                                "13-05-22 10:00\t<PLU edit function>\tSet password!\r\n"));
    // The run must release the transfer control when it ends.
    EXPECT_FALSE(f.control.isBusy());
}

TEST(SecurityLog, AScaleThatDoesNotAnswerIsMarkedAndTheRunGoesOn)
{
    ServiceFixture f;
    f.rig.addUdpScale(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(f.rig.start());
    f.rig.comm.setRetryInterval(100);
    f.rig.sim.withScale(0, [](scalesim::SimScale &s) {
        scalesim::setSecurityLog(s, {{1, 2, 3, 4, 5, 0, 0}});
        return 0;
    });
    ScaleGrid grid;
    grid.setText(1, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
    grid.setText(1, ScaleGrid::Address, QStringLiteral("127.0.0.9"));   // nobody there
    grid.setText(2, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
    grid.setText(2, ScaleGrid::Address, QStringLiteral("127.0.0.1"));
    // The port comes from the simulator, so both rows are tried on the port where the single scale
    // listens.
    ServiceRuns runs = f.runs(f.rig.sim.udpPort(0));
    ASSERT_TRUE(runs.UploadSecurityLog(grid));
    // The silent row is marked 'E', and the run goes on to row 2, whose entry is still decoded and
    // reported.
    EXPECT_EQ(f.report.marks.value(1), 'E');
    EXPECT_EQ(f.report.marks.value(2), 'O');
    EXPECT_TRUE(f.report.hasLine(QStringLiteral("01-02-03 04:05\t<System function>\tLock!")));
}

TEST(ServiceCommands, SecurityLogFromTheMenuAndTheOnlineProbeInTheStatusBar)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("SYSTEM.CFG"), "[Comm]\r\nRetry delay=300\r\n");
    scalesim::Simulator sim;
    scalesim::SimScale s;
    s.udpAddress = QStringLiteral("127.0.153.1");
    scalesim::setSecurityLog(s, {{21, 6, 30, 17, 45, 1, 3}});
    sim.addScale(s);
    ASSERT_TRUE(sim.start());

    tmk::Startup startup = tmk::InitStartup(dir.path());
    TCorvexForm form(startup);
    form.scaleGrid().setText(1, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
    form.scaleGrid().setText(1, ScaleGrid::Address, QStringLiteral("127.0.153.1"));
    ASSERT_TRUE(form.hasCommand(QStringLiteral("UploadSecurityLog")));
    // The lines are checked right after trigger, so trigger must run the upload to its end before
    // returning.
    form.action(QStringLiteral("UploadSecurityLog"))->trigger();
    EXPECT_TRUE(form.statusForm().lines().contains(
        QStringLiteral("21-06-30 17:45\t<Account function>\tChange password!")));
    EXPECT_FALSE(form.transfers().isBusy());

    // The one-second timer pings row 1 and the status bar tells the result; the window keeps
    // running its events meanwhile (the wait below is the event loop).
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.statusLine()->text().startsWith(QStringLiteral("127.0.153.1 ")); },
                                10000));
    // The status line starts with the address of row 1 and ends with online once the ping is
    // answered.
    EXPECT_TRUE(form.statusLine()->text().endsWith(QStringLiteral("online"))) << form.statusLine()->text().toStdString();
}

TEST(MemoryRange, InputIsReadAndUnsafeClearsRefused)
{
    // The base is read as hex, so "1f" gives 0x1F. The count "2" gives two blocks.
    const auto r = parseMemoryRange(QStringLiteral("1f"), QStringLiteral("2"), MemoryKind::Ram);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->base, 0x1Fu);
    EXPECT_EQ(r->count, 2);
    EXPECT_FALSE(parseMemoryRange(QStringLiteral("xyz"), QStringLiteral("2"), MemoryKind::Rom));
    // A base of 0x10000 lies past the last block 0xFFFF and is refused. Text that is not a number
    // and a count with trailing characters are refused too.
    EXPECT_FALSE(parseMemoryRange(QStringLiteral("10000"), QStringLiteral("1"), MemoryKind::Rom));
    EXPECT_FALSE(parseMemoryRange(QStringLiteral("0"), QStringLiteral("8x"), MemoryKind::Rom));

    struct Case {
        quint32 base;
        qint64 count;
        bool refused;
    };
    // A clear must cover at least one block and end at or below 0x10000. 0xFFFF + 2 = 0x10001 and
    // 0xFFF0 + 0x20 = 0x10010 are refused. 0 + 0x10000 and 0xFFFF + 1 both end exactly at 0x10000
    // and pass.
    for (const Case c : {Case{0, 0, true}, Case{0, -1, true}, Case{0xFFFF, 2, true}, Case{0xFFF0, 0x20, true},
                         Case{0, 0x10000, false}, Case{0xFFFF, 1, false}, Case{0, 8, false}})
        EXPECT_EQ(!clearRangeProblem({c.base, c.count, MemoryKind::Rom}).isEmpty(), c.refused) << c.base << " " << c.count;
    // The last block shown is base + count − 1, here 0x10 + 8 − 1 = 0x17.
    EXPECT_EQ(rangeDescription({0x10, 8, MemoryKind::Eeprom}, QStringLiteral("192.168.1.20")),
              QStringLiteral("EEPROM blocks 0010h..0017h of scale 192.168.1.20"));
}

TEST(MemoryRange, DumpLinesShowAddressBytesAndCharacters)
{
    QByteArray block(256, '\0');
    block[0] = 0x41;
    block[1] = 0x0D;
    block[15] = char(0xAB);
    // Each line holds 16 bytes, so 256 bytes give 16 lines whose addresses run from 0x2000 in
    // steps of 0x10 up to 0x20F0.
    const QStringList lines = DumpLines(0x2000, block);
    ASSERT_EQ(lines.size(), 16);
    // In the character column, 0x41 shows as A, 0x0D and the zeros show as dots, and 0xAB shows as
    // the character with that code.
    EXPECT_EQ(lines[0], QStringLiteral("00002000  41 0D 00 00 00 00 00 00 00 00 00 00 00 00 00 AB A..............") + QChar(0xAB));
    EXPECT_TRUE(lines[15].startsWith(QStringLiteral("000020F0  00 ")));
}

TEST(MemoryRange, UploadClearAndProgramAgainstTheScale)
{
    ServiceFixture f;
    scalesim::SimScale s;
    s.udpAddress = QStringLiteral("127.0.93.1");
    // Each RAM block is filled with its own number, so the file and the dump show which block
    // landed where.
    for (int b : {0x1F, 0x20})
        s.setBlock(scalesim::kRam, b, QByteArray(256, char(b)));
    for (int b = 0; b < 9; ++b)
        s.setBlock(scalesim::kEeprom, b, QByteArray(256, 'E'));
    s.setBlock(scalesim::kRom, 3, QByteArray(256, 'P'));
    f.rig.sim.addScale(s);
    ASSERT_TRUE(f.rig.start());
    ServiceRuns runs = f.runs(5001);
    // Reads a block directly from the simulated scale, so the effect of a clear can be checked
    // without going through the service runs.
    auto held = [&](int area, int block) {
        return f.rig.sim.withScale(0, [&](scalesim::SimScale &x) { return x.block(area, block); });
    };

    // Base 1F, two RAM blocks: 001Fh and 0020h.
    ASSERT_EQ(runs.UploadDataRange(QStringLiteral("127.0.93.1"), {0x1F, 2, MemoryKind::Ram}), QString());
    // TEMP.BIN holds the uploaded blocks back to back, 2 × 256 bytes.
    QFile binFile(ServiceRuns::tempBinPath(f.rig.folder.path()));
    ASSERT_TRUE(binFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(binFile.readAll(), QByteArray(256, char(0x1F)) + QByteArray(256, char(0x20)));
    QFile logFile(ServiceRuns::tempLogPath(f.rig.folder.path()));
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> dump = logFile.readAll().split('\n');
    ASSERT_GE(dump.size(), 32);
    // Block 0x1F dumps from address 0x1F00, which is the block number times 256. The second block
    // starts 16 lines later, at 0x2000.
    EXPECT_TRUE(dump[0].startsWith("00001F00  1F 1F "));
    EXPECT_TRUE(dump[16].startsWith("00002000  20 20 "));
    // Connect... is the first progress text of the run.
    EXPECT_EQ(f.progressTexts.value(0), QStringLiteral("Connect..."));
    EXPECT_TRUE(f.progressTexts.contains(QStringLiteral("Receive Data...")));

    // Clear EEPROM 0..7: block 8 stays.
    ASSERT_EQ(runs.ClearDataRange(QStringLiteral("127.0.93.1"), {0, 8, MemoryKind::Eeprom}), QString());
    // Cleared blocks read back as all 0xFF bytes.
    EXPECT_EQ(held(scalesim::kEeprom, 7), QByteArray(256, char(0xFF)));
    EXPECT_EQ(held(scalesim::kEeprom, 8), QByteArray(256, 'E'));

    // Refused ranges and addresses reach no scale.
    f.rig.sim.withScale(0, [](scalesim::SimScale &x) {
        // lastConnect is emptied so that the check below can tell whether any of the refused calls
        // connected.
        x.lastConnect.clear();
        return 0;
    });
    EXPECT_FALSE(runs.ClearDataRange(QStringLiteral("127.0.93.1"), {0, 0, MemoryKind::Eeprom}).isEmpty());
    EXPECT_FALSE(runs.ClearDataRange(QStringLiteral("127.0.93.1"), {0xFFFF, 2, MemoryKind::Eeprom}).isEmpty());
    // An address that cannot be read is refused in the same way as a bad range.
    EXPECT_FALSE(runs.ClearDataRange(QStringLiteral("12x"), {8, 1, MemoryKind::Eeprom}).isEmpty());
    EXPECT_TRUE(f.rig.sim.withScale(0, [](scalesim::SimScale &x) { return x.lastConnect.isEmpty(); }));
    EXPECT_EQ(held(scalesim::kEeprom, 8), QByteArray(256, 'E'));

    // The program: 248 ROM blocks, the last two bytes of the file zeroed.
    const QString program = f.rig.folder.file(QStringLiteral("program.bin"));
    ASSERT_EQ(runs.UploadProgram(QStringLiteral("127.0.93.1"), program, 248), QString());
    QFile p(program);
    ASSERT_TRUE(p.open(QIODevice::ReadOnly));
    const QByteArray image = p.readAll();
    // 248 blocks × 256 bytes = 63488 bytes.
    ASSERT_EQ(image.size(), 63488);
    // ROM block 3 is found at offset 3 × 256 in the image.
    EXPECT_EQ(image.mid(3 * 256, 256), QByteArray(256, 'P'));
    // The last two bytes are zeroed, while the byte before them comes from the scale as it was
    // read.
    EXPECT_EQ(image.right(3), QByteArray("\xFF\0\0", 3));

    // A full disk: the upload says which file and why, and the files of the last upload stay.
    const QByteArray oldBin = f.rig.folder.read(QStringLiteral("TEMP.BIN"));
    {
        // Both writes below fail while the limit object lives, and each reports the limit's
        // reason. The limit ends at the closing brace.
        testsupport::FileSizeLimit limit(300);
        const QString result = runs.UploadDataRange(QStringLiteral("127.0.93.1"), {0x1F, 2, MemoryKind::Ram});
        // The message names the file, then its native path, then the reason.
        EXPECT_EQ(result, QStringLiteral("TEMP.BIN cannot be written: ")
                              + QDir::toNativeSeparators(ServiceRuns::tempBinPath(f.rig.folder.path())) + QStringLiteral(": ")
                              + testsupport::FileSizeLimit::reason());
        const QString program = runs.UploadProgram(QStringLiteral("127.0.93.1"), f.rig.folder.file(QStringLiteral("program.bin")), 2);
        EXPECT_TRUE(program.endsWith(QStringLiteral("program.bin: ") + testsupport::FileSizeLimit::reason())) << program.toStdString();
    }
    // The failed writes leave TEMP.BIN and the 63488-byte program.bin from the earlier uploads as
    // they were.
    EXPECT_EQ(f.rig.folder.read(QStringLiteral("TEMP.BIN")), oldBin);
    EXPECT_EQ(f.rig.folder.read(QStringLiteral("program.bin")).size(), 63488);

    // A scale that does not answer.
    f.rig.comm.setRetryInterval(100);
    // No scale answers at .9, so the result is the connect text with Error! appended.
    EXPECT_EQ(runs.UploadDataRange(QStringLiteral("127.0.93.9"), {0, 1, MemoryKind::Rom}), QStringLiteral("Connect...Error!"));
}

TEST(ServiceCommands, ProgramUploadFromItsServiceKeyRefusesAnAddressItCannotRead)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("SYSTEM.CFG"), "[Comm]\r\nRetry delay=300\r\n");
    scalesim::Simulator sim;
    scalesim::SimScale s;
    s.udpAddress = QStringLiteral("127.0.94.1");
    s.setBlock(scalesim::kRom, 0, QByteArray(256, 'Z'));
    sim.addScale(s);
    ASSERT_TRUE(sim.start());

    QStringList asked, messages;
    // The single input box answer asks for 4 blocks, so the image is 4 × 256 bytes.
    QStringList answers{QStringLiteral("4")};
    // The first answer cannot be read as an address, so the dialog stays open and takes the
    // second.
    ConnectAnswers connect({QStringLiteral("12x"), QStringLiteral("127.0.94.1")});
    CorvexHooks hooks;
    hooks.askText = [&](const QString &caption, const QString &, QString &text) {
        asked << caption;
        if (answers.isEmpty())
            return false;
        text = answers.takeFirst();
        return true;
    };
    hooks.askFile = [&](const QString &, const QString &, bool save) {
        // Only a save request gets a file. Any open request gets an empty name.
        return save ? dir.file(QStringLiteral("prog.bin")) : QString();
    };
    hooks.message = [&](QMessageBox::Icon, const QString &text) { messages << text; };
    tmk::Startup startup = tmk::InitStartup(dir.path());
    TCorvexForm form(startup, QString(), hooks);
    ASSERT_TRUE(form.hasCommand(QStringLiteral("UploadScaleProgram")));
    form.runCommand(QStringLiteral("UploadScaleProgram"));
    // "12x" was asked again, not sent to some scale; the address is kept for the next time.
    EXPECT_EQ(connect.titles, QStringList(2, QStringLiteral("Connect to...")));
    EXPECT_EQ(asked, QStringList{QStringLiteral("Input Box")});
    // A usable address sets Comm Mode to 1 and stores the address's serial number as Serial No.
    EXPECT_EQ(startup.systemCfg().readInteger(QStringLiteral("Comm"), QStringLiteral("Mode"), 0), 1);
    EXPECT_EQ(quint32(startup.systemCfg().readInteger(QStringLiteral("Profile"), QStringLiteral("Serial No"), 0)),
              tmk::LinkTarget::fromAddressText(QStringLiteral("127.0.94.1")).serialNumber);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Communicate OK!")});
    const QByteArray image = dir.read(QStringLiteral("prog.bin"));
    ASSERT_EQ(image.size(), 4 * 256);
    EXPECT_EQ(image.left(256), QByteArray(256, 'Z'));
    // As in the direct upload above, the last two bytes of the image are zeroed.
    EXPECT_EQ(image.right(2), QByteArray(2, '\0'));
    EXPECT_FALSE(form.transfers().isBusy());
}

// The service functions ask for their scale in the connect dialog, which shows the address used
// last and keeps the one entered in SYSTEM.CFG; Detect port then starts from that address.
TEST(ServiceCommands, TheConnectDialogShowsTheLastAddressAndDetectPortFollowsIt)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("SYSTEM.CFG"), "[Profile]\r\nSerial No=4321\r\n[Comm]\r\nMode=0\r\n");
    // There is one answer. The first run takes 12345678, and the second finds no answer left and
    // cancels.
    ConnectAnswers connect({QStringLiteral("12345678")});
    tmk::Startup startup = tmk::InitStartup(dir.path());
    CorvexHooks hooks;
    // With no target file, the first upload stops after the dialog, but the entered address has
    // already been kept.
    hooks.askFile = [](const QString &, const QString &, bool) { return QString(); };   // no target file
    TCorvexForm form(startup, QString(), hooks);
    form.runCommand(QStringLiteral("UploadScaleProgram"));
    form.runCommand(QStringLiteral("UploadScaleProgram"));   // cancelled in the dialog
    // The first dialog offers the Serial No from SYSTEM.CFG, and the second offers the address
    // entered the first time.
    EXPECT_EQ(connect.shown, (QStringList{QStringLiteral("4321"), QStringLiteral("12345678")}));
    EXPECT_EQ(startup.systemCfg().readInteger(QStringLiteral("Profile"), QStringLiteral("Serial No"), 0), 12345678);
    // Reading with a default of 1 shows that Mode is present and still 0.
    EXPECT_EQ(startup.systemCfg().readInteger(QStringLiteral("Comm"), QStringLiteral("Mode"), 1), 0);

    QString detectShows;
    // Fires once the detect dialog's event loop is running. If another widget is the modal one, it
    // does nothing.
    QTimer::singleShot(0, [&] {
        QWidget *d = QApplication::activeModalWidget();
        if (!d || d->objectName() != QLatin1String("DetectPortDlg"))
            return;
        if (auto *edit = d->findChild<QLineEdit *>(QStringLiteral("SerialEdit")))
            detectShows = edit->text();
        static_cast<QDialog *>(d)->reject();
    });
    form.runCommand(QStringLiteral("Detectport1"));
    EXPECT_EQ(detectShows, QStringLiteral("12345678"));
}

TEST(ServiceCommands, ServiceMenuReachesTheKeysCommands)
{
    testsupport::TempFolder dir;
    // With no answers, every connect dialog is cancelled, so triggering the items sends nothing to
    // any scale.
    ConnectAnswers connect({});   // cancel: nothing is sent
    tmk::Startup startup = tmk::InitStartup(dir.path());
    CorvexHooks hooks;
    TCorvexForm form(startup, QString(), hooks);
    auto *menu = form.findChild<QMenu *>(QStringLiteral("ServiceMenu"));
    ASSERT_TRUE(menu);
    // Every Ctrl+Alt service key has its item, running the key's command.
    QStringList items;
    for (QAction *a : menu->actions())
        items << a->objectName();
    // The order is the menu's order. The first three items, the program upload and the memory
    // range upload and clear, are triggered below.
    EXPECT_EQ(items, (QStringList{"UploadScaleProgramItem", "UploadMemoryRangeItem", "ClearMemoryRangeItem",
                                  "CounterTemperatureTableItem", "TemperatureAdjustItem", "SelfTestItem",
                                  "CommTimingItem", "WriteLfzkCodeTableItem"}));
    // The memory functions ask for their scale first, in the connect dialog.
    for (int i = 0; i < 3; ++i)
        menu->actions().at(i)->trigger();
    // Each of the three items opens the connect dialog once and stops when it is cancelled.
    EXPECT_EQ(connect.titles, QStringList(3, QStringLiteral("Connect to...")));
}
