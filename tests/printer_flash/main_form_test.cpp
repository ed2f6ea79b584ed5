// The flash tool's main window on the offscreen platform, driving the simulated printer.
#include "worker_support.h"

#include "printer_flash/flash_formats.h"
#include "printer_flash/ui/main_form.h"
#include "tools/isp_sim/isp_sim.h"
#include "tools/printer_loader_sim/printer_loader_sim.h"

#include "core/base/ini_file.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace romflash;

namespace {

// The window with its questions answered by the test and its message boxes collected.
class TestWindow : public TfrmMain {
public:
    using TfrmMain::TfrmMain;
    QStringList openAnswers;
    QString saveAnswer;
    QStringList fontPara; // cmd, para
    QStringList readPara; // cmd, para, len
    QStringList messages;
    int saveAsked = 0;

    template <typename T> T *child(const char *name) { return findChild<T *>(QString::fromLatin1(name)); }
    QStringList memo() { return child<QPlainTextEdit>("memo")->toPlainText().split(u'\n'); }
    // The memo line `back` lines from the end (1 is the last), or an empty text when the memo is shorter.
    QString memoFromEnd(int back)
    {
        const QStringList lines = memo();
        return lines.value(lines.size() - back);
    }
    bool memoHas(const QString &prefix)
    {
        const QStringList lines = memo();
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(prefix); });
    }
    void trigger(const char *action) { child<QAction>(action)->trigger(); }
    void setPort(const QString &port) { child<QComboBox>("comboPort")->setCurrentText(port); }

protected:
    QString chooseOpenFile(const QString &) override { return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst(); }
    QString chooseSaveFile(const QString &, const QString &) override
    {
        ++saveAsked;
        return saveAnswer;
    }
    bool askFontPara(QString &cmd, QString &para) override
    {
        if (fontPara.size() != 2)
            return false;
        cmd = fontPara[0];
        para = fontPara[1];
        return true;
    }
    bool askReadPara(QString &cmd, QString &para, QString &len) override
    {
        EXPECT_EQ(cmd, "0x2c");
        if (readPara.size() != 3)
            return false;
        std::tie(cmd, para, len) = std::tuple(readPara[0], readPara[1], readPara[2]);
        return true;
    }
    void showMessage(QMessageBox::Icon, const QString &caption, const QString &text) override
    {
        messages << (caption.isEmpty() ? text : caption + u'|' + text);
    }
};

QByteArray bootImage()
{
    QByteArray image(600, '\x42');
    for (int v = 0; v < 8; ++v)
        image.replace(4 * v, 4, QByteArray::fromHex("18f09fe5"));
    return image;
}

// A valid update file: its length at offset 4 and its words summing to zero.
QByteArray updateFile(int size)
{
    QByteArray file(size, '\x11');
    for (int i = 0; i < 4; ++i)
        file[4 + i] = char(size >> (8 * i));
    quint32 sum = 0;
    for (int at = 0; at + 4 <= size - 4; at += 4)
        sum += wordAt(file, at);
    const quint32 last = 0u - sum;
    for (int i = 0; i < 4; ++i)
        file[size - 4 + i] = char(last >> (8 * i));
    return file;
}

const char *kIni = "[COMMUNICATION]\r\nCOM=TCP/IP\r\n"
                   "[ISP]\r\nBAUDRATE=115200\r\nFILE=boot.bin\r\nCPU=LPC2103\r\n"
                   "[CPU]\r\nLPC2101=8K\r\nLPC2103=32K\r\n"
                   "[LPC2101]\r\nSECTORS=1\r\nRAM ADDRESS=0x40000300\r\nRUN ADDRESS=$100\r\nRUN MODE=1\r\n"
                   "[LPC2103]\r\nSECTORS=7\r\nRAM ADDRESS=0x40000200\r\n"
                   "[UPDATE]\r\nSTART BAUDRATE=9600\r\nBAUDRATE=12345\r\nWINDOWS=3\r\nFILE=program.bin\r\n"
                   "[FONT]\r\nWINDOWS=2\r\nCOUNT=2\r\nCmd1=45\r\nPara1=4096\r\nFILE1=fonts/a.fnt\r\n"
                   "Cmd2=300\r\nPara2=0\r\nFILE2=b.fnt\r\n";

