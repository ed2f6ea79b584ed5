// The program update and the factory set-up against the simulated scale: the blocks of a
// program file, facconfig.ini, the record sequence per scale, the flashed image compared with
// the file, a failure in the middle of a run, the service and day-code requests.
#include "recording_report.h"
#include "scale_rig.h"
#include "test_support.h"
#include "core/base/ansi_codec.h"
#include "window_texts.h"

#include "core/scale_packing.h"
#include "scale_link/program_update.h"
#include "scale_link/scale_grid.h"
#include "scale_sim/firmware_commands.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace tmk5824;

namespace {

// A fixed seed gives the same pseudo-random bytes on every run, so a failing case repeats exactly.
QByteArray programBytes(int length, quint32 seed = 7)
{
    QByteArray b(length, '\0');
    QRandomGenerator g(seed);
    for (char &c : b)
        c = char(g.bounded(256));
    return b;
}

// What the scale must hold from byte 8192 on after the update of `file`.
QByteArray expectedImage(const QByteArray &file)
{
    const int n = ProgramBlockCount(file.size());
    QByteArray image;
    for (int i = kFirstProgramBlock; i < n; ++i)
        image += ProgramBlock(file, i, kProgramUpdateValue);
    return image;
}

// Connects ProgramUpdateRuns to a simulated rig. The report records each row's mark and every
// line, the fixed clock makes the run's time line predictable, and the selection grid decides
// which rows are served.
struct UpdateFixture {
    testsupport::ScaleRig rig;
    RecordingReport report;
    const tmk::LanguageFile *language = nullptr;   // the run's words; none: identifiers only
    TransferControl control;
    DayLog log{rig.folder.path()};
    ScaleGrid grid;
    // The sum of the milliseconds the run asked to pause. The pause callback only adds here, so
    // tests never wait.
    int pauses = 0;
    const QDateTime clock = QDateTime(QDate(2026, 12, 14), QTime(9, 30));

    // Returns the simulator's index for the new scale. sequence, firmware and flashed take that
    // index, which starts at 0.
    int addScale(const QString &address)
    {
        scalesim::SimScale s;   // at the scales' own port 5001
        s.udpAddress = address;
        return rig.sim.addScale(s);
    }
    // Puts "Y" in the row's ScaleFlag column and sets its address. A row with an address but no
    // "Y" is not served.
    void select(int row, const QString &address)
    {
        grid.setText(row, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
        grid.setText(row, ScaleGrid::Address, address);
    }
    // Builds a fresh ProgramUpdateRuns over this fixture's connection, control, report and log.
    // Its callbacks capture this, so the fixture must outlive the returned object.
    ProgramUpdateRuns runs()
    {
        ProgramUpdateRuns::Env e;
        e.language = language ? language : &report.language;
        e.comm = &rig.comm;
        e.control = &control;
        e.status = &report;
        e.log = &log;
        e.clock = [this] { return clock; };
        e.pause = [this](int ms) { pauses += ms; };
        return ProgramUpdateRuns(e);
    }
    // The records one scale took, as "command/address".
    QStringList sequence(int scale) const
    {
        QStringList s;
        for (const scalesim::LogEntry &e : rig.sim.log())
            if (e.scale == scale && e.length > 0)
                s << QStringLiteral("%1/%2").arg(e.command).arg(e.address);
        return s;
    }
    QString file(const QString &name, const QByteArray &bytes)
    {
        rig.folder.write(name, bytes);
        return rig.folder.file(name);
    }
    scalesim::FirmwareState firmware(int scale)
    {
        return rig.sim.withScale(scale, [](scalesim::SimScale &s) { return scalesim::firmware(s); });
    }
    QByteArray flashed(int scale)
    {
        return rig.sim.withScale(scale, [](scalesim::SimScale &s) { return scalesim::flashedProgram(s); });
    }
};

// Gives "15/b" for each block from first to last inclusive. For example, 32..34 gives three
// records.
QStringList blockRecords(int first, int last)
{
    QStringList s;
    for (int b = first; b <= last; ++b)
        s << QStringLiteral("15/%1").arg(b);
    return s;
}

} // namespace

TEST(ProgramFile, BlocksAndTheirLastBytes)
{
    struct Case {
        qint64 length;
        int blocks;
    };
    // The count is the length divided by 256, rounded up: 257 bytes give 2 blocks, 8193 give 33, 1
    // MiB gives 4096, and 0 gives 0.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{256, 1}, Case{257, 2}, Case{8192, 32}, Case{8193, 33},
                         Case{1 << 20, 4096}})
        EXPECT_EQ(ProgramBlockCount(c.length), c.blocks) << c.length;

    // A partial last block is filled with FFh, never with the bytes of the block before it.
    const QByteArray file = programBytes(8192 + 256 + 10);
    const QByteArray last = ProgramBlock(file, 33, 0x1234);
    ASSERT_EQ(last.size(), 256);
    EXPECT_EQ(last.left(10), file.mid(8448, 10));
    EXPECT_EQ(last.mid(10, 244), QByteArray(244, char(0xFF)));
    EXPECT_EQ(quint8(last[254]), 0x34);   // the update value, low byte first
    EXPECT_EQ(quint8(last[255]), 0x12);
    // A block before the last one goes as it stands.
    EXPECT_EQ(ProgramBlock(file, 32, 0x1234), file.mid(8192, 256));
    // A whole last block keeps its bytes up to 253.
    const QByteArray whole = programBytes(8192 + 512);
    // Even a full last block gives up bytes 254..255 to the update value.
    EXPECT_EQ(ProgramBlock(whole, 33, 0).left(254), whole.mid(8448, 254));
}

