// The parameter upload end to end: simulated scales over UDP, SYSTEM.CFG and the function
// block built from it again.
#include "core/base/ini_file.h"
#include "core/scale_packing.h"
#include "recording_report.h"
#include "scale_link/function_block.h"
#include "scale_link/parameter_upload.h"
#include "scale_link/scale_grid.h"
#include "scale_link/scale_transfer.h"
#include "scale_link/ui/set_fun_form.h"
#include "scale_rig.h"
#include "scale_sim/function_commands.h"

#include <QFile>
#include <QCheckBox>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace tmk5824;
using namespace testsupport;
using scalesim::SimScale;
using tmk::BarcodeElementTable;

namespace {

// The one SYSTEM.CFG section that every setting here is written to and read from.
const QString kDef = QStringLiteral("Default");

// A simulated rig with its own SYSTEM.CFG, element table, barcode format and scale grid. Each
// upload() wires these into a new ParameterUpload, and each download() into a new ScaleTransfer
// over the same connection.
struct UploadRig {
    // net picks the third octet of every scale address, so each test works in its own 127.0.net.x
    // range. Every format slot starts as the table's null element rather than zero.
    explicit UploadRig(int net) : m_net(net)
    {
        for (auto &s : format)
            s = elements.nullElement();
    }

    // The address comes from the scale count before the add, so scale k answers at 127.0.net.(k+1)
    // on port 5001.
    int addScale()
    {
        SimScale s;
        s.udpAddress = address(rig.sim.scaleCount());
        s.udpPort = 5001;
        return rig.sim.addScale(s);
    }
    // Selects a grid row (flag Y), names it and points it at the scale's address. The tests use
    // rows from 1.
    void row(int row, int scale)
    {
        grid.setText(row, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
        grid.setText(row, ScaleGrid::Name, QStringLiteral("Scale %1").arg(scale));
        grid.setText(row, ScaleGrid::Address, address(scale));
    }
    // A row flagged N is left out of the upload.
    void unselect(int row) { grid.setText(row, ScaleGrid::ScaleFlag, QStringLiteral("N")); }
    QString address(int scale) const { return QStringLiteral("127.0.%1.%2").arg(m_net).arg(scale + 1); }

    // Clears the report's lines and marks so that each call's marks are its own. It then runs one
    // upload with a fresh ScaleTransfer and returns that upload's result.
    bool upload()
    {
        report.all.clear();
        report.marks.clear();
        ScaleProfile profile;
        ScaleTransfer transfer(rig.comm, profile, report, rig.folder.path(), tmk::MemoryMap());
        ParameterUpload::Env env;
        env.programDir = rig.folder.path();
        env.cfg = &cfg;
        env.language = &report.language;
        env.grid = &grid;
        env.comm = &rig.comm;
        env.transfer = &transfer;
        env.control = &control;
        env.status = &report;
        env.log = &log;
        env.elements = &elements;
        env.format = &format;
        // Messages the upload would show, such as sSystemBusy, are collected instead.
        env.message = [this](const QString &m) { messages << m; };
        return ParameterUpload(env).UploadParameter1Click();
    }
    // Builds FUNCTION.USR from the settings and sends it to a scale, as Download function set does.
    bool download(int scale)
    {
        // PrepareFunction builds the function file in the program folder from cfg and format. A
        // failure returns before any connection is made.
        if (!PrepareFunction(rig.folder.path(), cfg, QString(), false, context, format, elements,
                             QDateTime::currentDateTime()))
            return false;
        ScaleProfile profile;
        ScaleTransfer transfer(rig.comm, profile, report, rig.folder.path(), tmk::MemoryMap());
        // TCP/IP mode, with the active target, host and port all set to this scale's address and
        // port 5001.
        rig.comm.setMode(tmk::tmTCPIP);
        rig.comm.SetActive(1, address(scale), 5001);
        rig.comm.setHost(address(scale));
        rig.comm.setPort(5001);
        // ConnectScale takes a number parsed from the dotted address; value() assumes the parse
        // succeeds.
        const quint32 a = tmk::TryParseScaleSN(address(scale), true).value();
        // The && chain stops at the first failure: there is no send without a connection, and no
        // disconnect call after a failed send.
        const bool ok = rig.comm.ConnectScale(a) && transfer.SendImageFile(ImgFunction) && rig.comm.DisconnectScale(a);
        // The active target is cleared whatever the outcome.
        rig.comm.SetActive(0, QString(), 0);
        return ok;
    }
    // The function block the simulated scale holds now.
    QByteArray held(int scale)
    {
        return rig.sim.withScale(scale, [](SimScale &s) { return s.state<scalesim::FunctionState>().block; });
    }
    // The block BuildFunctionData makes from the current cfg and format, for comparing with what a
    // scale holds.
    QByteArray built()
    {
        return BuildFunctionData(cfg, kDef, context, format, elements, QDateTime::currentDateTime());
    }
    // A copy of table element id with its digits, option and enabled flag set, ready to be put in
    // a format slot.
    tmk::TSetBarCode element(int id, int digits, int option = 0)
    {
        tmk::TSetBarCode e = elements.BarcodeElementById(id);
        e.Digits = quint8(digits);
        e.Option = option;
        e.Enabled = 1;
        return e;
    }
    // Writes one setting into the Default section.
    void set(const char *key, const QString &value) { cfg.writeString(kDef, QLatin1String(key), value); }

    ScaleRig rig;
    // rig is declared above cfg and log, so its folder exists before they are built from it;
    // reordering these members would break that.
    tmk::IniFile cfg{rig.folder.file(QStringLiteral("SYSTEM.CFG"))};
    BarcodeElementTable elements = BarcodeElementTable::builtIn(BarcodeElementTable::Kind::ScaleLink);
    BarcodeFormat format{};
    FunctionContext context;
    ScaleGrid grid;
    RecordingReport report;
    TransferControl control;
    DayLog log{rig.folder.path()};
    QStringList messages;

private:
    // Third address octet, set only by the constructor.
    int m_net;
};

// Data bytes 0..4 are the clock, which the scale keeps for itself.
QByteArray withoutClock(const QByteArray &block) { return block.mid(5); }

} // namespace

TEST(ParameterUpload, BuildUploadBuildGivesTheSameBlockForTwoScales)
{
    UploadRig u(83);
    u.addScale();
    u.addScale();
    ASSERT_TRUE(u.rig.start());

    // Scale 0: one set of values, a barcode with a constant II and a weight with decimals.
    u.set("Label type", QStringLiteral("3"));
    u.set("Heat time", QStringLiteral("-5"));
    u.set("Weight unit flag", QStringLiteral("1042"));
    u.set("Server IP", QStringLiteral("10.0.0.9"));
    u.set("All weight LabelType", QStringLiteral("c1"));
    u.set("ChkSYS_67_56", QStringLiteral("1"));
    u.set("Enable LabelType", QStringLiteral("1"));
    u.set("AD value", QStringLiteral("1536"));
    // The PIN goes through writePin and is read back with readPin, not as a plain setting.
    writePin(u.cfg, kDef, QStringLiteral("UnLock system password"), "4711");
    // Four slots from table elements 8, 1 (with option 3), 10 and 4. Slot 1's option is checked
    // again after the last upload.
    u.format[0] = u.element(8, 6);
    u.format[1] = u.element(1, 5, 3);
    u.format[2] = u.element(10, 2);
    u.format[3] = u.element(4, 5);
    ASSERT_TRUE(u.download(0));
    const QByteArray first = u.held(0);

    // Scale 1: other values.
    u.set("Label type", QStringLiteral("8"));
    u.set("Print Background", QStringLiteral("0"));
    u.set("Server IP", QStringLiteral("172.16.5.1"));
    u.set("All weight LabelType", QString());
    writePin(u.cfg, kDef, QStringLiteral("UnLock system password"), "1");
    // Scale 1 gets a different slot 2 and an empty slot 3, so its block differs from scale 0's.
    u.format[2] = u.element(4, 6 | 8);
    u.format[3] = u.elements.nullElement();
    ASSERT_TRUE(u.download(1));
    const QByteArray second = u.held(1);
    // The two blocks must differ past the clock, or the later comparisons could not tell which
    // scale's block the upload kept.
    ASSERT_NE(withoutClock(first), withoutClock(second));
    EXPECT_EQ(scalesim::decodeFunctionBlock(first).systemPin, QStringLiteral("4711"));
    EXPECT_EQ(scalesim::decodeFunctionBlock(second).serverIp, QStringLiteral("172.16.5.1"));

    // The settings are forgotten; both scales are read, the second one wins.
    QFile::remove(u.cfg.fileName());
    u.format = {};
    // Rows 1 and 2 hold scales 0 and 1, read in that order.
    u.row(1, 0);
    u.row(2, 1);
    u.rig.sim.clearLog();   // the downloads read their blocks back with 108 too
    ASSERT_TRUE(u.upload());
    // Each row read is marked O; row 3, after the selected rows, is marked S.
    EXPECT_EQ(u.report.marks.value(1), 'O');
    EXPECT_EQ(u.report.marks.value(2), 'O');
    EXPECT_EQ(u.report.marks.value(3), 'S');
    // Command 108 is logged twice, once for each selected scale.
    EXPECT_EQ(u.rig.logCount(108, 0), 2);
    // Rebuilding from the uploaded settings gives scale 1's block, and the raw block is also kept
    // as UpLoadParameter.hex.
    EXPECT_EQ(withoutClock(u.built()), withoutClock(second));
    const QByteArray raw = u.rig.folder.read(QStringLiteral("UpLoadParameter.hex"));
    EXPECT_EQ(withoutClock(raw), withoutClock(second));
    EXPECT_EQ(u.cfg.readString(kDef, QStringLiteral("Label type"), {}), QStringLiteral("8"));
    EXPECT_TRUE(u.report.hasLine(QStringLiteral("UpLoad Parameter")));
    EXPECT_TRUE(u.report.anyLineContains(QStringLiteral("sLastUploadAccount")));

    // The first scale alone.
    u.unselect(2);
    ASSERT_TRUE(u.upload());
    EXPECT_EQ(withoutClock(u.built()), withoutClock(first));
    EXPECT_EQ(u.format[1].Option, 3);
    EXPECT_EQ(readPin(u.cfg, kDef, QStringLiteral("UnLock system password")), QByteArray("4711"));
}

TEST(ParameterUpload, NoAnswerEndsTheRowAndTheRunCleanly)
{
    UploadRig u(84);
    u.addScale();
    u.addScale();
    ASSERT_TRUE(u.rig.start());
    // Scale 0 is made silent to command 108.
    scalesim::FaultRule silent;
    silent.kind = scalesim::FaultRule::Silence;
    silent.command = 108;
    silent.count = 0;
    u.rig.sim.addFault(0, silent);
    u.row(1, 0);
    u.row(2, 1);
    // Set before the upload so that it can be seen to survive the failed run.
    u.set("Label type", QStringLiteral("9"));
    EXPECT_FALSE(u.upload());
    // Row 1 is marked E and row 2 is never tried.
    EXPECT_EQ(u.report.marks.value(1), 'E');
    EXPECT_FALSE(u.report.marks.contains(2));                   // the run ended there
    EXPECT_EQ(u.rig.logCount(14, 2), 1);                        // let go of the scale
    EXPECT_FALSE(u.rig.comm.isActive());
    EXPECT_TRUE(u.report.anyLineContains(QStringLiteral("sLastUploadAccount")));
    // The day log is still written, the setting is kept, and no upload file is left behind.
    EXPECT_TRUE(QFile::exists(u.log.todayPath()));
    EXPECT_EQ(u.cfg.readString(kDef, QStringLiteral("Label type"), {}), QStringLiteral("9"));
    EXPECT_FALSE(QFile::exists(u.rig.folder.file(QStringLiteral("UpLoadParameter.hex"))));
}

TEST(ParameterUpload, RefusedWhileAnotherTransferRuns)
{
    UploadRig u(85);
    u.addScale();
    ASSERT_TRUE(u.rig.start());
    u.row(1, 0);
    // Another transfer holds the control, so the upload must refuse with sSystemBusy and send
    // nothing. end() then releases it.
    ASSERT_TRUE(u.control.tryBegin());
    EXPECT_FALSE(u.upload());
    EXPECT_EQ(u.messages, QStringList{QStringLiteral("sSystemBusy")});
    EXPECT_EQ(u.rig.logCount(108), 0);
    u.control.end();
}

// Byte 105 carries "Enable BarCodeType" (low nibble) and "Enable LabelType" (high nibble). A
// block with 21h, uploaded, must open in the function settings and go back to a scale as it came.
TEST(ParameterUpload, EnabledBarcodeAndLabelKindsOpenInTheFormAndGoBackAsTheyCame)
{
    UploadRig u(138);
    u.addScale();
    u.addScale();
    ASSERT_TRUE(u.rig.start());
    // The block built from the default settings, with only byte 105 changed to 21h, is placed in
    // scale 0's memory.
    QByteArray block = u.built();
    block[105] = char(0x21);
    u.rig.sim.withScale(0, [&](SimScale &s) {
        s.state<scalesim::FunctionState>().block = block;
        // withScale hands back what its callback returns, so the callback needs some return value.
        return 0;
    });
    u.row(1, 0);
    ASSERT_TRUE(u.upload());
    // 21h splits into 1 for Enable BarCodeType and 2 for Enable LabelType.
    EXPECT_EQ(u.cfg.readString(kDef, QStringLiteral("Enable BarCodeType"), {}), QStringLiteral("1"));
    EXPECT_EQ(u.cfg.readString(kDef, QStringLiteral("Enable LabelType"), {}), QStringLiteral("2"));

    RecordingReport texts;
    TSetFunForm::Options o;
    o.languageCode = QStringLiteral("CHINESE");
    TSetFunForm::Hooks h;
    h.message = [&](const QString &m) { u.messages << m; };
    bool sent = false;
    // The form's DownSetFunBtn calls this hook, which sends the current settings to scale 1.
    h.download = [&] { sent = u.download(1); };
    TSetFunForm form(u.cfg, texts.language, u.elements, u.format, o, h);
    // Both boxes open checked from the nonzero nibbles.
    EXPECT_TRUE(form.check(QStringLiteral("ChkEnableBarCode"))->isChecked());
    EXPECT_TRUE(form.check(QStringLiteral("chkEnableLabelType"))->isChecked());
    form.findChild<QPushButton *>(QStringLiteral("DownSetFunBtn"))->click();
    ASSERT_TRUE(sent);
    // Scale 1 receives byte 105 as 21h again and, past the clock, the whole block exactly as scale
    // 0 held it.
    EXPECT_EQ(quint8(u.held(1).at(105)), 0x21);
    EXPECT_EQ(withoutClock(u.held(1)), withoutClock(block));
}

// "Use Message2" (byte 83) read from a scale, or saved by the function settings form on
// closing, sets the program's message-2 switch at once: the next PLU download builds byte 51
// from it without a restart.
TEST(ParameterUpload, UseMessageTwoSetsTheProgramSwitchAtOnce)
{
    UploadRig u(139);
    u.addScale();
    ASSERT_TRUE(u.rig.start());
    u.row(1, 0);
    // byte83 is the value placed on the scale, before the switch's starting value, and after the
    // value expected once the upload is done.
    struct Case {
        quint8 byte83;
        bool before, after;
    };
    // All four combinations: in each one the switch ends as byte 83 says, whatever it was before.
    for (const Case c : {Case{1, false, true}, Case{0, true, false}, Case{1, true, true}, Case{0, false, false}}) {
        // Each pass starts from the built block with only byte 83 changed.
        QByteArray block = u.built();
        block[83] = char(c.byte83);
        u.rig.sim.withScale(0, [&](SimScale &s) {
            s.state<scalesim::FunctionState>().block = block;
            return 0;
        });
        bool useMessage2 = c.before;
        // The Env is filled in by hand because upload() sets no useMessage2 pointer.
        ParameterUpload::Env env;
        u.report.all.clear();
        ScaleProfile profile;
        ScaleTransfer transfer(u.rig.comm, profile, u.report, u.rig.folder.path(), tmk::MemoryMap());
        env.programDir = u.rig.folder.path();
        env.cfg = &u.cfg;
        env.language = &u.report.language;
        env.grid = &u.grid;
        env.comm = &u.rig.comm;
        env.transfer = &transfer;
        env.control = &u.control;
        env.status = &u.report;
        env.log = &u.log;
        env.elements = &u.elements;
        env.format = &u.format;
        // The switch the upload writes through.
        env.useMessage2 = &useMessage2;
        ASSERT_TRUE(ParameterUpload(env).UploadParameter1Click()) << int(c.byte83) << c.before;
        EXPECT_EQ(useMessage2, c.after) << int(c.byte83) << c.before;
    }

    // The form: what its check box holds on closing, whatever the switch was.
    RecordingReport texts;
    for (const bool checked : {true, false}) {
        TSetFunForm::Options o;
        o.languageCode = QStringLiteral("ENGLISH");
        TSetFunForm::Hooks h;
        h.message = [&](const QString &m) { u.messages << m; };
        // The switch starts opposite to the box, so any match afterwards must come from the hook.
        bool useMessage2 = !checked;
        int calls = 0;
        // Counts the calls, because closing must call the hook exactly once.
        h.useMessage2 = [&](bool on) {
            useMessage2 = on;
            ++calls;
        };
        TSetFunForm form(u.cfg, texts.language, u.elements, u.format, o, h);
        // The Msg1only box: its state on closing is what both the hook and Use Message2 receive.
        form.check(QStringLiteral("Msg1only"))->setChecked(checked);
        form.accept();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(useMessage2, checked);
        // The default passed to readBool is the opposite value, so a missing key would fail this
        // check.
        EXPECT_EQ(u.cfg.readBool(kDef, QStringLiteral("Use Message2"), !checked), checked);
    }
}