TEST(MainForm, SettingsLoadAndSaveWithTheWindow)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("iap.ini"), kIni);
    {
        TestWindow window(folder.path());
        EXPECT_EQ(window.windowTitle(), "LPC2103 PRINTER");
        EXPECT_EQ(window.child<QComboBox>("comboPort")->currentText(), "TCP/IP");
        EXPECT_EQ(window.child<QComboBox>("comboCpu")->currentText(), "LPC2103");
        EXPECT_EQ(window.cpuSettings().sectors, 7);
        // Choosing the first CPU reads its values like any other.
        window.child<QComboBox>("comboCpu")->setCurrentIndex(0);
        const CpuSettings first = window.cpuSettings();
        EXPECT_EQ(first.sectors, 1);
        EXPECT_EQ(first.ramAddress, 0x40000300u);
        EXPECT_EQ(first.runAddress, 0x100u);
        EXPECT_TRUE(first.thumb);
        // A rate that is not in the list leaves that list without a selection.
        EXPECT_EQ(window.child<QComboBox>("comboUpdateDown")->currentIndex(), -1);
        EXPECT_EQ(window.child<QComboBox>("comboUpdateWindows")->currentText(), "3");
        auto *fonts = window.child<QListWidget>("listFont");
        ASSERT_EQ(fonts->count(), 2);
        EXPECT_EQ(fonts->item(0)->text(), "2D     1000 fonts/a.fnt");
        window.child<QLineEdit>("editUpdateFile")->setText(QStringLiteral("other.bin"));
    }
    // Closing saved everything, the line that does not read back (Cmd 300) included.
    const tmk::IniFile ini(folder.file(QStringLiteral("iap.ini")));
    EXPECT_EQ(ini.readString("UPDATE", "FILE", ""), "other.bin");
    EXPECT_EQ(ini.readString("ISP", "CPU", ""), "LPC2101");
    EXPECT_EQ(ini.readString("FONT", "Cmd2", ""), "300");
    EXPECT_EQ(ini.readString("FONT", "Para1", ""), "4096");
    EXPECT_EQ(ini.readString("LPC2101", "RAM ADDRESS", ""), "0x40000300");

    // Saved to another file, the CPU list goes along; an empty folder gives the defaults, and a
    // saved port that is gone gives way to the first listed one.
    testsupport::TempFolder empty;
    empty.write(QStringLiteral("iap.ini"), "[COMMUNICATION]\r\nCOM=/dev/gone-tty\r\n");
    TestWindow window(empty.path());
    EXPECT_EQ(window.child<QComboBox>("comboPort")->currentIndex(), 0);
    EXPECT_NE(window.child<QComboBox>("comboPort")->currentText(), "/dev/gone-tty");
    EXPECT_EQ(window.child<QComboBox>("comboCpu")->count(), 0);
    EXPECT_EQ(window.cpuSettings().ramAddress, 0u);
    window.openAnswers = {folder.file(QStringLiteral("iap.ini"))};
    window.trigger("Loadinifile1");
    EXPECT_EQ(window.child<QComboBox>("comboCpu")->count(), 2);
    window.saveAnswer = empty.file(QStringLiteral("copy.ini"));
    window.trigger("Saveinifile1");
    EXPECT_EQ(tmk::IniFile(window.saveAnswer).readInteger("LPC2101", "SECTORS", 0), 1);
}

TEST(MainForm, FontListEditing)
{
    testsupport::TempFolder folder;
    TestWindow window(folder.path());
    auto *list = window.child<QListWidget>("listFont");
    // A command above FFh would not fit the line and is refused.
    window.openAnswers = {folder.file(QStringLiteral("x.fnt"))};
    window.fontPara = {QStringLiteral("0x100"), QStringLiteral("0")};
    window.trigger("actAddFontFile");
    EXPECT_EQ(window.messages, QStringList{"Cmd or Para ERROR"});
    EXPECT_EQ(list->count(), 0);

    for (const char *name : {"x.fnt", "y.fnt"}) {
        window.openAnswers = {folder.file(QString::fromLatin1(name))};
        window.fontPara = {QStringLiteral("$2d"), QStringLiteral("0x8000")};
        window.trigger("actAddFontFile");
    }
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "2D     8000 x.fnt");
    list->setCurrentRow(0);
    EXPECT_FALSE(window.child<QAction>("actUpFontFile")->isEnabled());
    EXPECT_TRUE(window.child<QAction>("actDownFontFile")->isEnabled());
    window.trigger("actDownFontFile");
    EXPECT_EQ(list->item(1)->text(), "2D     8000 x.fnt");
    EXPECT_FALSE(window.child<QAction>("actDownFontFile")->isEnabled());
    window.trigger("actDeleteFontFile");
    EXPECT_EQ(list->count(), 1);
}