TEST(FactoryConfig, KeysDefaultsAndGarbage)
{
    // The number is left-aligned and padded with spaces to three places inside the brackets.
    EXPECT_EQ(factoryByteKey(1), QStringLiteral("byte[1  ]"));
    EXPECT_EQ(factoryByteKey(42), QStringLiteral("byte[42 ]"));
    EXPECT_EQ(factoryByteKey(255), QStringLiteral("byte[255]"));

    testsupport::TempFolder dir;
    // No facconfig.ini exists in the folder yet.
    FactoryConfig none = ReadFactoryConfig(dir.path());   // no file: every default
    ASSERT_EQ(none.block.size(), 256);
    EXPECT_EQ(quint8(none.block[0]), 0xA6);
    EXPECT_EQ(none.block.mid(1), QByteArray(255, '\0'));
    EXPECT_TRUE(none.programFile.isEmpty());

    // The binFilePath value is trimmed and taken relative to the folder.
    dir.write(QStringLiteral("facconfig.ini"), "[factory]\r\nbinFilePath=  prog.hex  \r\nbyte[1  ]=17\r\n"
                                               "byte[2  ]=300\r\nbyte[3  ]=abc\r\nbyte[255]=-1\r\nbyte[4]=9\r\n");
    const FactoryConfig c = ReadFactoryConfig(dir.path());
    EXPECT_EQ(quint8(c.block[1]), 17);
    EXPECT_EQ(quint8(c.block[2]), 300 & 0xFF);   // the low 8 bits
    EXPECT_EQ(quint8(c.block[3]), 0);            // garbage reads as 0 and is named
    EXPECT_EQ(quint8(c.block[4]), 0);            // "byte[4]" is not the key of byte 4
    // -1 also keeps its low 8 bits, 0xFF. Since 300 and -1 are numbers, only "abc" counts as a
    // problem.
    EXPECT_EQ(quint8(c.block[255]), 0xFF);
    ASSERT_EQ(c.problems.size(), 1);
    EXPECT_TRUE(c.problems.first().contains(QStringLiteral("byte[3  ]")));
    EXPECT_EQ(c.programFile, dir.file(QStringLiteral("prog.hex")));   // IsDownkDownProg on by default

    // With IsDownkDownProg=0 the program file is empty, even though binFilePath is set.
    dir.write(QStringLiteral("facconfig.ini"), "[factory]\r\nIsDownkDownProg=0\r\nbinFilePath=prog.hex\r\n");
    EXPECT_TRUE(ReadFactoryConfig(dir.path()).programFile.isEmpty());
}