TEST(MainForm, IspCommandChecksTheFileAndFlashesThroughTheWindow)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("iap.ini"), kIni);
    // A typed port path (here a symbolic link to the boot loader's line) works like a listed port.
    sim::IspSim device(sim::IspSim::Options{false, 0, folder.file(QStringLiteral("lpc"))});
    ASSERT_TRUE(device.start());
    TestWindow window(folder.path());
    window.setPort(device.portPath());

    // Refused before any job: missing, too short, too big.
    const std::pair<QByteArray, const char *> refused[] = {
        {QByteArray(), "File: %1 not exist"},
        {QByteArray(20, 'x'), "BOOT file invalid"},
        {bootImage() + QByteArray(4096, '\0'), "BOOT file is too big"},
    };
    for (const auto &[bytes, message] : refused) {
        QFile::remove(folder.file(QStringLiteral("boot.bin")));
        if (!bytes.isEmpty())
            folder.write(QStringLiteral("boot.bin"), bytes);
        window.messages.clear();
        window.trigger("actISP");
        EXPECT_EQ(window.messages,
                  QStringList{QString::fromLatin1(message).replace(QLatin1String("%1"), folder.file(QStringLiteral("boot.bin")))});
    }
    EXPECT_TRUE(device.commands().isEmpty());

    folder.write(QStringLiteral("boot.bin"), bootImage());
    window.messages.clear();
    window.trigger("actISP");
    EXPECT_TRUE(window.messages.isEmpty());
    EXPECT_TRUE(window.memo().last().startsWith("ISP Time used: ")) << window.memo().join('\n').toStdString();
    EXPECT_TRUE(device.userCodeValid());
    EXPECT_EQ(device.flash().mid(32, 500), bootImage().mid(32, 500));
    EXPECT_TRUE(window.child<QAction>("actISP")->isEnabled());
}

// The demo as scripts/run.sh lays it out: the shipped settings with the simulated boot loader's
// port and the shipped demo boot file chosen. Its ISP job runs at the first try; a boot file
// fills sector 0 (4 KB) at most.
TEST(MainForm, TheDemoBootFileFlashesAndBootFilesFillSectorZeroAtMost)
{
    testsupport::TempFolder folder;
    const QDir bin(testsupport::programBinDir());
    for (const char *f : {"iap.ini", "demo-boot.bin"})
        ASSERT_TRUE(QFile::copy(bin.filePath(QLatin1String(f)), folder.file(QLatin1String(f)))) << f;
    sim::IspSim device(sim::IspSim::Options{false, 0, QString()});
    ASSERT_TRUE(device.start());
    {
        tmk::IniFile ini(folder.file(QStringLiteral("iap.ini")));
        ASSERT_TRUE(ini.readString(QStringLiteral("ISP"), QStringLiteral("FILE"), QStringLiteral("x")).isEmpty());
        ini.writeString(QStringLiteral("COMMUNICATION"), QStringLiteral("COM"), device.portPath());
        ini.writeString(QStringLiteral("ISP"), QStringLiteral("FILE"), QStringLiteral("demo-boot.bin"));
    }
    const QByteArray boot = folder.read(QStringLiteral("demo-boot.bin"));
    ASSERT_GE(boot.size(), 32);
    ASSERT_LE(boot.size(), kMaxBootFileSize);
    {
        TestWindow window(folder.path());
        window.trigger("actISP");
        EXPECT_TRUE(window.messages.isEmpty()) << window.messages.join(u'\n').toStdString();
        EXPECT_TRUE(window.memo().last().startsWith("ISP Time used: ")) << window.memo().join('\n').toStdString();
        EXPECT_TRUE(device.userCodeValid());
        EXPECT_EQ(device.flash().left(boot.size()).mid(0x18), boot.mid(0x18));   // the reserved vector carries the sum
    }

    // 4096 bytes go whole into sector 0; one byte more is refused before anything is sent.
    QByteArray full = bootImage();
    full.resize(kMaxBootFileSize, '\x5a');
    folder.write(QStringLiteral("demo-boot.bin"), full);
    {
        TestWindow window(folder.path());
        window.trigger("actISP");
        EXPECT_TRUE(window.messages.isEmpty()) << window.messages.join(u'\n').toStdString();
        EXPECT_EQ(device.flash().mid(32, kMaxBootFileSize - 32), full.mid(32));
        const qint64 before = device.bytesIn();
        folder.write(QStringLiteral("demo-boot.bin"), full + 'x');
        window.trigger("actISP");
        EXPECT_EQ(window.messages, QStringList{QStringLiteral("BOOT file is too big")});
        EXPECT_EQ(device.bytesIn(), before);
    }
}