TEST(ProgramUpdate, EveryScaleGetsTheFileFromBlock32AsItsRecords)
{
    UpdateFixture f;
    // Two scales are added. Rows 1 and 3 are selected, and row 4 has an address but no "Y".
    f.addScale(QStringLiteral("127.0.119.1"));
    f.addScale(QStringLiteral("127.0.119.2"));
    ASSERT_TRUE(f.rig.start());
    f.select(1, QStringLiteral("127.0.119.1"));
    f.select(3, QStringLiteral("127.0.119.2"));
    f.grid.setText(4, ScaleGrid::Address, QStringLiteral("127.0.119.2"));   // not selected
    // Blocks 0..31 cover the first 8192 bytes and are not sent. Blocks 32..40 are full and block
    // 41 holds the last 77 bytes: 42 blocks in all, sent as records 32..41.
    const QByteArray program = programBytes(8192 + 9 * 256 + 77);   // 42 blocks, the last partial
    const QString path = f.file(QStringLiteral("scale.hex"), program);

    ProgramUpdateRuns runs = f.runs();
    // Only the two selected rows are listed, row 1 first.
    EXPECT_EQ(runs.rowsToServe(f.grid).size(), 2);
    EXPECT_TRUE(runs.rowsToServe(f.grid).first().startsWith(QStringLiteral("Row 1 ")));
    ASSERT_TRUE(runs.DownloadProgramFile(f.grid, path, false)) << runs.lastError().toStdString();
    // Served rows are marked 'O' and rows not selected 'S'.
    EXPECT_EQ(f.report.marks.value(1), 'O') << f.report.all.join(u'\n').toStdString();
    EXPECT_EQ(f.report.marks.value(3), 'O');
    EXPECT_EQ(f.report.marks.value(2), 'S');
    EXPECT_EQ(f.report.marks.value(4), 'S');
    for (int s : {0, 1}) {
        // Each scale takes two "14/1" "15/0" pairs, the block records 32..41, and a closing
        // "15/1"; the end count of 1 below goes with it.
        const QStringList expected = QStringList{"14/1", "15/0", "14/1", "15/0"} + blockRecords(32, 41)
                                     + QStringList{"15/1"};
        EXPECT_EQ(f.sequence(s), expected) << s;
        EXPECT_EQ(f.flashed(s), expectedImage(program)) << s;
        // The nine full blocks hold the file's bytes unchanged.
        EXPECT_EQ(f.flashed(s).left(program.size() - 8192 - 77 + 0), program.mid(8192, 9 * 256));
        EXPECT_EQ(f.firmware(s).updatesEnded, 1);
    }
    EXPECT_TRUE(f.report.hasLine(QStringLiteral("Update program...")));
    EXPECT_TRUE(f.report.counts.contains(QStringLiteral("Update(42/42)")));
    EXPECT_TRUE(f.report.hasLine(QStringLiteral("Last update program time:2026-12-14 09:30:00")));
    EXPECT_TRUE(f.report.hasLine(QStringLiteral("Program version:0  Update value:0")));
    // The run's lines are framed by two lines of 58 asterisks.
    EXPECT_EQ(f.report.all.count(QString(58, u'*')), 2);
    EXPECT_FALSE(f.control.isBusy());
    // A plain program update asks for no pause.
    EXPECT_EQ(f.pauses, 0);
    // The day log has the run.
    EXPECT_TRUE(f.rig.folder.read(f.log.todayPath().section(u'/', -1)).contains("Update program..."));
}