// Each job's outcome replaces the last one's in the status bar and on the job's page: a failed
// job never leaves the last success's progress or time there.
TEST(MainForm, EachOutcomeReplacesTheLastWhereTheUserLooks)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("iap.ini"), kIni);
    folder.write(QStringLiteral("boot.bin"), bootImage());
    sim::IspSim device(sim::IspSim::Options{false, 0, QString()});
    ASSERT_TRUE(device.start());
    TestWindow window(folder.path());
    auto *status1 = window.child<QLabel>("status1");
    auto *status2 = window.child<QLabel>("status2");
    auto *ispResult = window.child<QLabel>("ispResult");
    ASSERT_TRUE(ispResult);

    window.setPort(device.portPath());
    window.trigger("actISP");
    ASSERT_TRUE(window.memo().last().startsWith("ISP Time used: ")) << window.memo().join('\n').toStdString();
    EXPECT_EQ(ispResult->text(), window.memo().last());
    EXPECT_EQ(status2->text(), window.memo().last());

    // The port is gone: the job fails at once.
    window.setPort(folder.file(QStringLiteral("no-such-port")));
    window.trigger("actISP");
    ASSERT_TRUE(window.memo().last().startsWith("ERROR:")) << window.memo().join('\n').toStdString();
    EXPECT_EQ(ispResult->text(), window.memo().last());
    EXPECT_EQ(status2->text(), window.memo().last());
    EXPECT_FALSE(status1->text().startsWith(QStringLiteral("Finished"))) << status1->text().toStdString();

    // A file refused before any job: the last outcome is replaced by why nothing was started.
    window.setPort(device.portPath());
    window.trigger("actISP");
    ASSERT_TRUE(ispResult->text().startsWith(QStringLiteral("ISP Time used: ")));
    QFile::remove(folder.file(QStringLiteral("boot.bin")));
    window.trigger("actISP");
    EXPECT_TRUE(ispResult->text().startsWith(QStringLiteral("ISP not started: "))) << ispResult->text().toStdString();
    EXPECT_TRUE(ispResult->text().contains(QStringLiteral("boot.bin"))) << ispResult->text().toStdString();
    EXPECT_TRUE(status1->text().isEmpty());
    EXPECT_EQ(status2->text(), ispResult->text());
}

// The window opens placed within the screen's free part (never left to open under a panel). The
// status bar gives the result line all the room but what the progress's text needs; the window
// keeps the width the user gave it and shortens a line it cannot show whole, whole in its hint.
TEST(MainForm, TheWindowOpensOnTheFreeScreenAndTheStatusBarMakesRoomForTheResult)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("iap.ini"), kIni);
    folder.write(QStringLiteral("boot.bin"), bootImage());
    // A port reached through a link in a folder, as in the demo: a long result line.
    const QString link = folder.file(QStringLiteral("demo-isp"));
    sim::IspSim device(sim::IspSim::Options{false, 0, link});
    ASSERT_TRUE(device.start());
    TestWindow window(folder.path());
    EXPECT_TRUE(window.testAttribute(Qt::WA_Moved));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect free = window.screen()->availableGeometry();
    EXPECT_TRUE(free.contains(window.frameGeometry())) << window.frameGeometry().x() << "," << window.frameGeometry().y();
    auto *status1 = window.child<QLabel>("status1");
    auto *status2 = window.child<QLabel>("status2");
    window.resize(500, window.height());
    QCoreApplication::processEvents();
    const int wide = window.width(); // as narrow as the window's own parts let it be
    EXPECT_LE(status1->width(), status1->fontMetrics().horizontalAdvance(progressText(0x7FFFFF00, 0x7FFFFF00)) + 16);
    window.setPort(link);
    window.trigger("actISP");
    ASSERT_TRUE(status2->text().startsWith("ISP Time used: ")) << status2->text().toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.width(), wide);
    status2->repaint();
    if (status2->fontMetrics().horizontalAdvance(status2->text()) > status2->contentsRect().width()) {
        EXPECT_EQ(status2->toolTip(), status2->text());
    }
    EXPECT_TRUE(free.contains(window.frameGeometry()));
    EXPECT_GE(status2->width(), window.width() - status1->width() - 40);
}