TEST(ProgramUpdate, ShortFilesSendNoBlockAndLargeOnesGoWhole)
{
    struct Case {
        int length;
        int lastBlock;   // -1: none sent
    };
    // 0 and 8192 bytes reach no block past 31, so no block record goes, though the begin and
    // closing records still do. 8193 bytes send only block 32, and 1 MiB ends at block 4095.
    for (const Case c : {Case{0, -1}, Case{8192, -1}, Case{8193, 32}, Case{1 << 20, 4095}}) {
        UpdateFixture f;
        f.addScale(QStringLiteral("127.0.119.5"));
        ASSERT_TRUE(f.rig.start());
        f.select(1, QStringLiteral("127.0.119.5"));
        const QByteArray program = programBytes(c.length, quint32(c.length));
        ProgramUpdateRuns runs = f.runs();
        ASSERT_TRUE(runs.DownloadProgramFile(f.grid, f.file(QStringLiteral("p.hex"), program), false));
        EXPECT_EQ(f.report.marks.value(1), 'O') << c.length << f.report.all.join(u'\n').toStdString();
        const QStringList blocks = c.lastBlock < 0 ? QStringList() : blockRecords(32, c.lastBlock);
        // For 1 MiB only the flashed image is compared, not the record list.
        if (c.length < (1 << 20)) {
            EXPECT_EQ(f.sequence(0), QStringList({"14/1", "15/0", "14/1", "15/0"}) + blocks + QStringList{"15/1"})
                << c.length;
        }
        EXPECT_EQ(f.flashed(0), expectedImage(program)) << c.length;
        if (c.length == 8193) {   // block 32 holds the one byte, FFh after it, the value at 254..255
            const QByteArray b = f.flashed(0);
            EXPECT_EQ(b[0], program[8192]);
            EXPECT_EQ(b.mid(1, 253), QByteArray(253, char(0xFF)));
            EXPECT_EQ(b.mid(254), QByteArray(2, '\0'));
        }
        if (c.length == (1 << 20)) {
            // The file's last two bytes are left out because they are replaced by the update
            // value.
            EXPECT_EQ(f.flashed(0).left(1024 * 1024 - 8192 - 2), program.mid(8192, 1024 * 1024 - 8192 - 2));
        }
    }
}

TEST(ProgramUpdate, ARefusedBlockIsReportedAndTheNextScaleStillGetsItsUpdate)
{
    UpdateFixture f;
    f.addScale(QStringLiteral("127.0.119.11"));
    f.addScale(QStringLiteral("127.0.119.12"));
    ASSERT_TRUE(f.rig.start());
    scalesim::FaultRule refuse;
    refuse.kind = scalesim::FaultRule::Refuse;
    refuse.command = 15;
    refuse.sub = 40;
    refuse.count = 0;
    // Scale 0 refuses block 40.
    f.rig.sim.addFault(0, refuse);
    f.select(1, QStringLiteral("127.0.119.11"));
    f.select(2, QStringLiteral("127.0.119.12"));
    // 20 blocks past the first 8192 bytes, sent as records 32..51.
    const QByteArray program = programBytes(8192 + 20 * 256);
    ProgramUpdateRuns runs = f.runs();
    ASSERT_TRUE(runs.DownloadProgramFile(f.grid, f.file(QStringLiteral("p.hex"), program), false));

    EXPECT_EQ(f.report.marks.value(1), 'E');
    EXPECT_TRUE(f.report.hasLine(QStringLiteral("Communicate error!")));
    EXPECT_TRUE(f.report.anyLineContains(QStringLiteral("Block 40 of 51 was not taken")));
    EXPECT_EQ(f.firmware(0).updatesEnded, 0);              // no end record after the failure
    EXPECT_FALSE(f.sequence(0).contains(QStringLiteral("15/41")));
    // Only blocks 32..39 were taken before the refusal: 8 × 256 bytes.
    EXPECT_EQ(f.flashed(0), expectedImage(program).left(8 * 256));
    // The first scale's failure does not stop the run, and the second scale gets the whole image.
    EXPECT_EQ(f.report.marks.value(2), 'O');               // the run went on
    EXPECT_EQ(f.flashed(1), expectedImage(program));

    // Aborted after the failure (Esc): the next row is not touched.
    UpdateFixture g;
    g.addScale(QStringLiteral("127.0.119.13"));
    g.addScale(QStringLiteral("127.0.119.14"));
    ASSERT_TRUE(g.rig.start());
    g.rig.sim.addFault(0, refuse);
    g.select(1, QStringLiteral("127.0.119.13"));
    g.select(2, QStringLiteral("127.0.119.14"));
    ProgramUpdateRuns aborted = g.runs();
    // The pump callback sets the control's abort, so after the first row fails the second scale
    // receives no record.
    aborted.env().pump = [&g] { g.control.setAbort(); };
    ASSERT_TRUE(aborted.DownloadProgramFile(g.grid, g.file(QStringLiteral("p.hex"), program), false));
    EXPECT_EQ(g.report.marks.value(1), 'E');
    EXPECT_TRUE(g.sequence(1).isEmpty());
}

TEST(ProgramUpdate, NothingStartsWithoutFileOrPortOrWhileARunGoes)
{
    UpdateFixture f;
    f.addScale(QStringLiteral("127.0.119.21"));
    ASSERT_TRUE(f.rig.start());
    f.select(1, QStringLiteral("127.0.119.21"));
    ProgramUpdateRuns runs = f.runs();
    // A file that does not exist is refused, and the error names it.
    EXPECT_FALSE(runs.DownloadProgramFile(f.grid, f.rig.folder.file(QStringLiteral("missing.hex")), false));
    EXPECT_TRUE(runs.lastError().contains(QStringLiteral("missing.hex")));

    const QString path = f.file(QStringLiteral("p.hex"), programBytes(9000));
    // While the control is taken by another run, the update does not start; end() releases it
    // again.
    ASSERT_TRUE(f.control.tryBegin());
    EXPECT_FALSE(runs.DownloadProgramFile(f.grid, path, false));
    f.control.end();

    // A serial row whose port cannot be opened: the run ends before any scale.
    f.select(2, QStringLiteral("1234"));
    // COM9 is mapped to a device path that does not exist.
    f.rig.comm.setCommName(QStringLiteral("COM9"));
    tmk::SerialPortMap map;
    map.setDevice(9, f.rig.folder.file(QStringLiteral("no-such-tty")));
    f.rig.comm.setPortMap(map);
    EXPECT_FALSE(runs.DownloadProgramFile(f.grid, path, false));
    EXPECT_FALSE(runs.lastError().isEmpty());
    // Even network row 1 gets nothing, because the run ends before any scale is served.
    EXPECT_TRUE(f.sequence(0).isEmpty());
    EXPECT_FALSE(f.control.isBusy());
}

TEST(ProgramUpdate, ServiceAndDayCodeRequestsComeBeforeTheBegin)
{
    UpdateFixture f;
    f.addScale(QStringLiteral("127.0.119.31"));
    ASSERT_TRUE(f.rig.start());
    f.select(1, QStringLiteral("127.0.119.31"));
    // The day code for the clock's date goes into kDayCodeRow's Dept cell, and IsDayCodeMode holds
    // for that date only.
    f.grid.setText(kDayCodeRow, ScaleGrid::Dept,
                   QString::number(tmk::DayCode(kDefaultDayCodeSeed, f.clock.date())));
    EXPECT_TRUE(IsDayCodeMode(f.grid, kDefaultDayCodeSeed, f.clock.date()));
    EXPECT_FALSE(IsDayCodeMode(f.grid, kDefaultDayCodeSeed, f.clock.date().addDays(1)));
    ProgramUpdateRuns runs = f.runs();
    // With true, "14/16" and "14/3" come between the first "14/1" and "15/0", and each of the two
    // firmware counters goes up once.
    ASSERT_TRUE(runs.DownloadProgramFile(f.grid, f.file(QStringLiteral("p.hex"), programBytes(8192 + 256)), true));
    EXPECT_EQ(f.report.marks.value(1), 'O') << f.report.all.join(u'\n').toStdString();
    EXPECT_EQ(f.sequence(0), QStringList({"14/1", "14/16", "14/3", "15/0", "14/1", "15/0", "15/32", "15/1"}));
    EXPECT_EQ(f.firmware(0).factoryRequests, 1);
    EXPECT_EQ(f.firmware(0).dayCodeRequests, 1);

    // A scale that does not answer the day-code request is not updated.
    f.rig.sim.clearLog();
    scalesim::FaultRule silent;
    silent.kind = scalesim::FaultRule::Silence;
    silent.command = 14;
    silent.sub = 3;
    silent.count = 0;
    // Scale 0 stops answering 14/3, the day-code request.
    f.rig.sim.addFault(0, silent);
    // false is passed here, yet the day-code request is sent again and goes unanswered, and the
    // scale never reaches the begin record.
    ASSERT_TRUE(runs.DownloadProgramFile(f.grid, f.file(QStringLiteral("p.hex"), programBytes(8192 + 256)), false));
    EXPECT_EQ(f.report.marks.value(1), 'E');
    EXPECT_TRUE(f.report.hasLine(QStringLiteral("Connect...Error")));
    EXPECT_FALSE(f.sequence(0).contains(QStringLiteral("15/0")));
}