// Each outcome says in its result line what happened and why: what a job did and through which
// port, which port could not be opened and why, what was missing before a job could start, and
// a saved port that is not there any more.
TEST(MainForm, TheResultLineSaysWhatHappenedAndWhy)
{
    testsupport::TempFolder folder;
    QByteArray ini = kIni;
    ini.replace("COM=TCP/IP", "COM=/dev/no-such-port-58");
    ini.replace("BAUDRATE=12345", "BAUDRATE=115200");
    folder.write(QStringLiteral("iap.ini"), ini);
    folder.write(QStringLiteral("boot.bin"), bootImage());
    sim::IspSim device(sim::IspSim::Options{false, 0, QString()});
    ASSERT_TRUE(device.start());
    TestWindow window(folder.path());
    auto *status2 = window.child<QLabel>("status2");
    auto *ispResult = window.child<QLabel>("ispResult");
    auto *updateResult = window.child<QLabel>("updateResult");
    ASSERT_TRUE(ispResult && updateResult && status2);
    const QString chosen = window.child<QComboBox>("comboPort")->currentText();
    EXPECT_TRUE(window.memoHas(QStringLiteral("The saved port /dev/no-such-port-58 is not there; ") + chosen
                               + QStringLiteral(" is chosen instead.")))
        << window.memo().join('\n').toStdString();

    struct Case {
        const char *name;
        std::function<void()> act;
        QLabel *result;
        QStringList says;   // parts of the result line
    };
    const QString missing = folder.file(QStringLiteral("gone"));
    const Case cases[] = {
        {"ISP done", [&] { window.setPort(device.portPath()); window.trigger("actISP"); }, ispResult,
         {QStringLiteral("ISP Time used: "), QStringLiteral("; boot.bin (600 bytes) written to the flash through ")
                                                   + device.portPath() + QStringLiteral(" and started.")}},
        {"ISP on a port that is not there", [&] { window.setPort(missing); window.trigger("actISP"); }, ispResult,
         {QStringLiteral("ERROR:Unable to open the selected com port (there is no serial port ") + missing + u')'}},
        {"UPDATE without a file", [&] {
             window.child<QLineEdit>("editUpdateFile")->clear();
             window.trigger("actIAP");
         }, updateResult,
         {QStringLiteral("UPDATE not started: no program file is chosen on the UPDATE page.")}},
        {"UPDATE with a file that is not there", [&] {
             window.child<QLineEdit>("editUpdateFile")->setText(QStringLiteral("program.bin"));
             window.trigger("actIAP");
         }, updateResult,
         {QStringLiteral("UPDATE not started: "), QStringLiteral("program.bin")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        for (const QString &part : c.says)
            EXPECT_TRUE(c.result->text().contains(part)) << c.result->text().toStdString() << '\n' << part.toStdString();
        EXPECT_EQ(status2->text(), c.result->text());
        EXPECT_EQ(window.memo().last(), c.result->text());
    }
}

// A sector count or ISP rate from a broken settings file is refused with a message that names
// what the user sees, before anything goes to the boot loader.
TEST(MainForm, IspSettingsAreCheckedBeforeAnythingIsSent)
{
    struct Case {
        const char *from;
        const char *to;
        const char *message;
    };
    const Case cases[] = {
        {"[LPC2103]\r\nSECTORS=7", "[LPC2103]\r\nSECTORS=22",
         "SECTORS of CPU LPC2103 is 22; the last sector to erase must be from 0 to 21"},
        {"[LPC2103]\r\nSECTORS=7", "[LPC2103]\r\nSECTORS=-1",
         "SECTORS of CPU LPC2103 is -1; the last sector to erase must be from 0 to 21"},
        {"BAUDRATE=115200", "BAUDRATE=0", "No baud rate chosen in \"Baudrate:\" of the ISP page"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.to);
        testsupport::TempFolder folder;
        folder.write(QStringLiteral("iap.ini"), QByteArray(kIni).replace(c.from, c.to));
        folder.write(QStringLiteral("boot.bin"), bootImage());
        sim::IspSim device(sim::IspSim::Options{false, 0, QString()});
        ASSERT_TRUE(device.start());
        TestWindow window(folder.path());
        window.setPort(device.portPath());
        window.trigger("actISP");
        EXPECT_EQ(window.messages, QStringList{QString::fromLatin1(c.message)});
        EXPECT_EQ(device.bytesIn(), 0);
    }
}

TEST(MainForm, UpdateReadAndTestOverUdp)
{
    testsupport::TempFolder folder;
    sim::PrinterLoaderSim::Options options;
    options.serial = false;
    options.udp = true;
    options.udpAddress = QStringLiteral("127.0.0.31");
    options.udpPort = 0;
    sim::PrinterLoaderSim printer(options);
    ASSERT_TRUE(printer.start());
    TestWindow window(folder.path());
    window.setPort(kUdpPortName);
    window.child<QLineEdit>("editIp")->setText(options.udpAddress);
    window.child<QLineEdit>("editUdpPort")->setText(QString::number(printer.udpPort()));
    window.child<QLineEdit>("editUpdateFile")->setText(QStringLiteral("program.bin"));

    // An update file that fails its checks gives a message and no job.
    folder.write(QStringLiteral("program.bin"), updateFile(512).left(255));
    window.trigger("actIAP");
    EXPECT_EQ(window.messages, QStringList{"IAP for LPC2103 Printer|Invalid file"});
    EXPECT_TRUE(printer.frames().isEmpty());

    folder.write(QStringLiteral("program.bin"), updateFile(512));
    window.trigger("actIAP");
    QStringList memo = window.memo();
    ASSERT_GE(memo.size(), 4);
    EXPECT_EQ(memo.mid(memo.size() - 4, 3),
              (QStringList{"Update Program", "    " + folder.file(QStringLiteral("program.bin")), "    File Size: 0,512 bytes"}));
    EXPECT_TRUE(memo.last().startsWith("UPDATE Time used: "));
    EXPECT_TRUE(printer.programImage() == updateFile(512));

    window.trigger("actTest");
    EXPECT_EQ(window.memoFromEnd(2), "device \"HDX 7746\" is found");

    // READ: up to 1024 bytes go to the memo as a dump from the start address; more go to a file.
    printer.setMemory(0x2000, QByteArray(2048, 'R'));
    window.readPara = {QStringLiteral("0x2c"), QStringLiteral("0x2000"), QStringLiteral("1024")};
    window.trigger("actRead");
    EXPECT_EQ(window.memoFromEnd(1).left(11), "0000-23F0  ");
    EXPECT_EQ(window.memoFromEnd(64).left(11), "0000-2000  ");
    EXPECT_EQ(window.saveAsked, 0);
    window.readPara[2] = QStringLiteral("1025");
    window.saveAnswer = folder.file(QStringLiteral("read.bin"));
    window.trigger("actRead");
    EXPECT_EQ(window.saveAsked, 1);
    EXPECT_EQ(folder.read(QStringLiteral("read.bin")).size(), 1280);
    window.messages.clear();
    window.readPara[2] = QStringLiteral("ten");
    window.trigger("actRead");
    EXPECT_EQ(window.messages, QStringList{"Cmd or Para or len ERROR"});

    // A job that cannot even start ends as a failure and leaves every action usable.
    window.child<QLineEdit>("editUdpPort")->setText(QStringLiteral("port"));
    window.trigger("actTest");
    EXPECT_TRUE(window.memo().last().startsWith("ERROR:Unexpected error")) << window.memo().last().toStdString();
    EXPECT_TRUE(window.child<QAction>("actTest")->isEnabled());
    EXPECT_TRUE(window.child<QAction>("actISP")->isEnabled());
}

TEST(MainForm, AutoStopsAtTheFirstFailure)
{
    testsupport::TempFolder folder;
    sim::PrinterLoaderSim printer;
    ASSERT_TRUE(printer.start());
    folder.write(QStringLiteral("a.fnt"), QByteArray(300, 'f'));
    TestWindow window(folder.path());
    window.setPort(printer.portPath());
    window.openAnswers = {folder.file(QStringLiteral("a.fnt"))};
    window.fontPara = {QStringLiteral("0x2d"), QStringLiteral("0")};
    window.trigger("actAddFontFile");
    auto *steps = window.child<QListWidget>("listAuto");
    for (int i = 0; i < 3; ++i)
        steps->item(i)->setCheckState(Qt::Checked);

    // No boot file: neither UPDATE nor FONT runs.
    window.trigger("actAuto");
    EXPECT_TRUE(printer.frames().isEmpty());
    EXPECT_FALSE(window.memo().contains("Download font"));

    // No program file there: UPDATE sends nothing, says so, and FONT runs.
    steps->item(0)->setCheckState(Qt::Unchecked);
    window.child<QLineEdit>("editUpdateFile")->setText(QStringLiteral("program.bin"));
    window.trigger("actAuto");
    EXPECT_TRUE(window.child<QLabel>("updateResult")->text().contains(QStringLiteral("UPDATE not started: ")));
    EXPECT_TRUE(window.memo().last().startsWith("Font Time used: ")) << window.memo().join('\n').toStdString();
    EXPECT_TRUE(printer.memory(0, 300) == QByteArray(300, 'f'));

    // A program file that fails its checks is told in its box; AUTO goes on with FONT.
    printer.setMemory(0, QByteArray(300, '\0'));
    folder.write(QStringLiteral("program.bin"), QByteArray(300, 'p'));
    window.messages.clear();
    window.trigger("actAuto");
    EXPECT_EQ(window.messages, QStringList{"IAP for LPC2103 Printer|Invalid file"});
    EXPECT_TRUE(window.memo().last().startsWith("Font Time used: ")) << window.memo().join('\n').toStdString();
    EXPECT_TRUE(printer.memory(0, 300) == QByteArray(300, 'f'));

    // Only FONT: it runs.
    steps->item(1)->setCheckState(Qt::Unchecked);
    window.trigger("actAuto");
    EXPECT_TRUE(window.memo().last().startsWith("Font Time used: ")) << window.memo().join('\n').toStdString();
    EXPECT_TRUE(printer.memory(0, 300) == QByteArray(300, 'f'));
}

// CANCEL in the pause after ISP ends AUTO: UPDATE does not start.
TEST(MainForm, AutoEndsOnCancelInThePauseAfterIsp)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("iap.ini"), kIni);
    folder.write(QStringLiteral("boot.bin"), bootImage());
    folder.write(QStringLiteral("program.bin"), updateFile(512));
    sim::IspSim device(sim::IspSim::Options{false, 0, QString()});
    ASSERT_TRUE(device.start());
    TestWindow window(folder.path());
    window.setPort(device.portPath());
    window.child<QComboBox>("comboUpdateDown")->setCurrentText(QStringLiteral("115200"));
    auto *steps = window.child<QListWidget>("listAuto");
    steps->item(0)->setCheckState(Qt::Checked);
    steps->item(1)->setCheckState(Qt::Checked);
    bool cancelled = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (!cancelled && window.memoHas(QStringLiteral("ISP Time used: "))) {
            window.trigger("actCancel");
            cancelled = true;
        }
    });
    driver.start(5);
    window.trigger("actAuto");
    driver.stop();
    ASSERT_TRUE(cancelled) << window.memo().join('\n').toStdString();
    EXPECT_TRUE(window.messages.isEmpty()) << window.messages.join('\n').toStdString();
    EXPECT_EQ(device.goCount(), 1);
    EXPECT_FALSE(window.memo().contains("Update Program"));
    EXPECT_TRUE(window.child<QAction>("actAuto")->isEnabled());
}

// Closing in the pause after UPDATE ends AUTO and closes the window.
TEST(MainForm, AutoEndsAndTheWindowClosesOnCloseInThePauseAfterUpdate)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("program.bin"), updateFile(512));
    folder.write(QStringLiteral("a.fnt"), QByteArray(300, 'f'));
    sim::PrinterLoaderSim printer;
    ASSERT_TRUE(printer.start());
    TestWindow window(folder.path());
    window.setPort(printer.portPath());
    window.child<QLineEdit>("editUpdateFile")->setText(QStringLiteral("program.bin"));
    window.openAnswers = {folder.file(QStringLiteral("a.fnt"))};
    window.fontPara = {QStringLiteral("0x2d"), QStringLiteral("0")};
    window.trigger("actAddFontFile");
    auto *steps = window.child<QListWidget>("listAuto");
    steps->item(1)->setCheckState(Qt::Checked);
    steps->item(2)->setCheckState(Qt::Checked);
    window.show();
    bool refused = false, asked = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (!asked && window.memoHas(QStringLiteral("UPDATE Time used: "))) {
            refused = !window.close();
            asked = true;
        }
    });
    driver.start(5);
    window.trigger("actAuto");
    driver.stop();
    ASSERT_TRUE(asked) << window.memo().join('\n').toStdString();
    EXPECT_TRUE(refused) << "the window waits for the sequence to end";
    EXPECT_TRUE(printer.programEnded());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 10000));
    EXPECT_FALSE(window.memo().contains("Download font"));
}