TEST(FactorySetup, FactoryBlockThenTheProgram)
{
    UpdateFixture f;
    f.addScale(QStringLiteral("127.0.119.41"));
    f.addScale(QStringLiteral("127.0.119.42"));
    ASSERT_TRUE(f.rig.start());
    f.select(1, QStringLiteral("127.0.119.41"));
    f.select(2, QStringLiteral("127.0.119.42"));
    const QByteArray program = programBytes(8192 + 3 * 256);
    f.file(QStringLiteral("prog.hex"), program);
    // byte[2] holds "x", which becomes the one reported problem.
    f.rig.folder.write(QStringLiteral("facconfig.ini"),
                       "[factory]\r\nbinFilePath=prog.hex\r\nbyte[1  ]=5\r\nbyte[2  ]=x\r\nbyte[255]=7\r\n");
    const FactoryConfig c = ReadFactoryConfig(f.rig.folder.path());

    ProgramUpdateRuns runs = f.runs();
    // Passing the problems makes the warning the run's first line.
    ASSERT_TRUE(runs.DownloadFactorySetup(f.grid, c.block, c.programFile, c.problems));
    // The settings file's warning opens the run's lines once, as it was read.
    ASSERT_FALSE(f.report.all.isEmpty());
    EXPECT_EQ(f.report.all.first(), QStringLiteral("facconfig.ini: byte[2  ] holds \"x\", which is no number; 0 is sent."));
    EXPECT_EQ(f.report.all.filter(QStringLiteral("facconfig.ini")).size(), 1);
    for (int s : {0, 1}) {
        EXPECT_EQ(f.report.marks.value(s + 1), 'O') << f.report.all.join(u'\n').toStdString();
        // Each scale takes "14/1", the factory block "80/0" and "14/16", then the same program
        // records as a plain update. 3 × 256 bytes give blocks 32..34.
        EXPECT_EQ(f.sequence(s), QStringList({"14/1", "80/0", "14/16", "15/0", "14/1", "15/0"}) + blockRecords(32, 34)
                                     + QStringList{"15/1"});
        EXPECT_EQ(f.firmware(s).factoryBlock, c.block);
        EXPECT_EQ(f.flashed(s), expectedImage(program));
    }
    EXPECT_TRUE(f.report.hasLine(QStringLiteral("下载工厂参数成功!")));
    EXPECT_EQ(f.report.all.count(QString(44, u'-')), 2);
    EXPECT_EQ(f.report.all.count(QString(47, u'*')), 1);
    // The sum of requested pauses is 10000 ms.
    EXPECT_EQ(f.pauses, 10000);   // the scales restart with the new program

    // IsDownkDownProg=0: only the factory blocks, whatever binFilePath says.
    f.rig.sim.clearLog();
    f.pauses = 0;
    f.rig.folder.write(QStringLiteral("facconfig.ini"), "[factory]\r\nIsDownkDownProg=0\r\nbinFilePath=prog.hex\r\n");
    const FactoryConfig only = ReadFactoryConfig(f.rig.folder.path());
    // No problems are passed this time, so no facconfig.ini line appears.
    ASSERT_TRUE(runs.DownloadFactorySetup(f.grid, only.block, only.programFile));
    EXPECT_FALSE(f.report.anyLineContains(QStringLiteral("facconfig.ini")));   // not the earlier run's
    EXPECT_EQ(f.sequence(0), QStringList({"14/1", "80/0"}));
    EXPECT_EQ(f.report.marks.value(1), 'O');
    EXPECT_FALSE(f.report.anyLineContains(QStringLiteral("Program version")));
    EXPECT_EQ(f.pauses, 0);

    // A refused factory block leaves the row marked 'E', though the program then goes in.
    f.rig.sim.clearLog();
    scalesim::FaultRule refuse;
    refuse.kind = scalesim::FaultRule::Refuse;
    refuse.command = 80;
    refuse.count = 0;
    // Scale 0 refuses every command-80 record.
    f.rig.sim.addFault(0, refuse);
    ASSERT_TRUE(runs.DownloadFactorySetup(f.grid, c.block, c.programFile));
    EXPECT_EQ(f.report.marks.value(1), 'E');
    // The program still goes in after the refused block, yet the row keeps its 'E'.
    EXPECT_TRUE(f.sequence(0).contains(QStringLiteral("15/1")));
    EXPECT_EQ(f.report.marks.value(2), 'O');
}