// A settings file that cannot be written at exit is said in a message, not in the log of a
// window that is going away.
TEST(MainForm, FailedSaveAtExitIsShown)
{
    testsupport::TempFolder folder;
    TestWindow window(folder.path());
    window.show();
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("iap.ini")));
    EXPECT_TRUE(window.close());
    ASSERT_EQ(window.messages.size(), 1);
    EXPECT_TRUE(window.messages[0].startsWith("Settings not saved to " + folder.file(QStringLiteral("iap.ini")) + ": "))
        << window.messages[0].toStdString();
}

TEST(MainForm, DebugTerminalShowsConsoleAndSendsFiles)
{
    testsupport::TempFolder folder;
    sim::PrinterLoaderSim printer;
    ASSERT_TRUE(printer.start());
    folder.write(QStringLiteral("script.txt"), QByteArray(2500, 's'));
    TestWindow window(folder.path());
    window.setPort(printer.portPath());
    window.child<QAction>("actShowHex")->setChecked(false);

    // While DEBUG runs: the job actions are off, the console shows up, Send File reaches the
    // printer, and CANCEL ends the terminal.
    bool actionsOff = false;
    QTimer driver;
    int step = 0;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (step == 0 && window.worker().uart().isOpen()) {
            actionsOff = !window.child<QAction>("actISP")->isEnabled() && window.child<QAction>("actCancel")->isEnabled();
            printer.sendConsole("hello\r\nwor");
            window.openAnswers = {folder.file(QStringLiteral("script.txt"))};
            window.trigger("actSendFile");
            step = 1;
        } else if (step == 1 && printer.console().size() >= 2500 && window.memo().contains("wor")) {
            window.trigger("actCancel");
            step = 2;
        }
    });
    driver.start(10);
    window.trigger("actDebug");
    driver.stop();
    EXPECT_EQ(step, 2);
    EXPECT_TRUE(actionsOff);
    EXPECT_TRUE(window.memo().contains("hello"));
    EXPECT_EQ(printer.console(), QByteArray(2500, 's'));
    EXPECT_FALSE(window.worker().uart().hasHandle());
    EXPECT_TRUE(window.child<QAction>("actISP")->isEnabled());

    window.openAnswers = {folder.file(QStringLiteral("script.txt"))};
    window.trigger("actSendFile");
    EXPECT_EQ(window.memo().last(), "Send File: the port is not open");
}

TEST(MainForm, ClosingDuringAJobCancelsItFirst)
{
    testsupport::TempFolder folder;
    sim::PrinterLoaderSim printer;
    ASSERT_TRUE(printer.start());
    TestWindow window(folder.path());
    window.setPort(printer.portPath());
    window.show();
    bool refused = false;
    QTimer::singleShot(50, [&] { refused = !window.close(); });
    window.trigger("actDebug");
    EXPECT_TRUE(refused) << "the window stays while the job runs";
    EXPECT_FALSE(window.worker().isBusy());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 10000));
}

} // namespace

// A long device path is shown whole in the port box: the box widens to its items.
TEST(MainForm, ThePortBoxShowsALongDevicePathWhole)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("iap.ini"), kIni);
    TestWindow window(folder.path());
    window.show();
    auto *port = window.child<QComboBox>("comboPort");
    const QString path = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    port->addItem(path);
    port->setCurrentText(path);
    QCoreApplication::processEvents();
    EXPECT_GE(port->sizeHint().width(), port->fontMetrics().horizontalAdvance(path)) << port->sizeHint().width();
}