TEST(ProgramUpdate, SerialBusScale)
{
    UpdateFixture f;
    f.rig.addSerialScale(4321);
    ASSERT_TRUE(f.rig.start());
    tmk::SerialPortMap map;
    // Port 1 is mapped to the simulator's serial device and named COM1; the row's address is the
    // bus number 4321.
    map.setDevice(1, f.rig.sim.serialDevice());
    f.rig.comm.setPortMap(map);
    f.rig.comm.setCommName(QStringLiteral("COM1"));
    f.rig.comm.setRetryInterval(1500);
    f.select(1, QStringLiteral("4321"));
    // 8192 + 300 bytes give blocks 32 and 33, the second one partial.
    const QByteArray program = programBytes(8192 + 300);
    ProgramUpdateRuns runs = f.runs();
    ASSERT_TRUE(runs.DownloadProgramFile(f.grid, f.file(QStringLiteral("p.hex"), program), false))
        << runs.lastError().toStdString();
    EXPECT_EQ(f.report.marks.value(1), 'O') << f.report.all.join(u'\n').toStdString();
    EXPECT_EQ(f.flashed(0), expectedImage(program));
}

// A refused factory block and a refused program block are told in the run's language, and so
// is an update with no scale selected, which marks every row skipped and ends with its closing
// lines.
TEST(ProgramUpdate, RefusalsAndAnEmptySelectionSpeakTheRunsLanguage)
{
    tmk::AnsiCodec::setCurrent("GBK");   // the code page of the Chinese file
    testsupport::TempFolder lang;
    // The shipped Chinese language file is used, so the expected lines are its own texts.
    lang.write(QStringLiteral("tmk5824_cn.lng"), testsupport::shippedLanguageFile("scale_link", "tmk5824_cn.lng"));
    const tmk::LanguageFile chinese(lang.file(QStringLiteral("tmk5824_cn.lng")));

    UpdateFixture f;
    f.language = &chinese;
    f.addScale(QStringLiteral("127.0.119.51"));
    ASSERT_TRUE(f.rig.start());
    scalesim::FaultRule refuse;
    refuse.kind = scalesim::FaultRule::Refuse;
    refuse.command = 80;
    refuse.count = 0;
    f.rig.sim.addFault(0, refuse);
    // The same rule object is reused for a second rule: scale 0 also refuses block 40.
    refuse.command = 15;
    refuse.sub = 40;
    f.rig.sim.addFault(0, refuse);
    f.select(1, QStringLiteral("127.0.119.51"));
    const QString program = f.file(QStringLiteral("p.hex"), programBytes(8192 + 20 * 256));
    ProgramUpdateRuns runs = f.runs();
    ASSERT_TRUE(runs.DownloadFactorySetup(f.grid, QByteArray(256, '\xA6'), program, {}));
    // Both refusals are told in Chinese, and the row is marked 'E'.
    EXPECT_EQ(f.report.marks.value(1), 'E');
    EXPECT_TRUE(f.report.hasLine(QStringLiteral("秤未接收工厂参数块。"))) << f.report.all.join(u'\n').toStdString();
    EXPECT_TRUE(f.report.hasLine(QStringLiteral("第40块(共51块)未被接收：秤的程序不完整，必须重新发送。")));

    UpdateFixture none;
    none.language = &chinese;
    // No scale and no selected row: every row is marked 'S', a single line asks for a "Y" and an
    // address, and the run still ends with its time line and the 58-asterisk line.
    ProgramUpdateRuns idle = none.runs();
    ASSERT_TRUE(idle.DownloadProgramFile(none.grid, none.file(QStringLiteral("p.hex"), programBytes(8192)), false));
    for (int row = 1; row <= ScaleGrid::RowCount; ++row)
        ASSERT_EQ(none.report.marks.value(row), 'S') << row;
    EXPECT_TRUE(none.report.hasLine(QStringLiteral("没有选择秤：请用\"Y\"标记要更新的秤并填写其地址。")))
        << none.report.all.join(u'\n').toStdString();
    ASSERT_GE(none.report.all.size(), 2);
    EXPECT_EQ(none.report.all.last(), QString(58, u'*'));
    EXPECT_TRUE(none.report.anyLineContains(chinese.LangStr(QStringLiteral("sLastUpdate"))));
}
